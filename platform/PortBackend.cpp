/*
 * Maps the parallel-port pins 1 to 17 onto bits of the data, status and control registers,
 * converts between a pin's level and a register byte, and picks the port backend. An explicit
 * backend set by setDefaultPortBackend wins; otherwise the environment variable
 * kPortBackendVariable chooses ppdev, a simulated port, or a simulated port fed from a file, and
 * any other value throws EPortIOError.
 */
#include "PortBackend.h"

#include "PpdevPort.h"
#include "SimulatedPort.h"

#include <QByteArray>

EPortIOError::EPortIOError(const QString &message) : std::runtime_error(message.toStdString()) {}

// The text is kept only in runtime_error, so it comes back from what() through a UTF-8 round trip.
QString EPortIOError::message() const
{
    return QString::fromStdString(what());
}

std::optional<PinBit> pinBit(int pin)
{
    using R = PortRegister;
    switch (pin) {
    case 1: return PinBit{R::Control, 0x01, true, true};
    // Pins 2 to 9 are data bits 0 to 7 in order, e.g. pin 5 gives the mask 1u << 3 = 0x08.
    case 2: case 3: case 4: case 5: case 6: case 7: case 8: case 9:
        return PinBit{R::Data, std::uint8_t(1u << (pin - 2)), false, true};
    case 10: return PinBit{R::Status, 0x40, false, false};
    case 11: return PinBit{R::Status, 0x80, true, false};
    case 12: return PinBit{R::Status, 0x20, false, false};
    case 13: return PinBit{R::Status, 0x10, false, false};
    case 14: return PinBit{R::Control, 0x02, true, true};
    case 15: return PinBit{R::Status, 0x08, false, false};
    case 16: return PinBit{R::Control, 0x04, false, true};
    case 17: return PinBit{R::Control, 0x08, true, true};
    // Pin 0, pins from 18 up (the ground pins) and negative numbers have no register bit.
    default: return std::nullopt;
    }
}

bool levelInRegister(const PinBit &bit, std::uint8_t value)
{
    // The bit's state flipped for an inverted pin: with mask 0x80 inverted and value 0x80 the
    // level is false.
    return ((value & bit.mask) != 0) != bit.inverted;
}

std::uint8_t registerWithLevel(const PinBit &bit, std::uint8_t value, bool level)
{
    // The register bit is set when the wanted level differs from the inversion; bits outside the
    // mask are kept as they were.
    const bool set = level != bit.inverted;
    return set ? std::uint8_t(value | bit.mask) : std::uint8_t(value & ~bit.mask);
}

namespace {
// A function-local static, so the override exists before any caller uses it and is empty until
// set.
std::shared_ptr<PortBackend> &overrideBackend()
{
    static std::shared_ptr<PortBackend> backend;
    return backend;
}
} // namespace

void setDefaultPortBackend(std::shared_ptr<PortBackend> backend)
{
    overrideBackend() = std::move(backend);
}

std::shared_ptr<PortBackend> defaultPortBackend()
{
    // Unlike the audio choice, nothing is cached: without an override, every call builds a new
    // backend.
    if (overrideBackend())
        return overrideBackend();
    const QString choice = QString::fromLocal8Bit(qgetenv(kPortBackendVariable));
    if (choice.isEmpty() || choice == QLatin1String("ppdev"))
        return std::make_shared<PpdevBackend>();
    if (choice == QLatin1String("simulated"))
        return std::make_shared<SimulatedPortBackend>();
    const QLatin1String filePrefix("simulated:");
    // "simulated:" with nothing after it is not a file choice and falls through to the error;
    // otherwise the rest is handed on as the file name.
    if (choice.startsWith(filePrefix) && choice.size() > filePrefix.size())
        return std::make_shared<SimulatedPortBackend>(choice.mid(filePrefix.size()));
    throw EPortIOError(QStringLiteral("%1=%2 is not a port backend (use ppdev, simulated or simulated:FILE)")
                           .arg(QLatin1String(kPortBackendVariable), choice));
}
