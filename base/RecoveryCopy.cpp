#include "base/RecoveryCopy.h"

#include "base/AtomicWrite.h"
#include "base/FileLock.h"
#include "base/FileNames.h"
#include "base/InOutError.h"
#include "base/PrivateFiles.h"

#include <QCryptographicHash>
#include <QDir>
#include <QScopeGuard>
#include <QtEndian>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

// A copy holds, one line each: the magic, the file's path (percent-encoded
// bytes), its identity (device, inode, birth time), the sizes of its old and new contents; then
// a hash of every page of the new contents (8 bytes each, little-endian),
// then the old contents.
//
// Earlier versions wrote a first format: the magic, the path, the size of
// the old contents and a SHA-256 of the new ones (hex); then the old
// contents.

namespace {

const QByteArray kMagic = QByteArrayLiteral("VORN RECOVERY 2");
const QByteArray kFirstMagic = QByteArrayLiteral("VORN RECOVERY 1");
const QByteArray kCopyStart = QByteArrayLiteral("VORN RECOVERY ");
const QByteArray kSuffix = QByteArrayLiteral(".kopia");
// A write reaches the disk in whole pages, so a torn file holds, page by
// page, its old contents or its new ones.
constexpr qint64 kPage = 4096;
// The file and the copy are compared this much at a time, whatever their size.
constexpr qint64 kPiece = 16 * kPage;
constexpr qint64 kHeadMax = 16384; // the path percent-encoded, and the numbers
// A first-format copy's file is hashed whole at the start; a larger one is
// offered with the reason rather than read for minutes.
constexpr qint64 kFirstFormatCheckMax = qint64(1) << 30;

quint64 pageHash(const char *data, qint64 size)
{
    // FNV-1a: ours, so it never changes under a copy made earlier.
    quint64 h = 14695981039346656037ull;
    for (qint64 i = 0; i < size; ++i) {
        h ^= quint8(data[i]);
        h *= 1099511628211ull;
    }
    return h;
}

qint64 pageCount(qint64 size)
{
    return (size + kPage - 1) / kPage;
}

// Which file it is: its inode and when it was made (a removed file's inode
// is soon another's), or where the system keeps no such time (birth 0), its
// inode and device. The device alone is not compared where the birth is
// known: a stick or a network share mounted again may get another number.
struct Identity {
    quint64 device = 0;
    quint64 inode = 0;
    qint64 birthSeconds = 0;
    quint32 birthNanoseconds = 0;
    bool operator==(const Identity &o) const
    {
        const bool born = birthSeconds != 0 || birthNanoseconds != 0;
        return inode == o.inode && birthSeconds == o.birthSeconds && birthNanoseconds == o.birthNanoseconds
               && (born || device == o.device);
    }
    // Made after t, where the system keeps the time a file was made.
    bool bornAfter(const struct timespec &t) const
    {
        return birthSeconds > t.tv_sec || (birthSeconds == t.tv_sec && birthNanoseconds > quint32(t.tv_nsec));
    }
};

// The identity of the regular file open as fd; false (errno set) when it
// cannot be had or is no regular file (errno 0).
bool identityOf(int fd, Identity *id)
{
    struct statx st;
    if (::statx(fd, "", AT_EMPTY_PATH, STATX_BASIC_STATS | STATX_BTIME, &st) < 0)
        return false;
    if (!S_ISREG(st.stx_mode)) {
        errno = 0;
        return false;
    }
    id->device = (quint64(st.stx_dev_major) << 32) | st.stx_dev_minor;
    id->inode = st.stx_ino;
    if (st.stx_mask & STATX_BTIME) {
        id->birthSeconds = st.stx_btime.tv_sec;
        id->birthNanoseconds = st.stx_btime.tv_nsec;
    }
    return true;
}

struct Header {
    bool firstFormat = false; // an earlier version's copy
    QString file;
    Identity identity;          // not in the first format
    QByteArray nextSha256;      // the first format's check of the new contents
    struct timespec written {}; // when a first-format copy was complete
    qint64 oldSize = 0;
    qint64 nextSize = 0;
    qint64 hashesAt = 0; // where the page hashes begin in the copy
    qint64 oldAt = 0;    // where the old contents begin
    bool complete = false;
};

bool readHeader(int fd, Header *h)
{
    QByteArray head(int(kHeadMax), '\0');
    int code = 0;
    const qint64 got = readFully(fd, head.data(), head.size(), 0, &code);
    if (got < 0)
        return false;
    head.truncate(int(got));
    QByteArray lines[4];
    int at = 0;
    for (QByteArray &line : lines) {
        const int end = head.indexOf('\n', at);
        // Cut before its header ended (killed while it was being made): the
        // file was not touched yet, and the copy reads as incomplete.
        if (end < 0)
            return got < kHeadMax && kCopyStart.startsWith(head.left(kCopyStart.size()));
        line = head.mid(at, end - at);
        at = end + 1;
    }
    constexpr qint64 kLargest = qint64(1) << 50;
    struct stat st;
    if (lines[1].isEmpty() || ::fstat(fd, &st) < 0)
        return false;
    h->file = DecodeFileName(QByteArray::fromPercentEncoding(lines[1]));
    if (lines[0] == kFirstMagic) {
        bool ok = false;
        h->firstFormat = true;
        h->oldSize = lines[2].toLongLong(&ok);
        h->nextSha256 = QByteArray::fromHex(lines[3]);
        h->written = st.st_mtim;
        h->oldAt = at;
        h->complete = qint64(st.st_size) == h->oldAt + h->oldSize;
        return ok && h->oldSize >= 0 && h->oldSize <= kLargest && lines[3].size() == 64 && h->nextSha256.size() == 32;
    }
    const QList<QByteArray> identity = lines[2].split(' ');
    const QList<QByteArray> sizes = lines[3].split(' ');
    bool ok[6] = {};
    if (lines[0] != kMagic || identity.size() != 4 || sizes.size() != 2)
        return false;
    h->identity.device = identity[0].toULongLong(&ok[0]);
    h->identity.inode = identity[1].toULongLong(&ok[1]);
    h->identity.birthSeconds = identity[2].toLongLong(&ok[2]);
    h->identity.birthNanoseconds = identity[3].toUInt(&ok[3]);
    h->oldSize = sizes[0].toLongLong(&ok[4]);
    h->nextSize = sizes[1].toLongLong(&ok[5]);
    if (std::find(std::begin(ok), std::end(ok), false) != std::end(ok) || h->oldSize < 0 || h->nextSize < 0
        || h->oldSize > kLargest || h->nextSize > kLargest)
        return false;
    h->hashesAt = at;
    h->oldAt = h->hashesAt + 8 * pageCount(h->nextSize);
    h->complete = qint64(st.st_size) == h->oldAt + h->oldSize;
    return true;
}

// A copy of ours, locked (no save is using it) and its header read; -1
// otherwise.
int openCopy(int dirFd, const QByteArray &name, Header *h)
{
    const int fd = ::openat(dirFd, name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat st;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid()
        && ::flock(fd, LOCK_EX | LOCK_NB) == 0 && readHeader(fd, h))
        return fd;
    ::close(fd);
    return -1;
}

enum class FileState {
    Whole,     // its old or its new contents: nothing to restore
    Torn,      // each page old or new, some of each
    Changed,   // gone, another file, or written since: the copy is stale
    Busy,      // a save of it is running now, or its folder is away (a
               // stick not plugged in, a share not mounted): asked later
    Unchecked, // could not be read; the reason given
};

FileState unchecked(QString *problem, const QString &reason)
{
    *problem = reason;
    return FileState::Unchecked;
}

// n bytes of the file from `at` into `into`; false with the reason.
bool readPiece(int fd, QByteArray *into, qint64 n, qint64 at, QString *problem)
{
    int code = 0;
    const qint64 got = readFully(fd, into->data(), n, at, &code);
    if (got == n)
        return true;
    *problem = got < 0 ? SystemErrorText(code) : QStringLiteral("plik zmienił się w trakcie sprawdzania");
    return false;
}

// The file open as fd (size bytes) beside the copy's old contents and the
// hashes of each page of the new ones, a piece at a time.
FileState pagesState(int fd, qint64 size, int copyFd, const Header &h, QString *problem)
{
    // A torn file has its old size or its new one, or one between them
    // while the new contents were making it longer.
    if (size != h.oldSize && size != h.nextSize
        && !(size > qMin(h.oldSize, h.nextSize) && size < qMax(h.oldSize, h.nextSize) && size % kPage == 0))
        return FileState::Changed;

    bool allOld = size == h.oldSize;
    bool allNext = size == h.nextSize;
    QByteArray is(int(kPiece), '\0');
    QByteArray old(int(kPiece), '\0');
    QByteArray hashes(int(8 * kPiece / kPage), '\0');
    int code = 0;
    for (qint64 at = 0; at < size; at += kPiece) {
        const qint64 n = qMin(kPiece, size - at);
        if (!readPiece(fd, &is, n, at, problem))
            return FileState::Unchecked;
        // The old contents, and nothing (zeros) beyond them.
        old.fill('\0');
        const qint64 oldN = std::clamp<qint64>(h.oldSize - at, 0, n);
        const qint64 firstPage = at / kPage;
        const qint64 hashN = std::clamp<qint64>(pageCount(h.nextSize) - firstPage, 0, pageCount(n));
        if (readFully(copyFd, old.data(), oldN, h.oldAt + at, &code) != oldN
            || readFully(copyFd, hashes.data(), 8 * hashN, h.hashesAt + 8 * firstPage, &code) != 8 * hashN)
            return unchecked(problem, QStringLiteral("nie można odczytać kopii zapasowej"));
        for (qint64 page = 0; page < pageCount(n); ++page) {
            const qint64 offset = at + page * kPage;
            const qint64 length = qMin(kPage, size - offset);
            // The part the new contents cover, and what lies beyond them.
            const qint64 covered = std::clamp<qint64>(h.nextSize - offset, 0, length);
            const char *now = is.constData() + page * kPage;
            const char *was = old.constData() + page * kPage;
            if (std::memcmp(now + covered, was + covered, size_t(length - covered)) != 0)
                return FileState::Changed;
            quint64 stored = 0;
            if (page < hashN)
                std::memcpy(&stored, hashes.constData() + 8 * page, 8);
            const bool isOld = std::memcmp(now, was, size_t(covered)) == 0;
            const bool isNext = page < hashN && covered == qMin(kPage, h.nextSize - offset)
                                && qFromLittleEndian(stored) == pageHash(now, covered);
            if (!isOld && !isNext)
                return FileState::Changed;
            allOld = allOld && isOld;
            allNext = allNext && isNext;
        }
    }
    return allOld || allNext ? FileState::Whole : FileState::Torn;
}

// A first-format copy knows the new contents only by their hash: the file
// is whole when it equals the old contents or hashes to the new ones, and
// torn otherwise. It is read a piece at a time, the old contents beside it.
FileState firstFormatState(int fd, qint64 size, int copyFd, const Header &h, QString *problem)
{
    if (size > kFirstFormatCheckMax)
        return unchecked(problem, QStringLiteral("plik jest za duży, by go sprawdzić"));
    QCryptographicHash next(QCryptographicHash::Sha256);
    bool isOld = size == h.oldSize;
    QByteArray is(int(kPiece), '\0');
    QByteArray old(int(kPiece), '\0');
    int code = 0;
    for (qint64 at = 0; at < size; at += kPiece) {
        const qint64 n = qMin(kPiece, size - at);
        if (!readPiece(fd, &is, n, at, problem))
            return FileState::Unchecked;
        next.addData(QByteArrayView(is.constData(), n));
        if (isOld) {
            if (readFully(copyFd, old.data(), n, h.oldAt + at, &code) != n)
                return unchecked(problem, QStringLiteral("nie można odczytać kopii zapasowej"));
            isOld = std::memcmp(is.constData(), old.constData(), size_t(n)) == 0;
        }
    }
    return isOld || next.result() == h.nextSha256 ? FileState::Whole : FileState::Torn;
}

// What the contents of the file open as fd are now.
FileState contentsState(int fd, int copyFd, const Header &h, QString *problem)
{
    struct stat st;
    if (::fstat(fd, &st) < 0)
        return unchecked(problem, SystemErrorText(errno));
    return h.firstFormat ? firstFormatState(fd, st.st_size, copyFd, h, problem)
                         : pagesState(fd, st.st_size, copyFd, h, problem);
}

// Whether the regular file open as fd is the one the copy was made of: the
// same identity, or for a first-format copy (which recorded none) one made
// before the copy. False with errno 0 for another file; errno otherwise.
bool isSavedFile(int fd, const Header &h, bool *same)
{
    Identity now;
    if (!identityOf(fd, &now)) {
        *same = false;
        return errno == 0;
    }
    *same = h.firstFormat ? !now.bornAfter(h.written) : now == h.identity;
    return true;
}

// What the file is now, read a piece at a time beside the copy.
FileState checkFile(int copyFd, const Header &h, QString *problem)
{
    const QByteArray path = EncodeFileName(h.file);
    const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ELOOP)
            return FileState::Changed; // a link in its place
        struct stat folder;
        if (errno == ENOENT || errno == ENOTDIR)
            return ::stat(path.left(path.lastIndexOf('/') + 1).constData(), &folder) == 0 ? FileState::Changed
                                                                                          : FileState::Busy;
        return unchecked(problem, SystemErrorText(errno));
    }
    const auto closeFile = qScopeGuard([fd] { ::close(fd); });
    bool same = false;
    if (!isSavedFile(fd, h, &same))
        return unchecked(problem, SystemErrorText(errno));
    if (!same)
        return FileState::Changed;
    if (::flock(fd, LOCK_SH | LOCK_NB) < 0 && errno == EWOULDBLOCK)
        return FileState::Busy;
    return contentsState(fd, copyFd, h, problem);
}

