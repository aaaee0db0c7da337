/*
 * Tests TGenerator by giving each slot a fresh generator, changing it through its setters, and
 * then reading its samples. Samples come either through the per-sample OnGenerate callback
 * (gathered by generate and stream) or through GenerateBuffer, and are compared with values
 * recomputed from the waveform formulas. The helpers in the anonymous namespace do several jobs:
 * they collect buffers and check callback order, read the rounded impulse height, estimate
 * frequency from zero crossings and measure lag-one correlation. ClockedGenerator replaces the
 * time-of-day source so that noise seeds can be reproduced. Many slots depend on call order, such
 * as the auto-phase reset, the phase carried from one Generate to the next, and setters that take
 * effect on the next buffer.
 */
#include "signal/Generator.h"
#include "tests/support/TestMain.h"
#include "tests/support/VectorSets.h"

#include <QTest>

#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <vector>

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kTwoPi = 2 * kPi;
// NaN and infinity are inputs that the setters are expected to reject or ignore, as the data rows
// below show.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// A generator whose clock the test sets.
class ClockedGenerator : public TGenerator {
public:
    // This value is handed to the generator as its time of day in milliseconds; the noise tests
    // set it before each Generate so the seed is known.
    int clock = 0;
    // Calls the base implementation directly, bypassing the override, so one test can range-check
    // the real clock.
    int realTimeOfDayMs() const { return TGenerator::TimeOfDayMs(); }

protected:
    int TimeOfDayMs() const override { return clock; }
};

struct Buffer {
    std::vector<std::int16_t> values;
    bool inOrder = true; // each index once, ascending from 0
};

// Installs a handler that captures b by reference and replaces any earlier handler, then runs one
// Generate. Any index other than the next expected one clears inOrder; for example, indices 0, 1,
// 3 clear it at 3.
Buffer generate(TGenerator &g)
{
    Buffer b;
    g.OnGenerate = [&b](std::int32_t index, std::int16_t value) {
        if (index != std::int32_t(b.values.size()))
            b.inOrder = false;
        b.values.push_back(value);
    };
    g.Generate();
    return b;
}

// Joins buffers in call order, so with AutoPhase set the result should read as one continuous
// waveform.
std::vector<std::int16_t> stream(TGenerator &g, int buffers)
{
    std::vector<std::int16_t> all;
    for (int b = 0; b < buffers; ++b) {
        const Buffer buf = generate(g);
        all.insert(all.end(), buf.values.begin(), buf.values.end());
    }
    return all;
}

// Switches to Impuls only long enough to read the first sample, then restores the kind. The
// impulse rows show that this first sample is the rounded amplitude, volume * 32767 / 100. The
// call also replaces OnGenerate.
std::int16_t roundedImpulse(TGenerator &g)
{
    const TSignalType kept = g.Signal();
    g.SetSignal(TSignalType::Impuls);
    const std::int16_t v = generate(g).values.at(0);
    g.SetSignal(kept);
    return v;
}

// Rising zero crossings between samples from..to-1 give the mean frequency
// between the first and the last of them.
struct FrequencyEstimate {
    double hz = 0;
    double midIndex = 0;
};
// Each rising crossing is placed by linear interpolation: with v[i] = -100 and v[i+1] = 300 it
// lands at i + 0.25. With fewer than two crossings the function returns hz 0 and midIndex 0.
FrequencyEstimate estimateFrequency(const std::vector<std::int16_t> &v, int from, int to, double fs)
{
    std::vector<double> rising;
    for (int i = from; i + 1 < to; ++i) {
        if (v[size_t(i)] < 0 && v[size_t(i) + 1] >= 0)
            rising.push_back(i + double(-v[size_t(i)]) / (v[size_t(i) + 1] - v[size_t(i)]));
    }
    FrequencyEstimate e;
    if (rising.size() < 2)
        return e;
    // The number of crossings minus one is the number of whole periods between the first and last
    // crossing. For example, three crossings at 10 and 110 give 2 / 100 * fs.
    e.hz = double(rising.size() - 1) / (rising.back() - rising.front()) * fs;
    // This is the sample position the mean frequency belongs to; for a linear sweep, the chirp
    // test compares against it.
    e.midIndex = (rising.front() + rising.back()) / 2;
    return e;
}

// Returns the lag-one autocorrelation about the mean. It is near 0 for independent samples and
// near 1 for a signal that changes slowly from sample to sample.
double neighbourCorrelation(const std::vector<std::int16_t> &v)
{
    double mean = 0;
    for (auto x : v)
        mean += x;
    mean /= double(v.size());
    double num = 0, den = 0;
    for (size_t i = 0; i < v.size(); ++i) {
        den += (v[i] - mean) * (v[i] - mean);
        if (i + 1 < v.size())
            num += (v[i] - mean) * (v[i + 1] - mean);
    }
    return num / den;
}

} // namespace

class TestGenerator : public QObject {
    Q_OBJECT
private slots:
    // A default-constructed generator must expose these settings before any setter runs.
    void createdWithItsDefaults()
    {
        TGenerator g;
        QCOMPARE(g.AutoPhase(), false);
        QVERIFY(!g.OnGenerate);
        QCOMPARE(g.NumSamples(), 8192);
        QCOMPARE(g.SignalFrequency(), 1000.0);
        QCOMPARE(g.SamplingFrequency(), TSamplingFreqs(44100));
        QCOMPARE(g.Signal(), TSignalType::Sinus);
        QCOMPARE(g.VolumeInPercents(), 100.0);
        QCOMPARE(g.Phase(), 0.0);
        QCOMPARE(g.ImpulsLength(), 50.0);
        // At the default 100 % volume the impulse height is full scale, 32767, not 32768.
        QCOMPARE(roundedImpulse(g), std::int16_t(32767));

        // The form designer's range does not hold at run time.
        g.SetSamplingFrequency(48000);
        // The value 48000 must be stored as written.
        QCOMPARE(g.SamplingFrequency(), TSamplingFreqs(48000));
    }

