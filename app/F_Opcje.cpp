/*
 * Builds and runs the "Opcje" options dialog: four tab pages of widgets, filled from the settings
 * variables by FormCreate and written back by ApplyBtnClick. A buffer size is shown on a bar as a
 * power-of-two step: BufferBarPosition turns a stored size into a position, and BufferBarSize
 * turns a position back into bytes. The change handlers only redraw the value labels beside the
 * bars, with one exception: CBLPTChange hands the chosen port to the port component straight away.
 * The constructor needs its order: pages first, then connections, then FormCreate, so the handlers
 * that FormCreate calls find every widget already built.
 */
#include "app/F_Opcje.h"

#include "base/ProgramSettings.h"
#include "controls/VolumeBar.h"
#include "platform/audio/AudioIO.h"
#include "platform/port/DLPrinterPortIO.h"
#include "widgets/DirectoryEdit.h"
#include "widgets/MultiLineTabs.h"

#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTabWidget>

#include <algorithm>
#include <cmath>

// Example: 8192 / 512 = 16 and log2 gives 4, so position 4; 1536 gives log2(3) ≈ 1.58, rounded to
// 2; 100000 gives about 7.6, rounded to 8 and clamped to 7.
int BufferBarPosition(std::int64_t size)
{
    if (size <= 0)
        return 0;
    // nearbyint rounds halves to even in the default rounding mode.
    const double p = std::nearbyint(std::log2(static_cast<double>(size) / 512.0));
    return static_cast<int>(std::clamp(p, 0.0, 7.0));
}

// Out-of-range positions are clamped first, so the result is always one of 512, 1024 … 65536; for
// example, position 4 gives 512 << 4 = 8192.
int BufferBarSize(int position)
{
    return 512 << std::clamp(position, 0, 7);
}

// Integer divisions throughout, each truncating. Example: 44100 Hz, 16-bit, 8192-byte block gives
// 3528000 / 8192 = 430, then 430 / 2 = 215. A zero or negative divisor gives 0 instead of a
// division by zero.
int PointsPerTurn(int sampleRate, int bytesPerSample, int blockBytes)
{
    if (blockBytes <= 0 || bytesPerSample <= 0)
        return 0;
    return static_cast<int>((static_cast<std::int32_t>(sampleRate * 80) / blockBytes) / bytesPerSample);
}

QString GroupedNumber(std::int64_t value)
{
    // Polish grouping, as the rates beside read ("44 100 Hz"), whatever the
    // user's locale; every group of three digits, also in a four-digit
    // number (which Polish rules would leave whole).
    const QLocale locale(QLocale::Polish, QLocale::Poland);
    // The digits are grouped without a sign, and the locale's minus sign goes in front at the end.
    const QString digits = QString::number(value < 0 ? -value : value);
    QString grouped;
    for (int i = 0; i < digits.size(); ++i) {
        // A separator goes before each digit that has a multiple of three digits after it; for
        // example, "4096" gets one before index 1, giving "4 096".
        if (i > 0 && (digits.size() - i) % 3 == 0)
            grouped += locale.groupSeparator();
        grouped += digits.at(i);
    }
    return value < 0 ? locale.negativeSign() + grouped : grouped;
}

QString PortAddressText(std::uint16_t address)
{
    // Examples: 0x3BC gives "3BC" and 0x78 is padded to "078"; longer values are never cut.
    return QString::number(address, 16).toUpper().rightJustified(3, QLatin1Char('0'));
}

