#include "base/FileLock.h"

#include <QDeadlineTimer>
#include <QThread>

#include <cerrno>

#include <sys/file.h>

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
