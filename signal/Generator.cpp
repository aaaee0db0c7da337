/*
 * Turns the generator's settings into one buffer of 16-bit samples per call, either written into a
 * caller's array or passed sample by sample to OnGenerate. The setters keep derived state in step:
 * volume sets m_amplitude, and rate, length and frequency set m_cycleFraction, which Produce uses
 * under AutoPhase to start each buffer where the last one ended. Produce picks a Gen method by
 * signal kind. Each Gen method hands a fill lambda to Pieces, which walks the buffer through a
 * SampleSink in one piece or in 1024-sample pieces. The periodic kinds defer to the synth kernels,
 * and the noise kinds draw from a NoiseSource reseeded from the clock.
 */
#include "signal/Generator.h"

#include "signal/SampleMath.h"
#include "signal/SynthKernels.h"

#include <QDateTime>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <new>
#include <vector>

namespace {

using synth::kPi;
using synth::kTwoPi;
using synth::RoundSample;
constexpr std::int16_t kMlsHigh = 32767;  // $7FFF
constexpr std::int16_t kMlsLow = -32767;  // $8001
constexpr int kMlsMaxBlock = 16384;

// Index j maps to j - 32768, so a draw of 0 .. 65534 lands on -32768 .. 32766.
constexpr std::array<std::int16_t, 65536> MakeNoiseTable()
{
    std::array<std::int16_t, 65536> t{};
    for (int j = 0; j < 65536; ++j)
        t[j] = std::int16_t(j - 32768);
    return t;
}

constexpr std::array<std::int32_t, 17> MakePowersOfTwo()
{
    std::array<std::int32_t, 17> t{};
    for (int j = 0; j < 17; ++j)
        t[j] = std::int32_t(1) << j;
    return t;
}

// Draws uniformly from 0 .. 65534, reseeded for every buffer. A small PCG
// generator: pink noise draws about two values per sample.
class NoiseSource {
public:
    // Advances once from zero, mixes the seed into the state, then advances again so the seed has
    // passed through the multiplier before the first output.
    explicit NoiseSource(int seed)
    {
        Next32();
        m_state += std::uint64_t(std::uint32_t(seed));
        Next32();
    }

    std::int16_t Next()
    {
        // Multiply-shift with rejection keeps the 65535 outcomes equally likely.
        std::uint64_t m = std::uint64_t(Next32()) * kOutcomes;
        // Only a low word below 65535 can be biased. The threshold is 2^32 mod 65535, which is 1,
        // so only a low word of exactly 0 is redrawn.
        if (std::uint32_t(m) < kOutcomes) {
            const std::uint32_t threshold = (0u - kOutcomes) % kOutcomes;
            while (std::uint32_t(m) < threshold)
                m = std::uint64_t(Next32()) * kOutcomes;
        }
        // The high word of the product lies in 0 .. 65534, always a valid index.
        return NoiseTable[std::size_t(m >> 32)];
    }

private:
    static constexpr std::uint32_t kOutcomes = 65535;

    // Steps the 64-bit state, then returns a 32-bit xorshift of the old state, rotated right by
    // the old state's top five bits.
    std::uint32_t Next32()
    {
        const std::uint64_t old = m_state;
        m_state = old * 6364136223846793005ULL + kIncrement;
        const auto shifted = std::uint32_t(((old >> 18) ^ old) >> 27);
        const auto rot = unsigned(old >> 59);
        return (shifted >> rot) | (shifted << ((32 - rot) & 31));
    }

    static constexpr std::uint64_t kIncrement = 1442695040888963407ULL;
    std::uint64_t m_state = 0;
};

} // namespace

constexpr std::array<std::int16_t, 65536> NoiseTable = MakeNoiseTable();
constexpr std::array<std::int32_t, 17> PowersOfTwo = MakePowersOfTwo();
// Row i is order i + 3 with its taps A, B and C, so GenMLS indexes it by m - 3.
constexpr std::array<TMlsTaps, 12> MlsTaps = {{
    {3, 2, 0, 0},
    {4, 3, 0, 0},
    {5, 3, 0, 0},
    {6, 5, 0, 0},
    {7, 6, 0, 0},
    {8, 5, 2, 3},
    {9, 5, 0, 0},
    {10, 7, 0, 0},
    {11, 9, 0, 0},
    {12, 11, 6, 8},
    {13, 12, 9, 10},
    {14, 13, 4, 8},
}};

