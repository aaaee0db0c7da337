// The new-measurement action and its parameters dialog, bound to a real
// generator window and a turntable window on a scripted port.
#include "MeasurementFixtures.h"

#include "base/PrivateFiles.h"
#include "base/ProgramSettings.h"
#include "chart/PolarGraph.h"
#include "measurement/F_Parametry.h"
#include "measurement/F_Pomiar.h"
#include "measurement/F_StolikKontrol.h"
#include "signal/F_Generator.h"
#include "tests/support/Probe.h"
#include "tests/support/TestMain.h"
#include "widgets/ColorComboBox.h"
#include "widgets/RxSpinEdit.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QToolButton>
#include <QWindow>
#include <QtTest>

// Drives the new-measurement action against a real generator window and turntable window on a
// scripted port, and checks four things: what the parameters dialog proposes, how its controls
// write through to those windows, when its OK is refused, and how the measurement dialog it opens
// is set up. init builds the windows and publishes them through the globals FrmGenerator and
// FrmStolikKontrol, which the dialog reaches them by, and cleanup destroys them in reverse order
// before clearing those globals. runAction queues callbacks that act inside whichever modal dialog
// is active and then runs ExecuteNewMeasurement, which returns whether the document was modified.
// Tests that only need the parameters dialog build and show a TFrmParametry directly, without
// exec.
class TestParametry : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    std::unique_ptr<TFrmGenerator> m_generator;
    std::unique_ptr<TFrmStolikKontrol> m_table;
    std::unique_ptr<TPolarGraph> m_chart;

    // Runs the action; onParametry and onPomiar act inside the modal dialogs.
    bool runAction(std::function<void(TFrmParametry *)> onParametry,
                   std::function<void(TFrmPomiar *)> onPomiar = nullptr)
    {
        // The callbacks are tied to this local object, so any still waiting last no longer than
        // this call.
        QObject context;
        // A callback returns false to be tried again later and true once it has acted, so this one
        // waits until the parameters dialog is the modal widget.
        whenReady(&context, [onParametry] {
            auto *d = qobject_cast<TFrmParametry *>(QApplication::activeModalWidget());
            if (d)
                onParametry(d);
            return d != nullptr;
        });
        // The second callback is queued only when the caller wants to act in the measurement
        // dialog; each one waits for its own dialog type to be modal.
        if (onPomiar)
            whenReady(&context, [onPomiar] {
                auto *d = qobject_cast<TFrmPomiar *>(QApplication::activeModalWidget());
                if (d)
                    onPomiar(d);
                return d != nullptr;
            });
        // owner stays nullptr except in dialogsComeAboveTheTurntableWindow, which passes a main
        // window for the dialogs to belong to.
        return ExecuteNewMeasurement(m_chart.get(), owner);
    }
    QWidget *owner = nullptr;

