#pragma once
// The model loudspeaker of the simulated bench: a rigid circular piston in a
// baffle, seen from the far field. Its pressure relative to the axis is
// 2 J1(x) / x with x = k a sin(theta), k = 2 pi f / c. The rear half mirrors
// the front through sin(theta), so 180 degrees is on axis again. A radius of
// 0 is a source that radiates equally in all directions.
//
// PistonFilter applies that response to a stream of samples, frequency by
// frequency, for the angle it is told: a linear-phase FIR designed from the
// response and run as an FFT overlap-add, so a sine, noise, a chirp or an MLS
// is each shaped as the piston would shape it.

#include <cstdint>
#include <memory>
#include <vector>

class PistonLoudspeaker {
public:
    static constexpr double kSpeedOfSound = 343.0; // m/s
    static constexpr double kDefaultRadius = 0.10; // m

    explicit PistonLoudspeaker(double radius = kDefaultRadius);

    // Metres; negative values are taken as 0.
    void setRadius(double radius);
    double radius() const { return m_radius; }

    // Pressure relative to on-axis (1 on axis) at a frequency and table angle.
    double response(double frequencyHz, double angleDegrees) const;
    // The same in dB (20 log10 of its magnitude).
    double responseDb(double frequencyHz, double angleDegrees) const;

    // Bessel function of the first kind, order 1 (polynomial approximation,
    // absolute error below 1e-7; fast enough to redesign a filter per buffer).
    static double besselJ1(double x);

private:
    double m_radius;
};

class PistonFilter {
public:
    // Taps of the FIR; its delay is (kTaps - 1) / 2 samples.
    static constexpr int kTaps = 511;
    static constexpr int kLatency = (kTaps - 1) / 2;
    static constexpr int kFftSize = 1024;
    // Samples filtered in one step of the overlap-add.
    static constexpr int kBlock = kFftSize - kTaps + 1;

    PistonFilter(double sampleRate, double radius = PistonLoudspeaker::kDefaultRadius);
    ~PistonFilter();
    PistonFilter(const PistonFilter &) = delete;
    PistonFilter &operator=(const PistonFilter &) = delete;

    void setRadius(double radius);
    // Redesigns the filter when the angle has moved by more than a hundredth
    // of a degree; the stream goes on without a gap. Cheap enough to be
    // called every few milliseconds of sound.
    void setAngle(double angleDegrees);
    double angle() const { return m_angle; }

    // Filters n samples (any n); in and out may be the same memory.
    void process(const float *in, float *out, int n);
    // Forgets the tail of earlier samples.
    void reset();

private:
    void design();

    struct Fft;
    double m_rate;
    PistonLoudspeaker m_piston;
    double m_angle = 0;
    bool m_designed = false;
    std::unique_ptr<Fft> m_fft;
    std::vector<double> m_window; // shortens the designed impulse to kTaps
    std::vector<double> m_tail; // overlap-add accumulator
};
