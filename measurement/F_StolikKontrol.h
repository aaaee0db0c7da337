#pragma once
// The turntable controller window: drives the external controller through
// the pins of a parallel port (command pulses on pins 2, 3, 4 and 6, angle
// marker on pin 10, state on pins 11, 12, 13 and 15), shows its state on
// four lamps and runs the range sweeps of a measurement, reporting to the
// measurement dialog (FrmPomiar) through the private window messages.

#include "widgets/VornMessages.h"

#include <QPointer>
#include <QWidget>

#include <cstdint>

class QLabel;
class QRadioButton;
class QTimer;
class QToolButton;
class TDLPrinterPortIO;
class TMnLed;
class TRxSpinEdit;

class TFrmStolikKontrol : public QWidget {
    Q_OBJECT
public:
    explicit TFrmStolikKontrol(QWidget *parent = nullptr);
    ~TFrmStolikKontrol() override;

    // Whether the port could be opened at creation; the main window reads it
    // once to set its PortAvailable flag. When false the window has already
    // warned and never touches a pin.
    bool PortOpened() const { return m_portOpened; }

    // The window that is told of markers and of the end of a return home
    // (WM_TABLEMARKER); the main program sets it to FrmMain.
    void SetMainWindow(QWidget *window) { m_mainWindow = window; }
    QWidget *MainWindow() const { return m_mainWindow; }

    // 0 off, 1 moving backward, 2 moving forward, 3 stopped, 4 returning to 0.
    std::uint8_t ReadTableState();
    void ResetTable();
    void StopTable();
    // The range sweep; true when it covered the whole range, false when the
    // range was refused or the sweep was stopped short. A stop ends it in any
    // phase; once WM_ATSTART has gone out, WM_SCANEND follows in every case.
    bool RunRange();

    int GetStartAngle() const;
    int GetStopAngle() const;
    void SetStartAngle(int Value);
    void SetStopAngle(int Value);
    bool GetFullTurn() const;
    void SetFullTurn(bool Value);

    // Markers counted since the last start command.
    int StepCount() const { return m_stepCount; }
    // Tick count (ms) of the last counted marker or start command.
    std::uint32_t MarkerTick() const { return LastMarkerTick; }

    // Table angle the main window shows, 0 to 350; the main window keeps it.
    int TableAngle = 0;

    // The parallel-port component (the options dialog reads and sets its port).
    TDLPrinterPortIO *LPTIO;

    // Controls.
    QLabel *Label3;
    QRadioButton *rbFull;
    QRadioButton *rbRange;
    QRadioButton *rbStep;
    QLabel *Label1;
    TRxSpinEdit *edStart;
    QLabel *Label2;
    TRxSpinEdit *edStop;
    QLabel *Label5;
    TRxSpinEdit *edStep;
    QLabel *Label4;
    TMnLed *ledMark;
    QToolButton *btnStart;
    QToolButton *btnStop;
    QToolButton *btnWstecz;
    QToolButton *btnReset;
    TMnLed *ledStart;
    TMnLed *ledStop;
    TMnLed *ledWstecz;
    TMnLed *ledReset;
    QTimer *MarkerTimer;
    QTimer *TimerLed;
    QTimer *MarkLampTimer; // puts the marker lamp out again

protected:
    bool event(QEvent *e) override;

private:
    void FormCreate();
    void FormDestroy();
    void MarkerTimerTimer();
    void TimerLedTimer();
    void btnStartClick();
    void btnStopClick();
    void btnWsteczClick();
    void btnResetClick();
    void rbFullClick();
    void WMTableMarker();
    void WMStopRequest();

    void PulsePin(int pin);
    void StartForward();
    void StartBackward();
    void SendStopPulse();
    void SavePortState();
    void RestorePortState();
    void RunStep(bool Forward);
    void sendToPomiar(unsigned msg, std::intptr_t wParam = 0);
    // Pin access that turns a port lost during a run into a warning once
    // instead of an error in every timer tick.
    bool pin(int number);
    void setPin(int number, bool level);
    void portLost(const QString &reason);

    std::uint32_t LastMarkerTick = 0;
    bool SavedPins[18] = {};
    bool MarkerArmed = false;
    std::uint8_t LastState = 0;
    std::uint8_t PrevState = 0;
    int m_stepCount = 0;
    bool StopRequested = false;

    bool m_portOpened = false;
    bool m_portLost = false;
    QPointer<QWidget> m_mainWindow;
};

// The one instance, created at start-up by the main program.
extern TFrmStolikKontrol *FrmStolikKontrol;
