#pragma once
// The real parallel port through Linux ppdev (/dev/parportN). The system
// calls sit behind PpdevSystem so the register handling can be exercised
// without a port in the machine.

#include "platform/port/PortBackend.h"

#include <QByteArray>
#include <QStringList>

#include <memory>
#include <optional>

class PpdevSystem {
public:
    virtual ~PpdevSystem() = default;
    // File descriptor, or -errno.
    virtual int open(const QString &path) = 0;
    // 0 (or the call's result), or -errno.
    virtual int ioctl(int fd, unsigned long request, void *arg) = 0;
    virtual void close(int fd) = 0;
    // Whole text of a small file such as those under /proc.
    virtual std::optional<QByteArray> readFile(const QString &path) = 0;
    virtual QStringList subdirectories(const QString &path) = 0;
};

std::shared_ptr<PpdevSystem> linuxPpdevSystem();

// The ppdev requests used here, so a stand-in PpdevSystem can tell them apart
// without the kernel header.
struct PpdevRequests {
    static const unsigned long Claim;
    static const unsigned long Release;
    static const unsigned long ReadData;
    static const unsigned long WriteData;
    static const unsigned long ReadStatus;
    static const unsigned long ReadControl;
    static const unsigned long WriteControl;
};

class PpdevBackend : public PortBackend {
public:
    explicit PpdevBackend(std::shared_ptr<PpdevSystem> system = linuxPpdevSystem());

    // parportN entries of /proc/sys/dev/parport in ascending N, each with the
    // base address the kernel reports.
    std::vector<PortDevice> detect() override;
    // Opens and claims /dev/parportN; refuses a port another driver holds,
    // since claiming it would wait until that driver lets go.
    std::unique_ptr<PortRegisters> open(const PortDevice &device) override;

private:
    std::shared_ptr<PpdevSystem> m_system;
};
