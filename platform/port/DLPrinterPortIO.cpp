/*
 * Manages the chosen parallel port: AttachDriver takes a backend, detects the ports and opens the
 * one selected by m_number. Pin reads and writes go through port(), which throws while nothing is
 * open. State builds up from backend to detected list to open registers, and each step is reset
 * before it is rebuilt, so any failure leaves ActiveHW false with the reason in m_lastError. The
 * two variants differ only in how a number maps to a device: by position in the detected list, or
 * by a fixed base address.
 */
#include "platform/port/DLPrinterPortIO.h"

#include <algorithm>
#include <array>

namespace {
constexpr int kMainProgramPorts = 8;
constexpr std::array<std::uint16_t, 3> kMonitorBases{0x378, 0x278, 0x3BC};

QString hex(std::uint16_t address)
{
    return QStringLiteral("0x") + QString::number(address, 16).toUpper();
}
} // namespace

TDLPrinterPortIO::TDLPrinterPortIO(Variant variant, std::shared_ptr<PortBackend> backend)
    : m_variant(variant), m_givenBackend(std::move(backend))
{
}

TDLPrinterPortIO::~TDLPrinterPortIO()
{
    DetachDriver();
}

void TDLPrinterPortIO::AttachDriver()
{
    DetachDriver();
    m_lastError.clear();
    try {
        // An injected backend wins. Otherwise the environment is consulted on every attach.
        m_backend = m_givenBackend ? m_givenBackend : defaultPortBackend();
        m_detected = m_backend->detect();
    } catch (const EPortIOError &e) {
        // Dropping the backend makes ReopenPort attach again rather than reuse it.
        m_backend.reset();
        m_lastError = e.Message();
        return;
    }
    openChosenPort();
}

void TDLPrinterPortIO::DetachDriver()
{
    m_port.reset();
    m_detected.clear();
    m_backend.reset();
}

void TDLPrinterPortIO::openChosenPort()
{
    m_port.reset();
    if (!m_backend)
        return;
    const std::uint16_t base = LPTBasePort();
    const auto found = std::find_if(m_detected.begin(), m_detected.end(),
                                    [&](const PortDevice &d) { return d.base == base; });
    // Example: MainProgram with 2 detected ports and m_number 3 is absent. PortMonitor with
    // m_number 2 needs some detected port at 0x278, at any position in the list.
    const bool present = m_variant == Variant::MainProgram ? m_number <= int(m_detected.size())
                                                          : found != m_detected.end();
    if (!present) {
        m_lastError = m_variant == Variant::MainProgram
                         ? QStringLiteral("LPT%1: nie wykryto takiego portu równoległego").arg(m_number)
                         : QStringLiteral("LPT%1: brak portu równoległego pod adresem %2").arg(m_number).arg(hex(base));
        return;
    }
    // m_number is at least 1, because SetLPTNumber rejects lower values, so m_number - 1 is a
    // valid index once present holds.
    const PortDevice &device = m_variant == Variant::MainProgram ? m_detected[m_number - 1] : *found;
    try {
        m_port = m_backend->open(device);
    } catch (const EPortIOError &e) {
        m_lastError = e.Message();
    }
}

bool TDLPrinterPortIO::ReopenPort()
{
    // An empty detected list also attaches again, so ports that appear later are found.
    if (!m_backend || m_detected.empty()) {
        AttachDriver();
    } else {
        m_lastError.clear();
        openChosenPort();
    }
    if (!m_port)
        return false;
    // The status read checks that the opened port actually answers. On failure the port is dropped
    // again.
    try {
        (void)m_port->read(PortRegister::Status);
    } catch (const EPortIOError &e) {
        m_port.reset();
        m_lastError = e.Message();
    }
    return ActiveHW();
}

bool TDLPrinterPortIO::ActiveHW() const
{
    return m_port != nullptr;
}

QString TDLPrinterPortIO::LastError() const
{
    return m_lastError;
}

int TDLPrinterPortIO::limit() const
{
    return m_variant == Variant::MainProgram ? kMainProgramPorts : int(kMonitorBases.size());
}

int TDLPrinterPortIO::LPTNumPorts() const
{
    if (m_variant == Variant::PortMonitor)
        return int(kMonitorBases.size());
    // The count is capped at 8 even when more ports are detected.
    return std::min(int(m_detected.size()), kMainProgramPorts);
}

int TDLPrinterPortIO::LPTNumber() const
{
    return m_number;
}

void TDLPrinterPortIO::SetLPTNumber(int number)
{
    if (number < 1 || number > limit())
        return;
    // The same number while the port is open does nothing; the same number while it is closed
    // retries the open.
    if (number == m_number && m_port)
        return;
    m_number = number;
    if (m_backend)
        openChosenPort();
}

std::uint16_t TDLPrinterPortIO::LPTBasePort() const
{
    if (m_variant == Variant::PortMonitor)
        return kMonitorBases[m_number - 1];
    return m_number <= int(m_detected.size()) ? m_detected[m_number - 1].base : 0;
}

PortRegisters &TDLPrinterPortIO::port() const
{
    if (!m_port)
        throw EPortIOError(m_lastError.isEmpty() ? QStringLiteral("Sterownik portu nie został załadowany") : m_lastError);
    return *m_port;
}

bool TDLPrinterPortIO::PinLevel(int pin) const
{
    PortRegisters &regs = port();
    const auto bit = pinBit(pin);
    // Ground pins and unknown numbers read as low without touching the port, but port() runs
    // first, so a closed port still throws.
    if (!bit)
        return false;
    try {
        return levelInRegister(*bit, regs.read(bit->reg));
    } catch (const EPortIOError &e) {
        // The message is recorded for LastError before rethrowing; m_lastError is mutable so this
        // const path can set it.
        m_lastError = e.Message();
        throw;
    }
}

void TDLPrinterPortIO::SetPinLevel(int pin, bool level)
{
    PortRegisters &regs = port();
    const auto bit = pinBit(pin);
    if (!bit || !bit->output)
        return;
    try {
        regs.update(bit->reg, [&](std::uint8_t value) { return registerWithLevel(*bit, value, level); });
    } catch (const EPortIOError &e) {
        m_lastError = e.Message();
        throw;
    }
}

bool TDLPrinterPortIO::BusyPinLevel() const
{
    return PinLevel(11);
}
