#pragma once
// What TAudioOut and TAudioIn stand on: a backend that lists the devices and
// opens one as a PCM of a given format. The components do the buffering,
// the thread and the events; a device only moves one buffer at a time.

#include <QString>

#include <cstdint>
#include <memory>

enum class AudioDirection { Playback, Capture };

struct AudioFormat {
    int frameRate = 22050;
    int bits = 16;          // 8 (unsigned, 128 = silence) or 16 (signed little-endian)
    int bufferBytes = 4096; // one component buffer, whole samples
    int numBuffers = 4;

    int bytesPerSample() const { return bits <= 8 ? 1 : 2; }
    int framesPerBuffer() const { return bufferBytes / bytesPerSample(); }
};

// One opened PCM. Everything but interrupt() is called from the
// component's worker thread only, one call at a time.
class AudioDevice {
public:
    enum class Result { Done, Interrupted, Failed };

    virtual ~AudioDevice() = default;
    // Starts the stream (capture); false with the reason.
    virtual bool start(QString &error) = 0;
    // Blocks until the whole buffer has gone to the card (playback) or has
    // been captured (capture), or until interrupt().
    virtual Result write(const char *data, int bytes, QString &error) = 0;
    virtual Result read(char *data, int bytes, QString &error) = 0;
    // Blocks until what was written has been played, or until interrupt().
    virtual Result drain(QString &error) = 0;
    // From any thread: the blocked call returns Interrupted, and so does
    // every later one.
    virtual void interrupt() = 0;
    // Under-runs (playback) or over-runs (capture) recovered so far.
    virtual std::uint64_t xruns() const = 0;
};

class AudioBackend {
public:
    virtual ~AudioBackend() = default;
    virtual int deviceCount(AudioDirection direction) = 0;
    // The product name, at most 31 characters; false when it cannot be read.
    virtual bool deviceName(AudioDirection direction, int device, QString &name) = 0;
    // nullptr with the reason in error when the device cannot be opened in
    // that format.
    virtual std::unique_ptr<AudioDevice> open(AudioDirection direction, int device, const AudioFormat &format,
                                              QString &error) = 0;
};

// Environment variable that picks the backend: unset, empty or "alsa" for
// the sound card through ALSA, "simulated" for the simulated bench.
inline constexpr const char *kAudioBackendVariable = "VORN_AUDIO";

// The backend the environment asks for (one per process and choice), or the
// one set by setDefaultAudioBackend. An unknown value gives a backend whose
// devices all fail to open with a message naming the variable.
std::shared_ptr<AudioBackend> defaultAudioBackend();
// Lets tests put every component that is given no backend of its own on a
// backend they control; nullptr goes back to the environment.
void setDefaultAudioBackend(std::shared_ptr<AudioBackend> backend);

// Product names are cut to this many characters.
inline constexpr int kAudioDeviceNameLength = 31;
