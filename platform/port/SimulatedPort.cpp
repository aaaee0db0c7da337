#include "platform/port/SimulatedPort.h"

#include <QByteArray>
#include <QFile>
#include <QStandardPaths>

#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <type_traits>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr std::uint32_t kMagic = 0x54524f50; // "PORT"
constexpr std::uint32_t kLayout = 1;
constexpr std::array<std::uint16_t, 3> kBases{0x378, 0x278, 0x3BC};

// Idle lines: every output high, nothing connected so every input floats high.
constexpr std::uint8_t kIdleData = 0xFF;
constexpr std::uint8_t kIdleControl = 0x04;
constexpr std::uint8_t kOpenStatus = 0x78;

struct SharedBlock {
    std::uint32_t magic;
    std::uint32_t layout;
    std::uint8_t registers[kBases.size()][3];
    std::uint8_t padding[7];
    TurntableState turntable;
};
static_assert(std::is_trivially_copyable_v<SharedBlock> && std::is_standard_layout_v<SharedBlock>);

} // namespace

// The shared block is read and written with pread/pwrite under a lock, not
// mapped: a file that someone truncates or replaces must not take a running
// program down with a bus error. Every access checks what it read and starts
// the port afresh (warning once) when the block is short or damaged.
class SimulatedPortRegion {
public:
    explicit SimulatedPortRegion(const QString &path) : m_path(path), m_name(QFile::encodeName(path))
    {
        reopen();
        try {
            access([](SharedBlock &) {});
        } catch (...) {
            ::close(m_fd);
            throw;
        }
    }
    ~SimulatedPortRegion()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    SimulatedPortRegion(const SimulatedPortRegion &) = delete;
    SimulatedPortRegion &operator=(const SimulatedPortRegion &) = delete;

    // Runs f on the block while no other process can touch it (so f must
    // not use the port itself) and writes back what f changed.
    void access(const std::function<void(SharedBlock &)> &f)
    {
        followReplacedFile();
        Lock lock(m_fd);
        SharedBlock block;
        const ssize_t got = ::pread(m_fd, &block, sizeof block, 0);
        const bool whole = got == ssize_t(sizeof block);
        if (!whole || block.magic != kMagic || block.layout != kLayout ||
            !SimulatedTurntable::isValid(block.turntable)) {
            // A new file is started quietly; one that was there and is not ours is worth a word.
            if ((got != 0 || m_seen) && !m_warned) {
                m_warned = true;
                qWarning("Simulated port %s was damaged (%lld bytes read); it starts afresh.",
                         m_name.constData(), static_cast<long long>(got));
            }
            initialise(block);
            store(block);
        }
        m_seen = true;
        const SharedBlock before = block;
        f(block);
        if (std::memcmp(&before, &block, sizeof block) != 0)
            store(block);
    }

private:
    class Lock {
    public:
        explicit Lock(int fd) : m_fd(fd)
        {
            while (::flock(m_fd, LOCK_EX) < 0 && errno == EINTR) {
            }
        }
        ~Lock() { ::flock(m_fd, LOCK_UN); }
        Lock(const Lock &) = delete;
        Lock &operator=(const Lock &) = delete;

    private:
        int m_fd;
    };

    void reopen()
    {
        const int fd = ::open(m_name.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0600);
        if (fd < 0) {
            if (m_fd >= 0)
                return; // keep the file we had
            throw EPortIOError(QStringLiteral("Cannot open simulated port %1: %2").arg(m_path, qt_error_string(errno)));
        }
        struct stat st;
        if (::fstat(fd, &st) < 0 || !S_ISREG(st.st_mode)) {
            ::close(fd);
            if (m_fd >= 0)
                return;
            throw EPortIOError(QStringLiteral("Cannot open simulated port %1: not a regular file").arg(m_path));
        }
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
        m_device = st.st_dev;
        m_inode = st.st_ino;
    }

    // Another program may have deleted the file and started a new one.
    void followReplacedFile()
    {
        struct stat st;
        if (::stat(m_name.constData(), &st) < 0 || st.st_dev != m_device || st.st_ino != m_inode)
            reopen();
    }

    void store(const SharedBlock &block)
    {
        if (::pwrite(m_fd, &block, sizeof block, 0) != ssize_t(sizeof block))
            throw EPortIOError(QStringLiteral("Cannot write simulated port %1: %2").arg(m_path, qt_error_string(errno)));
    }

