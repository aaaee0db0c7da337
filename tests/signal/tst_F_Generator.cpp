/*
 * Drives the tone generator window through its controls and public calls, with a fake sound card
 * in place so each test can count opened streams and read back every byte sent to playback.
 * Frequency handling is covered from every side: the combo box mapping to a signal type, snapping
 * stops on the spin buttons and arrow keys, typed values, SetFrequency, and the clamp below half
 * the playback rate. Playback tests start the generator, grant the card a number of buffers with
 * allowPlayback, and wait until exactly that many are played before inspecting them. Each test
 * that builds a window creates its FakeSoundCard first, so the window and its stream are destroyed
 * before the card.
 */
#include "signal/F_Generator.h"

#include "base/ProgramSettings.h"
#include "controls/MnLed.h"
#include "platform/audio/AudioIO.h"
#include "tests/signal/FakeAudio.h"
#include "tests/signal/ModalBoxes.h"
#include "tests/support/TestMain.h"
#include "widgets/RxSpinEdit.h"

#include <QComboBox>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>

#include <cmath>
#include <cstring>

using vorntest::FakeSoundCard;
using vorntest::ModalBoxes;

class TestFrmGenerator : public QObject {
    Q_OBJECT
private slots:
    // The playback settings are globals that the window reads, so resetting them before every test
    // undoes changes other tests make, such as the lowered rate or the 100-byte buffer. At 16
    // bits, 8192 bytes hold 4096 samples per buffer.
    void init()
    {
        OutSampleRate = 44100;
        OutQuant = 16;
        PlayBuffSize = 8192;
        WaveOUTDevID = 0;
    }

    void signalListAndMap()
    {
        FakeSoundCard card;
        TFrmGenerator w;
        // Nine signals with the first one selected; indices 2 and 6 are checked by their captions.
        QCOMPARE(w.cbSygnal->count(), 9);
        QCOMPARE(w.cbSygnal->currentIndex(), 0);
        QCOMPARE(w.cbSygnal->itemText(2), QStringLiteral("Prostokąt"));
        QCOMPARE(w.cbSygnal->itemText(6), QStringLiteral("Szum różowy"));
        // Every index passes through SignalMap to the generator, and none of them yields Square1,
        // so that type is never offered.
        for (int i = 0; i < w.cbSygnal->count(); ++i) {
            w.cbSygnal->setCurrentIndex(i);
            QVERIFY(w.Generator->Signal() != TSignalType::Square1);
            QCOMPARE(w.Generator->Signal(), SignalMap[size_t(i)]);
        }
        // The user's pick through the keyboard.
        w.show();
        w.cbSygnal->setCurrentIndex(0);
        w.cbSygnal->setFocus();
        // Two Down presses from index 0 land on index 2, whose square maps to Square2.
        QTest::keyClick(w.cbSygnal, Qt::Key_Down);
        QTest::keyClick(w.cbSygnal, Qt::Key_Down);
        QCOMPARE(w.cbSygnal->currentText(), QStringLiteral("Prostokąt"));
        QCOMPARE(w.Generator->Signal(), TSignalType::Square2);
    }

