/*
 * Tests the main window and its parts by driving the running program as a user would: tool
 * buttons, shortcuts, menus, dropped files, the recent-file list and the dialogs and message boxes
 * they bring up. TestMainWindow starts the program in init, so each of its tests begins with the
 * single start-up document "Seria_1"; TestActionPictures and TestRecentFiles start it themselves,
 * after setting up an icon theme or a stored recent list. All three classes reset the program
 * state into a fresh temporary folder in init and end the program in cleanup. The fixture's
 * answerers must be created before the action that shows a box or dialog, since they answer only
 * windows that appear while they are alive.
 */
#include "tests/app/AppFixture.h"

#include "measurement/F_StolikKontrol.h"
#include "signal/F_Generator.h"
#include "widgets/VornMessages.h"
#include "signal/F_Meter.h"
#include "tests/support/Probe.h"
#include "tests/support/TestMain.h"
#include "tests/support/TinyDisk.h"
#include "base/Windows1250.h"
#include "app/F_Serie.h"
#include "widgets/RxSpinEdit.h"
#include "widgets/MRUManager.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QLabel>
#include <QMenuBar>
#include <QToolBar>
#include <QToolButton>
#include <QToolTip>
#include <QMdiArea>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QScopeGuard>
#include <QStyle>
#include <QStyleOptionTitleBar>
#include <QTemporaryDir>
#include <QUrl>
#include <QWindow>

using namespace apptest;

namespace {

// Builds a list of file URLs and sends a drag-enter and then a drop to the main window's centre;
// the enter must be accepted, since a real drag would go no further without that, while the drop's
// results are checked by the callers.
void dropFiles(const QStringList &files)
{
    QMimeData mime;
    QList<QUrl> urls;
    for (const QString &f : files)
        urls << QUrl::fromLocalFile(f);
    mime.setUrls(urls);
    const QPoint at = FrmMain->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(FrmMain, &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(FrmMain, &drop);
}

// Recent entries are the Plik menu items whose text reads like "&1 path": an '&', one numbering
// character, then a space at index 2, which the menu's other items do not have; the tenth entry,
// "&A path", matches too.
QStringList recentMenuEntries()
{
    QStringList entries;
    for (QAction *a : FrmMain->Plik1->actions())
        if (a->text().startsWith('&') && a->text().at(2) == ' ')
            entries << a->text();
    return entries;
}

// A click on the tool-bar button of an action.
void clickTool(QAction *action)
{
    // The button the tool bar made for the action; clicking it goes through the same path a mouse
    // click on the real button would take.
    QWidget *button = FrmMain->ToolBar1->widgetForAction(action);
    QVERIFY(button);
    QTest::mouseClick(button, Qt::LeftButton);
}

// Opens the file through the open dialog, as a user would.
void openThroughDialog(const QString &file)
{
    // Created before the click, so it answers the open dialog; answers is empty afterwards only if
    // the dialog took the name, and the opened file then heads the recent list.
    FileDialogAnswerer dialogs({file});
    clickTool(FrmMain->acOtworz);
    QCOMPARE(dialogs.answers.size(), 0);
    QCOMPARE(FrmMain->MRUManager1->Strings().value(0), file);
}

} // namespace

class TestMainWindow : public QObject {
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> m_dir;
    // A path inside this test's temporary folder.
    QString path(const QString &name) const { return m_dir->filePath(name); }

private slots:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        resetProgramState(m_dir->path());
        // Every test here begins with the program running and its one start-up document, maximised
        // because of the stored state 2.
        startProgram();
    }
    void cleanup() { endProgram(); }

