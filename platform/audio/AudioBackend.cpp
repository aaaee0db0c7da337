/*
 * Chooses the audio backend for components that are given none. An override set by
 * setDefaultAudioBackend wins; otherwise the value of the environment variable picks ALSA, the
 * simulated bench, or a backend that refuses every device. Backends are created on first request
 * and kept in a registry for the whole process, one for each distinct value, so repeated calls
 * share one instance. A single mutex guards both the override and the cache.
 */
#include "platform/audio/AudioBackend.h"

#include "platform/audio/AlsaAudio.h"
#include "platform/audio/SimulatedAudio.h"

#include <QByteArray>

#include <map>
#include <mutex>

namespace {

// Every device fails with one message: the environment names no backend.
class UnknownAudioBackend : public AudioBackend {
public:
    // It lists no devices and names none; only open reports the message.
    explicit UnknownAudioBackend(QString message) : m_message(std::move(message)) {}
    int deviceCount(AudioDirection) override { return 0; }
    bool deviceName(AudioDirection, int, QString &) override { return false; }
    std::unique_ptr<AudioDevice> open(AudioDirection, int, const AudioFormat &, QString &error) override
    {
        error = m_message;
        return nullptr;
    }

private:
    QString m_message;
};

struct Registry {
    std::mutex mutex;
    std::shared_ptr<AudioBackend> override;
    // Keyed by the variable's exact text, so "" and "alsa" each get an ALSA backend of their own.
    std::map<QString, std::shared_ptr<AudioBackend>> byChoice;
};

Registry &registry()
{
    static Registry r;
    return r;
}

} // namespace

void setDefaultAudioBackend(std::shared_ptr<AudioBackend> backend)
{
    // Setting nullptr here makes defaultAudioBackend read the environment again.
    std::lock_guard<std::mutex> lock(registry().mutex);
    registry().override = std::move(backend);
}

std::shared_ptr<AudioBackend> defaultAudioBackend()
{
    Registry &r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    // The override is returned without reading the environment.
    if (r.override)
        return r.override;
    const QString choice = QString::fromLocal8Bit(qgetenv(kAudioBackendVariable));
    // operator[] inserts an empty pointer for a value not seen before, and it is filled just
    // below.
    std::shared_ptr<AudioBackend> &b = r.byChoice[choice];
    if (!b) {
        if (choice.isEmpty() || choice == QLatin1String("alsa"))
            b = std::make_shared<AlsaAudioBackend>();
        else if (choice == QLatin1String("simulated"))
            b = std::make_shared<SimulatedAudioBackend>();
        else
            b = std::make_shared<UnknownAudioBackend>(
                QStringLiteral("%1=%2 is not an audio backend (use alsa or simulated)")
                    .arg(QLatin1String(kAudioBackendVariable), choice));
    }
    return b;
}
