#include "platform/audio/SimulatedAudio.h"

#include "base/Error.h"
#include "simulation/PistonLoudspeaker.h"
#include "simulation/SimulatedBench.h"

#include <QByteArray>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

Clock::time_point epoch()
{
    static const Clock::time_point e = Clock::now();
    return e;
}

double nowSeconds()
{
    return std::chrono::duration<double>(Clock::now() - epoch()).count();
}

Clock::time_point at(double seconds)
{
    return epoch() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

double envDouble(const char *name, double fallback)
{
    bool ok = false;
    const double v = qEnvironmentVariable(name).toDouble(&ok);
    return ok && std::isfinite(v) ? v : fallback;
}

struct BenchSettings {
    std::mutex mutex;
    std::shared_ptr<SimulatedAudioClock> clock;
    double radius = envDouble(kSimPistonRadiusVariable, PistonLoudspeaker::kDefaultRadius);
    double noiseDb = envDouble(kSimNoiseDbVariable, SimulatedAudioBackend::kDefaultNoiseDb);
    double gainDb = envDouble(kSimGainDbVariable, SimulatedAudioBackend::kDefaultGainDb);
    std::optional<double> angle;
    std::shared_ptr<SimulatedBench> bench;
};

BenchSettings &settings()
{
    static BenchSettings s;
    return s;
}

// A device's time: real, or the stepped clock of a test.
class CardTime {
public:
    CardTime()
    {
        std::lock_guard<std::mutex> lock(settings().mutex);
        m_clock = settings().clock;
    }
    double now() const { return m_clock ? m_clock->seconds() : nowSeconds(); }
    bool stepped() const { return m_clock != nullptr; }
    void jumpTo(double seconds) const { m_clock->advanceTo(seconds); }

private:
    std::shared_ptr<SimulatedAudioClock> m_clock;
};

// The bench the microphone follows: the one set for it, or the one the
// environment names (a fresh instance, as the port backend makes its own).
std::shared_ptr<SimulatedBench> turntableBench()
{
    {
        std::lock_guard<std::mutex> lock(settings().mutex);
        if (settings().bench)
            return settings().bench;
    }
    return SimulatedBench::fromEnvironment();
}

// The angle the bench's table stands at; 0 without a usable bench.
double benchAngle(SimulatedBench *bench)
{
    double a = 0;
    if (bench) {
        try {
            bench->withTurntable([&a](SimulatedTurntable &t) { a = t.angle(); });
        } catch (const EVornError &) {
            a = 0;
        }
    }
    return a;
}

// What the simulated outputs have played, by the time it was heard: each
// chunk is one buffer at its stream's rate, starting at a frame counted at
// that rate from the epoch.
class Air {
public:
    struct Chunk {
        int source;
        int rate;
        std::int64_t start;
        std::vector<float> samples;
    };

    static Air &instance()
    {
        static Air a;
        return a;
    }

    int newSource() { return ++m_sources; }

    // now: the adding device's time.
    void add(Chunk chunk, double now)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Longer than any capture may lag: four of the largest buffers at
        // the lowest rate, 24 s.
        const double forget = now - 30.0;
        m_chunks.erase(std::remove_if(m_chunks.begin(), m_chunks.end(),
                                      [forget](const Chunk &c) {
                                          return double(c.start + std::int64_t(c.samples.size())) / c.rate < forget;
                                      }),
                       m_chunks.end());
        m_chunks.push_back(std::move(chunk));
    }

    // A stream stopped at once: what it queued for later is never heard.
    void cut(int source, double fromSeconds)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (auto it = m_chunks.begin(); it != m_chunks.end();) {
            if (it->source != source) {
                ++it;
                continue;
            }
            const auto from = std::int64_t(std::ceil(fromSeconds * it->rate));
            if (it->start >= from) {
                it = m_chunks.erase(it);
                continue;
            }
            const std::int64_t keep = from - it->start;
            if (keep < std::int64_t(it->samples.size()))
                it->samples.resize(size_t(keep));
            ++it;
        }
    }

    void clear()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_chunks.clear();
    }

    // The sum of everything heard in frames [start, start + n) at rate.
    void mix(int rate, std::int64_t start, int n, float *out)
    {
        std::fill(out, out + n, 0.0f);
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const Chunk &c : m_chunks) {
            const auto len = std::int64_t(c.samples.size());
            if (c.rate == rate) {
                const std::int64_t from = std::max(start, c.start);
                const std::int64_t to = std::min(start + n, c.start + len);
                for (std::int64_t f = from; f < to; ++f)
                    out[f - start] += c.samples[size_t(f - c.start)];
                continue;
            }
            // Resample by linear interpolation at this window's sample times,
            // over the part of the window the chunk covers.
            const double ratio = double(c.rate) / rate;
            const double first = double(c.start) / ratio - double(start);
            const double last = double(c.start + len - 1) / ratio - double(start);
            const int from = std::max(0, int(std::ceil(std::max(first, -1.0))));
            const int to = std::min(n - 1, int(std::floor(std::min(last, double(n)))));
            for (int i = from; i <= to; ++i) {
                const double pos = double(start + i) * ratio - double(c.start);
                if (pos < 0 || pos > double(len - 1))
                    continue;
                const auto j = std::int64_t(pos);
                const double frac = pos - double(j);
                const float a = c.samples[size_t(j)];
                const float b = j + 1 < len ? c.samples[size_t(j + 1)] : a;
                out[i] += float(a + (b - a) * frac);
            }
        }
    }

