// The measurement run dialog on the simulated turntable, on a clock the test
// moves on: what "Zamknij" does in each phase, the hidden recomputation, the
// refusals, the run's checks of the table's markers, one run at a time; and
// whole measurements on the simulated bench in real time.
#include "ManualClock.h"
#include "MeasurementFixtures.h"

#include "base/ProgramSettings.h"
#include "chart/PolarGraph.h"
#include "base/InOutError.h"
#include "measurement/F_Parametry.h"
#include "measurement/F_Pomiar.h"
#include "measurement/F_StolikKontrol.h"
#include "platform/audio/AudioBackend.h"
#include "platform/audio/AudioIO.h"
#include "platform/audio/SimulatedAudio.h"
#include "platform/port/SimulatedPort.h"
#include "simulation/SimulatedBench.h"
#include "signal/F_Generator.h"
#include "signal/F_Meter.h"
#include "simulation/PistonLoudspeaker.h"
#include "tests/support/ChartFixtures.h"
#include "tests/support/HeldLock.h"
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
#include <QSet>
#include <QtTest>

#include <QProcess>
#include <QThread>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <utility>

namespace {

// A recording of `blocks` blocks of 512 bytes, block k a square wave whose
// amplitude halves every block (starting again after 14).
void writeRecording(const QString &path, int blocks)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    for (int k = 0; k < blocks; ++k)
        for (int i = 0; i < 256; ++i) {
            const std::int16_t s = std::int16_t((i % 2 ? -1 : 1) * (16000 >> (k % 14)));
            f.write(reinterpret_cast<const char *>(&s), 2);
        }
}

