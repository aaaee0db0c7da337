#pragma once
// The playback and capture components the generator and the level meter are
// written against, and the audio device list of the options dialog.
//
// Both components are mono and hold their buffers themselves (4 for playback,
// 2 for capture). Every event (OnFillBuffer, OnBufferFilled, OnStart,
// OnStop) reaches its handler on the thread that owns the component (the
// user-interface thread), in order; the card itself is driven from a thread
// of the backend's own, so that thread never waits on the card.
//
// The backend is chosen by VORN_AUDIO: unset, empty or "alsa" for the sound
// card through ALSA, "simulated" for the simulated bench (see
// platform/audio/AudioBackend.h).

#include <QElapsedTimer>
#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

class AudioBackend;
class AudioStream;

// What playback and capture share: the format, the backend, the error text,
// the start and stop events and the open stream. Set the device, buffer
// size, rate and sample width before Start.
class TAudioComponent : public QObject {
    Q_OBJECT
public:
    ~TAudioComponent() override;

    // Device number in the order of AudioOutputDeviceName or AudioInputDeviceName.
    int WaveDevice() const { return m_device; }
    void SetWaveDevice(int Value) { m_device = Value; }
    // Bytes per buffer; at least 512, rounded down to whole samples.
    int BufferSize() const { return m_bufferSize; }
    void SetBufferSize(int Value);
    int FrameRate() const { return m_frameRate; }
    void SetFrameRate(int Value) { m_frameRate = Value; }
    // Bits per sample: 8 for any value up to 8, otherwise 16.
    int Quantization() const { return m_quantization; }
    void SetQuantization(int Value);
    int Channels() const { return 1; }

    // From a successful Start until the device has closed.
    bool Active() const;

    QString ErrorMessage;

    std::function<void()> OnStart;
    std::function<void()> OnStop;

    // The backend this component uses; nullptr takes defaultAudioBackend()
    // at the next Start.
    void SetBackend(std::shared_ptr<AudioBackend> Backend) { m_backend = std::move(Backend); }

protected:
    explicit TAudioComponent(QObject *parent);
    // Recovered under-runs or over-runs since Start.
    std::uint64_t xruns() const;

private:
    friend class AudioStreamEvents;
    int m_device = 0;
    int m_bufferSize = 4096;
    int m_frameRate = 22050;
    int m_quantization = 16;
    std::shared_ptr<AudioBackend> m_backend;
    std::unique_ptr<AudioStream> m_stream;
    unsigned m_session = 0;       // events of an earlier start are ignored
    std::uint64_t m_xruns = 0;    // of the last stream, once it has closed
};

// Playback.
class TAudioOut : public TAudioComponent {
    Q_OBJECT
public:
    explicit TAudioOut(QObject *parent = nullptr);

    int NumBuffers() const { return 4; }

    // Opens the device, asks for every buffer through OnFillBuffer before it
    // returns, queues them and plays. False with ErrorMessage set when it
    // cannot: "Wave output device is already open", "There must be at least
    // one filled buffer", or the system's reason.
    bool Start();
    // Drops the queued buffers, closes the device; OnStop follows.
    void StopAtOnce();

    // (buffer, size in bytes): true queues the buffer for playing, false
    // leaves it out; playback ends when no buffer is left.
    std::function<bool(char *Buffer, int Size)> OnFillBuffer;

    // Buffers the card ran dry of since Start (recovered, never fatal).
    std::uint64_t Underruns() const { return xruns(); }

    // Milliseconds since the card took the first buffer of this start; -1
    // before it has (the device may open well before it plays).
    qint64 PlayingForMs() const { return Active() && m_playing.isValid() ? m_playing.elapsed() : -1; }

private:
    friend class AudioStreamEvents;
    QElapsedTimer m_playing;
};

// Capture.
class TAudioIn : public TAudioComponent {
    Q_OBJECT
public:
    explicit TAudioIn(QObject *parent = nullptr);

    int NumBuffers() const { return 2; }

    // Opens the device, queues the buffers and starts capture. False with
    // ErrorMessage set: "Wave Input device is already open", "Error starting
    // wave record: " and the system's reason, or the system's reason.
    bool Start();
    // No further OnBufferFilled; buffers still in the device are dropped; the
    // device closes by itself and OnStop follows.
    void StopGracefully();

    // (buffer, size in bytes), each captured buffer in capture order, always
    // the whole buffer: true queues it again.
    std::function<bool(const char *Buffer, int Size)> OnBufferFilled;

    // Captured buffers the program was too late for (recovered, never fatal).
    std::uint64_t Overruns() const { return xruns(); }

    // Inside OnBufferFilled: when the buffer's last sample was captured, in
    // microseconds of the steady clock (std::chrono::steady_clock), taken by
    // the component's own thread as the device handed the buffer over. The
    // buffer holds the samples of the BufferSize worth of time before it.
    std::int64_t CapturedUntilUs() const { return m_capturedUntilUs; }

private:
    friend class AudioStreamEvents;
    std::int64_t m_capturedUntilUs = 0;
};

// The devices, in a stable order (the default device first, then each
// card's PCM). A name is the product name, at most 31 characters; false
// when the device's capabilities cannot be read.
int AudioOutputDeviceCount();
bool AudioOutputDeviceName(int Device, QString &Name);
int AudioInputDeviceCount();
bool AudioInputDeviceName(int Device, QString &Name);
