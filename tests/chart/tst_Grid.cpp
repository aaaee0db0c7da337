/*
 * Tests how TGrid draws the polar grid of a TPolarGraph and how its setters report changes. Most
 * tests set the grid through GridSetup and apply, then draw it with drawGrid onto a
 * RecordingCanvas. That canvas paints into a QImage and also records each line, ellipse and text
 * with its pen, brush and font state, so tests compare both the records and the pixels. The first
 * ellipse recorded is the background disc; the solid ones after it are main circles and the dotted
 * ones minor circles. Solid lines are main rays with angle labels, dotted lines minor rays.
 * referenceWidth gives the width of "-180°", the band left between the outermost circle and the
 * disc's edge.
 */
#include "chart/PolarGraph.h"
#include "tests/support/Probe.h"
#include "tests/chart/RecordingCanvas.h"
#include "tests/support/TestMain.h"

#include <QTest>

#include <algorithm>
#include <cmath>

using namespace vorntest;

namespace {

// One row of grid settings: angle minor and main step in degrees, level minor and main step, the
// level range's max and min, and the units text that follows each level label.
struct GridSetup {
    int angleStep, angleMainStep, radiusStep, radiusMainStep, max, min;
    QString units;
};

} // namespace
// Placed at global scope, between the two anonymous-namespace blocks, because the Qt macro
// specialises a template in the global namespace; QFETCH of GridSetup needs it.
Q_DECLARE_METATYPE(GridSetup)
namespace {

void apply(TGrid &g, const GridSetup &s)
{
    g.SetAngleStep(s.angleStep);
    g.SetAngleMainStep(s.angleMainStep);
    g.SetRadiusStep(s.radiusStep);
    g.SetRadiusMainStep(s.radiusMainStep);
    g.SetRadiusMax(s.max);
    g.SetRadiusMin(s.min);
    g.SetUnits(s.units);
}

// Appends U+00B0, the degree sign, to each number to match the angle labels the grid draws.
QStringList degrees(std::initializer_list<int> values)
{
    QStringList out;
    for (int v : values)
        out << QString::number(v) + QChar(0x00B0);
    return out;
}

// Counts pixels darker than grey level 100 inside the inclusive rect, to show that a label's text
// was actually painted.
int darkPixels(const QImage &img, const QRect &area)
{
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            n += qGray(img.pixel(x, y)) < 100;
    return n;
}

// Measured on a throwaway canvas in the grid's own font, so it matches the band
// geometryAndLabelPlaces expects between the outer circle and the disc edge.
int referenceWidth(TGrid &grid)
{
    QImage img(4, 4, QImage::Format_RGB32);
    RecordingCanvas c(img);
    c.Font.Assign(grid.Font());
    return c.TextWidth(QStringLiteral("-180°"));
}

// Keeps together the image, the recording canvas, and the centre and radius that Draw returns
// through its out-parameters.
struct Drawn {
    QImage img;
    std::unique_ptr<RecordingCanvas> canvas;
    TPoint center;
    int radius = 0;
};

std::unique_ptr<Drawn> drawGrid(TPolarGraph &chart, TRect r)
{
    auto d = std::make_unique<Drawn>();
    // The image has 10 px to spare beyond the rect's right and bottom edges.
    d->img = QImage(r.Right + 10, r.Bottom + 10, QImage::Format_RGB32);
    d->img.fill(Qt::white);
    d->canvas = std::make_unique<RecordingCanvas>(d->img);
    chart.Grid().Draw(*d->canvas, r, d->center, d->radius);
    return d;
}

} // namespace

