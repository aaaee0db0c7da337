#include "base/AtomicWrite.h"

#include "base/FileNames.h"
#include "base/InOutError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

namespace {

constexpr qint64 kBufferSize = 64 * 1024;

QString systemReason(int code)
{
    return qt_error_string(code);
}

bool g_unnamedAllowed = true;

// The folder a path lies in, for a file created in it.
QByteArray folderOf(const QByteArray &path)
{
    const int slash = path.lastIndexOf('/');
    return slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : path.left(slash);
}

QString notRegularReason()
{
    return QStringLiteral("to nie jest zwykły plik");
}

// write() (or pwrite() from *at on) until every byte is out; a write that
// takes nothing is a full disk that the system did not name.
bool writeFully(int fd, const char *data, qint64 size, int *code, off_t *at = nullptr)
{
    while (size > 0) {
        const size_t chunk = size_t(qMin<qint64>(size, SSIZE_MAX));
        const ssize_t put = at ? ::pwrite(fd, data, chunk, *at) : ::write(fd, data, chunk);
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
void syncFolderOf(const QByteArray &path)
{
    const int fd = ::open(folderOf(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// The file a write to path ends up in: through symbolic links, so a linked
// document stays linked.
QByteArray resolvedTarget(const QByteArray &path)
{
    struct stat st;
    if (::lstat(path.constData(), &st) == 0 && S_ISLNK(st.st_mode)) {
        char resolved[PATH_MAX];
        if (::realpath(path.constData(), resolved))
            return QByteArray(resolved);
    }
    return path;
}

} // namespace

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
    return fail(systemReason(code));
}

void AtomicFileWriter::abandon()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    if (m_sideFd >= 0) {
        ::close(m_sideFd);
        m_sideFd = -1;
    }
    if (!m_temp.isEmpty()) {
        ::unlink(m_temp.constData());
        m_temp.clear();
    }
    m_buffer.clear();
}

bool AtomicFileWriter::open()
{
    if (m_fd >= 0 || m_failed || m_done)
        return fail(QStringLiteral("plik jest już otwarty"));
    m_target = resolvedTarget(EncodeFileName(m_path));

    struct stat old;
    bool exists = false;
    if (::stat(m_target.constData(), &old) == 0) {
        if (!S_ISREG(old.st_mode))
            return fail(notRegularReason());
        exists = true;
    } else if (errno != ENOENT) {
        return failErrno(errno);
    }

    int code = 0;
#ifdef O_TMPFILE
    // Without a name until it is complete, so a program killed on the way
    // leaves nothing behind; file systems without it get a hidden name.
    if (g_unnamedAllowed) {
        m_fd = ::open(folderOf(m_target).constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
        if (m_fd >= 0)
            m_unnamed = true;
        else if (errno == EACCES || errno == EPERM || errno == ENOSPC || errno == EROFS || errno == EDQUOT)
            code = errno;
    }
#endif
    for (int attempt = 0; attempt < 100 && m_fd < 0 && code == 0; ++attempt) {
        const QByteArray candidate = hiddenNameBeside();
        // 0666 lets the umask decide, as for any new file.
        m_fd = ::open(candidate.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (m_fd >= 0)
            m_temp = candidate;
        else if (errno != EEXIST && errno != EINTR)
            code = errno;
    }
    if (m_fd < 0) {
        if (exists && (code == EACCES || code == EPERM)) {
            // The folder is closed to new files; the file itself may still be writable.
            m_fd = ::open(m_target.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (m_fd < 0)
                return failErrno(errno);
            struct stat now;
            if (::fstat(m_fd, &now) < 0 || !S_ISREG(now.st_mode))
                return fail(notRegularReason());
            m_inPlace = true;
            return true;
        }
        return failErrno(code ? code : EEXIST);
    }
    if (exists) {
        // The new file takes the old one's permissions and, where allowed, its owner.
        ::fchmod(m_fd, old.st_mode & 07777);
        if (::fchown(m_fd, old.st_uid, old.st_gid) < 0) {
            // Only the owner's own rights matter then.
        }
    }
    m_buffer.reserve(kBufferSize);
    return true;
}

QByteArray AtomicFileWriter::hiddenNameBeside() const
{
    // Beside the file, so the rename stays on one file system.
    const int slash = m_target.lastIndexOf('/');
    const QByteArray folder = m_target.left(slash + 1);
    // Cut, so that a name near the system's limit still leaves room for the suffix.
    const QByteArray name = m_target.mid(slash + 1).left(200);
    return folder + '.' + name + '.' + QByteArray::number(QRandomGenerator::global()->generate(), 36) + ".tmp";
}

bool AtomicFileWriter::openForLibrary()
{
    if (!open())
        return false;
    if (m_inPlace) {
        // A library writes from the first byte on, so not over the old file:
        // into an unnamed file of the temporary folder, copied at commit.
#ifdef O_TMPFILE
        m_sideFd = ::open(QFile::encodeName(QDir::tempPath()).constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        if (m_sideFd < 0)
            return failErrno(errno);
#else
        return failErrno(EACCES);
#endif
    }
    return true;
}

QString AtomicFileWriter::pathForLibrary() const
{
    if (m_fd < 0)
        return QString();
    if (m_sideFd >= 0 || m_unnamed)
        return QStringLiteral("/proc/self/fd/%1").arg(m_sideFd >= 0 ? m_sideFd : m_fd);
    return QFile::decodeName(m_temp);
}

bool AtomicFileWriter::takeSideFile()
{
    struct stat st;
    if (::fstat(m_sideFd, &st) < 0)
        return failErrno(errno);
    m_buffer.resize(qsizetype(st.st_size));
    qint64 at = 0;
    while (at < m_buffer.size()) {
        const ssize_t got = ::pread(m_sideFd, m_buffer.data() + at, size_t(m_buffer.size() - at), off_t(at));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return failErrno(got < 0 ? errno : EIO);
        at += got;
    }
    ::close(m_sideFd);
    m_sideFd = -1;
    return true;
}

bool AtomicFileWriter::giveName()
{
    // A hidden name first: a link cannot replace the old file, a rename can.
    const QByteArray proc = "/proc/self/fd/" + QByteArray::number(m_fd);
    int code = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QByteArray candidate = hiddenNameBeside();
        int linked = ::linkat(AT_FDCWD, proc.constData(), AT_FDCWD, candidate.constData(), AT_SYMLINK_FOLLOW);
        if (linked < 0 && errno == ENOENT)
            // No /proc: the descriptor itself, where the system lets us.
            linked = ::linkat(m_fd, "", AT_FDCWD, candidate.constData(), AT_EMPTY_PATH);
        if (linked == 0) {
            m_temp = candidate;
            return true;
        }
        code = errno;
        if (code != EEXIST && code != EINTR)
            break;
    }
    return failErrno(code ? code : EEXIST);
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
    if (m_unnamed && !giveName())
        return false;
    const int fd = m_fd;
    m_fd = -1;
    if (!closeFile(fd, &code))
        return failErrno(code);
    if (::rename(m_temp.constData(), m_target.constData()) < 0)
        return failErrno(errno);
    m_temp.clear();
    syncFolderOf(m_target);
    m_done = true;
    return true;
}

bool AtomicFileWriter::commitInPlace()
{
    const qint64 size = m_buffer.size();
    struct stat st;
    if (::fstat(m_fd, &st) < 0)
        return failErrno(errno);
    // Room for every new byte first: until then the old contents are intact.
    if (size > 0) {
        const int code = ::posix_fallocate(m_fd, 0, off_t(size));
        if (code != 0) {
            if (::ftruncate(m_fd, st.st_size) < 0) {
                // The size only grows on success; nothing else to undo.
            }
            return failErrno(code);
        }
    }
    int code = 0;
    off_t start = 0;
    if (!writeFully(m_fd, m_buffer.constData(), size, &code, &start) || ::ftruncate(m_fd, off_t(size)) < 0)
        return failErrno(code ? code : errno);
    if (!syncFile(m_fd, &code))
        return failErrno(code);
    const int fd = m_fd;
    m_fd = -1;
    if (!closeFile(fd, &code))
        return failErrno(code);
    m_buffer.clear();
    m_done = true;
    return true;
}

bool writeFileAtomically(const QString &path, const QByteArray &data, QString *error)
{
    const auto failed = [error](const QString &reason) {
        if (error)
            *error = reason;
        return false;
    };
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder))
        return failed(QStringLiteral("nie można utworzyć folderu %1").arg(QDir::toNativeSeparators(folder)));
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
    const auto failed = [error](const QString &reason) {
        if (error)
            *error = reason;
        return false;
    };
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    m_size = 0;
    // Not O_TRUNC: the file is emptied only once it is known to be a regular one.
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0)
        return failed(errno == ENXIO ? notRegularReason() : systemReason(errno));
    struct stat st;
    if (::fstat(fd, &st) < 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return failed(notRegularReason());
    }
    if (::ftruncate(fd, 0) < 0) {
        const int code = errno;
        ::close(fd);
        return failed(systemReason(code));
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    m_fd = fd;
    return true;
}

bool AppendFile::append(const char *data, qint64 size, QString *error)
{
    if (m_fd < 0) {
        if (error)
            *error = QStringLiteral("plik nie jest otwarty");
        return false;
    }
    int code = 0;
    off_t at = off_t(m_size);
    if (!writeFully(m_fd, data, size, &code, &at)) {
        // Only whole appends stay in the file.
        if (::ftruncate(m_fd, off_t(m_size)) < 0) {
            // The file then ends with part of this append; its length says so.
        }
        if (error)
            *error = systemReason(code);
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
            *error = systemReason(code);
        return false;
    }
    return true;
}
