/*
 * Tests TDLPrinterPortIO against an in-memory backend. FakeBackend hands out FakeRegisters objects
 * that read and write byte arrays held in a shared FakePorts, so each test can preset register
 * bytes, inspect what was written, and make opening or reading fail. The tests cover the
 * pin-to-register table, pins outside it, port numbering per variant, switching ports, errors when
 * no port is usable, reopening, detaching, and the environment variable that picks the backend.
 * Both fakes hold the FakePorts by reference, so it must outlive the TDLPrinterPortIO built on it.
 */
#include "platform/port/DLPrinterPortIO.h"
#include "tests/support/TestMain.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <array>
#include <map>

namespace {

// Ports as plain bytes, keyed by base address, with every write logged.
struct FakePorts {
    std::vector<PortDevice> devices;
    // Three bytes per device, indexed by int(PortRegister); map operator[] creates a zeroed entry
    // for an index that was never preset.
    std::map<int, std::array<std::uint8_t, 3>> regs; // by device index
    // One (device index, register) pair per write, in call order; the written value itself lands
    // in regs.
    std::vector<std::pair<int, PortRegister>> writes;
    // Opening a device whose index is a key here throws EPortIOError carrying that reason.
    std::map<int, QString> refuse; // device index -> reason
    QString readFailure; // every read of an open port fails with it
};

class FakeRegisters : public PortRegisters {
public:
    FakeRegisters(FakePorts &ports, int index) : m_ports(ports), m_index(index) {}
    std::uint8_t read(PortRegister reg) override
    {
        // The failure check comes before the register lookup, so a set readFailure makes reads of
        // every register throw.
        if (!m_ports.readFailure.isEmpty())
            throw EPortIOError(m_ports.readFailure);
        return m_ports.regs[m_index][int(reg)];
    }
    void write(PortRegister reg, std::uint8_t value) override
    {
        // Logged before storing; the fake never fails a write, so writes records every call.
        m_ports.writes.emplace_back(m_index, reg);
        m_ports.regs[m_index][int(reg)] = value;
    }

private:
    FakePorts &m_ports;
    int m_index;
};

class FakeBackend : public PortBackend {
public:
    explicit FakeBackend(FakePorts &ports) : m_ports(ports) {}
    // Devices come back exactly as listed, so each test controls the detected order.
    std::vector<PortDevice> detect() override { return m_ports.devices; }
    std::unique_ptr<PortRegisters> open(const PortDevice &d) override
    {
        // Refusal goes by device index, not by base address.
        if (m_ports.refuse.count(d.index))
            throw EPortIOError(m_ports.refuse[d.index]);
        return std::make_unique<FakeRegisters>(m_ports, d.index);
    }

private:
    FakePorts &m_ports;
};

// One device, index 0 at base 0x378, with all three registers zero.
FakePorts onePort()
{
    FakePorts p;
    p.devices = {{0, 0x378}};
    p.regs[0] = {0, 0, 0};
    return p;
}

using Variant = TDLPrinterPortIO::Variant;

} // namespace

class TestDLPrinterPortIO : public QObject {
    Q_OBJECT
private slots:
    void pinTable_data()
    {
        QTest::addColumn<int>("pin");
        QTest::addColumn<int>("reg");
        QTest::addColumn<int>("mask");
        QTest::addColumn<bool>("inverted");
        QTest::addColumn<bool>("output");
        // Register numbers as ints, for the reg column.
        const int D = int(PortRegister::Data), S = int(PortRegister::Status), C = int(PortRegister::Control);
        QTest::newRow("1") << 1 << C << 0x01 << true << true;
        // Data pins map to bits in order: pin 2 -> 1 << 0 = 0x01, pin 9 -> 1 << 7 = 0x80; none
        // inverted, all outputs.
        for (int pin = 2; pin <= 9; ++pin)
            QTest::addRow("%d", pin) << pin << D << (1 << (pin - 2)) << false << true;
        // Status pins are inputs only; of them, only pin 11 is inverted.
        QTest::newRow("10") << 10 << S << 0x40 << false << false;
        QTest::newRow("11") << 11 << S << 0x80 << true << false;
        QTest::newRow("12") << 12 << S << 0x20 << false << false;
        QTest::newRow("13") << 13 << S << 0x10 << false << false;
        QTest::newRow("14") << 14 << C << 0x02 << true << true;
        QTest::newRow("15") << 15 << S << 0x08 << false << false;
        QTest::newRow("16") << 16 << C << 0x04 << false << true;
        QTest::newRow("17") << 17 << C << 0x08 << true << true;
    }

