#pragma once
// Sine and cosine of eight doubles at a time, for kernels that must give
// exactly what the scalar std::sin and std::cos would: the results lie within
// about 1e-15 of the true values for arguments up to kMaxArgument, so a
// kernel can tell the few results whose rounding that could change and hand
// just those to the scalar functions.
//
// A kernel whose own arguments must be formed exactly as the scalar formula
// forms them is compiled with -ffp-contract=off. Kernels run through
// vecmath::RunKernel (base/VectorSet.h); every helper here is inlined into
// them and takes and gives its vectors by reference.

#include "base/VectorSet.h"

#include <cstdint>

namespace vecmath {

constexpr int kLanes = 8;
using vd = double __attribute__((vector_size(kLanes * sizeof(double))));
using vl = std::int64_t __attribute__((vector_size(kLanes * sizeof(std::int64_t))));
using vi = std::int32_t __attribute__((vector_size(kLanes * sizeof(std::int32_t))));
using vs = std::int16_t __attribute__((vector_size(kLanes * sizeof(std::int16_t))));

// Adding 1.5 * 2^52 rounds to an integer, halves to even, and leaves that
// integer in the low bits of the sum.
constexpr double kMagic = 6755399441055744.0;
// Pi in three parts; the first two carry 33 significant bits, so their
// products with a quotient below 2^20 are exact.
constexpr double kPi1 = 2 * 1.57079632673412561417e+00;
constexpr double kPi2 = 2 * 6.07710050630396597660e-11;
constexpr double kPi3 = 2 * 2.02226624879595063154e-21;
constexpr double kInvPi = 0.31830988618379067154;
// Up to here the reduction and the polynomials stay within about 1e-15 of
// the true sine and cosine.
constexpr double kMaxArgument = 1e6;
// Lane numbers: i + kIota holds i, i + 1, ... i + 7.
constexpr vd kIota = {0, 1, 2, 3, 4, 5, 6, 7};


VORN_INLINE void Abs(const vd &v, vd &out)
{
    out = vd(vl(v) & 0x7FFFFFFFFFFFFFFF);
}

// x = k pi + r with |r| <= pi/2; `negate` holds the sign bit for odd k.
VORN_INLINE void Reduce(const vd &x, vd &r, vl &negate)
{
    const vd t = x * kInvPi + kMagic;
    const vd k = t - kMagic;
    r = x - k * kPi1;
    r = r - k * kPi2;
    r = r - k * kPi3;
    negate = (vl(t) & 1) << 63;
}

// Taylor series to r^19 and r^20: below 5e-16 off for |r| <= pi/2.
VORN_INLINE void SinPoly(const vd &r, vd &out)
{
    const vd z = r * r;
    vd p = z * (-1.0 / 121645100408832000.0) + 1.0 / 355687428096000.0;
    p = p * z - 1.0 / 1307674368000.0;
    p = p * z + 1.0 / 6227020800.0;
    p = p * z - 1.0 / 39916800.0;
    p = p * z + 1.0 / 362880.0;
    p = p * z - 1.0 / 5040.0;
    p = p * z + 1.0 / 120.0;
    p = p * z - 1.0 / 6.0;
    out = r + r * z * p;
}

VORN_INLINE void CosPoly(const vd &r, vd &out)
{
    const vd z = r * r;
    vd p = z * (1.0 / 2432902008176640000.0) - 1.0 / 6402373705728000.0;
    p = p * z + 1.0 / 20922789888000.0;
    p = p * z - 1.0 / 87178291200.0;
    p = p * z + 1.0 / 479001600.0;
    p = p * z - 1.0 / 3628800.0;
    p = p * z + 1.0 / 40320.0;
    p = p * z - 1.0 / 720.0;
    p = p * z + 1.0 / 24.0;
    p = p * z - 0.5;
    out = 1.0 + z * p;
}

VORN_INLINE void Sin(const vd &x, vd &sine)
{
    vd r;
    vl negate;
    Reduce(x, r, negate);
    SinPoly(r, sine);
    sine = vd(vl(sine) ^ negate);
}

VORN_INLINE void Cos(const vd &x, vd &cosine)
{
    vd r;
    vl negate;
    Reduce(x, r, negate);
    CosPoly(r, cosine);
    cosine = vd(vl(cosine) ^ negate);
}

// Both from one reduction.
VORN_INLINE void SinCos(const vd &x, vd &sine, vd &cosine)
{
    vd r;
    vl negate;
    Reduce(x, r, negate);
    SinPoly(r, sine);
    CosPoly(r, cosine);
    sine = vd(vl(sine) ^ negate);
    cosine = vd(vl(cosine) ^ negate);
}

// The larger of each pair, and NaN where b is NaN. Comparisons are
// combined through values rather than by and-ing their masks, which the
// compiler would take apart lane by lane.
VORN_INLINE void Max(const vd &a, const vd &b, vd &out)
{
    out = b <= a ? a : b;
}

// Lane masks are 0 or -1; narrowed to 16 bits they fit two machine words.
VORN_INLINE void Narrow(const vl &lanes, std::uint64_t (&words)[2])
{
    const vs narrow = __builtin_convertvector(lanes, vs);
    __builtin_memcpy(words, &narrow, sizeof words);
}

VORN_INLINE bool Any(const vl &lanes)
{
    std::uint64_t w[2];
    Narrow(lanes, w);
    return (w[0] | w[1]) != 0;
}

VORN_INLINE bool All(const vl &lanes)
{
    std::uint64_t w[2];
    Narrow(lanes, w);
    return (w[0] & w[1]) == ~std::uint64_t(0);
}

} // namespace vecmath
