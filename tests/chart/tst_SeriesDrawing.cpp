#include "tests/support/ChartFixtures.h"
#include "tests/support/Probe.h"
#include "tests/support/TestMain.h"

#include <QTest>

#include <limits>
#include <new>
#include <vector>

using namespace vorntest;

namespace {

// A picture with room for a disc of radius 100 around (200, 150).
struct Canvas400 {
    QImage img{400, 300, QImage::Format_RGB32};
    Canvas400() { img.fill(Qt::white); }
};

// A canvas whose lines fail, as a printer may.
template <typename E> class FailingCanvas : public TCanvas {
public:
    explicit FailingCanvas(QImage *img, E error) : TCanvas(img), m_error(error) {}
    int attempts = 0;
    void LineTo(int, int) override
    {
        ++attempts;
        throw m_error;
    }

private:
    E m_error;
};

// A print-mode chart with one series of two chunks.
void twoChunkSeries(TPolarGraph &g)
{
    g.PrintMode = true;
    g.Center = TPoint(200, 150);
    g.Radius = 100;
    std::vector<TAngleLevel> in(TPolarGraph::SeriesChunkPoints + 10, TAngleLevel{90, 50});
    g.Series(0)->SetPoints(in.data(), int(in.size()));
}

} // namespace

class TestSeriesDrawing : public QObject {
    Q_OBJECT
private slots:
    void drawingInChunksStaysUnbroken()
    {
        // 15001 points along a horizontal run: two chunks, one line.
        TPolarGraph g;
        g.Grid().SetRadiusMin(0);
        g.Grid().SetRadiusMax(100);
        g.Center = TPoint(200, 150);
        g.Radius = 100;
        TSeries *s = g.Series(0);
        s->SetColor(clBlack);
        std::vector<TAngleLevel> in;
        for (int i = 0; i <= TPolarGraph::SeriesChunkPoints; ++i) {
            // Points from angle 90 at radius 10..90 step: a line to the right.
            const double x = 10 + 80.0 * i / TPolarGraph::SeriesChunkPoints;
            in.push_back({90, x});
        }
        s->SetPoints(in.data(), int(in.size()));
        Canvas400 pic;
        {
            TCanvas c(&pic.img);
            g.DrawSeries(c, *s);
        }
        // Every pixel from x = 210 to 289 is inked: no gap at the chunk seam.
        QCOMPARE(countPixels(pic.img, QRect(210, 150, 80, 1), 0x000000), 80);
        QCOMPARE(countPixels(pic.img, QRect(0, 0, 400, 150), 0x000000), 0);
    }

    void penWidths_data()
    {
        QTest::addColumn<bool>("printMode");
        QTest::addColumn<bool>("exporting");
        QTest::addColumn<int>("width");
        QTest::newRow("screen") << false << false << 1;
        QTest::newRow("print") << true << false << 2;
        QTest::newRow("export") << false << true << 1;
    }
    void penWidths()
    {
        QFETCH(bool, printMode);
        QFETCH(bool, exporting);
        QFETCH(int, width);
        TPolarGraph g;
        g.PrintMode = printMode;
        g.Exporting = exporting;
        g.Center = TPoint(200, 150);
        g.Radius = 100;
        TSeries *s = g.Series(0);
        s->SetColor(clBlack);
        s->Add(90, 20);
        s->Add(90, 80);
        Canvas400 pic;
        {
            TCanvas c(&pic.img);
            g.DrawSeries(c, *s);
            QCOMPARE(c.Pen.Width, width);
        }
        QCOMPARE(boundsOf(pic.img, 0x000000).height(), width);
    }

    void singlePointDrawsNothing()
    {
        TPolarGraph g;
        g.Center = TPoint(200, 150);
        g.Radius = 100;
        g.Series(0)->Add(0, 50);
        Canvas400 pic;
        {
            TCanvas c(&pic.img);
            g.DrawSeries(c, *g.Series(0));
        }
        QVERIFY(boundsOf(pic.img, 0xFF0000).isEmpty());
    }

    // A printer failure on one chunk is passed over and the next chunk is
    // tried; running out of memory is not passed over.
    void printFailures()
    {
        Canvas400 pic;
        TPolarGraph g;
        twoChunkSeries(g);
        FailingCanvas<EVornError> printer(&pic.img, EVornError(QStringLiteral("drukarka")));
        g.DrawSeries(printer, *g.Series(0));
        QCOMPARE(printer.attempts, 2);

        FailingCanvas<std::bad_alloc> full(&pic.img, std::bad_alloc());
        QVERIFY_THROWS_EXCEPTION(std::bad_alloc, g.DrawSeries(full, *g.Series(0)));
        QCOMPARE(full.attempts, 1);
    }

    // A point without a finite angle or level is drawn at the centre, not on
    // the 0-degree ray.
    void nonFinitePointsGoToTheCentre_data()
    {
        QTest::addColumn<double>("angle");
        QTest::addColumn<double>("level");
        QTest::newRow("NaN angle") << std::numeric_limits<double>::quiet_NaN() << 80.0;
        QTest::newRow("infinite angle") << std::numeric_limits<double>::infinity() << 80.0;
        QTest::newRow("NaN level") << 0.0 << std::numeric_limits<double>::quiet_NaN();
    }
    void nonFinitePointsGoToTheCentre()
    {
        QFETCH(double, angle);
        QFETCH(double, level);
        TPolarGraph g;
        g.Grid().SetRadiusMin(0);
        g.Grid().SetRadiusMax(100);
        g.Center = TPoint(200, 150);
        g.Radius = 100;
        TSeries *s = g.Series(0);
        s->SetColor(clBlack);
        s->Add(90, 50);
        s->Add(angle, level);
        Canvas400 pic;
        {
            TCanvas c(&pic.img);
            g.DrawSeries(c, *s);
        }
        // One line from (250, 150) towards the centre, nothing above it.
        QCOMPARE(boundsOf(pic.img, 0x000000), QRect(QPoint(201, 150), QPoint(250, 150)));
    }
};

VORN_TEST(TestSeriesDrawing)
#include "tst_SeriesDrawing.moc"
