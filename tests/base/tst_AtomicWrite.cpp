#include "base/AtomicWrite.h"
#include "base/InOutError.h"
#include "base/RecoveryCopy.h"
#include "tests/support/TestMain.h"
#include "tests/support/TinyDisk.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <climits>
#include <tuple>
#include <vector>

#include <csignal>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {
// fchmod as a file system that refuses it (EPERM) would answer, when set.
int g_fchmodError = 0;
} // namespace

extern "C" int fchmod(int fd, mode_t mode) noexcept
{
    if (g_fchmodError != 0) {
        errno = g_fchmodError;
        return -1;
    }
    return int(::syscall(SYS_fchmod, fd, mode));
}

namespace {
// Set, the next listing of a descriptor's attributes first renames this
// file over g_replaced, as another program's save would, and then fails as
// a file system that finds files by their names (FUSE) does for the file
// that was replaced.
QByteArray g_replacement, g_replaced;
} // namespace

namespace {
// Set, a file is not linked by its descriptor alone (AT_EMPTY_PATH), as
// kernels before 6.10 refuse an ordinary user.
bool g_noLinkByDescriptor = false;
} // namespace

extern "C" int linkat(int fromFolder, const char *from, int toFolder, const char *to, int flags) noexcept
{
    if (g_noLinkByDescriptor && (flags & AT_EMPTY_PATH)) {
        errno = ENOENT;
        return -1;
    }
    return int(::syscall(SYS_linkat, fromFolder, from, toFolder, to, flags));
}

extern "C" ssize_t listxattr(const char *path, char *list, size_t size) noexcept
{
    if (!g_replacement.isEmpty() && list && QByteArray(path).startsWith("/proc/self/fd/")) {
        ::rename(g_replacement.constData(), g_replaced.constData());
        g_replacement.clear();
        errno = ENOENT;
        return -1;
    }
    return ssize_t(::syscall(SYS_listxattr, path, list, size));
}

namespace {
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

void writeAll(const QString &path, const QByteArray &data)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(data), data.size());
}

