/*
 * Tests a settings store that keeps keys of typed values in a text file, read when the store is
 * constructed and written only on commit. Each test makes a SettingsStore on a path in a temporary
 * folder, opens keys under root() by backslash-separated paths, writes or reads values, commits,
 * and then checks the file's bytes or reads it back with a second store. Damaged or recoded input
 * is checked through skippedLines(), recodedLines(), problems() and the ".bak" copy, and failures
 * through SettingsError. Forked child processes check that stores working on one file at the same
 * time lose no update and keep the first backup.
 */
#include "platform/settings/SettingsStore.h"
#include "base/FileNames.h"
#include "base/InOutError.h"
#include "tests/support/TestMain.h"
#include "tests/support/TinyDisk.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <dirent.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

namespace {
QByteArray readAll(const QString &path)
{
    // A file that cannot be opened reads as an empty array, so a missing file compares equal to
    // empty content; tests that need the file to exist check for it separately.
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeAll(const QString &path, const QByteArray &data)
{
    QFile f(path);
    // On failure QVERIFY returns from this helper and marks the test failed, but the caller keeps
    // running. The folder must already exist, which is why tests call mkpath before writing a file
    // by hand.
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(data);
}
// Runs `work` in `count` child processes started together; true when every
// one of them returned true.
template <typename F> bool inProcesses(int count, F work)
{
    // Every child is forked before any is waited on, so all of them run at the same time.
    std::vector<pid_t> children;
    for (int i = 0; i < count; ++i) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            bool ok = false;
            try {
                // An exception escaping `work` counts as failure. _exit skips atexit handlers and
                // stdio flushing, so the child does not run the parent's exit path a second time.
                ok = work(i);
            } catch (...) {
            }
            ::_exit(ok ? 0 : 1);
        }
        // If a fork fails, this returns false at once.
        if (pid < 0)
            return false;
        children.push_back(pid);
    }
    bool all = true;
    for (pid_t pid : children) {
        int status = 0;
        // `all` is placed last so that waitpid still runs for every child after one has failed,
        // and each child is reaped.
        all = ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0 && all;
    }
    return all;
}

// A full backslash path that openKey accepts in one call; several tests share it.
const QString kKey = QStringLiteral("SOFTWARE\\Brenholt\\Talvik\\1.0\\Options");
} // namespace

// m_dir lives across all test functions, and init() gives each test a path with no file yet. The
// "cfg" subfolder is not created here: a commit makes it, and tests that write the file by hand
// call mkpath first.
class TestSettingsStore : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    QString m_path;

