/*
 * Checks the options dialog TFrmOpcje against the global settings it reads when built and writes
 * back on Apply or OK. Each test sets the globals first, then builds the dialog over a fake sound
 * card, and sometimes over a printer-port component whose registers live in memory. It then works
 * the dialog by mouse, keyboard or setter and compares labels, selections and the globals. The
 * dialog must be built after the globals are set, because the tests show it takes their values at
 * construction. init puts the globals back before every test.
 */
#include "app/F_Opcje.h"

#include "base/ProgramSettings.h"
#include "controls/VolumeBar.h"
#include "platform/audio/AudioBackend.h"
#include "platform/audio/SimulatedAudio.h"
#include "platform/port/DLPrinterPortIO.h"
#include "tests/signal/FakeAudio.h"
#include "tests/signal/ModalBoxes.h"
#include "tests/support/TestMain.h"
#include "widgets/DirectoryEdit.h"
#include "widgets/MultiLineTabs.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTabWidget>
#include <QTest>

#include <array>

using vorntest::FakeSoundCard;
using vorntest::ModalBoxes;

namespace {

// Register file for the port component: three bytes, zeroed at the start and indexed by the
// register's value, so writes can be read back without hardware.
class MemoryPort : public PortRegisters {
public:
    std::uint8_t read(PortRegister reg) override { return m_regs[size_t(reg)]; }
    void write(PortRegister reg, std::uint8_t value) override { m_regs[size_t(reg)] = value; }

private:
    std::array<std::uint8_t, 3> m_regs{};
};

// Ports at the given base addresses, in LPT order.
class PortsAt : public PortBackend {
public:
    explicit PortsAt(std::vector<std::uint16_t> bases) : m_bases(std::move(bases)) {}
    // Reports one device per base address, taking its number from its place in the vector. {0x378,
    // 0x278} gives devices 0 and 1, which the dialog lists as LPT1 and LPT2.
    std::vector<PortDevice> detect() override
    {
        std::vector<PortDevice> found;
        for (size_t i = 0; i < m_bases.size(); ++i)
            found.push_back(PortDevice{int(i), m_bases[i]});
        return found;
    }
    // Ignores which device is asked for and hands back fresh zeroed registers on each call.
    std::unique_ptr<PortRegisters> open(const PortDevice &) override { return std::make_unique<MemoryPort>(); }

private:
    std::vector<std::uint16_t> m_bases;
};

std::unique_ptr<TDLPrinterPortIO> portWith(std::vector<std::uint16_t> bases)
{
    auto port = std::make_unique<TDLPrinterPortIO>(TDLPrinterPortIO::Variant::MainProgram,
                                                   std::make_shared<PortsAt>(std::move(bases)));
    // Attached before the dialog sees it; the tests expect the component's LPTNumber() to read 1
    // once the dialog is built over it.
    port->AttachDriver();
    return port;
}

// Moves a bar with the keyboard, as a user would.
void moveBarTo(TVolumeBar *bar, int position)
{
    bar->setFocus();
    // Home comes first so the count of Right presses starts from the bar's low end. The loop reads
    // Position() once, after Home, and assumes each press moves one step.
    QTest::keyClick(bar, Qt::Key_Home);
    for (int p = bar->Position(); p < position; ++p)
        QTest::keyClick(bar, Qt::Key_Right);
}

// Runs of columns of `img` with a pixel darker than mid grey in rows
// top .. bottom: the tick marks a user can make out there.
int darkColumnRuns(const QImage &img, int top, int bottom)
{
    int runs = 0;
    bool inRun = false;
    for (int x = 0; x < img.width(); ++x) {
        bool dark = false;
        // A column counts as dark at its first pixel below grey 110 in the band; the inner loop
        // stops there.
        for (int y = top; y <= bottom && !dark; ++y)
            dark = qGray(img.pixel(x, y)) < 110;
        // Only a light-to-dark change starts a run, so a tick several pixels wide counts once.
        // Columns light, dark, dark, light, dark give 2.
        runs += dark && !inRun;
        inRun = dark;
    }
    return runs;
}

} // namespace

