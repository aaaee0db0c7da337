#pragma once
// 1-pixel lines and ellipse outlines pixel by pixel, with the class library's
// rules: a line leaves out its end point whatever its direction, and a styled
// pen counts its pattern pixel by pixel along what it draws. Plain integer
// steps, so a picture is the same on every machine; the canvas draws bitmaps
// with them and leaves printers and metafiles to their own lines.

#include "base/GraphicsTypes.h"

#include <QRgb>

#include <cstddef>
#include <vector>

// Segment lengths of a styled pen in pixels, dash first: psDot is 3 on, 3
// off. Solid and clear pens have none.
struct TDashPattern {
    const int *Lengths = nullptr;
    int Count = 0;
};
TDashPattern DashPattern(TPenStyle Style);

// Where along its pattern a pen stands: one step per pixel drawn.
class TDashCounter {
public:
    explicit TDashCounter(TPenStyle Style);
    bool Solid() const { return m_pattern.Count == 0; }
    // Whether the next pixel is a dash (else a gap), and a step on.
    bool Next()
    {
        if (Solid())
            return true;
        const bool dash = (m_segment & 1) == 0;
        if (--m_left == 0) {
            m_segment = m_segment + 1 == m_pattern.Count ? 0 : m_segment + 1;
            m_left = m_pattern.Lengths[m_segment];
        }
        return dash;
    }

private:
    TDashPattern m_pattern;
    int m_segment = 0;
    int m_left = 0;
};

// The pixels of a 32-bit image, written directly; what lies outside is left
// out.
struct TPixelRows {
    QRgb *Bits = nullptr;
    std::ptrdiff_t Stride = 0; // pixels from one row to the next
    int Width = 0;
    int Height = 0;

    bool Contains(int x, int y) const
    {
        return unsigned(x) < unsigned(Width) && unsigned(y) < unsigned(Height);
    }
    void Put(int x, int y, QRgb c) const
    {
        if (Contains(x, y))
            Bits[y * Stride + x] = c;
    }
};

// Calls plot(x, y) for every pixel of the line from (x1, y1) to (x2, y2),
// the start first and the end left out; nothing when the two are one pixel.
template <class Plot> void WalkLine(int x1, int y1, int x2, int y2, Plot &&plot)
{
    // 64 bits, so that no coordinates overflow the steps.
    const long long dx = (long long)x2 - x1, dy = (long long)y2 - y1;
    const int sx = dx < 0 ? -1 : 1, sy = dy < 0 ? -1 : 1;
    const long long ax = dx < 0 ? -dx : dx, ay = dy < 0 ? -dy : dy;
    int x = x1, y = y1;
    long long e = 0;
    if (ax >= ay) {
        for (long long i = 0; i < ax; ++i) {
            plot(x, y);
            x += sx;
            e += 2 * ay;
            if (e > ax) {
                y += sy;
                e -= 2 * ax;
            }
        }
    } else {
        for (long long i = 0; i < ay; ++i) {
            plot(x, y);
            y += sy;
            e += 2 * ax;
            if (e > ay) {
                x += sx;
                e -= 2 * ay;
            }
        }
    }
}

// The ellipse boxes the walks below take: at least one pixel and at most
// 2^15 each way (so the error terms stay far inside 64 bits), and within
// 2^29 of the origin (so the box's sums stay inside 32 bits).
bool WalkableEllipse(const TRect &Box);

// The 1-pixel outline of the ellipse that fills the pixels Left .. Right - 1
// and Top .. Bottom - 1 of a walkable Box (else nothing): `quarter` receives
// its lower right quarter in order from the right end of the middle row down
// to the bottom, the other quarters being its mirror images about the box's
// middle lines.
void EllipseQuarter(const TRect &Box, std::vector<TPoint> &quarter);

// Calls plot(x, y) once for every pixel of that outline, clockwise on the
// screen from the right end of the middle row (the lower one of two), as a
// pen runs round it. From the quarter EllipseQuarter gave for Box.
template <class Plot>
void WalkEllipseQuarter(const TRect &Box, const std::vector<TPoint> &scratch, Plot &&plot)
{
    const std::size_t n = scratch.size();
    if (n == 0)
        return;
    // One pixel thin the outline is a line, drawn once.
    if (Box.Right - Box.Left == 1 || Box.Bottom - Box.Top == 1) {
        for (int y = Box.Top; y < Box.Bottom; ++y)
            for (int x = Box.Left; x < Box.Right; ++x)
                plot(x, y);
        return;
    }
    const int mx = Box.Left + Box.Right - 1, my = Box.Top + Box.Bottom - 1;
    // The lower right quarter, then its mirror images round the clock. A
    // pixel on a middle line is its own mirror image and drawn once.
    for (std::size_t i = 0; i < n; ++i)
        plot(scratch[i].X, scratch[i].Y);
    for (std::size_t i = n; i-- > 0;) {
        const TPoint p = scratch[i];
        if (mx - p.X != p.X)
            plot(mx - p.X, p.Y);
    }
    for (std::size_t i = 0; i < n; ++i) {
        const TPoint p = scratch[i];
        if (my - p.Y != p.Y)
            plot(mx - p.X, my - p.Y);
    }
    for (std::size_t i = n; i-- > 0;) {
        const TPoint p = scratch[i];
        if (mx - p.X != p.X && my - p.Y != p.Y)
            plot(p.X, my - p.Y);
    }
}

// The same, working out the quarter in scratch.
template <class Plot>
void WalkEllipse(const TRect &Box, std::vector<TPoint> &scratch, Plot &&plot)
{
    EllipseQuarter(Box, scratch);
    WalkEllipseQuarter(Box, scratch, plot);
}

// Calls fill(y, left, right) for every row of that ellipse with the pixels
// left .. right (both included) that its outline spans. From the quarter
// EllipseQuarter gave for Box.
template <class Fill>
void EllipseQuarterRows(const TRect &Box, const std::vector<TPoint> &scratch, Fill &&fill)
{
    const int mx = Box.Left + Box.Right - 1, my = Box.Top + Box.Bottom - 1;
    int row = 0;
    bool any = false;
    for (const TPoint &p : scratch) {
        // The first pixel of a row lies furthest out.
        if (any && p.Y == row)
            continue;
        any = true;
        row = p.Y;
        fill(p.Y, mx - p.X, p.X);
        if (my - p.Y != p.Y)
            fill(my - p.Y, mx - p.X, p.X);
    }
}

// The same, working out the quarter in scratch.
template <class Fill>
void EllipseRows(const TRect &Box, std::vector<TPoint> &scratch, Fill &&fill)
{
    EllipseQuarter(Box, scratch);
    EllipseQuarterRows(Box, scratch, fill);
}
