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
    : variant_(variant), givenBackend_(std::move(backend))
{
}

TDLPrinterPortIO::~TDLPrinterPortIO()
{
    DetachDriver();
}

void TDLPrinterPortIO::AttachDriver()
{
    DetachDriver();
    lastError_.clear();
    try {
        backend_ = givenBackend_ ? givenBackend_ : defaultPortBackend();
        detected_ = backend_->detect();
    } catch (const EPortIOError &e) {
        backend_.reset();
        lastError_ = e.Message();
        return;
    }
    openChosenPort();
}

void TDLPrinterPortIO::DetachDriver()
{
    port_.reset();
    detected_.clear();
    backend_.reset();
}

void TDLPrinterPortIO::openChosenPort()
{
    port_.reset();
    if (!backend_)
        return;
    const std::uint16_t base = LPTBasePort();
    const auto found = std::find_if(detected_.begin(), detected_.end(),
                                    [&](const PortDevice &d) { return d.base == base; });
    const bool present = variant_ == Variant::MainProgram ? number_ <= int(detected_.size())
                                                          : found != detected_.end();
    if (!present) {
        lastError_ = variant_ == Variant::MainProgram
                         ? QStringLiteral("LPT%1: no parallel port detected").arg(number_)
                         : QStringLiteral("LPT%1: no parallel port at %2").arg(number_).arg(hex(base));
        return;
    }
    const PortDevice &device = variant_ == Variant::MainProgram ? detected_[number_ - 1] : *found;
    try {
        port_ = backend_->open(device);
    } catch (const EPortIOError &e) {
        lastError_ = e.Message();
    }
}

bool TDLPrinterPortIO::ActiveHW() const
{
    return port_ != nullptr;
}

QString TDLPrinterPortIO::LastError() const
{
    return lastError_;
}

int TDLPrinterPortIO::limit() const
{
    return variant_ == Variant::MainProgram ? kMainProgramPorts : int(kMonitorBases.size());
}

int TDLPrinterPortIO::LPTNumPorts() const
{
    if (variant_ == Variant::PortMonitor)
        return int(kMonitorBases.size());
    return std::min(int(detected_.size()), kMainProgramPorts);
}

int TDLPrinterPortIO::LPTNumber() const
{
    return number_;
}

void TDLPrinterPortIO::SetLPTNumber(int number)
{
    if (number < 1 || number > limit())
        return;
    if (number == number_ && port_)
        return;
    number_ = number;
    if (backend_)
        openChosenPort();
}

std::uint16_t TDLPrinterPortIO::LPTBasePort() const
{
    if (variant_ == Variant::PortMonitor)
        return kMonitorBases[number_ - 1];
    return number_ <= int(detected_.size()) ? detected_[number_ - 1].base : 0;
}

PortRegisters &TDLPrinterPortIO::port() const
{
    if (!port_)
        throw EPortIOError(lastError_.isEmpty() ? QStringLiteral("Port driver not attached") : lastError_);
    return *port_;
}

bool TDLPrinterPortIO::PinLevel(int pin) const
{
    PortRegisters &regs = port();
    const auto bit = pinBit(pin);
    if (!bit)
        return false;
    try {
        return levelInRegister(*bit, regs.read(bit->reg));
    } catch (const EPortIOError &e) {
        lastError_ = e.Message();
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
        regs.write(bit->reg, registerWithLevel(*bit, regs.read(bit->reg), level));
    } catch (const EPortIOError &e) {
        lastError_ = e.Message();
        throw;
    }
}

bool TDLPrinterPortIO::BusyPinLevel() const
{
    return PinLevel(11);
}
