#include "controls/MeterLevels.h"

#include <algorithm>
#include <cmath>

namespace meter {

double DecayFactor(int decay)
{
    // The roots reach 1 after some 50 steps; stopping there gives the same k.
    double k = 0.0001;
    for (int n = 0; n < decay; ++n) {
        const double root = std::sqrt(k);
        if (root == k)
            break;
        k = root;
    }
    return k;
}

PeakHoldStep HoldPeak(double peakHold, int level, double k)
{
    peakHold *= k;
    if (level >= peakHold)
        return {double(level), level};
    return {peakHold, int(peakHold)};
}

double SensitivityLevel(int sensitivity)
{
    return kFullScale / std::pow(10.0, -sensitivity / 20.0);
}

int NeedleValue(int level, int sensitivity, bool logScale)
{
    if (sensitivity == 0)
        return 0;
    double v;
    if (logScale) {
        // The floor is -100 dB.
        const double d = 20.0 * std::log10(std::max(double(level) / kFullScale, 0.00001));
        v = (d - sensitivity) * kFullScale / -sensitivity;
    } else {
        const double x0 = SensitivityLevel(sensitivity);
        v = (level - x0) * kFullScale / (kFullScale - x0);
    }
    // Nearest integer, halves to the even neighbour.
    return std::max(0, int(std::nearbyint(v)));
}

} // namespace meter