namespace {

// A bold caption on a line across the page; the trailing blanks of the
// caption cut the line short behind the text.
QLabel *sectionLabel(const QString &text, QWidget *page, int y, QWidget *buddy = nullptr)
{
    auto *label = new QLabel(text, page);
    QFont bold = label->font();
    bold.setBold(true);
    label->setFont(bold);
    label->move(8, y);
    label->adjustSize();
    if (buddy)
        label->setBuddy(buddy);
    auto *line = new QFrame(page);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    // The rule runs from just right of the caption to x = 328, is 2 pixels thick and is centred on
    // the caption's height. adjustSize must come first so the label's width is known.
    const int x = label->geometry().right() + 1;
    line->setGeometry(x, y + label->height() / 2 - 1, 328 - x, 2);
    return label;
}

QRadioButton *radio(const QString &text, QWidget *parent, int x, int y)
{
    auto *b = new QRadioButton(text, parent);
    b->move(x, y);
    b->adjustSize();
    return b;
}

// The range 0 .. 7 matches the positions of BufferBarPosition and BufferBarSize, one tick and one
// page step per doubling.
TVolumeBar *sizeBar(QWidget *page, int y)
{
    auto *bar = new TVolumeBar(page);
    bar->SetOrientation(trHorizontal);
    bar->SetMin(0);
    bar->SetMax(7);
    bar->SetFrequency(1);
    bar->setPageStep(1);
    bar->SetPosition(0);
    bar->setGeometry(8, y, 220, 30);
    return bar;
}

// The label is right-aligned in the column to the right of a 220-pixel bar.
QLabel *valueLabel(QWidget *page, int y)
{
    auto *label = new QLabel(page);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    label->setGeometry(232, y, 96, 24);
    return label;
}

} // namespace

// The pointer to the port is kept, not owned; it may be null, and every use of it is checked.
TFrmOpcje::TFrmOpcje(QWidget *parent, TDLPrinterPortIO *port)
    : QDialog(parent), m_port(port)
{
    setWindowTitle(QStringLiteral("Opcje"));
    setFixedSize(344, 368);

    // The pages are added in tab order before the tab rows are placed, so MultiLineTabs sees all
    // four.
    PageControl = new QTabWidget(this);
    buildDirectoriesPage();
    buildInputPage();
    buildOutputPage();
    buildLptPage();
    PageControl->setCurrentWidget(DirectoriesPage);
    // One row of the four tabs is wider than the dialog.
    PageTabs = new MultiLineTabs(PageControl);
    // The tab area stops above the button row at y = 340.
    PageTabs->Place(QRect(0, 0, 344, 337));

    OKBtn = new QPushButton(QStringLiteral("&OK"), this);
    CancelBtn = new QPushButton(QStringLiteral("&Anuluj"), this);
    ApplyBtn = new QPushButton(QStringLiteral("&Zastosuj"), this);
    OKBtn->setGeometry(96, 340, 75, 25);
    CancelBtn->setGeometry(180, 340, 75, 25);
    ApplyBtn->setGeometry(264, 340, 75, 25);
    // Only OK reacts to Enter, so Enter never cancels the dialog or applies without closing.
    OKBtn->setDefault(true);
    OKBtn->setAutoDefault(true);
    CancelBtn->setAutoDefault(false);
    ApplyBtn->setAutoDefault(false);

    connect(OKBtn, &QPushButton::clicked, this, [this] { OKBtnClick(); });
    connect(CancelBtn, &QPushButton::clicked, this, [this] { CancelBtnClick(); });
    connect(ApplyBtn, &QPushButton::clicked, this, [this] { ApplyBtnClick(); });
    connect(RecBufTrackBar, &TVolumeBar::valueChanged, this, [this] { RecBufTrackBarChange(); });
    connect(PlayBufTrackBar, &TVolumeBar::valueChanged, this, [this] { PlayBufTrackBarChange(); });
    connect(RMSTrackBar, &TVolumeBar::valueChanged, this, [this] { RMSTrackBarChange(); });
    // All six input rate and width buttons share one handler, because the point count under the
    // RMS bar depends on both choices.
    for (QRadioButton *b : {rbSR48IN, rbSR44IN, rbSR22IN, rbSR11IN, rbQ16IN, rbQ8IN})
        connect(b, &QRadioButton::clicked, this, [this] { rbSR48INClick(); });
    // The user's choice only: filling the list must not move the port.
    connect(CBLPT, &QComboBox::activated, this, [this] { CBLPTChange(); });
    connect(vbCzasNieczu, &TVolumeBar::valueChanged, this, [this] { vbCzasNieczuChange(); });

    // The widgets must exist and be connected before this runs, since it sets bar positions and
    // calls their handlers.
    FormCreate();

    // The dialog is centred on the available area of its screen after its fixed size is set; if no
    // screen is known, it stays where Qt puts it.
    if (const QScreen *screen = this->screen())
        move(screen->availableGeometry().center() - rect().center());
}

