/*
 * Checks TPolarGraph as a widget through Qt Test slots: what a new chart starts with, how changes
 * are reported through OnChange, how the setters repaint, how angle and level map to pixels and
 * back, and how the chart draws in print mode, with degenerate sizes and as a shown window.
 * documentChart sets up the four-series chart that several slots share. Rendering is checked in
 * two ways: a RecordingCanvas lists the lines and texts it is given, and pixel probes look at the
 * resulting image. Saved pictures come from the same painted bitmaps.
 */
#include "tests/support/ChartFixtures.h"
#include "tests/support/Probe.h"
#include "tests/chart/RecordingCanvas.h"
#include "tests/support/TestMain.h"

#include <QGuiApplication>
#include <QTest>

using namespace vorntest;

namespace {

// The document window's chart settings with a few series.
void documentChart(TPolarGraph &chart)
{
    documentGrid(chart.Grid());
    chart.Grid().SetAlignToRight(true);
    chart.Legend().SetAutosize(true);
    chart.Legend().Font().SetHeight(-11);
    chart.SetDrawLegend(true);
    chart.SetMergeTitleToLegend(true);
    chart.SetTitle(QStringLiteral("Kolumna ZG-40, 1 kHz"));
    // Each series gets its own colour, so the pixel probes in the pictures slot can find each
    // series by colour alone.
    const TColor colours[] = {clRed, clBlue, clGreen, clFuchsia};
    for (int s = 0; s < 4; ++s) {
        TSeries *series = chart.Series(s);
        // The shift doubles the frequency per series, so the names read 500, 1000, 2000 and 4000
        // Hz.
        series->Name = QStringLiteral("Pomiar %1 - %2 Hz").arg(s + 1).arg(500 << s);
        series->SetColor(colours[s]);
        for (int a = -180; a <= 180; ++a) {
            const double x = a * 3.14159265 / 180;
            // This gives one point per whole degree, 361 in all. At 0 degrees the level is -s. At
            // ±180 degrees it is -60/(2+s) - s, so for s = 0 the level falls from 0 to -30.
            series->Add(a, -30.0 * (1 - std::cos(x)) / (2 + s) + 2 * std::sin(3 * x) - s);
        }
    }
}

} // namespace

// Each private slot is run as one test case by Qt Test. The *_data slots feed rows to the slot of
// the same name.
class TestPolarGraph : public QObject {
    Q_OBJECT
private slots:
    void newChart()
    {
        TPolarGraph chart;
        QCOMPARE(chart.size(), QSize(300, 300));
        QCOMPARE(chart.cursor().shape(), Qt::CrossCursor);
        QVERIFY(!chart.SeriesHead());
        // With no series yet, the highest ID reads -1.
        QCOMPARE(chart.MaxID(), -1);
        QCOMPARE(chart.SeriesCount(), 0);
        QVERIFY(chart.DrawTitle());
        QVERIFY(!chart.DrawLegend());
        QCOMPARE(chart.Margin(), 5);
        QCOMPARE(chart.Color(), clWindow);
        QCOMPARE(chart.MarginColor(), clBtnFace);
        QCOMPARE(chart.Legend().Width(), 200);
        QCOMPARE(chart.Legend().Position(), lpLeft);
        QCOMPARE(chart.Grid().Font().Name(), QStringLiteral("Arial"));
        QCOMPARE(chart.Legend().Font().Name(), QStringLiteral("Arial"));
        QVERIFY(chart.Dirty);
    }

    // The series' reports reach the chart's OnChange; a chart being freed
    // reports nothing.
    void seriesReportThroughOnChange()
    {
        auto *chart = new TPolarGraph;
        ChangeCounter changes(*chart);
        // Asking for series 3 creates it, and it is linked back to this chart as its owner.
        // Creating a series on its own reports nothing, so the count is still 0 after this line.
        TSeries *s = chart->Series(3);
        QCOMPARE(s->Graph, static_cast<TSeriesOwner *>(chart));
        QCOMPARE(changes.count, 0);
        s->Add(0, 1);
        QCOMPARE(changes.count, 1);
        chart->Series(7);
        chart->ClearSeries();
        // Creating series 7 and clearing the list together give three more reports than the one
        // from Add.
        QCOMPARE(changes.count, 4);
        chart->Series(8)->Add(1, 1);
        chart->Series(9);
        changes.count = 0;
        delete chart;
        // Deleting the chart, even with series that hold points, must not raise any report.
        QCOMPARE(changes.count, 0);
    }

