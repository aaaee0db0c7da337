#pragma once
// An exclusive lock on an open file that gives up: a program that holds it
// for ever (stopped, or hung) must not freeze the one waiting for it.

#include <QString>

// Takes flock(LOCK_EX) on fd, trying until waitMs have passed (0: once).
// Returns 0, or the errno that stopped it (EWOULDBLOCK when the wait ran out).
int lockFileWithin(int fd, int waitMs);

// Our hidden files are named "<prefix><random base-36 number><suffix>", held
// locked (flock) while they are ours, so a clean-up can tell a killed
// writer's file from a live one's.
QByteArray RandomFileName(const QByteArray &prefix, const QByteArray &suffix);
// Creates such a file, 0600, in the folder open as dirFd and locks it before
// a clean-up could take it. Returns its descriptor and its name in *name, or
// -1 with the errno that stopped it (EEXIST when no free name was found).
int createLockedFile(int dirFd, const QByteArray &prefix, const QByteArray &suffix, QByteArray *name);
// Removes the files of ours named so in the folder open as dirFd that nobody
// holds locked: what killed writers left.
void removeUnlockedFiles(int dirFd, const QByteArray &prefix, const QByteArray &suffix);

// Who holds a flock on the file open as fd, as the system lists it in
// /proc/locks: "proces 1234 użytkownika jan" (the user where the process
// can be seen, else the process alone), or empty when nobody can be found.
QString lockHolderText(int fd);