private slots:
    void init()
    {
        // Each test starts with the working folder in its own temporary directory; refusedAtOk and
        // missingOwnWorkingFolderIsMadeAtOk move it elsewhere.
        TempDir = m_dir.path();
        // At 44100 the half rate is 22050, so the default 1000 Hz and the snapping ladder up to
        // 20000 fit; frequencyBelowHalfThePlaybackRate sets other rates.
        OutSampleRate = 44100;
        // A fresh scripted port state every test, set before the windows are built; cleanup clears
        // it only after they are gone.
        setDefaultPortBackend(std::make_shared<ScriptedPortBackend>(std::make_shared<ScriptedPortState>()));
        m_generator = std::make_unique<TFrmGenerator>();
        FrmGenerator = m_generator.get();
        m_table = std::make_unique<TFrmStolikKontrol>();
        FrmStolikKontrol = m_table.get();
        m_chart = std::make_unique<TPolarGraph>();
    }
    void cleanup()
    {
        // Destroyed in reverse order of creation; the globals are cleared afterwards, with no
        // events handled in between.
        m_chart.reset();
        m_table.reset();
        m_generator.reset();
        FrmGenerator = nullptr;
        FrmStolikKontrol = nullptr;
        setDefaultPortBackend(nullptr);
    }

    void proposal_data()
    {
        QTest::addColumn<std::vector<int>>("keys");
        QTest::addColumn<std::vector<int>>("deleted");
        QTest::addColumn<std::vector<TColor>>("colours"); // of the keys, in turn; red when not given
        QTest::addColumn<QString>("name");
        QTest::addColumn<TColor>("colour");
        using keys = std::vector<int>;
        using colours = std::vector<TColor>;
        // Name numbers are the highest key ever used plus two, and one for an empty chart: keys
        // 0-2 give "Pomiar 4", key 7 gives "Pomiar 9", and 0-3 with 2 and 3 deleted still give
        // "Pomiar 5".
        QTest::newRow("never a series") << keys{} << keys{} << colours{} << "Pomiar 1" << clMaroon;
        QTest::newRow("keys 0-2") << keys{0, 1, 2} << keys{} << colours{} << "Pomiar 4" << clPurple;
        QTest::newRow("MaxID 7") << keys{7} << keys{} << colours{} << "Pomiar 9" << clMaroon;
        QTest::newRow("after deletions") << keys{0, 1, 2, 3} << keys{2, 3} << colours{} << "Pomiar 5" << clGray;
        // Colours in the chart already are passed over.
        QTest::newRow("its turn taken") << keys{0} << keys{} << colours{clGreen} << "Pomiar 2" << clNavy;
        QTest::newRow("the next taken too") << keys{0, 1} << keys{} << colours{clNavy, clPurple} << "Pomiar 3"
                                            << clGray;
        // Key 6 black means key 7's turn is taken, and the search wraps round to maroon.
        QTest::newRow("round the cycle") << keys{6} << keys{} << colours{clBlack} << "Pomiar 8" << clMaroon;
        // When every colour is in use, the proposal falls back to the colour whose turn it is,
        // maroon for key 8.
        QTest::newRow("all eight taken")
            << keys{0, 1, 2, 3, 4, 5, 6, 7} << keys{} << colours(std::begin(SeriesColours), std::end(SeriesColours))
            << "Pomiar 9" << clMaroon;
    }
    void proposal()
    {
        QFETCH(std::vector<int>, keys);
        QFETCH(std::vector<int>, deleted);
        QFETCH(std::vector<TColor>, colours);
        QFETCH(QString, name);
        QFETCH(TColor, colour);
        // Series(key) makes the series for each key; keys beyond the given colours get red.
        for (std::size_t i = 0; i < keys.size(); ++i)
            m_chart->Series(keys[i])->SetColor(i < colours.size() ? colours[i] : clRed);
        // Deleting a series does not free its key for the name count, as the "after deletions" row
        // expects.
        for (int k : deleted)
            delete m_chart->Series(k);
        QString shownName;
        TColor shownColour = 0;
        const bool modified = runAction([&](TFrmParametry *d) {
            shownName = d->Edit1->text();
            shownColour = d->ColorComboBox1->ColorValue();
            // Cancel ends the action unmodified, and no measurement dialog is left behind.
            QTest::mouseClick(d->BitBtn2, Qt::LeftButton);
        });
        QCOMPARE(shownName, name);
        QCOMPARE(shownColour, colour);
        QVERIFY(!modified);
        QVERIFY(!FrmPomiar);
    }

    void cancelKeepsTheChangedFrequency()
    {
        QCOMPARE(m_generator->GetFrequency(), 1000.0);
        const bool modified = runAction([](TFrmParametry *d) {
            // One step up from 1000 snaps to 2000, and the generator takes it at once, so the
            // later Cancel does not undo it.
            QTest::mouseClick(d->seFreq->UpButton(), Qt::LeftButton);
            QTest::mouseClick(d->BitBtn2, Qt::LeftButton);
        });
        QVERIFY(!modified);
        QCOMPARE(m_generator->GetFrequency(), 2000.0);
        QCOMPARE(m_chart->SeriesCount(), 0);
    }

    // Closed without a measurement: the document has not changed.
    void okThenCloseLeavesItUnmodified()
    {
        // Read inside the callback, because the measurement dialog is gone by the time runAction
        // returns.
        TFrmPomiar *seen = nullptr;
        bool internal = true;
        QString name;
        TColor colour = 0;
        const bool modified = runAction(
            [](TFrmParametry *d) {
                d->Edit1->setText(QStringLiteral("Głośnik A"));
                // Choosing the external generator is what makes UseInternalGenerator false in the
                // measurement dialog.
                clickRadio(d->rbZewnetrzny);
                QTest::mouseClick(d->BitBtn1, Qt::LeftButton);
            },
            [&](TFrmPomiar *p) {
                // FrmPomiar points at the open measurement dialog while it runs and is null once
                // it has closed.
                seen = FrmPomiar;
                internal = p->UseInternalGenerator;
                name = p->SeriesName;
                colour = p->SeriesColor;
                QVERIFY(p->Graph == m_chart.get());
                QTest::mouseClick(p->BitBtn2, Qt::LeftButton);
            });
        QVERIFY(!modified);
        QVERIFY(seen);
        QVERIFY(!FrmPomiar);
        QVERIFY(!internal);
        QCOMPARE(name, QStringLiteral("Głośnik A"));
        // The typed name is kept, while the colour is the one proposed for an empty chart.
        QCOMPARE(colour, clMaroon);
        QCOMPARE(m_chart->SeriesCount(), 0);
    }

    // A name left blank is the one proposed.
    void blankNameTakesTheProposal_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::newRow("empty") << "";
        QTest::newRow("blanks") << "   ";
    }
    void blankNameTakesTheProposal()
    {
        QFETCH(QString, typed);
        QString shown, name;
        runAction(
            [&](TFrmParametry *d) {
                // Select-all and Backspace empty the edit, so that only the row's text (empty or
                // blanks) is left in it.
                d->Edit1->selectAll();
                QTest::keyClick(d->Edit1, Qt::Key_Backspace);
                QTest::keyClicks(d->Edit1, typed);
                shown = d->Edit1->text();
                QTest::mouseClick(d->BitBtn1, Qt::LeftButton);
            },
            [&](TFrmPomiar *p) {
                name = p->SeriesName;
                QTest::mouseClick(p->BitBtn2, Qt::LeftButton);
            });
        // The edit really holds what was typed, yet the series gets the proposed name.
        QCOMPARE(shown, typed);
        QCOMPARE(name, QStringLiteral("Pomiar 1"));
    }

    // OK is refused with a message while the measurement could not start;
    // the dialog stays with what was typed.
    void refusedAtOk_data() { refusalRows(); }
    void refusedAtOk()
    {
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(QString, folder);
        QFETCH(QString, message);
        // Makes a plain file named "file" in the temp directory, for rows whose folder names it.
        QFile(m_dir.filePath(QStringLiteral("file"))).open(QIODevice::WriteOnly);
        if (!folder.isEmpty())
            TempDir = m_dir.filePath(folder);
        BoxAnswerer boxes;
        bool stayed = false;
        QString name;
        int start = 0;
        bool pomiar = false;
        const bool modified = runAction(
            [&](TFrmParametry *d) {
                d->Edit1->setText(QStringLiteral("Głośnik B"));
                clickRadio(d->rbRange);
                // Each angle replaces the edit's whole content: select all, then type.
                for (auto [edit, value] : {std::pair{d->edStart, from}, std::pair{d->edStop, to}}) {
                    edit->Edit()->selectAll();
                    QTest::keyClicks(edit->Edit(), QString::number(value));
                }
                QTest::mouseClick(d->BitBtn1, Qt::LeftButton);
                // Read straight after OK: a refused OK leaves the dialog shown with its values,
                // and the Cancel after it closes it.
                stayed = d->isVisible();
                name = d->Edit1->text();
                start = int(d->edStart->AsInteger());
                QTest::mouseClick(d->BitBtn2, Qt::LeftButton);
            },
            [&](TFrmPomiar *) { pomiar = true; });
        // Exactly one message box, its %1 filled with the working folder that was refused.
        QCOMPARE(boxes.texts, QStringList{message.arg(TempDir)});
        QVERIFY(stayed);
        QCOMPARE(name, QStringLiteral("Głośnik B"));
        QCOMPARE(start, from);
        QVERIFY(!pomiar);
        QVERIFY(!modified);
    }

    // The program's own working folder is its to make: a missing one is
    // made (private) at OK, not refused.
    void missingOwnWorkingFolderIsMadeAtOk()
    {
        // Puts the program's cache folder inside the temp directory, where it does not yet exist
        // when OK is pressed.
        qputenv("XDG_CACHE_HOME", QFile::encodeName(m_dir.filePath(QStringLiteral("cache"))));
        TempDir = ProgramCacheFolder();
        BoxAnswerer boxes;
        bool pomiar = false;
        runAction([](TFrmParametry *d) { QTest::mouseClick(d->BitBtn1, Qt::LeftButton); },
                  [&](TFrmPomiar *d) {
                      pomiar = true;
                      // Closes the measurement dialog without starting a run.
                      d->reject();
                  });
        // Restored before the checks, so that a failing check cannot leave the variable set for
        // later tests.
        qunsetenv("XDG_CACHE_HOME");
        QVERIFY(boxes.texts.isEmpty());
        QVERIFY(pomiar);
        QVERIFY(QFileInfo(TempDir).isDir());
        // 0x0077 masks the group and other permission bits; none may be set on the folder OK made.
        QCOMPARE(QFileInfo(TempDir).permissions() & 0x0077, QFileDevice::Permissions());
    }

    // A tone at or above half the playback rate is not what it says; the
    // dialog holds the frequency below it, as the generator window does.
    void frequencyBelowHalfThePlaybackRate_data()
    {
        QTest::addColumn<int>("rate");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("up"); // then the up button
        QTest::addColumn<double>("heard");
        // At 11025 the half rate is 5512.5, so the typed 8000 is held at 5512; at 48000 the half
        // rate is 24000, and 20000 stays as typed.
        QTest::newRow("typed at 11025") << 11025 << "8000" << false << 5512.0;
        // At 22050 a step up from 8000 would pass 11025 and is held one below it, at 11024.
        QTest::newRow("up at 22050") << 22050 << "8000" << true << 11024.0;
        QTest::newRow("typed at 48000") << 48000 << "20000" << false << 20000.0;
    }
    void frequencyBelowHalfThePlaybackRate()
    {
        QFETCH(int, rate);
        QFETCH(QString, typed);
        QFETCH(bool, up);
        QFETCH(double, heard);
        OutSampleRate = rate;
        TFrmParametry d;
        d.show();
        // The dialog must be the active window for the focus change and the clicks below to take
        // effect.
        QApplication::setActiveWindow(&d);
        d.seFreq->Edit()->setFocus();
        d.seFreq->Edit()->selectAll();
        QTest::keyClicks(d.seFreq->Edit(), typed);
        if (up)
            QTest::mouseClick(d.seFreq->UpButton(), Qt::LeftButton);
        QCOMPARE(m_generator->GetFrequency(), heard);
        // Both fields show it once the one typed in lets go.
        QTest::mouseClick(d.seAmp->Edit(), Qt::LeftButton);
        QCOMPARE(d.seFreq->AsInteger(), qint64(heard));
        QCOMPARE(m_generator->seFreq->AsInteger(), qint64(heard));
    }

    // Neither the turntable window nor the dialogs of a measurement stay
    // above other programs; the dialogs belong to the main window, which
    // puts them above its tool windows.
    void dialogsComeAboveTheTurntableWindow()
    {
        QWidget main;
        main.show();
        owner = &main;
        m_table->show();
        // The turntable window must not stay on top, or the modal dialogs could end up beneath it.
        QVERIFY(!m_table->windowHandle()->flags().testFlag(Qt::WindowStaysOnTopHint));
        std::vector<std::pair<QString, QWindow *>> transients;
        std::vector<bool> above;
        auto look = [&](QWidget *d) {
            // The title is kept only to name the dialog whose check fails.
            transients.emplace_back(d->windowTitle(), d->windowHandle()->transientParent());
            above.push_back(d->windowHandle()->flags().testFlag(Qt::WindowStaysOnTopHint));
        };
        runAction(
            [&](TFrmParametry *d) {
                look(d);
                QTest::mouseClick(d->BitBtn1, Qt::LeftButton);
            },
            [&](TFrmPomiar *p) {
                look(p);
                QTest::mouseClick(p->BitBtn2, Qt::LeftButton);
            });
        // Reset so later tests again run the action without an owner.
        owner = nullptr;
        QCOMPARE(transients.size(), std::size_t(2));
        for (const auto &[title, parent] : transients)
            QVERIFY2(parent == main.windowHandle(), qPrintable(title));
        QCOMPARE(above, (std::vector<bool>{false, false}));
    }

    // Every Alt key goes to one control only (Alt+O was both OK and "Od",
    // Alt+A both "Amplituda" and "Anuluj"): the user presses Alt+O, the
    // focus moves to "Od" and OK is not pressed.
    void okAndOdHaveKeysOfTheirOwn()
    {
        TFrmParametry d;
        d.rbRange->setChecked(true);
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        const auto key = [](const QString &text) {
            // Gives the lower-cased character after the first '&', or a null QChar when there is
            // none or the '&' is last.
            const qsizetype at = text.indexOf(QLatin1Char('&'));
            return at >= 0 && at + 1 < text.size() ? text.at(at + 1).toLower() : QChar();
        };
        QList<QChar> keys;
        for (QWidget *w : d.findChildren<QWidget *>()) {
            if (auto *b = qobject_cast<QAbstractButton *>(w))
                keys << key(b->text());
            else if (auto *l = qobject_cast<QLabel *>(w))
                keys << key(l->text());
        }
        // Widgets with no Alt key give a null QChar, which must not count as duplicates of one
        // another.
        keys.removeAll(QChar());
        for (const QChar k : keys)
            QVERIFY2(keys.count(k) == 1, qPrintable(QStringLiteral("Alt+%1 twice").arg(k)));
        // 'o' must exist, or the Alt+O press below would test nothing.
        QVERIFY(keys.contains(QLatin1Char('o')));
        bool accepted = false;
        connect(&d, &QDialog::accepted, this, [&accepted] { accepted = true; });
        // rbRange was checked above, so "Od" and its edit are enabled and can take the focus.
        QTest::keyClick(&d, Qt::Key_O, Qt::AltModifier);
        QVERIFY(!accepted);
        // The focus may land on the spin edit's inner line edit rather than on the spin edit
        // itself.
        QVERIFY(d.edStart->isAncestorOf(QApplication::focusWidget()) || QApplication::focusWidget() == d.edStart);
    }

    // The value typed, the button pressed, the value it snaps to.
    void frequencySnapping_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("up");
        QTest::addColumn<int>("snapped");
        // Steps move along a fixed ladder: from a value on it, such as 1000, to its neighbours;
        // from one between, such as 700, to the nearest value above or below; 20 and 20000 are its
        // ends.
        QTest::newRow("1000 up") << "1000" << true << 2000;
        QTest::newRow("1000 down") << "1000" << false << 500;
        QTest::newRow("700 up") << "700" << true << 1000;
        QTest::newRow("700 down") << "700" << false << 500;
        QTest::newRow("16000 up") << "16000" << true << 20000;
        QTest::newRow("20000 up stays") << "20000" << true << 20000;
        QTest::newRow("20 down stays") << "20" << false << 20;
        QTest::newRow("32 down") << "32" << false << 20;
    }
    void frequencySnapping()
    {
        QFETCH(QString, typed);
        QFETCH(bool, up);
        QFETCH(int, snapped);
        TFrmParametry d;
        d.show();
        d.seFreq->Edit()->selectAll();
        QTest::keyClicks(d.seFreq->Edit(), typed);
        // Typing alone writes the frequency through to the generator, before any step.
        QCOMPARE(m_generator->GetFrequency(), typed.toDouble());
        QTest::mouseClick(up ? d.seFreq->UpButton() : d.seFreq->DownButton(), Qt::LeftButton);
        QCOMPARE(int(d.seFreq->AsInteger()), snapped);
        QCOMPARE(m_generator->GetFrequency(), double(snapped));
    }

    void bindingToTheToolWindows()
    {
        // Set before the dialog is built, so the dialog opens in full-turn mode.
        m_table->SetFullTurn(true);
        {
            TFrmParametry d;
            d.show();
            // Full turn: the stop edit is written, the start edit is not.
            QVERIFY(d.rbFull->isChecked());
            vorntest::savePicture(d.grab().toImage(), QStringLiteral("new-measurement-dialog.png"));
            QCOMPARE(int(m_table->edStop->AsInteger()), 360);
            QVERIFY(!d.edStart->isEnabled() && !d.Label6->isEnabled());
            clickRadio(d.rbRange);
            // Choosing a range in the dialog clears full-turn mode on the table as well.
            QVERIFY(!m_table->GetFullTurn());
            QVERIFY(d.edStart->isEnabled() && d.edStop->isEnabled());
            d.edStart->Edit()->selectAll();
            QTest::keyClicks(d.edStart->Edit(), QStringLiteral("-30"));
            // The typed start angle reaches the table as it is typed.
            QCOMPARE(m_table->GetStartAngle(), -30);
            QTest::mouseClick(d.edStop->DownButton(), Qt::LeftButton);
            // One step down from 360 gives 350.
            QCOMPARE(m_table->GetStopAngle(), 350);
            QTest::mouseClick(d.seAmp->DownButton(), Qt::LeftButton);
            QCOMPARE(m_generator->GetAmplitude(), 90.0);
            QCOMPARE(d.cbSygnal->count(), m_generator->cbSygnal->count());
            d.cbSygnal->setFocus();
            QTest::keyClick(d.cbSygnal, Qt::Key_Down);
            // The dialog's signal list mirrors the generator's, so a move in one shows as the same
            // index in the other.
            QCOMPARE(m_generator->cbSygnal->currentIndex(), 1);
            // The external generator takes the signal controls away.
            clickRadio(d.rbZewnetrzny);
            for (QWidget *w : std::initializer_list<QWidget *>{d.cbSygnal, d.seFreq, d.seAmp, d.Label3})
                QVERIFY(!w->isEnabled());
            clickRadio(d.rbWewnetrzny);
            QVERIFY(d.seFreq->isEnabled());
        }
        // A turntable in step mode is switched to a range by the dialog.
        m_table->rbStep->setChecked(true);
        // A second dialog, built after the first is gone, starts from what the first left in the
        // windows: range mode, a start of -30 and signal index 1.
        TFrmParametry d;
        QVERIFY(d.rbRange->isChecked());
        QVERIFY(m_table->rbRange->isChecked());
        QCOMPARE(d.edStart->AsInteger(), -30);
        QCOMPARE(m_generator->cbSygnal->currentIndex(), 1);
        QCOMPARE(d.cbSygnal->currentIndex(), 1);
    }
};

VORN_TEST(TestParametry)
#include "tst_F_Parametry.moc"
