// The measurement run dialog on the simulated turntable: what "Zamknij"
// does in each state, the hidden recomputation and the refused range; and
// one whole measurement on the simulated bench.
#include "MeasurementFixtures.h"

#include "base/ProgramSettings.h"
#include "chart/PolarGraph.h"
#include "base/InOutError.h"
#include "measurement/F_Parametry.h"
#include "measurement/F_Pomiar.h"
#include "measurement/F_StolikKontrol.h"
#include "platform/audio/AudioBackend.h"
#include "platform/audio/SimulatedAudio.h"
#include "platform/port/SimulatedPort.h"
#include "signal/F_Generator.h"
#include "signal/F_Meter.h"
#include "simulation/PistonLoudspeaker.h"
#include "tests/support/ChartFixtures.h"
#include "tests/support/Probe.h"
#include "tests/support/TestMain.h"
#include "tests/support/TinyDisk.h"

#include <QGroupBox>
#include <QDir>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QToolButton>
#include <QRegularExpression>
#include <QElapsedTimer>
#include <QtTest>

#include <cmath>

namespace {

// A recording of `blocks` blocks of 512 bytes, block k a square wave whose
// amplitude halves every block.
void writeRecording(const QString &path, int blocks)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    for (int k = 0; k < blocks; ++k)
        for (int i = 0; i < 256; ++i) {
            const std::int16_t s = std::int16_t((i % 2 ? -1 : 1) * (16000 >> k));
            f.write(reinterpret_cast<const char *>(&s), 2);
        }
}

// Sweeps take seconds: see the turntable tests for why these figures.
std::shared_ptr<SimulatedPortBackend> fastTurntable(const QString &path, double speed = 25)
{
    auto sim = std::make_shared<SimulatedPortBackend>(path);
    sim->withTurntable([speed](SimulatedTurntable &t) {
        t.setSpeed(speed);
        t.setMarkerWidth(100);
    });
    MarkUnsensitivityTime = 150;
    return sim;
}

TurntableMotion motionOf(SimulatedPortBackend &sim)
{
    TurntableMotion m = TurntableMotion::Off;
    sim.withTurntable([&m](SimulatedTurntable &t) { m = t.motion(); });
    return m;
}

double angleOf(SimulatedPortBackend &sim)
{
    double a = 0;
    sim.withTurntable([&a](SimulatedTurntable &t) { a = t.angle(); });
    return a;
}

} // namespace

