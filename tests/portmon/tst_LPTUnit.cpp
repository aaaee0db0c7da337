/*
 * Drives the LPT monitor window (TLPTForm) against simulated parallel ports and checks what it
 * shows and what it writes to the port registers. A Bench installs a SimulatedPortBackend, backed
 * by a file in a fresh temporary folder, as the default backend around the form's lifetime. Tests
 * read raw registers through that same backend, and a separate TDLPrinterPortIO on it reads and
 * sets pin levels without going through the window. Indicators (Pin1–Pin25) and toggles
 * (Set1–Set17) are looked up by object name and compared as strings of '0' and '1', with QTRY_
 * waits giving the window's polling time to catch up.
 */
#include "portmon/LPTUnit.h"
#include "tests/support/Probe.h"
#include "platform/port/SimulatedPort.h"
#include "tests/support/HeldLock.h"
#include "tests/support/TestMain.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QMessageBox>
#include <QPointer>
#include <QRadioButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <array>
#include <memory>

namespace {

// Base addresses of ports 1 to 3; port number n uses index n-1.
constexpr std::array<std::uint16_t, 3> kBases{0x378, 0x278, 0x3BC};
using Registers = std::array<std::array<int, 3>, 3>; // [port][register]

// One monitor window on simulated ports of its own, with a frozen clock so
// the turntable behind port 1 never moves on its own.
struct Bench {
    // The clock lambda always returns 0.
    explicit Bench(const QString &file)
        : backend(std::make_shared<SimulatedPortBackend>(file, [] { return std::int64_t(0); }))
    {
        // The backend is installed before the form is made and removed only after the form is
        // destroyed, so the form never exists without it.
        setDefaultPortBackend(backend);
        form = std::make_unique<TLPTForm>();
        form->show();
    }
    ~Bench()
    {
        form.reset();
        setDefaultPortBackend(nullptr);
    }

    // Each call opens a new register handle, turning the 1-based port number into the backend's
    // 0-based index and its base address.
    std::unique_ptr<PortRegisters> port(int number) { return backend->open({number - 1, kBases[number - 1]}); }
    Registers registers()
    {
        // A snapshot of all nine registers. PortRegister(r) covers register values 0 to 2, and
        // [p-1][r] is indexed the same way.
        Registers all{};
        for (int p = 1; p <= 3; ++p)
            for (int r = 0; r < 3; ++r)
                all[p - 1][r] = port(p)->read(PortRegister(r));
        return all;
    }

    // findChild returns null for a name that does not exist, which lets the test check that there
    // is no Set18 to Set25.
    QRadioButton *pin(int n) { return form->findChild<QRadioButton *>(QStringLiteral("Pin%1").arg(n)); }
    QToolButton *toggle(int n) { return form->findChild<QToolButton *>(QStringLiteral("Set%1").arg(n)); }
    QComboBox *combo() { return form->findChild<QComboBox *>(QStringLiteral("CBLPT")); }

    // What the window shows: '1' for a checked indicator or a toggle that is down.
    QString indicators()
    {
        // Character n-1 holds pin n, so pins 1 to 25 form a 25-character string.
        QString s;
        for (int n = 1; n <= 25; ++n)
            s += pin(n)->isChecked() ? '1' : '0';
        return s;
    }
    QString toggles()
    {
        QString s;
        for (int n = 1; n <= 17; ++n)
            s += toggle(n)->isChecked() ? '1' : '0';
        return s;
    }

    void choosePort(int number)
    {
        // Home selects LPT1, then Down is pressed number-1 times; for example, port 3 takes two
        // presses.
        QTest::keyClick(combo(), Qt::Key_Home);
        for (int i = 1; i < number; ++i)
            QTest::keyClick(combo(), Qt::Key_Down);
    }

    std::shared_ptr<SimulatedPortBackend> backend;
    std::unique_ptr<TLPTForm> form;
};

} // namespace

