#include "series/PolarGeometry.h"

#include <cmath>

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

TLevelScale::TLevelScale(int RadiusMin, int RadiusMax, int Radius, TPoint Center)
    : m_min(RadiusMin), m_range(std::fabs(double(RadiusMax) - double(RadiusMin))),
      m_reversed(RadiusMin > RadiusMax), m_radius(Radius), m_center(Center)
{
    // A zero range or a collapsed disc has no scale.
    m_degenerate = m_range == 0 || m_radius <= 0;
}

TPoint TLevelScale::ToScreen(double Angle, double Level) const
{
    if (m_degenerate || !std::isfinite(Angle))
        return m_center;
    const double r = std::fabs(Level - m_min) * m_radius / m_range;
    if (!std::isfinite(r))
        return m_center;
    // The arithmetic of PolarToScreenPoint, inlined for the series loops.
    const double a = Angle * kPi / 180.0;
    const double x = double(m_center.X) + r * std::sin(a);
    const double y = double(m_center.Y) - r * std::cos(a);
    return TPoint(RoundHalfEven(x), RoundHalfEven(y));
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