TFrmOpcje::~TFrmOpcje() = default;

void TFrmOpcje::buildDirectoriesPage()
{
    DirectoriesPage = new QWidget;
    PageControl->addTab(DirectoriesPage, QStringLiteral("Katalogi"));
    TempFolderEdit = new TDirectoryEdit(DirectoriesPage);
    TempFolderEdit->DialogKind = TDirectoryEdit::dkWin32;
    TempFolderEdit->DialogText = QStringLiteral("Wybierz folder tymczasowy");
    TempFolderEdit->setGeometry(8, 32, 320, 24);
    // The caption is made after the edit so it can take the edit as its buddy; the same order is
    // used on every page.
    Label1 = sectionLabel(QStringLiteral("&Katalog roboczy  "), DirectoriesPage, 8, TempFolderEdit);
}

namespace {

// What the input and the output page have alike: the device list, the
// rate and width buttons and the buffer-size bar.
struct SignalControls {
    // Each field is a reference to one of the dialog's member pointers, so buildSignalControls
    // assigns the dialog's members directly. The brace lists in buildInputPage and buildOutputPage
    // must follow this field order exactly.
    QLabel *&deviceLabel;
    QComboBox *&devices;
    QLabel *&parametersLabel;
    QGroupBox *&rateBox;
    QRadioButton *&r48, *&r44, *&r22, *&r11;
    QGroupBox *&widthBox;
    QRadioButton *&q16, *&q8;
    QLabel *&bufferLabel;
    TVolumeBar *&bufferBar;
    QLabel *&bufferValue;
};

void buildSignalControls(QWidget *page, const QString &deviceCaption, TTickMark bufferTicks,
                         const SignalControls &c)
{
    c.devices = new QComboBox(page);
    c.devices->setGeometry(8, 26, 320, 24);
    c.deviceLabel = sectionLabel(deviceCaption, page, 6, c.devices);

    c.parametersLabel = sectionLabel(QStringLiteral("Parametry sygnału  "), page, 56);
    c.rateBox = new QGroupBox(QStringLiteral("&Częstotliwość próbkowania "), page);
    c.rateBox->setGeometry(8, 74, 200, 66);
    c.r48 = radio(QStringLiteral("48 000 Hz"), c.rateBox, 8, 18);
    c.r44 = radio(QStringLiteral("44 100 Hz"), c.rateBox, 104, 18);
    c.r22 = radio(QStringLiteral("22 050 Hz"), c.rateBox, 8, 40);
    c.r11 = radio(QStringLiteral("11 025 Hz"), c.rateBox, 104, 40);
    c.widthBox = new QGroupBox(QStringLiteral("&Rozdzielczość"), page);
    c.widthBox->setGeometry(216, 74, 112, 66);
    c.q16 = radio(QStringLiteral("16 bitów"), c.widthBox, 8, 18);
    c.q8 = radio(QStringLiteral("8 bitów"), c.widthBox, 8, 40);
    // The 8-bit button is disabled, so only FormCreate can check it, when the stored width is not
    // 16.
    c.q8->setEnabled(false);

    c.bufferBar = sizeBar(page, 164);
    c.bufferBar->SetTickMarks(bufferTicks);
    // The value label sits 3 pixels below the bar's top so its text lines up with the bar.
    c.bufferValue = valueLabel(page, 167);
    c.bufferLabel = sectionLabel(QStringLiteral("Rozmiar &bufora w bajtach  "), page, 146, c.bufferBar);
}

} // namespace

