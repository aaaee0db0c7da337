#include "base/AtomicWrite.h"

#include "base/FileLock.h"
#include "base/FileNames.h"
#include "base/InOutError.h"
#include "base/PrivateFiles.h"
#include "base/RecoveryCopy.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/uio.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

constexpr qint64 kBufferSize = 64 * 1024;

bool g_unnamedAllowed = true;

constexpr const char *kAcl = "system.posix_acl_access";

QString notRegularReason()
{
    return QStringLiteral("to nie jest zwykły plik");
}

bool writevFully(int fd, const struct iovec *pieces, int count, int *code)
{
    std::vector<struct iovec> left(pieces, pieces + count);
    size_t at = 0;
    while (at < left.size()) {
        const int n = int(qMin<size_t>(left.size() - at, IOV_MAX));
        ssize_t put = ::writev(fd, left.data() + at, n);
        if (put < 0) {
            if (errno == EINTR)
                continue;
            *code = errno;
            return false;
        }
        if (put == 0) {
            bool empty = true;
            for (int i = 0; i < n; ++i)
                empty = empty && left[at + i].iov_len == 0;
            if (!empty) {
                *code = ENOSPC;
                return false;
            }
        }
        // A short write: go on from the first byte not taken.
        while (at < left.size() && size_t(put) >= left[at].iov_len) {
            put -= ssize_t(left[at].iov_len);
            ++at;
        }
        if (put > 0) {
            left[at].iov_base = static_cast<char *>(left[at].iov_base) + put;
            left[at].iov_len -= size_t(put);
        }
    }
    return true;
}

bool syncFile(int fd, int *code)
{
    while (::fsync(fd) < 0) {
        if (errno != EINTR) {
            *code = errno;
            return false;
        }
    }
    return true;
}

// close() reports a deferred write error on some file systems (NFS).
bool closeFile(int fd, int *code)
{
    if (::close(fd) < 0 && errno != EINTR) {
        *code = errno;
        return false;
    }
    return true;
}

// The rename is only lasting once the folder is synced; the data already is,
// so a folder that cannot be synced is no reason to report a failure.
void syncFolder(int dirFd)
{
    const int fd = ::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

QByteArray procPath(int fd)
{
    return "/proc/self/fd/" + QByteArray::number(fd);
}

// What a path or a descriptor's magic link names; empty when unknown.
QByteArray linkText(const QByteArray &path)
{
    QByteArray text(PATH_MAX, Qt::Uninitialized);
    const ssize_t n = ::readlink(path.constData(), text.data(), size_t(text.size()));
    return n > 0 && n < text.size() ? text.left(int(n)) : QByteArray();
}

// The kernel's own knobs (/proc, /sys and the like) pass for regular files;
// a write there is a command, not data.
bool isKernelInterface(int fd)
{
    struct statfs fs;
    if (::fstatfs(fd, &fs) < 0)
        return false;
    switch (quint32(fs.f_type)) {
    case 0x9fa0u:     // proc
    case 0x62656572u: // sysfs
    case 0x64626720u: // debugfs
    case 0x74726163u: // tracefs
    case 0x73636673u: // securityfs
    case 0x0027e0ebu: // cgroup
    case 0x63677270u: // cgroup2
    case 0x62656570u: // configfs
    case 0xcafe4a11u: // bpf
    case 0xde5e81e4u: // efivarfs
    case 0x6165676cu: // pstore
    case 0xf97cff8cu: // selinuxfs
    case 0x43415d53u: // smackfs
    case 0x65735543u: // fusectl
    case 0x42494e4du: // binfmt_misc
        return true;
    default:
        return false;
    }
}

// The mask new files get; read without changing it, as threads may create files.
mode_t currentUmask()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.startsWith("Umask:")) {
                bool ok = false;
                const uint mask = line.mid(6).trimmed().toUInt(&ok, 8);
                if (ok)
                    return mode_t(mask & 0777);
            }
        }
    }
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return mask;
}

