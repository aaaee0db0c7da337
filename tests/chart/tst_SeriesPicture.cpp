#include "chart/PolarGraph.h"
#include "tests/support/TestMain.h"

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
};

VORN_TEST(TestSeriesPicture)
#include "tst_SeriesPicture.moc"
