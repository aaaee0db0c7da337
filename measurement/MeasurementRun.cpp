#include "measurement/MeasurementRun.h"

#include "base/FileNames.h"
#include "base/InOutError.h"
#include "base/ProgramSettings.h"
#include "chart/PolarGraph.h"
#include "measurement/F_Pomiar.h"
#include "measurement/F_StolikKontrol.h"
#include "measurement/RunClock.h"
#include "measurement/U_Kierunkowosc.h"
#include "platform/audio/AudioIO.h"
#include "signal/F_Generator.h"
#include "signal/F_Meter.h"
#include "widgets/VornMessages.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>

#include <fcntl.h>
#include <unistd.h>

namespace {

TMeasurementRun *s_active = nullptr;

// The run looks at the table, the signal and the recording this often.
constexpr int kTickMs = 50;
// The pause at the start angle before the sweep.
constexpr int kPauseMs = 1000;
// Longest wait for a generator that has opened its device but plays nothing yet.
constexpr int kSignalWaitMs = 3000;
// Beyond a capture buffer, how long the signal plays before recording
// begins: the sound's way to the microphone and the first block.
constexpr std::int64_t kSignalSettleMs = 50;
// How far the recording's length may stray from the sweep's beyond a
// capture buffer: the window's delay in taking buffers varies by this much
// on a busy machine.
constexpr std::int64_t kLengthSlackMs = 150;
// The slowest table a run waits for: 10 degrees in this long (1 degree a
// second, a full turn in six minutes).
constexpr std::int64_t kSlowestTenDegreesMs = 10000;
// No marker for this many of the usual gaps: the table has stopped.
constexpr double kStalledGaps = 3.0;
// A controller shows a new motion on its state lines within this long of
// the command.
constexpr std::int64_t kCommandShownMs = 100;
// Computation: bytes of recording reduced per slice.
constexpr int kStepsPerSlice = 16;

std::int64_t nowMs()
{
    return RunClock().NowMs();
}

double bytesPerSecond(const TAudioIn &in)
{
    return double(in.Quantization() <= 8 ? 1 : 2) * std::max(1, in.FrameRate());
}

// The lower median: with two values the smaller one, which a missed marker
// does not lengthen.
std::int64_t lowerMedian(std::vector<std::int64_t> v)
{
    std::sort(v.begin(), v.end());
    return v[(v.size() - 1) / 2];
}

void appendGaps(const std::vector<std::int64_t> &marks, std::vector<std::int64_t> &gaps)
{
    for (std::size_t i = 1; i < marks.size(); ++i)
        gaps.push_back(marks[i] - marks[i - 1]);
}

// The levels are spread evenly over the range, so the table must have
// turned evenly: a marker the window was too busy to see stretches a gap by
// ten degrees, one seen twice shortens it.
bool evenGaps(const std::vector<std::int64_t> &gaps)
{
    if (gaps.size() < 2)
        return true;
    const std::int64_t typical = lowerMedian(gaps);
    for (const std::int64_t gap : gaps)
        if (2 * gap > 3 * typical || 2 * gap < typical)
            return false;
    return true;
}

const QString kNotMade = QStringLiteral("Pomiar nie został wykonany");
const QString kUnevenMarkers = QStringLiteral("nierówne odstępy znaczników kąta; skróć czas nieczułości na sygnał "
                                              "markujący (Opcje) albo sprawdź znacznik kąta stolika");

QString notMade(const QString &reason)
{
    return kNotMade + QStringLiteral(": ") + reason;
}

QString workingFolder()
{
    return QFileInfo(RecordFilePath()).absolutePath();
}

} // namespace

QString RangeRefusal(int StartAngle, int StopAngle)
{
    if (StartAngle >= StopAngle)
        return QStringLiteral("Nieprawidłowy przedział: kąt „Od” musi być mniejszy od kąta „Do”.");
    return QString();
}