    void frequencySnapping_data()
    {
        // Each row sets the field to from and presses one arrow. 999 and 1000 both step up to
        // 2000, 501 steps down to 250, and the ends 20 and 20000 do not move past themselves.
        QTest::addColumn<int>("from");
        QTest::addColumn<bool>("up");
        QTest::addColumn<int>("to");
        QTest::newRow("up from 999") << 999 << true << 2000;
        QTest::newRow("up from 1000") << 1000 << true << 2000;
        QTest::newRow("up from 16000") << 16000 << true << 20000;
        QTest::newRow("up from 20") << 20 << true << 32;
        QTest::newRow("up at 20000 stays") << 20000 << true << 20000;
        QTest::newRow("down from 501") << 501 << false << 250;
        QTest::newRow("down from 1000") << 1000 << false << 500;
        QTest::newRow("down from 32") << 32 << false << 20;
        QTest::newRow("down from 20000") << 20000 << false << 16000;
        QTest::newRow("down at 20 stays") << 20 << false << 20;
    }
    void frequencySnapping()
    {
        QFETCH(int, from);
        QFETCH(bool, up);
        QFETCH(int, to);
        FakeSoundCard card;
        TFrmGenerator w;
        w.show();
        w.seFreq->SetValue(from);
        // The button path changes both the shown text and the generator's frequency, and the
        // frequency must equal the stop exactly.
        QTest::mouseClick(up ? w.seFreq->UpButton() : w.seFreq->DownButton(), Qt::LeftButton);
        QCOMPARE(w.seFreq->Text(), QString::number(to));
        QCOMPARE(w.Generator->SignalFrequency(), double(to));

        // The arrow keys in the field snap the same way.
        w.seFreq->SetValue(from);
        w.seFreq->Edit()->setFocus();
        // The arrow key goes to the line edit inside the spin edit, which needs focus to receive
        // it; only the text is compared here.
        QTest::keyClick(w.seFreq->Edit(), up ? Qt::Key_Up : Qt::Key_Down);
        QCOMPARE(w.seFreq->Text(), QString::number(to));
    }

    void snappingBeyondTheStops()
    {
        // Values typed outside the stops come back onto the table.
        QCOMPARE(FrequencyStepUp(5), 20);
        QCOMPARE(FrequencyStepDown(30000), 20000);
        QCOMPARE(FrequencyStepUp(25000), 25000);
        QCOMPARE(FrequencyStepDown(10), 10);
    }

    void typedFrequencyIsNotSnapped()
    {
        FakeSoundCard card;
        TFrmGenerator w;
        w.show();
        w.seFreq->Edit()->selectAll();
        // keyClicks types one digit at a time, so the field passes through 1, 12 and 123 before
        // 1234. The final value reaches the generator as typed and is not moved to a stop.
        QTest::keyClicks(w.seFreq->Edit(), QStringLiteral("1234"));
        QCOMPARE(w.Generator->SignalFrequency(), 1234.0);
    }

    void typedZeroIsRefused()
    {
        FakeSoundCard card;
        ModalBoxes boxes;
        TFrmGenerator w;
        w.show();
        w.seFreq->Edit()->selectAll();
        // Typing 0 over the selected 1000 raises exactly one message box, and the generator keeps
        // its default 1000 Hz.
        QTest::keyClicks(w.seFreq->Edit(), QStringLiteral("0"));
        QCOMPARE(boxes.texts, QStringList{QStringLiteral("No co ty, chcesz to usłyczeć ???")});
        QCOMPARE(w.Generator->SignalFrequency(), 1000.0);
    }

    void setFrequency_data()
    {
        // Row one: the field shows 1000, so setting 440.7 moves it to 440, and its change handler
        // puts 440 into the generator, dropping the fraction. Row two: the field already shows
        // 440, nothing changes, and the generator keeps 440.7. Row three: 50000 is held to the
        // field's top of 20000.
        QTest::addColumn<int>("shown");
        QTest::addColumn<double>("x");
        QTest::addColumn<QString>("shownAfter");
        QTest::addColumn<double>("frequency");
        QTest::newRow("field follows, generator follows the field") << 1000 << 440.7 << "440" << 440.0;
        QTest::newRow("field unchanged keeps the fraction") << 440 << 440.7 << "440" << 440.7;
        QTest::newRow("above the range") << 1000 << 50000.0 << "20000" << 20000.0;
    }
    void setFrequency()
    {
        QFETCH(int, shown);
        QFETCH(double, x);
        QFETCH(QString, shownAfter);
        QFETCH(double, frequency);
        FakeSoundCard card;
        TFrmGenerator w;
        w.seFreq->SetValue(shown);
        w.SetFrequency(x);
        QCOMPARE(w.seFreq->Text(), shownAfter);
        QCOMPARE(w.GetFrequency(), frequency);
    }

