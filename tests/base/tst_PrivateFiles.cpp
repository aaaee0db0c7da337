// The recording's file in a folder others may write: created private, never
// through a link, and never into a file that is not ours.
#include "base/AtomicWrite.h"
#include "base/FileNames.h"
#include "base/PrivateFiles.h"
#include "tests/support/TestMain.h"
#include "tests/support/TinyDisk.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Owner given to files that must count as another user's; chown to it needs root, which is why
// those rows are skipped otherwise.
constexpr uid_t kOtherUser = 65534;

// Returns empty when the file cannot be opened, so a missing file compares as empty content.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The mode is set with chmod after writing, so it is exactly mode whatever the file had before or
// creation left.
void writeAll(const QString &path, const QByteArray &data, mode_t mode)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(data), data.size());
    f.close();
    QCOMPARE(::chmod(QFile::encodeName(path).constData(), mode), 0);
}

// lstat does not follow a final symbolic link, so a planted link reports its own inode and type,
// not its target's.
struct stat linkStat(const QString &path)
{
    struct stat st {};
    ::lstat(QFile::encodeName(path).constData(), &st);
    return st;
}

} // namespace

class TestPrivateFiles : public QObject {
    Q_OBJECT
private slots:
    void recordingFile_data()
    {
        QTest::addColumn<QString>("there");  // what the folder holds before
        QTest::addColumn<QString>("refusal"); // empty: the recording is made
        const QString link = QStringLiteral("to dowiązanie symboliczne, nie zwykły plik");
        const QString others = QStringLiteral("plik należy do innego użytkownika");
        QTest::newRow("nothing") << "nothing" << "";
        QTest::newRow("our old recording, 0644") << "own 0644" << "";
        QTest::newRow("our old recording, 0600") << "own 0600" << "";
        QTest::newRow("our old recording, read-only") << "own 0400" << "";
        QTest::newRow("a second name of another file of ours") << "hard link" << "";
        QTest::newRow("in a folder that keeps its names") << "closed folder" << "";
        // Here create refuses: the file has a second name, so it may not be emptied in place, and
        // the folder is read-only, so no new file can take the name.
        QTest::newRow("a second name, in a folder that keeps its names")
            << "closed folder, hard link"
            << QStringLiteral("plik ma też inne nazwy, a w katalogu nie można utworzyć nowego: Brak uprawnień");
        QTest::newRow("a planted link") << "link" << link;
        QTest::newRow("another user's file, 0666") << "other 0666" << others;
        QTest::newRow("another user's file, 0600") << "other 0600" << others;
    }
    void recordingFile()
    {
        QFETCH(QString, there);
        QFETCH(QString, refusal);
        const bool asRoot = ::geteuid() == 0;
        const bool closedFolder = there.startsWith(QLatin1String("closed folder"));
        // Giving files to another owner and taking away the folder's write permission both need
        // root; the other rows run as any user.
        if ((there.startsWith(QLatin1String("other")) || closedFolder) && !asRoot)
            QSKIP("another user's files need root here");
        const mode_t oldMask = ::umask(0); // the file is private whatever the umask allows
        const auto restoreMask = qScopeGuard([oldMask] { ::umask(oldMask); });

        QTemporaryDir dir;
        // Mode 0777 lets any user add, remove or plant names beside the recording.
        QCOMPARE(::chmod(QFile::encodeName(dir.path()).constData(), 0777), 0); // anyone may write here
        const QString path = dir.filePath(QStringLiteral("temp.raw"));
        const QString elsewhere = dir.filePath(QStringLiteral("victim"));
        const QByteArray old("someone's data");
        // The mode comes from the label's last four characters read in base 8, so "own 0644" gives
        // 0644, decimal 420.
        if (there.startsWith(QLatin1String("own")) || there.startsWith(QLatin1String("other")))
            writeAll(path, old, mode_t(there.right(4).toUInt(nullptr, 8)));
        if (there.startsWith(QLatin1String("other")))
            QCOMPARE(::chown(QFile::encodeName(path).constData(), kOtherUser, kOtherUser), 0);
        // For "link" the recording's name becomes a symbolic link to another file; for "hard link"
        // it becomes a second name of that file's inode, so both names read old.
        if (there == QLatin1String("hard link") || there == QLatin1String("link")) {
            writeAll(elsewhere, old, 0644);
            if (there == QLatin1String("link"))
                QVERIFY(QFile::link(elsewhere, path));
            else
                QCOMPARE(::link(QFile::encodeName(elsewhere).constData(), QFile::encodeName(path).constData()), 0);
        }
        // Set only for closed-folder rows and kept until the test returns, so create and every
        // check after it run while it exists.
        std::unique_ptr<vorntest::AsOrdinaryUser> user;
        if (closedFolder) {
            // Ours, in a folder that lets us write the file but not remove it.
            writeAll(path, old, 0644);
            QCOMPARE(::chown(QFile::encodeName(path).constData(), kOtherUser, kOtherUser), 0);
            if (there.endsWith(QLatin1String("hard link"))) // keep/pomiar1.raw, say
                QCOMPARE(::link(QFile::encodeName(path).constData(), QFile::encodeName(elsewhere).constData()), 0);
            // Mode 0555 leaves the folder readable and searchable but not writable, so names in it
            // cannot be added or removed except by root.
            QCOMPARE(::chmod(QFile::encodeName(dir.path()).constData(), 0555), 0);
            user = std::make_unique<vorntest::AsOrdinaryUser>();
            QVERIFY(user->ok());
        }
        // The inode taken before create tells, afterwards, whether the name was reused or now
        // points at a new file.
        const struct stat before = linkStat(path);

        AppendFile file;
        QString reason;
        const bool made = file.create(path, &reason);
        const struct stat st = linkStat(path);
        // On refusal nothing may change: the name keeps its inode and old bytes, and in the closed
        // folder the other name keeps its content too.
        if (!refusal.isEmpty()) {
            QVERIFY(!made);
            QCOMPARE(reason, refusal);
            QCOMPARE(st.st_ino, before.st_ino);
            QCOMPARE(readAll(path), old);
            if (closedFolder)
                QCOMPARE(readAll(elsewhere), old);
            return;
        }
        QVERIFY2(made, qPrintable(reason));
        QVERIFY(file.append("new", 3, &reason));
        QVERIFY(file.close(&reason));
        QVERIFY(S_ISREG(st.st_mode));
        // Exactly 0600, even with the umask at 0 and an older file at 0644 or 0400, so create sets
        // the mode rather than keeping the old one.
        QCOMPARE(st.st_mode & 07777, mode_t(0600));
        QCOMPARE(st.st_uid, ::geteuid());
        QCOMPARE(readAll(path), QByteArray("new"));
        // The other name still reads old, so when a second name exists create made a new file for
        // this name instead of emptying the shared one.
        if (there == QLatin1String("hard link"))
            QCOMPARE(readAll(elsewhere), old);
        // A file that cannot be replaced, in a read-only folder, is emptied in place and keeps its
        // inode.
        if (there == QLatin1String("closed folder"))
            QCOMPARE(st.st_ino, before.st_ino); // emptied where it was
    }

