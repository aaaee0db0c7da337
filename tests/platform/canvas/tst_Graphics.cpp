/*
 * Checks that TCanvas draws onto QImage pixels with its own conventions. Line ends and the right
 * and bottom edges of boxes are left out. Dotted pens run a 3-on, 3-off pattern that a solid brush
 * shows through. Text cells are sized and filled or left clear, point sizes carry across
 * resolutions, and one canvas's bitmap is drawn onto another. Each test paints a white image
 * through a canvas that lives in its own block, then reads pixels only after that block closes.
 */
#include "platform/canvas/Graphics.h"
#include "tests/support/Probe.h"
#include "tests/support/TestMain.h"

#include <QPainter>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

using namespace vorntest;

namespace {
// Compared only against pixels masked to their low 24 bits, so the top byte that RGB32 keeps never
// affects a match.
constexpr QRgb kBlack = 0x000000;
constexpr QRgb kRed = 0xFF0000; // QRgb is 0xRRGGBB

// White everywhere, so any pixel whose colour differs from white can only have come from the
// canvas under test.
QImage whiteImage(int w = 300, int h = 300)
{
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(Qt::white);
    return img;
}

// Any colour other than white counts as ink, red included. For example, 0xFF0000 masks to itself
// and differs from 0xFFFFFF.
bool inked(const QImage &img, int x, int y)
{
    return (img.pixel(x, y) & 0xFFFFFF) != 0xFFFFFF;
}
} // namespace

class TestGraphics : public QObject {
    Q_OBJECT
private slots:
    void colourValues()
    {
        QCOMPARE(ToQColor(clRed), QColor(255, 0, 0));
        QCOMPARE(ToQColor(RGBColor(1, 2, 3)), QColor(1, 2, 3));
        // TColor keeps red in its lowest byte, the reverse of QRgb, so clRed is 0x0000FF while
        // kRed is 0xFF0000.
        QCOMPARE(clRed, TColor(0x0000FF));
        QCOMPARE(clWindow, TColor(0x80000005));
        // clBtnFace and clWindow are not literal RGB values: they resolve through the running
        // application's palette.
        QCOMPARE(ToQColor(clBtnFace), QGuiApplication::palette().color(QPalette::Button));
        QCOMPARE(ColorToRGB(clWindow), FromQColor(QGuiApplication::palette().color(QPalette::Base)));
    }

    // From (10,10) to (20,10) inks x 10..19. In the polyline, the corner (60,50) is inked because
    // it starts the second segment, while the final point (60,60) is not. The diagonal from
    // (100,140) to (90,130) ends at (91,131).
    void linesLeaveOutTheEndPoint()
    {
        QImage img = whiteImage();
        {
            TCanvas c(&img);
            c.Pen.Color = clBlack;
            c.MoveTo(10, 10);
            c.LineTo(20, 10);
            c.MoveTo(10, 20);
            c.LineTo(10, 30);
            const TPoint poly[] = {{50, 50}, {60, 50}, {60, 60}};
            c.Polyline(poly, 3);
            // Backwards too: the start is drawn, the end left out.
            c.MoveTo(40, 100);
            c.LineTo(30, 100);
            c.MoveTo(100, 140);
            c.LineTo(90, 130);
        }
        QVERIFY(inked(img, 40, 100) && inked(img, 31, 100) && !inked(img, 30, 100));
        QVERIFY(inked(img, 100, 140) && inked(img, 91, 131) && !inked(img, 90, 130));
        QVERIFY(inked(img, 10, 10) && inked(img, 19, 10));
        QVERIFY(!inked(img, 20, 10));
        QVERIFY(inked(img, 10, 29) && !inked(img, 10, 30));
        QVERIFY(inked(img, 60, 50) && inked(img, 60, 59));
        QVERIFY(!inked(img, 60, 60));
    }

