// An ALSA PCM for the tests that keeps real time without a sound card: the
// "card" consumes (or produces) frames at the stream's rate, measured on the
// monotonic clock, and falls into an under-run or over-run as a real one
// does when the program is late. Loaded by the tests' own ALSA
// configuration as pcm type vorn_timed. Capture delivers a rising ramp.
// With `refuse_start true` the card never starts (a device that stays
// prepared with frames queued).

#include <alsa/asoundlib.h>
#include <alsa/pcm_external.h>
#include <poll.h>
#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace {

// State of one opened PCM. timer is the timerfd the PCM is polled on, and it ticks once a period
// while running. begun is the monotonic start time. ramp is the next byte written to capture
// buffers.
struct Timed {
    snd_pcm_ioplug_t io{};
    int timer = -1;
    bool running = false;
    bool refuseStart = false;
    timespec begun{};
    std::uint64_t moved = 0; // frames written or read since the start
    std::uint8_t ramp = 0;
};

// The open function stores the Timed as the ioplug's private data.
Timed *self(snd_pcm_ioplug_t *io)
{
    return static_cast<Timed *>(io->private_data);
}

// The card's position is seconds since begun times the rate, truncated. For example, 0.5 s at
// 48000 Hz gives 24000 frames. A time not past begun gives 0.
std::uint64_t elapsedFrames(const Timed &t)
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const double s = double(now.tv_sec - t.begun.tv_sec) + double(now.tv_nsec - t.begun.tv_nsec) / 1e9;
    return s <= 0 ? 0 : std::uint64_t(s * t.io.rate);
}

// With refuse_start set, start fails with -EIO and leaves the stream prepared with its frames
// queued. Otherwise the clock starts and the timer is set to the period time. For example, 256
// frames at 48000 Hz gives 5333333 ns.
int timedStart(snd_pcm_ioplug_t *io)
{
    Timed &t = *self(io);
    if (t.refuseStart)
        return -EIO;
    clock_gettime(CLOCK_MONOTONIC, &t.begun);
    t.running = true;
    const long ns = long(double(io->period_size) / io->rate * 1e9);
    itimerspec spec{};
    spec.it_interval.tv_sec = ns / 1000000000L;
    spec.it_interval.tv_nsec = ns % 1000000000L;
    spec.it_value = spec.it_interval;
    // it_value equals the interval, so the first tick comes one period after the start and the
    // ticks repeat after that.
    timerfd_settime(t.timer, 0, &spec, nullptr);
    return 0;
}

// A zeroed itimerspec disarms the timer.
int timedStop(snd_pcm_ioplug_t *io)
{
    Timed &t = *self(io);
    t.running = false;
    itimerspec off{};
    timerfd_settime(t.timer, 0, &off, nullptr);
    return 0;
}

// Returns the card's position in the ring, elapsed frames modulo the buffer size, or -EPIPE for an
// xrun. Playback runs dry once the card has passed every frame written. Capture overflows once the
// card is a whole buffer ahead of what was read.
snd_pcm_sframes_t timedPointer(snd_pcm_ioplug_t *io)
{
    Timed &t = *self(io);
    if (!t.running)
        return 0;
    const std::uint64_t e = elapsedFrames(t);
    if (io->stream == SND_PCM_STREAM_PLAYBACK) {
        if (e > t.moved)
            return -EPIPE; // played everything and more: ran dry
        return snd_pcm_sframes_t(e % io->buffer_size);
    }
    if (e > t.moved + io->buffer_size)
        return -EPIPE; // the ring filled up before the program read it
    return snd_pcm_sframes_t(e % io->buffer_size);
}

// Capture fills the frames with ramp bytes, each one more than the last and wrapping at 256.
// Playback frames are not looked at. Both directions count the frames in moved, which the pointer
// callback compares with the time.
snd_pcm_sframes_t timedTransfer(snd_pcm_ioplug_t *io, const snd_pcm_channel_area_t *areas,
                                snd_pcm_uframes_t offset, snd_pcm_uframes_t size)
{
    Timed &t = *self(io);
    if (io->stream == SND_PCM_STREAM_CAPTURE) {
        const unsigned bits = unsigned(snd_pcm_format_physical_width(io->format));
        // first and step of a channel area are in bits, hence the division by 8 to get a byte
        // address.
        auto *base = static_cast<std::uint8_t *>(areas[0].addr) + (areas[0].first + offset * areas[0].step) / 8;
        for (snd_pcm_uframes_t i = 0; i < size * io->channels * (bits / 8); ++i)
            base[i] = t.ramp++;
    }
    t.moved += size;
    return snd_pcm_sframes_t(size);
}

// Recovering from an xrun goes through prepare, so the timer stops and moved is zeroed. The next
// start then counts from a fresh begun.
int timedPrepare(snd_pcm_ioplug_t *io)
{
    Timed &t = *self(io);
    timedStop(io);
    t.moved = 0;
    return 0;
}

