// The directivity computation on recordings written here: the block rules,
// the angles, the reference point and the bad files.
#include "base/InOutError.h"
#include "measurement/U_Kierunkowosc.h"
#include "tests/support/TestMain.h"
#include "tests/support/VectorSets.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace {

// Writes the samples as 16-bit little-endian values to temp.raw inside dir, so each call in a test
// replaces the same file. It then appends extraBytes bytes of 0x01 so that a file can end in a
// partial sample or block. Any open or write failure ends the whole run through qFatal rather than
// failing one row.
QString writeRecording(const QTemporaryDir &dir, const std::vector<std::int16_t> &samples, int extraBytes = 0)
{
    const QString path = dir.filePath(QStringLiteral("temp.raw"));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write the recording");
    QByteArray bytes;
    bytes.reserve(qsizetype(samples.size() * 2));
    for (std::int16_t s : samples) {
        // Masking with 0xFF keeps just one byte whatever the sign. For example, -2 (0xFFFE) is
        // written as FE and then FF, low byte first.
        bytes.append(char(s & 0xFF));
        bytes.append(char((s >> 8) & 0xFF));
    }
    // The padding bytes are not zero, so they would change a level if they were ever read as
    // samples.
    bytes.append(QByteArray(extraBytes, '\x01'));
    if (f.write(bytes) != bytes.size())
        qFatal("cannot write the recording");
    return path;
}

// n blocks of N samples, block k a square wave of the given amplitude.
std::vector<std::int16_t> blocks(const std::vector<int> &amplitudes, int N)
{
    // For example, amplitudes {1000, 2000} with N = 4 give 1000, -1000, 1000, -1000, 2000, -2000,
    // 2000, -2000. With an even N each block has mean 0 and rms equal to its amplitude.
    std::vector<std::int16_t> out;
    for (int a : amplitudes)
        for (int i = 0; i < N; ++i)
            out.push_back(std::int16_t(i % 2 ? -a : a));
    return out;
}

// Gives the level expected for such a square-wave block, since a mean of 0 leaves the reference at
// 32768. For example, dB(8000) is about -12.25.
double dB(double amplitude) { return 20 * std::log10(amplitude / 32768.0); }

// The level of one block as the reduction is defined, step by step: the
// exact mean rounded half to even, the spread around it summed exactly, the
// root taken in extended precision.
double definedLevel(const std::int16_t *x, int n)
{
    // The sum is 64-bit because 140001 samples of -32768 reach about -4.6e9, which no 32-bit sum
    // holds.
    std::int64_t s = 0;
    for (int i = 0; i < n; ++i)
        s += x[i];
    // nearbyint uses the default round-to-nearest-even mode: 1.5 gives 2, 0.5 gives 0 and -2.5
    // gives -2.
    const auto m = std::int64_t(std::nearbyint(static_cast<long double>(s) / n));
    std::int64_t q = 0;
    for (int i = 0; i < n; ++i)
        q += (x[i] - m) * (x[i] - m);
    const double rms = double(std::sqrt(static_cast<long double>(q) / n));
    // Integer division truncates toward zero. m = 2 gives 32767, m = -3 gives -1 and so 32769, and
    // m = 0 gives 32768.
    const double r = double(std::llabs(32768 - m / 2));
    // The 1e-6 floor turns a zero spread (silence or a constant block) into exactly -120 dB
    // instead of minus infinity.
    return 20 * std::log10(std::max(rms / r, 1e-6));
}

using Samples = std::vector<std::int16_t>;

// A fixed seed makes every row draw the same samples on every run, so a failing block can be
// reproduced.
Samples randomSamples(std::size_t count, int low, int high, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> value(low, high);
    Samples out(count);
    for (std::int16_t &v : out)
        v = std::int16_t(value(random));
    return out;
}

// The pattern is repeated whole and then cut to count. For example, a 3-value pattern with count
// 155 gives 51 full copies plus its first two values.
Samples repeated(std::initializer_list<std::int16_t> pattern, std::size_t count)
{
    Samples out;
    while (out.size() < count)
        out.insert(out.end(), pattern);
    out.resize(count);
    return out;
}

} // namespace

