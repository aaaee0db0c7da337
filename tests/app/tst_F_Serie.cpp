/*
 * Exercises the series editor window, FrmSerie, against a main window and documents that init
 * starts fresh for each test and cleanup ends. Helpers build a document whose chart holds named
 * series, read the editor's rows and selection, click a row, capture the chart's picture, and
 * deliver drag-enter and drop events by hand. Each test drives the editor through the main
 * window's actions and through mouse and key clicks. It then checks the chart's series, the
 * document's modified state and caption, and the editor's list, fields and visibility. The editor
 * is one shared window that takes the chart of whichever document documentWith has just made
 * active.
 */
#include "tests/app/AppFixture.h"

#include "app/F_Serie.h"
#include "chart/GraphSet.h"
#include "tests/support/Probe.h"
#include "tests/support/TestMain.h"
#include "widgets/ColorComboBox.h"
#include "widgets/CurrencyEdit.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMimeData>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>

using namespace apptest;

namespace {

// A document window whose chart holds series with these IDs, named "S<ID>",
// each with the levels -3 and -10; not modified.
TFrmChild *documentWith(const QList<int> &ids)
{
    // acNowy opens a new document window, which becomes the active child read on the next line.
    FrmMain->acNowy->trigger();
    TFrmChild *child = FrmMain->ActiveChild();
    for (int id : ids) {
        // Series(id) yields a series with that ID even where the chart had none, which the
        // numbering check in deleteAndClearWithoutAsking also relies on; IDs such as {0, 2, 5}
        // leave the IDs between unused.
        TSeries *s = child->Graph->Series(id);
        s->Name = QStringLiteral("S%1").arg(id);
        // Two points, at angles 0 and 90, with levels -3 and -10; gainShiftsTheSelectedSeries
        // expects exactly these levels.
        s->Add(0, -3);
        s->Add(90, -10);
    }
    // The flag is cleared so that tests can tell edits made through the editor from this setup;
    // UpdateTools is also what followsDocumentsAsTheyClose calls to make the editor show a
    // document's chart.
    child->SetModified(false);
    child->UpdateTools();
    return child;
}

// The texts of the editor's rows, top to bottom, which the tests compare with the series names in
// ID order.
QStringList listed()
{
    QStringList names;
    for (int i = 0; i < FrmSerie->lstSeries->count(); ++i)
        names << FrmSerie->lstSeries->item(i)->text();
    return names;
}

// Gives the row of the first selected item, or -1 when nothing is selected.
int selectedRow()
{
    const auto items = FrmSerie->lstSeries->selectedItems();
    return items.isEmpty() ? -1 : FrmSerie->lstSeries->row(items.first());
}

// Clicks the centre of the row's rectangle in the viewport, so the selection goes through the
// list's own mouse handling, as a user's click would.
void clickRow(int row)
{
    QListWidget *list = FrmSerie->lstSeries;
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(row)).center());
}

// The chart's picture once pending repaints have run.
QImage chartImage(TPolarGraph *g)
{
    // repaint followed by processEvents lets queued redraws finish before Bitmap is read, so two
    // captures can be compared pixel for pixel.
    g->repaint();
    QApplication::processEvents();
    return g->Bitmap().image();
}

// Offers both copy and move at the target's centre with the left button held; drop uses the same
// proposal.
std::unique_ptr<QDragEnterEvent> dragEnter(QWidget *target, const QMimeData *data)
{
    return std::make_unique<QDragEnterEvent>(target->rect().center(), Qt::CopyAction | Qt::MoveAction,
                                             data, Qt::LeftButton, Qt::NoModifier);
}

bool dragAccepted(QWidget *target, const QMimeData *data)
{
    auto e = dragEnter(target, data);
    // The event starts ignored, so isAccepted is true only if the target's handler accepts it.
    e->ignore();
    QApplication::sendEvent(target, e.get());
    return e->isAccepted();
}