    // Reading or writing a document shows the hourglass through its chart.
    void waitCursor()
    {
        TPolarGraph chart;
        QVERIFY(!QGuiApplication::overrideCursor());
        chart.BeginWait();
        QVERIFY(QGuiApplication::overrideCursor());
        QCOMPARE(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
        chart.EndWait();
        QVERIFY(!QGuiApplication::overrideCursor());
    }

    void propertyWrites()
    {
        TPolarGraph chart;
        ChangeCounter changes(chart);
        // Painting first clears Dirty, so each check below can see whether a setter marked the
        // chart for repainting.
        chart.Paint();
        chart.AutoRedraw = false;

        // Title repaints at once and reports, whatever AutoRedraw says.
        chart.SetTitle(QStringLiteral("Nowy"));
        QVERIFY(!chart.Dirty);
        QCOMPARE(changes.count, 1);
        // Setting the same title again is expected not to report.
        chart.SetTitle(QStringLiteral("Nowy"));
        QCOMPARE(changes.count, 1);
        chart.SetDrawTitle(false);
        QCOMPARE(changes.count, 2);

        // Margin only stores.
        chart.SetMargin(10);
        QVERIFY(!chart.Dirty);
        QCOMPARE(chart.Margin(), 10);
        chart.SetDrawLegend(true);
        QVERIFY(!chart.Dirty);
        QCOMPARE(changes.count, 2);

        // Colour does not compare and never reports.
        chart.SetColor(chart.Color());
        // SetColor marks the chart Dirty even when the colour is unchanged, and it reports
        // nothing.
        QVERIFY(chart.Dirty);
        QCOMPARE(changes.count, 2);

        chart.AutoRedraw = true;
        chart.Dirty = false;
        // DrawLegend is already true. With AutoRedraw on, the test still expects a repaint and one
        // report.
        chart.SetDrawLegend(true);
        QVERIFY(!chart.Dirty);
        QCOMPARE(changes.count, 3);
        // With AutoRedraw on, setting the same margin again adds no report.
        chart.SetMargin(10);
        QCOMPARE(changes.count, 3);

        chart.resize(320, 200);
        chart.Paint();
        // Paint sizes the bitmap to the widget's new size.
        QCOMPARE(chart.Bitmap().Width(), 320);
        QCOMPARE(chart.Bitmap().Height(), 200);
    }

    void coordinates_data()
    {
        QTest::addColumn<int>("min");
        QTest::addColumn<int>("max");
        QTest::addColumn<double>("angle");
        QTest::addColumn<double>("level");
        QTest::addColumn<QPoint>("point");
        // The disc has centre (200, 150) and radius 100, and angle 0 points up. Level 10 is the
        // maximum, so the point lies a full radius above the centre, at y = 50.
        QTest::newRow("top") << -40 << 10 << 0.0 << 10.0 << QPoint(200, 50);
        // Level 0 sits (0 - (-40)) / 50 = 0.8 of the way out. That is 80 pixels straight down at
        // 180 degrees, so y = 230.
        QTest::newRow("bottom") << -40 << 10 << 180.0 << 0.0 << QPoint(200, 230);
        QTest::newRow("centre") << -40 << 10 << 123.0 << -40.0 << QPoint(200, 150);
        // Levels past the maximum are not clamped here. Level 20 gives 60 / 50 = 1.2 radii, so 120
        // pixels to the right, at x = 320.
        QTest::newRow("beyond max") << -40 << 10 << 90.0 << 20.0 << QPoint(320, 150);
        // The grid's RadiusMin maps to the centre even when it is the larger value.
        QTest::newRow("reversed centre") << 10 << -40 << 77.0 << 10.0 << QPoint(200, 150);
        // At 270 degrees the point is to the left. Level -40 is the far end of the reversed range,
        // so the point lies a full radius out, at x = 100.
        QTest::newRow("reversed edge") << 10 << -40 << 270.0 << -40.0 << QPoint(100, 150);
        // When min and max are equal, every level maps to the centre.
        QTest::newRow("zero range") << 5 << 5 << 90.0 << 20.0 << QPoint(200, 150);
    }
    void coordinates()
    {
        QFETCH(int, min);
        QFETCH(int, max);
        QFETCH(double, angle);
        QFETCH(double, level);
        QFETCH(QPoint, point);
        TPolarGraph chart;
        chart.Grid().SetRadiusMin(min);
        chart.Grid().SetRadiusMax(max);
        chart.Center = TPoint(200, 150);
        chart.Radius = 100;
        const TPoint p = chart.LevelAngleToPoint(angle, level);
        QCOMPARE(QPoint(p.X, p.Y), point);
    }

    void pointToPolar()
    {
        TPolarGraph chart;
        chart.Grid().SetRadiusMin(-40);
        chart.Grid().SetRadiusMax(10);
        chart.Center = TPoint(200, 150);
        chart.Radius = 100;
        TPolarCoord p = chart.PointToPolar(250, 150);
        // (250, 150) is 50 pixels right of the centre, which is half the radius. That gives -40 +
        // 0.5 × 50 = -15 at 90 degrees.
        QCOMPARE(p.Radius, -15.0);
        QCOMPARE(p.Angle, 90.0);
        p = chart.PointToPolar(200, 150);
        QCOMPARE(p.Radius, -40.0);
        QCOMPARE(p.Angle, 0.0);
        chart.Grid().SetRadiusMin(10);
        chart.Grid().SetRadiusMax(-40);
        // The setters repainted the chart: put the geometry back.
        chart.Center = TPoint(200, 150);
        chart.Radius = 100;
        // With the range reversed, 10 + 0.5 × (-40 - 10) still gives -15.
        QCOMPARE(chart.PointToPolar(250, 150).Radius, -15.0);
        // A collapsed disc has no scale: the centre's level everywhere.
        chart.Radius = 0;
        // 10 is the grid's RadiusMin after the swap.
        QCOMPARE(chart.PointToPolar(250, 150).Radius, 10.0);
    }

    void printModeBackgroundAndPens()
    {
        TPolarGraph chart;
        documentChart(chart);
        // In print mode the chart paints its own white background over the black image, and red
        // series lines are 2 pixels wide.
        chart.PrintMode = true;
        QImage img(800, 600, QImage::Format_RGB32);
        img.fill(Qt::black);
        {
            RecordingCanvas c(img);
            chart.DrawTo(c, TRect(0, 0, 800, 600));
            for (const auto &l : c.lines)
                if (l.color == clRed)
                    QCOMPARE(l.width, 2);
        }
        QCOMPARE(img.pixel(2, 2) & 0xFFFFFF, 0xFFFFFFu);
        QCOMPARE(img.pixel(797, 597) & 0xFFFFFF, 0xFFFFFFu);
        QVERIFY(anyPixel(img, img.rect(), 0xFF0000));
    }

    void titleRules()
    {
        TPolarGraph chart;
        QImage img(400, 300, QImage::Format_RGB32);
        auto drawn = [&](TPolarGraph &g) {
            RecordingCanvas c(img);
            g.DrawTo(c, TRect(0, 0, 400, 300));
            return c.textList();
        };
        // An empty title leaves the whole rectangle to the grid.
        QVERIFY(!drawn(chart).contains(QString()));
        chart.SetTitle(QStringLiteral("Tytuł"));
        QCOMPARE(drawn(chart).front(), QStringLiteral("Tytuł"));
        {
            RecordingCanvas c(img);
            chart.DrawTo(c, TRect(0, 0, 400, 300));
            const DrawnText t = c.texts.front();
            c.Font.Assign(chart.Font());
            // The title is centred across the 400-pixel width, with its y equal to the height of
            // one line of text in the chart's font.
            QCOMPARE(t.x, (400 - c.TextWidth(t.text)) / 2);
            QCOMPARE(t.y, c.TextHeight(t.text));
        }
        chart.SetMergeTitleToLegend(true);
        // When merged into the legend, the title is no longer drawn as a separate text above the
        // grid.
        QVERIFY(!drawn(chart).contains(QStringLiteral("Tytuł")));
    }

    void degenerateCharts()
    {
        // Too small for its margins, and a zero range: nothing undefined, no stray lines.
        TPolarGraph chart;
        // At 20 × 20 the default margins leave no room for a disc, so Paint ends with a radius of
        // zero or less.
        chart.resize(20, 20);
        chart.Grid().SetRadiusMin(0);
        chart.Grid().SetRadiusMax(0);
        TSeries *s = chart.Series(0);
        s->SetColor(clRed);
        s->Add(0, 1e300);
        s->Add(90, -1e300);
        s->Add(180, std::nan(""));
        chart.Paint();
        QVERIFY(chart.Radius <= 0);
        const TPoint p = chart.LevelAngleToPoint(45, 1e300);
        // With no usable radius or range, even a huge level maps to the centre.
        QCOMPARE(p, chart.Center);
        // The series is red, so no red pixel means none of the extreme points drew a line.
        QVERIFY(!anyPixel(chart.Bitmap().image(), chart.Bitmap().image().rect(), 0xFF0000));
    }

    void pictures()
    {
        TPolarGraph plain;
        plain.resize(400, 400);
        plain.Paint();
        savePicture(plain.Bitmap().image(), QStringLiteral("chart-default.png"));

        TPolarGraph doc;
        doc.resize(800, 600);
        documentChart(doc);
        doc.Paint();
        const QImage img = doc.Bitmap().image();
        savePicture(img, QStringLiteral("chart-document.png"));
        // Each series shows in its colour, the legend takes its column.
        for (QRgb c : {0xFF0000u, 0x0000FFu, 0x008000u, 0xFF00FFu})
            QVERIFY(anyPixel(img, QRect(200, 0, 600, 600), c));
        // The legend takes the left column, and the red series shows up there too.
        QVERIFY(anyPixel(img, QRect(0, 0, 100, 200), 0xFF0000));
    }

    void paintCopiesTheImage()
    {
        TPolarGraph chart;
        documentChart(chart);
        chart.show();
        QVERIFY(QTest::qWaitForWindowExposed(&chart));
        const QImage shown = chart.grab().toImage().convertToFormat(QImage::Format_RGB32);
        // What the window shows on screen is exactly the chart's bitmap, and showing it leaves the
        // chart clean.
        QCOMPARE(shown, chart.Bitmap().image());
        QVERIFY(!chart.Dirty);
    }
};

VORN_TEST(TestPolarGraph)
#include "tst_PolarGraph.moc"
