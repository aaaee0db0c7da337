/*
 * Implements the audio device interface over ALSA. devices() walks the PCM name hints, keeps those
 * that fit the direction, and puts "default" first; open() opens the chosen PCM non-blocking and
 * has AlsaDevice configure it as mono in the requested width, rate and buffer size. AlsaDevice
 * moves whole buffers with snd_pcm_readi or snd_pcm_writei, and waits in poll() on the PCM's
 * descriptors together with its eventfd, so interrupt() from another thread wakes any wait.
 * Failures come back as text in the caller's QString, and ALSA's own printing to stderr is
 * switched off before the first use.
 */
#include "platform/audio/AlsaAudio.h"

#include "base/InOutError.h"

#include <alsa/asoundlib.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <vector>

namespace {

// ALSA reports every failure on stderr as well; the components hand the
// reason to the caller instead.
void silentAlsa(const char *, int, const char *, int, const char *, ...) {}

void keepAlsaQuiet()
{
    // The comma expression installs the handler only on the first call; a function-local static is
    // initialised once, even when several threads race.
    static const bool once = (snd_lib_error_set_handler(silentAlsa), true);
    (void)once;
}

// ALSA's codes are the system's, negated, or its own beyond them.
QString alsaText(int err)
{
    // Negative codes below SND_ERROR_BEGIN are negated errno values and get the system's text; the
    // rest show the number with snd_strerror's text.
    if (err < 0 && -err < SND_ERROR_BEGIN)
        return SystemErrorText(-err);
    return QStringLiteral("błąd ALSA nr %1 (%2)").arg(err).arg(QString::fromLocal8Bit(snd_strerror(err)));
}

QString productName(const char *description, const QByteArray &id)
{
    // Only the first line of the description is used. A missing or blank description falls back to
    // the PCM id, and the result is trimmed again after cutting so that no trailing space is left.
    QString name = description ? QString::fromUtf8(description).section(QLatin1Char('\n'), 0, 0).trimmed()
                               : QString();
    if (name.isEmpty())
        name = QString::fromUtf8(id);
    return name.left(kAudioDeviceNameLength).trimmed();
}

// A card's PCM is listed once, as plughw:; its other variants and the
// hardware-only hw: are left out.
bool listed(const QByteArray &id)
{
    // An id without a colon, such as "default" or "pulse", is always listed; "plughw:CARD=X,DEV=0"
    // is listed, "hw:..." and "front:..." are not.
    const int colon = id.indexOf(':');
    if (colon < 0)
        return true;
    return id.left(colon) == "plughw";
}

class AlsaDevice : public AudioDevice {
public:
    // The eventfd is created here but its failure (-1) is only reported by configure; the
    // destructor closes it only when it exists.
    AlsaDevice(snd_pcm_t *pcm, AudioDirection direction, const AudioFormat &format)
        : m_pcm(pcm), m_direction(direction), m_format(format), m_wakeFd(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC))
    {
    }

    ~AlsaDevice() override
    {
        // Dropping first discards frames still queued, so closing does not wait for them to play.
        snd_pcm_drop(m_pcm);
        snd_pcm_close(m_pcm);
        if (m_wakeFd >= 0)
            ::close(m_wakeFd);
    }

    bool start(QString &error) override
    {
        if (m_direction == AudioDirection::Playback)
            return true; // starts by itself once a buffer is in
        const int err = snd_pcm_start(m_pcm);
        if (err < 0) {
            error = alsaText(err);
            return false;
        }
        return true;
    }

    Result write(const char *data, int bytes, QString &error) override
    {
        // The cast only lets both directions share transfer; on playback the data goes to
        // snd_pcm_writei and is never written to.
        return transfer(const_cast<char *>(data), bytes, error);
    }

    Result read(char *data, int bytes, QString &error) override { return transfer(data, bytes, error); }

