#pragma once
// The program's private window messages (see WindowMessage.h for delivery).

#include "widgets/WindowMessage.h"

// The table passed an angle marker, or has come home (to the main window).
constexpr unsigned WM_TABLEMARKER = WM_USER + 101;
// A captured buffer waits for the level meter (the meter's own).
constexpr unsigned WM_BUFFERFILLED = WM_USER + 102;
// From the turntable controller to the measurement dialog during a sweep.
constexpr unsigned WM_SCANSTART = WM_USER + 103;
constexpr unsigned WM_SCANEND = WM_USER + 104;
constexpr unsigned WM_ATSTART = WM_USER + 105;
constexpr unsigned WM_SCANPROGRESS = WM_USER + 106;
// Sent to every window when the main window closes.
constexpr unsigned WM_STOPREQUEST = WM_USER + 107;
