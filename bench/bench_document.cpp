// Saving and loading a document of 100 series of 15000 points (24 MB), and
// one of the most series a document holds (65,535 of 4 points each), whose
// time must grow with the number of series, not with its square.
#include "chart/PolarGraph.h"
#include "document/U_VrkPlik.h"

#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace {

constexpr int Series = 100;
constexpr int Points = 15000;

void fill(TPolarGraph &chart)
{
    std::vector<TAngleLevel> pts(Points);
    for (int s = 0; s < Series; ++s) {
        for (int i = 0; i < Points; ++i)
            pts[i] = {-180.0 + 360.0 * i / Points, -20 + 10 * std::sin(i * 0.01 * (s + 1))};
        TSeries *ser = chart.Series(s);
        ser->Name = QStringLiteral("Pomiar %1").arg(s);
        ser->SetPoints(pts.data(), Points);
    }
}

void BM_Save(benchmark::State &state)
{
    QTemporaryDir dir;
    TPolarGraph chart;
    fill(chart);
    TVrkFile file(&chart, dir.filePath(QStringLiteral("bench.Vrk")));
    file.SetTitle(QStringLiteral("Kolumna"));
    for (auto _ : state)
        file.Save();
    state.SetBytesProcessed(state.iterations() * (332 + Series * (58 + 16LL * Points)));
}
BENCHMARK(BM_Save)->Unit(benchmark::kMillisecond);

void BM_Load(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bench.Vrk"));
    {
        TPolarGraph chart;
        fill(chart);
        TVrkFile(&chart, path).Save();
    }
    TPolarGraph chart;
    TVrkFile file(&chart, path);
    for (auto _ : state)
        file.Load();  // each load replaces the points of the same 100 series
    state.SetBytesProcessed(state.iterations() * (332 + Series * (58 + 16LL * Points)));
}
BENCHMARK(BM_Load)->Unit(benchmark::kMillisecond);

// A save and the load that opens it again; the peer writes, syncs, renames
// and reads back the same bytes.
void BM_SaveAndLoad(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bench.Vrk"));
    TPolarGraph chart;
    fill(chart);
    TVrkFile file(&chart, path);
    TPolarGraph opened;
    TVrkFile reader(&opened, path);
    for (auto _ : state) {
        file.Save();
        reader.Load();
    }
    state.SetBytesProcessed(state.iterations() * 2 * (332 + Series * (58 + 16LL * Points)));
}
BENCHMARK(BM_SaveAndLoad)->Unit(benchmark::kMillisecond);

constexpr int ManySeries = 65535;
constexpr int FewPoints = 4;

void fillMany(TPolarGraph &chart)
{
    const TAngleLevel pts[FewPoints] = {{0, -1}, {90, -2}, {180, -3}, {270, -4}};
    for (int s = 0; s < ManySeries; ++s)
        chart.Series(s)->SetPoints(pts, FewPoints);
}

void BM_SaveManySeries(benchmark::State &state)
{
    QTemporaryDir dir;
    TPolarGraph chart;
    fillMany(chart);
    TVrkFile file(&chart, dir.filePath(QStringLiteral("many.Vrk")));
    for (auto _ : state)
        file.Save();
    state.SetItemsProcessed(state.iterations() * ManySeries);
}
BENCHMARK(BM_SaveManySeries)->Unit(benchmark::kMillisecond);

void BM_LoadManySeries(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("many.Vrk"));
    {
        TPolarGraph chart;
        fillMany(chart);
        TVrkFile(&chart, path).Save();
    }
    for (auto _ : state) {
        TPolarGraph chart; // a new document window each time: every series is created
        TVrkFile file(&chart, path);
        file.Load();
    }
    state.SetItemsProcessed(state.iterations() * ManySeries);
}
BENCHMARK(BM_LoadManySeries)->Unit(benchmark::kMillisecond);

} // namespace