    // Reads undo the inversion; writes change that one bit of that one
    // register and leave the other bits as read; inputs are never written.
    void pinTable()
    {
        QFETCH(int, pin);
        QFETCH(int, reg);
        QFETCH(int, mask);
        QFETCH(bool, inverted);
        QFETCH(bool, output);
        FakePorts ports = onePort();
        TDLPrinterPortIO io(Variant::MainProgram, std::make_shared<FakeBackend>(ports));
        io.AttachDriver();
        QVERIFY(io.ActiveHW());

        // With only the mask bit set, a plain pin reads high and an inverted one low; the
        // complement byte gives the opposite.
        ports.regs[0][reg] = std::uint8_t(mask);
        QCOMPARE(io.PinLevel(pin), !inverted);
        ports.regs[0][reg] = std::uint8_t(~mask);
        QCOMPARE(io.PinLevel(pin), inverted);

        // The register's other bits, with the pin's bit cleared: mask 0x01 gives 0xA5 & ~0x01 =
        // 0xA4.
        const std::uint8_t others = 0xA5 & ~mask;
        for (bool level : {true, false}) {
            // All registers are refilled on each pass, so the level left by the previous pass
            // cannot carry over.
            ports.regs[0] = {0x5A, 0x5A, 0x5A};
            ports.regs[0][reg] = others;
            ports.writes.clear();
            io.SetPinLevel(pin, level);
            if (!output) {
                QVERIFY(ports.writes.empty());
                QCOMPARE(ports.regs[0][reg], others);
                continue;
            }
            QCOMPARE(ports.writes.size(), std::size_t(1));
            QCOMPARE(int(ports.writes[0].second), reg);
            // The stored bit is the level flipped for inverted pins: pin 1 (mask 0x01) set high
            // leaves 0xA4, set low gives 0xA5.
            const bool bitSet = level != inverted;
            QCOMPARE(int(ports.regs[0][reg]), others | (bitSet ? mask : 0));
            QCOMPARE(io.PinLevel(pin), level);
        }
        // BusyPinLevel must report the same level as pin 11.
        QCOMPARE(io.BusyPinLevel(), io.PinLevel(11));
    }

    void groundAndOtherPinsReadLowAndIgnoreWrites()
    {
        FakePorts ports = onePort();
        TDLPrinterPortIO io(Variant::MainProgram, std::make_shared<FakeBackend>(ports));
        io.AttachDriver();
        // Both all-clear and all-set registers, so these pins read low whatever the bytes hold.
        for (std::uint8_t fill : {std::uint8_t(0x00), std::uint8_t(0xFF)}) {
            ports.regs[0] = {fill, fill, fill};
            // Pins from the 18 to 25 range and numbers outside 1 to 25; none of them may reach a
            // register.
            for (int pin : {18, 19, 21, 25, 0, 26, -1}) {
                QVERIFY2(!io.PinLevel(pin), qPrintable(QString::number(pin)));
                io.SetPinLevel(pin, true);
                io.SetPinLevel(pin, false);
            }
        }
        QVERIFY(ports.writes.empty());
    }

    void portNumberLimitsAndAddresses_data()
    {
        QTest::addColumn<bool>("monitor");
        QTest::addColumn<int>("request");
        QTest::addColumn<int>("number");
        QTest::addColumn<int>("base");
        // The monitor has three fixed addresses; the main program's ports are those detected.
        QTest::newRow("monitor 2") << true << 2 << 2 << 0x278;
        QTest::newRow("monitor 3") << true << 3 << 3 << 0x3BC;
        // Out-of-range requests leave the number unchanged, which the test first sets to 2.
        QTest::newRow("monitor 0 ignored") << true << 0 << 2 << 0x278;
        QTest::newRow("monitor 4 ignored") << true << 4 << 2 << 0x278;
        QTest::newRow("monitor -1 ignored") << true << -1 << 2 << 0x278;
        QTest::newRow("main 2 detected") << false << 2 << 2 << 0x278;
        // The main program accepts numbers up to 8 even with no port detected there; the base is
        // then 0 and ActiveHW false.
        QTest::newRow("main 8 not detected") << false << 8 << 8 << 0;
        QTest::newRow("main 9 ignored") << false << 9 << 2 << 0x278;
        QTest::newRow("main 0 ignored") << false << 0 << 2 << 0x278;
    }