    // A tone at or above half the playback rate comes out as another tone
    // or as silence: the generator is held to the last whole hertz below
    // it (and 20000 at most), however the frequency is given.
    void frequencyBelowHalfThePlaybackRate_data()
    {
        // Worked limits: at 22050 Hz half the rate is 11025, so the last whole hertz below it is
        // 11024. At 11025 Hz half is 5512.5, giving 5512. At 44100 Hz half is 22050, which is
        // above the field's 20000, so 20000 is the limit.
        QTest::addColumn<int>("rate");
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("value");
        QTest::addColumn<double>("heard");
        QTest::newRow("typed above the field at 44100") << 44100 << "typed" << 25000 << 20000.0;
        QTest::newRow("typed above half of 22050") << 22050 << "typed" << 15000 << 11024.0;
        QTest::newRow("typed below half of 22050") << 22050 << "typed" << 11000 << 11000.0;
        QTest::newRow("set above half of 11025") << 11025 << "set" << 8000 << 5512.0;
        QTest::newRow("up button at 11025") << 11025 << "up" << 4000 << 5512.0;
        QTest::newRow("rate lowered before the start") << 22050 << "start" << 16000 << 11024.0;
    }
    void frequencyBelowHalfThePlaybackRate()
    {
        QFETCH(int, rate);
        QFETCH(QString, how);
        QFETCH(int, value);
        QFETCH(double, heard);
        FakeSoundCard card;
        TFrmGenerator w;
        w.show();
        // In the start row the frequency is set while the rate is still 44100 and the rate drops
        // only afterwards, so the clamp to 11024 has to happen when Start reads the settings.
        if (how == "start") {
            w.SetFrequency(value);
            OutSampleRate = rate; // in the options, meanwhile
            QTest::mouseClick(w.btnStart, Qt::LeftButton);
            QVERIFY(w.Running);
        } else {
            OutSampleRate = rate;
            if (how == "typed") {
                w.seFreq->Edit()->selectAll();
                QTest::keyClicks(w.seFreq->Edit(), QString::number(value));
            } else if (how == "set") {
                w.SetFrequency(value);
            } else {
                // The up step from 4000 ends at 5512, the limit for 11025 Hz.
                w.seFreq->SetValue(value);
                QTest::mouseClick(w.seFreq->UpButton(), Qt::LeftButton);
            }
        }
        QCOMPARE(w.GetFrequency(), heard);
        // Typed text shows until the field lets go.
        if (how != "typed")
            QCOMPARE(w.seFreq->Text(), QString::number(int(heard)));
        // Stopping here ends the stream from the start row before the window and card are
        // destroyed.
        w.StopGenerator();
    }

    void setFrequencyZeroRaises()
    {
        FakeSoundCard card;
        TFrmGenerator w;
        // SetFrequency(0) throws EGeneratorError and changes neither the generator nor the field.
        QVERIFY_THROWS_EXCEPTION(EGeneratorError, w.SetFrequency(0));
        QCOMPARE(w.GetFrequency(), 1000.0);
        QCOMPARE(w.seFreq->Text(), QStringLiteral("1000"));
    }

    void setAmplitudeBelowTheField()
    {
        FakeSoundCard card;
        TFrmGenerator w;
        int seen = -1;
        // The generator takes 5 % first, then follows the clamped field.
        auto change = w.seAmp->OnChange;
        // The wrapper samples the generator's amplitude when the field reports its change, before
        // the window's own handler runs.
        w.seAmp->OnChange = [&](TRxSpinEdit *e) {
            seen = int(w.GetAmplitude());
            change(e);
        };
        w.SetAmplitude(5);
        QCOMPARE(seen, 5);
        // The field cannot show 5, so it settles at 10 and the generator follows it.
        QCOMPARE(w.seAmp->Text(), QStringLiteral("10"));
        QCOMPARE(w.GetAmplitude(), 10.0);
    }

