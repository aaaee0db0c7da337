#pragma once
// Sample kernels of the periodic signal kinds. Each writes the `count`
// samples from index `from` on into out[0 .. count), exactly what the scalar
// formula in SampleMath.h gives:
// the vector arithmetic is used only where it cannot round a sample
// differently, and the scalar formula takes the rest.

#include <cstdint>

namespace synth {

// Round(sin(omega * i - phase) * a), or cos with `cosine`.
void SineSamples(std::int16_t *out, std::int32_t from, std::int32_t count, double omega,
                 double phase, double a, bool cosine);
// Round(SquareWave(omega * (i + 1) - phase) * a).
void Square2Samples(std::int16_t *out, std::int32_t from, std::int32_t count, double omega,
                    double phase, double a);
// Round(TriangleWave(omega * i - phase) * a).
void TriangleSamples(std::int16_t *out, std::int32_t from, std::int32_t count, double omega,
                     double phase, double a);
// Round(sin(k * i^2) * a), i^2 formed exactly.
void ChirpSamples(std::int16_t *out, std::int32_t from, std::int32_t count, double k, double a);

} // namespace synth
