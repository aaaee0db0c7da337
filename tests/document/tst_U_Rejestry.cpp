/*
 * Tests the program's settings layer. ReadSettings loads the global settings variables from the
 * settings store and writes back what it uses, WriteSettings saves every variable, and
 * RegisterFileType installs the desktop entry, MIME type and icon for documents. kIntegers lists
 * each integer setting with its key, value name, variable and default, and the helpers drive the
 * checks from that table plus TempDir. initTestCase runs once before anything is touched and
 * checks the untouched defaults. init then wipes the store and resets every variable before each
 * slot, so each data row starts from an empty store and the program's defaults.
 */
#include "base/PrivateFiles.h"
#include "platform/desktop/DesktopIntegration.h"
#include "tests/support/Probe.h"
#include "platform/settings/SettingsStore.h"
#include "tests/support/TestMain.h"
#include "document/U_Rejestry.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QMimeDatabase>
#include <QPainter>
#include <QSvgRenderer>
#include <QTest>

#include <sys/stat.h>

namespace {

// One integer setting: the key below kBase it lives in, its value name, the global it is read into
// and the value the program starts with.
struct IntegerSetting {
    const char *subkey;
    const char *name;
    qint32 *variable;
    qint32 defaultValue;
};

// The program's settings as its users know them.
const IntegerSetting kIntegers[] = {
    {"Options", "LPTNumber", &LPTNumber, 1},
    {"Options", "MarkUnsensitivityTime", &MarkUnsensitivityTime, 1000},
    {"Options", "DocWindowState", &DocWindowState, 2},
    {"Options", "DocumentSize", &DocumentSize, 100},
    {"Signal", "InSampleRate", &InSampleRate, 44100},
    {"Signal", "OutSampleRate", &OutSampleRate, 44100},
    {"Signal", "InQuant", &InQuant, 16},
    {"Signal", "OutQuant", &OutQuant, 16},
    {"Signal", "RecordBuffSize", &RecordBuffSize, 8192},
    {"Signal", "PlayBuffSize", &PlayBuffSize, 8192},
    {"Signal", "ReadBuffSize", &ReadBuffSize, 512},
    {"Signal", "RMSBuffNumber", &RMSBuffNumber, 512},
    {"Signal", "WaveINDevID", &WaveINDevID, 0},
    {"Signal", "WaveOUTDevID", &WaveOUTDevID, 0},
};

// Prefix of every key path. Subkeys are appended straight after its trailing backslash.
const QString kBase = QStringLiteral("SOFTWARE\\Brenholt\\Talvik\\1.0\\");

QString storePath()
{
    return SettingsStore::defaultFilePath();
}

QString storeText()
{
    // Gives an empty string when the file cannot be opened, for instance right after init removed
    // it.
    QFile f(storePath());
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

void writeStore(const QString &text)
{
    // init may have removed the store's folder, so it is created again before writing.
    QDir().mkpath(QFileInfo(storePath()).absolutePath());
    QFile f(storePath());
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(text.toUtf8());
}

// Every setting is stored in its own key, with its kind, holding the variable's value.
void verifyStoreMatchesVariables()
{
    // A fresh SettingsStore reads the file as it was saved.
    SettingsStore store;
    const auto options = store.root().findKey(kBase + QStringLiteral("Options"));
    QVERIFY(options);
    const auto kind = options->valueKind(QStringLiteral("TempDir"));
    // TempDir may be kept as either string kind, while every integer setting must be exactly
    // Integer.
    QVERIFY(kind == SettingKind::String || kind == SettingKind::ExpandString);
    QCOMPARE(options->readString(QStringLiteral("TempDir")), TempDir);
    for (const IntegerSetting &s : kIntegers) {
        const auto key = store.root().findKey(kBase + QLatin1String(s.subkey));
        QVERIFY2(key, s.subkey);
        QVERIFY2(key->valueKind(QLatin1String(s.name)) == SettingKind::Integer, s.name);
        QCOMPARE(key->readInteger(QLatin1String(s.name)), *s.variable);
    }
}

// Current value of a setting by name, for comparing with a row's QVariant. An unknown name gives
// an invalid QVariant, so a misspelled row fails.
QVariant variable(const QString &name)
{
    if (name == QLatin1String("TempDir"))
        return TempDir;
    for (const IntegerSetting &s : kIntegers)
        if (name == QLatin1String(s.name))
            return *s.variable;
    return QVariant();
}

} // namespace

class TestRejestry : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Nothing has touched the settings yet: they hold the program's defaults
        // (the working folder is the program's cache folder of the user who
        // started the process, before the test gave it folders of its own).
        QVERIFY2(QDir::isAbsolutePath(TempDir) && QFileInfo(TempDir).fileName() == QLatin1String("vorn"),
                 qPrintable(TempDir));
        for (const IntegerSetting &s : kIntegers)
            QVERIFY2(*s.variable == s.defaultValue, s.name);
    }

    void init()
    {
        // The file and its whole folder both go, so each slot starts as if the program had never
        // run. The globals are reset because earlier slots change them.
        QFile::remove(storePath());
        QDir(QFileInfo(storePath()).absolutePath()).removeRecursively();
        TempDir = ProgramCacheFolder();
        for (const IntegerSetting &s : kIntegers)
            *s.variable = s.defaultValue;
    }

    void readSettings_data()
    {
        QTest::addColumn<QString>("subkey");
        QTest::addColumn<QString>("stored");   // line in the store before the read
        QTest::addColumn<QString>("name");
        QTest::addColumn<QVariant>("expected"); // the variable afterwards
        QTest::addColumn<QString>("after");    // the line afterwards; empty: stored line

        // Expected line when the stored TempDir is rejected: the default cache folder, written
        // back as a plain string.
        const QString cacheLine = QStringLiteral("\"TempDir\"=string:\"%1\"").arg(ProgramCacheFolder());
        // No store at all: nothing is written beforehand, and the read must create the value with
        // its default as a dword.
        QTest::newRow("empty store") << "" << "" << "InSampleRate" << QVariant(44100)
                                     << "\"InSampleRate\"=dword:44100";
        // A wrongly typed value is not converted. The default replaces it and is written back as a
        // dword.
        QTest::newRow("string where a number belongs")
            << "Signal" << "\"InSampleRate\"=string:\"48000\"" << "InSampleRate" << QVariant(44100)
            << "\"InSampleRate\"=dword:44100";
        QTest::newRow("bytes where a number belongs")
            << "Options" << "\"LPTNumber\"=binary:03 00 00 00" << "LPTNumber" << QVariant(1)
            << "\"LPTNumber\"=dword:1";
        QTest::newRow("stored 12345") << "Signal" << "\"InSampleRate\"=dword:12345" << "InSampleRate"
                                      << QVariant(12345) << "";
        QTest::newRow("no range check") << "Options" << "\"DocumentSize\"=dword:-7" << "DocumentSize"
                                        << QVariant(-7) << "";
        // LPTNumber is looked up under Options, so the copy under Signal is neither read nor
        // removed, and the stored line is still there afterwards.
        QTest::newRow("number in another key") << "Signal" << "\"LPTNumber\"=dword:3" << "LPTNumber"
                                               << QVariant(1) << "";
        // An empty folder falls back to the cache folder and is rewritten, as is a number in place
        // of the folder in the last row.
        QTest::newRow("empty folder") << "Options" << "\"TempDir\"=string:\"\"" << "TempDir"
                                      << QVariant(ProgramCacheFolder()) << cacheLine;
        QTest::newRow("folder") << "Options" << "\"TempDir\"=string:\"/data/pomiary\"" << "TempDir"
                                << QVariant("/data/pomiary") << "";
        QTest::newRow("expandable folder taken unexpanded")
            << "Options" << "\"TempDir\"=expand:\"$HOME/tmp\"" << "TempDir" << QVariant("$HOME/tmp") << "";
        // The stored text escapes a NUL inside the string. Only the part before it is taken.
        QTest::newRow("folder up to its NUL") << "Options" << "\"TempDir\"=string:\"/a\\u0000b\""
                                              << "TempDir" << QVariant("/a") << "";
        QTest::newRow("number where the folder belongs")
            << "Options" << "\"TempDir\"=dword:5" << "TempDir" << QVariant(ProgramCacheFolder()) << cacheLine;
    }
    void readSettings()
    {
        QFETCH(QString, subkey);
        QFETCH(QString, stored);
        QFETCH(QString, name);
        QFETCH(QVariant, expected);
        QFETCH(QString, after);
        // Rows with no stored line leave the store absent, so ReadSettings starts from nothing.
        if (!stored.isEmpty())
            writeStore(QStringLiteral("[%1%2]\n%3\n").arg(kBase, subkey, stored));

        ReadSettings();

        QCOMPARE(variable(name), expected);
        const QString line = after.isEmpty() ? stored : after;
        // Newlines on both sides make this a whole-line match, so "dword:1" cannot match inside
        // "dword:12345".
        QVERIFY2(storeText().contains(QLatin1Char('\n') + line + QLatin1Char('\n')), qPrintable(storeText()));
        // A read alone must leave every setting stored with its kind, so ReadSettings fills in an
        // empty or partial store.
        verifyStoreMatchesVariables();
        // Only the row's own variable may change. A value read into any other setting fails here.
        for (const IntegerSetting &s : kIntegers)
            if (name != QLatin1String(s.name))
                QVERIFY2(*s.variable == s.defaultValue, s.name);
    }

    // A new user's working folder is the program's cache folder, there and
    // private once the settings are read.
    void newUsersWorkingFolderIsPrivate()
    {
        // Removed first so that ReadSettings must create the folder itself, and the mode checked
        // is the one it sets.
        QDir(ProgramCacheFolder()).removeRecursively();
        ReadSettings();
        QCOMPARE(TempDir, ProgramCacheFolder());
        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(TempDir).constData(), &st), 0);
        QVERIFY(S_ISDIR(st.st_mode));
        // 07777 keeps the permission and special bits and drops the file-type bits, so the folder
        // must be exactly owner read, write and search.
        QCOMPARE(st.st_mode & 07777, mode_t(0700));
    }

    void writeSettingsWritesEveryValue()
    {
        // A store that misses most values and holds a wrongly typed one, and
        // the recent-files list beside the settings.
        writeStore(QStringLiteral("[%1Options]\n\"TempDir\"=string:\"/old\"\n\"DocumentSize\"=string:\"x\"\n"
                                  "[%1RecentFilesMRU]\n\"MRUList\"=string:\"a\"\n\"a\"=string:\"/doc.Vrk\"\n")
                       .arg(kBase));
        // Values that differ from both the defaults and the store, so the checks below can only
        // pass if WriteSettings wrote them.
        TempDir = QStringLiteral("/new");
        DocumentSize = 150;
        WaveINDevID = 3;

        WriteSettings();

        verifyStoreMatchesVariables();
        SettingsStore store;
        const auto options = store.root().findKey(kBase + QStringLiteral("Options"));
        QCOMPARE(options->readString(QStringLiteral("TempDir")), QStringLiteral("/new"));
        QCOMPARE(options->readInteger(QStringLiteral("DocumentSize")), 150);
        // Five values under Options: TempDir plus the four integer settings of that key. The
        // wrongly typed DocumentSize was replaced rather than kept beside a new value.
        QCOMPARE(options->valueNames().size(), 5);
        // Ten of the integer settings in kIntegers belong to Signal, and nothing else is left
        // there.
        QCOMPARE(store.root().findKey(kBase + QStringLiteral("Signal"))->valueNames().size(), 10);
        // WriteSettings must leave other keys below kBase as they were, here the recent-files
        // list.
        const auto recent = store.root().findKey(kBase + RecentFilesKey);
        QVERIFY(recent);
        QCOMPARE(recent->readString(QStringLiteral("a")), QStringLiteral("/doc.Vrk"));
    }

    void storeFailuresReachTheCaller()
    {
        // A file where the store's folder belongs.
        const QString folder = QFileInfo(storePath()).absolutePath();
        // Makes the parent of the store's folder, then puts a plain file at the folder's own path.
        // The store can then neither find nor create its folder.
        QVERIFY(QDir().mkpath(QFileInfo(folder).absolutePath()));
        QFile blocker(folder);
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        // Both the read and the write must hand the failure to the caller as SettingsError.
        QVERIFY_THROWS_EXCEPTION(SettingsError, ReadSettings());
        QVERIFY_THROWS_EXCEPTION(SettingsError, WriteSettings());
        QFile::remove(folder);
    }

    void registerFileTypeForTheRunningProgram()
    {
        RegisterFileType();

        // RegisterFileType writes under the user's data home: the desktop entry in applications/
        // and the icon in the hicolor theme below it.
        const QString home = defaultDataHome();
        QFile entry(home + QStringLiteral("/applications/vorn.desktop"));
        QVERIFY(entry.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(entry.readAll());
        // The Exec line names this test executable, as quoted by desktopExecArgument, followed by
        // %f so that a document's path is passed as one file argument.
        QVERIFY(text.contains(QStringLiteral("\nExec=")
                              + desktopExecArgument(QCoreApplication::applicationFilePath())
                              + QStringLiteral(" %f\n")));
        QVERIFY(text.contains(QStringLiteral("\nMimeType=application/x-vorn-document;\n")));

        QMimeDatabase db;
        const QMimeType byName = db.mimeTypeForFile(QStringLiteral("/nowhere/Pomiar 1.Vrk"),
                                                    QMimeDatabase::MatchExtension);
        QCOMPARE(byName.name(), QStringLiteral("application/x-vorn-document"));
        QCOMPARE(byName.comment(), QStringLiteral("Ch-ka kierunkowości"));
        QCOMPARE(byName.iconName(), QStringLiteral("application-x-vorn-document"));
        // Extension matching ignores case: x.vrk resolves to the same type as the .Vrk name.
        QCOMPARE(db.mimeTypeForFile(QStringLiteral("x.vrk"), QMimeDatabase::MatchExtension).name(),
                 byName.name());
        // Content matching: the signature followed by blanks, 332 bytes in all, is recognised. The
        // same bytes with another version in the signature must not be.
        const QByteArray document = QByteArrayLiteral("VORN SYSTEM V1.0") + QByteArray(316, ' ');
        QCOMPARE(db.mimeTypeForData(document).name(), byName.name());
        QVERIFY(db.mimeTypeForData(QByteArray("VORN SYSTEM V1.1") + QByteArray(316, ' ')).name()
                != byName.name());

        QSvgRenderer icon(home + QStringLiteral("/icons/hicolor/scalable/mimetypes/application-x-vorn-document.svg"));
        QVERIFY(icon.isValid());
        // Renders the installed SVG onto a transparent 128×128 image, so the icon can be looked at
        // in the test output.
        QImage picture(128, 128, QImage::Format_ARGB32);
        picture.fill(Qt::transparent);
        QPainter painter(&picture);
        icon.render(&painter);
        painter.end();
        vorntest::savePicture(picture, QStringLiteral("document-icon.png"));
    }
};

VORN_TEST(TestRejestry)
#include "tst_U_Rejestry.moc"
