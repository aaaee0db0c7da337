#include "printing/F_Print.h"

#include "printing/F_Printing.h"
#include "printing/PaintBox.h"
#include "tests/printing/PrintFixtures.h"
#include "tests/support/Probe.h"
#include "tests/support/TestMain.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QWindow>

#include "widgets/RxSpinEdit.h"

using namespace vorntest;

namespace {

const QStringList kABCD = {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C"),
                           QStringLiteral("D"), QStringLiteral("E")};

void clickItem(TDragListBox *list, int row)
{
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(row)).center());
    QCOMPARE(list->ItemIndex(), row);
}

// Where a drop on `list` lands: on entry `row`, or below the last one for -1.
QPoint dropPoint(TDragListBox *list, int row)
{
    if (row >= 0)
        return list->visualItemRect(list->item(row)).center();
    const int below = list->count() ? list->visualItemRect(list->item(list->count() - 1)).bottom() + 6 : 6;
    return QPoint(10, below);
}

// What the window system delivers when the user drags from `source` and
// lets go over `target` at `pos`; true when the target accepted the drag.
bool dragAndDrop(TDragListBox *source, TDragListBox *target, QPoint pos)
{
    std::unique_ptr<QMimeData> data(source->DragData());
    QDragEnterEvent enter(pos, Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target->viewport(), &enter);
    if (!enter.isAccepted())
        return false;
    QDropEvent drop(QPointF(pos), Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target->viewport(), &drop);
    return true;
}

// Moves the first `n` entries of the available list to the print list.
void addFirst(TFrmPrint &d, int n)
{
    for (int i = 0; i < n; ++i) {
        clickItem(d.lstSrc, 0);
        QTest::mouseClick(d.SpeedButton1, Qt::LeftButton);
    }
}

struct Shown {
    Documents docs;
    TFrmPrint dialog;
    explicit Shown(int n) : docs(kABCD.mid(0, n)), dialog(docs.sources)
    {
        FrmPrint = &dialog;
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    }
    ~Shown() { FrmPrint = nullptr; }
};

// Answers the modal dialog once it is up; closes it whatever the check
// found, so a failure cannot leave the test waiting.
void whenModal(std::function<void(TFrmPrint *)> check)
{
    QTimer::singleShot(0, [check] {
        if (FrmPrint && FrmPrint->isVisible())
            check(FrmPrint);
        else
            QFAIL("the print dialog is not up");
        if (FrmPrint && FrmPrint->isVisible())
            FrmPrint->reject();
    });
}

QRgb rgb(int r, int g, int b) { return qRgb(r, g, b); }

} // namespace

class TestFrmPrint : public QObject {
    Q_OBJECT
private slots:
    // The one-document dialog: margins, orientation and the buttons only.
    void reducedDialog()
    {
        Documents docs({QStringLiteral("Kolumna")});
        bool checked = false;
        whenModal([&](TFrmPrint *d) {
            QVERIFY(!d->pnlExtra->isVisible());
            QCOMPARE(d->height(), 143);
            QCOMPARE(d->width(), 479);
            QCOMPARE(d->windowTitle(), QStringLiteral("Drukuj"));
            for (QWidget *w : std::initializer_list<QWidget *>{d->GroupBox1, d->gbOrientacja, d->BitBtn1,
                                                              d->BitBtn2, d->BitBtn3, d->BitBtn4})
                QVERIFY(w->isVisible());
            QCOMPARE(d->GroupBox1->title(), QStringLiteral(" Marginesy "));
            QCOMPARE(d->gbOrientacja->title(), QStringLiteral(" Orientacja "));
            QCOMPARE(d->BitBtn1->text(), QStringLiteral("&Drukuj"));
            QCOMPARE(d->BitBtn2->text(), QStringLiteral("&Anuluj"));
            QCOMPARE(d->BitBtn3->text(), QStringLiteral("Podgląd wydruku"));
            QCOMPARE(d->BitBtn4->text(), QStringLiteral("&Ustawienia wydruku"));
            QCOMPARE(captions(d->lstDest), QStringList{QStringLiteral("Kolumna.Vrk")});
            QCOMPARE(TFrmPrint::GraphOf(d->lstDest, 0), docs.charts[0].get());
            QCOMPARE(int(d->ChartCount), 1);
            QVERIFY(d->cbPortret->isChecked());
            QCOMPARE(d->edLewy->Text(), QStringLiteral("10"));
            checked = true;
            QTest::mouseClick(d->BitBtn2, Qt::LeftButton);
        });
        QVERIFY(!PrintDocument(docs.sources[0]));
        QVERIFY(checked);
        QVERIFY(!FrmPrint);
    }

