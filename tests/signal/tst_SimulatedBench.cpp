#include "signal/F_Generator.h"
#include "signal/F_Meter.h"

#include "base/ProgramSettings.h"
#include "controls/MnLed.h"
#include "controls/MnVUMeter.h"
#include "platform/audio/AudioBackend.h"
#include "platform/audio/AudioIO.h"
#include "platform/audio/SimulatedAudio.h"
#include "tests/support/TestMain.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cmath>

#include <algorithm>
#include <cstdlib>
#include <cstring>

// The two windows together on the simulated bench: what the generator plays
// the meter hears and records.
class TestSimulatedBench : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        qputenv(kAudioBackendVariable, "simulated");
        SimulatedAudioBackend::setNoiseDb(-300);
        SimulatedAudioBackend::setTableAngleOverride(0.0);
    }

    // The generator at its default amplitude, on axis: the meter sees it at
    // half scale, -6 dBFS, and its clip lamp stays dark.
    void generatorIsHeardAndRecorded()
    {
        QTemporaryDir temp;
        TempDir = temp.path();
        TFrmGenerator generator;
        TFrmMeter meter;
        QCOMPARE(generator.GetAmplitude(), 100.0);
        bool clipped = false;
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] { clipped = clipped || meter.ledClip->Active(); });
        watch.start(10);
        generator.StartGenerator();
        QVERIFY(generator.GenOut->Active());
        meter.OpenRecordFile();
        meter.StartRecorder();
        QVERIFY(meter.Recorder->Active());
        meter.Recording = true;
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(RecordFilePath()).size() >= 4 * RecordBuffSize, 10000);
        meter.Recording = false;
        meter.StopRecorder();
        generator.StopGenerator();
        meter.CloseRecordFile();
        QTRY_VERIFY(!meter.Recorder->Active());
        QVERIFY(!clipped);

        QFile f(RecordFilePath());
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray data = f.readAll();
        QCOMPARE(data.size() % RecordBuffSize, 0);
        // The last buffer was captured while the sine played.
        const QByteArray last = data.right(RecordBuffSize);
        int peak = 0;
        for (int i = 0; i + 1 < last.size(); i += 2) {
            std::int16_t s;
            std::memcpy(&s, last.constData() + i, 2);
            peak = std::max(peak, std::abs(int(s)));
        }
        const double peakDb = 20 * std::log10(peak / 32768.0);
        QVERIFY2(std::fabs(peakDb + 6) < 0.5, qPrintable(QString::number(peakDb)));
    }

};

VORN_TEST(TestSimulatedBench)
#include "tst_SimulatedBench.moc"
