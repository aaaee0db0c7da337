#include "signal/SynthKernels.h"

#include "base/VectorSine.h"
#include "signal/SampleMath.h"

#include <algorithm>
#include <cstring>

// Built with -ffp-contract=off (signal/CMakeLists.txt): the arguments must be
// formed exactly as the scalar formula forms them.

namespace synth {
namespace {

using namespace vecmath;

// A value this close to a half (at most 32767 times 1e-15 off, plus the
// scalar sine's own last bit) might round the other way: the scalar formula
// does it.
constexpr double kTieMargin = 1e-9;
// A square-wave sine this close to 0 might have the other sign.
constexpr double kSignMargin = 1e-12;

// Rounds v to 16-bit samples (|v| below 32768) into out. Gives for each lane
// how unsure its rounding is: 0 or more where v lies so close to a half that
// the scalar formula must do it.
VORN_INLINE void Store(std::int16_t *out, const vd &v, vd &unsure)
{
    const vd r = (v + kMagic) - kMagic;
    const vs s = __builtin_convertvector(__builtin_convertvector(r, vi), vs);
    std::memcpy(out, &s, sizeof s);
    Abs(v - r, unsure);
    unsure = unsure - (0.5 - kTieMargin);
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
    constexpr std::int32_t kStretch = 32;
    std::int32_t j = 0;
    if (fast) {
        const std::int32_t groups = count - count % kLanes;
        while (j < groups) {
            const std::int32_t end = std::min(groups, j + kStretch);
            vd worst = vd{} - 1, unsure;
            for (std::int32_t g = j; g < end; g += kLanes) {
                vector(out + g, from + g, unsure);
                Max(worst, unsure, worst);
            }
            if (Any(worst >= 0.0)) {
                for (std::int32_t g = j; g < end; g += kLanes) {
                    vector(out + g, from + g, unsure);
                    const vl lanes = unsure >= 0.0;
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

// The vector kernel where the processor has one and the arguments allow it,
// the scalar formula everywhere else.
template <class Vector, class Scalar>
VORN_INLINE void Samples(std::int16_t *out, std::int32_t from, std::int32_t count, bool fast,
                         const Vector &vector, const Scalar &scalar)
{
    RunKernel([&]() VORN_LAMBDA_INLINE { Run(out, from, count, fast, vector, scalar); },
              [&] { Run(out, from, count, false, vector, scalar); });
}

// Whether every argument from..to (a straight or a monotonic run) can go
// through the vector reduction, and the amplitude keeps samples in range.
bool Fast(double from, double to, double a)
{
    return std::fabs(from) <= kMaxArgument && std::fabs(to) <= kMaxArgument && a >= 0
        && a <= 32767;
}

template <bool Cosine>
VORN_INLINE void SineLoop(std::int16_t *out, std::int32_t from, std::int32_t count, double omega,
                          double phase, double a)
{
    const auto scalar = [=](std::int32_t i) {
        const double x = omega * i - phase;
        return RoundSample((Cosine ? std::cos(x) : std::sin(x)) * a);
    };
    const bool fast = count > 0 && Fast(omega * from - phase, omega * (from + count - 1) - phase, a);
    Samples(out, from, count, fast, [=](std::int16_t *o, std::int32_t i, vd &unsure) VORN_LAMBDA_INLINE {
        const vd x = omega * (kIota + double(i)) - phase;
        vd y;
        if (Cosine)
            Cos(x, y);
        else
            Sin(x, y);
        Store(o, y * a, unsure);
    }, scalar);
}

} // namespace

void SineSamples(std::int16_t *out, std::int32_t from, std::int32_t count, double omega,
                 double phase, double a, bool cosine)
{
    if (cosine)
        SineLoop<true>(out, from, count, omega, phase, a);
    else
        SineLoop<false>(out, from, count, omega, phase, a);
}

void Square2Samples(std::int16_t *out, std::int32_t from, std::int32_t count, double omega,
                    double phase, double a)
{
    const auto scalar = [=](std::int32_t i) {
        return RoundSample(SquareWaveAt(omega * (double(i) + 1) - phase) * a);
    };
    const bool fast = count > 0
        && Fast(omega * (double(from) + 1) - phase, omega * (double(from) + count) - phase, a);
    const double high = std::rint(a), low = std::rint(-a);
    Samples(out, from, count, fast, [=](std::int16_t *o, std::int32_t i, vd &unsure) VORN_LAMBDA_INLINE {
        vd y;
        Sin(omega * ((kIota + double(i)) + 1) - phase, y);
        const vd level = y > 0 ? vd{} + high : vd{} + low;
        const vs v = __builtin_convertvector(__builtin_convertvector(level, vi), vs);
        std::memcpy(o, &v, sizeof v);
        Abs(y, unsure);
        unsure = kSignMargin - unsure;
    }, scalar);
}

void TriangleSamples(std::int16_t *out, std::int32_t from, std::int32_t count, double omega,
                     double phase, double a)
{
    const auto scalar = [=](std::int32_t i) {
        return RoundSample(TriangleWaveAt(omega * i - phase) * a);
    };
    const bool fast = count > 0 && Fast(omega * from - phase, omega * (from + count - 1) - phase, a);
    Samples(out, from, count, fast, [=](std::int16_t *o, std::int32_t i, vd &unsure) VORN_LAMBDA_INLINE {
        const vd x = omega * (kIota + double(i)) - phase;
        // The same whole turns as the scalar formula: the floor of x / 2 pi.
        const vd turns = x * (1 / kTwoPi);
        vd whole = (turns + kMagic) - kMagic;
        whole = whole > turns ? whole - 1 : whole;
        const vd u = x - whole * kTwoPi;
        const vd h = u / 2;
        vd s, c;
        Sin(h, s);
        Cos(h, c);
        const vd wave = u < kPi / 2 ? kSqrt2 * s : u < 3 * kPi / 2 ? kSqrt2 * c : -kSqrt2 * s;
        Store(o, wave * a, unsure);
    }, scalar);
}

void ChirpSamples(std::int16_t *out, std::int32_t from, std::int32_t count, double k, double a)
{
    const auto scalar = [=](std::int32_t i) {
        const std::int64_t square = std::int64_t(i) * i; // beyond 46340 it leaves 32 bits
        return RoundSample(std::sin(k * double(square)) * a);
    };
    const double first = from, last = double(from) + count - 1;
    const bool fast = count > 0 && from >= 0 && Fast(k * (first * first), k * (last * last), a);
    Samples(out, from, count, fast, [=](std::int16_t *o, std::int32_t i, vd &unsure) VORN_LAMBDA_INLINE {
        // Rounded once from the exact square, as the scalar formula does.
        const vd idx = kIota + double(i);
        vd y;
        Sin(k * (idx * idx), y);
        Store(o, y * a, unsure);
    }, scalar);
}

} // namespace synth
