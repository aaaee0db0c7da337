/*
 * Checks how the polar chart's legend lays itself out and draws itself. Render paints only the
 * legend onto a 600×400 recording canvas, and the tests then read back the recorded texts and
 * lines and the rectangle that Draw shrinks to leave room for the plot. Together the tests cover
 * entry order and spacing, autosized column and bottom-band sizes, print and export pen widths
 * with a merged title, and when a width change marks the chart for redraw.
 */
#include "chart/PolarGraph.h"
#include "tests/chart/RecordingCanvas.h"
#include "tests/support/TestMain.h"

#include <QTest>

namespace {

// Draw takes W by reference and trims it by the space the legend uses, so tests read W afterwards
// to see where the plot area starts.
struct Render {
    QImage img{600, 400, QImage::Format_RGB32};
    std::unique_ptr<RecordingCanvas> canvas;
    TRect W{0, 0, 600, 400};
    explicit Render(TPolarGraph &chart)
    {
        img.fill(Qt::white);
        canvas = std::make_unique<RecordingCanvas>(img);
        chart.Legend().Draw(*canvas, W);
    }
};

// A chart with series 0, 2 and 5 (1, 3 and 4 freed).
void addGappedSeries(TPolarGraph &chart)
{
    // Names end in the series id, so the legend text shows which ids survived the deletes.
    for (int id = 0; id <= 5; ++id)
        chart.Series(id)->Name = QStringLiteral("Pomiar ") + QString::number(id);
    delete chart.Series(1);
    delete chart.Series(3);
    delete chart.Series(4);
}

} // namespace

class TestLegend : public QObject {
    Q_OBJECT
private slots:
    void entriesInIdOrderWithoutGaps()
    {
        TPolarGraph chart;
        addGappedSeries(chart);
        chart.Series(2)->SetStyle(psDash);
        chart.Series(2)->SetColor(clBlue);
        Render r(chart);
        const RecordingCanvas &c = *r.canvas;
        // Each name is drawn with two leading spaces, and the deleted ids leave no empty rows.
        QCOMPARE(c.textList(),
                 (QStringList{"  Pomiar 0", "  Pomiar 2", "  Pomiar 5"}));
        const int h = r.canvas->TextHeight(QStringLiteral("Wy"));
        const int m = 19, L = 38;
        for (int k = 1; k <= 3; ++k) {
            const DrawnText &t = c.texts[k - 1];
            QCOMPARE(t.x, m + L);
            // Rows step by two text heights from the top margin, so with h = 15 the three entries
            // sit at y = 49, 79 and 109.
            QCOMPARE(t.y, m + 2 * h * k);
            QCOMPARE(t.brush, bsSolid);
            QCOMPARE(t.brushColor, clBtnFace);
            const DrawnLine &sample = c.lines[k - 1];
            // The sample line is centred on its text row and runs across the L-wide column between
            // the margin and the text.
            QCOMPARE(sample.from, TPoint(m, t.y + h / 2));
            QCOMPARE(sample.to, TPoint(m + L, t.y + h / 2));
            QCOMPARE(sample.width, 1);
        }
        // The second entry belongs to series 2, so only its sample carries the dash and blue set
        // above.
        QCOMPARE(c.lines[1].style, psDash);
        QCOMPARE(c.lines[1].color, clBlue);
        // Without autosize the column keeps its stored width.
        QCOMPARE(r.W.Left, 200);
    }

    void autosizeWidth()
    {
        TPolarGraph chart;
        chart.Legend().SetAutosize(true);
        {
            Render empty(chart);
            // With no series, the autosized column still keeps the margin, sample length and
            // 4-pixel gap: 19 + 38 + 4 = 61.
            QCOMPARE(empty.W.Left, 19 + 38 + 4);
        }
        chart.Series(0)->Name = QStringLiteral("krótka");
        chart.Series(1)->Name = QStringLiteral("Nazwa dłuższa od innych");
        Render r(chart);
        const int widest = r.canvas->TextWidth(QStringLiteral("  Nazwa dłuższa od innych"));
        QCOMPARE(chart.Legend().Width(), 19 + 38 + widest + 4);
        QCOMPARE(r.W.Left, chart.Legend().Width());
        QCOMPARE(chart.Legend().Height(), 400);
    }

    void bottomBand()
    {
        TPolarGraph chart;
        chart.Legend().SetPosition(lpBottom);
        chart.Legend().SetAutosize(true);
        // The bare calls give the legend two series to lay out.
        chart.Series(0);
        chart.Series(1);
        Render r(chart);
        const int hg = r.canvas->TextHeight(QStringLiteral("Wg"));
        // Two entries take four text heights in the bottom band, the full canvas width, and are
        // cut off the bottom of W.
        QCOMPARE(chart.Legend().Height(), hg * 4);
        QCOMPARE(chart.Legend().Width(), 600);
        QCOMPARE(r.W.Bottom, 400 - hg * 4);
        QCOMPARE(r.W.Left, 0);
    }

    void printModeSamplesAndMergedTitle()
    {
        TPolarGraph chart;
        chart.SetTitle(QStringLiteral("Głośnik A"));
        chart.SetMergeTitleToLegend(true);
        chart.Font().SetColor(clRed);
        chart.Series(0);
        chart.PrintMode = true;
        Render r(chart);
        const RecordingCanvas &c = *r.canvas;
        QCOMPARE(c.lines.front().width, 2);
        QCOMPARE(c.texts.back().text, QStringLiteral("Głośnik A"));
        // The merged title goes last, at the top-left margin, and in black even though the chart
        // font is red.
        QCOMPARE(c.texts.back().x, 19);
        QCOMPARE(c.texts.back().y, 19);
        QCOMPARE(c.texts.back().fontColor, clBlack);
        QCOMPARE(c.texts.front().brushColor, clWhite);
        chart.PrintMode = false;
        chart.Exporting = true;
        Render e(chart);
        QCOMPARE(e.canvas->lines.front().width, 1);
    }

    void writesRedrawOnlyWhenShown()
    {
        TPolarGraph chart;
        chart.Dirty = false;
        // The legend is hidden at this point, so a width change must not mark the chart dirty.
        chart.Legend().SetWidth(120); // legend hidden
        QVERIFY(!chart.Dirty);
        chart.SetDrawLegend(true);
        chart.AutoRedraw = false;
        chart.Dirty = false;
        chart.Legend().SetWidth(150);
        QVERIFY(!chart.Dirty);
        chart.AutoRedraw = true;
        chart.Legend().SetWidth(150); // equal: nothing
        QVERIFY(!chart.Dirty);
        chart.Legend().SetWidth(160);
        // Dirty is set only when the legend is shown, AutoRedraw is on and the width really
        // changes.
        QVERIFY(chart.Dirty);
    }
};

VORN_TEST(TestLegend)
#include "tst_Legend.moc"