double SquareWave(double x)
{
    return synth::SquareWaveAt(x);
}

double TriangleWave(double x)
{
    return synth::TriangleWaveAt(x);
}

int MinInt(int a, int b)
{
    return a < b ? a : b;
}

// Example: n = 8192 gives 13 and n = 100 gives 6. Any n of 1 or less gives 0, and anything from
// 65536 up gives 16.
int Log2Index(std::int64_t n)
{
    int j = 0;
    while (j < 16 && PowersOfTwo[std::size_t(j) + 1] <= n)
        ++j;
    return j;
}

// ---------------------------------------------------------------- TGenerator

TGenerator::TGenerator(QObject *owner) : QObject(owner)
{
    // m_numSamples is set before UpdateCycleFraction reads it. SetVolumeInPercents also fills
    // m_amplitude, which is 32767 at 100 percent.
    m_numSamples = 8192;
    SetPhase(0);
    SetVolumeInPercents(100);
    m_samplingFrequency = 44100;
    m_signal = TSignalType::Sinus;
    m_signalFrequency = 1000;
    UpdateCycleFraction();
    m_resetPhase = true;
    m_impulsLength = 50;
}

TGenerator::~TGenerator() = default;

void TGenerator::SetAutoPhase(bool value)
{
    m_autoPhase = value;
    m_resetPhase = true;
}

void TGenerator::SetNumSamples(std::int32_t value)
{
    m_numSamples = value;
    UpdateCycleFraction();
}

void TGenerator::SetSignalFrequency(double value)
{
    // The negated test also rejects NaN.
    if (!(value > 0))
        throw EGeneratorError("No co ty, chcesz to usłyczeć ???");
    m_signalFrequency = value;
    UpdateCycleFraction();
}

void TGenerator::SetSamplingFrequency(TSamplingFreqs value)
{
    m_samplingFrequency = value;
    UpdateCycleFraction();
}

void TGenerator::SetSignal(TSignalType value)
{
    m_signal = value;
}

void TGenerator::SetVolumeInPercents(double value)
{
    // Example: 50 percent gives an amplitude of 16383.5, which RoundSample later takes to 16384
    // (half to even).
    if (value >= 0 && value <= 100) {
        m_volumeInPercents = value;
        m_amplitude = value * 32767 / 100;
    }
}

void TGenerator::SetPhase(double value)
{
    // A non-finite phase would spoil every later buffer, and +inf would
    // never come below 2 pi.
    if (!std::isfinite(value))
        return;
    // Far above 2 pi the subtraction loop would take too long or stall.
    if (value >= 1024 * kTwoPi)
        value = std::fmod(value, kTwoPi);
    while (value >= kTwoPi)
        value -= kTwoPi;
    m_phase = value;
}

void TGenerator::SetImpulsLength(double value)
{
    if (value > 0 && value < 100)
        m_impulsLength = value;
}

void TGenerator::UpdateCycleFraction()
{
    // This is the fraction of a period left over at the end of a buffer. Example: 8192 samples of
    // 1000 Hz at 44100 Hz are about 185.76 periods, so m_cycleFraction is about 0.76.
    const double periods = m_samplingFrequency
        ? double(m_numSamples) * m_signalFrequency / double(m_samplingFrequency)
        : 0;
    // Without a finite number of periods the phase steps by whole turns.
    m_cycleFraction = std::isfinite(periods) ? periods - std::trunc(periods) : 0;
}

int TGenerator::TimeOfDayMs() const
{
    // The seed depends only on the time of day, so runs in the same millisecond of different days
    // get the same noise.
    return QDateTime::currentDateTimeUtc().time().msecsSinceStartOfDay();
}

// A whole buffer goes straight to its destination; for OnGenerate the
// samples are made a piece at a time, so a long buffer needs no second copy.
struct TGenerator::SampleSink {
    static constexpr std::int32_t kPiece = 1024;

    std::int16_t *buffer = nullptr;
    const TOnGenerateEvent *event = nullptr;
    std::int16_t piece[kPiece];

