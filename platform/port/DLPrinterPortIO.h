#pragma once
// The printer-port component both programs reach the parallel port through:
// pins 1 to 25 read and driven as electrical levels (true = high), the
// port's own inversions of pins 1, 11, 14 and 17 undone.
//
// The main program offers the ports the backend detects (up to 8); the port
// monitor always offers three, at 0x378, 0x278 and 0x3BC, each reached on
// whichever detected port has that address.
//
// ActiveHW is true while the chosen port is open. When it is not, LastError
// says why and every pin read or write throws EPortIOError.

#include "platform/port/PortBackend.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

class TDLPrinterPortIO {
public:
    enum class Variant { MainProgram, PortMonitor };

    // Without a backend the one chosen by the environment is taken when the
    // driver is attached (see defaultPortBackend).
    explicit TDLPrinterPortIO(Variant variant = Variant::MainProgram,
                              std::shared_ptr<PortBackend> backend = nullptr);
    ~TDLPrinterPortIO();
    TDLPrinterPortIO(const TDLPrinterPortIO &) = delete;
    TDLPrinterPortIO &operator=(const TDLPrinterPortIO &) = delete;

    // Never throws: the outcome is in ActiveHW and LastError.
    void AttachDriver();
    void DetachDriver();

    // Tries the chosen port again after it could not be opened or a pin
    // access failed (another program held the simulated bench, the device
    // went away): lets the port go, opens it anew (attaching first where
    // that had failed) and reads its status register once. Returns
    // ActiveHW: false, with the reason in LastError, while the port is
    // still out of reach, and then pin access keeps throwing. Never throws,
    // and does not wait again for a bench whose lock it has given up on, so
    // a window's poll may call it on every tick until the port is back.
    bool ReopenPort();

    bool ActiveHW() const;
    QString LastError() const;

    int LPTNumPorts() const;
    int LPTNumber() const;
    // 0 and numbers above the variant's limit are ignored. While attached the
    // old port is let go and the new one opened at once.
    void SetLPTNumber(int number);
    // 0 for a port that was not detected.
    std::uint16_t LPTBasePort() const;

    bool PinLevel(int pin) const;
    // Read-modify-write of the pin's one register; inputs, ground pins and
    // other numbers are left alone.
    void SetPinLevel(int pin, bool level);
    bool BusyPinLevel() const;

private:
    int limit() const;
    void openChosenPort();
    PortRegisters &port() const;

    Variant m_variant;
    std::shared_ptr<PortBackend> m_givenBackend;
    std::shared_ptr<PortBackend> m_backend;
    std::vector<PortDevice> m_detected;
    std::unique_ptr<PortRegisters> m_port;
    int m_number = 1;
    mutable QString m_lastError;
};
