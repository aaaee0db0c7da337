// Reading and committing a settings file of 40,000 values: every value is
// looked up by name while the file is read, so the time must grow with the
// file, not with its square.
#include "platform/settings/SettingsStore.h"

#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

QString makeFile(QTemporaryDir &dir, int values)
{
    const QString path = dir.filePath(QStringLiteral("Talvik.conf"));
    QByteArray text = "[SOFTWARE\\Brenholt\\Talvik\\1.0\\Options]\n";
    for (int i = 0; i < values; ++i)
        text += "\"Value" + QByteArray::number(i) + "\"=string:\"/home/u/pomiary/" + QByteArray::number(i) + "\"\n";
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(text);
    return path;
}

void BM_ReadSettings(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString path = makeFile(dir, int(state.range(0)));
    for (auto _ : state) {
        SettingsStore store(path);
        benchmark::DoNotOptimize(store.skippedLines());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ReadSettings)->Arg(4000)->Arg(40000)->Unit(benchmark::kMillisecond);

void BM_CommitSettings(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString path = makeFile(dir, int(state.range(0)));
    int n = 0;
    for (auto _ : state) {
        SettingsStore store(path);
        store.root().openKey(QStringLiteral("SOFTWARE\\Brenholt\\Talvik\\1.0\\Options"))
            .writeInteger(QStringLiteral("Value0"), ++n);
        store.commit();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_CommitSettings)->Arg(40000)->Unit(benchmark::kMillisecond);

} // namespace
