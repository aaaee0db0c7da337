#include "portmon/LPTUnit.h"

#include <QApplication>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QMessageBox>
#include <QRadioButton>
#include <QTimer>
#include <QToolButton>

TLPTForm *LPTForm = nullptr;

namespace {

constexpr int kPitch = 25;
constexpr int kLeftColumnX = 40;
constexpr int kRightColumnX = 88;
constexpr int kColumnTop = 40;
constexpr int kPanelWidth = 44;
constexpr int kPanelHeight = 21;
constexpr int kToggleSize = 17;

// The lines of the connected device each toggle drives or watches.
const char *const kToggleHints[TLPTForm::kDrivenPins] = {
    "Ustaw M 2",  "Ustaw B 1/1", "Ustaw B 1/2", "Ustaw B 20/1", "Ustaw B 20/2", "Ustaw BO",
    "Ustaw M 83", "Ustaw M 84",  "Ustaw M 23",  "Ustaw M 43",   "Ustaw M 83",   "Ustaw M 84",
    "Ustaw M 23", "Ustaw M 83",  "Ustaw M 84",  "Ustaw M 23",   "Ustaw M 23",
};

// Top-left corner of pin N's indicator panel, as on the 25-pin connector:
// 1 to 13 down the left, 14 to 25 down the right half a pitch lower.
QPoint panelPos(int pin)
{
    if (pin <= 13)
        return {kLeftColumnX, kColumnTop + (pin - 1) * kPitch};
    return {kRightColumnX, kColumnTop + kPitch / 2 + 1 + (pin - 14) * kPitch};
}

void fillWith(QWidget *w, const QColor &colour)
{
    QPalette pal = w->palette();
    pal.setColor(QPalette::Window, colour);
    w->setPalette(pal);
    w->setAutoFillBackground(true);
}

QFrame *bevel(QWidget *parent, const char *name, const QRect &box)
{
    auto *frame = new QFrame(parent);
    frame->setObjectName(QString::fromLatin1(name));
    frame->setFrameStyle(QFrame::Box | QFrame::Sunken);
    frame->setGeometry(box);
    return frame;
}

} // namespace

TLPTForm::TLPTForm(QWidget *parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("LPTForm"));
    setWindowTitle(QStringLiteral("LPT monitor"));
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(172, 377);
    buildControls();
    FormCreate();
}

TLPTForm::~TLPTForm()
{
    FormDestroy();
}

