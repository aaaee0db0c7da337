// The manual that "Dokumentacja" opens: found by the built and by the
// installed program, complete, and with every picture and link in place.
#include "app/F_Main.h"
#include "tests/app/AppFixture.h"
#include "tests/support/TestMain.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QSet>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <QXmlStreamReader>

namespace {

// VORN_SOURCE_DIR is a string literal joined to "/Manual", which gives the manual's folder in the
// source tree.
const QString SourceManual = QStringLiteral(VORN_SOURCE_DIR "/Manual");

// Every file of the source manual, relative to its folder.
QStringList manualFiles()
{
    QStringList files;
    // The search goes into subfolders; sorting keeps the list in a stable order.
    QDirIterator it(SourceManual, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(SourceManual).relativeFilePath(it.next());
    files.sort();
    return files;
}

// One href or src value, with the name of the element it sat on, so that pictures can be told
// apart from links.
struct Reference {
    QString element;
    QString value;
};

// The manual is kept as HTML that is also well-formed XML, so a reader of
// XML finds what a browser would quietly mend (an element left open).
bool readManual(const QString &path, QSet<QString> &ids, QList<Reference> &references, QString &problem)
{
    // The decoder's error flag is checked, so a file that is not UTF-8 fails instead of being read
    // as mangled text.
    const QByteArray bytes = apptest::readBytes(path);
    auto utf8 = QStringDecoder(QStringDecoder::Utf8);
    const QString text = utf8(bytes);
    if (utf8.hasError()) {
        problem = QStringLiteral("not UTF-8");
        return false;
    }
    QXmlStreamReader xml(text);
    while (!xml.atEnd()) {
        // Only start elements are examined; text, comments and end tags are skipped.
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        const QString name = xml.name().toString();
        // A script, iframe or object element fails the read at once.
        if (name == QLatin1String("script") || name == QLatin1String("iframe") || name == QLatin1String("object")) {
            problem = QStringLiteral("<%1> in the manual").arg(name);
            return false;
        }
        const QXmlStreamAttributes attributes = xml.attributes();
        // Both id and name attributes count as anchors that a fragment link may point to.
        for (const char *anchor : {"id", "name"})
            if (attributes.hasAttribute(QLatin1String(anchor)))
                ids.insert(attributes.value(QLatin1String(anchor)).toString());
        for (const char *link : {"href", "src"})
            if (attributes.hasAttribute(QLatin1String(link)))
                references.append({name, attributes.value(QLatin1String(link)).toString()});
    }
    // Malformed XML stops the reader and shows up here, with the line number and message as the
    // problem.
    if (xml.hasError()) {
        problem = QStringLiteral("line %1: %2").arg(xml.lineNumber()).arg(xml.errorString());
        return false;
    }
    return true;
}

} // namespace

// m_prefix is the temporary install prefix, m_installLog holds the install's merged output for
// failure messages, and initTestCase sets m_installed.
class TestManual : public QObject {
    Q_OBJECT
    QTemporaryDir m_prefix;
    QString m_installLog;
    bool m_installed = false;

    // The folder of the program in each layout.
    QString programDir(const QString &layout) const
    {
        // The installed layout keeps the program in the prefix's bin folder, and the build layout
        // uses the program's build folder.
        return layout == QLatin1String("installed") ? m_prefix.filePath(QStringLiteral("bin"))
                                                    : QStringLiteral(VORN_PROGRAM_DIR);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_prefix.isValid());
        QProcess install;
        install.setProcessChannelMode(QProcess::MergedChannels);
        // The build is installed into the temporary prefix, with output merged into one channel;
        // the wait allows up to 120000 ms, two minutes.
        install.start(QStringLiteral(VORN_CMAKE_COMMAND),
                      {QStringLiteral("--install"), QStringLiteral(VORN_BINARY_DIR), QStringLiteral("--prefix"),
                       m_prefix.path()});
        QVERIFY(install.waitForFinished(120000));
        m_installLog = QString::fromLocal8Bit(install.readAll());
        // A failed install does not stop initTestCase; only rows that use the installed layout
        // check m_installed, so the build-tree rows still run.
        m_installed = install.exitStatus() == QProcess::NormalExit && install.exitCode() == 0;
        // An empty source manual would make every comparison below pass without checking anything.
        QVERIFY2(!manualFiles().isEmpty(), qPrintable(SourceManual));
    }

    void programFindsItsManual_data()
    {
        QTest::addColumn<QString>("layout");
        QTest::addColumn<QString>("manualDir");
        QTest::newRow("build tree") << "build" << QStringLiteral(VORN_PROGRAM_DIR "/Manual");
        QTest::newRow("installed") << "installed" << m_prefix.filePath(QStringLiteral("share/vorn/Manual"));
    }

    void programFindsItsManual()
    {
        QFETCH(QString, layout);
        QFETCH(QString, manualDir);
        if (layout == QLatin1String("installed"))
            QVERIFY2(m_installed, qPrintable(m_installLog));
        const QString program = programDir(layout) + QStringLiteral("/" VORN_PROGRAM_NAME);
        QVERIFY2(QFileInfo(program).isExecutable(), qPrintable(program));

        // ManualPath, given the program's folder, must point at manual.htm in that layout's manual
        // folder.
        const QString found = TFrmMain::ManualPath(programDir(layout));
        QCOMPARE(QFileInfo(found).absoluteFilePath(), QFileInfo(manualDir + "/manual.htm").absoluteFilePath());
        QVERIFY2(QFileInfo(found).isFile(), qPrintable(found));

        // The copy is the manual of this source tree, whole: no file left
        // out, none left stale from an earlier build.
        for (const QString &file : manualFiles()) {
            const QByteArray copy = apptest::readBytes(manualDir + "/" + file);
            // An empty read is taken as a missing file; otherwise the bytes must equal the source
            // file's bytes.
            QVERIFY2(!copy.isEmpty(), qPrintable(file + " is missing from " + manualDir));
            QVERIFY2(copy == apptest::readBytes(SourceManual + "/" + file), qPrintable(file + " differs from the source"));
        }
    }

