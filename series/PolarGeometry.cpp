#include "series/PolarGeometry.h"

#include "series/Series.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace {

constexpr double kPi = 3.14159265358979323846;

} // namespace

TScreenPointF CartesianToScreen(TPoint center, TCartesian c)
{
    return {center.X + c.y, center.Y - c.x};
}

TCartesian ScreenToCartesian(TPoint center, TScreenPointF s)
{
    return {center.Y - s.Y, s.X - center.X};
}

TPolarCoord CartesianToPolar(TCartesian c)
{
    TPolarCoord p;
    p.Radius = std::sqrt(c.x * c.x + c.y * c.y);
    p.Angle = (c.x == 0 && c.y == 0) ? 0.0 : std::atan2(c.y, c.x) * 180.0 / kPi;
    return p;
}

TCartesian PolarToCartesian(TPolarCoord p)
{
    const double a = p.Angle * kPi / 180.0;
    return {p.Radius * std::cos(a), p.Radius * std::sin(a)};
}

TPoint PolarToScreenPoint(TPoint center, double r, double angle)
{
    const TScreenPointF s = CartesianToScreen(center, PolarToCartesian({r, angle}));
    return TPoint(RoundHalfEven(s.X), RoundHalfEven(s.Y));
}

TLevelRange::TLevelRange(int RadiusMin, int RadiusMax)
    : m_min(RadiusMin), m_range(std::fabs(double(RadiusMax) - double(RadiusMin))),
      m_reversed(RadiusMin > RadiusMax)
{
    constexpr double inf = std::numeric_limits<double>::infinity();
    // A zero range has every point at the centre.
    m_above = m_range == 0 || m_reversed ? inf : double(RadiusMax);
    m_below = m_range == 0 || !m_reversed ? -inf : double(RadiusMax);
}

namespace {

// 1 when d is above zero, also for NaN without its sign bit and for -0.
inline std::uint64_t aboveZero(double d)
{
    std::uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    return ~(bits - 1) >> 63;
}

} // namespace

bool TLevelRange::MayBePastMax(const TAngleLevel *points, std::size_t n) const
{
    // Without comparisons, which the baseline vector unit cannot fold into
    // an integer; a difference of two doubles is above zero exactly when the
    // first is the larger.
    std::uint64_t past = 0;
    for (std::size_t i = 0; i < n; ++i)
        past |= aboveZero(points[i].Level - m_above) | aboveZero(m_below - points[i].Level);
    return past != 0;
}

TCartesian TLevelRange::Place(double Angle, double Level) const
{
    if (m_range == 0 || !std::isfinite(Angle) || !std::isfinite(Level))
        return {};
    const double towardsMax = m_reversed ? m_min - Level : Level - m_min;
    if (!(towardsMax > 0))
        return {};
    return PolarToCartesian({towardsMax / m_range, Angle});
}

bool SegmentInsideUnitCircle(TCartesian a, TCartesian b, TCartesian &from, TCartesian &to)
{
    // Along the line's unit direction, from the point q where it comes
    // closest to the centre: the circle spans -half .. half, the segment
    // its two ends. The direction goes through the length and q is found
    // from the nearer end, so a far end neither overflows nor costs the
    // near one its precision.
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double length = std::hypot(dx, dy);
    if (!(length > 0) || !std::isfinite(length))
        return false;
    const double ux = dx / length, uy = dy / length;
    const TCartesian &nearer = std::hypot(a.x, a.y) <= std::hypot(b.x, b.y) ? a : b;
    const double along = -(nearer.x * ux + nearer.y * uy);
    const double qx = nearer.x + along * ux, qy = nearer.y + along * uy;
    const double halfSquared = 1 - (qx * qx + qy * qy);
    if (!(halfSquared > 0))
        return false;
    const double half = std::sqrt(halfSquared);
    const double sa = (a.x - qx) * ux + (a.y - qy) * uy;
    const double sb = (b.x - qx) * ux + (b.y - qy) * uy;
    const double s0 = std::max(sa, -half), s1 = std::min(sb, half);
    if (!(s0 < s1))
        return false;
    from = s0 == sa ? a : TCartesian{qx + s0 * ux, qy + s0 * uy};
    to = s1 == sb ? b : TCartesian{qx + s1 * ux, qy + s1 * uy};
    return true;
}

