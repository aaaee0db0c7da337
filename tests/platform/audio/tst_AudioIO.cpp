// The components on each backend: the shared behaviour (AudioComponentTests)
// plus what only one backend can show.
#include "platform/audio/AlsaAudio.h"
#include "platform/audio/SimulatedAudio.h"
#include "tests/platform/audio/AudioTestRig.h"
#include "tests/support/TestMain.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Blocks the user-interface thread inside handler call number `at`.
template <class Buffer>
std::function<bool(int, Buffer, int)> stallAt(int at, int ms)
{
    return [at, ms](int n, Buffer, int) {
        if (n == at)
            QThread::msleep(unsigned(ms));
        return true;
    };
}

void checkNames(AudioBackend &backend, AudioDirection direction)
{
    const int count = backend.deviceCount(direction);
    QVERIFY(count >= 1);
    for (int i = 0; i < count; ++i) {
        QString name;
        QVERIFY(backend.deviceName(direction, i, name));
        QVERIFY(!name.isEmpty());
        QVERIFY(name.size() <= 31);
    }
    QString name;
    QVERIFY(!backend.deviceName(direction, count, name));
    QVERIFY(!backend.deviceName(direction, -1, name));
}

} // namespace

class TestAudioSimulated : public AudioComponentTests {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        m_backend = std::make_shared<SimulatedAudioBackend>();
        SimulatedAudioBackend::setTableAngleOverride(0.0);
    }

    void devices()
    {
        checkNames(*m_backend, AudioDirection::Playback);
        checkNames(*m_backend, AudioDirection::Capture);
        QCOMPARE(m_backend->deviceCount(AudioDirection::Playback), 1);
        qputenv(kAudioBackendVariable, "simulated");
        QCOMPARE(AudioOutputDeviceCount(), 1);
        QString name;
        QVERIFY(AudioInputDeviceName(0, name));
        QCOMPARE(name, QStringLiteral("Simulated bench microphone"));
        qputenv(kAudioBackendVariable, "bogus");
        QCOMPARE(AudioOutputDeviceCount(), 0);
        TAudioOut out;
        out.OnFillBuffer = [](char *, int) { return true; };
        QVERIFY(!out.Start());
        QVERIFY(out.ErrorMessage.contains(QLatin1String("VORN_AUDIO=bogus")));
        qunsetenv(kAudioBackendVariable);
    }

    void playsInRealTime()
    {
        // 20 buffers of 1024 samples at 48 kHz take about 427 ms.
        TAudioOut out;
        prepare(out, 2048);
        EventLog log;
        logEvents(out, log, [](int n, char *, int) { return n <= 20; });
        QElapsedTimer clock;
        clock.start();
        QVERIFY(out.Start());
        QTRY_VERIFY_WITH_TIMEOUT(!out.Active(), 5000);
        QVERIFY2(clock.elapsed() >= 400, qPrintable(QString::number(clock.elapsed())));
    }

    void underrunIsCountedAndPlaybackGoesOn()
    {
        TAudioOut out;
        prepare(out, 512);
        EventLog log;
        logEvents(out, log, stallAt<char *>(10, 300));
        QVERIFY(out.Start());
        QTRY_VERIFY_WITH_TIMEOUT(log.count(QStringLiteral("fill")) >= 40, 5000);
        QVERIFY(out.Active());
        QVERIFY(out.Underruns() >= 1);
        out.StopAtOnce();
        QVERIFY(out.Underruns() >= 1);
    }

    void overrunIsCountedAndCaptureGoesOn()
    {
        TAudioIn in;
        prepare(in, 512);
        EventLog log;
        logEvents(in, log, stallAt<const char *>(3, 800));
        QVERIFY(in.Start());
        QTRY_VERIFY_WITH_TIMEOUT(log.count(QStringLiteral("filled")) >= 30, 5000);
        QVERIFY(in.Active());
        QVERIFY(in.Overruns() >= 1);
        in.StopGracefully();
        QTRY_VERIFY(!in.Active());
    }
};

VORN_TEST(TestAudioSimulated)

#include "tst_AudioIO.moc"