QString MeasurementRefusal(int StartAngle, int StopAngle)
{
    const QString range = RangeRefusal(StartAngle, StopAngle);
    if (!range.isEmpty())
        return range;
    // The table positions and sweeps by whole markers, while the levels are
    // spread over the angles asked for: between markers they would land
    // beside their angles.
    if (StartAngle % 10 != 0 || StopAngle % 10 != 0)
        return QStringLiteral("Nieprawidłowy przedział: kąty „Od” i „Do” muszą być wielokrotnościami 10°, "
                              "bo stolik odmierza kąt znacznikami co 10°.");
    const QString folder = workingFolder();
    QString reason;
    if (!PrepareWorkingFolder(&reason))
        return QStringLiteral("Nie można zapisywać w katalogu roboczym \"%1\": %2")
            .arg(QDir::toNativeSeparators(folder), reason);
    if (!QFileInfo(folder).isDir())
        return QStringLiteral("Katalog roboczy \"%1\" nie istnieje.").arg(QDir::toNativeSeparators(folder));
    // Tried, not judged from the permission bits: a read-only mount or a
    // full inode table shows only when a file is made.
    QByteArray probe = EncodeFileName(folder + QStringLiteral("/.vorn-XXXXXX"));
    const int fd = ::mkostemp(probe.data(), O_CLOEXEC);
    if (fd < 0)
        return QStringLiteral("Nie można zapisywać w katalogu roboczym \"%1\": %2")
            .arg(QDir::toNativeSeparators(folder), SystemErrorText(errno));
    ::close(fd);
    ::unlink(probe.constData());
    return QString();
}

TMeasurementRun::TMeasurementRun(TFrmStolikKontrol *Table, Kind RunKind, QObject *parent)
    : QObject(parent), m_table(Table), m_kind(RunKind)
{
    m_tick = new TRunTimer(this, [this] { tick(); });
    m_tick->setInterval(kTickMs);
    m_pause = new TRunTimer(this, [this] { pauseOver(); });
    m_pause->setSingleShot(true);
    m_slice = new TRunTimer(this, [this] { computeSlice(); });
    m_slice->setInterval(1);
}

TMeasurementRun::~TMeasurementRun()
{
    if (Running())
        fail(QString());
    if (m_ownFd >= 0)
        ::close(m_ownFd);
}

TMeasurementRun *TMeasurementRun::Active()
{
    return s_active;
}

void TMeasurementRun::setStage(const QString &text)
{
    m_stage = text;
    emit Changed();
}

void TMeasurementRun::setStatus(const QString &text)
{
    m_status = text;
    emit Changed();
}

void TMeasurementRun::sendToPomiar(unsigned msg, std::intptr_t wParam)
{
    if (FrmPomiar)
        SendWindowMessage(FrmPomiar, msg, wParam);
}

bool TMeasurementRun::Start()
{
    if (s_active || !m_table || m_phase != Phase::Ready)
        return false;
    m_startAngle = m_table->GetStartAngle();
    m_stopAngle = m_table->GetStopAngle();
    if (m_kind == Kind::Measurement) {
        const QString refusal = MeasurementRefusal(m_startAngle, m_stopAngle);
        if (!refusal.isEmpty()) {
            // Refused before the table moves at all.
            ErrorText = refusal;
            finish(kNotMade);
            return true;
        }
    }
    if (!m_table->PortOpened() || m_table->PortLost()) {
        if (m_kind != Kind::Measurement)
            return false;
        ErrorText = notMade(QStringLiteral("port równoległy jest niedostępny."));
        finish(kNotMade);
        return true;
    }
    s_active = this;
    m_table->AttachRun(this);
    m_tick->start();
    if (m_kind == Kind::Step) {
        m_target = StepMarkers;
        m_phase = Phase::Sweep;
        m_sweepMarks.clear();
        if (StepForward)
            m_table->StartForward();
        else
            m_table->StartBackward();
        m_sweepMarks.push_back(m_table->LastStartMs());
        if (m_table->StepCount() >= m_target)
            sweepCovered();
        return true;
    }
    m_phase = Phase::Homing;
    m_table->ResetTable();
    setStage(QStringLiteral("Ustawienia początkowe"));
    setStatus(QStringLiteral("Powrót stolika do pozycji 0° ..."));
    return true;
}