    // With a buffer, the step exceeds any NumSamples, so Pieces makes a single call covering the
    // whole buffer.
    std::int32_t Step() const { return buffer ? std::numeric_limits<std::int32_t>::max() : kPiece; }
    std::int16_t *At(std::int32_t from) { return buffer ? buffer + from : piece; }
    // Forwards the piece with absolute indices from .. from + count - 1. With a buffer, the
    // samples are already in place.
    void Done(std::int32_t from, std::int32_t count)
    {
        if (!buffer) {
            for (std::int32_t j = 0; j < count; ++j)
                (*event)(from + j, piece[j]);
        }
    }
};

namespace {

// fill(out, from, count) writes samples from .. from + count - 1, in order.
template <class Sink, class Fill>
void Pieces(Sink &out, std::int32_t n, Fill fill)
{
    const std::int32_t step = out.Step();
    // For n of 0 or less, the loop does not run, and nothing is written or sent.
    for (std::int32_t from = 0; from < n;) {
        const std::int32_t count = std::min(step, n - from);
        // fill gets the absolute start index, so each formula stays continuous across pieces.
        fill(out.At(from), from, count);
        out.Done(from, count);
        from += count;
    }
}

} // namespace

void TGenerator::Generate()
{
    // The check comes before Produce, so a missing handler leaves the phase state untouched.
    if (!OnGenerate)
        throw EGeneratorError("You must specify an OnGenerate handler");
    SampleSink out;
    out.event = &OnGenerate;
    Produce(out);
}

void TGenerator::GenerateBuffer(std::int16_t *samples, std::size_t capacity)
{
    // With NumSamples of 0 or less, no sample is written, so a null or empty buffer is accepted.
    if (m_numSamples > 0 && (!samples || capacity < std::size_t(m_numSamples)))
        throw EGeneratorError("The buffer is shorter than NumSamples");
    SampleSink out;
    out.buffer = samples;
    Produce(out);
}

void TGenerator::Produce(SampleSink &out)
{
    // Samples use omega * i - phase. Index N of the old buffer sits 2 pi times m_cycleFraction
    // into a period, so subtracting that from the old phase (plus a whole turn to stay
    // non-negative) lines the new index 0 up with it. The first buffer after a reset starts at 0.
    if (m_autoPhase) {
        if (m_resetPhase)
            SetPhase(0);
        else
            SetPhase((1 - m_cycleFraction) * kTwoPi + m_prevPhase);
    }

    // With no sampling rate there is no frequency: the periodic kinds go silent.
    const double omega = m_samplingFrequency
        ? kTwoPi * m_signalFrequency / double(m_samplingFrequency)
        : std::numeric_limits<double>::quiet_NaN();

    switch (m_signal) {
    case TSignalType::Sinus: GenSinus(out, omega); break;
    case TSignalType::Cosinus: GenCosinus(out, omega); break;
    // Square1 and Chirp ignore the phase, and so do the noise kinds, MLS and Impuls.
    case TSignalType::Square1: GenSquare1(out); break;
    case TSignalType::Square2: GenSquare2(out, omega); break;
    case TSignalType::Triangle: GenTriangle(out, omega); break;
    case TSignalType::Chirp: GenChirp(out); break;
    case TSignalType::WhiteNoise: GenWhiteNoise(out); break;
    case TSignalType::PinkNoise: GenPinkNoise(out); break;
    case TSignalType::MLS: GenMLS(out); break;
    case TSignalType::Impuls: GenImpuls(out); break;
    }

    // The phase is saved after generation, so the next AutoPhase buffer builds on the phase this
    // one used.
    m_prevPhase = m_phase;
    m_resetPhase = false;
}

void TGenerator::GenSinus(SampleSink &out, double omega)
{
    const double phase = m_phase, a = m_amplitude;
    Pieces(out, m_numSamples, [=](std::int16_t *p, std::int32_t from, std::int32_t count) {
        synth::SineSamples(p, from, count, omega, phase, a, false);
    });
}

void TGenerator::GenCosinus(SampleSink &out, double omega)
{
    const double phase = m_phase, a = m_amplitude;
    Pieces(out, m_numSamples, [=](std::int16_t *p, std::int32_t from, std::int32_t count) {
        synth::SineSamples(p, from, count, omega, phase, a, true);
    });
}

