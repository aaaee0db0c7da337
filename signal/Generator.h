#pragma once
// Test-signal synthesis: one buffer of 16-bit samples per Generate call,
// handed out sample by sample through OnGenerate. No audio code here; the
// owner copies the samples wherever it plays them.

#include "base/Error.h"

#include <QObject>
#include <QString>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <stdexcept>

enum class TSignalType : int {
    Sinus = 0,
    Cosinus = 1,
    Square1 = 2,
    Square2 = 3,
    Triangle = 4,
    Chirp = 5,
    WhiteNoise = 6,
    PinkNoise = 7,
    MLS = 8,
    Impuls = 9,
};

// Any 16-bit value is stored, 48000 included.
using TSamplingFreqs = std::uint16_t;

using TOnGenerateEvent = std::function<void(std::int32_t index, std::int16_t Value)>;

class EGeneratorError : public EVornError {
public:
    explicit EGeneratorError(const char *utf8Message) : EVornError(QString::fromUtf8(utf8Message)) {}
};

// Entry j holds j - 32768.
extern const std::array<std::int16_t, 65536> NoiseTable;
// Entry j holds 2^j.
extern const std::array<std::int32_t, 17> PowersOfTwo;

// Feedback taps of the maximum-length sequence; B and C are 0 for the
// orders that use two taps only.
struct TMlsTaps {
    int Order;
    int A;
    int B;
    int C;
};
// Orders 3 .. 14, in that order.
extern const std::array<TMlsTaps, 12> MlsTaps;

// +1 where sin x > 0, -1 where it is < 0; at an exact zero +1 below pi and
// -1 above (0 for NaN).
double SquareWave(double x);
// Period 2 pi: 0 at 0 and pi, +1 at pi/2, -1 at 3 pi/2.
double TriangleWave(double x);
int MinInt(int a, int b);
// Exponent j of n = 2^j. For other n: the largest j with 2^j <= n, kept
// within 0 .. 16, so callers never index past PowersOfTwo.
int Log2Index(std::int64_t n);

class TGenerator : public QObject {
public:
    explicit TGenerator(QObject *owner = nullptr);
    ~TGenerator() override;

    bool AutoPhase() const { return m_autoPhase; }
    // Any write, even of the same value, makes the next buffer start at phase 0.
    void SetAutoPhase(bool value);

    TOnGenerateEvent OnGenerate;

    std::int32_t NumSamples() const { return m_numSamples; }
    void SetNumSamples(std::int32_t value);

    double SignalFrequency() const { return m_signalFrequency; }
    // Throws EGeneratorError unless value > 0.
    void SetSignalFrequency(double value);

    TSamplingFreqs SamplingFrequency() const { return m_samplingFrequency; }
    void SetSamplingFrequency(TSamplingFreqs value);

    TSignalType Signal() const { return m_signal; }
    void SetSignal(TSignalType value);

    double VolumeInPercents() const { return m_volumeInPercents; }
    // Values outside 0 .. 100 are ignored.
    void SetVolumeInPercents(double value);

    double Phase() const { return m_phase; }
    // Brought below 2 pi; negative values are stored as they are.
    void SetPhase(double value);

    double ImpulsLength() const { return m_impulsLength; }
    // Values outside the open interval 0 .. 100 are ignored.
    void SetImpulsLength(double value);

    // Calls OnGenerate once for every sample of the buffer, index 0 first.
    void Generate();
    // Fills samples[0 .. NumSamples) in one go: the same samples and phase
    // steps as Generate, without OnGenerate. Raises EGeneratorError, before
    // anything changes, when `capacity` (in samples) is below NumSamples.
    void GenerateBuffer(std::int16_t *samples, std::size_t capacity);
    void UpdateCycleFraction();

protected:
    // Milliseconds since midnight UTC; the noise kinds reseed from it for
    // every buffer.
    virtual int TimeOfDayMs() const;

private:
    // Where the samples go: straight into the caller's buffer, or piece by
    // piece to OnGenerate.
    struct SampleSink;
    // Steps 2 to 4 of a buffer; the checks are the callers'.
    void Produce(SampleSink &out);
    void GenSinus(SampleSink &out, double omega);
    void GenCosinus(SampleSink &out, double omega);
    void GenSquare1(SampleSink &out);
    void GenSquare2(SampleSink &out, double omega);
    void GenTriangle(SampleSink &out, double omega);
    void GenChirp(SampleSink &out);
    void GenWhiteNoise(SampleSink &out);
    void GenPinkNoise(SampleSink &out);
    void GenMLS(SampleSink &out);
    void GenImpuls(SampleSink &out);

    bool m_autoPhase = false;
    std::int32_t m_numSamples = 0;
    double m_signalFrequency = 1000;
    TSamplingFreqs m_samplingFrequency = 44100;
    TSignalType m_signal = TSignalType::Sinus;
    double m_volumeInPercents = 0;
    double m_phase = 0;
    double m_impulsLength = 50;

    bool m_resetPhase = true;
    double m_amplitude = 0;
    double m_prevPhase = 0;
    double m_cycleFraction = 0;
};