void TMeasurementRun::tick()
{
    switch (m_phase) {
    case Phase::Homing:
        if (m_table->ReadTableState() != 4)
            homed();
        return;
    case Phase::Positioning:
    case Phase::Sweep:
        if (movedElsewhere() || tableStalled())
            return;
        // The progress changes with the markers alone (TableMarker sends
        // it); buffers go missing at any time.
        if (m_phase == Phase::Sweep && recordingSweep())
            showLosses();
        return;
    case Phase::Pause:
        movedElsewhere();
        return;
    case Phase::SignalWait: {
        if (movedElsewhere())
            return;
        // The chart's 0 dB is the recording's first block, a few
        // milliseconds long: it must hold the signal as it plays on, and a
        // generator that began late (a device slow to start) gives none.
        // The signal must have played a capture buffer and the sound's way
        // before recording begins.
        const std::int64_t waited = nowMs() - m_phaseBegan;
        const std::int64_t bufferMs = captureBufferMs();
        const TAudioOut *out = UseInternalGenerator && FrmGenerator ? FrmGenerator->GenOut : nullptr;
        const bool playing = out && out->PlayingForMs() >= bufferMs + kSignalSettleMs;
        const bool ready = !out || !out->Active() || playing;
        if ((ready && waited >= bufferMs) || waited >= kSignalWaitMs) {
            // A generator that failed to start has said so; it does not play either.
            m_signalMissing = out && !playing;
            beginSweep();
        }
        return;
    }
    case Phase::Ending: {
        // The capture hands over the sound of the sweep's end a buffer or
        // so later.
        if (!FrmMeter || FrmMeter->RecordWindowFilled() || !FrmMeter->Recorder->Active()
            || nowMs() - m_sweepStopMs > 3 * captureBufferMs() + 500)
            endSweep();
        return;
    }
    default:
        return;
    }
}

std::int64_t TMeasurementRun::captureBufferMs() const
{
    if (!FrmMeter || !FrmMeter->Recorder->Active())
        return 0;
    return std::int64_t(std::ceil(FrmMeter->Recorder->BufferSize() * 1000.0 / bytesPerSecond(*FrmMeter->Recorder)));
}

void TMeasurementRun::homed()
{
    // The end of a return to 0 degrees, unless someone stopped it on its
    // way or started it elsewhere: the sweep's angles are counted from there.
    const std::uint8_t state = m_table->ReadTableState();
    if (state == 1 || state == 2) {
        failMovedElsewhere();
        return;
    }
    if (state == 3) {
        if (!m_table->ReturnEndedAtHome()) {
            fail(m_kind == Kind::Measurement
                     ? QStringLiteral("stolik zatrzymał się, zanim wrócił do pozycji 0° (zatrzymał go inny program "
                                      "albo sterownik); uruchom pomiar jeszcze raz")
                     : QString(),
                 true);
            return;
        }
        m_table->TableAtHome();
    }
    if (m_kind == Kind::Measurement)
        setStatus(QStringLiteral("Przygotowanie do pomiaru..."));
    m_table->ZeroStepCount();
    if (m_startAngle == 0) {
        atStart();
        return;
    }
    m_phase = Phase::Positioning;
    m_target = std::abs(m_startAngle) / 10;
    if (m_startAngle < 0)
        m_table->StartBackward();
    else
        m_table->StartForward();
    m_positionMarks = {m_table->LastStartMs()};
    if (m_table->StepCount() >= m_target)
        atStart();
}

void TMeasurementRun::TableMarker()
{
    if (m_phase != Phase::Positioning && m_phase != Phase::Sweep)
        return;
    std::vector<std::int64_t> &marks = m_phase == Phase::Positioning ? m_positionMarks : m_sweepMarks;
    marks.push_back(m_table->MarkerTick());
    if (markersLost())
        return;
    if (m_table->StepCount() < m_target) {
        if (m_phase == Phase::Sweep && m_kind != Kind::Step)
            sendProgress();
        return;
    }
    if (m_phase == Phase::Positioning) {
        m_table->SendStopPulse();
        atStart();
    } else {
        sweepCovered();
    }
}

bool TMeasurementRun::markersLost()
{
    if (m_table->LostMarkers() == 0)
        return false;
    // The table turned further than the markers counted: the levels cannot
    // be put at their angles.
    fail(m_kind == Kind::Measurement
             ? QStringLiteral("stolik minął znaczniki kąta, których program nie policzył (utracone znaczniki: %1); "
                              "skróć czas nieczułości na sygnał markujący (Opcje) tak, aby razem z 50 ms był "
                              "krótszy od czasu obrotu stolika o 10°")
                   .arg(m_table->LostMarkers())
             : QString(),
         true);
    return true;
}