void TGenerator::GenSquare1(SampleSink &out)
{
    // Gives the period in whole samples, made even so both halves are equal. Example: 44100 / 1000
    // rounds to 44, giving 22 high and 22 low samples; 44100 / 1500 = 29.4 rounds to 29, trimmed
    // to 28.
    const double p = std::nearbyint(double(m_samplingFrequency) / m_signalFrequency);
    // A half period longer than any buffer behaves the same as the exact one.
    std::int64_t period = p < 4e18 ? std::int64_t(p) : (std::int64_t(1) << 62);
    if (period % 2)
        --period;
    // A period of 0 (a zero rate, or one rounding below 2 samples) returns before Pieces runs.
    if (period <= 0)
        return;
    const std::int64_t half = period / 2;
    const std::int16_t high = RoundSample(m_amplitude);
    const std::int16_t low = RoundSample(-m_amplitude);
    // c counts 1 .. period: high up to half, low after it; whole runs at a time.
    std::int64_t c = 0;
    // c is captured by reference, so a run that crosses a piece boundary resumes in the next
    // piece. Every buffer starts at the beginning of a high half.
    Pieces(out, m_numSamples, [&](std::int16_t *dst, std::int32_t, std::int32_t count) {
        std::int32_t j = 0;
        while (j < count) {
            const bool isHigh = c < half;
            const std::int64_t runEnd = isHigh ? half : period;
            // Each pass fills up to the end of the current half or of the piece, whichever comes
            // first.
            const auto run = std::int32_t(std::min<std::int64_t>(runEnd - c, count - j));
            std::fill_n(dst + j, run, isHigh ? high : low);
            j += run;
            c += run;
            if (c == period)
                c = 0;
        }
    });
}

void TGenerator::GenSquare2(SampleSink &out, double omega)
{
    const double phase = m_phase, a = m_amplitude;
    Pieces(out, m_numSamples, [=](std::int16_t *p, std::int32_t from, std::int32_t count) {
        synth::Square2Samples(p, from, count, omega, phase, a);
    });
}

void TGenerator::GenTriangle(SampleSink &out, double omega)
{
    const double phase = m_phase, a = m_amplitude;
    Pieces(out, m_numSamples, [=](std::int16_t *p, std::int32_t from, std::int32_t count) {
        synth::TriangleSamples(p, from, count, omega, phase, a);
    });
}

void TGenerator::GenChirp(SampleSink &out)
{
    if (m_numSamples <= 0)
        return;
    // The sample angle is k i^2, whose step grows as 2 k i. At i = N that step is 2 pi f / rate,
    // so the sweep rises from 0 to the set frequency over the buffer.
    const double k = m_samplingFrequency
        ? (kPi / double(m_samplingFrequency)) * (m_signalFrequency / double(m_numSamples))
        : std::numeric_limits<double>::quiet_NaN();
    const double a = m_amplitude;
    Pieces(out, m_numSamples, [=](std::int16_t *p, std::int32_t from, std::int32_t count) {
        synth::ChirpSamples(p, from, count, k, a);
    });
}

void TGenerator::GenWhiteNoise(SampleSink &out)
{
    NoiseSource noise(TimeOfDayMs());
    const double v = m_volumeInPercents;
    Pieces(out, m_numSamples, [&](std::int16_t *p, std::int32_t, std::int32_t count) {
        for (std::int32_t j = 0; j < count; ++j)
            p[j] = RoundSample(noise.Next() * v / 100);
    });
}