void TFrmOpcje::buildInputPage()
{
    InputSignalPage = new QWidget;
    PageControl->addTab(InputSignalPage, QStringLiteral("Sygnał wejściowy"));
    buildSignalControls(InputSignalPage, QStringLiteral("&Urządzenie wejściowe   "), tmTopLeft,
                        {Label5, CBInDevs, Label6, gbInSampleRate, rbSR48IN, rbSR44IN, rbSR22IN, rbSR11IN,
                         gbQuantIN, rbQ16IN, rbQ8IN, Label2, RecBufTrackBar, lblRecBuf});

    // A second buffer bar sits under the shared controls, and lblLPkt below it shows the point
    // count that RMSTrackBarChange computes.
    RMSTrackBar = sizeBar(InputSignalPage, 216);
    RMSTrackBar->SetTickMarks(tmBottomRight);
    lblRMSBuf = valueLabel(InputSignalPage, 219);
    Label7 = sectionLabel(QStringLiteral("Rozmiar bufora do wyznaczenia punktu ch-ki "), InputSignalPage, 198,
                          RMSTrackBar);
    lblLPkt = new QLabel(InputSignalPage);
    lblLPkt->setGeometry(8, 250, 320, 20);
}

void TFrmOpcje::buildOutputPage()
{
    OutputSignal = new QWidget;
    PageControl->addTab(OutputSignal, QStringLiteral("Sygnal wyjściowy"));
    buildSignalControls(OutputSignal, QStringLiteral("&Urządzenie wyjściowe   "), tmBottomRight,
                        {Label8, CBOutDevs, Label9, GroupBox1, rbSR48OUT, rbSR44OUT, rbSR22OUT, rbSR11OUT,
                         GroupBox2, rbQ16OUT, rbQ8OUT, Label10, PlayBufTrackBar, lblPlayBuf});
}

void TFrmOpcje::buildLptPage()
{
    LptPage = new QWidget;
    PageControl->addTab(LptPage, QStringLiteral("Sterowanie"));
    QWidget *page = LptPage;

    Label11 = sectionLabel(QStringLiteral("Port LPT "), page, 6);
    CBLPT = new QComboBox(page);
    CBLPT->setGeometry(100, 28, 100, 24);
    Label3 = new QLabel(QStringLiteral("&Numer portu"), page);
    Label3->setBuddy(CBLPT);
    Label3->move(16, 32);
    Label3->adjustSize();
    LPTAdresEdit = new QLineEdit(page);
    // The address field is read-only; FormCreate and CBLPTChange fill it from the port.
    LPTAdresEdit->setReadOnly(true);
    LPTAdresEdit->setGeometry(100, 58, 100, 24);
    Label4 = new QLabel(QStringLiteral("Adres"), page);
    Label4->move(16, 62);
    Label4->adjustSize();

    // The bar runs from 0 to 2000, shown in milliseconds by vbCzasNieczuChange, with one tick and
    // one page step every 100.
    vbCzasNieczu = new TVolumeBar(page);
    vbCzasNieczu->SetOrientation(trHorizontal);
    vbCzasNieczu->SetMin(0);
    vbCzasNieczu->SetMax(2000);
    vbCzasNieczu->SetFrequency(100);
    vbCzasNieczu->setPageStep(100);
    vbCzasNieczu->SetTickMarks(tmBottomRight);
    vbCzasNieczu->SetPosition(0);
    vbCzasNieczu->setGeometry(8, 120, 220, 30);
    lblCzasNieczu = valueLabel(page, 124);
    Label12 = sectionLabel(QStringLiteral("&Czas nieczułości na sygnał markujący "), page, 96, vbCzasNieczu);
}