class TestFrmOpcje : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs this before every test function. Tests and Apply clicks change these globals,
    // and the grouping test changes the default locale, so both go back to a known state here.
    void init()
    {
        TempDir = QStringLiteral("/tmp");
        InSampleRate = OutSampleRate = 44100;
        InQuant = OutQuant = 16;
        RecordBuffSize = PlayBuffSize = 8192;
        RMSBuffNumber = 512;
        LPTNumber = 1;
        MarkUnsensitivityTime = 1000;
        WaveINDevID = WaveOUTDevID = 0;
        QLocale::setDefault(QLocale::system());
    }

    void inputRateThresholds_data()
    {
        QTest::addColumn<int>("stored");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<int>("applied");
        // The rows place the boundary between the top two rates: 46000 still shows 44 100 Hz and
        // 46001 shows 48 000 Hz. Lower rates go to 22 050 and 11 025, and Apply writes the shown
        // rate, not the stored one.
        QTest::newRow("46000") << 46000 << "44 100 Hz" << 44100;
        QTest::newRow("46001") << 46001 << "48 000 Hz" << 48000;
        QTest::newRow("32000") << 32000 << "22 050 Hz" << 22050;
        QTest::newRow("20000") << 20000 << "11 025 Hz" << 11025;
    }
    void inputRateThresholds()
    {
        QFETCH(int, stored);
        QFETCH(QString, shown);
        QFETCH(int, applied);
        FakeSoundCard card;
        InSampleRate = stored;
        OutSampleRate = stored;
        TFrmOpcje d;
        QRadioButton *in = nullptr;
        for (QRadioButton *b : {d.rbSR48IN, d.rbSR44IN, d.rbSR22IN, d.rbSR11IN})
            if (b->isChecked())
                in = b;
        QVERIFY(in);
        QCOMPARE(in->text(), shown);
        QRadioButton *out = nullptr;
        for (QRadioButton *b : {d.rbSR48OUT, d.rbSR44OUT, d.rbSR22OUT, d.rbSR11OUT})
            if (b->isChecked())
                out = b;
        QVERIFY(out);
        QCOMPARE(out->text(), shown);
        QTest::mouseClick(d.ApplyBtn, Qt::LeftButton);
        QCOMPARE(InSampleRate, applied);
        QCOMPARE(OutSampleRate, applied);
    }

    void bufferBars_data()
    {
        QTest::addColumn<int>("stored");
        QTest::addColumn<int>("position");
        QTest::addColumn<int>("applied");
        // Position is log2(stored / 512) rounded and kept within 0..7, and the applied size is 512
        // shifted left by the position. For 724, 724/512 = 1.414 and log2 gives 0.4997, so 0; 725
        // gives 0.5018, so 1 and 1024. Sizes of 0 and 100 fall to 0 and 512; 1,000,000 goes past 7
        // and stops at 65 536.
        QTest::newRow("8192") << 8192 << 4 << 8192;
        QTest::newRow("3000 (log2 5.86 = 2.55)") << 3000 << 3 << 4096;
        QTest::newRow("4096") << 4096 << 3 << 4096;
        QTest::newRow("100") << 100 << 0 << 512;
        QTest::newRow("1,000,000") << 1000000 << 7 << 65536;
        QTest::newRow("724 rounds down") << 724 << 0 << 512;
        QTest::newRow("725 rounds up") << 725 << 1 << 1024;
        QTest::newRow("0") << 0 << 0 << 512;
    }
    void bufferBars()
    {
        QFETCH(int, stored);
        QFETCH(int, position);
        QFETCH(int, applied);
        FakeSoundCard card;
        RecordBuffSize = PlayBuffSize = RMSBuffNumber = stored;
        TFrmOpcje d;
        QCOMPARE(d.RecBufTrackBar->Position(), position);
        QCOMPARE(d.PlayBufTrackBar->Position(), position);
        QCOMPARE(d.RMSTrackBar->Position(), position);
        // The labels show the applied size, not the stored one, so 3000 reads as 4 096.
        const QString label = GroupedNumber(applied);
        QCOMPARE(d.lblRecBuf->text(), label);
        QCOMPARE(d.lblPlayBuf->text(), label);
        QCOMPARE(d.lblRMSBuf->text(), label);
        QTest::mouseClick(d.ApplyBtn, Qt::LeftButton);
        QCOMPARE(RecordBuffSize, applied);
        QCOMPARE(PlayBuffSize, applied);
        QCOMPARE(RMSBuffNumber, applied);
    }

    // The sizes are grouped as the rates beside them ("44 100 Hz"), with a
    // blank that does not break, in any locale of the user's.
    void sizesCarryPolishGrouping_data()
    {
        QTest::addColumn<QLocale>("locale");
        QTest::newRow("English") << QLocale(QLocale::English, QLocale::UnitedStates);
        QTest::newRow("German") << QLocale(QLocale::German, QLocale::Germany);
        QTest::newRow("Polish") << QLocale(QLocale::Polish, QLocale::Poland);
    }
    void sizesCarryPolishGrouping()
    {
        QFETCH(QLocale, locale);
        FakeSoundCard card;
        QLocale::setDefault(locale);
        TFrmOpcje d;
        // 8192 is the size init stores, grouped with a no-break space whatever the default locale.
        QCOMPARE(d.lblRecBuf->text(), QStringLiteral("8\u00A0192"));
        // Moving the bar relabels it.
        d.show();
        // Position 7 gives 512 << 7 = 65 536.
        moveBarTo(d.RecBufTrackBar, 7);
        QCOMPARE(d.lblRecBuf->text(), QStringLiteral("65\u00A0536"));
        QCOMPARE(GroupedNumber(1000000), QStringLiteral("1\u00A0000\u00A0000"));
    }

    void pointsPerTurn_data()
    {
        QTest::addColumn<int>("rate");
        QTest::addColumn<int>("position");
        QTest::addColumn<int>("points");
        // The count rises with the rate and falls as the block grows. 65 536 bytes is 128 times
        // 512, and 26 is 3445 over 128 cut down to a whole number.
        QTest::newRow("44 100 Hz, 512 bytes") << 44100 << 0 << 3445;
        QTest::newRow("44 100 Hz, 65,536 bytes") << 44100 << 7 << 26;
        QTest::newRow("48 000 Hz, 512 bytes") << 48000 << 0 << 3750;
    }
    void pointsPerTurn()
    {
        QFETCH(int, rate);
        QFETCH(int, position);
        QFETCH(int, points);
        FakeSoundCard card;
        // Starting from 22 050 Hz and 4096 bytes, the rate click and the bar move each change
        // something, so the label must follow both.
        InSampleRate = 22050;
        RMSBuffNumber = 4096;
        TFrmOpcje d;
        d.show();
        // The input page is made current so its buttons and bar are visible to take the click and
        // keys.
        d.PageControl->setCurrentWidget(d.InputSignalPage);
        QTest::mouseClick(rate == 48000 ? d.rbSR48IN : d.rbSR44IN, Qt::LeftButton);
        moveBarTo(d.RMSTrackBar, position);
        QCOMPARE(d.lblLPkt->text(),
                 QStringLiteral("Liczba punktów ch-ki przy pełnym obrocie: %1").arg(points));
    }

    void deadTime()
    {
        FakeSoundCard card;
        TFrmOpcje d;
        QCOMPARE(d.vbCzasNieczu->Position(), 1000);
        QCOMPARE(d.lblCzasNieczu->text(), QStringLiteral("1000 ms"));
        // Setting the position from code relabels the bar as a user's move does; Apply then writes
        // the new time.
        d.vbCzasNieczu->SetPosition(1100);
        QCOMPARE(d.lblCzasNieczu->text(), QStringLiteral("1100 ms"));
        QTest::mouseClick(d.ApplyBtn, Qt::LeftButton);
        QCOMPARE(MarkUnsensitivityTime, 1100);
    }

    void trailingSeparators_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("stored");
        QTest::newRow("none") << "/var/tmp" << "/var/tmp";
        QTest::newRow("one goes") << "/var/tmp/" << "/var/tmp";
        // Only one trailing separator is taken off, so a doubled one leaves one behind, and a lone
        // root keeps its slash.
        QTest::newRow("two keep one") << "/var/tmp//" << "/var/tmp/";
        QTest::newRow("the root stays") << "/" << "/";
        QTest::newRow("empty keeps the folder") << "" << "/tmp";
    }
    void trailingSeparators()
    {
        QFETCH(QString, typed);
        QFETCH(QString, stored);
        FakeSoundCard card;
        // Records the texts and icons of the message boxes the dialog raises. Only the empty
        // folder raises one, and the old folder stays.
        ModalBoxes boxes;
        TFrmOpcje d;
        QCOMPARE(d.TempFolderEdit->Text(), QStringLiteral("/tmp"));
        d.TempFolderEdit->SetText(typed);
        QTest::mouseClick(d.ApplyBtn, Qt::LeftButton);
        QCOMPARE(TempDir, stored);
        QCOMPARE(boxes.texts.size(), typed.isEmpty() ? 1 : 0);
    }

    void portChosenAtOnceAndNotUndone()
    {
        FakeSoundCard card;
        auto port = portWith({0x378, 0x278});
        // With two ports, LPT1 is selected at first and its address shows in hex with no prefix.
        TFrmOpcje d(nullptr, port.get());
        d.show();
        QCOMPARE(d.CBLPT->count(), 2);
        QCOMPARE(d.CBLPT->itemText(1), QStringLiteral("LPT2"));
        QCOMPARE(d.CBLPT->currentIndex(), 0);
        QCOMPARE(d.LPTAdresEdit->text(), QStringLiteral("378"));
        d.PageControl->setCurrentWidget(d.LptPage);
        d.CBLPT->setFocus();
        // Picking LPT2 moves the component to port 2 at once and shows 278.
        QTest::keyClick(d.CBLPT, Qt::Key_Down);
        QCOMPARE(port->LPTNumber(), 2);
        QCOMPARE(d.LPTAdresEdit->text(), QStringLiteral("278"));
        QTest::mouseClick(d.CancelBtn, Qt::LeftButton);
        QCOMPARE(d.result(), int(QDialog::Rejected));
        // Cancel undoes neither: the component stays on port 2, while the LPTNumber global keeps
        // init's 1 because nothing was applied.
        QCOMPARE(port->LPTNumber(), 2);
        QCOMPARE(LPTNumber, 1);
    }

    void storedPortNotInTheList()
    {
        FakeSoundCard card;
        auto port = portWith({0x3BC});
        LPTNumber = 3;
        TFrmOpcje d(nullptr, port.get());
        // The stored port 3 is past the single detected port, so nothing is selected. The address
        // edit shows the component's own port, 3BC.
        QCOMPARE(d.CBLPT->currentIndex(), -1);
        QCOMPARE(d.LPTAdresEdit->text(), QStringLiteral("3BC"));
        // Filling the list leaves the component's port alone.
        QCOMPARE(port->LPTNumber(), 1);
    }

    void listShowsTheSettingAddressTheComponentsPort()
    {
        FakeSoundCard card;
        auto port = portWith({0x378, 0x278});
        LPTNumber = 2;
        TFrmOpcje d(nullptr, port.get());
        QCOMPARE(d.CBLPT->currentText(), QStringLiteral("LPT2"));
        // The list follows the setting (LPT2) but the address follows the component, still on LPT1
        // at 378.
        QCOMPARE(d.LPTAdresEdit->text(), QStringLiteral("378"));
        QCOMPARE(port->LPTNumber(), 1);
    }

    void noPort_data()
    {
        QTest::addColumn<bool>("component");
        QTest::newRow("no port detected") << true;
        QTest::newRow("no port component") << false;
    }
    void noPort()
    {
        QFETCH(bool, component);
        FakeSoundCard card;
        auto port = portWith({});
        // An empty detection and no component at all both give an empty list, and Apply then
        // stores 0 over init's 1.
        TFrmOpcje d(nullptr, component ? port.get() : nullptr);
        QCOMPARE(d.CBLPT->count(), 0);
        QTest::mouseClick(d.ApplyBtn, Qt::LeftButton);
        QCOMPARE(LPTNumber, 0);
    }

    void eightBitsStoredOutside()
    {
        FakeSoundCard card;
        InQuant = 8;
        TFrmOpcje d;
        QVERIFY(d.rbQ8IN->isChecked());
        // A stored 8-bit input is still shown checked but cannot be chosen; Apply keeps it and
        // leaves the output at 16 bits.
        QVERIFY(!d.rbQ8IN->isEnabled());
        QVERIFY(d.rbQ16OUT->isChecked());
        QTest::mouseClick(d.ApplyBtn, Qt::LeftButton);
        QCOMPARE(InQuant, 8);
        QCOMPARE(OutQuant, 16);
    }

    void okAppliesCancelAndEscapeDoNot_data()
    {
        QTest::addColumn<int>("how"); // 0 OK, 1 Cancel, 2 Escape, 3 Enter
        QTest::addColumn<bool>("applied");
        QTest::newRow("OK") << 0 << true;
        QTest::newRow("Anuluj") << 1 << false;
        QTest::newRow("Esc") << 2 << false;
        QTest::newRow("Enter") << 3 << true;
    }
    void okAppliesCancelAndEscapeDoNot()
    {
        QFETCH(int, how);
        QFETCH(bool, applied);
        FakeSoundCard card;
        TFrmOpcje d;
        d.show();
        // Waits for the window to be exposed so the key presses reach it.
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        d.vbCzasNieczu->SetPosition(200);
        d.rbSR48OUT->setChecked(true);
        switch (how) {
        case 0: QTest::mouseClick(d.OKBtn, Qt::LeftButton); break;
        case 1: QTest::mouseClick(d.CancelBtn, Qt::LeftButton); break;
        case 2: QTest::keyClick(&d, Qt::Key_Escape); break;
        // Return in the folder edit goes to the dialog's default button, OK, so it applies like a
        // click.
        default: d.TempFolderEdit->setFocus(); QTest::keyClick(d.TempFolderEdit->Edit(), Qt::Key_Return); break;
        }
        // All four ways close the dialog; only OK and Enter write the 200 ms and 48 000 Hz over
        // init's 1000 and 44 100.
        QVERIFY(!d.isVisible());
        QCOMPARE(MarkUnsensitivityTime, applied ? 200 : 1000);
        QCOMPARE(OutSampleRate, applied ? 48000 : 44100);
    }

    void deviceLists()
    {
        FakeSoundCard card;
        card->inputNames = {QStringLiteral("In A"), QStringLiteral("In B"), QStringLiteral("In C")};
        // Input 0 cannot be read, so the list holds In B and In C, and stored number 1 picks the
        // second entry, In C.
        card->unreadableInputs = {0};
        card->outputNames = {QStringLiteral("Out A"), QStringLiteral("Out B")};
        WaveINDevID = 1;
        WaveOUTDevID = 1;
        ModalBoxes boxes;
        TFrmOpcje d;
        QVERIFY(boxes.texts.isEmpty());
        // An unreadable input is left out; the stored number is a list position.
        QCOMPARE(d.CBInDevs->count(), 2);
        QCOMPARE(d.CBInDevs->currentText(), QStringLiteral("In C"));
        QCOMPARE(d.CBOutDevs->count(), 2);
        QCOMPARE(d.CBOutDevs->currentText(), QStringLiteral("Out B"));
        d.CBOutDevs->setCurrentIndex(0);
        QTest::mouseClick(d.ApplyBtn, Qt::LeftButton);
        QCOMPARE(WaveOUTDevID, 1);
    }

    // The simulated bench's devices are listed in Polish, whole in the lists.
    void simulatedBenchDevices()
    {
        // Replaces the default backend with the simulated one and clears it again at the end of
        // the test.
        setDefaultAudioBackend(std::make_shared<SimulatedAudioBackend>());
        WaveINDevID = WaveOUTDevID = 0;
        TFrmOpcje d;
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        const std::pair<QComboBox *, QString> lists[] = {
            {d.CBInDevs, QStringLiteral("Symulowany mikrofon stanowiska")},
            {d.CBOutDevs, QStringLiteral("Symulowany głośnik stanowiska")},
        };
        for (const auto &[list, name] : lists) {
            QCOMPARE(list->count(), 1);
            QCOMPARE(list->currentText(), name);
            // Takes the edit field's rectangle from the style, so the check covers the space a
            // name really gets and fails if the name does not fit.
            QStyleOptionComboBox option;
            option.initFrom(list);
            const QRect field = list->style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                              QStyle::SC_ComboBoxEditField, list);
            QVERIFY2(list->fontMetrics().horizontalAdvance(name) <= field.width(), qPrintable(name));
        }
        setDefaultAudioBackend(nullptr);
    }

    void unreadableOutputEndsItsList()
    {
        FakeSoundCard card;
        card->outputNames = {QStringLiteral("Out A"), QStringLiteral("Out B"), QStringLiteral("Out C")};
        // Output 1 cannot be read: the list stops before it, keeping only Out A, one critical box
        // is raised, and nothing is selected.
        card->unreadableOutputs = {1};
        WaveINDevID = 5;
        ModalBoxes boxes;
        TFrmOpcje d;
        QCOMPARE(boxes.texts, QStringList{QStringLiteral("bląd he! he!")});
        QCOMPARE(boxes.icons.value(0), QMessageBox::Critical);
        QCOMPARE(d.CBOutDevs->count(), 1);
        QCOMPARE(d.CBOutDevs->currentIndex(), -1);
        // The input list is still filled; its stored number is no position.
        QCOMPARE(d.CBInDevs->count(), 1);
        // Input number 5 lies past the one listed input, so no entry is selected.
        QCOMPARE(d.CBInDevs->currentIndex(), -1);
    }

    void figures()
    {
        QCOMPARE(PointsPerTurn(11025, 1, 512), 1722);
        QCOMPARE(GroupedNumber(512), QStringLiteral("512"));
        QCOMPARE(PortAddressText(0x378), QStringLiteral("378"));
        // Addresses are upper-case hex padded to at least three digits; longer ones, such as
        // 0xbc00, keep all their digits.
        QCOMPARE(PortAddressText(0x3c), QStringLiteral("03C"));
        QCOMPARE(PortAddressText(0xbc00), QStringLiteral("BC00"));
        QCOMPARE(PortAddressText(0), QStringLiteral("000"));
    }

    void layout()
    {
        FakeSoundCard card;
        TFrmOpcje d;
        QCOMPARE(d.windowTitle(), QStringLiteral("Opcje"));
        // The dialog has a fixed size and opens on the folders page with OK as the default button.
        QCOMPARE(d.size(), QSize(344, 368));
        QCOMPARE(d.PageControl->currentWidget(), d.DirectoriesPage);
        QStringList pages;
        for (int i = 0; i < d.PageControl->count(); ++i)
            pages << d.PageControl->tabText(i);
        QCOMPARE(pages, (QStringList{QStringLiteral("Katalogi"), QStringLiteral("Sygnał wejściowy"),
                                     QStringLiteral("Sygnal wyjściowy"), QStringLiteral("Sterowanie")}));
        QVERIFY(d.OKBtn->isDefault());
    }

    // In the dialog's fixed size every page's tab is whole and in sight, and a
    // click on it shows the page, also after the rows have changed places.
    void everyTabInSightAndAClickAway()
    {
        FakeSoundCard card;
        TFrmOpcje d;
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        QCOMPARE(d.size(), QSize(344, 368));
        MultiLineTabs *tabs = d.PageTabs;
        const QStringList texts = {QStringLiteral("Katalogi"), QStringLiteral("Sygnał wejściowy"),
                                   QStringLiteral("Sygnal wyjściowy"), QStringLiteral("Sterowanie")};
        QCOMPARE(tabs->count(), int(texts.size()));
        // Clear of the dialog's right edge, where a window frame would take
        // the border of a tab that reached it.
        const QRect dialog(QPoint(0, 0), d.size() - QSize(3, 0));
        const int padding = tabs->style()->pixelMetric(QStyle::PM_TabBarTabHSpace, nullptr, tabs);
        // Pages are clicked in this order so the tab rows change places between passes; the checks
        // run again for each layout.
        for (int page : {3, 0, 2, 1, 3}) {
            for (int t = 0; t < tabs->count(); ++t) {
                QCOMPARE(tabs->tabText(t), texts[t]);
                const QRect r = tabs->tabRect(t);
                QVERIFY2(dialog.contains(r.translated(tabs->mapTo(&d, QPoint(0, 0)))), qPrintable(texts[t]));
                // The text's width plus the style's horizontal tab padding must fit inside the
                // tab, or the label would be clipped.
                QVERIFY2(tabs->fontMetrics().horizontalAdvance(texts[t]) + padding <= r.width(), qPrintable(texts[t]));
                for (int u = t + 1; u < tabs->count(); ++u)
                    QVERIFY(!r.intersects(tabs->tabRect(u)));
            }
            QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(page).center());
            QCOMPARE(d.PageControl->currentIndex(), page);
            QWidget *shown = d.PageControl->widget(page);
            QVERIFY(shown->isVisible());
            // The page lies under the tabs and above the buttons.
            const QRect area(shown->mapTo(&d, QPoint(0, 0)), shown->size());
            // The page may reach two pixels into the bottom of the tab bar, where the tabs' border
            // lies.
            QVERIFY(area.top() >= tabs->geometry().bottom() - 2);
            QVERIFY(area.bottom() < d.OKBtn->y());
        }
    }

    void barsShowTheirTicks_data()
    {
        QTest::addColumn<int>("bar");
        QTest::addColumn<bool>("above");
        QTest::addColumn<int>("ticks");
        // Only the capture-buffer bar has its ticks above. The buffer bars show 8 marks, one per
        // position 0..7; the dead-time bar shows 21, so 20 steps of 100 ms.
        QTest::newRow("capture buffer, above") << 0 << true << 8;
        QTest::newRow("characteristic block") << 1 << false << 8;
        QTest::newRow("playback buffer") << 2 << false << 8;
        QTest::newRow("dead time, every 100 ms") << 3 << false << 21;
    }
    void barsShowTheirTicks()
    {
        QFETCH(int, bar);
        QFETCH(bool, above);
        QFETCH(int, ticks);
        FakeSoundCard card;
        TFrmOpcje d;
        TVolumeBar *bars[] = {d.RecBufTrackBar, d.RMSTrackBar, d.PlayBufTrackBar, d.vbCzasNieczu};
        TVolumeBar *b = bars[bar];
        d.show();
        // The bar's page is made current so the bar is visible and grab() paints it.
        d.PageControl->setCurrentWidget(b->parentWidget());
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        QCOMPARE(b->tickPosition(), above ? QSlider::TicksAbove : QSlider::TicksBelow);
        const QImage img = b->grab().toImage();
        const int h = img.height();
        const int band = 6;
        // A six-row band on the tick side must hold exactly the expected marks, and the band on
        // the other side none.
        QCOMPARE(darkColumnRuns(img, above ? 0 : h - band, above ? band - 1 : h - 1), ticks);
        QCOMPARE(darkColumnRuns(img, above ? h - band : 0, above ? h - 1 : band - 1), 0);
    }
};

VORN_TEST(TestFrmOpcje)
#include "tst_F_Opcje.moc"
