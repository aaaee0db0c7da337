/*
 * Tests the desktop file-type registration. registerFileType writes a shared-mime-info package, a
 * scalable icon and an application entry under a given data folder, and desktopExecArgument quotes
 * the program path for that entry. The tests share one temporary directory, each using its own
 * subfolder. Checks that need desktop-file-validate, update-mime-database or
 * update-desktop-database run only when those programs are found on the path. An unwritable target
 * must raise DesktopIntegrationError.
 */
#include "platform/desktop/DesktopIntegration.h"
#include "tests/support/TestMain.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>

namespace {
QByteArray readAll(const QString &path)
{
    QFile f(path);
    // A file that cannot be opened reads as empty, so the comparisons fail instead of throwing.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

FileTypeRegistration sample(const QString &program)
{
    FileTypeRegistration r;
    r.mimeType = QStringLiteral("application/x-sample-document");
    // The description carries non-ASCII text and XML special characters. The signature carries a
    // backslash and a control byte, so both kinds of escaping are exercised.
    r.description = QStringLiteral("Próbka <&>");
    r.globPattern = QStringLiteral("*.Smp");
    r.signature = QByteArrayLiteral("SAMPLE\\SIG\x01");
    r.iconSvg = QByteArrayLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\"/>");
    r.applicationId = QStringLiteral("sample");
    r.applicationName = QStringLiteral("Sample");
    r.programPath = program;
    return r;
}

QString execLine(const QString &desktopFile)
{
    // Returns what follows "Exec=" on the first such line, or an empty string when there is none.
    for (const QString &line : QString::fromUtf8(readAll(desktopFile)).split(QLatin1Char('\n')))
        if (line.startsWith(QLatin1String("Exec=")))
            return line.mid(5);
    return QString();
}
} // namespace

class TestDesktopIntegration : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;