    // It prints the single chart between the margins.
    void reducedDialogPrints()
    {
        PrinterScope scope(std::make_unique<TImagePrinter>(96, 584, 784, 0, 0));
        Documents docs({QStringLiteral("Kolumna")});
        whenModal([](TFrmPrint *d) { QTest::mouseClick(d->BitBtn1, Qt::LeftButton); });
        QVERIFY(PrintDocument(docs.sources[0]));
        const QImage &img = scope.printer->image;
        QCOMPARE(boundsOf(img, rgb(0, 0, 0)), QRect(38, 38, 546 - 38, 746 - 38));
        QVERIFY(hasColour(img, QRect(39, 39, 506, 706)));
        QCOMPARE(scope.printer->Title(), QStringLiteral("Kolumna"));
    }

    // Every open document listed, nothing to print yet, the grey empty
    // example; margins and orientation start afresh each time. The lists
    // make the dialog wider than the reduced one.
    void fullDialogStartState()
    {
        Documents docs({QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")});
        for (int round = 0; round < 2; ++round) {
            whenModal([&](TFrmPrint *d) {
                QVERIFY(d->pnlExtra->isVisible());
                QCOMPARE(d->size(), QSize(639, 317));
                QCOMPARE(captions(d->lstSrc), (QStringList{"A.Vrk", "B.Vrk", "C.Vrk"}));
                QCOMPARE(chartTitles(d->lstSrc), captions(d->lstSrc));
                QCOMPARE(d->lstDest->count(), 0);
                for (TRxSpinEdit *e : {d->edLewy, d->edGorny, d->edPrawy, d->edDolny})
                    QCOMPARE(e->AsInteger(), 10LL);
                QVERIFY(d->cbPortret->isChecked());
                QVERIFY(d->pbPion->isVisible());
                QVERIFY(!d->pbPoziom->isVisible());
                const QImage example = d->pbPion->grab().toImage();
                QCOMPARE(example.size(), QSize(90, 130));
                QCOMPARE(example.pixel(0, 0), rgb(128, 128, 128));
                QCOMPARE(example.pixel(89, 129), rgb(128, 128, 128));
                QCOMPARE(example.pixel(45, 65), ToQColor(clBtnFace).rgb());
                QCOMPARE(int(d->ChartCount), 0);
                // Changes that must not carry over to the next dialog.
                d->edLewy->SetValue(25);
                QTest::mouseClick(d->cbPejzaz, Qt::LeftButton);
                QVERIFY(d->pbPoziom->isVisible());
                QTest::keyClick(d, Qt::Key_Escape);
            });
            QVERIFY(!PrintDocuments(docs.sources));
        }
    }

    // Documents tell apart in the narrow lists: an entry shows the file's
    // name whole and the end of its folder, a second window of one file
    // reads ":2"; the whole path is in the entry's tool tip.
    void entriesShowTheNameAndTheFoldersEnd_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::newRow("short") << QStringLiteral("/tmp/");
        QTest::newRow("long") << QStringLiteral("/home/pomiary/kolumny/sezon-2024/");
    }
    void entriesShowTheNameAndTheFoldersEnd()
    {
        QFETCH(QString, folder);
        Documents docs(kABCD.mid(0, 3));
        const QStringList names = {QStringLiteral("lewa.Vrk"), QStringLiteral("prawa.Vrk~"), QStringLiteral("lewa.Vrk")};
        for (int i = 0; i < 3; ++i)
            docs.sources[i].Caption = folder + names[i];
        TFrmPrint d(docs.sources);
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        clickItem(d.lstSrc, 1);
        QTest::mouseClick(d.SpeedButton1, Qt::LeftButton);
        const QString folderEnd = folder.section(QLatin1Char('/'), -2, -2);
        const struct {
            TDragListBox *list;
            int row;
            QString label;
            QString path;
        } entries[] = {{d.lstSrc, 0, names[0], folder + names[0]},
                       {d.lstSrc, 1, names[2] + QStringLiteral(":2"), folder + names[2]},
                       {d.lstDest, 0, names[1], folder + names[1]}};
        for (const auto &e : entries) {
            const QString shown = e.list->ShownText(e.row);
            const int room = e.list->visualItemRect(e.list->item(e.row)).width() - 2 * TDragListBox::TextMargin(e.list);
            QVERIFY2(e.list->fontMetrics().horizontalAdvance(shown) <= room, qPrintable(shown));
            QVERIFY2(shown.startsWith(e.label + QStringLiteral(" — ")), qPrintable(shown));
            QVERIFY2(shown.endsWith(QLatin1Char('/') + folderEnd), qPrintable(shown));
            QCOMPARE(e.list->item(e.row)->toolTip(), e.path);
        }
    }

    void noFifthChart_data()
    {
        QTest::addColumn<QString>("way");
        QTest::newRow("button") << QStringLiteral("button");
        QTest::newRow("double click") << QStringLiteral("double click");
        QTest::newRow("drag and drop") << QStringLiteral("drag");
    }
    void noFifthChart()
    {
        QFETCH(QString, way);
        Shown s(5);
        TFrmPrint &d = s.dialog;
        addFirst(d, 4);
        QCOMPARE(captions(d.lstDest), (QStringList{"A.Vrk", "B.Vrk", "C.Vrk", "D.Vrk"}));
        clickItem(d.lstSrc, 0);
        const QRect item = d.lstSrc->visualItemRect(d.lstSrc->item(0));
        if (way == QLatin1String("button"))
            QTest::mouseClick(d.SpeedButton1, Qt::LeftButton);
        else if (way == QLatin1String("double click"))
            QTest::mouseDClick(d.lstSrc->viewport(), Qt::LeftButton, {}, item.center());
        else
            dragAndDrop(d.lstSrc, d.lstDest, dropPoint(d.lstDest, -1));
        QCOMPARE(d.lstDest->count(), 4);
        QCOMPARE(captions(d.lstSrc), QStringList{"E.Vrk"});
        QCOMPARE(chartTitles(d.lstDest), captions(d.lstDest));
    }

    // Double clicks move entries both ways.
    void doubleClicks()
    {
        Shown s(3);
        TFrmPrint &d = s.dialog;
        QTest::mouseDClick(d.lstSrc->viewport(), Qt::LeftButton, {},
                           d.lstSrc->visualItemRect(d.lstSrc->item(1)).center());
        QCOMPARE(captions(d.lstDest), QStringList{"B.Vrk"});
        QCOMPARE(captions(d.lstSrc), (QStringList{"A.Vrk", "C.Vrk"}));
        QTest::mouseDClick(d.lstDest->viewport(), Qt::LeftButton, {},
                           d.lstDest->visualItemRect(d.lstDest->item(0)).center());
        QCOMPARE(d.lstDest->count(), 0);
        QCOMPARE(captions(d.lstSrc), (QStringList{"A.Vrk", "C.Vrk", "B.Vrk"}));
        QCOMPARE(chartTitles(d.lstSrc), captions(d.lstSrc));
    }

    // "<<" hands the entries back last first, each with its chart; the one
    // moved back again is the one printed.
    void removeAllOrder()
    {
        PrinterScope scope(std::make_unique<TImagePrinter>(96, 584, 784, 0, 0));
        Shown s(3);
        TFrmPrint &d = s.dialog;
        addFirst(d, 3);
        QCOMPARE(d.lstSrc->count(), 0);
        QTest::mouseClick(d.SpeedButton3, Qt::LeftButton);
        QCOMPARE(captions(d.lstSrc), (QStringList{"C.Vrk", "B.Vrk", "A.Vrk"}));
        QCOMPARE(chartTitles(d.lstSrc), captions(d.lstSrc));
        QCOMPARE(d.lstDest->count(), 0);
        QVERIFY(d.lstSrc->hasFocus());

        clickItem(d.lstSrc, 1);
        QTest::mouseClick(d.SpeedButton1, Qt::LeftButton);
        QCOMPARE(captions(d.lstDest), QStringList{"B.Vrk"});
        int radius[3];
        for (int i = 0; i < 3; ++i)
            radius[i] = s.docs.charts[i]->Radius;
        QTest::mouseClick(d.BitBtn1, Qt::LeftButton);
        QCOMPARE(d.result(), int(QDialog::Accepted));
        QCOMPARE(scope.printer->Title(), QStringLiteral("B"));
        // Only the printed chart was drawn on the page (a drawing leaves its
        // geometry behind, and the page is larger than the screen image).
        QVERIFY(s.docs.charts[1]->Radius > radius[1]);
        QCOMPARE(s.docs.charts[0]->Radius, radius[0]);
        QCOMPARE(s.docs.charts[2]->Radius, radius[2]);
        QVERIFY(!s.docs.charts[1]->PrintMode);
    }

    void dragWithinPrintList_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("onto");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("A on C") << 0 << 2 << QStringList{"B", "C", "A", "D"};
        QTest::newRow("D on B") << 3 << 1 << QStringList{"A", "D", "B", "C"};
        QTest::newRow("B below the last") << 1 << -1 << QStringList{"A", "C", "D", "B"};
        QTest::newRow("nothing selected") << -1 << 1 << QStringList{"A", "B", "C", "D"};
    }
    void dragWithinPrintList()
    {
        QFETCH(int, from);
        QFETCH(int, onto);
        QFETCH(QStringList, expected);
        Shown s(4);
        TFrmPrint &d = s.dialog;
        addFirst(d, 4);
        if (from >= 0)
            clickItem(d.lstDest, from);
        else
            d.lstDest->SetItemIndex(-1);
        QVERIFY(dragAndDrop(d.lstDest, d.lstDest, dropPoint(d.lstDest, onto)));
        QStringList want;
        for (const QString &e : expected)
            want << e + QStringLiteral(".Vrk");
        QCOMPARE(captions(d.lstDest), want);
        QCOMPARE(chartTitles(d.lstDest), want);
    }