// Why the old contents may not go into the file open as fd; empty when
// they may. A first-format copy recorded no identity: only a regular file
// of the user's own with no other name takes them.
QString refusalOf(int fd, const Header &h)
{
    bool same = false;
    if (!isSavedFile(fd, h, &same))
        return SystemErrorText(errno);
    struct stat st;
    if (!same || ::fstat(fd, &st) < 0)
        return QStringLiteral("w jego miejscu jest teraz inny plik");
    if (h.firstFormat && st.st_uid != ::geteuid())
        return QStringLiteral("plik należy do innego użytkownika");
    if (h.firstFormat && st.st_nlink > 1)
        return QStringLiteral("plik ma też inne nazwy");
    return QString();
}

// The old contents back over the file, in place, when it is still the file
// that was saved and still torn.
bool putBack(int copyFd, const Header &h, QString *error)
{
    const int fd = ::open(EncodeFileName(h.file).constData(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        *error = errno == ELOOP ? QStringLiteral("w jego miejscu jest teraz dowiązanie symboliczne")
                                : SystemErrorText(errno);
        return false;
    }
    const auto closeFile = qScopeGuard([fd] { ::close(fd); });
    *error = refusalOf(fd, h);
    if (!error->isEmpty())
        return false;
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    if (!lockForWritingInPlace(fd, error))
        return false;
    // Since the start asked, another program may have saved it.
    switch (contentsState(fd, copyFd, h, error)) {
    case FileState::Torn:
        break;
    case FileState::Unchecked:
        return false;
    case FileState::Whole:
        *error = QStringLiteral("plik jest już kompletny");
        return false;
    default:
        *error = QStringLiteral("plik został w tym czasie zapisany na nowo");
        return false;
    }
    QByteArray old;
    int code = 0;
    try {
        old.resize(qsizetype(h.oldSize));
    } catch (const std::bad_alloc &) {
        *error = SystemErrorText(ENOMEM);
        return false;
    }
    if (readFully(copyFd, old.data(), old.size(), h.oldAt, &code) != old.size()) {
        *error = QStringLiteral("nie można odczytać kopii zapasowej");
        return false;
    }
    code = writeOverFile(fd, old, true);
    if (code != 0) {
        *error = SystemErrorText(code);
        return false;
    }
    return true;
}

bool splitCopyPath(const QString &copy, int *dirFd, QByteArray *name)
{
    const int slash = copy.lastIndexOf(QLatin1Char('/'));
    *name = EncodeFileName(copy.mid(slash + 1));
    if (slash < 0 || QDir::cleanPath(copy.left(slash)) != ProgramCacheFolder() || !name->endsWith(kSuffix))
        return false;
    QString error;
    *dirFd = openProgramCacheFolder(false, &error);
    return *dirFd >= 0;
}

} // namespace

