#include "series/PolarGeometry.h"

#include <algorithm>
#include <cmath>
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

bool ClipToDisc(TScreenPointF a, TScreenPointF b, TScreenPointF c, double r, TScreenPointF &from,
                TScreenPointF &to)
{
    // Along the unit direction from a, where the line comes closest to c,
    // and how far either side of that it runs inside the circle.
    const double dx = b.X - a.X, dy = b.Y - a.Y;
    const double length = std::hypot(dx, dy);
    if (!(length > 0) || !std::isfinite(length))
        return false;
    const double ux = dx / length, uy = dy / length;
    const double px = a.X - c.X, py = a.Y - c.Y;
    const double closest = -(px * ux + py * uy);
    const double qx = px + closest * ux, qy = py + closest * uy;
    const double miss = r * r - (qx * qx + qy * qy);
    if (!(miss >= 0))
        return false;
    const double half = std::sqrt(miss);
    const double s0 = std::max(0.0, closest - half), s1 = std::min(length, closest + half);
    if (!(s0 <= s1))
        return false;
    from = {a.X + s0 * ux, a.Y + s0 * uy};
    to = {a.X + s1 * ux, a.Y + s1 * uy};
    return true;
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

bool TLevelScale::Beyond(double Angle, double Level) const
{
    const double r = radiusOf(Angle, Level);
    return std::isfinite(r) && r > m_radius;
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