    void dragFromAvailable_data()
    {
        QTest::addColumn<int>("already");
        QTest::addColumn<int>("onto");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<int>("selected");
        QTest::newRow("onto the empty list") << 0 << -1 << QStringList{"A"} << 0;
        QTest::newRow("below the last") << 2 << -1 << QStringList{"A", "B", "C"} << 2;
        QTest::newRow("onto the first") << 2 << 0 << QStringList{"C", "A", "B"} << 0;
    }
    void dragFromAvailable()
    {
        QFETCH(int, already);
        QFETCH(int, onto);
        QFETCH(QStringList, expected);
        QFETCH(int, selected);
        Shown s(3);
        TFrmPrint &d = s.dialog;
        addFirst(d, already);
        clickItem(d.lstSrc, 0);
        QVERIFY(dragAndDrop(d.lstSrc, d.lstDest, dropPoint(d.lstDest, onto)));
        QStringList want;
        for (const QString &e : expected)
            want << e + QStringLiteral(".Vrk");
        QCOMPARE(captions(d.lstDest), want);
        QCOMPARE(chartTitles(d.lstDest), want);
        QCOMPARE(d.lstDest->ItemIndex(), selected);
        QCOMPARE(d.lstSrc->count(), 3 - already - 1);
    }

    // A drop onto the available list takes the print list's selection back;
    // one from the available list itself moves nothing.
    void dropOnAvailable()
    {
        Shown s(3);
        TFrmPrint &d = s.dialog;
        addFirst(d, 2);
        clickItem(d.lstDest, 0);
        QVERIFY(dragAndDrop(d.lstDest, d.lstSrc, dropPoint(d.lstSrc, 0)));
        QCOMPARE(captions(d.lstDest), QStringList{"B.Vrk"});
        QCOMPARE(captions(d.lstSrc), (QStringList{"C.Vrk", "A.Vrk"}));
        clickItem(d.lstSrc, 0);
        QVERIFY(dragAndDrop(d.lstSrc, d.lstSrc, dropPoint(d.lstSrc, 1)));
        QCOMPARE(captions(d.lstSrc), (QStringList{"C.Vrk", "A.Vrk"}));
    }