RecoveryCopy::~RecoveryCopy()
{
    if (m_fd >= 0)
        ::close(m_fd);
    if (m_dirFd >= 0)
        ::close(m_dirFd);
}

bool RecoveryCopy::create(const QString &file, int fileFd, const QByteArray &old, const QByteArray &next,
                          QString *error)
{
    QString reason;
    const auto failed = [&](const QString &why) {
        *error = QStringLiteral("nie można zrobić kopii zapasowej w folderze \"%1\": %2").arg(ProgramCacheFolder(), why);
        return false;
    };
    Identity id;
    if (!identityOf(fileFd, &id))
        return failed(SystemErrorText(errno ? errno : EINVAL));
    m_dirFd = openProgramCacheFolder(true, &reason);
    if (m_dirFd < 0)
        return failed(reason);
    const QByteArray base = EncodeFileName(file.mid(file.lastIndexOf(QLatin1Char('/')) + 1)).left(150);
    // Locked before its first byte: a start removes an unlocked copy cut
    // short, as this one is until it is written.
    m_fd = createLockedFile(m_dirFd, base + '.', kSuffix, &m_name);
    if (m_fd < 0)
        return failed(SystemErrorText(errno));
    m_path = ProgramCacheFolder() + QLatin1Char('/') + DecodeFileName(m_name);

    QByteArray head = kMagic + '\n' + EncodeFileName(file).toPercentEncoding() + '\n'
                      + QByteArray::number(id.device) + ' ' + QByteArray::number(id.inode) + ' '
                      + QByteArray::number(id.birthSeconds) + ' ' + QByteArray::number(id.birthNanoseconds) + '\n'
                      + QByteArray::number(old.size()) + ' ' + QByteArray::number(next.size()) + '\n';
    for (qint64 at = 0; at < next.size(); at += kPage) {
        const quint64 h = qToLittleEndian(pageHash(next.constData() + at, qMin(kPage, next.size() - at)));
        head.append(reinterpret_cast<const char *>(&h), 8);
    }
    int code = 0;
    if (!writeFully(m_fd, head.constData(), head.size(), &code) || !writeFully(m_fd, old.constData(), old.size(), &code)
        || ::fsync(m_fd) < 0) {
        reason = SystemErrorText(code ? code : errno);
        remove();
        return failed(reason);
    }
    ::fsync(m_dirFd);
    return true;
}

