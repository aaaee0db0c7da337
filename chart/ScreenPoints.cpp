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
// Radius times one more than the angle (in radians) up to this keeps every
// pixel within 1e-9 of where the one-point conversion puts it.
constexpr double kMaxSpread = 1e6;
// With a centre this close to the origin, such radii stay far from the
// clamp of RoundHalfEven.
constexpr double kMaxCentre = 9e6;
// A coordinate this close to a half might round the other way.
constexpr double kTieMargin = 1e-6;

using vu = std::uint64_t __attribute__((vector_size(kLanes * sizeof(std::uint64_t))));

// The checks below neither compare nor select vectors: a 512-bit comparison
// on a 256-bit unit is taken apart lane by lane by some compilers.

// 1 in each lane where v, not negative, lies below 1, else 0 (also for
// NaN): below 1 the bits of a double are below those of 1.0.
VORN_INLINE void BelowOne(const vd &v, vu &below)
{
    constexpr std::uint64_t kOne = 0x3FF0000000000000;
    below = (vu(v) - kOne) >> 63;
}

// How close v lies to a half, as a fraction of what is safe (below 1 is
// safe), with v rounded in `rounded`.
VORN_INLINE void TieCloseness(const vd &v, vd &rounded, vd &closeness)
{
    rounded = (v + kMagic) - kMagic;
    Abs(v - rounded, closeness);
    closeness = closeness * (1 / (0.5 - kTieMargin));
}

// Every lane of v is 1.
VORN_INLINE bool AllOnes(const vu &v)
{
    vu all = v & __builtin_shufflevector(v, v, 4, 5, 6, 7, 0, 1, 2, 3);
    all &= __builtin_shufflevector(all, all, 2, 3, 0, 1, 6, 7, 4, 5);
    all &= __builtin_shufflevector(all, all, 1, 0, 3, 2, 5, 4, 7, 6);
    return all[0] != 0;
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
    std::size_t i = 0;
    for (; i + kLanes <= n; i += kLanes) {
        vd lo, hi;
        std::memcpy(&lo, points + i, sizeof lo);
        std::memcpy(&hi, points + i + kLanes / 2, sizeof hi);
        const vd angle = __builtin_shufflevector(lo, hi, 0, 2, 4, 6, 8, 10, 12, 14);
        const vd level = __builtin_shufflevector(lo, hi, 1, 3, 5, 7, 9, 11, 13, 15);
        // Towards RadiusMax from RadiusMin; the far side of it is the centre
        // (t + |t| is 2t or 0, exactly).
        const vd t = (level - min) * towards;
        vd absT;
        Abs(t, absT);
        vd r = (t + absT) * 0.5;
        r = r * radius * perRange;
        const vd a = angle * (kPi / 180.0);
        vd sine, cosine;
        SinCos(a, sine, cosine);
        const vd x = cx + r * sine;
        const vd y = cy - r * cosine;
        // Each below 1: a finite angle the reduction takes, a radius that
        // keeps pixels exact (and so, with the centre checked below, far
        // from the clamp of RoundHalfEven), and far from a half. NaN
        // anywhere is not below 1.
        vd absA, absR, rx, ry, tieX, tieY;
        Abs(a, absA);
        Abs(r, absR);
        TieCloseness(x, rx, tieX);
        TieCloseness(y, ry, tieY);
        vu fine, below;
        BelowOne(absA * (1 / kMaxArgument), fine);
        BelowOne((absA + 1) * absR * (1 / kMaxSpread), below);
        fine &= below;
        BelowOne(tieX, below);
        fine &= below;
        BelowOne(tieY, below);
        fine &= below;
        // Lanes that are not fine take 0 here and the one-point conversion
        // below.
        const vu keep = vu{} - fine;
        const vi ix = __builtin_convertvector(vd(vu(rx) & keep), vi);
        const vi iy = __builtin_convertvector(vd(vu(ry) & keep), vi);
        // Interleaved in two halves: as one vector of sixteen, AVX2 code
        // builds it in memory and then waits for its own stores.
        const vi xy0 = __builtin_shufflevector(ix, iy, 0, 8, 1, 9, 2, 10, 3, 11);
        const vi xy1 = __builtin_shufflevector(ix, iy, 4, 12, 5, 13, 6, 14, 7, 15);
        std::memcpy(static_cast<void *>(out + i), &xy0, sizeof xy0);
        std::memcpy(static_cast<void *>(out + i + kLanes / 2), &xy1, sizeof xy1);
        if (!AllOnes(fine)) {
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
    const bool farCentre =
        std::fabs(double(scale.Center.X)) > kMaxCentre || std::fabs(double(scale.Center.Y)) > kMaxCentre;
    std::size_t i = 0;
    if (!degenerate && !farCentre) {
        RunKernel([&]() VORN_LAMBDA_INLINE { i = VectorPoints(scale, exact, points, n, out); },
                  [] {});
    }
    for (; i < n; ++i)
        out[i] = exact.ToScreen(points[i].Angle, points[i].Level);
}
