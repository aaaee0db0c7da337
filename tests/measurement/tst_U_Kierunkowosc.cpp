// The directivity computation on recordings written here: the block rules,
// the angles, the reference point and the bad files.
#include "base/InOutError.h"
#include "measurement/U_Kierunkowosc.h"
#include "tests/support/TestMain.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <vector>

namespace {

QString writeRecording(const QTemporaryDir &dir, const std::vector<std::int16_t> &samples, int extraBytes = 0)
{
    const QString path = dir.filePath(QStringLiteral("temp.raw"));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write the recording");
    for (std::int16_t s : samples) {
        const char b[2] = {char(s & 0xFF), char((s >> 8) & 0xFF)};
        f.write(b, 2);
    }
    f.write(QByteArray(extraBytes, '\x01'));
    return path;
}

// n blocks of N samples, block k a square wave of the given amplitude.
std::vector<std::int16_t> blocks(const std::vector<int> &amplitudes, int N)
{
    std::vector<std::int16_t> out;
    for (int a : amplitudes)
        for (int i = 0; i < N; ++i)
            out.push_back(std::int16_t(i % 2 ? -a : a));
    return out;
}

double dB(double amplitude) { return 20 * std::log10(amplitude / 32768.0); }

} // namespace

class TestKierunkowosc : public QObject {
    Q_OBJECT
private slots:
    void blockLevel_data()
    {
        QTest::addColumn<std::vector<std::int16_t>>("samples");
        QTest::addColumn<double>("level");
        QTest::newRow("silence floors at -120") << std::vector<std::int16_t>(256, 0) << -120.0;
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
        QTest::newRow("extremes") << std::vector<std::int16_t>{-32768, 32767}
                                  << 20 * std::log10(std::sqrt((32768.0 * 32768.0 + 32767.0 * 32767.0) / 2) / 32768.0);
    }
    void blockLevel()
    {
        QFETCH(std::vector<std::int16_t>, samples);
        QFETCH(double, level);
        QVERIFY(std::fabs(BlockLevel(samples.data(), int(samples.size())) - level) < 1e-9);
    }

    void fullScaleReadsAlmostZero()
    {
        std::vector<std::int16_t> s(256);
        for (std::size_t i = 0; i < s.size(); ++i)
            s[i] = i % 2 ? -32767 : 32767;
        QCOMPARE(std::round(BlockLevel(s.data(), 256) * 1e6) / 1e6, -0.000265);
    }

    void roundedQuotient_data()
    {
        QTest::addColumn<qint64>("num");
        QTest::addColumn<qint64>("den");
        QTest::addColumn<qint64>("q");
        QTest::newRow("3/2") << qint64(3) << qint64(2) << qint64(2);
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
        QTest::newRow("full turn") << 0 << 360 << std::vector<int>{1000, 2000, 4000, 8000}
                                   << std::vector<double>{0, 90, 180, 270} << 0;
        QTest::newRow("-15..15, -5 before +5") << -15 << 15 << std::vector<int>{1000, 2000, 4000}
                                              << std::vector<double>{-15, -5, 5} << 1;
        QTest::newRow("180..360 unshifted") << 180 << 360 << std::vector<int>{1000, 2000}
                                            << std::vector<double>{180, 270} << -1;
        QTest::newRow("-90..90 in thirds") << -90 << 90 << std::vector<int>{1000, 2000, 4000}
                                           << std::vector<double>{-90, -30, 30} << 1;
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
        QCOMPARE(PointAngle(-180, 180, 1, 4), -90.0);
    }

    // Trailing bytes that make no whole block are dropped.
    void shortAndOddFiles_data()
    {
        QTest::addColumn<int>("samples");
        QTest::addColumn<int>("extraBytes");
        QTest::addColumn<int>("levels");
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

    void missingFileRaisesInOutError()
    {
        QTemporaryDir dir;
        try {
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
        const TDirectivity d = ComputeDirectivity(writeRecording(dir, blocks(amplitudes, 256)), 512, 0, 360);
        QCOMPARE(int(d.Levels.size()), n);
        QVERIFY(std::fabs(d.Levels.back() - dB(8000)) < 1e-9);
        QVERIFY(std::fabs(d.Levels[n - 2] - dB(1000)) < 1e-9);
        QCOMPARE(d.Angles.back(), 360.0 * (n - 1) / n);
    }

    void progressOncePerBlockUpTo100()
    {
        QTemporaryDir dir;
        const QString path = writeRecording(dir, std::vector<std::int16_t>(256 * 8, 0));
        std::vector<int> seen;
        ComputeDirectivity(path, 512, 0, 360, nullptr, [&](int p) { seen.push_back(p); });
        QCOMPARE(seen, (std::vector<int>{12, 25, 38, 50, 62, 75, 88, 100}));
    }

    void cancelStopsBeforeTheNextBlock()
    {
        QTemporaryDir dir;
        const QString path = writeRecording(dir, std::vector<std::int16_t>(256 * 8, 0));
        bool cancelled = false;
        int calls = 0;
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