bool TMeasurementRun::movedElsewhere()
{
    // Someone else (the controller's keys, another program on the bench)
    // turned the table the other way, sent it home or started it while it
    // stood at the start angle: the markers still come evenly, but not at
    // the angles counted.
    const bool standing = m_phase == Phase::Pause || m_phase == Phase::SignalWait;
    if (nowMs() - (standing ? m_table->LastStopMs() : m_table->LastStartMs()) < kCommandShownMs)
        return false;
    int commanded = 2;
    if (standing)
        commanded = 3;
    else if (m_phase == Phase::Positioning)
        commanded = m_startAngle < 0 ? 1 : 2;
    else if (m_kind == Kind::Step)
        commanded = StepForward ? 2 : 1;
    const std::uint8_t state = m_table->ReadTableState();
    if ((state != 1 && state != 2 && state != 4) || state == commanded)
        return false;
    failMovedElsewhere();
    return true;
}

void TMeasurementRun::failMovedElsewhere()
{
    fail(m_kind == Kind::Measurement
             ? QStringLiteral("stolik obrócił się inaczej, niż program go prowadził (poruszył go inny program albo "
                              "sterownik); uruchom pomiar jeszcze raz")
             : QString(),
         true);
}

bool TMeasurementRun::tableStalled()
{
    const std::vector<std::int64_t> &marks = m_phase == Phase::Positioning ? m_positionMarks : m_sweepMarks;
    if (marks.empty())
        return false;
    const std::vector<std::int64_t> gaps = allGaps();
    // Before any marker: 10 degrees at the slowest table, after the dead time.
    const std::int64_t limit =
        gaps.empty() ? kSlowestTenDegreesMs + MarkUnsensitivityTime
                     : std::max<std::int64_t>(std::int64_t(kStalledGaps * double(lowerMedian(gaps))),
                                              MarkUnsensitivityTime + 2 * kTickMs);
    const std::int64_t since = nowMs() - marks.back();
    if (since <= limit || m_target <= m_table->StepCount())
        return false;
    const QLocale polish(QLocale::Polish);
    fail(m_kind == Kind::Measurement
             ? QStringLiteral("stolik stanął: od %1 s nie minął znacznika kąta; sprawdź stolik i jego sterownik")
                   .arg(polish.toString(double(since) / 1000.0, 'f', 1))
             : QString(),
         true);
    return true;
}

void TMeasurementRun::atStart()
{
    // A measurement does not sweep from an angle its positioning cannot
    // vouch for.
    if (m_kind == Kind::Measurement && !markersEven()) {
        fail(kUnevenMarkers, true);
        return;
    }
    m_phase = Phase::Pause;
    m_atStartSent = true;
    sendToPomiar(WM_ATSTART);
    if (m_kind == Kind::Measurement) {
        startSignalAndRecorder();
        if (m_phase != Phase::Pause)
            return; // it failed and ended the run
    }
    m_pause->start(kPauseMs);
}

void TMeasurementRun::startSignalAndRecorder()
{
    if (FrmMeter) {
        try {
            FrmMeter->OpenRecordFile();
        } catch (const EVornError &e) {
            // Whatever temp.raw is left on disk is not this sweep's, and
            // there is nothing to sweep for.
            m_recordError = e.Message();
            fail(QString());
            return;
        }
        m_record = FrmMeter->RecordFile();
        // The recording's failures are the run's while it lasts: the table
        // stops before the user is told.
        FrmMeter->OnRecordError = [this](const QString &message) {
            if (m_recordError.isEmpty())
                m_recordError = message;
            if (Running() && m_phase != Phase::Computation)
                fail(QString());
        };
        FrmMeter->StartRecorder();
    }
    if (UseInternalGenerator && FrmGenerator)
        FrmGenerator->StartGenerator();
    m_lossAtStart = lossCounters();
    // A device that would not start has shown why; the table, still at the
    // start angle, does not sweep for a recording that cannot be made.
    const bool recording = !FrmMeter || FrmMeter->Recorder->Active();
    const bool playing = !UseInternalGenerator || !FrmGenerator || FrmGenerator->GenOut->Active();
    if (!recording || !playing)
        fail(QString());
}

void TMeasurementRun::pauseOver()
{
    if (m_phase != Phase::Pause)
        return;
    if (m_kind == Kind::Measurement && (FrmMeter || FrmGenerator)) {
        m_phase = Phase::SignalWait;
        m_phaseBegan = nowMs();
        tick();
        return;
    }
    beginSweep();
}

bool TMeasurementRun::recordingSweep() const
{
    return m_kind == Kind::Measurement && FrmMeter && m_record;
}