// Reading the timerfd consumes its expirations, so it stops being readable until the next tick. A
// tick is reported as POLLOUT for playback and as POLLIN for capture.
int timedPollRevents(snd_pcm_ioplug_t *io, pollfd *pfd, unsigned int nfds, unsigned short *revents)
{
    Timed &t = *self(io);
    std::uint64_t ticks = 0;
    if (nfds > 0 && (pfd[0].revents & POLLIN))
        (void)!read(t.timer, &ticks, sizeof ticks);
    *revents = pfd[0].revents & POLLIN ? (io->stream == SND_PCM_STREAM_PLAYBACK ? POLLOUT : POLLIN) : 0;
    return 0;
}

// Frees the timer and the Timed allocated by the open function.
int timedClose(snd_pcm_ioplug_t *io)
{
    Timed *t = self(io);
    close(t->timer);
    delete t;
    return 0;
}

// Callbacks not set here are left null in the zeroed table.
const snd_pcm_ioplug_callback_t callbacks = [] {
    snd_pcm_ioplug_callback_t c{};
    c.start = timedStart;
    c.stop = timedStop;
    c.pointer = timedPointer;
    c.transfer = timedTransfer;
    c.prepare = timedPrepare;
    c.poll_revents = timedPollRevents;
    c.close = timedClose;
    return c;
}();

} // namespace

extern "C" {

// Reads the PCM's configuration block. comment, type and hint are skipped, refuse_start must be a
// boolean, and any other key fails with -EINVAL.
SND_PCM_PLUGIN_DEFINE_FUNC(vorn_timed)
{
    (void)root;
    bool refuseStart = false;
    snd_config_iterator_t i, next;
    snd_config_for_each(i, next, conf)
    {
        snd_config_t *entry = snd_config_iterator_entry(i);
        const char *id = nullptr;
        if (snd_config_get_id(entry, &id) < 0)
            continue;
        if (strcmp(id, "comment") == 0 || strcmp(id, "type") == 0 || strcmp(id, "hint") == 0)
            continue;
        if (strcmp(id, "refuse_start") == 0) {
            const int on = snd_config_get_bool(entry);
            if (on < 0)
                return on;
            refuseStart = on != 0;
            continue;
        }
        return -EINVAL;
    }
    auto *t = new Timed;
    t->refuseStart = refuseStart;
    // The timer is non-blocking, so the read in timedPollRevents cannot block.
    t->timer = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (t->timer < 0) {
        delete t;
        return -errno;
    }
    t->io.version = SND_PCM_IOPLUG_VERSION;
    t->io.name = "Vorn timed test PCM";
    t->io.callback = &callbacks;
    t->io.private_data = t;
    // The timer is the poll descriptor, so waiting for space or data wakes once a period.
    t->io.poll_fd = t->timer;
    t->io.poll_events = POLLIN;
    // Without mmap, ALSA copies frames through the transfer callback.
    t->io.mmap_rw = 0;
    int err = snd_pcm_ioplug_create(&t->io, name, stream, mode);
    if (err < 0) {
        close(t->timer);
        delete t;
        return err;
    }
    // Limits the stream to what timedTransfer handles: interleaved U8 or S16_LE, one or two
    // channels, 8000 to 192000 Hz and 2 to 1024 periods.
    static const unsigned int access[] = {SND_PCM_ACCESS_RW_INTERLEAVED};
    static const unsigned int formats[] = {SND_PCM_FORMAT_U8, SND_PCM_FORMAT_S16_LE};
    if ((err = snd_pcm_ioplug_set_param_list(&t->io, SND_PCM_IOPLUG_HW_ACCESS, 1, access)) < 0
        || (err = snd_pcm_ioplug_set_param_list(&t->io, SND_PCM_IOPLUG_HW_FORMAT, 2, formats)) < 0
        || (err = snd_pcm_ioplug_set_param_minmax(&t->io, SND_PCM_IOPLUG_HW_CHANNELS, 1, 2)) < 0
        || (err = snd_pcm_ioplug_set_param_minmax(&t->io, SND_PCM_IOPLUG_HW_RATE, 8000, 192000)) < 0
        || (err = snd_pcm_ioplug_set_param_minmax(&t->io, SND_PCM_IOPLUG_HW_PERIOD_BYTES, 64, 1 << 20)) < 0
        || (err = snd_pcm_ioplug_set_param_minmax(&t->io, SND_PCM_IOPLUG_HW_PERIODS, 2, 1024)) < 0) {
        snd_pcm_ioplug_delete(&t->io);
        return err;
    }
    *pcmp = t->io.pcm;
    return 0;
}

// Exports the open function under the name that pcm_type vorn_timed refers to.
SND_PCM_PLUGIN_SYMBOL(vorn_timed)

} // extern "C"
