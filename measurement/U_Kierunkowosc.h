#pragma once
// Directivity computation: the raw recording of one sweep reduced block by
// block to levels in dB, spread evenly over the swept angles. Knows no
// window: the measurement dialog puts the result into a chart.

#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

// Both sums of one block, formed exactly, and its samples at full scale.
struct BlockSums {
    std::int64_t Sum = 0;
    std::int64_t SumSquares = 0;
    std::int64_t FullScale = 0; // samples at either end of the range
};

// One block of signed 16-bit samples reduced to its level: the mean m
// rounded half to even, the spread around it summed exactly, referred to
// |32768 - (m div 2)|, floored at -120 dB.
double BlockLevel(const std::int16_t *Samples, int N);

struct TDirectivity {
    std::vector<double> Angles; // degrees, one per level
    std::vector<double> Levels; // dB, unshifted
    // Level of the point with the smallest |angle| below 180 (earlier point
    // on ties), 0.0 when there is none; subtracting it makes that point 0 dB.
    double RefLevel = 0.0;
    // Samples of those blocks at full scale (-32768 or 32767): the input
    // clipped there.
    std::uint64_t ClippedSamples = 0;
    bool Cancelled = false;
};

// Called with the progress position 0 to 100 after every 64 KiB of blocks
// (at least one block) and after the last; it is where the caller keeps its
// windows alive, and may set the cancel flag.
using TDirectivityProgress = std::function<void(int Position)>;

// Reads a recording through a descriptor (not owned; read with pread from
// its start, so its offset does not matter) in blocks of BlockBytes bytes
// and reduces it a piece at a time, so that a caller can spread the work over
// turns of its event loop. Name is the file's name for messages.
class TDirectivityReader {
public:
    // EVornError for a block of fewer than 2 bytes.
    TDirectivityReader(int Descriptor, QString Name, int BlockBytes, int StartAngle, int StopAngle);
    // Reduces the next 64 KiB of whole blocks (at least one); false once the
    // recording has been read. EInOutError when reading fails.
    bool Step();
    // The progress position, 0 to 100: levels so far against the file's
    // blocks as it is now.
    int Position() const { return m_position; }
    // Once Step has returned false: the levels spread over the angles.
    TDirectivity Result();

private:
    bool fill();

    int m_fd;
    QString m_name;
    int m_n;
    qint64 m_block;
    int m_startAngle;
    int m_stopAngle;
    qint64 m_offset = 0;    // of the next byte to read
    std::vector<std::int16_t> m_buffer;
    qint64 m_filled = 0;    // bytes in m_buffer
    qint64 m_used = 0;      // bytes of it reduced
    bool m_atEnd = false;
    qint64 m_perStep;       // blocks a step
    int m_position = 0;
    std::vector<BlockSums> m_sums;
    TDirectivity m_result;
};

// The reader's whole run with progress and cancel as below.
TDirectivity ComputeDirectivity(int Descriptor, const QString &Name, int BlockBytes, int StartAngle,
                                int StopAngle, const bool *Cancelled = nullptr,
                                const TDirectivityProgress &Progress = nullptr);

// The recording at Path opened for reading (the caller closes it);
// EInOutError when it cannot be opened.
int OpenRecording(const QString &Path);

// Reads the recording at Path in blocks of BlockBytes bytes (BlockBytes div 2
// samples; a short trailing block yields no level) and spreads the levels
// over StartAngle + (StopAngle - StartAngle) * i / n. Stops at the next
// progress call once *Cancelled is true (then Cancelled is set and no levels are
// given). Throws EInOutError when the file cannot be opened or read, and
// EVornError for a block of fewer than 2 bytes.
TDirectivity ComputeDirectivity(const QString &Path, int BlockBytes, int StartAngle, int StopAngle,
                                const bool *Cancelled = nullptr,
                                const TDirectivityProgress &Progress = nullptr);

// The levels of a whole recording held in memory (whole blocks only).
std::vector<double> BlockLevels(const std::int16_t *Samples, std::size_t Count, int N);

// Angle of point i of n over Start..Stop.
double PointAngle(int StartAngle, int StopAngle, std::size_t i, std::size_t n);

// Round to nearest, halves to even, of Num / Den (Den > 0), exactly.
std::int64_t RoundedQuotient(std::int64_t Num, std::int64_t Den);

// The progress callback of an interactive computation: handles the pending
// events of the application (at most once a millisecond, so that the
// windows stay alive without costing more than the reduction) and passes
// each new position on to Show.
TDirectivityProgress PumpingProgress(std::function<void(int Position)> Show);
