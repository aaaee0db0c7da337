#include "platform/audio/AudioIO.h"

#include "platform/audio/AudioBackend.h"

#include <QMetaObject>

#include <algorithm>
#include <chrono>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

// One open device with its buffers and the thread that moves them. The
// worker only ever touches a buffer between taking it from the queue and
// posting it back; the user-interface thread owns it the rest of the time.
class AudioStream {
public:
    enum class Event { BufferDone, Closed };
    using Post = std::function<void(Event, int)>;

    AudioStream(AudioDirection direction, const AudioFormat &format, std::unique_ptr<AudioDevice> device)
        : m_direction(direction), m_format(format), m_device(std::move(device))
    {
        for (int i = 0; i < format.numBuffers; ++i)
            m_buffers.emplace_back(size_t(format.bufferBytes), char(format.bits <= 8 ? 0x80 : 0));
        m_doneAtUs.assign(size_t(format.numBuffers), 0);
    }

    ~AudioStream() { halt(); }

    char *buffer(int i) { return m_buffers[size_t(i)].data(); }
    // When the device handed buffer i over (capture: its last sample had
    // been taken), on the steady clock in microseconds. Written by the worker
    // before it posts the buffer.
    std::int64_t doneAtUs(int i) const { return m_doneAtUs[size_t(i)]; }
    int bufferBytes() const { return m_format.bufferBytes; }
    std::uint64_t xruns() const { return m_device->xruns(); }

    // Before launch only.
    void queueInitially(int i) { m_queue.push_back(i); }
    bool startDevice(QString &error) { return m_device->start(error); }

    void launch(Post post)
    {
        m_worker = std::thread([this, post = std::move(post)] { run(post); });
    }

    // The worker leaves at once (dropping what the card holds); joins it.
    void halt()
    {
        requestStop();
        if (m_worker.joinable())
            m_worker.join();
    }

    // The worker leaves at its next step and posts Closed.
    void requestStop()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_all();
        m_device->interrupt();
    }

    void give(int i)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_queue.push_back(i);
        }
        m_wake.notify_all();
    }

    // Playback with no buffer left: play out what the card holds, then close.
    void finish()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_finish = true;
        }
        m_wake.notify_all();
    }

    // Kept by the user-interface thread.
    int outstanding = 0;    // buffers not yet answered false
    bool draining = false;  // graceful stop asked for
    bool startPending = true;

private:
    void run(const Post &post)
    {
        for (;;) {
            int i = -1;
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                m_wake.wait(lock, [this] { return m_stop || m_finish || !m_queue.empty(); });
                if (m_stop)
                    break;
                if (!m_queue.empty()) {
                    i = m_queue.front();
                    m_queue.pop_front();
                }
            }
            QString error;
            if (i < 0) {
                m_device->drain(error);
                break;
            }
            const AudioDevice::Result r = m_direction == AudioDirection::Playback
                ? m_device->write(buffer(i), m_format.bufferBytes, error)
                : m_device->read(buffer(i), m_format.bufferBytes, error);
            if (r != AudioDevice::Result::Done)
                break;
            // Taken on this thread, at once: the window's thread may take
            // the buffer much later.
            m_doneAtUs[size_t(i)] = std::chrono::duration_cast<std::chrono::microseconds>(
                                        std::chrono::steady_clock::now().time_since_epoch())
                                        .count();
            post(Event::BufferDone, i);
        }
        post(Event::Closed, -1);
    }

    AudioDirection m_direction;
    AudioFormat m_format;
    std::unique_ptr<AudioDevice> m_device;
    std::vector<std::vector<char>> m_buffers;
    std::vector<std::int64_t> m_doneAtUs;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<int> m_queue;
    bool m_stop = false;
    bool m_finish = false;
    std::thread m_worker;
};

