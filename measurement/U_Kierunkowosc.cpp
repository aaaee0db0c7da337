#include "measurement/U_Kierunkowosc.h"

#include "base/InOutError.h"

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

struct BlockSums {
    std::int64_t Sum = 0;
    std::int64_t SumSquares = 0;
};

// One pass: both sums exact, from which the spread around any mean follows.
inline BlockSums sums(const std::int16_t *x, int n)
{
    std::int64_t s = 0;
    std::int64_t q = 0;
    for (int i = 0; i < n; ++i) {
        const std::int32_t v = x[i];
        s += v;
        q += std::int64_t(v * v);
    }
    return {s, q};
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
    return levelFromSums(sums(Samples, N), N);
}

std::vector<double> BlockLevels(const std::int16_t *Samples, std::size_t Count, int N)
{
    std::vector<double> out;
    if (N <= 0)
        return out;
    out.reserve(Count / std::size_t(N));
    for (std::size_t at = 0; at + std::size_t(N) <= Count; at += std::size_t(N))
        out.push_back(BlockLevel(Samples + at, N));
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

    TDirectivity result;
    std::vector<double> &levels = result.Levels;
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
        for (qint64 k = 0; k < whole; ++k) {
            levels.push_back(BlockLevel(buffer.data() + k * n, n));
            if (Progress)
                Progress(int(std::nearbyint(double(levels.size()) * 100.0 / blocksInFile)));
            if (cancelled())
                break;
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
