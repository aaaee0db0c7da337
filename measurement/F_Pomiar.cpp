#include "measurement/F_Pomiar.h"

#include "base/Error.h"
#include "base/ProgramSettings.h"
#include "chart/PolarGraph.h"
#include "widgets/U_VrkUtils.h"
#include "measurement/F_StolikKontrol.h"
#include "measurement/U_Kierunkowosc.h"
#include "platform/audio/AudioIO.h"
#include "signal/F_Generator.h"
#include "signal/F_Meter.h"
#include "widgets/VornMessages.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryFile>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

TFrmPomiar *FrmPomiar = nullptr;

namespace {

// How far the recording's length may stray from the sweep's beyond a
// capture buffer: the window's delay in taking buffers varies by this much
// on a busy machine.
constexpr qint64 kLengthSlackMs = 150;

// Longest wait for a generator that has opened its device but plays nothing yet.
constexpr int kSignalWaitMs = 3000;
// Beyond a capture buffer, how long the signal plays before recording
// begins: the sound's way to the microphone and the first block.
constexpr qint64 kSignalSettleMs = 50;

double bytesPerSecond(const TAudioIn &in)
{
    return double(in.Quantization() <= 8 ? 1 : 2) * std::max(1, in.FrameRate());
}

// One pass of a wait, never asleep longer than a poll of the turntable.
void pumpOnce()
{
    QTimer wake;
    wake.setSingleShot(true);
    wake.start(50);
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

// Marks a handler as running for as long as it does, errors included.
class RunScope {
public:
    explicit RunScope(bool &flag) : m_flag(flag), m_old(flag) { m_flag = true; }
    ~RunScope() { m_flag = m_old; }
    RunScope(const RunScope &) = delete;
    RunScope &operator=(const RunScope &) = delete;

private:
    bool &m_flag;
    bool m_old;
};

} // namespace

QString MeasurementRefusal(int StartAngle, int StopAngle)
{
    if (StartAngle >= StopAngle)
        return QStringLiteral("Nieprawidłowy przedział");
    const QString folder = QFileInfo(RecordFilePath()).absolutePath();
    QString reason;
    if (!PrepareWorkingFolder(&reason))
        return QStringLiteral("Nie można zapisywać w katalogu roboczym \"%1\": %2")
            .arg(QDir::toNativeSeparators(folder), reason);
    if (!QFileInfo(folder).isDir())
        return QStringLiteral("Katalog roboczy \"%1\" nie istnieje.").arg(QDir::toNativeSeparators(folder));
    // Tried, not judged from the permission bits: a read-only mount or a
    // full inode table shows only when a file is made.
    QTemporaryFile probe(folder + QStringLiteral("/.vorn-XXXXXX"));
    if (!probe.open())
        return QStringLiteral("Nie można zapisywać w katalogu roboczym \"%1\": %2")
            .arg(QDir::toNativeSeparators(folder), probe.errorString());
    return QString();
}

TFrmPomiar::TFrmPomiar(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Pomiar"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);

    GroupBox1 = new QGroupBox(this);
    QFont bold = GroupBox1->font();
    bold.setBold(true);
    GroupBox1->setFont(bold);
    lblStatusTyp = new QLabel(QStringLiteral("Status:"), GroupBox1);
    lblStatus = new QLabel(GroupBox1);
    ProgressBar1 = new QProgressBar(GroupBox1);
    ProgressBar1->setRange(0, 100);
    for (QWidget *w : {static_cast<QWidget *>(lblStatusTyp), static_cast<QWidget *>(lblStatus),
                       static_cast<QWidget *>(ProgressBar1)}) {
        QFont f = w->font();
        f.setBold(false);
        w->setFont(f);
    }
    lblStatus->setMinimumWidth(260);
    auto *statusRow = new QHBoxLayout;
    statusRow->addWidget(lblStatusTyp);
    statusRow->addWidget(lblStatus, 1);
    auto *groupLayout = new QVBoxLayout(GroupBox1);
    groupLayout->addLayout(statusRow);
    groupLayout->addWidget(ProgressBar1);

    BitBtn1 = new QPushButton(QStringLiteral("Start"), this);
    BitBtn2 = new QPushButton(QStringLiteral("Zamknij"), this);
    btnExtra = new QToolButton(this);
    btnExtra->setText(QStringLiteral("+"));
    btnExtra->hide();
    BitBtn1->setAutoDefault(false);
    BitBtn2->setAutoDefault(false);

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(btnExtra);
    buttons->addStretch(1);
    buttons->addWidget(BitBtn1);
    buttons->addWidget(BitBtn2);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(GroupBox1);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    connect(BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(); });
    connect(BitBtn2, &QPushButton::clicked, this, [this] { BitBtn2Click(); });
    connect(btnExtra, &QToolButton::clicked, this, [this] { btnExtraClick(); });

