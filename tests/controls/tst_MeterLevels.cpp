/*
 * Checks the meter arithmetic on its own, without a widget. It covers the peak-hold decay factor,
 * one step of peak holding, and how a level maps onto the needle range on log and linear scales.
 * It also covers how a buffer of 16-bit samples is cut into blocks whose peaks come back through a
 * callback. The local `buffer` helper builds sample data with marked positions, and `peaks`
 * gathers the callback values into a vector, so each data row can state its whole expected peak
 * sequence.
 */
#include "controls/MeterLevels.h"
#include "tests/support/TestMain.h"

#include <QTest>

#include <cmath>
#include <vector>

// Lets std::vector<int> be a QTest data column, as the expected peak list of blockPeaks.
Q_DECLARE_METATYPE(std::vector<int>)

namespace {

// `size` bytes: the first sample of every four-byte position is `level`,
// except at the positions given; the second sample is always loud.
std::vector<std::uint8_t> buffer(std::size_t size, int level,
                                 const std::vector<std::pair<int, int>> &at = {})
{
    std::vector<std::uint8_t> buf(size, 0);
    // Writes one 16-bit little-endian sample, or nothing when its high byte would fall at or past
    // `size`, so an odd size leaves the last byte zero instead of writing past the end.
    auto put = [&](std::size_t sample, int value) {
        if (sample * 2 + 1 >= size)
            return;
        // Going through int16_t and then uint16_t keeps the two's-complement bits, so -32768 is
        // stored as 0x8000.
        const auto u = std::uint16_t(std::int16_t(value));
        buf[sample * 2] = std::uint8_t(u & 0xFF);
        buf[sample * 2 + 1] = std::uint8_t(u >> 8);
    };
    // Each four-byte position holds samples 2*pos and 2*pos+1; the loop runs while a position
    // starts inside the buffer, and put drops whatever half does not fit.
    for (std::size_t pos = 0; pos * 4 < size; ++pos) {
        put(pos * 2, level);
        put(pos * 2 + 1, -32000);
    }
    // Markers are written after the background, so they replace the first sample of their
    // position.
    for (const auto &[pos, value] : at)
        put(std::size_t(pos) * 2, value);
    return buf;
}

std::vector<int> peaks(const std::vector<std::uint8_t> &buf, std::size_t byteCount,
                       int bufferSize, int blockLength)
{
    std::vector<int> out;
    meter::ForEachBlockPeak(buf.data(), byteCount, bufferSize, blockLength,
                            [&](int p) { out.push_back(p); });
    return out;
}

} // namespace

class TestMeterLevels : public QObject {
    Q_OBJECT
private slots:
    void decayFactor_data()
    {
        QTest::addColumn<int>("decay");
        QTest::addColumn<double>("k");
        // The factor for 9 is the square of the factor for 10 (0.99104586² ≈ 0.98217189).
        QTest::newRow("10") << 10 << 0.99104586;
        QTest::newRow("9") << 9 << 0.98217189;
        // Zero and negative decay fall back to 0.0001, so a held peak all but vanishes in one
        // step; a huge decay gives 1.0, a peak that never falls.
        QTest::newRow("0") << 0 << 0.0001;
        QTest::newRow("negative") << -5 << 0.0001;
        QTest::newRow("huge") << 2000000000 << 1.0;
    }

    void decayFactor()
    {
        QFETCH(int, decay);
        QFETCH(double, k);
        // The rows are given to eight decimals, hence the 1e-8 tolerance.
        QVERIFY(std::abs(meter::DecayFactor(decay) - k) < 1e-8);
    }

    void peakHold()
    {
        const double k = meter::DecayFactor(10);
        // A rising level is taken at once.
        meter::PeakHoldStep s = meter::HoldPeak(100, 32767, k);
        QCOMPARE(s.peakHold, 32767.0);
        QCOMPARE(s.level, 32767);
        // Silence after full scale: the needle follows the shrinking peak.
        s = meter::HoldPeak(s.peakHold, 0, k);
        // 32767 × 0.99104586 ≈ 32473.6; the level is that value truncated, and on the log scale it
        // shows as 32716.
        QVERIFY(std::abs(s.peakHold - 32473.6) < 0.1);
        QCOMPARE(s.level, 32473);
        QCOMPARE(meter::NeedleValue(s.level, -50, true), 32716);
    }