class TestKierunkowosc : public QObject {
    Q_OBJECT
private slots:
    void blockLevel_data()
    {
        QTest::addColumn<std::vector<std::int16_t>>("samples");
        QTest::addColumn<double>("level");
        QTest::newRow("silence floors at -120") << std::vector<std::int16_t>(256, 0) << -120.0;
        // Mean 0 keeps the reference at 32768 while the rms is 32767.
        QTest::newRow("full scale") << std::vector<std::int16_t>{32767, -32767, 32767, -32767}
                                    << 20 * std::log10(32767.0 / 32768.0);
        // 1.5 rounds to m = 2: spread 1 + 0 -> rms sqrt(1/2), reference 32767.
        QTest::newRow("mean 1.5 rounds to 2")
            << std::vector<std::int16_t>{1, 2} << 20 * std::log10(std::sqrt(0.5) / 32767.0);
        // 0.5 rounds to m = 0: spread 1 + 0, reference 32768.
        QTest::newRow("mean 0.5 rounds to 0")
            << std::vector<std::int16_t>{1, 0} << 20 * std::log10(std::sqrt(0.5) / 32768.0);
        // m = -3: m div 2 = -1, reference 32769.
        QTest::newRow("negative mean")
            << std::vector<std::int16_t>{-3, -3, -1, -5} << 20 * std::log10(std::sqrt(2.0) / 32769.0);
        // A constant block has no spread whatever its level.
        QTest::newRow("DC only") << std::vector<std::int16_t>(64, 20000) << -120.0;
        // The sum is -1 and the mean -0.5 rounds to 0, so the reference is 32768 and the spread is
        // 32768 squared plus 32767 squared over 2.
        QTest::newRow("extremes") << std::vector<std::int16_t>{-32768, 32767}
                                  << 20 * std::log10(std::sqrt((32768.0 * 32768.0 + 32767.0 * 32767.0) / 2) / 32768.0);
    }
    void blockLevel()
    {
        QFETCH(std::vector<std::int16_t>, samples);
        QFETCH(double, level);
        // This test allows 1e-9 dB against closed forms, while levelsAreExactlyAsDefined demands
        // bit-for-bit equality.
        QVERIFY(std::fabs(BlockLevel(samples.data(), int(samples.size())) - level) < 1e-9);
    }

    // Every level exactly as defined, on every vector set, in memory and read
    // from a file with an even and an odd block size in bytes: block sizes
    // that fill no vector evenly, full-scale samples whose sums reach the
    // edges of the narrow sums, and a trailing part block.
    void levelsAreExactlyAsDefined_data()
    {
        QTest::addColumn<Samples>("samples");
        QTest::addColumn<int>("n");
        // The 17 extra samples form a trailing part block that must produce no level.
        QTest::newRow("noise, 256") << randomSamples(256 * 40 + 17, -32768, 32767, 1) << 256;
        QTest::newRow("quiet with offset, 256") << randomSamples(256 * 40, -90, 130, 2) << 256;
        for (int n : {1, 3, 7, 255, 257, 1023})
            QTest::addRow("noise, %d", n) << randomSamples(std::size_t(n) * 9 + 1, -32768, 32767, unsigned(n)) << n;
        // Each block sums to 256 * -32768 = -8388608, its mean is -32768 and its spread is 0, so
        // every level is -120.
        QTest::newRow("all -32768, 256") << Samples(256 * 4, -32768) << 256;
        QTest::newRow("all 32767, 33") << Samples(33 * 4, 32767) << 33;
        QTest::newRow("-32768 and 32767, 255") << repeated({-32768, 32767}, 255 * 4) << 255;
        QTest::newRow("-32768 twice, 32767, 31") << repeated({-32768, -32768, 32767}, 31 * 5) << 31;
        // Longer than one run of the narrow sums.
        QTest::newRow("all -32768, 65536") << Samples(65536 * 2, -32768) << 65536;
        QTest::newRow("all -32768, 65537") << Samples(65537 * 2, -32768) << 65537;
        QTest::newRow("noise, 140001") << randomSamples(140001 * 2, -32768, 32767, 3) << 140001;
    }
    void levelsAreExactlyAsDefined()
    {
        QFETCH(Samples, samples);
        QFETCH(int, n);
        // Integer division drops the trailing part block, matching what the reduction is expected
        // to return.
        const std::size_t blocks = samples.size() / std::size_t(n);
        std::vector<double> want;
        for (std::size_t b = 0; b < blocks; ++b)
            want.push_back(definedLevel(samples.data() + b * std::size_t(n), n));
        QTemporaryDir dir;
        const QString path = writeRecording(dir, samples);
        // All three computations are redone under each vector set; set serves only to name the set
        // in a failure message.
        ForEveryVectorSet([&](TVectorSet set) {
            const std::vector<double> inMemory = BlockLevels(samples.data(), samples.size(), n);
            // A block size of 2n bytes is n samples. The check requires the odd size 2n + 1 to
            // give the same count and levels of n-sample blocks.
            const std::vector<double> even = ComputeDirectivity(path, 2 * n, 0, 360).Levels;
            const std::vector<double> odd = ComputeDirectivity(path, 2 * n + 1, 0, 360).Levels;
            for (const std::vector<double> *got : {&inMemory, &even, &odd}) {
                QCOMPARE(got->size(), blocks);
                for (std::size_t b = 0; b < blocks; ++b) {
                    // Written as !(a == b) so that a NaN also fails; 17 significant digits are
                    // enough to tell any two doubles apart.
                    if (!((*got)[b] == want[b]))
                        QFAIL(qPrintable(QStringLiteral("%1: block %2: %3, defined %4")
                                             .arg(QLatin1String(VectorSetName(set))).arg(b)
                                             .arg((*got)[b], 0, 'g', 17).arg(want[b], 0, 'g', 17)));
                }
            }
            // The single-block entry point must agree with the first block of the batch results.
            QVERIFY(BlockLevel(samples.data(), n) == want[0]);
        });
    }

