// Level meter: ProcessBuffer with its needle redraws for one captured buffer,
// as a multiple of real time at 44100 samples per second (16-bit mono).
#include "controls/MnVUMeter.h"


#include <QApplication>
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace {

constexpr double kSampleRate = 44100.0;
constexpr int kBuffers = 16;

// A tone whose loudness changes from buffer to buffer, so the needle moves.
std::vector<std::vector<std::uint8_t>> capturedBuffers(int bytes)
{
    std::vector<std::vector<std::uint8_t>> buffers;
    const int samples = bytes / 2;
    long n = 0;
    for (int b = 0; b < kBuffers; ++b) {
        std::vector<std::uint8_t> buf(static_cast<std::size_t>(bytes));
        const double amplitude = 32767.0 * std::pow(10.0, -2.5 * b / kBuffers);
        for (int i = 0; i < samples; ++i, ++n) {
            const auto s = std::int16_t(amplitude * std::sin(2 * M_PI * 1000.0 * n / kSampleRate));
            const auto u = std::uint16_t(s);
            buf[std::size_t(i) * 2] = std::uint8_t(u & 0xFF);
            buf[std::size_t(i) * 2 + 1] = std::uint8_t(u >> 8);
        }
        buffers.push_back(std::move(buf));
    }
    return buffers;
}

void BM_MeterPerBuffer(benchmark::State &state)
{
    const int bytes = int(state.range(0));
    const auto buffers = capturedBuffers(bytes);
    TMnVUMeter meter;
    meter.SetBufferSize(bytes);
    meter.show();
    // Let the window appear, so every level update really repaints.
    for (int i = 0; i < 10; ++i)
        QApplication::processEvents();

    std::size_t next = 0;
    for (auto _ : state) {
        meter.ProcessBuffer(buffers[next].data(), buffers[next].size(), 400);
        next = (next + 1) % buffers.size();
        benchmark::DoNotOptimize(meter.Position());
    }
    const double audioSeconds = (bytes / 2) / kSampleRate;
    state.counters["x_realtime"] =
        benchmark::Counter(double(state.iterations()) * audioSeconds, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MeterPerBuffer)->Arg(4096)->Arg(8192)->UseRealTime();

} // namespace