    void defaultStartFillsFourBuffers()
    {
        FakeSoundCard card;
        TFrmGenerator w;
        w.show();
        QList<int> sizes;
        auto fill = w.GenOut->OnFillBuffer;
        // Wrapping OnFillBuffer records each fill request. The four 8192-byte fills come from the
        // start itself, before the card has played anything.
        w.GenOut->OnFillBuffer = [&](char *b, int size) {
            sizes << size;
            return fill(b, size);
        };
        QTest::mouseClick(w.btnStart, Qt::LeftButton);
        QCOMPARE(sizes, (QList<int>{8192, 8192, 8192, 8192}));
        // 8192 bytes of 16-bit samples give 4096 samples per buffer.
        QCOMPARE(w.Generator->NumSamples(), 4096);
        QVERIFY(w.Running);
        QTRY_VERIFY(w.GenLed->Active());
        const AudioFormat f = card->read(card->lastFormat);
        QCOMPARE(f.frameRate, 44100);
        QCOMPARE(f.bits, 16);
        QCOMPARE(f.bufferBytes, 8192);

        // What reaches the card is the sine, and the next buffer continues it.
        card->allowPlayback(2);
        // Two buffers are granted, and the wait ends once the card's thread has written both:
        // 16384 bytes in all.
        QTRY_COMPARE(card->read(card->buffersPlayed), 2);
        const QByteArray played = card->read(card->played);
        QCOMPARE(played.size(), 2 * 8192);
        std::int16_t s[8192];
        std::memcpy(s, played.constData(), sizeof s);
        // w1 is the phase step of a 1000 Hz tone at 44100 Hz. Sample 0 is sin(0) = 0, and sample 1
        // is sin(w1) scaled by 32767 and rounded.
        const double w1 = 2 * M_PI * 1000 / 44100;
        QCOMPARE(s[0], std::int16_t(0));
        QCOMPARE(s[1], std::int16_t(std::nearbyint(std::sin(w1) * 32767)));
        // Sample 4096 is the first sample of the second buffer. Matching sin(w1·4096) within one
        // step shows the phase carries over rather than restarting at 0.
        QVERIFY(std::abs(s[4096] - std::nearbyint(std::sin(w1 * 4096) * 32767)) <= 1);

        // Stop clears the running flag, the output and the lamp at once, without waiting.
        QTest::mouseClick(w.btnStop, Qt::LeftButton);
        QVERIFY(!w.Running);
        QVERIFY(!w.GenOut->Active());
        QVERIFY(!w.GenLed->Active());
    }

    // The window fills its buffers in one go; a per-sample handler put in
    // place of its own gets every sample, and the card hears the same.
    void ownAndForeignHandlerPlayAlike_data()
    {
        QTest::addColumn<int>("signal");
        for (int i : {0, 1, 2, 3, 4, 7, 8}) // all but the noises, which reseed from the clock
            QTest::newRow(qPrintable(QString::number(i))) << i;
    }
    void ownAndForeignHandlerPlayAlike()
    {
        QFETCH(int, signal);
        QByteArray heard[2];
        int calls = 0;
        // Pass 0 plays with the window's own handler and pass 1 with a counting wrapper around it.
        // Each pass gets a fresh card and window, so both streams start from the same state.
        for (int foreign = 0; foreign < 2; ++foreign) {
            FakeSoundCard card;
            TFrmGenerator w;
            w.cbSygnal->setCurrentIndex(signal);
            if (foreign) {
                auto own = w.Generator->OnGenerate;
                w.Generator->OnGenerate = [&calls, own](std::int32_t index, std::int16_t value) {
                    ++calls;
                    own(index, value);
                };
            }
            w.StartGenerator();
            card->allowPlayback(6); // past the four filled at the start
            QTRY_COMPARE(card->read(card->buffersPlayed), 6);
            w.StopGenerator();
            heard[foreign] = card->read(card->played);
        }
        QCOMPARE(heard[0].size(), 6 * 8192);
        // Six played buffers of 4096 samples mean at least 24576 calls; more can come from buffers
        // that were filled but not yet played.
        QVERIFY(calls >= 6 * 4096);
        // Byte-for-byte equality shows that the block fill and the per-sample path produce the
        // same signal.
        QVERIFY(heard[0] == heard[1]);
    }

