// The simulated bench end to end: a sine played through TAudioOut is heard
// by TAudioIn as the piston on the turntable radiates it.
#include "platform/audio/AudioIO.h"
#include "platform/audio/SimulatedAudio.h"
#include "simulation/PistonLoudspeaker.h"
#include "simulation/SimulatedBench.h"
#include "tests/support/TestMain.h"

#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <atomic>
#include <cmath>
#include <vector>

namespace {

constexpr double kPi = 3.14159265358979323846;

// A sine on the loudspeaker and the microphone's samples.
class Bench {
public:
    // playBytes: a playback buffer; four of them are what the card holds
    // while the owner does not refill it.
    Bench(double frequency, int outRate, int inRate, int playBytes = 4096)
        : m_step(2 * kPi * frequency / outRate), m_inRate(inRate)
    {
        auto backend = std::make_shared<SimulatedAudioBackend>();
        m_out.SetBackend(backend);
        m_out.SetBufferSize(playBytes);
        m_out.SetFrameRate(outRate);
        m_out.OnFillBuffer = [this](char *b, int size) {
            for (int i = 0; i < size / 2; ++i) {
                const auto v = std::uint16_t(std::int16_t(std::lround(16384 * std::sin(m_phase))));
                m_phase = std::fmod(m_phase + m_step, 2 * kPi);
                b[2 * i] = char(v & 0xFF);
                b[2 * i + 1] = char(v >> 8);
            }
            return true;
        };
        m_in.SetBackend(backend);
        m_in.SetBufferSize(4096);
        m_in.SetFrameRate(inRate);
        m_in.OnBufferFilled = [this](const char *b, int size) {
            if (m_collecting)
                for (int i = 0; i < size / 2; ++i)
                    m_heard.push_back(std::int16_t(std::uint16_t(std::uint8_t(b[2 * i]) | (std::uint8_t(b[2 * i + 1]) << 8))));
            return true;
        };
    }
    ~Bench()
    {
        m_out.StopAtOnce();
        m_in.StopGracefully();
        (void)QTest::qWaitFor([this] { return !m_in.Active(); });
    }

    bool start(bool play = true) { return (!play || m_out.Start()) && m_in.Start(); }

    // RMS of what the microphone hears, in dB of full scale, after the
    // buffers under way have passed.
    double levelDb(int ms = 250)
    {
        QTest::qWait(120);
        m_heard.clear();
        m_collecting = true;
        const size_t wanted = size_t(m_inRate) * size_t(ms) / 1000;
        (void)QTest::qWaitFor([&] { return m_heard.size() >= wanted; }, 5000);
        m_collecting = false;
        double sum = 0;
        for (std::int16_t s : m_heard)
            sum += double(s) * s;
        return 10 * std::log10(std::max(sum / double(std::max<size_t>(m_heard.size(), 1)), 1e-30) / (32768.0 * 32768.0));
    }

    const std::vector<std::int16_t> &heard() const { return m_heard; }
    void collect(bool on)
    {
        if (on)
            m_heard.clear();
        m_collecting = on;
    }

private:
    TAudioOut m_out;
    TAudioIn m_in;
    double m_phase = 0;
    double m_step;
    int m_inRate;
    bool m_collecting = false;
    std::vector<std::int16_t> m_heard;
};

// A full-scale sine at half amplitude: 20 log10(0.5 / sqrt 2).
const double kPlayedDb = 20 * std::log10(0.5 / std::sqrt(2.0));
// The same on axis at the microphone, through the bench's default gain.
const double kHeardDb = kPlayedDb + SimulatedAudioBackend::kDefaultGainDb;

} // namespace