bool sameFile(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

QString movedReason()
{
    return QStringLiteral("plik został w tym czasie przeniesiony lub usunięty");
}

// What an in-place commit says of the old file when it fails.
QString untouched(const QString &reason)
{
    return reason + QStringLiteral(". Plik pozostał bez zmian.");
}

int (*g_inPlaceFault)(bool restoring, qint64 offset) = nullptr;

// How long an in-place save waits for another program's save of the same
// file to end: long enough for a large document on a slow disk.
constexpr int kInPlaceWaitMs = 10000;

} // namespace

// write() (or pwrite() from *at on) until every byte is out; a write that
// takes nothing is a full disk that the system did not name.
bool writeFully(int fd, const char *data, qint64 size, int *code, qint64 *at)
{
    while (size > 0) {
        const size_t chunk = size_t(qMin<qint64>(size, SSIZE_MAX));
        const ssize_t put = at ? ::pwrite(fd, data, chunk, off_t(*at)) : ::write(fd, data, chunk);
        if (put < 0) {
            if (errno == EINTR)
                continue;
            *code = errno;
            return false;
        }
        if (put == 0) {
            *code = ENOSPC;
            return false;
        }
        data += put;
        size -= put;
        if (at)
            *at += put;
    }
    return true;
}

qint64 readFully(int fd, char *into, qint64 n, qint64 at, int *code)
{
    qint64 got = 0;
    while (got < n) {
        const ssize_t r = ::pread(fd, into + got, size_t(n - got), off_t(at + got));
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0) {
            *code = errno;
            return -1;
        }
        if (r == 0)
            break;
        got += r;
    }
    return got;
}

bool readWholeFile(int fd, QByteArray *bytes, QString *reason)
{
    struct stat st;
    if (::fstat(fd, &st) < 0) {
        *reason = SystemErrorText(errno);
        return false;
    }
    try {
        bytes->resize(qsizetype(st.st_size));
    } catch (const std::bad_alloc &) {
        *reason = SystemErrorText(ENOMEM);
        return false;
    }
    int code = 0;
    const qint64 got = readFully(fd, bytes->data(), bytes->size(), 0, &code);
    if (got == bytes->size())
        return true;
    // Nothing more where the size said there was: another program shortened
    // the file meanwhile.
    *reason = got < 0 ? SystemErrorText(code) : QStringLiteral("plik zmienił się w trakcie odczytu");
    return false;
}