    void picturesAndLinksResolve_data()
    {
        QTest::addColumn<QString>("manualDir");
        QTest::newRow("source") << SourceManual;
        QTest::newRow("build tree") << QStringLiteral(VORN_PROGRAM_DIR "/Manual");
        QTest::newRow("installed") << m_prefix.filePath(QStringLiteral("share/vorn/Manual"));
    }

    void picturesAndLinksResolve()
    {
        QFETCH(QString, manualDir);
        // Only the installed row depends on the install, so only that row checks it.
        if (manualDir.startsWith(m_prefix.path()))
            QVERIFY2(m_installed, qPrintable(m_installLog));
        QSet<QString> ids;
        QList<Reference> references;
        QString problem;
        QVERIFY2(readManual(manualDir + "/manual.htm", ids, references, problem), qPrintable(problem));

        int pictures = 0;
        for (const Reference &r : references) {
            const QUrl url(r.value);
            // Each reference must be relative with no host, so nothing points to a web address.
            QVERIFY2(url.isValid() && url.isRelative() && url.host().isEmpty(),
                     qPrintable(r.value + ": the manual reaches outside itself"));
            const QString target = url.path();
            if (!target.isEmpty()) {
                const QString file = QDir(manualDir).filePath(target);
                QVERIFY2(QFileInfo(file).isFile(), qPrintable(r.value + ": no such file"));
                // The cleaned absolute path must stay under the manual's folder, so a path that
                // climbs out with ../ fails even if the file exists.
                QVERIFY2(QDir::cleanPath(QFileInfo(file).absoluteFilePath()).startsWith(QDir(manualDir).absolutePath()),
                         qPrintable(r.value + ": outside the manual's folder"));
                if (r.element == QLatin1String("img")) {
                    // Each img reference must load as an image, and at least one picture is
                    // required overall.
                    QVERIFY2(!QImage(file).isNull(), qPrintable(r.value + ": not a picture"));
                    ++pictures;
                }
            }
            if (url.hasFragment()) {
                // Links point into the manual itself: it is one page.
                QVERIFY2(target.isEmpty() || target == QLatin1String("manual.htm"), qPrintable(r.value));
                // The fragment must match an id or name that readManual collected.
                QVERIFY2(ids.contains(url.fragment()), qPrintable(r.value + ": no such anchor"));
            }
        }
        QVERIFY2(pictures > 0, "the manual shows no window");
    }

    // The contents list leads to every chapter and section, and each of the
    // program's messages is a paragraph of its own, so that a text browser
    // does not run two of them together.
    void contentsAndMessages()
    {
        QFile f(SourceManual + QStringLiteral("/manual.htm"));
        QVERIFY(f.open(QIODevice::ReadOnly));
        QXmlStreamReader xml(&f);
        QStringList sections, listed, runningMessages;
        // The h2 or h3 with id "spis" sets afterContentsHeading, the next ol starts the contents,
        // depth counts nested ol elements, and contentsDone keeps later lists out.
        bool afterContentsHeading = false, inContents = false, contentsDone = false;
        int depth = 0;
        while (!xml.atEnd()) {
            const QXmlStreamReader::TokenType token = xml.readNext();
            const bool list = xml.name() == QLatin1String("ol");
            // This end-tag check comes before the start-element filter, because that filter would
            // skip end tags; the contents end when the outermost ol closes.
            if (token == QXmlStreamReader::EndElement && list && inContents && --depth == 0) {
                inContents = false;
                contentsDone = true;
            }
            if (token != QXmlStreamReader::StartElement)
                continue;
            const QString name = xml.name().toString();
            const QXmlStreamAttributes a = xml.attributes();
            const QString id = a.value(QLatin1String("id")).toString();
            if ((name == QLatin1String("h2") || name == QLatin1String("h3")) && !id.isEmpty()) {
                if (id == QLatin1String("spis"))
                    afterContentsHeading = true;
                else
                    sections << id;
            }
            if (list && inContents) {
                ++depth;
            } else if (list && afterContentsHeading && !contentsDone) {
                inContents = true;
                depth = 1;
            }
            if (name == QLatin1String("a") && inContents)
                listed << a.value(QLatin1String("href")).toString().remove(0, 1);
            // Any element of class "komunikat" other than p or pre is recorded, and
            // readElementText reads on to that element's end.
            if (a.value(QLatin1String("class")) == QLatin1String("komunikat") && name != QLatin1String("p") &&
                name != QLatin1String("pre"))
                runningMessages << xml.readElementText(QXmlStreamReader::IncludeChildElements);
        }
        QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
        QVERIFY(!listed.isEmpty());
        QStringList unlisted;
        // Every h2 or h3 id other than "spis" must appear among the contents links.
        for (const QString &id : sections)
            if (!listed.contains(id))
                unlisted << id;
        QVERIFY2(unlisted.isEmpty(), qPrintable("not in the contents: " + unlisted.join(QLatin1String(", "))));
        QVERIFY2(runningMessages.isEmpty(), qPrintable("not a paragraph: " + runningMessages.join(QLatin1String(" | "))));
    }
};

VORN_TEST(TestManual)
#include "tst_Manual.moc"
