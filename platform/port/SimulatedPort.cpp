#include "platform/port/SimulatedPort.h"

#include <QByteArray>
#include <QFile>
#include <QStandardPaths>

#include <array>
#include <cerrno>
#include <cstring>
#include <type_traits>

#include <sys/file.h>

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

class SimulatedPortRegion {
public:
    explicit SimulatedPortRegion(const QString &path) : m_file(path)
    {
        if (!m_file.open(QIODevice::ReadWrite))
            throw EPortIOError(
                QStringLiteral("Cannot open simulated port %1: %2").arg(path, m_file.errorString()));
        Lock lock(*this);
        const bool fresh = m_file.size() < qint64(sizeof(SharedBlock));
        if (fresh && !(m_file.write(QByteArray(sizeof(SharedBlock), '\0')) == qint64(sizeof(SharedBlock)) &&
                       m_file.flush()))
            throw EPortIOError(
                QStringLiteral("Cannot write simulated port %1: %2").arg(path, m_file.errorString()));
        uchar *map = m_file.map(0, sizeof(SharedBlock));
        if (!map)
            throw EPortIOError(
                QStringLiteral("Cannot map simulated port %1: %2").arg(path, m_file.errorString()));
        m_block = reinterpret_cast<SharedBlock *>(map);
        if (fresh || m_block->magic != kMagic || m_block->layout != kLayout)
            initialise();
    }

    // Keeps other processes (and other mappings here) out while held.
    class Lock {
    public:
        explicit Lock(SimulatedPortRegion &region) : m_fd(region.m_file.handle())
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

    SharedBlock &block() { return *m_block; }

private:
    void initialise()
    {
        std::memset(m_block, 0, sizeof(SharedBlock));
        for (auto &regs : m_block->registers) {
            regs[int(PortRegister::Data)] = kIdleData;
            regs[int(PortRegister::Status)] = kOpenStatus;
            regs[int(PortRegister::Control)] = kIdleControl;
        }
        SimulatedTurntable::initialise(m_block->turntable, kIdleData);
        m_block->layout = kLayout;
        m_block->magic = kMagic;
    }

    QFile m_file;
    SharedBlock *m_block = nullptr;
};

namespace {

class SimulatedRegisters : public PortRegisters {
public:
    SimulatedRegisters(std::shared_ptr<SimulatedPortRegion> region, int index, MillisecondClock clock)
        : m_region(std::move(region)), m_index(index), m_clock(std::move(clock))
    {
    }

    std::uint8_t read(PortRegister reg) override
    {
        SimulatedPortRegion::Lock lock(*m_region);
        SharedBlock &b = m_region->block();
        if (hasTurntable() && reg == PortRegister::Status)
            return SimulatedTurntable(b.turntable, m_clock).statusRegister();
        return b.registers[m_index][int(reg)];
    }

    void write(PortRegister reg, std::uint8_t value) override
    {
        if (reg == PortRegister::Status)
            return; // driven from the far end of the cable only
        SimulatedPortRegion::Lock lock(*m_region);
        SharedBlock &b = m_region->block();
        b.registers[m_index][int(reg)] = value;
        if (hasTurntable() && reg == PortRegister::Data)
            SimulatedTurntable(b.turntable, m_clock).dataWritten(value);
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
    auto r = region();
    SimulatedPortRegion::Lock lock(*r);
    SimulatedTurntable table(r->block().turntable, m_clock);
    f(table);
}
