/*
 * Drives the chart settings dialog TFrmGraphSettings against a live TPolarGraph: what it shows on
 * opening, how it validates the grid fields, and which keys and buttons apply, cancel or close. It
 * also covers how the dialog deletes series and draws the series list, and how fonts are chosen
 * and reported. Charts are built with prepareChart, so the grid matches the document window and
 * the series IDs have gaps. Modal windows are driven from QTimer::singleShot(0) callbacks, which
 * run inside the modal exec loop. The font dialog can be replaced through the static ChooseFont
 * hook, which FontChooserOverride restores when its scope ends.
 */
#include "tests/support/ChartFixtures.h"
#include "chart/GraphSet.h"
#include "tests/signal/ModalBoxes.h"
#include "tests/support/Probe.h"
#include "tests/support/TestMain.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFontDialog>
#include <QHeaderView>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>

using namespace vorntest;

namespace {

// A chart with the document window's grid, a title and series 0, 2 and 5.
void prepareChart(TPolarGraph &chart)
{
    documentGrid(chart.Grid());
    chart.SetTitle(QStringLiteral("Kolumna"));
    // Series 0 to 5 are named and coloured first, then 1, 3 and 4 are freed, leaving three series
    // with gaps in their IDs. Later tests rely on series 0 and 5 being red and series 2 being
    // blue.
    for (int id = 0; id <= 5; ++id) {
        TSeries *s = chart.Series(id);
        s->Name = QStringLiteral("Seria %1").arg(id);
        s->SetColor(id == 2 ? clBlue : clRed);
    }
    // Freeing the series object is what takes it out of the chart; deleteSeries then expects
    // SeriesCount() to be 3.
    for (int id : {1, 3, 4})
        delete chart.Series(id);
}

QStringList listed(const QListWidget *list)
{
    QStringList out;
    for (int i = 0; i < list->count(); ++i)
        out << list->item(i)->text();
    return out;
}

// Focus comes first so the key events reach the edit. Select-all plus Backspace clears the old
// text, so an empty text leaves the field empty rather than unchanged.
void typeInto(QLineEdit *edit, const QString &text)
{
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, text);
}

// Maps a dialog edit's object name to the grid value it edits; any name not matched, edRadiusMax
// included, reads RadiusMax.
int gridValue(const TGrid &g, const QString &edit)
{
    if (edit == "edAngleMainStep")
        return g.AngleMainStep();
    if (edit == "edAngleStep")
        return g.AngleStep();
    if (edit == "edRadiusMainStep")
        return g.RadiusMainStep();
    if (edit == "edRadiusStep")
        return g.RadiusStep();
    if (edit == "edRadiusMin")
        return g.RadiusMin();
    return g.RadiusMax();
}

// The modal window of type W that is open; another one is closed, so that
// its exec() returns and the test fails instead of hanging.
template <class W> W *openModal()
{
    auto *w = qobject_cast<W *>(QApplication::activeModalWidget());
    if (!w) {
        if (QWidget *other = QApplication::activeModalWidget())
            other->close();
    }
    // Null when no modal window is open or it is of another type; every caller returns at once on
    // null.
    return w;
}

// Replaces the font dialog for one test.
struct FontChooserOverride {
    // Captures the hook's current value before the constructor replaces it, so the destructor
    // restores it and later tests see the real chooser.
    decltype(TFrmGraphSettings::ChooseFont) saved = TFrmGraphSettings::ChooseFont;
    explicit FontChooserOverride(decltype(TFrmGraphSettings::ChooseFont) f)
    {
        TFrmGraphSettings::ChooseFont = std::move(f);
    }
    ~FontChooserOverride() { TFrmGraphSettings::ChooseFont = saved; }
};

} // namespace