void TGenerator::GenPinkNoise(SampleSink &out)
{
    NoiseSource noise(TimeOfDayMs());
    const std::int32_t n = m_numSamples;
    if (n <= 0)
        return;
    // One sample leaves no rows to average: it gets a single row, i.e. one
    // white value.
    const int rows = std::max(1, Log2Index(n));

    // Row j holds one value per run of 2^j samples; storing each run's value
    // once gives the same sums as rows of n samples each.
    std::array<std::size_t, 17> start{};
    // Example: n = 8 gives 3 rows of 8, 4 and 2 values, so total is 14, and the rows start at 0, 8
    // and 12.
    std::size_t total = 0;
    for (int j = 0; j < rows; ++j) {
        start[std::size_t(j)] = total;
        total += (std::size_t(n) + (std::size_t(1) << j) - 1) >> j;
    }
    std::unique_ptr<std::int16_t[]> runs;
    try {
        runs.reset(new std::int16_t[total]);
    } catch (const std::bad_alloc &) {
        throw EGeneratorError("Brakuje pamięci do zaalokowania teblicy !");
    }
    // All values are drawn up front, in row order.
    for (std::size_t r = 0; r < total; ++r)
        runs[r] = noise.Next();

    // The sum changes only in the rows whose run starts at this sample.
    const double v = m_volumeInPercents;
    // Running sum of the current value of every row. It holds at most 16 values of magnitude up to
    // 32768, well inside 32 bits.
    std::int32_t s = 0;
    Pieces(out, n, [&](std::int16_t *p, std::int32_t from, std::int32_t count) {
        for (std::int32_t c = 0; c < count; ++c) {
            const auto at = std::size_t(from + c);
            // The rows whose run starts here are those with 2^j dividing the index, and they form
            // a prefix from j = 0. At index 4, rows 0, 1 and 2 change; at index 5, only row 0
            // does. Index 0 starts every row, so nothing is subtracted there.
            for (int j = 0; j < rows && (at & ((std::size_t(1) << j) - 1)) == 0; ++j) {
                const std::size_t run = start[std::size_t(j)] + (at >> j);
                if (at)
                    s -= runs[run - 1];
                s += runs[run];
            }
            p[c] = RoundSample(double(s) / rows * v / 100);
        }
    });
}

void TGenerator::GenMLS(SampleSink &out)
{
    const std::int32_t n = m_numSamples;
    if (n <= 0)
        return;
    // Below 8 samples there are no taps: such a buffer takes the start of the
    // order-3 block. Other lengths repeat the block to the end of the buffer.
    const int length = std::max(8, MinInt(n, kMlsMaxBlock));
    const int m = std::max(3, MinInt(14, Log2Index(n)));
    const TMlsTaps &taps = MlsTaps[std::size_t(m - 3)];

    std::vector<std::int16_t> block(std::size_t(length), 0);
    // Seeds the last m entries high, then fills the block backwards. Each entry comes from entries
    // above it at the tap offsets and at offset m.
    for (int k = length - m; k < length; ++k)
        block[std::size_t(k)] = kMlsHigh;
    auto e = [&](int k) { return block[std::size_t(k)]; };
    for (int k = length - m - 1; k >= 0; --k) {
        bool high;
        // Unequal levels act as an exclusive or. The four-tap orders combine A with B and C, and
        // the others, with B of 0, combine A with offset m only.
        if (taps.B)
            high = (e(k + taps.A) != e(k + m)) != (e(k + taps.B) != e(k + taps.C));
        else
            high = e(k + taps.A) != e(k + m);
        block[std::size_t(k)] = high ? kMlsHigh : kMlsLow;
    }

    Pieces(out, n, [&](std::int16_t *p, std::int32_t from, std::int32_t count) {
        std::int32_t j = 0;
        while (j < count) {
            // Continues the block by absolute index, so it repeats every length samples across
            // pieces.
            const std::int32_t k = (from + j) % length;
            const std::int32_t run = std::min(length - k, count - j);
            std::copy_n(block.data() + k, run, p + j);
            j += run;
        }
    });
}

void TGenerator::GenImpuls(SampleSink &out)
{
    // Example: 8192 samples at 50 percent give 4096 high samples followed by 4096 zeros.
    const double n = std::nearbyint(double(m_numSamples) * m_impulsLength / 100);
    const std::int16_t high = RoundSample(m_amplitude);
    // n is a whole number of at most N samples.
    const std::int64_t highCount = n > 0 ? std::int64_t(n) : 0;
    Pieces(out, m_numSamples, [=](std::int16_t *p, std::int32_t from, std::int32_t count) {
        // Clamped per piece, so the edge may fall inside the piece, before it or after it.
        const auto highHere = std::int32_t(std::clamp<std::int64_t>(highCount - from, 0, count));
        std::fill_n(p, highHere, high);
        std::fill_n(p + highHere, count - highHere, std::int16_t(0));
    });
}
