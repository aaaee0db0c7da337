/*
 * Shows the captured input level on a needle meter and, while Recording is set, writes the
 * captured sound to a raw recording file. Each capture buffer is copied in the capture callback,
 * and a posted WM_BUFFERFILLED event then hands that copy to the meter from the event loop. The
 * part of each buffer that falls inside the record window is appended to a TRecordFile, which
 * keeps its own read descriptor so the recording can still be read back after the window lets go
 * of it. Write failures are counted and reported once per file, after the callback has returned.
 * The clip lamp goes dark after Timer1 has ticked kClipTicksToDark times since the last clip, and
 * a typed access word shows or hides the service panel.
 */
#include "signal/F_Meter.h"

#include "base/FileNames.h"
#include "base/InOutError.h"
#include "base/PrivateFiles.h"
#include "base/ProgramSettings.h"
#include "controls/MnLed.h"
#include "controls/MnVUMeter.h"
#include "widgets/ToolWindows.h"
#include "widgets/U_VrkUtils.h"
#include "platform/audio/AudioIO.h"
#include "widgets/RxSpinEdit.h"
#include "widgets/VornMessages.h"

#include <QCoreApplication>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

TFrmMeter *FrmMeter = nullptr;

namespace {

constexpr int kClientWidth = 177;
// Heights without and with the service panel; the panel takes the bottom 29 pixels of the taller
// one.
constexpr int kHeightPlain = 166;
constexpr int kHeightWithPanel = 204;
// With Timer1's 50 ms period, the lamp stays lit about 10 × 50 = 500 ms after the last clip.
constexpr int kClipTicksToDark = 10;

} // namespace

QString RecordFilePath()
{
    return TempDir + QStringLiteral("/temp.raw");
}

bool PrepareWorkingFolder(QString *Reason)
{
    // A private folder is made only when TempDir is the program's own cache folder; any other
    // TempDir is accepted as it is, without checks.
    return TempDir != ProgramCacheFolder() || makePrivateFolder(TempDir, Reason);
}

TRecordFile::~TRecordFile()
{
    if (m_readFd >= 0)
        ::close(m_readFd);
}

