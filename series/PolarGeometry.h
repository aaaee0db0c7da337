#pragma once
// The chart's coordinate arithmetic: screen, chart-cartesian and polar
// coordinates, rounding to pixels, and the mapping between a series point
// (angle, level) and the screen for a given grid range and disc. Nothing here
// draws; the drawing routines built on it live with the chart.

#include "base/GraphicsTypes.h"

#include <cmath>
#include <cstddef>
#include <vector>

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

// ------------------------------------------------------ the outer circle
// Where a series runs inside the outer circle is worked out in the chart
// plane with the circle of RadiusMax as the unit, before any screen: the
// screen, the printer and the metafiles all cut a line at the same place of
// it, and no pixel rounding moves a cut.

struct TAngleLevel;

// A grid's level range as distances from the centre: RadiusMin at the
// centre, RadiusMax on the outer circle at distance 1.
class TLevelRange {
public:
    TLevelRange(int RadiusMin, int RadiusMax);

    // The point lies outside the outer circle: a finite angle and a finite
    // level past RadiusMax.
    bool Beyond(double Angle, double Level) const
    {
        return PastMax(Level) && std::isfinite(Level) && std::isfinite(Angle);
    }
    // The level lies past RadiusMax (infinite levels too).
    bool PastMax(double Level) const { return Level > m_above || Level < m_below; }
    // Some level of points[0 .. n) may lie past RadiusMax: true whenever one
    // does (and for some levels that do not), in a loop the compiler
    // vectorises.
    bool MayBePastMax(const TAngleLevel *points, std::size_t n) const;
    // The point in the chart plane in radii of the outer circle. A level on
    // the far side of RadiusMin lies at the centre, as does a point without a
    // finite angle or level, and every point of a zero range.
    TCartesian Place(double Angle, double Level) const;

private:
    double m_min;
    double m_range;
    bool m_reversed;
    // A level above m_above or below m_below is past RadiusMax.
    double m_above;
    double m_below;
};

// The part of the segment from a to b inside the unit circle around the
// centre, as its two ends in the direction a to b (a and b themselves where
// they lie inside); false when the segment does not pass through the disc.
// A segment that only touches the circle, and one without length, do not.
bool SegmentInsideUnitCircle(TCartesian a, TCartesian b, TCartesian &from, TCartesian &to);

// A stretch of a series' line inside the outer circle: the points
// [First, Last) lie inside or on it; the line comes in across the circle at
// Entry just before First when Enters, and goes out at Exit just after
// Last - 1 when Leaves. A chord between two points beyond the circle is a
// stretch without points (First == Last) that enters and leaves.
struct TInsideStretch {
    std::size_t First = 0;
    std::size_t Last = 0;
    bool Enters = false;
    bool Leaves = false;
    TCartesian Entry;
    TCartesian Exit;
};

// The stretches of the open line through points[0 .. n) that lie inside the
// outer circle of `range`, in the line's order; the whole line is one
// stretch when no point lies beyond the circle.
void InsideStretches(const TLevelRange &range, const TAngleLevel *points, std::size_t n,
                     std::vector<TInsideStretch> &stretches);

// A point of the chart plane in radii of the outer circle, on a screen whose
// outer circle has `radius` pixels around `center`, rounded.
TPoint PlaneToScreenPoint(TPoint center, int radius, TCartesian c);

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