void RecoveryCopy::remove()
{
    if (m_fd < 0)
        return;
    ::unlinkat(m_dirFd, m_name.constData(), 0);
    ::close(m_fd);
    m_fd = -1;
    m_path.clear();
}

namespace {

// The names of the copies in the folder open as dirFd, in order.
QList<QByteArray> copyNames(int dirFd)
{
    QList<QByteArray> names;
    if (DIR *dir = ::fdopendir(::dup(dirFd))) {
        while (const struct dirent *e = ::readdir(dir)) {
            const QByteArray name(e->d_name);
            if (name.endsWith(kSuffix))
                names << name;
        }
        ::closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

QList<PendingRecovery> pendingRecoveryCopies()
{
    QList<PendingRecovery> pending;
    QString error;
    const int dirFd = openProgramCacheFolder(false, &error);
    if (dirFd < 0)
        return pending;
    for (const QByteArray &name : copyNames(dirFd)) {
        Header h;
        const int fd = openCopy(dirFd, name, &h);
        if (fd < 0)
            continue;
        QString problem;
        // An incomplete copy: the file was not touched yet.
        const FileState state = h.complete ? checkFile(fd, h, &problem) : FileState::Whole;
        if (state == FileState::Whole || state == FileState::Changed)
            ::unlinkat(dirFd, name.constData(), 0);
        else if (state != FileState::Busy)
            pending.append({ProgramCacheFolder() + QLatin1Char('/') + DecodeFileName(name), h.file, problem});
        ::close(fd);
    }
    ::close(dirFd);
    return pending;
}

void retireEarlierCopiesOf(const QString &file)
{
    QString error;
    const int dirFd = openProgramCacheFolder(false, &error, true);
    if (dirFd < 0)
        return;
    const QByteArray path = EncodeFileName(file);
    for (const QByteArray &name : copyNames(dirFd)) {
        Header h;
        const int fd = openCopy(dirFd, name, &h);
        if (fd < 0)
            continue;
        if (h.firstFormat && EncodeFileName(h.file) == path)
            ::unlinkat(dirFd, name.constData(), 0);
        ::close(fd);
    }
    ::close(dirFd);
}

bool restoreRecoveryCopy(const PendingRecovery &pending, QString *error)
{
    int dirFd = -1;
    QByteArray name;
    if (!splitCopyPath(pending.copy, &dirFd, &name)) {
        *error = QStringLiteral("to nie jest kopia zapasowa programu Vorn");
        return false;
    }
    Header h;
    const int fd = openCopy(dirFd, name, &h);
    bool ok = fd >= 0 && h.complete;
    if (!ok)
        *error = QStringLiteral("kopia zapasowa jest niepełna lub właśnie używana");
    else if ((ok = putBack(fd, h, error)))
        ::unlinkat(dirFd, name.constData(), 0);
    if (fd >= 0)
        ::close(fd);
    ::close(dirFd);
    return ok;
}

void discardRecoveryCopy(const PendingRecovery &pending)
{
    int dirFd = -1;
    QByteArray name;
    if (!splitCopyPath(pending.copy, &dirFd, &name))
        return;
    ::unlinkat(dirFd, name.constData(), 0);
    ::close(dirFd);
}