    void frameAndStatusBar()
    {
        // Qt adds the maximised document's caption, as MDI frames do.
        QVERIFY(FrmMain->windowTitle().startsWith(QStringLiteral("Vorn")));
        QCOMPARE(FrmMain->minimumSize(), QSize(550, 375));
        QCOMPARE(FrmMain->StatusPanels[0]->width(), 300);
        QCOMPARE(FrmMain->StatusPanels[3]->width(), 50);
        // The long hint goes to panel 0, not over the panels.
        // The mouse over the tool button of an action.
        QWidget *button = FrmMain->ToolBar1->widgetForAction(FrmMain->acNowy);
        // An enter event sent straight to the button stands in for the mouse arriving over it, so
        // that its status hint is shown.
        QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(button->mapToGlobal(QPoint(2, 2))));
        QApplication::sendEvent(button, &enter);
        QCOMPARE(FrmMain->StatusText(0), QStringLiteral("Tworzy nowy dokument"));
        // The short tool tip differs from the long hint shown in panel 0.
        QCOMPARE(FrmMain->acNowy->toolTip(), QStringLiteral("Nowy"));
        QVERIFY(FrmMain->StatusPanels[1]->isVisible());
    }

    // What the mouse resting on a tool button shows: the hint's tool tip, or
    // nothing when the hint has none (Qt would show the caption).
    void toolTipsOfTheToolButtons_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("tip");
        QTest::newRow("Nowy") << "acNowy" << "Nowy";
        QTest::newRow("Otwórz") << "acOtworz" << "Otwórz";
        QTest::newRow("Edytor serii") << "acSerie" << "Edytor serii";
        QTest::newRow("Kontrola stolika") << "acStolikKontrol" << "Kontrola stolika";
        QTest::newRow("Drukuj") << "acDrukuj" << "";
        QTest::newRow("Dodaj") << "acDodaj" << "";
        QTest::newRow("Odswiez") << "acOdswiez" << "";
    }
    void toolTipsOfTheToolButtons()
    {
        QFETCH(QString, action);
        QFETCH(QString, tip);
        // Maps each row's action name to the action itself.
        const QHash<QString, QAction *> actions{
            {"acNowy", FrmMain->acNowy},     {"acOtworz", FrmMain->acOtworz}, {"acSerie", FrmMain->acSerie},
            {"acStolikKontrol", FrmMain->acStolikKontrol}, {"acDrukuj", FrmMain->acDrukuj},
            {"acDodaj", FrmMain->acDodaj},   {"acOdswiez", FrmMain->acOdswiez}};
        QAction *a = actions.value(action);
        QWidget *button = nullptr;
        // All tool bars are searched, since the action may sit on any of them.
        for (QToolBar *bar : FrmMain->findChildren<QToolBar *>())
            if (QWidget *w = bar->widgetForAction(a))
                button = w;
        QVERIFY(button);
        // A tool tip left from an earlier row would make the checks below read the wrong one, so
        // the test waits until none shows.
        QTRY_VERIFY(!QToolTip::isVisible());
        const QPoint at = button->rect().center();
        // The help event a resting mouse would send to the button.
        QHelpEvent help(QEvent::ToolTip, at, button->mapToGlobal(at));
        QApplication::sendEvent(button, &help);
        if (tip.isEmpty()) {
            QVERIFY2(!QToolTip::isVisible(), qPrintable(QToolTip::text()));
        } else {
            QVERIFY(QToolTip::isVisible());
            QCOMPARE(QToolTip::text(), tip);
        }
        // Hidden so that the next row starts with no tool tip.
        QToolTip::hideText();
    }

    // "Vorn - [caption]" while the active document is maximised, with the
    // caption as it now reads; "Vorn" otherwise.
    void frameTitleFollowsTheMaximisedDocument()
    {
        TFrmChild *first = FrmMain->ActiveChild();
        QVERIFY(first->isMaximized());
        QCOMPARE(FrmMain->windowTitle(), QStringLiteral("Vorn - [Seria_1]"));
        first->Graph->SetTitle("zmiana");
        QCOMPARE(FrmMain->windowTitle(), QStringLiteral("Vorn - [Seria_1~]"));
        // Ctrl+N makes "Seria_2", which opens maximised and becomes the active document.
        typeShortcut(Qt::Key_N);
        QCOMPARE(FrmMain->windowTitle(), QStringLiteral("Vorn - [Seria_2]"));
        FrmMain->MdiArea->setActiveSubWindow(first);
        QCOMPARE(FrmMain->windowTitle(), QStringLiteral("Vorn - [Seria_1~]"));
        first->showNormal();
        // The title is read after the event loop has run once.
        idle();
        QCOMPARE(FrmMain->windowTitle(), QStringLiteral("Vorn"));
        first->showMaximized();
        idle();
        QCOMPARE(FrmMain->windowTitle(), QStringLiteral("Vorn - [Seria_1~]"));
        // "Nie" to the save question of the changed Seria_1, so every document closes.
        BoxAnswerer boxes(QMessageBox::No);
        FrmMain->CloseAllDocuments();
        idle();
        QCOMPARE(FrmMain->windowTitle(), QStringLiteral("Vorn"));
    }

    // A path that names no readable document, whichever way it comes: the
    // error box with the system's reason, and the next path still opens.
    void aPathThatCannotBeReadIsTold_data()
    {
        QTest::addColumn<QString>("way");
        QTest::newRow("command line") << "command line";
        QTest::newRow("drop") << "drop";
        QTest::newRow("recent entry") << "recent";
    }
    void aPathThatCannotBeReadIsTold()
    {
        QFETCH(QString, way);
        // The start-up document is closed, so that the only window left at the end is the one the
        // good path opens.
        FrmMain->CloseAllDocuments();
        // A folder the ordinary user may enter, so only the file says no.
        QVERIFY(QFile::setPermissions(m_dir->path(), QFileDevice::Permissions(0x7777)));
        const QString locked = path("zablokowany.Vrk");
        writeDocument(locked, "zablokowany");
        // No permissions at all on this document, so opening it fails for lack of rights.
        QVERIFY(QFile::setPermissions(locked, {}));
        const QString good = path("dobry.Vrk");
        writeDocument(good, "dobry");
        // Read-only, which is still enough to open it.
        QVERIFY(QFile::setPermissions(good, QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther));
        // A folder with a document's name, which is not a regular file.
        QVERIFY(QDir().mkdir(path("folder.Vrk")));
        // The four paths that must fail, in the order the boxes are expected, and the good one
        // last, to show that earlier failures do not stop the rest.
        const QStringList paths{locked, path("brak.Vrk"), path("folder.Vrk"), "/dev/zero", good};

        BoxAnswerer boxes;
        {
            // Root reads whatever the permissions say.
            vorntest::AsOrdinaryUser user;
            // Without the ordinary user the permission checks would not hold, so the test is
            // skipped rather than failed.
            if (!user.ok())
                QSKIP("cannot act as an ordinary user");
            if (way == "command line") {
                FrmMain->OpenCommandLineFiles(paths);
            } else if (way == "drop") {
                dropFiles(paths);
            } else {
                // Each path is put on the recent list, and its menu entry, found by the path at
                // the end of its text, is triggered.
                for (const QString &p : paths) {
                    FrmMain->MRUManager1->Add(p, 0);
                    QAction *entry = nullptr;
                    for (QAction *a : FrmMain->Plik1->actions())
                        if (a->text().endsWith(' ' + p))
                            entry = a;
                    QVERIFY(entry);
                    entry->trigger();
                }
            }
        }
        const QString cannot = QStringLiteral("Nie można otworzyć pliku \"%1\": %2");
        // One box per failing path, each with the system's reason in its text; the device
        // /dev/zero is refused like the folder, as not a regular file.
        QCOMPARE(boxes.texts, (QStringList{cannot.arg(locked, "Brak uprawnień"),
                                           cannot.arg(path("brak.Vrk"), "Brak pliku lub katalogu"),
                                           cannot.arg(path("folder.Vrk"), "to nie jest zwykły plik"),
                                           cannot.arg("/dev/zero", "to nie jest zwykły plik")}));
        QCOMPARE(boxes.icons, QList<QMessageBox::Icon>(4, QMessageBox::Critical));
        QCOMPARE(boxes.captions, QStringList(4, "Vorn"));
        // The good file opens as the only document, its caption being its path.
        QCOMPARE(captions(), QStringList{good});
    }

    void newDocumentsAreNamedFromTheWindowCount()
    {
        QCOMPARE(captions(), QStringList{"Seria_1"});
        typeShortcut(Qt::Key_N);
        QCOMPARE(captions(), (QStringList{"Seria_1", "Seria_2"}));
        FrmMain->MdiArea->setActiveSubWindow(FrmMain->DocumentWindows().at(0));
        // Closing Seria_1 leaves one window, so the next new document is again named from a count
        // of one open window: a second "Seria_2".
        FrmMain->acZamknij->trigger();
        typeShortcut(Qt::Key_N);
        QCOMPARE(captions(), (QStringList{"Seria_2", "Seria_2"}));
        QCOMPARE(FrmMain->ActiveChild()->Graph->Title(), QStringLiteral("Seria_2"));
        // Its title also takes the name, yet the new document is not marked changed.
        QVERIFY(!FrmMain->ActiveChild()->Modified());
    }

    void threeDroppedFilesOfWhichTheSecondIsNoDocument()
    {
        FrmMain->CloseAllDocuments();
        writeDocument(path("one.Vrk"), "1");
        // 500 bytes of 'x', which the program does not accept as a document.
        writeBytes(path("two.Vrk"), QByteArray(500, 'x'));
        writeDocument(path("three.Vrk"), "3");
        BoxAnswerer boxes;
        dropFiles({path("one.Vrk"), path("two.Vrk"), path("three.Vrk")});
        // The third file still opens after the second is refused.
        QCOMPARE(captions(), (QStringList{path("one.Vrk"), path("three.Vrk")}));
        QCOMPARE(boxes.texts, QStringList{QStringLiteral("\"%1\" nie jest prawidłowym plikiem programu Vorn.")
                                              .arg(path("two.Vrk"))});
        // Dropped files do not go onto the recent list.
        QVERIFY(FrmMain->MRUManager1->Strings().isEmpty());
    }

    void tableAngleStep_data()
    {
        QTest::addColumn<int>("angle");
        QTest::addColumn<int>("state");
        QTest::addColumn<int>("next");
        // The states are the controller's codes: 0 off, 1 backward, 2 forward, 3 stopped, 4
        // returning. Backward and returning step 10 degrees down with 0 wrapping to 350, forward
        // steps 10 up with 350 wrapping to 0, and stopped and off keep the angle.
        QTest::newRow("backward from 0") << 0 << 1 << 350;
        QTest::newRow("returning from 0") << 0 << 4 << 350;
        QTest::newRow("backward") << 200 << 1 << 190;
        QTest::newRow("forward from 350") << 350 << 2 << 0;
        QTest::newRow("forward") << 0 << 2 << 10;
        QTest::newRow("stopped") << 350 << 3 << 350;
        QTest::newRow("off") << 120 << 0 << 120;
    }
    void tableAngleStep()
    {
        QFETCH(int, angle);
        QFETCH(int, state);
        QFETCH(int, next);
        QCOMPARE(TFrmStolikKontrol::StepTableAngle(angle, state), next);
    }

    void sizeBox_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("size");
        // Values below 50 or above 200, zero, an empty entry and letters all leave the size at
        // 100; 50 and 125 are applied.
        QTest::newRow("49") << "49" << 100;
        QTest::newRow("201") << "201" << 100;
        QTest::newRow("0") << "0" << 100;
        QTest::newRow("empty") << "" << 100;
        QTest::newRow("letters") << "abc" << 100;
        QTest::newRow("125") << "125" << 125;
        QTest::newRow("50") << "50" << 50;
    }
    void sizeBox()
    {
        QFETCH(QString, typed);
        QFETCH(int, size);
        // Typed where the focus is: the box, which hands keys to its edit.
        QComboBox *box = FrmMain->cbSize;
        // Keys go to the box that holds the focus, which hands them to its line edit; selectAll
        // and Backspace clear the old value first.
        box->setFocus();
        box->lineEdit()->selectAll();
        QTest::keyClick(box, Qt::Key_Backspace);
        QTest::keyClicks(box, typed);
        QTest::keyClick(box, Qt::Key_Return);
        TFrmChild *child = FrmMain->ActiveChild();
        QCOMPARE(child->DocumentSize(), size);
        QCOMPARE(FrmMain->cbSize->currentText(), QString::number(size));
        // The page is 8 x 6 pixels per percent, so 125 gives 1000 x 750.
        QCOMPARE(child->Panel1->size(), QSize(8 * size, 6 * size));
    }

    void sizeTypedWithoutEnterIsNotApplied()
    {
        QComboBox *box = FrmMain->cbSize;
        box->setFocus();
        box->lineEdit()->selectAll();
        QTest::keyClicks(box, "150");
        // The focus moves away without Return, and the typed 150 must not be applied.
        FrmMain->MdiArea->setFocus(); // leaving the box
        idle();
        QCOMPARE(FrmMain->ActiveChild()->DocumentSize(), 100);
    }

    void sizeChosenFromTheList()
    {
        // The activated signal is emitted directly, as choosing the item from the list would emit
        // it.
        FrmMain->cbSize->activated(FrmMain->cbSize->findText("75"));
        QCOMPARE(FrmMain->ActiveChild()->DocumentSize(), 75);
        // The next window takes it.
        FrmMain->acNowy->trigger();
        // The size chosen last is also given to the next new document.
        QCOMPARE(FrmMain->ActiveChild()->DocumentSize(), 75);
    }

    void actionsWithoutDocuments()
    {
        FrmMain->CloseAllDocuments();
        // The enabled states are set only by the update rules, which run when the program goes
        // idle.
        idle(); // the update rules run
        for (QAction *a : {FrmMain->acZapisz, FrmMain->acZapiszJako, FrmMain->acDrukujExtra, FrmMain->acZamknij,
                           FrmMain->acZamknijWszy, FrmMain->acZapiszWykres, FrmMain->acDrukuj, FrmMain->acSerie,
                           FrmMain->acUstawienia, FrmMain->acOdswiez, FrmMain->acDodaj})
            QVERIFY2(!a->isEnabled(), qPrintable(a->text()));
        QVERIFY(!FrmMain->cbSize->isEnabled());
        QVERIFY(!FrmMain->lblSize->isEnabled());
        for (QAction *a : {FrmMain->acNowy, FrmMain->acOtworz, FrmMain->acZakoncz, FrmMain->acGenerator,
                           FrmMain->acdBMeter, FrmMain->acUstawieniaG, FrmMain->acKaskada, FrmMain->acPion,
                           FrmMain->acPoziom, FrmMain->acAbout, FrmMain->acStolikKontrol})
            QVERIFY2(a->isEnabled(), qPrintable(a->text()));
        // No manual beside the test program.
        QVERIFY(!FrmMain->acPomoc->isEnabled());

        typeShortcut(Qt::Key_N);
        idle();
        QVERIFY(FrmMain->acZapisz->isEnabled());
        QVERIFY(FrmMain->cbSize->isEnabled());
        QVERIFY(FrmMain->acDodaj->isEnabled()); // the simulated port is open
    }

    void tableAngleShownFromTheTurntable()
    {
        QVERIFY(FrmMain->PortAvailable);
        // Where the table stands is not known until it has come home.
        QCOMPARE(FrmMain->StatusText(1), QStringLiteral("Kąt: ?"));
        // The simulated table stands still: a marker leaves the angle, and
        // an angle the turntable window does not know is shown as unknown.
        FrmStolikKontrol->TableAngle = 350;
        FrmStolikKontrol->TableAngleKnown = true;
        SendWindowMessage(FrmMain, WM_TABLEMARKER);
        QCOMPARE(FrmMain->StatusText(1), QStringLiteral("350°"));
        QCOMPARE(FrmStolikKontrol->TableAngle, 350);
        // Only whether the turntable window knows the angle decides the text; the stored value is
        // left at 350.
        FrmStolikKontrol->TableAngleKnown = false;
        SendWindowMessage(FrmMain, WM_TABLEMARKER);
        QCOMPARE(FrmMain->StatusText(1), QStringLiteral("Kąt: ?"));
    }

    void toolWindowsToggleAndTick()
    {
        QVERIFY(FrmGenerator && FrmMeter);
        QVERIFY(!FrmGenerator->isVisible() && !FrmMeter->isVisible());
        // Ctrl+G and Ctrl+M each open one tool window, and the action's tick follows the window's
        // visibility.
        typeShortcut(Qt::Key_G);
        typeShortcut(Qt::Key_M);
        idle();
        QVERIFY(FrmGenerator->isVisible() && FrmMeter->isVisible());
        QVERIFY(FrmMain->acGenerator->isChecked() && FrmMain->acdBMeter->isChecked());
        typeShortcut(Qt::Key_G);
        idle();
        QVERIFY(!FrmGenerator->isVisible());
        QVERIFY(!FrmMain->acGenerator->isChecked());
        FrmMeter->hide();

        // The options dialog is modal and goes when closed.
        auto closer = onModal<QDialog>([](QDialog *d) { d->reject(); });
        FrmMain->acUstawieniaG->trigger();
        QVERIFY(FrmMain->findChildren<QDialog *>(QString(), Qt::FindDirectChildrenOnly).size() == 3);
    }

    // The tool windows belong to the main window, not to a layer above every
    // program; whatever modal window asks for an answer (file dialogs, the
    // options and chart settings, the about box, a message box, also one of
    // a tool window) belongs to the window it was opened from, which puts it
    // above the tool windows. What a window manager makes of it is seen in
    // app.WindowStacking.
    void toolAndModalWindowsBelongToTheirOpeners()
    {
        // Actions and windows in matching order: each action shows the window at the same place in
        // the other list.
        const QList<QAction *> toggles{FrmMain->acGenerator, FrmMain->acdBMeter, FrmMain->acStolikKontrol,
                                       FrmMain->acSerie};
        const QList<QWidget *> tools{FrmGenerator, FrmMeter, FrmStolikKontrol, FrmSerie};
        for (QAction *a : toggles)
            a->trigger();
        for (QWidget *w : tools) {
            QVERIFY2(w->isVisible(), qPrintable(w->windowTitle()));
            // Each tool window's window is transient for the main window's window, so the window
            // manager keeps it with its owner.
            QCOMPARE(w->windowHandle()->transientParent(), FrmMain->windowHandle());
            QVERIFY2(!w->windowHandle()->flags().testFlag(Qt::WindowStaysOnTopHint), qPrintable(w->windowTitle()));
        }
        QStringList seen;
        // Records each modal dialog's class and the title of the window it was opened from,
        // prefixed with "wrong: " when it is not transient for that window or stays on top, then
        // rejects it.
        auto look = onModal<QDialog>([&seen](QDialog *d) {
            const QWindow *w = d->windowHandle();
            const QWidget *opener = d->parentWidget() ? d->parentWidget()->window() : nullptr;
            const bool belongs = opener && w->transientParent() == opener->windowHandle() &&
                                 !w->flags().testFlag(Qt::WindowStaysOnTopHint);
            seen << (belongs ? QString() : QStringLiteral("wrong: ")) + d->metaObject()->className() + QLatin1Char(' ') +
                        (opener ? opener->windowTitle() : QStringLiteral("none"));
            d->reject();
        });
        // Each of these six actions must show exactly one modal dialog, which the handler rejects.
        for (QAction *a : {FrmMain->acOtworz, FrmMain->acZapiszJako, FrmMain->acZapiszWykres, FrmMain->acUstawienia,
                           FrmMain->acUstawieniaG, FrmMain->acAbout}) {
            const int before = seen.size();
            a->trigger();
            QVERIFY2(seen.size() == before + 1, qPrintable(a->text()));
        }
        // The save question of a changed document.
        FrmMain->ActiveChild()->SetModified(true);
        FrmMain->acZamknij->trigger();
        QTRY_COMPARE(seen.size(), 7);
        // The mark is cleared, so that no further save question comes later in the test or at its
        // end.
        FrmMain->ActiveChild()->SetModified(false);
        // A blank series name refused by the series editor.
        FrmMain->ActiveChild()->Graph->Series(0)->Add(0, -3);
        FrmSerie->SetGraph(FrmMain->ActiveChild()->Graph);
        FrmSerie->lstSeries->setCurrentRow(0);
        // A name of only spaces, which the series editor refuses with a message box whose opener
        // is the editor.
        FrmSerie->Edit1->setText(QStringLiteral("  "));
        QTest::mouseClick(FrmSerie->SpeedButton3, Qt::LeftButton);
        QTRY_COMPARE(seen.size(), 8);
        QCOMPARE(seen.last(), QStringLiteral("QMessageBox Edytor serii"));
        QVERIFY2(seen.filter(QStringLiteral("wrong: ")).isEmpty(), qPrintable(seen.join(QLatin1Char('|'))));
    }

    // Tool windows open over the document area, clear of the menus, the tool
    // bars and one another, and whole on the screen; shown again, each is
    // where the user left it, brought back onto the screen if need be.
    void toolWindowsOpenClearOfMenusAndToolBars()
    {
        const QWidget *area = FrmMain->MdiArea->viewport();
        // The document area in global coordinates, to be compared with the tool windows' frames.
        const QRect areaRect(area->mapToGlobal(QPoint(0, 0)), area->size());
        const QRect screen = FrmMain->screen()->availableGeometry();
        QList<QRect> bars;
        // The menu bar, tool bars and panel, each in global coordinates.
        for (const QWidget *bar : {static_cast<QWidget *>(FrmMain->menuBar()), static_cast<QWidget *>(FrmMain->ToolBar1),
                                   static_cast<QWidget *>(FrmMain->ToolBar2), static_cast<QWidget *>(FrmMain->Panel2),
                                   static_cast<QWidget *>(FrmMain->ToolBar4)})
            bars << QRect(bar->mapToGlobal(QPoint(0, 0)), bar->size());
        QList<QRect> opened;
        // The tool windows are opened one after another, and each must lie inside the area and the
        // screen, clear of every bar and of the windows opened before it.
        for (auto [action, window] : {std::pair<QAction *, QWidget *>{FrmMain->acGenerator, FrmGenerator},
                                      {FrmMain->acdBMeter, FrmMeter},
                                      {FrmMain->acStolikKontrol, FrmStolikKontrol},
                                      {FrmMain->acSerie, FrmSerie}}) {
            action->trigger();
            QVERIFY(QTest::qWaitForWindowExposed(window));
            const QRect frame = window->frameGeometry();
            const QString where = QStringLiteral("%1 at %2,%3 %4x%5")
                                      .arg(window->windowTitle())
                                      .arg(frame.x())
                                      .arg(frame.y())
                                      .arg(frame.width())
                                      .arg(frame.height());
            QVERIFY2(areaRect.contains(frame) && screen.contains(frame), qPrintable(where));
            for (const QRect &bar : bars)
                QVERIFY2(!bar.intersects(frame), qPrintable(where));
            for (const QRect &other : opened)
                QVERIFY2(!other.intersects(frame), qPrintable(where));
            opened << frame;
        }

        const QPoint left = screen.topLeft() + QPoint(40, 200);
        FrmGenerator->move(left);
        // Closed by its close button, then shown again by its action, it must come back where it
        // was moved to.
        FrmGenerator->close(); // its close button
        FrmMain->acGenerator->trigger();
        QVERIFY(QTest::qWaitForWindowExposed(FrmGenerator));
        QCOMPARE(FrmGenerator->pos(), left);
        // Left half beyond the screen's corner.
        FrmGenerator->move(screen.bottomRight() - QPoint(FrmGenerator->width() / 2, FrmGenerator->height() / 2));
        FrmGenerator->hide();
        FrmGenerator->show();
        QVERIFY(QTest::qWaitForWindowExposed(FrmGenerator));
        // Shown again, the window is brought whole back onto the screen.
        QVERIFY(screen.contains(FrmGenerator->frameGeometry()));
    }

    // The main window's keys work while a tool window has the focus; the
    // tool windows' own keys (the access word, a spin edit's arrows) still
    // reach them.
    void shortcutsWorkFromTheToolWindows()
    {
        TFrmChild *first = FrmMain->ActiveChild();
        first->Graph->Series(0)->Add(0, -3);
        FrmMain->acSerie->trigger();
        FrmSerie->SetGraph(first->Graph);
        FrmSerie->lstSeries->setCurrentRow(0);
        FrmSerie->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(FrmSerie));
        FrmSerie->Edit1->setFocus();
        // Typed in the series editor, these letters bring up the gain panel, the editor's own key
        // handling, while the text still takes them.
        QTest::keyClicks(FrmSerie->Edit1, QStringLiteral("tobrak"));
        QVERIFY(FrmSerie->pnlGain->isVisible());
        QVERIFY(FrmSerie->Edit1->text().endsWith(QStringLiteral("tobrak")));
        {
            FileDialogAnswerer dialogs({QString()});
            // Ctrl+S from the editor reaches the main window; the document is new, so a save-as
            // dialog is proposed and cancelled by the empty answer.
            QTest::keyClick(FrmSerie->Edit1, Qt::Key_S, Qt::ControlModifier);
            QCOMPARE(dialogs.proposed.size(), 1); // a new document is saved as
        }
        FrmSerie->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(FrmSerie));
        // Ctrl+N from the editor makes a second document.
        QTest::keyClick(FrmSerie->Edit1, Qt::Key_N, Qt::ControlModifier);
        QCOMPARE(FrmMain->DocumentWindows().size(), 2);

        FrmMain->acGenerator->trigger();
        FrmGenerator->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(FrmGenerator));
        QWidget *field = FrmGenerator->seFreq->Edit();
        field->setFocus();
        // Ctrl+M from the generator's field reaches the main window and shows the meter.
        QTest::keyClick(field, Qt::Key_M, Qt::ControlModifier);
        QVERIFY(FrmMeter->isVisible());
        // The Up arrow still goes to the spin edit, which steps its value.
        QTest::keyClick(field, Qt::Key_Up);
        QCOMPARE(FrmGenerator->seFreq->AsInteger(), qint64(2000));
    }

    // Okno > Kaskada: every document a good part of the area, so that its
    // chart can be read, each a title bar lower and right of the one before,
    // all inside the area.
    void cascadeKeepsTheChartsReadable()
    {
        FrmMain->acNowy->trigger();
        FrmMain->acNowy->trigger();
        FrmMain->acKaskada->trigger();
        const QRect area = FrmMain->MdiArea->viewport()->rect();
        const QList<TFrmChild *> docs = FrmMain->DocumentWindows();
        QCOMPARE(docs.size(), 3);
        QStyleOptionTitleBar bar;
        bar.initFrom(docs.first());
        // The style's title-bar height, the least amount each cascaded window must lie below the
        // one before it.
        const int titleBar = docs.first()->style()->pixelMetric(QStyle::PM_TitleBarHeight, &bar, docs.first());
        for (int i = 0; i < docs.size(); ++i) {
            const QRect g = docs.at(i)->geometry();
            const QString where = QStringLiteral("%1: %2,%3 %4x%5 in %6x%7")
                                      .arg(i).arg(g.x()).arg(g.y()).arg(g.width()).arg(g.height())
                                      .arg(area.width()).arg(area.height());
            QVERIFY2(!docs.at(i)->isMaximized() && area.contains(g), qPrintable(where));
            // Each window must be at least half the area wide and half the area high, so that its
            // chart stays readable.
            QVERIFY2(g.width() >= area.width() / 2 && g.height() >= area.height() / 2, qPrintable(where));
            if (i > 0) {
                const QRect before = docs.at(i - 1)->geometry();
                QVERIFY2(g.y() - before.y() >= titleBar && g.x() > before.x(), qPrintable(where));
            }
        }
    }

    void aboutBoxAndManual()
    {
        QString caption;
        auto closer = onModal<QDialog>([&](QDialog *d) {
            caption = d->windowTitle();
            if (auto *ok = d->findChild<QPushButton *>())
                QTest::keyClick(ok, Qt::Key_Escape);
        });
        FrmMain->acAbout->trigger();
        QCOMPARE(caption, QStringLiteral("O programie..."));

        // The manual beside the program enables its action.
        const QString dir = QCoreApplication::applicationDirPath() + "/Manual";
        QVERIFY(QDir().mkpath(dir));
        writeBytes(dir + "/manual.htm", "<html></html>");
        idle();
        const bool enabled = FrmMain->acPomoc->isEnabled();
        // Removed before the check, so that a failing check cannot leave the folder for later
        // tests.
        QDir(dir).removeRecursively();
        QVERIFY(enabled);
        idle();
        // Once the file is gone, the next idle pass disables the action again.
        QVERIFY(!FrmMain->acPomoc->isEnabled());
    }

    // "&Plik" and "&Pomoc" share their letter: Alt+P opens one, the next
    // Alt+P the other, and so on, so both are reached from the keyboard.
    void altPTakesTurnsBetweenPlikAndPomoc()
    {
        FrmMain->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(FrmMain));
        QList<QWidget *> opened;
        for (int i = 0; i < 3; ++i) {
            QWidget *open = QApplication::activePopupWidget();
            // Each Alt+P goes to the popup that is open, or to the main window when none is open,
            // as the key would in real use.
            QTest::keyClick(open ? open : static_cast<QWidget *>(FrmMain), Qt::Key_P, Qt::AltModifier);
            // Waits until a popup other than the one open before the key becomes active.
            QTRY_VERIFY(QApplication::activePopupWidget() && QApplication::activePopupWidget() != open);
            opened << QApplication::activePopupWidget();
        }
        QApplication::activePopupWidget()->close();
        QCOMPARE(opened, (QList<QWidget *>{FrmMain->Plik1, FrmMain->Pomoc1, FrmMain->Plik1}));
    }

    // "Dokumentacja" opens the manual with the desktop's opener; when that
    // cannot be done the user learns which file to open by hand.
    void theManualOpensOrTellsWhereItIs_data()
    {
        QTest::addColumn<QString>("opener"); // the xdg-open put on PATH
        QTest::addColumn<QString>("reason"); // empty: no box
        QTest::newRow("none installed") << QString() << "nie znaleziono programu, który otwiera pliki (xdg-open, gio open)";
        QTest::newRow("opener fails") << "exit 3" << "program xdg-open zakończył się błędem (kod 3)";
        QTest::newRow("opened") << "exit 0" << QString();
    }
    void theManualOpensOrTellsWhereItIs()
    {
        QFETCH(QString, opener);
        QFETCH(QString, reason);
        const QString dir = QCoreApplication::applicationDirPath() + "/Manual";
        const QByteArray oldPath = qgetenv("PATH");
        // Also when a check fails: the other cases expect no manual here.
        const auto restore = qScopeGuard([&] {
            qputenv("PATH", oldPath);
            QDir(dir).removeRecursively();
        });
        QVERIFY(QDir().mkpath(dir));
        writeBytes(dir + "/manual.htm", "<html></html>");
        // Read once the file exists, so that it names the manual just written.
        const QString manual = TFrmMain::ManualPath();
        QTemporaryDir bin;
        const QString marker = bin.filePath("opened");
        if (!opener.isEmpty()) {
            const QString script = bin.filePath("xdg-open");
            // The fake opener writes its arguments to the marker file, then runs the row's
            // command, so it exits with 3 or 0.
            writeBytes(script, QStringLiteral("#!/bin/sh\necho \"$@\" > '%1'\n%2\n").arg(marker, opener).toUtf8());
            QVERIFY(QFile::setPermissions(script, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        }
        // PATH holds only this folder, so without the script no opener can be found.
        qputenv("PATH", QFile::encodeName(bin.path()));
        idle();
        QVERIFY(FrmMain->acPomoc->isEnabled());
        BoxAnswerer boxes;
        FrmMain->Pomoc1->popup(FrmMain->mapToGlobal(QPoint(0, 0)));
        QVERIFY(QTest::qWaitForWindowExposed(FrmMain->Pomoc1));
        // The menu opened and D pressed chooses "Dokumentacja".
        QTest::keyClick(FrmMain->Pomoc1, Qt::Key_D);
        if (!opener.isEmpty())
            QTRY_VERIFY(QFileInfo::exists(marker));
        if (reason.isEmpty())
            QTest::qWait(300); // time for a box that should not come
        else
            QTRY_COMPARE(boxes.texts.size(), 1);

        if (!opener.isEmpty()) {
            // Given the manual itself.
            QFile given(marker);
            QVERIFY(given.open(QIODevice::ReadOnly));
            // The opener was given exactly the manual's path.
            QCOMPARE(QString::fromUtf8(given.readAll()).trimmed(), manual);
        }
        if (reason.isEmpty()) {
            QVERIFY(boxes.texts.isEmpty());
        } else {
            QCOMPARE(boxes.texts, QStringList{QStringLiteral("Nie można otworzyć dokumentacji: %1.\n\n"
                                                             "Dokumentację można otworzyć w przeglądarce z pliku:\n%2")
                                                  .arg(reason, manual)});
            QCOMPARE(boxes.icons, QList<QMessageBox::Icon>{QMessageBox::Warning});
            QCOMPARE(boxes.captions, QStringList{"Vorn"});
        }
    }

    void saveAndExportProposeTheDocumentsName()
    {
        typeShortcut(Qt::Key_N); // Seria_2
        // A new document lives in the working folder, but is first saved
        // among the user's documents (or in the home folder without one).
        const QString documents = QDir::homePath() + "/Documents";
        for (const QString &folder : {QDir::homePath(), documents}) {
            // Home is proposed first, while no Documents folder exists; once it exists, Documents
            // is proposed instead.
            if (folder == documents)
                QVERIFY(QDir().mkpath(documents));
            FileDialogAnswerer dialogs({QString()});
            clickTool(FrmMain->acZapisz);
            QCOMPARE(dialogs.proposed, QStringList{folder + "/Seria_2"});
        }
        QVERIFY(QDir(documents).removeRecursively());
        {
            // The export takes the name typed, and the file written gets the .emf extension of the
            // default format.
            FileDialogAnswerer dialogs({path("wykres")});
            FrmMain->acZapiszWykres->trigger();
            QVERIFY(dialogs.proposed.value(0).endsWith("/Seria_2"));
        }
        QVERIFY(QFileInfo(path("wykres.emf")).size() > 0);

        // Save as to a real name: the document stops being new and takes the path as its caption.
        FileDialogAnswerer dialogs({path("seria.Vrk")});
        clickTool(FrmMain->acZapisz);
        TFrmChild *child = FrmMain->ActiveChild();
        QCOMPARE(child->Caption(), path("seria.Vrk"));
        QVERIFY(!child->File()->IsNew);
        // A newly saved document gets "Nieznany" as its comment.
        QCOMPARE(child->File()->Comment(), QStringLiteral("Nieznany"));
        // Saved as: not a recent file.
        QVERIFY(FrmMain->MRUManager1->Strings().isEmpty());
        child->Graph->SetTitle("Inny");
        QCOMPARE(child->Caption(), path("seria.Vrk") + "~");
        // Now that the file is no longer new, Zapisz writes it without a dialog.
        clickTool(FrmMain->acZapisz); // no dialog now
        QCOMPARE(child->Caption(), path("seria.Vrk"));
        QVERIFY(IsValidDocFile(path("seria.Vrk")));
    }

    // The overwrite question names the file the export writes: the name
    // typed, with the extension of the format chosen.
    void exportAsksAboutTheFileItWrites_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("filter"); // 0 *.emf, 1 *.wmf
        QTest::addColumn<QString>("existing");
        QTest::addColumn<QString>("asked"); // empty: no question
        QTest::addColumn<bool>("replace");
        QTest::addColumn<QString>("written"); // empty: nothing written
        // Rows: an existing file of the other format is not the target, so there is no question.
        // An existing target is asked about and either replaced or kept. A typed .emf with the wmf
        // filter chosen targets wykres.wmf, since the chosen format's extension replaces the typed
        // one.
        QTest::newRow("wmf, an emf of that name") << "wykres" << 1 << "wykres.emf" << "" << false << "wykres.wmf";
        QTest::newRow("wmf over a wmf, replaced") << "wykres" << 1 << "wykres.wmf" << "wykres.wmf" << true << "wykres.wmf";
        QTest::newRow("wmf over a wmf, kept") << "wykres" << 1 << "wykres.wmf" << "wykres.wmf" << false << "";
        QTest::newRow("emf typed, wmf chosen") << "wykres.emf" << 1 << "wykres.wmf" << "wykres.wmf" << false << "";
        QTest::newRow("emf over an emf") << "wykres" << 0 << "wykres.emf" << "wykres.emf" << true << "wykres.emf";
    }
    void exportAsksAboutTheFileItWrites()
    {
        QFETCH(QString, typed);
        QFETCH(int, filter);
        QFETCH(QString, existing);
        QFETCH(QString, asked);
        QFETCH(bool, replace);
        QFETCH(QString, written);
        // The existing file holds "old", to show afterwards whether it was written over.
        writeBytes(path(existing), "old");
        BoxAnswerer boxes(replace ? QMessageBox::Yes : QMessageBox::No);
        int shown = 0;
        // On the first showing the test picks the filter by pressing Down once per step, types the
        // full path and accepts. If the dialog shows again, it is still open after a declined
        // question and is rejected.
        auto answer = onModal<QFileDialog>([&](QFileDialog *d) {
            if (shown++) { // still open after the question: given up
                d->reject();
                return;
            }
            auto *types = d->findChild<QComboBox *>(QStringLiteral("fileTypeCombo"));
            QVERIFY(types);
            for (int i = 0; i < filter; ++i)
                QTest::keyClick(types, Qt::Key_Down);
            d->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))->setText(path(typed));
            static_cast<QDialog *>(d)->accept();
        });
        FrmMain->acZapiszWykres->trigger();
        QCOMPARE(boxes.texts.size(), asked.isEmpty() ? 0 : 1);
        if (!asked.isEmpty())
            QVERIFY2(boxes.texts.at(0).startsWith(asked + " "), qPrintable(boxes.texts.at(0)));
        const QStringList names{"wykres.emf", "wykres.wmf"};
        // The file written must begin with its format's signature, an existing file not written
        // must still hold "old", and the other must not exist.
        for (const QString &name : names) {
            QFile f(path(name));
            if (name == written) {
                QVERIFY(f.open(QIODevice::ReadOnly));
                // A metafile of the chosen format: the placeable key or the header record.
                QCOMPARE(f.read(4), name.endsWith(".wmf") ? QByteArray("\xD7\xCD\xC6\x9A") : QByteArray("\1\0\0\0", 4));
            } else if (name == existing) {
                QVERIFY(f.open(QIODevice::ReadOnly));
                QCOMPARE(f.readAll(), QByteArray("old"));
            } else {
                QVERIFY2(!f.exists(), qPrintable(name));
            }
        }
    }

    // Characters the document file cannot hold are named before a save,
    // field by field. "Nie" saves nothing and keeps the document as it is,
    // also when it was about to close; "Tak" saves with "?" in their place.
    void textsTheFileCannotHoldAreNamed_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("series");
        QTest::addColumn<QString>("named"); // in the question; empty: none asked
        // Polish letters fit the file's encoding, so there is no question. Ω, ∞ and the emoji do
        // not fit, a title is cut at 256 characters and a name at 50. The last row has a name too
        // long that also holds Ω, so the question names both, the count being the name's length
        // plus 2 for " Ω".
        QTest::newRow("Polish letters") << QStringLiteral("Łódź, żółć") << QStringLiteral("Pomiar ąę") << QString();
        QTest::newRow("title") << QStringLiteral("Impedancja 8 Ω") << QStringLiteral("Pomiar 1")
                               << QStringLiteral("tytuł wykresu: Ω\n");
        QTest::newRow("series name") << QStringLiteral("Kolumna") << QStringLiteral("Pomiar ∞ 😀 ∞")
                                     << QStringLiteral("nazwa serii „Pomiar ∞ 😀 ∞”: ∞, 😀\n");
        // The file keeps 256 characters of a title and 50 of a name.
        QTest::newRow("long title") << QString(300, QLatin1Char('t')) << QStringLiteral("Pomiar 1")
                                    << QStringLiteral("tytuł wykresu: zmieści się 256 z 300 znaków\n");
        const QString longName = QStringLiteral("Pomiar głośnika szerokopasmowego w komorze bezechowej, 1 kHz");
        QTest::newRow("long series name")
            << QStringLiteral("Kolumna") << longName
            << QStringLiteral("nazwa serii „%1”: zmieści się 50 z %2 znaków\n").arg(longName).arg(longName.size());
        QTest::newRow("both at once") << QStringLiteral("Kolumna") << longName + QStringLiteral(" Ω")
                                      << QStringLiteral("Ω; zmieści się 50 z %1 znaków\n").arg(longName.size() + 2);
    }
    void textsTheFileCannotHoldAreNamed()
    {
        QFETCH(QString, title);
        QFETCH(QString, series);
        QFETCH(QString, named);
        const QString file = path("pomiar.Vrk");
        writeDocument(file, "Pomiar");
        // An opened document, so that the save writes straight to its file without a dialog.
        QVERIFY(FrmMain->OpenDocument(file));
        TFrmChild *child = FrmMain->ActiveChild();
        child->Graph->SetTitle(title);
        child->Graph->Series(0)->Name = series;
        child->SetModified(true);
        // The file's bytes before any save, to show that "Nie" wrote nothing.
        const QByteArray before = readBytes(file);
        if (!named.isEmpty()) {
            {
                BoxReplies boxes({BoxReplies::No});
                FrmMain->acZapisz->trigger();
                QCOMPARE(boxes.texts.size(), 1);
                QVERIFY2(boxes.texts.at(0).contains(named), qPrintable(boxes.texts.at(0)));
                QCOMPARE(boxes.buttons.at(0), (QStringList{"Nie", "Tak"}));
            }
            QVERIFY(child->Modified());
            QCOMPARE(readBytes(file), before);
            {
                // Closing asks two questions: "Tak" to the save question, then Escape to the one
                // about the characters, so nothing is saved and the window stays.
                BoxReplies boxes({BoxReplies::Yes, BoxReplies::Escape});
                FrmMain->acZamknij->trigger();
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                QCOMPARE(boxes.texts.size(), 2);
            }
            QVERIFY(FrmMain->DocumentWindows().contains(child));
            QVERIFY(child->Modified());
            QCOMPARE(readBytes(file), before);
        }
        {
            // "Tak" saves despite the characters the file cannot hold.
            BoxReplies boxes({BoxReplies::Yes});
            FrmMain->acZapisz->trigger();
            QCOMPARE(boxes.texts.size(), named.isEmpty() ? 0 : 1);
        }
        QVERIFY(!child->Modified());
        TPolarGraph back;
        TVrkFile reread(&back, file);
        reread.Load();
        // The read-back text is compared with the title cut to the file's width and passed through
        // Windows-1250 and back, just as the save stores it.
        QCOMPARE(reread.Title(), DecodeWindows1250(EncodeWindows1250(title.left(VrkTitleWidth))));
        QCOMPARE(back.Series(0)->Name, DecodeWindows1250(EncodeWindows1250(series.left(VrkNameWidth))));
        // The texts come back unchanged only in the rows where no question was asked.
        QCOMPARE(reread.Title() == title && back.Series(0)->Name == series, named.isEmpty());
    }

    // A name typed into a folder the open dialog is still reading: no list
    // of completions is left on the screen after the dialog closed.
    void theOpenDialogTakesItsCompletionsAlong()
    {
        QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("pomiary")));
        writeDocument(path("pomiary/pomiar1.Vrk"), "A");
        writeDocument(path("pomiary/pomiar2.Vrk"), "B");
        // The starting folder holds only "pomiary", which gives the list its single row.
        FrmMain->OpenDlg->setDirectory(m_dir->path());
        // Runs once the event loop turns inside the dialog, since the trigger below does not
        // return until the dialog closes.
        QTimer::singleShot(0, [] {
            auto *edit = FrmMain->OpenDlg->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
            QVERIFY(edit && FrmMain->OpenDlg->isVisible());
            // The dialog has read its own folder, not yet the one below.
            auto *list = FrmMain->OpenDlg->findChild<QAbstractItemView *>(QStringLiteral("listView"));
            QTRY_VERIFY(list && list->model()->rowCount(list->rootIndex()) == 1);
            QTest::keyClicks(edit, QStringLiteral("pomiary/pomiar1.Vrk"));
            QTest::keyClick(edit, Qt::Key_Return);
        });
        FrmMain->acOtworz->trigger();
        QCOMPARE(FrmMain->ActiveChild()->Caption(), path("pomiary/pomiar1.Vrk"));
        // Time for the dialog's delayed folder reading, after which no popup list may show on the
        // screen.
        QTest::qWait(300); // the folder is read meanwhile
        for (QWidget *w : QApplication::topLevelWidgets())
            QVERIFY2(!w->isVisible() || w->windowType() != Qt::Popup, w->metaObject()->className());
    }

    void failedSaveAsKeepsTheDocumentModified()
    {
        // A plain file where the save-as answer expects a folder, so "plain/inside.Vrk" cannot be
        // written.
        writeBytes(path("plain"), "not a folder");
        TFrmChild *child = FrmMain->ActiveChild();
        child->Graph->SetTitle("x");
        FileDialogAnswerer dialogs({path("plain/inside.Vrk")});
        bool raised = false;
        try {
            FrmMain->SaveDocumentAs(child);
        } catch (const EVornError &) {
            raised = true;
        }
        QVERIFY(raised);
        QCOMPARE(child->Caption(), QStringLiteral("Seria_1~"));
        QVERIFY(child->Modified());
        QVERIFY(child->File()->IsNew); // the next save asks again
        // The plain file keeps its 12 bytes, "not a folder", untouched.
        QCOMPARE(QFileInfo(path("plain")).size(), qint64(12));
    }

    // A save as that fails leaves the document under its own name: the next
    // save goes to the file it came from.
    void aFailedSaveAsKeepsTheDocumentsName()
    {
        const QString file = path("pomiar.Vrk");
        writeDocument(file, "pomiar");
        QVERIFY(FrmMain->OpenDocument(file));
        TFrmChild *child = FrmMain->ActiveChild();
        child->Graph->SetTitle("zmieniony");
        {
            BoxAnswerer boxes;
            // A folder in which not even root may create a file.
            FileDialogAnswerer dialogs({"/proc/pomiar.Vrk"});
            // Plik > Zapisz jako..., from the keyboard.
            typeShortcut(Qt::Key_P, Qt::AltModifier);
            QTRY_VERIFY(FrmMain->Plik1->isVisible());
            // J in the open Plik menu chooses "Zapisz jako...".
            QTest::keyClick(FrmMain->Plik1, Qt::Key_J);
            QVERIFY2(boxes.texts.size() == 1 && boxes.icons.at(0) == QMessageBox::Critical,
                     qPrintable(boxes.texts.join(" | ")));
            QVERIFY(dialogs.answers.isEmpty());
        }
        QCOMPARE(child->Caption(), file + "~");
        // The document's folder and file name still give the file it came from.
        QCOMPARE(child->File()->Dir + child->File()->FileName, file);
        QVERIFY(FrmMain->MRUManager1->Strings().isEmpty());

        // The empty answer would cancel a dialog, and proposed shows whether one came.
        FileDialogAnswerer dialogs({QString()}); // none should come
        clickTool(FrmMain->acZapisz);
        QVERIFY(dialogs.proposed.isEmpty());
        QCOMPARE(child->Caption(), file);
        TPolarGraph reread;
        TVrkFile saved(&reread, file);
        QVERIFY(saved.Load());
        QCOMPARE(reread.Title(), QStringLiteral("zmieniony"));
        // What the file said stays too.
        QCOMPARE(saved.Comment(), QString());
    }

    void aFailedSaveOnCloseKeepsTheWindow()
    {
        writeBytes(path("plain"), "not a folder");
        TFrmChild *child = FrmMain->ActiveChild();
        child->Graph->SetTitle("x");
        BoxAnswerer boxes(QMessageBox::Yes);
        // "Tak" to the save question; the new document then asks for a name, and the write under
        // the plain file fails.
        FileDialogAnswerer dialogs({path("plain/inside.Vrk")});
        child->close();
        QCOMPARE(boxes.texts.size(), 2); // the question, then the write error
        QCOMPARE(boxes.icons.at(1), QMessageBox::Critical);
        QCOMPARE(captions(), QStringList{"Seria_1~"});
    }

    void screenshotWithTwoDocuments()
    {
        writeDocument(path("pomiar.Vrk"), "Pomiar głośnika", 3);
        QVERIFY(FrmMain->OpenDocument(path("pomiar.Vrk")));
        FrmMain->ActiveChild()->showNormal();
        FrmMain->DocumentWindows().at(0)->showMaximized();
        QTest::qWait(50);
        const QImage shot = FrmMain->grab().toImage();
        QVERIFY(!vorntest::savePicture(shot, "main-window-two-documents.png").isEmpty());
    }
};

