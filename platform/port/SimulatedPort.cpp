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
    explicit SimulatedPortRegion(const QString &path) : file_(path)
    {
        if (!file_.open(QIODevice::ReadWrite))
            throw EPortIOError(
                QStringLiteral("Cannot open simulated port %1: %2").arg(path, file_.errorString()));
        Lock lock(*this);
        const bool fresh = file_.size() < qint64(sizeof(SharedBlock));
        if (fresh && !(file_.write(QByteArray(sizeof(SharedBlock), '\0')) == qint64(sizeof(SharedBlock)) &&
                       file_.flush()))
            throw EPortIOError(
                QStringLiteral("Cannot write simulated port %1: %2").arg(path, file_.errorString()));
        uchar *map = file_.map(0, sizeof(SharedBlock));
        if (!map)
            throw EPortIOError(
                QStringLiteral("Cannot map simulated port %1: %2").arg(path, file_.errorString()));
        block_ = reinterpret_cast<SharedBlock *>(map);
        if (fresh || block_->magic != kMagic || block_->layout != kLayout)
            initialise();
    }

    // Keeps other processes (and other mappings here) out while held.
    class Lock {
    public:
        explicit Lock(SimulatedPortRegion &region) : fd_(region.file_.handle())
        {
            while (::flock(fd_, LOCK_EX) < 0 && errno == EINTR) {
            }
        }
        ~Lock() { ::flock(fd_, LOCK_UN); }
        Lock(const Lock &) = delete;
        Lock &operator=(const Lock &) = delete;

    private:
        int fd_;
    };

    SharedBlock &block() { return *block_; }

private:
    void initialise()
    {
        std::memset(block_, 0, sizeof(SharedBlock));
        for (auto &regs : block_->registers) {
            regs[int(PortRegister::Data)] = kIdleData;
            regs[int(PortRegister::Status)] = kOpenStatus;
            regs[int(PortRegister::Control)] = kIdleControl;
        }
        SimulatedTurntable::initialise(block_->turntable, kIdleData);
        block_->layout = kLayout;
        block_->magic = kMagic;
    }

    QFile file_;
    SharedBlock *block_ = nullptr;
};

namespace {

class SimulatedRegisters : public PortRegisters {
public:
    SimulatedRegisters(std::shared_ptr<SimulatedPortRegion> region, int index, MillisecondClock clock)
        : region_(std::move(region)), index_(index), clock_(std::move(clock))
    {
    }

    std::uint8_t read(PortRegister reg) override
    {
        SimulatedPortRegion::Lock lock(*region_);
        SharedBlock &b = region_->block();
        if (hasTurntable() && reg == PortRegister::Status)
            return SimulatedTurntable(b.turntable, clock_).statusRegister();
        return b.registers[index_][int(reg)];
    }

    void write(PortRegister reg, std::uint8_t value) override
    {
        if (reg == PortRegister::Status)
            return; // driven from the far end of the cable only
        SimulatedPortRegion::Lock lock(*region_);
        SharedBlock &b = region_->block();
        b.registers[index_][int(reg)] = value;
        if (hasTurntable() && reg == PortRegister::Data)
            SimulatedTurntable(b.turntable, clock_).dataWritten(value);
    }

private:
    bool hasTurntable() const { return index_ == 0; }

    std::shared_ptr<SimulatedPortRegion> region_;
    int index_;
    MillisecondClock clock_;
};

} // namespace

SimulatedPortBackend::SimulatedPortBackend(QString path, MillisecondClock clock)
    : path_(std::move(path)), clock_(std::move(clock))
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
    if (!region_)
        region_ = std::make_shared<SimulatedPortRegion>(path_);
    return region_;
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
    return std::make_unique<SimulatedRegisters>(region(), device.index, clock_);
}

void SimulatedPortBackend::withTurntable(const std::function<void(SimulatedTurntable &)> &f)
{
    auto r = region();
    SimulatedPortRegion::Lock lock(*r);
    SimulatedTurntable table(r->block().turntable, clock_);
    f(table);
}
