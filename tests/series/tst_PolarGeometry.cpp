#include "series/PolarGeometry.h"
#include "tests/support/TestMain.h"

#include <QPoint>
#include <QTest>

#include <cmath>
#include <limits>

class TestPolarGeometry : public QObject {
    Q_OBJECT
private slots:
    void rounding_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<int>("expected");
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
        QCOMPARE(CartesianToPolar({0, -5}).Angle, -90.0);
        QCOMPARE(CartesianToPolar({-5, 0}).Angle, 180.0);
        QCOMPARE(CartesianToPolar({0, 0}).Angle, 0.0);
        QCOMPARE(CartesianToPolar(PolarToCartesian({10, 270})).Angle, -90.0);
        const TPoint end = PolarToScreenPoint(TPoint(200, 150), 100, 45);
        QCOMPARE(QPoint(end.X, end.Y), QPoint(271, 79));
    }

    // Series points on a disc of radius 100 around (200, 150); `beyond`: the
    // point lies outside the disc and is cut off when drawn.
    void levelToScreen_data()
    {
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
        QTest::newRow("below min at the centre") << -40 << 10 << 90.0 << -50.0 << QPoint(200, 150) << false;
        QTest::newRow("reversed centre") << 10 << -40 << 77.0 << 10.0 << QPoint(200, 150) << false;
        QTest::newRow("reversed edge") << 10 << -40 << 270.0 << -40.0 << QPoint(100, 150) << false;
        QTest::newRow("reversed, past min at the centre") << 10 << -40 << 90.0 << 20.0 << QPoint(200, 150) << false;
        QTest::newRow("reversed, past max") << 10 << -40 << 90.0 << -50.0 << QPoint(320, 150) << true;
        QTest::newRow("zero range") << 5 << 5 << 90.0 << 20.0 << QPoint(200, 150) << false;
        QTest::newRow("NaN angle") << -40 << 10 << nan << 10.0 << QPoint(200, 150) << false;
        QTest::newRow("infinite angle") << -40 << 10 << inf << 10.0 << QPoint(200, 150) << false;
        QTest::newRow("-infinite angle") << -40 << 10 << -inf << 0.0 << QPoint(200, 150) << false;
        QTest::newRow("NaN level") << -40 << 10 << 90.0 << nan << QPoint(200, 150) << false;
        QTest::newRow("infinite level") << -40 << 10 << 90.0 << inf << QPoint(200, 150) << false;
        QTest::newRow("level too far to scale") << -40 << 10 << 90.0 << 1e308 << QPoint(200, 150) << false;
    }
    void levelToScreen()
    {
        QFETCH(int, min);
        QFETCH(int, max);
        QFETCH(double, angle);
        QFETCH(double, level);
        QFETCH(QPoint, point);
        const TLevelScale scale(min, max, 100, TPoint(200, 150));
        const TPoint p = scale.ToScreen(angle, level);
        QCOMPARE(QPoint(p.X, p.Y), point);
        const TScreenPointF f = scale.ToScreenF(angle, level);
        QCOMPARE(QPoint(RoundHalfEven(f.X), RoundHalfEven(f.Y)), point);
        QTEST(scale.Beyond(angle, level), "beyond");
    }

    // The part of a segment inside the circle of radius 10 around (0, 0).
    void clipToDisc_data()
    {
        QTest::addColumn<QPointF>("a");
        QTest::addColumn<QPointF>("b");
        QTest::addColumn<bool>("crosses");
        QTest::addColumn<QPointF>("from");
        QTest::addColumn<QPointF>("to");
        QTest::newRow("inside") << QPointF(-3, 2) << QPointF(4, 5) << true << QPointF(-3, 2) << QPointF(4, 5);
        QTest::newRow("leaving") << QPointF(0, 0) << QPointF(30, 0) << true << QPointF(0, 0) << QPointF(10, 0);
        QTest::newRow("entering") << QPointF(0, -1e9) << QPointF(0, 5) << true << QPointF(0, -10) << QPointF(0, 5);
        QTest::newRow("through") << QPointF(-20, 6) << QPointF(20, 6) << true << QPointF(-8, 6) << QPointF(8, 6);
        QTest::newRow("passing by") << QPointF(-20, 11) << QPointF(20, 11) << false << QPointF() << QPointF();
        QTest::newRow("stopping short") << QPointF(30, 0) << QPointF(11, 0) << false << QPointF() << QPointF();
        QTest::newRow("no length") << QPointF(20, 0) << QPointF(20, 0) << false << QPointF() << QPointF();
    }
    void clipToDisc()
    {
        QFETCH(QPointF, a);
        QFETCH(QPointF, b);
        TScreenPointF from, to;
        const bool crosses = ClipToDisc({a.x(), a.y()}, {b.x(), b.y()}, {0, 0}, 10, from, to);
        QTEST(crosses, "crosses");
        if (!crosses)
            return;
        QTEST(QPointF(from.X, from.Y), "from");
        QTEST(QPointF(to.X, to.Y), "to");
    }

    void screenToLevel_data()
    {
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
