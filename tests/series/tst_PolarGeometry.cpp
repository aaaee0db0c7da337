/*
 * Checks the polar chart geometry: conversions between screen, chart-plane and polar coordinates,
 * half-even rounding, and the mapping of (angle, level) points onto a disc by TLevelScale and
 * TLevelRange. It also covers clipping segments to the unit circle, splitting a polyline into
 * stretches inside the outer circle, and reading a level back from a screen point. The chart plane
 * puts x towards the top of the screen and y to the right, so angles run clockwise from the top. A
 * level range maps its first bound to the centre and its second to the outer circle, in either
 * order. Levels past the first bound, and any non-finite input, land on the centre.
 */
#include "series/PolarGeometry.h"
#include "series/Series.h"
#include "tests/support/TestMain.h"

#include <QPoint>
#include <QTest>

#include <cmath>
#include <limits>

namespace {

// A point of the chart plane to 12 places, so that exact cuts compare
// equal whatever the last bits.
QPointF rounded(TCartesian c)
{
    // Adding 0.0 turns a negative zero into positive zero, so a cut at -0.0 prints and compares
    // like 0.
    const auto r = [](double v) { return std::round(v * 1e12) / 1e12 + 0.0; };
    return QPointF(r(c.x), r(c.y));
}

} // namespace

