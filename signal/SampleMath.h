#pragma once
// The scalar sample formulas of the generator, shared by its unit functions
// and by the fast kernels, which fall back on them wherever their own
// arithmetic could round a sample differently.

#include <cmath>
#include <cstdint>

namespace synth {

constexpr double kPi = 3.14159265358979323846;
constexpr double kTwoPi = 2 * kPi;
constexpr double kSqrt2 = 1.41421356237309504880;

// Round half to even (the default rounding mode), then into the 16-bit
// range. NaN (a zero sampling rate) becomes silence instead of an undefined
// conversion.
inline std::int16_t RoundSample(double x)
{
    const double r = std::rint(x);
    if (r >= 32767.0)
        return 32767;
    if (r <= -32768.0)
        return -32768;
    if (r != r)
        return 0;
    return std::int16_t(r);
}

inline double SquareWaveAt(double x)
{
    const double s = std::sin(x);
    if (s > 0)
        return 1;
    if (s < 0)
        return -1;
    if (x < kPi)
        return 1;
    if (x > kPi)
        return -1;
    return 0;
}

inline double TriangleWaveLiteral(double x)
{
    const double y = x / 2 + kPi / 4;
    return std::fabs(std::sin(y)) - std::fabs(std::cos(y));
}

// abs(sin(x/2 + pi/4)) - abs(cos(x/2 + pi/4)) with x taken to u in 0 .. 2 pi
// first: there it is sqrt2 sin(u/2), sqrt2 cos(u/2) and -sqrt2 sin(u/2) on
// the quarters 0 .. pi/2 .. 3 pi/2 .. 2 pi. One sine instead of a sine and a
// cosine.
inline double TriangleWaveAt(double x)
{
    const double turns = x * (1 / kTwoPi);
    if (!(std::fabs(turns) < 1e15))
        return TriangleWaveLiteral(x);
    double whole = double(std::int64_t(turns));
    if (whole > turns)
        whole -= 1;
    const double u = x - whole * kTwoPi;
    const double h = u / 2;
    if (u < kPi / 2)
        return kSqrt2 * std::sin(h);
    if (u < 3 * kPi / 2)
        return kSqrt2 * std::cos(h);
    return -kSqrt2 * std::sin(h);
}

} // namespace synth
