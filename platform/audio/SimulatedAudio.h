#pragma once
// The simulated bench's sound card: one output (the loudspeaker on the
// turntable) and one input (the microphone in front of it).
//
// Playback is consumed in real time: a buffer is taken when the card would
// have room for it, and one written after its turn has come counts as an
// under-run (the stream goes on from there). Every buffer played by any
// simulated output of this process goes into the air; the microphone hears
// the air shaped by a piston loudspeaker (simulation/PistonLoudspeaker.h)
// at the angle the simulated turntable stands at as it hears it, through
// the gain of the loudspeaker-to-microphone path, plus
// white noise. A buffer the program is too late to collect
// (more than four buffers behind) counts as an over-run and is lost.
//
// Playback and capture may run at different rates: the microphone resamples
// what it hears by linear interpolation; at equal rates samples pass exactly.
//
// The table angle comes from the override when it is set; otherwise from
// the simulated bench (simulation/SimulatedBench.h) set with setBench, or
// else from the one VORN_PORT names (simulated or simulated:FILE, as the
// simulated port takes it); otherwise it is 0. The bench is read every 5 ms
// on a thread of the microphone's own, so the capture thread never waits
// for the bench's file lock and the table turns on while the program's
// window thread is busy. The microphone follows the table within a buffer:
// every 5 ms of sound is heard with the table where it stood while that
// sound was in the air.

#include "platform/audio/AudioBackend.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>

class SimulatedBench;

// The simulated card's time for tests: it stands still until a device
// waits and then jumps to the moment waited for. A capture on it looks the
// turntable up as it takes each buffer (no watching thread), so one thread
// runs a card and a turntable on the same clock exactly.
class SimulatedAudioClock {
public:
    double seconds() const { return m_seconds.load(); }
    // Whole milliseconds, as the simulated turntable's clock counts them.
    std::int64_t milliseconds() const;
    // Never backwards.
    void advanceTo(double seconds);

private:
    std::atomic<double> m_seconds{0.0};
};

class SimulatedAudioBackend : public AudioBackend {
public:
    static constexpr double kDefaultNoiseDb = -90.0;
    // A full-scale signal reaches the microphone on axis at half scale, so
    // the generator's default peaks at -6 dBFS with room to spare.
    static constexpr double kDefaultGainDb = -6.0;

    int deviceCount(AudioDirection direction) override;
    bool deviceName(AudioDirection direction, int device, QString &name) override;
    std::unique_ptr<AudioDevice> open(AudioDirection direction, int device, const AudioFormat &format,
                                      QString &error) override;

    // Piston radius in metres (0: radiates equally in all directions). The
    // default is VORN_SIM_PISTON_RADIUS or 0.10. Taken at the next buffer.
    static void setPistonRadius(double metres);
    static double pistonRadius();
    // Noise at the microphone, RMS in dB relative to full scale (a full-scale
    // square wave is 0 dBFS). The default is VORN_SIM_NOISE_DB or -90.
    // Below -200 there is no noise at all.
    static void setNoiseDb(double dbfs);
    static double noiseDb();
    // Gain from the loudspeaker's input to the microphone's output on axis,
    // in dB. The default is VORN_SIM_GAIN_DB or -6.
    static void setGainDb(double db);
    static double gainDb();
    // Degrees the microphone sees instead of the simulated turntable's angle;
    // std::nullopt goes back to the turntable.
    static void setTableAngleOverride(std::optional<double> degrees);
    static std::optional<double> tableAngleOverride();
    // The bench whose turntable the microphone follows, taken when a capture
    // starts; nullptr goes back to the one the environment names.
    static void setBench(std::shared_ptr<SimulatedBench> bench);
    // The angle the microphone hears the loudspeaker at now.
    static double tableAngle();
    // Forgets everything played so far (the air falls silent).
    static void clearAir();
    // Devices opened from now on keep time on this clock; nullptr goes back
    // to real time.
    static void setClock(std::shared_ptr<SimulatedAudioClock> clock);
};

// Environment variables read once, for the defaults above.
inline constexpr const char *kSimPistonRadiusVariable = "VORN_SIM_PISTON_RADIUS";
inline constexpr const char *kSimNoiseDbVariable = "VORN_SIM_NOISE_DB";
inline constexpr const char *kSimGainDbVariable = "VORN_SIM_GAIN_DB";