class TestGrid : public QObject {
    Q_OBJECT
private slots:
    void linesCirclesAndLabels_data()
    {
        QTest::addColumn<GridSetup>("setup");
        QTest::addColumn<int>("minorLines");
        QTest::addColumn<QStringList>("angleLabels");
        QTest::addColumn<int>("minorCircles");
        QTest::addColumn<QStringList>("levelLabels");

        // Defaults give 360/15 = 24 dotted rays and 360/45 = 8 labelled rays. Range 100 in steps
        // of 5 gives 20 dotted circles, and in steps of 20 the labels 20 to 100, each followed by
        // a blank and the empty units.
        QTest::newRow("defaults") << GridSetup{15, 45, 5, 20, 100, 0, {}} << 24
                                  << degrees({0, 45, 90, 135, 180, -135, -90, -45}) << 20
                                  << QStringList{"20 ", "40 ", "60 ", "80 ", "100 "};
        // Document window: 36 rays and 12 labels. The range −40 to 10 spans 50, giving 25 dotted
        // circles, and main circles every 10 give five labels from −30 to 10, none at the centre
        // level −40.
        QTest::newRow("document window")
            << GridSetup{10, 30, 2, 10, 10, -40, "dB"} << 36
            << degrees({0, 30, 60, 90, 120, 150, 180, -150, -120, -90, -60, -30}) << 25
            << QStringList{"-30 dB", "-20 dB", "-10 dB", "0 dB", "10 dB"};
        // With max below min the levels run from 0 at the centre down to −40 at the rim.
        QTest::newRow("decreasing outward") << GridSetup{15, 45, 5, 10, -40, 0, "dB"} << 24
                                            << degrees({0, 45, 90, 135, 180, -135, -90, -45}) << 8
                                            << QStringList{"-10 dB", "-20 dB", "-30 dB", "-40 dB"};
        // A zero range, or one of 65536, draws no circles beyond the disc and no level labels; the
        // rays are unaffected.
        QTest::newRow("zero range") << GridSetup{15, 45, 5, 20, 7, 7, {}} << 24
                                    << degrees({0, 45, 90, 135, 180, -135, -90, -45}) << 0
                                    << QStringList{};
        QTest::newRow("range 65536") << GridSetup{15, 45, 5, 20, 65536, 0, {}} << 24
                                     << degrees({0, 45, 90, 135, 180, -135, -90, -45}) << 0
                                     << QStringList{};
        // A main step of 360 leaves only the 0° ray, and a zero minor step draws no dotted rays.
        QTest::newRow("main step 360") << GridSetup{0, 360, 0, 0, 100, 0, {}} << 0 << degrees({0})
                                       << 0 << QStringList{};
        QTest::newRow("negative main step")
            << GridSetup{15, -45, 0, 0, 100, 0, {}} << 21 << QStringList{} << 0 << QStringList{};
        // Step 7 gives rays at 0, 7, …, 357, 52 in all; the last one, at 357°, is checked below.
        QTest::newRow("angle step 7") << GridSetup{7, 0, 0, 0, 100, 0, {}} << 52 << QStringList{}
                                      << 0 << QStringList{};
        QTest::newRow("negative angle step")
            << GridSetup{-15, 0, 0, 0, 100, 0, {}} << 0 << QStringList{} << 0 << QStringList{};
    }
    void linesCirclesAndLabels()
    {
        QFETCH(GridSetup, setup);
        QFETCH(int, minorLines);
        QFETCH(QStringList, angleLabels);
        QFETCH(int, minorCircles);
        QFETCH(QStringList, levelLabels);

        TPolarGraph chart;
        apply(chart.Grid(), setup);
        auto d = drawGrid(chart, TRect(0, 0, 600, 600));
        const RecordingCanvas &c = *d->canvas;

        QCOMPARE(int(c.linesOf(psDot).size()), minorLines);
        QCOMPARE(int(c.linesOf(psSolid).size()), int(angleLabels.size()));
        QCOMPARE(int(c.ellipsesOf(psDot).size()), minorCircles);
        // The disc plus one solid circle per level label.
        QCOMPARE(int(c.ellipsesOf(psSolid).size()), 1 + int(levelLabels.size()));
        // Angle labels come first, clockwise from 0°, then level labels from the centre outward.
        QCOMPARE(c.textList(), angleLabels + levelLabels);
        if (minorLines == 52)
            QCOMPARE(c.linesOf(psDot).back().to,
                     PolarToScreenPoint(d->center, d->radius, 357));
        // The box spans ±Radius about the centre with its right and bottom edges exclusive, hence
        // the +1.
        if (!levelLabels.isEmpty() && setup.max - setup.min == 50) {
            // The outermost main circle is the circle of Radius.
            const DrawnEllipse outer = c.ellipsesOf(psSolid).back();
            QCOMPARE(outer.box, TRect(d->center.X - d->radius, d->center.Y - d->radius,
                                      d->center.X + d->radius + 1, d->center.Y + d->radius + 1));
        }
    }