std::shared_ptr<TRecordFile> TRecordFile::Create(const QString &Path, QString *Reason)
{
    // The constructor is private, so std::make_shared cannot reach it and the object is made with
    // new inside this member.
    std::shared_ptr<TRecordFile> f(new TRecordFile);
    f->m_path = Path;
    if (!f->m_write.create(Path, Reason))
        return nullptr;
    // The name is opened once more for reading, and it must still be the
    // file just made: someone may have put another in its place meanwhile.
    f->m_readFd = ::open(EncodeFileName(Path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    struct stat written, read;
    // A failed open or fstat reports the errno text; freeing f closes the read descriptor if it
    // was opened.
    if (f->m_readFd < 0 || ::fstat(f->m_write.fd(), &written) < 0 || ::fstat(f->m_readFd, &read) < 0) {
        if (Reason)
            *Reason = SystemErrorText(errno);
        return nullptr;
    }
    // The same file means the same device and inode on both descriptors.
    if (written.st_dev != read.st_dev || written.st_ino != read.st_ino) {
        if (Reason)
            *Reason = QStringLiteral("inny plik zajął jego miejsce podczas tworzenia");
        return nullptr;
    }
    return f;
}

QList<QStringList> VolumeControlCommands()
{
    return {
        {QStringLiteral("pavucontrol")},
        {QStringLiteral("pavucontrol-qt")},
        {QStringLiteral("gnome-control-center"), QStringLiteral("sound")},
        {QStringLiteral("systemsettings"), QStringLiteral("kcm_pulseaudio")},
        {QStringLiteral("mate-volume-control")},
        {QStringLiteral("xfce4-mixer")},
        {QStringLiteral("x-terminal-emulator"), QStringLiteral("-e"), QStringLiteral("alsamixer")},
        {QStringLiteral("xterm"), QStringLiteral("-e"), QStringLiteral("alsamixer")},
    };
}

TFrmMeter::TFrmMeter(QWidget *parent)
    : QWidget(parent, ToolWindowFlags)
{
    KeepAsToolWindow(this);
    setWindowTitle(QStringLiteral("Wskaźnik wysterowania"));
    // Wider than designed where the title bar needs it for the whole caption;
    // the meter and the service panel span the width.
    const int clientWidth = std::max(kClientWidth, CaptionWidth(this));
    setFixedWidth(clientWidth);

    dBMeter = new TMnVUMeter(this);
    dBMeter->setGeometry(0, 0, clientWidth, 105);
    dBMeter->SetTitle(QStringLiteral("dB"));
    dBMeter->SetNeedleOffset(20);
    dBMeter->SetLogScale(true);
    dBMeter->SetDecay(0);

    Led = new TMnLed(this);
    Led->setGeometry(8, 116, 16, 8);

    ledClip = new TMnLed(this);
    ledClip->SetLedColor(TMnLed::lcRed);
    ledClip->setGeometry(8, 132, 16, 9);
    auto *lblClip = new QLabel(QStringLiteral("clip"), this);
    lblClip->move(5, 143);
    lblClip->adjustSize();

    btnStart = new QToolButton(this);
    btnStart->setText(QStringLiteral("Włącz"));
    btnStart->setGeometry(36, 112, 64, 26);

    SpeedButton1 = new QToolButton(this);
    SpeedButton1->setText(QStringLiteral("Mikser"));
    SpeedButton1->setGeometry(106, 112, 64, 26);

    pnlHidden = new QFrame(this);
    pnlHidden->setFrameShape(QFrame::Panel);
    pnlHidden->setFrameShadow(QFrame::Sunken);
    // The panel starts at y = 204 - 29 = 175, so it is only within the window at kHeightWithPanel.
    pnlHidden->setGeometry(0, kHeightWithPanel - 29, clientWidth, 29);
    pnlHidden->hide();

    btnRec = new QToolButton(pnlHidden);
    btnRec->setText(QStringLiteral("Rec"));
    // Latches down on a click, up on the next.
    btnRec->setCheckable(true);
    btnRec->setGeometry(4, 3, 40, 23);

    auto *lblDecay = new QLabel(QStringLiteral("decay"), pnlHidden);
    lblDecay->move(60, 7);
    lblDecay->adjustSize();

    RxSpinEdit1 = new TRxSpinEdit(pnlHidden);
    RxSpinEdit1->setGeometry(100, 3, 70, 23);
    RxSpinEdit1->SetMinValue(0);
    RxSpinEdit1->SetMaxValue(100);
    RxSpinEdit1->SetIncrement(1);
    RxSpinEdit1->SetValue(10);

    Recorder = new TAudioIn(this);

    Timer1 = new QTimer(this);
    Timer1->setInterval(50);

    FormCreate();

    // The handlers are attached after FormCreate and the spin edit's SetValue, so the setup values
    // fire none of them.
    dBMeter->OnClip = [this](TMnVUMeter *) { dBMeterClip(); };
    Recorder->OnStart = [this] { RecorderStart(); };
    Recorder->OnStop = [this] { RecorderStop(); };
    Recorder->OnBufferFilled = [this](const char *buffer, int size) { return RecorderBufferFilled(buffer, size); };
    RxSpinEdit1->OnChange = [this](TRxSpinEdit *) { RxSpinEdit1Change(); };
    connect(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
    connect(btnStart, &QToolButton::clicked, this, [this] { btnStartClick(); });
    connect(SpeedButton1, &QToolButton::clicked, this, [this] { SpeedButton1Click(); });
    connect(btnRec, &QToolButton::clicked, this, [this] { btnRecClick(); });

    // Every key typed in the window goes to FormKeyPress for the access word.
    new TKeyPreview(this, [this](QChar key) { FormKeyPress(key); });

    Timer1->start();
}

TFrmMeter::~TFrmMeter()
{
    // The component's callbacks reach into this window: silence them first.
    Recorder->OnBufferFilled = nullptr;
    Recorder->OnStart = nullptr;
    Recorder->OnStop = nullptr;
    // With the handlers cleared, this stop no longer reaches RecorderStop or the LEDs.
    if (Recorder->Active())
        Recorder->StopGracefully();
}

void TFrmMeter::FormCreate()
{
    setFixedHeight(kHeightPlain);
    Recording = false;
    dBMeter->SetDecay(9);
}

void TFrmMeter::OpenRecordFile()
{
    // A file still open from an earlier recording is let go: the new one
    // starts empty.
    QString reason;
    // Only this window's hold is released; anyone still holding the old file keeps its read
    // descriptor.
    m_recordFile.reset();
    SetRecordWindow(std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max());
    // When the folder cannot be prepared, reason holds PrepareWorkingFolder's explanation and
    // m_recordFile stays empty.
    if (PrepareWorkingFolder(&reason))
        m_recordFile = TRecordFile::Create(RecordFilePath(), &reason);
    if (!m_recordFile) {
        // The caller is told; the buffers that follow need not say it again.
        m_recordErrorShown = true;
        throw EInOutError(EInOutError::OpenFailed,
                          QStringLiteral("Nie można utworzyć pliku \"%1\": %2").arg(RecordFilePath(), reason));
    }
    // Cleared so the new file gets its own single error message.
    m_recordErrorShown = false;
}

void TFrmMeter::CloseRecordFile()
{
    // This also throws on a second close, since WriteOpen is false after CloseForWriting.
    if (!RecordFileOpen())
        throw EInOutError(EInOutError::WriteFailed,
                          QStringLiteral("Plik \"%1\" nie jest otwarty.").arg(RecordFilePath()));
    QString reason;
    if (!m_recordFile->CloseForWriting(&reason))
        throw EInOutError(EInOutError::WriteFailed,
                          QStringLiteral("Błąd zapisu pliku \"%1\": %2").arg(RecordFilePath(), reason));
}

bool TFrmMeter::RecordFileOpen() const
{
    return m_recordFile && m_recordFile->WriteOpen();
}

void TFrmMeter::SetRecordWindow(std::int64_t FromUs, std::int64_t UntilUs)
{
    m_recordFromUs = FromUs;
    m_recordUntilUs = UntilUs;
    // A new window is unfilled, so appendWindowed writes again.
    m_windowFilled = false;
}

void TFrmMeter::StartRecorder()
{
    if (Recorder->Active())
        return;
    // The meter's copy holds RecordBuffSize rounded down to even, with 512 bytes at least: for
    // example, 4097 gives 4096 and 300 gives 512.
    m_sampleBuffer.assign(static_cast<std::size_t>(std::max(512, RecordBuffSize & ~1)), 0);
    Recorder->SetWaveDevice(WaveINDevID);
    Recorder->SetBufferSize(RecordBuffSize);
    Recorder->SetFrameRate(InSampleRate);
    Recorder->SetQuantization(InQuant);
    dBMeter->SetBufferSize(RecordBuffSize);
    // Capture never ran, so the copy is freed here.
    if (!Recorder->Start()) {
        m_sampleBuffer.clear();
        m_sampleBuffer.shrink_to_fit();
        QMessageBox::critical(this, QStringLiteral("Vorn"), Recorder->ErrorMessage);
    }
}

void TFrmMeter::StopRecorder()
{
    if (Recorder->Active())
        Recorder->StopGracefully();
    dBMeter->Reset();
}

void TFrmMeter::btnStartClick()
{
    if (Recorder->Active())
        StopRecorder();
    else
        StartRecorder();
}

void TFrmMeter::btnRecClick()
{
    // The click has already toggled the button, so checked means recording was just asked for.
    if (btnRec->isChecked()) {
        Recording = true;
        try {
            OpenRecordFile();
        } catch (const EVornError &e) {
            // Nothing to record into: the toggle goes back up.
            Recording = false;
            btnRec->setChecked(false);
            QMessageBox::critical(this, QStringLiteral("Vorn"), e.Message());
            return;
        }
        // If capture is already running, it carries on, and the following buffers go into the new
        // file.
        StartRecorder();
    } else {
        Recording = false;
        // Recording is cleared before the stop and the close, so no further buffer is appended to
        // the closing file.
        StopRecorder();
        try {
            CloseRecordFile();
        } catch (const EVornError &e) {
            QMessageBox::critical(this, QStringLiteral("Vorn"), e.Message());
        }
    }
}

void TFrmMeter::SpeedButton1Click()
{
    // The first volume control that is installed and starts.
    QStringList tried;
    // Every command is listed in the warning, including those skipped as not installed.
    for (const QStringList &command : VolumeControlCommands()) {
        tried << command.join(QLatin1Char(' '));
        const QString program = QStandardPaths::findExecutable(command.front());
        // A terminal is no mixer without the mixer it is to run.
        const qsizetype run = command.indexOf(QStringLiteral("-e")) + 1;
        if (program.isEmpty() ||
            (run > 0 && run < command.size() && QStandardPaths::findExecutable(command.at(run)).isEmpty()))
            continue;
        // The resolved path is started, and mid(1) passes on only the arguments.
        if (QProcess::startDetached(program, command.mid(1)))
            return;
    }
    QMessageBox::warning(this, QStringLiteral("Vorn"),
                         QStringLiteral("Nie można uruchomić miksera. Próbowano programów:\n%1")
                             .arg(tried.join(QLatin1Char('\n'))));
}

void TFrmMeter::RecorderStart()
{
    Led->SetActive(true);
}

void TFrmMeter::RecorderStop()
{
    Led->SetActive(false);
    // Posted events still pending find the copy empty, and WMBufferFilled then draws nothing.
    m_sampleBuffer.clear();
    m_sampleBuffer.shrink_to_fit();
}

bool TFrmMeter::RecorderBufferFilled(const char *Buffer, int Size)
{
    // At most the copy's size is taken, and nothing when Size is negative: a Size of 8192 with a
    // copy of 4096 copies 4096 bytes.
    const std::size_t n = std::min(m_sampleBuffer.size(), static_cast<std::size_t>(std::max(0, Size)));
    if (n > 0)
        std::memcpy(m_sampleBuffer.data(), Buffer, n);
    // The meter is drawn after this callback has returned, from the copy.
    QCoreApplication::postEvent(this, new WindowMessageEvent(WM_BUFFERFILLED, 0, 0));
    if (Recording)
        appendWindowed(Buffer, Size);
    return true;
}

void TFrmMeter::appendWindowed(const char *Buffer, int Size)
{
    if (m_windowFilled)
        return;
    // The buffer's samples end when the capture took its last one.
    const int bytesPerSample = Recorder->Quantization() <= 8 ? 1 : 2;
    const std::int64_t samples = Size / bytesPerSample;
    const double usPerSample = 1e6 / std::max(1, Recorder->FrameRate());
    const std::int64_t endUs = Recorder->CapturedUntilUs();
    // At 44100 Hz, 4410 samples begin 4410 × 22.68 ≈ 100000 µs before endUs.
    const double beginUs = double(endUs) - double(samples) * usPerSample;
    const auto sampleAt = [&](std::int64_t us) {
        // The sentinels mean open ends: from the buffer's first sample, or up to its last.
        if (us == std::numeric_limits<std::int64_t>::min())
            return std::int64_t(0);
        if (us == std::numeric_limits<std::int64_t>::max())
            return samples;
        // Rounded to the nearest sample and kept inside the buffer: a time 50000 µs after beginUs
        // at 44100 Hz gives sample 2205.
        return std::clamp<std::int64_t>(std::llround((double(us) - beginUs) / usPerSample), 0, samples);
    };
    const std::int64_t from = sampleAt(m_recordFromUs), until = sampleAt(m_recordUntilUs);
    // This buffer still writes its part; later buffers are skipped.
    if (endUs >= m_recordUntilUs)
        m_windowFilled = true;
    if (until > from)
        appendToRecordFile(Buffer + from * bytesPerSample, int((until - from) * bytesPerSample));
}

void TFrmMeter::appendToRecordFile(const char *Buffer, int Size)
{
    if (Size <= 0)
        return;
    if (!RecordFileOpen()) {
        // A dropped buffer is counted for every call, while the message is shown only once.
        ++m_droppedBuffers;
        reportRecordError(QStringLiteral("Plik \"%1\" nie jest otwarty.").arg(RecordFilePath()));
        return;
    }
    // After a failure nothing more is written, so the file keeps only the
    // whole buffers written before it.
    if (m_recordErrorShown) {
        ++m_droppedBuffers;
        return;
    }
    QString reason;
    // Append writes all of it or nothing, so the file stays a whole number of successful appends.
    if (!m_recordFile->Append(Buffer, Size, &reason)) {
        ++m_droppedBuffers;
        reportRecordError(QStringLiteral("Błąd zapisu pliku \"%1\": %2").arg(RecordFilePath(), reason));
    }
}

void TFrmMeter::reportRecordError(const QString &message)
{
    if (m_recordErrorShown)
        return;
    m_recordErrorShown = true;
    // Not from inside the capture callback: the buffer goes back first.
    QPointer<TFrmMeter> self(this);
    // self turns null if the window is destroyed before the timer fires, and the message is then
    // dropped.
    QTimer::singleShot(0, this, [self, message] {
        if (!self)
            return;
        if (self->OnRecordError)
            self->OnRecordError(message);
        else
            QMessageBox::critical(self, QStringLiteral("Vorn"), message);
    });
}

bool TFrmMeter::event(QEvent *event)
{
    if (event->type() == WindowMessageEvent::eventType()) {
        const auto *message = static_cast<WindowMessageEvent *>(event);
        if (message->Msg == WM_BUFFERFILLED) {
            // The event is consumed here; other window messages go to QWidget.
            WMBufferFilled();
            return true;
        }
        // WM_SCANSTART and WM_SCANEND need nothing here.
    }
    return QWidget::event(event);
}

void TFrmMeter::WMBufferFilled()
{
    // The copy's size is given in bytes.
    if (!m_sampleBuffer.empty())
        dBMeter->ProcessBuffer(m_sampleBuffer.data(), m_sampleBuffer.size(), 400);
}

void TFrmMeter::dBMeterClip()
{
    // Restarting the count keeps the lamp lit for a full 10 ticks from this clip.
    m_clipTicks = 0;
    // A running timer keeps its period.
    if (!Timer1->isActive())
        Timer1->start();
    ledClip->SetActive(true);
}

void TFrmMeter::Timer1Timer()
{
    ++m_clipTicks;
    if (m_clipTicks >= kClipTicksToDark) {
        Timer1->stop();
        ledClip->SetActive(false);
    }
}

void TFrmMeter::RxSpinEdit1Change()
{
    // The meter's decay follows the field's whole value.
    dBMeter->SetDecay(static_cast<int>(RxSpinEdit1->AsInteger()));
}

void TFrmMeter::FormKeyPress(QChar Key)
{
    // m_accessWordPos tracks progress through AccessWord across key presses; a full match toggles
    // the panel.
    if (MatchAccessWord(Key, AccessWord, m_accessWordPos))
        pnlHidden->setVisible(!pnlHidden->isVisible());
    // isVisibleTo checks the panel's own flag, so the height is right even while the window itself
    // is hidden.
    setFixedHeight(pnlHidden->isVisibleTo(this) ? kHeightWithPanel : kHeightPlain);
}
