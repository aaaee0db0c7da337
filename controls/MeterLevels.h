#pragma once
// The needle meter's level arithmetic, apart from the widget: block peaks of
// a captured buffer, the peak hold with its per-block decay, and the mapping
// of a level onto the scale.

#include <cstddef>
#include <cstdint>

namespace meter {

constexpr int kFullScale = 32767;

// k = 10^(-4 / 2^decay): the held peak falls by 80 / 2^decay dB per block.
// No root is taken for decay <= 0.
double DecayFactor(int decay);

struct PeakHoldStep {
    double peakHold; // the held peak after this block
    int level;       // the level the needle shows
};
// One block: the held peak shrinks by k, then follows a rising level at once.
PeakHoldStep HoldPeak(double peakHold, int level, double k);

// The level of `sensitivity` dB (negative) below full scale.
double SensitivityLevel(int sensitivity);

// A level (0 .. kFullScale) as the needle's value on the scale, on a dB or a
// linear scale whose left end is `sensitivity` dB. Sensitivity 0 gives 0.
int NeedleValue(int level, int sensitivity, bool logScale);

// Walks the first min(bufferSize, byteCount) bytes of signed 16-bit
// little-endian samples in four-byte positions, looking only at the first
// sample of each, from position 2 on; calls onPeak(peak) for every complete
// block of `blockLength` positions (the first block holds one position
// less). The tail after the last complete block is dropped. A block length
// below 1 gives no peaks.
template <class OnPeak>
void ForEachBlockPeak(const void *samples, std::size_t byteCount, int bufferSize,
                      int blockLength, OnPeak &&onPeak)
{
    if (!samples || blockLength < 1 || bufferSize < 0)
        return;
    const std::size_t size = byteCount < std::size_t(bufferSize) ? byteCount : std::size_t(bufferSize);
    if (size < 2)
        return;
    // The last position whose sample lies wholly inside `size` bytes.
    const std::size_t last = (size - 2) / 4;
    const auto *bytes = static_cast<const std::uint8_t *>(samples);
    int peak = 0;
    int inBlock = 2 % blockLength; // position 2's place within its block
    for (std::size_t i = 2; i <= last; ++i) {
        const auto s = std::int16_t(std::uint16_t(bytes[i * 4] | (bytes[i * 4 + 1] << 8)));
        int m = s < 0 ? -int(s) : int(s);
        if (m > kFullScale)
            m = kFullScale;
        if (m > peak)
            peak = m;
        if (inBlock == 0) {
            onPeak(peak);
            peak = 0;
        }
        if (++inBlock == blockLength)
            inBlock = 0;
    }
}

} // namespace meter
