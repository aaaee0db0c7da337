/*
 * Exercises the level meter window, which captures from the fake card, shows each buffer on its VU
 * meter and, while Recording is set, appends whole buffers to the file at RecordFilePath() under
 * TempDir. Because the card captures on its own thread and the window handles buffers later, tests
 * grant buffers with allowCapture and then wait on the card's counters, on a wrapped
 * OnBufferFilled counter, or on the file's size. The hidden service panel holding the Rec button
 * appears only after the word tobrak is typed into the window. Folder and file tests cover
 * missing, read-only, foreign-owned and full locations, each expected to raise a single message
 * box. The last test checks how the mixer button searches PATH for a volume control.
 */
#include "signal/F_Meter.h"

#include "base/InOutError.h"
#include "base/PrivateFiles.h"

#include "base/ProgramSettings.h"
#include "controls/MnLed.h"
#include "controls/MnVUMeter.h"
#include "platform/audio/AudioIO.h"
#include "tests/signal/FakeAudio.h"
#include "tests/signal/ModalBoxes.h"
#include "tests/support/TestMain.h"
#include "tests/support/TinyDisk.h"
#include "widgets/RxSpinEdit.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QLineEdit>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <sys/stat.h>

using vorntest::FakeSoundCard;
using vorntest::ModalBoxes;

namespace {

// Size of the recording on disk right now; a missing file gives 0.
qint64 recordedSize()
{
    return QFileInfo(RecordFilePath()).size();
}

// A full-scale square pattern (+32767, -32768), little-endian.
QByteArray fullScale()
{
    // A captured buffer filled by repeating these 4 bytes has every sample at one of the two
    // extremes.
    return QByteArray("\xff\x7f\x00\x80", 4);
}

// Shows the window and presses "Rec" on its service panel, as a user would.
void pressRec(TFrmMeter &w)
{
    // The window must be shown and receive the keys itself. The access word reveals the panel so
    // that btnRec can be clicked.
    w.show();
    QTest::keyClicks(&w, QStringLiteral("tobrak"));
    QTest::mouseClick(w.btnRec, Qt::LeftButton);
}

} // namespace

// Counts the captured buffers the window has handled; the card counts them
// earlier, on its own thread.
std::shared_ptr<int> countHandledBuffers(TFrmMeter &w)
{
    // The counter is shared with the wrapper, so it lives as long as the handler stored in the
    // Recorder, even if the returned pointer is dropped. The previous handler still runs and its
    // result is passed on.
    auto handled = std::make_shared<int>(0);
    auto inner = w.Recorder->OnBufferFilled;
    w.Recorder->OnBufferFilled = [handled, inner](const char *buffer, int size) {
        ++*handled;
        return inner(buffer, size);
    };
    return handled;
}

