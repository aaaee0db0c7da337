#pragma once
// Where the charts of one printed page go: up to four charts between the
// page margins, one millimetre apart from each dividing line. Pure integer
// arithmetic on device pixels, shared by printing, the preview and the
// dialog's miniature page.

#include "platform/canvas/Graphics.h"

#include <cstdint>

// The four page margins in whole millimetres.
struct TPageMargins {
    int Left = 10;
    int Top = 10;
    int Right = 10;
    int Bottom = 10;
};

// Millimetres to device pixels: Round(mm * ppi / 25.4), the product formed in
// integers (the chart's conversion, without needing a canvas).
int PageMMToPixels(int pixelsPerInch, int mm);

// The rectangle of chart Index (1-based) of a page laid out for Count charts.
// Count 0, Count above 4 and an Index outside 1..Count give the zero
// rectangle; nothing else is checked, so margins that leave no room give
// empty or inverted rectangles as computed. Example (the dialog's miniature)
// uses a 1-pixel gap and 2-pixel margins whatever the margins and resolution.
TRect PageChartRect(int pixelsPerInch, int Index, std::uint8_t Count, TRect Page, bool Example,
                    const TPageMargins &margins, bool portrait);
