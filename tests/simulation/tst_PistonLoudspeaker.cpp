/*
 * Checks PistonLoudspeaker's directivity against the rigid circular piston's closed form
 * 2·J1(x)/x, with x = k·a·sin θ and sound at 343 m/s, and checks PistonFilter, the streaming
 * filter that applies that directivity to samples. The filter is always fed through `filtered`,
 * which cuts the input into uneven pieces, so each check also covers state carried across calls.
 * Its output is judged by RMS gain: against the response at a sine's frequency, against the
 * band-averaged power for white noise, and against the sine's own sample steps while the angle
 * turns mid-stream.
 */
#include "simulation/PistonLoudspeaker.h"
#include "tests/support/TestMain.h"

#include <QTest>

#include <cmath>
#include <random>
#include <vector>

namespace {

constexpr double kPi = 3.14159265358979323846;

double formula(double radius, double f, double degrees)
{
    // Worked example: radius 0.1 m, 1 kHz, 30°: 2π·1000/343 ≈ 18.32 rad/m, times 0.1 gives 1.832,
    // times sin 30° gives x ≈ 0.916.
    const double x = 2 * kPi * f / 343.0 * radius * std::sin(degrees * kPi / 180);
    // At x = 0 the expression is 0/0, so its limit of 1 is returned. J1 is odd, so 2·J1(x)/x is
    // even and taking |x| keeps negative angles valid.
    return x == 0 ? 1.0 : 2 * std::cyl_bessel_j(1.0, std::fabs(x)) / std::fabs(x);
}

double rms(const std::vector<float> &v, size_t from)
{
    double sum = 0;
    for (size_t i = from; i < v.size(); ++i)
        sum += double(v[i]) * v[i];
    // The first `from` samples are skipped to leave out the filter's start-up. `from` must be
    // below v.size(): equal gives 0/0.
    return std::sqrt(sum / double(v.size() - from));
}

std::vector<float> sine(double f, double rate, int n)
{
    std::vector<float> v(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        v[size_t(i)] = float(0.5 * std::sin(2 * kPi * f * i / rate));
    return v;
}

// Feeds the filter in pieces of uneven size, as capture buffers would.
std::vector<float> filtered(PistonFilter &filter, std::vector<float> in)
{
    std::vector<float> out(in.size());
    // Piece sizes are used in turn, and the last piece is cut to what remains.
    const int pieces[] = {256, 1000, 37, 4096, 513};
    size_t done = 0;
    for (int k = 0; done < in.size(); ++k) {
        const int n = int(std::min<size_t>(size_t(pieces[k % 5]), in.size() - done));
        filter.process(in.data() + done, out.data() + done, n);
        done += size_t(n);
    }
    return out;
}

} // namespace

class TestPistonLoudspeaker : public QObject {
    Q_OBJECT
private slots:
    void besselJ1()
    {
        // The reference is built from oddness, J1(−x) = −J1(x), so that std::cyl_bessel_j only
        // ever gets a non-negative argument.
        for (double x = -40; x <= 40; x += 0.137)
            QVERIFY2(std::fabs(PistonLoudspeaker::besselJ1(x) - (x < 0 ? -1 : 1) * std::cyl_bessel_j(1.0, std::fabs(x))) < 1e-7,
                     qPrintable(QString::number(x)));
    }

    void response_data()
    {
        QTest::addColumn<double>("radius");
        QTest::addColumn<double>("frequency");
        QTest::addColumn<double>("angle");
        QTest::newRow("on axis") << 0.10 << 1000.0 << 0.0;
        QTest::newRow("1 kHz 30") << 0.10 << 1000.0 << 30.0;
        QTest::newRow("1 kHz 60") << 0.10 << 1000.0 << 60.0;
        QTest::newRow("5 kHz 45") << 0.10 << 5000.0 << 45.0;
        // Here x = 2π·10000/343·0.1 ≈ 18.3, well past J1's first zero near 3.83.
        QTest::newRow("10 kHz 90, past the first null") << 0.10 << 10000.0 << 90.0;
        QTest::newRow("20 kHz 10") << 0.10 << 20000.0 << 10.0;
        QTest::newRow("larger piston") << 0.20 << 2000.0 << 75.0;
        QTest::newRow("negative angle") << 0.10 << 3000.0 << -40.0;
    }

    void response()
    {
        QFETCH(double, radius);
        QFETCH(double, frequency);
        QFETCH(double, angle);
        const PistonLoudspeaker p(radius);
        QVERIFY(std::fabs(p.response(frequency, angle) - formula(radius, frequency, angle)) < 1e-6);
        // The rear half mirrors the front.
        QVERIFY(std::fabs(p.response(frequency, 180 - angle) - p.response(frequency, angle)) < 1e-9);
        // sin(360° − θ) = −sin θ, and the response is even in x.
        QVERIFY(std::fabs(p.response(frequency, 360 - angle) - p.response(frequency, angle)) < 1e-9);
    }

