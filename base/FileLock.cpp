/*
 * Coordinates short-lived files and an exclusive flock between programs. The creator of a file
 * holds its lock for the file's whole life, and the clean-up deletes only files whose lock it can
 * take. Names come from RandomFileName and must keep its shape, or the clean-up passes them by.
 * lockFileWithin retries a non-blocking lock until a deadline. lockHolderText looks the holder of
 * a lock up in /proc/locks for an error message.
 */
#include "base/FileLock.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QFile>
#include <QList>
#include <QRandomGenerator>
#include <QThread>

#include <algorithm>
#include <vector>

#include <cerrno>

#include <dirent.h>

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

// Returns 0 once locked, EWOULDBLOCK when the deadline passes first, or any other errno from flock
// at once. With waitMs 0 it tries only once.
int lockFileWithin(int fd, int waitMs)
{
    const QDeadlineTimer deadline(waitMs);
    while (::flock(fd, LOCK_EX | LOCK_NB) < 0) {
        if (errno != EWOULDBLOCK && errno != EINTR)
            return errno;
        if (deadline.hasExpired())
            return EWOULDBLOCK;
        // Holders keep the lock for moments, so a short nap is enough.
        QThread::msleep(1);
    }
    return 0;
}

// The 32-bit random value in base 36 takes 1 to 7 lowercase letters or digits, since 36^6 is below
// 2^32 and 36^7 above it. removeUnlockedFiles relies on exactly that shape.
QByteArray RandomFileName(const QByteArray &prefix, const QByteArray &suffix)
{
    return prefix + QByteArray::number(QRandomGenerator::global()->generate(), 36) + suffix;
}

namespace {

bool sameFile(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// False when the name no longer leads to the file just created: a clean-up
// took it in the moment before the lock. True where the file system has no
// locks.
bool lockCreatedFile(int dirFd, const QByteArray &name, int fd)
{
    // Blocks: the only other holder can be a clean-up that is checking this very name for a
    // moment.
    while (::flock(fd, LOCK_EX) < 0) {
        if (errno != EINTR)
            return true; // a file system without locks: nothing to wait for
    }
    struct stat own, there;
    // After the clean-up let go, the name may have been removed or taken by another file, and then
    // this descriptor is useless.
    return ::fstat(fd, &own) == 0 && ::fstatat(dirFd, name.constData(), &there, AT_SYMLINK_NOFOLLOW) == 0
           && sameFile(own, there);
}

} // namespace

// Tries up to 100 names. O_EXCL never reuses an existing file and O_NOFOLLOW never goes through a
// link. On success *name is set and the descriptor is returned locked. Otherwise it returns -1
// with errno, which is EEXIST after 100 collisions or lost races.
int createLockedFile(int dirFd, const QByteArray &prefix, const QByteArray &suffix, QByteArray *name)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QByteArray candidate = RandomFileName(prefix, suffix);
        const int fd = ::openat(dirFd, candidate.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            // A taken name or an interrupted open just moves on to a new name.
            if (errno != EEXIST && errno != EINTR)
                return -1;
        } else if (lockCreatedFile(dirFd, candidate, fd)) {
            *name = candidate;
            return fd;
        } else {
            ::close(fd);
        }
    }
    errno = EEXIST;
    return -1;
}

void removeUnlockedFiles(int dirFd, const QByteArray &prefix, const QByteArray &suffix)
{
    // A separate descriptor, because closedir closes the one fdopendir takes, and dirFd must stay
    // open for the caller.
    const int fd = ::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    DIR *dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return;
    }
    // Names are gathered first and unlinked only after the listing is closed, so deleting does not
    // disturb readdir.
    std::vector<QByteArray> candidates;
    while (const struct dirent *e = ::readdir(dir)) {
        const QByteArray name(e->d_name);
        if (!name.startsWith(prefix) || !name.endsWith(suffix))
            continue;
        // For example, prefix "p" and suffix ".s" with the name "pk3f9a.s" leave "k3f9a".
        const QByteArray random = name.mid(prefix.size(), name.size() - prefix.size() - suffix.size());
        if (!random.isEmpty() && random.size() <= 7
            && std::all_of(random.begin(), random.end(),
                           [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z'); }))
            candidates.push_back(name);
    }
    ::closedir(dir);
    for (const QByteArray &name : candidates) {
        struct stat there, st;
        // Only this user's regular files, never followed through a link.
        if (::fstatat(dirFd, name.constData(), &there, AT_SYMLINK_NOFOLLOW) < 0 || !S_ISREG(there.st_mode)
            || there.st_uid != ::geteuid())
            continue;
        // Open for writing: NFS takes an exclusive lock only on such a descriptor.
        const int file = ::openat(dirFd, name.constData(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (file < 0)
            continue;
        // Getting the lock means no live writer holds the file. The name is checked again under
        // the lock, so a file that took the name meanwhile is not removed.
        if (::fstat(file, &st) == 0 && sameFile(st, there) && ::flock(file, LOCK_EX | LOCK_NB) == 0
            && ::fstatat(dirFd, name.constData(), &there, AT_SYMLINK_NOFOLLOW) == 0 && sameFile(st, there))
            ::unlinkat(dirFd, name.constData(), 0);
        ::close(file);
    }
}

namespace {

// The name of the user owning process pid, or their number; empty when the
// process cannot be seen.
QString processUser(qint64 pid)
{
    // The owner of the /proc entry is the process's user.
    struct stat st;
    if (::stat(QByteArray("/proc/" + QByteArray::number(pid)).constData(), &st) < 0)
        return QString();
    struct passwd entry;
    struct passwd *found = nullptr;
    char buffer[4096];
    // An unknown user, or a buffer too small for the entry, falls back to the number.
    if (::getpwuid_r(st.st_uid, &entry, buffer, sizeof buffer, &found) == 0 && found)
        return QString::fromLocal8Bit(found->pw_name);
    return QString::number(st.st_uid);
}

} // namespace

// Returns the first non-waiting holder's process number and, where visible, its user, or empty
// when /proc/locks or the file cannot be read.
QString lockHolderText(int fd)
{
    struct stat st;
    if (::fstat(fd, &st) < 0)
        return QString();
    QFile locks(QStringLiteral("/proc/locks"));
    if (!locks.open(QIODevice::ReadOnly))
        return QString();
    // "1: FLOCK  ADVISORY  WRITE 1234 fe:00:10953233 0 EOF"; a waiter's line
    // has "->" after the number.
    const auto hex2 = [](unsigned n) { return QByteArray::number(n, 16).rightJustified(2, '0'); };
    // /proc/locks writes the device as two hex parts and the inode in decimal. For example, major
    // 254 and minor 0 give "fe:00:".
    const QByteArray file = hex2(major(st.st_dev)) + ':' + hex2(minor(st.st_dev)) + ':' +
                            QByteArray::number(static_cast<qulonglong>(st.st_ino));
    for (const QByteArray &line : locks.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        // A waiter's "->" shifts the fields, so its fields[1] is not "FLOCK" and the line is
        // skipped.
        if (fields.size() < 6 || fields[1] != "FLOCK" || fields[5] != file)
            continue;
        const qint64 pid = fields[4].toLongLong();
        if (pid <= 0)
            continue;
        const QString user = processUser(pid);
        return user.isEmpty() ? QStringLiteral("proces %1").arg(pid)
                              : QStringLiteral("proces %1 użytkownika %2").arg(pid).arg(user);
    }
    return QString();
}
