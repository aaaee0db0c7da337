#include "measurement/U_Kierunkowosc.h"

#include "base/FileNames.h"
#include "base/InOutError.h"
#include "base/VectorSet.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QScopeGuard>
#include <QtEndian>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

TDirectivityReader::TDirectivityReader(int Descriptor, QString Name, int BlockBytes, int StartAngle, int StopAngle)
    : m_fd(Descriptor), m_name(std::move(Name)), m_n(BlockBytes / 2), m_startAngle(StartAngle), m_stopAngle(StopAngle)
{
    if (m_n < 1)
        throw EVornError(QStringLiteral("Nieprawidłowy rozmiar bloku: %1 bajtów.").arg(BlockBytes));
    // An odd block size would leave every later block out of step with the
    // samples; the block is the whole samples it holds.
    m_block = qint64(m_n) * 2;
    const qint64 chunk = std::max<qint64>(m_block, kChunkBytes / m_block * m_block);
    m_buffer.resize(std::size_t(chunk / 2));
    m_perStep = std::max<qint64>(1, kProgressBytes / m_block);
    // One level per whole block of the file as it is now (it may still grow).
    struct stat st;
    if (::fstat(m_fd, &st) == 0)
        m_result.Levels.reserve(std::size_t(st.st_size / m_block));
}

bool TDirectivityReader::fill()
{
    char *bytes = reinterpret_cast<char *>(m_buffer.data());
    const qint64 chunk = qint64(m_buffer.size()) * 2;
    m_filled = 0;
    m_used = 0;
    while (m_filled < chunk) {
        const ssize_t got = ::pread(m_fd, bytes + m_filled, std::size_t(chunk - m_filled), off_t(m_offset));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            throw EInOutError(EInOutError::ReadFailed,
                              QStringLiteral("Błąd odczytu pliku \"%1\": %2").arg(m_name, SystemErrorText(errno)));
        if (got == 0) {
            m_atEnd = true;
            break;
        }
        m_filled += got;
        m_offset += got;
    }
#if Q_BYTE_ORDER == Q_BIG_ENDIAN
    qFromLittleEndian<std::int16_t>(m_buffer.data(), m_filled / 2, m_buffer.data());
#endif
    // A short trailing block (m_filled % block) yields no level.
    m_filled -= m_filled % m_block;
    return m_filled > 0;
}

bool TDirectivityReader::Step()
{
    if (m_used >= m_filled && (m_atEnd || !fill()))
        return false;
    const qint64 blocks = std::min(m_perStep, (m_filled - m_used) / m_block);
    m_result.ClippedSamples += appendLevels(m_buffer.data() + m_used / 2, m_n, std::size_t(blocks), m_sums,
                                            m_result.Levels);
    m_used += blocks * m_block;
    struct stat st;
    const double size = ::fstat(m_fd, &st) == 0 ? double(st.st_size) : double(m_offset);
    const double blocksInFile = size / double(m_block);
    m_position = int(std::nearbyint(double(m_result.Levels.size()) * 100.0 / blocksInFile));
    return true;
}

TDirectivity TDirectivityReader::Result()
{
    TDirectivity result = std::move(m_result);
    const std::vector<double> &levels = result.Levels;
    const std::size_t count = levels.size();
    result.Angles.resize(count);
    double minAbs = 180.0;
    for (std::size_t i = 0; i < count; ++i) {
        const double angle = PointAngle(m_startAngle, m_stopAngle, i, count);
        result.Angles[i] = angle;
        if (std::fabs(angle) < minAbs) {
            minAbs = std::fabs(angle);
            result.RefLevel = levels[i];
        }
    }
    return result;
}

TDirectivity ComputeDirectivity(int Descriptor, const QString &Name, int BlockBytes, int StartAngle, int StopAngle,
                                const bool *Cancelled, const TDirectivityProgress &Progress)
{
    TDirectivityReader reader(Descriptor, Name, BlockBytes, StartAngle, StopAngle);
    auto cancelled = [Cancelled] { return Cancelled && *Cancelled; };
    while (!cancelled() && reader.Step())
        if (Progress)
            Progress(reader.Position());
    if (cancelled()) {
        TDirectivity result;
        result.Cancelled = true;
        return result;
    }
    return reader.Result();
}

int OpenRecording(const QString &Path)
{
    const int fd = ::open(EncodeFileName(Path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw EInOutError(EInOutError::OpenFailed,
                          QStringLiteral("Nie można otworzyć pliku \"%1\": %2").arg(Path, SystemErrorText(errno)));
    return fd;
}

TDirectivity ComputeDirectivity(const QString &Path, int BlockBytes, int StartAngle, int StopAngle,
                                const bool *Cancelled, const TDirectivityProgress &Progress)
{
    if (BlockBytes / 2 < 1)
        throw EVornError(QStringLiteral("Nieprawidłowy rozmiar bloku: %1 bajtów.").arg(BlockBytes));
    const int fd = OpenRecording(Path);
    const auto closeIt = qScopeGuard([fd] { ::close(fd); });
    return ComputeDirectivity(fd, Path, BlockBytes, StartAngle, StopAngle, Cancelled, Progress);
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
