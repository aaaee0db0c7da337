#pragma once
// The chart's coordinate arithmetic: screen, chart-cartesian and polar
// coordinates, rounding to pixels, and the mapping between a series point
// (angle, level) and the screen for a given grid range and disc. Nothing here
// draws; the drawing routines built on it live with the chart.

#include "base/GraphicsTypes.h"

struct TPolarCoord {
    double Radius = 0;
    double Angle = 0;
};

// Chart-cartesian: x towards the top, y towards the right, origin at the centre.
struct TCartesian {
    double x = 0;
    double y = 0;
};

struct TScreenPointF {
    double X = 0;
    double Y = 0;
};

// Nearest integer, halves to even; NaN gives 0 and far values are held to
// +-1e8, beyond every device.
inline int RoundHalfEven(double v)
{
    if (!(v == v))
        return 0;
    if (v > 1.0e8)
        v = 1.0e8;
    else if (v < -1.0e8)
        v = -1.0e8;
    // Adding and removing 1.5 * 2^52 rounds in the default rounding mode,
    // which takes halves to even.
    const double shifted = v + 6755399441055744.0;
    return int(shifted - 6755399441055744.0);
}

TScreenPointF CartesianToScreen(TPoint center, TCartesian c);
TCartesian ScreenToCartesian(TPoint center, TScreenPointF s);
TPolarCoord CartesianToPolar(TCartesian c);
TCartesian PolarToCartesian(TPolarCoord p);
// The rounded screen point at polar (r, angle) around center.
TPoint PolarToScreenPoint(TPoint center, double r, double angle);

// The part of the segment a-b inside the circle of radius r around c, as its
// two ends in the direction a to b; false when the segment misses the disc.
bool ClipToDisc(TScreenPointF a, TScreenPointF b, TScreenPointF c, double r, TScreenPointF &from,
                TScreenPointF &to);

// Series points to screen points and back, for a grid from RadiusMin to
// RadiusMax drawn as a disc of Radius pixels around Center. The scale is
// worked out once, so a whole series converts cheaply.
class TLevelScale {
public:
    TLevelScale(int RadiusMin, int RadiusMax, int Radius, TPoint Center);

    // The distance from the centre is how far Level lies from RadiusMin
    // towards RadiusMax, scaled to the disc. A level on the far side of
    // RadiusMin lies at the centre, as does a point with a level or an angle
    // that is not finite, and every point of a zero range or a collapsed disc.
    // A level past RadiusMax lies outside the disc.
    TPoint ToScreen(double Angle, double Level) const;
    // The same point before rounding.
    TScreenPointF ToScreenF(double Angle, double Level) const;
    // The point lies outside the disc: its level is past RadiusMax.
    bool Beyond(double Angle, double Level) const;
    // The level (in Radius) and the angle under a screen point. A collapsed
    // disc gives RadiusMin everywhere.
    TPolarCoord ToLevelAngle(int X, int Y) const;

private:
    // The distance from the centre in pixels; not finite for a point that
    // lies at the centre for want of a place.
    double radiusOf(double Angle, double Level) const;

    double m_min;
    double m_range;
    bool m_reversed;
    int m_radius;
    TPoint m_center;
    bool m_degenerate;
};
