#pragma once
// The level meter tool window "Wskaźnik wysterowania": captures the input,
// shows its level on the needle meter with a clip lamp and, while Recording
// is set, appends every captured buffer to the raw recording file temp.raw
// in the temporary folder. The measurement run drives the recording through
// OpenRecordFile, StartRecorder, StopRecorder, CloseRecordFile and Recording.

#include "base/AtomicWrite.h"

#include <QStringList>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

class QFrame;
class QKeyEvent;
class QLabel;
class QTimer;
class QToolButton;
class TAudioIn;
class TMnLed;
class TMnVUMeter;
class TRxSpinEdit;

// The path of the raw recording file in TempDir.
QString RecordFilePath();

// Makes the program's own working folder when it is missing (a folder the
// user chose is theirs to provide); false with the reason otherwise.
bool PrepareWorkingFolder(QString *Reason);

// One recording file: written through the descriptor it was created with,
// read back through a second one opened on the same file (checked to be the
// same file), which stays open for as long as anyone holds this. So a
// recording is read as this program wrote it, whatever its name leads to
// later (another file renamed over it, its folder removed).
class TRecordFile {
public:
    ~TRecordFile();
    TRecordFile(const TRecordFile &) = delete;
    TRecordFile &operator=(const TRecordFile &) = delete;

    // Created empty and private (base/PrivateFiles.h); nullptr with the reason.
    static std::shared_ptr<TRecordFile> Create(const QString &Path, QString *Reason);

    QString Path() const { return m_path; }
    bool WriteOpen() const { return m_write.isOpen(); }
    // Appends whole or not at all (the file keeps its length on a failure).
    bool Append(const char *Data, qint64 Size, QString *Reason) { return m_write.append(Data, Size, Reason); }
    // Synced and closed for writing; the reading descriptor stays.
    bool CloseForWriting(QString *Reason) { return m_write.close(Reason); }
    // For reading from offset 0 (pread): never closed before this is freed.
    int ReadDescriptor() const { return m_readFd; }
    // Bytes written so far.
    qint64 Size() const { return m_write.size(); }

private:
    TRecordFile() = default;
    QString m_path;
    AppendFile m_write;
    int m_readFd = -1;
};

// The desktop's volume controls, in the order they are tried: each entry is
// a program and its arguments.
QList<QStringList> VolumeControlCommands();

class TFrmMeter : public QWidget {
    Q_OBJECT
public:
    explicit TFrmMeter(QWidget *parent = nullptr);
    ~TFrmMeter() override;

    // Creates temp.raw empty and private to the user (an open one is closed
    // first; the program's own folder is made when missing); EInOutError
    // when it cannot be created, or when a link, something other than a
    // regular file or another user's file has its name (that is left alone).
    void OpenRecordFile();
    // EInOutError when the file is not open or cannot be closed.
    void CloseRecordFile();
    bool RecordFileOpen() const;
    // The recording of the last OpenRecordFile (nullptr before one), open
    // for reading while it is held.
    std::shared_ptr<TRecordFile> RecordFile() const { return m_recordFile; }

    // Which captured samples go into the file while Recording is set: those
    // the capture took from FromUs on and before UntilUs (steady clock,
    // microseconds, see TAudioIn::CapturedUntilUs), so that the recording
    // begins and ends with the table's commands, not with a capture buffer.
    // Set afresh by OpenRecordFile to everything.
    void SetRecordWindow(std::int64_t FromUs, std::int64_t UntilUs);
    // Whether a buffer captured at or past UntilUs has come: the window's
    // last samples are in the file.
    bool RecordWindowFilled() const { return m_windowFilled; }
    // Starts capture unless the capture component is active; a failed start
    // is shown in a message box.
    void StartRecorder();
    // Stops capture gracefully if it runs; the needle drops at once.
    void StopRecorder();

    // Append captured buffers to the recording file.
    bool Recording = false;

    // When set, a recording failure is handed to it instead of shown (after
    // the capture callback has returned): a measurement stops the table
    // before it tells the user.
    std::function<void(const QString &Message)> OnRecordError;

    // Buffers captured while Recording that the file did not get (it was
    // not open, or a write failed), since the program started.
    std::uint64_t DroppedBuffers() const { return m_droppedBuffers; }

    TMnVUMeter *dBMeter;
    TMnLed *Led;
    TMnLed *ledClip;
    QToolButton *btnStart;
    QToolButton *SpeedButton1;
    QFrame *pnlHidden;
    QToolButton *btnRec;
    TRxSpinEdit *RxSpinEdit1;
    TAudioIn *Recorder;
    QTimer *Timer1;

protected:
    bool event(QEvent *event) override;

private:
    void FormCreate();
    void FormKeyPress(QChar Key);
    void btnStartClick();
    void btnRecClick();
    void SpeedButton1Click();
    void RecorderStart();
    void RecorderStop();
    bool RecorderBufferFilled(const char *Buffer, int Size);
    void WMBufferFilled();
    void dBMeterClip();
    void Timer1Timer();
    void RxSpinEdit1Change();
    void appendToRecordFile(const char *Buffer, int Size);
    // The part of a captured buffer inside the record window.
    void appendWindowed(const char *Buffer, int Size);
    // Shows a recording failure once per recording file, after the capture
    // callback has returned.
    void reportRecordError(const QString &message);

    int m_accessWordPos = 0;
    int m_clipTicks = 0;
    // Copy of the last captured buffer for the meter; exists from
    // StartRecorder until the capture device has closed.
    std::vector<char> m_sampleBuffer;
    std::shared_ptr<TRecordFile> m_recordFile;
    std::int64_t m_recordFromUs = std::numeric_limits<std::int64_t>::min();
    std::int64_t m_recordUntilUs = std::numeric_limits<std::int64_t>::max();
    bool m_windowFilled = false;
    bool m_recordErrorShown = false;
    std::uint64_t m_droppedBuffers = 0;
};

extern TFrmMeter *FrmMeter;
