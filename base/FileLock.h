#pragma once
// An exclusive lock on an open file that gives up: a program that holds it
// for ever (stopped, or hung) must not freeze the one waiting for it.

// Takes flock(LOCK_EX) on fd, trying until waitMs have passed (0: once).
// Returns 0, or the errno that stopped it (EWOULDBLOCK when the wait ran out).
int lockFileWithin(int fd, int waitMs);