bool drop(QWidget *target, const QMimeData *data)
{
    // The position is given as a QPointF because QDropEvent takes a floating-point position.
    QDropEvent e(QPointF(target->rect().center()), Qt::CopyAction | Qt::MoveAction, data, Qt::LeftButton,
                 Qt::NoModifier);
    e.ignore();
    QApplication::sendEvent(target, &e);
    // A drop counts only when it is accepted and the handler settled on the copy action; an
    // accepted move returns false.
    return e.isAccepted() && e.dropAction() == Qt::CopyAction;
}

} // namespace

// m_dir gives each test its own temporary folder, which resetProgramState uses for the program's
// state, so no test sees files or settings left by another.
class TestSeriesEditor : public QObject {
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> m_dir;

private slots:
    void init()
    {
        // Replacing the pointer destroys the previous QTemporaryDir, which removes that test's
        // folder.
        m_dir = std::make_unique<QTemporaryDir>();
        resetProgramState(m_dir->path());
        DocWindowState = 0;
        startProgram();
    }
    // Ending the program after every test lets the next init start it from scratch.
    void cleanup() { endProgram(); }

    void showsTheActiveChartInIdOrder()
    {
        // Before any document exists, the editor already exists but is hidden, with a fixed size
        // of 264 by 277, 16 colours in its box and the gain panel hidden.
        QVERIFY(FrmSerie);
        QVERIFY(!FrmSerie->isVisible());
        QCOMPARE(FrmSerie->windowTitle(), QStringLiteral("Edytor serii"));
        QCOMPARE(FrmSerie->size(), QSize(264, 277));
        QCOMPARE(FrmSerie->ColorComboBox1->count(), 16);
        QCOMPARE(FrmSerie->ColorComboBox1->itemText(5), QStringLiteral("Fioletowy "));
        // isVisibleTo checks the panel against the form itself, which works even though the form
        // has not been shown.
        QVERIFY(!FrmSerie->pnlGain->isVisibleTo(FrmSerie));

        TFrmChild *child = documentWith({0, 2, 5});
        // acSerie is checkable, and its checked state follows whether the editor is visible.
        FrmMain->acSerie->trigger();
        QVERIFY(QTest::qWaitForWindowExposed(FrmSerie));
        idle();
        QVERIFY(FrmMain->acSerie->isChecked());
        QCOMPARE(FrmSerie->Graph(), child->Graph);
        QCOMPARE(FrmSerie->pnlGraphName->text(), child->Caption());
        QCOMPARE(listed(), QStringList({"S0", "S2", "S5"}));
        // At first nothing is selected, so the name box and the colour box stay disabled.
        QCOMPARE(selectedRow(), -1);
        QVERIFY(!FrmSerie->Edit1->isEnabled() && !FrmSerie->ColorComboBox1->isEnabled());

        // Each row: the name at the left, a line in the series colour under "Styl".
        child->Graph->Series(2)->SetColor(clBlue);
        // The same chart is handed to the editor again before the grab, so the rows are drawn from
        // its current series.
        FrmSerie->SetGraph(child->Graph);
        QListWidget *list = FrmSerie->lstSeries;
        idle();
        const QImage shot = list->viewport()->grab().toImage();
        const QRect row = list->visualItemRect(list->item(1));
        // y is the middle pixel row of row 1 (S2), where its one-pixel-high line lies.
        const int y = row.top() + row.height() / 2;
        vorntest::savePicture(shot, "serie-list.png");
        // S2's blue line starts at x 120 and is 98 pixels wide. After section 0 is narrowed to 60,
        // it starts at 60, so the line begins where the name column ends and that column was 120
        // wide before.
        QCOMPARE(vorntest::boundsOf(shot, qRgb(0, 0, 255)), QRect(120, y, 98, 1));
        // The lines follow the columns as the user drags them.
        FrmSerie->headList->resizeSection(0, 60);
        idle();
        const QImage narrower = list->viewport()->grab().toImage();
        QCOMPARE(vorntest::boundsOf(narrower, qRgb(0, 0, 255)), QRect(60, y, 98, 1));

        // Clicking row 1 loads S2's name and colour into the two boxes and enables them.
        clickRow(1);
        QCOMPARE(FrmSerie->Edit1->text(), QStringLiteral("S2"));
        QCOMPARE(FrmSerie->ColorComboBox1->currentText(), QStringLiteral("Niebieski"));
        QVERIFY(FrmSerie->Edit1->isEnabled() && FrmSerie->ColorComboBox1->isEnabled());

        // Its close button only hides it; the action shows it again.
        FrmSerie->close();
        idle();
        QVERIFY(!FrmSerie->isVisible() && !FrmMain->acSerie->isChecked());
        FrmMain->acSerie->trigger();
        QVERIFY(FrmSerie->isVisible());
        QCOMPARE(listed(), QStringList({"S0", "S2", "S5"}));

        // A new document pulls the editor to itself, also while it is hidden.
        FrmMain->acSerie->trigger();
        idle();
        QVERIFY(!FrmSerie->isVisible() && !FrmMain->acSerie->isChecked());
        // documentWith makes a new document active, and the hidden editor switches to its chart at
        // once.
        TFrmChild *other = documentWith({3});
        QCOMPARE(FrmSerie->Graph(), other->Graph);
        QCOMPARE(listed(), QStringList({"S3"}));
    }