// Sweeps take seconds: see the turntable tests for why these figures. On the
// run clock when one is given.
std::shared_ptr<SimulatedPortBackend> fastTurntable(const QString &path, double speed = 25,
                                                    std::shared_ptr<TRunClock> clock = nullptr)
{
    auto sim = clock ? std::make_shared<SimulatedPortBackend>(path, [clock] { return clock->NowMs(); })
                     : std::make_shared<SimulatedPortBackend>(path);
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
    std::unique_ptr<ManualClockScope> m_clock;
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
    ManualRunClock &clock() { return *m_clock->clock; }
    bool running() const { return m_pomiar->Run() && m_pomiar->Run()->Running(); }
    // Runs until the run has ended and the events after it have been
    // handled; false when it has not ended within a (virtual) ten minutes.
    bool toTheEnd() { return clock().AdvanceUntil([this] { return !running(); }, 600000, 20); }
    // Presses Start and runs to the end.
    void start()
    {
        QTest::mouseClick(m_pomiar->BitBtn1, Qt::LeftButton);
        QVERIFY(toTheEnd());
        clock().Advance(50);
    }
    bool closed() const { return !m_pomiar->isVisible() && m_pomiar->result() == QDialog::Rejected; }
    TurntableMotion motion() const { return motionOf(*m_sim); }
    double angle() const { return angleOf(*m_sim); }
    // Turns the table forward past `markers` markers and stops it there.
    void awayFromZero(int markers = 1)
    {
        QTest::mouseClick(m_table->btnStart, Qt::LeftButton);
        QVERIFY(clock().AdvanceUntil([&] { return m_table->StepCount() >= markers; }, 3000 * markers));
        QTest::mouseClick(m_table->btnStop, Qt::LeftButton);
        QVERIFY(angle() > 5);
    }
    // Another program on the bench pulses a command line (pin 2 to 6; 4
    // is the stop line).
    void pulsedByAnotherProgram(int pin)
    {
        const std::uint8_t line = std::uint8_t(1u << (pin - 2));
        m_sim->withTurntable([line](SimulatedTurntable &t) {
            t.dataWritten(0x1F & ~line);
            t.dataWritten(0x1F);
        });
    }
    // Moves on until f holds, then does `then`; false when it never held.
    bool when(const std::function<bool()> &f, const std::function<void()> &then, int limitMs = 60000)
    {
        if (!clock().AdvanceUntil(f, limitMs, 5))
            return false;
        then();
        return true;
    }

private slots:
    void init()
    {
        m_clock = std::make_unique<ManualClockScope>();
        TempDir = m_dir.path();
        RMSBuffNumber = 512;
        m_sim = fastTurntable(m_dir.filePath(QStringLiteral("port")), 25, m_clock->clock);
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
        answerOpenBoxes();
        m_pomiar.reset();
        FrmPomiar = nullptr;
        m_chart.reset();
        m_table.reset();
        FrmStolikKontrol = nullptr;
        setDefaultPortBackend(nullptr);
        QFile::remove(m_dir.filePath(QStringLiteral("port")));
        m_sim.reset();
        m_clock.reset();
        MarkUnsensitivityTime = 150;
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

    // A recording that reached full scale still makes its series; a box at
    // the end says how many samples were clipped and what to turn down.
    void clippedRecordingIsReported()
    {
        QFile f(RecordFilePath());
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        for (int i = 0; i < 4 * 256; ++i) {
            const std::int16_t s = i < 256 ? (i % 2 ? std::int16_t(-32768) : std::int16_t(32767))
                                           : std::int16_t(i % 2 ? -1000 : 1000);
            f.write(reinterpret_cast<const char *>(&s), 2);
        }
        f.close();
        range(0, 20);
        BoxAnswerer boxes;
        start();
        QCOMPARE(m_chart->SeriesCount(), 1);
        QCOMPARE(points(*m_chart->Series(0)).size(), std::size_t(4));
        QCOMPARE(m_pomiar->lblStatus->text(), QStringLiteral("Gotowe... (przesterowane próbki: 256)"));
        QCOMPARE(boxes.texts.size(), 1);
        QVERIFY2(boxes.texts[0].contains(QStringLiteral("256")) && boxes.texts[0].contains(QStringLiteral("amplitudę"))
                     && boxes.texts[0].contains(QStringLiteral("poziom wejścia")),
                 qPrintable(boxes.texts[0]));
        vorntest::savePicture(m_pomiar->grab().toImage(), QStringLiteral("measurement-dialog-clipped.png"));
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
        if (phase == "computation") // long enough to be caught in its slices
            writeRecording(RecordFilePath(), 2000);
        using P = TMeasurementRun::Phase;
        const P wanted = phase == "homing"        ? P::Homing
                         : phase == "positioning" ? P::Positioning
                         : phase == "pause"       ? P::Pause
                         : phase == "sweep"       ? P::Sweep
                                                  : P::Computation;
        QTest::mouseClick(m_pomiar->BitBtn1, Qt::LeftButton);
        QVERIFY(clock().AdvanceUntil([&] { return m_pomiar->Run()->CurrentPhase() == wanted; }, 60000, 1));
        if (phase == "sweep")
            QVERIFY(clock().AdvanceUntil([&] { return m_table->StepCount() >= 1; }, 60000, 5));
        if (how == "Zamknij")
            QTest::mouseClick(m_pomiar->BitBtn2, Qt::LeftButton);
        else if (how == "Escape")
            QTest::keyClick(m_pomiar.get(), Qt::Key_Escape);
        else
            m_pomiar->close();
        const TurntableMotion afterPress = motion();
        const double angleAtPress = angle();
        QVERIFY(toTheEnd());
        clock().Advance(300);
        QCOMPARE(afterPress, TurntableMotion::Stopped);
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
        QVERIFY(toTheEnd());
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
        writeRecording(RecordFilePath(), 2000);
        QTest::keyClicks(m_pomiar.get(), QStringLiteral("tobrak"));
        QTest::mouseClick(m_pomiar->btnExtra, Qt::LeftButton);
        QCOMPARE(m_pomiar->lblStatus->text(), QStringLiteral("Wyznaczenie charakterystyki..."));
        QTest::mouseClick(m_pomiar->BitBtn2, Qt::LeftButton);
        QVERIFY(m_pomiar->isVisible());
        QVERIFY(toTheEnd());
        clock().Advance(50);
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
        QVERIFY(toTheEnd());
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
        QTest::mouseClick(m_pomiar->BitBtn1, Qt::LeftButton);
        QVERIFY(when([&] { return m_pomiar->GroupBox1->title() == QStringLiteral("Pomiar"); },
                     [&] { QTest::mouseClick(m_pomiar->BitBtn2, Qt::LeftButton); }));
        QVERIFY(toTheEnd());
        QCOMPARE(tap.first(WM_ATSTART)->stepCount, 0);
    }

    // The program stalls (0.3 s) while the table positions, just as it
    // passes a marker: the marker is missed and the table stops 10 degrees
    // beyond the start angle. The run notices from the positioning's
    // markers and makes no series, before it sweeps at all.
    void stallWhilePositioning_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<int>("stallAtMarker");
        QTest::newRow("-180..180") << -180 << 180 << 10;
        QTest::newRow("30..150") << 30 << 150 << 2;
    }
    void stallWhilePositioning()
    {
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(int, stallAtMarker);
        range(from, to);
        QTest::mouseClick(m_pomiar->BitBtn1, Qt::LeftButton);
        // A few ms before the table reaches the marker.
        const double marker = (from < 0 ? -10.0 : 10.0) * stallAtMarker;
        QVERIFY(when(
            [&] {
                double a = angle();
                a = a > 180 ? a - 360 : a;
                return m_pomiar->Run()->CurrentPhase() == TMeasurementRun::Phase::Positioning
                       && std::fabs(a - marker) < 0.3;
            },
            [&] { clock().Sleep(300); }));
        QVERIFY(toTheEnd());
        QCOMPARE(m_chart->SeriesCount(), 0);
        QVERIFY2(m_pomiar->lblStatus->text().startsWith(
                     QStringLiteral("Pomiar nie został wykonany: nierówne odstępy znaczników kąta; skróć czas "
                                    "nieczułości na sygnał markujący (Opcje) albo sprawdź znacznik")),
                 qPrintable(m_pomiar->lblStatus->text()));
        QVERIFY(!m_table->TableAngleKnown);
        // Where the positioning stopped, a marker past the start angle.
        const double past = from + (from < 0 ? -10.0 : 10.0);
        const double off = std::remainder(angle() - past, 360.0);
        QVERIFY2(std::fabs(off) < 3, qPrintable(QString::number(angle())));
    }

    // The program stalls (0.3 s) across a marker of the sweep: the table
    // stops a marker beyond where the count says. Whatever else the run
    // reports (the generator stopped as well), the angle shown is unknown.
    void stallInTheSweep_data()
    {
        QTest::addColumn<bool>("generatorStops");
        QTest::addColumn<QString>("outcome");
        QTest::newRow("markers alone") << false
                                       << "Pomiar nie został wykonany: nierówne odstępy znaczników kąta; skróć";
        QTest::newRow("generator stopped too") << true
                                               << "Pomiar nie został wykonany: generator nie grał podczas obrotu";
    }
    void stallInTheSweep()
    {
        QFETCH(bool, generatorStops);
        QFETCH(QString, outcome);
        setDefaultAudioBackend(std::make_shared<SimulatedAudioBackend>());
        std::unique_ptr<TFrmGenerator> generator;
        if (generatorStops) {
            generator = std::make_unique<TFrmGenerator>();
            FrmGenerator = generator.get();
        }
        range(0, 90);
        QTest::mouseClick(m_pomiar->BitBtn1, Qt::LeftButton);
        QVERIFY(when(
            [&] {
                return m_pomiar->Run()->CurrentPhase() == TMeasurementRun::Phase::Sweep
                       && std::fabs(angle() - 30) < 0.3;
            },
            [&] {
                clock().Sleep(300);
                if (generator)
                    generator->StopGenerator();
            }));
        QVERIFY(toTheEnd());
        FrmGenerator = nullptr;
        generator.reset();
        setDefaultAudioBackend(nullptr);
        QCOMPARE(m_chart->SeriesCount(), 0);
        QVERIFY2(m_pomiar->lblStatus->text().startsWith(outcome), qPrintable(m_pomiar->lblStatus->text()));
        QVERIFY(!m_table->TableAngleKnown);
    }

    // A table fast for the dead time: markers pass while the count ignores
    // the line, evenly, so the gaps look right. The run notices the markers
    // the line showed but it did not count, stops and makes no series,
    // saying to shorten the dead time. With a dead time that fits, the same
    // table measures.
    void fastTableForTheDeadTime_data()
    {
        QTest::addColumn<double>("speed");
        QTest::addColumn<int>("markerMs");
        QTest::addColumn<int>("deadTime");
        QTest::addColumn<bool>("measured");
        QTest::newRow("60 deg/s, default dead time") << 60.0 << 150 << 1000 << false;
        QTest::newRow("60 deg/s, 150 ms markers, 200 ms dead time") << 60.0 << 150 << 200 << false;
        QTest::newRow("60 deg/s, 60 ms markers, 100 ms dead time") << 60.0 << 60 << 100 << true;
    }
    void fastTableForTheDeadTime()
    {
        QFETCH(double, speed);
        QFETCH(int, markerMs);
        QFETCH(int, deadTime);
        QFETCH(bool, measured);
        m_sim->withTurntable([&](SimulatedTurntable &t) {
            t.setSpeed(speed);
            t.setMarkerWidth(markerMs);
        });
        MarkUnsensitivityTime = deadTime;
        m_table->SetFullTurn(true);
        start();
        const QString status = m_pomiar->lblStatus->text();
        if (measured) {
            QCOMPARE(status, QStringLiteral("Gotowe..."));
            QCOMPARE(m_chart->SeriesCount(), 1);
            QVERIFY(m_table->TableAngleKnown);
            QCOMPARE(m_table->TableAngle, 0);
            return;
        }
        QCOMPARE(m_chart->SeriesCount(), 0);
        QVERIFY2(status.startsWith(QStringLiteral("Pomiar nie został wykonany: stolik minął znaczniki kąta"))
                     && status.contains(QStringLiteral("skróć czas nieczułości")),
                 qPrintable(status));
        QCOMPARE(motion(), TurntableMotion::Stopped);
        QVERIFY(!m_table->TableAngleKnown);
    }

    // The table stops mid-sweep (Stop pressed in a second program on the
    // bench, or jammed): the run does not wait for ever, stops, makes no
    // series and says that the table stopped.
    void tableStoppedMidSweep()
    {
        range(0, 90);
        QTest::mouseClick(m_pomiar->BitBtn1, Qt::LeftButton);
        QVERIFY(when([&] { return m_pomiar->Run()->CurrentPhase() == TMeasurementRun::Phase::Sweep
                                  && m_table->StepCount() >= 3; },
                     [&] { pulsedByAnotherProgram(4); }));
        QVERIFY(toTheEnd());
        QCOMPARE(m_chart->SeriesCount(), 0);
        QVERIFY2(m_pomiar->lblStatus->text().startsWith(QStringLiteral("Pomiar nie został wykonany: stolik stanął")),
                 qPrintable(m_pomiar->lblStatus->text()));
        QVERIFY(m_pomiar->isVisible());
        QVERIFY(!m_table->TableAngleKnown);
    }

    // Another program on the bench stops the table on its way home: where
    // it stopped is not taken for 0°, so no sweep is counted from there.
    void homingStoppedByAnotherProgram()
    {
        range(0, 90);
        // From 40°, where the program knows the table stands: the return
        // passes the markers at 30, 20 and 10 on its way home, and is
        // stopped past the first of them.
        awayFromZero(4);
        QVERIFY(std::fabs(angle() - 40) < 5);
        m_table->TableAngle = 40;
        m_table->TableAngleKnown = true;
        QTest::mouseClick(m_pomiar->BitBtn1, Qt::LeftButton);
        QVERIFY(when([&] { return motion() == TurntableMotion::Returning && angle() < 25; },
                     [&] { pulsedByAnotherProgram(4); }));
        const double stoppedAt = angle();
        QVERIFY(toTheEnd());
        QCOMPARE(m_chart->SeriesCount(), 0);
        QVERIFY2(m_pomiar->lblStatus->text().startsWith(
                     QStringLiteral("Pomiar nie został wykonany: stolik zatrzymał się, zanim wrócił do pozycji 0°")),
                 qPrintable(m_pomiar->lblStatus->text()));
        QCOMPARE(angle(), stoppedAt);
        QVERIFY(!m_table->TableAngleKnown);
    }

    // Another program on the bench turns the table back, sends it home or
    // starts it, in a phase where the run drives it otherwise: the markers
    // still come evenly, but the run does not count them as its angles.
    void tableMovedByAnotherProgram_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("phase");
        QTest::addColumn<double>("at");
        QTest::addColumn<int>("pin");
        using P = TMeasurementRun::Phase;
        QTest::newRow("Wstecz while sweeping") << 0 << int(P::Sweep) << 35.0 << 3;
        QTest::newRow("Reset while sweeping") << 0 << int(P::Sweep) << 35.0 << 6;
        QTest::newRow("Wstecz while positioning") << 40 << int(P::Positioning) << 25.0 << 3;
        QTest::newRow("Start while homing") << 0 << int(P::Homing) << 5.0 << 2;
        QTest::newRow("Start in the pause") << 0 << int(P::Pause) << 0.0 << 2;
    }
    void tableMovedByAnotherProgram()
    {
        QFETCH(int, from);
        QFETCH(int, phase);
        QFETCH(double, at);
        QFETCH(int, pin);
        range(from, 90);
        if (phase == int(TMeasurementRun::Phase::Homing))
            awayFromZero();
        QTest::mouseClick(m_pomiar->BitBtn1, Qt::LeftButton);
        QVERIFY(when([&] { return int(m_pomiar->Run()->CurrentPhase()) == phase && std::fabs(angle() - at) < 0.5; },
                     [&] { pulsedByAnotherProgram(pin); }));
        QVERIFY(toTheEnd());
        QCOMPARE(m_chart->SeriesCount(), 0);
        QVERIFY2(m_pomiar->lblStatus->text().startsWith(
                     QStringLiteral("Pomiar nie został wykonany: stolik obrócił się inaczej, niż program go prowadził")),
                 qPrintable(m_pomiar->lblStatus->text()));
        QCOMPARE(motion(), TurntableMotion::Stopped);
        QVERIFY(!m_table->TableAngleKnown);
    }

    // A second Start during a run, from either window or from code, starts
    // nothing: the one sweep runs its course and makes its one series.
    void secondStartDuringRun()
    {
        range(0, 60);
        MessageTap tap;
        m_pomiar->installEventFilter(&tap);
        QTest::mouseClick(m_pomiar->BitBtn1, Qt::LeftButton);
        QVERIFY(when([&] { return m_pomiar->Run()->CurrentPhase() == TMeasurementRun::Phase::Sweep
                                  && m_table->StepCount() >= 2; },
                     [] {}));
        QVERIFY(!m_pomiar->BitBtn1->isEnabled());
        for (QWidget *w : std::initializer_list<QWidget *>{m_table->btnStart, m_table->btnWstecz, m_table->btnReset,
                                                            m_table->rbFull, m_table->rbRange, m_table->rbStep})
            QVERIFY(!w->isEnabled());
        QVERIFY(m_table->btnStop->isEnabled());
        const int steps = m_table->StepCount();
        m_pomiar->RunMeasurement();
        QTest::keyClick(m_pomiar->BitBtn1, Qt::Key_Space);
        QVERIFY(!m_table->RunRange());
        TFrmPomiar second;
        second.Graph = m_chart.get();
        second.RunMeasurement();
        QCOMPARE(m_table->StepCount(), steps);
        QVERIFY(toTheEnd());
        QCOMPARE(m_pomiar->lblStatus->text(), QStringLiteral("Gotowe..."));
        QCOMPARE(m_chart->SeriesCount(), 1);
        QCOMPARE(tap.order(), (std::vector<unsigned>{WM_ATSTART, WM_SCANSTART, WM_SCANEND}));
        QVERIFY(m_table->btnStart->isEnabled());
        QVERIFY(!TMeasurementRun::Active());
    }

    // The angle the main window shows: where the table is known to be after
    // each run (no drift over runs), and unknown after an aborted homing.
    void tableAngleAfterRuns()
    {
        MessageSpy main;
        m_table->SetMainWindow(&main);
        range(-180, 180);
        for (int run = 0; run < 2; ++run) {
            writeRecording(RecordFilePath(), 4);
            m_pomiar = std::make_unique<TFrmPomiar>();
            FrmPomiar = m_pomiar.get();
            m_pomiar->Graph = m_chart.get();
            m_pomiar->show();
            start();
            QCOMPARE(m_pomiar->lblStatus->text(), QStringLiteral("Gotowe..."));
            QVERIFY(m_table->TableAngleKnown);
            QCOMPARE(m_table->TableAngle, 180);
            QVERIFY2(std::fabs(angle() - 180) < 1.5, qPrintable(QString::number(angle())));
        }
        m_pomiar = std::make_unique<TFrmPomiar>();
        FrmPomiar = m_pomiar.get();
        m_pomiar->show();
        QTest::mouseClick(m_pomiar->BitBtn1, Qt::LeftButton);
        clock().Advance(1000);
        QCOMPARE(m_pomiar->Run()->CurrentPhase(), TMeasurementRun::Phase::Homing);
        QTest::mouseClick(m_pomiar->BitBtn2, Qt::LeftButton);
        clock().Advance(300);
        QVERIFY(!m_table->TableAngleKnown);
        QVERIFY(std::fabs(angle() - 180) > 5);
    }

    // Enter presses the focused button, and the dialog keeps one size in
    // every phase, whatever the status says.
    void oneSizeAndEnterOnStart()
    {
        range(0, 20);
        m_pomiar->activateWindow();
        m_pomiar->BitBtn1->setFocus();
        const QSize size = m_pomiar->size();
        QTest::keyClick(m_pomiar->BitBtn1, Qt::Key_Return);
        QVERIFY(running());
        QSet<TMeasurementRun::Phase> seen;
        QVERIFY(clock().AdvanceUntil(
            [&] {
                seen.insert(m_pomiar->Run()->CurrentPhase());
                return m_pomiar->size() != size || !running();
            },
            60000, 5));
        QCOMPARE(m_pomiar->size(), size);
        QVERIFY(seen.contains(TMeasurementRun::Phase::Homing) && seen.contains(TMeasurementRun::Phase::Sweep));
        m_pomiar->SetStatus(QStringLiteral("Pomiar nie został wykonany: stolik minął znaczniki kąta, których program "
                                           "nie policzył (utracone znaczniki: 12); skróć czas nieczułości na sygnał "
                                           "markujący (Opcje) tak, aby razem z 50 ms był krótszy od czasu obrotu "
                                           "stolika o 10°"));
        QCoreApplication::processEvents();
        QCOMPARE(m_pomiar->size(), size);
        vorntest::savePicture(m_pomiar->grab().toImage(), QStringLiteral("measurement-dialog-long-status.png"));
        m_pomiar->BitBtn2->setFocus();
        QTest::keyClick(m_pomiar->BitBtn2, Qt::Key_Return);
        QVERIFY(closed());
    }

    // Another program holds the bench's lock for seconds during a sweep:
    // the run ends with its reason, the turntable window keeps sending the
    // stop command and, once the lock is free, the table stops.
    void portLostMidSweep()
    {
        SimulatedBench::setLockWait(100);
        range(0, 180);
        QTest::mouseClick(m_pomiar->BitBtn1, Qt::LeftButton);
        QVERIFY(when([&] { return m_pomiar->Run()->CurrentPhase() == TMeasurementRun::Phase::Sweep
                                  && m_table->StepCount() >= 2; },
                     [] {}));
        QStringList boxes;
        {
            vorntest::HeldLock other(m_dir.filePath(QStringLiteral("port")));
            QVERIFY(other.held());
            clock().Advance(1000);
            QVERIFY(!running());
            boxes = answerOpenBoxes();
        }
        clock().Advance(600);
        SimulatedBench::setLockWait(SimulatedBench::kDefaultLockWaitMs);
        QCOMPARE(boxes.size(), 1);
        QVERIFY(boxes[0].contains(QStringLiteral("wyłącz go ręcznie")));
        QCOMPARE(m_chart->SeriesCount(), 0);
        QVERIFY2(m_pomiar->lblStatus->text().startsWith(
                     QStringLiteral("Pomiar nie został wykonany: utracono dostęp do portu równoległego LPT1")),
                 qPrintable(m_pomiar->lblStatus->text()));
        QVERIFY(!m_table->PortLost());
        QCOMPARE(motion(), TurntableMotion::Stopped);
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

namespace {

// A measurement dialog over the bench windows, sweeping start..stop.
struct BenchRun : BenchWindows {
    TPolarGraph chart;
    TFrmPomiar pomiar;
    BenchRun(int start, int stop)
    {
        table.SetFullTurn(false);
        table.SetStartAngle(start);
        table.SetStopAngle(stop);
        FrmPomiar = &pomiar;
        pomiar.Graph = &chart;
        pomiar.SeriesName = QStringLiteral("Pomiar 1");
        pomiar.show();
    }
    ~BenchRun() { FrmPomiar = nullptr; }
};

// Waits (real time) until the dialog's run has ended and the events after
// it have been handled.
void waitForTheEnd(TFrmPomiar &pomiar)
{
    QTRY_VERIFY_WITH_TIMEOUT(pomiar.Run() && !pomiar.Run()->Running(), 120000);
    QTest::qWait(20);
}

// The window thread stalls for stallMs (as on a loaded machine) afterMs
// after `ready` first holds.
void stallWhen(QObject *context, std::function<bool()> ready, int afterMs, int stallMs)
{
    auto since = std::make_shared<QElapsedTimer>();
    whenReady(context, [ready = std::move(ready), afterMs, stallMs, since] {
        if (!since->isValid()) {
            if (!ready())
                return false;
            since->start();
        }
        if (since->elapsed() < afterMs)
            return false;
        QThread::msleep(unsigned(stallMs));
        return true;
    });
}

} // namespace

// The rotation that fits a series of 0..range to the piston best: the
// angle the table really had at the point drawn at 0 (the table may also
// have stopped up to a poll past the range's end, so the spread is fitted
// too).
double fittedRotation(const std::vector<TAngleLevel> &p, double frequency)
{
    static const PistonLoudspeaker piston;
    double best = 0, bestError = -1;
    for (double rotation = -8; rotation <= 8; rotation += 0.05)
        for (double stretch = 0; stretch <= 0.04; stretch += 0.005) {
            const auto at = [&](double a) { return piston.responseDb(frequency, rotation + a * (1 + stretch)); };
            const double reference = at(p.front().Angle);
            double error = 0;
            for (const TAngleLevel &pt : p)
                if (at(pt.Angle) - reference > -20) {
                    const double d = pt.Level - (at(pt.Angle) - reference);
                    error += d * d;
                }
            if (bestError < 0 || error < bestError) {
                bestError = error;
                best = rotation;
            }
        }
    return best;
}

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
            QString outcome;
            whenReady(&context, [&outcome] {
                auto *d = qobject_cast<TFrmPomiar *>(QApplication::activeModalWidget());
                if (!d || !d->Run() || d->Run()->CurrentPhase() != TMeasurementRun::Phase::Done)
                    return false;
                outcome = d->lblStatus->text();
                QTest::mouseClick(d->BitBtn2, Qt::LeftButton);
                return true;
            });
            const bool modified = ExecuteNewMeasurement(&chart, nullptr);
            QVERIFY(modified);
            // The default signal leaves the microphone room: nothing clipped.
            QCOMPARE(outcome, QStringLiteral("Gotowe..."));
            QCOMPARE(chart.SeriesCount(), 1);
            QVERIFY(!generator.Running);

            const TSeries *s = chart.Series(0);
            QCOMPARE(s->Name, QStringLiteral("Pomiar 1"));
            const auto p = points(*s);
            QVERIFY2(p.size() > 200, qPrintable(QString::number(p.size())));
            const PistonLoudspeaker piston;
            int checked = 0;
            double worst = 0;
            double worstOnLobe = 0; // where the piston is within 10 dB of its axis
            for (const TAngleLevel &pt : p) {
                const double expected = piston.responseDb(generator.GetFrequency(), pt.Angle);
                if (expected <= -20)
                    continue;
                ++checked;
                worst = std::max(worst, std::fabs(pt.Level - expected));
                if (expected > -10)
                    worstOnLobe = std::max(worstOnLobe, std::fabs(pt.Level - expected));
            }
            QVERIFY(checked > 100);
            QVERIFY2(worst < 0.5, qPrintable(QStringLiteral("worst %1 dB").arg(worst)));
            QVERIFY2(worstOnLobe < 0.2, qPrintable(QStringLiteral("worst on the main lobe %1 dB").arg(worstOnLobe)));

            QImage picture(chart.size(), QImage::Format_RGB32);
            chart.render(&picture);
            vorntest::savePicture(picture, QStringLiteral("measurement-full-turn.png"));
        }
        setDefaultPortBackend(nullptr);
    }

    // A fast table: the recording begins and ends with the table's start and
    // stop commands by the capture's own timing, so the curve is turned by
    // less than one block. It is read back through the descriptor it was
    // written with: another file renamed over temp.raw during the sweep, or
    // the working folder removed, does not change the series (and the
    // second is told).
    void recordingOfTheSweep_data()
    {
        QTest::addColumn<QString>("meanwhile");
        QTest::newRow("nothing") << "";
        QTest::newRow("another file renamed over temp.raw") << "rename";
        QTest::newRow("working folder removed") << "remove";
    }
    void recordingOfTheSweep()
    {
        QFETCH(QString, meanwhile);
        QTemporaryDir dir;
        QTemporaryDir work;
        TempDir = work.path();
        RMSBuffNumber = 2048;
        auto sim = fastTurntable(dir.filePath(QStringLiteral("port")), 30);
        sim->withTurntable([](SimulatedTurntable &t) { t.setMarkerWidth(70); });
        MarkUnsensitivityTime = 100;
        setDefaultPortBackend(sim);
        SimulatedAudioBackend::setBench(sim->bench());
        SimulatedAudioBackend::setTableAngleOverride(std::nullopt);
        SimulatedAudioBackend::setPistonRadius(PistonLoudspeaker::kDefaultRadius);
        {
            BenchRun run(0, 90);
            run.generator.SetFrequency(4000);
            BoxAnswerer boxes;
            // Once the sweep has run a while.
            QObject context;
            bool done = false;
            whenReady(&context, [&] {
                if (meanwhile.isEmpty() || run.table.StepCount() < 3 || run.pomiar.GroupBox1->title() != "Pomiar")
                    return false;
                if (meanwhile == QLatin1String("rename")) {
                    // Another member of the folder's group: his own file, loud and level.
                    QFile his(work.filePath(QStringLiteral("his.raw")));
                    if (!his.open(QIODevice::WriteOnly))
                        return true;
                    std::vector<std::int16_t> square(std::size_t(InSampleRate) * 3); // as long as the sweep
                    for (std::size_t i = 0; i < square.size(); ++i)
                        square[i] = std::int16_t(i % 2 ? -20000 : 20000);
                    his.write(reinterpret_cast<const char *>(square.data()), qint64(square.size() * 2));
                    his.close();
                    done = ::rename(QFile::encodeName(his.fileName()).constData(),
                                    QFile::encodeName(RecordFilePath()).constData())
                           == 0;
                } else {
                    done = QDir(work.path()).removeRecursively();
                }
                return true;
            });
            QTest::mouseClick(run.pomiar.BitBtn1, Qt::LeftButton);
            waitForTheEnd(run.pomiar);
            QCOMPARE(done, !meanwhile.isEmpty());
            QCOMPARE(run.pomiar.lblStatus->text(), QStringLiteral("Gotowe..."));
            QCOMPARE(run.chart.SeriesCount(), 1);
            if (meanwhile == QLatin1String("remove")) {
                QCOMPARE(boxes.texts.size(), 1);
                QVERIFY2(boxes.texts[0].contains(QStringLiteral("został usunięty podczas pomiaru")),
                         qPrintable(boxes.texts[0]));
            } else {
                QCOMPARE(boxes.texts, QStringList());
            }
            const auto p = points(*run.chart.Series(0));
            QVERIFY(p.size() > 100);
            // The piston's beam, not a level file: far down past its first null.
            const auto at40 = std::min_element(p.begin(), p.end(), [](const TAngleLevel &a, const TAngleLevel &b) {
                return std::fabs(a.Angle - 40) < std::fabs(b.Angle - 40);
            });
            QVERIFY2(at40->Level < -10, qPrintable(QString::number(at40->Level)));
            // One block of the recording at the table's speed.
            const double block = 30.0 * (RMSBuffNumber / 2) / InSampleRate;
            const double rotation = fittedRotation(p, 4000);
            QVERIFY2(std::fabs(rotation) <= block,
                     qPrintable(QStringLiteral("turned by %1 degrees, a block is %2").arg(rotation).arg(block)));
        }
        SimulatedAudioBackend::setBench(nullptr);
        setDefaultPortBackend(nullptr);
        MarkUnsensitivityTime = 150;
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
            waitForTheEnd(pomiar);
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
            BenchRun run(0, 60);
            TPolarGraph &chart = run.chart;
            TFrmPomiar &pomiar = run.pomiar;
            QStringList statuses;
            QObject context;
            stallWhen(&context, [&] { return pomiar.GroupBox1->title() == QStringLiteral("Pomiar"); }, 300, 1500);
            whenReady(&context, [&] {
                if (statuses.isEmpty() || statuses.last() != pomiar.lblStatus->text())
                    statuses << pomiar.lblStatus->text();
                return false;
            });
            QTest::mouseClick(pomiar.BitBtn1, Qt::LeftButton);
            waitForTheEnd(pomiar);

            QCOMPARE(chart.SeriesCount(), 0);
            const QString outcome = pomiar.lblStatus->text();
            static const QRegularExpression lost(
                QStringLiteral("^Pomiar nie został wykonany \\(utracone bufory: ([1-9][0-9]*)\\)$"));
            QVERIFY2(lost.match(outcome).hasMatch(), qPrintable(outcome));
            // The status said so while it recorded.
            QVERIFY2(statuses.filter(QStringLiteral("Nagrywanie do pliku: temp.raw (utracone bufory: ")).size() >= 1,
                     qPrintable(statuses.join(QLatin1Char('|'))));
            QVERIFY(!pomiar.BitBtn1->isEnabled());
        }
        SimulatedAudioBackend::setBench(nullptr);
        setDefaultPortBackend(nullptr);
    }
};

