#include "measurement/F_StolikKontrol.h"

#include "base/ProgramSettings.h"
#include "controls/MnLed.h"
#include "widgets/ToolWindows.h"
#include "widgets/U_VrkUtils.h"
#include "measurement/MeasurementRun.h"
#include "measurement/RunClock.h"
#include "platform/port/DLPrinterPortIO.h"
#include "widgets/RxSpinEdit.h"

#include <QBoxLayout>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QRadioButton>
#include <QToolButton>

#include <algorithm>
#include <cmath>
#include <cstdlib>

TFrmStolikKontrol *FrmStolikKontrol = nullptr;

namespace {

std::int64_t nowMs()
{
    return RunClock().NowMs();
}

// How often a lost port is tried again.
constexpr int kPortRetryMs = 500;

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

    MarkerTimer = new TRunTimer(this, [this] { MarkerTimerTimer(); });
    MarkerTimer->setInterval(50);
    TimerLed = new TRunTimer(this, [this] { TimerLedTimer(); });
    TimerLed->setInterval(100);
    MarkLampTimer = new TRunTimer(this, [this] { ledMark->SetActive(false); });
    MarkLampTimer->setSingleShot(true);
    MarkLampTimer->setInterval(200);
    PortRetryTimer = new TRunTimer(this, [this] { retryPort(); });
    PortRetryTimer->setInterval(kPortRetryMs);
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
    // A run of this window's ends with it; a measurement's is told.
    if (m_run)
        m_run->TableGone();
    FormDestroy();
    delete LPTIO;
    if (FrmStolikKontrol == this)
        FrmStolikKontrol = nullptr;
}

void TFrmStolikKontrol::FormCreate()
{
    LastMarkerTick = nowMs();
    TableAngle = 0;
    TableAngleKnown = false;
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
        // Over the main window: this window is not shown yet.
        QMessageBox::warning(boxOwner(), QStringLiteral("Vorn"),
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
    PortRetryTimer->stop();
    if (m_portOpened && m_portLost) {
        retryPort(); // one last try to stop a table that may still turn
        TimerLed->stop();
    }
    if (m_portOpened && !m_portLost)
        RestorePortState();
    LPTIO->DetachDriver();
}

void TFrmStolikKontrol::portLost(const QString &reason)
{
    if (m_portLost)
        return;
    m_portLost = true;
    MarkerTimer->stop();
    TimerLed->stop();
    for (TMnLed *led : {ledStart, ledStop, ledWstecz, ledReset, ledMark})
        led->SetActive(false);
    ForgetTableAngle();
    // The stop command is sent as soon as the port answers again.
    PortRetryTimer->start();
    // Not waited for: the run and the retries go on while it is shown.
    auto *box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Vorn"),
                                QStringLiteral("Utracono dostęp do portu równoległego LPT%1 (%2)\n"
                                               "Ruch stolika nie jest już kontrolowany. Program ponawia polecenie "
                                               "zatrzymania stolika, dopóki port nie wróci; jeśli stolik nadal się "
                                               "obraca, wyłącz go ręcznie.")
                                    .arg(LPTIO->LPTNumber())
                                    .arg(reason),
                                QMessageBox::Ok, boxOwner());
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
    if (m_run)
        m_run->TablePortLost();
    updateControls();
}

void TFrmStolikKontrol::retryPort()
{
    try {
        LPTIO->SetPinLevel(4, false);
        RunClock().Sleep(5);
        LPTIO->SetPinLevel(4, true);
        (void)LPTIO->PinLevel(11);
    } catch (const EVornError &) {
        // Not yet; a device that went away is opened anew for the next try.
        LPTIO->ReopenPort();
        return;
    }
    // The port answers again and the table has been told to stop: the
    // window takes the port back, lamps and buttons work again.
    PortRetryTimer->stop();
    m_portLost = false;
    m_motion = 3;
    m_lastStopMs = nowMs();
    for (int p = 2; p <= 6; ++p)
        setPin(p, true);
    LastState = 0;
    TimerLed->start();
    updateControls();
}

QWidget *TFrmStolikKontrol::boxOwner()
{
    // A measurement runs with this window hidden as often as not.
    QWidget *owner = ToolWindowOwner();
    return isVisible() || !owner ? this : owner;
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
    // A short sleep that handles no event: no timer, click or message can
    // run between the two edges, and 5 ms hold nothing up that matters (a
    // tenth of a marker poll).
    setPin(number, false);
    // The controller acts on the falling edge.
    const std::int64_t edge = nowMs();
    if (number == 2 || number == 3)
        m_lastStartMs = LastMarkerTick = edge;
    else if (number == 4)
        m_lastStopMs = edge;
    RunClock().Sleep(5);
    setPin(number, true);
}