    void upAndDown()
    {
        Shown s(3);
        TFrmPrint &d = s.dialog;
        addFirst(d, 3);
        const QStringList abc{"A.Vrk", "B.Vrk", "C.Vrk"};
        clickItem(d.lstDest, 0);
        QTest::mouseClick(d.SpeedButton4, Qt::LeftButton);
        QCOMPARE(captions(d.lstDest), abc);
        QCOMPARE(d.lstDest->ItemIndex(), 0);
        clickItem(d.lstDest, 2);
        QTest::mouseClick(d.SpeedButton5, Qt::LeftButton);
        QCOMPARE(captions(d.lstDest), abc);
        QTest::mouseClick(d.SpeedButton4, Qt::LeftButton);
        QCOMPARE(captions(d.lstDest), (QStringList{"A.Vrk", "C.Vrk", "B.Vrk"}));
        QCOMPARE(d.lstDest->ItemIndex(), 1);
        QTest::mouseClick(d.SpeedButton4, Qt::LeftButton);
        QCOMPARE(captions(d.lstDest), (QStringList{"C.Vrk", "A.Vrk", "B.Vrk"}));
        QTest::mouseClick(d.SpeedButton5, Qt::LeftButton);
        QTest::mouseClick(d.SpeedButton5, Qt::LeftButton);
        QCOMPARE(captions(d.lstDest), (QStringList{"A.Vrk", "B.Vrk", "C.Vrk"}));
        QCOMPARE(chartTitles(d.lstDest), captions(d.lstDest));
    }