    void geometryAndLabelPlaces()
    {
        TPolarGraph chart;
        apply(chart.Grid(), {10, 30, 2, 10, 10, -40, "dB"});
        // tw is the band for the angle labels; the disc edge and the 0° label's position below are
        // derived from it.
        const int tw = referenceWidth(chart.Grid());
        auto d = drawGrid(chart, TRect(0, 0, 500, 400));
        RecordingCanvas &c = *d->canvas;
        // S 400, margin 5 mm = 19 px at 96 ppi.
        QCOMPARE(d->center, TPoint(250, 200));
        QCOMPARE(d->radius, 200 - 19 - tw);
        // The disc reaches tw beyond the outermost circle.
        const DrawnEllipse disc = c.ellipses.front();
        QCOMPARE(disc.box.Right - disc.box.Left, 2 * (d->radius + tw) + 1);
        QCOMPARE(disc.brush, bsSolid);
        // Main lines run 1 mm (4 px) beyond the outer circle.
        const DrawnLine up = c.linesOf(psSolid).front();
        QCOMPARE(up.to, TPoint(250, 200 - d->radius - 4));
        // "0°" centred on radius Radius + tw div 2.
        const DrawnText zero = c.texts.front();
        QCOMPARE(zero.x, 250 - c.TextWidth(zero.text) / 2);
        QCOMPARE(zero.y, 200 - (d->radius + tw / 2) - c.TextHeight(zero.text) / 2);
        QCOMPARE(zero.brush, bsClear);
        // Level labels: right edge on the centre's vertical, opaque in the
        // disc colour; the outermost keeps left of "0°".
        const DrawnText inner = c.texts[c.texts.size() - 5];
        QCOMPARE(inner.text, QStringLiteral("-30 dB"));
        QCOMPARE(inner.x, 250 - c.TextWidth(inner.text));
        const DrawnText top = c.texts.back();
        QCOMPARE(top.text, QStringLiteral("10 dB"));
        QVERIFY(top.x + c.TextWidth(top.text) < zero.x);
        QCOMPARE(top.brush, bsSolid);
        QCOMPARE(top.brushColor, clWindow);
    }