class TestFrmMeter : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        // Every test starts with TempDir pointing at this object's temporary folder and no
        // recording left over from an earlier test. The capture settings are globals, reset here
        // to 44100 Hz, 16 bits and 8192-byte buffers.
        QVERIFY(m_temp.isValid());
        TempDir = m_temp.path();
        QFile::remove(RecordFilePath());
        InSampleRate = 44100;
        InQuant = 16;
        RecordBuffSize = 8192;
        WaveINDevID = 0;
    }

    void createdState()
    {
        FakeSoundCard card;
        TFrmMeter w;
        QCOMPARE(w.windowTitle(), QStringLiteral("Wskaźnik wysterowania"));
        // 166 is the height with the service panel hidden; showing the panel adds 38, giving the
        // 204 checked in accessWordTogglesThePanel.
        QCOMPARE(w.height(), 166);
        // Wider than designed where the caption needs it; the meter spans it.
        QVERIFY(w.width() >= 177);
        QCOMPARE(w.dBMeter->width(), w.width());
        QVERIFY(!w.Recording);
        QVERIFY(w.pnlHidden->isHidden());
        QCOMPARE(w.dBMeter->Decay(), 9);
        QCOMPARE(w.RxSpinEdit1->Text(), QStringLiteral("10"));
        // The clip timer runs from creation, at 50 ms per tick.
        QVERIFY(w.Timer1->isActive());
        QCOMPARE(w.Timer1->interval(), 50);
    }

    void captureShowsOnTheMeter()
    {
        FakeSoundCard card;
        card->capturePattern = fullScale();
        TFrmMeter w;
        w.show();
        // Start opens the capture device with two 8192-byte buffers, and the meter's buffer size
        // is set to match.
        QTest::mouseClick(w.btnStart, Qt::LeftButton);
        QTRY_VERIFY(w.Led->Active());
        const AudioFormat f = card->read(card->lastFormat);
        QCOMPARE(f.frameRate, 44100);
        QCOMPARE(f.bits, 16);
        QCOMPARE(f.bufferBytes, 8192);
        QCOMPARE(f.numBuffers, 2);
        QCOMPARE(w.dBMeter->BufferSize(), 8192);
        // One full-scale buffer drives the meter to FullScale and lights the clip lamp.
        card->allowCapture(1);
        QTRY_COMPARE(w.dBMeter->Position(), TMnVUMeter::FullScale);
        QVERIFY(w.ledClip->Active());
        // Not recording: no file.
        QVERIFY(!QFileInfo::exists(RecordFilePath()));
        w.StopRecorder();
        // Stopping resets the meter at once, but the lamp goes dark only when the stream has
        // ended, hence the wait.
        QCOMPARE(w.dBMeter->Position(), 0);
        QTRY_VERIFY(!w.Led->Active());
    }

    void wlaczStartsStopsAndStopsAgainWhileDraining()
    {
        FakeSoundCard card;
        // Each interrupted read holds the card for 300 ms. That keeps the stream active after the
        // second click long enough for the third click to land while it drains.
        card->closeDelay = std::chrono::milliseconds(300);
        TFrmMeter w;
        w.show();
        QTest::mouseClick(w.btnStart, Qt::LeftButton);
        QVERIFY(w.Recorder->Active());
        QTRY_VERIFY(w.Led->Active());
        QTest::mouseClick(w.btnStart, Qt::LeftButton);
        // Draining: still active, so the third click stops again.
        QVERIFY(w.Recorder->Active());
        // A click while draining stops the stream again instead of starting a new one, so the card
        // sees only one open.
        QTest::mouseClick(w.btnStart, Qt::LeftButton);
        QTRY_VERIFY(!w.Led->Active());
        QVERIFY(!w.Recorder->Active());
        QCOMPARE(card->read(card->opens), 1);
    }

    void captureThatCannotStart_data()
    {
        // An open failure shows the card's text unchanged; a start failure shows it after the
        // prefix "Error starting wave record: ".
        QTest::addColumn<QString>("openError");
        QTest::addColumn<QString>("startError");
        QTest::addColumn<QString>("shown");
        QTest::newRow("missing or busy device") << "Urządzenie zajęte" << "" << "Urządzenie zajęte";
        QTest::newRow("start refused") << "" << "brak sygnału" << "Error starting wave record: brak sygnału";
    }
    void captureThatCannotStart()
    {
        QFETCH(QString, openError);
        QFETCH(QString, startError);
        QFETCH(QString, shown);
        FakeSoundCard card;
        card->openError = openError;
        card->startError = startError;
        ModalBoxes boxes;
        TFrmMeter w;
        w.show();
        QTest::mouseClick(w.btnStart, Qt::LeftButton);
        QCOMPARE(boxes.texts, QStringList{shown});
        QCOMPARE(boxes.captions, QStringList{QStringLiteral("Vorn")});
        QCOMPARE(boxes.icons.value(0), QMessageBox::Critical);
        QVERIFY(!w.Recorder->Active());
        QVERIFY(!w.Led->Active());

        // The window is idle and tries again on the next click.
        card->mutex.lock();
        // Cleared under the card's mutex, which its stream threads also take.
        card->openError.clear();
        card->startError.clear();
        card->mutex.unlock();
        // The retry opens the device a second time, and capture runs.
        QTest::mouseClick(w.btnStart, Qt::LeftButton);
        QVERIFY(w.Recorder->Active());
        QCOMPARE(card->read(card->opens), 2);
        w.StopRecorder();
        QTRY_VERIFY(!w.Recorder->Active());
    }

    void accessWordTogglesThePanel()
    {
        FakeSoundCard card;
        TFrmMeter w;
        w.show();
        // Typing the access word shows the panel and grows the window to 204.
        QTest::keyClicks(&w, QStringLiteral("tobrak"));
        QVERIFY(w.pnlHidden->isVisible());
        QCOMPARE(w.height(), 204);
        // A stray letter afterwards leaves the panel as it is.
        QTest::keyClicks(&w, QStringLiteral("x"));
        QCOMPARE(w.height(), 204);
        // Typed into a control of the window it counts as well, once per key.
        w.RxSpinEdit1->Edit()->setFocus();
        // Typed into the spin edit, the word toggles the panel back off, and the height returns to
        // 166.
        QTest::keyClicks(w.RxSpinEdit1->Edit(), QStringLiteral("tobrak"));
        QVERIFY(!w.pnlHidden->isVisible());
        QCOMPARE(w.height(), 166);
        // A button ignores letters, so they go on through the panel to the
        // window: still once per key.
        QTest::keyClicks(&w, QStringLiteral("tobrak"));
        QVERIFY(w.pnlHidden->isVisible());
        w.btnRec->setFocus();
        QTest::keyClicks(w.btnRec, QStringLiteral("tobrak"));
        QVERIFY(!w.pnlHidden->isVisible());
        // Keys sent to btnStart without giving it focus toggle the panel in the same way.
        QTest::keyClicks(w.btnStart, QStringLiteral("tobrak"));
        QVERIFY(w.pnlHidden->isVisible());
        QTest::keyClicks(&w, QStringLiteral("tobrak"));
        QVERIFY(!w.pnlHidden->isVisible());
        // A repeated first letter starts nothing.
        QTest::keyClicks(&w, QStringLiteral("ttobra"));
        QCOMPARE(w.height(), 166);
        // Tobrak with a capital T does not show the panel.
        QTest::keyClicks(&w, QStringLiteral("Tobrak"));
        QVERIFY(!w.pnlHidden->isVisible());
    }

    void decayEdit()
    {
        FakeSoundCard card;
        TFrmMeter w;
        // The spin edit's value goes straight to the meter's decay, 0 included.
        w.RxSpinEdit1->SetValue(0);
        QCOMPARE(w.dBMeter->Decay(), 0);
        w.RxSpinEdit1->SetValue(10);
        QCOMPARE(w.dBMeter->Decay(), 10);
    }

    void clipLampGoesDarkOnTheTenthTick()
    {
        FakeSoundCard card;
        TFrmMeter w;
        // The first ten ticks after creation switch the timer off.
        QTRY_VERIFY_WITH_TIMEOUT(!w.Timer1->isActive(), 2000);
        QVERIFY(!w.ledClip->Active());

        int ticks = 0;
        QList<bool> litAfterTick;
        // Each tick records whether the clip lamp is still lit after it.
        connect(w.Timer1, &QTimer::timeout, this, [&] {
            ++ticks;
            litAfterTick << w.ledClip->Active();
            // A second clip after the fourth tick counts from there.
            if (ticks == 4)
                w.dBMeter->SetLevel(TMnVUMeter::FullScale);
        });
        // A full-scale level lights the lamp and restarts the stopped timer.
        w.dBMeter->SetLevel(TMnVUMeter::FullScale);
        QVERIFY(w.ledClip->Active());
        QVERIFY(w.Timer1->isActive());
        QTRY_VERIFY_WITH_TIMEOUT(!w.Timer1->isActive(), 3000);
        // The first clip alone would darken the lamp on tick 10. The second clip at tick 4 counts
        // ten more from there, so there are 14 ticks, with the lamp lit after each of the first 13
        // and dark after the 14th.
        QCOMPARE(ticks, 14);
        QCOMPARE(litAfterTick.mid(0, 13), QList<bool>(13, true));
        QCOMPARE(litAfterTick.last(), false);
        QVERIFY(!w.ledClip->Active());
    }

    void clipWhileTheTimerRunsKeepsItsPeriod()
    {
        FakeSoundCard card;
        TFrmMeter w;
        QVERIFY(w.Timer1->isActive());
        // After 20 ms the timer is part of the way through its 50 ms period.
        QTest::qWait(20);
        const int before = w.Timer1->remainingTime();
        w.dBMeter->SetLevel(TMnVUMeter::FullScale);
        QVERIFY(w.Timer1->isActive());
        // A clip while the timer runs does not restart it, so the remaining time cannot grow.
        QVERIFY(w.Timer1->remainingTime() <= before);
    }

    void recordingHoldsWholeBuffers()
    {
        FakeSoundCard card;
        TFrmMeter w;
        w.show();
        QTest::keyClicks(&w, QStringLiteral("tobrak"));
        QTest::mouseClick(w.btnRec, Qt::LeftButton);
        QVERIFY(w.btnRec->isChecked());
        QVERIFY(w.Recording);
        QVERIFY(w.Recorder->Active());
        // The pattern is set before any buffer is granted, so all three buffers carry it.
        card->capturePattern = QByteArray("\x01\x02\x03\x04", 4);
        card->allowCapture(3);
        // Three granted buffers give 3 × 8192 = 24576 bytes.
        QTRY_COMPARE(recordedSize(), qint64(3 * 8192));
        // Releasing Rec stops recording and closes the file at once; capture stops after a wait.
        QTest::mouseClick(w.btnRec, Qt::LeftButton);
        QVERIFY(!w.Recording);
        QVERIFY(!w.RecordFileOpen());
        QTRY_VERIFY(!w.Recorder->Active());
        QFile f(RecordFilePath());
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray data = f.readAll();
        QCOMPARE(data.size() % RecordBuffSize, 0);
        // The 4-byte pattern repeated 6144 times fills exactly the three buffers, with no partial
        // buffer.
        QCOMPARE(data, QByteArray("\x01\x02\x03\x04", 4).repeated(3 * 8192 / 4));
    }

    void recDownWhileCapturingRecreatesTheFile()
    {
        FakeSoundCard card;
        // A 1000-byte leftover file that must be replaced, not appended to.
        QFile old(RecordFilePath());
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write(QByteArray(1000, 'x'));
        old.close();

        TFrmMeter w;
        const auto handled = countHandledBuffers(w);
        w.show();
        QTest::keyClicks(&w, QStringLiteral("tobrak"));
        QTest::mouseClick(w.btnStart, Qt::LeftButton);
        card->allowCapture(2);
        // These two buffers are shown but not recorded, because Rec is still up.
        QTRY_COMPARE(*handled, 2);
        QTest::mouseClick(w.btnRec, Qt::LeftButton);
        // Pressing Rec while capturing recreates the file empty, without reopening the device.
        QCOMPARE(recordedSize(), qint64(0));
        QCOMPARE(card->read(card->opens), 1);
        card->allowCapture(2);
        // Only buffers captured after Rec count: 2 × 8192.
        QTRY_COMPARE(recordedSize(), qint64(2 * 8192));
        QTest::mouseClick(w.btnRec, Qt::LeftButton);
        QTRY_VERIFY(!w.Recorder->Active());
    }

    void wlaczWhileRecDownKeepsTheFileOpen()
    {
        FakeSoundCard card;
        TFrmMeter w;
        w.show();
        QTest::keyClicks(&w, QStringLiteral("tobrak"));
        QTest::mouseClick(w.btnRec, Qt::LeftButton);
        card->allowCapture(1);
        QTRY_COMPARE(recordedSize(), qint64(8192));
        // Stopping capture with Rec down leaves the file open and Rec checked.
        QTest::mouseClick(w.btnStart, Qt::LeftButton);
        QTRY_VERIFY(!w.Recorder->Active());
        QVERIFY(w.RecordFileOpen());
        QVERIFY(w.btnRec->isChecked());
        // Restarting capture appends to the same file, so the size grows from 8192 to 16384.
        QTest::mouseClick(w.btnStart, Qt::LeftButton);
        card->allowCapture(1);
        QTRY_COMPARE(recordedSize(), qint64(2 * 8192));
        QTest::mouseClick(w.btnRec, Qt::LeftButton);
        // Releasing Rec closes the file.
        QVERIFY(!w.RecordFileOpen());
    }

    void measurementRunDrivesTheRecording()
    {
        // Opened and capturing before the sweep: shown, not written.
        FakeSoundCard card;
        TFrmMeter w;
        const auto handled = countHandledBuffers(w);
        // Two buffers handled while Recording is false leave the opened file at 0 bytes.
        w.OpenRecordFile();
        w.StartRecorder();
        card->allowCapture(2);
        QTRY_COMPARE(*handled, 2);
        QCOMPARE(recordedSize(), qint64(0));
        // Setting Recording alone is enough for the next buffers to be written.
        w.Recording = true;
        card->allowCapture(2);
        QTRY_COMPARE(recordedSize(), qint64(2 * 8192));
        w.Recording = false;
        w.StopRecorder();
        w.CloseRecordFile();
        // A second CloseRecordFile, with no file open, throws EInOutError.
        QVERIFY_THROWS_EXCEPTION(EInOutError, w.CloseRecordFile());
        QTRY_VERIFY(!w.Recorder->Active());
    }

    void eightBitCaptureIsWrittenAsDelivered()
    {
        FakeSoundCard card;
        // 8-bit capture reaches the card as an 8-bit format, and each 8192-byte buffer is written
        // unchanged, one byte per sample.
        InQuant = 8;
        TFrmMeter w;
        w.OpenRecordFile();
        w.Recording = true;
        w.StartRecorder();
        QCOMPARE(card->read(card->lastFormat).bits, 8);
        card->capturePattern = QByteArray("\x80", 1);
        card->allowCapture(1);
        QTRY_COMPARE(recordedSize(), qint64(8192));
        w.Recording = false;
        w.StopRecorder();
        w.CloseRecordFile();
    }

    void folderThatCannotTakeTheFile_data()
    {
        QTest::addColumn<bool>("missing");
        QTest::newRow("missing folder") << true;
        QTest::newRow("folder not writable") << false;
    }
    void folderThatCannotTakeTheFile()
    {
        QFETCH(bool, missing);
        FakeSoundCard card;
        ModalBoxes boxes;
        if (missing) {
            TempDir = m_temp.filePath(QStringLiteral("no-such-folder"));
        } else {
            // The temporary folder is opened to others so that the ordinary user can reach the
            // folder inside it. Mode 0555 then lets that user enter the inner folder but not
            // create files there.
            QVERIFY(::chmod(QFile::encodeName(m_temp.path()).constData(), 0755) == 0);
            TempDir = m_temp.filePath(QStringLiteral("read-only"));
            QVERIFY(QDir().mkpath(TempDir));
            QVERIFY(::chmod(QFile::encodeName(TempDir).constData(), 0555) == 0);
        }
        // Acting as an ordinary user matters because root is not held back by folder permissions.
        vorntest::AsOrdinaryUser user;
        if (!user.ok())
            QSKIP("cannot act as an ordinary user");
        TFrmMeter w;
        w.show();
        QTest::keyClicks(&w, QStringLiteral("tobrak"));
        // Rec fails to create the file: one box names the path, Rec pops back up, and no capture
        // runs.
        QTest::mouseClick(w.btnRec, Qt::LeftButton);
        QCOMPARE(boxes.texts.size(), 1);
        QVERIFY(boxes.texts.front().contains(RecordFilePath()));
        QCOMPARE(boxes.captions.front(), QStringLiteral("Vorn"));
        QVERIFY(!w.btnRec->isChecked());
        QVERIFY(!w.Recording);
        QVERIFY(!w.Recorder->Active());
        // Calling OpenRecordFile directly reports the same failure by throwing EInOutError.
        QVERIFY_THROWS_EXCEPTION(EInOutError, w.OpenRecordFile());

        // Still usable: the meter runs.
        QTest::mouseClick(w.btnStart, Qt::LeftButton);
        QVERIFY(w.Recorder->Active());
        w.StopRecorder();
        QTRY_VERIFY(!w.Recorder->Active());
    }

    // A new user records into the program's own folder, made private on
    // the way, and the recording is theirs alone.
    void firstRecordingInTheDefaultFolderIsPrivate()
    {
        // The program's cache folder is removed first, so the recording has to create it.
        TempDir = ProgramCacheFolder();
        QDir(TempDir).removeRecursively();
        // With umask 022, a folder and file created with the usual default modes would get 0755
        // and 0644, so finding 0700 and 0600 shows the program narrows them. The scope guard
        // restores the previous mask when the test ends.
        const mode_t oldMask = ::umask(022);
        const auto restoreMask = qScopeGuard([oldMask] { ::umask(oldMask); });
        FakeSoundCard card;
        ModalBoxes boxes;
        TFrmMeter w;
        pressRec(w);
        card->allowCapture(1);
        QTRY_COMPARE(recordedSize(), qint64(8192));
        QTest::mouseClick(w.btnRec, Qt::LeftButton);
        QTRY_VERIFY(!w.Recorder->Active());
        QVERIFY(boxes.texts.isEmpty());
        struct stat folder {};
        struct stat file {};
        QCOMPARE(::stat(QFile::encodeName(TempDir).constData(), &folder), 0);
        QCOMPARE(::stat(QFile::encodeName(RecordFilePath()).constData(), &file), 0);
        // Only the permission bits are compared.
        QCOMPARE(folder.st_mode & 07777, mode_t(0700));
        QCOMPARE(file.st_mode & 07777, mode_t(0600));
    }

    // A working folder shared with others, where another user's temp.raw
    // already lies: the user is told which file and why, and it is kept.
    void anotherUsersRecordingIsKept()
    {
        if (::geteuid() != 0)
            QSKIP("only root can give a file to another user here");
        TempDir = m_temp.filePath(QStringLiteral("shared"));
        QVERIFY(QDir().mkpath(TempDir));
        // 01777 makes the folder writable by everyone, with the sticky bit set.
        QCOMPARE(::chmod(QFile::encodeName(TempDir).constData(), 01777), 0);
        const QByteArray theirs("their recording");
        {
            QFile f(RecordFilePath());
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(theirs);
        }
        // The file is writable by anyone and given to user id 65534, so its owner is the only
        // thing that differs from an ordinary leftover.
        QCOMPARE(::chmod(QFile::encodeName(RecordFilePath()).constData(), 0666), 0);
        QCOMPARE(::chown(QFile::encodeName(RecordFilePath()).constData(), 65534, 65534), 0);
        FakeSoundCard card;
        ModalBoxes boxes;
        TFrmMeter w;
        pressRec(w);
        // One box names the path and the reason, Rec stays up, and the other user's bytes are left
        // unchanged.
        QCOMPARE(boxes.texts, QStringList{QStringLiteral("Nie można utworzyć pliku \"%1\": "
                                                         "plik należy do innego użytkownika")
                                              .arg(RecordFilePath())});
        QVERIFY(!w.btnRec->isChecked());
        QVERIFY(!w.Recorder->Active());
        QFile f(RecordFilePath());
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), theirs);
    }

    void fullDiskKeepsWholeBuffersAndSaysSoOnce()
    {
        // A 64k file system with 8192 bytes taken by filler; the later size check expects it to
        // hold exactly one 8192-byte buffer of recording.
        vorntest::TinyDisk disk("64k");
        if (!disk.mounted())
            QSKIP("cannot mount a small file system here");
        disk.fill(8192);
        TempDir = disk.path();
        FakeSoundCard card;
        ModalBoxes boxes;
        card->capturePattern = QByteArray("\x11\x22", 2);
        TFrmMeter w;
        w.show();
        QTest::keyClicks(&w, QStringLiteral("tobrak"));
        QTest::mouseClick(w.btnRec, Qt::LeftButton);
        card->allowCapture(5);
        // All five buffers are captured. The qWait after the first box gives further failures time
        // to raise a second box, which must not appear.
        QTRY_COMPARE(card->read(card->buffersCaptured), 5);
        QTRY_COMPARE(boxes.texts.size(), 1);
        QTest::qWait(50);
        QCOMPARE(boxes.texts.size(), 1);
        QVERIFY(boxes.texts.front().contains(RecordFilePath()));
        // With BufferSize 8192 the file keeps 8192 / 8192 = 1 buffer, and the other 4 of the 5
        // count as dropped.
        QCOMPARE(recordedSize(), qint64(8192));
        // Counted for the measurement, which makes no series of such a file.
        QCOMPARE(w.DroppedBuffers(), std::uint64_t(5 - 8192 / w.Recorder->BufferSize()));
        // The meter goes on.
        QVERIFY(w.Recorder->Active());
        QTest::mouseClick(w.btnRec, Qt::LeftButton);
        QTRY_VERIFY(!w.Recorder->Active());
        QFile f(RecordFilePath());
        QVERIFY(f.open(QIODevice::ReadOnly));
        // The kept buffer is the 2-byte pattern repeated 4096 times, with nothing partial after
        // it.
        QCOMPARE(f.readAll(), QByteArray("\x11\x22", 2).repeated(4096));

        // The next recording, elsewhere, works and reports afresh.
        f.close();
        // With TempDir pointing back at the regular folder, the next Rec creates its file there.
        TempDir = m_temp.path();
        QTest::mouseClick(w.btnRec, Qt::LeftButton);
        card->allowCapture(1);
        QTRY_COMPARE(recordedSize(), qint64(8192));
        QTest::mouseClick(w.btnRec, Qt::LeftButton);
        // That recording succeeds, so no second box appears.
        QCOMPARE(boxes.texts.size(), 1);
    }

    void recordingWithoutAnOpenFileSaysSoOnce()
    {
        FakeSoundCard card;
        ModalBoxes boxes;
        TFrmMeter w;
        // Recording set without OpenRecordFile: every captured buffer is dropped and counted, 3
        // here, with a single box for all of them.
        w.Recording = true;
        w.StartRecorder();
        card->allowCapture(3);
        QTRY_COMPARE(card->read(card->buffersCaptured), 3);
        QTRY_COMPARE(boxes.texts.size(), 1);
        QTest::qWait(30);
        QCOMPARE(boxes.texts.size(), 1);
        QCOMPARE(w.DroppedBuffers(), std::uint64_t(3));
        w.StopRecorder();
        QTRY_VERIFY(!w.Recorder->Active());
    }

    void mikserStartsTheFirstVolumeControlInstalled()
    {
        FakeSoundCard card;
        QTemporaryDir bin;
        // The script writes its arguments to this marker, which proves it was run.
        const QString marker = bin.filePath(QStringLiteral("started"));
        // The second choice of the list; the first is not installed here.
        const QString program = bin.filePath(VolumeControlCommands().at(1).front());
        QFile script(program);
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write(QStringLiteral("#!/bin/sh\necho \"$@\" > '%1'\n").arg(marker).toUtf8());
        script.close();
        QVERIFY(script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        const QByteArray oldPath = qgetenv("PATH");
        // PATH holds only the temporary folder, so the script is the only volume control that can
        // be found.
        qputenv("PATH", QFile::encodeName(bin.path()));
        ModalBoxes boxes;
        TFrmMeter w;
        w.show();
        // The marker may appear after the click returns, hence the QTRY wait.
        QTest::mouseClick(w.SpeedButton1, Qt::LeftButton);
        QTRY_VERIFY(QFileInfo::exists(marker));

        QVERIFY(boxes.texts.isEmpty());

        // No mixer: the user is told what was tried. A terminal without the
        // mixer it would run counts as none.
        QVERIFY(QFile::remove(marker));
        // Renamed to xterm, the script matches only the last entry, and that entry's alsamixer is
        // not on PATH, so no entry counts as found.
        QVERIFY(QFile::rename(program, bin.filePath(QStringLiteral("xterm"))));
        QTest::mouseClick(w.SpeedButton1, Qt::LeftButton);
        QTRY_COMPARE(boxes.texts.size(), 1);
        QVERIFY(!QFileInfo::exists(marker));
        // The message lists every command tried, in order and with its arguments.
        QCOMPARE(boxes.texts.at(0), QStringLiteral("Nie można uruchomić miksera. Próbowano programów:\n"
                                                   "pavucontrol\npavucontrol-qt\ngnome-control-center sound\n"
                                                   "systemsettings kcm_pulseaudio\nmate-volume-control\n"
                                                   "xfce4-mixer\nx-terminal-emulator -e alsamixer\n"
                                                   "xterm -e alsamixer"));
        QCOMPARE(boxes.captions.at(0), QStringLiteral("Vorn"));
        QCOMPARE(boxes.icons.at(0), QMessageBox::Warning);
        qputenv("PATH", oldPath);
    }

private:
    // One temporary folder for the whole test object; init removes any recording in it before
    // every test.
    QTemporaryDir m_temp;
};

VORN_TEST(TestFrmMeter)
#include "tst_F_Meter.moc"
