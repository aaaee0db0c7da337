/*
 * Checks LevelAnglesToScreen, the batch conversion, against TLevelScale::ToScreen, which converts
 * one point at a time. Each test runs once for every vector set that ForEveryVectorSet selects.
 * The points include dense sweeps, points that land exactly on half pixels, non-finite and huge
 * values, random points, and every short length and start offset.
 */
#include "chart/ScreenPoints.h"
#include "tests/support/TestMain.h"
#include "tests/support/VectorSets.h"

#include <QTest>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

// This declaration lets TScreenScale be a column in the data table and be read with QFETCH.
Q_DECLARE_METATYPE(TScreenScale)

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Every point checked against the one-point conversion, on the current
// vector set.
void compareOnCurrentSet(const TScreenScale &scale, const std::vector<TAngleLevel> &points)
{
    // The buffer holds one extra point, prefilled with (-7, -7), so that a write past n shows up
    // as a changed last entry.
    std::vector<TPoint> got(points.size() + 1, TPoint(-7, -7));
    LevelAnglesToScreen(scale, points.data(), points.size(), got.data());
    QCOMPARE(got.back(), TPoint(-7, -7)); // nothing past n
    // The reference conversion is built from the same min, max, radius and centre as the batch
    // one.
    const TLevelScale exact(scale.RadiusMin, scale.RadiusMax, scale.Radius, scale.Center);
    for (size_t i = 0; i < points.size(); ++i) {
        const TPoint want = exact.ToScreen(points[i].Angle, points[i].Level);
        if (got[i] != want)
            QFAIL(qPrintable(QStringLiteral("%8: point %1 (%2, %3): (%4, %5), expected (%6, %7)")
                                 .arg(i).arg(points[i].Angle).arg(points[i].Level)
                                 .arg(got[i].X).arg(got[i].Y).arg(want.X).arg(want.Y)
                                 .arg(QLatin1String(VectorSetName(VectorSet())))));
    }
}

void compareWithOnePointConversion(const TScreenScale &scale, const std::vector<TAngleLevel> &points)
{
    // Runs the comparison once under each vector set. A failure message names the set that was
    // active.
    ForEveryVectorSet([&](TVectorSet) { compareOnCurrentSet(scale, points); });
}

} // namespace

class TestScreenPoints : public QObject {
    Q_OBJECT
private slots:
    void sameAsOnePointConversion_data()
    {
        QTest::addColumn<TScreenScale>("scale");
        QTest::newRow("document grid") << TScreenScale{-40, 10, 231, TPoint(400, 300)};
        QTest::newRow("0 .. 100, small disc") << TScreenScale{0, 100, 100, TPoint(200, 150)};
        QTest::newRow("reversed range") << TScreenScale{10, -40, 180, TPoint(321, 217)};
        QTest::newRow("zero range") << TScreenScale{5, 5, 100, TPoint(50, 60)};
        QTest::newRow("collapsed disc") << TScreenScale{-40, 10, 0, TPoint(50, 60)};
        // The centre lies far off screen, so the pixel coordinates are large.
        QTest::newRow("far centre") << TScreenScale{-40, 10, 231, TPoint(99999990, -99999990)};
    }
    void sameAsOnePointConversion()
    {
        QFETCH(TScreenScale, scale);
        std::vector<TAngleLevel> points;
        // A dense sweep, as measurements give.
        for (int i = 0; i < 15000; ++i) {
            const double a = -180.0 + 360.0 * i / 15000;
            // 0.0174533 converts degrees to radians. The sin term adds a ripple from one point to
            // the next.
            points.push_back({a, -20 + 15 * std::cos(a * 0.0174533 * 3) + std::sin(i * 0.1)});
        }
        // Whole degrees and levels: on the axes sine and cosine are exact, so
        // pixels land on halves.
        for (int a = -720; a <= 720; a += 15)
            for (double level : {-40.0, -39.5, -15.0, 0.0, 0.5, 10.0, 10.25})
                points.push_back({double(a), level});
        // Beyond what the vectors take, and not finite.
        for (const TAngleLevel p : {TAngleLevel{kNaN, 0}, TAngleLevel{0, kNaN}, TAngleLevel{kInf, 0},
                                    TAngleLevel{0, kInf}, TAngleLevel{0, -kInf}, TAngleLevel{1e300, 0},
                                    TAngleLevel{3e8, -10}, TAngleLevel{45, 1e7}, TAngleLevel{45, -1e12},
                                    TAngleLevel{-0.0, -0.0}, TAngleLevel{1e-310, 1e-310}})
            points.push_back(p);
        // A fixed seed gives the same random points on every run.
        std::mt19937_64 random(7);
        std::uniform_real_distribution<double> angle(-400, 400), level(-60, 30);
        for (int i = 0; i < 20000; ++i)
            points.push_back({angle(random), level(random)});
        compareWithOnePointConversion(scale, points);
    }

    void everyLengthAndOffset()
    {
        // The tail after the last group of eight, and points that are not
        // aligned in memory the way the vectors load them.
        const TScreenScale scale{-40, 10, 231, TPoint(400, 300)};
        std::vector<TAngleLevel> all;
        for (int i = 0; i < 40; ++i)
            all.push_back({i * 9.5, -40.0 + i * 1.25});
        for (size_t from = 0; from < 3; ++from)
            for (size_t n = 0; n + from <= 40 && !QTest::currentTestFailed(); ++n)
                compareWithOnePointConversion(
                    scale, std::vector<TAngleLevel>(all.begin() + long(from), all.begin() + long(from + n)));
    }
};

VORN_TEST(TestScreenPoints)
#include "tst_ScreenPoints.moc"