    void portNumberLimitsAndAddresses()
    {
        QFETCH(bool, monitor);
        QFETCH(int, request);
        QFETCH(int, number);
        QFETCH(int, base);
        FakePorts ports;
        // Detected in an order unlike the monitor's, so the monitor must go by address.
        ports.devices = {{5, 0x3BC}, {6, 0x378}, {7, 0x278}};
        if (!monitor)
            ports.devices = {{6, 0x378}, {7, 0x278}};
        TDLPrinterPortIO io(monitor ? Variant::PortMonitor : Variant::MainProgram,
                            std::make_shared<FakeBackend>(ports));
        QCOMPARE(io.LPTNumber(), 1);
        QCOMPARE(io.LPTNumPorts(), monitor ? 3 : 0); // the main program detects when attaching
        io.AttachDriver();
        QCOMPARE(io.LPTNumPorts(), monitor ? 3 : 2);
        QCOMPARE(int(io.LPTBasePort()), 0x378);
        // Setting 2 first shows an ignored request leaving 2 rather than the default 1.
        io.SetLPTNumber(2);
        io.SetLPTNumber(request);
        QCOMPARE(io.LPTNumber(), number);
        QCOMPARE(int(io.LPTBasePort()), base);
        QCOMPARE(io.ActiveHW(), base != 0);
    }

    void switchingPortsMovesAllAccess()
    {
        FakePorts ports;
        // In the monitor, LPT2 is 0x278, which is device index 1 here.
        ports.devices = {{0, 0x378}, {1, 0x278}, {2, 0x3BC}};
        for (int i = 0; i < 3; ++i)
            ports.regs[i] = {0, 0, 0};
        TDLPrinterPortIO io(Variant::PortMonitor, std::make_shared<FakeBackend>(ports));
        io.AttachDriver();
        // Pin 2 sets data bit 0 on LPT1; after the switch, pin 3 sets bit 1 on LPT2, and pin 2
        // reads LPT2's clear bit.
        io.SetPinLevel(2, true);
        io.SetLPTNumber(2);
        QVERIFY(!io.PinLevel(2));
        io.SetPinLevel(3, true);
        QCOMPARE(int(ports.regs[0][0]), 0x01);
        QCOMPARE(int(ports.regs[1][0]), 0x02);
        io.SetLPTNumber(1);
        // Switching back reads LPT1's registers again, where only bit 0 was set.
        QVERIFY(io.PinLevel(2) && !io.PinLevel(3));
    }

    void portThatCannotBeUsedRaisesOnEveryPinAccess_data()
    {
        QTest::addColumn<bool>("monitor");
        QTest::addColumn<bool>("refused");
        QTest::addColumn<QString>("reason");
        // In the first two rows nothing is detected at all.
        QTest::newRow("main, none detected") << false << false << "LPT1: nie wykryto takiego portu równoległego";
        QTest::newRow("monitor, no port at address") << true << false << "LPT1: brak portu równoległego pod adresem 0x378";
        QTest::newRow("open refused") << false << true << "Nie można otworzyć /dev/parport0: Brak uprawnień";
    }

    void portThatCannotBeUsedRaisesOnEveryPinAccess()
    {
        QFETCH(bool, monitor);
        QFETCH(bool, refused);
        QFETCH(QString, reason);
        FakePorts ports;
        if (refused) {
            ports.devices = {{0, 0x378}};
            ports.refuse[0] = reason;
        }
        TDLPrinterPortIO io(monitor ? Variant::PortMonitor : Variant::MainProgram,
                            std::make_shared<FakeBackend>(ports));
        // Pin access throws even before AttachDriver.
        QVERIFY_THROWS_EXCEPTION(EPortIOError, io.PinLevel(2)); // before attaching too
        io.AttachDriver();
        QVERIFY(!io.ActiveHW());
        QCOMPARE(io.LastError(), reason);
        // Pins 20 and 0 throw too, so the unusable-port check comes before the pin lookup.
        for (int pin : {11, 2, 20, 0}) {
            QVERIFY_THROWS_EXCEPTION(EPortIOError, io.PinLevel(pin));
            QVERIFY_THROWS_EXCEPTION(EPortIOError, io.SetPinLevel(pin, true));
        }
        QVERIFY_THROWS_EXCEPTION(EPortIOError, io.BusyPinLevel());
        // The exception carries the same message as LastError.
        try {
            io.PinLevel(11);
        } catch (const EPortIOError &e) {
            QCOMPARE(e.Message(), reason);
        }
        QVERIFY(ports.writes.empty());
    }

