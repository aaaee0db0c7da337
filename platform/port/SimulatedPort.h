#pragma once
// Simulated parallel ports: three ports at 0x378, 0x278 and 0x3BC whose
// registers live in a small file that every process reads and writes, so the
// main program and the port monitor see the same lines. The turntable controller
// hangs on the first port; the other two have nothing connected.
//
// The controller is advanced by whoever touches the port (see
// SimulatedTurntable), under a lock on the file, so no process has to host
// it: the polling that both programs do anyway keeps it going.

#include "platform/port/PortBackend.h"
#include "simulation/SimulatedTurntable.h"

#include <QString>

#include <functional>
#include <memory>

class SimulatedPortRegion;

// Read when a port file is started afresh: the table's speed in degrees per
// second and the marker width in ms (the defaults of SimulatedTurntable
// otherwise).
inline constexpr const char *kSimTableSpeedVariable = "VORN_SIM_TABLE_SPEED";
inline constexpr const char *kSimMarkerWidthVariable = "VORN_SIM_MARKER_WIDTH";

class SimulatedPortBackend : public PortBackend {
public:
    explicit SimulatedPortBackend(QString path = defaultPath(), MillisecondClock clock = steadyClockMs);
    ~SimulatedPortBackend() override;

    // vorn-simulated-port in the user's runtime folder ($XDG_RUNTIME_DIR).
    static QString defaultPath();

    std::vector<PortDevice> detect() override;
    std::unique_ptr<PortRegisters> open(const PortDevice &device) override;

    // Runs f on the controller behind port 1 while no other process can
    // touch the port (so f must not use the port itself). Throws
    // EPortIOError when the file cannot be opened or written.
    void withTurntable(const std::function<void(SimulatedTurntable &)> &f);

private:
    std::shared_ptr<SimulatedPortRegion> region();

    QString m_path;
    MillisecondClock m_clock;
    std::shared_ptr<SimulatedPortRegion> m_region;
};
