/*
 * Holds the pattern tables behind DashPattern and TDashCounter, and the midpoint walk that fills a
 * caller's vector with the lower right quarter of an ellipse outline. The header's templates
 * mirror that quarter into a whole outline or into rows.
 */
#include "platform/canvas/ThinRaster.h"

TDashPattern DashPattern(TPenStyle Style)
{
    // Static, so the pointers each TDashPattern holds stay valid for the whole run.
    static const int dash[] = {18, 6}, dot[] = {3, 3}, dashDot[] = {9, 6, 3, 6},
                     dashDotDot[] = {9, 3, 3, 3, 3, 3};
    switch (Style) {
    case psDash: return {dash, 2};
    case psDot: return {dot, 2};
    case psDashDot: return {dashDot, 4};
    case psDashDotDot: return {dashDotDot, 6};
    default: return {};
    }
}

TDashCounter::TDashCounter(TPenStyle Style) : m_pattern(DashPattern(Style))
{
    // A solid pen leaves m_left at 0, which Next never reads.
    if (m_pattern.Count > 0)
        m_left = m_pattern.Lengths[0];
}

bool WalkableEllipse(const TRect &Box)
{
    constexpr long long kMaxSide = 1 << 15, kFar = 1 << 29;
    const long long w = (long long)Box.Right - Box.Left, h = (long long)Box.Bottom - Box.Top;
    return w >= 1 && h >= 1 && w <= kMaxSide && h <= kMaxSide && Box.Left >= -kFar
        && Box.Right <= kFar && Box.Top >= -kFar && Box.Bottom <= kFar;
}

void EllipseQuarter(const TRect &Box, std::vector<TPoint> &quarter)
{
    quarter.clear();
    if (!WalkableEllipse(Box))
        return;
    const long long w = (long long)Box.Right - Box.Left, h = (long long)Box.Bottom - Box.Top;
    // Zingl's midpoint ellipse in a box of pixels (a, b the diameters less
    // one), walking the lower right quarter from the middle row outwards.
    long long a = w - 1, b = h - 1;
    // An even height (odd b) has two middle rows: in a box 4 high, down starts one row below up.
    const long long twoMiddleRows = b & 1;
    long long dx = 4 * (1 - a) * b * b, dy = 4 * (twoMiddleRows + 1) * a * a;
    long long err = dx + dy + twoMiddleRows * a * a;
    int left = Box.Left, right = Box.Left + int(a);
    int down = Box.Top + int((b + 1) / 2);
    int up = down - int(twoMiddleRows);
    const long long stepY = 8 * a * a, stepX = 8 * b * b;
    auto put = [&](int x, int y) {
        if (quarter.empty() || quarter.back().X != x || quarter.back().Y != y)
            quarter.emplace_back(x, y);
    };
    do {
        put(right, down);
        const long long e2 = 2 * err;
        if (e2 <= dy) {
            ++down;
            --up;
            err += dy += stepY;
        }
        if (e2 >= dx || 2 * err > dy) {
            ++left;
            --right;
            err += dx += stepX;
        }
    } while (left <= right);
    // A very narrow ellipse leaves the loop above its bottom row: the rest
    // runs straight down.
    while (down - up <= b) {
        put(right + 1, down);
        ++down;
        --up;
    }
}