void TMeasurementRun::beginSweep()
{
    sendToPomiar(WM_SCANSTART);
    if (m_kind == Kind::Measurement) {
        setStage(QStringLiteral("Pomiar"));
        setStatus(QStringLiteral("Nagrywanie do pliku: temp.raw"));
    }
    m_phase = Phase::Sweep;
    m_target = std::abs(m_stopAngle - m_startAngle) / 10;
    m_table->StartForward();
    m_sweepStartMs = m_table->LastStartMs();
    m_sweepMarks = {m_sweepStartMs};
    if (recordingSweep()) {
        // From the start command's edge on: the samples the capture took
        // before it are left out.
        FrmMeter->SetRecordWindow(m_sweepStartMs * 1000, std::numeric_limits<std::int64_t>::max());
        FrmMeter->Recording = true;
    }
    sendProgress();
    if (m_table->StepCount() >= m_target)
        sweepCovered();
}

void TMeasurementRun::sendProgress()
{
    const double tens = std::abs(m_stopAngle - m_startAngle) / 10.0;
    const int percent = tens > 0 ? int(std::nearbyint(m_table->StepCount() / tens * 100)) : 0;
    // The dialog's bar follows the message.
    sendToPomiar(WM_SCANPROGRESS, percent);
    m_progress = percent;
}

void TMeasurementRun::sweepCovered()
{
    m_table->StopTable();
    m_sweepStopMs = m_table->LastStopMs();
    Covered = true;
    if (recordingSweep() && FrmMeter->Recording) {
        // Up to the stop command's edge: the samples the capture takes
        // after it are left out.
        FrmMeter->SetRecordWindow(m_sweepStartMs * 1000, m_sweepStopMs * 1000);
        m_phase = Phase::Ending;
        return;
    }
    endSweep();
}

void TMeasurementRun::endSweep()
{
    if (m_kind == Kind::Measurement)
        endRecording();
    if (m_atStartSent)
        sendToPomiar(WM_SCANEND);
    // A marker missed or seen twice: the table is not where the count says,
    // whatever else the run reports.
    if (m_table && !markersEven())
        m_table->ForgetTableAngle();
    if (m_kind != Kind::Measurement) {
        finish(QString());
        return;
    }
    verdict();
}

TMeasurementRun::LossCounters TMeasurementRun::lossCounters() const
{
    LossCounters c;
    if (FrmMeter) {
        c.overruns = FrmMeter->Recorder->Overruns();
        c.dropped = FrmMeter->DroppedBuffers();
    }
    if (UseInternalGenerator && FrmGenerator)
        c.underruns = FrmGenerator->GenOut->Underruns();
    return c;
}

std::uint64_t TMeasurementRun::lostSinceCaptureBegan() const
{
    // A component started afresh counts from 0 again.
    const auto since = [](std::uint64_t now, std::uint64_t then) { return now >= then ? now - then : now; };
    const LossCounters now = lossCounters();
    return since(now.overruns, m_lossAtStart.overruns) + since(now.underruns, m_lossAtStart.underruns)
           + since(now.dropped, m_lossAtStart.dropped);
}

// While recording: the status says as soon as buffers go missing.
void TMeasurementRun::showLosses()
{
    const std::uint64_t lost = lostSinceCaptureBegan();
    if (lost != m_lostBuffers) {
        m_lostBuffers = lost;
        setStatus(QStringLiteral("Nagrywanie do pliku: temp.raw (utracone bufory: %1)").arg(lost));
    }
}

void TMeasurementRun::endRecording()
{
    // Counted before the components stop: a stop drops what they still hold.
    if (FrmMeter && FrmMeter->Recording)
        showLosses();
    if (UseInternalGenerator && FrmGenerator && !FrmGenerator->GenOut->Active())
        m_signalMissing = true;
    if (FrmMeter) {
        FrmMeter->Recording = false;
        FrmMeter->StopRecorder();
        FrmMeter->OnRecordError = nullptr;
    }
    if (FrmGenerator)
        FrmGenerator->StopGenerator();
    if (FrmMeter && FrmMeter->RecordFileOpen()) {
        try {
            FrmMeter->CloseRecordFile();
        } catch (const EVornError &e) {
            // What the file holds is not known: the table has stopped already.
            if (m_recordError.isEmpty())
                m_recordError = e.Message();
        }
    }
}

