#include "signal/SynthKernels.h"

#include "signal/SampleMath.h"

#include <algorithm>
#include <cstring>

// Built with -ffp-contract=off (signal/CMakeLists.txt): the arguments must be
// formed exactly as the scalar formula forms them. Each kernel is compiled for
// AVX-512, AVX2 and the baseline, and the loader picks one for the machine.

namespace synth {
namespace {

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
// the true sine.
constexpr double kMaxArgument = 1e6;
// A value this close to a half (at most 32767 times 1e-15 off, plus the
// scalar sine's own last bit) might round the other way: the scalar formula
// does it.
constexpr double kTieMargin = 1e-9;
// A square-wave sine this close to 0 might have the other sign.
constexpr double kSignMargin = 1e-12;

// Everything that passes vectors is inlined into the kernel compiled for one
// instruction set: a call between code built for different sets would pass
// them differently (a failed inline is a compile error, not a wrong call).
#define VORN_INLINE static inline __attribute__((always_inline))
#define VORN_LAMBDA_INLINE __attribute__((always_inline))

VORN_INLINE vd Splat(double v)
{
    return vd{} + v;
}

VORN_INLINE vd Iota(double from)
{
    return vd{0, 1, 2, 3, 4, 5, 6, 7} + from;
}

VORN_INLINE vd Abs(vd v)
{
    return vd(vl(v) & 0x7FFFFFFFFFFFFFFF);
}

// x = k pi + r with |r| <= pi/2; `negate` holds the sign bit for odd k.
VORN_INLINE vd Reduce(vd x, vl &negate)
{
    const vd t = x * kInvPi + kMagic;
    const vd k = t - kMagic;
    vd r = x - k * kPi1;
    r = r - k * kPi2;
    r = r - k * kPi3;
    negate = (vl(t) & 1) << 63;
    return r;
}

// Taylor series to r^19 and r^18: below 3e-16 off for |r| <= pi/2.
VORN_INLINE vd SinPoly(vd r)
{
    const vd z = r * r;
    vd p = Splat(-1.0 / 121645100408832000.0);
    p = p * z + 1.0 / 355687428096000.0;
    p = p * z - 1.0 / 1307674368000.0;
    p = p * z + 1.0 / 6227020800.0;
    p = p * z - 1.0 / 39916800.0;
    p = p * z + 1.0 / 362880.0;
    p = p * z - 1.0 / 5040.0;
    p = p * z + 1.0 / 120.0;
    p = p * z - 1.0 / 6.0;
    return r + r * z * p;
}

VORN_INLINE vd CosPoly(vd r)
{
    const vd z = r * r;
    vd p = Splat(-1.0 / 6402373705728000.0);
    p = p * z + 1.0 / 20922789888000.0;
    p = p * z - 1.0 / 87178291200.0;
    p = p * z + 1.0 / 479001600.0;
    p = p * z - 1.0 / 3628800.0;
    p = p * z + 1.0 / 40320.0;
    p = p * z - 1.0 / 720.0;
    p = p * z + 1.0 / 24.0;
    p = p * z - 0.5;
    return 1.0 + z * p;
}

VORN_INLINE vd Sin(vd x)
{
    vl negate;
    const vd r = Reduce(x, negate);
    return vd(vl(SinPoly(r)) ^ negate);
}

VORN_INLINE vd Cos(vd x)
{
    vl negate;
    const vd r = Reduce(x, negate);
    return vd(vl(CosPoly(r)) ^ negate);
}

// Rounds v to 16-bit samples (|v| below 32768) into out; returns the lanes
// that lie so close to a half that they must be done by the scalar formula.
VORN_INLINE vl Store(std::int16_t *out, vd v)
{
    const vd r = (v + kMagic) - kMagic;
    const vs s = __builtin_convertvector(__builtin_convertvector(r, vi), vs);
    std::memcpy(out, &s, sizeof s);
    return Abs(v - r) > 0.5 - kTieMargin;
}

VORN_INLINE bool Any(vl lanes)
{
    std::int64_t any = 0;
    for (int l = 0; l < kLanes; ++l)
        any |= lanes[l];
    return any != 0;
}

// Runs `vector` over the whole groups of eight from `from` on and the scalar
// formula over the rest. A sample the vectors cannot settle is rare (about one
// in 10^8, or where the signal meets a half exactly, as the chirp does at
// sin = 1/2), so the vectors only collect whether a stretch had one, and such
// a stretch is gone through again lane by lane.
template <class Vector, class Scalar>
VORN_INLINE void Run(std::int16_t *out, std::int32_t from, std::int32_t count, bool fast,
                     const Vector &vector, const Scalar &scalar)
{
    constexpr std::int32_t kStretch = 64;
    std::int32_t j = 0;
    if (fast) {
        const std::int32_t groups = count - count % kLanes;
        while (j < groups) {
            const std::int32_t end = std::min(groups, j + kStretch);
            vl unsettled{};
            for (std::int32_t g = j; g < end; g += kLanes)
                unsettled |= vector(out + g, from + g);
            if (Any(unsettled)) {
                for (std::int32_t g = j; g < end; g += kLanes) {
                    const vl lanes = vector(out + g, from + g);
                    for (int l = 0; l < kLanes; ++l) {
                        if (lanes[l])
                            out[g + l] = scalar(from + g + l);
                    }
                }
            }
            j = end;
        }
    }
    for (; j < count; ++j)
        out[j] = scalar(from + j);
}

// Whether every argument from..to (a straight or a monotonic run) can go
// through the vector reduction, and the amplitude keeps samples in range.
bool Fast(double from, double to, double a)
{
    return std::fabs(from) <= kMaxArgument && std::fabs(to) <= kMaxArgument && a >= 0
        && a <= 32767;
}

#define VORN_CLONES __attribute__((target_clones("avx512f", "avx2", "default")))

template <bool Cosine>
VORN_INLINE void SineLoop(std::int16_t *out, std::int32_t from, std::int32_t count, double omega,
                          double phase, double a)
{
    const auto scalar = [=](std::int32_t i) {
        const double x = omega * i - phase;
        return RoundSample((Cosine ? std::cos(x) : std::sin(x)) * a);
    };
    const bool fast = count > 0 && Fast(omega * from - phase, omega * (from + count - 1) - phase, a);
    Run(out, from, count, fast, [=](std::int16_t *o, std::int32_t i) VORN_LAMBDA_INLINE {
        const vd x = omega * Iota(i) - phase;
        return Store(o, (Cosine ? Cos(x) : Sin(x)) * a);
    }, scalar);
}

} // namespace

VORN_CLONES
void SineSamples(std::int16_t *out, std::int32_t from, std::int32_t count, double omega,
                 double phase, double a, bool cosine)
{
    if (cosine)
        SineLoop<true>(out, from, count, omega, phase, a);
    else
        SineLoop<false>(out, from, count, omega, phase, a);
}

VORN_CLONES
void Square2Samples(std::int16_t *out, std::int32_t from, std::int32_t count, double omega,
                    double phase, double a)
{
    const auto scalar = [=](std::int32_t i) {
        return RoundSample(SquareWaveAt(omega * (double(i) + 1) - phase) * a);
    };
    const bool fast = count > 0
        && Fast(omega * (double(from) + 1) - phase, omega * (double(from) + count) - phase, a);
    const double high = std::rint(a), low = std::rint(-a);
    Run(out, from, count, fast, [=](std::int16_t *o, std::int32_t i) VORN_LAMBDA_INLINE {
        const vd y = Sin(omega * (Iota(i) + 1) - phase);
        const vd level = y > 0 ? Splat(high) : Splat(low);
        const vs v = __builtin_convertvector(__builtin_convertvector(level, vi), vs);
        std::memcpy(o, &v, sizeof v);
        return Abs(y) <= kSignMargin;
    }, scalar);
}

VORN_CLONES
void TriangleSamples(std::int16_t *out, std::int32_t from, std::int32_t count, double omega,
                     double phase, double a)
{
    const auto scalar = [=](std::int32_t i) {
        return RoundSample(TriangleWaveAt(omega * i - phase) * a);
    };
    const bool fast = count > 0 && Fast(omega * from - phase, omega * (from + count - 1) - phase, a);
    Run(out, from, count, fast, [=](std::int16_t *o, std::int32_t i) VORN_LAMBDA_INLINE {
            const vd x = omega * Iota(i) - phase;
            // The same whole turns as the scalar formula: the floor of x / 2 pi.
            const vd turns = x * (1 / kTwoPi);
            vd whole = (turns + kMagic) - kMagic;
            whole = whole > turns ? whole - 1 : whole;
            const vd u = x - whole * kTwoPi;
            const vd h = u / 2;
            const vd s = Sin(h);
            const vd c = Cos(h);
            const vd wave = u < kPi / 2 ? kSqrt2 * s : u < 3 * kPi / 2 ? kSqrt2 * c : -kSqrt2 * s;
            return Store(o, wave * a);
    }, scalar);
}

VORN_CLONES
void ChirpSamples(std::int16_t *out, std::int32_t from, std::int32_t count, double k, double a)
{
    const auto scalar = [=](std::int32_t i) {
        const std::int64_t square = std::int64_t(i) * i; // beyond 46340 it leaves 32 bits
        return RoundSample(std::sin(k * double(square)) * a);
    };
    const double first = from, last = double(from) + count - 1;
    const bool fast = count > 0 && from >= 0 && Fast(k * (first * first), k * (last * last), a);
    Run(out, from, count, fast, [=](std::int16_t *o, std::int32_t i) VORN_LAMBDA_INLINE {
        // Rounded once from the exact square, as the scalar formula does.
        const vd idx = Iota(i);
        return Store(o, Sin(k * (idx * idx)) * a);
    }, scalar);
}

} // namespace synth