private:
    std::mutex m_mutex;
    std::vector<Chunk> m_chunks;
    std::atomic<int> m_sources{0};
};

float sampleAt(const char *data, int i, int bits)
{
    if (bits <= 8)
        return (float(static_cast<unsigned char>(data[i])) - 128.0f) / 128.0f;
    const auto lo = static_cast<unsigned char>(data[2 * i]);
    const auto hi = static_cast<unsigned char>(data[2 * i + 1]);
    return float(std::int16_t(std::uint16_t(lo | (hi << 8)))) / 32768.0f;
}

void storeSample(char *data, int i, int bits, float v)
{
    // Beyond full scale the converter clips; a gain turned far up must not
    // reach the rounding as a value it cannot take.
    v = v > -2.0f ? (v < 2.0f ? v : 2.0f) : -2.0f;
    if (bits <= 8) {
        const long s = std::lround(double(v) * 128.0) + 128;
        data[i] = char(static_cast<unsigned char>(std::clamp(s, 0L, 255L)));
        return;
    }
    const long s = std::clamp(std::lround(double(v) * 32768.0), -32768L, 32767L);
    const auto u = std::uint16_t(std::int16_t(s));
    data[2 * i] = char(u & 0xFF);
    data[2 * i + 1] = char(u >> 8);
}

// Shared waiting of both directions: interruptible, in real time.
class PacedDevice : public AudioDevice {
public:
    explicit PacedDevice(const AudioFormat &format) : m_format(format), m_frames(format.framesPerBuffer()) {}

    void interrupt() override
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_interrupted = true;
        }
        m_wake.notify_all();
    }

    std::uint64_t xruns() const override { return m_xruns.load(); }

protected:
    // False when interrupted.
    bool waitUntilFrame(std::int64_t frame)
    {
        const double seconds = double(frame) / m_format.frameRate;
        if (m_time.stepped()) {
            m_time.jumpTo(seconds);
            return !interrupted();
        }
        std::unique_lock<std::mutex> lock(m_mutex);
        return !m_wake.wait_until(lock, at(seconds), [this] { return m_interrupted; });
    }

    bool interrupted()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_interrupted;
    }

    AudioFormat m_format;
    const int m_frames;
    const CardTime m_time;
    std::atomic<std::uint64_t> m_xruns{0};

private:
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_interrupted = false;
};

class SimulatedOutput : public PacedDevice {
public:
    explicit SimulatedOutput(const AudioFormat &format)
        : PacedDevice(format), m_source(Air::instance().newSource()),
          // Room for two buffers, or 40 ms, in the card.
          m_ring(std::max<std::int64_t>(2, std::int64_t(std::ceil(0.04 * format.frameRate / m_frames))))
    {
    }

