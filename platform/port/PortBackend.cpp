/*
 * Chooses the port backend. A backend set with setDefaultPortBackend wins. Otherwise the
 * environment variable selects ppdev (unset, empty or "ppdev") or a simulated bench, and any other
 * value throws EPortIOError. Without an override, every call builds a new backend.
 */
#include "platform/port/PortBackend.h"

#include "platform/port/PpdevPort.h"
#include "platform/port/SimulatedPort.h"

#include <QByteArray>

namespace {
std::shared_ptr<PortBackend> &overrideBackend()
{
    // A function-local static gives one process-wide slot, created on first use.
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
    if (overrideBackend())
        return overrideBackend();
    const QString choice = QString::fromLocal8Bit(qgetenv(kPortBackendVariable));
    if (choice.isEmpty() || choice == QLatin1String("ppdev"))
        return std::make_shared<PpdevBackend>();
    if (const auto bench = SimulatedBench::pathForChoice(choice))
        return std::make_shared<SimulatedPortBackend>(*bench);
    throw EPortIOError(QStringLiteral("%1=%2 nie wskazuje portu (dozwolone wartości: ppdev, simulated, simulated:PLIK)")
                           .arg(QLatin1String(kPortBackendVariable), choice));
}