void TLPTForm::buildControls()
{
    Label1 = new QLabel(QStringLiteral("Port"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setGeometry(8, 10, 28, 17);

    CBLPT = new QComboBox(this);
    CBLPT->setObjectName(QStringLiteral("CBLPT"));
    CBLPT->setEditable(false);
    CBLPT->setGeometry(40, 7, 124, 22);
    connect(CBLPT, &QComboBox::activated, this, &TLPTForm::CBLPTChange);

    const QColor light = palette().color(QPalette::Light);
    Bevel1 = bevel(this, "Bevel1", QRect(36, kColumnTop - 4, 100, 13 * kPitch + 4));
    // The data register's pins 2 to 9 stand on one band of the light colour.
    auto *band = new QFrame(this);
    band->setObjectName(QStringLiteral("DataBand"));
    band->setGeometry(kLeftColumnX - 2, panelPos(2).y() - 2, kPanelWidth + 4, 8 * kPitch);
    fillWith(band, light);
    Bevel2 = bevel(this, "Bevel2", QRect(10, panelPos(2).y() - 2, kToggleSize + 8, 8 * kPitch));

    for (int pin = 1; pin <= kPins; ++pin) {
        auto *panel = new QFrame(this);
        // The two panels of pins 19 and 20 carry each other's names.
        const int panelNumber = pin == 19 ? 20 : pin == 20 ? 19 : pin;
        panel->setObjectName(QStringLiteral("Panel%1").arg(panelNumber));
        panel->setFrameStyle(QFrame::NoFrame);
        panel->setGeometry(QRect(panelPos(pin), QSize(kPanelWidth, kPanelHeight)));
        const bool statusOrControl = pin == 1 || (pin >= 10 && pin <= 17);
        if (statusOrControl)
            fillWith(panel, light);

        auto *indicator = new QRadioButton(QString::number(pin), panel);
        indicator->setObjectName(QStringLiteral("Pin%1").arg(pin));
        // Each indicator stands for its own line, so several are checked at once.
        indicator->setAutoExclusive(false);
        indicator->setGeometry(2, 1, kPanelWidth - 2, kPanelHeight - 2);
        Pin[pin - 1] = indicator;
    }
    Pin[0]->setToolTip(QStringLiteral("Pin1"));

    for (int pin = 1; pin <= kDrivenPins; ++pin) {
        auto *toggle = new QToolButton(this);
        toggle->setObjectName(QStringLiteral("Set%1").arg(pin));
        toggle->setCheckable(true);
        toggle->setToolTip(QString::fromUtf8(kToggleHints[pin - 1]));
        const QPoint beside = panelPos(pin);
        const int x = pin <= 13 ? 14 : kRightColumnX + kPanelWidth + 10;
        toggle->setGeometry(x, beside.y() + (kPanelHeight - kToggleSize) / 2, kToggleSize, kToggleSize);
        // Polling sets the down state from code; only a user's click writes the port.
        connect(toggle, &QToolButton::clicked, this, [this, pin] { SetClick(pin); });
        Set[pin - 1] = toggle;
    }

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(100);
    connect(Timer1, &QTimer::timeout, this, &TLPTForm::Timer1Timer);
}

void TLPTForm::FormCreate()
{
    DLPrinterPortIO1.AttachDriver();
    for (int i = 1; i <= DLPrinterPortIO1.LPTNumPorts(); ++i)
        CBLPT->addItem(QStringLiteral("LPT") + QString::number(i));
    CBLPT->setCurrentIndex(0);
    portChosen();
}

void TLPTForm::FormDestroy()
{
    // Levels set by hand stay on the port.
    DLPrinterPortIO1.DetachDriver();
}

void TLPTForm::CBLPTChange(int index)
{
    DLPrinterPortIO1.SetLPTNumber(index + 1);
    m_everShown = false;
    portChosen();
}

void TLPTForm::portChosen()
{
    // A port that opened shows at the next tick, which also ends a failure.
    Timer1->start();
    if (!DLPrinterPortIO1.ActiveHW()) {
        // Another port that fails is news, though the last one's box was closed.
        m_portOut = false;
        portFailed(DLPrinterPortIO1.LastError());
    }
}

void TLPTForm::portFailed(const QString &reason)
{
    // Nothing on the window may pretend to show or drive a port we cannot reach.
    for (QRadioButton *indicator : Pin)
        indicator->setChecked(false);
    for (QToolButton *toggle : Set) {
        toggle->setChecked(false);
        toggle->setEnabled(false);
    }
    const QString port = CBLPT->currentText();
    const QString text = (m_everShown ? QStringLiteral("Utracono dostęp do portu %1: %2.") : QStringLiteral("Nie można użyć portu %1: %2."))
                             .arg(port, reason) +
                         QStringLiteral("\nMonitor wznowi odczyt, gdy port będzie dostępny.");
    // Said once when the port goes; a box the user closed stays closed while it is tried again.
    const bool news = !m_portOut;
    m_portOut = true;
    if (!m_failureBox && !news)
        return;
    if (!m_failureBox) {
        m_failureBox = new QMessageBox(QMessageBox::Warning, QStringLiteral("LPT Monitor"), text,
                                      QMessageBox::Ok, this);
        m_failureBox->setObjectName(QStringLiteral("PortFailure"));
        m_failureBox->setAttribute(Qt::WA_DeleteOnClose);
        m_failureBox->setWindowModality(Qt::NonModal);
    }
    m_failureBox->setText(text);
    if (news)
        m_failureBox->show();
}

void TLPTForm::portBack()
{
    m_portOut = false;
    if (m_failureBox)
        m_failureBox->close();
    for (QToolButton *toggle : Set)
        toggle->setEnabled(true);
}

void TLPTForm::Timer1Timer()
{
    if (m_portOut && !DLPrinterPortIO1.ReopenPort()) {
        portFailed(DLPrinterPortIO1.LastError());
        return;
    }
    try {
        for (int pin = 1; pin <= kPins; ++pin) {
            Pin[pin - 1]->setChecked(DLPrinterPortIO1.PinLevel(pin));
            if (pin <= kDrivenPins)
                Set[pin - 1]->setChecked(DLPrinterPortIO1.PinLevel(pin));
        }
    } catch (const EPortIOError &e) {
        portFailed(e.Message());
        return;
    }
    m_everShown = true;
    if (m_portOut)
        portBack();
}

void TLPTForm::SetClick(int pin)
{
    if (m_portOut)
        return;
    try {
        DLPrinterPortIO1.SetPinLevel(pin, Set[pin - 1]->isChecked());
    } catch (const EPortIOError &e) {
        portFailed(e.Message());
    }
}

void NameApplication()
{
    QCoreApplication::setApplicationName(QStringLiteral("portmon"));
}

int PortmonMain(int argc, char **argv)
{
    QApplication app(argc, argv);
    NameApplication();
    TLPTForm form;
    LPTForm = &form;
    form.show();
    const int result = QApplication::exec();
    LPTForm = nullptr;
    return result;
}
