/*
 * Tests the pixel walkers behind thin drawing. WalkEllipse reports outline pixels through a
 * callback, EllipseRows reports each row's inclusive span, WalkableEllipse says which boxes get
 * walked at all, and TDashCounter gives the on-off sequence of a pen style. The outline helper
 * collects a walk in order. Each ellipse row then checks uniqueness, containment, symmetry, start
 * point, adjacency, closeness to a true circle, and agreement between the row spans and the
 * outline.
 */
#include "platform/canvas/ThinRaster.h"
#include "tests/support/TestMain.h"

#include <QTest>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <set>
#include <utility>
#include <vector>

// Lets TRect be a column type in QTest data tables.
Q_DECLARE_METATYPE(TRect)

namespace {

// The walker is handed a scratch vector as working storage. Points are kept in the order the
// callback reports them.
std::vector<TPoint> outline(const TRect &box)
{
    std::vector<TPoint> scratch, walk;
    WalkEllipse(box, scratch, [&](int x, int y) { walk.emplace_back(x, y); });
    return walk;
}

// Eight-way adjacency: diagonal steps count, and a point is its own neighbour.
bool neighbours(TPoint a, TPoint b)
{
    return std::abs(a.X - b.X) <= 1 && std::abs(a.Y - b.Y) <= 1;
}

} // namespace

class TestThinRaster : public QObject {
    Q_OBJECT
private slots:
    void ellipseOutline_data()
    {
        QTest::addColumn<TRect>("box");
        QTest::newRow("one pixel") << TRect(5, 5, 6, 6);
        QTest::newRow("circle r=1") << TRect(9, 9, 12, 12);
        QTest::newRow("circle r=10") << TRect(40, 40, 61, 61);
        QTest::newRow("chart's disc") << TRect(219, 19, 782, 582);
        QTest::newRow("even box") << TRect(0, 0, 12, 12);
        QTest::newRow("wide, odd") << TRect(-30, 4, 31, 15);
        QTest::newRow("tall, even") << TRect(3, -50, 17, 50);
        QTest::newRow("two pixels wide") << TRect(0, 0, 2, 9);
        QTest::newRow("a line") << TRect(0, 0, 1, 9);
        QTest::newRow("flat") << TRect(0, 0, 40, 2);
    }
    void ellipseOutline()
    {
        QFETCH(TRect, box);
        const std::vector<TPoint> walk = outline(box);
        QVERIFY(!walk.empty());
        std::set<std::pair<int, int>> seen;
        // Starting each extreme at the opposite edge lets the first pixel overwrite it.
        int left = box.Right, right = box.Left, top = box.Bottom, bottom = box.Top;
        for (const TPoint p : walk) {
            // Each pixel once, inside the box.
            QVERIFY2(seen.insert({p.X, p.Y}).second, qPrintable(QStringLiteral("%1,%2 twice").arg(p.X).arg(p.Y)));
            QVERIFY(p.X >= box.Left && p.X < box.Right && p.Y >= box.Top && p.Y < box.Bottom);
            left = std::min(left, p.X);
            right = std::max(right, p.X);
            top = std::min(top, p.Y);
            bottom = std::max(bottom, p.Y);
        }
        // It fills the box, and mirrors about both of its middle lines.
        QCOMPARE(TRect(left, top, right + 1, bottom + 1), box);
        // A pixel x mirrors to Left + Right − 1 − x. For box (0,0,12,12), mx is 11, so 0 pairs
        // with 11 and 5 with 6.
        const int mx = box.Left + box.Right - 1, my = box.Top + box.Bottom - 1;
        for (const TPoint p : walk) {
            QVERIFY(seen.count({mx - p.X, p.Y}));
            QVERIFY(seen.count({p.X, my - p.Y}));
        }
        // A pen runs round it from the right end of the middle row, clockwise
        // on the screen (downwards first), one neighbouring pixel after the
        // other and back to the start.
        if (box.Width() > 3 && box.Height() > 3) {
            QCOMPARE(walk[0], TPoint(box.Right - 1, box.Top + box.Height() / 2));
            QVERIFY(walk[1].Y >= walk[0].Y);
            for (std::size_t i = 0; i < walk.size(); ++i)
                QVERIFY(neighbours(walk[i], walk[(i + 1) % walk.size()]));
        }
        // Circles lie within half a pixel of the true circle.
        if (box.Width() == box.Height() && box.Width() % 2 == 1) {
            const int r = box.Width() / 2;
            for (const TPoint p : walk)
                QVERIFY(std::fabs(std::hypot(p.X - (box.Left + r), p.Y - (box.Top + r)) - r) <= 0.5);
        }
        // The rows of its inside span the outline exactly.
        std::vector<TPoint> scratch;
        int rows = 0;
        EllipseRows(box, scratch, [&](int y, int from, int to) {
            ++rows;
            int l = box.Right, r = box.Left;
            for (const TPoint p : walk) {
                if (p.Y == y) {
                    l = std::min(l, p.X);
                    r = std::max(r, p.X);
                }
            }
            QCOMPARE(std::make_pair(from, to), std::make_pair(l, r));
        });
        // One callback per box row, for example 21 for a height of 21.
        QCOMPARE(rows, box.Height());
    }

    void boxesNotWalked()
    {
        // These boxes are empty, inverted or too large in size or coordinates. 40000 wide is
        // refused while a 32768 square below is accepted.
        for (const TRect box : {TRect(5, 5, 5, 9), TRect(5, 9, 9, 5), TRect(0, 0, 40000, 10),
                                TRect(-2147483647, 0, 10, 10), TRect(1 << 29, 0, (1 << 29) + 5, 5)}) {
            QVERIFY(!WalkableEllipse(box));
            QVERIFY(outline(box).empty());
        }
        QVERIFY(WalkableEllipse(TRect(0, 0, 1 << 15, 1 << 15)));
    }

    void dashesCountPixels_data()
    {
        QTest::addColumn<int>("style");
        QTest::addColumn<QString>("pattern");
        // '#' marks a drawn pixel and '.' a skipped one. For example, a dash is 18 on and 6 off,
        // and a dot is 3 on and 3 off.
        QTest::newRow("solid") << int(psSolid) << QStringLiteral("#");
        QTest::newRow("dot") << int(psDot) << QStringLiteral("###...");
        QTest::newRow("dash") << int(psDash) << QStringLiteral("##################......");
        QTest::newRow("dash dot") << int(psDashDot) << QStringLiteral("#########......###......");
        QTest::newRow("dash dot dot") << int(psDashDotDot) << QStringLiteral("#########...###...###...");
        QTest::newRow("inside frame") << int(psInsideFrame) << QStringLiteral("#");
    }
    void dashesCountPixels()
    {
        QFETCH(int, style);
        QFETCH(QString, pattern);
        TDashCounter dashes{TPenStyle(style)};
        QString got;
        // Three periods confirm that the sequence starts at the pattern's beginning and repeats
        // without drift.
        for (int i = 0; i < 3 * pattern.size(); ++i)
            got += dashes.Next() ? QLatin1Char('#') : QLatin1Char('.');
        QCOMPARE(got, pattern.repeated(3));
    }
};

VORN_TEST(TestThinRaster)
#include "tst_ThinRaster.moc"
