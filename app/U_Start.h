#pragma once
// The program's start-up order. VornMain (main.cpp) makes the application
// object, runs StartUp, then the event loop, then FinishRun.

#include <QStringList>

// Splash, main window (its creation reads the settings), the tool windows
// in their order, then the documents named on the command line. The main
// window is not shown yet: the caller shows it maximised.
void StartUp(const QStringList &Documents);

// Frees the windows StartUp made, the tool windows last to first (the
// turntable window puts the port back as it was).
void FinishRun();

// The document paths of the command line (argv after the application
// object took its own options out), each name kept byte for byte.
QStringList CommandLineDocuments(int argc, char **argv);

int VornMain(int argc, char **argv);
