// The components on each backend: the shared behaviour (AudioComponentTests)
// plus what only one backend can show.
#include "platform/audio/AlsaAudio.h"
#include "base/InOutError.h"
#include "platform/audio/SimulatedAudio.h"
#include "tests/platform/audio/AudioTestRig.h"
#include "tests/support/TestMain.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <thread>

namespace {

// Blocks the user-interface thread inside handler call number `at`.
template <class Buffer>
std::function<bool(int, Buffer, int)> stallAt(int at, int ms)
{
    // Every call returns true. Only call number at sleeps for ms, on the thread that makes the
    // call.
    return [at, ms](int n, Buffer, int) {
        if (n == at)
            QThread::msleep(unsigned(ms));
        return true;
    };
}

// Every device from 0 to count−1 must have a non-empty name of at most 31 characters. The indices
// count and −1 must be refused.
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

// Runs the shared tests on the simulated backend. Device 0 keeps real time there, and the table
// angle is fixed at 0.
class TestAudioSimulated : public AudioComponentTests {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        m_backend = std::make_shared<SimulatedAudioBackend>();
        m_realTimeDevice = 0;
        SimulatedAudioBackend::setTableAngleOverride(0.0);
    }

    void devices()
    {
        checkNames(*m_backend, AudioDirection::Playback);
        checkNames(*m_backend, AudioDirection::Capture);
        QCOMPARE(m_backend->deviceCount(AudioDirection::Playback), 1);
        // The free device functions choose their backend from this environment variable rather
        // than from m_backend.
        qputenv(kAudioBackendVariable, "simulated");
        QCOMPARE(AudioOutputDeviceCount(), 1);
        QString name;
        QVERIFY(AudioInputDeviceName(0, name));
        QCOMPARE(name, QStringLiteral("Symulowany mikrofon stanowiska"));
        QVERIFY(AudioOutputDeviceName(0, name));
        QCOMPARE(name, QStringLiteral("Symulowany głośnik stanowiska"));
        // With an unknown backend name, no devices are listed, and Start fails with a message
        // naming the setting.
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
        // A 2048-byte buffer is 1024 samples, and the handler accepts 20 of them.
        logEvents(out, log, [](int n, char *, int) { return n <= 20; });
        QElapsedTimer clock;
        clock.start();
        QVERIFY(out.Start());
        QTRY_VERIFY_WITH_TIMEOUT(!out.Active(), 5000);
        // 20 × 1024 / 48000 is about 427 ms, so the check fails if the backend plays faster than
        // real time.
        QVERIFY2(clock.elapsed() >= 400, qPrintable(QString::number(clock.elapsed())));
    }

    void underrunIsCountedAndPlaybackGoesOn()
    {
        TAudioOut out;
        prepare(out, 512);
        EventLog log;
        // A 512-byte buffer is 256 samples, about 5.3 ms, so four of them hold about 21 ms. The
        // 300 ms stall in the tenth fill runs the card dry.
        logEvents(out, log, stallAt<char *>(10, 300));
        QVERIFY(out.Start());
        QTRY_VERIFY_WITH_TIMEOUT(log.count(QStringLiteral("fill")) >= 40, 5000);
        QVERIFY(out.Active());
        QVERIFY(out.Underruns() >= 1);
        out.StopAtOnce();
        // The count of underruns is still there after the stop.
        QVERIFY(out.Underruns() >= 1);
    }