    void storeNameOrColour_data()
    {
        // Two rows: one keeps the name S0 and picks a new colour, the other gives a new name and
        // keeps red.
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("newColour");
        QTest::newRow("colour only") << QStringLiteral("S0") << true;
        QTest::newRow("name only") << QStringLiteral("Pomiar 500 Hz") << false;
    }
    void storeNameOrColour()
    {
        QFETCH(QString, name);
        QFETCH(bool, newColour);
        TFrmChild *child = documentWith({0, 1});
        TPolarGraph *g = child->Graph;
        FrmSerie->show();
        QVERIFY(QTest::qWaitForWindowExposed(FrmSerie));
        clickRow(0);
        QCOMPARE(FrmSerie->Edit1->text(), QStringLiteral("S0"));
        // Series 0 starts red, as this check confirms before anything is edited.
        QCOMPARE(FrmSerie->ColorComboBox1->ColorValue(), clRed);

        // selectAll makes keyClicks replace the old text; in the colour-only row this retypes S0
        // unchanged.
        FrmSerie->Edit1->selectAll();
        QTest::keyClicks(FrmSerie->Edit1, name);
        if (newColour) {
            // Red is followed by lime in the box.
            FrmSerie->ColorComboBox1->setFocus();
            // With the colour box focused, Key_Down moves its choice from red to the next entry.
            QTest::keyClick(FrmSerie->ColorComboBox1, Qt::Key_Down);
            QCOMPARE(FrmSerie->ColorComboBox1->currentText(), QStringLiteral("Jasnozielony"));
        }
        // The picture is captured before SpeedButton3, the store button, is pressed, so a
        // difference afterwards shows the chart was redrawn.
        const QImage before = chartImage(g);
        QTest::mouseClick(FrmSerie->SpeedButton3, Qt::LeftButton);

        TSeries *s = g->Series(0);
        QCOMPARE(s->Name, name);
        QCOMPARE(s->Color(), newColour ? clLime : clRed);
        // Either change is the document's, to be saved.
        QCOMPARE(child->Caption(), QStringLiteral("Seria_2~"));
        // Shown at once: the picture is the one a fresh redraw gives.
        const QImage after = chartImage(g);
        // The picture differs in the name-only row as well, since the series name itself appears
        // on the chart.
        QVERIFY(after != before);
        if (newColour)
            QVERIFY(vorntest::anyPixel(after, after.rect(), qRgb(0, 255, 0)));
        // A full Redraw must give the same picture as the store produced, so the store left
        // nothing stale on the chart.
        g->Redraw();
        QCOMPARE(chartImage(g), after);

        // Ready for the next change: the same item, its new name and colour.
        QCOMPARE(selectedRow(), 0);
        QCOMPARE(listed(), QStringList({name, "S1"}));
        QCOMPARE(FrmSerie->Edit1->text(), name);
        QCOMPARE(FrmSerie->ColorComboBox1->ColorValue(), s->Color());
        QVERIFY(FrmSerie->Edit1->isEnabled() && FrmSerie->ColorComboBox1->isEnabled());

        // A second press changes nothing.
        child->SetModified(false);
        const QImage settled = chartImage(g);
        // A second press with the same values leaves the name, colour, flag, picture and selection
        // as they were.
        QTest::mouseClick(FrmSerie->SpeedButton3, Qt::LeftButton);
        QCOMPARE(s->Name, name);
        QCOMPARE(s->Color(), newColour ? clLime : clRed);
        QVERIFY(!child->Modified());
        QCOMPARE(chartImage(g), settled);
        QCOMPARE(selectedRow(), 0);
    }

