/*
 * Tests the document window with the whole program started as a user would start it. For each
 * test, init makes a new temporary folder and resets the stored settings and globals, each test
 * starts the program itself, and cleanup ends it, so no window or setting carries over to the next
 * test. The checks cover the chart's default design and page geometry, scrolling and centring of
 * an enlarged page, the cursor readout's text and where it shows, the single modified mark, which
 * settings changes mark a document, the stored window state, cancelled save questions and a file
 * that breaks off part way. Boxes and dialogs are answered by the fixture's timers, which must
 * exist before the action that shows them runs.
 */
#include "tests/app/AppFixture.h"

#include "chart/GraphSet.h"
#include "tests/support/TestMain.h"

#include <QLocale>
#include <QPushButton>
#include <QMouseEvent>
#include <QStatusBar>
#include <QMdiArea>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>

using namespace apptest;

namespace {
// The mouse moving over a widget without a button held.
void moveOver(QWidget *w, QPoint pos)
{
    // The event goes straight to the widget, without the window system, so the readout reacts
    // though no real cursor moves; the global position is mapped from the widget so that both
    // coordinates agree.
    QMouseEvent e(QEvent::MouseMove, QPointF(pos), QPointF(w->mapToGlobal(pos)), Qt::NoButton, Qt::NoButton,
                  Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}
} // namespace

class TestDocumentWindow : public QObject {
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> m_dir;

private slots:
    // The default locale is set to C once for the whole class, so anything formatted through it
    // reads the same on every machine.
    void initTestCase() { QLocale::setDefault(QLocale::c()); }
    void init()
    {
        // Replacing the pointer destroys the previous QTemporaryDir and removes its folder;
        // resetProgramState then clears the stored settings and points TempDir at the new folder,
        // as on a first start.
        m_dir = std::make_unique<QTemporaryDir>();
        resetProgramState(m_dir->path());
    }
    // FinishRun followed by the delivery of deferred deletes, so windows that are scheduled for
    // deletion are gone before the next test's init.
    void cleanup() { endProgram(); }

    void designOfTheChart()
    {
        startProgram();
        TFrmChild *child = FrmMain->ActiveChild();
        TPolarGraph *g = child->Graph;
        QCOMPARE(g->Grid().RadiusMin(), -40);
        QCOMPARE(g->Grid().RadiusMax(), 10);
        QCOMPARE(g->Grid().AngleMainStep(), 30);
        QCOMPARE(g->Grid().Units(), QStringLiteral("dB"));
        QVERIFY(g->DrawLegend() && g->MergeTitleToLegend());
        QCOMPARE(g->Margin(), 2);
        // The first window takes the stored state: maximised.
        QVERIFY(child->isMaximized());
        // The page: 800 x 600 at 100 %, the chart inside a 10-pixel border
        // with the shadow 2 pixels right and down.
        QCOMPARE(child->Panel1->size(), QSize(800, 600));
        // The chart is the page less the 10-pixel border on each side: 800 - 2 * 10 = 780 wide and
        // 600 - 2 * 10 = 580 high.
        QCOMPARE(g->geometry(), QRect(10, 10, 780, 580));
        // The shadow has the chart's size, moved 2 pixels right and down from (10, 10) to (12,
        // 12).
        QCOMPARE(child->Shape1->geometry(), QRect(12, 12, 780, 580));
    }

    void pageAt125PercentScrollsOrCentres()
    {
        // Set before start-up, so the first window is not maximised and its own size decides
        // whether the page scrolls.
        DocWindowState = 0;
        startProgram();
        FrmMain->resize(1600, 1200);
        TFrmChild *child = FrmMain->ActiveChild();
        QVERIFY(!child->isMaximized());
        // 125 % of the 800 x 600 page gives 1000 x 750.
        child->SetDocumentSize(125);
        QCOMPARE(child->Panel1->size(), QSize(1000, 750));
        QScrollArea *box = child->ScrollBox1;
        // Narrower window: at the left edge, scrollable.
        child->resize(800 + child->width() - box->viewport()->width(), 900);
        // A short wait lets the layout follow the resize before the page's position is read.
        QTest::qWait(20);
        QCOMPARE(child->Panel1->pos(), QPoint(0, 0));
        QVERIFY(box->horizontalScrollBar()->maximum() > 0);
        // Wider: centred, at the top.
        child->resize(child->width() - box->viewport()->width() + 1200, 900);
        QTest::qWait(20);
        QCOMPARE(box->viewport()->width(), 1200);
        // With the viewport 1200 wide and the page 1000, the page is centred at (1200 - 1000) / 2
        // = 100; 750 is less than 900, and the page still sits at the top.
        QCOMPARE(child->Panel1->pos(), QPoint(100, 0));
        // The next window gets the size chosen last.
        FrmMain->acNowy->trigger();
        QCOMPARE(FrmMain->ActiveChild()->DocumentSize(), 125);
    }

