// The turntable window: the pin protocol and the marker and state rules on
// a port the test scripts, and the sweeps on the simulated turntable, both
// on a clock the test moves on.
#include "ManualClock.h"
#include "MeasurementFixtures.h"

#include "base/ProgramSettings.h"
#include "controls/MnLed.h"
#include "measurement/F_Pomiar.h"
#include "measurement/F_StolikKontrol.h"
#include "measurement/MeasurementRun.h"
#include "platform/port/DLPrinterPortIO.h"
#include "platform/port/SimulatedPort.h"
#include "tests/support/HeldLock.h"
#include "tests/support/Probe.h"
#include "tests/support/TestMain.h"
#include "widgets/RxSpinEdit.h"
#include "widgets/ToolWindows.h"

#include <QLabel>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

#include <cmath>

namespace {

std::vector<bool> lamps(const TFrmStolikKontrol &w)
{
    return {w.ledStart->Active(), w.ledStop->Active(), w.ledWstecz->Active(), w.ledReset->Active()};
}

} // namespace

class TestStolikKontrolPort : public QObject {
    Q_OBJECT
    std::unique_ptr<ManualClockScope> m_clock;
    std::shared_ptr<ScriptedPortState> m_port;
    std::unique_ptr<TFrmStolikKontrol> m_window;
    std::unique_ptr<MessageSpy> m_main;

    void create()
    {
        m_window = std::make_unique<TFrmStolikKontrol>();
        FrmStolikKontrol = m_window.get();
        m_main = std::make_unique<MessageSpy>();
        m_window->SetMainWindow(m_main.get());
        // Told once that the angle is unknown; the tests count markers.
        m_main->received.clear();
    }

private slots:
    void init()
    {
        m_clock = std::make_unique<ManualClockScope>();
        m_port = std::make_shared<ScriptedPortState>();
        setDefaultPortBackend(std::make_shared<ScriptedPortBackend>(m_port));
        MarkUnsensitivityTime = 1000;
        LPTNumber = 1;
    }
    void cleanup()
    {
        m_window.reset();
        m_main.reset();
        setDefaultPortBackend(nullptr);
        m_clock.reset();
    }
    void advance(int ms) { (*m_clock)->Advance(ms); }

    void pinsSavedDrivenAndRestored()
    {
        m_port->data = 0x40 | 0x02;    // pins 8 and 3 high
        m_port->control = 0x30 | 0x05; // pin 1 low, pin 16 high, pins 14 and 17 high, upper bits set
        create();
        QVERIFY(m_window->PortOpened());
        QCOMPARE(m_port->data, std::uint8_t(0x40 | 0x1F)); // pins 2 to 6 high, 7 to 9 left
        QCOMPARE(m_port->control, std::uint8_t(0x35));
        m_port->data = 0x00;
        m_port->control = 0x0A;
        m_window.reset();
        // Pins 2 to 6 stay high: put back low they would give the
        // controller commands.
        QCOMPARE(m_port->data, std::uint8_t(0x40 | 0x1F));
        QCOMPARE(m_port->control & 0x0F, 0x05);
    }

