#include "chart/ScreenPoints.h"

#include "base/VectorSine.h"

#include <cmath>
#include <cstring>

// The vectors multiply where the one-point conversion divides (by the range
// and by 180), and fuse multiplies and adds (-ffp-contract=fast, see
// chart/CMakeLists.txt), so their radius and angle may differ from its own in
// the last bits; a pixel coordinate then moves by at most about
// r * (|a| + 1) * 1e-15, which the checks below keep far under the margin to
// a half. Every other pixel is the one-point conversion's own.

namespace {

using namespace vecmath;

constexpr double kPi = 3.14159265358979323846;
// Radii up to this, and radius times angle (in radians) up to kMaxSpread,
// keep every pixel within 1e-9 of where the one-point conversion puts it.
constexpr double kMaxRadius = 1e6;
constexpr double kMaxSpread = 1e6;
// A coordinate this close to a half might round the other way.
constexpr double kTieMargin = 1e-6;

using vi16 = std::int32_t __attribute__((vector_size(2 * kLanes * sizeof(std::int32_t))));

// How close v lies to a half, as a fraction of what is safe (below 1 is
// safe), with v rounded in `rounded`.
VORN_INLINE void TieCloseness(const vd &v, vd &rounded, vd &closeness)
{
    rounded = (v + kMagic) - kMagic;
    Abs(v - rounded, closeness);
    closeness = closeness * (1 / (0.5 - kTieMargin));
}

// Points [0, n) in groups of eight; returns where the groups end.
VORN_INLINE std::size_t VectorPoints(const TScreenScale &scale, const TLevelScale &exact,
                                     const TAngleLevel *points, std::size_t n, TPoint *out)
{
    const double min = scale.RadiusMin;
    const double range = std::fabs(double(scale.RadiusMax) - double(scale.RadiusMin));
    const double radius = scale.Radius;
    const double perRange = 1 / range;
    const double cx = scale.Center.X, cy = scale.Center.Y;
    const double towards = scale.RadiusMin > scale.RadiusMax ? -1.0 : 1.0;
    const vd zero = {};
    std::size_t i = 0;
    for (; i + kLanes <= n; i += kLanes) {
        vd lo, hi;
        std::memcpy(&lo, points + i, sizeof lo);
        std::memcpy(&hi, points + i + kLanes / 2, sizeof hi);
        const vd angle = __builtin_shufflevector(lo, hi, 0, 2, 4, 6, 8, 10, 12, 14);
        const vd level = __builtin_shufflevector(lo, hi, 1, 3, 5, 7, 9, 11, 13, 15);
        // Towards RadiusMax from RadiusMin; the far side of it is the centre.
        vd r;
        Max((level - min) * towards, zero, r);
        r = r * radius * perRange;
        const vd a = angle * (kPi / 180.0);
        vd sine, cosine;
        SinCos(a, sine, cosine);
        const vd x = cx + r * sine;
        const vd y = cy - r * cosine;
        // Below 1 everywhere: a finite angle the reduction takes, a radius
        // that keeps pixels exact, far from the clamp of RoundHalfEven, and
        // far from a half. NaN anywhere stays NaN, and NaN is not below 1.
        vd absA, absX, absY, rx, ry, tieX, tieY, worst, next;
        Abs(a, absA);
        Abs(x, absX);
        Abs(y, absY);
        Max(absA * (1 / kMaxArgument), r * (1 / kMaxRadius), worst);
        Max(worst, r * absA * (1 / kMaxSpread), worst);
        Max(absX, absY, next);
        Max(worst, next * 1e-7, worst);
        TieCloseness(x, rx, tieX);
        TieCloseness(y, ry, tieY);
        Max(tieX, tieY, next);
        Max(worst, next, worst);
        const vl fine = worst < 1.0;
        const vi ix = __builtin_convertvector(fine ? rx : zero, vi);
        const vi iy = __builtin_convertvector(fine ? ry : zero, vi);
        const vi16 xy = __builtin_shufflevector(ix, iy, 0, 8, 1, 9, 2, 10, 3, 11, 4, 12, 5, 13,
                                                6, 14, 7, 15);
        std::memcpy(static_cast<void *>(out + i), &xy, sizeof xy);
        if (!All(fine)) {
            for (int l = 0; l < kLanes; ++l) {
                if (!fine[l])
                    out[i + l] = exact.ToScreen(points[i + l].Angle, points[i + l].Level);
            }
        }
    }
    return i;
}

} // namespace

void LevelAnglesToScreen(const TScreenScale &scale, const TAngleLevel *points, std::size_t n,
                         TPoint *out)
{
    static_assert(sizeof(TAngleLevel) == 2 * sizeof(double), "points are two doubles");
    static_assert(sizeof(TPoint) == 2 * sizeof(std::int32_t), "screen points are two ints");
    const TLevelScale exact(scale.RadiusMin, scale.RadiusMax, scale.Radius, scale.Center);
    // TLevelScale's own scale.
    const bool degenerate = scale.RadiusMax == scale.RadiusMin || scale.Radius <= 0;
    std::size_t i = 0;
    if (!degenerate) {
        RunKernel([&]() VORN_LAMBDA_INLINE { i = VectorPoints(scale, exact, points, n, out); },
                  [] {});
    }
    for (; i < n; ++i)
        out[i] = exact.ToScreen(points[i].Angle, points[i].Level);
}
