#pragma once
// The measurement run dialog: sends the table home, has the turntable window
// sweep the range while the level meter records and the generator plays,
// then turns the recording into a new series of the chart.

#include "platform/canvas/Graphics.h"

#include <QDialog>
#include <QElapsedTimer>
#include <QString>

#include <cstdint>
#include <vector>

class QGroupBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QToolButton;
class TPolarGraph;

class TFrmPomiar : public QDialog {
    Q_OBJECT
public:
    explicit TFrmPomiar(QWidget *parent = nullptr);
    ~TFrmPomiar() override;

    // Set by the creator before the dialog is shown.
    TPolarGraph *Graph = nullptr;
    QString SeriesName;
    TColor SeriesColor = clBlack;
    bool UseInternalGenerator = true;

    // "Zamknij" during a run: the run is to stop and make no series.
    bool Cancelled = false;
    // False from "Start" to the end of the run: a close meanwhile stops the
    // table and cancels, whatever the table is doing.
    bool Idle = true;
    int AccessWordPos = 0;

    void SetStage(const QString &Text);
    void SetStatus(const QString &Text);

    // The handler of "Start". A failed recording stops the table and is
    // shown here; errors of the computation leave it (for the application's
    // default handler).
    void RunMeasurement();
    // Adds one more series from the recording on disk.
    void btnExtraClick();
    // Also counts the recording's samples at full scale (ClippedSamples).
    void ComputeCharacteristic();
    std::uint64_t ClippedSamples = 0;

    QGroupBox *GroupBox1;
    QLabel *lblStatusTyp;
    QLabel *lblStatus;
    QProgressBar *ProgressBar1;
    QPushButton *BitBtn1;
    QPushButton *BitBtn2;
    QToolButton *btnExtra;

public slots:
    // Escape and the title bar's close button: the dialog closes unless a
    // run is under way, which they cancel like "Zamknij".
    void reject() override;

protected:
    bool event(QEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;
    void closeEvent(QCloseEvent *e) override;

private:
    void FormCreate();
    void FormKeyPress(QChar Key);
    void BitBtn1Click();
    void BitBtn2Click();
    void GoHome();
    void StartSignalAndRecorder();
    void BeginRecording();
    // Waits until the signal plays steadily and the capture is up to date.
    void waitForSteadySignal();
    void EndRecording();
    void noteMarker();
    // Why the recording of this sweep does not fit it; empty when it does.
    QString recordingFault() const;
    // Steps after the sweep: compute unless cancelled, then close or show
    // the outcome.
    void finishRun(bool Compute, const QString &Outcome);
    // The recording cannot go on: the table stops now, the message is
    // shown once it stands.
    void recordingFailed(const QString &Message);

    // A run or a recomputation is executing inside a handler; a close asked
    // for meanwhile waits for its end.
    bool m_inRun = false;
    bool m_closePending = false;
    // The first recording failure of the run; no series is made then.
    QString m_recordError;

    // Buffers lost from the start of capture and signal to the end of the
    // recording: over-runs of the capture, under-runs of the signal,
    // captured buffers the recording file did not get. Each leaves a hole
    // in the recording or in what the microphone heard; one just before the
    // sweep can still reach its first blocks, which the chart's 0 dB rests
    // on.
    struct LossCounters {
        std::uint64_t overruns = 0;
        std::uint64_t underruns = 0;
        std::uint64_t dropped = 0;
    };
    LossCounters lossCounters() const;
    std::uint64_t lostSinceCaptureBegan() const;
    void showLosses();
    LossCounters m_lossAtStart;
    std::uint64_t m_lostBuffers = 0;

    // The internal generator was not playing when the sweep began or had
    // stopped before it ended.
    bool m_signalMissing = false;
    // From the start of recording to its end; -1 when no recording ran.
    QElapsedTimer m_recordingClock;
    qint64 m_recordingMs = -1;
    // Tick of the sweep's start command, then of each marker counted.
    std::vector<std::uint32_t> m_markerTicks;
};

// Why a measurement over StartAngle..StopAngle cannot start (an empty text
// when it can): the range must run forward, and the recording needs a
// working folder that exists and takes new files.
QString MeasurementRefusal(int StartAngle, int StopAngle);

// The measurement dialog while it exists (set and cleared by its creator);
// the turntable window sends it the sweep messages.
extern TFrmPomiar *FrmPomiar;