    // An absolute XDG_CACHE_HOME is used as given; an unset or relative one falls back to .cache
    // under HOME. The program's folder is appended in both cases.
    void cacheFolder_data()
    {
        QTest::addColumn<QByteArray>("cacheHome"); // XDG_CACHE_HOME; null: unset
        QTest::addColumn<QString>("folder");       // below HOME unless absolute
        QTest::newRow("from XDG_CACHE_HOME") << QByteArray("/srv/cache") << "/srv/cache/vorn";
        QTest::newRow("unset") << QByteArray() << ".cache/vorn";
        QTest::newRow("not absolute") << QByteArray("cache") << ".cache/vorn";
    }
    void cacheFolder()
    {
        QFETCH(QByteArray, cacheHome);
        QFETCH(QString, folder);
        const QByteArray saved = qgetenv("XDG_CACHE_HOME");
        // The variable is put back when the test ends, whichever branch set or removed it.
        const auto restore = qScopeGuard([saved] { qputenv("XDG_CACHE_HOME", saved); });
        if (cacheHome.isNull())
            qunsetenv("XDG_CACHE_HOME");
        else
            qputenv("XDG_CACHE_HOME", cacheHome);
        QCOMPARE(ProgramCacheFolder(), QDir::isAbsolutePath(folder) ? folder : QDir::home().filePath(folder));
    }