private slots:
    void init() { m_path = m_dir.filePath(QStringLiteral("cfg/Talvik.conf")); QFile::remove(m_path); }

    void valuesKeepTheirKindAcrossTheFile()
    {
        // Quotes, a backslash, a newline, a tab, control character U+0001 and non-ASCII letters
        // must all survive the file's quoting and come back unchanged.
        const QString awkward = QStringLiteral("a \"quoted\" C:\\path\nline\ttab %1 żółć end")
                                    .arg(QChar(0x01));
        {
            // The store lives in its own scope so it is destroyed before the file is read.
            SettingsStore store(m_path);
            // Opening a path of several segments in one call and chaining openKey one segment at a
            // time lead to the same key, as the later findKey on the joined path shows.
            SettingsKey options = store.root().openKey(QStringLiteral("SOFTWARE\\Brenholt\\Talvik"))
                                      .openKey(QStringLiteral("1.0"))
                                      .openKey(QStringLiteral("Options"));
            options.writeString(QStringLiteral("TempDir"), QStringLiteral("/tmp"));
            options.writeString(QStringLiteral("Awkward \"name\""), awkward);
            options.writeExpandString(QStringLiteral("Home"), QStringLiteral("$HOME/x"));
            options.writeInteger(QStringLiteral("Low"), INT32_MIN);
            options.writeInteger(QStringLiteral("High"), INT32_MAX);
            options.writeBinary(QStringLiteral("Blob"), QByteArray("\x00\xff\x10", 3));
            // An empty string value still puts its key in the file.
            store.root().openKey(QStringLiteral("SOFTWARE\\Brenholt\\Talvik\\1.0\\RecentFilesMRU"))
                .writeString(QStringLiteral("MRUList"), QString());
            store.root().openKey(QStringLiteral("SOFTWARE\\Brenholt\\Talvik\\1.0\\Signal"));
            store.commit();
        }
        // Each key is written as a "[path]" header line, followed by one line per value of the
        // form "name"=kind:value.
        const QString text = QString::fromUtf8(readAll(m_path));
        QVERIFY(text.contains(QStringLiteral("[SOFTWARE\\Brenholt\\Talvik\\1.0\\Options]\n")));
        QVERIFY(text.contains(QStringLiteral("[SOFTWARE\\Brenholt\\Talvik\\1.0\\RecentFilesMRU]\n")));
        QVERIFY(text.contains(QStringLiteral("[SOFTWARE\\Brenholt\\Talvik\\1.0\\Signal]\n")));
        QVERIFY(text.contains(QStringLiteral("\"TempDir\"=string:\"/tmp\"\n")));
        QVERIFY(text.contains(QStringLiteral("\"High\"=dword:2147483647\n")));
        QVERIFY(text.contains(QStringLiteral("żółć")));

        SettingsStore again(m_path);
        // Zero skipped lines means every line the first store wrote is parsed back.
        QCOMPARE(again.skippedLines(), 0);
        const auto options = again.root().findKey(QStringLiteral("SOFTWARE\\Brenholt\\Talvik\\1.0\\Options"));
        QVERIFY(options);
        // Names come back in the order they were written, not sorted.
        QCOMPARE(options->valueNames(),
                 QStringList({"TempDir", "Awkward \"name\"", "Home", "Low", "High", "Blob"}));
        QCOMPARE(options->readString(QStringLiteral("Awkward \"name\"")), awkward);
        // An expand string keeps its own kind in the file, and readString still reads it.
        QCOMPARE(options->valueKind(QStringLiteral("Home")), SettingKind::ExpandString);
        QCOMPARE(options->readString(QStringLiteral("Home")), QStringLiteral("$HOME/x"));
        QCOMPARE(options->readInteger(QStringLiteral("Low")), INT32_MIN);
        // The blob keeps all 3 bytes, including the leading zero byte.
        QCOMPARE(options->value(QStringLiteral("Blob"))->bytes, QByteArray("\x00\xff\x10", 3));
        QVERIFY(again.root().findKey(QStringLiteral("SOFTWARE\\Brenholt\\Talvik\\1.0\\Signal")));
        // findKey does not create a missing path, unlike openKey.
        QVERIFY(!again.root().findKey(QStringLiteral("SOFTWARE\\Other")));
    }

    // Key and value names are compared without regard to case, and the first spelling used is
    // kept.
    void namesIgnoreCaseAndKeepTheirSpelling()
    {
        SettingsStore store(m_path);
        SettingsKey key = store.root().openKey(QStringLiteral("SOFTWARE\\Brenholt"));
        key.writeString(QStringLiteral("MRUList"), QStringLiteral("ab"));
        SettingsKey same = store.root().openKey(QStringLiteral("software")).openKey(QStringLiteral("BRENHOLT"));
        QCOMPARE(same.readString(QStringLiteral("mrulist")), QStringLiteral("ab"));
        // Writing through the lower-case name replaces the value, so there is still one name,
        // spelt "MRUList".
        same.writeString(QStringLiteral("mrulist"), QStringLiteral("abc"));
        QCOMPARE(key.valueNames(), QStringList{QStringLiteral("MRUList")});
        store.commit();
        const QByteArray text = readAll(m_path);
        // Both the header and the value line keep their first spelling.
        QVERIFY(text.contains("[SOFTWARE\\Brenholt]\n\"MRUList\"=string:\"abc\"\n"));
    }

    // A file named without a folder is locked beside it in the current
    // folder; no stray folder is made for the lock.
    void aBareFileNameIsLockedInTheCurrentFolder()
    {
        const QString before = QDir::currentPath();
        // The guard restores the working folder even when a QVERIFY returns early.
        const auto back = qScopeGuard([&] { QDir::setCurrent(before); });
        QVERIFY(QDir::setCurrent(m_dir.path()));
        {
            SettingsStore store(QStringLiteral("bare.conf"));
            // While the store exists, a lock file named after the settings file with ".lock"
            // appended sits next to it.
            QVERIFY(QFileInfo(QStringLiteral("bare.conf.lock")).isFile());
            store.root().openKey(QStringLiteral("K")).writeInteger(QStringLiteral("N"), 1);
            store.commit();
        }
        QVERIFY(QFileInfo(QStringLiteral("bare.conf")).isFile());
    }

    void readingAValueOfAnotherKind()
    {
        SettingsStore store(m_path);
        SettingsKey key = store.root().openKey(QStringLiteral("K"));
        key.writeInteger(QStringLiteral("Number"), 5);
        key.writeString(QStringLiteral("Text"), QStringLiteral("12"));
        // A string with an embedded NUL: readString returns only the part before it, "abc".
        key.writeString(QStringLiteral("WithNul"), QStringLiteral("abc") + QChar(0) + QStringLiteral("def"));
        QCOMPARE(key.readString(QStringLiteral("Missing")), QString());
        QCOMPARE(key.readString(QStringLiteral("WithNul")), QStringLiteral("abc"));
        QVERIFY(!key.valueKind(QStringLiteral("Missing")));
        // Reading a value as a kind other than its own throws SettingsError and converts nothing.
        QVERIFY_THROWS_EXCEPTION(SettingsError, key.readString(QStringLiteral("Number")));
        QVERIFY_THROWS_EXCEPTION(SettingsError, key.readInteger(QStringLiteral("Text")));
        QVERIFY_THROWS_EXCEPTION(SettingsError, key.readInteger(QStringLiteral("Missing")));
    }

    void fileChangesOnlyOnCommitOfAWrite()
    {
        {
            SettingsStore store(m_path);
            store.root().openKey(QStringLiteral("K")).writeInteger(QStringLiteral("A"), 1);
        }
        // Destroying a store without commit leaves no file.
        QVERIFY(!QFile::exists(m_path)); // dropped without commit

        SettingsStore store(m_path);
        store.root().openKey(QStringLiteral("K")).writeInteger(QStringLiteral("A"), 1);
        store.commit();
        const QByteArray before = readAll(m_path);
        // A store that only reads, then commits, must leave the file's bytes exactly as they were.
        SettingsStore reader(m_path);
        reader.root().findKey(QStringLiteral("K"))->readInteger(QStringLiteral("A"));
        reader.commit();
        QCOMPARE(readAll(m_path), before);
    }

    void damagedLinesAreSkippedAndKeptInABackup()
    {
        QDir().mkpath(QFileInfo(m_path).absolutePath());
        const QByteArray original = "# hand edited\n"
                                    "[A\\B]\n"
                                    "\"Good\"=dword:7\n"
                                    "\"Unsigned\"=dword:4294967295\n"
                                    "\"Broken\"=dword:seven\n"
                                    "\"Open=string:\"x\n"
                                    "\"Odd\"=qword:1\n"
                                    "[Unclosed\n"
                                    "\"Lost\"=dword:1\n"
                                    "[C]\n"
                                    "\"Text\"=string:\"caf\\u00e9\"\n";
        writeAll(m_path, original);
        SettingsStore store(m_path);
        // The five skipped lines: "seven" as a dword, the value line with an unclosed quote, the
        // unknown kind "qword", the unclosed header, and "Lost", which has no valid key above it.
        // The "#" comment line is not counted.
        QCOMPARE(store.skippedLines(), 5);
        SettingsKey ab = store.root().openKey(QStringLiteral("A\\B"));
        QCOMPARE(ab.valueNames(), QStringList({"Good", "Unsigned"}));
        // 4294967295 is accepted as a dword and read back as a qint32, which gives -1.
        QCOMPARE(ab.readInteger(QStringLiteral("Unsigned")), -1);
        QCOMPARE(store.root().openKey(QStringLiteral("C")).readString(QStringLiteral("Text")),
                 QStringLiteral("café"));
        ab.writeInteger(QStringLiteral("Good"), 8);
        store.commit();
        QCOMPARE(readAll(m_path + QStringLiteral(".bak")), original);
        // The rewritten file then parses with nothing skipped.
        QCOMPARE(SettingsStore(m_path).skippedLines(), 0);
    }

    // One key 100 000 levels deep (a damaged file of 200 KB): skipped as
    // not understood, the rest read and written back; none so deep is made.
    void aKeyTooDeepIsSkipped()
    {
        QDir().mkpath(QFileInfo(m_path).absolutePath());
        // One header of 100,000 "z\" segments. This line and the "Lost" value under it are
        // dropped, while [A] after them is still read.
        QByteArray deep = "[";
        for (int level = 0; level < 100000; ++level)
            deep += "z\\";
        writeAll(m_path, deep + "]\n\"Lost\"=dword:1\n[A]\n\"Kept\"=dword:2\n");
        {
            SettingsStore store(m_path);
            QCOMPARE(store.problems().value(0),
                     QStringLiteral("wiersz 1: nieprawidłowy nagłówek klucza, klucz pominięty"));
            QCOMPARE(store.root().openKey(QStringLiteral("A")).readInteger(QStringLiteral("Kept")), 2);
            // 513 levels are refused. 511 levels plus one more ("c") is accepted, but 511 plus two
            // ("c\d") is refused, so no key deeper than that limit is ever made.
            QVERIFY_THROWS_EXCEPTION(SettingsError,
                                     store.root().openKey(QString(QStringLiteral("b\\")).repeated(513)));
            SettingsKey last = store.root().openKey(QString(QStringLiteral("b\\")).repeated(511));
            QVERIFY_THROWS_EXCEPTION(SettingsError, last.openKey(QStringLiteral("c\\d")));
            last.openKey(QStringLiteral("c")).writeInteger(QStringLiteral("Deepest"), 3);
            store.commit();
        }
        SettingsStore again(m_path);
        QCOMPARE(again.problems(), QStringList());
        QCOMPARE(again.root().findKey(QString(QStringLiteral("b\\")).repeated(511) + QStringLiteral("c"))
                     ->readInteger(QStringLiteral("Deepest")), 3);
        // The too-deep key was not written back on commit.
        QVERIFY(!again.root().findKey(QStringLiteral("z")));
    }

    // A home named with a byte that is no UTF-8: the settings live in its
    // .config, and a folder of it stored as a value comes back byte for byte.
    void aHomeNamedInBytesKeepsItsSettings()
    {
        QTemporaryDir scratch;
        // A home folder whose name holds a byte that is not valid UTF-8, made inside a scratch
        // folder so the real home is untouched.
        const QByteArray home = QFile::encodeName(scratch.path()) + "/\xb3ukasz";
        QCOMPARE(::mkdir(home.constData(), 0700), 0);
        const QByteArray savedHome = qgetenv("HOME");
        const QByteArray savedConfig = qgetenv("XDG_CONFIG_HOME");
        const auto restore = qScopeGuard([&] {
            qputenv("HOME", savedHome);
            qputenv("XDG_CONFIG_HOME", savedConfig);
        });
        qputenv("HOME", home);
        // With XDG_CONFIG_HOME unset, the default path falls back to HOME/.config.
        qunsetenv("XDG_CONFIG_HOME");
        // EncodeFileName must turn the default path back into the exact bytes of the home name.
        QCOMPARE(EncodeFileName(SettingsStore::defaultFilePath()), home + "/.config/Brenholt/Talvik.conf");
        const QString folder = DecodeFileName(home + "/.cache/vorn");
        {
            // The default constructor uses defaultFilePath().
            SettingsStore store;
            store.root().openKey(kKey).writeString(QStringLiteral("TempDir"), folder);
            store.commit();
        }
        struct stat st;
        QCOMPARE(::stat((home + "/.config/Brenholt/Talvik.conf").constData(), &st), 0);
        // Nothing beside it (read as bytes: Qt's listing leaves such a name out).
        int entries = 0;
        // The folder is listed with readdir so the name is read as bytes. Exactly one non-dot
        // entry, the home folder, proves no second folder was made under a re-encoded name.
        if (DIR *d = ::opendir(QFile::encodeName(scratch.path()).constData())) {
            while (const dirent *e = ::readdir(d))
                entries += e->d_name[0] != '.';
            ::closedir(d);
        }
        QCOMPARE(entries, 1);
        SettingsStore again;
        QCOMPARE(again.problems(), QStringList());
        // The folder stored as a string value, once encoded, gives back the original bytes.
        QCOMPARE(EncodeFileName(again.root().openKey(kKey).readString(QStringLiteral("TempDir"))),
                 home + "/.cache/vorn");
    }

    void failuresAreReported()
    {
        // A file where the folder should be: cannot be created, whoever runs this.
        const QString blocker = m_dir.filePath(QStringLiteral("blocker"));
        writeAll(blocker, "x");
        // The settings folder would have to be made below a regular file, so commit must fail, and
        // its message must name the blocker path.
        SettingsStore store(blocker + QStringLiteral("/Talvik.conf"));
        store.root().openKey(QStringLiteral("K")).writeInteger(QStringLiteral("A"), 1);
        try {
            store.commit();
            QFAIL("commit succeeded");
        } catch (const SettingsError &e) {
            QVERIFY(QString::fromUtf8(e.what()).contains(blocker));
        }
        // A folder where the file should be cannot be read.
        QVERIFY(QDir().mkpath(m_dir.filePath(QStringLiteral("folder.conf"))));
        // Reading happens in the constructor, so a folder at the file's path makes the constructor
        // itself throw.
        QVERIFY_THROWS_EXCEPTION(SettingsError, SettingsStore(m_dir.filePath(QStringLiteral("folder.conf"))));
    }

    // Settings on a disk that has just run out: the commit fails with the
    // system's reason and the file on disk is the one from before.
    void fullDiskKeepsTheSettings()
    {
        vorntest::TinyDisk disk;
        // TinyDisk needs permission to mount, so the test is skipped where mounting is not
        // allowed.
        if (!disk.mounted())
            QSKIP("mounting a small file system is not allowed here");
        const QString path = disk.filePath(QStringLiteral("Talvik.conf"));
        {
            SettingsStore store(path);
            store.root().openKey(kKey).writeString(QStringLiteral("TempDir"), QStringLiteral("/home/u/pomiary"));
            store.commit();
        }
        const QByteArray before = readAll(path);
        // fill() uses up the disk after the first file is written, so only the second commit runs
        // out of space.
        disk.fill();
        SettingsStore store(path);
        store.root().openKey(kKey).writeString(QStringLiteral("TempDir"), QStringLiteral("/srv/inne"));
        try {
            store.commit();
            QFAIL("commit on a full disk reported success");
        } catch (const SettingsError &e) {
            QVERIFY2(e.Message().contains(SystemErrorText(ENOSPC)), qPrintable(e.Message()));
        }
        // The failed commit left the earlier contents in place, byte for byte.
        QCOMPARE(readAll(path), before);
    }

    void fifoIsRefusedWithoutWaiting()
    {
        QDir().mkpath(QFileInfo(m_path).absolutePath());
        // Opening a FIFO for reading blocks until a writer appears, so a store that opened it
        // would hang the test instead of throwing.
        QCOMPARE(::mkfifo(QFile::encodeName(m_path).constData(), 0600), 0);
        try {
            SettingsStore store(m_path);
            QFAIL("a FIFO was read as settings");
        } catch (const SettingsError &e) {
            // The message must contain the expected phrase about a regular file.
            QVERIFY2(e.Message().contains(QStringLiteral("zwykły plik")), qPrintable(e.Message()));
        }
    }

    // Each of several programs reads a counter, adds one and writes it back.
    void programsWritingAtOnceLoseNoUpdate()
    {
        const int programs = 4;
        const int updates = 100;
        const QString path = m_path;
        QVERIFY(inProcesses(programs, [&](int) {
            for (int i = 0; i < updates; ++i) {
                // A fresh store for each update makes every read-modify-write start from the file
                // as it is now. The final count reaches 400 only if no update was lost.
                SettingsStore store(path);
                SettingsKey key = store.root().openKey(kKey);
                // The first update finds no "Count"; readInteger would throw on it, so valueKind
                // is checked first and 0 is used.
                const qint32 n = key.valueKind(QStringLiteral("Count")) ? key.readInteger(QStringLiteral("Count")) : 0;
                key.writeInteger(QStringLiteral("Count"), n + 1);
                store.commit();
            }
            return true;
        }));
        SettingsStore store(m_path);
        QCOMPARE(store.root().openKey(kKey).readInteger(QStringLiteral("Count")), programs * updates);
    }

    // Many programs start at once on a damaged file: the first rewrite keeps
    // the damaged original as the backup, and no later one replaces it.
    void simultaneousStartsKeepTheDamagedOriginal()
    {
        QDir().mkpath(QFileInfo(m_path).absolutePath());
        // The hand-typed third line cannot be parsed, so the first store that commits must back up
        // the original.
        const QByteArray original = "[" + kKey.toUtf8() + "]\n\"TempDir\"=string:\"/x\"\nsomething typed by hand\n";
        const QString path = m_path;
        // The race is narrow: a few rounds give it every chance.
        for (int round = 0; round < 3; ++round) {
            writeAll(m_path, original);
            // Each round starts without a backup, so the first rewrite of that round is the one
            // that makes it.
            QFile::remove(m_path + QStringLiteral(".bak"));
            QVERIFY(inProcesses(40, [&](int i) {
                SettingsStore store(path);
                store.root().openKey(kKey).writeInteger(QStringLiteral("Start%1").arg(i), i);
                store.commit();
                return true;
            }));
            // The backup must still hold the original bytes, not a file rewritten by a later
            // process.
            QCOMPARE(readAll(m_path + QStringLiteral(".bak")), original);
            SettingsStore store(m_path);
            // 41 values means "TempDir" plus all 40 "Start" values, so no process's write was
            // lost.
            QCOMPARE(store.root().openKey(kKey).valueNames().size(), 41);
        }
    }

    // Files that read differently from what they hold are kept as the backup
    // before the first rewrite, and the store says what it changed.
    void filesReadDifferentlyAreBackedUp_data()
    {
        QTest::addColumn<QByteArray>("original");
        QTest::addColumn<QString>("tempDir");
        QTest::addColumn<int>("recoded");
        // The TempDir value holds bytes that are not valid UTF-8, and it is the one line expected
        // to be recoded. The "Next" line is valid UTF-8 and is not counted.
        QTest::newRow("Windows-1250 bytes")
            << QByteArray("[" + kKey.toUtf8() + "]\n\"TempDir\"=string:\"/home/u/pomiary-\xb9\xe6\xbf\"\n"
                          "\"Next\"=string:\"" + QStringLiteral("żółć").toUtf8() + "\"\n")
            << QStringLiteral("/home/u/pomiary-ąćż") << 1;
        // Values with no key header above them are not found under kKey, so TempDir reads empty,
        // as any missing name does. Nothing is recoded, but problems() is still not empty.
        QTest::newRow("no key header") << QByteArray("\"TempDir\"=string:\"/x\"\n\"LPTNumber\"=dword:2\n")
                                       << QString() << 0;
    }
    void filesReadDifferentlyAreBackedUp()
    {
        QFETCH(QByteArray, original);
        QFETCH(QString, tempDir);
        QFETCH(int, recoded);
        QDir().mkpath(QFileInfo(m_path).absolutePath());
        writeAll(m_path, original);
        {
            SettingsStore store(m_path);
            // The recoded count and a non-empty problem list are reported as soon as the file is
            // read.
            QCOMPARE(store.recodedLines(), recoded);
            QVERIFY(!store.problems().isEmpty());
            SettingsKey options = store.root().openKey(kKey);
            QCOMPARE(options.readString(QStringLiteral("TempDir")), tempDir);
            options.writeInteger(QStringLiteral("DocumentSize"), 100);
            store.commit();
        }
        // The first rewrite keeps the original bytes as the backup.
        QCOMPARE(readAll(m_path + QStringLiteral(".bak")), original);
        SettingsStore again(m_path);
        // The rewritten file reads back with no problems and nothing recoded, and TempDir keeps
        // the value read the first time.
        QCOMPARE(again.problems(), QStringList());
        QCOMPARE(again.recodedLines(), 0);
        QCOMPARE(again.root().openKey(kKey).readString(QStringLiteral("TempDir")), tempDir);
    }
};

VORN_TEST(TestSettingsStore)
#include "tst_SettingsStore.moc"
