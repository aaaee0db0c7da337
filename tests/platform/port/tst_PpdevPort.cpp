/*
 * Tests PpdevBackend through TDLPrinterPortIO, with FakePpdev standing in for the kernel.
 * FakePpdev serves /proc/sys/dev/parport entries from in-memory maps, answers open with descriptor
 * 7 or a negated errno, and logs each successful open, claim, release, register request and close.
 * The tests check how ports and base addresses are detected, which request each pin access issues,
 * the messages when a port cannot be opened, claimed or read, and how the monitor matches ports by
 * base address.
 */
#include "base/InOutError.h"
#include "platform/port/DLPrinterPortIO.h"
#include "platform/port/PpdevPort.h"
#include "tests/support/TestMain.h"

#include <QMap>
#include <QTest>

#include <cerrno>

namespace {

// Stands in for the kernel: /proc files, /dev/parportN and its ioctls.
class FakePpdev : public PpdevSystem {
public:
    // Path -> content; readFile returns nullopt for any path not listed here.
    QMap<QString, QByteArray> files;
    QStringList ports; // entries of /proc/sys/dev/parport
    // Path -> positive errno; open returns it negated.
    QMap<QString, int> openErrors;
    // claimError and ioError are errno values returned negated, with 0 meaning success; ioError
    // hits only register requests, never claim or release.
    int claimError = 0;
    int ioError = 0;
    std::uint8_t data = 0, status = 0, control = 0;
    QStringList log;

    // A null baseAddr leaves the base-addr file absent; devices/active defaults to "none\n".
    void addPort(int n, const QByteArray &baseAddr, const QByteArray &active = "none\n")
    {
        const QString dir = QStringLiteral("/proc/sys/dev/parport/parport%1/").arg(n);
        ports << QStringLiteral("parport%1").arg(n);
        if (!baseAddr.isNull())
            files[dir + "base-addr"] = baseAddr;
        files[dir + "devices/active"] = active;
    }

    int open(const QString &path) override
    {
        if (openErrors.contains(path)) {
            log << "open failed " + path;
            return -openErrors[path];
        }
        log << "open " + path;
        // 7 is the only descriptor ioctl accepts; any other gets -EBADF.
        return 7;
    }

    int ioctl(int fd, unsigned long request, void *arg) override
    {
        if (fd != 7)
            return -EBADF;
        auto *byte = static_cast<unsigned char *>(arg);
        auto hex = [](unsigned v) { return QStringLiteral("%1").arg(v, 2, 16, QLatin1Char('0')); };
        if (request == PpdevRequests::Claim) {
            log << "claim";
            return -claimError;
        }
        if (request == PpdevRequests::Release) {
            log << "release";
            return 0;
        }
        // A failing register request returns before logging, so failed reads and writes leave no
        // log line.
        if (ioError)
            return -ioError;
        if (request == PpdevRequests::ReadData) {
            *byte = data;
            log << "rdata";
        } else if (request == PpdevRequests::ReadStatus) {
            *byte = status;
            log << "rstatus";
        } else if (request == PpdevRequests::ReadControl) {
            *byte = control;
            log << "rcontrol";
        } else if (request == PpdevRequests::WriteData) {
            data = *byte;
            log << "wdata " + hex(*byte);
        } else if (request == PpdevRequests::WriteControl) {
            control = *byte;
            log << "wcontrol " + hex(*byte);
        } else {
            // Any other request fails with -ENOTTY.
            return -ENOTTY;
        }
        return 0;
    }

    void close(int) override { log << "close"; }

    std::optional<QByteArray> readFile(const QString &path) override
    {
        if (!files.contains(path))
            return std::nullopt;
        return files[path];
    }

    QStringList subdirectories(const QString &path) override
    {
        return path == QLatin1String("/proc/sys/dev/parport") ? ports : QStringList();
    }
};

using Variant = TDLPrinterPortIO::Variant;

} // namespace

class TestPpdevPort : public QObject {
    Q_OBJECT
private slots:
    void detection_data()
    {
        QTest::addColumn<QStringList>("entries");
        QTest::addColumn<QList<QByteArray>>("baseAddr");
        QTest::addColumn<QString>("expected");
        QTest::newRow("two ports") << QStringList{"parport0", "parport1"}
                                   << QList<QByteArray>{"888\t0\n", "632\t1656\n"} << "0:378 1:278";
        QTest::newRow("numeric order, other entries skipped")
            << QStringList{"parport10", "default", "parport2", "parportx"}
            << QList<QByteArray>{"956\t0\n", "", "888\t0\n", ""} << "2:378 10:3bc";
        // A missing or unparsable base gives base 0, but the port is still listed.
        QTest::newRow("base unreadable or nonsense") << QStringList{"parport0", "parport1"}
                                                     << QList<QByteArray>{QByteArray(), "junk\n"} << "0:0 1:0";
        QTest::newRow("none") << QStringList{} << QList<QByteArray>{} << "";
    }

    void detection()
    {
        QFETCH(QStringList, entries);
        QFETCH(QList<QByteArray>, baseAddr);
        QFETCH(QString, expected);
        auto fake = std::make_shared<FakePpdev>();
        for (int i = 0; i < entries.size(); ++i) {
            fake->ports << entries[i];
            // A null entry leaves base-addr absent rather than empty.
            if (!baseAddr[i].isNull())
                fake->files["/proc/sys/dev/parport/" + entries[i] + "/base-addr"] = baseAddr[i];
        }
        QStringList found;
        for (const PortDevice &d : PpdevBackend(fake).detect())
            found << QStringLiteral("%1:%2").arg(d.index).arg(d.base, 0, 16);
        QCOMPARE(found.join(' '), expected);
    }