    Result drain(QString &error) override
    {
        // Each pass re-reads the state, because a start or a wait can move the PCM on.
        for (;;) {
            if (m_interrupted.load())
                return Result::Interrupted;
            const snd_pcm_state_t state = snd_pcm_state(m_pcm);
            if (state == SND_PCM_STATE_PREPARED) {
                // Less than the start threshold was written: play it all the same.
                snd_pcm_sframes_t avail = snd_pcm_avail(m_pcm);
                // When the free space covers the whole ring, nothing is queued and there is
                // nothing to play.
                if (avail >= 0 && snd_pcm_uframes_t(avail) >= m_bufferFrames)
                    return Result::Done;
                // A card that will not start would leave this loop spinning.
                const int err = snd_pcm_start(m_pcm);
                if (err < 0) {
                    error = alsaText(err);
                    return Result::Failed;
                }
                continue; // running now: the wait below follows
            }
            // Any state other than PREPARED or RUNNING (an xrun, for example) ends the drain
            // without an error.
            if (state != SND_PCM_STATE_RUNNING)
                return Result::Done;
            snd_pcm_sframes_t delay = 0;
            if (snd_pcm_delay(m_pcm, &delay) < 0 || delay <= 0)
                return Result::Done;
            // The wait follows what is still queued, capped at 50 ms, plus 1 ms so it is never 0.
            // At 22050 Hz a delay of 100 frames gives 100 * 1000 / 22050 + 1 = 5 ms, and a delay
            // of 2205 frames gives 101, cut to 50.
            const int ms = int(std::min<snd_pcm_sframes_t>(50, delay * 1000 / m_format.frameRate + 1));
            const Result r = wait(ms, error);
            if (r != Result::Done)
                return r;
        }
    }

    void interrupt() override
    {
        // The flag is stored before the eventfd is written, so a woken wait already sees it and
        // returns Interrupted.
        m_interrupted.store(true);
        const std::uint64_t one = 1;
        if (m_wakeFd >= 0)
            (void)!::write(m_wakeFd, &one, sizeof one);
    }

    // Atomic, so the user-interface thread can read it while the worker counts.
    std::uint64_t xruns() const override { return m_xruns.load(); }

    // hw and sw parameters; the reason on failure.
    bool configure(QString &error)
    {
        // Without the wake eventfd an interrupt could not reach a blocked wait, so the device is
        // refused.
        if (m_wakeFd < 0) {
            error = SystemErrorText(errno);
            return false;
        }
        snd_pcm_hw_params_t *hw = nullptr;
        snd_pcm_hw_params_alloca(&hw);
        int err = snd_pcm_hw_params_any(m_pcm, hw);
        // Widths of 8 bits or fewer use unsigned 8-bit samples; every other width uses signed
        // 16-bit little-endian.
        const snd_pcm_format_t fmt = m_format.bits <= 8 ? SND_PCM_FORMAT_U8 : SND_PCM_FORMAT_S16_LE;
        if (err >= 0)
            err = snd_pcm_hw_params_set_access(m_pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED);
        // Each step runs only when the earlier ones succeeded. Format, channel and rate refusals
        // get messages of their own; any other failure reaches the general message after
        // snd_pcm_hw_params.
        if (err >= 0 && (err = snd_pcm_hw_params_set_format(m_pcm, hw, fmt)) < 0) {
            error = QStringLiteral("Próbki %1-bitowe nie są obsługiwane: %2").arg(m_format.bits).arg(alsaText(err));
            return false;
        }
        if (err >= 0 && (err = snd_pcm_hw_params_set_channels(m_pcm, hw, 1)) < 0) {
            error = QStringLiteral("Dźwięk jednokanałowy nie jest obsługiwany: %1").arg(alsaText(err));
            return false;
        }
        if (err >= 0 && (err = snd_pcm_hw_params_set_rate(m_pcm, hw, unsigned(m_format.frameRate), 0)) < 0) {
            error = QStringLiteral("Częstotliwość próbkowania %1 Hz nie jest obsługiwana: %2").arg(m_format.frameRate).arg(alsaText(err));
            return false;
        }
        // The period is one component buffer in frames (mono): 4096 bytes at 16 bits gives 2048.
        snd_pcm_uframes_t period = snd_pcm_uframes_t(m_format.framesPerBuffer());
        int dir = 0;
        if (err >= 0)
            err = snd_pcm_hw_params_set_period_size_near(m_pcm, hw, &period, &dir);
        // Playback keeps two buffers (or 40 ms) in the card; capture may fall
        // four buffers (or half a second) behind before it loses any.
        const snd_pcm_uframes_t wanted = m_direction == AudioDirection::Playback
            ? std::max<snd_pcm_uframes_t>(2 * period, snd_pcm_uframes_t(m_format.frameRate / 25))
            : std::max<snd_pcm_uframes_t>(4 * period, snd_pcm_uframes_t(m_format.frameRate / 2));
        // At 22050 Hz with a 2048-frame period, playback asks for max(4096, 882) = 4096 frames and
        // capture for max(8192, 11025) = 11025.
        snd_pcm_uframes_t ring = wanted;
        if (err >= 0)
            err = snd_pcm_hw_params_set_buffer_size_near(m_pcm, hw, &ring);
        if (err >= 0)
            err = snd_pcm_hw_params(m_pcm, hw);
        if (err < 0) {
            error = alsaText(err);
            return false;
        }
        // The near setters may have moved both values, so the ones actually set are read back.
        snd_pcm_hw_params_get_period_size(hw, &period, &dir);
        snd_pcm_hw_params_get_buffer_size(hw, &ring);
        // Kept for drain, which treats this much free space as an empty ring.
        m_bufferFrames = ring;

        snd_pcm_sw_params_t *sw = nullptr;
        snd_pcm_sw_params_alloca(&sw);
        err = snd_pcm_sw_params_current(m_pcm, sw);
        if (err >= 0)
            err = snd_pcm_sw_params_set_avail_min(m_pcm, sw, period);
        if (err >= 0 && m_direction == AudioDirection::Playback)
            err = snd_pcm_sw_params_set_start_threshold(
                m_pcm, sw, std::min<snd_pcm_uframes_t>(ring, snd_pcm_uframes_t(m_format.framesPerBuffer())));
        if (err >= 0)
            err = snd_pcm_sw_params(m_pcm, sw);
        if (err < 0) {
            error = alsaText(err);
            return false;
        }
        return true;
    }

private:
    Result transfer(char *data, int bytes, QString &error)
    {
        const int bps = m_format.bytesPerSample();
        // Frames are samples here, since the stream is mono; a trailing odd byte at 16 bits is not
        // moved.
        snd_pcm_uframes_t left = snd_pcm_uframes_t(bytes / bps);
        while (left > 0) {
            if (m_interrupted.load())
                return Result::Interrupted;
            // Non-blocking calls may move only part of what is left, so the pointer and the count
            // advance by what was moved.
            const snd_pcm_sframes_t n = m_direction == AudioDirection::Playback
                ? snd_pcm_writei(m_pcm, data, left)
                : snd_pcm_readi(m_pcm, data, left);
            if (n >= 0) {
                data += n * bps;
                left -= snd_pcm_uframes_t(n);
                continue;
            }
            if (n == -EAGAIN) {
                // No room or no data yet: wait without a timeout until the PCM is ready or an
                // interrupt comes.
                const Result r = wait(-1, error);
                if (r != Result::Done)
                    return r;
                continue;
            }
            // EPIPE (an xrun) and ESTRPIPE (a suspend) are counted. Any other error still goes to
            // snd_pcm_recover, which gives it back when it cannot handle it.
            if (n == -EPIPE || n == -ESTRPIPE)
                ++m_xruns;
            const int err = snd_pcm_recover(m_pcm, int(n), 1);
            if (err < 0) {
                error = alsaText(err);
                return Result::Failed;
            }
            // A recovered capture stream stays PREPARED until it is started again; playback
            // restarts through its start threshold.
            if (m_direction == AudioDirection::Capture && snd_pcm_state(m_pcm) == SND_PCM_STATE_PREPARED) {
                const int started = snd_pcm_start(m_pcm);
                if (started < 0) {
                    error = alsaText(started);
                    return Result::Failed;
                }
            }
        }
        return Result::Done;
    }