namespace {

// The first point of [i, n) beyond the circle, or n. Blocks are first
// looked at without a branch, so the common case of a line wholly inside
// costs a comparison a point.
std::size_t nextBeyond(const TLevelRange &range, const TAngleLevel *points, std::size_t i,
                       std::size_t n)
{
    constexpr std::size_t kBlock = 256;
    while (i < n) {
        const std::size_t end = std::min(n, i + kBlock);
        if (range.MayBePastMax(points + i, end - i)) {
            for (; i < end; ++i)
                if (range.Beyond(points[i].Angle, points[i].Level))
                    return i;
        }
        i = end;
    }
    return n;
}

} // namespace

void InsideStretches(const TLevelRange &range, const TAngleLevel *points, std::size_t n,
                     std::vector<TInsideStretch> &stretches)
{
    stretches.clear();
    const auto place = [&](std::size_t k) { return range.Place(points[k].Angle, points[k].Level); };
    TCartesian unused;
    // The stretch being walked runs from stretch.First up to the point `out`
    // beyond the circle, when `inside`.
    TInsideStretch stretch;
    std::size_t out = nextBeyond(range, points, 0, n);
    bool inside = out > 0;
    while (out < n) {
        TCartesian beyond = place(out);
        if (inside) {
            // The line leaves between out - 1 and out.
            stretch.Last = out;
            stretch.Leaves = SegmentInsideUnitCircle(place(out - 1), beyond, unused, stretch.Exit);
            stretches.push_back(stretch);
        }
        // Between two points beyond, the line may cut a chord through the disc.
        std::size_t back = out + 1;
        for (; back < n && range.Beyond(points[back].Angle, points[back].Level); ++back) {
            const TCartesian next = place(back);
            TInsideStretch chord;
            if (SegmentInsideUnitCircle(beyond, next, chord.Entry, chord.Exit)) {
                chord.First = chord.Last = back;
                chord.Enters = chord.Leaves = true;
                stretches.push_back(chord);
            }
            beyond = next;
        }
        if (back == n)
            return;
        // The line comes back in between back - 1 and back.
        stretch = TInsideStretch();
        stretch.First = back;
        stretch.Enters = SegmentInsideUnitCircle(beyond, place(back), stretch.Entry, unused);
        inside = true;
        out = nextBeyond(range, points, back + 1, n);
    }
    if (n > 0) {
        stretch.Last = n;
        stretches.push_back(stretch);
    }
}

TPoint PlaneToScreenPoint(TPoint center, int radius, TCartesian c)
{
    const TScreenPointF s = CartesianToScreen(center, {c.x * radius, c.y * radius});
    return TPoint(RoundHalfEven(s.X), RoundHalfEven(s.Y));
}

TLevelScale::TLevelScale(int RadiusMin, int RadiusMax, int Radius, TPoint Center)
    : m_min(RadiusMin), m_range(std::fabs(double(RadiusMax) - double(RadiusMin))),
      m_reversed(RadiusMin > RadiusMax), m_radius(Radius), m_center(Center)
{
    // A zero range or a collapsed disc has no scale.
    m_degenerate = m_range == 0 || m_radius <= 0;
}

double TLevelScale::radiusOf(double Angle, double Level) const
{
    if (m_degenerate || !std::isfinite(Angle))
        return std::numeric_limits<double>::quiet_NaN();
    // Mirroring a level below the minimum would show it as a higher one.
    const double towardsMax = m_reversed ? m_min - Level : Level - m_min;
    return (towardsMax > 0 ? towardsMax : 0) * m_radius / m_range;
}

TPoint TLevelScale::ToScreen(double Angle, double Level) const
{
    const TScreenPointF s = ToScreenF(Angle, Level);
    return TPoint(RoundHalfEven(s.X), RoundHalfEven(s.Y));
}

TScreenPointF TLevelScale::ToScreenF(double Angle, double Level) const
{
    const double r = radiusOf(Angle, Level);
    if (!std::isfinite(r))
        return {double(m_center.X), double(m_center.Y)};
    // The arithmetic of PolarToScreenPoint, inlined for the series loops.
    const double a = Angle * kPi / 180.0;
    return {double(m_center.X) + r * std::sin(a), double(m_center.Y) - r * std::cos(a)};
}

TPolarCoord TLevelScale::ToLevelAngle(int X, int Y) const
{
    const TPolarCoord p = CartesianToPolar(ScreenToCartesian(m_center, {double(X), double(Y)}));
    TPolarCoord result;
    result.Angle = p.Angle;
    if (m_radius == 0)
        result.Radius = m_min;
    else if (!m_reversed)
        result.Radius = m_min + m_range * p.Radius / m_radius;
    else
        result.Radius = m_min - m_range * p.Radius / m_radius;
    return result;
}