    // Each command is a 5 ms low pulse on its own pin, the others staying high.
    void commandPulses_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("pin");
        QTest::newRow("Start") << "btnStart" << 2;
        QTest::newRow("Wstecz") << "btnWstecz" << 3;
        QTest::newRow("Stop") << "btnStop" << 4;
        QTest::newRow("Reset") << "btnReset" << 6;
    }
    void commandPulses()
    {
        QFETCH(QString, button);
        QFETCH(int, pin);
        create();
        m_port->writes.clear();
        QToolButton *b = button == "btnStart"    ? m_window->btnStart
                         : button == "btnWstecz" ? m_window->btnWstecz
                         : button == "btnStop"   ? m_window->btnStop
                                                 : m_window->btnReset;
        QTest::mouseClick(b, Qt::LeftButton);
        const auto edges = m_port->dataEdges(pin);
        QCOMPARE(edges.size(), std::size_t(2));
        QVERIFY(!edges[0].first && edges[1].first);
        QVERIFY(edges[1].second - edges[0].second >= 5);
        for (int other : {2, 3, 4, 5, 6})
            if (other != pin)
                QVERIFY(m_port->dataEdges(other).empty());
        QCOMPARE(m_port->data & 0x1F, 0x1F);
    }

    void modesEnableTheirControls()
    {
        create();
        m_window->show();
        QVERIFY(m_window->rbFull->isChecked());
        QVERIFY(!m_window->edStart->isEnabled() && !m_window->edStep->isEnabled());
        QVERIFY(m_window->btnWstecz->isEnabled());
        clickRadio(m_window->rbRange);
        QVERIFY(m_window->edStart->isEnabled() && m_window->edStop->isEnabled());
        QVERIFY(!m_window->edStep->isEnabled() && !m_window->btnWstecz->isEnabled());
        clickRadio(m_window->rbStep);
        QVERIFY(!m_window->edStart->isEnabled() && m_window->edStep->isEnabled());
        QVERIFY(m_window->btnWstecz->isEnabled());
        vorntest::savePicture(m_window->grab().toImage(), QStringLiteral("turntable-window.png"));
        // The angles the measurement uses.
        m_window->SetStartAngle(-30);
        m_window->SetStopAngle(400);
        QCOMPARE(m_window->GetStopAngle(), 360);
        QCOMPARE(m_window->GetStartAngle(), -30);
        m_window->SetFullTurn(true);
        QCOMPARE(m_window->GetStartAngle(), 0);
        QCOMPARE(m_window->GetStopAngle(), 360);
        m_window->SetFullTurn(false);
        QVERIFY(m_window->rbRange->isChecked());
        QCOMPARE(m_window->GetStartAngle(), -30);
    }

    void tableState_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<std::vector<bool>>("lit"); // Start, Stop, Wstecz, Reset
        QTest::addColumn<bool>("markerTimer");
        QTest::newRow("backward") << 1 << std::vector<bool>{false, false, true, false} << true;
        QTest::newRow("forward") << 2 << std::vector<bool>{true, false, false, false} << true;
        QTest::newRow("stopped") << 3 << std::vector<bool>{false, true, false, false} << false;
        QTest::newRow("returning") << 4 << std::vector<bool>{false, false, false, true} << true;
        QTest::newRow("off") << 0 << std::vector<bool>{false, false, false, false} << true;
    }
    void tableState()
    {
        QFETCH(int, state);
        QFETCH(std::vector<bool>, lit);
        QFETCH(bool, markerTimer);
        m_port->tableState = 2;
        create();
        advance(250);
        QVERIFY(m_window->ledStart->Active());
        QVERIFY(m_window->MarkerTimer->isActive());
        m_port->tableState = state;
        QCOMPARE(int(m_window->ReadTableState()), state);
        advance(150);
        QCOMPARE(lamps(*m_window), lit);
        QCOMPARE(m_window->MarkerTimer->isActive(), markerTimer);
    }

    void controllerOffAtStartKeepsTheLamps()
    {
        m_port->tableState = 0;
        create();
        advance(350);
        QCOMPARE(lamps(*m_window), (std::vector<bool>{true, false, false, false}));
        m_port->tableState = 3;
        advance(150);
        QCOMPARE(lamps(*m_window), (std::vector<bool>{false, true, false, false}));
    }

    // The return home ends when the state goes from 4 straight to 3 on the
    // 0° marker, and only a return stopped on its way by no one (this
    // window, the controller's keys or another program) leaves the table
    // at 0.
    // Where the return began (-1: angle unknown), the states the
    // controller reports and the markers the line shows while it returns.
    void returnHome_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<std::vector<int>>("states");
        QTest::addColumn<int>("markers");
        QTest::addColumn<bool>("stopped");
        QTest::addColumn<bool>("home");
        QTest::newRow("from 120, every marker") << 120 << std::vector<int>{4, 3} << 12 << false << true;
        QTest::newRow("from 120, the one at 0 unseen") << 120 << std::vector<int>{4, 3} << 11 << false << true;
        QTest::newRow("from 120, stopped on its way") << 120 << std::vector<int>{4, 3} << 6 << false << false;
        QTest::newRow("from 340, the shorter way") << 340 << std::vector<int>{4, 3} << 2 << false << true;
        QTest::newRow("from an unknown angle") << -1 << std::vector<int>{4, 3} << 0 << false << true;
        QTest::newRow("4, 0, 3") << 120 << std::vector<int>{4, 0, 3} << 12 << false << false;
        QTest::newRow("2, 3") << 120 << std::vector<int>{2, 3} << 0 << false << false;
        QTest::newRow("4, Stop, 3") << 120 << std::vector<int>{4, 3} << 12 << true << false;
        QTest::newRow("at 0 already") << 0 << std::vector<int>{3} << 0 << false << true;
    }
    void returnHome()
    {
        QFETCH(int, from);
        QFETCH(std::vector<int>, states);
        QFETCH(int, markers);
        QFETCH(bool, stopped);
        QFETCH(bool, home);
        create();
        m_port->tableState = 3;
        advance(250);
        m_window->TableAngle = std::max(from, 0);
        m_window->TableAngleKnown = from >= 0;
        QTest::mouseClick(m_window->btnReset, Qt::LeftButton);
        for (int s : states) {
            if (s == 3 && stopped)
                QTest::mouseClick(m_window->btnStop, Qt::LeftButton);
            if (s == 3)
                m_main->received.clear();
            m_port->tableState = s;
            if (s == 4) {
                // 100 ms on each marker, 200 ms between them.
                for (int i = 0; i < markers; ++i) {
                    advance(200);
                    m_port->markerLow = true;
                    advance(100);
                    m_port->markerLow = false;
                }
            }
            advance(250);
        }
        QCOMPARE(m_window->TableAngleKnown, home);
        if (home)
            QCOMPARE(m_window->TableAngle, 0);
        // The main window is told of the end of the return.
        if (home && states.size() > 1)
            QCOMPARE(m_main->count(WM_TABLEMARKER), 1);
    }

    // When pin 10 goes low (ms after the start command) and for how long;
    // the markers counted.
    void markerDeadTime_data()
    {
        QTest::addColumn<int>("deadTime");
        QTest::addColumn<int>("lowFrom");
        QTest::addColumn<int>("lowFor");
        QTest::addColumn<int>("counted");
        QTest::newRow("held 2.5 s after a count") << 1000 << 1100 << 2500 << 3;
        QTest::newRow("dead time 0: once until high") << 0 << 100 << 1500 << 1;
        QTest::newRow("low at the start waits out the dead time") << 1000 << 0 << 1400 << 1;
        QTest::newRow("two short markers") << 150 << 300 << 100 << 1;
    }
    void markerDeadTime()
    {
        QFETCH(int, deadTime);
        QFETCH(int, lowFrom);
        QFETCH(int, lowFor);
        QFETCH(int, counted);
        MarkUnsensitivityTime = deadTime;
        create();
        m_port->tableState = 2;
        QTest::mouseClick(m_window->btnStart, Qt::LeftButton);
        advance(lowFrom);
        m_port->markerLow = true;
        advance(lowFor);
        m_port->markerLow = false;
        advance(300);
        QCOMPARE(m_window->StepCount(), counted);
        // Every counted marker reached the main window too.
        QCOMPARE(m_main->count(WM_TABLEMARKER), counted);
    }

    void stepBelowTenDegreesStopsAtOnce()
    {
        create();
        clickRadio(m_window->rbStep);
        m_window->edStep->SetValue(5);
        m_port->writes.clear();
        QTest::mouseClick(m_window->btnStart, Qt::LeftButton);
        QCOMPARE(m_port->dataEdges(2).size(), std::size_t(2));
        QCOMPARE(m_port->dataEdges(4).size(), std::size_t(2));
        QVERIFY(m_port->dataEdges(4)[0].second >= m_port->dataEdges(2)[1].second);
        QVERIFY(!m_window->MarkerTimer->isActive());
    }

    void refusedRangeMovesNothing()
    {
        create();
        BoxAnswerer boxes;
        m_window->SetFullTurn(false);
        m_window->SetStartAngle(90);
        m_window->SetStopAngle(90);
        m_port->writes.clear();
        QVERIFY(!m_window->RunRange());
        QCOMPARE(boxes.texts, QStringList{QStringLiteral("Nieprawidłowy przedział: kąt „Od” musi być mniejszy "
                                                         "od kąta „Do”.")});
        QVERIFY(m_port->writes.empty());
    }

    // The controller stops before the count: the sweep ends by Stop or the
    // stop request, or by itself once no marker has come for longer than
    // 10 degrees take at the slowest speed; it still reports its end.
    void stalledSweepEnds_data()
    {
        QTest::addColumn<int>("how");
        QTest::addColumn<int>("endsBy"); // ms after the stall began
        QTest::newRow("Stop") << 0 << 1600;
        QTest::newRow("stop request") << 1 << 1600;
        QTest::newRow("no marker comes") << 2 << 13000;
    }
    void stalledSweepEnds()
    {
        QFETCH(int, how);
        QFETCH(int, endsBy);
        create();
        TFrmPomiar pomiar;
        FrmPomiar = &pomiar;
        MessageTap tap;
        pomiar.installEventFilter(&tap);
        m_window->SetFullTurn(false);
        m_window->SetStartAngle(0);
        m_window->SetStopAngle(90);
        m_window->show();
        QVERIFY(m_window->RunRange());
        advance(1500);
        QVERIFY(m_window->Busy());
        if (how == 0)
            QTest::mouseClick(m_window->btnStop, Qt::LeftButton);
        else if (how == 1)
            BroadcastToForms(WM_STOPREQUEST);
        advance(endsBy - 1500);
        QVERIFY(!m_window->Busy());
        QVERIFY(!m_window->LastRunCovered());
        FrmPomiar = nullptr;
        QCOMPARE(tap.order(), (std::vector<unsigned>{WM_ATSTART, WM_SCANSTART, WM_SCANEND}));
    }

    void portFailureAtCreationWarnsAndTouchesNothing_data()
    {
        QTest::addColumn<bool>("failOpen");
        QTest::addColumn<QString>("reason");
        QTest::newRow("cannot open") << true << "Permission denied";
        QTest::newRow("probe fails") << false << "No such device";
    }
    void portFailureAtCreationWarnsAndTouchesNothing()
    {
        QFETCH(bool, failOpen);
        QFETCH(QString, reason);
        m_port->failOpen = failOpen;
        m_port->fail = !failOpen;
        BoxAnswerer boxes;
        create();
        QVERIFY(!m_window->PortOpened());
        QCOMPARE(boxes.texts.size(), 1);
        QVERIFY(boxes.texts[0].contains(QStringLiteral("LPT1")));
        QVERIFY(boxes.texts[0].contains(reason));
        QVERIFY(boxes.texts[0].contains(QStringLiteral("Funkcje pomiarowe nie będą dostępne")));
        QVERIFY(m_port->writes.empty());
        QVERIFY(!m_window->TimerLed->isActive());
        QCOMPARE(int(m_window->ReadTableState()), 0);
        m_window.reset();
        QVERIFY(m_port->writes.empty());
    }

    // The port goes away during a sweep: the run ends, the window says so
    // without waiting (over the main window, as this one is hidden) and
    // keeps sending the stop command; once the port answers again the table
    // is stopped and the window works again.
    void portLostDuringSweep()
    {
        QWidget main;
        SetToolWindowOwner(&main, &main);
        create();
        m_window->SetFullTurn(false);
        m_window->SetStartAngle(0);
        m_window->SetStopAngle(90);
        QVERIFY(m_window->RunRange());
        advance(1500);
        m_port->fail = true;
        advance(200);
        QVERIFY(!m_window->Busy());
        QVERIFY(!m_window->LastRunCovered());
        int overMain = 0;
        for (QWidget *w : QApplication::topLevelWidgets())
            overMain += qobject_cast<QMessageBox *>(w) && w->isVisible() && w->parentWidget() == &main;
        QCOMPARE(overMain, 1);
        const QStringList boxes = answerOpenBoxes();
        QCOMPARE(boxes.size(), 1);
        QVERIFY(boxes[0].contains(QStringLiteral("No such device")));
        QVERIFY(boxes[0].contains(QStringLiteral("wyłącz go ręcznie")));
        QCOMPARE(int(m_window->ReadTableState()), 0);
        QVERIFY(!m_window->TableAngleKnown);
        m_port->fail = false;
        m_port->writes.clear();
        advance(600);
        QCOMPARE(m_port->dataEdges(4).size(), std::size_t(2));
        QVERIFY(!m_window->PortLost());
        QVERIFY(m_window->TimerLed->isActive());
        advance(150);
        QVERIFY(m_window->ledStop->Active());
        QVERIFY(m_window->btnStart->isEnabled());
    }
};

