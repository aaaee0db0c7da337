#include "signal/Generator.h"

#include <QDateTime>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <new>
#include <vector>

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kTwoPi = 2 * kPi;
constexpr double kSqrt2 = 1.41421356237309504880;
constexpr std::int16_t kMlsHigh = 32767;  // $7FFF
constexpr std::int16_t kMlsLow = -32767;  // $8001
constexpr int kMlsMaxBlock = 16384;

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

// Inline for the sample loops; the unit functions below wrap them.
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
// cosine keeps the triangle well inside the synthesis budget.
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

template <class ValueAt>
void Deliver(const TOnGenerateEvent &out, std::int32_t n, ValueAt valueAt)
{
    for (std::int32_t i = 0; i < n; ++i)
        out(i, valueAt(i));
}

// Draws uniformly from 0 .. 65534, reseeded for every buffer. A small PCG
// generator: pink noise draws about two values per sample.
class NoiseSource {
public:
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
        if (std::uint32_t(m) < kOutcomes) {
            const std::uint32_t threshold = (0u - kOutcomes) % kOutcomes;
            while (std::uint32_t(m) < threshold)
                m = std::uint64_t(Next32()) * kOutcomes;
        }
        return NoiseTable[std::size_t(m >> 32)];
    }

private:
    static constexpr std::uint32_t kOutcomes = 65535;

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
    return SquareWaveAt(x);
}

double TriangleWave(double x)
{
    return TriangleWaveAt(x);
}

int MinInt(int a, int b)
{
    return a < b ? a : b;
}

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
    const double periods = m_samplingFrequency
        ? double(m_numSamples) * m_signalFrequency / double(m_samplingFrequency)
        : 0;
    // Without a finite number of periods the phase steps by whole turns.
    m_cycleFraction = std::isfinite(periods) ? periods - std::trunc(periods) : 0;
}

int TGenerator::TimeOfDayMs() const
{
    return QDateTime::currentDateTimeUtc().time().msecsSinceStartOfDay();
}

void TGenerator::Generate()
{
    if (!OnGenerate)
        throw EGeneratorError("You must specify an OnGenerate handler");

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
    case TSignalType::Sinus: GenSinus(omega); break;
    case TSignalType::Cosinus: GenCosinus(omega); break;
    case TSignalType::Square1: GenSquare1(); break;
    case TSignalType::Square2: GenSquare2(omega); break;
    case TSignalType::Triangle: GenTriangle(omega); break;
    case TSignalType::Chirp: GenChirp(); break;
    case TSignalType::WhiteNoise: GenWhiteNoise(); break;
    case TSignalType::PinkNoise: GenPinkNoise(); break;
    case TSignalType::MLS: GenMLS(); break;
    case TSignalType::Impuls: GenImpuls(); break;
    }

    m_prevPhase = m_phase;
    m_resetPhase = false;
}

void TGenerator::GenSinus(double omega)
{
    const double phase = m_phase, a = m_amplitude;
    Deliver(OnGenerate, m_numSamples,
            [=](std::int32_t i) { return RoundSample(std::sin(omega * i - phase) * a); });
}

void TGenerator::GenCosinus(double omega)
{
    const double phase = m_phase, a = m_amplitude;
    Deliver(OnGenerate, m_numSamples,
            [=](std::int32_t i) { return RoundSample(std::cos(omega * i - phase) * a); });
}

void TGenerator::GenSquare1()
{
    const double p = std::nearbyint(double(m_samplingFrequency) / m_signalFrequency);
    // A half period longer than any buffer behaves the same as the exact one.
    std::int64_t period = p < 4e18 ? std::int64_t(p) : (std::int64_t(1) << 62);
    if (period % 2)
        --period;
    if (period <= 0)
        return;
    const std::int64_t half = period / 2;
    const std::int16_t high = RoundSample(m_amplitude);
    const std::int16_t low = RoundSample(-m_amplitude);
    std::int64_t c = 0;
    Deliver(OnGenerate, m_numSamples, [&](std::int32_t) {
        ++c;
        const std::int16_t v = c <= half ? high : low;
        if (c == period)
            c = 0;
        return v;
    });
}

void TGenerator::GenSquare2(double omega)
{
    const double phase = m_phase, a = m_amplitude;
    Deliver(OnGenerate, m_numSamples, [=](std::int32_t i) {
        return RoundSample(SquareWaveAt(omega * (double(i) + 1) - phase) * a);
    });
}

void TGenerator::GenTriangle(double omega)
{
    const double phase = m_phase, a = m_amplitude;
    Deliver(OnGenerate, m_numSamples,
            [=](std::int32_t i) { return RoundSample(TriangleWaveAt(omega * i - phase) * a); });
}

void TGenerator::GenChirp()
{
    if (m_numSamples <= 0)
        return;
    const double k = m_samplingFrequency
        ? (kPi / double(m_samplingFrequency)) * (m_signalFrequency / double(m_numSamples))
        : std::numeric_limits<double>::quiet_NaN();
    const double a = m_amplitude;
    Deliver(OnGenerate, m_numSamples, [=](std::int32_t i) {
        const std::int64_t square = std::int64_t(i) * i; // beyond 46340 it leaves 32 bits
        return RoundSample(std::sin(k * double(square)) * a);
    });
}

void TGenerator::GenWhiteNoise()
{
    NoiseSource noise(TimeOfDayMs());
    const double v = m_volumeInPercents;
    Deliver(OnGenerate, m_numSamples,
            [&](std::int32_t) { return RoundSample(noise.Next() * v / 100); });
}

void TGenerator::GenPinkNoise()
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
    for (std::size_t r = 0; r < total; ++r)
        runs[r] = noise.Next();

    // The sum changes only in the rows whose run starts at this sample.
    const double v = m_volumeInPercents;
    std::int32_t s = 0;
    Deliver(OnGenerate, n, [&](std::int32_t i) {
        const auto at = std::size_t(i);
        for (int j = 0; j < rows && (at & ((std::size_t(1) << j) - 1)) == 0; ++j) {
            const std::size_t run = start[std::size_t(j)] + (at >> j);
            if (at)
                s -= runs[run - 1];
            s += runs[run];
        }
        return RoundSample(double(s) / rows * v / 100);
    });
}

void TGenerator::GenMLS()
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
    for (int k = length - m; k < length; ++k)
        block[std::size_t(k)] = kMlsHigh;
    auto e = [&](int k) { return block[std::size_t(k)]; };
    for (int k = length - m - 1; k >= 0; --k) {
        bool high;
        if (taps.B)
            high = (e(k + taps.A) != e(k + m)) != (e(k + taps.B) != e(k + taps.C));
        else
            high = e(k + taps.A) != e(k + m);
        block[std::size_t(k)] = high ? kMlsHigh : kMlsLow;
    }

    int k = 0;
    Deliver(OnGenerate, n, [&](std::int32_t) {
        const std::int16_t v = block[std::size_t(k)];
        if (++k == length)
            k = 0;
        return v;
    });
}

void TGenerator::GenImpuls()
{
    const double n = std::nearbyint(double(m_numSamples) * m_impulsLength / 100);
    const std::int16_t high = RoundSample(m_amplitude);
    Deliver(OnGenerate, m_numSamples,
            [=](std::int32_t i) { return i < n ? high : std::int16_t(0); });
}
