/*
 * Checks the polar chart's drawing primitives on QImage canvases: millimetre-to-pixel conversion
 * at two resolutions, where a radial line ends and which pixels it inks, the box of a drawn
 * circle, and where a labelled line centres its label. Each test paints on a fresh image and then
 * reads back either the canvas state or the inked bounds that boundsOf finds.
 */
#include "chart/PolarGraph.h"
#include "tests/support/Probe.h"
#include "tests/support/TestMain.h"

#include <QPainter>
#include <QTest>

using namespace vorntest;

class TestGeometry : public QObject {
    Q_OBJECT
private slots:
    // Expected pixels are mm × ppi / 25.4 rounded to nearest. At 96 ppi, 1 mm is 3.78 → 4, 5 mm is
    // 18.9 → 19 and 10 mm is 37.8 → 38. At 600 ppi, 5 mm is 118.1 → 118, and −5 mm rounds
    // symmetrically to −118.
    void mmToPixels_data()
    {
        QTest::addColumn<int>("ppi");
        QTest::addColumn<int>("mm");
        QTest::addColumn<int>("pixels");
        QTest::newRow("96 0mm") << 96 << 0 << 0;
        QTest::newRow("96 1mm") << 96 << 1 << 4;
        QTest::newRow("96 5mm") << 96 << 5 << 19;
        QTest::newRow("96 10mm") << 96 << 10 << 38;
        QTest::newRow("600 0mm") << 600 << 0 << 0;
        QTest::newRow("600 5mm") << 600 << 5 << 118;
        QTest::newRow("600 10mm") << 600 << 10 << 236;
        QTest::newRow("600 -5mm") << 600 << -5 << -118;
    }
    void mmToPixels()
    {
        QFETCH(int, ppi);
        QFETCH(int, mm);
        QFETCH(int, pixels);
        // The 4×4 image only gives the painter a device; the rows show that the ppi passed to
        // TCanvas is what changes the result.
        QImage img(4, 4, QImage::Format_RGB32);
        QPainter p(&img);
        TCanvas c(&p, ppi);
        QCOMPARE(MMToPixels(c, mm), pixels);
    }

    // Angles run clockwise from straight up. From (200, 150) with length 100, 0° ends at (200, 50)
    // and 90° at (300, 150). 45° ends at (200 + 70.7, 150 − 70.7), which rounds to (271, 79).
    void radialLineEnds_data()
    {
        QTest::addColumn<double>("angle");
        QTest::addColumn<QPoint>("end");
        QTest::newRow("0") << 0.0 << QPoint(200, 50);
        QTest::newRow("90") << 90.0 << QPoint(300, 150);
        QTest::newRow("45") << 45.0 << QPoint(271, 79);
    }
    void radialLineEnds()
    {
        QFETCH(double, angle);
        QFETCH(QPoint, end);
        QImage img(400, 300, QImage::Format_RGB32);
        img.fill(Qt::white);
        {
            TCanvas c(&img);
            c.Pen.Color = clBlack;
            DrawRadialLine(c, 100, TPoint(200, 150), angle);
            QCOMPARE(c.PenPos(), TPoint(end.x(), end.y()));
        }
        const QRect ink = boundsOf(img, 0x000000);
        // The line starts at the centre and leaves its end point out.
        QVERIFY(ink.contains(200, 150));
        QCOMPARE(img.pixel(end) & 0xFFFFFF, 0xFFFFFFu);
        // Adding the unpainted end pixel back must give exactly the box spanned by centre and end,
        // so no ink falls outside the segment.
        QVERIFY(ink.united(QRect(end, QSize(1, 1))) == QRect(QPoint(200, std::min(150, end.y())),
                                                            QPoint(end.x(), std::max(150, end.y()))));
    }

    void circleBox()
    {
        QImage img(100, 100, QImage::Format_RGB32);
        img.fill(Qt::white);
        {
            TCanvas c(&img);
            c.Pen.Color = clBlack;
            c.Brush.Style = bsClear;
            DrawCircle(c, 10, TPoint(50, 50));
        }
        // Box (40, 40)-(61, 61), right and bottom edges excluded.
        QCOMPARE(boundsOf(img, 0x000000), QRect(QPoint(40, 40), QPoint(60, 60)));
    }

    void labelIsCentred()
    {
        // A text 20 wide and 13 high centred at (100, 100) goes to (90, 94):
        // check the rule with the measured font instead of assumed glyphs.
        QImage img(300, 300, QImage::Format_RGB32);
        img.fill(Qt::white);
        int w = 0, h = 0;
        {
            TCanvas c(&img);
            c.Font.SetName(QStringLiteral("Arial"));
            c.Font.SetHeight(-11);
            c.Pen.Color = clWhite; // keep the line out of the probe
            c.Brush.Style = bsSolid;
            c.Brush.Color = clRed;
            w = c.TextWidth(QStringLiteral("30°"));
            h = c.TextHeight(QStringLiteral("30°"));
            // Angle 0 and length 50 from (100, 150) put the line's end, and so the label's centre,
            // at (100, 100). The red brush fills the label's background, which is what the probe
            // measures.
            DrawLabelledRadialLine(c, 50, TPoint(100, 150), 0, QStringLiteral("30°"), 0);
        }
        // w / 2 and h / 2 truncate, so for odd sizes the expected box matches only if the label is
        // placed with the same integer halving.
        QCOMPARE(boundsOf(img, 0xFF0000), QRect(100 - w / 2, 100 - h / 2, w, h));
    }
};

VORN_TEST(TestGeometry)
#include "tst_Geometry.moc"