    void fullScaleReadsAlmostZero()
    {
        std::vector<std::int16_t> s(256);
        for (std::size_t i = 0; i < s.size(); ++i)
            s[i] = i % 2 ? -32767 : 32767;
        // 20 * log10(32767 / 32768) is about -0.00026508, which rounds to -0.000265 at six
        // decimals.
        QCOMPARE(std::round(BlockLevel(s.data(), 256) * 1e6) / 1e6, -0.000265);
    }

    void roundedQuotient_data()
    {
        QTest::addColumn<qint64>("num");
        QTest::addColumn<qint64>("den");
        QTest::addColumn<qint64>("q");
        QTest::newRow("3/2") << qint64(3) << qint64(2) << qint64(2);
        // Exact halves go to the even neighbour (1/2 to 0, 3/2 and 5/2 to 2, and the negatives
        // likewise), while -7/3 and 8/3 go to the nearest integer.
        QTest::newRow("1/2") << qint64(1) << qint64(2) << qint64(0);
        QTest::newRow("5/2") << qint64(5) << qint64(2) << qint64(2);
        QTest::newRow("-3/2") << qint64(-3) << qint64(2) << qint64(-2);
        QTest::newRow("-5/2") << qint64(-5) << qint64(2) << qint64(-2);
        QTest::newRow("-7/3") << qint64(-7) << qint64(3) << qint64(-2);
        QTest::newRow("8/3") << qint64(8) << qint64(3) << qint64(3);
    }
    void roundedQuotient()
    {
        QFETCH(qint64, num);
        QFETCH(qint64, den);
        QFETCH(qint64, q);
        QCOMPARE(RoundedQuotient(num, den), q);
    }

    void silenceIsShiftedToZero()
    {
        QTemporaryDir dir;
        // Five 512-byte blocks of zeros: every level sits at the floor, and the reference level
        // takes that same -120.
        const TDirectivity d =
            ComputeDirectivity(writeRecording(dir, std::vector<std::int16_t>(256 * 5, 0)), 512, 0, 360);
        QCOMPARE(d.Levels, std::vector<double>(5, -120.0));
        QCOMPARE(d.RefLevel, -120.0);
    }