void TFrmStolikKontrol::clearMarkerLine()
{
    m_lineSeenHigh = false;
    m_highSinceCount = false;
    m_fallsSinceCount = 0;
    m_countedSinceStart = 0;
    m_lostMarkers = 0;
}

void TFrmStolikKontrol::commandStart(int motion)
{
    // Back over the marker just passed: the dead time after the command
    // hides it only when the table was stopped as that marker was counted.
    const bool reversal = (m_lastMarkerMotion == 2) != (motion == 2);
    if (m_lastMarkerMotion != 0 && reversal && !m_stoppedAtMarker)
        ForgetTableAngle();
    m_motion = motion;
    MarkerArmed = true;
    m_stepCount = 0;
    clearMarkerLine();
    MarkerTimer->start();
    LastMarkerTick = nowMs();
}

void TFrmStolikKontrol::StartForward()
{
    commandStart(2);
    PulsePin(2);
}

void TFrmStolikKontrol::StartBackward()
{
    commandStart(1);
    PulsePin(3);
}

void TFrmStolikKontrol::SendStopPulse()
{
    if (m_motion == 4)
        m_returnStopped = true;
    m_stoppedAtMarker = m_inMarkerCount;
    m_motion = 3;
    PulsePin(4);
}

void TFrmStolikKontrol::ResetTable()
{
    MarkerTimer->start();
    // On its way home the table is where the end of the return says; one
    // standing at 0 stays there.
    m_returnFrom = TableAngleKnown ? TableAngle : -1;
    if (m_returnFrom != 0)
        ForgetTableAngle();
    m_motion = 4;
    m_returnStopped = false;
    m_returnFalls = 0;
    clearMarkerLine();
    PulsePin(6);
}

void TFrmStolikKontrol::StopTable()
{
    SendStopPulse();
    MarkerTimer->stop();
}

void TFrmStolikKontrol::ForgetTableAngle()
{
    if (!TableAngleKnown)
        return;
    TableAngleKnown = false;
    tellMainWindow();
}

void TFrmStolikKontrol::TableAtHome()
{
    TableAngle = 0;
    TableAngleKnown = true;
    m_lastMarkerMotion = 0;
    m_returnStopped = false;
    if (m_motion == 4)
        m_motion = 3;
    tellMainWindow();
}

int TFrmStolikKontrol::StepTableAngle(int Angle, int State)
{
    if (State == 1 || State == 4) {
        Angle -= 10;
        if (Angle == -10)
            Angle = 350;
    } else if (State == 2) {
        Angle += 10;
        if (Angle == 360)
            Angle = 0;
    }
    return Angle;
}

void TFrmStolikKontrol::SetMainWindow(QWidget *window)
{
    m_mainWindow = window;
    if (m_portOpened)
        tellMainWindow();
}