    void unitFunctions()
    {
        // SquareWave maps 0 and 1 to +1 and 4, where the sine is negative, to -1; so a zero sine
        // counts as positive and NaN gives 0.
        QCOMPARE(SquareWave(0), 1.0);
        QCOMPARE(SquareWave(1), 1.0);
        QCOMPARE(SquareWave(4), -1.0);
        QCOMPARE(SquareWave(kNaN), 0.0);
        const double eps = 1e-12;
        // TriangleWave has period 2pi, is 0 at 0 and pi, and peaks at +1 at pi/2 and -1 at 3pi/2.
        QVERIFY(std::fabs(TriangleWave(0)) < eps);
        QVERIFY(std::fabs(TriangleWave(kPi / 2) - 1) < eps);
        QVERIFY(std::fabs(TriangleWave(kPi)) < eps);
        QVERIFY(std::fabs(TriangleWave(3 * kPi / 2) + 1) < eps);
        // The defining form, over several periods either side of 0 and far out.
        for (double x : {-40.0, -3.0, 0.0, 1000.0, 1e7}) {
            // 4000 steps of 0.005 cover 20 radians, about three periods from each start, including
            // 1e7, where the argument reduction is tested far from the origin.
            for (int k = 0; k < 4000; ++k) {
                const double at = x + k * 0.005;
                const double y = at / 2 + kPi / 4;
                QVERIFY(std::fabs(TriangleWave(at) - (std::fabs(std::sin(y)) - std::fabs(std::cos(y)))) < 1e-9);
            }
        }

        // Log2Index must return j for each of the 17 table entries PowersOfTwo[0..16].
        for (int j = 0; j <= 16; ++j)
            QCOMPARE(Log2Index(PowersOfTwo[size_t(j)]), j);
        // Other lengths: the largest power of two not above them, within the table.
        QCOMPARE(Log2Index(1000), 9);
        QCOMPARE(Log2Index(0), 0);
        QCOMPARE(Log2Index(-5), 0);
        // 1 << 20 is beyond the table, so the result is clamped to the last index, 16.
        QCOMPARE(Log2Index(1 << 20), 16);

        // The first entry, the entry at 32768 and the last entry pin the table's two ends and its
        // zero.
        QCOMPARE(NoiseTable.front(), std::int16_t(-32768));
        QCOMPARE(NoiseTable[32768], std::int16_t(0));
        QCOMPARE(NoiseTable.back(), std::int16_t(32767));
    }

    // The first buffer moves the auto phase on; a Generate with no handler must throw before it
    // touches that phase.
    void generateWithoutHandlerChangesNothing()
    {
        TGenerator g;
        g.SetAutoPhase(true);
        g.SetNumSamples(4096);
        const std::vector<std::int16_t> first = generate(g).values;
        const double phase = g.Phase();
        g.OnGenerate = nullptr;
        try {
            g.Generate();
            QFAIL("no error raised");
        } catch (const EGeneratorError &e) {
            QCOMPARE(e.Message(), QStringLiteral("You must specify an OnGenerate handler"));
        }
        QCOMPARE(g.Phase(), phase);

        // The next buffer still joins the first one.
        TGenerator ref;
        ref.SetAutoPhase(true);
        ref.SetNumSamples(4096);
        std::vector<std::int16_t> joined = first;
        const std::vector<std::int16_t> next = generate(g).values;
        joined.insert(joined.end(), next.begin(), next.end());
        QCOMPARE(joined, stream(ref, 2));
    }

    void handlerExceptionLeavesThePhaseStep()
    {
        TGenerator g, ref;
        for (TGenerator *x : {&g, &ref}) {
            x->SetAutoPhase(true);
            x->SetNumSamples(4096);
        }
        std::vector<std::int16_t> got = generate(g).values;
        // The handler throws on the fourth sample, so the failing Generate stops partway through
        // its buffer.
        int calls = 0;
        g.OnGenerate = [&](std::int32_t, std::int16_t) {
            if (++calls == 4)
                throw std::runtime_error("owner failed");
        };
        // The handler's own exception must propagate unchanged instead of being wrapped.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, g.Generate());
        QCOMPARE(calls, 4);
        // PrevPhase stayed, so the buffer after the failure is the one that failed.
        const std::vector<std::int16_t> next = generate(g).values;
        got.insert(got.end(), next.begin(), next.end());
        QCOMPARE(got, stream(ref, 2));
    }

    void frequencyMustBeAboveZero_data()
    {
        // Each row is a frequency at or below zero, or not a number; each must be refused.
        QTest::addColumn<double>("value");
        QTest::newRow("zero") << 0.0;
        QTest::newRow("negative") << -50.0;
        QTest::newRow("NaN") << kNaN;
    }
    void frequencyMustBeAboveZero()
    {
        QFETCH(double, value);
        TGenerator g;
        g.SetSignalFrequency(440);
        try {
            g.SetSignalFrequency(value);
            QFAIL("no error raised");
        } catch (const EGeneratorError &e) {
            // The error text is compared exactly as it stands.
            QCOMPARE(e.Message(), QStringLiteral("No co ty, chcesz to usłyczeć ???"));
        }
        // A refused value must leave the previous frequency, 440, in place.
        QCOMPARE(g.SignalFrequency(), 440.0);
    }