    // A port that could not be opened, or whose reads began to fail, is
    // tried again on request: refused while it stays out of reach, and
    // open and readable once it is back.
    void reopenTakesThePortBack_data()
    {
        QTest::addColumn<bool>("refusedAtOpening");
        QTest::newRow("refused when attaching") << true;
        QTest::newRow("reads fail later") << false;
    }
    void reopenTakesThePortBack()
    {
        QFETCH(bool, refusedAtOpening);
        FakePorts ports = onePort();
        // One reason for both refusal and read failure, so LastError compares equal in either row.
        const QString reason = QStringLiteral("zajęty");
        if (refusedAtOpening)
            ports.refuse[0] = reason;
        TDLPrinterPortIO io(Variant::MainProgram, std::make_shared<FakeBackend>(ports));
        io.AttachDriver();
        if (!refusedAtOpening) {
            ports.readFailure = reason;
            // In this row it is the failed read that takes the port out of use.
            QVERIFY_THROWS_EXCEPTION(EPortIOError, io.PinLevel(11));
        }
        // Two rounds show a failed reopen leaves the port closed and can be retried.
        for (int i = 0; i < 2; ++i) {
            QVERIFY(!io.ReopenPort());
            QVERIFY(!io.ActiveHW());
            QCOMPARE(io.LastError(), reason);
            QVERIFY_THROWS_EXCEPTION(EPortIOError, io.SetPinLevel(2, true));
        }
        ports.refuse.clear();
        ports.readFailure.clear();
        // Bit 0 preset, so the reads prove access reaches the reopened registers; setting pin 3
        // then ORs in bit 1, giving 0x03.
        ports.regs[0][0] = 0x01;
        QVERIFY(io.ReopenPort());
        QVERIFY(io.ActiveHW());
        QVERIFY(io.PinLevel(2));
        io.SetPinLevel(3, true);
        QCOMPARE(int(ports.regs[0][0]), 0x03);
    }

    void detachingLetsThePortGo()
    {
        FakePorts ports = onePort();
        TDLPrinterPortIO io(Variant::MainProgram, std::make_shared<FakeBackend>(ports));
        io.AttachDriver();
        io.DetachDriver();
        QVERIFY(!io.ActiveHW());
        // Detaching closes the port; attaching again opens it anew.
        QVERIFY_THROWS_EXCEPTION(EPortIOError, io.PinLevel(2));
        io.AttachDriver();
        QVERIFY(io.ActiveHW());
    }

    void environmentChoosesTheBackend_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("active");
        QTest::addColumn<QString>("error");
        // %1 becomes a file path in the test output directory; the simulated backend creates that
        // file.
        QTest::newRow("simulated file") << "simulated:%1" << true << "";
        QTest::newRow("unknown") << "parallel" << false
                                 << "VORN_PORT=parallel nie wskazuje portu (dozwolone wartości: ppdev, simulated, simulated:PLIK)";
        QTest::newRow("simulated without file") << "simulated:" << false
                                                << "VORN_PORT=simulated: nie wskazuje portu (dozwolone wartości: ppdev, simulated, simulated:PLIK)";
    }

    void environmentChoosesTheBackend()
    {
        QFETCH(QString, value);
        QFETCH(bool, active);
        QFETCH(QString, error);
        // The variable is restored right after AttachDriver and before any comparison, so a
        // failing check cannot leave it set for later tests.
        const QByteArray saved = qgetenv(kPortBackendVariable);
        const bool wasSet = qEnvironmentVariableIsSet(kPortBackendVariable);
        const QString file = QDir(vorntest::outputDir()).filePath(QStringLiteral("environment-port"));
        // Removed first, so QFile::exists later proves the backend created it.
        QFile::remove(file);
        qputenv(kPortBackendVariable, QString(value).replace(QLatin1String("%1"), file).toLocal8Bit());
        TDLPrinterPortIO io;
        io.AttachDriver();
        if (wasSet)
            qputenv(kPortBackendVariable, saved);
        else
            qunsetenv(kPortBackendVariable);
        QCOMPARE(io.ActiveHW(), active);
        QCOMPARE(io.LastError(), error);
        if (active) {
            // The simulated backend offers three ports, with LPT1 at 0x378.
            QCOMPARE(io.LPTNumPorts(), 3);
            QCOMPARE(int(io.LPTBasePort()), 0x378);
            QVERIFY(QFile::exists(file));
        }
    }
};

VORN_TEST(TestDLPrinterPortIO)
#include "tst_DLPrinterPortIO.moc"
