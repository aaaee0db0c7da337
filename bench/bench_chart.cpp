// Regenerating a chart's image, and a paint that only copies it.
#include "chart/PolarGraph.h"
#include "chart/ScreenPoints.h"

#include <QPainter>
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace {

// Lays out an 800 by 600 chart with angle lines every 10 degrees (main lines every 30) and levels
// from -40 to 10. Each of `series` series gets `points` points, with angles from -180 up to 180 -
// 360/points; 15000 points give a step of 0.024 degrees.
void fill(TPolarGraph &chart, int series, int points)
{
    chart.resize(800, 600);
    chart.Grid().SetAngleStep(10);
    chart.Grid().SetAngleMainStep(30);
    chart.Grid().SetRadiusStep(2);
    chart.Grid().SetRadiusMainStep(10);
    chart.Grid().SetRadiusMax(10);
    chart.Grid().SetRadiusMin(-40);
    chart.SetDrawLegend(true);
    std::vector<TAngleLevel> pts(points);
    for (int s = 0; s < series; ++s) {
        for (int i = 0; i < points; ++i) {
            const double a = -180.0 + 360.0 * i / points;
            // 0.0174533 turns degrees into radians. The level swings by 15 about -20, plus a
            // ripple of 1, so it stays between -36 and -4, inside the grid's range.
            pts[i] = {a, -20 + 15 * std::cos(a * 0.0174533 * (s + 1)) + std::sin(i * 0.1)};
        }
        TSeries *ser = chart.Series(s);
        ser->SetColor(RGBColor(25 * s, 255 - 25 * s, 128));
        ser->SetPoints(pts.data(), points);
    }
}

void BM_Regenerate(benchmark::State &state)
{
    TPolarGraph chart;
    fill(chart, 10, 15000);
    for (auto _ : state) {
        // Marked dirty before each Paint, so every iteration rebuilds the image instead of reusing
        // it.
        chart.Dirty = true;
        chart.Paint();
        benchmark::DoNotOptimize(chart.Bitmap().image().constBits());
    }
}
BENCHMARK(BM_Regenerate)->Unit(benchmark::kMillisecond);

// The point-to-screen conversion of those 10 series alone.
void BM_ScreenPoints(benchmark::State &state)
{
    TPolarGraph chart;
    fill(chart, 10, 15000);
    // Painted once before Radius and Center are read to build the scale.
    chart.Paint();
    const TScreenScale scale{chart.Grid().RadiusMin(), chart.Grid().RadiusMax(), chart.Radius,
                             chart.Center};
    // 15000 entries, the size of each series, so every conversion fits.
    std::vector<TPoint> out(15000);
    for (auto _ : state) {
        for (const TSeries *s = chart.SeriesHead(); s; s = s->Next)
            LevelAnglesToScreen(scale, s->Points().data(), s->Points().size(), out.data());
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_ScreenPoints)->Unit(benchmark::kMicrosecond);

void BM_PaintCopiesImage(benchmark::State &state)
{
    TPolarGraph chart;
    fill(chart, 10, 15000);
    chart.Paint();
    QImage screen(800, 600, QImage::Format_RGB32);
    for (auto _ : state) {
        // A new painter each iteration, so its setup is timed along with the copy.
        QPainter p(&screen);
        p.drawImage(QPoint(0, 0), chart.Bitmap().image());
    }
}
BENCHMARK(BM_PaintCopiesImage)->Unit(benchmark::kMicrosecond);

} // namespace