    // The miniature page with numbered frames, whatever the margins.
    void example_data()
    {
        QTest::addColumn<bool>("portrait");
        QTest::addColumn<int>("count");
        QTest::addColumn<QRect>("last");
        // The last frame as the box outlines it (right and bottom inside).
        QTest::newRow("portrait 1") << true << 1 << QRect(QPoint(2, 2), QPoint(87, 127));
        QTest::newRow("portrait 3") << true << 3 << QRect(QPoint(2, 87), QPoint(87, 127));
        QTest::newRow("portrait 4") << true << 4 << QRect(QPoint(46, 66), QPoint(87, 127));
        QTest::newRow("landscape 2") << false << 2 << QRect(QPoint(66, 2), QPoint(127, 87));
        QTest::newRow("landscape 4") << false << 4 << QRect(QPoint(66, 46), QPoint(127, 87));
    }
    void example()
    {
        QFETCH(bool, portrait);
        QFETCH(int, count);
        QFETCH(QRect, last);
        Shown s(4);
        TFrmPrint &d = s.dialog;
        if (!portrait)
            QTest::mouseClick(d.cbPejzaz, Qt::LeftButton);
        addFirst(d, count);
        TPaintBox *box = portrait ? d.pbPion : d.pbPoziom;
        QVERIFY(box->isVisible());
        QVERIFY(!(portrait ? d.pbPoziom : d.pbPion)->isVisible());
        const QImage img = box->grab().toImage();
        QCOMPARE(int(d.ChartCount), count);
        QCOMPARE(img.pixel(0, 0), rgb(128, 128, 128));
        QCOMPARE(img.pixel(1, 1), rgb(255, 255, 255));
        QCOMPARE(img.pixel(2, 2), rgb(0, 0, 0));
        QCOMPARE(img.pixel(last.topLeft()), rgb(0, 0, 0));
        QCOMPARE(img.pixel(last.bottomRight()), rgb(0, 0, 0));
        QCOMPARE(img.pixel(last.bottomRight() + QPoint(1, 1)), rgb(255, 255, 255));
        // The number stands in the middle of its frame.
        const QRect middle = last.adjusted(last.width() / 4, last.height() / 4, -last.width() / 4,
                                           -last.height() / 4);
        QVERIFY(countPixels(img, middle, rgb(255, 255, 255)) < middle.width() * middle.height());
        savePicture(img, QStringLiteral("print-example-%1-%2.png").arg(portrait ? "pion" : "poziom").arg(count));

        // Margins do not change the miniature.
        d.edLewy->SetValue(40);
        d.edDolny->SetValue(-3);
        QCOMPARE(box->grab().toImage(), img);
    }

