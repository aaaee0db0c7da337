/*
 * Turns millimetre margins into device pixels and splits a page into one to four chart rectangles.
 * PageChartRect first shrinks the page by the margins. It then cuts what is left into halves,
 * thirds or a two-by-two grid, with a one-millimetre gap on each side of every cut. Two or three
 * charts are stacked in portrait and set side by side otherwise.
 */
#include "printing/U_PageLayout.h"

#include <limits>

namespace {

// Margins are not validated; absurd ones must give absurd rectangles, not
// overflow, so the sums run in 64 bits and end held to 32.
int clampInt(long long v)
{
    if (v > std::numeric_limits<int>::max())
        return std::numeric_limits<int>::max();
    if (v < std::numeric_limits<int>::min())
        return std::numeric_limits<int>::min();
    return int(v);
}

// Clamps each edge on its own; margins larger than the page give a rectangle whose right lies left
// of its left, not an error.
TRect rect(long long l, long long t, long long r, long long b)
{
    return TRect(clampInt(l), clampInt(t), clampInt(r), clampInt(b));
}

} // namespace

int PageMMToPixels(int pixelsPerInch, int mm)
{
    // mm * ppi / 25.4 == mm * ppi * 10 / 254; 10 * mm * ppi is even and 127
    // odd, so the quotient never ends in exactly one half.
    const long long n = 10LL * mm * pixelsPerInch;
    const long long q = n / 254;
    const long long r = n % 254;
    long long v = q;
    // Rounds half away from zero: C++ division truncates toward zero, so a large negative
    // remainder steps down. E.g. 10 mm at 300 ppi: n = 30000, q = 118, r = 28, so the result is
    // 118.
    if (2 * r > 254)
        ++v;
    else if (2 * r < -254)
        --v;
    return clampInt(v);
}

TRect PageChartRect(int pixelsPerInch, int Index, std::uint8_t Count, TRect Page, bool Example,
                    const TPageMargins &margins, bool portrait)
{
    // G is the half-gap; at 300 ppi 1 mm gives n = 3000, r = 206, rounded up to 12 pixels.
    long long G = PageMMToPixels(pixelsPerInch, 1);
    long long mL = PageMMToPixels(pixelsPerInch, margins.Left);
    long long mT = PageMMToPixels(pixelsPerInch, margins.Top);
    long long mR = PageMMToPixels(pixelsPerInch, margins.Right);
    long long mB = PageMMToPixels(pixelsPerInch, margins.Bottom);
    if (Example) {
        // The preview fixes margins at 2 pixels and the half-gap at 1, whatever the resolution and
        // margins passed.
        G = 1;
        mL = mT = mR = mB = 2;
    }

    const long long x1 = Page.Left + mL;
    const long long y1 = Page.Top + mT;
    const long long x2 = Page.Right - mR;
    const long long y2 = Page.Bottom - mB;
    const long long W = x2 - x1;
    const long long H = y2 - y1;
    const long long mx = x1 + W / 2;
    const long long my = y1 + H / 2;
    // Doubled before the division, so the thirds truncate once.
    const long long xThird = x1 + W / 3;
    const long long xTwoThirds = x1 + (2 * W) / 3;
    // E.g. H = 100 from y1 = 0 gives cuts at 33 and 66.
    const long long yThird = y1 + H / 3;
    const long long yTwoThirds = y1 + (2 * H) / 3;

    // Index counts from 1; 0 or anything past Count gives the default TRect.
    if (Index < 1 || Index > int(Count))
        return TRect();

    switch (Count) {
    case 1:
        return rect(x1, y1, x2, y2);
    case 2:
        if (portrait)
            return Index == 1 ? rect(x1, y1, x2, my - G) : rect(x1, my + G, x2, y2);
        return Index == 1 ? rect(x1, y1, mx - G, y2) : rect(mx + G, y1, x2, y2);
    case 3:
        if (portrait) {
            switch (Index) {
            case 1: return rect(x1, y1, x2, yThird - G);
            case 2: return rect(x1, yThird + G, x2, yTwoThirds - G);
            default: return rect(x1, yTwoThirds + G, x2, y2);
            }
        }
        switch (Index) {
        case 1: return rect(x1, y1, xThird - G, y2);
        case 2: return rect(xThird + G, y1, xTwoThirds - G, y2);
        default: return rect(xTwoThirds + G, y1, x2, y2);
        }
    case 4:
        // Four charts are always a two-by-two grid numbered row by row, whatever the orientation.
        switch (Index) {
        case 1: return rect(x1, y1, mx - G, my - G);
        case 2: return rect(mx + G, y1, x2, my - G);
        case 3: return rect(x1, my + G, mx - G, y2);
        default: return rect(mx + G, my + G, x2, y2);
        }
    default:
        return TRect();
    }
}