    // A name the file would read back empty is refused, and nothing changes.
    void aBlankNameIsRefused_data()
    {
        // Two rows: a null string and three spaces, both of which count as blank.
        QTest::addColumn<QString>("name");
        QTest::newRow("empty") << QString();
        QTest::newRow("blanks") << QStringLiteral("   ");
    }
    void aBlankNameIsRefused()
    {
        QFETCH(QString, name);
        TFrmChild *child = documentWith({0});
        FrmSerie->show();
        QVERIFY(QTest::qWaitForWindowExposed(FrmSerie));
        clickRow(0);
        FrmSerie->Edit1->selectAll();
        // Backspace on the selected text empties the box; in the "empty" row, keyClicks then adds
        // nothing.
        QTest::keyClick(FrmSerie->Edit1, Qt::Key_Backspace);
        QTest::keyClicks(FrmSerie->Edit1, name);
        // BoxAnswerer collects the text and icon of each message box shown while it exists, so it
        // is created before the click.
        BoxAnswerer boxes;
        QTest::mouseClick(FrmSerie->SpeedButton3, Qt::LeftButton);
        // Exactly one warning is shown, the series keeps the name S0 and the document stays
        // unmodified.
        QCOMPARE(boxes.texts, QStringList{"Nazwa serii nie może być pusta."});
        QCOMPARE(boxes.icons, QList<QMessageBox::Icon>{QMessageBox::Warning});
        QCOMPARE(child->Graph->Series(0)->Name, QStringLiteral("S0"));
        QVERIFY(!child->Modified());
    }

    // The heading reads as the document's caption does now.
    void headingFollowsTheDocumentsCaption()
    {
        TFrmChild *child = documentWith({0});
        FrmMain->acSerie->trigger();
        // The heading starts as the new document's caption, and it gains the trailing ~ at once
        // when a series changes.
        QCOMPARE(FrmSerie->pnlGraphName->text(), QStringLiteral("Seria_2"));
        child->Graph->Series(0)->SetColor(clBlue);
        QCOMPARE(FrmSerie->pnlGraphName->text(), QStringLiteral("Seria_2~"));
        const QString saved = m_dir->filePath("zapisany.Vrk");
        // FileDialogAnswerer supplies the saved path to the save dialog; after saving, the caption
        // and the heading become that path without the ~.
        FileDialogAnswerer dialogs({saved});
        FrmMain->acZapisz->trigger();
        QCOMPARE(child->Caption(), saved);
        QCOMPARE(FrmSerie->pnlGraphName->text(), saved);
    }