    // The margins typed into the edits shape the page; a text that is no
    // whole number reads as 0 mm.
    void marginsFromTheEdits_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("left");
        QTest::newRow("25 mm") << QStringLiteral("25") << 94;
        QTest::newRow("0 mm") << QStringLiteral("0") << 0;
        QTest::newRow("a sign alone") << QStringLiteral("+") << 0;
    }
    void marginsFromTheEdits()
    {
        QFETCH(QString, typed);
        QFETCH(int, left);
        PrinterScope scope(std::make_unique<TImagePrinter>(96, 584, 784, 0, 0));
        Shown s(1);
        TFrmPrint &d = s.dialog;
        addFirst(d, 1);
        d.edLewy->Edit()->selectAll();
        QTest::keyClicks(d.edLewy->Edit(), typed);
        QCOMPARE(d.edLewy->Text(), typed);
        QTest::mouseClick(d.BitBtn1, Qt::LeftButton);
        const QRect frame = boundsOf(scope.printer->image, rgb(0, 0, 0));
        QCOMPARE(frame.left(), left);
        QCOMPARE(frame.top(), 38);
        QCOMPARE(frame.right(), 546 - 1);
    }

    // The page's margins are measured from the paper's edges: at 600 ppi with
    // the printable area 100 pixels in, 10 mm margins begin 136 pixels into it.
    void printableOffset()
    {
        PrinterScope scope(std::make_unique<TImagePrinter>(600, 2000, 2800, 100, 100));
        Shown s(1);
        TFrmPrint &d = s.dialog;
        addFirst(d, 1);
        QTest::mouseClick(d.BitBtn1, Qt::LeftButton);
        const QImage &img = scope.printer->image;
        QCOMPARE(img.size(), QSize(1800, 2600));
        // The frame: 236 - 100 from the printable area's edges.
        QCOMPARE(boundsOf(img, rgb(0, 0, 0)), QRect(QPoint(136, 136), QPoint(2000 - 336 - 1, 2800 - 336 - 1)));
        QVERIFY(hasColour(img, QRect(137, 137, 1500, 2300)));
    }

    // The job is named after the first chart; the radio buttons decide the
    // orientation whatever the printer was set to; all charts on one page.
    void jobNameAndOrientation_data()
    {
        QTest::addColumn<bool>("landscape");
        QTest::addColumn<int>("printerWas");
        QTest::newRow("portrait over landscape") << false << int(poLandscape);
        QTest::newRow("landscape") << true << int(poPortrait);
    }
    void jobNameAndOrientation()
    {
        QFETCH(bool, landscape);
        QFETCH(int, printerWas);
        PrinterScope scope(std::make_unique<TImagePrinter>(96, 584, 784, 0, 0));
        scope.printer->SetOrientation(TPrinterOrientation(printerWas));
        Shown s(3);
        TFrmPrint &d = s.dialog;
        if (landscape)
            QTest::mouseClick(d.cbPejzaz, Qt::LeftButton);
        clickItem(d.lstSrc, 2);
        QTest::mouseClick(d.SpeedButton1, Qt::LeftButton);
        addFirst(d, 2);
        QTest::mouseClick(d.BitBtn1, Qt::LeftButton);
        QCOMPARE(scope.printer->Title(), QStringLiteral("C"));
        QCOMPARE(int(scope.printer->Orientation()), landscape ? int(poLandscape) : int(poPortrait));
        QCOMPARE(scope.printer->begun, 1);
        QCOMPARE(scope.printer->ended, 1);
        QCOMPARE(int(d.ChartCount), 3);
    }

    // While the job is built the box names the printer and the dialog takes
    // no input; afterwards both are as before.
    void printingBox()
    {
        PrinterScope scope(std::make_unique<TImagePrinter>(96, 584, 784, 0, 0));
        Shown s(2);
        TFrmPrint &d = s.dialog;
        addFirst(d, 2);
        bool seen = false;
        scope.printer->OnBeginDoc = [&] {
            QVERIFY(FrmPrinting);
            QVERIFY(FrmPrinting->isVisible());
            QCOMPARE(FrmPrinting->parentWidget(), &d);
            // Above the dialog it belongs to, not above other programs.
            QCOMPARE(FrmPrinting->windowHandle()->transientParent(), d.windowHandle());
            QVERIFY(!FrmPrinting->windowHandle()->flags().testFlag(Qt::WindowStaysOnTopHint));
            QCOMPARE(FrmPrinting->size(), QSize(243, 66));
            QCOMPARE(FrmPrinting->Label1->text(), QStringLiteral("Drukowanie na Obraz"));
            QVERIFY(!d.pnlMain->isEnabled());
            QVERIFY(!d.pnlButtony->isEnabled());
            seen = true;
        };
        QTest::mouseClick(d.BitBtn1, Qt::LeftButton);
        QVERIFY(seen);
        QVERIFY(!FrmPrinting);
        QVERIFY(d.pnlMain->isEnabled());
        QVERIFY(d.pnlButtony->isEnabled());
    }

    // A printer that fails: the error goes on to the program's handler, the
    // box is gone, the dialog takes input again and closes.
    void printerFails()
    {
        PrinterScope scope(std::make_unique<TImagePrinter>(96, 584, 784, 0, 0));
        scope.printer->OnBeginDoc = [] { throw EPrinterError(QStringLiteral("Drukarka nie odpowiada.")); };
        Shown s(2);
        TFrmPrint &d = s.dialog;
        addFirst(d, 2);
        // Called as the button's handler: an exception must not cross Qt's
        // own frames in a test, which do not clean up behind it.
        QVERIFY_THROWS_EXCEPTION(EPrinterError, d.BitBtn1Click());
        QVERIFY(!FrmPrinting);
        QVERIFY(d.pnlMain->isEnabled());
        QVERIFY(d.pnlButtony->isEnabled());
        QCOMPARE(d.result(), int(QDialog::Accepted));
        QVERIFY(!d.isVisible());
        for (const auto &c : s.docs.charts)
            QVERIFY(!c->PrintMode);
    }

    // "Drukuj" with nothing chosen closes the dialog, prints nothing and
    // still reports "Drukuj".
    void printEmptyList()
    {
        PrinterScope scope(std::make_unique<TImagePrinter>(96, 584, 784, 0, 0));
        Documents docs({QStringLiteral("A")});
        whenModal([](TFrmPrint *d) { QTest::mouseClick(d->BitBtn1, Qt::LeftButton); });
        QVERIFY(PrintDocuments(docs.sources));
        QCOMPARE(scope.printer->begun, 0);
    }

    // The setup button opens the printer's own dialog.
    void setupButton()
    {
        PrinterScope scope(std::make_unique<TImagePrinter>(96, 584, 784, 0, 0));
        Shown s(1);
        QTest::mouseClick(s.dialog.BitBtn4, Qt::LeftButton);
        QCOMPARE(scope.printer->setups, 1);
    }
};

VORN_TEST(TestFrmPrint)
#include "tst_F_Print.moc"