void TFrmOpcje::FormCreate()
{
    // The rate buttons are checked before the RMS bar is set, because RMSTrackBarChange reads the
    // input buttons to compute its point count.
    TempFolderEdit->SetText(TempDir);

    // The nearest button is chosen by thresholds. For example, 44100 gives 44.1 kHz and 32000
    // gives 22.05 kHz, while anything at or below 20000, including 0, gives 11.025 kHz.
    auto rateButton = [](qint32 rate, QRadioButton *r48, QRadioButton *r44, QRadioButton *r22,
                         QRadioButton *r11) {
        if (rate > 46000)
            return r48;
        if (rate > 40000)
            return r44;
        if (rate > 20000)
            return r22;
        return r11;
    };
    rateButton(InSampleRate, rbSR48IN, rbSR44IN, rbSR22IN, rbSR11IN)->setChecked(true);
    (InQuant == 16 ? rbQ16IN : rbQ8IN)->setChecked(true);
    rateButton(OutSampleRate, rbSR48OUT, rbSR44OUT, rbSR22OUT, rbSR11OUT)->setChecked(true);
    (OutQuant == 16 ? rbQ16OUT : rbQ8OUT)->setChecked(true);

    // A position set in code runs the bar's handler as a user's move would,
    // also when the position does not change.
    RecBufTrackBar->SetPosition(BufferBarPosition(RecordBuffSize));
    RecBufTrackBarChange();
    PlayBufTrackBar->SetPosition(BufferBarPosition(PlayBuffSize));
    PlayBufTrackBarChange();
    RMSTrackBar->SetPosition(BufferBarPosition(RMSBuffNumber));
    RMSTrackBarChange();

    FillOutputDevices();
    FillInputDevices();

    CBLPT->clear();
    // Without a port component the list stays empty and no address is shown.
    const int ports = m_port ? m_port->LPTNumPorts() : 0;
    for (int n = 1; n <= ports; ++n)
        CBLPT->addItem(QStringLiteral("LPT%1").arg(n));
    // LPTNumber counts from 1 while the list rows count from 0; a number outside 1 .. ports leaves
    // nothing selected.
    CBLPT->setCurrentIndex(LPTNumber >= 1 && LPTNumber <= ports ? LPTNumber - 1 : -1);
    LPTAdresEdit->setText(m_port ? PortAddressText(m_port->LPTBasePort()) : QString());

    vbCzasNieczu->SetPosition(MarkUnsensitivityTime);
    vbCzasNieczuChange();
}

void TFrmOpcje::FillInputDevices()
{
    CBInDevs->clear();
    const int count = AudioInputDeviceCount();
    for (int device = 0; device < count; ++device) {
        QString name;
        // A device whose name cannot be read is skipped. The stored ID is then used as a row index
        // only if it lies inside the list; otherwise nothing is selected.
        if (AudioInputDeviceName(device, name))
            CBInDevs->addItem(name);
    }
    CBInDevs->setCurrentIndex(WaveINDevID >= 0 && WaveINDevID < CBInDevs->count() ? WaveINDevID : -1);
}

void TFrmOpcje::FillOutputDevices()
{
    CBOutDevs->clear();
    const int count = AudioOutputDeviceCount();
    for (int device = 0; device < count; ++device) {
        QString name;
        // The first name that cannot be read shows an error and ends the fill, keeping the names
        // read so far with nothing selected.
        if (!AudioOutputDeviceName(device, name)) {
            QMessageBox::critical(this, QStringLiteral("Vorn"), QStringLiteral("bląd he! he!"));
            CBOutDevs->setCurrentIndex(-1);
            return;
        }
        CBOutDevs->addItem(name);
    }
    CBOutDevs->setCurrentIndex(WaveOUTDevID >= 0 && WaveOUTDevID < CBOutDevs->count() ? WaveOUTDevID : -1);
}

void TFrmOpcje::RecBufTrackBarChange()
{
    lblRecBuf->setText(GroupedNumber(BufferBarSize(RecBufTrackBar->Position())));
}