    FormCreate();
}

TFrmPomiar::~TFrmPomiar()
{
    if (FrmPomiar == this)
        FrmPomiar = nullptr;
}

void TFrmPomiar::FormCreate()
{
    Cancelled = false;
    Idle = true;
    UseInternalGenerator = true;
    ProgressBar1->setValue(0);
    SetStage(QString());
    SetStatus(QString());
}

void TFrmPomiar::SetStage(const QString &Text)
{
    GroupBox1->setTitle(Text);
}

void TFrmPomiar::SetStatus(const QString &Text)
{
    lblStatus->setText(Text);
}

void TFrmPomiar::BitBtn1Click()
{
    RunMeasurement();
}

void TFrmPomiar::BitBtn2Click()
{
    if (Idle) {
        if (m_inRun)
            m_closePending = true; // "+" computes: it ends first
        else
            QDialog::reject();
        return;
    }
    Cancelled = true;
    if (FrmStolikKontrol)
        FrmStolikKontrol->StopTable();
}

void TFrmPomiar::reject()
{
    // Idle is false after a run that an error left: the box still closes.
    if (m_inRun)
        BitBtn2Click();
    else
        QDialog::reject();
}

void TFrmPomiar::closeEvent(QCloseEvent *e)
{
    if (m_inRun) {
        e->ignore();
        BitBtn2Click();
        return;
    }
    QDialog::closeEvent(e);
}

void TFrmPomiar::GoHome()
{
    FrmStolikKontrol->ResetTable();
    SetStage(QStringLiteral("Ustawienia początkowe"));
    SetStatus(QStringLiteral("Powrót stolika do pozycji 0° ..."));
    while (FrmStolikKontrol->ReadTableState() == 4 && !Cancelled)
        pumpOnce();
}

void TFrmPomiar::RunMeasurement()
{
    if (m_inRun || !FrmStolikKontrol)
        return;
    RunScope scope(m_inRun);
    // Refused before the table moves at all.
    const QString refusal =
        MeasurementRefusal(FrmStolikKontrol->GetStartAngle(), FrmStolikKontrol->GetStopAngle());
    if (!refusal.isEmpty()) {
        QMessageBox::critical(this, QStringLiteral("Vorn"), refusal);
        finishRun(false, QStringLiteral("Pomiar nie został wykonany"));
        return;
    }
    Idle = false;
    m_recordError.clear();
    m_lostBuffers = 0;
    m_signalMissing = false;
    m_recordingMs = -1;
    m_recordingClock.invalidate();
    m_markerTicks.clear();
    // The recording's failures are the run's while it lasts.
    if (FrmMeter)
        FrmMeter->OnRecordError = [this](const QString &message) { recordingFailed(message); };
    const auto handBack = qScopeGuard([] {
        if (FrmMeter)
            FrmMeter->OnRecordError = nullptr;
    });
    GoHome();
    // A sweep stopped short (cancelled, the port lost, the recording failed)
    // does not cover the angles the levels would be spread over, a recording
    // file that could not be created holds an older sweep, and lost buffers
    // put holes in the recording (every later level lands at the wrong
    // angle) or silence in what the microphone heard, and so do a signal
    // that was not playing, a missed marker and a recording whose length is
    // not the sweep's: in each case no series is made from the file.
    bool swept = false;
    if (!Cancelled) {
        SetStatus(QStringLiteral("Przygotowanie do pomiaru..."));
        swept = FrmStolikKontrol->RunRange() && m_recordError.isEmpty();
    }
    if (!m_recordError.isEmpty())
        QMessageBox::critical(this, QStringLiteral("Vorn"), m_recordError);
    const QString fault = swept ? recordingFault() : QStringLiteral("Pomiar nie został wykonany");
    finishRun(fault.isEmpty(), fault.isEmpty() ? QStringLiteral("Gotowe...") : fault);
}

void TFrmPomiar::btnExtraClick()
{
    if (m_inRun)
        return;
    RunScope scope(m_inRun);
    finishRun(true, QStringLiteral("Gotowe..."));
}

