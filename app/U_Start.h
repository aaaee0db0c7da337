#pragma once
// The program's start-up order. VornMain (main.cpp) makes the application
// object, runs StartUp, then the event loop, then FinishRun.

#include <QStringList>

#include <functional>

// Splash, main window (its creation reads the settings), the generator and
// the meter; then the main window is shown (maximised, or as ShowMainWindow
// does it), so that every box of the start comes over it: the turntable
// window's (it opens the port) and the series editor, the copies left by
// saves that did not end (the user decides about each), the documents named
// on the command line, and an empty document when none of them opened.
void StartUp(const QStringList &Documents, const std::function<void()> &ShowMainWindow = {});

class QWidget;

// For each file a save in place left unfinished: Tak puts its old contents
// back from the copy and says so, Nie removes the copy, Anuluj (and Escape)
// keeps it for the next start and says that the file may be incomplete.
// The paths stand on lines of their own.
void OfferRecoveryCopies(QWidget *Owner);

// Frees the windows StartUp made, the tool windows last to first (the
// turntable window puts the port back as it was).
void FinishRun();

// The document paths of the command line (argv after the application
// object took its own options out), each name kept byte for byte.
QStringList CommandLineDocuments(int argc, char **argv);

int VornMain(int argc, char **argv);
