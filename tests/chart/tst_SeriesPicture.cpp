#include "chart/PolarGraph.h"
#include "tests/support/ChartFixtures.h"
#include "tests/support/Probe.h"
#include "tests/support/TestMain.h"

#include <QPageSize>
#include <QPdfWriter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <vector>

Q_DECLARE_METATYPE(TPenStyle)

namespace {

// The series as one point after another, each converted on its own and every
// segment handed to the canvas: the picture the chart must keep drawing.
void drawPointByPoint(TPolarGraph &g, TCanvas &c, const TSeries &s)
{
    c.Pen.Color = s.Color();
    c.Pen.Style = s.Style();
    c.Pen.Width = 1;
    const TLevelScale scale = g.LevelScale();
    const std::vector<TAngleLevel> &p = s.Points();
    std::vector<TPoint> chunk;
    for (size_t next = 0; next < p.size();) {
        // Each chunk after the first starts at the last point of the one before.
        if (!chunk.empty())
            chunk = {chunk.back()};
        for (int added = 0; next < p.size() && added < TPolarGraph::SeriesChunkPoints; ++added, ++next)
            chunk.push_back(scale.ToScreen(p[next].Angle, p[next].Level));
        c.Polyline(chunk.data(), int(chunk.size()));
    }
}

// Some pixel in a box of `halo` pixels around p for which `is` holds.
template <typename Is> bool near(const QImage &img, TPoint p, int halo, Is is)
{
    for (int y = p.Y - halo; y <= p.Y + halo; ++y)
        for (int x = p.X - halo; x <= p.X + halo; ++x)
            if (img.rect().contains(x, y) && is(img.pixel(x, y)))
                return true;
    return false;
}

auto exactly(TColor c)
{
    const QRgb want = ToQColor(c).rgb() & 0xFFFFFF;
    return [want](QRgb p) { return (p & 0xFFFFFF) == want; };
}

// What lies inside the disc is still drawn: red in range and on up to the
// circle where it leaves the disc, blue along the middle of its chord.
template <typename Like> void checkInsideDrawn(const QImage &img, const TPolarGraph &g, int halo, Like like)
{
    // Red is at -10 dB at 45 degrees and reaches 10 dB near 18.4 degrees.
    QVERIFY2(near(img, g.LevelAngleToPoint(45, -10), halo, like(clRed)), "red in range");
    QVERIFY2(near(img, g.LevelAngleToPoint(18.4, 9.9), halo, like(clRed)), "red up to the circle");
    QVERIFY2(near(img, g.LevelAngleToPoint(60, -10), halo, like(clBlue)), "blue chord through the disc");
}

} // namespace

class TestSeriesPicture : public QObject {
    Q_OBJECT
private slots:
    void densePointsDrawAsBefore_data()
    {
        QTest::addColumn<TPenStyle>("style");
        QTest::addColumn<bool>("opaqueGaps");
        QTest::newRow("solid") << psSolid << false;
        QTest::newRow("dash") << psDash << false;
        QTest::newRow("dot, opaque gaps") << psDot << true;
        QTest::newRow("dash dot dot") << psDashDotDot << false;
    }
    void densePointsDrawAsBefore()
    {
        QFETCH(TPenStyle, style);
        QFETCH(bool, opaqueGaps);
        TPolarGraph g;
        g.Grid().SetRadiusMin(-40);
        g.Grid().SetRadiusMax(10);
        g.Center = TPoint(300, 200);
        g.Radius = 180;
        // Three chunks of points much denser than the pixels, so most
        // segments end on their own start pixel, with jumps in between.
        std::vector<TAngleLevel> in;
        for (int i = 0; i < 2 * TPolarGraph::SeriesChunkPoints + 777; ++i) {
            const double a = -180.0 + 720.0 * i / (2 * TPolarGraph::SeriesChunkPoints);
            in.push_back({a, -20 + 15 * std::cos(a * 0.05) + (i % 5000 == 0 ? 20 : 0)});
        }
        TSeries *s = g.Series(0);
        s->SetColor(clNavy);
        s->SetStyle(style);
        s->SetPoints(in.data(), int(in.size()));

        QImage got(600, 400, QImage::Format_RGB32), want(600, 400, QImage::Format_RGB32);
        for (QImage *img : {&got, &want}) {
            img->fill(Qt::white);
            TCanvas c(img);
            c.Brush.Style = opaqueGaps ? bsSolid : bsClear;
            c.Brush.Color = clYellow;
            if (img == &got)
                g.DrawSeries(c, *s);
            else
                drawPointByPoint(g, c, *s);
        }
        QCOMPARE(got, want);
        QImage blank(600, 400, QImage::Format_RGB32);
        blank.fill(Qt::white);
        QVERIFY(got != blank);
    }

