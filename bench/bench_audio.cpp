// Cost of the sound layer at 48 kHz with 512-byte buffers (256 samples of
// 16 bits), as "x_realtime": seconds of sound per second of CPU time (all
// threads of the process). Playback and capture run through each backend:
// the simulated bench, and ALSA on the tests' real-time test PCM
// (tests/platform/audio/TimedPcmModule.cpp). The piston model alone must
// reach 50.
//
// VORN_AUDIO_MINUTE=1 adds BM_LosslessMinute: 60 s of playback and capture
// on each backend, reporting under-runs and over-runs (both should be 0).
// It is left out otherwise, so CI and a plain run stay short.
#include "platform/audio/AlsaAudio.h"
#include "platform/audio/AudioIO.h"
#include "platform/audio/SimulatedAudio.h"
#include "simulation/PistonLoudspeaker.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <ctime>
#include <memory>
#include <vector>

namespace {

constexpr int kRate = 48000;
constexpr int kBufferBytes = 512;
constexpr int kSamples = kBufferBytes / 2;

enum Backend { Simulated = 0, Alsa = 1 };

// The ALSA configuration of the tests, with the real-time test PCM as the
// only device besides the default.
bool useAlsaTestConfiguration()
{
    static QTemporaryDir dir;
    static const bool ready = [] {
        if (!dir.isValid() || !QFile::exists(QStringLiteral(VORN_ALSA_CONF)))
            return false;
        QFile conf(dir.filePath(QStringLiteral("asound.conf")));
        if (!conf.open(QIODevice::WriteOnly))
            return false;
        conf.write(QStringLiteral("pcm_type.vorn_timed { lib \"%1\" }\n"
                                  "pcm.vorn_timed { type plug; slave.pcm \"vorn_timed_card\"; "
                                  "hint { show on; description \"Timed test card\" } }\n"
                                  "pcm.vorn_timed_card { type vorn_timed }\n")
                       .arg(QStringLiteral(VORN_TIMED_PCM_MODULE))
                       .toUtf8());
        conf.close();
        qputenv("ALSA_CONFIG_PATH", QByteArray(VORN_ALSA_CONF) + ':' + QFile::encodeName(conf.fileName()));
        return true;
    }();
    return ready;
}

// Backend and device number, or nullptr.
std::shared_ptr<AudioBackend> backendFor(int kind, AudioDirection direction, int &device)
{
    device = 0;
    if (kind == Simulated)
        return std::make_shared<SimulatedAudioBackend>();
    if (!useAlsaTestConfiguration())
        return nullptr;
    const auto list = AlsaAudioBackend::devices(direction);
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].id == "vorn_timed")
            device = int(i);
    return device > 0 ? std::make_shared<AlsaAudioBackend>() : nullptr;
}

double cpuSeconds()
{
    return double(std::clock()) / CLOCKS_PER_SEC;
}

// A playback and/or a capture component counting their buffers.
struct Rig {
    TAudioOut out;
    TAudioIn in;
    long played = 0;
    long heard = 0;
    double phase = 0;

    bool start(int kind, bool play, bool record)
    {
        int device = 0;
        if (play) {
            auto b = backendFor(kind, AudioDirection::Playback, device);
            if (!b)
                return false;
            out.SetBackend(b);
            out.SetWaveDevice(device);
            out.SetBufferSize(kBufferBytes);
            out.SetFrameRate(kRate);
            out.OnFillBuffer = [this](char *buf, int size) {
                auto *s = reinterpret_cast<std::int16_t *>(buf);
                for (int i = 0; i < size / 2; ++i, phase += 2 * M_PI * 1000 / kRate)
                    s[i] = std::int16_t(16000 * std::sin(phase));
                phase = std::fmod(phase, 2 * M_PI);
                ++played;
                return true;
            };
            if (!out.Start())
                return false;
        }
        if (record) {
            auto b = backendFor(kind, AudioDirection::Capture, device);
            if (!b)
                return false;
            in.SetBackend(b);
            in.SetWaveDevice(device);
            in.SetBufferSize(kBufferBytes);
            in.SetFrameRate(kRate);
            in.OnBufferFilled = [this](const char *, int) {
                ++heard;
                return true;
            };
            if (!in.Start())
                return false;
        }
        return true;
    }

