#include "platform/port/DLPrinterPortIO.h"
#include "platform/port/SimulatedPort.h"
#include "tests/support/TestMain.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

namespace {

using Variant = TDLPrinterPortIO::Variant;

// The turntable window's decoding of the state lines.
int tableState(const TDLPrinterPortIO &io)
{
    // Pin 15 low outranks every other line; in these tests it reads 0 only while the table is
    // switched off.
    if (!io.PinLevel(15))
        return 0;
    // Pin 13 high gives 3, the state after start-up, after a stop and after a finished return;
    // otherwise pin 12 low gives 1, the state seen after pin 3.
    if (io.PinLevel(13))
        return 3;
    if (!io.PinLevel(12))
        return 1;
    // With pin 12 high, pin 11 tells 4, seen while a return to zero is under way, from 2, seen
    // after pin 2.
    if (io.PinLevel(11))
        return 4;
    return 2;
}

// One simulated port file on a virtual clock, seen through the main program's component.
struct Rig {
    // Declared before backend because the backend's initializer takes its file path from it, and
    // members are built in declaration order.
    QTemporaryDir dir;
    // Virtual clock in milliseconds; the backend's lambda reads it on each call, so tests move
    // time just by adding to it.
    std::int64_t now = 0;
    std::shared_ptr<SimulatedPortBackend> backend;
    TDLPrinterPortIO io;
    std::vector<std::int64_t> markers; // times pin 10 was seen going low
    // Level seen at the previous poll, so a low phase that spans several polls is recorded once.
    bool markerLow = false;

    // The default speed of 10 degrees a second is the rate the data rows below assume.
    explicit Rig(double speed = 10, int markerWidth = 100)
        : backend(std::make_shared<SimulatedPortBackend>(dir.filePath("port"), [this] { return now; })),
          io(Variant::MainProgram, backend)
    {
        io.AttachDriver();
        backend->withTurntable([&](SimulatedTurntable &t) {
            t.setSpeed(speed);
            t.setMarkerWidth(markerWidth);
        });
    }

    // A command pulse as the turntable window sends it.
    void pulse(int pin)
    {
        // Falling and rising edge 5 ms apart; with the 995 ms that commandsChangeTheState adds,
        // each command there takes exactly one second of clock.
        io.SetPinLevel(pin, false);
        now += 5;
        io.SetPinLevel(pin, true);
    }

    // Polls the marker line every 10 ms.
    void run(std::int64_t ms)
    {
        // Whole 10 ms steps, which is why marker times are checked to within 10 ms; run(4495)
        // makes 450 polls and advances the clock by 4500 ms.
        for (std::int64_t t = 0; t < ms; t += 10) {
            now += 10;
            const bool low = !io.PinLevel(10);
            // Only a change from high to low counts as a marker.
            if (low && !markerLow)
                markers.push_back(now);
            markerLow = low;
        }
    }

    double angle()
    {
        double a = 0;
        backend->withTurntable([&](SimulatedTurntable &t) { a = t.angle(); });
        return a;
    }
};

} // namespace

class TestSimulatedTurntable : public QObject {
    Q_OBJECT
private slots:
    // Each row gives the pulses, then the decoded state and angle expected after them, starting
    // from rest at 0 degrees.
    void commandsChangeTheState_data()
    {
        QTest::addColumn<QList<int>>("pins");
        QTest::addColumn<int>("state");
        QTest::addColumn<double>("angle");
        // Each pulse is followed by one second at 10 degrees a second.
        QTest::newRow("forward") << QList<int>{2} << 2 << 10.0;
        // Ten degrees backward from 0 wraps round to 350.
        QTest::newRow("backward") << QList<int>{3} << 1 << 350.0;
        QTest::newRow("stop") << QList<int>{2, 4} << 3 << 10.0;
        QTest::newRow("reverse") << QList<int>{2, 3} << 1 << 0.0;
        // A return runs backward: from 10 it reaches 0 within the second and stops, from 350 it
        // has only reached 340 and is still returning.
        QTest::newRow("return from 10") << QList<int>{2, 6} << 3 << 0.0;
        QTest::newRow("return from 350 runs backward") << QList<int>{3, 6} << 4 << 340.0;
        QTest::newRow("return at 0") << QList<int>{6} << 3 << 0.0;
        // Two forward seconds reach 20, the return brings it back to 10, and a forward pulse
        // overrides the return, ending at 20.
        QTest::newRow("forward while returning") << QList<int>{2, 2, 6, 2} << 2 << 20.0;
        // Pin 5 changes nothing: the table stays at rest at 0.
        QTest::newRow("pin 5 is no command") << QList<int>{5} << 3 << 0.0;
    }