    void readoutFormat_data()
    {
        QTest::addColumn<double>("angle");
        QTest::addColumn<double>("level");
        QTest::addColumn<QString>("units");
        QTest::addColumn<QString>("text");
        // Each row gives angle and level rounded to one decimal with a trailing space: -179.96
        // becomes -180.0, and -0.04 and -0.01 become 0.0 with no minus sign.
        QTest::newRow("example") << 30.0 << -12.34 << "dB" << "30.0° -12.3 dB ";
        QTest::newRow("negative angle") << -179.96 << 0.05 << "dB" << "-180.0° 0.1 dB ";
        QTest::newRow("no minus zero") << -0.04 << -0.01 << "dB" << "0.0° 0.0 dB ";
        QTest::newRow("other unit") << 90.0 << 5.0 << "V" << "90.0° 5.0 V ";
    }
    void readoutFormat()
    {
        QFETCH(double, angle);
        QFETCH(double, level);
        QFETCH(QString, units);
        QFETCH(QString, text);
        QCOMPARE(CursorReadout(angle, level, units), text);
    }

    void readoutOnlyForTheActiveWindowAndInsideTheCircle()
    {
        DocWindowState = 0;
        startProgram();
        FrmMain->acNowy->trigger();
        QList<TFrmChild *> docs = FrmMain->DocumentWindows();
        QCOMPARE(docs.size(), 2);
        // Tiling shows both windows side by side, so each chart has a place on the screen for the
        // mouse to move over.
        FrmMain->MdiArea->tileSubWindows();
        FrmMain->MdiArea->setActiveSubWindow(docs.at(0));
        // Time for the activation to settle before the first move.
        QTest::qWait(50);
        TPolarGraph *g = docs.at(0)->Graph;
        const QPoint centre(g->Center.X, g->Center.Y);
        moveOver(g, centre);
        // At the centre the readout shows the grid's minimum, -40 dB, with angle 0.
        QCOMPARE(FrmMain->StatusText(2), QStringLiteral("0.0° -40.0 dB "));
        // On the outer circle and outside it the readout is cleared.
        moveOver(g, centre - QPoint(0, g->Radius));
        QCOMPARE(FrmMain->StatusText(2), QString());
        moveOver(g, centre + QPoint(g->Radius / 2, 0));
        // Half a radius right of the centre reads 90°, only the angle being checked.
        QVERIFY(FrmMain->StatusText(2).startsWith("90.0° "));
        // The other window is not active: it writes nothing.
        TPolarGraph *other = docs.at(1)->Graph;
        moveOver(other, QPoint(other->Center.X, other->Center.Y));
        // The readout still holds the text from the active window, since the move over the
        // inactive chart changed nothing.
        QVERIFY(FrmMain->StatusText(2).startsWith("90.0° "));
        // Over the status bar the readout goes.
        moveOver(FrmMain->statusBar(), QPoint(5, 5));
        QCOMPARE(FrmMain->StatusText(2), QString());
    }

    void modifiedMarkIsOneTilde()
    {
        startProgram();
        TFrmChild *child = FrmMain->ActiveChild();
        child->Graph->SetTitle("a");
        child->Graph->SetTitle("b");
        child->Graph->Series(0)->Add(10, -3);
        // Two title changes and a new point still give a single trailing tilde, not one per
        // change.
        QCOMPARE(child->Caption(), QStringLiteral("Seria_1~"));
        child->SetModified(false);
        QCOMPARE(child->Caption(), QStringLiteral("Seria_1"));
        // Clearing the mark a second time leaves the caption as it is.
        child->SetModified(false);
        QCOMPARE(child->Caption(), QStringLiteral("Seria_1"));
    }