int openRegularFileForReading(const QString &path, QString *error)
{
    // Without O_NONBLOCK, opening a FIFO would wait for a writer.
    const int fd = ::open(EncodeFileName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        // The reason goes into the user's message as it is.
        if (error)
            *error = SystemErrorText(errno);
        return -1;
    }
    struct stat st;
    if (::fstat(fd, &st) < 0) {
        const int code = errno;
        ::close(fd);
        if (error)
            *error = SystemErrorText(code);
        return -1;
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        if (error)
            *error = notRegularReason();
        return -1;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

// ---------------------------------------------------------------- AtomicFileWriter

void setUnnamedNewFiles(bool allowed)
{
    g_unnamedAllowed = allowed;
}

void setInPlaceWriteFault(int (*fault)(bool restoring, qint64 offset))
{
    g_inPlaceFault = fault;
}

AtomicFileWriter::AtomicFileWriter(const QString &path) : m_path(path)
{
}

AtomicFileWriter::~AtomicFileWriter()
{
    abandon();
}

bool AtomicFileWriter::fail(const QString &reason)
{
    m_error = reason;
    m_failed = true;
    abandon();
    return false;
}

bool AtomicFileWriter::failErrno(int code)
{
    return fail(SystemErrorText(code));
}

void AtomicFileWriter::abandon()
{
    dropTemporary();
    dropSideFile();
    for (int *fd : {&m_oldFd, &m_dirFd}) {
        if (*fd >= 0) {
            ::close(*fd);
            *fd = -1;
        }
    }
    m_buffer.clear();
}

void AtomicFileWriter::dropTemporary()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    if (!m_temp.isEmpty()) {
        ::unlinkat(m_dirFd, m_temp.constData(), 0);
        m_temp.clear();
    }
    if (m_tempLock >= 0) {
        ::close(m_tempLock);
        m_tempLock = -1;
    }
    m_unnamed = false;
}

// Finds the folder and name of the file that gets the contents, and what the
// old file has that the new one must keep.
bool AtomicFileWriter::resolve()
{
    const QByteArray path = EncodeFileName(m_path);
    if (path.isEmpty())
        return failErrno(ENOENT);
    // Through the kernel, so that its rules on following links apply.
    const int fd = ::open(path.constData(), O_PATH | O_CLOEXEC);
    QByteArray real;
    if (fd < 0) {
        const int code = errno;
        struct stat link;
        if (::lstat(path.constData(), &link) == 0 && S_ISLNK(link.st_mode)) {
            if (code == ENOENT)
                return fail(QStringLiteral("plik jest łączem symbolicznym do nieistniejącego pliku \"%1\"")
                                .arg(DecodeFileName(linkText(path))));
            return fail(QStringLiteral("plik jest łączem symbolicznym, za którym system nie pozwala podążyć: %1")
                            .arg(SystemErrorText(code)));
        }
        if (code != ENOENT)
            return failErrno(code);
        real = path;
    } else {
        m_oldFd = fd;
        m_exists = true;
        real = linkText(procPath(fd));
        if (!real.startsWith('/')) {
            // No /proc: the kernel has let the path through, so its target is safe to name.
            char resolved[PATH_MAX];
            real = ::realpath(path.constData(), resolved) ? QByteArray(resolved) : path;
        }
    }
    if (real.endsWith('/'))
        return failErrno(EISDIR);
    const int slash = real.lastIndexOf('/');
    m_name = real.mid(slash + 1);
    m_folder = slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : real.left(slash);
    m_dirFd = ::open(m_folder.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (m_dirFd < 0)
        return failErrno(errno);
    const QByteArray folderReal = linkText(procPath(m_dirFd));
    if (folderReal.startsWith('/'))
        m_folder = folderReal;
    if (!m_exists)
        return true;

    struct stat old, there;
    if (::fstat(m_oldFd, &old) < 0)
        return failOnOldFile(errno);
    if (!S_ISREG(old.st_mode) || isKernelInterface(m_oldFd))
        return fail(notRegularReason());
    if (::fstatat(m_dirFd, m_name.constData(), &there, AT_SYMLINK_NOFOLLOW) < 0 || !sameFile(old, there))
        return failMoved();
    // One rule for every writer: a file the user may not write is not replaced.
    if (::faccessat(m_dirFd, m_name.constData(), W_OK, AT_EACCESS) < 0)
        return failErrno(errno);
    m_oldMode = old.st_mode & 07777;
    m_oldUid = old.st_uid;
    m_oldGid = old.st_gid;
    return true;
}

bool AtomicFileWriter::failMoved()
{
    m_moved = true;
    return fail(movedReason());
}

// A file system that finds a file by its name on every call (FUSE) answers
// a call on the old file with ENOENT once another program's save has
// replaced it: the file to replace is then that one.
bool AtomicFileWriter::failOnOldFile(int code)
{
    return code == ENOENT ? failMoved() : failErrno(code);
}

bool AtomicFileWriter::open()
{
    if (m_fd >= 0 || m_failed || m_done)
        return fail(QStringLiteral("plik jest już otwarty"));
    // Without /proc (a container, a chroot) an unnamed file has no path to
    // give a name from: it could get one from its descriptor alone only
    // where the kernel lets an ordinary user (6.10 on).
    m_noProc = ::access("/proc/self/fd", X_OK) != 0;
    // Another program's save may put a new file under the name while this
    // one looks the name up: the file to replace is then that one.
    for (int attempt = 1;; ++attempt) {
        if (openOnce())
            return true;
        if (!m_moved || attempt == 5)
            return false;
        m_moved = m_failed = m_exists = m_inPlace = false;
        m_error.clear();
    }
}

bool AtomicFileWriter::openOnce()
{
    if (!resolve())
        return false;
    removeStaleTemporaries();

    struct stat old;
    // Other names of the file see the new contents only if it is written in place.
    if (m_exists && ::fstat(m_oldFd, &old) == 0 && old.st_nlink > 1)
        return openInPlace();
    const int code = createTemporary();
    if (m_fd < 0) {
        // The folder is closed to new files; the file itself is writable.
        if (m_exists && (code == EACCES || code == EPERM))
            return openInPlace();
        return failErrno(code ? code : EEXIST);
    }
    if (m_exists ? !takeOldAttributes() : (!m_unnamed && !setMode(0666 & ~currentUmask())))
        return false;
    m_buffer.reserve(kBufferSize);
    return true;
}

// The new file, private until it is complete: unnamed where the file system
// allows it (a program killed on the way leaves nothing behind), else 0600
// under a hidden name. Returns the errno that stopped it, or 0.
int AtomicFileWriter::createTemporary()
{
#ifdef O_TMPFILE
    if (g_unnamedAllowed && !m_noProc) {
        // A new file without a name is nobody's to open: it gets the mode a
        // plain new file would (umask, the folder's default ACL).
        m_fd = ::openat(m_dirFd, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, m_exists ? 0600 : 0666);
        if (m_fd >= 0) {
            m_unnamed = true;
            return 0;
        }
        if (errno == EACCES || errno == EPERM || errno == ENOSPC || errno == EROFS || errno == EDQUOT)
            return errno;
    }
#endif
    // Locked for as long as it is ours: removeStaleTemporaries leaves locked
    // ones alone.
    m_fd = createLockedFile(m_dirFd, tempPrefix(), ".tmp", &m_temp);
    return m_fd < 0 ? errno : 0;
}

bool AtomicFileWriter::openInPlace()
{
    dropTemporary();
    m_fd = ::openat(m_dirFd, m_name.constData(), O_RDWR | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (m_fd < 0)
        return failErrno(errno);
    struct stat now, old;
    if (::fstat(m_fd, &now) < 0 || ::fstat(m_oldFd, &old) < 0 || !sameFile(now, old))
        return failMoved();
    const int flags = ::fcntl(m_fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(m_fd, F_SETFL, flags & ~O_NONBLOCK);
    m_inPlace = true;
    return true;
}

// Owner first (giving a file away clears its set-ID bits), then the ACL and
// user attributes, then the mode (set-ID bits included).
bool AtomicFileWriter::takeOldAttributes()
{
    struct stat now;
    if (::fstat(m_fd, &now) < 0)
        return failErrno(errno);
    if ((now.st_uid != m_oldUid || now.st_gid != m_oldGid) && ::fchown(m_fd, m_oldUid, m_oldGid) < 0) {
        if (errno != EPERM)
            return failErrno(errno);
        // Only root gives a file away: the old file keeps its owner by being
        // written in place.
        return openInPlace();
    }
    return copyExtendedAttributes() && setMode(m_oldMode);
}

bool AtomicFileWriter::setMode(unsigned mode)
{
    struct stat now;
    if (::fstat(m_fd, &now) < 0)
        return failErrno(errno);
    if ((now.st_mode & 07777) != mode && ::fchmod(m_fd, mode_t(mode)) < 0)
        return fail(QStringLiteral("nie można nadać plikowi uprawnień %1: %2")
                        .arg(QString::number(mode, 8).rightJustified(4, QLatin1Char('0')), SystemErrorText(errno)));
    return true;
}

// The attributes editors keep: the ACL and the user's own.
bool AtomicFileWriter::copyExtendedAttributes()
{
    // The old file is open as O_PATH, which the f*xattr calls refuse: through
    // /proc, or by its name where there is none.
    const QByteArray from = m_noProc ? m_folder + '/' + m_name : procPath(m_oldFd);
    ssize_t size = ::listxattr(from.constData(), nullptr, 0);
    if (size < 0)
        return errno == ENOTSUP || errno == EOPNOTSUPP ? true : failOnOldFile(errno);
    QByteArray names(int(size), '\0');
    size = ::listxattr(from.constData(), names.data(), size_t(names.size()));
    if (size < 0)
        return failOnOldFile(errno);
    names.truncate(int(size));
    bool hadAcl = false;
    for (const QByteArray &name : names.split('\0')) {
        if (!name.startsWith("user.") && name != kAcl)
            continue;
        hadAcl = hadAcl || name == kAcl;
        const ssize_t length = ::getxattr(from.constData(), name.constData(), nullptr, 0);
        QByteArray value(int(qMax<ssize_t>(length, 0)), '\0');
        const ssize_t got = length < 0 ? -1 : ::getxattr(from.constData(), name.constData(), value.data(), size_t(value.size()));
        if (got < 0 && errno == ENODATA)
            continue;
        if (got < 0 && errno == ENOENT)
            return failMoved();
        if (got < 0 || ::fsetxattr(m_fd, name.constData(), value.constData(), size_t(got), 0) < 0)
            return fail(QStringLiteral("nie można przenieść atrybutu %1: %2")
                            .arg(QString::fromLatin1(name), SystemErrorText(errno)));
    }
    // A new file takes the folder's default ACL; the old file had none.
    if (!hadAcl && ::fremovexattr(m_fd, kAcl) < 0 && errno != ENODATA && errno != ENOTSUP && errno != EOPNOTSUPP)
        return fail(QStringLiteral("nie można usunąć listy dostępu odziedziczonej po katalogu: %1")
                        .arg(SystemErrorText(errno)));
    return true;
}

QByteArray AtomicFileWriter::tempPrefix() const
{
    // Cut, so that a name near the system's limit still leaves room for the rest.
    return '.' + m_name.left(200) + '.';
}

// Hidden new files of ours that a killed save left beside this file.
void AtomicFileWriter::removeStaleTemporaries()
{
    removeUnlockedFiles(m_dirFd, tempPrefix(), ".tmp");
}

bool AtomicFileWriter::openForLibrary()
{
    // The library opens the file by name, which an unnamed file has only
    // through /proc.
    if (!open())
        return false;
    if (!m_inPlace)
        return true;
    // A library writes from the first byte on, so not over the old file:
    // into a file of our own, copied at commit. Unnamed in the temporary
    // folder, else under a hidden name in the user's private cache folder.
#ifdef O_TMPFILE
    if (!m_noProc) {
        m_sideFd = ::open(EncodeFileName(QDir::tempPath()).constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        if (m_sideFd >= 0)
            return true;
    }
#endif
    QString reason;
    const int dirFd = openProgramCacheFolder(true, &reason);
    if (dirFd < 0)
        return fail(reason);
    // What a killed print left there; a print still writing holds its file locked.
    removeUnlockedFiles(dirFd, ".vorn-", ".tmp");
    QByteArray name;
    m_sideFd = createLockedFile(dirFd, ".vorn-", ".tmp", &name);
    const int code = errno;
    ::close(dirFd);
    if (m_sideFd < 0)
        return failErrno(code);
    m_sideName = EncodeFileName(ProgramCacheFolder()) + '/' + name;
    return true;
}

QString AtomicFileWriter::pathForLibrary() const
{
    if (m_fd < 0)
        return QString();
    if (m_sideFd >= 0)
        return m_sideName.isEmpty() ? QString::fromLatin1(procPath(m_sideFd)) : DecodeFileName(m_sideName);
    if (m_unnamed)
        return QString::fromLatin1(procPath(m_fd));
    return DecodeFileName(m_folder + '/' + m_temp);
}

bool AtomicFileWriter::takeSideFile()
{
    QString reason;
    if (!readWholeFile(m_sideFd, &m_buffer, &reason))
        return fail(reason);
    dropSideFile();
    return true;
}

void AtomicFileWriter::dropSideFile()
{
    if (m_sideFd >= 0) {
        ::close(m_sideFd);
        m_sideFd = -1;
    }
    if (!m_sideName.isEmpty()) {
        ::unlink(m_sideName.constData());
        m_sideName.clear();
    }
}

// Links the unnamed file under a name in the folder; returns the errno or 0.
int AtomicFileWriter::linkAs(const QByteArray &name)
{
    const int linked = ::linkat(AT_FDCWD, procPath(m_fd).constData(), m_dirFd, name.constData(), AT_SYMLINK_FOLLOW);
    return linked == 0 ? 0 : errno;
}

bool AtomicFileWriter::flushBuffer()
{
    int code = 0;
    if (!m_buffer.isEmpty() && !writeFully(m_fd, m_buffer.constData(), m_buffer.size(), &code))
        return failErrno(code);
    m_buffer.clear();
    return true;
}

bool AtomicFileWriter::write(const char *data, qint64 size)
{
    if (m_fd < 0 || m_failed || m_done)
        return fail(m_error.isEmpty() ? QStringLiteral("plik nie jest otwarty") : m_error);
    if (m_inPlace) {
        m_buffer.append(data, size);
        return true;
    }
    if (m_buffer.size() + size <= kBufferSize) {
        m_buffer.append(data, size);
        return true;
    }
    if (!flushBuffer())
        return false;
    if (size >= kBufferSize) {
        int code = 0;
        if (!writeFully(m_fd, data, size, &code))
            return failErrno(code);
        return true;
    }
    m_buffer.append(data, size);
    return true;
}

bool AtomicFileWriter::write(const struct iovec *pieces, int count)
{
    if (m_fd < 0 || m_failed || m_done)
        return fail(m_error.isEmpty() ? QStringLiteral("plik nie jest otwarty") : m_error);
    if (m_inPlace) {
        for (int i = 0; i < count; ++i)
            m_buffer.append(static_cast<const char *>(pieces[i].iov_base), qsizetype(pieces[i].iov_len));
        return true;
    }
    if (!flushBuffer())
        return false;
    int code = 0;
    if (!writevFully(m_fd, pieces, count, &code))
        return failErrno(code);
    return true;
}

bool AtomicFileWriter::commit()
{
    if (m_fd < 0 || m_failed || m_done)
        return fail(m_error.isEmpty() ? QStringLiteral("plik nie jest otwarty") : m_error);
    if (m_inPlace)
        return (m_sideFd < 0 || takeSideFile()) && commitInPlace();
    if (!flushBuffer())
        return false;
    int code = 0;
    if (!syncFile(m_fd, &code))
        return failErrno(code);
    if (m_unnamed && !m_exists) {
        // Nothing to replace: the file gets its name in one step, so no
        // moment leaves a temporary name behind.
        code = linkAs(m_name);
        if (code == 0) {
            // Every byte is synced; a late close error changes nothing.
            ::close(m_fd);
            m_fd = -1;
            m_unnamed = false;
            syncFolder(m_dirFd);
            return finish();
        }
        if (code != EEXIST)
            return failErrno(code);
        // Another file took the name meanwhile: it is replaced as any other.
    }
    if (m_unnamed) {
        // A hidden name first: a link cannot replace the old file, a rename
        // can. Locked before it has the name, so no clean-up takes it.
        while (::flock(m_fd, LOCK_EX) < 0 && errno == EINTR) {
        }
        for (int attempt = 0; attempt < 100 && m_temp.isEmpty(); ++attempt) {
            const QByteArray candidate = RandomFileName(tempPrefix(), ".tmp");
            code = linkAs(candidate);
            if (code == 0)
                m_temp = candidate;
            else if (code != EEXIST && code != EINTR)
                return failErrno(code);
        }
        if (m_temp.isEmpty())
            return failErrno(EEXIST);
        m_unnamed = false;
    }
    const int fd = m_fd;
    m_fd = -1;
    // Closed for its late errors, while a copy of the descriptor keeps the
    // lock until the file has its name.
    m_tempLock = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (!closeFile(fd, &code))
        return failErrno(code);
    if (::renameat(m_dirFd, m_temp.constData(), m_dirFd, m_name.constData()) < 0)
        return failErrno(errno);
    m_temp.clear();
    syncFolder(m_dirFd);
    return finish();
}

// The new contents are under the name, every byte synced.
bool AtomicFileWriter::finish()
{
    m_done = true;
    const QString saved = DecodeFileName(m_folder + '/' + m_name);
    abandon();
    retireEarlierCopiesOf(saved);
    return true;
}

bool lockForWritingInPlace(int fd, QString *reason)
{
    const int code = lockFileWithin(fd, kInPlaceWaitMs);
    if (code != 0)
        *reason = code == EWOULDBLOCK ? QStringLiteral("plik zapisuje w tej chwili inny program") : SystemErrorText(code);
    return code == 0;
}

int writeOverFile(int fd, const QByteArray &data, bool restoring)
{
    int code = 0;
    qint64 at = 0;
    while (at < data.size()) {
        if (g_inPlaceFault && (code = g_inPlaceFault(restoring, at)) != 0)
            return code;
        const qint64 piece = qMin<qint64>(kBufferSize, data.size() - at);
        if (!writeFully(fd, data.constData() + at, piece, &code, &at))
            return code;
    }
    if (::ftruncate(fd, off_t(data.size())) < 0)
        return errno;
    return syncFile(fd, &code) ? 0 : code;
}

bool AtomicFileWriter::commitInPlace()
{
    // The old contents, whole: they are copied before the first new byte and
    // go back when the new ones cannot be completed.
    // One in-place save of a file at a time (other names of it, other
    // programs): the copy, the overwrite and the check see no other's bytes.
    QString reason;
    if (!lockForWritingInPlace(m_fd, &reason))
        return fail(untouched(reason));
    // A program that may make new files in the folder can have replaced the
    // file meanwhile: the new contents would go where its name no longer
    // leads, and be lost.
    struct stat own, there;
    if (::fstat(m_fd, &own) < 0 || ::fstatat(m_dirFd, m_name.constData(), &there, AT_SYMLINK_NOFOLLOW) < 0
        || !sameFile(own, there))
        return fail(untouched(movedReason()));
    QByteArray old;
    if (!readWholeFile(m_fd, &old, &reason))
        return fail(untouched(reason));
    RecoveryCopy copy;
    if (!copy.create(DecodeFileName(m_folder + '/' + m_name), m_fd, old, m_buffer, &reason))
        return fail(untouched(reason));

    // Room for every new byte first, where the file system can promise it.
    if (m_buffer.size() > old.size()) {
        const int code = ::posix_fallocate(m_fd, 0, off_t(m_buffer.size()));
        if (code != 0 && code != EOPNOTSUPP && code != ENOSYS) {
            if (::ftruncate(m_fd, off_t(old.size())) < 0) {
                // Only the size can have grown; the contents are as they were.
            }
            copy.remove();
            return fail(untouched(SystemErrorText(code)));
        }
    }
    const int code = writeOverFile(m_fd, m_buffer, false);
    if (code != 0) {
        if (writeOverFile(m_fd, old, true) == 0) {
            copy.remove();
            return fail(SystemErrorText(code) + QStringLiteral(". Poprzednia zawartość pliku została przywrócona."));
        }
        return fail(SystemErrorText(code)
                    + QStringLiteral(". Poprzedniej zawartości pliku nie udało się przywrócić; jej kopia jest w "
                                     "pliku \"%1\" i Vorn zaproponuje jej przywrócenie przy następnym uruchomieniu.")
                          .arg(copy.path()));
    }
    copy.remove();
    // Every byte is synced; a late close error changes nothing.
    ::close(m_fd);
    m_fd = -1;
    return finish();
}

bool writeFileAtomically(const QString &path, const QByteArray &data, QString *error)
{
    const auto failed = [error](const QString &reason) {
        if (error)
            *error = reason;
        return false;
    };
    QString reason;
    if (!makeFoldersFor(path, 0777, &reason))
        return failed(reason);
    AtomicFileWriter file(path);
    if (!file.open() || !file.write(data) || !file.commit())
        return failed(file.errorString());
    return true;
}

// ---------------------------------------------------------------- AppendFile

AppendFile::~AppendFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool AppendFile::create(const QString &path, QString *error)
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    m_size = 0;
    m_fd = createPrivateFile(path, error);
    return m_fd >= 0;
}

bool AppendFile::append(const char *data, qint64 size, QString *error)
{
    if (m_fd < 0) {
        if (error)
            *error = QStringLiteral("plik nie jest otwarty");
        return false;
    }
    int code = 0;
    qint64 at = m_size;
    if (!writeFully(m_fd, data, size, &code, &at)) {
        // Only whole appends stay in the file.
        if (::ftruncate(m_fd, off_t(m_size)) < 0) {
            // The file then ends with part of this append; its length says so.
        }
        if (error)
            *error = SystemErrorText(code);
        return false;
    }
    m_size += size;
    return true;
}

bool AppendFile::close(QString *error)
{
    if (m_fd < 0) {
        if (error)
            *error = QStringLiteral("plik nie jest otwarty");
        return false;
    }
    int code = 0;
    const bool synced = syncFile(m_fd, &code);
    const int fd = m_fd;
    m_fd = -1;
    if (!closeFile(fd, &code) || !synced) {
        if (error)
            *error = SystemErrorText(code);
        return false;
    }
    return true;
}
