#include "platform/port/SimulatedPort.h"

#include "base/InOutError.h"

#include <array>
#include <utility>

namespace {

constexpr std::array<std::uint16_t, kBenchPortCount> kBases{0x378, 0x278, 0x3BC};

// The bench reports its file's failures as input/output errors; to the
// port's users they are port errors.
template <typename F>
void onBench(SimulatedBench &bench, F &&f)
{
    try {
        bench.access(std::forward<F>(f));
    } catch (const EInOutError &e) {
        throw EPortIOError(e.Message());
    }
}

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
    SimulatedRegisters(std::shared_ptr<SimulatedBench> bench, int index) : m_bench(std::move(bench)), m_index(index)
    {
    }

    std::uint8_t read(PortRegister reg) override
    {
        std::uint8_t value = 0;
        onBench(*m_bench, [&](BenchPorts &ports, SimulatedTurntable &table) {
            if (hasTurntable() && reg == PortRegister::Status)
                value = statusRegister(table.statusLines());
            else
                value = ports[size_t(m_index)][size_t(reg)];
        });
        return value;
    }

    void write(PortRegister reg, std::uint8_t value) override
    {
        update(reg, [value](std::uint8_t) { return value; });
    }

    // Under the bench's lock: the port monitor or a second program may
    // drive other lines of the same register at any moment.
    void update(PortRegister reg, const std::function<std::uint8_t(std::uint8_t)> &change) override
    {
        if (reg == PortRegister::Status)
            return; // driven from the far end of the cable only
        onBench(*m_bench, [&](BenchPorts &ports, SimulatedTurntable &table) {
            std::uint8_t &stored = ports[size_t(m_index)][size_t(reg)];
            stored = change(stored);
            if (hasTurntable() && reg == PortRegister::Data)
                table.dataWritten(stored);
        });
    }

private:
    bool hasTurntable() const { return m_index == 0; }

    std::shared_ptr<SimulatedBench> m_bench;
    int m_index;
};

} // namespace

SimulatedPortBackend::SimulatedPortBackend(QString path, MillisecondClock clock)
    : m_bench(std::make_shared<SimulatedBench>(std::move(path), std::move(clock)))
{
}

SimulatedPortBackend::SimulatedPortBackend(std::shared_ptr<SimulatedBench> bench) : m_bench(std::move(bench)) {}

SimulatedPortBackend::~SimulatedPortBackend() = default;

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
        throw EPortIOError(QStringLiteral("Nie ma symulowanego portu nr %1").arg(device.index + 1));
    // The file is opened at once, so a port that cannot be used says so here.
    onBench(*m_bench, [](BenchPorts &, SimulatedTurntable &) {});
    return std::make_unique<SimulatedRegisters>(m_bench, device.index);
}

void SimulatedPortBackend::withTurntable(const std::function<void(SimulatedTurntable &)> &f)
{
    onBench(*m_bench, [&](BenchPorts &, SimulatedTurntable &table) { f(table); });
}
