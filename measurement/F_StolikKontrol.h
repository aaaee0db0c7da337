#pragma once
// The turntable controller window: drives the external controller through
// the pins of a parallel port (command pulses on pins 2, 3, 4 and 6, angle
// marker on pin 10, state on pins 11, 12, 13 and 15), shows its state on
// four lamps, counts the angle markers and keeps the angle the table is known
// to be at. Range and step runs, its own and the measurement's, are
// TMeasurementRun objects that drive the table through this window.

#include "widgets/VornMessages.h"

#include <QPointer>
#include <QWidget>

#include <cstdint>

class QLabel;
class QRadioButton;
class QToolButton;
class TDLPrinterPortIO;
class TMeasurementRun;
class TRunTimer;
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
    // (WM_TABLEMARKER); the main program sets it to FrmMain, which is told
    // at once, so that it shows the angle unknown from the start.
    void SetMainWindow(QWidget *window);
    QWidget *MainWindow() const { return m_mainWindow; }

    // 0 off, 1 moving backward, 2 moving forward, 3 stopped, 4 returning to 0.
    std::uint8_t ReadTableState();
    void ResetTable();
    void StopTable();
    // Start commands and the stop pulse alone (without StopTable's stop of
    // the marker poll).
    void StartForward();
    void StartBackward();
    void SendStopPulse();

    // Starts the range sweep (a TMeasurementRun): false when the range is
    // refused (with a message), the port cannot be used or a run is under
    // way. A stop ends it in any phase; once WM_ATSTART has gone out,
    // WM_SCANEND follows in every case.
    bool RunRange();
    // Whether the last range or step of this window covered it whole.
    bool LastRunCovered() const { return m_lastRunCovered; }

    // The run, range or step under way, or nullptr. While there is one the
    // controls that would start another are disabled; it is told of every
    // counted marker, of stop requests and of a lost port.
    TMeasurementRun *Run() const { return m_run; }
    bool Busy() const { return m_run != nullptr; }
    void AttachRun(TMeasurementRun *Run);
    void DetachRun(TMeasurementRun *Run);

    bool PortLost() const { return m_portLost; }
    // Markers the line showed since the last start command that were not
    // counted: the line fell again after a counted one before the next was
    // counted (the dead time is longer than the table's time for 10°).
    int LostMarkers() const { return m_lostMarkers; }
    // Run-clock times (ms) of the last start command's and the last stop
    // pulse's falling edge, when the controller acts.
    std::int64_t LastStartMs() const { return m_lastStartMs; }
    std::int64_t LastStopMs() const { return m_lastStopMs; }
    void ZeroStepCount() { m_stepCount = 0; }

    // The angle shown by the main window: TableAngle (0 to 350) while
    // TableAngleKnown. The end of a return to 0° makes it known (0); each
    // counted marker steps it in the direction this window commanded (before
    // WM_TABLEMARKER goes out, so every window sees it stepped); it is
    // unknown from the start, after a movement this window did not command,
    // a reversal between markers, a stop during a return, markers lost and
    // a lost port.
    int TableAngle = 0;
    bool TableAngleKnown = false;
    // The angle after one marker passed in the motion State (1 backward, 2
    // forward, 4 returning; others leave it).
    static int StepTableAngle(int Angle, int State);
    // The angle becomes unknown (the main window is told).
    void ForgetTableAngle();
    // The table has come home: 0, known (the main window is told).
    void TableAtHome();
    // Whether the return to 0° that has ended stopped at home, not on its
    // way (by the controller's keys or another program on the bench), as
    // far as the markers it passed tell.
    bool ReturnEndedAtHome() const;

    int GetStartAngle() const;
    int GetStopAngle() const;
    void SetStartAngle(int Value);
    void SetStopAngle(int Value);
    bool GetFullTurn() const;
    void SetFullTurn(bool Value);

    // Markers counted since the last start command.
    int StepCount() const { return m_stepCount; }
    // Run-clock time (ms) of the last counted marker or start command.
    std::int64_t MarkerTick() const { return LastMarkerTick; }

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
    TRunTimer *MarkerTimer;
    TRunTimer *TimerLed;
    TRunTimer *MarkLampTimer; // puts the marker lamp out again
    // While the port is lost: tries the stop command until the port answers
    // again, then the window takes it back.
    TRunTimer *PortRetryTimer;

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
    void SavePortState();
    void RestorePortState();
    void RunStep(bool Forward);
    // A range or step of this window's own.
    bool startOwnRun(TMeasurementRun *run);
    // Sets the commanded motion before a start command.
    void commandStart(int motion);
    // Forgets what the polls saw of the marker line, before a new motion.
    void clearMarkerLine();
    void updateControls();
    void tellMainWindow();
    // Pin access that turns a port lost during a run into a warning once
    // instead of an error in every timer tick.
    bool pin(int number);
    void setPin(int number, bool level);
    void portLost(const QString &reason);
    // The window a box of this one opens over: this one, or the main window
    // while this one is hidden.
    QWidget *boxOwner();
    // While the port is lost: one try of the stop command; when the port
    // answers, the window takes it back.
    void retryPort();

    std::int64_t LastMarkerTick = 0;
    bool SavedPins[18] = {};
    bool MarkerArmed = false;
    std::uint8_t LastState = 0;
    std::uint8_t PrevState = 0;
    int m_stepCount = 0;

    // The marker line as the polls saw it since the last count.
    bool m_lineSeenHigh = false;
    bool m_highSinceCount = false;
    int m_fallsSinceCount = 0;
    int m_countedSinceStart = 0;
    int m_lostMarkers = 0;
    std::int64_t m_lastStartMs = 0;
    std::int64_t m_lastStopMs = 0;

    // What this window last commanded: 1 backward, 2 forward, 4 return,
    // 3 stop, 0 nothing it knows of.
    int m_motion = 0;
    // The last marker counted and the direction it was passed in; whether
    // the table was stopped as that marker was counted.
    int m_lastMarkerMotion = 0;
    bool m_stoppedAtMarker = false;
    bool m_inMarkerCount = false;
    bool m_returnStopped = false;
    // The return under way: the angle it began from (-1: unknown) and the
    // markers seen on its way.
    int m_returnFrom = -1;
    int m_returnFalls = 0;

    TMeasurementRun *m_run = nullptr;
    bool m_lastRunCovered = false;

    bool m_portOpened = false;
    bool m_portLost = false;
    QPointer<QWidget> m_mainWindow;
};

// The one instance, created at start-up by the main program.
extern TFrmStolikKontrol *FrmStolikKontrol;
