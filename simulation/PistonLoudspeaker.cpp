/*
 * Models the far-field directivity of a rigid circular piston, 2 J1(x) / x with x = k a
 * sin(angle), and turns it into a windowed FIR filter for one radius and angle. PistonFilter
 * designs lazily: setRadius and setAngle only clear m_designed, and the next process rebuilds the
 * taps and their spectrum. process filters by FFT overlap-add, carrying each block's convolution
 * tail into the next through m_tail. Calls therefore belong to one stream in order, and reset
 * clears the carry. All transforms share the buffers of one Fft object per filter.
 */
#include "simulation/PistonLoudspeaker.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kFftSize = PistonFilter::kFftSize;
constexpr int kBins = kFftSize / 2 + 1;

// FFTW's planner is not thread-safe; executing a plan is.
std::mutex &planMutex()
{
    static std::mutex m;
    return m;
}

// (2 J1(x) / x) without the division at small x.
double pistonDirectivity(double x)
{
    const double ax = std::fabs(x);
    if (ax < 8.0) {
        const double y = x * x;
        const double p = 72362614232.0 + y * (-7895059235.0 + y * (242396853.1 + y * (-2972611.439 + y * (15704.48260 + y * (-30.16036606)))));
        const double q = 144725228442.0 + y * (2300535178.0 + y * (18583304.74 + y * (99447.43394 + y * (376.9991397 + y))));
        // Scaled so that the axis is exactly 1 (the fit gives 1 + 1.5e-10).
        constexpr double kAxis = 2.0 * 72362614232.0 / 144725228442.0;
        // Dividing by kAxis makes x = 0 give exactly 1, so a zero radius or an on-axis angle gives
        // a flat response.
        return 2.0 * p / q / kAxis;
    }
    return 2.0 * PistonLoudspeaker::besselJ1(ax) / ax;
}

} // namespace

PistonLoudspeaker::PistonLoudspeaker(double radius)
{
    setRadius(radius);
}

void PistonLoudspeaker::setRadius(double radius)
{
    m_radius = std::isfinite(radius) && radius > 0 ? radius : 0.0;
}

double PistonLoudspeaker::besselJ1(double x)
{
    const double ax = std::fabs(x);
    // Below 8 this uses a rational fit in x^2, and above it an asymptotic form in 8 / |x|. J1 is
    // odd, so the sign of x is restored at the end.
    if (ax < 8.0) {
        const double y = x * x;
        const double p = x * (72362614232.0 + y * (-7895059235.0 + y * (242396853.1 + y * (-2972611.439 + y * (15704.48260 + y * (-30.16036606))))));
        const double q = 144725228442.0 + y * (2300535178.0 + y * (18583304.74 + y * (99447.43394 + y * (376.9991397 + y))));
        return p / q;
    }
    const double z = 8.0 / ax;
    const double y = z * z;
    const double xx = ax - 2.356194491;
    const double p = 1.0 + y * (0.183105e-2 + y * (-0.3516396496e-4 + y * (0.2457520174e-5 + y * (-0.240337019e-6))));
    const double q = 0.04687499995 + y * (-0.2002690873e-3 + y * (0.8449199096e-5 + y * (-0.88228987e-6 + y * 0.105787412e-6)));
    const double r = std::sqrt(0.636619772 / ax) * (std::cos(xx) * p - z * std::sin(xx) * q);
    return x < 0 ? -r : r;
}

double PistonLoudspeaker::response(double frequencyHz, double angleDegrees) const
{
    const double k = 2.0 * kPi * frequencyHz / kSpeedOfSound;
    const double x = k * m_radius * std::sin(angleDegrees * kPi / 180.0);
    return pistonDirectivity(x);
}

double PistonLoudspeaker::responseDb(double frequencyHz, double angleDegrees) const
{
    // The magnitude is floored at 1e-12, so a null of the pattern reads as -240 dB instead of
    // minus infinity.
    return 20.0 * std::log10(std::max(std::fabs(response(frequencyHz, angleDegrees)), 1e-12));
}

struct PistonFilter::Fft {
    double *real = nullptr;
    fftw_complex *spectrum = nullptr;
    fftw_complex *response = nullptr; // of the current taps
    fftw_plan forward = nullptr;
    fftw_plan backward = nullptr;