    void stop()
    {
        out.StopAtOnce();
        in.StopGracefully();
        while (in.Active())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }

    long &counter(bool play) { return play ? played : heard; }
};

void waitForBuffer(long &counter)
{
    const long target = counter + 1;
    // Sleeps until the next event: the CPU time measured is the layer's own.
    while (counter < target)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

void runBuffers(benchmark::State &state, bool play)
{
    const int kind = int(state.range(0));
    Rig rig;
    if (!rig.start(kind, play, !play)) {
        state.SkipWithError("the backend cannot be opened");
        return;
    }
    long &count = rig.counter(play);
    waitForBuffer(count); // past the start
    const long first = count;
    const double cpu0 = cpuSeconds();
    for (auto _ : state)
        waitForBuffer(count);
    const double cpu = cpuSeconds() - cpu0;
    const double sound = double(count - first) * kSamples / kRate;
    state.counters["x_realtime"] = cpu > 0 ? sound / cpu : 0;
    state.counters["xruns"] = double(play ? rig.out.Underruns() : rig.in.Overruns());
    rig.stop();
}

void BM_PlaybackBuffer(benchmark::State &state)
{
    runBuffers(state, true);
}

void BM_CaptureBuffer(benchmark::State &state)
{
    runBuffers(state, false);
}

// One capture buffer through the model while the table turns at 6 deg/s.
void BM_PistonModel(benchmark::State &state)
{
    PistonFilter filter(kRate);
    std::vector<float> buffer(kSamples);
    for (int i = 0; i < kSamples; ++i)
        buffer[size_t(i)] = float(0.5 * std::sin(i * 0.13));
    double angle = 0;
    const auto begin = std::chrono::steady_clock::now();
    for (auto _ : state) {
        angle += 6.0 * kSamples / kRate;
        filter.setAngle(angle);
        filter.process(buffer.data(), buffer.data(), kSamples);
        benchmark::DoNotOptimize(buffer.data());
    }
    const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - begin;
    state.counters["x_realtime"] = double(state.iterations()) * kSamples / kRate / spent.count();
}

// 60 s of sound both ways at once, as a measurement would run.
void BM_LosslessMinute(benchmark::State &state)
{
    const int kind = int(state.range(0));
    for (auto _ : state) {
        Rig rig;
        if (!rig.start(kind, true, true)) {
            state.SkipWithError("the backend cannot be opened");
            return;
        }
        QEventLoop loop;
        QTimer::singleShot(60000, &loop, &QEventLoop::quit);
        loop.exec();
        state.counters["played"] = double(rig.played);
        state.counters["heard"] = double(rig.heard);
        state.counters["underruns"] = double(rig.out.Underruns());
        state.counters["overruns"] = double(rig.in.Overruns());
        rig.stop();
    }
}

const int minute = [] {
    if (qEnvironmentVariableIntValue("VORN_AUDIO_MINUTE") == 1)
        benchmark::RegisterBenchmark("BM_LosslessMinute", BM_LosslessMinute)
            ->ArgName("alsa")
            ->Arg(Simulated)
            ->Arg(Alsa)
            ->Iterations(1)
            ->Unit(benchmark::kSecond)
            ->UseRealTime();
    return 0;
}();

} // namespace

BENCHMARK(BM_PlaybackBuffer)->ArgName("alsa")->Arg(Simulated)->Arg(Alsa)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CaptureBuffer)->ArgName("alsa")->Arg(Simulated)->Arg(Alsa)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PistonModel)->Unit(benchmark::kMicrosecond);