    void phaseIsBroughtBelowTwoPi_data()
    {
        QTest::addColumn<double>("written");
        QTest::addColumn<double>("stored");
        // 7 is above 2pi, so one turn is removed: 7 - 6.2832 is about 0.717.
        QTest::newRow("7") << 7.0 << 7 - kTwoPi;
        // Negative phases are not raised into [0, 2pi); only values at or above 2pi are reduced.
        QTest::newRow("-1 stays") << -1.0 << -1.0;
        // Two whole turns are removed, leaving 0.1.
        QTest::newRow("4pi + 0.1") << 4 * kPi + 0.1 << 0.1;
        // The upper bound is exclusive, so exactly 2pi becomes 0.
        QTest::newRow("2pi") << kTwoPi << 0.0;
        // A million turns must be removed without losing the 0.5; hence the 1e-6 tolerance in the
        // check.
        QTest::newRow("far above") << 1e6 * kTwoPi + 0.5 << 0.5;
        // Non-finite values are ignored: the previous phase (1) stays.
        QTest::newRow("+inf") << kInf << 1.0;
        QTest::newRow("-inf") << -kInf << 1.0;
        QTest::newRow("NaN") << kNaN << 1.0;
    }
    void phaseIsBroughtBelowTwoPi()
    {
        QFETCH(double, written);
        QFETCH(double, stored);
        TGenerator g;
        g.SetPhase(1);
        g.SetPhase(written);
        QVERIFY2(std::fabs(g.Phase() - stored) < 1e-6, qPrintable(QString::number(g.Phase(), 'g', 17)));
        // Every row, including the ignored ones, must end below 2pi.
        QVERIFY(g.Phase() < kTwoPi);
    }

    void volumeSetsTheAmplitude_data()
    {
        QTest::addColumn<double>("written");
        QTest::addColumn<double>("stored");
        QTest::addColumn<int>("impulse");
        // 50 % of 32767 is 16383.5, and nearbyint in its default mode rounds the half to the even
        // 16384.
        QTest::newRow("50 %: 16383.5 rounds to even") << 50.0 << 50.0 << 16384;
        QTest::newRow("0 %") << 0.0 << 0.0 << 0;
        QTest::newRow("100 %") << 100.0 << 100.0 << 32767;
        // Out-of-range volumes keep the earlier 80 %, whose amplitude 26213.6 rounds to 26214.
        QTest::newRow("150 % ignored") << 150.0 << 80.0 << 26214;
        QTest::newRow("-1 % ignored") << -1.0 << 80.0 << 26214;
        QTest::newRow("NaN ignored") << kNaN << 80.0 << 26214;
    }
    void volumeSetsTheAmplitude()
    {
        QFETCH(double, written);
        QFETCH(double, stored);
        QFETCH(int, impulse);
        TGenerator g;
        g.SetVolumeInPercents(80);
        g.SetVolumeInPercents(written);
        QCOMPARE(g.VolumeInPercents(), stored);
        QCOMPARE(int(roundedImpulse(g)), impulse);
        // At 1001 Hz the samples approach the crest but need not land on it. The peak must
        // therefore lie no more than one step below the rounded amplitude and never above it.
        g.SetSignalFrequency(1001);
        int peak = 0;
        for (auto v : generate(g).values)
            peak = std::max(peak, std::abs(int(v)));
        QVERIFY(peak <= impulse);
        QVERIFY(peak >= impulse - 1);
    }

    void impulse_data()
    {
        QTest::addColumn<int>("samples");
        QTest::addColumn<double>("length");
        QTest::addColumn<int>("high");
        // The high count is NumSamples * ImpulsLength / 100, rounded with halves to even. 8192 at
        // 50 % gives 4096.
        QTest::newRow("8192 at 50 %") << 8192 << 50.0 << 4096;
        // 100 % and 0 % are refused, so the default 50 % applies.
        QTest::newRow("100 % ignored") << 8192 << 100.0 << 4096;
        QTest::newRow("0 % ignored") << 8192 << 0.0 << 4096;
        // 8192 * 0.01 % is 0.8192, which rounds to a single high sample.
        QTest::newRow("one sample") << 8192 << 0.01 << 1;
        // 8 * 31.25 % is exactly 2.5, and 8 * 18.75 % is 1.5; both round to even, 2.
        QTest::newRow("2.5 rounds to 2") << 8 << 31.25 << 2;
        QTest::newRow("1.5 rounds to 2") << 8 << 18.75 << 2;
        // 8192 * 99.99 % is 8191.18, which rounds to 8191, leaving one zero at the end.
        QTest::newRow("99.99 %") << 8192 << 99.99 << 8191;
    }
    void impulse()
    {
        QFETCH(int, samples);
        QFETCH(double, length);
        QFETCH(int, high);
        TGenerator g;
        g.SetSignal(TSignalType::Impuls);
        g.SetNumSamples(samples);
        g.SetImpulsLength(length);
        const std::vector<std::int16_t> v = generate(g).values;
        QCOMPARE(int(v.size()), samples);
        // All high samples must be at full scale and must come first, followed only by zeros.
        QCOMPARE(int(std::count(v.begin(), v.end(), std::int16_t(32767))), high);
        QCOMPARE(int(std::count(v.begin(), v.begin() + high, std::int16_t(32767))), high);
        QCOMPARE(int(std::count(v.begin() + high, v.end(), std::int16_t(0))), samples - high);
    }