void TFrmStolikKontrol::tellMainWindow()
{
    if (m_mainWindow)
        SendWindowMessage(m_mainWindow, WM_TABLEMARKER);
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

bool TFrmStolikKontrol::ReturnEndedAtHome() const
{
    // A return passes at least the markers of the shorter way home from
    // where it began (the one at 0 may end it unseen); one stopped on its
    // way by someone else (the controller's keys, another program on the
    // bench) passes fewer. From an unknown angle the controller's word is
    // all there is.
    if (m_returnFrom < 0)
        return true;
    const int shorter = std::min(m_returnFrom, 360 - m_returnFrom) / 10;
    return m_returnFalls >= shorter - 1;
}

void TFrmStolikKontrol::MarkerTimerTimer()
{
    const bool high = pin(10);
    if (m_portLost)
        return;
    // Every fall of the line the polls see is a marker passing.
    if (high) {
        m_lineSeenHigh = m_highSinceCount = true;
    } else if (std::exchange(m_lineSeenHigh, false)) {
        ++m_fallsSinceCount;
        if (m_motion == 4)
            ++m_returnFalls;
    }
    const std::int64_t now = nowMs();
    const std::int64_t since = now - LastMarkerTick;
    if (high || since <= MarkUnsensitivityTime) {
        MarkerArmed = true;
        return;
    }
    if (!MarkerArmed)
        return;
    LastMarkerTick = now;
    MarkerArmed = false;
    // Two falls since the last count: the first marker went by in the dead
    // time. No high level seen since: the line was not seen to end the last
    // marker (one held low, or markers too close for the polls to tell
    // apart); within the manual's rule the gap between two markers is longer
    // than a poll. (Before the first count of a start the table may pass
    // back over the marker it stood just past.)
    if (m_countedSinceStart > 0 && (m_fallsSinceCount >= 2 || !m_highSinceCount))
        m_lostMarkers += std::max(1, m_fallsSinceCount - 1);
    m_fallsSinceCount = 0;
    m_highSinceCount = false;
    ++m_countedSinceStart;
    // The angle steps in the direction commanded, if the table moves that
    // way; a marker of a movement this window did not command, or lost
    // markers, leave it unknown.
    const int state = ReadTableState();
    if (m_motion == 0 || state != m_motion || m_lostMarkers > 0) {
        TableAngleKnown = false;
    }
    else
        TableAngle = StepTableAngle(TableAngle, m_motion);
    m_lastMarkerMotion = m_motion;
    m_stoppedAtMarker = false;
    BroadcastToForms(WM_TABLEMARKER);
    if (m_run) {
        m_inMarkerCount = true;
        m_run->TableMarker();
        m_inMarkerCount = false;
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
    if (m_run)
        m_run->Stop();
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
            // Home, unless the return was stopped on its way.
            if (m_returnStopped || !ReturnEndedAtHome()) {
                m_returnStopped = false;
                ForgetTableAngle();
            } else {
                TableAtHome();
            }
        }
        break;
    default:
        break;
    }
    // A return that ends other than standing at 0 (switched off), or a
    // movement this window did not command (the controller's own keys, or
    // another program on the bench): where it ends is not known.
    if (PrevState == 4 && state != 3 && state != 4 && m_motion == 4)
        ForgetTableAngle();
    if ((state == 1 || state == 2 || state == 4) && state != m_motion) {
        m_motion = 0;
        ForgetTableAngle();
    }
    PrevState = ReadTableState();
}

void TFrmStolikKontrol::rbFullClick()
{
    updateControls();
}

void TFrmStolikKontrol::updateControls()
{
    // While a run is under way nothing here may start another; Stop stays.
    const bool busy = m_run != nullptr;
    EnableByTag(this, 1, busy || !rbRange->isChecked());
    EnableByTag(this, 2, busy || !rbStep->isChecked());
    btnWstecz->setEnabled(!busy && !rbRange->isChecked());
    for (QWidget *w : std::initializer_list<QWidget *>{btnStart, btnReset, rbFull, rbRange, rbStep})
        w->setEnabled(!busy);
}

void TFrmStolikKontrol::AttachRun(TMeasurementRun *Run)
{
    m_run = Run;
    updateControls();
}

void TFrmStolikKontrol::DetachRun(TMeasurementRun *Run)
{
    if (m_run != Run)
        return;
    m_run = nullptr;
    updateControls();
}

void TFrmStolikKontrol::btnStartClick()
{
    if (m_run)
        return;
    if (rbFull->isChecked())
        StartForward();
    else if (rbRange->isChecked())
        RunRange();
    else
        RunStep(true);
}

void TFrmStolikKontrol::btnStopClick()
{
    if (m_run)
        m_run->Stop();
    else
        StopTable();
}

void TFrmStolikKontrol::btnWsteczClick()
{
    if (m_run)
        return;
    if (rbFull->isChecked())
        StartBackward();
    else if (rbStep->isChecked())
        RunStep(false);
}

void TFrmStolikKontrol::btnResetClick()
{
    if (!m_run)
        ResetTable();
}

bool TFrmStolikKontrol::startOwnRun(TMeasurementRun *run)
{
    connect(run, &TMeasurementRun::Finished, this, [this, run] {
        m_lastRunCovered = run->Covered;
        run->deleteLater();
    });
    const bool started = run->Start();
    if (!started)
        delete run;
    return started;
}

void TFrmStolikKontrol::RunStep(bool Forward)
{
    auto *run = new TMeasurementRun(this, TMeasurementRun::Kind::Step, this);
    run->StepForward = Forward;
    run->StepMarkers = std::abs(int(edStep->AsInteger())) / 10;
    startOwnRun(run);
}

bool TFrmStolikKontrol::RunRange()
{
    // In full-turn mode the sweep is 0 to 360, the angles the computation
    // spreads its levels over, whatever the range edits hold.
    const QString refusal = RangeRefusal(GetStartAngle(), GetStopAngle());
    if (!refusal.isEmpty()) {
        QMessageBox::critical(this, QStringLiteral("Vorn"), refusal);
        return false;
    }
    return startOwnRun(new TMeasurementRun(this, TMeasurementRun::Kind::Range, this));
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