    void onAxisAndBehind()
    {
        const PistonLoudspeaker p;
        QCOMPARE(p.radius(), 0.10);
        for (double f : {20.0, 1000.0, 20000.0}) {
            QCOMPARE(p.response(f, 0), 1.0);
            QVERIFY(std::fabs(p.response(f, 180) - 1.0) < 1e-9);
            QVERIFY(std::fabs(p.responseDb(f, 180)) < 1e-6);
        }
        // At 8 kHz and 90°, x ≈ 14.65, which lies far out in the side lobes.
        QVERIFY(p.responseDb(8000, 90) < -10);
    }

    void isotropicAtRadiusZero()
    {
        PistonLoudspeaker p(0);
        // The check below requires a negative radius to read back as 0.
        p.setRadius(-1);
        QCOMPARE(p.radius(), 0.0);
        for (double f : {100.0, 5000.0, 20000.0})
            for (double a : {0.0, 45.0, 90.0, 135.0, 270.0})
                QCOMPARE(p.response(f, a), 1.0);
        // The filter then only delays.
        PistonFilter filter(48000, 0);
        filter.setAngle(90);
        std::mt19937 random(7);
        std::uniform_real_distribution<float> u(-0.5f, 0.5f);
        std::vector<float> in(5000);
        for (float &v : in)
            v = u(random);
        const std::vector<float> out = filtered(filter, in);
        // The first kLatency outputs precede any delayed input, so they are not compared.
        for (size_t i = PistonFilter::kLatency; i < in.size(); ++i)
            QVERIFY(std::fabs(out[i] - in[i - PistonFilter::kLatency]) < 1e-4f);
    }

    void filterShapesASine_data()
    {
        QTest::addColumn<double>("frequency");
        QTest::addColumn<double>("angle");
        QTest::addColumn<double>("rate");
        QTest::newRow("1 kHz 30") << 1000.0 << 30.0 << 48000.0;
        QTest::newRow("1 kHz 60") << 1000.0 << 60.0 << 48000.0;
        QTest::newRow("4 kHz 90") << 4000.0 << 90.0 << 44100.0;
        QTest::newRow("8 kHz 20") << 8000.0 << 20.0 << 44100.0;
        QTest::newRow("300 Hz 90 at 11025") << 300.0 << 90.0 << 11025.0;
        QTest::newRow("behind: 2 kHz 150") << 2000.0 << 150.0 << 48000.0;
    }

    void filterShapesASine()
    {
        QFETCH(double, frequency);
        QFETCH(double, angle);
        QFETCH(double, rate);
        PistonFilter filter(rate);
        filter.setAngle(angle);
        const std::vector<float> in = sine(frequency, rate, 20000);
        const std::vector<float> out = filtered(filter, in);
        // Skipping 2000 samples leaves out the start-up transient.
        const double gain = rms(out, 2000) / rms(in, 2000);
        const double wanted = std::fabs(PistonLoudspeaker().response(frequency, angle));
        // Within 0.03 dB near the axis; deep in a null the FIR's smoothing shows.
        QVERIFY2(std::fabs(gain - wanted) < 0.003, qPrintable(QStringLiteral("%1, wanted %2").arg(gain).arg(wanted)));
    }

    void filterShapesNoiseAsItsMeanPower()
    {
        // White noise keeps the response's mean power over the band.
        const double rate = 48000, angle = 45;
        PistonFilter filter(rate);
        filter.setAngle(angle);
        std::mt19937 random(11);
        std::normal_distribution<float> n(0.0f, 0.1f);
        std::vector<float> in(200000);
        for (float &v : in)
            v = n(random);
        const std::vector<float> out = filtered(filter, in);
        const PistonLoudspeaker p;
        double power = 0;
        const int bins = 2000;
        for (int k = 0; k < bins; ++k) {
            // Bin centres run from 0 to Nyquist. At 48 kHz with 2000 bins they are 6 Hz, 18 Hz,
            // and so on, so `power` is the mean of |H|² over the band.
            const double h = p.response((k + 0.5) * rate / 2 / bins, angle);
            power += h * h / bins;
        }
        const double got = std::pow(rms(out, 1000) / rms(in, 1000), 2);
        // Measured against band power, the result must be within 0.2 dB.
        QVERIFY2(std::fabs(10 * std::log10(got / power)) < 0.2, qPrintable(QStringLiteral("%1 against %2").arg(got).arg(power)));
    }

    void angleChangeKeepsTheStream()
    {
        // Turning mid-stream: no gap and no jump larger than the sine's own steps.
        PistonFilter filter(48000);
        const std::vector<float> in = sine(500, 48000, 48000);
        std::vector<float> out(in.size());
        for (size_t done = 0; done < in.size(); done += 480) {
            // The angle ramps from 0° towards 90° over 100 blocks of 480 samples, moving 0.9° per
            // block.
            filter.setAngle(double(done) / in.size() * 90);
            filter.process(in.data() + done, out.data() + done, 480);
        }
        // The largest step of the unfiltered sine is amplitude·2πf/rate = 0.5·2π·500/48000 ≈
        // 0.0327, plus a 20% margin. Checks begin at sample 1000, after start-up.
        const float step = float(0.5 * 2 * kPi * 500 / 48000) * 1.2f;
        for (size_t i = 1000; i < out.size(); ++i)
            QVERIFY(std::fabs(out[i] - out[i - 1]) < step);
    }
};

VORN_TEST(TestPistonLoudspeaker)

#include "tst_PistonLoudspeaker.moc"