void TFrmPomiar::finishRun(bool Compute, const QString &Outcome)
{
    SetStatus(QStringLiteral("Wyznaczenie charakterystyki..."));
    ClippedSamples = 0;
    if (!Cancelled && Compute)
        ComputeCharacteristic();
    // A clipped recording still makes its series, but the user is told.
    if (!Cancelled)
        SetStatus(Compute && ClippedSamples > 0
                      ? QStringLiteral("%1 (przesterowane próbki: %2)").arg(Outcome).arg(ClippedSamples)
                      : Outcome);
    ProgressBar1->hide();
    BitBtn1->setEnabled(false);
    Idle = true;
    if (Cancelled || m_closePending) {
        m_closePending = false;
        // Once the handler has returned, as a modal result would.
        QTimer::singleShot(0, this, [this] { QDialog::reject(); });
    }
}

void TFrmPomiar::recordingFailed(const QString &Message)
{
    if (m_recordError.isEmpty())
        m_recordError = Message;
    if (FrmStolikKontrol)
        FrmStolikKontrol->StopTable();
}

void TFrmPomiar::ComputeCharacteristic()
{
    const int start = FrmStolikKontrol ? FrmStolikKontrol->GetStartAngle() : 0;
    const int stop = FrmStolikKontrol ? FrmStolikKontrol->GetStopAngle() : 360;
    const TDirectivity d = ComputeDirectivity(
        RecordFilePath(), RMSBuffNumber, start, stop, &Cancelled,
        PumpingProgress([this](int position) { ProgressBar1->setValue(position); }));
    if (d.Cancelled || !Graph)
        return;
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

void TFrmPomiar::StartSignalAndRecorder()
{
    if (FrmMeter) {
        try {
            FrmMeter->OpenRecordFile();
        } catch (const EVornError &e) {
            // Whatever temp.raw is left on disk is not this sweep's, and
            // there is nothing to sweep for.
            recordingFailed(e.Message());
            return;
        }
        FrmMeter->StartRecorder();
    }
    if (UseInternalGenerator && FrmGenerator)
        FrmGenerator->StartGenerator();
    m_lossAtStart = lossCounters();
    // A device that would not start has shown why; the table, still at the
    // start angle, does not sweep for a recording that cannot be made.
    const bool recording = !FrmMeter || FrmMeter->Recorder->Active();
    const bool playing = !UseInternalGenerator || !FrmGenerator || FrmGenerator->GenOut->Active();
    if ((!recording || !playing) && FrmStolikKontrol)
        FrmStolikKontrol->StopTable();
}

void TFrmPomiar::BeginRecording()
{
    SetStage(QStringLiteral("Pomiar"));
    SetStatus(QStringLiteral("Nagrywanie do pliku: temp.raw"));
    waitForSteadySignal();
    m_markerTicks.clear();
    m_recordingClock.start();
    if (FrmMeter)
        FrmMeter->Recording = true;
}

void TFrmPomiar::waitForSteadySignal()
{
    // The chart's 0 dB is the recording's first block, a few milliseconds
    // long: it must hold the signal as it plays on. A capture left behind
    // by a stalled window would hand over sound from before the sweep, and
    // a generator that began late (a device slow to start) none at all.
    // The capture catches up while events are handled; one of its buffers
    // is the longest it can take. The signal must have played as long
    // again before recording begins.
    const qint64 bufferMs = FrmMeter && FrmMeter->Recorder->Active()
                                ? qint64(std::ceil(FrmMeter->Recorder->BufferSize() * 1000.0
                                                   / bytesPerSecond(*FrmMeter->Recorder)))
                                : 0;
    const TAudioOut *out = UseInternalGenerator && FrmGenerator ? FrmGenerator->GenOut : nullptr;
    const auto playing = [out, bufferMs] { return out && out->PlayingForMs() >= bufferMs + kSignalSettleMs; };
    QElapsedTimer waited;
    waited.start();
    while (!Cancelled && waited.elapsed() < kSignalWaitMs) {
        const bool signalReady = !out || !out->Active() || playing();
        if (signalReady && waited.elapsed() >= bufferMs)
            break;
        pumpOnce();
    }
    // A generator that failed to start has said so; it does not play either.
    m_signalMissing = out && !playing();
}

TFrmPomiar::LossCounters TFrmPomiar::lossCounters() const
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

std::uint64_t TFrmPomiar::lostSinceCaptureBegan() const
{
    // A component started afresh counts from 0 again.
    const auto since = [](std::uint64_t now, std::uint64_t then) { return now >= then ? now - then : now; };
    const LossCounters now = lossCounters();
    return since(now.overruns, m_lossAtStart.overruns) + since(now.underruns, m_lossAtStart.underruns)
           + since(now.dropped, m_lossAtStart.dropped);
}

// While recording: the status says as soon as buffers go missing.
void TFrmPomiar::showLosses()
{
    const std::uint64_t lost = lostSinceCaptureBegan();
    if (lost != m_lostBuffers) {
        m_lostBuffers = lost;
        SetStatus(QStringLiteral("Nagrywanie do pliku: temp.raw (utracone bufory: %1)").arg(lost));
    }
}

void TFrmPomiar::noteMarker()
{
    if (!m_recordingClock.isValid() || m_recordingMs >= 0 || !FrmStolikKontrol)
        return;
    const std::uint32_t tick = FrmStolikKontrol->MarkerTick();
    if (m_markerTicks.empty() || tick != m_markerTicks.back())
        m_markerTicks.push_back(tick);
}

void TFrmPomiar::EndRecording()
{
    // Counted before the components stop: a stop drops what they still hold.
    if (FrmMeter && FrmMeter->Recording)
        showLosses();
    if (m_recordingClock.isValid() && m_recordingMs < 0)
        m_recordingMs = m_recordingClock.elapsed();
    if (UseInternalGenerator && FrmGenerator && !FrmGenerator->GenOut->Active())
        m_signalMissing = true;
    if (FrmMeter) {
        FrmMeter->Recording = false;
        FrmMeter->StopRecorder();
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

QString TFrmPomiar::recordingFault() const
{
    const QString refused = QStringLiteral("Pomiar nie został wykonany: %1");
    if (m_lostBuffers > 0)
        return QStringLiteral("Pomiar nie został wykonany (utracone bufory: %1)").arg(m_lostBuffers);
    if (m_signalMissing)
        return refused.arg(QStringLiteral("generator nie grał podczas obrotu"));
    // The levels are spread evenly over the range, so the table must have
    // turned evenly: a marker the window was too busy to see stretches the
    // turn by ten degrees, one seen twice shortens it.
    std::vector<qint64> gaps;
    for (std::size_t i = 1; i < m_markerTicks.size(); ++i)
        gaps.push_back(std::int32_t(m_markerTicks[i] - m_markerTicks[i - 1]));
    if (gaps.size() >= 2) {
        std::vector<qint64> sorted = gaps;
        std::sort(sorted.begin(), sorted.end());
        // The lower median: with two gaps the shorter one, which a missed
        // marker does not lengthen.
        const qint64 typical = sorted[(sorted.size() - 1) / 2];
        for (const qint64 gap : gaps)
            if (2 * gap > 3 * typical || 2 * gap < typical)
                return refused.arg(QStringLiteral("nierówne odstępy znaczników kąta"));
    }
    // The recording holds the buffers captured while it ran; at the edges
    // it may gain or lose part of one. More than that, and its blocks are
    // not the sweep's angles.
    if (FrmMeter && m_recordingMs >= 0) {
        const double rate = bytesPerSecond(*FrmMeter->Recorder);
        const double recorded = double(QFileInfo(RecordFilePath()).size()) / rate;
        const double swept = double(m_recordingMs) / 1000.0;
        const double tolerance = FrmMeter->Recorder->BufferSize() / rate + kLengthSlackMs / 1000.0;
        if (std::fabs(recorded - swept) > tolerance) {
            const QLocale polish(QLocale::Polish);
            return refused.arg(QStringLiteral("nagranie trwa %1 s, obrót %2 s")
                                   .arg(polish.toString(recorded, 'f', 2), polish.toString(swept, 'f', 2)));
        }
    }
    return QString();
}

bool TFrmPomiar::event(QEvent *e)
{
    if (e->type() == WindowMessageEvent::eventType()) {
        const auto *m = static_cast<WindowMessageEvent *>(e);
        switch (m->Msg) {
        case WM_ATSTART: StartSignalAndRecorder(); return true;
        case WM_SCANSTART: BeginRecording(); return true;
        case WM_SCANPROGRESS:
            ProgressBar1->setValue(int(m->WParam));
            noteMarker();
            if (FrmMeter && FrmMeter->Recording)
                showLosses();
            return true;
        case WM_TABLEMARKER: noteMarker(); break;
        case WM_SCANEND: EndRecording(); return true;
        default: break;
        }
    }
    return QDialog::event(e);
}

void TFrmPomiar::keyPressEvent(QKeyEvent *e)
{
    for (const QChar c : e->text())
        FormKeyPress(c);
    QDialog::keyPressEvent(e);
}

void TFrmPomiar::FormKeyPress(QChar Key)
{
    if (MatchAccessWord(Key, AccessWord, AccessWordPos))
        btnExtra->setVisible(btnExtra->isHidden());
}