    // A level label stands clear of the circle it names: a label across the
    // line hides it just where a minus sign stands, and "10 dB" reads like
    // "-10 dB". Where the chart has room, the circle runs on unbroken past
    // its label; where it has not, labels still keep off their own circles,
    // each other and the 0° label.
    void levelLabelsStandClearOfTheirCircles_data()
    {
        // room marks the setups where the circle must also run unbroken past each label; the
        // smaller areas only get the clearance checks.
        QTest::addColumn<int>("ppi");
        QTest::addColumn<QSize>("area");
        QTest::addColumn<bool>("room");
        QTest::addColumn<QString>("picture");
        QTest::newRow("screen, document window") << 96 << QSize(800, 600) << true << "grid-level-labels.png";
        QTest::newRow("screen, half size") << 96 << QSize(400, 300) << false << "grid-level-labels-small.png";
        QTest::newRow("printer, a page") << 300 << QSize(2200, 1600) << true << "";
        QTest::newRow("printer, a quarter page") << 600 << QSize(2300, 1700) << false << "grid-level-labels-quarter.png";
    }
    void levelLabelsStandClearOfTheirCircles()
    {
        QFETCH(int, ppi);
        QFETCH(QSize, area);
        QFETCH(bool, room);
        QFETCH(QString, picture);
        TPolarGraph chart;
        apply(chart.Grid(), {10, 30, 2, 10, 10, -40, "dB"});
        chart.Grid().Font().SetHeight(-9);
        // Main circles in a colour of their own, text in black.
        chart.Grid().SetLineMainColor(clRed);
        QImage img(area, QImage::Format_RGB32);
        img.fill(Qt::white);
        TPoint c;
        int radius = 0;
        std::vector<QRect> labels;
        QRect zero;
        std::vector<int> radii;
        {
            RecordingCanvas canvas(img, ppi);
            chart.Grid().Draw(canvas, TRect(0, 0, area.width(), area.height()), c, radius);
            // Level labels are the only texts drawn with a solid brush; the 0° angle label is
            // picked out by its text.
            for (const DrawnText &t : canvas.texts) {
                const QRect box(t.x, t.y, canvas.TextWidth(t.text), canvas.TextHeight(t.text));
                if (t.brush == bsSolid)
                    labels.push_back(box);
                else if (t.text == QStringLiteral("0°"))
                    zero = box;
            }
            const auto circles = canvas.ellipsesOf(psSolid);
            // Index 0 is the disc. Each following box is 2r + 1 wide, so (width − 1) / 2 gives r.
            for (size_t i = 1; i < circles.size(); ++i)
                radii.push_back((circles[i].box.Right - circles[i].box.Left - 1) / 2);
        }
        if (!picture.isEmpty())
            savePicture(img, picture);
        QCOMPARE(int(labels.size()), 5);
        QCOMPARE(int(radii.size()), 5);
        QVERIFY(!zero.isEmpty());
        const QRgb red = ToQColor(clRed).rgb();
        for (size_t i = 0; i < labels.size(); ++i) {
            const QRect box = labels[i];
            const int r = radii[i];
            const QString where = QStringLiteral("label %1, circle %2").arg(i).arg(r);
            // The box keeps off the circle's pixels, which lie within a
            // pixel of its radius.
            const auto distance = [&](int x, int y) { return std::hypot(x - c.X, y - c.Y); };
            // The nearest and farthest points of the box from the centre: the box clears the ring
            // r ± 1 when it lies wholly outside or wholly inside it.
            const double farthest = std::max({distance(box.left(), box.top()), distance(box.right(), box.top()),
                                              distance(box.left(), box.bottom()), distance(box.right(), box.bottom())});
            const double nearest = distance(std::clamp(c.X, box.left(), box.right()), std::clamp(c.Y, box.top(), box.bottom()));
            QVERIFY2(nearest > r + 1 || farthest < r - 1, qPrintable(where));
            QVERIFY2(!box.intersects(zero), qPrintable(where));
            for (size_t j = 0; j < i; ++j)
                QVERIFY2(!box.intersects(labels[j]), qPrintable(where + QStringLiteral(" and label %1").arg(j)));
            // Dark pixels inside the box show the label text was painted and not covered.
            QVERIFY2(darkPixels(img, box) > 0, qPrintable(where));
            if (!room)
                continue;
            // The circle is drawn on along the label's whole width.
            for (int x = std::max(box.left(), c.X - r + 1); x <= box.right(); ++x) {
                const int y = c.Y - int(std::lround(std::sqrt(double(r) * r - double(x - c.X) * (x - c.X))));
                QVERIFY2(anyPixel(img, QRect(x, y - 1, 1, 3), red), qPrintable(where + QStringLiteral(", x %1").arg(x)));
            }
        }
    }

    void alignToRight()
    {
        TPolarGraph chart;
        chart.Grid().SetAlignToRight(true);
        // Rect 400 × 301 at (10, 20): the centre moves to x 260, 150 px from the right edge,
        // instead of the middle x 210.
        auto d = drawGrid(chart, TRect(10, 20, 410, 321));
        QCOMPARE(d->center, TPoint(10 + 250, 20 + 151));
    }

