#include "measurement/F_StolikKontrol.h"

#include "base/ProgramSettings.h"
#include "controls/MnLed.h"
#include "widgets/ToolWindows.h"
#include "widgets/U_VrkUtils.h"
#include "measurement/F_Pomiar.h"
#include "platform/port/DLPrinterPortIO.h"
#include "widgets/RxSpinEdit.h"

#include <QCoreApplication>
#include <QBoxLayout>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QRadioButton>
#include <QTimer>
#include <QToolButton>

#include <chrono>
#include <cmath>
#include <cstdlib>

TFrmStolikKontrol *FrmStolikKontrol = nullptr;

namespace {

// Milliseconds of a monotonic clock, cut to 32 bits: differences are taken
// as signed 32-bit values, so the wrap does no harm.
std::uint32_t tickCount()
{
    using namespace std::chrono;
    return std::uint32_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// One pass of a wait: handles what is pending, or sleeps until something
// comes, never longer than a poll of the marker timer.
void pumpOnce()
{
    QTimer wake;
    wake.setSingleShot(true);
    wake.start(50);
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

TRxSpinEdit *angleEdit(QWidget *parent, double min, double max)
{
    auto *e = new TRxSpinEdit(parent);
    e->SetMinValue(min);
    e->SetMaxValue(max);
    e->SetIncrement(10);
    e->SetValue(0);
    return e;
}

} // namespace

TFrmStolikKontrol::TFrmStolikKontrol(QWidget *parent)
    : QWidget(parent, ToolWindowFlags), LPTIO(new TDLPrinterPortIO)
{
    KeepAsToolWindow(this);
    setWindowTitle(QStringLiteral("Kontroler stolika"));

    Label3 = new QLabel(QStringLiteral("Zakres pomiaru:"), this);
    rbFull = new QRadioButton(QStringLiteral("&Pełny obrót"), this);
    rbRange = new QRadioButton(QStringLiteral("Prz&edział"), this);
    rbStep = new QRadioButton(QStringLiteral("K&rok"), this);
    rbFull->setChecked(true);

    Label1 = new QLabel(QStringLiteral("&Od"), this);
    edStart = angleEdit(this, -180, 180);
    Label2 = new QLabel(QStringLiteral("&Do"), this);
    edStop = angleEdit(this, 0, 360);
    Label5 = new QLabel(QStringLiteral("O &kąt"), this);
    edStep = angleEdit(this, 0, 360);
    Label1->setBuddy(edStart->Edit());
    Label2->setBuddy(edStop->Edit());
    Label5->setBuddy(edStep->Edit());
    for (QWidget *w : {static_cast<QWidget *>(Label1), static_cast<QWidget *>(Label2),
                       static_cast<QWidget *>(edStart), static_cast<QWidget *>(edStop)})
        SetTag(w, 1);
    SetTag(Label5, 2);
    SetTag(edStep, 2);

    Label4 = new QLabel(QStringLiteral("Marker"), this);
    ledMark = new TMnLed(this);
    ledMark->SetLedColor(TMnLed::lcRed);

    auto button = [this](const QString &text) {
        auto *b = new QToolButton(this);
        b->setText(text);
        b->setMinimumWidth(60);
        return b;
    };
    btnStart = button(QStringLiteral("&Start"));
    btnStop = button(QStringLiteral("S&top"));
    btnWstecz = button(QStringLiteral("&Wstecz"));
    btnReset = button(QStringLiteral("R&eset"));
    ledStart = new TMnLed(this);
    ledStop = new TMnLed(this);
    ledWstecz = new TMnLed(this);
    ledReset = new TMnLed(this);
    ledStart->SetActive(true);

    auto *grid = new QGridLayout(this);
    grid->addWidget(Label3, 0, 0, 1, 4);
    grid->addWidget(rbFull, 1, 0, 1, 2);
    grid->addWidget(rbRange, 2, 0, 1, 2);
    grid->addWidget(rbStep, 3, 0, 1, 2);
    grid->addWidget(Label1, 2, 2);
    grid->addWidget(edStart, 2, 3);
    grid->addWidget(Label2, 2, 4);
    grid->addWidget(edStop, 2, 5);
    grid->addWidget(Label5, 3, 2);
    grid->addWidget(edStep, 3, 3);
    grid->addWidget(Label4, 1, 4);
    grid->addWidget(ledMark, 1, 5, Qt::AlignLeft | Qt::AlignVCenter);
    auto *commands = new QHBoxLayout;
    for (auto [led, btn] : {std::pair{ledStart, btnStart}, std::pair{ledStop, btnStop},
                            std::pair{ledWstecz, btnWstecz}, std::pair{ledReset, btnReset}}) {
        auto *column = new QVBoxLayout;
        column->addWidget(led, 0, Qt::AlignHCenter);
        column->addWidget(btn);
        commands->addLayout(column);
    }
    grid->addLayout(commands, 4, 0, 1, 6);

    MarkerTimer = new QTimer(this);
    MarkerTimer->setInterval(50);
    TimerLed = new QTimer(this);
    TimerLed->setInterval(100);
    MarkLampTimer = new QTimer(this);
    MarkLampTimer->setSingleShot(true);
    MarkLampTimer->setInterval(200);
    connect(MarkLampTimer, &QTimer::timeout, this, [this] { ledMark->SetActive(false); });
    connect(MarkerTimer, &QTimer::timeout, this, [this] { MarkerTimerTimer(); });
    connect(TimerLed, &QTimer::timeout, this, [this] { TimerLedTimer(); });
    connect(btnStart, &QToolButton::clicked, this, [this] { btnStartClick(); });
    connect(btnStop, &QToolButton::clicked, this, [this] { btnStopClick(); });
    connect(btnWstecz, &QToolButton::clicked, this, [this] { btnWsteczClick(); });
    connect(btnReset, &QToolButton::clicked, this, [this] { btnResetClick(); });
    for (QRadioButton *rb : {rbFull, rbRange, rbStep})
        connect(rb, &QRadioButton::toggled, this, [this](bool on) {
            if (on)
                rbFullClick();
        });

    FormCreate();
}

TFrmStolikKontrol::~TFrmStolikKontrol()
{
    FormDestroy();
    delete LPTIO;
    if (FrmStolikKontrol == this)
        FrmStolikKontrol = nullptr;
}

void TFrmStolikKontrol::FormCreate()
{
    LastMarkerTick = tickCount();
    TableAngle = 0;
    TimerLed->stop();
    QString failure;
    try {
        LPTIO->AttachDriver();
        LPTIO->SetLPTNumber(LPTNumber);
        (void)LPTIO->PinLevel(11); // throws when the port cannot be used
        m_portOpened = true;
    } catch (const EVornError &e) {
        failure = e.Message();
    } catch (const std::exception &e) {
        failure = QString::fromLocal8Bit(e.what());
    }
    if (!m_portOpened) {
        QMessageBox::warning(this, QStringLiteral("Vorn"),
                             QStringLiteral("Nie można otworzyć portu równoległego LPT%1 (%2)\n"
                                            "Funkcje pomiarowe nie będą dostępne")
                                 .arg(LPTIO->LPTNumber())
                                 .arg(failure));
        return;
    }
    SavePortState();
    m_stepCount = 0;
    LastState = 0;
    rbFull->setChecked(true);
    rbFullClick();
    TimerLed->start();
}

void TFrmStolikKontrol::FormDestroy()
{
    MarkerTimer->stop();
    TimerLed->stop();
    if (m_portOpened && !m_portLost)
        RestorePortState();
    LPTIO->DetachDriver();
}

void TFrmStolikKontrol::portLost(const QString &reason)
{
    if (m_portLost)
        return;
    m_portLost = true;
    StopRequested = true;
    MarkerTimer->stop();
    TimerLed->stop();
    QMessageBox::warning(this, QStringLiteral("Vorn"),
                         QStringLiteral("Utracono dostęp do portu równoległego LPT%1 (%2)\n"
                                        "Ruch stolika nie jest już kontrolowany")
                             .arg(LPTIO->LPTNumber())
                             .arg(reason));
}

bool TFrmStolikKontrol::pin(int number)
{
    if (!m_portOpened || m_portLost)
        return true;
    try {
        return LPTIO->PinLevel(number);
    } catch (const EVornError &e) {
        portLost(e.Message());
        return true;
    }
}

void TFrmStolikKontrol::setPin(int number, bool level)
{
    if (!m_portOpened || m_portLost)
        return;
    try {
        LPTIO->SetPinLevel(number, level);
    } catch (const EVornError &e) {
        portLost(e.Message());
    }
}

void TFrmStolikKontrol::SavePortState()
{
    for (int p = 1; p <= 17; ++p)
        SavedPins[p] = pin(p);
    for (int p = 2; p <= 6; ++p)
        setPin(p, true);
}

void TFrmStolikKontrol::RestorePortState()
{
    // The command lines stay at their idle level: one put back low would be
    // a falling edge, a command to the controller, which may be running a
    // sweep for another program on the same bench.
    for (int p = 1; p <= 17; ++p)
        setPin(p, (p >= 2 && p <= 6) || SavedPins[p]);
}

void TFrmStolikKontrol::PulsePin(int number)
{
    setPin(number, false);
    Delay(5);
    setPin(number, true);
}

void TFrmStolikKontrol::StartForward()
{
    StopRequested = false;
    MarkerArmed = true;
    m_stepCount = 0;
    MarkerTimer->start();
    LastMarkerTick = tickCount();
    PulsePin(2);
}

void TFrmStolikKontrol::StartBackward()
{
    StopRequested = false;
    MarkerArmed = true;
    m_stepCount = 0;
    MarkerTimer->start();
    LastMarkerTick = tickCount();
    PulsePin(3);
}

void TFrmStolikKontrol::SendStopPulse()
{
    PulsePin(4);
}

void TFrmStolikKontrol::ResetTable()
{
    MarkerTimer->start();
    StopRequested = true;
    PulsePin(6);
}

void TFrmStolikKontrol::StopTable()
{
    StopRequested = true;
    PulsePin(4);
    MarkerTimer->stop();
}

std::uint8_t TFrmStolikKontrol::ReadTableState()
{
    const bool p15 = pin(15);
    const bool p13 = pin(13);
    const bool p12 = pin(12);
    const bool p11 = pin(11);
    if (!m_portOpened || m_portLost || !p15)
        return 0;
    if (p13)
        return 3;
    if (!p12)
        return 1;
    if (p11)
        return 4;
    return 2;
}

void TFrmStolikKontrol::MarkerTimerTimer()
{
    const bool high = pin(10);
    if (m_portLost)
        return;
    const std::uint32_t now = tickCount();
    const std::int32_t since = std::int32_t(now - LastMarkerTick);
    if (high || since <= MarkUnsensitivityTime) {
        MarkerArmed = true;
    } else if (MarkerArmed) {
        LastMarkerTick = now;
        MarkerArmed = false;
        BroadcastToForms(WM_TABLEMARKER);
    }
}

void TFrmStolikKontrol::WMTableMarker()
{
    ++m_stepCount;
    // Lit for 200 ms without waiting for it: a wait here would hold back the
    // marker poll (a marker in that time was lost on a fast table) and the
    // sweep's stop after its last marker.
    ledMark->SetActive(true);
    MarkLampTimer->start();
}

void TFrmStolikKontrol::WMStopRequest()
{
    StopRequested = true;
}

void TFrmStolikKontrol::TimerLedTimer()
{
    const std::uint8_t state = ReadTableState();
    if (state == LastState)
        return;
    LastState = state;
    for (TMnLed *led : {ledStart, ledStop, ledWstecz, ledReset})
        led->SetActive(false);
    switch (state) {
    case 1:
        ledWstecz->SetActive(true);
        MarkerTimer->start();
        break;
    case 2:
        ledStart->SetActive(true);
        MarkerTimer->start();
        break;
    case 4:
        ledReset->SetActive(true);
        MarkerTimer->start();
        break;
    case 3:
        ledStop->SetActive(true);
        MarkerTimer->stop();
        if (PrevState == 4) {
            TableAngle = 0;
            if (m_mainWindow)
                SendWindowMessage(m_mainWindow, WM_TABLEMARKER);
        }
        break;
    default:
        break;
    }
    PrevState = ReadTableState();
}

void TFrmStolikKontrol::rbFullClick()
{
    EnableByTag(this, 1, !rbRange->isChecked());
    EnableByTag(this, 2, !rbStep->isChecked());
    btnWstecz->setEnabled(!rbRange->isChecked());
}

void TFrmStolikKontrol::btnStartClick()
{
    if (rbFull->isChecked())
        StartForward();
    else if (rbRange->isChecked())
        RunRange();
    else
        RunStep(true);
}

void TFrmStolikKontrol::btnStopClick()
{
    StopTable();
}

void TFrmStolikKontrol::btnWsteczClick()
{
    if (rbFull->isChecked())
        StartBackward();
    else if (rbStep->isChecked())
        RunStep(false);
}

void TFrmStolikKontrol::btnResetClick()
{
    ResetTable();
}

void TFrmStolikKontrol::RunStep(bool Forward)
{
    if (Forward)
        StartForward();
    else
        StartBackward();
    while (m_stepCount < std::abs(int(edStep->AsInteger())) / 10 && !StopRequested)
        pumpOnce();
    StopTable();
}

void TFrmStolikKontrol::sendToPomiar(unsigned msg, std::intptr_t wParam)
{
    if (FrmPomiar)
        SendWindowMessage(FrmPomiar, msg, wParam);
}

bool TFrmStolikKontrol::RunRange()
{
    // In full-turn mode the sweep is 0 to 360, the angles the computation
    // spreads its levels over, whatever the range edits hold.
    int s = GetStartAngle();
    const int e = GetStopAngle();
    if (s >= e) {
        QMessageBox::critical(this, QStringLiteral("Vorn"), QStringLiteral("Nieprawidłowy przedział"));
        return false;
    }
    if (!m_portOpened || m_portLost)
        return false;
    ResetTable();
    m_stepCount = 0;
    // From here a stop ends the whole sweep, in whichever phase it comes.
    StopRequested = false;
    if (s != 0) {
        if (s < 0)
            StartBackward();
        else
            StartForward();
        while (m_stepCount < std::abs(GetStartAngle()) / 10 && !StopRequested)
            pumpOnce();
        SendStopPulse();
    }
    if (StopRequested) {
        StopTable();
        return false;
    }
    sendToPomiar(WM_ATSTART);
    const std::uint32_t pauseBegan = tickCount();
    while (std::int32_t(tickCount() - pauseBegan) < 1000 && !StopRequested)
        pumpOnce();
    // The dialog may first wait for a steady signal; a stop meanwhile ends
    // the sweep before the table starts.
    if (!StopRequested)
        sendToPomiar(WM_SCANSTART);
    if (StopRequested) {
        // The recording opened at the start angle is closed again.
        StopTable();
        sendToPomiar(WM_SCANEND);
        return false;
    }
    m_stepCount = 0;
    StartForward();
    auto steps = [this] { return std::abs(GetStopAngle() - GetStartAngle()) / 10; };
    while (m_stepCount < steps() && !StopRequested) {
        const double tens = std::abs(GetStopAngle() - GetStartAngle()) / 10.0;
        sendToPomiar(WM_SCANPROGRESS, std::intptr_t(std::nearbyint(m_stepCount / tens * 100)));
        pumpOnce();
    }
    const bool covered = m_stepCount >= steps();
    StopTable();
    sendToPomiar(WM_SCANEND);
    return covered && !m_portLost;
}

int TFrmStolikKontrol::GetStartAngle() const
{
    return rbFull->isChecked() ? 0 : int(edStart->AsInteger());
}

int TFrmStolikKontrol::GetStopAngle() const
{
    return rbFull->isChecked() ? 360 : int(edStop->AsInteger());
}

void TFrmStolikKontrol::SetStartAngle(int Value)
{
    edStart->SetValue(Value);
}

void TFrmStolikKontrol::SetStopAngle(int Value)
{
    edStop->SetValue(Value);
}

bool TFrmStolikKontrol::GetFullTurn() const
{
    return rbFull->isChecked();
}

void TFrmStolikKontrol::SetFullTurn(bool Value)
{
    if (Value)
        rbFull->setChecked(true);
    else
        rbRange->setChecked(true);
}

bool TFrmStolikKontrol::event(QEvent *e)
{
    if (e->type() == WindowMessageEvent::eventType()) {
        switch (static_cast<WindowMessageEvent *>(e)->Msg) {
        case WM_TABLEMARKER: WMTableMarker(); return true;
        case WM_STOPREQUEST: WMStopRequest(); return true;
        default: break;
        }
    }
    return QWidget::event(e);
}
