#pragma once
// The sound card through ALSA (libasound). Device 0 is the PCM "default";
// then come the other PCMs the configuration names (as `aplay -L` lists
// them), leaving out the variants of a card's PCM (front:, surround51:,
// dmix: ...) except plughw:, which takes any rate and width. A name is the
// first line of the PCM's description, cut to 31 characters.
//
// The PCM runs non-blocking; the component's thread waits for it in poll()
// together with an eventfd, so a stop wakes it at once. Under-runs and
// over-runs are recovered with snd_pcm_recover and counted.

#include "platform/audio/AudioBackend.h"

#include <QByteArray>

#include <vector>

class AlsaAudioBackend : public AudioBackend {
public:
    struct Pcm {
        QByteArray id;  // what snd_pcm_open takes
        QString name;   // product name
    };

    // The devices of one direction, in order.
    static std::vector<Pcm> devices(AudioDirection direction);

    int deviceCount(AudioDirection direction) override;
    bool deviceName(AudioDirection direction, int device, QString &name) override;
    std::unique_ptr<AudioDevice> open(AudioDirection direction, int device, const AudioFormat &format,
                                      QString &error) override;
};