    // Until the PCM is ready, the eventfd is written or ms have passed.
    Result wait(int ms, QString &error)
    {
        const int count = snd_pcm_poll_descriptors_count(m_pcm);
        if (count <= 0) {
            error = alsaText(count < 0 ? count : -EINVAL);
            return Result::Failed;
        }
        // One extra slot at the end for the wake eventfd.
        std::vector<pollfd> fds(size_t(count) + 1);
        snd_pcm_poll_descriptors(m_pcm, fds.data(), unsigned(count));
        fds[size_t(count)] = {m_wakeFd, POLLIN, 0};
        for (;;) {
            const int r = ::poll(fds.data(), fds.size(), ms);
            // A signal restarts the poll with the full timeout.
            if (r < 0 && errno == EINTR)
                continue;
            if (r < 0) {
                error = SystemErrorText(errno);
                return Result::Failed;
            }
            // The interrupt is checked first, so a stop wins over a timeout or a ready PCM.
            if (m_interrupted.load())
                return Result::Interrupted;
            if (r == 0)
                return Result::Done;
            unsigned short revents = 0;
            snd_pcm_poll_descriptors_revents(m_pcm, fds.data(), unsigned(count), &revents);
            // snd_pcm_poll_descriptors_revents translates the raw events, which for some plugins
            // differ from the poll bits.
            if (revents & (POLLERR | POLLOUT | POLLIN))
                return Result::Done; // an error shows in the next transfer
            // A timed wait returns on any wake-up; an untimed one polls again until the PCM is
            // ready.
            if (ms >= 0)
                return Result::Done;
        }
    }

