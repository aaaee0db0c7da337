#pragma once
// One run of the turntable: a measurement (home, position at the start
// angle, pause, wait for a steady signal, sweep while recording, compute the
// series), a range sweep or a step of the turntable window. It is an object
// of its own with its phase explicit, moved on by its timers and by the
// turntable window's events, never waiting in a loop of its own; the dialogs
// show it and pass it the user's commands. One run at a time: a second is
// refused while one is under way.

#include "platform/canvas/Graphics.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

class TDirectivityReader;
class TFrmStolikKontrol;
class TPolarGraph;
class TRecordFile;
class TRunTimer;

// Why a range cannot be swept (empty when it can): it must run forward.
QString RangeRefusal(int StartAngle, int StopAngle);
// Why a measurement over StartAngle..StopAngle cannot start (an empty text
// when it can): the range must run forward between markers (multiples of
// 10°), and the recording needs a working folder that exists and takes new
// files.
QString MeasurementRefusal(int StartAngle, int StopAngle);

class TMeasurementRun : public QObject {
    Q_OBJECT
public:
    enum class Kind { Measurement, Range, Step };
    enum class Phase { Ready, Homing, Positioning, Pause, SignalWait, Sweep, Ending, Computation, Done };

    TMeasurementRun(TFrmStolikKontrol *Table, Kind RunKind, QObject *parent = nullptr);
    ~TMeasurementRun() override;

    // The run under way in this program, or nullptr.
    static TMeasurementRun *Active();

    // A measurement's target, set before Start.
    TPolarGraph *Graph = nullptr;
    QString SeriesName;
    TColor SeriesColor = clBlack;
    bool UseInternalGenerator = true;
    // A step's direction and markers.
    bool StepForward = true;
    int StepMarkers = 0;

    // Starts the run; false (nothing moves, nothing is said) while another
    // run is under way or the port cannot be used (a range that runs
    // backward the turntable window refuses before). A measurement refused
    // for its range or working folder finishes at once with the reason in
    // ErrorText.
    bool Start();
    // The computation alone, from the recording this run made (read through
    // its own descriptor) or, when it made none, from the file on disk:
    // EInOutError when that cannot be opened; false while a run is under way.
    bool Recompute();
    // The user's stop: the table stops at once; a measurement makes no series.
    void Stop();

    // From the turntable window: a marker was counted; the port is lost; the
    // window is going away.
    void TableMarker();
    void TablePortLost();
    void TableGone();

    Kind RunKind() const { return m_kind; }
    Phase CurrentPhase() const { return m_phase; }
    bool Running() const { return m_phase != Phase::Ready && m_phase != Phase::Done; }
    bool Recomputing() const { return m_recomputing; }
    QString Stage() const { return m_stage; }
    QString Status() const { return m_status; }
    // The sweep's share done (sent to the dialog as WM_SCANPROGRESS) or,
    // while computing, the computation's position; 0 to 100.
    int Progress() const { return m_progress; }

    // How the run ended.
    bool Cancelled = false;       // stopped by the user
    bool Covered = false;         // a range or step reached its end
    std::uint64_t ClippedSamples = 0;
    QString ErrorText;   // for an error box: the run could not be made
    QString WarningText; // for a warning box: the series is there, but see this

signals:
    void Changed();
    void Finished();

private:
    void tick();
    // How long the capture's buffer holds (0 while it does not run).
    std::int64_t captureBufferMs() const;
    void homed();
    void atStart();
    void pauseOver();
    void beginSweep();
    void sweepCovered();
    void endSweep();
    void verdict();
    // Opens the recording by name as this run's own descriptor, in place
    // of the one it held: EInOutError when it cannot.
    void openOwnRecording(const QString &path);
    void startComputation(int fd, const QString &name);
    void computeSlice();
    void makeSeries();
    // Stops the table and ends the run now, with the reason (empty for the
    // user's stop); a marker fault leaves the angle unknown.
    void fail(const QString &reason, bool markerFault = false);
    void finish(const QString &outcome);
    void setStage(const QString &text);
    void setStatus(const QString &text);
    void sendToPomiar(unsigned msg, std::intptr_t wParam = 0);
    void sendProgress();
    bool movedElsewhere();
    void failMovedElsewhere();
    bool tableStalled();
    bool markersLost();
    void startSignalAndRecorder();
    void endRecording();
    bool recordingSweep() const;
    // The gaps between the markers of the positioning and of the sweep.
    std::vector<std::int64_t> allGaps() const;
    bool markersEven() const;
    QString recordingFault();
    std::uint64_t lostSinceCaptureBegan() const;
    void showLosses();

    TFrmStolikKontrol *m_table;
    Kind m_kind;
    Phase m_phase = Phase::Ready;
    bool m_recomputing = false;
    QString m_stage, m_status;
    int m_progress = 0;

    TRunTimer *m_tick;
    TRunTimer *m_pause;
    TRunTimer *m_slice;

    int m_startAngle = 0;
    int m_stopAngle = 0;
    int m_target = 0;       // markers of the phase
    bool m_atStartSent = false;
    std::int64_t m_phaseBegan = 0;
    // Run-clock times: of each start command, then of each marker counted.
    std::vector<std::int64_t> m_positionMarks;
    std::vector<std::int64_t> m_sweepMarks;
    std::int64_t m_sweepStartMs = -1;
    std::int64_t m_sweepStopMs = -1;

    // The recording.
    std::shared_ptr<TRecordFile> m_record;
    QString m_recordError;
    struct LossCounters {
        std::uint64_t overruns = 0;
        std::uint64_t underruns = 0;
        std::uint64_t dropped = 0;
    };
    LossCounters lossCounters() const;
    LossCounters m_lossAtStart;
    std::uint64_t m_lostBuffers = 0;
    bool m_signalMissing = false;

    std::unique_ptr<TDirectivityReader> m_reader;
    int m_ownFd = -1; // a recording opened by name for Recompute
};
