#include "measurement/U_Kierunkowosc.h"

#include "base/InOutError.h"
#include "base/VectorSet.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

namespace {

// Whole blocks are read this many bytes at a time (at least one block).
constexpr qint64 kChunkBytes = qint64(1) << 20;
// Progress is reported, and the caller's events handled, once per this many
// bytes of blocks (at least one block): per block, the call and the clock
// read would cost more than reducing the block.
constexpr qint64 kProgressBytes = qint64(1) << 16;
// Samples are summed 32 bits wide over runs this long (at most 2^31 in
// magnitude), so that a vector holds as many sums as samples; their squares
// (at most 2^30 each) are summed 64 bits wide.
constexpr int kNarrowRun = 1 << 16;

struct BlockSums {
    std::int64_t Sum = 0;
    std::int64_t SumSquares = 0;
    std::int64_t FullScale = 0; // samples at either end of the range
};

// Both sums of each of `count` blocks of n samples, exact. A plain loop the
// compiler vectorises; the narrow sums let it fill whole vectors with
// samples.
VORN_INLINE void sumBlocks(const std::int16_t *x, int n, std::size_t count, BlockSums *out)
{
    for (std::size_t b = 0; b < count; ++b, x += n) {
        std::int64_t s = 0;
        std::uint64_t q = 0;
        std::int64_t f = 0;
        for (int i = 0; i < n;) {
            const int end = n - i > kNarrowRun ? i + kNarrowRun : n;
            std::int32_t s32 = 0;
            std::uint64_t q64 = 0;
            std::int32_t f32 = 0;
            for (; i < end; ++i) {
                const std::int32_t v = x[i];
                s32 += v;
                q64 += std::uint32_t(v * v);
                f32 += std::int32_t(v == 32767) | std::int32_t(v == -32768);
            }
            s += s32;
            q += q64;
            f += f32;
        }
        out[b] = {s, std::int64_t(q), f};
    }
}

void blockSums(const std::int16_t *x, int n, std::size_t count, BlockSums *out)
{
    vecmath::RunKernel([&]() VORN_LAMBDA_INLINE { sumBlocks(x, n, count, out); },
                       [&] { sumBlocks(x, n, count, out); });
}

inline double levelFromSums(const BlockSums &b, int n)
{
    const std::int64_t m = RoundedQuotient(b.Sum, n);
    // sum (x - m)^2 = sum x^2 - 2 m sum x + n m^2, exact in 64 bits for any
    // block an int can size.
    const std::int64_t spread = b.SumSquares - 2 * m * b.Sum + std::int64_t(n) * m * m;
    const double rms = double(std::sqrt(static_cast<long double>(spread) / n));
    const std::int64_t r = std::llabs(32768 - m / 2);
    return 20.0 * std::log10(std::max(rms / double(r), 1e-6));
}

// Appends the levels of `count` blocks of n samples; returns how many of
// their samples are at full scale.
std::uint64_t appendLevels(const std::int16_t *x, int n, std::size_t count, std::vector<BlockSums> &sums,
                           std::vector<double> &levels)
{
    sums.resize(count);
    blockSums(x, n, count, sums.data());
    std::uint64_t fullScale = 0;
    for (const BlockSums &b : sums) {
        levels.push_back(levelFromSums(b, n));
        fullScale += std::uint64_t(b.FullScale);
    }
    return fullScale;
}

} // namespace

std::int64_t RoundedQuotient(std::int64_t Num, std::int64_t Den)
{
    std::int64_t q = Num / Den;
    const std::int64_t rem = Num % Den;
    const std::int64_t twice = 2 * (rem < 0 ? -rem : rem);
    if (twice > Den || (twice == Den && (q % 2) != 0))
        q += (Num < 0) ? -1 : 1;
    return q;
}

double BlockLevel(const std::int16_t *Samples, int N)
{
    BlockSums b;
    blockSums(Samples, N, 1, &b);
    return levelFromSums(b, N);
}

std::vector<double> BlockLevels(const std::int16_t *Samples, std::size_t Count, int N)
{
    std::vector<double> out;
    if (N <= 0)
        return out;
    std::vector<BlockSums> sums;
    appendLevels(Samples, N, Count / std::size_t(N), sums, out);
    return out;
}