class TestLPTUnit : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        // A new temporary folder for each test gives every Bench a port file of its own.
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
    }
    void cleanup() { m_dir.reset(); }

    // The title bar shows the window's caption alone: a display name of the
    // program's would be appended to it.
    void titleIsTheCaptionAlone()
    {
        // After NameApplication the application name is "portmon" and no display name is set.
        NameApplication();
        QCOMPARE(QCoreApplication::applicationName(), QStringLiteral("portmon"));
        QCOMPARE(vorntest::ownDisplayName(), QString());
    }

    void windowAsOpened()
    {
        Bench b(file());
        QCOMPARE(b.form->windowTitle(), QStringLiteral("LPT monitor"));
        QCOMPARE(b.form->size(), QSize(172, 377));
        // Equal minimum and maximum sizes make the window a fixed size.
        QCOMPARE(b.form->minimumSize(), b.form->maximumSize());
        QVERIFY(!(b.form->windowFlags() & Qt::WindowMaximizeButtonHint));
        QVERIFY(b.form->windowFlags() & Qt::WindowMinimizeButtonHint);

        QCOMPARE(b.combo()->count(), 3);
        for (int i = 0; i < 3; ++i)
            QCOMPARE(b.combo()->itemText(i), QStringLiteral("LPT%1").arg(i + 1));
        QCOMPARE(b.combo()->currentText(), QStringLiteral("LPT1"));
        QVERIFY(!b.combo()->isEditable());

        const char *hints[17] = {"Ustaw M 2",  "Ustaw B 1/1", "Ustaw B 1/2", "Ustaw B 20/1", "Ustaw B 20/2",
                                 "Ustaw BO",   "Ustaw M 83",  "Ustaw M 84",  "Ustaw M 23",   "Ustaw M 43",
                                 "Ustaw M 83", "Ustaw M 84",  "Ustaw M 23",  "Ustaw M 83",   "Ustaw M 84",
                                 "Ustaw M 23", "Ustaw M 23"};
        for (int n = 1; n <= 17; ++n) {
            QVERIFY2(b.toggle(n), qPrintable(QStringLiteral("Set%1").arg(n)));
            QCOMPARE(b.toggle(n)->toolTip(), QString::fromLatin1(hints[n - 1]));
            QCOMPARE(b.toggle(n)->size(), QSize(17, 17));
            QVERIFY(b.toggle(n)->text().isEmpty() && b.toggle(n)->icon().isNull());
        }
        // Only pins 1 to 17 have toggles.
        for (int n = 18; n <= 25; ++n)
            QVERIFY(!b.toggle(n));
        QCOMPARE(b.pin(1)->toolTip(), QStringLiteral("Pin1"));

        // The connector's arrangement: two columns at a 25 px pitch, the right one half a pitch lower.
        for (int n = 1; n <= 25; ++n) {
            QCOMPARE(b.pin(n)->text(), QString::number(n));
            const QPoint at = b.pin(n)->mapTo(b.form.get(), QPoint());
            const QPoint first = b.pin(n <= 13 ? 1 : 14)->mapTo(b.form.get(), QPoint());
            QCOMPARE(at.x(), first.x());
            // Pins 1 to 13 run down one column and 14 to 25 down the other, 25 px apart. For
            // example, pin 5 is 4×25 = 100 px below pin 1.
            QCOMPARE(at.y() - first.y(), (n <= 13 ? n - 1 : n - 14) * 25);
            if (n <= 17) // each toggle beside its indicator, outside the columns
                QVERIFY(qAbs(b.toggle(n)->geometry().center().y() - (at.y() + b.pin(n)->height() / 2)) <= 2);
        }
        // The right column starts 13 px lower, about half of the 25 px pitch.
        QCOMPARE(b.pin(14)->mapTo(b.form.get(), QPoint()).y() - b.pin(1)->mapTo(b.form.get(), QPoint()).y(), 13);
        QVERIFY(b.toggle(1)->x() < b.pin(1)->mapTo(b.form.get(), QPoint()).x());
        QVERIFY(b.toggle(14)->x() > b.pin(14)->mapTo(b.form.get(), QPoint()).x());
        // Pin 19 is expected in the panel named Panel20, and pin 20 in Panel19.
        QCOMPARE(b.pin(19)->parent()->objectName(), QStringLiteral("Panel20"));
        QCOMPARE(b.pin(20)->parent()->objectName(), QStringLiteral("Panel19"));

        // Port 1 carries the turntable, whose state shows on the inputs.
        TDLPrinterPortIO other(TDLPrinterPortIO::Variant::PortMonitor, b.backend);
        other.AttachDriver();
        QString levels;
        for (int n = 1; n <= 25; ++n)
            levels += other.PinLevel(n) ? '1' : '0';
        QVERIFY(levels.startsWith(QStringLiteral("1111111111"))); // outputs idle high, no marker
        // The window must show the same 25 levels once it has polled, and its 17 toggles must
        // match the first 17.
        QTRY_COMPARE(b.indicators(), levels);
        QCOMPARE(b.toggles(), levels.left(17));
        // Saves a picture of the window and checks that the file was written.
        const QString path = vorntest::savePicture(b.form->grab().toImage(), QStringLiteral("portmon-window.png"));
        QVERIFY(QFile::exists(path));
    }

    void pinsShownAfterTicks_data()
    {
        QTest::addColumn<int>("port");
        QTest::addColumn<int>("data");
        QTest::addColumn<int>("control");
        // Worked example for "mixed": data 0x55 sets bits 0, 2, 4 and 6, which shows as "10101010"
        // on pins 2 to 9. Control 0x0F gives pin 16 high, while pins 1, 14 and 17 read inverted
        // and show 0.
        QTest::addColumn<QString>("levels"); // pins 1 to 17; nothing connected, so inputs float high
        QTest::newRow("idle") << 2 << 0xFF << 0x04 << "11111111111111111";
        QTest::newRow("registers cleared") << 2 << 0x00 << 0x00 << "10000000011111101";
        QTest::newRow("mixed") << 2 << 0x55 << 0x0F << "01010101011110110";
        QTest::newRow("third port") << 3 << 0x80 << 0x08 << "10000000111111100";
    }
    void pinsShownAfterTicks()
    {
        QFETCH(int, port);
        QFETCH(int, data);
        QFETCH(int, control);
        QFETCH(QString, levels);
        Bench b(file());
        // The registers are written before the port is chosen, so the first poll of that port
        // already sees them.
        b.port(port)->write(PortRegister::Data, std::uint8_t(data));
        b.port(port)->write(PortRegister::Control, std::uint8_t(control));
        b.choosePort(port);
        QCOMPARE(b.combo()->currentText(), QStringLiteral("LPT%1").arg(port));
        // Pins 18 to 25 are expected to show 0 on every port.
        QTRY_COMPARE(b.indicators(), levels + QStringLiteral("00000000"));
        QCOMPARE(b.toggles(), levels);
    }

    void clickingToggleDrivesPin_data()
    {
        QTest::addColumn<int>("pin");
        QTest::addColumn<int>("reg");
        QTest::addColumn<int>("mask");
        QTest::addColumn<bool>("inverted");
        // Each row gives the register and bit a pin drives. For an inverted pin, a high level
        // clears the bit.
        const int D = int(PortRegister::Data), C = int(PortRegister::Control);
        QTest::newRow("pin 2") << 2 << D << 0x01 << false;
        QTest::newRow("pin 9") << 9 << D << 0x80 << false;
        QTest::newRow("pin 1, inverted") << 1 << C << 0x01 << true;
        QTest::newRow("pin 14, inverted") << 14 << C << 0x02 << true;
        QTest::newRow("pin 16") << 16 << C << 0x04 << false;
        QTest::newRow("pin 17, inverted") << 17 << C << 0x08 << true;
    }
    void clickingToggleDrivesPin()
    {
        QFETCH(int, pin);
        QFETCH(int, reg);
        QFETCH(int, mask);
        QFETCH(bool, inverted);
        Bench b(file());
        TDLPrinterPortIO other(TDLPrinterPortIO::Variant::PortMonitor, b.backend);
        other.AttachDriver();
        // The pin is forced low first so that the click must raise it.
        other.SetPinLevel(pin, false);
        QTRY_VERIFY(!b.toggle(pin)->isChecked());
        QVERIFY(!b.pin(pin)->isChecked());

        Registers before = b.registers();
        QTest::mouseClick(b.toggle(pin), Qt::LeftButton);
        // The level changes as soon as the click is handled, without waiting for a poll.
        QVERIFY(other.PinLevel(pin));
        Registers after = b.registers();
        QCOMPARE(after[0][reg] & mask, inverted ? 0 : mask);
        // Only that one bit moved, on that one port (the turntable may answer on its status lines).
        after[0][reg] ^= mask;
        after[0][int(PortRegister::Status)] = before[0][int(PortRegister::Status)];
        QCOMPARE(after, before);
        QTRY_VERIFY(b.pin(pin)->isChecked());
        QVERIFY(b.toggle(pin)->isChecked());

        QTest::mouseClick(b.toggle(pin), Qt::LeftButton);
        QVERIFY(!other.PinLevel(pin));
        QTRY_VERIFY(!b.pin(pin)->isChecked());
        QVERIFY(!b.toggle(pin)->isChecked());
    }

    void inputsAndIndicatorsFollowThePort_data()
    {
        QTest::addColumn<QString>("control"); // what the user clicks
        QTest::newRow("input pin 10") << "Set10";
        QTest::newRow("input pin 15") << "Set15";
        QTest::newRow("indicator of an output") << "Pin5";
        QTest::newRow("indicator of a ground pin") << "Pin20";
    }
    void inputsAndIndicatorsFollowThePort()
    {
        QFETCH(QString, control);
        Bench b(file());
        b.choosePort(2);
        QTRY_COMPARE(b.indicators(), QStringLiteral("1111111111111111100000000"));
        const Registers before = b.registers();
        const QString shown = b.indicators() + b.toggles();

        auto *clicked = b.form->findChild<QAbstractButton *>(control);
        QVERIFY(clicked);
        // The click lands 5 px from the button's left edge, at mid-height.
        QTest::mouseClick(clicked, Qt::LeftButton, {}, QPoint(5, clicked->height() / 2));
        // The click changes the display at once, but writes nothing to the port; the next poll
        // puts back what the port holds.
        QVERIFY(b.indicators() + b.toggles() != shown);
        QCOMPARE(b.registers(), before);
        QTRY_COMPARE(b.indicators() + b.toggles(), shown);
    }

    void anotherPortLeavesTheFirstAlone()
    {
        Bench b(file());
        // Port 2's data is cleared, so its pin 3 reads low while port 1 still idles high.
        b.port(2)->write(PortRegister::Data, 0x00);
        QTRY_VERIFY(b.toggle(3)->isChecked()); // port 1 idles high
        b.choosePort(2);
        QTRY_VERIFY(!b.toggle(3)->isChecked());
        const Registers before = b.registers();
        QTest::mouseClick(b.toggle(3), Qt::LeftButton);
        const Registers after = b.registers();
        // Pin 3 is data bit 1, so clicking its toggle on port 2 turns data 0x00 into 0x02.
        QCOMPARE(after[1][int(PortRegister::Data)], 0x02);
        QCOMPARE(after[0], before[0]);
        QCOMPARE(after[2], before[2]);

        // The list holds only ports 1 to 3: moving past either end keeps the choice.
        for (int i = 0; i < 4; ++i)
            QTest::keyClick(b.combo(), Qt::Key_Down);
        // Four Down presses from LPT2 stop at LPT3, and four Up presses stop at LPT1.
        QCOMPARE(b.combo()->currentText(), QStringLiteral("LPT3"));
        b.port(3)->write(PortRegister::Data, 0x0F);
        // mid(1, 8) covers pins 2 to 9. Data 0x0F shows as "11110000".
        QTRY_COMPARE(b.indicators().mid(1, 8), QStringLiteral("11110000"));
        for (int i = 0; i < 4; ++i)
            QTest::keyClick(b.combo(), Qt::Key_Up);
        QCOMPARE(b.combo()->currentText(), QStringLiteral("LPT1"));
        QTRY_COMPARE(b.indicators().mid(1, 8), QStringLiteral("11111111"));
        // Levels set on port 2 stay there.
        QCOMPARE(int(b.port(2)->read(PortRegister::Data)), 0x02);
    }

    void unreachablePortIsNeitherReadNorDriven()
    {
        // The port file lies in a folder that does not exist, so port 1 cannot be opened.
        Bench b(m_dir->filePath(QStringLiteral("missing/port")));
        auto *box = b.form->findChild<QMessageBox *>(QStringLiteral("PortFailure"));
        QVERIFY(box);
        QTRY_VERIFY(box->isVisible());
        QVERIFY2(box->text().contains(QStringLiteral("LPT1")), qPrintable(box->text()));
        QVERIFY2(box->text().contains(QStringLiteral("missing/port")), qPrintable(box->text()));
        for (int n = 1; n <= 17; ++n)
            QVERIFY(!b.toggle(n)->isEnabled());
        // After a quarter second with the port unreachable, all indicators still show 0.
        QTest::qWait(250);
        QCOMPARE(b.indicators(), QString(25, '0'));
        box->close();
    }

    // The user closed the failure box: choosing another port that fails as
    // well says so again.
    void anotherUnreachablePortIsToldAfterTheBoxWasClosed()
    {
        Bench b(m_dir->filePath(QStringLiteral("missing/port")));
        // QPointer becomes null once the box is deleted, which is what the wait after close()
        // relies on.
        QPointer<QMessageBox> box = b.form->findChild<QMessageBox *>(QStringLiteral("PortFailure"));
        QVERIFY(box);
        QTRY_VERIFY(box->isVisible());
        box->close();
        QTRY_VERIFY(!box);
        b.choosePort(2);
        // A new box is looked up, because the first one has already been deleted.
        QTRY_VERIFY((box = b.form->findChild<QMessageBox *>(QStringLiteral("PortFailure"))) && box->isVisible());
        QVERIFY2(box->text().startsWith(QStringLiteral("Nie można użyć portu LPT2: ")), qPrintable(box->text()));
        box->close();
    }

    // Another program holds the port file and does not let go, from the
    // start or while the window polls: the window says so in Polish, keeps
    // trying, and shows and drives the port again by itself once it is free.
    void heldPortFileIsTakenBack_data()
    {
        QTest::addColumn<bool>("fromTheStart");
        QTest::newRow("held from the start") << true;
        QTest::newRow("taken while the window polls") << false;
    }
    void heldPortFileIsTakenBack()
    {
        QFETCH(bool, fromTheStart);
        // A 50 ms lock wait keeps each retry short. The guard puts the default back even if the
        // test fails.
        SimulatedBench::setLockWait(50);
        const auto restore = qScopeGuard([] { SimulatedBench::setLockWait(SimulatedBench::kDefaultLockWaitMs); });
        std::unique_ptr<vorntest::HeldLock> other;
        if (fromTheStart)
            other = std::make_unique<vorntest::HeldLock>(file());
        Bench b(file());
        // Port 1 idle: outputs high, the table stopped (pin 11 low).
        const QString idle = QStringLiteral("11111111110111111");
        if (!fromTheStart) {
            // In the second row the window must first show port 1 idle, so the lock is taken while
            // it is polling.
            QTRY_COMPARE(b.indicators().left(17), idle);
            other = std::make_unique<vorntest::HeldLock>(file());
        }
        QVERIFY(other->held());
        QMessageBox *box = nullptr;
        QTRY_VERIFY((box = b.form->findChild<QMessageBox *>(QStringLiteral("PortFailure"))) && box->isVisible());
        const QString held = QStringLiteral("Plik symulowanego portu %1 jest zajęty przez inny program: proces ").arg(file());
        // The message opens differently depending on whether the port was never reached or was
        // lost.
        const QString start = fromTheStart ? QStringLiteral("Nie można użyć portu LPT1: ") + held
                                           : QStringLiteral("Utracono dostęp do portu LPT1: ") + held;
        QVERIFY2(box->text().startsWith(start), qPrintable(box->text()));
        QVERIFY2(box->text().endsWith(QStringLiteral(".\nMonitor wznowi odczyt, gdy port będzie dostępny.")),
                 qPrintable(box->text()));
        // While the file is held, all indicators read 0 and the toggles are disabled.
        QCOMPARE(b.indicators(), QString(25, '0'));
        for (int n = 1; n <= 17; ++n)
            QVERIFY(!b.toggle(n)->isEnabled());

        other->release();
        // After release, the box goes away and the idle levels come back without any user action.
        QTRY_VERIFY(!b.form->findChild<QMessageBox *>(QStringLiteral("PortFailure")));
        QTRY_COMPARE(b.indicators().left(17), idle);
        QVERIFY(b.toggle(5)->isEnabled());
        QTest::mouseClick(b.toggle(5), Qt::LeftButton);
        // Pin 5 is data bit 3. Clicking its toggle clears 0x08 from the idle 0xFF, which gives
        // 0xF7.
        QCOMPARE(int(b.port(1)->read(PortRegister::Data)), 0xFF & ~0x08);
        QTRY_VERIFY(!b.pin(5)->isChecked());
    }

private:
    // Each test uses the same file name, but inside its own fresh folder.
    QString file() const { return m_dir->filePath(QStringLiteral("port")); }
    std::unique_ptr<QTemporaryDir> m_dir;
};

VORN_TEST(TestLPTUnit)
#include "tst_LPTUnit.moc"