// The actions' pictures: the desktop theme's where it has one, ours otherwise.
class TestActionPictures : public QObject {
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> m_dir;
    // The theme name and search paths as they were, restored in cleanup so that later tests see
    // the machine's own theme.
    QString m_theme;
    QStringList m_themePaths;

    // Rendered at 21 x 21 and converted to ARGB32, so that two icons compare pixel for pixel.
    static QImage picture(const QIcon &icon) { return icon.pixmap(QSize(21, 21)).toImage().convertToFormat(QImage::Format_ARGB32); }
    // The program's own picture, from the resources.
    static QImage ours(const QString &name) { return picture(QIcon(":/app/icons/" + name + ".svg")); }

private slots:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        resetProgramState(m_dir->path());
        m_theme = QIcon::themeName();
        m_themePaths = QIcon::themeSearchPaths();
    }
    void cleanup()
    {
        endProgram();
        QIcon::setThemeSearchPaths(m_themePaths);
        QIcon::setThemeName(m_theme);
    }

    // Without an icon theme every picture is one of ours, each tool button a
    // picture of its own. (No folder to look for themes in, whatever this
    // machine has installed.)
    void withoutAThemeOurPicturesShow()
    {
        // An empty search path, so that no installed theme can provide a picture.
        QIcon::setThemeSearchPaths({});
        startProgram();
        const QList<QPair<QAction *, QString>> pictures{
            {FrmMain->acNowy, "document-new"},
            {FrmMain->acOtworz, "document-open"},
            {FrmMain->acZapisz, "document-save"},
            {FrmMain->acZapiszJako, "document-save-as"},
            {FrmMain->acDrukuj, "document-print"},
            {FrmMain->acDrukujExtra, "document-print"},
            {FrmMain->acZamknij, "window-close"},
            {FrmMain->acZakoncz, "application-exit"},
            {FrmMain->acZapiszWykres, "document-export"},
            {FrmMain->acSerie, "series-editor"},
            {FrmMain->acUstawienia, "document-properties"},
            {FrmMain->acDodaj, "list-add"},
            {FrmMain->acOdswiez, "view-refresh"},
            {FrmMain->acGenerator, "media-playback-start"},
            {FrmMain->acStolikKontrol, "object-rotate-right"},
            {FrmMain->acdBMeter, "audio-input-microphone"},
            {FrmMain->acUstawieniaG, "preferences-system"},
            {FrmMain->acPomoc, "help-contents"},
            {FrmMain->acAbout, "help-about"},
        };
        for (const auto &[action, name] : pictures) {
            QVERIFY2(!ours(name).isNull(), qPrintable(name));
            QVERIFY2(picture(action->icon()) == ours(name), qPrintable(action->text()));
        }
        // No two tool buttons may show the same picture.
        QList<QImage> seen;
        for (QToolBar *bar : {FrmMain->ToolBar1, FrmMain->ToolBar2, FrmMain->ToolBar4})
            for (QAction *a : bar->actions()) {
                if (a->isSeparator() || !bar->widgetForAction(a))
                    continue;
                const QImage img = picture(a->icon());
                QVERIFY2(!seen.contains(img), qPrintable(a->text()));
                seen << img;
            }

        // The tool bars, three times their size, to look at.
        FrmMain->ActiveChild()->showMaximized();
        idle();
        const QImage shot = FrmMain->grab().toImage();
        QVERIFY(!vorntest::savePicture(shot, "main-window.png").isEmpty());
        // The document area's top edge, which is where the tool bars end.
        const int barsHeight = FrmMain->MdiArea->geometry().top();
        // At most 640 pixels wide, down to 100 pixels below the bars.
        const QImage bars = shot.copy(0, 0, qMin(shot.width(), 640), barsHeight + 100);
        QVERIFY(!vorntest::savePicture(bars.scaled(bars.size() * 3), "main-window-tool-bars.png").isEmpty());
        // A tool window shown: its entry ticked.
        FrmMain->acGenerator->trigger();
        idle();
        // Each menu is popped up, grabbed and hidden in turn, with the generator shown so that its
        // entry appears ticked.
        for (QMenu *menu : {FrmMain->Plik1, FrmMain->Wykres1, FrmMain->Narzedzia1, FrmMain->Pomoc1}) {
            menu->popup(FrmMain->mapToGlobal(QPoint(0, 0)));
            QVERIFY(QTest::qWaitForWindowExposed(menu));
            const QImage img = menu->grab().toImage();
            menu->hide();
            QVERIFY(!vorntest::savePicture(img.scaled(img.size() * 2), "menu-" + menu->title().remove('&') + ".png")
                         .isEmpty());
        }
    }

    // A theme with a printer picture: print shows the theme's, the rest ours.
    void aThemesPictureComesFirst()
    {
        const QString root = m_dir->filePath("icons");
        QVERIFY(QDir().mkpath(root + "/probe/scalable/actions"));
        // A one-folder scalable theme that holds only a print picture.
        writeBytes(root + "/probe/index.theme",
                   "[Icon Theme]\nName=probe\nDirectories=scalable/actions\n\n"
                   "[scalable/actions]\nSize=24\nMinSize=8\nMaxSize=256\nType=Scalable\n");
        // A single magenta square, easy to tell from the program's own picture.
        writeBytes(root + "/probe/scalable/actions/document-print.svg",
                   "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"24\" height=\"24\">"
                   "<rect width=\"24\" height=\"24\" fill=\"#ff00ff\"/></svg>");
        QIcon::setThemeSearchPaths({root});
        QIcon::setThemeName("probe");
        startProgram();
        const QImage print = picture(FrmMain->acDrukuj->icon());
        // The picture's middle is the theme's magenta.
        QCOMPARE(print.pixelColor(10, 10), QColor(0xff, 0x00, 0xff));
        QVERIFY(print != ours("document-print"));
        // An action the theme has no picture for keeps the program's own.
        QVERIFY(picture(FrmMain->acNowy->icon()) == ours("document-new"));
    }
};