// The names in a folder, hidden ones too.
QStringList namesIn(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

QByteArray pattern(int size)
{
    QByteArray data(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        data[i] = char('a' + i % 26);
    return data;
}

mode_t modeOf(const QString &path)
{
    struct stat st;
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : mode_t(0);
}

// Writes through the whole-contents call, or as a library does (by name).
bool writeEitherWay(bool library, const QString &path, const QByteArray &data, QString *reason)
{
    if (!library)
        return writeFileAtomically(path, data, reason);
    AtomicFileWriter w(path);
    bool ok = w.openForLibrary();
    if (ok) {
        QFile f(w.pathForLibrary());
        ok = f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
        f.close();
        ok = ok && w.commit();
    }
    *reason = w.errorString();
    return ok;
}

// An ACL as the system stores it: owner rw, user 65534 r, group and mask
// `group`, others nothing.
QByteArray aclReadableBy65534(int group)
{
    QByteArray acl;
    const auto put = [&acl](quint32 v, int bytes) {
        for (int i = 0; i < bytes; ++i)
            acl.append(char((v >> (8 * i)) & 0xff));
    };
    put(2, 4);
    for (const auto &[tag, perm, id] : std::vector<std::tuple<int, int, quint32>>{
             {0x01, 6, 0xffffffffu}, {0x02, 4, 65534u}, {0x04, group, 0xffffffffu}, {0x10, group, 0xffffffffu},
             {0x20, 0, 0xffffffffu}}) {
        put(quint32(tag), 2);
        put(quint32(perm), 2);
        put(id, 4);
    }
    return acl;
}

// Rows for writeEitherWay's two ways.
void addWriterRows()
{
    QTest::addColumn<bool>("library");
    QTest::newRow("whole contents") << false;
    QTest::newRow("written by a library") << true;
}

// A file the ordinary user may write in a folder closed to new files, with
// a cache folder of the user's own for the copy of the old contents.
struct ClosedFolder {
    QTemporaryDir dir;
    QString path;
    vorntest::OwnCache cache;
    explicit ClosedFolder(const QByteArray &contents) : path(dir.filePath(QStringLiteral("doc.bin")))
    {
        writeAll(path, contents);
        const uid_t user = vorntest::AsOrdinaryUser::owner();
        if (::chown(QFile::encodeName(path).constData(), user, vorntest::AsOrdinaryUser::group()) < 0
            || ::chown(QFile::encodeName(dir.path()).constData(), user, gid_t(-1)) < 0
            || ::chmod(QFile::encodeName(dir.path()).constData(), 0555) < 0)
            qWarning("the folder could not be closed");
    }
    ~ClosedFolder() { ::chmod(QFile::encodeName(dir.path()).constData(), 0700); }
};

// A disk that runs out half-way through the new contents; the old ones go
// back, or (when set) not either.
bool g_restoreFails = false;
int failHalfWay(bool restoring, qint64 offset)
{
    return restoring ? (g_restoreFails ? ENOSPC : 0) : (offset > 0 ? ENOSPC : 0);
}

// A slow disk, slow at other places for each program saving at once
// (g_program), so their writes cross.
int g_program = 0;
int slowDisk(bool, qint64 offset)
{
    ::usleep(useconds_t(300 * ((offset / 65536 + g_program) % 3)));
    return 0;
}

// The program killed half-way through the new contents.
int killHalfWay(bool restoring, qint64 offset)
{
    if (!restoring && offset > 0)
        ::raise(SIGKILL);
    return 0;
}

// An in-place save by the ordinary user of 200 000 bytes over path, killed
// after its first piece: the file torn, its old contents in a copy.
void killSaveHalfWay(const QString &path)
{
    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        vorntest::AsOrdinaryUser user;
        setInPlaceWriteFault(killHalfWay);
        writeFileAtomically(path, pattern(200000));
        ::_exit(1);
    }
    int status = 0;
    QCOMPARE(::waitpid(child, &status, 0), child);
    QVERIFY(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
}

QList<PendingRecovery> pendingAsUser()
{
    vorntest::AsOrdinaryUser user;
    return pendingRecoveryCopies();
}

// A copy of file as an earlier version left it: the path, the size of the
// old contents and a SHA-256 of the new ones, then the old contents.
QString writeEarlierCopy(const vorntest::OwnCache &cache, const QString &file, const QByteArray &old,
                         const QByteArray &next)
{
    vorntest::AsOrdinaryUser user;
    QDir().mkpath(cache.copies());
    const QString copy = cache.copies() + QStringLiteral("/doc.bin.k3j9a.kopia");
    writeAll(copy, "VORN RECOVERY 1\n" + QFile::encodeName(file).toPercentEncoding() + '\n'
                       + QByteArray::number(old.size()) + '\n'
                       + QCryptographicHash::hash(next, QCryptographicHash::Sha256).toHex() + '\n' + old);
    return copy;
}

// When the file was made; 0 where the file system does not keep it.
struct timespec birthOf(const QString &path)
{
    struct statx st;
    if (::statx(AT_FDCWD, QFile::encodeName(path).constData(), 0, STATX_BTIME, &st) < 0
        || !(st.stx_mask & STATX_BTIME))
        return {};
    return {st.stx_btime.tv_sec, long(st.stx_btime.tv_nsec)};
}
} // namespace

class TestAtomicWrite : public QObject {
    Q_OBJECT

private slots:
    // The disk runs out inside the last buffered bytes or before them: the
    // write must say so and the old file must stay whole.
    void fullDiskKeepsTheOldFile_data()
    {
        QTest::addColumn<int>("newSize");
        QTest::addColumn<bool>("streamed");
        QTest::newRow("small, one write") << 300 << false;
        QTest::newRow("small, in pieces") << 300 << true;
        QTest::newRow("larger than the disk") << 40000 << false;
        QTest::newRow("larger than the disk, in pieces") << 40000 << true;
    }
    void fullDiskKeepsTheOldFile()
    {
        QFETCH(int, newSize);
        QFETCH(bool, streamed);
        vorntest::TinyDisk disk;
        if (!disk.mounted())
            QSKIP("mounting a small file system is not allowed here");
        const QString path = disk.filePath(QStringLiteral("doc.bin"));
        const QByteArray old("the old contents");
        writeAll(path, old);
        disk.fill();

        const QByteArray data = pattern(newSize);
        QString reason;
        bool ok;
        if (streamed) {
            AtomicFileWriter w(path);
            ok = w.open();
            for (int at = 0; ok && at < data.size(); at += 100)
                ok = w.write(data.constData() + at, qMin(100, int(data.size()) - at));
            ok = ok && w.commit();
            reason = w.errorString();
        } else {
            ok = writeFileAtomically(path, data, &reason);
        }
        QVERIFY(!ok);
        QCOMPARE(reason, SystemErrorText(ENOSPC));
        QCOMPARE(readAll(path), old);
        // Nothing of the attempt is left beside it.
        QCOMPARE(QDir(QFileInfo(path).path()).entryList(QDir::Files | QDir::Hidden).size(), 2);
    }

    // Pieces written together arrive in order, empty ones and more than one
    // system call takes among them; on a full disk the old file stays.
    void gatheredPieces_data()
    {
        QTest::addColumn<bool>("full");
        QTest::newRow("many pieces") << false;
        QTest::newRow("full disk") << true;
    }
    void gatheredPieces()
    {
        QFETCH(bool, full);
        QTemporaryDir dir;
        vorntest::TinyDisk disk;
        if (full && !disk.mounted())
            QSKIP("mounting a small file system is not allowed here");
        const QString path = full ? disk.filePath(QStringLiteral("doc.bin")) : dir.filePath(QStringLiteral("doc.bin"));
        const QByteArray old("the old contents");
        writeAll(path, old);
        if (full)
            disk.fill();

        const QByteArray data = pattern(40000);
        std::vector<struct iovec> pieces;
        for (int at = 0, n = 0; at < data.size(); n = (n + 7) % 23) {
            const int take = qMin(n, int(data.size()) - at);
            pieces.push_back({const_cast<char *>(data.constData()) + at, size_t(take)});
            at += take;
        }
        QVERIFY(pieces.size() > 2 * IOV_MAX);
        AtomicFileWriter w(path);
        QVERIFY(w.open());
        QVERIFY(w.write("head", 4));
        const bool ok = w.write(pieces.data(), int(pieces.size())) && w.commit();
        if (full) {
            QVERIFY(!ok);
            QCOMPARE(w.errorString(), SystemErrorText(ENOSPC));
            QCOMPARE(readAll(path), old);
        } else {
            QVERIFY2(ok, qPrintable(w.errorString()));
            QCOMPARE(readAll(path), "head" + data);
        }
    }

    void fifoAndFolderAreRefusedAtOnce_data()
    {
        QTest::addColumn<bool>("fifo");
        QTest::newRow("FIFO") << true;
        QTest::newRow("folder") << false;
    }
    void fifoAndFolderAreRefusedAtOnce()
    {
        QFETCH(bool, fifo);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("target"));
        if (fifo)
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0644), 0);
        else
            QVERIFY(QDir().mkdir(path));

        QString reason;
        QVERIFY(!writeFileAtomically(path, "data", &reason));
        QVERIFY2(reason.contains(QStringLiteral("zwykły plik")), qPrintable(reason));
        reason.clear();
        QCOMPARE(openRegularFileForReading(path, &reason), -1);
        QVERIFY2(reason.contains(QStringLiteral("zwykły plik")), qPrintable(reason));
        AppendFile recording;
        reason.clear();
        QVERIFY(!recording.create(path, &reason));
        QVERIFY(!reason.isEmpty());
        QFileInfo info(path);
        QCOMPARE(info.isDir(), !fifo);
        QVERIFY(!info.isFile());
    }

    // A writable file in a folder closed to new files is written in place;
    // when it does not fit it stays as it was.
    void writableFileInClosedFolderIsWrittenInPlace()
    {
        vorntest::TinyDisk disk;
        if (!disk.mounted())
            QSKIP("mounting a small file system is not allowed here");
        const QString path = disk.filePath(QStringLiteral("doc.bin"));
        writeAll(path, "old");
        QCOMPARE(::chown(QFile::encodeName(path).constData(), vorntest::AsOrdinaryUser::owner(), gid_t(-1)), 0);
        vorntest::OwnCache cache;
        const QByteArray fits = pattern(5000);
        const QByteArray tooBig = pattern(30000);
        {
            vorntest::AsOrdinaryUser user;
            QVERIFY(user.ok());
            QVERIFY(!QFile(disk.filePath(QStringLiteral("probe"))).open(QIODevice::WriteOnly));
            QString reason;
            QVERIFY2(writeFileAtomically(path, fits, &reason), qPrintable(reason));
            QCOMPARE(readAll(path), fits);
            QVERIFY(!writeFileAtomically(path, tooBig, &reason));
            QCOMPARE(reason, SystemErrorText(ENOSPC) + QStringLiteral(". Plik pozostał bez zmian."));
            QCOMPARE(readAll(path), fits);
        }
    }

    // A recording on a disk that runs out: the failing append is reported
    // and the file keeps only the whole buffers before it.
    void appendOnFullDiskReportsAndKeepsWholeBuffers()
    {
        vorntest::TinyDisk disk;
        if (!disk.mounted())
            QSKIP("mounting a small file system is not allowed here");
        const QString path = disk.filePath(QStringLiteral("temp.raw"));
        AppendFile file;
        QString reason;
        QVERIFY2(file.create(path, &reason), qPrintable(reason));
        const QByteArray buffer = pattern(6000);
        int appended = 0;
        while (file.append(buffer.constData(), buffer.size(), &reason))
            QVERIFY(++appended < 10);
        QCOMPARE(reason, SystemErrorText(ENOSPC));
        QVERIFY(appended >= 1);
        QVERIFY(file.close(&reason));
        QCOMPARE(QFileInfo(path).size(), qint64(appended) * buffer.size());
    }

    // The new file beside the old one must fit the name limit too.
    void nameAtTheSystemsLimitIsReplaced()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QString(255, QLatin1Char('n')));
        writeAll(path, "old");
        QString reason;
        QVERIFY2(writeFileAtomically(path, "new", &reason), qPrintable(reason));
        QCOMPARE(readAll(path), QByteArray("new"));
    }

    // A save killed halfway (fork, write, SIGKILL) leaves the old file and
    // nothing beside it.
    void killedSaveLeavesNoLitter()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("doc.bin"));
        writeAll(path, "the old contents");
        const QByteArray data = pattern(300000);
        for (int kill = 0; kill < 3; ++kill) {
            int ready[2];
            QCOMPARE(::pipe(ready), 0);
            const pid_t child = ::fork();
            QVERIFY(child >= 0);
            if (child == 0) {
                ::close(ready[0]);
                AtomicFileWriter w(path);
                if (w.open() && w.write(data.constData(), data.size() / 2)) {
                    const char one = 1;
                    (void)!::write(ready[1], &one, 1);
                    ::pause();
                }
                ::_exit(1);
            }
            ::close(ready[1]);
            char got = 0;
            QCOMPARE(::read(ready[0], &got, 1), ssize_t(1));
            ::close(ready[0]);
            QCOMPARE(::kill(child, SIGKILL), 0);
            int status = 0;
            QCOMPARE(::waitpid(child, &status, 0), child);
            QVERIFY(WIFSIGNALED(status));
        }
        QCOMPARE(namesIn(dir.path()), QStringList{QStringLiteral("doc.bin")});
        QCOMPARE(readAll(path), QByteArray("the old contents"));
    }

    // The new file takes the old one's permissions and owner and goes
    // through a symbolic link, unnamed until complete or (file systems
    // without unnamed files) under a hidden name.
    void replacementKeepsModeOwnerAndLink_data()
    {
        QTest::addColumn<bool>("unnamed");
        QTest::newRow("unnamed new file") << true;
        QTest::newRow("hidden named new file") << false;
    }
    void replacementKeepsModeOwnerAndLink()
    {
        QFETCH(bool, unnamed);
        setUnnamedNewFiles(unnamed);
        QTemporaryDir dir;
        const QString target = dir.filePath(QStringLiteral("real.bin"));
        const QString link = dir.filePath(QStringLiteral("doc.bin"));
        writeAll(target, "old");
        QCOMPARE(::chmod(QFile::encodeName(target).constData(), 0640), 0);
        const bool root = ::geteuid() == 0;
        if (root)
            QCOMPARE(::chown(QFile::encodeName(target).constData(), vorntest::AsOrdinaryUser::kUser, gid_t(-1)), 0);
        QVERIFY(QFile::link(target, link));

        AtomicFileWriter w(link);
        QVERIFY2(w.open(), qPrintable(w.errorString()));
        QVERIFY(w.write(pattern(100000)));
        // Until the commit the old contents stay, under the old name.
        QCOMPARE(readAll(link), QByteArray("old"));
        const bool committed = w.commit();
        setUnnamedNewFiles(true);
        QVERIFY2(committed, qPrintable(w.errorString()));

        QCOMPARE(readAll(link), pattern(100000));
        QVERIFY(QFileInfo(link).isSymLink());
        struct stat st;
        QCOMPARE(::stat(QFile::encodeName(target).constData(), &st), 0);
        QCOMPARE(st.st_mode & 07777, mode_t(0640));
        if (root)
            QCOMPARE(st.st_uid, uid_t(vorntest::AsOrdinaryUser::kUser));
        QCOMPARE(namesIn(dir.path()), (QStringList{QStringLiteral("doc.bin"), QStringLiteral("real.bin")}));
    }

    // A library that writes by name (the PDF printer) gets a path into the
    // new file; in a folder closed to new files the old one is written in
    // place at commit. Without a commit the old contents stay.
    void libraryWritesThroughItsPath_data()
    {
        QTest::addColumn<bool>("closedFolder");
        QTest::addColumn<bool>("commit");
        QTest::newRow("beside the old file") << false << true;
        QTest::newRow("in place") << true << true;
        QTest::newRow("in place, dropped") << true << false;
    }
    void libraryWritesThroughItsPath()
    {
        QFETCH(bool, closedFolder);
        QFETCH(bool, commit);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("doc.pdf"));
        writeAll(path, "old");
        QVERIFY(QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner
                                                      | (closedFolder ? QFileDevice::Permissions()
                                                                      : QFileDevice::WriteOwner)));
        // Owner and group the new file gets, so only the folder decides.
        QCOMPARE(::chown(QFile::encodeName(path).constData(), vorntest::AsOrdinaryUser::owner(),
                         vorntest::AsOrdinaryUser::group()), 0);
        QCOMPARE(::chown(QFile::encodeName(dir.path()).constData(), vorntest::AsOrdinaryUser::owner(), gid_t(-1)), 0);
        vorntest::OwnCache cache;
        const QByteArray data = pattern(70000);
        {
            vorntest::AsOrdinaryUser user;
            QVERIFY(user.ok());
            AtomicFileWriter w(path);
            QVERIFY2(w.openForLibrary(), qPrintable(w.errorString()));
            QCOMPARE(w.inPlace(), closedFolder);
            QFile library(w.pathForLibrary());
            QVERIFY(library.open(QIODevice::WriteOnly));
            QCOMPARE(library.write(data), data.size());
            library.close();
            struct stat st;
            QCOMPARE(::fstat(w.descriptor(), &st), 0);
            QCOMPARE(qint64(st.st_size), qint64(data.size()));
            QCOMPARE(readAll(path), QByteArray("old"));
            if (commit)
                QVERIFY2(w.commit(), qPrintable(w.errorString()));
        }
        QVERIFY(QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                      | QFileDevice::ExeOwner));
        QCOMPARE(readAll(path), commit ? data : QByteArray("old"));
        QCOMPARE(namesIn(dir.path()), QStringList{QStringLiteral("doc.pdf")});
    }

    // A link another user planted in a sticky folder, pointing at a private
    // file: the kernel will not follow it, and neither may a save.
    void linkPlantedInAStickyFolderIsRefused_data()
    {
        addWriterRows();
    }
    void linkPlantedInAStickyFolderIsRefused()
    {
        QFETCH(bool, library);
        if (::geteuid() != 0)
            QSKIP("a link owned by another user is made by root only");
        QFile sysctl(QStringLiteral("/proc/sys/fs/protected_symlinks"));
        if (!sysctl.open(QIODevice::ReadOnly) || sysctl.readAll().trimmed() != "1")
            QSKIP("this kernel follows every link (fs.protected_symlinks is not 1)");
        QTemporaryDir own;
        const QString secret = own.filePath(QStringLiteral("prywatny.Vrk"));
        writeAll(secret, "private");
        QTemporaryDir shared;
        QCOMPARE(::chmod(QFile::encodeName(shared.path()).constData(), 01777), 0);
        const QString link = shared.filePath(QStringLiteral("wydruk.pdf"));
        QVERIFY(QFile::link(secret, link));
        QCOMPARE(::lchown(QFile::encodeName(link).constData(), vorntest::AsOrdinaryUser::kUser,
                          vorntest::AsOrdinaryUser::kUser), 0);

        QString reason;
        QVERIFY(!writeEitherWay(library, link, "hostile", &reason));
        QCOMPARE(reason, QStringLiteral("plik jest łączem symbolicznym, za którym system nie pozwala podążyć: %1")
                             .arg(SystemErrorText(EACCES)));
        QCOMPARE(readAll(secret), QByteArray("private"));
        QVERIFY(QFileInfo(link).isSymLink());
    }

    // Ordinary links are followed and stay links; one to a missing file is
    // refused, not replaced by a file.
    void symbolicLinks_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("exists");
        QTest::newRow("relative, same folder") << "real.bin" << true;
        QTest::newRow("to another folder") << "../other/real.bin" << true;
        QTest::newRow("to a missing file") << "missing.bin" << false;
    }
    void symbolicLinks()
    {
        QFETCH(QString, target);
        QFETCH(bool, exists);
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("here")) && QDir(dir.path()).mkdir(QStringLiteral("other")));
        const QString link = dir.filePath(QStringLiteral("here/doc.bin"));
        const QString real = QDir(dir.filePath(QStringLiteral("here"))).absoluteFilePath(target);
        if (exists)
            writeAll(real, "old");
        QCOMPARE(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()), 0);

        QString reason;
        const bool ok = writeFileAtomically(link, "new", &reason);
        QVERIFY(QFileInfo(link).isSymLink());
        if (exists) {
            QVERIFY2(ok, qPrintable(reason));
            QCOMPARE(readAll(real), QByteArray("new"));
        } else {
            QVERIFY(!ok);
            QCOMPARE(reason, QStringLiteral("plik jest łączem symbolicznym do nieistniejącego pliku \"%1\"").arg(target));
            QVERIFY(!QFileInfo::exists(real));
        }
    }

    // A file the user may not write is not replaced by any writer, even
    // where the folder would take a new one.
    void readOnlyFileIsNotReplaced_data()
    {
        addWriterRows();
    }
    void readOnlyFileIsNotReplaced()
    {
        QFETCH(bool, library);
        QTemporaryDir dir;
        QCOMPARE(::chmod(QFile::encodeName(dir.path()).constData(), 0777), 0);
        const QString path = dir.filePath(QStringLiteral("doc.bin"));
        writeAll(path, "old");
        QCOMPARE(::chown(QFile::encodeName(path).constData(), vorntest::AsOrdinaryUser::owner(), gid_t(-1)), 0);
        QCOMPARE(::chmod(QFile::encodeName(path).constData(), 0444), 0);
        QString reason;
        bool ok;
        {
            vorntest::AsOrdinaryUser user;
            QVERIFY(user.ok());
            ok = writeEitherWay(library, path, "new", &reason);
        }
        QVERIFY(!ok);
        QCOMPARE(reason, SystemErrorText(EACCES));
        QCOMPARE(readAll(path), QByteArray("old"));
        QCOMPARE(namesIn(dir.path()), QStringList{QStringLiteral("doc.bin")});
    }

    // The kernel's files pass for regular ones; nothing is written into them.
    void kernelFileIsRefusedBeforeWriting_data()
    {
        addWriterRows();
    }
    void kernelFileIsRefusedBeforeWriting()
    {
        QFETCH(bool, library);
        const QString comm = QStringLiteral("/proc/self/comm");
        const QByteArray before = readAll(comm);
        QString reason;
        QVERIFY(!writeEitherWay(library, comm, "overwritten\n", &reason));
        QCOMPARE(reason, QStringLiteral("to nie jest zwykły plik"));
        QCOMPARE(readAll(comm), before);
    }

    // Under a hidden name the new file is private from its first byte.
    void hiddenNewFileIsPrivate()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("doc.bin"));
        writeAll(path, "old");
        QCOMPARE(::chmod(QFile::encodeName(path).constData(), 0600), 0);
        setUnnamedNewFiles(false);
        AtomicFileWriter w(path);
        const bool opened = w.open() && w.write(pattern(1000));
        setUnnamedNewFiles(true);
        QVERIFY2(opened, qPrintable(w.errorString()));
        QStringList hidden = namesIn(dir.path());
        hidden.removeOne(QStringLiteral("doc.bin"));
        QCOMPARE(hidden.size(), 1);
        QCOMPARE(modeOf(dir.filePath(hidden.first())), mode_t(0600));
        QVERIFY2(w.commit(), qPrintable(w.errorString()));
        QCOMPARE(modeOf(path), mode_t(0600));
    }

    // A file system that refuses to set the mode fails the write; the old
    // file keeps its contents and mode.
    void refusedModeFailsTheWrite_data()
    {
        QTest::addColumn<bool>("unnamed");
        QTest::addColumn<int>("oldMode"); // -1: no old file
        QTest::newRow("unnamed, 0640 document") << true << 0640;
        QTest::newRow("hidden name, 0640 document") << false << 0640;
        QTest::newRow("hidden name, new file") << false << -1;
    }
    void refusedModeFailsTheWrite()
    {
        QFETCH(bool, unnamed);
        QFETCH(int, oldMode);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("doc.bin"));
        if (oldMode >= 0) {
            writeAll(path, "old");
            QCOMPARE(::chmod(QFile::encodeName(path).constData(), mode_t(oldMode)), 0);
        }
        setUnnamedNewFiles(unnamed);
        g_fchmodError = EPERM;
        QString reason;
        const bool ok = writeFileAtomically(path, "new", &reason);
        g_fchmodError = 0;
        setUnnamedNewFiles(true);
        QVERIFY(!ok);
        QVERIFY2(reason.contains(SystemErrorText(EPERM)), qPrintable(reason));
        if (oldMode >= 0) {
            QCOMPARE(readAll(path), QByteArray("old"));
            QCOMPARE(modeOf(path), mode_t(oldMode));
        }
        QCOMPARE(namesIn(dir.path()), oldMode >= 0 ? QStringList{QStringLiteral("doc.bin")} : QStringList());
    }

    // Another user's file the user may write keeps its owner and group
    // (only root could give the new file away, so it is written in place).
    void anotherUsersFileKeepsItsOwner()
    {
        if (::geteuid() != 0)
            QSKIP("another user's file is made by root only");
        QTemporaryDir dir;
        QCOMPARE(::chmod(QFile::encodeName(dir.path()).constData(), 0777), 0);
        const QString path = dir.filePath(QStringLiteral("wspólny.Vrk"));
        writeAll(path, "old");
        QCOMPARE(::chmod(QFile::encodeName(path).constData(), 0666), 0);
        vorntest::OwnCache cache;
        QString reason;
        bool ok;
        {
            vorntest::AsOrdinaryUser user;
            QVERIFY(user.ok());
            ok = writeFileAtomically(path, "new", &reason);
        }
        QVERIFY2(ok, qPrintable(reason));
        QCOMPARE(readAll(path), QByteArray("new"));
        struct stat st;
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &st), 0);
        QCOMPARE(st.st_uid, uid_t(0));
        QCOMPARE(st.st_gid, gid_t(0));
        QCOMPARE(st.st_mode & 07777, mode_t(0666));
    }

    // What editors keep: the ACL and user attributes of the old file, and
    // its other hard links, which see the new contents.
    void attributesAndHardLinksAreKept_data()
    {
        QTest::addColumn<bool>("hardLink");
        QTest::newRow("ACL and user attribute") << false;
        QTest::newRow("second hard link") << true;
    }
    void attributesAndHardLinksAreKept()
    {
        QFETCH(bool, hardLink);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("doc.bin"));
        const QByteArray file = QFile::encodeName(path);
        writeAll(path, "old");
        const QByteArray note("pomiar z komory");
        const QByteArray acl = aclReadableBy65534(4);
        const QString other = dir.filePath(QStringLiteral("link.bin"));
        if (hardLink) {
            QCOMPARE(::link(file.constData(), QFile::encodeName(other).constData()), 0);
        } else if (::setxattr(file.constData(), "user.vorn.note", note.constData(), size_t(note.size()), 0) < 0
                   || ::setxattr(file.constData(), "system.posix_acl_access", acl.constData(), size_t(acl.size()), 0) < 0) {
            QSKIP("this file system keeps no user attributes or ACL");
        }

        QString reason;
        QVERIFY2(writeFileAtomically(path, "new", &reason), qPrintable(reason));
        QCOMPARE(readAll(path), QByteArray("new"));
        if (hardLink) {
            QCOMPARE(readAll(other), QByteArray("new"));
            return;
        }
        QByteArray value(256, '\0');
        ssize_t n = ::getxattr(file.constData(), "user.vorn.note", value.data(), size_t(value.size()));
        QCOMPARE(value.left(int(qMax<ssize_t>(n, 0))), note);
        n = ::getxattr(file.constData(), "system.posix_acl_access", value.data(), size_t(value.size()));
        QCOMPARE(value.left(int(qMax<ssize_t>(n, 0))).toHex(), acl.toHex());
        QCOMPARE(modeOf(path), mode_t(0640));
    }

    // In a folder with a default ACL, a file without an ACL (setfacl -b)
    // stays without one: the new file would inherit the folder's, letting
    // another user read it and taking the group's write at 0660.
    void noAclIsAddedFromTheFolder_data()
    {
        QTest::addColumn<bool>("unnamed");
        QTest::newRow("unnamed new file") << true;
        QTest::newRow("hidden named new file") << false;
    }
    void noAclIsAddedFromTheFolder()
    {
        QFETCH(bool, unnamed);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("doc.bin"));
        writeAll(path, "old");
        QCOMPARE(::chmod(QFile::encodeName(path).constData(), 0660), 0);
        const QByteArray acl = aclReadableBy65534(6);
        if (::setxattr(QFile::encodeName(dir.path()).constData(), "system.posix_acl_default", acl.constData(),
                       size_t(acl.size()), 0) < 0)
            QSKIP("this file system keeps no ACL");
        setUnnamedNewFiles(unnamed);
        QString reason;
        const bool ok = writeFileAtomically(path, "new", &reason);
        setUnnamedNewFiles(true);
        QVERIFY2(ok, qPrintable(reason));
        QCOMPARE(readAll(path), QByteArray("new"));
        QCOMPARE(::getxattr(QFile::encodeName(path).constData(), "system.posix_acl_access", nullptr, 0), ssize_t(-1));
        QCOMPARE(errno, ENODATA);
        QCOMPARE(modeOf(path), mode_t(0660));
    }

    // Another program's save replaces the file while this one takes over
    // its attributes, on a file system where each call finds the file by its
    // name (FUSE): the save replaces that program's file instead of failing
    // with "Brak pliku lub katalogu".
    void fileReplacedWhileItsAttributesAreRead()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("doc.bin"));
        writeAll(path, "old");
        writeAll(dir.filePath(QStringLiteral("other.bin")), "another program's save");
        g_replacement = QFile::encodeName(dir.filePath(QStringLiteral("other.bin")));
        g_replaced = QFile::encodeName(path);
        QString reason;
        const bool ok = writeFileAtomically(path, "new", &reason);
        QVERIFY(g_replacement.isEmpty());
        QVERIFY2(ok, qPrintable(reason));
        QCOMPARE(readAll(path), QByteArray("new"));
        QCOMPARE(namesIn(dir.path()), QStringList{QStringLiteral("doc.bin")});
    }

    // Without /proc (a container) an unnamed new file could get its name
    // from its descriptor alone, which kernels before 6.10 refuse an
    // ordinary user: such a save goes through a hidden named file instead
    // of failing with "Brak pliku lub katalogu".
    void savesWithoutProc_data()
    {
        QTest::addColumn<bool>("exists");
        QTest::newRow("a new file") << false;
        QTest::newRow("over an old file") << true;
    }
    void savesWithoutProc()
    {
        QFETCH(bool, exists);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("doc.bin"));
        if (exists)
            writeAll(path, "old");
        const std::optional<QByteArray> message = vorntest::withoutProc([&] {
            g_noLinkByDescriptor = true;
            QString reason;
            return writeFileAtomically(path, "new", &reason) ? QByteArray() : reason.toUtf8();
        });
        if (!message)
            QSKIP("no mount namespace without /proc can be made here (root only)");
        QCOMPARE(QString::fromUtf8(*message), QString());
        QCOMPARE(readAll(path), QByteArray("new"));
        QCOMPARE(namesIn(dir.path()), QStringList{QStringLiteral("doc.bin")});
    }

    // A path near the system's limit fits, whatever the new file's name.
    void pathNearTheSystemsLimitIsReplaced()
    {
        QTemporaryDir dir;
        QByteArray folder = QFile::encodeName(dir.path());
        const int folderLength = PATH_MAX - 36;
        while (folder.size() < folderLength) {
            folder += '/' + QByteArray(qMin(200, folderLength - int(folder.size()) - 1), 'd');
            QCOMPARE(::mkdir(folder.constData(), 0700), 0);
        }
        const QString path = QFile::decodeName(folder) + QLatin1Char('/') + QString(30, QLatin1Char('n'));
        writeAll(path, "old");
        QString reason;
        QVERIFY2(writeFileAtomically(path, "new", &reason), qPrintable(reason));
        QCOMPARE(readAll(path), QByteArray("new"));
        QCOMPARE(namesIn(QFile::decodeName(folder)), QStringList{QString(30, QLatin1Char('n'))});
    }

    // A hidden new file of ours that a killed save left goes with the next
    // save of that file; other files stay.
    void staleTemporaryGoesWithTheNextSave()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("doc.bin"));
        writeAll(path, "old");
        writeAll(dir.filePath(QStringLiteral(".doc.bin.k3j9a.tmp")), pattern(5000));
        writeAll(dir.filePath(QStringLiteral(".doc.bin.my-notes.tmp")), "mine");
        writeAll(dir.filePath(QStringLiteral(".other.bin.abc.tmp")), "another file's");
        QString reason;
        QVERIFY2(writeFileAtomically(path, "new", &reason), qPrintable(reason));
        QCOMPARE(namesIn(dir.path()), (QStringList{QStringLiteral(".doc.bin.my-notes.tmp"),
                                                   QStringLiteral(".other.bin.abc.tmp"), QStringLiteral("doc.bin")}));
    }

    // Three programs save one file at the same moment, twenty times: every
    // save succeeds, and the file is always one save's whole contents,
    // whether each writes in place (a second name) or beside it under a
    // hidden name (file systems without unnamed files: FUSE, NFS).
    void programsSavingOneFileAtOnce_data()
    {
        QTest::addColumn<bool>("inPlace");
        QTest::newRow("in place, second hard link") << true;
        QTest::newRow("hidden named new files") << false;
    }
    void programsSavingOneFileAtOnce()
    {
        QFETCH(bool, inPlace);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("doc.bin"));
        writeAll(path, "old");
        if (inPlace)
            QCOMPARE(::link(QFile::encodeName(path).constData(),
                            QFile::encodeName(dir.filePath(QStringLiteral("link.bin"))).constData()), 0);
        constexpr int kPrograms = 3;
        constexpr int kRounds = 20;
        QList<QByteArray> contents;
        for (int i = 0; i < kPrograms; ++i)
            contents << QByteArray(300000, char('A' + i));
        struct Program {
            pid_t pid;
            int go;      // a byte starts each save
            int results; // "ok\n" or the reason, one line a save
        };
        std::vector<Program> programs;
        for (int i = 0; i < kPrograms; ++i) {
            int go[2], results[2];
            QCOMPARE(::pipe(go), 0);
            QCOMPARE(::pipe(results), 0);
            const pid_t pid = ::fork();
            QVERIFY(pid >= 0);
            if (pid == 0) {
                ::close(go[1]);
                ::close(results[0]);
                for (const Program &earlier : programs) {
                    ::close(earlier.go); // so that each sees its end when the test closes it
                    ::close(earlier.results);
                }
                setUnnamedNewFiles(false);
                g_program = i;
                setInPlaceWriteFault(slowDisk);
                char byte;
                while (::read(go[0], &byte, 1) == 1) {
                    QString reason;
                    const QByteArray line =
                        (writeFileAtomically(path, contents.at(i), &reason) ? QStringLiteral("ok") : reason).toUtf8() + '\n';
                    if (::write(results[1], line.constData(), size_t(line.size())) != line.size())
                        break;
                }
                ::_exit(0);
            }
            ::close(go[0]);
            ::close(results[1]);
            programs.push_back({pid, go[1], results[0]});
        }
        QStringList failures;
        bool whole = true;
        for (int round = 0; round < kRounds && whole; ++round) {
            for (const Program &p : programs)
                QCOMPARE(::write(p.go, "s", 1), ssize_t(1));
            for (const Program &p : programs) {
                QByteArray line;
                char c = 0;
                while (::read(p.results, &c, 1) == 1 && c != '\n')
                    line += c;
                if (line != "ok")
                    failures << QString::fromUtf8(line);
            }
            whole = contents.contains(readAll(path));
        }
        for (const Program &p : programs) {
            ::close(p.go);
            ::close(p.results);
            int status = 0;
            QCOMPARE(::waitpid(p.pid, &status, 0), p.pid);
        }
        QVERIFY2(failures.isEmpty(), qPrintable(failures.join(QStringLiteral("; "))));
        QVERIFY2(whole, "the file holds pieces of more than one save");
        QCOMPARE(namesIn(dir.path()), inPlace ? (QStringList{QStringLiteral("doc.bin"), QStringLiteral("link.bin")})
                                              : QStringList{QStringLiteral("doc.bin")});
        QVERIFY(pendingRecoveryCopies().isEmpty());
    }

    // While a save in place waits for its turn, a program that may make new
    // files in the folder replaces the file: the new contents would go into
    // the old file, which no longer has that name, and the save would say
    // it succeeded. It says what happened instead.
    void fileReplacedBeforeAnInPlaceCommit()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("doc.bin"));
        const QString second = dir.filePath(QStringLiteral("link.bin"));
        writeAll(path, "old");
        QCOMPARE(::link(QFile::encodeName(path).constData(), QFile::encodeName(second).constData()), 0);
        AtomicFileWriter w(path);
        QVERIFY2(w.open() && w.inPlace(), qPrintable(w.errorString()));
        QVERIFY(w.write("mine"));
        writeAll(path + QStringLiteral(".new"), "another program's");
        QCOMPARE(::rename(QFile::encodeName(path + QStringLiteral(".new")).constData(), QFile::encodeName(path).constData()),
                 0);
        QVERIFY(!w.commit());
        QCOMPARE(w.errorString(), QStringLiteral("plik został w tym czasie przeniesiony lub usunięty. Plik pozostał bez zmian."));
        QCOMPARE(readAll(path), QByteArray("another program's"));
        QCOMPARE(readAll(second), QByteArray("old"));
    }

    // Written in place, the disk runs out half-way: the old contents go
    // back, and the error says so; where even that fails they are kept in
    // the user's cache folder, named in the error and offered to restore.
    void inPlaceWriteFailingHalfWay_data()
    {
        QTest::addColumn<bool>("restoreFails");
        QTest::newRow("old contents put back") << false;
        QTest::newRow("old contents kept in the copy") << true;
    }
    void inPlaceWriteFailingHalfWay()
    {
        QFETCH(bool, restoreFails);
        const QByteArray old("the old contents");
        ClosedFolder folder(old);
        g_restoreFails = restoreFails;
        setInPlaceWriteFault(failHalfWay);
        vorntest::AsOrdinaryUser user;
        QVERIFY(user.ok());
        QString reason;
        const bool ok = writeFileAtomically(folder.path, pattern(200000), &reason);
        setInPlaceWriteFault(nullptr);
        QVERIFY(!ok);
        const QList<PendingRecovery> pending = pendingRecoveryCopies();
        if (!restoreFails) {
            QCOMPARE(reason, SystemErrorText(ENOSPC) + QStringLiteral(". Poprzednia zawartość pliku została przywrócona."));
            QCOMPARE(readAll(folder.path), old);
            QVERIFY(pending.isEmpty());
            QCOMPARE(namesIn(folder.cache.copies()), QStringList());
            return;
        }
        QCOMPARE(pending.size(), 1);
        QCOMPARE(pending.first().file, folder.path);
        QCOMPARE(reason, SystemErrorText(ENOSPC)
                             + QStringLiteral(". Poprzedniej zawartości pliku nie udało się przywrócić; jej kopia jest "
                                              "w pliku \"%1\" i Vorn zaproponuje jej przywrócenie przy następnym "
                                              "uruchomieniu.").arg(pending.first().copy));
        QVERIFY(readAll(folder.path) != old);
        QVERIFY2(restoreRecoveryCopy(pending.first(), &reason), qPrintable(reason));
        QCOMPARE(readAll(folder.path), old);
        QVERIFY(pendingRecoveryCopies().isEmpty());
        QCOMPARE(namesIn(folder.cache.copies()), QStringList());
    }

    // Killed half-way through an in-place write: the next start finds the
    // old contents in the copy and can put them back.
    void killedInPlaceWriteLeavesTheOldContents()
    {
        const QByteArray old("the old contents");
        ClosedFolder folder(old);
        killSaveHalfWay(folder.path);
        QVERIFY(readAll(folder.path) != old);

        vorntest::AsOrdinaryUser user;
        QVERIFY(user.ok());
        const QList<PendingRecovery> pending = pendingRecoveryCopies();
        QCOMPARE(pending.size(), 1);
        QCOMPARE(pending.first().file, folder.path);
        QCOMPARE(pending.first().problem, QString());
        QString reason;
        QVERIFY2(restoreRecoveryCopy(pending.first(), &reason), qPrintable(reason));
        QCOMPARE(readAll(folder.path), old);
        QVERIFY(pendingRecoveryCopies().isEmpty());
    }

    // The copy is offered while the file is still the torn one; once it is
    // saved again (by Vorn or another program), replaced or removed, the
    // copy would put old contents over newer work, and goes.
    void copyIsRetiredOnceTheFileChanges_data()
    {
        QTest::addColumn<QString>("since");
        QTest::addColumn<bool>("offered");
        QTest::addColumn<bool>("kept");
        QTest::newRow("still torn (Anuluj)") << "nothing" << true << true;
        QTest::newRow("saved again") << "saved" << false << false;
        QTest::newRow("written over by another program") << "written over" << false << false;
        QTest::newRow("replaced by another program") << "replaced" << false << false;
        QTest::newRow("removed") << "removed" << false << false;
        // A stick not plugged in: asked about once it is back.
        QTest::newRow("its folder away") << "folder away" << false << true;
    }
    void copyIsRetiredOnceTheFileChanges()
    {
        QFETCH(QString, since);
        QFETCH(bool, offered);
        QFETCH(bool, kept);
        ClosedFolder folder("the old contents");
        killSaveHalfWay(folder.path);
        QCOMPARE(pendingAsUser().size(), 1);
        const QByteArray newer(70000, 'n');
        if (since == QLatin1String("saved")) {
            vorntest::AsOrdinaryUser user;
            QString reason;
            QVERIFY2(writeFileAtomically(folder.path, newer, &reason), qPrintable(reason));
        } else if (since == QLatin1String("written over")) {
            writeAll(folder.path, newer);
        } else if (since == QLatin1String("replaced")) {
            writeAll(folder.path + QStringLiteral(".new"), newer);
            QCOMPARE(::rename(QFile::encodeName(folder.path + QStringLiteral(".new")).constData(),
                              QFile::encodeName(folder.path).constData()), 0);
        } else if (since == QLatin1String("removed")) {
            QVERIFY(QFile::remove(folder.path));
        } else if (since == QLatin1String("folder away")) {
            QVERIFY(QDir().rename(folder.dir.path(), folder.dir.path() + QStringLiteral(".away")));
        }
        QCOMPARE(pendingAsUser().size(), offered ? 1 : 0);
        QCOMPARE(namesIn(folder.cache.copies()).size(), kept ? 1 : 0);
        if (since == QLatin1String("folder away")) {
            QVERIFY(QDir().rename(folder.dir.path() + QStringLiteral(".away"), folder.dir.path()));
            QCOMPARE(pendingAsUser().size(), 1);
        } else if (since != QLatin1String("nothing") && since != QLatin1String("removed")) {
            QCOMPARE(readAll(folder.path), newer);
        }
    }

    // Between the start's question and Tak, the folder's owner puts a link
    // to a file of the user's, or another file, under the document's name:
    // the old contents go into neither.
    void restoreGoesOnlyIntoTheSameFile_data()
    {
        QTest::addColumn<bool>("link");
        QTest::newRow("a link to the user's file in its place") << true;
        QTest::newRow("another file in its place") << false;
    }
    void restoreGoesOnlyIntoTheSameFile()
    {
        QFETCH(bool, link);
        ClosedFolder folder("the old contents");
        killSaveHalfWay(folder.path);
        const QList<PendingRecovery> pending = pendingAsUser();
        QCOMPARE(pending.size(), 1);
        QTemporaryDir home;
        const QString bashrc = home.filePath(QStringLiteral(".bashrc"));
        const QByteArray own("alias ls='ls --color'\n");
        writeAll(bashrc, own);
        const QByteArray others("someone else's");
        for (const QString &mine : {home.path(), bashrc})
            QCOMPARE(::chown(QFile::encodeName(mine).constData(), vorntest::AsOrdinaryUser::owner(), gid_t(-1)), 0);
        QVERIFY(QFile::remove(folder.path));
        if (link) {
            QVERIFY(QFile::link(bashrc, folder.path));
        } else {
            writeAll(folder.path, others);
            QCOMPARE(::chown(QFile::encodeName(folder.path).constData(), vorntest::AsOrdinaryUser::owner(), gid_t(-1)), 0);
        }
        QString reason;
        bool restored;
        {
            vorntest::AsOrdinaryUser user;
            restored = restoreRecoveryCopy(pending.first(), &reason);
        }
        QVERIFY(!restored);
        QCOMPARE(reason, link ? QStringLiteral("w jego miejscu jest teraz dowiązanie symboliczne")
                              : QStringLiteral("w jego miejscu jest teraz inny plik"));
        QCOMPARE(readAll(bashrc), own);
        if (!link)
            QCOMPARE(readAll(folder.path), others);
    }

    // A save killed while it made its copy (the new contents' page hashes
    // take a while for a large file) leaves the copy cut short, before the
    // file was touched: the next start removes it, but not one a running
    // save holds, nor a file of another kind.
    void copyCutShortGoesAtTheNextStart()
    {
        vorntest::OwnCache cache;
        const QString empty = cache.copies() + QStringLiteral("/doc.bin.k3j9a.kopia");
        const QString cut = cache.copies() + QStringLiteral("/doc.bin.m2p0q.kopia");
        const QString held = cache.copies() + QStringLiteral("/doc.bin.x7w1e.kopia");
        const QString notes = cache.copies() + QStringLiteral("/moje.kopia");
        {
            vorntest::AsOrdinaryUser user;
            QVERIFY(QDir().mkpath(cache.copies()));
            writeAll(empty, "");
            writeAll(cut, "VORN RECOVERY 2\n%2Ftmp%2Fdoc");
            writeAll(held, "");
            writeAll(notes, "notatki");
        }
        const int fd = ::open(QFile::encodeName(held).constData(), O_RDONLY | O_CLOEXEC);
        QVERIFY(fd >= 0);
        QCOMPARE(::flock(fd, LOCK_EX), 0);
        QCOMPARE(pendingAsUser().size(), 0);
        ::close(fd);
        QCOMPARE(namesIn(cache.copies()), (QStringList{QStringLiteral("doc.bin.x7w1e.kopia"), QStringLiteral("moje.kopia")}));
    }

    // Between the start's question and Tak the file is saved again: the old
    // contents would go over that newer work, so Tak is refused.
    void restoreAfterALaterSaveIsRefused()
    {
        ClosedFolder folder("the old contents");
        killSaveHalfWay(folder.path);
        const QList<PendingRecovery> pending = pendingAsUser();
        QCOMPARE(pending.size(), 1);
        const QByteArray newer(70000, 'n');
        QString reason;
        bool restored;
        {
            vorntest::AsOrdinaryUser user;
            QVERIFY2(writeFileAtomically(folder.path, newer, &reason), qPrintable(reason));
            restored = restoreRecoveryCopy(pending.first(), &reason);
        }
        QVERIFY(!restored);
        QCOMPARE(reason, QStringLiteral("plik został w tym czasie zapisany na nowo"));
        QCOMPARE(readAll(folder.path), newer);
    }

    // A copy an earlier version left, which recorded neither the file's
    // identity nor its new pages: offered while the file is neither its old
    // contents nor its new ones; retired without a word once it is whole,
    // removed, replaced or saved by Vorn since; restored only into a
    // regular file of the user's own with no other name, never through a
    // link (put there after the start's question).
    void earlierVersionsCopy_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("offered");
        QTest::addColumn<QString>("refusal"); // why Tak is refused; empty when it restores
        QTest::newRow("still torn") << "" << true << "";
        QTest::newRow("its old contents") << "old" << false << "";
        QTest::newRow("its new contents") << "new" << false << "";
        QTest::newRow("removed") << "removed" << false << "";
        QTest::newRow("replaced") << "replaced" << false << "";
        QTest::newRow("saved in place by Vorn") << "saved" << false << "";
        QTest::newRow("a link in its place") << "link" << true << "w jego miejscu jest teraz dowiązanie symboliczne";
        QTest::newRow("another user's") << "owner" << true << "plik należy do innego użytkownika";
        QTest::newRow("a second name") << "second name" << true << "plik ma też inne nazwy";
    }
    void earlierVersionsCopy()
    {
        QFETCH(QString, change);
        QFETCH(bool, offered);
        QFETCH(QString, refusal);
        if (change == QLatin1String("owner") && ::geteuid() != 0)
            QSKIP("another user's file is made by root only");
        const uid_t user = vorntest::AsOrdinaryUser::owner();
        QTemporaryDir dir;
        QCOMPARE(::chown(QFile::encodeName(dir.path()).constData(), user, gid_t(-1)), 0);
        const QString path = dir.filePath(QStringLiteral("doc.bin"));
        const QString mine = dir.filePath(QStringLiteral("notes.txt"));
        const QByteArray old = pattern(20000);
        const QByteArray next(30000, 'n');
        writeAll(path, next.left(8192) + old.mid(8192));
        writeAll(mine, "the user's notes");
        for (const QString &file : {path, mine})
            QCOMPARE(::chown(QFile::encodeName(file).constData(), user, gid_t(-1)), 0);
        if (change == QLatin1String("replaced") && birthOf(path).tv_sec == 0)
            QSKIP("this file system keeps no birth time");
        vorntest::OwnCache cache;
        const QString copy = writeEarlierCopy(cache, path, old, next);

        const auto apply = [&] {
            const QByteArray name = QFile::encodeName(path);
            if (change == QLatin1String("old") || change == QLatin1String("new")) {
                writeAll(path, change == QLatin1String("old") ? old : next);
            } else if (change == QLatin1String("removed")) {
                QVERIFY(QFile::remove(path));
            } else if (change == QLatin1String("replaced")) {
                writeAll(path + QStringLiteral(".new"), "another program's");
                QCOMPARE(::rename(QFile::encodeName(path + QStringLiteral(".new")).constData(), name.constData()), 0);
                struct timespec times[2] = {{0, UTIME_OMIT}, birthOf(path)};
                // The copy was made before the file that replaced it.
                times[1].tv_nsec -= 1;
                QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(copy).constData(), times, 0), 0);
            } else if (change == QLatin1String("saved")) {
                QCOMPARE(::link(name.constData(), QFile::encodeName(path + QStringLiteral(".2")).constData()), 0);
                vorntest::AsOrdinaryUser asUser;
                QString reason;
                QVERIFY2(writeFileAtomically(path, "newer work", &reason), qPrintable(reason));
            } else if (change == QLatin1String("link")) {
                QVERIFY(QFile::remove(path));
                QVERIFY(QFile::link(mine, path));
            } else if (change == QLatin1String("owner")) {
                // Writable by the user, and still not the user's to restore into.
                QCOMPARE(::chown(name.constData(), 0, gid_t(-1)), 0);
                QCOMPARE(::chmod(name.constData(), 0666), 0);
            } else if (change == QLatin1String("second name")) {
                QCOMPARE(::link(name.constData(), QFile::encodeName(path + QStringLiteral(".2")).constData()), 0);
            }
        };
        if (!offered) {
            apply();
            if (QTest::currentTestFailed())
                return;
            QCOMPARE(pendingAsUser().size(), 0);
            QVERIFY(!QFile::exists(copy));
            return;
        }
        const QList<PendingRecovery> pending = pendingAsUser();
        QCOMPARE(pending.size(), 1);
        QCOMPARE(pending.first().file, path);
        QCOMPARE(pending.first().problem, QString());
        apply();
        if (QTest::currentTestFailed())
            return;
        QString reason;
        bool restored;
        {
            vorntest::AsOrdinaryUser asUser;
            restored = restoreRecoveryCopy(pending.first(), &reason);
        }
        QCOMPARE(reason, refusal);
        QCOMPARE(restored, refusal.isEmpty());
        QCOMPARE(QFile::exists(copy), !restored);
        if (restored)
            QCOMPARE(readAll(path), old);
        else
            QVERIFY(readAll(path) != old);
        QCOMPARE(readAll(mine), QByteArray("the user's notes"));
    }

    // The start checks the torn file a piece at a time: one grown to a
    // sparse terabyte is no longer the torn one (not read at all), one it
    // cannot read stays offered with the reason. An earlier version's copy
    // can only tell by a hash of the whole file: a terabyte is offered with
    // the reason rather than read.
    void startCheckOfAnOddFile_data()
    {
        QTest::addColumn<bool>("huge");
        QTest::addColumn<bool>("earlierCopy");
        QTest::newRow("grown to 1 TB") << true << false;
        QTest::newRow("unreadable") << false << false;
        QTest::newRow("an earlier version's copy, grown to 1 TB") << true << true;
    }
    void startCheckOfAnOddFile()
    {
        QFETCH(bool, huge);
        QFETCH(bool, earlierCopy);
        ClosedFolder folder("the old contents");
        if (earlierCopy)
            writeEarlierCopy(folder.cache, folder.path, "the old contents", "the new contents");
        else
            killSaveHalfWay(folder.path);
        if (huge)
            QCOMPARE(::truncate(QFile::encodeName(folder.path).constData(), off_t(1) << 40), 0);
        else
            QCOMPARE(::chmod(QFile::encodeName(folder.path).constData(), 0200), 0);
        const QList<PendingRecovery> pending = pendingAsUser();
        QCOMPARE(pending.size(), huge && !earlierCopy ? 0 : 1);
        if (!huge || earlierCopy)
            QCOMPARE(pending.first().problem, earlierCopy ? QStringLiteral("plik jest za duży, by go sprawdzić")
                                                          : SystemErrorText(EACCES));
    }

    // On ext2 the C library allocates space itself, reading the file where
    // it already has bytes: an in-place write that grows a file works there.
    void inPlaceWriteOnExt2()
    {
        vorntest::Ext2Disk disk;
        if (!disk.mounted())
            QSKIP("mounting an ext2 image is not allowed here");
        const QString path = disk.filePath(QStringLiteral("doc.bin"));
        writeAll(path, QByteArray(20000, 'o'));
        QCOMPARE(::chown(QFile::encodeName(path).constData(), vorntest::AsOrdinaryUser::owner(), gid_t(-1)), 0);
        vorntest::OwnCache cache;
        const QByteArray data = pattern(50000);
        QString reason;
        {
            vorntest::AsOrdinaryUser user;
            QVERIFY(user.ok());
            QVERIFY2(writeFileAtomically(path, data, &reason), qPrintable(reason));
        }
        QCOMPARE(readAll(path), data);
    }

    void appendFileIsCreatedEmpty()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("temp.raw"));
        writeAll(path, "an earlier recording");
        AppendFile file;
        QString reason;
        QVERIFY(file.create(path, &reason));
        QVERIFY(file.append("abcd", 4, &reason));
        QVERIFY(file.close(&reason));
        QCOMPARE(readAll(path), QByteArray("abcd"));
        QVERIFY(!file.close(&reason));
    }
};

VORN_TEST(TestAtomicWrite)
#include "tst_AtomicWrite.moc"