    // Levels past the maximum end at the outer circle on screen and in
    // bitmaps: nothing runs over the legend or the frame.
    void overRangeStaysInsideTheDisc()
    {
        TPolarGraph g;
        overRangeChart(g);
        TBitmap bitmap;
        bitmap.SetSize(640, 480);
        g.DrawTo(bitmap.Canvas(), TRect(0, 0, 640, 480));
        const QImage img = bitmap.image();
        vorntest::savePicture(img, QStringLiteral("chart-over-range.png"));
        // A thin line's pixels lie within a pixel and a half of its path.
        for (const TColor c : kOverRangeColours)
            QCOMPARE(pixelsOutsideDisc(img, g, 1.5, g.Legend().Width(), exactly(c)), 0);
        checkInsideDrawn(img, g, 1, exactly);
        QCOMPARE(vorntest::countPixels(img, QRect(g.Legend().Width(), 0, 640, 480), ToQColor(clLime).rgb()), 0);
    }

    // The same on paper: the page as a PDF viewer renders it.
    void overRangeStaysInsideTheDiscInPrint()
    {
        const QString pdftoppm = QStandardPaths::findExecutable(QStringLiteral("pdftoppm"));
        if (pdftoppm.isEmpty())
            QSKIP("pdftoppm (poppler-utils) is not installed; the page cannot be looked at");
        QTemporaryDir dir;
        const QString pdf = dir.filePath(QStringLiteral("page.pdf"));
        constexpr int dpi = 150;
        TPolarGraph g;
        overRangeChart(g);
        {
            QPdfWriter writer(pdf);
            writer.setResolution(dpi);
            writer.setPageSize(QPageSize(QSizeF(120, 90), QPageSize::Millimeter));
            writer.setPageMargins(QMarginsF(0, 0, 0, 0));
            TCanvas canvas(&writer);
            g.PrintMode = true;
            g.DrawTo(canvas, TRect(0, 0, writer.width(), writer.height()));
            g.PrintMode = false;
        }
        QProcess p;
        p.start(pdftoppm, {QStringLiteral("-r"), QString::number(dpi), QStringLiteral("-png"),
                           QStringLiteral("-singlefile"), pdf, dir.filePath(QStringLiteral("page"))});
        QVERIFY(p.waitForFinished(60000) && p.exitCode() == 0);
        const QImage img = QImage(dir.filePath(QStringLiteral("page.png"))).convertToFormat(QImage::Format_RGB32);
        QVERIFY(!img.isNull());
        vorntest::savePicture(img, QStringLiteral("chart-over-range-print.png"));
        // Printed lines are two units wide with round ends, and smoothed.
        for (const TColor c : kOverRangeColours)
            QCOMPARE(pixelsOutsideDisc(img, g, 3.5, g.Legend().Width(), leansTo(c)), 0);
        checkInsideDrawn(img, g, 2, [](TColor c) { return leansTo(c); });
    }
};

VORN_TEST(TestSeriesPicture)
#include "tst_SeriesPicture.moc"