    // Ellipse(40,40,61,61) spans x and y 40..60, which is 21 pixels. Rectangle(100,100,110,120)
    // covers x 100..109 and y 100..119, and its red pen and brush make one colour.
    // FillRect(200,200,205,203) fills 5 × 3 = 15 pixels.
    void ellipseAndRectangleBoxesExcludeRightAndBottom()
    {
        QImage img = whiteImage();
        {
            TCanvas c(&img);
            c.Pen.Color = clBlack;
            c.Brush.Style = bsClear;
            c.Ellipse(40, 40, 61, 61);
            c.Pen.Color = clRed;
            c.Brush.Style = bsSolid;
            c.Brush.Color = clRed;
            c.Rectangle(100, 100, 110, 120);
            c.Brush.Color = clBlack;
            c.FillRect(TRect(200, 200, 205, 203));
        }
        // Cropping to 90 × 90 keeps the black FillRect at 200 out of the ellipse's bounds.
        QCOMPARE(boundsOf(img.copy(0, 0, 90, 90), kBlack), QRect(QPoint(40, 40), QPoint(60, 60)));
        QCOMPARE(boundsOf(img, kRed), QRect(QPoint(100, 100), QPoint(109, 119)));
        QCOMPARE(countPixels(img, QRect(190, 190, 30, 30), kBlack), 15);
    }

    void dottedEllipsesCountPixels()
    {
        // A dotted circle on a bitmap runs 3 pixels on and 3 off round its
        // outline, clockwise from the right, as a dotted line counts them
        // whatever its direction; with a solid brush the gaps and the inside
        // take the brush colour.
        const TRect box(20, 20, 81, 81);
        QImage solid = whiteImage(100, 100), dotted = whiteImage(100, 100);
        {
            TCanvas c(&solid);
            c.Pen.Color = clBlack;
            c.Brush.Style = bsClear;
            c.Ellipse(box);
        }
        {
            TCanvas c(&dotted);
            c.Pen.Style = psDot;
            c.Pen.Color = clBlack;
            // The brush style is left as it is, and the checks expect red inside and in the gaps,
            // so it must fill.
            c.Brush.Color = clRed;
            c.Ellipse(box);
        }
        std::vector<std::pair<double, QPoint>> round;
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 100; ++x)
                if (inked(solid, x, y)) {
                    // Because y grows downwards, a rising atan2 angle about the centre (50,50)
                    // goes clockwise on screen. Shifting negatives by 2π starts the order at the
                    // rightmost pixel.
                    const double a = std::atan2(y - 50, x - 50);
                    round.push_back({a < 0 ? a + 2 * M_PI : a, QPoint(x, y)});
                }
        std::sort(round.begin(), round.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
        // The solid outline has 168 pixels, which is 28 full on-off cycles of 6. The dotted pixel
        // at each sorted position is black for k % 6 of 0..2 and red for 3..5.
        QCOMPARE(round.size(), size_t(168));
        for (size_t k = 0; k < round.size(); ++k)
            QCOMPARE(dotted.pixel(round[k].second) & 0xFFFFFF, k % 6 < 3 ? kBlack : kRed);
        QCOMPARE(dotted.pixel(50, 50) & 0xFFFFFF, kRed);
        // (22,22) is about 39.6 from the centre, outside the radius of 30, so the brush leaves it
        // white.
        QCOMPARE(dotted.pixel(22, 22) & 0xFFFFFF, 0xFFFFFFu);

        // On a painter that scales, the painter draws it: twice the size.
        QImage scaled = whiteImage(200, 200);
        {
            QPainter p(&scaled);
            p.scale(2, 2);
            // The box 20..80 doubled by the painter's scale should span about 40..160. One pixel
            // of slack is allowed for the painter's rasterising.
            TCanvas c(&p, 96);
            c.Pen.Color = clBlack;
            c.Brush.Style = bsClear;
            c.Ellipse(box);
        }
        const QRect bounds = boundsOf(scaled, kBlack);
        QVERIFY(std::abs(bounds.left() - 40) <= 1 && std::abs(bounds.right() - 160) <= 1);
    }

