#pragma once
// Opens a file in the program the desktop chooses for it (the manual in the
// user's browser): xdg-open, or GLib's "gio open" where xdg-utils are not
// installed.
//
// The opener runs without the caller waiting for it; when Parent goes first
// it is ended, and nothing is reported. OnFailure gets the reason, in Polish, when no opener is
// installed (at once), when it cannot be started, or when it exits with an
// error, which is how xdg-open says that nothing could show the file.

#include <QString>

#include <functional>

class QObject;

void openWithDesktop(const QString &Path, QObject *Parent, std::function<void(const QString &Reason)> OnFailure);