    snd_pcm_t *m_pcm;
    AudioDirection m_direction;
    AudioFormat m_format;
    int m_wakeFd;
    // Set by configure to the ring size actually obtained.
    snd_pcm_uframes_t m_bufferFrames = 0;
    std::atomic<bool> m_interrupted{false};
    std::atomic<std::uint64_t> m_xruns{0};
};

} // namespace

std::vector<AlsaAudioBackend::Pcm> AlsaAudioBackend::devices(AudioDirection direction)
{
    keepAlsaQuiet();
    std::vector<Pcm> list;
    // A PCM whose IOID names the other direction is skipped; one with no IOID serves both
    // directions.
    const char *unwanted = direction == AudioDirection::Playback ? "Input" : "Output";
    void **hints = nullptr;
    QString defaultName;
    if (snd_device_name_hint(-1, "pcm", &hints) >= 0 && hints) {
        // The hint list ends with a null entry.
        for (void **h = hints; *h; ++h) {
            char *name = snd_device_name_get_hint(*h, "NAME");
            char *desc = snd_device_name_get_hint(*h, "DESC");
            char *ioid = snd_device_name_get_hint(*h, "IOID");
            const QByteArray id(name ? name : "");
            // A PCM is listed at most once, under the first hint that names it.
            const bool wrongWay = ioid && qstrcmp(ioid, unwanted) == 0;
            if (id == "default") {
                // The "default" hint only gives its name; the entry itself is added in front after
                // the loop.
                defaultName = productName(desc, id);
            } else if (!id.isEmpty() && !wrongWay && listed(id)
                       && std::none_of(list.begin(), list.end(), [&id](const Pcm &p) { return p.id == id; })) {
                list.push_back({id, productName(desc, id)});
            }
            // Each hint string is allocated by ALSA and must be freed here, null or not.
            free(name);
            free(desc);
            free(ioid);
        }
        snd_device_name_free_hint(hints);
    }
    // "default" is always device 0, even when the hints cannot be read, named "default" when no
    // description was found.
    list.insert(list.begin(), Pcm{"default", defaultName.isEmpty() ? QStringLiteral("default") : defaultName});
    return list;
}

int AlsaAudioBackend::deviceCount(AudioDirection direction)
{
    return int(devices(direction).size());
}

bool AlsaAudioBackend::deviceName(AudioDirection direction, int device, QString &name)
{
    const std::vector<Pcm> list = devices(direction);
    if (device < 0 || device >= int(list.size()))
        return false;
    name = list[size_t(device)].name;
    return true;
}

std::unique_ptr<AudioDevice> AlsaAudioBackend::open(AudioDirection direction, int device, const AudioFormat &format,
                                                    QString &error)
{
    keepAlsaQuiet();
    // Device 0 needs no look-up: "default" is there whenever ALSA is.
    QByteArray id = "default";
    // For any other device the list is built afresh, so device numbers follow the configuration as
    // it is now.
    if (device != 0) {
        const std::vector<Pcm> list = devices(direction);
        if (device < 0 || device >= int(list.size())) {
            error = QStringLiteral("Nie ma urządzenia dźwiękowego nr %1").arg(device);
            return nullptr;
        }
        id = list[size_t(device)].id;
    }
    // Checked before opening, since drain divides by the frame rate.
    if (format.frameRate <= 0) {
        error = QStringLiteral("Częstotliwość próbkowania %1 Hz nie jest obsługiwana").arg(format.frameRate);
        return nullptr;
    }
    snd_pcm_t *pcm = nullptr;
    // Opened non-blocking so that every wait goes through poll, where the eventfd can end it.
    const int err = snd_pcm_open(&pcm, id.constData(),
                                 direction == AudioDirection::Playback ? SND_PCM_STREAM_PLAYBACK : SND_PCM_STREAM_CAPTURE,
                                 SND_PCM_NONBLOCK);
    if (err < 0) {
        error = QStringLiteral("Nie można otworzyć urządzenia dźwiękowego \"%1\": %2").arg(QString::fromUtf8(id), alsaText(err));
        return nullptr;
    }
    auto d = std::make_unique<AlsaDevice>(pcm, direction, format);
    QString reason;
    // When configuring fails, d is destroyed, which closes the PCM and the eventfd.
    if (!d->configure(reason)) {
        error = QStringLiteral("Nie można przygotować urządzenia dźwiękowego \"%1\": %2").arg(QString::fromUtf8(id), reason);
        return nullptr;
    }
    return d;
}