    // A home or cache folder named with a byte that is no UTF-8 (Latin-2
    // "ł") is the folder used, not a made-up one with U+FFFD in its name.
    void cacheFolderNamedInBytes_data()
    {
        QTest::addColumn<QByteArray>("home");      // below the scratch folder
        QTest::addColumn<QByteArray>("cacheHome"); // below the scratch folder; empty: unset
        QTest::addColumn<QByteArray>("folder");    // what the cache folder is, below the scratch folder
        QTest::newRow("home") << QByteArray("\xb3ukasz") << QByteArray() << QByteArray("\xb3ukasz/.cache/vorn");
        QTest::newRow("XDG_CACHE_HOME") << QByteArray("home") << QByteArray("pami\xea\xe6")
                                        << QByteArray("pami\xea\xe6/vorn");
    }
    void cacheFolderNamedInBytes()
    {
        QFETCH(QByteArray, home);
        QFETCH(QByteArray, cacheHome);
        QFETCH(QByteArray, folder);
        QTemporaryDir scratch;
        // Paths here are built as bytes, so names that are not UTF-8 reach the file system
        // unchanged.
        const QByteArray at = QFile::encodeName(scratch.path()) + '/';
        // Only the home folder exists beforehand; the cache folder and everything below it must be
        // made by makePrivateFolder.
        QCOMPARE(::mkdir((at + home).constData(), 0700), 0);
        const QByteArray savedHome = qgetenv("HOME");
        const QByteArray savedCache = qgetenv("XDG_CACHE_HOME");
        const auto restore = qScopeGuard([&] {
            qputenv("HOME", savedHome);
            qputenv("XDG_CACHE_HOME", savedCache);
        });
        qputenv("HOME", at + home);
        if (cacheHome.isEmpty())
            qunsetenv("XDG_CACHE_HOME");
        else
            qputenv("XDG_CACHE_HOME", at + cacheHome);
        QCOMPARE(EncodeFileName(ProgramCacheFolder()), at + folder);
        QString reason;
        QVERIFY2(makePrivateFolder(ProgramCacheFolder(), &reason), qPrintable(reason));
        struct stat st;
        QCOMPARE(::stat((at + folder).constData(), &st), 0);
        QVERIFY(S_ISDIR(st.st_mode));
        // Lists the scratch folder, skipping dot names, to prove that nothing was created beside
        // the named folders, such as a folder with U+FFFD in its name.
        QList<QByteArray> names;
        if (DIR *d = ::opendir(at.constData())) {
            while (const dirent *e = ::readdir(d))
                if (e->d_name[0] != '.')
                    names << QByteArray(e->d_name);
            ::closedir(d);
        }
        // readdir returns names in no set order, so both lists are sorted before they are
        // compared.
        std::sort(names.begin(), names.end());
        QList<QByteArray> expected{home};
        if (!cacheHome.isEmpty())
            expected << cacheHome;
        std::sort(expected.begin(), expected.end());
        QCOMPARE(names, expected);
    }
};

VORN_TEST(TestPrivateFiles)
#include "tst_PrivateFiles.moc"