// The user-interface side of both components: every event arrives here as a
// queued call on the component's own thread, tagged with the start it
// belongs to.
class AudioStreamEvents {
public:
    template <class C>
    static void launch(C *c)
    {
        const unsigned session = c->m_session;
        QMetaObject::invokeMethod(c, [c, session] { started(c, session); }, Qt::QueuedConnection);
        c->m_stream->launch([c, session](AudioStream::Event e, int i) {
            QMetaObject::invokeMethod(
                c,
                [c, session, e, i] {
                    if (e == AudioStream::Event::BufferDone)
                        bufferDone(c, session, i);
                    else
                        closed(c, session);
                },
                Qt::QueuedConnection);
        });
    }

    // A stream opened and ready: it becomes the component's and runs.
    template <class C>
    static void begin(C *c, std::unique_ptr<AudioStream> s)
    {
        c->ErrorMessage.clear();
        c->m_xruns = 0;
        ++c->m_session;
        c->m_stream = std::move(s);
        launch(c);
    }

    static bool draining(TAudioIn *c) { return c->m_stream->draining; }
    static void drain(TAudioIn *c)
    {
        c->m_stream->draining = true;
        c->m_stream->requestStop();
    }

    template <class C>
    static bool current(C *c, unsigned session)
    {
        return c->m_stream && c->m_session == session;
    }

    template <class C>
    static void started(C *c, unsigned session)
    {
        if (!current(c, session) || !c->m_stream->startPending)
            return;
        c->m_stream->startPending = false;
        if (c->OnStart)
            c->OnStart();
    }

    static bool answer(TAudioOut *c, AudioStream &s, int i)
    {
        return c->OnFillBuffer && c->OnFillBuffer(s.buffer(i), s.bufferBytes());
    }

    static bool answer(TAudioIn *c, AudioStream &s, int i)
    {
        c->m_capturedUntilUs = s.doneAtUs(i);
        return c->OnBufferFilled && c->OnBufferFilled(s.buffer(i), s.bufferBytes());
    }

    static void noteDone(TAudioOut *c)
    {
        if (!c->m_playing.isValid())
            c->m_playing.start();
    }
    static void noteDone(TAudioIn *) {}

    static void noBufferLeft(TAudioOut *, AudioStream &s) { s.finish(); }
    static void noBufferLeft(TAudioIn *, AudioStream &s) { s.requestStop(); }

    template <class C>
    static void bufferDone(C *c, unsigned session, int i)
    {
        if (!current(c, session))
            return;
        started(c, session);
        noteDone(c);
        if (c->m_stream->draining) {
            --c->m_stream->outstanding;
            return;
        }
        bool again = false;
        try {
            again = answer(c, *c->m_stream, i);
        } catch (...) {
            // A handler that throws has not answered: the buffer is left out.
            answered(c, session, i, false);
            throw;
        }
        answered(c, session, i, again);
    }

    template <class C>
    static void answered(C *c, unsigned session, int i, bool again)
    {
        // The handler may have stopped or restarted the component.
        if (!current(c, session))
            return;
        AudioStream &s = *c->m_stream;
        if (again && !s.draining) {
            s.give(i);
            return;
        }
        if (--s.outstanding == 0 && !s.draining)
            noBufferLeft(c, s);
    }

    template <class C>
    static void closed(C *c, unsigned session)
    {
        if (!current(c, session))
            return;
        close(c);
    }

    // Closes the device now and reports it, OnStart first if it is still due.
    template <class C>
    static void close(C *c)
    {
        std::unique_ptr<AudioStream> s = std::move(c->m_stream);
        s->halt();
        c->m_xruns = s->xruns();
        const bool startDue = s->startPending;
        s.reset();
        if (startDue && c->OnStart)
            c->OnStart();
        if (c->OnStop)
            c->OnStop();
    }

    template <class C>
    static std::unique_ptr<AudioStream> open(C *c, AudioDirection direction, int numBuffers)
    {
        std::shared_ptr<AudioBackend> backend = c->m_backend ? c->m_backend : defaultAudioBackend();
        AudioFormat format;
        format.frameRate = c->m_frameRate;
        format.bits = c->m_quantization;
        format.bufferBytes = c->m_bufferSize;
        format.numBuffers = numBuffers;
        QString error;
        std::unique_ptr<AudioDevice> device = backend->open(direction, c->m_device, format, error);
        if (!device) {
            c->ErrorMessage = error.isEmpty() ? QStringLiteral("Nie można otworzyć urządzenia dźwiękowego") : error;
            return nullptr;
        }
        return std::make_unique<AudioStream>(direction, format, std::move(device));
    }
};

