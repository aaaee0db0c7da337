// The directivity computation of a 10-minute recording at 48000 Hz (112500
// blocks of 512 bytes), as the measurement dialog runs it: read from the
// file, one level per block, the window events handled and the progress
// passed on as the dialog has them ("pumped"), and without either. The peer,
// peers/bench_measurement.py, reduces the same file with numpy; it is run
// once here too, and "x_numpy" is its time over ours.
#include "measurement/U_Kierunkowosc.h"

#include <QFile>
#include <QProcess>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <cstdint>
#include <vector>

namespace {

constexpr int kRate = 48000;
constexpr int kBlocks = 10 * 60 * kRate * 2 / 512;
constexpr int kBlockBytes = 512;
// The peer reads the same file.
const char *const kRecordingPath = "/tmp/vorn_bench_measurement.raw";

// A 1 kHz sine whose level follows a slow lobe pattern, with a little
// deterministic noise and a DC offset, so that mean, spread and reference
// all vary from block to block.
void writeRecording()
{
    const int n = kBlocks * kBlockBytes / 2;
    std::vector<std::int16_t> samples(static_cast<std::size_t>(n));
    std::uint32_t lcg = 12345;
    for (int i = 0; i < n; ++i) {
        const double t = double(i) / kRate;
        const double envelope = 0.05 + 0.9 * std::fabs(std::cos(3.14159265358979 * double(i) / n * 2));
        lcg = lcg * 1664525u + 1013904223u;
        const double noise = double(int(lcg >> 16) - 32768) / 32768.0 * 50.0;
        samples[std::size_t(i)] =
            std::int16_t(std::lround(30000.0 * envelope * std::sin(2 * 3.14159265358979 * 1000 * t) + noise + 40));
    }
    QFile f(QString::fromLatin1(kRecordingPath));
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        f.write(reinterpret_cast<const char *>(samples.data()), qint64(samples.size() * 2)) !=
            qint64(samples.size() * 2))
        qFatal("cannot write %s", kRecordingPath);
}

// Seconds per run of the numpy peer on the same file, run once per process;
// 0 when no Python with numpy is there.
double peerSeconds()
{
    static const double seconds = [] {
        for (const char *python : {"python3", "/usr/bin/python3"}) {
            QProcess p;
            p.start(QString::fromLatin1(python),
                    {QStringLiteral(VORN_BENCH_PEERS "/bench_measurement.py"), QString::fromLatin1(kRecordingPath)});
            if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
                continue;
            // The first line is the one with the pumped progress; numpy has none.
            const QList<QByteArray> words = p.readAllStandardOutput().split('\n').value(0).simplified().split(' ');
            if (words.size() == 2 && words[0].startsWith("BM_Directivity/"))
                return words[1].toDouble();
        }
        return 0.0;
    }();
    return seconds;
}

void BM_Directivity(benchmark::State &state)
{
    writeRecording();
    const double peer = peerSeconds();
    bool cancelled = false;
    int shown = 100;
    const bool pumped = state.range(0) != 0;
    const TDirectivityProgress progress =
        pumped ? PumpingProgress([&shown](int position) { shown = position; }) : nullptr;
    const auto begin = std::chrono::steady_clock::now();
    for (auto _ : state) {
        const TDirectivity d =
            ComputeDirectivity(QString::fromLatin1(kRecordingPath), kBlockBytes, 0, 360, &cancelled, progress);
        benchmark::DoNotOptimize(d.Levels.data());
        if (d.Levels.size() != std::size_t(kBlocks) || shown != 100)
            state.SkipWithError("wrong number of levels");
    }
    const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - begin;
    state.counters["blocks/s"] =
        benchmark::Counter(double(state.iterations()) * kBlocks, benchmark::Counter::kIsRate);
    if (peer > 0) {
        // Peer time over ours, measured in this run: above 1 we are faster.
        state.counters["numpy_ms"] = peer * 1e3;
        state.counters["x_numpy"] = peer * double(state.iterations()) / spent.count();
    }
}

// The reduction alone, on samples in memory.
void BM_BlockLevels(benchmark::State &state)
{
    writeRecording();
    QFile f(QString::fromLatin1(kRecordingPath));
    if (!f.open(QIODevice::ReadOnly))
        qFatal("cannot read %s", kRecordingPath);
    const QByteArray bytes = f.readAll();
    std::vector<std::int16_t> samples(static_cast<std::size_t>(bytes.size() / 2));
    std::memcpy(samples.data(), bytes.constData(), samples.size() * 2);
    for (auto _ : state) {
        const std::vector<double> levels = BlockLevels(samples.data(), samples.size(), kBlockBytes / 2);
        benchmark::DoNotOptimize(levels.data());
    }
    state.counters["samples/s"] =
        benchmark::Counter(double(state.iterations()) * double(samples.size()), benchmark::Counter::kIsRate);
}

} // namespace

BENCHMARK(BM_Directivity)->ArgName("pumped")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BlockLevels)->Unit(benchmark::kMillisecond);