    static void initialise(SharedBlock &block)
    {
        std::memset(&block, 0, sizeof block);
        for (auto &regs : block.registers) {
            regs[int(PortRegister::Data)] = kIdleData;
            regs[int(PortRegister::Status)] = kOpenStatus;
            regs[int(PortRegister::Control)] = kIdleControl;
        }
        SimulatedTurntable::initialise(block.turntable, kIdleData);
        // A faster table lets a whole measurement run in seconds.
        bool ok = false;
        const double speed = qEnvironmentVariable(kSimTableSpeedVariable).toDouble(&ok);
        if (ok && speed >= 0.001 && speed <= 1e6)
            block.turntable.speed = std::int32_t(std::lround(speed * 1000));
        const int width = qEnvironmentVariable(kSimMarkerWidthVariable).toInt(&ok);
        if (ok && width >= 1 && width <= 60000)
            block.turntable.markerWidth = width;
        block.layout = kLayout;
        block.magic = kMagic;
    }

    QString m_path;
    QByteArray m_name;
    int m_fd = -1;
    dev_t m_device = 0;
    ino_t m_inode = 0;
    bool m_seen = false; // a sound block was here, so an empty file is damage
    bool m_warned = false;
};

namespace {

// The status register as the PC reads it: the controller's line levels
// through the port's wiring (pin 11 inverted).
std::uint8_t statusRegister(const TurntableLines &lines)
{
    std::uint8_t reg = 0;
    const std::pair<int, bool> pins[] = {
        {10, lines.pin10}, {11, lines.pin11}, {12, lines.pin12}, {13, lines.pin13}, {15, lines.pin15},
    };
    for (const auto &[pin, level] : pins)
        reg = registerWithLevel(*pinBit(pin), reg, level);
    return reg;
}

class SimulatedRegisters : public PortRegisters {
public:
    SimulatedRegisters(std::shared_ptr<SimulatedPortRegion> region, int index, MillisecondClock clock)
        : m_region(std::move(region)), m_index(index), m_clock(std::move(clock))
    {
    }

    std::uint8_t read(PortRegister reg) override
    {
        std::uint8_t value = 0;
        m_region->access([&](SharedBlock &b) {
            if (hasTurntable() && reg == PortRegister::Status)
                value = statusRegister(SimulatedTurntable(b.turntable, m_clock).statusLines());
            else
                value = b.registers[m_index][int(reg)];
        });
        return value;
    }

    void write(PortRegister reg, std::uint8_t value) override
    {
        if (reg == PortRegister::Status)
            return; // driven from the far end of the cable only
        m_region->access([&](SharedBlock &b) {
            b.registers[m_index][int(reg)] = value;
            if (hasTurntable() && reg == PortRegister::Data)
                SimulatedTurntable(b.turntable, m_clock).dataWritten(value);
        });
    }

private:
    bool hasTurntable() const { return m_index == 0; }

    std::shared_ptr<SimulatedPortRegion> m_region;
    int m_index;
    MillisecondClock m_clock;
};

} // namespace

SimulatedPortBackend::SimulatedPortBackend(QString path, MillisecondClock clock)
    : m_path(std::move(path)), m_clock(std::move(clock))
{
}

SimulatedPortBackend::~SimulatedPortBackend() = default;

QString SimulatedPortBackend::defaultPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation) +
           QStringLiteral("/vorn-simulated-port");
}

std::shared_ptr<SimulatedPortRegion> SimulatedPortBackend::region()
{
    if (!m_region)
        m_region = std::make_shared<SimulatedPortRegion>(m_path);
    return m_region;
}

std::vector<PortDevice> SimulatedPortBackend::detect()
{
    std::vector<PortDevice> ports;
    for (std::size_t i = 0; i < kBases.size(); ++i)
        ports.push_back(PortDevice{int(i), kBases[i]});
    return ports;
}

std::unique_ptr<PortRegisters> SimulatedPortBackend::open(const PortDevice &device)
{
    if (device.index < 0 || device.index >= int(kBases.size()))
        throw EPortIOError(QStringLiteral("No simulated port %1").arg(device.index + 1));
    return std::make_unique<SimulatedRegisters>(region(), device.index, m_clock);
}

void SimulatedPortBackend::withTurntable(const std::function<void(SimulatedTurntable &)> &f)
{
    region()->access([&](SharedBlock &b) {
        SimulatedTurntable table(b.turntable, m_clock);
        f(table);
    });
}
