#pragma once
// The program's start-up order. VornMain (main.cpp) makes the application
// object, runs StartUp, then the event loop, then FinishRun.

#include <QStringList>

// Splash, main window (its creation reads the settings), the tool windows
// in their order, the copies left by saves that did not end (the user
// decides about each), then the documents named on the command line. The main
// window is not shown yet: the caller shows it maximised.
void StartUp(const QStringList &Documents);

class QWidget;

// For each file a save in place left unfinished: Tak puts its old contents
// back from the copy, Nie removes the copy, Anuluj (and Escape) keeps it for
// the next start.
void OfferRecoveryCopies(QWidget *Owner);

// Frees the windows StartUp made, the tool windows last to first (the
// turntable window puts the port back as it was).
void FinishRun();

// The document paths of the command line (argv after the application
// object took its own options out), each name kept byte for byte.
QStringList CommandLineDocuments(int argc, char **argv);

int VornMain(int argc, char **argv);