    ~SimulatedOutput() override { Air::instance().cut(m_source, m_time.now()); }

    bool start(QString &) override { return true; }

    Result read(char *, int, QString &error) override
    {
        error = QStringLiteral("To nie jest urządzenie nagrywające");
        return Result::Failed;
    }

    Result write(const char *data, int bytes, QString &) override
    {
        if (interrupted())
            return Result::Interrupted;
        const int rate = m_format.frameRate;
        const double t = m_time.now();
        const auto nowFrame = std::int64_t(std::ceil(t * rate));
        if (m_written == 0) {
            m_anchor = nowFrame;
        } else if (nowFrame > slot(m_written)) {
            // The card ran dry before this buffer came: it plays from now.
            ++m_xruns;
            m_anchor = nowFrame - m_written * m_frames;
        }
        const int n = bytes / m_format.bytesPerSample();
        Air::Chunk chunk{m_source, rate, slot(m_written), std::vector<float>(size_t(n))};
        for (int i = 0; i < n; ++i)
            chunk.samples[size_t(i)] = sampleAt(data, i, m_format.bits);
        Air::instance().add(std::move(chunk), t);
        ++m_written;
        // Taken when the card has room: the buffer m_ring places ahead has begun.
        return waitUntilFrame(slot(m_written - m_ring)) ? Result::Done : Result::Interrupted;
    }

    Result drain(QString &) override
    {
        return waitUntilFrame(slot(m_written)) ? Result::Done : Result::Interrupted;
    }

private:
    std::int64_t slot(std::int64_t n) const { return m_anchor + n * m_frames; }

    int m_source;
    std::int64_t m_ring;
    std::int64_t m_anchor = 0;
    std::int64_t m_written = 0;
};

// Where the simulated turntable stood, sampled every few milliseconds on a
// thread of its own: the capture thread must not wait for another
// process's lock on the bench, and the microphone must hear the table turn
// on while the program's window thread is busy. A captured buffer looks up
// the angle at the time it was heard. On a stepped clock the capture takes
// the samples itself (sample()), as its buffers are taken.
class TableWatch {
public:
    TableWatch(std::shared_ptr<SimulatedBench> bench, const CardTime &time) : m_bench(std::move(bench)), m_time(time)
    {
        sample();
        if (m_bench && !m_time.stepped())
            m_thread = std::thread([this] { run(); });
    }
    ~TableWatch()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_all();
        if (m_thread.joinable())
            m_thread.join();
    }
    TableWatch(const TableWatch &) = delete;
    TableWatch &operator=(const TableWatch &) = delete;

    // Degrees at a time of the air's clock, between the samples around it.
    // A little past the last sample (the watch is a few ms behind, more on
    // a busy machine) the table is taken to turn on as it did.
    double angleAt(double seconds)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto next = std::find_if(m_samples.begin(), m_samples.end(),
                                 [seconds](const Sample &s) { return s.time >= seconds; });
        if (next == m_samples.begin() || (next != m_samples.end() && next->time == seconds))
            return next->angle;
        if (next == m_samples.end()) {
            --next;
            if (m_samples.size() < 2 || seconds > next->time + kMaxAhead || (next - 1)->time >= next->time)
                return next->angle;
        }
        const Sample &prev = *(next - 1);
        double step = next->angle - prev.angle; // the shorter way round
        if (step > 180)
            step -= 360;
        else if (step < -180)
            step += 360;
        const double a = prev.angle + step * (seconds - prev.time) / (next->time - prev.time);
        return a < 0 ? a + 360 : a >= 360 ? a - 360 : a;
    }

    void sample()
    {
        const double before = m_time.now();
        const double angle = benchAngle(m_bench.get());
        const double at = (before + m_time.now()) / 2;
        std::lock_guard<std::mutex> lock(m_mutex);
        m_samples.push_back({at, angle});
        // Two seconds: longer than a capture may lag before it over-runs.
        while (m_samples.size() > 1 && m_samples.front().time < at - 2.0)
            m_samples.pop_front();
    }