double PointAngle(int StartAngle, int StopAngle, std::size_t i, std::size_t n)
{
    const std::int64_t product = (std::int64_t(StopAngle) - StartAngle) * std::int64_t(i);
    return StartAngle + double(product) / double(n);
}

TDirectivity ComputeDirectivity(const QString &Path, int BlockBytes, int StartAngle, int StopAngle,
                                const bool *Cancelled, const TDirectivityProgress &Progress)
{
    const int n = BlockBytes / 2;
    if (n < 1)
        throw EVornError(QStringLiteral("Nieprawidłowy rozmiar bloku: %1 bajtów.").arg(BlockBytes));
    // An odd block size would leave every later block out of step with the
    // samples; the block is the whole samples it holds.
    const qint64 block = qint64(n) * 2;

    QFile f(Path);
    if (!f.open(QIODevice::ReadOnly))
        throw EInOutError(EInOutError::OpenFailed,
                          QStringLiteral("Nie można otworzyć pliku \"%1\": %2").arg(Path, f.errorString()));

    const qint64 chunk = std::max<qint64>(block, kChunkBytes / block * block);
    std::vector<std::int16_t> buffer(std::size_t(chunk / 2));
    char *bytes = reinterpret_cast<char *>(buffer.data());

    const qint64 perProgress = std::max<qint64>(1, kProgressBytes / block);
    std::vector<BlockSums> sums;

    TDirectivity result;
    std::vector<double> &levels = result.Levels;
    // One level per whole block of the file as it is now (it may still grow).
    levels.reserve(std::size_t(f.size() / block));
    auto cancelled = [Cancelled] { return Cancelled && *Cancelled; };

    bool atEnd = false;
    while (!atEnd && !cancelled()) {
        qint64 filled = 0;
        while (filled < chunk) {
            const qint64 got = f.read(bytes + filled, chunk - filled);
            if (got < 0)
                throw EInOutError(EInOutError::ReadFailed,
                                  QStringLiteral("Błąd odczytu pliku \"%1\": %2").arg(Path, f.errorString()));
            if (got == 0) {
                atEnd = true;
                break;
            }
            filled += got;
        }
        if (f.atEnd())
            atEnd = true;
#if Q_BYTE_ORDER == Q_BIG_ENDIAN
        qFromLittleEndian<std::int16_t>(buffer.data(), filled / 2, buffer.data());
#endif
        const double blocksInFile = double(f.size()) / double(block);
        const qint64 whole = filled / block;
        for (qint64 k = 0; k < whole && !cancelled(); k += perProgress) {
            result.ClippedSamples += appendLevels(buffer.data() + k * n, n,
                                                  std::size_t(std::min(perProgress, whole - k)), sums, levels);
            if (Progress)
                Progress(int(std::nearbyint(double(levels.size()) * 100.0 / blocksInFile)));
        }
        // A short trailing block (filled % block) yields no level.
    }

    if (cancelled()) {
        result.Levels.clear();
        result.Cancelled = true;
        return result;
    }

    const std::size_t count = levels.size();
    result.Angles.resize(count);
    double minAbs = 180.0;
    for (std::size_t i = 0; i < count; ++i) {
        const double angle = PointAngle(StartAngle, StopAngle, i, count);
        result.Angles[i] = angle;
        if (std::fabs(angle) < minAbs) {
            minAbs = std::fabs(angle);
            result.RefLevel = levels[i];
        }
    }
    return result;
}

TDirectivityProgress PumpingProgress(std::function<void(int Position)> Show)
{
    // Handling the events costs some microseconds even when none wait, far
    // more than reducing a block: they are handled once a millisecond at
    // most, which keeps the windows as alive as once per block would.
    auto sincePump = std::make_shared<QElapsedTimer>();
    return [Show = std::move(Show), sincePump, last = -1](int position) mutable {
        if (!sincePump->isValid() || sincePump->elapsed() >= 1) {
            QCoreApplication::processEvents();
            sincePump->start();
        }
        if (position != last) {
            last = position;
            if (Show)
                Show(position);
        }
    };
}