class TestPomiar : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    std::shared_ptr<SimulatedPortBackend> m_sim;
    std::unique_ptr<TFrmStolikKontrol> m_table;
    std::unique_ptr<TPolarGraph> m_chart;
    std::unique_ptr<TFrmPomiar> m_pomiar;

    void range(int start, int stop)
    {
        m_table->SetFullTurn(false);
        m_table->SetStartAngle(start);
        m_table->SetStopAngle(stop);
    }
    // Presses Start; returns once the run has ended and the events after it
    // have been handled.
    void start()
    {
        QTest::mouseClick(m_pomiar->BitBtn1, Qt::LeftButton);
        QTest::qWait(50);
    }
    bool closed() const { return !m_pomiar->isVisible() && m_pomiar->result() == QDialog::Rejected; }
    TurntableMotion motion() const { return motionOf(*m_sim); }
    double angle() const { return angleOf(*m_sim); }
    // Turns the table forward past a marker and stops it there.
    void awayFromZero()
    {
        QTest::mouseClick(m_table->btnStart, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(m_table->StepCount() >= 1, 3000);
        QTest::mouseClick(m_table->btnStop, Qt::LeftButton);
        QVERIFY(angle() > 5);
    }

private slots:
    void init()
    {
        TempDir = m_dir.path();
        RMSBuffNumber = 512;
        m_sim = fastTurntable(m_dir.filePath(QStringLiteral("port")));
        setDefaultPortBackend(m_sim);
        m_table = std::make_unique<TFrmStolikKontrol>();
        FrmStolikKontrol = m_table.get();
        m_chart = std::make_unique<TPolarGraph>();
        m_pomiar = std::make_unique<TFrmPomiar>();
        FrmPomiar = m_pomiar.get();
        m_pomiar->Graph = m_chart.get();
        m_pomiar->SeriesName = QStringLiteral("Pomiar 1");
        m_pomiar->SeriesColor = clNavy;
        m_pomiar->show();
        writeRecording(RecordFilePath(), 4);
    }
    void cleanup()
    {
        m_pomiar.reset();
        FrmPomiar = nullptr;
        m_chart.reset();
        m_table.reset();
        setDefaultPortBackend(nullptr);
        QFile::remove(m_dir.filePath(QStringLiteral("port")));
        m_sim.reset();
    }

    void finishedRunAddsTheSeriesAndStaysOpen()
    {
        range(0, 20);
        QCOMPARE(m_pomiar->GroupBox1->title(), QString());
        start();
        QCOMPARE(m_chart->SeriesCount(), 1);
        const TSeries *s = m_chart->Series(0);
        QCOMPARE(s->Name, QStringLiteral("Pomiar 1"));
        QCOMPARE(s->Color(), clNavy);
        const auto p = points(*s);
        QCOMPARE(p.size(), std::size_t(4));
        QCOMPARE(p[0].Angle, 0.0);
        QCOMPARE(p[3].Angle, 15.0);
        QCOMPARE(p[0].Level, 0.0);
        QVERIFY(std::fabs(p[1].Level + 20 * std::log10(2.0)) < 1e-9);
        QCOMPARE(m_pomiar->lblStatus->text(), QStringLiteral("Gotowe..."));
        QCOMPARE(m_pomiar->GroupBox1->title(), QStringLiteral("Pomiar"));
        QVERIFY(!m_pomiar->BitBtn1->isEnabled());
        QVERIFY(m_pomiar->ProgressBar1->isHidden());
        QVERIFY(m_pomiar->isVisible());
        vorntest::savePicture(m_pomiar->grab().toImage(), QStringLiteral("measurement-dialog-done.png"));
        QTest::mouseClick(m_pomiar->BitBtn2, Qt::LeftButton);
        QVERIFY(closed());
    }

    // A close in any phase of a run stops the table at once; the table
    // stays where it stopped, no series is made and the dialog closes.
    void closeInAnyPhaseStopsTheTable_data()
    {
        QTest::addColumn<QString>("phase");
        QTest::addColumn<QString>("how");
        QTest::newRow("homing, Zamknij") << "homing" << "Zamknij";
        QTest::newRow("homing, Escape") << "homing" << "Escape";
        QTest::newRow("positioning, close box") << "positioning" << "close box";
        QTest::newRow("pause, Zamknij") << "pause" << "Zamknij";
        QTest::newRow("sweep, Escape") << "sweep" << "Escape";
        QTest::newRow("computation, close box") << "computation" << "close box";
    }
    void closeInAnyPhaseStopsTheTable()
    {
        QFETCH(QString, phase);
        QFETCH(QString, how);
        if (phase == "homing") {
            // Away from 0 first, so the table has to come home.
            awayFromZero();
            range(0, 20);
        } else {
            range(phase == "positioning" ? 30 : 0, 60);
        }
        MessageTap tap;
        m_pomiar->installEventFilter(&tap);
        auto reached = [&] {
            const bool atStart = tap.first(WM_ATSTART), swept = tap.first(WM_SCANSTART);
            if (phase == "homing")
                return m_table->ReadTableState() == 4;
            if (phase == "positioning")
                return !atStart && motion() == TurntableMotion::Forward;
            if (phase == "pause")
                return atStart && !swept;
            if (phase == "sweep")
                return swept && m_table->StepCount() >= 1;
            return m_pomiar->lblStatus->text() == QStringLiteral("Wyznaczenie charakterystyki...");
        };
        bool pressed = false;
        TurntableMotion afterPress = TurntableMotion::Off;
        double angleAtPress = 0;
        auto press = [&] {
            if (pressed || !reached())
                return pressed;
            pressed = true;
            if (how == "Zamknij")
                QTest::mouseClick(m_pomiar->BitBtn2, Qt::LeftButton);
            else if (how == "Escape")
                QTest::keyClick(m_pomiar.get(), Qt::Key_Escape);
            else
                m_pomiar->close();
            afterPress = motion();
            angleAtPress = angle();
            return true;
        };
        whenReady(m_pomiar.get(), press);
        // The computation is over before a poll comes: pressed from the
        // first events it handles.
        TapAction atEnd(WM_SCANEND, [&] { QTimer::singleShot(0, m_pomiar.get(), press); });
        if (phase == "computation")
            m_pomiar->installEventFilter(&atEnd);
        start();
        QVERIFY(pressed);
        QCOMPARE(afterPress, TurntableMotion::Stopped);
        QTest::qWait(300);
        QVERIFY2(std::fabs(angle() - angleAtPress) < 0.5, qPrintable(QString::number(angle() - angleAtPress)));
        QCOMPARE(m_chart->SeriesCount(), 0);
        QVERIFY(closed());
    }

    void hiddenRecomputation()
    {
        range(0, 10);
        start();
        QCOMPARE(m_chart->SeriesCount(), 1);
        QVERIFY(m_pomiar->btnExtra->isHidden());
        QTest::keyClicks(m_pomiar.get(), QStringLiteral("tobrak"));
        QVERIFY(m_pomiar->btnExtra->isVisible());
        QTest::mouseClick(m_pomiar->btnExtra, Qt::LeftButton);
        QCOMPARE(m_chart->SeriesCount(), 2);
        QCOMPARE(m_chart->Series(1)->Name, QStringLiteral("Pomiar 1"));
        QCOMPARE(points(*m_chart->Series(1)).size(), std::size_t(4));
        QCOMPARE(m_pomiar->lblStatus->text(), QStringLiteral("Gotowe..."));
        QVERIFY(m_pomiar->isVisible());
        QTest::keyClicks(m_pomiar.get(), QStringLiteral("tobrak"));
        QVERIFY(m_pomiar->btnExtra->isHidden());
    }

    // "Zamknij" while "+" computes: the series is still made, then the
    // dialog closes.
    void closeDuringRecomputation()
    {
        QTest::keyClicks(m_pomiar.get(), QStringLiteral("tobrak"));
        bool pressedInside = false;
        // Fires at the first events handled inside the computation.
        QTimer::singleShot(0, m_pomiar.get(), [this, &pressedInside] {
            pressedInside = m_pomiar->lblStatus->text() == QStringLiteral("Wyznaczenie charakterystyki...");
            QTest::mouseClick(m_pomiar->BitBtn2, Qt::LeftButton);
        });
        QTest::mouseClick(m_pomiar->btnExtra, Qt::LeftButton);
        QTest::qWait(50);
        QVERIFY(pressedInside);
        QCOMPARE(m_chart->SeriesCount(), 1);
        QVERIFY(closed());
    }

    // The new series takes the key after the highest ever used; an empty
    // recording gives it a name and a colour but no points.
    void newKeyAndEmptyRecording()
    {
        for (int k : {0, 1, 2})
            m_chart->Series(k);
        delete m_chart->Series(2);
        QFile(RecordFilePath()).resize(0);
        m_pomiar->btnExtraClick();
        QVERIFY(m_chart->HasSeries(3));
        QCOMPARE(m_chart->Series(3)->Count, 0);
        QCOMPARE(m_chart->Series(3)->Name, QStringLiteral("Pomiar 1"));
        QCOMPARE(m_chart->Series(3)->Color(), clNavy);
    }

    void recomputationWithoutRecording()
    {
        QFile::remove(RecordFilePath());
        m_pomiar->btnExtra->show();
        QVERIFY_THROWS_EXCEPTION(EInOutError, m_pomiar->btnExtraClick());
        QCOMPARE(m_chart->SeriesCount(), 0);
        // The dialog is not left busy: a second try fails the same way, and
        // the close button still closes it.
        QVERIFY_THROWS_EXCEPTION(EInOutError, m_pomiar->btnExtraClick());
        m_pomiar->close();
        QVERIFY(!m_pomiar->isVisible());
    }

    // What cannot be measured is refused at Start, before the table moves:
    // it is not even sent home.
    void refusedBeforeTheTableMoves_data() { refusalRows(); }
    void refusedBeforeTheTableMoves()
    {
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(QString, folder);
        QFETCH(QString, message);
        awayFromZero();
        const double away = angle();
        range(from, to);
        QFile(m_dir.filePath(QStringLiteral("file"))).open(QIODevice::WriteOnly);
        if (!folder.isEmpty())
            TempDir = m_dir.filePath(folder);
        BoxAnswerer boxes;
        start();
        QCOMPARE(boxes.texts, QStringList{message.arg(TempDir)});
        QCOMPARE(motion(), TurntableMotion::Stopped);
        QCOMPARE(angle(), away);
        QCOMPARE(m_chart->SeriesCount(), 0);
        QCOMPARE(m_pomiar->lblStatus->text(), QStringLiteral("Pomiar nie został wykonany"));
        QVERIFY(!m_pomiar->BitBtn1->isEnabled());
        QVERIFY(m_pomiar->isVisible());
        QTest::mouseClick(m_pomiar->BitBtn2, Qt::LeftButton);
        QVERIFY(closed());
    }

    // Full-turn mode sweeps 0 to 360 whatever the range edits still hold.
    void fullTurnSweepsFromZero()
    {
        range(-90, 0);
        m_table->SetFullTurn(true);
        MessageTap tap;
        tap.sample = [this] { return m_table->StepCount(); };
        m_pomiar->installEventFilter(&tap);
        whenReady(m_pomiar.get(), [this] {
            if (m_pomiar->GroupBox1->title() != QStringLiteral("Pomiar"))
                return false;
            QTest::mouseClick(m_pomiar->BitBtn2, Qt::LeftButton);
            return true;
        });
        start();
        QCOMPARE(tap.first(WM_ATSTART)->stepCount, 0);
    }
};