private:
    static constexpr double kMaxAhead = 0.05; // seconds
    struct Sample {
        double time;
        double angle;
    };

    void run()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        while (!m_wake.wait_for(lock, std::chrono::milliseconds(5), [this] { return m_stop; })) {
            lock.unlock();
            sample();
            lock.lock();
        }
    }

    std::shared_ptr<SimulatedBench> m_bench;
    const CardTime m_time;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stop = false;
    std::deque<Sample> m_samples;
    std::thread m_thread;
};

class SimulatedInput : public PacedDevice {
public:
    explicit SimulatedInput(const AudioFormat &format)
        : PacedDevice(format), m_filter(format.frameRate, SimulatedAudioBackend::pistonRadius()),
          m_piece(std::clamp(format.frameRate / 200, 1, PistonFilter::kBlock)),
          m_noiseSeed(std::uint32_t(0x5EED + Air::instance().newSource())), m_mix(size_t(m_frames)),
          // Four buffers, or half a second, may wait in the card.
          m_slack(std::max<std::int64_t>(4 * m_frames, format.frameRate / 2))
    {
        m_random.seed(m_noiseSeed);
        m_watch = std::make_unique<TableWatch>(turntableBench(), m_time);
    }

    bool start(QString &) override
    {
        m_anchor = std::int64_t(std::floor(m_time.now() * m_format.frameRate));
        return true;
    }

    Result write(const char *, int, QString &error) override
    {
        error = QStringLiteral("To nie jest urządzenie odtwarzające");
        return Result::Failed;
    }

    Result drain(QString &) override { return Result::Done; }

    // The piston filter puts a sample out kLatency frames after it took it
    // in, so the air is taken that far ahead of the buffer: each frame of
    // the buffer is what was in the air at that very frame. The buffer is
    // filtered in short pieces, each at the angle the table stood at while
    // that piece was in the air, so the level follows a turning table
    // within a buffer.
    Result read(char *data, int bytes, QString &) override
    {
        constexpr int kAhead = PistonFilter::kLatency;
        const int rate = m_format.frameRate;
        if (!waitUntilFrame(window() + m_frames + kAhead))
            return Result::Interrupted;
        const auto nowFrame = std::int64_t(std::floor(m_time.now() * rate));
        if (nowFrame - (window() + m_frames + kAhead) > m_slack) {
            // The program came too late: what the card held is lost.
            ++m_xruns;
            m_anchor = nowFrame - kAhead - (m_captured + 1) * m_frames;
            m_filter.reset();
        }
        if (m_time.stepped())
            m_watch->sample();
        const std::int64_t start = window();
        ++m_captured;
        const int n = std::min(m_frames, bytes / m_format.bytesPerSample());
        Air::instance().mix(rate, start + kAhead, n, m_mix.data());
        m_filter.setRadius(SimulatedAudioBackend::pistonRadius());
        for (int at = 0; at < n; at += m_piece) {
            const int c = std::min(m_piece, n - at);
            m_filter.setAngle(angle((double(start + kAhead + at) + c / 2.0) / rate));
            m_filter.process(m_mix.data() + at, m_mix.data() + at, c);
        }
        const auto gain = float(std::pow(10.0, SimulatedAudioBackend::gainDb() / 20.0));
        for (int i = 0; i < n; ++i)
            m_mix[size_t(i)] *= gain;
        const double db = SimulatedAudioBackend::noiseDb();
        if (db > -200.0) {
            std::normal_distribution<float> noise(0.0f, float(std::pow(10.0, db / 20.0)));
            for (int i = 0; i < n; ++i)
                m_mix[size_t(i)] += noise(m_random);
        }
        for (int i = 0; i < n; ++i)
            storeSample(data, i, m_format.bits, m_mix[size_t(i)]);
        return Result::Done;
    }

private:
    std::int64_t window() const { return m_anchor + m_captured * m_frames; }

    // Where the table stood at that time of the air's clock.
    double angle(double seconds)
    {
        if (auto a = SimulatedAudioBackend::tableAngleOverride())
            return *a;
        return m_watch->angleAt(seconds);
    }