    void textCellAndOpacity()
    {
        QImage img = whiteImage();
        int w = 0, h = 0;
        {
            TCanvas c(&img);
            c.Font.SetName(QStringLiteral("Arial"));
            // A negative height is a pixel size. At 96 per inch, −9 becomes 6.75 points in the
            // font test.
            c.Font.SetHeight(-11);
            c.Font.SetColor(clBlack);
            w = c.TextWidth(QStringLiteral("Wg"));
            h = c.TextHeight(QStringLiteral("Wg"));
            c.Brush.Color = clRed;
            c.Brush.Style = bsSolid;
            c.TextOut(10, 10, QStringLiteral("Wg"));
            c.Brush.Style = bsClear;
            c.TextOut(10, 100, QStringLiteral("Wg"));
        }
        // h ≥ 11 follows from the 11-pixel height set above.
        QVERIFY(w > 0 && h >= 11);
        // Opaque: the cell is exactly the measured box, filled with the brush.
        QCOMPARE(boundsOf(img.copy(0, 0, 100, 50), kRed), QRect(10, 10, w, h));
        // Transparent: ink only inside the cell, no brush colour.
        QVERIFY(!anyPixel(img, QRect(0, 90, 100, 40), kRed));
        // The copy starts at y 90, so text drawn at y 100 lands at y 10 in it. That lets the same
        // QRect(10,10,w,h) bound it.
        const QRect ink = boundsOf(img.copy(0, 90, 100, 40), kBlack);
        QVERIFY(!ink.isEmpty());
        QVERIFY(QRect(10, 10, w, h).contains(ink));
    }

    void fontSizeRules()
    {
        TFont screen(96);
        screen.SetHeight(-9);
        // 9 × 72 / 96 = 6.75 points.
        QCOMPARE(screen.Size(), 7); // 6.75 pt rounds up
        screen.SetSize(12);
        // 12 points × 96 / 72 = 16 pixels, stored negative.
        QCOMPARE(screen.Height(), -16);
        // Across devices the point size carries over.
        TFont printer(600);
        int changes = 0;
        printer.OnChange = [&](TFont *) { ++changes; };
        printer.Assign(screen);
        QCOMPARE(printer.Size(), 12);
        // Assign takes the 12 points, not the −16 pixels: 12 × 600 / 72 = 100.
        QCOMPARE(printer.Height(), -100);
        QCOMPARE(changes, 1);
        printer.Assign(screen); // nothing differs: no change event
        QCOMPARE(changes, 1);
        QCOMPARE(printer.toQFont().pixelSize(), 100);
    }

    // A 20 × 10 red fill drawn at (30,40) must land exactly at x 30..49 and y 40..49.
    void bitmapDrawsOntoAnotherCanvas()
    {
        TBitmap bmp;
        bmp.SetSize(20, 10);
        bmp.Canvas().Brush.Color = clRed;
        bmp.Canvas().FillRect(TRect(0, 0, 20, 10));
        QImage img = whiteImage(100, 100);
        {
            TCanvas c(&img);
            c.Draw(30, 40, bmp);
        }
        QCOMPARE(boundsOf(img, kRed), QRect(30, 40, 20, 10));
        // The canvas keeps its attributes across a resize.
        bmp.SetSize(5, 5);
        QCOMPARE(bmp.Canvas().Brush.Color, clRed);
        QCOMPARE(bmp.Width(), 5);
    }

    // Over 60 pixels the dot pattern gives 10 cycles of 6: 30 black and 30 gap pixels. The gaps
    // are red with the solid brush and stay white with bsClear.
    void dottedGapsShowTheSolidBrush()
    {
        QImage img = whiteImage(100, 20);
        {
            TCanvas c(&img);
            c.Pen.Style = psDot;
            c.Pen.Color = clBlack;
            c.Brush.Style = bsSolid;
            c.Brush.Color = clRed;
            c.MoveTo(0, 5);
            c.LineTo(60, 5);
            c.Brush.Style = bsClear;
            c.MoveTo(0, 10);
            c.LineTo(60, 10);
        }
        QVERIFY(countPixels(img, QRect(0, 5, 60, 1), kRed) > 20);
        QVERIFY(countPixels(img, QRect(0, 5, 60, 1), kBlack) > 20);
        QCOMPARE(countPixels(img, QRect(0, 10, 60, 1), kRed), 0);
        QVERIFY(countPixels(img, QRect(0, 10, 60, 1), 0xFFFFFF) > 20);
    }
};

VORN_TEST(TestGraphics)
#include "tst_Graphics.moc"