    void needleValue_data()
    {
        QTest::addColumn<bool>("log");
        QTest::addColumn<int>("level");
        QTest::addColumn<int>("needle");
        QTest::newRow("log full") << true << 32767 << 32767;
        QTest::newRow("log -6 dB") << true << 16384 << 28822;
        QTest::newRow("log -20 dB") << true << 3277 << 19661;
        // 103 and 104 straddle 32767 × 10^(−50/20) ≈ 103.6, the level 50 dB below full scale,
        // which is the -50 passed as sensitivity; 104 is the first level that lifts the needle.
        QTest::newRow("log 104") << true << 104 << 21;
        QTest::newRow("log 103") << true << 103 << 0;
        QTest::newRow("log silence") << true << 0 << 0;
        QTest::newRow("linear full") << false << 32767 << 32767;
        QTest::newRow("linear half") << false << 16384 << 16332;
        // On the linear scale 104 still maps to 0, which is why half scale lands a little under
        // half the needle range.
        QTest::newRow("linear 104") << false << 104 << 0;
    }

    void needleValue()
    {
        QFETCH(bool, log);
        QFETCH(int, level);
        QFETCH(int, needle);
        QCOMPARE(meter::NeedleValue(level, -50, log), needle);
    }

    void blockPeaks_data()
    {
        QTest::addColumn<int>("bytes");
        QTest::addColumn<int>("bufferSize");
        QTest::addColumn<int>("blockLength");
        QTest::addColumn<std::vector<int>>("expected");
        // Positions 400 and 401 mark the first two blocks.
        QTest::newRow("4096 of 4096") << 4096 << 4096 << 400 << std::vector<int>{5000, 6000};
        // 8192 bytes hold 2048 positions; blocks end at positions 400, 800, 1200, 1600 and 2000,
        // and the unfinished rest yields nothing. Marker 400 closes the first block and 401 opens
        // the second.
        QTest::newRow("8192 of 8192") << 8192 << 8192 << 400 << std::vector<int>{5000, 6000, 7, 7, 7};
        // The buffer holds less than BufferSize: never read past it.
        QTest::newRow("1602 of 8192") << 1602 << 8192 << 400 << std::vector<int>{5000};
        QTest::newRow("1601 of 8192") << 1601 << 8192 << 400 << std::vector<int>{};
        // 3207 bytes reach the first sample of position 801, so the block ending at 800 is
        // complete.
        QTest::newRow("odd size") << 3207 << 8192 << 400 << std::vector<int>{5000, 6000};
        QTest::newRow("empty") << 0 << 4096 << 400 << std::vector<int>{};
        QTest::newRow("one byte") << 1 << 4096 << 400 << std::vector<int>{};
        // More bytes than BufferSize: only BufferSize are looked at.
        QTest::newRow("8192 of 4096") << 8192 << 4096 << 400 << std::vector<int>{5000, 6000};
        QTest::newRow("block length 0") << 4096 << 4096 << 0 << std::vector<int>{};
        // 20 bytes hold five positions; with one-position blocks three peaks come out.
        QTest::newRow("block length 1") << 20 << 20 << 1 << std::vector<int>{7, 7, 7};
    }

    void blockPeaks()
    {
        QFETCH(int, bytes);
        QFETCH(int, bufferSize);
        QFETCH(int, blockLength);
        QFETCH(std::vector<int>, expected);
        // Exactly `bytes` bytes: a read past the end shows under the sanitizer.
        const auto buf = buffer(std::size_t(bytes), 7, {{400, 5000}, {401, 6000}});
        QCOMPARE(peaks(buf, std::size_t(bytes), bufferSize, blockLength), expected);
    }

    void fullScaleFromMostNegative()
    {
        const auto buf = buffer(1602, -32768);
        // -32768 has no positive 16-bit counterpart; its peak is reported as 32767, full scale.
        QCOMPARE(peaks(buf, buf.size(), 1602, 400), std::vector<int>{32767});
    }
};

VORN_TEST(TestMeterLevels)
#include "tst_MeterLevels.moc"