class TestGraphSet : public QObject {
    Q_OBJECT
private slots:
    void opensWithChartValues()
    {
        TPolarGraph chart;
        prepareChart(chart);
        chart.Legend().Font().SetStyle(fsBold);
        TFrmGraphSettings dlg(&chart);
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));

        QCOMPARE(dlg.windowTitle(), QStringLiteral("Ustawienia wykresu"));
        QVERIFY(dlg.width() >= 278 && dlg.height() >= 313);
        const QStringList tabs = {"&Osie", "&Serie", "Tytuł", "Czcionki"};
        QCOMPARE(dlg.PageControl1->count(), 4);
        for (int i = 0; i < 4; ++i)
            QCOMPARE(dlg.PageControl1->tabText(i), tabs[i]);
        QCOMPARE(dlg.PageControl1->currentIndex(), 0);

        // The grid fields in dialog order are angle main and minor step, level main and minor
        // step, minimum and maximum. Together they are the document-window grid with steps
        // 30/10/10/2 and range −40 to 10.
        const QStringList values = {"30", "10", "10", "2", "-40", "10"};
        const char *edits[] = {"edAngleMainStep", "edAngleStep", "edRadiusMainStep",
                               "edRadiusStep", "edRadiusMin", "edRadiusMax"};
        for (int i = 0; i < 6; ++i)
            QCOMPARE(dlg.findChild<QLineEdit *>(edits[i])->text(), values[i]);
        QCOMPARE(dlg.edTitle->text(), QStringLiteral("Kolumna"));
        QCOMPARE(dlg.edUnits->text(), QStringLiteral("dB"));

        QCOMPARE(dlg.pnlTytulF->text(), QStringLiteral("  Tytuł"));
        QCOMPARE(dlg.pnlOsieF->text(), QStringLiteral("  180°"));
        QCOMPARE(dlg.pnlLegendF->text(), QStringLiteral("  Seria 1 - 500 Hz"));
        // The legend sample panel copies the chart's legend font, including the bold style set
        // above.
        QVERIFY(dlg.pnlLegendF->Font.SameAttributes(chart.Legend().Font()));
        QVERIFY(dlg.pnlLegendF->font().bold());
        // The description uses the size the chart's legend font reports, not a fixed number.
        QCOMPARE(dlg.lblLegendF->text(),
                 QStringLiteral("Arial, %1, pogrubiony").arg(chart.Legend().Font().Size()));
        QCOMPARE(dlg.pnlOsieF->font().pixelSize(), 9);

        QCOMPARE(dlg.headList->count(), 2);
        QCOMPARE(dlg.headList->sectionSize(0), 120);
        QCOMPARE(dlg.headList->sectionSize(1), 100);
        QCOMPARE(dlg.headList->model()->headerData(0, Qt::Horizontal).toString(),
                 QStringLiteral("Nazwa"));
        QCOMPARE(dlg.headList->model()->headerData(1, Qt::Horizontal).toString(),
                 QStringLiteral("Styl"));
        // Series 0, 2 and 5 in ID order, no gaps for the freed ones.
        QCOMPARE(listed(dlg.lstSeries), QStringList({"Seria 0", "Seria 2", "Seria 5"}));
        QCOMPARE(dlg.btnOK->text(), QStringLiteral("&Ok"));
        QVERIFY(dlg.btnOK->isDefault());

        // Each page is made current before the grab so every saved picture shows its tab as laid
        // out.
        for (int i = 0; i < 4; ++i) {
            dlg.PageControl1->setCurrentIndex(i);
            savePicture(dlg.grab().toImage(), QStringLiteral("graphset-page%1.png").arg(i + 1));
        }
    }

    // What the grid cannot draw is refused at Ok and at Zastosuj with a
    // message naming the field, which gets the focus; nothing at all is
    // applied and the dialog stays open. An empty message: accepted.
    void numberField_data()
    {
        QTest::addColumn<QString>("edit");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("message");
        const QString number = QStringLiteral("W polu \"%1\" należy podać liczbę całkowitą.");
        const QString positive = QStringLiteral("W polu \"%1\" należy podać liczbę większą od zera.");
        const QString order = QStringLiteral("Nieprawidłowy przedział: Minimum musi być mniejsze od Maksimum.");
        const QString wide = QStringLiteral("Nieprawidłowy przedział: Maksimum może przewyższać Minimum najwyżej o 32767.");
        QTest::newRow("letters") << "edAngleStep" << "abc" << "btnApply" << number.arg("Kąt: linie pomocnicze");
        QTest::newRow("letters, Ok") << "edRadiusMax" << "abc" << "btnOK" << number.arg("Maksimum");
        QTest::newRow("empty") << "edRadiusStep" << "" << "btnApply" << number.arg("Poziom: linie pomocnicze");
        // 2147483648 is one above the largest 32-bit int, so it fails as a number rather than as a
        // range.
        QTest::newRow("beyond 32 bits") << "edRadiusMainStep" << "2147483648" << "btnApply"
                                        << number.arg("Poziom: linie główne");
        QTest::newRow("fraction") << "edAngleMainStep" << "7.5" << "btnOK" << number.arg("Kąt: linie główne");
        QTest::newRow("no minor circles") << "edRadiusStep" << "0" << "btnOK" << positive.arg("Poziom: linie pomocnicze");
        QTest::newRow("no minor rays") << "edAngleStep" << "0" << "btnApply" << positive.arg("Kąt: linie pomocnicze");
        QTest::newRow("no main circles") << "edRadiusMainStep" << "0" << "btnApply" << positive.arg("Poziom: linie główne");
        QTest::newRow("negative step") << "edAngleMainStep" << "-15" << "btnOK" << positive.arg("Kąt: linie główne");
        // A maximum equal to the minimum −40 fails the same order check as a minimum above the
        // maximum.
        QTest::newRow("max equal to min") << "edRadiusMax" << "-40" << "btnOK" << order;
        QTest::newRow("min above max") << "edRadiusMin" << "20" << "btnApply" << order;
        // The range rule is Maximum − Minimum ≤ 32767. With the minimum at −40, a maximum of 32727
        // gives 32767 and passes, while 32728 gives 32768 and is refused.
        QTest::newRow("range beyond 16 bits") << "edRadiusMax" << "32728" << "btnOK" << wide;
        QTest::newRow("widest range") << "edRadiusMax" << "32727" << "btnApply" << QString();
        // Blanks around the number are trimmed before parsing, so " 15 " is accepted as 15.
        QTest::newRow("blanks around") << "edAngleStep" << " 15 " << "btnApply" << QString();
    }

    void numberField()
    {
        QFETCH(QString, edit);
        QFETCH(QString, typed);
        QFETCH(QString, button);
        QFETCH(QString, message);
        TPolarGraph chart;
        prepareChart(chart);
        ChangeCounter changes(chart);
        TFrmGraphSettings dlg(&chart);
        dlg.show();
        QVERIFY(QTest::qWaitForWindowActive(&dlg));
        QLineEdit *field = dlg.findChild<QLineEdit *>(edit);
        QVERIFY(field);
        typeInto(field, typed);
        // Typed on another page at the same time.
        dlg.PageControl1->setCurrentIndex(2);
        typeInto(dlg.edUnits, QStringLiteral("Pa"));
        // Created just before the click so it records every message box the button raises, with
        // its text, caption and icon.
        ModalBoxes boxes;
        QTest::mouseClick(dlg.findChild<QPushButton *>(button), Qt::LeftButton);

        // AutoRedraw must be on again after the button, whether the input was accepted or refused.
        QVERIFY(chart.AutoRedraw);
        if (message.isEmpty()) {
            QCOMPARE(boxes.texts, QStringList());
            // For accepted rows the grid holds the trimmed typed value, and the units typed on the
            // other page are applied in the same step.
            QCOMPARE(gridValue(chart.Grid(), edit), typed.trimmed().toInt());
            QCOMPARE(chart.Grid().Units(), QStringLiteral("Pa"));
            QVERIFY(dlg.Changed());
            return;
        }
        QCOMPARE(boxes.texts, QStringList({message}));
        QCOMPARE(boxes.captions, QStringList({"Vorn"}));
        QCOMPARE(boxes.icons, QList<QMessageBox::Icon>({QMessageBox::Warning}));
        QVERIFY(dlg.isVisible());
        // The dialog goes back to the grid page even though the title page was showing when the
        // button was pressed.
        QCOMPARE(dlg.PageControl1->currentWidget(), dlg.tabGrid);
        // The field the window gives the focus back to (offscreen there is
        // no window manager to activate it again after the box).
        QCOMPARE(dlg.focusWidget(), field);
        // The refused text stays as typed and fully selected, ready to be typed over.
        QCOMPARE(field->selectedText(), typed);
        QCOMPARE(field->text(), typed);
        // A second chart prepared the same way supplies the untouched grid values to compare
        // against, field by field.
        TPolarGraph untouched;
        prepareChart(untouched);
        for (const char *e : {"edAngleMainStep", "edAngleStep", "edRadiusMainStep", "edRadiusStep", "edRadiusMin",
                              "edRadiusMax"})
            QCOMPARE(gridValue(chart.Grid(), e), gridValue(untouched.Grid(), e));
        QCOMPARE(chart.Grid().Units(), QStringLiteral("dB"));
        // Refused input leaves the units and the change count untouched too: nothing from either
        // page is applied.
        QCOMPARE(changes.count, 0);
        QVERIFY(!dlg.Changed());
    }

    void keysAndButtons()
    {
        TPolarGraph chart;
        prepareChart(chart);
        {
            TFrmGraphSettings dlg(&chart);
            dlg.show();
            QVERIFY(QTest::qWaitForWindowActive(&dlg));
            // Esc applies and keeps the dialog open.
            typeInto(dlg.edRadiusMax, QStringLiteral("30"));
            QTest::keyClick(dlg.edRadiusMax, Qt::Key_Escape);
            QCOMPARE(chart.Grid().RadiusMax(), 30);
            QVERIFY(dlg.isVisible());

            // Cancel keeps what was applied before and drops the rest.
            typeInto(dlg.edRadiusMax, QStringLiteral("40"));
            QTest::mouseClick(dlg.btnCancel, Qt::LeftButton);
            QVERIFY(!dlg.isVisible());
            QCOMPARE(dlg.result(), int(QDialog::Rejected));
            QCOMPARE(chart.Grid().RadiusMax(), 30);
        }
        {
            // The title-bar close ends the same way.
            TFrmGraphSettings dlg(&chart);
            dlg.show();
            QVERIFY(QTest::qWaitForWindowActive(&dlg));
            dlg.PageControl1->setCurrentIndex(2);
            typeInto(dlg.edTitle, QStringLiteral("Nowy"));
            dlg.close();
            QCOMPARE(dlg.result(), int(QDialog::Rejected));
            // The chart is shared with the block above, so its title is still the prepared one.
            QCOMPARE(chart.Title(), QStringLiteral("Kolumna"));
        }
        {
            // Enter presses Ok: applied and closed.
            TFrmGraphSettings dlg(&chart);
            dlg.show();
            QVERIFY(QTest::qWaitForWindowActive(&dlg));
            dlg.PageControl1->setCurrentIndex(2);
            typeInto(dlg.edTitle, QStringLiteral("Nowy"));
            QTest::keyClick(dlg.edTitle, Qt::Key_Return);
            QVERIFY(!dlg.isVisible());
            QCOMPARE(dlg.result(), int(QDialog::Accepted));
            QCOMPARE(chart.Title(), QStringLiteral("Nowy"));
        }
    }

    void deleteSeries()
    {
        TPolarGraph chart;
        prepareChart(chart);
        ChangeCounter changes(chart);
        TFrmGraphSettings dlg(&chart);
        dlg.show();

        // Without a selection nothing happens.
        QTest::mouseClick(dlg.SpeedButton1, Qt::LeftButton);
        QCOMPARE(chart.SeriesCount(), 3);
        QCOMPARE(changes.count, 0);

        // The typed title is lost when the dialog reloads after the deletion.
        typeInto(dlg.edTitle, QStringLiteral("Nie zapisany"));
        dlg.PageControl1->setCurrentIndex(1);
        // Row 1 holds Seria 2. Its 17 px height is checked because seriesRowsShowColourUnderStyle
        // locates rows by multiples of 17.
        const QRect row = dlg.lstSeries->visualItemRect(dlg.lstSeries->item(1));
        QCOMPARE(row.height(), 17);
        QTest::mouseClick(dlg.lstSeries->viewport(), Qt::LeftButton, {}, row.center());
        QTest::mouseClick(dlg.SpeedButton1, Qt::LeftButton);
        QVERIFY(!chart.HasSeries(2));
        // One deletion gives one change event, and the list is rebuilt from the chart with no
        // selection left.
        QCOMPARE(changes.count, 1);
        QCOMPARE(listed(dlg.lstSeries), QStringList({"Seria 0", "Seria 5"}));
        QVERIFY(dlg.lstSeries->selectedItems().isEmpty());
        QCOMPARE(dlg.edTitle->text(), QStringLiteral("Kolumna"));

        // Deleting everything keeps the numbering going.
        QTest::mouseClick(dlg.SpeedButton2, Qt::LeftButton);
        QCOMPARE(dlg.lstSeries->count(), 0);
        QCOMPARE(chart.SeriesCount(), 0);
        QCOMPARE(chart.MaxID(), 5);
        QVERIFY(!chart.SeriesHead());

        // Cancel does not bring the series back.
        QTest::mouseClick(dlg.btnCancel, Qt::LeftButton);
        QCOMPARE(chart.SeriesCount(), 0);
    }

    // The list names series by ID: a series freed behind the dialog's back is
    // neither drawn from nor freed a second time.
    void seriesFreedBehindTheList()
    {
        TPolarGraph chart;
        prepareChart(chart);
        TFrmGraphSettings dlg(&chart);
        dlg.PageControl1->setCurrentIndex(1);
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        // Freed directly, not through the dialog, so the list keeps showing the stale name until
        // it reloads.
        delete chart.Series(2);
        QCOMPARE(listed(dlg.lstSeries), QStringList({"Seria 0", "Seria 2", "Seria 5"}));
        dlg.lstSeries->setCurrentRow(1);
        dlg.lstSeries->viewport()->grab(); // draws the stale row
        // Deleting the stale row must free nothing else: series 0 and 5 survive and the list is
        // rebuilt from the chart.
        QTest::mouseClick(dlg.SpeedButton1, Qt::LeftButton);
        QCOMPARE(ids(chart), (std::vector<int>{0, 5}));
        QCOMPARE(listed(dlg.lstSeries), QStringList({"Seria 0", "Seria 5"}));
    }

    // The header both series lists share: what it shows, and a border the
    // user drags while a click on a section does nothing.
    void seriesListHeader()
    {
        QWidget window;
        window.resize(300, 40);
        // The header is built on its own on a plain window, so it can be checked apart from the
        // dialog.
        QHeaderView *header = NewSeriesListHeader(&window);
        header->setGeometry(0, 0, 300, 20);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(header->count(), 2);
        const QString names[] = {QStringLiteral("Nazwa"), QStringLiteral("Styl")};
        for (int i = 0; i < 2; ++i)
            QCOMPARE(header->model()->headerData(i, Qt::Horizontal).toString(), names[i]);
        QCOMPARE(header->defaultAlignment(), Qt::AlignCenter);
        QCOMPARE(header->sectionSize(0), 120);
        QCOMPARE(header->sectionSize(1), 100);
        int clicks = 0;
        connect(header, &QHeaderView::sectionClicked, header, [&clicks] { ++clicks; });
        // x 60 lies inside the 120 px Nazwa section; a click there must not emit sectionClicked.
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(60, 10));
        QCOMPARE(clicks, 0);
        // Pressing at x 119, on the border where section 0 ends, and dragging 31 px right widens
        // it from 120 to 151 while section 1 keeps 100.
        QTest::mousePress(header->viewport(), Qt::LeftButton, {}, QPoint(119, 10));
        QTest::mouseMove(header->viewport(), QPoint(150, 10));
        QTest::mouseRelease(header->viewport(), Qt::LeftButton, {}, QPoint(150, 10));
        QCOMPARE(header->sectionSize(0), 151);
        QCOMPARE(header->sectionSize(1), 100);
    }

    void seriesRowsShowColourUnderStyle()
    {
        TPolarGraph chart;
        prepareChart(chart);
        TFrmGraphSettings dlg(&chart);
        dlg.PageControl1->setCurrentIndex(1);
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        dlg.lstSeries->setCurrentRow(2);

        // Grabs the viewport, cuts out the one-pixel row through the middle of list row `row` (17
        // px rows, so y = row × 17 + 8) and returns the bounds of the given colour in it.
        auto rowLine = [&](int row, QRgb colour) {
            const QImage img = dlg.lstSeries->viewport()->grab().toImage();
            const int y = row * 17 + 8;
            return boundsOf(img.copy(0, y, img.width(), 1), colour);
        };
        const QRgb red = qRgb(255, 0, 0);
        // From the end of "Nazwa" to two pixels before the end of "Styl".
        QCOMPARE(rowLine(0, red), QRect(120, 0, 98, 1));
        // Row 1 is series 2, the blue one; row 0 is series 0, in red.
        QCOMPARE(rowLine(1, qRgb(0, 0, 255)), QRect(120, 0, 98, 1));
        // The selected row is filled in the highlight colour.
        const QImage img = dlg.lstSeries->viewport()->grab().toImage();
        // Row 2 was made current above, so a pixel near its right edge, past the style line, shows
        // the highlight colour. The same spot in row 0 shows the window colour.
        QCOMPARE(img.pixel(img.width() - 3, 2 * 17 + 2), ToQColor(clHighlight).rgb());
        QCOMPARE(img.pixel(img.width() - 3, 2), ToQColor(clWindow).rgb());

        // The lines follow the header's column widths.
        dlg.headList->resizeSection(0, 60);
        // The line now starts where the narrowed Nazwa section ends, at 60, and keeps its 98 px
        // width.
        QCOMPARE(rowLine(0, red), QRect(60, 0, 98, 1));
        savePicture(dlg.grab().toImage(), QStringLiteral("graphset-series-resized.png"));
    }

    void fontChoice()
    {
        TPolarGraph chart;
        prepareChart(chart);
        TFrmGraphSettings dlg(&chart);
        dlg.show();
        const QString before = dlg.lblTytulF->text();
        const TFont titleFont(chart.Font());

        TFont offered;
        {
            // The cancelling hook records the font it was offered and alters its argument;
            // returning false must discard that alteration.
            FontChooserOverride cancel([&](TFont &f, QWidget *) {
                offered = f;
                f.SetName(QStringLiteral("Courier"));
                return false;
            });
            QTest::mouseClick(dlg.SpeedButton3, Qt::LeftButton);
        }
        // SpeedButton3 offered the chart's title font, and its label and sample panel are left as
        // they were.
        QVERIFY(offered.SameAttributes(chart.Font()));
        QCOMPARE(dlg.lblTytulF->text(), before);
        QVERIFY(dlg.pnlTytulF->Font.SameAttributes(titleFont));

        {
            // The confirming hook returns true, so SpeedButton5 puts its font on the legend label
            // and sample at once while the chart keeps its own font.
            FontChooserOverride confirm([](TFont &f, QWidget *) {
                f.SetName(QStringLiteral("DejaVu Serif"));
                f.SetSize(14);
                f.SetStyle(fsBold | fsItalic);
                return true;
            });
            QTest::mouseClick(dlg.SpeedButton5, Qt::LeftButton);
        }
        QCOMPARE(dlg.lblLegendF->text(), QStringLiteral("DejaVu Serif, 14, pogrubiony, kursywa"));
        QVERIFY(dlg.pnlLegendF->font().bold() && dlg.pnlLegendF->font().italic());
        QCOMPARE(dlg.pnlLegendF->font().family(), QStringLiteral("DejaVu Serif"));
        // The chart waits for Zastosuj.
        QCOMPARE(chart.Legend().Font().Name(), QStringLiteral("Arial"));
        QTest::mouseClick(dlg.btnApply, Qt::LeftButton);
        QCOMPARE(chart.Legend().Font().Name(), QStringLiteral("DejaVu Serif"));
        QCOMPARE(chart.Legend().Font().Size(), 14);
        QCOMPARE(chart.Legend().Font().Style(), TFontStyles(fsBold | fsItalic));
    }

    // Only the size changed in the font dialog, as a user changes it: the
    // axes font stays Arial (the dialog lists the metric-compatible font that
    // stands in for it under another name).
    void axesFontKeepsItsFamily_data()
    {
        QTest::addColumn<bool>("bold");
        QTest::newRow("size") << false;
        QTest::newRow("size and style") << true;
    }
    void axesFontKeepsItsFamily()
    {
        QFETCH(bool, bold);
        TPolarGraph chart;
        prepareChart(chart);
        QCOMPARE(chart.Grid().Font().Name(), QStringLiteral("Arial"));
        QCOMPARE(chart.Grid().Font().Size(), 7);
        TFrmGraphSettings dlg(&chart);
        dlg.show();
        QCOMPARE(dlg.lblOsieF->text(), QStringLiteral("Arial, 7"));
        QString picked;
        // Runs once the font dialog's modal loop is spinning after the SpeedButton4 click below.
        // If another modal window is up, openModal closes it and picked stays empty.
        QTimer::singleShot(0, [&] {
            auto *fonts = openModal<QFontDialog>();
            if (!fonts)
                return;
            // The lists are family, style and size, in that order.
            const QList<QListView *> lists = fonts->findChildren<QListView *>();
            const auto click = [](QListView *list, const QString &text) {
                // Returns at most one exact match in the list's first column; with none, no click
                // is made and the lambda returns false.
                const QModelIndexList hits = list->model()->match(list->model()->index(0, 0), Qt::DisplayRole, text, 1, Qt::MatchExactly);
                if (hits.isEmpty())
                    return false;
                // Scrolled first so the item's visual rect lies inside the viewport and the click
                // lands on it.
                list->scrollTo(hits.first());
                QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(hits.first()).center());
                return true;
            };
            // picked is set only when the size, and for the bold row also the style, could be
            // clicked. Ok is pressed either way so the dialog's exec returns.
            if (lists.size() == 3 && click(lists[2], QStringLiteral("9")) && (!bold || click(lists[1], QStringLiteral("Bold"))))
                picked = fonts->currentFont().family();
            QTest::mouseClick(fonts->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok), Qt::LeftButton);
        });
        QTest::mouseClick(dlg.SpeedButton4, Qt::LeftButton);
        QVERIFY2(!picked.isEmpty(), "the font dialog was driven");
        // Whatever family the dialog itself reports, the label and the applied chart font keep
        // Arial.
        QCOMPARE(dlg.lblOsieF->text(), bold ? QStringLiteral("Arial, 9, pogrubiony") : QStringLiteral("Arial, 9"));
        QTest::mouseClick(dlg.btnApply, Qt::LeftButton);
        QCOMPARE(chart.Grid().Font().Name(), QStringLiteral("Arial"));
        QCOMPARE(chart.Grid().Font().Size(), 9);
        QCOMPARE(bool(chart.Grid().Font().Style() & fsBold), bold);
    }

    void fontConversionKeepsColour()
    {
        TFont f;
        f.SetName(QStringLiteral("Arial"));
        f.SetSize(11);
        f.SetColor(clNavy);
        f.SetStyle(fsUnderline);
        // Underline carries over to the QFont and bold stays off.
        const QFont q = FontToDialogFont(f);
        QCOMPARE(q.pointSize(), 11);
        QVERIFY(q.underline() && !q.bold());
        QFont picked(QStringLiteral("Courier"));
        picked.setPointSize(12);
        picked.setStrikeOut(true);
        // Converting back replaces name, size and the whole style set: underline is dropped and
        // strike-out set. QFont has no colour, so f keeps clNavy.
        DialogFontToFont(picked, f);
        QCOMPARE(f.Name(), QStringLiteral("Courier"));
        QCOMPARE(f.Size(), 12);
        QCOMPARE(f.Style(), TFontStyles(fsStrikeOut));
        QCOMPARE(f.Color(), clNavy);
    }

    void describeFont_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("style");
        QTest::addColumn<QString>("text");
        QTest::newRow("plain") << "Arial" << 10 << 0 << "Arial, 10";
        QTest::newRow("bold") << "Arial" << 8 << int(fsBold) << "Arial, 8, pogrubiony";
        QTest::newRow("italic") << "Times" << 12 << int(fsItalic) << "Times, 12, kursywa";
        QTest::newRow("bold italic")
            << "Arial" << 8 << int(fsBold | fsItalic) << "Arial, 8, pogrubiony, kursywa";
        QTest::newRow("underline and strike-out untold")
            << "Arial" << 9 << int(fsUnderline | fsStrikeOut) << "Arial, 9";
    }

    void describeFont()
    {
        QFETCH(QString, name);
        QFETCH(int, size);
        QFETCH(int, style);
        QFETCH(QString, text);
        TPolarGraph chart;
        // The dialog is never shown; DescribeFont writes straight into a separate label.
        TFrmGraphSettings dlg(&chart);
        TFont f;
        f.SetName(name);
        f.SetSize(size);
        f.SetStyle(TFontStyles(style));
        QLabel label;
        dlg.DescribeFont(&label, f);
        QCOMPARE(label.text(), text);
    }

    // Only a real change reports: Ok with nothing changed leaves the
    // document unmarked, and the fonts, which tell the chart nothing
    // themselves, report when they are applied.
    void showSettings_data()
    {
        QTest::addColumn<QString>("edit");
        QTest::addColumn<QString>("button");
        QTest::addColumn<bool>("reports");
        QTest::newRow("ok, nothing changed") << "" << "btnOK" << false;
        QTest::newRow("zastosuj and ok, nothing changed") << "apply" << "btnOK" << false;
        QTest::newRow("cancel") << "" << "btnCancel" << false;
        QTest::newRow("ok, new title") << "title" << "btnOK" << true;
        QTest::newRow("ok, new legend font") << "legend font" << "btnOK" << true;
        // The report made by Zastosuj stands even though the dialog then ends with Cancel.
        QTest::newRow("zastosuj a title font, then cancel") << "title font, apply" << "btnCancel" << true;
    }

    void showSettings()
    {
        QFETCH(QString, edit);
        QFETCH(QString, button);
        QFETCH(bool, reports);
        TPolarGraph chart;
        prepareChart(chart);
        chart.show();
        ChangeCounter counter(chart);
        // Every font choice grows the size by 4, so each font button makes a real change without a
        // real dialog.
        FontChooserOverride bigger([](TFont &f, QWidget *) {
            f.SetSize(f.Size() + 4);
            return true;
        });
        bool found = false;
        // Runs inside ShowSettings's modal loop: it checks that the dialog is a modal child of the
        // chart, makes the row's edit and presses the row's button.
        QTimer::singleShot(0, [&] {
            auto *dlg = openModal<TFrmGraphSettings>();
            if (!dlg)
                return;
            found = dlg->parent() == &chart && dlg->isModal();
            if (edit == "title")
                dlg->edTitle->setText(QStringLiteral("Nowy"));
            if (edit == "legend font")
                QTest::mouseClick(dlg->SpeedButton5, Qt::LeftButton);
            if (edit.startsWith("title font"))
                QTest::mouseClick(dlg->SpeedButton3, Qt::LeftButton);
            if (edit.endsWith("apply"))
                QTest::mouseClick(dlg->btnApply, Qt::LeftButton);
            QTest::mouseClick(dlg->findChild<QPushButton *>(button), Qt::LeftButton);
        });
        chart.ShowSettings();
        QVERIFY(found);
        QCOMPARE(counter.count > 0, reports);
        // Once ShowSettings returns, no settings dialog is left among the chart's children.
        QVERIFY(!chart.findChild<TFrmGraphSettings *>());
    }

    // The chart owns its settings dialog alone: a chart freed while the
    // dialog is open takes the dialog with it, and nothing frees it again.
    void chartFreedWhileSettingsOpen()
    {
        auto *chart = new TPolarGraph;
        prepareChart(*chart);
        int changes = 0;
        chart->OnChange = [&](TPolarGraph *) { ++changes; };
        bool open = false;
        QTimer::singleShot(0, [&] {
            open = qobject_cast<TFrmGraphSettings *>(QApplication::activeModalWidget()) != nullptr;
            // The chart is freed from inside its own modal loop; after ShowSettings returns the
            // pointer dangles, and the test reads only locals.
            delete chart;
        });
        chart->ShowSettings();
        QVERIFY(open);
        // Freeing the chart while the dialog is open raises no change event.
        QCOMPARE(changes, 0);
        QVERIFY(!QApplication::activeModalWidget());
    }
};

VORN_TEST(TestGraphSet)
#include "tst_GraphSet.moc"