    void commandsChangeTheState()
    {
        QFETCH(QList<int>, pins);
        QFETCH(int, state);
        QFETCH(double, angle);
        Rig rig;
        // A new file starts with the table at rest.
        QCOMPARE(tableState(rig.io), 3);
        for (int pin : pins) {
            rig.pulse(pin);
            rig.now += 995;
        }
        QCOMPARE(tableState(rig.io), state);
        QCOMPARE(rig.angle(), angle);
    }

    void oneMarkerPerTenDegrees_data()
    {
        QTest::addColumn<int>("pin");
        QTest::addColumn<double>("speed");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("period");
        // period is the expected time between markers in ms, 10 degrees over the speed: 10 / 10
        // deg/s gives 1000 ms.
        QTest::newRow("forward, 10 deg/s") << 2 << 10.0 << 100 << 1000;
        QTest::newRow("backward, 10 deg/s") << 3 << 10.0 << 100 << 1000;
        QTest::newRow("forward, defaults") << 2 << SimulatedTurntable::kDefaultSpeed
                                           << SimulatedTurntable::kDefaultMarkerWidth << 1667;
    }

    void oneMarkerPerTenDegrees()
    {
        QFETCH(int, pin);
        QFETCH(double, speed);
        QFETCH(int, width);
        QFETCH(int, period);
        Rig rig(speed, width);
        rig.pulse(pin);
        // 36 periods make one full turn; the extra width plus 50 ms lets the last low phase end so
        // markerLow is false afterwards, e.g. 36 × 1000 + 100 + 50 = 36150 ms.
        rig.run(36 * period + width + 50);
        QCOMPARE(int(rig.markers.size()), 36);
        QVERIFY(qAbs(rig.markers[0] - period) <= 10); // not at the start: 0 degrees is left, not passed
        for (std::size_t i = 1; i < rig.markers.size(); ++i)
            QVERIFY2(qAbs(rig.markers[i] - rig.markers[i - 1] - period) <= 10, qPrintable(QString::number(i)));
        QVERIFY(!rig.markerLow);
        // After a full turn the table is still moving in the direction the pulse chose.
        QCOMPARE(tableState(rig.io), pin == 2 ? 2 : 1);
    }

    void homeRunEndsStoppedAtZero()
    {
        Rig rig;
        rig.pulse(2);
        // The 5 ms pulse plus 4500 ms of polling brings the table to about 45 degrees, past the
        // markers at 10, 20, 30 and 40.
        rig.run(4495); // 45 degrees
        QCOMPARE(rig.markers.size(), std::size_t(4));
        rig.markers.clear();
        rig.pulse(6);
        const std::int64_t start = rig.now;
        // Polls until the state leaves 4, bounded at 10 s so a return that never ends fails
        // instead of hanging; 45 degrees back at 10 deg/s takes 4500 ms.
        while (tableState(rig.io) == 4 && rig.now - start < 10000)
            rig.run(10);
        QVERIFY(qAbs(rig.now - start - 4500) <= 10);
        // Gives the marker at 0 time to be polled.
        rig.run(200);
        QCOMPARE(rig.markers.size(), std::size_t(5)); // 40, 30, 20, 10 and 0
        QCOMPARE(tableState(rig.io), 3);
        QCOMPARE(rig.angle(), 0.0);
        // Five more seconds: a finished return stays at 0 and yields no further markers.
        rig.run(5000);
        QCOMPARE(rig.angle(), 0.0);
        QCOMPARE(rig.markers.size(), std::size_t(5));
    }

    // Speed times time outgrows 64 bits when a fast table is left running
    // for long enough (or the clock jumps): the table carries on.
    void longRunAtTopSpeedKeepsTheAngle_data()
    {
        QTest::addColumn<int>("pin");
        QTest::addColumn<double>("angle");
        QTest::addColumn<int>("state");
        QTest::newRow("forward") << 2 << 90.0 << 2; // whole turns
        // Pin 6 brings the table back to 0 and stops it; pin 4 stops it where it is, at 90.
        QTest::newRow("returning") << 6 << 0.0 << 3;
        QTest::newRow("at rest") << 4 << 90.0 << 3;
    }
    void longRunAtTopSpeedKeepsTheAngle()
    {
        QFETCH(int, pin);
        QFETCH(double, angle);
        QFETCH(int, state);
        // The file stays sound all the while: nothing starts afresh.
        QTest::failOnWarning(QRegularExpression(QStringLiteral("damaged")));
        // 360000 deg/s times the 1e14 ms jump below is 3.6e19, beyond the int64 maximum of about
        // 9.2e18.
        Rig rig(360000, 100); // a thousand turns a second
        // A slow 90 deg/s for the first second puts the table at 90 degrees before the fast run.
        rig.backend->withTurntable([](SimulatedTurntable &t) { t.setSpeed(90); });
        rig.pulse(2);
        rig.now += 995;
        rig.pulse(4);
        QCOMPARE(rig.angle(), 90.0);
        rig.backend->withTurntable([](SimulatedTurntable &t) { t.setSpeed(360000); });
        rig.pulse(pin);
        // With the pulse's 5 ms this makes exactly 1e14 ms since the pulse; at a thousand turns a
        // second a forward run covers 1e14 whole turns, so the angle stays 90.
        rig.now += std::int64_t(1e14) - 5; // three thousand years
        QCOMPARE(rig.angle(), angle);
        QVERIFY(rig.io.PinLevel(10));
        QCOMPARE(tableState(rig.io), state);
        // And it answers the next command at once.
        rig.pulse(3);
        QCOMPARE(tableState(rig.io), 1);
    }

