/*
 * Creates this user's private folders and files with POSIX calls on byte names from
 * EncodeFileName, and reports failures as Polish text through an optional error pointer.
 * openProgramCacheFolder makes the cache folder through makePrivateFolder, then checks the opened
 * descriptor's owner and mode. createPrivateFile loops on an exclusive create; when a regular file
 * of ours already holds the name, it removes that file and tries again, and it hands over to
 * emptyInPlace when the folder refuses the removal.
 */
#include "base/PrivateFiles.h"

#include "base/FileNames.h"
#include "base/InOutError.h"

#include <QDir>
#include <QStringList>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// error may be null; returning false lets callers write "return failed(...)".
bool failed(QString *error, const QString &reason)
{
    if (error)
        *error = reason;
    return false;
}

int failedFd(QString *error, const QString &reason)
{
    failed(error, reason);
    return -1;
}

// The stale file of ours in a folder that will not let us remove it:
// emptied where it is, once it is known to be the very file we looked at
// and to have no other name (whose contents emptying it would take).
// `refused` is why it could not be removed.
int emptyInPlace(const QByteArray &name, const struct stat &seen, int refused, QString *error)
{
    // O_NOFOLLOW refuses a link planted under the name, and O_NONBLOCK keeps the open from waiting
    // on a FIFO before fstat can show it is no regular file.
    const int fd = ::open(name.constData(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return failedFd(error, SystemErrorText(errno));
    struct stat st;
    int code = 0;
    // The checks run on the opened descriptor and compare it with `seen` from the earlier lstat,
    // so a file swapped in between is caught rather than emptied.
    if (::fstat(fd, &st) < 0)
        code = errno;
    else if (st.st_dev != seen.st_dev || st.st_ino != seen.st_ino || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid())
        code = EAGAIN; // changed under us
    else if (st.st_nlink > 1)
        code = EMLINK;
    else if (::fchmod(fd, 0600) < 0 || ::ftruncate(fd, 0) < 0)
        code = errno;
    if (code != 0) {
        ::close(fd);
        return failedFd(error, code == EAGAIN ? QStringLiteral("plik zmienił się w trakcie otwierania")
                               : code == EMLINK
                                   ? QStringLiteral("plik ma też inne nazwy, a w katalogu nie można utworzyć nowego: %1")
                                         .arg(SystemErrorText(refused))
                                   : SystemErrorText(code));
    }
    // O_NONBLOCK is cleared so the caller's writes on the returned descriptor behave like ordinary
    // blocking writes.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

} // namespace

QString ProgramCacheFolder()
{
    return UserFolder("XDG_CACHE_HOME", ".cache") + QStringLiteral("/vorn");
}

int openProgramCacheFolder(bool create, QString *error, bool lookOnly)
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
    // Permissions are tightened only when a group or other bit (077) is set; lookOnly leaves a
    // loose folder as it is.
    if (!lookOnly && (st.st_mode & 077) != 0 && ::fchmod(fd, 0700) < 0) {
        *error = QStringLiteral("nie można zamknąć folderu \"%1\" przed innymi: %2").arg(folder, SystemErrorText(errno));
        ::close(fd);
        return -1;
    }
    return fd;
}

bool makeFolders(const QString &path, unsigned mode, QString *error)
{
    // The missing folders, from the top down; names as bytes, not through
    // Qt's file classes, which lose a byte that is no UTF-8.
    const auto exists = [](const QString &at) {
        struct stat st;
        return ::lstat(EncodeFileName(at).constData(), &st) == 0;
    };
    QStringList missing;
    // Walks up until a path exists. For /a/b/c where only /a exists, missing becomes [/a/b,
    // /a/b/c]. qMax keeps "/" when the last slash is at index 0, so the walk stops at the root.
    for (QString at = QDir::cleanPath(QDir::isAbsolutePath(path) ? path : QDir::currentPath() + QLatin1Char('/') + path);
         !exists(at); at = at.left(qMax<qsizetype>(1, at.lastIndexOf(QLatin1Char('/')))))
        missing.prepend(at);
    for (const QString &folder : missing) {
        // EEXIST is tolerated because another process may create the folder between lstat and
        // mkdir; if a non-folder holds the name, the final check reports it.
        if (::mkdir(EncodeFileName(folder).constData(), mode_t(mode)) < 0 && errno != EEXIST)
            return failed(error, QStringLiteral("nie można utworzyć folderu %1: %2")
                                     .arg(QDir::toNativeSeparators(folder), SystemErrorText(errno)));
    }
    struct stat st;
    // stat follows links, so a link to a folder counts as success here.
    if (::stat(EncodeFileName(path).constData(), &st) < 0 || !S_ISDIR(st.st_mode))
        return failed(error, QStringLiteral("%1 nie jest folderem").arg(QDir::toNativeSeparators(path)));
    return true;
}

bool makePrivateFolder(const QString &path, QString *error)
{
    return makeFolders(path, 0700, error);
}

bool makeFoldersFor(const QString &filePath, unsigned mode, QString *error)
{
    const int slash = filePath.lastIndexOf(QLatin1Char('/'));
    // A bare name (slash −1) or a file directly under "/" (slash 0) needs no folders.
    return slash <= 0 || makeFolders(filePath.left(slash), mode, error);
}

int createPrivateFile(const QString &path, QString *error)
{
    const QByteArray name = EncodeFileName(path);
    // A few rounds, in case someone removes or adds the name between the steps.
    for (int attempt = 0; attempt < 10; ++attempt) {
        // O_EXCL with O_CREAT fails on any existing name, even a dangling link, so the open never
        // follows a link.
        const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0)
            return fd;
        if (errno != EEXIST)
            return failedFd(error, SystemErrorText(errno));
        struct stat st;
        if (::lstat(name.constData(), &st) < 0) {
            // The name vanished between the open and lstat, so the next round creates it afresh.
            if (errno == ENOENT)
                continue;
            return failedFd(error, SystemErrorText(errno));
        }
        if (S_ISLNK(st.st_mode))
            return failedFd(error, QStringLiteral("to dowiązanie symboliczne, nie zwykły plik"));
        if (!S_ISREG(st.st_mode))
            return failedFd(error, QStringLiteral("to nie jest zwykły plik"));
        if (st.st_uid != ::geteuid())
            return failedFd(error, QStringLiteral("plik należy do innego użytkownika"));
        // Removed rather than emptied: another name of the same file keeps its contents.
        if (::unlink(name.constData()) == 0 || errno == ENOENT)
            continue;
        // Removal refused by the folder (not writable, or a sticky folder) leads to emptying the
        // file in place, checked against the lstat result.
        if (errno == EACCES || errno == EPERM)
            return emptyInPlace(name, st, errno, error);
        return failedFd(error, SystemErrorText(errno));
    }
    // After ten rounds that each found the name taken, the failure is reported as EEXIST.
    return failedFd(error, SystemErrorText(EEXIST));
}