    void shortPlaybackBufferIsPaddedWithSilence()
    {
        FakeSoundCard card;
        PlayBuffSize = 100; // 50 samples; the component keeps its 512 bytes
        TFrmGenerator w;
        w.cbSygnal->setCurrentIndex(2); // square: no sample is 0
        w.StartGenerator();
        // 100 bytes of 16-bit samples give 50 samples.
        QCOMPARE(w.Generator->NumSamples(), 50);
        card->allowPlayback(1);
        QTRY_COMPARE(card->read(card->buffersPlayed), 1);
        const QByteArray played = card->read(card->played);
        // The card still receives a full 512-byte buffer of 256 samples.
        QCOMPARE(played.size(), 512);
        std::int16_t s[256];
        std::memcpy(s, played.constData(), sizeof s);
        // The first 50 samples are the square at full scale, of either sign; samples 50 to 255 are
        // silence.
        for (int i = 0; i < 50; ++i)
            QCOMPARE(std::abs(s[i]), 32767);
        for (int i = 50; i < 256; ++i)
            QCOMPARE(s[i], std::int16_t(0));
        w.StopGenerator();
    }

    void failedStartLeavesRunning()
    {
        FakeSoundCard card;
        ModalBoxes boxes;
        // With open failing, Start shows the card's own text in a critical box captioned Vorn.
        card->openError = QStringLiteral("Urządzenie zajęte");
        TFrmGenerator w;
        w.show();
        QTest::mouseClick(w.btnStart, Qt::LeftButton);
        QCOMPARE(boxes.texts, QStringList{QStringLiteral("Urządzenie zajęte")});
        QCOMPARE(boxes.captions, QStringList{QStringLiteral("Vorn")});
        QCOMPARE(boxes.icons.value(0), QMessageBox::Critical);
        // Running stays set even though nothing plays and the lamp is dark.
        QVERIFY(w.Running);
        QVERIFY(!w.GenLed->Active());

        // "Start" does nothing until "Stop" was pressed.
        QTest::mouseClick(w.btnStart, Qt::LeftButton);
        QCOMPARE(card->read(card->opens), 1);
        QCOMPARE(boxes.texts.size(), 1);

        // The card's fields are shared with its stream threads, so the test changes them under the
        // card's mutex.
        card->mutex.lock();
        card->openError.clear();
        card->mutex.unlock();
        // Only after Stop clears Running does Start open the device again, which makes the second
        // open.
        QTest::mouseClick(w.btnStop, Qt::LeftButton);
        QVERIFY(!w.Running);
        QTest::mouseClick(w.btnStart, Qt::LeftButton);
        QCOMPARE(card->read(card->opens), 2);
        QVERIFY(w.GenOut->Active());
        QTRY_VERIFY(w.GenLed->Active());
        w.StopGenerator();
    }

    void startWhilePlayingChangesNothing()
    {
        FakeSoundCard card;
        TFrmGenerator w;
        w.StartGenerator();
        // Settings changed while playing must not reach the running stream: there is no second
        // open, the rate stays 44100, and buffers stay at 4096 samples instead of 2048.
        OutSampleRate = 22050;
        PlayBuffSize = 4096;
        w.StartGenerator();
        QCOMPARE(card->read(card->opens), 1);
        QCOMPARE(int(w.Generator->SamplingFrequency()), 44100);
        QCOMPARE(w.Generator->NumSamples(), 4096);
        w.StopGenerator();
    }

    void closingHidesAndPlaybackGoesOn()
    {
        FakeSoundCard card;
        TFrmGenerator w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w.StartGenerator();
        QTRY_VERIFY(w.GenLed->Active());
        // close() succeeds but only hides the window. The output stays active, and a newly granted
        // buffer is still played.
        QVERIFY(w.close());
        QVERIFY(!w.isVisible());
        QVERIFY(w.GenOut->Active());
        card->allowPlayback(1);
        QTRY_COMPARE(card->read(card->buffersPlayed), 1);
        QVERIFY(w.Running);
        w.StopGenerator();
        // StopGenerator darkens the lamp straight away, whether the window is hidden or not.
        QVERIFY(!w.GenLed->Active());
    }
};

VORN_TEST(TestFrmGenerator)
#include "tst_F_Generator.moc"