    void switchedOffShowsOffAndIgnoresCommands()
    {
        Rig rig;
        rig.pulse(2);
        // Power goes off while the table runs forward.
        rig.backend->withTurntable([](SimulatedTurntable &t) { t.setPowered(false); });
        const double angle = rig.angle();
        QCOMPARE(tableState(rig.io), 0);
        rig.pulse(2);
        rig.run(3000);
        QCOMPARE(tableState(rig.io), 0);
        QVERIFY(rig.markers.empty());
        QCOMPARE(rig.angle(), angle);
        rig.backend->withTurntable([](SimulatedTurntable &t) { t.setPowered(true); });
        // Power back on finds the table at rest, not resuming the forward run.
        QCOMPARE(tableState(rig.io), 3);
    }

    // Two programs map the same file: each sees the other's lines and the same table.
    void twoPortsOnOneRegionSeeEachOther()
    {
        Rig rig;
        // A second backend on the same file and the same virtual clock, opened as the port
        // monitor.
        auto other = std::make_shared<SimulatedPortBackend>(rig.dir.filePath("port"), [&] { return rig.now; });
        TDLPrinterPortIO monitor(Variant::PortMonitor, other);
        monitor.AttachDriver();
        QVERIFY(monitor.ActiveHW());

        rig.io.SetPinLevel(7, false);
        QVERIFY(!monitor.PinLevel(7));
        monitor.SetPinLevel(17, false);
        QVERIFY(!rig.io.PinLevel(17));

        // Lines are kept per port number: pin 9 set low on port 2 is still high on port 1 and
        // reads low once the main program also selects port 2.
        monitor.SetLPTNumber(2);
        monitor.SetPinLevel(9, false);
        QVERIFY(rig.io.PinLevel(9));
        rig.io.SetLPTNumber(2);
        QVERIFY(!rig.io.PinLevel(9));
        rig.io.SetLPTNumber(1);

        monitor.SetLPTNumber(1);
        rig.pulse(2);
        QCOMPARE(tableState(monitor), 2);
        // 1005 ms after the pulse the table has just reached 10 degrees, and both ports see the
        // marker line low.
        rig.now += 1000;
        QVERIFY(!monitor.PinLevel(10));
        QVERIFY(!rig.io.PinLevel(10));
    }

    // A bench file whose whole signature (magic and layout) is followed by
    // garbage is ours, damaged.
    void damagedFileStartsIdle()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("port");
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            // An 8-byte header of two 32-bit words, followed by 196 filler bytes.
            const std::uint32_t signature[2] = {0x54524f50, 1};
            f.write(reinterpret_cast<const char *>(signature), sizeof signature);
            f.write(QByteArray(196, '\x5a'));
        }
        // QTest fails the case if this expected warning is never emitted, so the damage has to be
        // reported.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("był uszkodzony")));
        TDLPrinterPortIO io(Variant::PortMonitor, std::make_shared<SimulatedPortBackend>(path, [] { return 0; }));
        io.AttachDriver();
        QVERIFY(io.ActiveHW());
        // After the reset each listed output line reads high and the table is at rest.
        for (int pin : {1, 2, 9, 14, 16, 17})
            QVERIFY2(io.PinLevel(pin), qPrintable(QString::number(pin)));
        QCOMPARE(tableState(io), 3);
        io.SetLPTNumber(3); // nothing connected: the inputs float high
        for (int pin : {10, 11, 12, 13, 15})
            QVERIFY2(io.PinLevel(pin), qPrintable(QString::number(pin)));
    }

    void unusableFileLeavesThePortInactive()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("missing/port");
        // The folder does not exist, so the file cannot be opened; no clock is passed here.
        TDLPrinterPortIO io(Variant::MainProgram, std::make_shared<SimulatedPortBackend>(path));
        io.AttachDriver();
        QVERIFY(!io.ActiveHW());
        QVERIFY2(io.LastError().startsWith("Nie można otworzyć pliku symulowanego portu " + path),
                 qPrintable(io.LastError()));
        // Reading a pin on an inactive port throws EPortIOError instead of returning a level.
        QVERIFY_THROWS_EXCEPTION(EPortIOError, io.PinLevel(11));
    }
};

VORN_TEST(TestSimulatedTurntable)
#include "tst_SimulatedTurntable.moc"
