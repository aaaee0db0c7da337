#pragma once
// The tool windows (generator, level meter, turntable, series editor) belong
// to the main window as the window manager sees it: transient for it, so
// they stay above it and its documents, are minimised and restored with it,
// and go under another program's window when that one is activated. Modal
// windows are transient for the window they are opened from, which puts them
// above the tool windows when they open. No window of the program stays
// above other programs.

#include <Qt>

class QWidget;

// A small frame with only a close button.
inline constexpr Qt::WindowFlags ToolWindowFlags =
    Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint;

// The main window the tool windows belong to, and the part of it they open
// over (its document area), so that they never cover its menus or tool bars.
void SetToolWindowOwner(QWidget *MainWindow, QWidget *DocumentArea);
// That main window, or null before it is set: a box a hidden tool window
// raises belongs over it.
QWidget *ToolWindowOwner();

// Makes Window one of the owner's tool windows. Its first showing puts it
// inside the top right of the document area, below or beside the tool
// windows already there; later showings put it where the user left it; it
// is always whole on the screen.
void KeepAsToolWindow(QWidget *Window);