    // First shown at the document area's top right, beside a document that
    // leaves room there, under the menu and tool bars; then wherever the
    // user left it, also after it was hidden.
    void opensBesideTheDocumentAndStaysWhereMoved()
    {
        // All documents are closed first so the new document is the only one and the room beside
        // it is known.
        QVERIFY(FrmMain->CloseAllDocuments());
        TFrmChild *child = documentWith({0});
        QVERIFY(!child->isMaximized());
        child->resize(300, 300); // room beside it on the test's small screen
        FrmMain->acSerie->trigger();
        QVERIFY(QTest::qWaitForWindowExposed(FrmSerie));
        const QRect editor = FrmSerie->frameGeometry();
        const QWidget *area = FrmMain->MdiArea->viewport();
        const QRect areaRect(area->mapToGlobal(QPoint(0, 0)), area->size());
        // On failure the message gives the editor's top-left position.
        QVERIFY2(areaRect.contains(editor), qPrintable(QStringLiteral("%1,%2").arg(editor.x()).arg(editor.y())));
        const QRect document(child->mapToGlobal(QPoint(0, 0)), child->size());
        QVERIFY(!editor.intersects(document));
        // The editor's left edge is at or past the document's right edge, so it stands beside the
        // document and does not cover it.
        QVERIFY(editor.left() >= document.right());

        // The editor is moved 40 left and 30 down from where it first opened; closing and
        // reopening it must keep this position.
        const QPoint moved = editor.topLeft() + QPoint(-40, 30);
        FrmSerie->move(moved);
        FrmSerie->close(); // its close button
        idle();
        FrmMain->acSerie->trigger();
        QVERIFY(QTest::qWaitForWindowExposed(FrmSerie));
        QCOMPARE(FrmSerie->pos(), moved);
        // Hidden with the last document, shown again with a new one.
        QVERIFY(FrmMain->CloseAllDocuments());
        QVERIFY(!FrmSerie->isVisible());
        documentWith({1});
        FrmMain->acSerie->trigger();
        QCOMPARE(FrmSerie->pos(), moved);
    }

    void accessWordTogglesTheGainPanel()
    {
        documentWith({0});
        FrmSerie->show();
        // The window must be active for the key clicks to reach it.
        FrmSerie->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(FrmSerie));
        QWidget *panel = FrmSerie->pnlGain;

        // Typed into the name box, the word also lands there.
        clickRow(0);
        FrmSerie->Edit1->setFocus();
        FrmSerie->Edit1->clear();
        QTest::keyClicks(FrmSerie->Edit1, QStringLiteral("tobra"));
        // Five letters leave the panel hidden; the sixth completes "tobrak" and shows it, while
        // the letters also stay in the box.
        QVERIFY(!panel->isVisible());
        QTest::keyClicks(FrmSerie->Edit1, QStringLiteral("k"));
        QVERIFY(panel->isVisible());
        QCOMPARE(FrmSerie->Edit1->text(), QStringLiteral("tobrak"));
        vorntest::savePicture(FrmSerie->grab().toImage(), "serie-editor.png");

