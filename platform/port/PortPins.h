#pragma once
// Where each connector pin of a PC parallel port sits in its three registers.
// Header only: the simulated devices behind the port use it too.

#include <cstdint>
#include <optional>

// Offsets from the base address.
enum class PortRegister { Data = 0, Status = 1, Control = 2 };

// Where a connector pin sits. An inverted bit holds the complement of the
// electrical level, because the port's hardware inverts that line.
struct PinBit {
    PortRegister reg;
    std::uint8_t mask;
    bool inverted;
    bool output;
};

// Pins 1 to 17; nothing for the ground pins 18 to 25 and for other numbers.
inline std::optional<PinBit> pinBit(int pin)
{
    using R = PortRegister;
    switch (pin) {
    case 1: return PinBit{R::Control, 0x01, true, true};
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
    default: return std::nullopt;
    }
}

inline bool levelInRegister(const PinBit &bit, std::uint8_t value)
{
    return ((value & bit.mask) != 0) != bit.inverted;
}

inline std::uint8_t registerWithLevel(const PinBit &bit, std::uint8_t value, bool level)
{
    const bool set = level != bit.inverted;
    return set ? std::uint8_t(value | bit.mask) : std::uint8_t(value & ~bit.mask);
}