std::vector<std::int64_t> TMeasurementRun::allGaps() const
{
    // While positioning too: its markers say where the sweep begins.
    std::vector<std::int64_t> gaps;
    appendGaps(m_positionMarks, gaps);
    appendGaps(m_sweepMarks, gaps);
    return gaps;
}

bool TMeasurementRun::markersEven() const
{
    return evenGaps(allGaps());
}

QString TMeasurementRun::recordingFault()
{
    if (m_lostBuffers > 0)
        return QStringLiteral("Pomiar nie został wykonany (utracone bufory: %1)").arg(m_lostBuffers);
    if (m_signalMissing)
        return notMade(QStringLiteral("generator nie grał podczas obrotu"));
    if (!markersEven())
        return notMade(kUnevenMarkers);
    // The recording holds what the capture took between the sweep's start
    // and stop commands. More than a buffer off, and its blocks are not the
    // sweep's angles.
    if (FrmMeter && m_record && m_sweepStopMs >= 0) {
        const double rate = bytesPerSecond(*FrmMeter->Recorder);
        const double recorded = double(m_record->Size()) / rate;
        const double swept = double(m_sweepStopMs - m_sweepStartMs) / 1000.0;
        const double tolerance = FrmMeter->Recorder->BufferSize() / rate + kLengthSlackMs / 1000.0;
        if (std::fabs(recorded - swept) > tolerance) {
            const QLocale polish(QLocale::Polish);
            return notMade(QStringLiteral("nagranie trwa %1 s, obrót %2 s")
                               .arg(polish.toString(recorded, 'f', 2), polish.toString(swept, 'f', 2)));
        }
    }
    return QString();
}

void TMeasurementRun::verdict()
{
    if (!m_recordError.isEmpty()) {
        ErrorText = m_recordError;
        finish(kNotMade);
        return;
    }
    const QString fault = recordingFault();
    if (!fault.isEmpty()) {
        finish(fault);
        return;
    }
    // The recording is read through its own descriptor, whatever its name
    // leads to now; the user is told when the working folder has gone.
    if (m_record && !QFileInfo(workingFolder()).isDir())
        WarningText = QStringLiteral("Katalog roboczy \"%1\" został usunięty podczas pomiaru: nagranie nie "
                                     "zostało zachowane na dysku. Charakterystykę wyznaczono z nagrania, które "
                                     "program zapisał, zanim katalog zniknął.")
                          .arg(QDir::toNativeSeparators(workingFolder()));
    if (m_record)
        startComputation(m_record->ReadDescriptor(), m_record->Path());
    else
        startComputation(-1, RecordFilePath());
}

bool TMeasurementRun::Recompute()
{
    if (s_active || Running() || !m_table)
        return false;
    if (m_phase == Phase::Ready) {
        // Over the angles the turntable window sweeps now.
        m_startAngle = m_table->GetStartAngle();
        m_stopAngle = m_table->GetStopAngle();
    }
    ErrorText.clear();
    WarningText.clear();
    Cancelled = false;
    if (m_record) {
        s_active = this;
        m_recomputing = true;
        startComputation(m_record->ReadDescriptor(), m_record->Path());
        return true;
    }
    const QString path = RecordFilePath();
    openOwnRecording(path);
    s_active = this;
    m_recomputing = true;
    startComputation(m_ownFd, path);
    return true;
}

void TMeasurementRun::openOwnRecording(const QString &path)
{
    if (m_ownFd >= 0)
        ::close(m_ownFd);
    m_ownFd = -1;
    m_ownFd = OpenRecording(path);
}

void TMeasurementRun::startComputation(int fd, const QString &name)
{
    m_phase = Phase::Computation;
    setStatus(QStringLiteral("Wyznaczenie charakterystyki..."));
    ClippedSamples = 0;
    try {
        if (fd < 0) {
            // No recording of this run (no level meter): the file on disk.
            openOwnRecording(name);
            fd = m_ownFd;
        }
        m_reader = std::make_unique<TDirectivityReader>(fd, name, RMSBuffNumber, m_startAngle, m_stopAngle);
    } catch (const EVornError &e) {
        ErrorText = e.Message();
        finish(kNotMade);
        return;
    }
    m_slice->start();
}

