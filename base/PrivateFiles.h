#pragma once
// Files of this user's own. A fixed name in a folder others can write (the
// system's temporary folder) is an invitation to anyone on the machine: a
// link planted there would have us write wherever it points, a file created
// there by another user would receive our data. So working files live in a
// folder of the user's own, and a file we create is private from its first
// byte and never reached through a link.

#include <QString>

// $XDG_CACHE_HOME/vorn, or ~/.cache/vorn where that variable is unset or
// not an absolute path (both as bytes, base/FileNames.h).
QString ProgramCacheFolder();
// Opens that folder (creating what is missing of it 0700, when asked) and
// makes sure it is the user's own and, unless only looked into, closed to
// everyone else. Returns its descriptor, or -1 with the reason in *error.
int openProgramCacheFolder(bool create, QString *error, bool lookOnly = false);

// Creates the folder and any missing folder above it with the given mode
// (less the umask). An existing folder is left as it is. On failure returns
// false with the reason in *error.
bool makeFolders(const QString &path, unsigned mode, QString *error);
// The same, the folders created private (0700).
bool makePrivateFolder(const QString &path, QString *error);
// The missing folders a file at filePath needs (none for a bare name).
bool makeFoldersFor(const QString &filePath, unsigned mode, QString *error);

// Creates path empty for writing, readable and writable by this user alone
// (0600). A regular file of ours already there is replaced (or, in a folder
// that does not let us replace it, emptied in place and made private, unless
// it has other names: their contents are never touched); a link, anything
// but a regular file, or a file of another user is refused and left as it is. Returns the descriptor (close-on-exec), or -1 with the
// reason in *error.
int createPrivateFile(const QString &path, QString *error);