class TestSimulatedBench : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        SimulatedAudioBackend::setPistonRadius(0.10);
        SimulatedAudioBackend::setNoiseDb(SimulatedAudioBackend::kDefaultNoiseDb);
        SimulatedAudioBackend::setGainDb(SimulatedAudioBackend::kDefaultGainDb);
        SimulatedAudioBackend::setTableAngleOverride(std::nullopt);
        SimulatedAudioBackend::clearAir();
        SimulatedAudioBackend::setBench(nullptr);
    }

    void levelsFollowTheAngleOverride()
    {
        Bench bench(1000, 48000, 48000);
        QVERIFY(bench.start());
        const PistonLoudspeaker piston;
        double level[3];
        const double angles[3] = {0, 30, 60};
        for (int i = 0; i < 3; ++i) {
            SimulatedAudioBackend::setTableAngleOverride(angles[i]);
            level[i] = bench.levelDb();
        }
        QVERIFY2(std::fabs(level[0] - kHeardDb) < 0.2, qPrintable(QString::number(level[0])));
        for (int i = 1; i < 3; ++i) {
            const double wanted = piston.responseDb(1000, angles[i]) - piston.responseDb(1000, 0);
            QVERIFY2(std::fabs((level[i] - level[0]) - wanted) < 0.5,
                     qPrintable(QStringLiteral("%1 deg: %2 dB, piston %3 dB").arg(angles[i]).arg(level[i] - level[0]).arg(wanted)));
        }
    }

    void levelsFollowTheSimulatedTurntable()
    {
        // The table on a clock of the test's own: it stands exactly where it is sent.
        QTemporaryDir dir;
        std::atomic<std::int64_t> now{0};
        const MillisecondClock clock = [&now] { return now.load(); };
        auto table = std::make_shared<SimulatedBench>(dir.filePath(QStringLiteral("port")), clock);
        SimulatedAudioBackend::setBench(table);
        auto pulse = [&table](std::uint8_t bit) {
            table->withTurntable([bit](SimulatedTurntable &t) {
                t.dataWritten(0xFF);
                t.dataWritten(std::uint8_t(0xFF & ~bit));
                t.dataWritten(0xFF);
            });
        };
        Bench bench(1000, 48000, 48000);
        QVERIFY(bench.start());
        const PistonLoudspeaker piston;
        const double at0 = bench.levelDb();
        for (double angle : {30.0, 60.0}) {
            pulse(0x01); // pin 2: forward, 6 degrees a second
            now += 5000;
            pulse(0x04); // pin 4: stop
            QVERIFY(std::fabs(SimulatedAudioBackend::tableAngle() - angle) < 1e-6);
            const double wanted = piston.responseDb(1000, angle) - piston.responseDb(1000, 0);
            const double got = bench.levelDb() - at0;
            QVERIFY2(std::fabs(got - wanted) < 0.5, qPrintable(QStringLiteral("%1 deg: %2 dB, piston %3 dB").arg(angle).arg(got).arg(wanted)));
        }
        SimulatedAudioBackend::setBench(nullptr);
    }

    // The components' owner (the program's window thread) stalls while the
    // table turns: buffer by buffer the microphone still hears the table
    // where it stood, with no jump when the owner takes the buffers late.
    void tableTurnsWhileTheOwnerStalls()
    {
        QTemporaryDir dir;
        auto table = std::make_shared<SimulatedBench>(dir.filePath(QStringLiteral("port")));
        table->withTurntable([](SimulatedTurntable &t) {
            t.setSpeed(30);
            t.dataWritten(0xFF);
            t.dataWritten(0xFE); // pin 2: forward
        });
        SimulatedAudioBackend::setBench(table);
        Bench bench(2000, 48000, 48000, 32768); // plays on through the stall
        QVERIFY(bench.start());
        QTest::qWait(200);
        bench.collect(true);
        QTest::qWait(300);
        QThread::msleep(450);
        QTest::qWait(600);
        bench.collect(false);
        table->withTurntable([](SimulatedTurntable &t) { t.dataWritten(0xFB); }); // pin 4: stop
        SimulatedAudioBackend::setBench(nullptr);

        const auto &h = bench.heard();
        const int n = 4096;
        QVERIFY(h.size() >= size_t(10 * n));
        std::vector<double> levels;
        for (size_t at = 0; at + n <= h.size(); at += n) {
            double sum = 0;
            for (int i = 0; i < n; ++i)
                sum += double(h[at + size_t(i)]) * h[at + size_t(i)];
            levels.push_back(10 * std::log10(sum / n));
        }
        // A buffer is 2.6 degrees of turn, under a dB of the piston here.
        for (size_t i = 1; i < levels.size(); ++i)
            QVERIFY2(std::fabs(levels[i] - levels[i - 1]) < 1.5,
                     qPrintable(QStringLiteral("buffer %1: %2 dB after %3 dB").arg(i).arg(levels[i]).arg(levels[i - 1])));
        QVERIFY(levels.back() < levels.front() - 3); // it did turn away from the axis
    }

    // The microphone follows the table within a capture buffer: at any
    // speed every 10 ms of a 3 kHz tone comes out at the piston's level for
    // the angle the table stood at then, across the main lobe. The card and
    // the table run on one stepped clock, so this is exact and quick.
    void microphoneFollowsTheTableWithinABuffer_data()
    {
        QTest::addColumn<double>("speed");
        QTest::newRow("15 deg/s") << 15.0;
        QTest::newRow("60 deg/s") << 60.0;
    }
    void microphoneFollowsTheTableWithinABuffer()
    {
        QFETCH(double, speed);
        constexpr int kRate = 44100;
        constexpr int kBytes = 8192; // the default capture buffer, 93 ms
        constexpr int kFrames = kBytes / 2;
        constexpr double kFrequency = 3000;
        constexpr double kRadius = 0.08;
        auto clock = std::make_shared<SimulatedAudioClock>();
        SimulatedAudioBackend::setClock(clock);
        const auto realTime = qScopeGuard([] {
            SimulatedAudioBackend::setClock(nullptr);
            SimulatedAudioBackend::setBench(nullptr);
        });
        SimulatedAudioBackend::setPistonRadius(kRadius);
        SimulatedAudioBackend::setNoiseDb(-300);
        QTemporaryDir dir;
        auto table = std::make_shared<SimulatedBench>(dir.filePath(QStringLiteral("port")),
                                                      [clock] { return clock->milliseconds(); });
        table->withTurntable([speed](SimulatedTurntable &t) {
            t.setSpeed(speed);
            t.dataWritten(0xFF);
            t.dataWritten(0xFE); // pin 2: forward from 0 s on
        });
        SimulatedAudioBackend::setBench(table);

        SimulatedAudioBackend card;
        AudioFormat format;
        format.frameRate = kRate;
        format.bufferBytes = kBytes;
        QString error;
        const auto out = card.open(AudioDirection::Playback, 0, format, error);
        const auto in = card.open(AudioDirection::Capture, 0, format, error);
        QVERIFY2(out && in && in->start(error), qPrintable(error));
        // A sine at half scale, played two buffers ahead of the microphone.
        std::vector<char> buffer(kBytes);
        std::int64_t frame = 0;
        const auto play = [&] {
            for (int i = 0; i < kFrames; ++i, ++frame) {
                const auto v = std::uint16_t(std::int16_t(std::lround(16384 * std::sin(2 * kPi * kFrequency * double(frame) / kRate))));
                buffer[size_t(2 * i)] = char(v & 0xFF);
                buffer[size_t(2 * i + 1)] = char(v >> 8);
            }
            return out->write(buffer.data(), kBytes, error) == AudioDevice::Result::Done;
        };
        QVERIFY(play() && play());
        std::vector<std::int16_t> heard;
        const double seconds = 45 / speed; // past the main lobe's -10 dB near 38 degrees
        while (double(heard.size()) < seconds * kRate) {
            QVERIFY(in->read(buffer.data(), kBytes, error) == AudioDevice::Result::Done);
            for (int i = 0; i < kFrames; ++i)
                heard.push_back(std::int16_t(std::uint16_t(std::uint8_t(buffer[size_t(2 * i)]) |
                                                           (std::uint8_t(buffer[size_t(2 * i + 1)]) << 8))));
            QVERIFY(play());
        }

        const PistonLoudspeaker piston(kRadius);
        constexpr int kWindow = kRate / 100; // 30 periods of the tone
        double worst = 0;
        QString where;
        int windows = 0;
        for (size_t at = 2048; at + kWindow <= heard.size(); at += kWindow, ++windows) {
            const double angle = speed * (double(at) + kWindow / 2.0) / kRate;
            const double wanted = piston.responseDb(kFrequency, angle);
            if (wanted < -10)
                break;
            double sum = 0;
            for (size_t i = at; i < at + kWindow; ++i)
                sum += double(heard[i]) * heard[i];
            const double off = 10 * std::log10(sum / kWindow / (32768.0 * 32768.0)) - kHeardDb - wanted;
            if (std::fabs(off) > std::fabs(worst)) {
                worst = off;
                where = QStringLiteral("%1 dB off at %2 deg").arg(off).arg(angle);
            }
        }
        QVERIFY(windows > 50);
        QVERIFY2(std::fabs(worst) < 0.05, qPrintable(where));
    }

    void angleComesFromThePortInUse()
    {
        // As the program runs it: VORN_PORT names the simulated port file.
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("port"));
        qputenv(kPortBackendVariable, "simulated:" + QFile::encodeName(file));
        SimulatedBench port(file);
        double stoppedAt = -1;
        port.withTurntable([](SimulatedTurntable &t) {
            t.setSpeed(90);
            t.dataWritten(0xFF);
            t.dataWritten(0xFE); // pin 2: forward
        });
        QTest::qWait(300);
        port.withTurntable([&stoppedAt](SimulatedTurntable &t) {
            t.dataWritten(0xFF);
            t.dataWritten(0xFB); // pin 4: stop
            t.dataWritten(0xFF);
            stoppedAt = t.angle();
        });
        QVERIFY(stoppedAt > 10);
        QCOMPARE(SimulatedAudioBackend::tableAngle(), stoppedAt);
        SimulatedAudioBackend::setTableAngleOverride(5.0);
        QCOMPARE(SimulatedAudioBackend::tableAngle(), 5.0);
        qunsetenv(kPortBackendVariable);
    }

    void isotropicSourceAndOtherRates_data()
    {
        QTest::addColumn<double>("radius");
        QTest::addColumn<int>("outRate");
        QTest::addColumn<int>("inRate");
        QTest::newRow("radius 0") << 0.0 << 48000 << 48000;
        QTest::newRow("played 44100, heard 48000") << 0.0 << 44100 << 48000;
        QTest::newRow("played 48000, heard 22050") << 0.0 << 48000 << 22050;
    }

    void isotropicSourceAndOtherRates()
    {
        QFETCH(double, radius);
        QFETCH(int, outRate);
        QFETCH(int, inRate);
        SimulatedAudioBackend::setPistonRadius(radius);
        Bench bench(1000, outRate, inRate);
        QVERIFY(bench.start());
        for (double angle : {0.0, 60.0, 90.0}) {
            SimulatedAudioBackend::setTableAngleOverride(angle);
            const double level = bench.levelDb();
            QVERIFY2(std::fabs(level - kHeardDb) < 0.3, qPrintable(QStringLiteral("%1 deg: %2 dB").arg(angle).arg(level)));
        }
        // Still a 1 kHz tone: count the upward zero crossings.
        int crossings = 0;
        const auto &h = bench.heard();
        for (size_t i = 1; i < h.size(); ++i)
            crossings += h[i - 1] < 0 && h[i] >= 0;
        const double seconds = double(h.size()) / inRate;
        QVERIFY2(std::fabs(crossings / seconds - 1000) < 20, qPrintable(QString::number(crossings / seconds)));
    }

    void gainScalesWhatIsHeard_data()
    {
        QTest::addColumn<double>("gainDb");
        QTest::newRow("0 dB") << 0.0;
        QTest::newRow("-20 dB") << -20.0;
    }

    void gainScalesWhatIsHeard()
    {
        QFETCH(double, gainDb);
        SimulatedAudioBackend::setGainDb(gainDb);
        SimulatedAudioBackend::setTableAngleOverride(0.0);
        Bench bench(1000, 48000, 48000);
        QVERIFY(bench.start());
        const double level = bench.levelDb();
        QVERIFY2(std::fabs(level - (kPlayedDb + gainDb)) < 0.2, qPrintable(QString::number(level)));
    }

    void noiseAlone_data()
    {
        QTest::addColumn<double>("noiseDb");
        QTest::newRow("-40 dBFS") << -40.0;
        QTest::newRow("-60 dBFS") << -60.0;
    }

    void noiseAlone()
    {
        // Nothing plays: the microphone hears its noise and nothing else.
        QFETCH(double, noiseDb);
        SimulatedAudioBackend::setNoiseDb(noiseDb);
        Bench bench(1000, 48000, 48000);
        QVERIFY(bench.start(false));
        const double level = bench.levelDb(500);
        QVERIFY2(std::fabs(level - noiseDb) < 0.3, qPrintable(QString::number(level)));
    }

    void defaultNoiseAndNone()
    {
        QCOMPARE(SimulatedAudioBackend::noiseDb(), -90.0);
        SimulatedAudioBackend::setNoiseDb(-300);
        Bench bench(1000, 48000, 48000);
        QVERIFY(bench.start(false));
        bench.levelDb(100);
        for (std::int16_t s : bench.heard())
            QCOMPARE(s, std::int16_t(0));
    }
};

VORN_TEST(TestSimulatedBench)

#include "tst_SimulatedBench.moc"
