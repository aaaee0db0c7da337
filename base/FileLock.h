#pragma once
// An exclusive lock on an open file that gives up: a program that holds it
// for ever (stopped, or hung) must not freeze the one waiting for it.

#include <QString>

// Takes flock(LOCK_EX) on fd, trying until waitMs have passed (0: once).
// Returns 0, or the errno that stopped it (EWOULDBLOCK when the wait ran out).
int lockFileWithin(int fd, int waitMs);

// Takes flock(LOCK_EX) on fd, a file just created as `name` in the folder
// open as dirFd, waiting as long as it takes. False when the name no longer
// leads to it: a clean-up that removes unlocked files of its kind took it in
// the moment before the lock. True where the file system has no locks.
bool lockCreatedFile(int dirFd, const QByteArray &name, int fd);

// Who holds a flock on the file open as fd, as the system lists it in
// /proc/locks: "proces 1234 użytkownika jan" (the user where the process
// can be seen, else the process alone), or empty when nobody can be found.
QString lockHolderText(int fd);