    PistonFilter m_filter;
    // Frames filtered at one angle: 5 ms (0.3 degrees at 60 degrees a
    // second), at most one step of the filter.
    const int m_piece;
    std::uint32_t m_noiseSeed;
    std::mt19937 m_random;
    std::vector<float> m_mix;
    std::int64_t m_slack;
    std::unique_ptr<TableWatch> m_watch;
    std::int64_t m_anchor = 0;
    std::int64_t m_captured = 0;
};

// Listed in the options dialog beside the card's own names, so in Polish;
// each within the 31 characters of a device name.
const char *kOutputName = "Symulowany głośnik stanowiska";
const char *kInputName = "Symulowany mikrofon stanowiska";

} // namespace

int SimulatedAudioBackend::deviceCount(AudioDirection)
{
    return 1;
}

bool SimulatedAudioBackend::deviceName(AudioDirection direction, int device, QString &name)
{
    if (device != 0)
        return false;
    name = QString::fromUtf8(direction == AudioDirection::Playback ? kOutputName : kInputName);
    return true;
}

std::unique_ptr<AudioDevice> SimulatedAudioBackend::open(AudioDirection direction, int device,
                                                         const AudioFormat &format, QString &error)
{
    if (device != 0) {
        error = QStringLiteral("Nie ma urządzenia dźwiękowego nr %1").arg(device);
        return nullptr;
    }
    if (format.frameRate < 1000 || format.frameRate > 384000) {
        error = QStringLiteral("Częstotliwość próbkowania %1 Hz nie jest obsługiwana").arg(format.frameRate);
        return nullptr;
    }
    if (direction == AudioDirection::Playback)
        return std::make_unique<SimulatedOutput>(format);
    return std::make_unique<SimulatedInput>(format);
}

void SimulatedAudioBackend::setPistonRadius(double metres)
{
    std::lock_guard<std::mutex> lock(settings().mutex);
    settings().radius = std::isfinite(metres) && metres > 0 ? metres : 0.0;
}

double SimulatedAudioBackend::pistonRadius()
{
    std::lock_guard<std::mutex> lock(settings().mutex);
    return settings().radius;
}

void SimulatedAudioBackend::setNoiseDb(double dbfs)
{
    std::lock_guard<std::mutex> lock(settings().mutex);
    settings().noiseDb = std::isnan(dbfs) ? kDefaultNoiseDb : dbfs;
}

double SimulatedAudioBackend::noiseDb()
{
    std::lock_guard<std::mutex> lock(settings().mutex);
    return settings().noiseDb;
}

void SimulatedAudioBackend::setGainDb(double db)
{
    std::lock_guard<std::mutex> lock(settings().mutex);
    settings().gainDb = std::isfinite(db) ? db : kDefaultGainDb;
}

double SimulatedAudioBackend::gainDb()
{
    std::lock_guard<std::mutex> lock(settings().mutex);
    return settings().gainDb;
}

void SimulatedAudioBackend::setTableAngleOverride(std::optional<double> degrees)
{
    std::lock_guard<std::mutex> lock(settings().mutex);
    settings().angle = degrees;
}

std::optional<double> SimulatedAudioBackend::tableAngleOverride()
{
    std::lock_guard<std::mutex> lock(settings().mutex);
    return settings().angle;
}

double SimulatedAudioBackend::tableAngle()
{
    if (auto a = tableAngleOverride())
        return *a;
    return benchAngle(turntableBench().get());
}

void SimulatedAudioBackend::setBench(std::shared_ptr<SimulatedBench> bench)
{
    std::lock_guard<std::mutex> lock(settings().mutex);
    settings().bench = std::move(bench);
}

void SimulatedAudioBackend::clearAir()
{
    Air::instance().clear();
}

void SimulatedAudioBackend::setClock(std::shared_ptr<SimulatedAudioClock> clock)
{
    std::lock_guard<std::mutex> lock(settings().mutex);
    settings().clock = std::move(clock);
}

std::int64_t SimulatedAudioClock::milliseconds() const
{
    return std::int64_t(std::floor(seconds() * 1000.0));
}

void SimulatedAudioClock::advanceTo(double seconds)
{
    double now = m_seconds.load();
    while (seconds > now && !m_seconds.compare_exchange_weak(now, seconds)) {
    }
}
