#pragma once
// What the printer-port component stands on: the three registers of a PC
// parallel port, where each connector pin sits in them, and the backend
// interface behind which the real port (ppdev) and the simulated one live.

#include "base/Error.h"
#include "platform/port/PortPins.h"
#include "simulation/SimulatedBench.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

// Raised by pin access on a port that cannot be used, and by backends.
class EPortIOError : public EVornError {
public:
    using EVornError::EVornError;
};

// One opened port, register values as the hardware holds them.
// Both calls throw EPortIOError when the port cannot be reached.
class PortRegisters {
public:
    virtual ~PortRegisters() = default;
    virtual std::uint8_t read(PortRegister reg) = 0;
    virtual void write(PortRegister reg, std::uint8_t value) = 0;
    // Writes what `change` makes of the register's value. A port other
    // programs share does it in one step, so that a line another program
    // changed in between is not written back to its old level.
    virtual void update(PortRegister reg, const std::function<std::uint8_t(std::uint8_t)> &change)
    {
        write(reg, change(read(reg)));
    }
};

struct PortDevice {
    int index = 0;          // the backend's own number (parportN, simulated port N)
    std::uint16_t base = 0; // I/O base address
};

class PortBackend {
public:
    virtual ~PortBackend() = default;
    // The ports present, in LPT order.
    virtual std::vector<PortDevice> detect() = 0;
    // Throws EPortIOError with the reason when the port cannot be opened.
    virtual std::unique_ptr<PortRegisters> open(const PortDevice &device) = 0;
};

// The backend the environment's kPortBackendVariable (VORN_PORT) asks for:
// unset, empty or "ppdev" for the real port, "simulated" for the shared
// simulated port in the runtime folder, "simulated:FILE" for one kept in
// FILE (simulation/SimulatedBench.h). Or the one set by
// setDefaultPortBackend. Throws EPortIOError for an unknown value.
std::shared_ptr<PortBackend> defaultPortBackend();

// Lets tests put every port component that is given no backend of its own
// on a backend they control; nullptr goes back to the environment.
void setDefaultPortBackend(std::shared_ptr<PortBackend> backend);