private slots:
    void execArgumentQuoting_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("written");
        // The file holds the quoted argument with its backslashes doubled once
        // more: a"b is quoted as "a\"b" and written as "a\\"b".
        QTest::newRow("plain") << "/usr/bin/vorn" << "\"/usr/bin/vorn\"";
        QTest::newRow("blank") << "/opt/My Apps/vorn" << "\"/opt/My Apps/vorn\"";
        QTest::newRow("quote") << "/opt/a\"b/vorn" << "\"/opt/a\\\\\"b/vorn\"";
        QTest::newRow("backslash") << "/opt/a\\b/vorn" << "\"/opt/a\\\\\\\\b/vorn\"";
        QTest::newRow("dollar") << "/opt/$HOME/vorn" << "\"/opt/\\\\$HOME/vorn\"";
        QTest::newRow("backtick") << "/opt/a`b/vorn" << "\"/opt/a\\\\`b/vorn\"";
        QTest::newRow("percent") << "/opt/100%/vorn" << "\"/opt/100%%/vorn\"";
        QTest::newRow("apostrophe") << "/opt/it's/vorn" << "\"/opt/it's/vorn\"";
    }
    void execArgumentQuoting()
    {
        QFETCH(QString, path);
        QFETCH(QString, written);
        QCOMPARE(desktopExecArgument(path), written);
    }

    void writesPackageIconAndEntry()
    {
        const QString home = m_dir.filePath(QStringLiteral("data"));
        const QString program = QStringLiteral("/opt/Vorn \"test\"/bin/vorn");
        registerFileType(sample(program), home);

        QXmlStreamReader xml(readAll(home + QStringLiteral("/mime/packages/sample.xml")));
        // Keeps the last value seen per element name; each name is expected once.
        QMap<QString, QString> seen;
        while (!xml.atEnd()) {
            if (xml.readNext() != QXmlStreamReader::StartElement)
                continue;
            const QString name = xml.name().toString();
            if (name == QLatin1String("mime-info"))
                seen[name] = xml.namespaceUri().toString();
            else if (name == QLatin1String("mime-type"))
                seen[name] = xml.attributes().value(QLatin1String("type")).toString();
            else if (name == QLatin1String("comment"))
                seen[name] = xml.readElementText();
            else if (name == QLatin1String("icon"))
                seen[name] = xml.attributes().value(QLatin1String("name")).toString();
            else if (name == QLatin1String("glob"))
                seen[name] = xml.attributes().value(QLatin1String("pattern")).toString();
            else if (name == QLatin1String("match"))
                seen[name] = xml.attributes().value(QLatin1String("type")).toString() + QLatin1Char('@')
                    + xml.attributes().value(QLatin1String("offset")).toString() + QLatin1Char(':')
                    + xml.attributes().value(QLatin1String("value")).toString();
        }
        // A clean parse shows that "<&>" was escaped; readElementText gives it back unescaped for
        // the comparison below.
        QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
        QCOMPARE(seen.value("mime-info"),
                 QStringLiteral("http://www.freedesktop.org/standards/shared-mime-info"));
        QCOMPARE(seen.value("mime-type"), QStringLiteral("application/x-sample-document"));
        QCOMPARE(seen.value("comment"), QStringLiteral("Próbka <&>"));
        // The icon name is the MIME type with '/' replaced by '-'.
        QCOMPARE(seen.value("icon"), QStringLiteral("application-x-sample-document"));
        QCOMPARE(seen.value("glob"), QStringLiteral("*.Smp"));
        // In the written value, the signature's backslash appears doubled and its control byte as
        // the text \x01.
        QCOMPARE(seen.value("match"), QStringLiteral("string@0:SAMPLE\\\\SIG\\x01"));

        QCOMPARE(readAll(home + QStringLiteral("/icons/hicolor/scalable/mimetypes/application-x-sample-document.svg")),
                 sample(program).iconSvg);

        const QString entry = home + QStringLiteral("/applications/sample.desktop");
        const QString text = QString::fromUtf8(readAll(entry));
        QVERIFY(text.startsWith(QLatin1String("[Desktop Entry]\n")));
        QVERIFY(text.contains(QLatin1String("\nType=Application\n")));
        QVERIFY(text.contains(QLatin1String("\nMimeType=application/x-sample-document;\n")));
        // The two quotes in the path become \" and are then doubled to \\". %f is appended after
        // the quoted program.
        QCOMPARE(execLine(entry), QStringLiteral("\"/opt/Vorn \\\\\"test\\\\\"/bin/vorn\" %f"));

        const QString validator = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
        if (!validator.isEmpty()) {
            QProcess check;
            check.start(validator, {entry});
            QVERIFY(check.waitForFinished());
            QVERIFY2(check.exitCode() == 0, check.readAllStandardOutput().constData());
        }
        if (!QStandardPaths::findExecutable(QStringLiteral("update-mime-database")).isEmpty())
            QVERIFY(QFile::exists(home + QStringLiteral("/mime/mime.cache")));
        if (!QStandardPaths::findExecutable(QStringLiteral("update-desktop-database")).isEmpty())
            QVERIFY(readAll(home + QStringLiteral("/applications/mimeinfo.cache"))
                        .contains("application/x-sample-document=sample.desktop;"));
    }

    // Registering again in the same folder must replace the entry so that Exec names the new path.
    void laterRunPointsToTheMovedProgram()
    {
        const QString home = m_dir.filePath(QStringLiteral("moved"));
        registerFileType(sample(QStringLiteral("/old/place/vorn")), home);
        registerFileType(sample(QStringLiteral("/new place/vorn")), home);
        QCOMPARE(execLine(home + QStringLiteral("/applications/sample.desktop")),
                 QStringLiteral("\"/new place/vorn\" %f"));
    }

    void unwritableFolderIsAnError()
    {
        // A plain file used as the data folder leaves no way to create the folders beneath it.
        const QString blocker = m_dir.filePath(QStringLiteral("blocker"));
        QFile f(blocker);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        QVERIFY_THROWS_EXCEPTION(DesktopIntegrationError,
                                 registerFileType(sample(QStringLiteral("/usr/bin/x")), blocker));
    }
};

VORN_TEST(TestDesktopIntegration)
#include "tst_DesktopIntegration.moc"