// The windows a measurement works with, where the program finds them.
struct BenchWindows {
    TFrmGenerator generator;
    TFrmMeter meter;
    TFrmStolikKontrol table;
    BenchWindows()
    {
        FrmGenerator = &generator;
        FrmMeter = &meter;
        FrmStolikKontrol = &table;
    }
    ~BenchWindows()
    {
        FrmStolikKontrol = nullptr;
        FrmMeter = nullptr;
        FrmGenerator = nullptr;
    }
};

// One whole measurement as the user makes it: the action, OK, Start, then
// "Zamknij", on the simulated bench with its piston loudspeaker.
class TestMeasurementOnBench : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { qputenv(kAudioBackendVariable, "simulated"); }

    void fullTurnFollowsThePiston()
    {
        QTemporaryDir dir;
        TempDir = dir.path();
        RMSBuffNumber = 4096; // whole cycles enough for a steady level per block
        // Slower than the other tests: the table stops a poll and a lamp flash
        // after the last marker, and the levels are spread over the range
        // as if it had stopped on it; at 15 degrees per second that costs
        // at most a quarter of a dB here.
        auto sim = fastTurntable(dir.filePath(QStringLiteral("port")), 15);
        setDefaultPortBackend(sim);
        SimulatedAudioBackend::setBench(sim->bench());
        SimulatedAudioBackend::setTableAngleOverride(std::nullopt);
        SimulatedAudioBackend::setPistonRadius(PistonLoudspeaker::kDefaultRadius);

        {
            BenchWindows bench;
            TFrmGenerator &generator = bench.generator;
            TFrmStolikKontrol &table = bench.table;
            QVERIFY(table.PortOpened());
            TPolarGraph chart;
            documentGrid(chart.Grid());
            chart.resize(500, 500);

            QObject context;
            whenReady(&context, [] {
                auto *d = qobject_cast<TFrmParametry *>(QApplication::activeModalWidget());
                if (d)
                    QTest::mouseClick(d->BitBtn1, Qt::LeftButton);
                return d != nullptr;
            });
            whenReady(&context, [] {
                auto *d = qobject_cast<TFrmPomiar *>(QApplication::activeModalWidget());
                if (d)
                    QTest::mouseClick(d->BitBtn1, Qt::LeftButton);
                return d != nullptr;
            });
            whenReady(&context, [] {
                auto *d = qobject_cast<TFrmPomiar *>(QApplication::activeModalWidget());
                if (!d || d->BitBtn1->isEnabled())
                    return false;
                QTest::mouseClick(d->BitBtn2, Qt::LeftButton);
                return true;
            });
            const bool modified = ExecuteNewMeasurement(&chart, nullptr);
            QVERIFY(modified);
            QCOMPARE(chart.SeriesCount(), 1);
            QVERIFY(!generator.Running);

            const TSeries *s = chart.Series(0);
            QCOMPARE(s->Name, QStringLiteral("Pomiar 1"));
            const auto p = points(*s);
            QVERIFY2(p.size() > 200, qPrintable(QString::number(p.size())));
            const PistonLoudspeaker piston;
            int checked = 0;
            double worst = 0;
            for (const TAngleLevel &pt : p) {
                const double expected = piston.responseDb(generator.GetFrequency(), pt.Angle);
                if (expected <= -20)
                    continue;
                ++checked;
                worst = std::max(worst, std::fabs(pt.Level - expected));
            }
            QVERIFY(checked > 100);
            QVERIFY2(worst < 0.5, qPrintable(QStringLiteral("worst %1 dB").arg(worst)));

            QImage picture(chart.size(), QImage::Format_RGB32);
            chart.render(&picture);
            vorntest::savePicture(picture, QStringLiteral("measurement-full-turn.png"));
        }
        setDefaultPortBackend(nullptr);
    }

    // The recording fails: the table is stopped before the error is shown,
    // stays where it stopped, and no series is made. A file that cannot be
    // created stops the run before the sweep begins; a full disk stops it
    // at the first buffer that does not fit.
    void recordingErrorStopsTheTableFirst_data()
    {
        QTest::addColumn<bool>("fullDisk");
        QTest::newRow("file cannot be created") << false;
        QTest::newRow("disk full during the sweep") << true;
    }
    void recordingErrorStopsTheTableFirst()
    {
        QFETCH(bool, fullDisk);
        QTemporaryDir dir;
        vorntest::TinyDisk disk("64k");
        if (fullDisk) {
            if (!disk.mounted())
                QSKIP("cannot mount a small file system here");
            disk.fill(8192); // one buffer of the recording fits
            TempDir = disk.path();
        } else {
            TempDir = dir.path();
            QVERIFY(QDir(TempDir).mkdir(QStringLiteral("temp.raw")));
        }
        RMSBuffNumber = 512;
        auto sim = fastTurntable(dir.filePath(QStringLiteral("port")));
        setDefaultPortBackend(sim);
        SimulatedAudioBackend::setTableAngleOverride(std::nullopt);
        const auto motion = [&sim] { return motionOf(*sim); };
        const auto angle = [&sim] { return angleOf(*sim); };
        {
            BenchWindows bench;
            bench.table.SetFullTurn(false);
            bench.table.SetStartAngle(0);
            bench.table.SetStopAngle(90);
            TPolarGraph chart;
            TFrmPomiar pomiar;
            FrmPomiar = &pomiar;
            pomiar.Graph = &chart;
            pomiar.show();
            MessageTap tap;
            pomiar.installEventFilter(&tap);
            QStringList texts;
            TurntableMotion atBox = TurntableMotion::Off;
            double angleAtBox = -1;
            QObject context;
            whenReady(&context, [&] {
                auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
                if (!box)
                    return false;
                texts << box->text();
                atBox = motion();
                angleAtBox = angle();
                box->accept();
                return true;
            });
            QTest::mouseClick(pomiar.BitBtn1, Qt::LeftButton);
            QTest::qWait(50);
            FrmPomiar = nullptr;

            QCOMPARE(texts.size(), 1);
            QVERIFY2(texts[0].contains(RecordFilePath()), qPrintable(texts[0]));
            QCOMPARE(atBox, TurntableMotion::Stopped);
            QCOMPARE(angle(), angleAtBox);
            QVERIFY2(angleAtBox < 60, qPrintable(QString::number(angleAtBox)));
            QCOMPARE(tap.first(WM_SCANSTART) != nullptr, fullDisk);
            QCOMPARE(chart.SeriesCount(), 0);
            QVERIFY(pomiar.lblStatus->text().startsWith(QStringLiteral("Pomiar nie został wykonany")));
            QVERIFY(!bench.meter.RecordFileOpen());
            QVERIFY(!bench.generator.Running);
        }
        setDefaultPortBackend(nullptr);
    }

    // A machine too slow for the sound: the program stalls while it
    // records, capture overruns and the signal runs dry. The run says how
    // many buffers were lost and makes no series of the recording.
    void lostBuffersMakeNoSeries()
    {
        QTemporaryDir dir;
        TempDir = dir.path();
        RMSBuffNumber = 512;
        auto sim = fastTurntable(dir.filePath(QStringLiteral("port")));
        setDefaultPortBackend(sim);
        SimulatedAudioBackend::setTableAngleOverride(std::nullopt);
        {
            BenchWindows bench;
            TFrmStolikKontrol &table = bench.table;
            table.SetFullTurn(false);
            table.SetStartAngle(0);
            table.SetStopAngle(60);
            TPolarGraph chart;
            TFrmPomiar pomiar;
            FrmPomiar = &pomiar;
            pomiar.Graph = &chart;
            pomiar.SeriesName = QStringLiteral("Pomiar 1");
            pomiar.show();
            QStringList statuses;
            QObject context;
            QElapsedTimer recording;
            whenReady(&context, [&] {
                if (pomiar.GroupBox1->title() != QStringLiteral("Pomiar"))
                    return false;
                if (!recording.isValid())
                    recording.start();
                if (recording.elapsed() < 300)
                    return false;
                QThread::msleep(1500);
                return true;
            });
            whenReady(&context, [&] {
                if (statuses.isEmpty() || statuses.last() != pomiar.lblStatus->text())
                    statuses << pomiar.lblStatus->text();
                return false;
            });
            QTest::mouseClick(pomiar.BitBtn1, Qt::LeftButton);
            QTest::qWait(50);

            QCOMPARE(chart.SeriesCount(), 0);
            const QString outcome = pomiar.lblStatus->text();
            static const QRegularExpression lost(
                QStringLiteral("^Pomiar nie został wykonany \\(utracone bufory: ([1-9][0-9]*)\\)$"));
            QVERIFY2(lost.match(outcome).hasMatch(), qPrintable(outcome));
            // The status said so while it recorded.
            QVERIFY2(statuses.filter(QStringLiteral("Nagrywanie do pliku: temp.raw (utracone bufory: ")).size() >= 1,
                     qPrintable(statuses.join(QLatin1Char('|'))));
            QVERIFY(!pomiar.BitBtn1->isEnabled());

            FrmPomiar = nullptr;
        }
        SimulatedAudioBackend::setBench(nullptr);
        setDefaultPortBackend(nullptr);
    }
};

VORN_TEST(TestPomiar)
VORN_TEST(TestMeasurementOnBench)
#include "tst_F_Pomiar.moc"