    void autoPhaseJoinsBuffers_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("fs");
        QTest::addColumn<double>("f");
        QTest::addColumn<int>("samples");
        QTest::newRow("sine 1 kHz, 4096") << int(TSignalType::Sinus) << 44100 << 1000.0 << 4096;
        QTest::newRow("sine 997.3 Hz at 48 kHz") << int(TSignalType::Sinus) << 48000 << 997.3 << 8192;
        QTest::newRow("cosine") << int(TSignalType::Cosinus) << 44100 << 1000.0 << 4096;
        QTest::newRow("triangle") << int(TSignalType::Triangle) << 44100 << 313.0 << 1024;
        QTest::newRow("square 2") << int(TSignalType::Square2) << 44100 << 1000.0 << 4096;
    }
    void autoPhaseJoinsBuffers()
    {
        QFETCH(int, kind);
        QFETCH(int, fs);
        QFETCH(double, f);
        QFETCH(int, samples);
        TGenerator g;
        g.SetAutoPhase(true);
        g.SetSignal(TSignalType(kind));
        g.SetSamplingFrequency(TSamplingFreqs(fs));
        g.SetSignalFrequency(f);
        g.SetNumSamples(samples);
        g.SetVolumeInPercents(90);
        // The 90 % amplitude that every reference sample is scaled by.
        const double a = 0.9 * 32767;
        const std::vector<std::int16_t> all = stream(g, 6);
        QCOMPARE(int(all.size()), 6 * samples);

        // The buffers together are one waveform starting at phase 0.
        const double omega = kTwoPi * f / fs;
        for (size_t t = 0; t < all.size(); ++t) {
            const double x = omega * double(t);
            double ref = 0;
            switch (TSignalType(kind)) {
            case TSignalType::Cosinus: ref = std::cos(x); break;
            case TSignalType::Triangle: ref = TriangleWave(x); break;
            // Square2 runs one sample ahead, so its reference uses x + omega. Samples whose sine
            // is nearly zero are skipped, because rounding can put them on either side of the
            // edge.
            case TSignalType::Square2:
                if (std::fabs(std::sin(x + omega)) < 1e-6)
                    continue; // on an edge
                ref = SquareWave(x + omega);
                break;
            default: ref = std::sin(x); break;
            }
            // One step of tolerance allows for the different rounding of a phase that is carried
            // from buffer to buffer.
            if (std::abs(all[t] - std::nearbyint(ref * a)) > 1)
                QFAIL(qPrintable(QStringLiteral("sample %1: %2, expected %3").arg(t).arg(all[t]).arg(ref * a)));
        }
    }

    // Writing AutoPhase again, even with the value it already holds, must reset the next buffer's
    // phase to 0.
    void writingAutoPhaseRestartsAtZero()
    {
        TGenerator g;
        g.SetNumSamples(4096);
        g.SetAutoPhase(true);
        stream(g, 3);
        // After three 4096-sample buffers the carried phase is not zero, so a reset is visible.
        QVERIFY(g.Phase() != 0);
        g.SetAutoPhase(true);
        const std::vector<std::int16_t> v = generate(g).values;
        QCOMPARE(g.Phase(), 0.0);
        // A sine at phase 0 starts at 0.
        QCOMPARE(v[0], std::int16_t(0));
    }

    // Without AutoPhase, each buffer starts from the written phase, and that phase is never
    // overwritten.
    void withoutAutoPhaseEveryBufferUsesTheWrittenPhase()
    {
        TGenerator g;
        g.SetSignal(TSignalType::Cosinus);
        g.SetNumSamples(1000);
        g.SetPhase(1);
        const std::vector<std::int16_t> first = generate(g).values;
        // Samples follow cos(omega * i - phase), so the first sample is cos(-1) scaled to full
        // range.
        QCOMPARE(first[0], std::int16_t(std::nearbyint(std::cos(-1.0) * 32767)));
        QCOMPARE(generate(g).values, first);
        QCOMPARE(g.Phase(), 1.0);
    }

    // An empty buffer must still use up the pending reset, even though no callback runs.
    void emptyBufferStillAdvancesThePhaseState()
    {
        TGenerator g;
        g.SetAutoPhase(true);
        g.SetNumSamples(0);
        QVERIFY(generate(g).values.empty());
        QCOMPARE(g.Phase(), 0.0);
        // The reset was used up, so this buffer steps on from phase 0.
        g.SetNumSamples(4096);
        generate(g);
        // 4096 samples at 1 kHz and 44.1 kHz make 92.88 periods. The step is (1 - 0.88) * 2pi,
        // about 0.755 rad. Since the phase is subtracted, this equals advancing 0.88 of a turn,
        // which continues the wave.
        const double periods = 4096 * 1000.0 / 44100;
        const double expected = (1 - (periods - std::trunc(periods))) * kTwoPi;
        QVERIFY(std::fabs(g.Phase() - expected) < 1e-9);
    }

    // Each row changes one setting between buffers. The next phase step must use the new setting,
    // not the one in force when the previous buffer was made.
    void settingsRecomputeTheCycleFractionAtOnce_data()
    {
        QTest::addColumn<int>("samples");
        QTest::addColumn<double>("f");
        QTest::addColumn<int>("fs");
        QTest::newRow("length") << 1000 << 1000.0 << 44100;
        QTest::newRow("frequency") << 4096 << 1234.5 << 44100;
        QTest::newRow("sampling rate") << 4096 << 1000.0 << 48000;
        // With no sampling rate there are zero periods. The step is then a whole 2pi, which wraps
        // back to the previous phase.
        QTest::newRow("no sampling rate: whole turns") << 4096 << 1000.0 << 0;
    }
    void settingsRecomputeTheCycleFractionAtOnce()
    {
        QFETCH(int, samples);
        QFETCH(double, f);
        QFETCH(int, fs);
        TGenerator g;
        g.SetAutoPhase(true);
        g.SetNumSamples(4096);
        generate(g);
        generate(g);
        // The phase after two buffers at the default settings is the base that the next step adds
        // to.
        const double prev = g.Phase();
        g.SetNumSamples(samples);
        g.SetSignalFrequency(f);
        g.SetSamplingFrequency(TSamplingFreqs(fs));
        generate(g);
        const double periods = fs ? samples * f / fs : 0;
        double expected = (1 - (periods - std::trunc(periods))) * kTwoPi + prev;
        // Brings the sum back below 2pi, in the same way the generator reduces it.
        while (expected >= kTwoPi)
            expected -= kTwoPi;
        QVERIFY(std::fabs(g.Phase() - expected) < 1e-9);
    }

    void noSamplingRateGivesSilence()
    {
        TGenerator g;
        // A zero rate leaves omega undefined, so the periodic kinds and the chirp must output
        // zeros of the full length.
        g.SetSamplingFrequency(0);
        g.SetNumSamples(64);
        for (auto kind : {TSignalType::Sinus, TSignalType::Cosinus, TSignalType::Square2,
                          TSignalType::Triangle, TSignalType::Chirp}) {
            g.SetSignal(kind);
            const std::vector<std::int16_t> v = generate(g).values;
            QCOMPARE(int(v.size()), 64);
            QCOMPARE(int(std::count(v.begin(), v.end(), std::int16_t(0))), 64);
        }
        g.SetSignal(TSignalType::Square1);
        // Square1 with no rate produces no samples at all, so the handler is never called.
        QVERIFY(generate(g).values.empty());
    }

    void square1_data()
    {
        QTest::addColumn<int>("fs");
        QTest::addColumn<double>("f");
        QTest::addColumn<double>("volume");
        QTest::addColumn<QString>("pattern");
        // The rows match rounding fs / f to the nearest integer, halves to even, and then down to
        // an even period. So 7.4 gives 7, then 6, which is three high samples and three low.
        QTest::newRow("fs/f 7.4: P 6") << 44100 << 44100 / 7.4 << 100.0 << "+++---+++---++";
        // 1.4 rounds to 1, which leaves no even period, so the eight-sample buffer produces
        // nothing.
        QTest::newRow("fs/f 1.4: nothing") << 44100 << 44100 / 1.4 << 100.0 << "";
        QTest::newRow("fs/f 1.5: P 2") << 48000 << 32000.0 << 100.0 << "+-+-+-";
        QTest::newRow("fs/f 2.5: P 2") << 48000 << 19200.0 << 100.0 << "+-+-+-";
        QTest::newRow("fs/f 8: P 8") << 48000 << 6000.0 << 50.0 << "++++----++++--";
        // A frequency of 1e-300 makes the period far longer than five samples, so only the
        // positive half is seen.
        QTest::newRow("longer than the buffer") << 48000 << 1e-300 << 100.0 << "+++++";
    }
    void square1()
    {
        QFETCH(int, fs);
        QFETCH(double, f);
        QFETCH(double, volume);
        QFETCH(QString, pattern);
        TGenerator g;
        g.SetSignal(TSignalType::Square1);
        g.SetSamplingFrequency(TSamplingFreqs(fs));
        g.SetSignalFrequency(f);
        g.SetVolumeInPercents(volume);
        // The row with no expected samples still asks for eight samples, to show that none come
        // out.
        g.SetNumSamples(pattern.isEmpty() ? 8 : int(pattern.size()));
        // At 50 % the half step 16383.5 rounds to the even 16384, and the low level is its exact
        // negative.
        const std::int16_t high = std::int16_t(std::nearbyint(volume * 32767 / 100));
        std::vector<std::int16_t> expected;
        for (QChar c : pattern)
            expected.push_back(c == '+' ? high : std::int16_t(-high));
        // Every buffer starts with the positive half; the phase plays no part.
        g.SetAutoPhase(true);
        g.SetPhase(2);
        QCOMPARE(generate(g).values, expected);
        // A second buffer with the same pattern shows that AutoPhase does not shift Square1.
        QCOMPARE(generate(g).values, expected);
    }

    // Square2 takes the sign of sin(omega * (i + 1) - phase). A phase of omega / 2 puts the edge
    // between the imagined sample -1 and sample 0.
    void square2RunsOneSampleAheadOfTheSine()
    {
        TGenerator g;
        g.SetSignal(TSignalType::Square2);
        g.SetNumSamples(512);
        const double omega = kTwoPi * 1000 / 44100;
        g.SetPhase(omega / 2);
        const std::vector<std::int16_t> v = generate(g).values;
        QCOMPARE(v[0], std::int16_t(32767)); // omega - phase > 0, while -phase < 0
        for (size_t i = 0; i < v.size(); ++i) {
            const double s = std::sin(omega * double(i + 1) - omega / 2);
            // The levels are +32767 and -32767, so the square is symmetric and never reaches
            // -32768.
            QCOMPARE(v[i], std::int16_t(s > 0 ? 32767 : -32767));
        }
    }

    void chirpRisesToTheFrequencyAtTheEnd_data()
    {
        QTest::addColumn<int>("fs");
        QTest::addColumn<double>("f");
        QTest::addColumn<int>("samples");
        // Here i * i passes 2^31 once i exceeds 46340, so the squaring has to be done in a wider
        // type.
        QTest::newRow("65536: squares beyond 32 bits") << 48000 << 1000.0 << 65536;
        QTest::newRow("8192 at 44.1 kHz") << 44100 << 1000.0 << 8192;
        QTest::newRow("5 kHz") << 44100 << 5000.0 << 8192;
    }
    void chirpRisesToTheFrequencyAtTheEnd()
    {
        QFETCH(int, fs);
        QFETCH(double, f);
        QFETCH(int, samples);
        TGenerator g;
        g.SetSignal(TSignalType::Chirp);
        g.SetSamplingFrequency(TSamplingFreqs(fs));
        g.SetSignalFrequency(f);
        g.SetNumSamples(samples);
        g.SetAutoPhase(true);
        const std::vector<std::int16_t> v = generate(g).values;
        QCOMPARE(v[0], std::int16_t(0));
        QVERIFY(*std::max_element(v.begin(), v.end()) == 32767);
        // No phase jump anywhere, also where i * i leaves 32 bits.
        const double k = kPi / fs * (f / samples);
        for (int i = 0; i < samples; ++i) {
            const double ref = std::nearbyint(std::sin(k * (double(i) * i)) * 32767);
            if (std::abs(v[size_t(i)] - ref) > 1)
                QFAIL(qPrintable(QStringLiteral("sample %1: %2, expected %3").arg(i).arg(v[size_t(i)]).arg(ref)));
        }

        // Linear sweep: the mean frequency over a stretch is f times its middle / N.
        const int w = samples / 8;
        // The two windows are one eighth of the buffer each: one centred on the middle and one at
        // the end.
        for (int from : {samples / 2 - w / 2, samples - w}) {
            const FrequencyEstimate e = estimateFrequency(v, from, from + w, fs);
            // For a linear sweep, the mean frequency over a window is the frequency at its middle,
            // f * mid / N.
            const double expected = f * e.midIndex / samples;
            QVERIFY2(std::fabs(e.hz - expected) < 0.005 * expected,
                     qPrintable(QStringLiteral("from %1: %2 Hz, expected %3").arg(from).arg(e.hz).arg(expected)));
        }
        const FrequencyEstimate end = estimateFrequency(v, samples - w, samples, fs);
        // The end window's middle is at N - N / 16, so its mean is 0.9375 f. That is 6.25 % low,
        // within the 7 % allowed.
        QVERIFY(std::fabs(end.hz - f) < 0.07 * f);

        // Every buffer repeats the sweep.
        QCOMPARE(generate(g).values, v);
    }

    void noiseStaysInRange_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<double>("volume");
        QTest::addColumn<int>("lowest");
        QTest::addColumn<int>("highest");
        // White noise at 100 % may reach -32768 but must stop at 32766. At 50 % the bounds are
        // -16384 and 16383.
        QTest::newRow("white 100 %") << int(TSignalType::WhiteNoise) << 100.0 << -32768 << 32766;
        QTest::newRow("white 50 %") << int(TSignalType::WhiteNoise) << 50.0 << -16384 << 16383;
        QTest::newRow("pink 100 %") << int(TSignalType::PinkNoise) << 100.0 << -32768 << 32766;
        // At 10 % pink noise must stay within plus or minus 3277.
        QTest::newRow("pink 10 %") << int(TSignalType::PinkNoise) << 10.0 << -3277 << 3277;
    }
    void noiseStaysInRange()
    {
        QFETCH(int, kind);
        QFETCH(double, volume);
        QFETCH(int, lowest);
        QFETCH(int, highest);
        ClockedGenerator g;
        g.SetSignal(TSignalType(kind));
        g.SetVolumeInPercents(volume);
        g.SetNumSamples(65536);
        int lo = 0, hi = 0;
        for (int b = 0; b < 16; ++b) {
            // A different clock for each buffer gives each of the 16 buffers its own seed, so
            // their draws are not repeats.
            g.clock = 1000 * b + 7;
            for (auto v : generate(g).values) {
                lo = std::min(lo, int(v));
                hi = std::max(hi, int(v));
            }
        }
        QVERIFY2(lo >= lowest && hi <= highest, qPrintable(QStringLiteral("%1 .. %2").arg(lo).arg(hi)));
        if (TSignalType(kind) == TSignalType::WhiteNoise) {
            // Over a million draws both ends of the table occur.
            QCOMPARE(lo, lowest);
            QCOMPARE(hi, highest);
        }
    }

    void pinkNoiseHoldsItsSlowRows()
    {
        ClockedGenerator g;
        g.SetNumSamples(8192);
        std::vector<std::int16_t> white, pink;
        for (int b = 0; b < 8; ++b) {
            // White and pink buffers share each clock value, which sits just under 86400000, the
            // last second of a day in milliseconds.
            g.clock = 86399000 + b;
            g.SetSignal(TSignalType::WhiteNoise);
            const std::vector<std::int16_t> w = generate(g).values;
            g.SetSignal(TSignalType::PinkNoise);
            const std::vector<std::int16_t> p = generate(g).values;
            white.insert(white.end(), w.begin(), w.end());
            pink.insert(pink.end(), p.begin(), p.end());
        }
        // 13 rows, of which only the fastest ones change between neighbours.
        QVERIFY(std::fabs(neighbourCorrelation(white)) < 0.05);
        // The printed value makes a failing threshold readable.
        QVERIFY2(neighbourCorrelation(pink) > 0.6, qPrintable(QString::number(neighbourCorrelation(pink))));
    }

    void noiseIsReseededFromTheTimeOfDay_data()
    {
        QTest::addColumn<int>("kind");
        QTest::newRow("white") << int(TSignalType::WhiteNoise);
        QTest::newRow("pink") << int(TSignalType::PinkNoise);
    }
    void noiseIsReseededFromTheTimeOfDay()
    {
        QFETCH(int, kind);
        ClockedGenerator g;
        g.SetSignal(TSignalType(kind));
        g.SetNumSamples(4096);
        g.clock = 45296789;
        const std::vector<std::int16_t> first = generate(g).values;
        // An unchanged clock must reproduce the buffer exactly, so the seed depends on the time
        // alone.
        QCOMPARE(generate(g).values, first); // same millisecond, same noise
        g.clock += 1;
        QVERIFY(generate(g).values != first);

        const int now = g.realTimeOfDayMs();
        // The real clock must lie within one day's milliseconds.
        QVERIFY(now >= 0 && now < 86400000);
    }

    void pinkNoiseWithoutMemoryRaises()
    {
#if defined(__SANITIZE_ADDRESS__)
        QSKIP("address space limits do not apply under the address sanitizer");
#else
        // The current limits are saved so they can be restored once the generator has run.
        rlimit saved{};
        QCOMPARE(getrlimit(RLIMIT_AS, &saved), 0);
        long pages = 0;
        // The first field of /proc/self/statm is the process size in pages. Pages are taken as
        // 4096 bytes when the limit is set below.
        if (FILE *f = std::fopen("/proc/self/statm", "r")) {
            if (std::fscanf(f, "%ld", &pages) != 1)
                pages = 0;
            std::fclose(f);
        }
        QVERIFY(pages > 0);
        rlimit tight = saved;
        // Allows the present size plus 512 MiB, which is far less than the 2^30-sample rows need.
        tight.rlim_cur = rlim_t(pages) * 4096 + (rlim_t(512) << 20);
        // A soft limit cannot be raised above the hard limit, so the test is skipped when the hard
        // limit is too low.
        if (saved.rlim_max != RLIM_INFINITY && tight.rlim_cur > saved.rlim_max)
            QSKIP("hard address space limit too low");
        QCOMPARE(setrlimit(RLIMIT_AS, &tight), 0);

        TGenerator g;
        g.SetSignal(TSignalType::PinkNoise);
        g.SetNumSamples(1 << 30); // rows of several gigabytes
        int calls = 0;
        g.OnGenerate = [&](std::int32_t, std::int16_t) { ++calls; };
        QString message;
        try {
            g.Generate();
        } catch (const EGeneratorError &e) {
            message = e.Message();
        }
        // The limit is restored before any comparison, because a failing QCOMPARE returns from the
        // slot at once.
        setrlimit(RLIMIT_AS, &saved);
        QCOMPARE(message, QStringLiteral("Brakuje pamięci do zaalokowania teblicy !"));
        // The allocation must fail before the first sample is handed out.
        QCOMPARE(calls, 0);
#endif
    }

    void mlsBlockHoldsOneWholePeriod_data()
    {
        QTest::addColumn<int>("order");
        // One row is added for each entry of MlsTaps.
        for (const TMlsTaps &t : MlsTaps)
            QTest::addRow("order %d", t.Order) << t.Order;
    }
    void mlsBlockHoldsOneWholePeriod()
    {
        QFETCH(int, order);
        TGenerator g;
        g.SetSignal(TSignalType::MLS);
        // A buffer of 2^order samples is one sequence period of 2^order - 1 samples plus one
        // repeated sample.
        g.SetNumSamples(1 << order);
        // The expected levels below stay at plus or minus 32767 whatever the volume or phase.
        g.SetVolumeInPercents(10); // plays no part
        g.SetPhase(1);
        const std::vector<std::int16_t> v = generate(g).values;
        const int n = 1 << order;
        QCOMPARE(int(v.size()), n);
        // A maximal period has 2^(m-1) ones and 2^(m-1) - 1 zeros, and the extra last sample
        // repeats the first, which is a one. For order 3 that gives 5 high samples and 3 low.
        QCOMPARE(int(std::count(v.begin(), v.end(), std::int16_t(32767))), n / 2 + 1);
        QCOMPARE(int(std::count(v.begin(), v.end(), std::int16_t(-32767))), n / 2 - 1);
        QCOMPARE(v.front(), std::int16_t(32767));
        QCOMPARE(v.back(), v.front());

        // Period 2^m - 1: every nonzero state of the register occurs once per period.
        const int period = n - 1;
        std::vector<bool> seen(size_t(n), false);
        int states = 0;
        // Reads each window of order consecutive bits, wrapping modulo the period. The windows
        // must all be distinct and none may be zero, which holds only for a maximal-length
        // register.
        for (int s = 0; s < period; ++s) {
            unsigned state = 0;
            for (int b = 0; b < order; ++b)
                state = (state << 1) | (v[size_t((s + b) % period)] > 0 ? 1u : 0u);
            if (!seen[state]) {
                seen[state] = true;
                ++states;
            }
        }
        QCOMPARE(states, period);
        QVERIFY(!seen[0]);
    }

    void mlsOtherLengths_data()
    {
        QTest::addColumn<int>("samples");
        QTest::addColumn<int>("repeat");   // v[i] == v[i + repeat]; 0: not checked
        QTest::addColumn<int>("prefixOf"); // v is the start of this length's buffer; 0: not checked
        // Buffers of 32768 samples or more repeat the 16384-sample block, so they repeat at 16384
        // rather than at the sequence period.
        QTest::newRow("32768: longest block twice") << 32768 << 16384 << 16384;
        QTest::newRow("65536") << 65536 << 16384 << 16384;
        QTest::newRow("20000: block to the end") << 20000 << 16384 << 16384;
        // For 1000 samples the repeat distance is 511, the order-9 period itself, not a 512-sample
        // block.
        QTest::newRow("1000: order 9") << 1000 << 511 << 0;
        // Lengths below 8 must be the first samples of the 8-sample buffer.
        for (int n = 1; n < 8; ++n)
            QTest::addRow("%d: start of the order-3 block", n) << n << 0 << 8;
    }
    void mlsOtherLengths()
    {
        QFETCH(int, samples);
        QFETCH(int, repeat);
        QFETCH(int, prefixOf);
        TGenerator g;
        g.SetSignal(TSignalType::MLS);
        g.SetNumSamples(samples);
        const std::vector<std::int16_t> v = generate(g).values;
        QCOMPARE(int(v.size()), samples);
        QVERIFY(std::all_of(v.begin(), v.end(), [](std::int16_t x) { return x == 32767 || x == -32767; }));
        // A repeat of 0 ends the loop at once, so the row is not checked.
        for (int i = 0; repeat && i + repeat < samples; ++i)
            QCOMPARE(v[size_t(i + repeat)], v[size_t(i)]);
        if (prefixOf) {
            g.SetNumSamples(prefixOf);
            const std::vector<std::int16_t> ref = generate(g).values;
            const size_t common = std::min(ref.size(), v.size());
            // Compares only the shorter length, so a buffer shorter than prefixOf is checked as a
            // prefix.
            QVERIFY(std::equal(v.begin(), v.begin() + long(common), ref.begin()));
        }
    }

    void bufferFillGivesExactlyTheFormulaSamples_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("fs");
        QTest::addColumn<double>("f");
        QTest::addColumn<double>("volume");
        QTest::addColumn<double>("phase");
        QTest::addColumn<int>("samples");
        // Chirp is the only kind here that does not follow omega; the switch handles it in its
        // default case.
        const int periodic[] = {int(TSignalType::Sinus), int(TSignalType::Cosinus),
                                int(TSignalType::Square2), int(TSignalType::Triangle),
                                int(TSignalType::Chirp)};
        for (int kind : periodic) {
            QTest::addRow("kind %d, 1 kHz", kind) << kind << 48000 << 1000.0 << 100.0 << 0.0 << 8192;
            // Amplitude 16383.5: every exact half must round to even.
            QTest::addRow("kind %d, 50 %%", kind) << kind << 44100 << 441.0 << 50.0 << 0.0 << 4096;
            QTest::addRow("kind %d, odd length, phase", kind)
                << kind << 44100 << 997.3 << 73.0 << 5.5 << 1001;
            QTest::addRow("kind %d, negative phase", kind) << kind << 48000 << 3000.0 << 100.0 << -40.0 << 777;
            // Arguments beyond what the vectors take.
            QTest::addRow("kind %d, far arguments", kind) << kind << 8000 << 3.0e6 << 100.0 << 0.0 << 2048;
            QTest::addRow("kind %d, long buffer", kind) << kind << 48000 << 1000.0 << 100.0 << 0.0 << 65536;
        }
    }
    void bufferFillGivesExactlyTheFormulaSamples()
    {
        QFETCH(int, kind);
        QFETCH(int, fs);
        QFETCH(double, f);
        QFETCH(double, volume);
        QFETCH(double, phase);
        QFETCH(int, samples);
        TGenerator g;
        g.SetSignal(TSignalType(kind));
        g.SetSamplingFrequency(TSamplingFreqs(fs));
        g.SetSignalFrequency(f);
        g.SetVolumeInPercents(volume);
        g.SetPhase(phase);
        g.SetNumSamples(samples);
        // The sample formulas, one scalar call each.
        const double a = volume * 32767 / 100;
        const double omega = kTwoPi * f / fs;
        const double k = (kPi / fs) * (f / samples);
        std::vector<std::int16_t> want(static_cast<size_t>(samples));
        for (int i = 0; i < samples; ++i) {
            double v = 0;
            switch (TSignalType(kind)) {
            case TSignalType::Sinus: v = std::sin(omega * i - phase); break;
            case TSignalType::Cosinus: v = std::cos(omega * i - phase); break;
            case TSignalType::Square2: v = SquareWave(omega * (double(i) + 1) - phase); break;
            case TSignalType::Triangle: v = TriangleWave(omega * i - phase); break;
            // The 64-bit product keeps i * i exact beyond 2^31 in the 65536-sample rows.
            default: v = std::sin(k * double(std::int64_t(i) * i)); break;
            }
            want[size_t(i)] = std::int16_t(std::nearbyint(v * a));
        }
        // Every pass of the lambda must match want exactly; the set's name is added to any failure
        // text.
        ForEveryVectorSet([&](TVectorSet set) {
            // One extra sentinel slot catches any write past NumSamples.
            std::vector<std::int16_t> filled(size_t(samples) + 1, 12345);
            g.GenerateBuffer(filled.data(), size_t(samples));
            QCOMPARE(filled.back(), std::int16_t(12345)); // nothing past NumSamples
            filled.pop_back();
            for (int i = 0; i < samples; ++i) {
                if (filled[size_t(i)] != want[size_t(i)])
                    QFAIL(qPrintable(QStringLiteral("%4: sample %1: %2, expected %3")
                                         .arg(i).arg(filled[size_t(i)]).arg(want[size_t(i)])
                                         .arg(QLatin1String(VectorSetName(set)))));
            }
        });
        // A QFAIL inside the lambda leaves only the lambda, so the slot checks for failure itself
        // before going on.
        if (QTest::currentTestFailed())
            return;
        // The per-sample event hands out the same samples.
        QCOMPARE(generate(g).values, want);
    }

    void bufferFillMatchesTheEventForEveryKind_data()
    {
        QTest::addColumn<int>("kind");
        // Every kind from 0 through Impuls gets a row.
        for (int kind = 0; kind <= int(TSignalType::Impuls); ++kind)
            QTest::addRow("kind %d", kind) << kind;
    }
    void bufferFillMatchesTheEventForEveryKind()
    {
        QFETCH(int, kind);
        // Longer than the pieces the event path works in, and not a multiple of them.
        ClockedGenerator viaEvent, viaBuffer;
        for (ClockedGenerator *g : {&viaEvent, &viaBuffer}) {
            g->SetSignal(TSignalType(kind));
            g->SetNumSamples(5000);
            g->SetSignalFrequency(187.0);
            g->SetImpulsLength(37.5);
            g->SetAutoPhase(true);
            // The same clock gives both generators the same noise seed.
            g->clock = 1234;
        }
        std::vector<std::int16_t> buffer(5000);
        for (int b = 0; b < 3; ++b) {
            // Three rounds also compare the phase carried between buffers on both paths.
            viaBuffer.GenerateBuffer(buffer.data(), buffer.size());
            QCOMPARE(buffer, generate(viaEvent).values);
            QCOMPARE(viaBuffer.Phase(), viaEvent.Phase());
        }
    }

    void bufferFillRefusesAShortBuffer()
    {
        TGenerator g;
        g.SetAutoPhase(true);
        g.SetNumSamples(4096);
        std::vector<std::int16_t> first(4096);
        g.GenerateBuffer(first.data(), first.size());
        const double phase = g.Phase();
        // One sample short, with all slots filled with 7 so that any write shows.
        std::vector<std::int16_t> shortBuffer(4095, 7);
        try {
            g.GenerateBuffer(shortBuffer.data(), shortBuffer.size());
            QFAIL("no error raised");
        } catch (const EGeneratorError &e) {
            QCOMPARE(e.Message(), QStringLiteral("The buffer is shorter than NumSamples"));
        }
        // A refused buffer must be left exactly as it was.
        QCOMPARE(shortBuffer, std::vector<std::int16_t>(4095, 7));
        // The refused call must not advance the auto phase either.
        QCOMPARE(g.Phase(), phase);
        // No handler is needed for a buffer fill, and an empty buffer needs no memory.
        g.SetNumSamples(0);
        g.GenerateBuffer(nullptr, 0);
    }

    void everyKindFillsAnyLength_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("samples");
        for (int kind = 0; kind <= int(TSignalType::Impuls); ++kind)
            for (int n : {0, 1, 2, 7, 1000, 8192, 20000, 131072})
                QTest::addRow("kind %d, %d samples", kind, n) << kind << n;
    }
    void everyKindFillsAnyLength()
    {
        QFETCH(int, kind);
        QFETCH(int, samples);
        TGenerator g;
        g.SetSignal(TSignalType(kind));
        g.SetNumSamples(samples);
        g.SetAutoPhase(true);
        const Buffer b = generate(g);
        // Each index must arrive once, counting up from 0, whatever the kind or length.
        QVERIFY(b.inOrder);
        QCOMPARE(int(b.values.size()), samples);
    }
};

VORN_TEST(TestGenerator)
#include "tst_Generator.moc"