    Fft()
    {
        std::lock_guard<std::mutex> lock(planMutex());
        real = fftw_alloc_real(kFftSize);
        spectrum = fftw_alloc_complex(kBins);
        response = fftw_alloc_complex(kBins);
        forward = fftw_plan_dft_r2c_1d(kFftSize, real, spectrum, FFTW_ESTIMATE);
        // A complex-to-real FFTW plan may overwrite its input spectrum, which is why design keeps
        // the taps' response in its own array.
        backward = fftw_plan_dft_c2r_1d(kFftSize, spectrum, real, FFTW_ESTIMATE);
    }
    ~Fft()
    {
        std::lock_guard<std::mutex> lock(planMutex());
        fftw_destroy_plan(forward);
        fftw_destroy_plan(backward);
        fftw_free(real);
        fftw_free(spectrum);
        fftw_free(response);
    }
};

PistonFilter::PistonFilter(double sampleRate, double radius)
    : m_rate(sampleRate > 0 ? sampleRate : 48000.0), m_piston(radius), m_fft(std::make_unique<Fft>()),
      m_window(kTaps), m_tail(kFftSize, 0.0)
{
    // Raised cosine over kTaps + 1 intervals. The j + 1 keeps either end tap from getting weight
    // 0.
    for (int j = 0; j < kTaps; ++j)
        m_window[size_t(j)] = 0.5 - 0.5 * std::cos(2.0 * kPi * (j + 1) / (kTaps + 1));
}

PistonFilter::~PistonFilter() = default;

void PistonFilter::setRadius(double radius)
{
    const double before = m_piston.radius();
    m_piston.setRadius(radius);
    if (m_piston.radius() != before)
        m_designed = false;
}

void PistonFilter::setAngle(double angleDegrees)
{
    // Angles within 0.01 degree of the designed one are ignored to avoid redesigns. Before a
    // design, any angle is stored.
    if (!m_designed || std::fabs(angleDegrees - m_angle) > 0.01) {
        m_angle = angleDegrees;
        m_designed = false;
    }
}

void PistonFilter::design()
{
    Fft &f = *m_fft;
    // The response is real (zero phase): its inverse transform is an
    // impulse symmetric about 0, which the window shortens and delays.
    for (int k = 0; k < kBins; ++k) {
        // Bin k lies at k * rate / kFftSize Hz, reaching half the rate at the last bin.
        f.spectrum[k][0] = m_piston.response(k * m_rate / kFftSize, m_angle);
        f.spectrum[k][1] = 0.0;
    }
    fftw_execute(f.backward);
    std::vector<double> taps(kTaps);
    for (int j = 0; j < kTaps; ++j) {
        // Tap j takes the impulse at time j - kLatency, which wraps negative times, so the filter
        // delays by kLatency samples. FFTW's unscaled inverse is divided by kFftSize here.
        const int n = (j - kLatency + kFftSize) % kFftSize;
        taps[size_t(j)] = f.real[n] / kFftSize * m_window[size_t(j)];
    }
    std::fill(f.real, f.real + kFftSize, 0.0);
    std::copy(taps.begin(), taps.end(), f.real);
    fftw_execute(f.forward);
    std::memcpy(f.response, f.spectrum, sizeof(fftw_complex) * kBins);
    m_designed = true;
}

void PistonFilter::process(const float *in, float *out, int n)
{
    if (!m_designed)
        design();
    Fft &f = *m_fft;
    for (int done = 0; done < n;) {
        const int c = std::min(kBlock, n - done);
        // Each block is zero-padded before the spectra are multiplied.
        std::fill(f.real, f.real + kFftSize, 0.0);
        for (int i = 0; i < c; ++i)
            f.real[i] = in[done + i];
        fftw_execute(f.forward);
        for (int k = 0; k < kBins; ++k) {
            const double re = f.spectrum[k][0] * f.response[k][0] - f.spectrum[k][1] * f.response[k][1];
            const double im = f.spectrum[k][0] * f.response[k][1] + f.spectrum[k][1] * f.response[k][0];
            f.spectrum[k][0] = re;
            f.spectrum[k][1] = im;
        }
        fftw_execute(f.backward);
        const int len = c + kTaps - 1;
        // The block's full convolution, c + kTaps - 1 samples, is added onto what earlier blocks
        // left.
        for (int i = 0; i < len; ++i)
            m_tail[size_t(i)] += f.real[i] / kFftSize;
        for (int i = 0; i < c; ++i)
            out[done + i] = float(m_tail[size_t(i)]);
        // The first c samples are finished. The rest shift to the front, and the freed end is
        // zeroed for the next block.
        std::copy(m_tail.begin() + c, m_tail.end(), m_tail.begin());
        std::fill(m_tail.end() - c, m_tail.end(), 0.0);
        done += c;
    }
}

void PistonFilter::reset()
{
    // Clears only the carried tail; the designed taps stay.
    std::fill(m_tail.begin(), m_tail.end(), 0.0);
}