void TFrmOpcje::PlayBufTrackBarChange()
{
    lblPlayBuf->setText(GroupedNumber(BufferBarSize(PlayBufTrackBar->Position())));
}

void TFrmOpcje::RMSTrackBarChange()
{
    // The rate and width come from the input page's buttons as they stand, not from the stored
    // settings, so the count follows clicks before Apply.
    const int rate = rbSR48IN->isChecked()   ? 48000
                     : rbSR44IN->isChecked() ? 44100
                     : rbSR22IN->isChecked() ? 22050
                                             : 11025;
    const int bytesPerSample = rbQ16IN->isChecked() ? 2 : 1;
    const int block = BufferBarSize(RMSTrackBar->Position());
    lblRMSBuf->setText(GroupedNumber(block));
    lblLPkt->setText(QStringLiteral("Liczba punktów ch-ki przy pełnym obrocie: %1")
                         .arg(PointsPerTurn(rate, bytesPerSample, block)));
}

void TFrmOpcje::rbSR48INClick()
{
    RMSTrackBarChange();
}

// The port gets the new number at once, and the address is read back from it. The number stays
// with the port even if the dialog is then cancelled.
void TFrmOpcje::CBLPTChange()
{
    if (!m_port)
        return;
    m_port->SetLPTNumber(CBLPT->currentIndex() + 1);
    LPTAdresEdit->setText(PortAddressText(m_port->LPTBasePort()));
}

void TFrmOpcje::vbCzasNieczuChange()
{
    lblCzasNieczu->setText(QStringLiteral("%1 ms").arg(vbCzasNieczu->Position()));
}

void TFrmOpcje::ApplyBtnClick()
{
    // For example, "/tmp/" becomes "/tmp" and "/" stays "/".
    QString folder = TempFolderEdit->Text();
    // One trailing separator goes; the root folder stays itself.
    if (folder.size() > 1 && folder.endsWith(QLatin1Char('/')))
        folder.chop(1);
    // An empty folder keeps the old TempDir with a warning; every other setting below is still
    // assigned.
    if (folder.isEmpty())
        QMessageBox::warning(this, QStringLiteral("Vorn"),
                             QStringLiteral("Nie podano katalogu roboczego; pozostaje \"%1\".").arg(TempDir));
    else
        TempDir = folder;

    auto rateOf = [](QRadioButton *r48, QRadioButton *r44, QRadioButton *r22) {
        return r48->isChecked() ? 48000 : r44->isChecked() ? 44100 : r22->isChecked() ? 22050 : 11025;
    };
    InSampleRate = rateOf(rbSR48IN, rbSR44IN, rbSR22IN);
    OutSampleRate = rateOf(rbSR48OUT, rbSR44OUT, rbSR22OUT);
    InQuant = rbQ16IN->isChecked() ? 16 : 8;
    OutQuant = rbQ16OUT->isChecked() ? 16 : 8;
    // Sizes go through the bar positions, so a stored size comes back as a power of two; for
    // example, 1000 gives position 1 and is saved as 1024.
    RecordBuffSize = BufferBarSize(RecBufTrackBar->Position());
    PlayBuffSize = BufferBarSize(PlayBufTrackBar->Position());
    RMSBuffNumber = BufferBarSize(RMSTrackBar->Position());
    // With no port selected, currentIndex is -1 and LPTNumber becomes 0.
    LPTNumber = CBLPT->currentIndex() + 1;
    MarkUnsensitivityTime = vbCzasNieczu->Position();
}

void TFrmOpcje::OKBtnClick()
{
    // OK assigns the settings exactly as Apply does, then closes the dialog as accepted.
    ApplyBtnClick();
    accept();
}

void TFrmOpcje::CancelBtnClick()
{
    // Nothing is assigned on cancel, though a port chosen in the list has already been passed to
    // the port component.
    reject();
}