// Sweeps on the simulated turntable, which keeps the test's clock: 25
// degrees per second gives a marker every 400 ms, 100 ms long, and the
// markers come slower than the 150 ms dead time and a poll.
class TestStolikKontrolSweep : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    std::unique_ptr<ManualClockScope> m_clock;
    std::shared_ptr<SimulatedPortBackend> m_sim;
    std::unique_ptr<TFrmStolikKontrol> m_window;

    double angle()
    {
        double a = 0;
        m_sim->withTurntable([&a](SimulatedTurntable &t) { a = t.angle(); });
        return a > 180 ? a - 360 : a;
    }
    void advance(int ms) { (*m_clock)->Advance(ms); }
    // Runs the window's range or step to its end.
    bool toTheEnd()
    {
        return (*m_clock)->AdvanceUntil([this] { return !m_window->Busy(); }, 120000);
    }

private slots:
    void init()
    {
        m_clock = std::make_unique<ManualClockScope>();
        const auto clock = m_clock->clock;
        m_sim = std::make_shared<SimulatedPortBackend>(m_dir.filePath(QStringLiteral("port")),
                                                       [clock] { return clock->NowMs(); });
        m_sim->withTurntable([](SimulatedTurntable &t) {
            t.setSpeed(25);
            t.setMarkerWidth(100);
        });
        setDefaultPortBackend(m_sim);
        MarkUnsensitivityTime = 150;
        m_window = std::make_unique<TFrmStolikKontrol>();
        FrmStolikKontrol = m_window.get();
        QVERIFY(m_window->PortOpened());
    }
    void cleanup()
    {
        m_window.reset();
        setDefaultPortBackend(nullptr);
        QFile::remove(m_dir.filePath(QStringLiteral("port")));
        m_sim.reset();
        m_clock.reset();
    }

    void range_data()
    {
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("stop");
        QTest::addColumn<int>("positioning");
        QTest::addColumn<int>("sweep");
        QTest::newRow("-90..90") << -90 << 90 << 9 << 18;
        QTest::newRow("30..90") << 30 << 90 << 3 << 6;
        QTest::newRow("-45..45") << -45 << 45 << 4 << 9;
        QTest::newRow("0..5") << 0 << 5 << 0 << 0;
    }
    void range()
    {
        QFETCH(int, start);
        QFETCH(int, stop);
        QFETCH(int, positioning);
        QFETCH(int, sweep);
        TFrmPomiar pomiar;
        FrmPomiar = &pomiar;
        MessageTap tap;
        tap.sample = [this] { return m_window->StepCount(); };
        pomiar.installEventFilter(&tap);
        MessageTap angles;
        angles.sample = [this] { return int(std::lround(angle())); };
        pomiar.installEventFilter(&angles);
        m_window->SetFullTurn(false);
        m_window->SetStartAngle(start);
        m_window->SetStopAngle(stop);
        QVERIFY(m_window->RunRange());
        QVERIFY(toTheEnd());
        FrmPomiar = nullptr;
        QVERIFY(m_window->LastRunCovered());
        QCOMPARE(tap.order(), (std::vector<unsigned>{WM_ATSTART, WM_SCANSTART, WM_SCANEND}));
        QCOMPARE(tap.first(WM_ATSTART)->stepCount, positioning);
        // Positioned backward for a negative start, forward for a positive
        // one, a little past the last marker counted.
        const int atStart = angles.first(WM_ATSTART)->stepCount;
        const int reached = 10 * positioning * (start < 0 ? -1 : 1);
        QVERIFY2(start < 0 ? atStart <= reached && atStart > reached - 10 : atStart >= reached && atStart < reached + 10,
                 qPrintable(QString::number(atStart)));
        QCOMPARE(tap.first(WM_SCANEND)->stepCount, sweep);
        // Every progress is the share of the sweep done, and none passes 100.
        const double tens = std::abs(stop - start) / 10.0;
        for (const auto &r : tap.received)
            if (r.msg == WM_SCANPROGRESS)
                QCOMPARE(r.wParam, std::intptr_t(std::nearbyint(r.stepCount / tens * 100)));
        if (start == -90) {
            bool half = false;
            for (const auto &r : tap.received)
                half |= r.msg == WM_SCANPROGRESS && r.stepCount == 9 && r.wParam == 50;
            QVERIFY(half);
        }
        // The table has stopped just past the sweep's last marker, a poll
        // after it at most, and the angle shown is that marker's.
        const double a = angle();
        const double end = 10.0 * positioning * (start < 0 ? -1 : 1) + 10.0 * sweep;
        QVERIFY2(a >= end - 1.5 && a < end + 1.5, qPrintable(QString::number(a)));
        QCOMPARE(int(m_window->ReadTableState()), 3);
        QVERIFY(m_window->TableAngleKnown);
        QCOMPARE(m_window->TableAngle, (int(end) + 360) % 360);
    }

    // Markers a quarter of a second apart are each counted (the marker
    // lamp's flash lasts 200 ms), and the table stops at the range's end,
    // not a flash later.
    void fastTableCountsEveryMarker()
    {
        m_sim->withTurntable([](SimulatedTurntable &t) {
            t.setSpeed(40);
            t.setMarkerWidth(90);
        });
        MarkUnsensitivityTime = 120;
        TFrmPomiar pomiar;
        FrmPomiar = &pomiar;
        m_window->SetFullTurn(false);
        m_window->SetStartAngle(0);
        m_window->SetStopAngle(60);
        QVERIFY(m_window->RunRange());
        QVERIFY(toTheEnd());
        FrmPomiar = nullptr;
        QVERIFY(m_window->LastRunCovered());
        // A poll (50 ms) and the stop pulse past the sixth marker.
        const double a = angle();
        QVERIFY2(a > 58 && a < 66, qPrintable(QString::number(a)));
    }

    // The program stalls (0.3 s) as the table passes a marker: the table
    // ends a marker further than the count, and the angle it shows is
    // unknown, not ten degrees off.
    void stallOverAMarkerLeavesTheAngleUnknown_data()
    {
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("stallAt");
        QTest::newRow("while positioning") << 30 << 20;
        QTest::newRow("while sweeping") << 0 << 30;
    }
    void stallOverAMarkerLeavesTheAngleUnknown()
    {
        QFETCH(int, start);
        QFETCH(int, stallAt);
        m_window->SetFullTurn(false);
        m_window->SetStartAngle(start);
        m_window->SetStopAngle(90);
        QVERIFY(m_window->RunRange());
        QVERIFY((*m_clock)->AdvanceUntil([&] { return std::fabs(angle() - stallAt) < 0.3; }, 20000, 5));
        (*m_clock)->Sleep(300);
        QVERIFY(toTheEnd());
        QVERIFY2(angle() > 98, qPrintable(QString::number(angle())));
        QVERIFY(!m_window->TableAngleKnown);
    }

    // A stop before the sweep ends the whole range, not only the phase it
    // came in: the table stays where it stopped.
    void stopBeforeTheSweepEndsTheRange_data()
    {
        QTest::addColumn<int>("start");
        QTest::addColumn<std::vector<unsigned>>("messages");
        QTest::newRow("while positioning") << 30 << std::vector<unsigned>{};
        QTest::newRow("in the pause") << 0 << std::vector<unsigned>{WM_ATSTART, WM_SCANEND};
    }
    void stopBeforeTheSweepEndsTheRange()
    {
        QFETCH(int, start);
        QFETCH(std::vector<unsigned>, messages);
        TFrmPomiar pomiar;
        FrmPomiar = &pomiar;
        MessageTap tap;
        pomiar.installEventFilter(&tap);
        m_window->SetFullTurn(false);
        m_window->SetStartAngle(start);
        m_window->SetStopAngle(90);
        m_window->show();
        QVERIFY(m_window->RunRange());
        QVERIFY((*m_clock)->AdvanceUntil(
            [&] { return (start != 0 && m_window->ReadTableState() == 2) || tap.first(WM_ATSTART); }, 10000));
        QTest::mouseClick(m_window->btnStop, Qt::LeftButton);
        const double stoppedAt = angle();
        QVERIFY(toTheEnd());
        QVERIFY(!m_window->LastRunCovered());
        FrmPomiar = nullptr;
        QCOMPARE(tap.order(), messages);
        advance(200);
        QCOMPARE(angle(), stoppedAt);
        QCOMPARE(int(m_window->ReadTableState()), 3);
    }

    void stepModeBelowTenDegrees()
    {
        clickRadio(m_window->rbStep);
        m_window->edStep->SetValue(5);
        QTest::mouseClick(m_window->btnStart, Qt::LeftButton);
        QVERIFY(toTheEnd());
        QVERIFY(std::fabs(angle()) < 2);
        QCOMPARE(m_window->StepCount(), 0);
        m_window->edStep->SetValue(20);
        QTest::mouseClick(m_window->btnStart, Qt::LeftButton);
        QVERIFY(toTheEnd());
        QCOMPARE(m_window->StepCount(), 2);
        QVERIFY2(angle() >= 19.5 && angle() < 28, qPrintable(QString::number(angle())));
        QTest::mouseClick(m_window->btnWstecz, Qt::LeftButton);
        QVERIFY(toTheEnd());
        QCOMPARE(m_window->StepCount(), 2);
        // Stopped a poll (50 ms, 1.25 degrees) past the marker at 0.
        QVERIFY2(angle() > -2 && angle() < 10, qPrintable(QString::number(angle())));
    }

    // Whole-program runs set the simulated table through the environment.
    void environmentSetsANewSimulatedTable()
    {
        qputenv(kSimTableSpeedVariable, "25");
        qputenv(kSimMarkerWidthVariable, "80");
        SimulatedPortBackend fresh(m_dir.filePath(QStringLiteral("fresh")));
        double speed = 0;
        int width = 0;
        fresh.withTurntable([&](SimulatedTurntable &t) {
            speed = t.speed();
            width = t.markerWidth();
        });
        qunsetenv(kSimTableSpeedVariable);
        qunsetenv(kSimMarkerWidthVariable);
        QCOMPARE(speed, 25.0);
        QCOMPARE(width, 80);
    }

    // The port chosen in an earlier run is used from the start.
    void secondPortFromTheSettings()
    {
        m_window.reset();
        LPTNumber = 2;
        m_window = std::make_unique<TFrmStolikKontrol>();
        LPTNumber = 1;
        QVERIFY(m_window->PortOpened());
        QCOMPARE(m_window->LPTIO->LPTNumber(), 2);
        QCOMPARE(m_window->LPTIO->LPTBasePort(), std::uint16_t(0x278));
        QVERIFY(m_window->LPTIO->PinLevel(6));
    }

    void controllerOffAtStartUp()
    {
        m_window.reset();
        m_sim->withTurntable([](SimulatedTurntable &t) { t.setPowered(false); });
        m_window = std::make_unique<TFrmStolikKontrol>();
        advance(300);
        QCOMPARE(lamps(*m_window), (std::vector<bool>{true, false, false, false}));
        m_sim->withTurntable([](SimulatedTurntable &t) { t.setPowered(true); });
        advance(150);
        QCOMPARE(lamps(*m_window), (std::vector<bool>{false, true, false, false}));
    }

    // A second program on the same bench starts while the stop line is low
    // (during a stop pulse) and keeps that level; when it quits it must not
    // put the line back low, which would stop the table under a sweep.
    void secondProgramQuittingSendsNoCommand()
    {
        m_window->LPTIO->SetPinLevel(4, false);
        auto second = std::make_unique<TFrmStolikKontrol>();
        QVERIFY(second->PortOpened());
        m_window->LPTIO->SetPinLevel(4, true);
        QTest::mouseClick(m_window->btnStart, Qt::LeftButton);
        QCOMPARE(int(m_window->ReadTableState()), 2);
        second.reset();
        advance(50);
        QCOMPARE(int(m_window->ReadTableState()), 2);
        for (int pin = 2; pin <= 6; ++pin)
            QVERIFY(m_window->LPTIO->PinLevel(pin));
        QTest::mouseClick(m_window->btnStop, Qt::LeftButton);
    }

    // Forward for a while, then Reset: the table comes back, the main
    // window is told once it is home, and the angle reads 0.
    void returnHomeTellsTheMainWindow()
    {
        MessageSpy main;
        m_window->SetMainWindow(&main);
        QTest::mouseClick(m_window->btnStart, Qt::LeftButton);
        QVERIFY((*m_clock)->AdvanceUntil([this] { return m_window->StepCount() >= 2; }, 3000));
        QTest::mouseClick(m_window->btnReset, Qt::LeftButton);
        QVERIFY((*m_clock)->AdvanceUntil([this] { return m_window->ledReset->Active(); }, 1000));
        QVERIFY((*m_clock)->AdvanceUntil([this] { return m_window->ledStop->Active(); }, 3000));
        advance(150);
        QVERIFY(m_window->TableAngleKnown);
        QCOMPARE(m_window->TableAngle, 0);
        QVERIFY(main.count(WM_TABLEMARKER) >= 1);
        QCOMPARE(main.received.back().msg, WM_TABLEMARKER);
        QVERIFY(std::fabs(angle()) < 0.01);
    }

    // Another program holds the bench's lock for seconds during a sweep:
    // the port is lost, the window says to switch the table off by hand if
    // it still turns, and keeps sending the stop command; once the lock is
    // free the table stops and the window works again.
    void benchLockedDuringSweep()
    {
        SimulatedBench::setLockWait(100);
        m_window->SetFullTurn(false);
        m_window->SetStartAngle(0);
        m_window->SetStopAngle(180);
        QVERIFY(m_window->RunRange());
        QVERIFY((*m_clock)->AdvanceUntil([this] { return m_window->StepCount() >= 2; }, 5000));
        {
            vorntest::HeldLock other(m_dir.filePath(QStringLiteral("port")));
            QVERIFY(other.held());
            advance(1000);
            QVERIFY(m_window->PortLost());
            QVERIFY(!m_window->Busy());
            QVERIFY(!m_window->LastRunCovered());
            const QStringList boxes = answerOpenBoxes();
            QCOMPARE(boxes.size(), 1);
            QVERIFY2(boxes[0].startsWith(QStringLiteral("Utracono dostęp do portu równoległego LPT1")),
                     qPrintable(boxes[0]));
            QVERIFY(boxes[0].contains(QStringLiteral("wyłącz go ręcznie")));
            QVERIFY(!m_window->ledStart->Active());
        }
        advance(600);
        SimulatedBench::setLockWait(SimulatedBench::kDefaultLockWaitMs);
        QVERIFY(!m_window->PortLost());
        TurntableMotion motion = TurntableMotion::Off;
        m_sim->withTurntable([&motion](SimulatedTurntable &t) { motion = t.motion(); });
        QCOMPARE(motion, TurntableMotion::Stopped);
        advance(150);
        QVERIFY(m_window->ledStop->Active());
        QVERIFY(!m_window->TableAngleKnown);
        // Its buttons command the table again: a new range sends it home.
        QTest::mouseClick(m_window->btnStart, Qt::LeftButton);
        QVERIFY(m_window->Busy());
        QCOMPARE(int(m_window->ReadTableState()), 4);
        QTest::mouseClick(m_window->btnStop, Qt::LeftButton);
        QCOMPARE(int(m_window->ReadTableState()), 3);
        QVERIFY(!m_window->Busy());
    }
};

VORN_TEST(TestStolikKontrolPort)
VORN_TEST(TestStolikKontrolSweep)
#include "tst_F_StolikKontrol.moc"
