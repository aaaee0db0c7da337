#include "base/RecoveryCopy.h"

#include "base/AtomicWrite.h"
#include "base/FileNames.h"
#include "base/InOutError.h"
#include "base/PrivateFiles.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QByteArray kMagic = QByteArrayLiteral("VORN RECOVERY 1");
const QByteArray kSuffix = QByteArrayLiteral(".kopia");

QByteArray hashOf(const QByteArray &data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex();
}

// Opens the copies' folder, creating what is missing of it 0700, and makes
// sure it is the user's own and closed to everyone else.
int openOwnFolder(bool create, QString *error)
{
    const QString folder = ProgramCacheFolder();
    if (create && !makePrivateFolder(folder, error))
        return -1;
    const QByteArray path = EncodeFileName(folder);
    const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        *error = QStringLiteral("nie można otworzyć folderu \"%1\": %2").arg(folder, SystemErrorText(errno));
        return -1;
    }
    struct stat st;
    if (::fstat(fd, &st) < 0 || st.st_uid != ::geteuid()) {
        ::close(fd);
        *error = QStringLiteral("folder \"%1\" nie należy do użytkownika").arg(folder);
        return -1;
    }
    if ((st.st_mode & 077) != 0 && ::fchmod(fd, 0700) < 0) {
        *error = QStringLiteral("nie można zamknąć folderu \"%1\" przed innymi: %2").arg(folder, SystemErrorText(errno));
        ::close(fd);
        return -1;
    }
    return fd;
}

struct Parsed {
    QString file;
    QByteArray old;
    QByteArray nextHash;
    bool complete = false;
};

bool parse(const QByteArray &bytes, Parsed *out)
{
    int at = 0;
    QByteArray lines[4];
    for (QByteArray &line : lines) {
        const int end = bytes.indexOf('\n', at);
        if (end < 0)
            return false;
        line = bytes.mid(at, end - at);
        at = end + 1;
    }
    bool ok = false;
    const qint64 size = lines[2].toLongLong(&ok);
    if (lines[0] != kMagic || !ok || size < 0 || lines[1].isEmpty())
        return false;
    out->file = DecodeFileName(QByteArray::fromPercentEncoding(lines[1]));
    out->nextHash = lines[3];
    out->complete = bytes.size() - at == size;
    out->old = bytes.mid(at);
    return true;
}

QByteArray readWhole(int fd, bool *ok)
{
    QFile f;
    QByteArray bytes;
    *ok = f.open(fd, QIODevice::ReadOnly, QFileDevice::DontCloseHandle);
    if (*ok) {
        bytes = f.readAll();
        *ok = f.error() == QFileDevice::NoError;
    }
    return bytes;
}

// A copy of ours, locked (no save is using it) and read whole; -1 otherwise.
int openCopy(int dirFd, const QByteArray &name, QByteArray *bytes)
{
    const int fd = ::openat(dirFd, name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat st;
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid()
              && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    if (ok)
        *bytes = readWhole(fd, &ok);
    if (!ok) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// The file as it is now equals its old or its new contents: nothing to restore.
bool fileIsWhole(const Parsed &p)
{
    const int fd = openRegularFileForReading(p.file, nullptr);
    if (fd < 0)
        return false;
    bool ok = false;
    const QByteArray now = readWhole(fd, &ok);
    ::close(fd);
    return ok && (now == p.old || hashOf(now) == p.nextHash);
}

bool splitCopyPath(const QString &copy, int *dirFd, QByteArray *name)
{
    QString error;
    *dirFd = openOwnFolder(false, &error);
    if (*dirFd < 0)
        return false;
    const QFileInfo info(copy);
    *name = EncodeFileName(info.fileName());
    if (QDir(info.absolutePath()) != QDir(ProgramCacheFolder()) || !name->endsWith(kSuffix)) {
        ::close(*dirFd);
        return false;
    }
    return true;
}

} // namespace

RecoveryCopy::~RecoveryCopy()
{
    if (m_fd >= 0)
        ::close(m_fd);
    if (m_dirFd >= 0)
        ::close(m_dirFd);
}

bool RecoveryCopy::create(const QString &file, const QByteArray &old, const QByteArray &next, QString *error)
{
    QString reason;
    const auto failed = [&](const QString &why) {
        *error = QStringLiteral("nie można zrobić kopii zapasowej w folderze \"%1\": %2").arg(ProgramCacheFolder(), why);
        return false;
    };
    m_dirFd = openOwnFolder(true, &reason);
    if (m_dirFd < 0)
        return failed(reason);
    const QByteArray base = EncodeFileName(QFileInfo(file).fileName()).left(150);
    for (int attempt = 0; attempt < 100 && m_fd < 0; ++attempt) {
        m_name = base + '.' + QByteArray::number(QRandomGenerator::global()->generate(), 36) + kSuffix;
        m_fd = ::openat(m_dirFd, m_name.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (m_fd < 0 && errno != EEXIST)
            return failed(SystemErrorText(errno));
    }
    if (m_fd < 0)
        return failed(SystemErrorText(EEXIST));
    m_path = ProgramCacheFolder() + QLatin1Char('/') + DecodeFileName(m_name);
    ::flock(m_fd, LOCK_EX);

    const QByteArray head = kMagic + '\n' + EncodeFileName(file).toPercentEncoding() + '\n'
                            + QByteArray::number(old.size()) + '\n' + hashOf(next) + '\n';
    QFile out;
    bool written = out.open(m_fd, QIODevice::WriteOnly, QFileDevice::DontCloseHandle)
                   && out.write(head) == head.size() && out.write(old) == old.size() && out.flush();
    if (!written)
        reason = out.errorString();
    out.close();
    if (written && ::fsync(m_fd) < 0) {
        written = false;
        reason = SystemErrorText(errno);
    }
    if (!written) {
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

QList<PendingRecovery> pendingRecoveryCopies()
{
    QList<PendingRecovery> pending;
    QString error;
    if (!QFileInfo(ProgramCacheFolder()).isDir())
        return pending;
    const int dirFd = openOwnFolder(false, &error);
    if (dirFd < 0)
        return pending;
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
    for (const QByteArray &name : names) {
        QByteArray bytes;
        const int fd = openCopy(dirFd, name, &bytes);
        if (fd < 0)
            continue;
        Parsed p;
        if (parse(bytes, &p)) {
            // An incomplete copy: the file was not touched yet.
            if (!p.complete || fileIsWhole(p))
                ::unlinkat(dirFd, name.constData(), 0);
            else
                pending.append({ProgramCacheFolder() + QLatin1Char('/') + DecodeFileName(name), p.file});
        }
        ::close(fd);
    }
    ::close(dirFd);
    return pending;
}

bool restoreRecoveryCopy(const PendingRecovery &pending, QString *error)
{
    int dirFd = -1;
    QByteArray name;
    if (!splitCopyPath(pending.copy, &dirFd, &name)) {
        *error = QStringLiteral("to nie jest kopia zapasowa programu Vorn");
        return false;
    }
    QByteArray bytes;
    const int fd = openCopy(dirFd, name, &bytes);
    Parsed p;
    bool ok = fd >= 0 && parse(bytes, &p) && p.complete;
    if (!ok)
        *error = QStringLiteral("kopia zapasowa jest niepełna lub właśnie używana");
    else if ((ok = writeFileAtomically(p.file, p.old, error)))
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