    void overrunIsCountedAndCaptureGoesOn()
    {
        TAudioIn in;
        prepare(in, 512);
        EventLog log;
        // An 800 ms stall in the third capture call lets the simulated card overfill.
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

// The real ALSA code on a configuration of the test's own: the default PCM
// writes to a file through the null PCM, vorn_timed keeps real time (the
// tests' own PCM module), and one PCM has a description too long for a
// product name.
class TestAudioAlsa : public AudioComponentTests {
    Q_OBJECT
    QTemporaryDir m_dir;
    // The value given to ALSA_CONFIG_PATH: ALSA's own configuration followed by the test's file.
    // noDeviceAtAll puts it back with it.
    QByteArray m_config;

    // Longer than 31 characters and followed by a second line, so the list must show only the
    // first 31 characters.
    static QString longDescription() { return QStringLiteral("A loudspeaker with a name longer than thirty-one characters"); }

    // Looks the device up by its listed name and returns its index, or −1 if there is none.
    int deviceNamed(AudioDirection direction, const QString &wanted)
    {
        for (int i = 0; i < m_backend->deviceCount(direction); ++i) {
            QString name;
            if (m_backend->deviceName(direction, i, name) && name == wanted)
                return i;
        }
        return -1;
    }

private slots:
    void initTestCase()
    {
        // VORN_ALSA_CONF names ALSA's own configuration. The test's file is added on top of it.
        if (!QFile::exists(QStringLiteral(VORN_ALSA_CONF)))
            QSKIP("ALSA's own configuration is not installed");
        QVERIFY(m_dir.isValid());
        QFile conf(m_dir.filePath(QStringLiteral("asound.conf")));
        QVERIFY(conf.open(QIODevice::WriteOnly));
        conf.write(QStringLiteral(R"(
pcm_type.vorn_timed { lib "%1" }
pcm.!default { type plug; slave.pcm "vorn_file" }
pcm.vorn_file { type file; slave.pcm "null"; file "%2"; format "raw" }
pcm.vorn_timed { type plug; slave.pcm "vorn_timed_card"; hint { show on; description "Timed test card" } }
pcm.vorn_timed_card { type vorn_timed }
pcm.vorn_stuck { type plug; slave.pcm "vorn_stuck_card"; hint { show on; description "Stuck test card" } }
pcm.vorn_stuck_card { type vorn_timed; refuse_start true }
pcm.vorn_long { type plug; slave.pcm "null"; hint { show on; description "%3
Second line" } }
)")
                       .arg(QStringLiteral(VORN_TIMED_PCM_MODULE), m_dir.filePath(QStringLiteral("played.raw")),
                            longDescription())
                       .toUtf8());
        conf.close();
        // The two files are joined with a colon, system file first, so the test's entries are read
        // after ALSA's own.
        m_config = QByteArray(VORN_ALSA_CONF) + ':' + QFile::encodeName(conf.fileName());
        qputenv("ALSA_CONFIG_PATH", m_config);
        qunsetenv(kAudioBackendVariable);
        m_backend = std::make_shared<AlsaAudioBackend>();
        // Index 0 is the default PCM, so a real-time card must be found at an index above 0.
        m_realTimeDevice = deviceNamed(AudioDirection::Playback, QStringLiteral("Timed test card"));
        QVERIFY(m_realTimeDevice > 0);
    }

    void deviceListOrderAndNames()
    {
        checkNames(*m_backend, AudioDirection::Playback);
        checkNames(*m_backend, AudioDirection::Capture);
        const auto first = AlsaAudioBackend::devices(AudioDirection::Playback);
        // The default PCM is listed first.
        QCOMPARE(first.front().id, QByteArray("default"));
        QStringList names;
        for (const auto &p : first)
            names << p.name;
        QVERIFY(names.contains(QStringLiteral("Timed test card")));
        // The joined list is printed if the truncated name is missing.
        QVERIFY2(names.contains(longDescription().left(31)), qPrintable(names.join(QLatin1Char('|'))));
        // Stable, and what the options dialog reads.
        const auto again = AlsaAudioBackend::devices(AudioDirection::Playback);
        QCOMPARE(int(again.size()), int(first.size()));
        for (size_t i = 0; i < first.size(); ++i)
            QCOMPARE(again[i].id, first[i].id);
        // The free function counts the same list as the backend.
        QCOMPARE(AudioOutputDeviceCount(), int(first.size()));
        QString name;
        QVERIFY(AudioOutputDeviceName(0, name));
        QCOMPARE(name, first.front().name);
        QVERIFY(AudioInputDeviceCount() >= 1);
    }

    void playedSamplesReachTheDevice()
    {
        // The file is removed so that it holds only what this run writes.
        QFile::remove(m_dir.filePath(QStringLiteral("played.raw")));
        TAudioOut out;
        prepare(out, 1024, 44100);
        QByteArray sent;
        // Five buffers of bytes counting up from 0 and wrapping as char, after which every fill is
        // refused.
        out.OnFillBuffer = [&sent](char *b, int size) {
            if (sent.size() >= 5 * size)
                return false;
            for (int i = 0; i < size; ++i)
                b[i] = char(sent.size() + i);
            sent.append(b, size);
            return true;
        };
        QVERIFY2(out.Start(), qPrintable(out.ErrorMessage));
        QTRY_VERIFY(!out.Active());
        QFile played(m_dir.filePath(QStringLiteral("played.raw")));
        QVERIFY(played.open(QIODevice::ReadOnly));
        // The file must hold exactly the bytes accepted. Refused buffers add nothing.
        QCOMPARE(played.readAll(), sent);
    }

    void underrunOnTimedCardIsRecovered()
    {
        const int device = deviceNamed(AudioDirection::Playback, QStringLiteral("Timed test card"));
        QVERIFY(device > 0);
        TAudioOut out;
        prepare(out, 512);
        out.SetWaveDevice(device);
        EventLog log;
        // A 300 ms stall in the tenth fill makes the timed card run dry. Playback must recover and
        // go on.
        logEvents(out, log, stallAt<char *>(10, 300));
        QElapsedTimer clock;
        clock.start();
        QVERIFY2(out.Start(), qPrintable(out.ErrorMessage));
        QTRY_VERIFY_WITH_TIMEOUT(log.count(QStringLiteral("fill")) >= 60, 5000);
        // 56 buffers of 256 samples after the first four: about 300 ms of
        // sound besides the stall, so the card kept time.
        QVERIFY2(clock.elapsed() >= 550, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(out.Active());
        QVERIFY(out.Underruns() >= 1);
        out.StopAtOnce();
        // On the ALSA backend too, every event must come on the thread that built the log.
        QCOMPARE(log.offThread, false);
    }

    void overrunOnTimedCardIsRecovered()
    {
        // The capture index is looked up separately from the playback index found in initTestCase.
        const int device = deviceNamed(AudioDirection::Capture, QStringLiteral("Timed test card"));
        QVERIFY(device > 0);
        TAudioIn in;
        prepare(in, 512);
        in.SetWaveDevice(device);
        QByteArray got;
        EventLog log;
        auto stall = stallAt<const char *>(3, 800);
        logEvents(in, log, [&](int n, const char *b, int size) {
            // Every buffer is kept, so a ramp broken by the overrun recovery would show up below.
            got.append(b, size);
            return stall(n, b, size);
        });
        QVERIFY2(in.Start(), qPrintable(in.ErrorMessage));
        QTRY_VERIFY_WITH_TIMEOUT(log.count(QStringLiteral("filled")) >= 30, 5000);
        QVERIFY(in.Active());
        // The 800 ms stall in the third call lets the timed card overfill its ring.
        QVERIFY(in.Overruns() >= 1);
        in.StopGracefully();
        QTRY_VERIFY(!in.Active());
        // The card's ramp arrives whole, in order.
        for (int i = 1; i < got.size(); ++i)
            QCOMPARE(std::uint8_t(got[i]), std::uint8_t(got[i - 1] + 1));
    }

    // Fewer frames than the start threshold are left to play at the end: the
    // drain starts the card and waits for it, and gives up with the reason
    // when the card will not start instead of spinning until interrupted.
    void drainOfAShortTail_data()
    {
        QTest::addColumn<QString>("card");
        QTest::addColumn<int>("result");
        // The timed card starts and the drain ends with Done. The stuck card refuses to start, and
        // the drain must return Failed with a reason.
        QTest::newRow("starts") << QStringLiteral("Timed test card") << int(AudioDevice::Result::Done);
        QTest::newRow("never starts") << QStringLiteral("Stuck test card") << int(AudioDevice::Result::Failed);
    }
    void drainOfAShortTail()
    {
        QFETCH(QString, card);
        QFETCH(int, result);
        const int device = deviceNamed(AudioDirection::Playback, card);
        QVERIFY(device > 0);
        AudioFormat format;
        format.frameRate = 48000;
        format.bufferBytes = 1024;
        QString error;
        // The backend's device is used directly, without a component, so that write and drain can
        // be called on their own.
        std::unique_ptr<AudioDevice> pcm = m_backend->open(AudioDirection::Playback, device, format, error);
        QVERIFY2(pcm, qPrintable(error));
        const QByteArray tail(200, '\0'); // 100 frames, below the 512 that start the card
        QCOMPARE(int(pcm->write(tail.constData(), int(tail.size()), error)), int(AudioDevice::Result::Done));
        std::atomic<int> got{-1};
        QString drainError;
        // drain blocks until the card has played the tail, so it runs on its own thread.
        std::thread drain([&] { got = int(pcm->drain(drainError)); });
        QElapsedTimer clock;
        clock.start();
        // Up to 2 s is allowed for drain to return by itself.
        while (got < 0 && clock.elapsed() < 2000)
            QThread::msleep(10);
        // interrupt wakes a drain that is still blocked, so the join cannot hang. The result
        // stored is then compared below.
        pcm->interrupt();
        drain.join();
        QCOMPARE(got.load(), result);
        // An error text is expected only when drain failed.
        QCOMPARE(drainError.isEmpty(), result == int(AudioDevice::Result::Done));
    }

    void noDeviceAtAll()
    {
        // An empty configuration defines no PCM, not even the default one.
        QFile empty(m_dir.filePath(QStringLiteral("empty.conf")));
        QVERIFY(empty.open(QIODevice::WriteOnly));
        empty.close();
        qputenv("ALSA_CONFIG_PATH", QFile::encodeName(empty.fileName()));
        TAudioOut out;
        prepare(out);
        out.OnFillBuffer = [](char *, int) { return true; };
        QVERIFY(!out.Start());
        // In Polish, the system's reason too.
        QVERIFY2(out.ErrorMessage.startsWith(QStringLiteral("Nie można otworzyć urządzenia dźwiękowego \"default\": "))
                     && SystemErrorText(ENOENT) == QStringLiteral("Brak pliku lub katalogu")
                     && !out.ErrorMessage.contains(QLatin1String("No such")),
                 qPrintable(out.ErrorMessage));
        TAudioIn in;
        prepare(in);
        QVERIFY(!in.Start());
        // The capture message may or may not carry the record prefix in front of the Polish text.
        QVERIFY(in.ErrorMessage.startsWith(QStringLiteral("Error starting wave record: Nie można otworzyć"))
                || in.ErrorMessage.startsWith(QStringLiteral("Nie można otworzyć")));
        QVERIFY(!in.Active());
        // Even with nothing configured, the default device is still listed.
        QCOMPARE(m_backend->deviceCount(AudioDirection::Playback), 1);
        // With the configuration restored, the same component starts again.
        qputenv("ALSA_CONFIG_PATH", m_config);
        QVERIFY2(out.Start(), qPrintable(out.ErrorMessage));
        out.StopAtOnce();
    }
};

VORN_TEST(TestAudioAlsa)

#include "tst_AudioIO.moc"