void TMeasurementRun::computeSlice()
{
    if (m_phase != Phase::Computation || !m_reader)
        return;
    bool more = true;
    try {
        for (int i = 0; i < kStepsPerSlice && more && !Cancelled; ++i)
            more = m_reader->Step();
    } catch (const EVornError &e) {
        m_slice->stop();
        ErrorText = e.Message();
        finish(kNotMade);
        return;
    }
    if (Cancelled) {
        m_slice->stop();
        finish(QString());
        return;
    }
    if (m_progress != m_reader->Position()) {
        m_progress = m_reader->Position();
        emit Changed();
    }
    if (more)
        return;
    m_slice->stop();
    makeSeries();
}

void TMeasurementRun::makeSeries()
{
    const TDirectivity d = m_reader->Result();
    m_reader.reset();
    if (Graph) {
        ClippedSamples = d.ClippedSamples;
        Graph->AutoRedraw = false;
        TSeries *S = Graph->Series(Graph->MaxID() + 1);
        S->Name = SeriesName;
        S->SetColor(SeriesColor);
        for (std::size_t i = 0; i < d.Levels.size(); ++i)
            S->Add(d.Angles[i], d.Levels[i]);
        if (d.RefLevel != 0.0)
            S->ShiftLevels(-d.RefLevel);
        Graph->AutoRedraw = true;
        Graph->Redraw();
    }
    QString outcome = QStringLiteral("Gotowe...");
    if (ClippedSamples > 0) {
        // A clipped recording still makes its series, but the user is told
        // where it cannot be missed.
        outcome = QStringLiteral("%1 (przesterowane próbki: %2)").arg(outcome).arg(ClippedSamples);
        const QString clip =
            QStringLiteral("Nagranie było przesterowane: %1 próbek osiągnęło pełną skalę, więc poziomy w tych "
                           "miejscach charakterystyki są zaniżone. Zmniejsz amplitudę sygnału generatora albo "
                           "poziom wejścia karty dźwiękowej (Mikser) i zmierz jeszcze raz.")
                .arg(ClippedSamples);
        WarningText = WarningText.isEmpty() ? clip : WarningText + QStringLiteral("\n\n") + clip;
    }
    finish(outcome);
}

void TMeasurementRun::Stop()
{
    if (!Running())
        return;
    if (m_phase == Phase::Computation) {
        // A recomputation ends by itself; a measurement's is cancelled.
        if (!m_recomputing)
            Cancelled = true;
        return;
    }
    Cancelled = true;
    fail(QString());
}

void TMeasurementRun::TablePortLost()
{
    if (!Running() || m_phase == Phase::Computation)
        return;
    fail(QStringLiteral("utracono dostęp do portu równoległego LPT%1; jeśli stolik nadal się obraca, wyłącz go "
                        "ręcznie")
             .arg(LPTNumber),
         true);
}

void TMeasurementRun::TableGone()
{
    if (!Running())
        return;
    Cancelled = true;
    fail(QString());
    m_table = nullptr;
}

void TMeasurementRun::fail(const QString &reason, bool markerFault)
{
    if (!Running())
        return;
    if (m_phase == Phase::Computation) {
        m_slice->stop();
        finish(reason.isEmpty() ? kNotMade : notMade(reason));
        return;
    }
    m_pause->stop();
    if (m_table) {
        m_table->StopTable();
        if (markerFault)
            m_table->ForgetTableAngle();
    }
    if (m_kind == Kind::Measurement)
        endRecording();
    // Once the table stood at the start angle, the end of the sweep follows.
    if (m_atStartSent)
        sendToPomiar(WM_SCANEND);
    if (m_kind == Kind::Measurement && !Cancelled && ErrorText.isEmpty() && !m_recordError.isEmpty())
        ErrorText = m_recordError;
    Covered = false;
    finish(reason.isEmpty() ? kNotMade : notMade(reason));
}

void TMeasurementRun::finish(const QString &outcome)
{
    m_tick->stop();
    m_pause->stop();
    m_slice->stop();
    m_phase = Phase::Done;
    m_recomputing = false;
    if (m_ownFd >= 0) {
        ::close(m_ownFd);
        m_ownFd = -1;
    }
    if (s_active == this)
        s_active = nullptr;
    if (m_table)
        m_table->DetachRun(this);
    if (FrmMeter && m_kind == Kind::Measurement)
        FrmMeter->OnRecordError = nullptr;
    if (!outcome.isEmpty())
        m_status = outcome;
    emit Changed();
    emit Finished();
}
