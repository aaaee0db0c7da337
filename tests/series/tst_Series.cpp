#include "tests/support/ChartFixtures.h"
#include "tests/support/Probe.h"
#include "tests/support/TestMain.h"

#include <QTest>
#include <vector>

using namespace vorntest;

namespace {

// A chart drawn into a picture with a known geometry.
struct Canvas400 {
    QImage img{400, 300, QImage::Format_RGB32};
    Canvas400() { img.fill(Qt::white); }
};

} // namespace

class TestSeries : public QObject {
    Q_OBJECT
private slots:
    void newSeries()
    {
        TPolarGraph g;
        TSeries *s = g.Series(7);
        QCOMPARE(s->Name, QStringLiteral("Series 7"));
        QCOMPARE(s->Color(), clRed);
        QCOMPARE(s->Style(), psSolid);
        QCOMPARE(g.SeriesCount(), 1);
        QCOMPARE(g.MaxID(), 7);
        g.Series(2);
        QCOMPARE(g.MaxID(), 7);
        QCOMPARE(g.Series(-2)->Name, QStringLiteral("Series -2"));
        QCOMPARE(ids(g), (std::vector<int>{-2, 2, 7}));
    }

    void appendKeepsOrderAndFiresPerPoint()
    {
        TPolarGraph g;
        ChangeCounter changes(g);
        TSeries *s = g.Series(0);
        s->Add(10, -1);
        QVERIFY(s->Head == s->Tail);
        QCOMPARE(s->Head->Index, 1);
        QCOMPARE(s->Count, 1);
        g.AutoRedraw = false;
        g.Dirty = false;
        for (int i = 1; i < 100; ++i)
            s->Add(-i, i);
        QCOMPARE(changes.count, 100);
        QVERIFY(!g.Dirty);
        QCOMPARE(s->Tail->Index, 100);
        QCOMPARE(s->Tail->Angle, -99.0);
    }

    void bulkPoints()
    {
        TPolarGraph g;
        TSeries *s = g.Series(0);
        s->Add(1, 1);
        s->Add(2, 2);
        s->Add(3, 3);
        ChangeCounter changes(g);
        const std::vector<TAngleLevel> in{{5, -1}, {-3, 2}, {370, 0.5}, {0, 0}, {1e-9, -40}};
        s->SetPoints(in.data(), int(in.size()));
        QCOMPARE(changes.count, 6);
        const std::vector<TAngleLevel> out = points(*s);
        QCOMPARE(out.size(), in.size());
        for (size_t i = 0; i < in.size(); ++i) {
            QCOMPARE(out[i].Angle, in[i].Angle);
            QCOMPARE(out[i].Level, in[i].Level);
        }
        changes.count = 0;
        s->SetPoints(nullptr, 0);
        QCOMPARE(changes.count, 1);
        QCOMPARE(s->Count, 0);
        QVERIFY(!s->Head && !s->Tail);
    }

    void shiftLevelsIsSilent()
    {
        TPolarGraph g;
        TSeries *s = g.Series(0);
        s->ShiftLevels(-3.5); // empty: nothing to do
        s->Add(0, 0);
        s->Add(90, -10);
        ChangeCounter changes(g);
        g.Dirty = false;
        s->ShiftLevels(-3.5);
        QCOMPARE(changes.count, 0);
        QVERIFY(!g.Dirty);
        QCOMPARE(points(*s)[0].Level, -3.5);
        QCOMPARE(points(*s)[1].Level, -13.5);
    }

    void colourAndStyleSetters()
    {
        TPolarGraph g;
        TSeries *s = g.Series(0);
        ChangeCounter changes(g);
        g.Dirty = false;
        s->SetColor(clRed);
        s->SetStyle(psSolid);
        QCOMPARE(changes.count, 0);
        QVERIFY(!g.Dirty);
        g.AutoRedraw = false;
        s->SetColor(clBlue);
        QCOMPARE(changes.count, 1);
        QVERIFY(g.Dirty);
        s->SetStyle(psDash);
        QCOMPARE(changes.count, 2);
        QCOMPARE(s->Style(), psDash);
    }

    void deletingTheMiddleSeries()
    {
        TPolarGraph g;
        g.Series(0);
        TSeries *middle = g.Series(1);
        g.Series(2);
        ChangeCounter changes(g);
        delete middle;
        QCOMPARE(ids(g), (std::vector<int>{0, 2}));
        QCOMPARE(g.SeriesCount(), 2);
        QCOMPARE(g.MaxID(), 2);
        QCOMPARE(changes.count, 1);
    }

    void copyToGraph()
    {
        TPolarGraph source, target;
        TSeries *s = source.Series(0);
        s->Name = QStringLiteral("Pomiar 1");
        s->SetColor(clBlue);
        s->SetStyle(psDot);
        for (int i = 0; i < 5; ++i)
            s->Add(i * 10, -i);
        target.Series(4);
        ChangeCounter changes(target);
        target.Dirty = false;
        s->CopyToGraph(&target);
        QVERIFY(target.HasSeries(5));
        TSeries *copy = target.Series(5);
        QCOMPARE(copy->Name, QStringLiteral("Pomiar 1"));
        QCOMPARE(copy->Color(), clBlue);
        QCOMPARE(copy->Style(), psDot);
        QCOMPARE(points(*copy).size(), size_t(5));
        QCOMPARE(points(*copy)[3].Angle, 30.0);
        // Colour, style, and one per point.
        QCOMPARE(changes.count, 7);
        QVERIFY(target.Dirty); // one repaint requested at the end
        QVERIFY(target.AutoRedraw);
        // Onto its own chart.
        s->CopyToGraph(&source);
        QCOMPARE(source.Series(1)->Count, 5);
        QCOMPARE(s->Count, 5);
    }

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
        for (int i = 0; i <= TSeries::ChunkPoints; ++i) {
            // Points from angle 90 at radius 10..90 step: a line to the right.
            const double x = 10 + 80.0 * i / TSeries::ChunkPoints;
            in.push_back({90, x});
        }
        s->SetPoints(in.data(), int(in.size()));
        Canvas400 pic;
        {
            TCanvas c(&pic.img);
            s->Draw(c);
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
            s->Draw(c);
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
            g.Series(0)->Draw(c);
        }
        QVERIFY(boundsOf(pic.img, 0xFF0000).isEmpty());
    }
};

VORN_TEST(TestSeries)
#include "tst_Series.moc"
