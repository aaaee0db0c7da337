#pragma once
// Simulated parallel ports: three ports at 0x378, 0x278 and 0x3BC whose
// registers live on the simulated bench (simulation/SimulatedBench.h), a
// small file that every process reads and writes, so the main program and
// the port monitor see the same lines. The turntable controller hangs on the
// first port; the other two have nothing connected.

#include "platform/port/PortBackend.h"
#include "simulation/SimulatedBench.h"

#include <QString>

#include <functional>
#include <memory>

class SimulatedPortBackend : public PortBackend {
public:
    explicit SimulatedPortBackend(QString path = SimulatedBench::defaultPath(), MillisecondClock clock = steadyClockMs);
    explicit SimulatedPortBackend(std::shared_ptr<SimulatedBench> bench);
    ~SimulatedPortBackend() override;

    std::vector<PortDevice> detect() override;
    std::unique_ptr<PortRegisters> open(const PortDevice &device) override;

    std::shared_ptr<SimulatedBench> bench() const { return m_bench; }
    // Runs f on the controller behind port 1 while no other process can
    // touch the port (so f must not use the port itself). Throws
    // EPortIOError when the file cannot be opened or written.
    void withTurntable(const std::function<void(SimulatedTurntable &)> &f);

private:
    std::shared_ptr<SimulatedBench> m_bench;
};