        // A wrong letter in between starts the word over.
        QTest::keyClicks(FrmSerie->Edit1, QStringLiteral("tobxrak"));
        QVERIFY(panel->isVisible());
        // A capital T does not count, so "Tobrak" leaves the panel visible as well.
        QTest::keyClicks(FrmSerie->Edit1, QStringLiteral("Tobrak"));
        QVERIFY(panel->isVisible());
        // Typed on the window itself: hidden again.
        FrmSerie->setFocus();
        // Typed with the form itself focused, the word toggles the panel again and hides it.
        QTest::keyClicks(FrmSerie, QStringLiteral("tobrak"));
        QVERIFY(!panel->isVisible());
    }

    void gainShiftsTheSelectedSeries()
    {
        TFrmChild *child = documentWith({0, 1});
        TPolarGraph *g = child->Graph;
        FrmSerie->show();
        QVERIFY(QTest::qWaitForWindowExposed(FrmSerie));
        // The gain panel is opened first so that CurrencyEdit1 and SpeedButton4 can be used.
        QTest::keyClicks(FrmSerie, QStringLiteral("tobrak"));
        QVERIFY(FrmSerie->pnlGain->isVisible());

        // Without a selection "+" does nothing.
        QTest::keyClicks(FrmSerie->CurrencyEdit1, QStringLiteral("3"));
        QTest::mouseClick(FrmSerie->SpeedButton4, Qt::LeftButton);
        QCOMPARE(g->Series(0)->Points().front().Level, -3.0);

        clickRow(0);
        // With row 0 selected, the levels -3 and -10 each go up by 3, to 0 and -7; series 1 keeps
        // -3.
        QTest::mouseClick(FrmSerie->SpeedButton4, Qt::LeftButton);
        QCOMPARE(g->Series(0)->Points().at(0).Level, 0.0);
        QCOMPARE(g->Series(0)->Points().at(1).Level, -7.0);
        QCOMPARE(g->Series(1)->Points().at(0).Level, -3.0);
        // The shifted levels are the document's, to be saved.
        QVERIFY(child->Modified());
        // After a shift the selection is cleared and the name box is disabled.
        QCOMPARE(selectedRow(), -1);
        QVERIFY(!FrmSerie->Edit1->isEnabled());
    }

    void deleteAndClearWithoutAsking()
    {
        // BoxAnswerer collects from the start, to show that neither deleting nor clearing asks a
        // question.
        BoxAnswerer boxes;
        TFrmChild *child = documentWith({0, 1, 2});
        TPolarGraph *g = child->Graph;
        FrmSerie->show();

        // Nothing selected: "Usuń" does nothing.
        QTest::mouseClick(FrmSerie->SpeedButton1, Qt::LeftButton);
        QCOMPARE(g->SeriesCount(), 3);
        QVERIFY(!child->Modified());

        clickRow(1);
        // SpeedButton1 deletes the selected series, S1, from both the list and the chart, and the
        // caption gains ~.
        QTest::mouseClick(FrmSerie->SpeedButton1, Qt::LeftButton);
        QCOMPARE(listed(), QStringList({"S0", "S2"}));
        QVERIFY(!g->HasSeries(1));
        QVERIFY(child->Caption().endsWith(QLatin1Char('~')));

        // SpeedButton2 clears every series from the chart and the list.
        QTest::mouseClick(FrmSerie->SpeedButton2, Qt::LeftButton);
        QCOMPARE(g->SeriesCount(), 0);
        QCOMPARE(FrmSerie->lstSeries->count(), 0);
        // Numbering goes on where it was.
        QCOMPARE(g->MaxID(), 2);
        // MaxID stays 2 after the clear, so the next new series gets ID 3 and not 0.
        QCOMPARE(g->Series(g->MaxID() + 1)->ID(), 3);
        // Also on an empty list, and never a question.
        QTest::mouseClick(FrmSerie->SpeedButton2, Qt::LeftButton);
        QVERIFY(boxes.texts.isEmpty());
    }

    void dragStartsWhenTheMouseMovesWithTheButtonHeld()
    {
        documentWith({0});
        FrmSerie->show();
        QVERIFY(QTest::qWaitForWindowExposed(FrmSerie));
        // The drag's own loop cannot run here: count its starts instead.
        int starts = 0;
        // The hook is called each time a drag starts; it returns no data, so the test only counts
        // calls.
        FrmSerie->lstSeries->MakeDragData = [&starts] {
            ++starts;
            return nullptr;
        };
        QWidget *vp = FrmSerie->lstSeries->viewport();
        const QPoint at = FrmSerie->lstSeries->visualItemRect(FrmSerie->lstSeries->item(0)).center();
        QTest::mousePress(vp, Qt::LeftButton, {}, at);
        // Three moves of 5, 20 and 40 pixels with the left button held give exactly one start, and
        // the press leaves row 0 selected.
        for (int dx : {5, 20, 40}) {
            const QPointF to(at + QPoint(dx, 0));
            QMouseEvent move(QEvent::MouseMove, to, vp->mapToGlobal(to), Qt::NoButton, Qt::LeftButton,
                             Qt::NoModifier);
            QApplication::sendEvent(vp, &move);
        }
        QTest::mouseRelease(vp, Qt::LeftButton, {}, at + QPoint(40, 0));
        QCOMPARE(starts, 1);
        QCOMPARE(selectedRow(), 0);
    }

    void dropCopiesOntoAnotherChartOnly()
    {
        // target is made first and source second, so source is active and the editor shows its
        // chart.
        TFrmChild *target = documentWith({0, 4});
        TFrmChild *source = documentWith({0, 1});
        TSeries *dragged = source->Graph->Series(1);
        // A navy colour, a dash style and a third point at 180 let the test check that the copy
        // carries all three.
        dragged->SetColor(clNavy);
        dragged->SetStyle(psDash);
        dragged->Add(180, -20);
        source->SetModified(false);
        QCOMPARE(FrmSerie->Graph(), source->Graph);
        FrmSerie->show();
        clickRow(1);
        // SelectedSeriesMimeData packs the selected S1; the unique_ptr owns the returned object.
        std::unique_ptr<QMimeData> data(FrmSerie->SelectedSeriesMimeData());
        QVERIFY(data);

        // Refused on the chart it comes from.
        QVERIFY(!dragAccepted(source->Graph, data.get()));
        QVERIFY(!drop(source->Graph, data.get()));
        QCOMPARE(source->Graph->SeriesCount(), 2);
        QVERIFY(!source->Modified());
        // Something else than a series is refused too.
        QMimeData text;
        text.setText(QStringLiteral("S1"));
        // Plain text, even if it holds a series name, is not accepted.
        QVERIFY(!dragAccepted(target->Graph, &text));

        QVERIFY(dragAccepted(target->Graph, data.get()));
        QVERIFY(drop(target->Graph, data.get()));
        TPolarGraph *t = target->Graph;
        QCOMPARE(t->SeriesCount(), 3);
        // The copy takes ID 5, one above the target's highest ID of 4, not the source's ID of 1.
        QVERIFY(t->HasSeries(5));
        TSeries *copy = t->Series(5);
        QCOMPARE(copy->Name, QStringLiteral("S1"));
        QCOMPARE(copy->Color(), clNavy);
        QCOMPARE(copy->Style(), psDash);
        // Count 3 is the two setup points plus the point at 180.
        QCOMPARE(copy->Count, 3);
        QCOMPARE(copy->Points().back().Angle, 180.0);
        QVERIFY(target->Caption().endsWith(QLatin1Char('~')));
        // The source and the list stay as they were.
        QCOMPARE(source->Graph->SeriesCount(), 2);
        QVERIFY(!source->Modified());
        QCOMPARE(listed(), QStringList({"S0", "S1"}));

        // A drag whose source document has closed meanwhile drops nothing.
        source->SetModified(false);
        source->close();
        // Flushing DeferredDelete events makes the source window actually go away before the next
        // drag is tried.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        idle();
        // The same data, still held by the test, now names a closed document, so it is refused at
        // enter and at drop.
        QVERIFY(!dragAccepted(t, data.get()));
        QVERIFY(!drop(t, data.get()));
        QCOMPARE(t->SeriesCount(), 3);
    }

    void seriesDeletedInTheSettingsDialog_data()
    {
        // In "one" the dialog deletes its second series, and in "all" it clears them all.
        QTest::addColumn<bool>("all");
        QTest::newRow("one") << false;
        QTest::newRow("all") << true;
    }
    void seriesDeletedInTheSettingsDialog()
    {
        QFETCH(bool, all);
        TFrmChild *child = documentWith({0, 1, 2});
        FrmSerie->show();
        QVERIFY(QTest::qWaitForWindowExposed(FrmSerie));
        clickRow(1);

        bool deleted = false;
        // onModal calls the callback while the settings dialog runs; the deleted flag makes the
        // first call delete and any later call press Cancel.
        auto answer = onModal<TFrmGraphSettings>([&](TFrmGraphSettings *d) {
            if (!deleted) {
                if (all) {
                    d->SpeedButton2->click();
                } else {
                    d->lstSeries->setCurrentRow(1);
                    d->SpeedButton1->click();
                }
                deleted = true;
                // The editor is repainted while the dialog is still open.
                FrmSerie->repaint();
                QApplication::processEvents();
                FrmSerie->lstSeries->viewport()->repaint();
                return;
            }
            d->btnCancel->click();
        });
        // ShowSettings opens the dialog modally and returns once the callback has cancelled it.
        child->Graph->ShowSettings();
        QVERIFY(deleted);
        idle();

        const QStringList expected = all ? QStringList() : QStringList({"S0", "S2"});
        QCOMPARE(listed(), expected);
        // The selection is gone afterwards; in "one", S2 has moved up to row 1.
        QCOMPARE(selectedRow(), -1);
        FrmSerie->lstSeries->viewport()->repaint();
        if (!all) {
            clickRow(1);
            QCOMPARE(FrmSerie->Edit1->text(), QStringLiteral("S2"));
        }
        // The buttons act on what is there.
        QTest::mouseClick(FrmSerie->SpeedButton3, Qt::LeftButton);
        QTest::mouseClick(FrmSerie->SpeedButton1, Qt::LeftButton);
        QCOMPARE(child->Graph->SeriesCount(), all ? 0 : 1);
    }

    void listsASeriesAddedElsewhereAndKeepsTheSelection()
    {
        TFrmChild *child = documentWith({0, 2});
        FrmSerie->show();
        QVERIFY(QTest::qWaitForWindowExposed(FrmSerie));
        clickRow(1);
        FrmSerie->Edit1->setText(QStringLiteral("typed"));

        // As a measurement adds its series: the chart reports each point.
        TSeries *s = child->Graph->Series(1);
        s->Name = QStringLiteral("Pomiar 2");
        s->Add(0, 0);
        idle();

        QCOMPARE(listed(), (QStringList{"S0", "Pomiar 2", "S2"}));
        // The selection follows S2 to row 2, and the text typed in the name box is kept.
        QCOMPARE(selectedRow(), 2);
        QCOMPARE(FrmSerie->Edit1->text(), QStringLiteral("typed"));
    }

    void followsDocumentsAsTheyClose()
    {
        QVERIFY(FrmMain->CloseAllDocuments());
        TFrmChild *first = documentWith({0});
        TFrmChild *second = documentWith({7});
        FrmSerie->show();
        // A chart shown without being active, then closed under the editor.
        FrmSerie->SetGraph(first->Graph);
        clickRow(0);
        QPointer<TFrmChild> gone(first);
        first->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        idle();
        // A null QPointer shows the window was deleted; the editor then holds no chart, no rows
        // and no heading.
        QVERIFY(!gone);
        QVERIFY(!FrmSerie->Graph());
        QCOMPARE(FrmSerie->lstSeries->count(), 0);
        QVERIFY(FrmSerie->pnlGraphName->text().isEmpty());
        FrmSerie->lstSeries->viewport()->repaint();
        // Store and delete are pressed with no chart shown.
        QTest::mouseClick(FrmSerie->SpeedButton3, Qt::LeftButton);
        QTest::mouseClick(FrmSerie->SpeedButton1, Qt::LeftButton);

        // The document left behind is the one shown now.
        second->UpdateTools();
        QCOMPARE(listed(), QStringList({"S7"}));
        QVERIFY(FrmSerie->isVisible());
        // The last document window to close hides the editor.
        second->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        idle();
        // Once the last document window closes, the editor is hidden and empty.
        QVERIFY(FrmMain->DocumentWindows().isEmpty());
        QVERIFY(!FrmSerie->isVisible());
        QCOMPARE(FrmSerie->lstSeries->count(), 0);
        QVERIFY(!FrmSerie->Graph());
    }
};

VORN_TEST(TestSeriesEditor)
#include "tst_F_Serie.moc"