    void skipRule()
    {
        // Radius 200, minor every 20 px: the main circle at 10 px is left out.
        TPolarGraph chart;
        apply(chart.Grid(), {0, 0, 10, 5, 100, 0, {}});
        // S is chosen so Radius comes out exactly 200 after the 19 px margin and the label band.
        const int S = 2 * (200 + 19 + referenceWidth(chart.Grid()));
        auto d = drawGrid(chart, TRect(0, 0, S, S));
        QCOMPARE(d->radius, 200);
        const auto main = d->canvas->ellipsesOf(psSolid);
        // Range 100 over 200 px is 2 px per level, so main step 5 places 20 main circles 10 px
        // apart. Dropping the one at 10 px leaves 19 plus the disc, and the first drawn is at 20
        // px, 41 px wide. With both angle steps 0 there are no angle labels, so the first text is
        // its label "10 ".
        QCOMPARE(int(main.size()), 1 + 19);
        QCOMPARE(main[1].box.Right - main[1].box.Left, 2 * 20 + 1);
        QCOMPARE(d->canvas->texts.front().text, QStringLiteral("10 "));
    }

    void printModeIsBlackOnWhite()
    {
        TPolarGraph chart;
        chart.Grid().SetLineColor(clRed);
        chart.Grid().SetLineMainColor(clBlue);
        chart.PrintMode = true;
        auto d = drawGrid(chart, TRect(0, 0, 400, 400));
        const RecordingCanvas &c = *d->canvas;
        // The outline keeps its colour; everything else is black.
        QCOMPARE(c.ellipses.front().color, clBlue);
        for (size_t i = 1; i < c.ellipses.size(); ++i)
            QCOMPARE(c.ellipses[i].color, clBlack);
        for (const auto &l : c.lines)
            QCOMPARE(l.color, clBlack);
        for (const auto &t : c.texts) {
            QCOMPARE(t.fontColor, clBlack);
            // In print mode opaque level labels get a white background instead of clWindow.
            if (t.brush == bsSolid)
                QCOMPARE(t.brushColor, clWhite);
        }
        // Red was the minor line colour; no red pixel is left anywhere in the drawing.
        QVERIFY(!anyPixel(d->img, d->img.rect(), 0xFF0000));
    }

    void settersCompareAndReport()
    {
        TPolarGraph chart;
        int changes = 0;
        chart.OnChange = [&](TPolarGraph *) { ++changes; };
        TGrid &g = chart.Grid();

        // Dirty is cleared first so that any change the equal-value setters made would show.
        chart.Dirty = false;
        g.SetAngleStep(g.AngleStep());
        g.SetUnits(g.Units());
        g.SetFont(g.Font()); // its own font object: nothing
        QCOMPARE(changes, 0);
        QVERIFY(!chart.Dirty);

        chart.AutoRedraw = false;
        g.SetRadiusMax(50);
        QCOMPARE(changes, 1);
        QVERIFY(chart.Dirty); // not repainted

        chart.AutoRedraw = true;
        g.SetUnits(QStringLiteral("DB"));
        QCOMPARE(changes, 2);
        QVERIFY(!chart.Dirty); // painted at once

        // A different font reaches the chart twice: its change event, then the setter.
        TFont bigger;
        bigger.Assign(g.Font());
        bigger.SetHeight(-20);
        g.SetFont(bigger);
        QCOMPARE(changes, 4);
        // An equal copy still counts once.
        g.SetFont(bigger);
        QCOMPARE(changes, 5);
    }

    void fontChangeShowsAtNextPaint()
    {
        TPolarGraph chart;
        chart.Paint();
        // copy() takes a deep snapshot, so painting the bitmap again cannot alter it.
        const QImage before = chart.Bitmap().image().copy();
        chart.AutoRedraw = false;
        // The font is changed in place rather than through SetFont, and this still marks the chart
        // dirty.
        chart.Grid().Font().SetHeight(-20);
        QVERIFY(chart.Dirty);
        chart.Paint();
        QVERIFY(chart.Bitmap().image() != before);
    }
};

VORN_TEST(TestGrid)
#include "tst_Grid.moc"