    // Start, stop, amplitudes of the blocks; the angles and the index of the
    // reference point (-1: none, no shift).
    void anglesAndReference_data()
    {
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("stop");
        QTest::addColumn<std::vector<int>>("amplitudes");
        QTest::addColumn<std::vector<double>>("angles");
        QTest::addColumn<int>("ref");
        // Angles are start + (stop - start) * i / count, so 360 * i / 4 gives 0, 90, 180 and 270.
        // Index 0 lies at angle 0.
        QTest::newRow("full turn") << 0 << 360 << std::vector<int>{1000, 2000, 4000, 8000}
                                   << std::vector<double>{0, 90, 180, 270} << 0;
        // A 30-degree span in thirds gives steps of 10. Both -5 and 5 are equally close to 0, and
        // the earlier point, index 1, is taken.
        QTest::newRow("-15..15, -5 before +5") << -15 << 15 << std::vector<int>{1000, 2000, 4000}
                                              << std::vector<double>{-15, -5, 5} << 1;
        // No point lies at or near 0 here, so there is no reference and RefLevel is expected to be
        // 0.
        QTest::newRow("180..360 unshifted") << 180 << 360 << std::vector<int>{1000, 2000}
                                            << std::vector<double>{180, 270} << -1;
        QTest::newRow("-90..90 in thirds") << -90 << 90 << std::vector<int>{1000, 2000, 4000}
                                           << std::vector<double>{-90, -30, 30} << 1;
        // 1050 / 3 = 350, which is kept as 350 and not read as -10 next to 0, so the reference
        // stays at index 0.
        QTest::newRow("350 is not near 0") << 0 << 1050 << std::vector<int>{1000, 2000, 4000}
                                           << std::vector<double>{0, 350, 700} << 0;
    }
    void anglesAndReference()
    {
        QFETCH(int, start);
        QFETCH(int, stop);
        QFETCH(std::vector<int>, amplitudes);
        QFETCH(std::vector<double>, angles);
        QFETCH(int, ref);
        QTemporaryDir dir;
        const TDirectivity d = ComputeDirectivity(writeRecording(dir, blocks(amplitudes, 256)), 512, start, stop);
        QCOMPARE(d.Angles, angles);
        QCOMPARE(d.Levels.size(), amplitudes.size());
        for (std::size_t i = 0; i < amplitudes.size(); ++i)
            QVERIFY(std::fabs(d.Levels[i] - dB(amplitudes[i])) < 1e-9);
        QCOMPARE(d.RefLevel, ref < 0 ? 0.0 : d.Levels[std::size_t(ref)]);
    }

    void angleUsesTheIntegerProduct()
    {
        // (b - a) * i is formed exactly, then divided: 7 * 2 / 3.
        QCOMPARE(PointAngle(0, 7, 2, 3), 14.0 / 3.0);
        // 360 * 1 / 4 = 90, added to -180.
        QCOMPARE(PointAngle(-180, 180, 1, 4), -90.0);
    }

    // Trailing bytes that make no whole block are dropped.
    void shortAndOddFiles_data()
    {
        QTest::addColumn<int>("samples");
        QTest::addColumn<int>("extraBytes");
        QTest::addColumn<int>("levels");
        // 640 samples are 1280 bytes, which is 2.5 blocks of 512 bytes. The other rows are 1025
        // bytes giving 2 blocks, 201 bytes giving 0 and 0 bytes giving 0.
        QTest::newRow("2.5 blocks") << 640 << 0 << 2;
        QTest::newRow("odd length") << 512 << 1 << 2;
        QTest::newRow("shorter than a block") << 100 << 1 << 0;
        QTest::newRow("empty") << 0 << 0 << 0;
    }
    void shortAndOddFiles()
    {
        QFETCH(int, samples);
        QFETCH(int, extraBytes);
        QFETCH(int, levels);
        QTemporaryDir dir;
        std::vector<std::int16_t> s(std::size_t(samples), 0);
        for (std::size_t i = 0; i < s.size(); ++i)
            s[i] = std::int16_t(i % 2 ? -1000 : 1000);
        const TDirectivity d = ComputeDirectivity(writeRecording(dir, s, extraBytes), 512, 0, 360);
        QCOMPARE(int(d.Levels.size()), levels);
        QCOMPARE(int(d.Angles.size()), levels);
        if (levels == 0)
            QCOMPARE(d.RefLevel, 0.0);
    }

    // Samples at either end of the 16-bit range are counted, in whole
    // blocks only; one short of full scale is not.
    void fullScaleSamplesAreCounted_data()
    {
        QTest::addColumn<std::vector<std::int16_t>>("samples");
        QTest::addColumn<int>("clipped");
        const std::int16_t lo = -32768, hi = 32767;
        QTest::newRow("none at full scale") << std::vector<std::int16_t>{32766, -32767, 0, 1} << 0;
        QTest::newRow("both ends") << std::vector<std::int16_t>{hi, lo, hi, 0} << 3;
        // With 8-byte blocks of 4 samples, only the first four samples count; the two trailing
        // 32767 samples fall in the dropped half block.
        QTest::newRow("trailing half block left out") << std::vector<std::int16_t>{hi, 0, 0, 0, hi, hi} << 1;
    }
    void fullScaleSamplesAreCounted()
    {
        QFETCH(std::vector<std::int16_t>, samples);
        QFETCH(int, clipped);
        QTemporaryDir dir;
        const TDirectivity d = ComputeDirectivity(writeRecording(dir, samples), 8, 0, 360);
        QCOMPARE(int(d.ClippedSamples), clipped);
    }