    // The chart settings mark the document only for a real change: Ok with
    // nothing changed, or Anuluj after a refused range, leaves it unmarked.
    void settingsMarkOnlyRealChanges_data()
    {
        QTest::addColumn<QString>("maximum"); // typed into Maksimum; empty: nothing typed
        QTest::addColumn<bool>("refused");
        QTest::addColumn<bool>("marked");
        QTest::newRow("nothing changed") << QString() << false << false;
        // A maximum equal to the minimum of -40 is refused with one message box.
        QTest::newRow("maximum equal to minimum") << "-40" << true << false;
        QTest::newRow("new maximum") << "20" << false << true;
    }
    void settingsMarkOnlyRealChanges()
    {
        QFETCH(QString, maximum);
        QFETCH(bool, refused);
        QFETCH(bool, marked);
        startProgram();
        TFrmChild *child = FrmMain->ActiveChild();
        QVERIFY(!child->Modified());
        // Constructed before the trigger, so a refusal box that comes up during the dialog is
        // answered with Ok and its text kept.
        BoxAnswerer boxes;
        // Runs on the fixture's timer while the dialog's own modal loop is running; selectAll
        // makes the typed keys replace the old value.
        auto settings = onModal<TFrmGraphSettings>([&](TFrmGraphSettings *d) {
            if (!maximum.isEmpty()) {
                d->edRadiusMax->selectAll();
                QTest::keyClicks(d->edRadiusMax, maximum);
            }
            QTest::mouseClick(d->btnOK, Qt::LeftButton);
            // A refused value keeps the dialog open.
            if (d->isVisible())
                QTest::mouseClick(d->btnCancel, Qt::LeftButton);
        });
        // Returns only once the handler has closed the dialog, so the counts below are final.
        FrmMain->acUstawienia->trigger();
        QCOMPARE(boxes.texts.size(), refused ? 1 : 0);
        // 10 is the default maximum, as designOfTheChart checks; only the new maximum of 20
        // changes it.
        QCOMPARE(child->Graph->Grid().RadiusMax(), marked ? 20 : 10);
        QCOMPARE(child->Modified(), marked);
        QCOMPARE(child->Caption().endsWith(QLatin1Char('~')), marked);
    }

    void closingStoresTheWindowState()
    {
        startProgram();
        TFrmChild *child = FrmMain->ActiveChild();
        // Shown normal first, so that the state stored on closing is 0, not the maximised 2 set by
        // resetProgramState.
        child->showNormal();
        child->close();
        QCOMPARE(DocWindowState, 0);
        QVERIFY(FrmMain->DocumentWindows().isEmpty());
        FrmMain->acNowy->trigger();
        // The next window takes the stored state 0 and opens not maximised.
        QVERIFY(!FrmMain->ActiveChild()->isMaximized());
    }

    // "Anuluj", Escape and the box's close button all keep the document
    // open with its changes; the next close asks again.
    void aCancelledSaveQuestionKeepsTheDocument_data()
    {
        QTest::addColumn<int>("reply");
        QTest::newRow("Anuluj") << int(BoxReplies::Cancel);
        QTest::newRow("Escape") << int(BoxReplies::Escape);
        QTest::newRow("close button") << int(BoxReplies::CloseButton);
    }
    void aCancelledSaveQuestionKeepsTheDocument()
    {
        QFETCH(int, reply);
        startProgram();
        TFrmChild *child = FrmMain->ActiveChild();
        child->Graph->Series(0)->Add(0, -3);
        QPointer<TFrmChild> window(child);
        {
            // Scoped to this block, so that these timers stop before the second close below and
            // cannot answer its question.
            BoxReplies boxes({BoxReplies::Reply(reply)});
            // An empty name would cancel a file dialog, and proposed stays empty if none shows.
            FileDialogAnswerer dialogs({QString()}); // none should come
            FrmMain->acZamknij->trigger();
            // Deferred deletes are delivered at once, so a window closed through deleteLater would
            // be gone now and the QPointer would show it.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QCOMPARE(boxes.texts, QStringList{"Zapisać zmiany w Seria_1?"});
            // The fixture sorts each box's button texts and removes their '&' marks, so the order
            // is alphabetical.
            QCOMPARE(boxes.buttons.value(0), (QStringList{"Anuluj", "Nie", "Tak"}));
            QVERIFY(dialogs.proposed.isEmpty());
        }
        QVERIFY(window);
        QCOMPARE(captions(), QStringList{"Seria_1~"});
        // The point added above is still there, so the cancelled close changed nothing.
        QCOMPARE(child->Graph->Series(0)->Count, 1);

        // "Nie" closes without saving, and the window is deleted.
        BoxReplies boxes({BoxReplies::No});
        FrmMain->acZamknij->trigger();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(boxes.texts.size(), 1);
        QVERIFY(!window);
    }

    void openingFailurePartWayLeavesNoWindow()
    {
        startProgram();
        const QString file = m_dir->filePath("cut.Vrk");
        writeDocument(file, "cut", 2);
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadWrite));
        // Cutting 5 bytes off the end makes the load fail part way, after the window's content has
        // begun to be read.
        QVERIFY(f.resize(f.size() - 5));
        f.close();
        BoxAnswerer boxes;
        // The open fails with one message box, and only the start-up document remains.
        QVERIFY(!FrmMain->OpenDocument(file));
        QCOMPARE(boxes.texts.size(), 1);
        QCOMPARE(captions(), QStringList{"Seria_1"});
        // The same file opened twice gives two windows.
        writeDocument(file, "cut");
        QVERIFY(FrmMain->OpenDocument(file));
        QVERIFY(FrmMain->OpenDocument(file));
        // An opened document's caption is its full path, and opening it a second time is not
        // refused.
        QCOMPARE(captions(), (QStringList{"Seria_1", file, file}));
    }
};

VORN_TEST(TestDocumentWindow)
#include "tst_F_Child.moc"
