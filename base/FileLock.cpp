#include "base/FileLock.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QFile>
#include <QList>
#include <QThread>

#include <cerrno>

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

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

bool lockCreatedFile(int dirFd, const QByteArray &name, int fd)
{
    while (::flock(fd, LOCK_EX) < 0) {
        if (errno != EINTR)
            return true; // a file system without locks: nothing to wait for
    }
    struct stat own, there;
    return ::fstat(fd, &own) == 0 && ::fstatat(dirFd, name.constData(), &there, AT_SYMLINK_NOFOLLOW) == 0
           && own.st_dev == there.st_dev && own.st_ino == there.st_ino;
}

namespace {

// The name of the user owning process pid, or their number; empty when the
// process cannot be seen.
QString processUser(qint64 pid)
{
    struct stat st;
    if (::stat(QByteArray("/proc/" + QByteArray::number(pid)).constData(), &st) < 0)
        return QString();
    struct passwd entry;
    struct passwd *found = nullptr;
    char buffer[4096];
    if (::getpwuid_r(st.st_uid, &entry, buffer, sizeof buffer, &found) == 0 && found)
        return QString::fromLocal8Bit(found->pw_name);
    return QString::number(st.st_uid);
}

} // namespace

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
    const QByteArray file = hex2(major(st.st_dev)) + ':' + hex2(minor(st.st_dev)) + ':' +
                            QByteArray::number(static_cast<qulonglong>(st.st_ino));
    for (const QByteArray &line : locks.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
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