class TestRecentFiles : public QObject {
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> m_dir;
    QString path(const QString &name) const { return m_dir->filePath(name); }

    static SettingsKey mruKey(SettingsStore &store)
    {
        // The settings key under which the recent list is stored.
        return store.root().openKey("SOFTWARE\\Brenholt\\Talvik\\1.0\\RecentFilesMRU");
    }

private slots:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        resetProgramState(m_dir->path());
    }
    void cleanup() { endProgram(); }

    void threeFilesShowNewestFirstAndComeBack()
    {
        startProgram();
        for (const char *n : {"X.Vrk", "Y.Vrk", "Z.Vrk"}) {
            writeDocument(path(n), n);
            openThroughDialog(path(n));
        }
        const QStringList shown{"&1 " + path("Z.Vrk"), "&2 " + path("Y.Vrk"), "&3 " + path("X.Vrk")};
        QCOMPARE(recentMenuEntries(), shown);
        // Closing the program stores the list, which is read back here.
        QVERIFY(closeProgram());
        {
            SettingsStore store;
            SettingsKey key = mruKey(store);
            // The letters give the order newest first, so "a" holds Z and "c" holds X.
            QCOMPARE(key.readString("MRUList"), QStringLiteral("abc"));
            QCOMPARE(key.readString("a"), path("Z.Vrk"));
            QCOMPARE(key.readString("c"), path("X.Vrk"));
        }
        endProgram();
        // The list comes back from the store when the program starts again.
        startProgram();
        QCOMPARE(recentMenuEntries(), shown);
        // Choosing an entry opens it and leaves the list.
        const int before = FrmMain->DocumentWindows().size();
        for (QAction *a : FrmMain->Plik1->actions())
            if (a->text() == shown.at(2))
                a->trigger();
        QCOMPARE(FrmMain->DocumentWindows().size(), before + 1);
        QCOMPARE(FrmMain->ActiveChild()->Caption(), path("X.Vrk"));
        // Opening an entry leaves the list's order as it was.
        QCOMPARE(recentMenuEntries(), shown);
    }

    void elevenFilesAndOneInOtherCase()
    {
        startProgram();
        for (int i = 1; i <= 11; ++i) {
            writeDocument(path(QStringLiteral("f%1.Vrk").arg(i)), "f");
            openThroughDialog(path(QStringLiteral("f%1.Vrk").arg(i)));
        }
        QStringList names = FrmMain->MRUManager1->Strings();
        QCOMPARE(names.size(), 10);
        QVERIFY(!names.contains(path("f1.Vrk")));
        // Ten entries are kept, the oldest, f1, being dropped; the tenth is numbered "&A" after
        // "&1" to "&9".
        QCOMPARE(recentMenuEntries().last(), "&A " + path("f2.Vrk"));

        // The same file in other letter case moves to the top, once.
        const QString upper = path("F5.VRK");
        writeDocument(upper, "f");
        // A path that differs from f5.Vrk only in letter case replaces it at the top, so f5 is
        // listed once and the list stays at ten.
        FrmMain->MRUManager1->Add(upper, 0);
        names = FrmMain->MRUManager1->Strings();
        QCOMPARE(names.size(), 10);
        QCOMPARE(names.first(), upper);
        QCOMPARE(names.filter("f5", Qt::CaseInsensitive).size(), 1);
    }

    void handEditedListIsReadAndRenumbered()
    {
        {
            SettingsStore store;
            SettingsKey key = mruKey(store);
            // The order string names x, then q, then z.
            key.writeString("MRUList", "xqz");
            key.writeString("x", path("x.Vrk"));
            key.writeString("z", path("z.Vrk"));
            key.writeString("q", ""); // empty: skipped
            // A value under a letter that the order string does not name is not read into the
            // list.
            key.writeString("c", "leftover");
            store.commit();
        }
        startProgram();
        QCOMPARE(FrmMain->MRUManager1->Strings(), (QStringList{path("x.Vrk"), path("z.Vrk")}));
        QVERIFY(closeProgram());
        SettingsStore store;
        SettingsKey key = mruKey(store);
        // Renumbered on closing: the two entries become "a" and "b".
        QCOMPARE(key.readString("MRUList"), QStringLiteral("ab"));
        QCOMPARE(key.readString("a"), path("x.Vrk"));
        QCOMPARE(key.readString("b"), path("z.Vrk"));
        // Values the list no longer uses are left in the store as they were.
        QCOMPARE(key.readString("c"), QStringLiteral("leftover"));
        QCOMPARE(key.readString("x"), path("x.Vrk"));
    }

    void wronglyTypedListIsReset()
    {
        {
            SettingsStore store;
            // An integer where the order string should be.
            mruKey(store).writeInteger("MRUList", 7);
            store.commit();
        }
        startProgram();
        QVERIFY(FrmMain->MRUManager1->Strings().isEmpty());
        SettingsStore store;
        // The list starts empty, and the stored order reads back as an empty string.
        QCOMPARE(mruKey(store).readString("MRUList"), QString());
    }
};

VORN_TEST(TestMainWindow)
VORN_TEST(TestActionPictures)
VORN_TEST(TestRecentFiles)
#include "tst_F_Main.moc"