namespace {

// The simulated bench's sound card with a fault of a real one: playback
// that reaches the card late (a device slow to start) or cannot start at
// all, or capture that fails part-way.
class FaultyCardBackend : public AudioBackend {
public:
    struct Faults {
        int playbackLateMs = 0;
        bool playbackFails = false;
        int captureFailsAfter = -1; // buffers
    };
    explicit FaultyCardBackend(Faults faults) : m_faults(faults) {}
    int deviceCount(AudioDirection d) override { return m_bench.deviceCount(d); }
    bool deviceName(AudioDirection d, int device, QString &name) override { return m_bench.deviceName(d, device, name); }
    std::unique_ptr<AudioDevice> open(AudioDirection d, int device, const AudioFormat &format, QString &error) override
    {
        if (d == AudioDirection::Playback && m_faults.playbackFails) {
            error = QStringLiteral("Urządzenie nie odpowiada");
            return nullptr;
        }
        auto inner = m_bench.open(d, device, format, error);
        return inner ? std::make_unique<Faulty>(std::move(inner), m_faults) : nullptr;
    }

private:
    class Faulty : public AudioDevice {
    public:
        Faulty(std::unique_ptr<AudioDevice> inner, Faults faults) : m_inner(std::move(inner)), m_faults(faults) {}
        bool start(QString &error) override { return m_inner->start(error); }
        Result write(const char *data, int bytes, QString &error) override
        {
            if (m_faults.playbackLateMs > 0)
                QThread::msleep(unsigned(std::exchange(m_faults.playbackLateMs, 0)));
            return m_inner->write(data, bytes, error);
        }
        Result read(char *data, int bytes, QString &error) override
        {
            if (m_faults.captureFailsAfter >= 0 && m_faults.captureFailsAfter-- == 0) {
                error = QStringLiteral("Urządzenie odłączone");
                return Result::Failed;
            }
            return m_inner->read(data, bytes, error);
        }
        Result drain(QString &error) override { return m_inner->drain(error); }
        void interrupt() override { m_inner->interrupt(); }
        std::uint64_t xruns() const override { return m_inner->xruns(); }