    void missingFileRaisesInOutError()
    {
        QTemporaryDir dir;
        try {
            // The name is never written into the fresh directory, so the open must fail, and the
            // message must carry the name.
            ComputeDirectivity(dir.filePath(QStringLiteral("temp.raw")), 512, 0, 360);
            QFAIL("no error");
        } catch (const EInOutError &e) {
            QCOMPARE(e.ErrorKind(), EInOutError::OpenFailed);
            QVERIFY(e.Message().contains(QStringLiteral("temp.raw")));
        }
    }

    void blockSizeBelowOneSampleIsRefused()
    {
        QTemporaryDir dir;
        const QString path = writeRecording(dir, std::vector<std::int16_t>(8, 0));
        // Sizes of 1 and 0 bytes hold no whole sample; 2 bytes would be the smallest block
        // allowed.
        QVERIFY_THROWS_EXCEPTION(EVornError, ComputeDirectivity(path, 1, 0, 360));
        QVERIFY_THROWS_EXCEPTION(EVornError, ComputeDirectivity(path, 0, 0, 360));
    }

    // More blocks than the original table of 15000 held, read in several
    // chunks: every block keeps its level, in order.
    void longRecordingKeepsItsEnd()
    {
        QTemporaryDir dir;
        const int n = 16500;
        std::vector<int> amplitudes(std::size_t(n), 1000);
        amplitudes.back() = 8000;
        // 16500 blocks of 256 samples make about 8.4 MB, enough to need more than one chunk.
        const TDirectivity d = ComputeDirectivity(writeRecording(dir, blocks(amplitudes, 256)), 512, 0, 360);
        QCOMPARE(int(d.Levels.size()), n);
        QVERIFY(std::fabs(d.Levels.back() - dB(8000)) < 1e-9);
        // Checking the next-to-last block as well catches a level shifted by one block at a chunk
        // boundary.
        QVERIFY(std::fabs(d.Levels[n - 2] - dB(1000)) < 1e-9);
        // The last angle is 360 * 16499 / 16500, so the full span is never reached.
        QCOMPARE(d.Angles.back(), 360.0 * (n - 1) / n);
    }

    // Progress comes every so many blocks, not per block: rising to 100, and
    // at least once per block when blocks are large.
    void progressEverySoOftenUpTo100_data()
    {
        QTest::addColumn<int>("blockBytes");
        QTest::addColumn<int>("blocks");
        QTest::addColumn<int>("fewestCalls");
        QTest::addColumn<int>("mostCalls");
        // Eight small blocks give exactly one call; 4000 give between 10 and 400 calls; four 128
        // KiB blocks give one call each.
        QTest::newRow("short recording") << 512 << 8 << 1 << 1;
        QTest::newRow("4000 blocks") << 512 << 4000 << 10 << 400;
        QTest::newRow("blocks of 128 KiB") << 131072 << 4 << 4 << 4;
    }
    void progressEverySoOftenUpTo100()
    {
        QFETCH(int, blockBytes);
        QFETCH(int, blocks);
        QFETCH(int, fewestCalls);
        QFETCH(int, mostCalls);
        QTemporaryDir dir;
        const QString path =
            writeRecording(dir, std::vector<std::int16_t>(std::size_t(blockBytes / 2) * std::size_t(blocks), 0));
        std::vector<int> seen;
        // A null cancel flag is accepted and means the run cannot be cancelled.
        const TDirectivity d = ComputeDirectivity(path, blockBytes, 0, 360, nullptr, [&](int p) { seen.push_back(p); });
        QCOMPARE(int(d.Levels.size()), blocks);
        QVERIFY2(int(seen.size()) >= fewestCalls && int(seen.size()) <= mostCalls,
                 qPrintable(QString::number(seen.size())));
        QVERIFY(std::is_sorted(seen.begin(), seen.end()));
        QCOMPARE(seen.back(), 100);
    }

    void cancelStopsAtTheNextProgress()
    {
        QTemporaryDir dir;
        // 1000 blocks are enough that the third progress call comes well before the end.
        const QString path = writeRecording(dir, std::vector<std::int16_t>(256 * 1000, 0));
        bool cancelled = false;
        int calls = 0;
        // The flag is read through the pointer, so setting it inside the callback is seen before
        // the next call. No fourth call and no partial results are expected.
        const TDirectivity d = ComputeDirectivity(path, 512, 0, 360, &cancelled, [&](int) {
            if (++calls == 3)
                cancelled = true;
        });
        QCOMPARE(calls, 3);
        QVERIFY(d.Cancelled);
        QVERIFY(d.Levels.empty());
        QVERIFY(d.Angles.empty());
    }
};

VORN_TEST(TestKierunkowosc)
#include "tst_U_Kierunkowosc.moc"
