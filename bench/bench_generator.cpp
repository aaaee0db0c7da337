// Synthesis speed of every signal kind at 48000 Hz in buffers of 8192
// samples, filled in one go as the generator window fills its playback
// buffers. "xRealTime" is how many seconds of signal one second of work
// produces (wall clock); playback needs 1, we want 1000 or more. The peer,
// peers/bench_generator.py, computes the same samples with numpy.
#include "signal/Generator.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

namespace {

constexpr int kRate = 48000;
constexpr int kSamples = 8192;

void BM_Generate(benchmark::State &state)
{
    TGenerator g;
    g.SetSignal(TSignalType(state.range(0)));
    g.SetSamplingFrequency(kRate);
    g.SetNumSamples(kSamples);
    g.SetAutoPhase(true);
    std::vector<std::int16_t> buffer(kSamples);
    const auto begin = std::chrono::steady_clock::now();
    for (auto _ : state) {
        g.GenerateBuffer(buffer.data(), buffer.size());
        benchmark::DoNotOptimize(buffer.data());
        benchmark::ClobberMemory();
    }
    const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - begin;
    const double samples = double(state.iterations()) * kSamples;
    state.counters["samples/s"] = benchmark::Counter(samples, benchmark::Counter::kIsRate);
    state.counters["xRealTime"] = samples / kRate / spent.count();
}

// The same through the per-sample OnGenerate event.
void BM_GenerateEvents(benchmark::State &state)
{
    TGenerator g;
    g.SetSignal(TSignalType(state.range(0)));
    g.SetSamplingFrequency(kRate);
    g.SetNumSamples(kSamples);
    g.SetAutoPhase(true);
    std::vector<std::int16_t> buffer(kSamples);
    g.OnGenerate = [&buffer](std::int32_t index, std::int16_t value) { buffer[size_t(index)] = value; };
    for (auto _ : state) {
        g.Generate();
        benchmark::DoNotOptimize(buffer.data());
        benchmark::ClobberMemory();
    }
    state.counters["xRealTime"] = benchmark::Counter(double(state.iterations()) * kSamples / kRate,
                                                     benchmark::Counter::kIsRate);
}

} // namespace

BENCHMARK(BM_Generate)
    ->ArgName("kind")
    ->Arg(int(TSignalType::Sinus))
    ->Arg(int(TSignalType::Cosinus))
    ->Arg(int(TSignalType::Square1))
    ->Arg(int(TSignalType::Square2))
    ->Arg(int(TSignalType::Triangle))
    ->Arg(int(TSignalType::Chirp))
    ->Arg(int(TSignalType::WhiteNoise))
    ->Arg(int(TSignalType::PinkNoise))
    ->Arg(int(TSignalType::MLS))
    ->Arg(int(TSignalType::Impuls));

BENCHMARK(BM_GenerateEvents)->ArgName("kind")->DenseRange(0, int(TSignalType::Impuls));