namespace {

constexpr int kMinBufferBytes = 512;

int wholeSamples(int bytes, int quantization)
{
    bytes = std::max(bytes, kMinBufferBytes);
    return quantization <= 8 ? bytes : bytes & ~1;
}

int bitsFor(int value)
{
    return value <= 8 ? 8 : 16;
}

} // namespace

// ---- both

TAudioComponent::TAudioComponent(QObject *parent) : QObject(parent) {}

TAudioComponent::~TAudioComponent()
{
    // No events from a component that is going away.
    m_stream.reset();
}

void TAudioComponent::SetBufferSize(int Value)
{
    m_bufferSize = wholeSamples(Value, m_quantization);
}

void TAudioComponent::SetQuantization(int Value)
{
    m_quantization = bitsFor(Value);
    m_bufferSize = wholeSamples(m_bufferSize, m_quantization);
}

bool TAudioComponent::Active() const
{
    return m_stream != nullptr;
}

std::uint64_t TAudioComponent::xruns() const
{
    return m_stream ? m_stream->xruns() : m_xruns;
}

// ---- playback

TAudioOut::TAudioOut(QObject *parent) : TAudioComponent(parent) {}

bool TAudioOut::Start()
{
    if (Active()) {
        ErrorMessage = QStringLiteral("Wave output device is already open");
        return false;
    }
    std::unique_ptr<AudioStream> s = AudioStreamEvents::open(this, AudioDirection::Playback, NumBuffers());
    if (!s)
        return false;
    int filled = 0;
    for (int i = 0; i < NumBuffers(); ++i) {
        if (!(OnFillBuffer && OnFillBuffer(s->buffer(i), s->bufferBytes())))
            break;
        s->queueInitially(i);
        ++filled;
    }
    if (filled == 0) {
        ErrorMessage = QStringLiteral("There must be at least one filled buffer");
        return false;
    }
    s->outstanding = filled;
    m_playing.invalidate();
    AudioStreamEvents::begin(this, std::move(s));
    return true;
}

void TAudioOut::StopAtOnce()
{
    if (Active())
        AudioStreamEvents::close(this);
}

// ---- capture

TAudioIn::TAudioIn(QObject *parent) : TAudioComponent(parent) {}

bool TAudioIn::Start()
{
    if (Active()) {
        ErrorMessage = QStringLiteral("Wave Input device is already open");
        return false;
    }
    std::unique_ptr<AudioStream> s = AudioStreamEvents::open(this, AudioDirection::Capture, NumBuffers());
    if (!s)
        return false;
    for (int i = 0; i < NumBuffers(); ++i)
        s->queueInitially(i);
    s->outstanding = NumBuffers();
    QString error;
    if (!s->startDevice(error)) {
        ErrorMessage = QStringLiteral("Error starting wave record: ") + error;
        return false;
    }
    AudioStreamEvents::begin(this, std::move(s));
    return true;
}

void TAudioIn::StopGracefully()
{
    if (!Active() || AudioStreamEvents::draining(this))
        return;
    AudioStreamEvents::drain(this);
}

// ---- devices

int AudioOutputDeviceCount()
{
    return defaultAudioBackend()->deviceCount(AudioDirection::Playback);
}

bool AudioOutputDeviceName(int Device, QString &Name)
{
    return defaultAudioBackend()->deviceName(AudioDirection::Playback, Device, Name);
}

int AudioInputDeviceCount()
{
    return defaultAudioBackend()->deviceCount(AudioDirection::Capture);
}

bool AudioInputDeviceName(int Device, QString &Name)
{
    return defaultAudioBackend()->deviceName(AudioDirection::Capture, Device, Name);
}