    void registersGoThroughTheRightRequests()
    {
        auto fake = std::make_shared<FakePpdev>();
        fake->addPort(0, "888\t0\n");
        fake->addPort(1, "632\t0\n");
        {
            TDLPrinterPortIO io(Variant::MainProgram, std::make_shared<PpdevBackend>(fake));
            // LPT2 is chosen before attaching, so only /dev/parport1 is opened and claimed.
            io.SetLPTNumber(2);
            io.AttachDriver();
            QVERIFY(io.ActiveHW());
            QCOMPARE(int(io.LPTBasePort()), 0x278);
            QCOMPARE(fake->log, (QStringList{"open /dev/parport1", "claim"}));
            fake->log.clear();

            fake->status = 0x00; // pin 11 is inverted: bit clear = high
            QVERIFY(io.PinLevel(11));
            fake->control = 0x05;
            io.SetPinLevel(1, true); // inverted: clears bit 0, keeps the rest
            fake->data = 0x10;
            io.SetPinLevel(2, true);
            io.SetPinLevel(10, true); // input: nothing reaches the port
            // Each output write first reads its register: control 0x05 with bit 0 cleared gives
            // 04, data 0x10 with bit 0 set gives 11; pin 10 issues no request.
            QCOMPARE(fake->log, (QStringList{"rstatus", "rcontrol", "wcontrol 04", "rdata", "wdata 11"}));
            fake->log.clear();
        }
        // Destroying io releases the claim and then closes the descriptor.
        QCOMPARE(fake->log, (QStringList{"release", "close"}));
    }

    void portThatCannotBeOpened_data()
    {
        QTest::addColumn<int>("openError");
        QTest::addColumn<int>("claimError");
        QTest::addColumn<QByteArray>("active");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QStringList>("log");
        QTest::newRow("no access") << EACCES << 0 << QByteArray("none\n")
                                   << "Nie można otworzyć /dev/parport0: " + SystemErrorText(EACCES)
                                   << QStringList{"open failed /dev/parport0"};
        // After a failed claim the descriptor is closed.
        QTest::newRow("claim fails") << 0 << ENXIO << QByteArray("none\n")
                                     << "Nie można przejąć /dev/parport0: " + SystemErrorText(ENXIO)
                                     << QStringList{"open /dev/parport0", "claim", "close"};
        // Claiming would wait until lp lets go, so the port is not even opened.
        QTest::newRow("held by another driver") << 0 << 0 << QByteArray("lp0\n")
                                                << "/dev/parport0 jest zajęty przez sterownik lp0" << QStringList{};
    }

    void portThatCannotBeOpened()
    {
        QFETCH(int, openError);
        QFETCH(int, claimError);
        QFETCH(QByteArray, active);
        QFETCH(QString, error);
        QFETCH(QStringList, log);
        auto fake = std::make_shared<FakePpdev>();
        fake->addPort(0, "888\t0\n", active);
        if (openError)
            fake->openErrors["/dev/parport0"] = openError;
        fake->claimError = claimError;
        TDLPrinterPortIO io(Variant::MainProgram, std::make_shared<PpdevBackend>(fake));
        io.AttachDriver();
        QVERIFY(!io.ActiveHW());
        QCOMPARE(io.LastError(), error);
        QCOMPARE(fake->log, log);
        // A port that failed to open makes pin reads throw.
        QVERIFY_THROWS_EXCEPTION(EPortIOError, io.PinLevel(11));
    }

    void failedRegisterAccessRaises()
    {
        auto fake = std::make_shared<FakePpdev>();
        fake->addPort(0, "888\t0\n");
        TDLPrinterPortIO io(Variant::MainProgram, std::make_shared<PpdevBackend>(fake));
        io.AttachDriver();
        fake->ioError = EIO;
        fake->log.clear();
        QVERIFY_THROWS_EXCEPTION(EPortIOError, io.PinLevel(11));
        // The failed read sets LastError to the read-error message with the system's text for EIO.
        QCOMPARE(io.LastError(), "Błąd odczytu /dev/parport0: " + SystemErrorText(EIO));
        QVERIFY_THROWS_EXCEPTION(EPortIOError, io.SetPinLevel(2, true));
        QVERIFY(fake->log.isEmpty()); // no write after the failed read
    }

    void monitorFindsItsPortsByAddress()
    {
        auto fake = std::make_shared<FakePpdev>();
        // The only port sits at 0x278, so the monitor's LPT1 at 0x378 finds nothing and opens
        // nothing.
        fake->addPort(0, "632\t0\n");
        TDLPrinterPortIO io(Variant::PortMonitor, std::make_shared<PpdevBackend>(fake));
        io.AttachDriver();
        QVERIFY(!io.ActiveHW());
        QCOMPARE(io.LastError(), QStringLiteral("LPT1: brak portu równoległego pod adresem 0x378"));
        QVERIFY(fake->log.isEmpty());
        // Switching to LPT2 opens and claims parport0; switching back releases and closes it.
        io.SetLPTNumber(2);
        QVERIFY(io.ActiveHW());
        io.SetLPTNumber(1);
        QVERIFY(!io.ActiveHW());
        QCOMPARE(fake->log, (QStringList{"open /dev/parport0", "claim", "release", "close"}));
    }
};

VORN_TEST(TestPpdevPort)
#include "tst_PpdevPort.moc"