    private:
        std::unique_ptr<AudioDevice> m_inner;
        Faults m_faults;
    };
    SimulatedAudioBackend m_bench;
    Faults m_faults;
};

// The piston at the test frequency, relative to its axis.
double pistonDb(double angle)
{
    static const PistonLoudspeaker piston;
    return piston.responseDb(2000, angle);
}

// Where a healthy sweep of 0..range may have had the table when it
// recorded the point drawn at `angle`: the recording starts up to a capture
// buffer before the table (3 degrees at the test speed), and the table stops
// a marker poll after its last marker (allowed up to 10 degrees more over
// the range). The point must match the piston somewhere there.
bool matchesThePiston(double angle, double level, double range)
{
    const double from = std::max(0.0, angle - 3), to = angle + 10 * angle / range + 3;
    for (double a = from; a <= to; a += 0.25)
        if (std::fabs(level - pistonDb(a)) <= 0.75)
            return true;
    return false;
}

// How long the table turned forward, watched from a thread of its own on
// the bench file (as another program would see it), so that a stalled
// window does not blur it.
class MotionWatch {
public:
    explicit MotionWatch(const QString &benchPath)
        : m_thread([this, benchPath] {
              SimulatedBench bench(benchPath);
              std::int64_t from = -1;
              while (!m_stop) {
                  bool forward = false;
                  bench.withTurntable([&](SimulatedTurntable &t) { forward = t.motion() == TurntableMotion::Forward; });
                  const std::int64_t now = steadyClockMs();
                  if (forward && from < 0)
                      from = now;
                  else if (!forward && from >= 0) {
                      m_turnedMs = now - from;
                      from = -1;
                  }
                  std::this_thread::sleep_for(std::chrono::milliseconds(2));
              }
          })
    {
    }
    ~MotionWatch()
    {
        m_stop = true;
        m_thread.join();
    }
    // Of the last forward turn that has ended; -1 before one has.
    std::int64_t turnedMs() const { return m_turnedMs; }

private:
    std::atomic<bool> m_stop{false};
    std::atomic<std::int64_t> m_turnedMs{-1};
    std::thread m_thread;
};

} // namespace