class TestPolarGeometry : public QObject {
    Q_OBJECT
private slots:
    void rounding_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<int>("expected");
        // Ties go to the even neighbour for negative values too, and NaN comes out as 0.
        QTest::newRow("2.5") << 2.5 << 2;
        QTest::newRow("3.5") << 3.5 << 4;
        QTest::newRow("-2.5") << -2.5 << -2;
        QTest::newRow("-3.5") << -3.5 << -4;
        QTest::newRow("2.4999") << 2.4999 << 2;
        QTest::newRow("NaN") << std::nan("") << 0;
    }
    void rounding()
    {
        QFETCH(double, value);
        QFETCH(int, expected);
        QCOMPARE(RoundHalfEven(value), expected);
    }

    void conversions()
    {
        const TPoint centre(200, 150);
        // A screen point 60 pixels right of the centre lies on the plane's y axis, so its polar
        // angle is 90 degrees.
        const TCartesian c = ScreenToCartesian(centre, {260, 150});
        QCOMPARE(c.x, 0.0);
        QCOMPARE(c.y, 60.0);
        const TPolarCoord p = CartesianToPolar(c);
        QCOMPARE(p.Radius, 60.0);
        QCOMPARE(p.Angle, 90.0);
        // Round trip and the full arctangent.
        const TScreenPointF back = CartesianToScreen(centre, c);
        QCOMPARE(back.X, 260.0);
        QCOMPARE(back.Y, 150.0);
        // Angles come from the two-argument arctangent in degrees, within (-180, 180]. Straight
        // down the screen is 180, left is -90, the origin gives 0, and 270 comes back as -90.
        QCOMPARE(CartesianToPolar({0, -5}).Angle, -90.0);
        QCOMPARE(CartesianToPolar({-5, 0}).Angle, 180.0);
        QCOMPARE(CartesianToPolar({0, 0}).Angle, 0.0);
        QCOMPARE(CartesianToPolar(PolarToCartesian({10, 270})).Angle, -90.0);
        // At 45 degrees and radius 100 the point is 70.71 pixels right and up, giving (270.71,
        // 79.29), which rounds to (271, 79).
        const TPoint end = PolarToScreenPoint(TPoint(200, 150), 100, 45);
        QCOMPARE(QPoint(end.X, end.Y), QPoint(271, 79));
    }

    // Series points on a disc of radius 100 around (200, 150); `beyond`: the
    // point lies outside the disc and is cut off when drawn.
    void levelToScreen_data()
    {
        // Worked example for the bottom row: level 0 is 40 of the 50 units from -40 to 10, so 80
        // pixels, and angle 180 points down, giving (200, 230). Level 20 is 60 units, or 120
        // pixels, which is past the 100-pixel circle.
        const double inf = std::numeric_limits<double>::infinity();
        const double nan = std::numeric_limits<double>::quiet_NaN();
        QTest::addColumn<int>("min");
        QTest::addColumn<int>("max");
        QTest::addColumn<double>("angle");
        QTest::addColumn<double>("level");
        QTest::addColumn<QPoint>("point");
        QTest::addColumn<bool>("beyond");
        QTest::newRow("top") << -40 << 10 << 0.0 << 10.0 << QPoint(200, 50) << false;
        QTest::newRow("bottom") << -40 << 10 << 180.0 << 0.0 << QPoint(200, 230) << false;
        QTest::newRow("centre") << -40 << 10 << 123.0 << -40.0 << QPoint(200, 150) << false;
        QTest::newRow("beyond max") << -40 << 10 << 90.0 << 20.0 << QPoint(320, 150) << true;
        // A level below the minimum is drawn at the centre, not mirrored through it, and does not
        // count as beyond.
        QTest::newRow("below min at the centre") << -40 << 10 << 90.0 << -50.0 << QPoint(200, 150) << false;
        // In a reversed range 10 sits at the centre and -40 on the circle. Levels past 10 collapse
        // to the centre, and levels past -40 lie beyond.
        QTest::newRow("reversed centre") << 10 << -40 << 77.0 << 10.0 << QPoint(200, 150) << false;
        QTest::newRow("reversed edge") << 10 << -40 << 270.0 << -40.0 << QPoint(100, 150) << false;
        QTest::newRow("reversed, past min at the centre") << 10 << -40 << 90.0 << 20.0 << QPoint(200, 150) << false;
        QTest::newRow("reversed, past max") << 10 << -40 << 90.0 << -50.0 << QPoint(320, 150) << true;
        // A range of zero width puts every level at the centre.
        QTest::newRow("zero range") << 5 << 5 << 90.0 << 20.0 << QPoint(200, 150) << false;
        // NaN or infinite angles and levels place the point at the centre, and such a point is
        // never beyond.
        QTest::newRow("NaN angle") << -40 << 10 << nan << 10.0 << QPoint(200, 150) << false;
        QTest::newRow("infinite angle") << -40 << 10 << inf << 10.0 << QPoint(200, 150) << false;
        QTest::newRow("-infinite angle") << -40 << 10 << -inf << 0.0 << QPoint(200, 150) << false;
        QTest::newRow("NaN level") << -40 << 10 << 90.0 << nan << QPoint(200, 150) << false;
        QTest::newRow("infinite level") << -40 << 10 << 90.0 << inf << QPoint(200, 150) << false;
        // No pixel can hold it, but it lies beyond the circle all the same.
        QTest::newRow("level too far to scale") << -40 << 10 << 90.0 << 1e308 << QPoint(200, 150) << true;
    }
    void levelToScreen()
    {
        QFETCH(int, min);
        QFETCH(int, max);
        QFETCH(double, angle);
        QFETCH(double, level);
        QFETCH(QPoint, point);
        // Every row uses the same disc: radius 100 around (200, 150).
        const TLevelScale scale(min, max, 100, TPoint(200, 150));
        const TPoint p = scale.ToScreen(angle, level);
        QCOMPARE(QPoint(p.X, p.Y), point);
        const TScreenPointF f = scale.ToScreenF(angle, level);
        // The fractional point, rounded half-even, must land on the same pixel that ToScreen
        // gives.
        QCOMPARE(QPoint(RoundHalfEven(f.X), RoundHalfEven(f.Y)), point);
        const TLevelRange range(min, max);
        // Beyond is asked of the range alone, with no radius or centre. The placement check below
        // runs only for points that are drawn.
        QTEST(range.Beyond(angle, level), "beyond");
        // The place in radii of the outer circle is the same point.
        if (!range.Beyond(angle, level)) {
            // Place gives the position in radii of the outer circle, and scaling it by 100 around
            // the centre must reproduce ToScreen.
            const TPoint placed = PlaneToScreenPoint(TPoint(200, 150), 100, range.Place(angle, level));
            QCOMPARE(QPoint(placed.X, placed.Y), point);
        }
    }

    // The part of a segment inside the unit circle.
    void segmentInsideUnitCircle_data()
    {
        // The cut is the part of a→b that has positive length inside or on the unit circle, in a→b
        // order. A tangent touch, a zero-length segment and a segment that only starts on the
        // circle and heads out all report false.
        const double nan = std::numeric_limits<double>::quiet_NaN();
        QTest::addColumn<QPointF>("a");
        QTest::addColumn<QPointF>("b");
        QTest::addColumn<bool>("inside");
        QTest::addColumn<QPointF>("from");
        QTest::addColumn<QPointF>("to");
        QTest::newRow("inside") << QPointF(-0.3, 0.2) << QPointF(0.4, 0.5) << true << QPointF(-0.3, 0.2) << QPointF(0.4, 0.5);
        QTest::newRow("outside") << QPointF(2, 3) << QPointF(3, 2) << false << QPointF() << QPointF();
        QTest::newRow("leaving") << QPointF(0, 0) << QPointF(3, 0) << true << QPointF(0, 0) << QPointF(1, 0);
        // An endpoint 1e300 away, whose square overflows a double, must still give the exact entry
        // at (0, -1).
        QTest::newRow("entering from far away") << QPointF(0, -1e300) << QPointF(0, 0.5) << true << QPointF(0, -1) << QPointF(0, 0.5);
        // The line y = 0.6 meets the circle where x² = 1 - 0.36, so at x = ±0.8.
        QTest::newRow("crossing twice") << QPointF(-2, 0.6) << QPointF(2, 0.6) << true << QPointF(-0.8, 0.6) << QPointF(0.8, 0.6);
        // The segment follows the 3-4-5 direction through the origin, so it cuts the circle at
        // ±(0.6, 0.8).
        QTest::newRow("through the centre") << QPointF(-3, -4) << QPointF(3, 4) << true << QPointF(-0.6, -0.8) << QPointF(0.6, 0.8);
        QTest::newRow("tangent") << QPointF(1, -1) << QPointF(1, 1) << false << QPointF() << QPointF();
        QTest::newRow("stopping short") << QPointF(3, 0) << QPointF(1.1, 0) << false << QPointF() << QPointF();
        QTest::newRow("chord between points on the circle") << QPointF(1, 0) << QPointF(0, 1) << true << QPointF(1, 0) << QPointF(0, 1);
        QTest::newRow("from the circle outwards") << QPointF(0, 1) << QPointF(0, 2) << false << QPointF() << QPointF();
        QTest::newRow("from the circle inwards") << QPointF(0, 1) << QPointF(0, 0.5) << true << QPointF(0, 1) << QPointF(0, 0.5);
        QTest::newRow("no length inside") << QPointF(0.5, 0) << QPointF(0.5, 0) << false << QPointF() << QPointF();
        QTest::newRow("no length beyond") << QPointF(2, 0) << QPointF(2, 0) << false << QPointF() << QPointF();
        QTest::newRow("not a number") << QPointF(nan, 0) << QPointF(0, 0) << false << QPointF() << QPointF();
    }
    void segmentInsideUnitCircle()
    {
        QFETCH(QPointF, a);
        QFETCH(QPointF, b);
        QFETCH(bool, inside);
        QFETCH(QPointF, from);
        QFETCH(QPointF, to);
        TCartesian gotFrom, gotTo;
        QCOMPARE(SegmentInsideUnitCircle({a.x(), a.y()}, {b.x(), b.y()}, gotFrom, gotTo), inside);
        // The from and to outputs are not checked when nothing lies inside.
        if (!inside)
            return;
        QCOMPARE(rounded(gotFrom), from);
        QCOMPARE(rounded(gotTo), to);
    }

    // The stretches of a line inside the outer circle of -40 .. 10 (or the
    // range given), written "first-last", with "<" where the line comes in
    // across the circle and ">" where it goes out; `cuts` are those places
    // in the chart plane (x to the top, y to the right), in order.
    void insideStretches_data()
    {
        // First and Last form a half-open range of point indexes drawn inside. For example, "0-3"
        // covers points 0, 1 and 2, and "<2-2>" is a segment between points 1 and 2 that crosses
        // the whole disc with no point of its own inside. On -40..10, level 20 lies 1.2 radii out.
        const double nan = std::numeric_limits<double>::quiet_NaN();
        const double inf = std::numeric_limits<double>::infinity();
        using Points = QList<QPointF>; // angle, level
        QTest::addColumn<int>("min");
        QTest::addColumn<int>("max");
        QTest::addColumn<Points>("points");
        QTest::addColumn<QString>("stretches");
        QTest::addColumn<Points>("cuts");
        QTest::newRow("inside") << -40 << 10 << Points{{0, 0}, {90, -20}, {180, 5}} << "0-3" << Points{};
        QTest::newRow("outside") << -40 << 10 << Points{{0, 20}, {1, 20}, {2, 30}} << "" << Points{};
        QTest::newRow("crossing out") << -40 << 10 << Points{{0, -40}, {0, -15}, {0, 35}} << "0-2>" << Points{{1, 0}};
        QTest::newRow("crossing in") << -40 << 10 << Points{{90, 20}, {90, 0}} << "<1-2" << Points{{0, 1}};
        // Points 1 and 2 stand 1.2 radii out at the top and bottom, so the segment between them
        // passes through the centre. It yields an empty stretch entering at (1, 0) and leaving at
        // (-1, 0).
        QTest::newRow("out and back") << -40 << 10 << Points{{0, 0}, {0, 20}, {180, 20}, {180, 0}}
                                      << "0-1> <2-2> <3-4" << Points{{1, 0}, {1, 0}, {-1, 0}, {-1, 0}};
        // Two points 1.6 radii out at -60 and 60 degrees: their chord runs
        // through the disc at x = 0.8.
        QTest::newRow("crossing twice") << -40 << 10 << Points{{-60, 40}, {60, 40}} << "<1-1>" << Points{{0.8, -0.6}, {0.8, 0.6}};
        // At ±30 degrees and 1.6 radii out, the chord sits at x = 1.6·cos 30 ≈ 1.39, outside the
        // disc, so nothing is drawn.
        QTest::newRow("passing by") << -40 << 10 << Points{{-30, 40}, {30, 40}} << "" << Points{};
        // Points exactly on the circle count as inside and bring no cuts.
        QTest::newRow("on the circle") << -40 << 10 << Points{{0, 10}, {90, 10}, {180, 10}} << "0-3" << Points{};
        // A segment from the circle outwards has no part inside, so the stretch ends after point 0
        // and has no exit cut.
        QTest::newRow("from the circle outwards") << -40 << 10 << Points{{0, 10}, {0, 20}} << "0-1" << Points{};
        // The zero-length segment between the two equal outside points adds no stretch of its own.
        QTest::newRow("repeated point beyond") << -40 << 10 << Points{{0, 0}, {0, 20}, {0, 20}, {0, 0}}
                                               << "0-1> <3-4" << Points{{1, 0}, {1, 0}};
        // A single point gives one stretch holding that point, and no points give no stretches.
        QTest::newRow("single point") << -40 << 10 << Points{{0, 0}} << "0-1" << Points{};
        QTest::newRow("no points") << -40 << 10 << Points{} << "" << Points{};
        // Mirrored across the minimum it would stand 0.4 radii out at 45
        // degrees, and the line would leave elsewhere.
        QTest::newRow("below the minimum at the centre") << -40 << 10 << Points{{45, -60}, {90, 20}} << "0-1>" << Points{{0, 1}};
        // In the reversed range, level 0 lies (10 - 0) / 50 = 0.2 radii out and -50 lies 1.2 out,
        // so the line leaves at (0, 1).
        QTest::newRow("reversed range") << 10 << -40 << Points{{90, 0}, {90, -50}} << "0-1>" << Points{{0, 1}};
        // With a zero range both points sit at the centre, so the line never leaves the disc.
        QTest::newRow("zero range") << 5 << 5 << Points{{0, 0}, {90, 50}} << "0-2" << Points{};
        // Far into a long line, past the first blocks looked at.
        Points longLine(600, QPointF(0, 0));
        longLine << QPointF(0, 20);
        // Under the reversed range, level 20 is past the centre bound and drawn at the centre, so
        // all 601 points are inside.
        QTest::newRow("long line, reversed range") << 10 << -40 << longLine << "0-601" << Points{};
        longLine.last() = QPointF(0, -50);
        // With the last level set to -50 that point stands 1.2 radii out at the top. The stretch
        // then covers points 0..599 and exits at (1, 0).
        QTest::newRow("long line crossing out") << 10 << -40 << longLine << "0-600>" << Points{{1, 0}};
        // Non-finite angles or levels place points at the centre, so all four are inside.
        QTest::newRow("not finite at the centre") << -40 << 10 << Points{{nan, 50}, {inf, 50}, {0, inf}, {0, nan}} << "0-4" << Points{};
    }
    void insideStretches()
    {
        using Points = QList<QPointF>;
        QFETCH(int, min);
        QFETCH(int, max);
        QFETCH(Points, points);
        std::vector<TAngleLevel> in;
        for (const QPointF &p : points)
            in.push_back({p.x(), p.y()});
        std::vector<TInsideStretch> got;
        InsideStretches(TLevelRange(min, max), in.data(), in.size(), got);
        QStringList stretches;
        Points cuts;
        for (const TInsideStretch &s : got) {
            // Each stretch is rendered in the table's notation, and the entry and exit cuts are
            // collected in order.
            stretches << QStringLiteral("%1%2-%3%4").arg(s.Enters ? "<" : "").arg(s.First).arg(s.Last).arg(s.Leaves ? ">" : "");
            if (s.Enters)
                cuts << rounded(s.Entry);
            if (s.Leaves)
                cuts << rounded(s.Exit);
        }
        QTEST(stretches.join(' '), "stretches");
        QTEST(cuts, "cuts");
    }

    void screenToLevel_data()
    {
        // ToLevelAngle returns the level in Radius and the angle in Angle. For example, 50 pixels
        // right of the centre is half the radius, so -40 + 0.5 × 50 = -15 at 90 degrees; the
        // reversed range gives 10 - 25, the same -15.
        QTest::addColumn<int>("min");
        QTest::addColumn<int>("max");
        QTest::addColumn<int>("radius");
        QTest::addColumn<QPoint>("screen");
        QTest::addColumn<double>("level");
        QTest::addColumn<double>("angle");
        QTest::newRow("right") << -40 << 10 << 100 << QPoint(250, 150) << -15.0 << 90.0;
        QTest::newRow("centre") << -40 << 10 << 100 << QPoint(200, 150) << -40.0 << 0.0;
        QTest::newRow("reversed") << 10 << -40 << 100 << QPoint(250, 150) << -15.0 << 90.0;
        QTest::newRow("below") << -40 << 10 << 100 << QPoint(200, 250) << 10.0 << 180.0;
        // A collapsed disc has no scale: the centre's level everywhere.
        QTest::newRow("collapsed disc") << 10 << -40 << 0 << QPoint(250, 150) << 10.0 << 90.0;
    }
    void screenToLevel()
    {
        QFETCH(int, min);
        QFETCH(int, max);
        QFETCH(int, radius);
        QFETCH(QPoint, screen);
        const TPolarCoord p = TLevelScale(min, max, radius, TPoint(200, 150)).ToLevelAngle(screen.x(), screen.y());
        QTEST(p.Radius, "level");
        QTEST(p.Angle, "angle");
    }
};

VORN_TEST(TestPolarGeometry)
#include "tst_PolarGeometry.moc"
