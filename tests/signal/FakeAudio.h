#pragma once
// A sound card the tests steer: each direction moves only the buffers it is
// given leave for (so a test knows exactly how many were played or
// captured), opening or starting can be made to fail, and device names can
// be made unreadable.

#include "platform/audio/AudioBackend.h"

#include <QByteArray>
#include <QSet>
#include <QStringList>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

namespace vorntest {

struct FakeAudioCard {
    std::mutex mutex;
    std::condition_variable wake;

    // Buffers the next writes take / the next reads deliver; beyond them a
    // call waits until more are allowed or the stream is interrupted.
    int playbackAllowance = 0;
    int captureAllowance = 0;
    // Repeated over every captured buffer.
    QByteArray capturePattern = QByteArray(2, '\0');
    // How long an interrupted read keeps the capture device busy.
    std::chrono::milliseconds closeDelay{0};

    QString openError;  // non-empty: open fails with it
    QString startError; // non-empty: capture start fails with it

    QStringList outputNames{QStringLiteral("Fake output")};
    QStringList inputNames{QStringLiteral("Fake input")};
    QSet<int> unreadableOutputs;
    QSet<int> unreadableInputs;

    // What the program did.
    int opens = 0;
    AudioDirection lastDirection = AudioDirection::Playback;
    int lastDevice = -1;
    AudioFormat lastFormat;
    int buffersPlayed = 0;
    int buffersCaptured = 0;
    QByteArray played;

    void allowPlayback(int n)
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            playbackAllowance += n;
        }
        wake.notify_all();
    }
    void allowCapture(int n)
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            captureAllowance += n;
        }
        wake.notify_all();
    }
    template <typename T> T read(const T &field)
    {
        std::lock_guard<std::mutex> lock(mutex);
        return field;
    }
};

class FakeAudioDevice : public AudioDevice {
public:
    explicit FakeAudioDevice(std::shared_ptr<FakeAudioCard> card) : m_card(std::move(card)) {}

    bool start(QString &error) override
    {
        std::lock_guard<std::mutex> lock(m_card->mutex);
        error = m_card->startError;
        return error.isEmpty();
    }

    Result write(const char *data, int bytes, QString &) override
    {
        std::unique_lock<std::mutex> lock(m_card->mutex);
        m_card->wake.wait(lock, [this] { return m_interrupted || m_card->playbackAllowance > 0; });
        if (m_interrupted)
            return Result::Interrupted;
        --m_card->playbackAllowance;
        ++m_card->buffersPlayed;
        m_card->played.append(data, bytes);
        return Result::Done;
    }

    Result read(char *data, int bytes, QString &) override
    {
        std::unique_lock<std::mutex> lock(m_card->mutex);
        m_card->wake.wait(lock, [this] { return m_interrupted || m_card->captureAllowance > 0; });
        if (m_interrupted) {
            const auto delay = m_card->closeDelay;
            lock.unlock();
            std::this_thread::sleep_for(delay);
            return Result::Interrupted;
        }
        --m_card->captureAllowance;
        ++m_card->buffersCaptured;
        const QByteArray &p = m_card->capturePattern;
        for (int i = 0; i < bytes; ++i)
            data[i] = p.at(i % p.size());
        return Result::Done;
    }

    Result drain(QString &) override
    {
        std::unique_lock<std::mutex> lock(m_card->mutex);
        m_card->wake.wait(lock, [this] { return m_interrupted; });
        return Result::Interrupted;
    }

    void interrupt() override
    {
        {
            std::lock_guard<std::mutex> lock(m_card->mutex);
            m_interrupted = true;
        }
        m_card->wake.notify_all();
    }

    std::uint64_t xruns() const override { return 0; }

private:
    std::shared_ptr<FakeAudioCard> m_card;
    bool m_interrupted = false;
};

class FakeAudioBackend : public AudioBackend {
public:
    explicit FakeAudioBackend(std::shared_ptr<FakeAudioCard> card) : m_card(std::move(card)) {}

    int deviceCount(AudioDirection direction) override
    {
        std::lock_guard<std::mutex> lock(m_card->mutex);
        return int((direction == AudioDirection::Playback ? m_card->outputNames : m_card->inputNames).size());
    }

    bool deviceName(AudioDirection direction, int device, QString &name) override
    {
        std::lock_guard<std::mutex> lock(m_card->mutex);
        const bool out = direction == AudioDirection::Playback;
        const QStringList &names = out ? m_card->outputNames : m_card->inputNames;
        if (device < 0 || device >= names.size() ||
            (out ? m_card->unreadableOutputs : m_card->unreadableInputs).contains(device))
            return false;
        name = names.at(device);
        return true;
    }

    std::unique_ptr<AudioDevice> open(AudioDirection direction, int device, const AudioFormat &format,
                                      QString &error) override
    {
        std::lock_guard<std::mutex> lock(m_card->mutex);
        ++m_card->opens;
        m_card->lastDirection = direction;
        m_card->lastDevice = device;
        m_card->lastFormat = format;
        if (!m_card->openError.isEmpty()) {
            error = m_card->openError;
            return nullptr;
        }
        return std::make_unique<FakeAudioDevice>(m_card);
    }

private:
    std::shared_ptr<FakeAudioCard> m_card;
};

// Puts every audio component on a fresh fake card while it lives.
class FakeSoundCard {
public:
    FakeSoundCard() : card(std::make_shared<FakeAudioCard>())
    {
        setDefaultAudioBackend(std::make_shared<FakeAudioBackend>(card));
    }
    ~FakeSoundCard()
    {
        // The windows, and with them their streams, are gone by now.
        setDefaultAudioBackend(nullptr);
    }
    FakeSoundCard(const FakeSoundCard &) = delete;
    FakeSoundCard &operator=(const FakeSoundCard &) = delete;

    FakeAudioCard *operator->() const { return card.get(); }

    std::shared_ptr<FakeAudioCard> card;
};

} // namespace vorntest