// Many short sweeps on the simulated bench while the machine is busy: busy
// threads, a second program starting, quitting and polling on the same
// bench, and the disturbances of a loaded desktop: the window thread
// stalling, a sound device slow to start. Each run either makes a series
// that follows the piston or refuses with its reason; none makes a wrong
// series.
class TestMeasurementUnderLoad : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    std::atomic<bool> m_busy{true};
    std::vector<std::thread> m_load;
    QProcess m_neighbour;

private slots:
    void initTestCase()
    {
        qputenv(kAudioBackendVariable, "simulated");
        // A bench file of its own, turning fast, shared with the neighbour
        // through the environment as the programs share it.
        qputenv(kPortBackendVariable, "simulated:" + QFile::encodeName(m_dir.filePath(QStringLiteral("port"))));
        qputenv(kSimTableSpeedVariable, "25");
        qputenv(kSimMarkerWidthVariable, "100");
        setDefaultPortBackend(nullptr);
        SimulatedAudioBackend::setBench(nullptr);
        SimulatedAudioBackend::setTableAngleOverride(std::nullopt);
        MarkUnsensitivityTime = 150;
        TempDir = m_dir.path();
        RMSBuffNumber = 4096;
        for (int i = 0; i < 2; ++i)
            m_load.emplace_back([this] {
                while (m_busy.load(std::memory_order_relaxed)) {
                }
            });
        m_neighbour.setProcessChannelMode(QProcess::ForwardedChannels);
        m_neighbour.start(QStringLiteral(VORN_BENCH_NEIGHBOUR), {});
        QVERIFY(m_neighbour.waitForStarted());
    }
    void cleanupTestCase()
    {
        m_neighbour.kill();
        m_neighbour.waitForFinished();
        m_busy = false;
        for (std::thread &t : m_load)
            t.join();
        setDefaultAudioBackend(nullptr);
        qunsetenv(kPortBackendVariable);
    }

    void sweep_data()
    {
        QTest::addColumn<QString>("disturbance");
        QTest::addColumn<QString>("outcome"); // "Gotowe...", or the refusal it must be
        const QString series = QStringLiteral("Gotowe...");
        QTest::newRow("none") << "none" << series;
        QTest::newRow("window stalls before the sweep") << "stall before" << series;
        QTest::newRow("window stalls across a marker")
            << "stall across a marker" << "^Pomiar nie został wykonany: nierówne odstępy znaczników kąta; skróć";
        QTest::newRow("capture fails part-way")
            << "capture fails" << "^Pomiar nie został wykonany: nagranie trwa \\d+,\\d\\d s, obrót \\d+,\\d\\d s$";
        QTest::newRow("playback starts late") << "late playback" << series;
        QTest::newRow("playback cannot start") << "no playback" << "^Pomiar nie został wykonany$";
    }
    void sweep()
    {
        QFETCH(QString, disturbance);
        QFETCH(QString, outcome);
        FaultyCardBackend::Faults faults;
        faults.playbackLateMs = disturbance == QLatin1String("late playback") ? 1300 : 0;
        faults.playbackFails = disturbance == QLatin1String("no playback");
        // About a second into the sweep: the pause before it is eleven buffers.
        faults.captureFailsAfter = disturbance == QLatin1String("capture fails") ? 22 : -1;
        setDefaultAudioBackend(std::make_shared<FaultyCardBackend>(faults));
        // A bench file afresh, the table at 0: no return home to wait for.
        QFile::remove(m_dir.filePath(QStringLiteral("port")));
        BenchRun run(0, 50);
        TFrmStolikKontrol &table = run.table;
        TPolarGraph &chart = run.chart;
        TFrmPomiar &pomiar = run.pomiar;
        QVERIFY(table.PortOpened());
        run.generator.SetFrequency(2000);

        QObject context;
        BoxAnswerer boxes;
        const auto sweeping = [&] { return pomiar.GroupBox1->title() == QStringLiteral("Pomiar"); };
        if (disturbance == QLatin1String("stall before")) // ends as the pause before the sweep does
            stallWhen(&context, [&] { return run.meter.Recorder->Active(); }, 700, 300);
        else if (disturbance == QLatin1String("stall across a marker")) // from late in a gap past the next marker
            stallWhen(&context, [&] { return sweeping() && table.StepCount() >= 2; }, 330, 300);
        // A run that hangs is cut short and fails below.
        bool hung = false;
        QTimer::singleShot(20000, &pomiar, [&] {
            hung = true;
            QTest::mouseClick(pomiar.BitBtn2, Qt::LeftButton);
        });
        std::int64_t turnedMs = -1;
        {
            MotionWatch motion(m_dir.filePath(QStringLiteral("port")));
            QTest::mouseClick(pomiar.BitBtn1, Qt::LeftButton);
            waitForTheEnd(pomiar);
            turnedMs = motion.turnedMs();
        }
        QVERIFY(!hung);

        const QString status = pomiar.lblStatus->text();
        // The load may cost buffers in any run; that run says so and stops there.
        if (status.startsWith(QStringLiteral("Pomiar nie został wykonany (utracone bufory: "))) {
            QCOMPARE(chart.SeriesCount(), 0);
            return;
        }
        if (outcome != QLatin1String("Gotowe...")) {
            QVERIFY2(QRegularExpression(outcome).match(status).hasMatch(), qPrintable(status));
            QCOMPARE(chart.SeriesCount(), 0);
            // A generator that would not start is told at once, not after a sweep.
            if (disturbance == QLatin1String("no playback")) {
                QCOMPARE(turnedMs, std::int64_t(-1));
                QCOMPARE(boxes.texts.size(), 1);
            }
            vorntest::savePicture(pomiar.grab().toImage(),
                                  QStringLiteral("measurement-refused-%1.png").arg(QString(disturbance).replace(QLatin1Char(' '), QLatin1Char('-'))));
            return;
        }
        QCOMPARE(status, outcome);
        QCOMPARE(chart.SeriesCount(), 1);
        const auto p = points(*chart.Series(0));
        // One point for each block of sound captured while the table
        // turned, give or take the capture buffer at either end.
        QVERIFY(turnedMs > 0);
        const int blocks = int(std::lround(turnedMs / (1000.0 * RMSBuffNumber / 2 / InSampleRate)));
        QVERIFY2(std::abs(int(p.size()) - blocks) <= 4,
                 qPrintable(QStringLiteral("%1 points for %2 blocks of the turn").arg(p.size()).arg(blocks)));
        for (std::size_t i = 0; i < p.size(); ++i) {
            QVERIFY2(matchesThePiston(p[i].Angle, p[i].Level, 50),
                     qPrintable(QStringLiteral("%1 dB at %2 degrees").arg(p[i].Level).arg(p[i].Angle)));
            if (i > 0)
                QVERIFY2(std::fabs(p[i].Level - p[i - 1].Level) < 1.5,
                         qPrintable(QStringLiteral("a step at %1 degrees").arg(p[i].Angle)));
        }
    }
};

VORN_TEST(TestPomiar)
VORN_TEST(TestMeasurementOnBench)
VORN_TEST(TestMeasurementUnderLoad)
#include "tst_F_Pomiar.moc"
