/*
 * Implements the real-port backend on Linux ppdev. All system calls go through a PpdevSystem
 * object, LinuxPpdevSystem by default, whose calls return a negative errno instead of setting
 * errno. detect lists the parportN folders under /proc. open checks that no other driver holds the
 * port, then opens /dev/parportN and claims it. PpdevRegisters maps register reads and writes to
 * ioctls, and its destruction releases the claim and closes the descriptor.
 */
#include "platform/port/PpdevPort.h"

#include "base/InOutError.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <linux/ppdev.h>
#include <sys/ioctl.h>
#include <unistd.h>

const unsigned long PpdevRequests::Claim = PPCLAIM;
const unsigned long PpdevRequests::Release = PPRELEASE;
const unsigned long PpdevRequests::ReadData = PPRDATA;
const unsigned long PpdevRequests::WriteData = PPWDATA;
const unsigned long PpdevRequests::ReadStatus = PPRSTATUS;
const unsigned long PpdevRequests::ReadControl = PPRCONTROL;
const unsigned long PpdevRequests::WriteControl = PPWCONTROL;

namespace {

const QString kProcRoot = QStringLiteral("/proc/sys/dev/parport");

QString devicePath(int index)
{
    return QStringLiteral("/dev/parport%1").arg(index);
}

QString procPath(int index, const QString &leaf)
{
    return QStringLiteral("%1/parport%2/%3").arg(kProcRoot).arg(index).arg(leaf);
}

QString errorText(int negativeErrno)
{
    return SystemErrorText(-negativeErrno);
}

class LinuxPpdevSystem : public PpdevSystem {
public:
    int open(const QString &path) override
    {
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CLOEXEC);
        // The error comes back as -errno in the return value; errorText negates it again to get
        // the message.
        return fd < 0 ? -errno : fd;
    }
    int ioctl(int fd, unsigned long request, void *arg) override
    {
        int r;
        // The call is retried on EINTR, because a signal arriving during it is not a port failure.
        do {
            r = ::ioctl(fd, request, arg);
        } while (r < 0 && errno == EINTR);
        return r < 0 ? -errno : r;
    }
    void close(int fd) override { ::close(fd); }
    std::optional<QByteArray> readFile(const QString &path) override
    {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            return std::nullopt;
        return f.readAll();
    }
    QStringList subdirectories(const QString &path) override
    {
        // A missing folder, where no parport is present, gives an empty list, so detect returns no
        // ports.
        return QDir(path).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    }
};

class PpdevRegisters : public PortRegisters {
public:
    PpdevRegisters(std::shared_ptr<PpdevSystem> system, int fd, QString path)
        : m_system(std::move(system)), m_fd(fd), m_path(std::move(path))
    {
    }
    ~PpdevRegisters() override
    {
        // The claim is released before the descriptor is closed. Results are ignored because a
        // destructor cannot report them.
        m_system->ioctl(m_fd, PpdevRequests::Release, nullptr);
        m_system->close(m_fd);
    }

    std::uint8_t read(PortRegister reg) override
    {
        unsigned char value = 0;
        const unsigned long request = reg == PortRegister::Data     ? PpdevRequests::ReadData
                                      : reg == PortRegister::Status ? PpdevRequests::ReadStatus
                                                                    : PpdevRequests::ReadControl;
        check(m_system->ioctl(m_fd, request, &value), "Błąd odczytu %1: %2");
        return value;
    }

    void write(PortRegister reg, std::uint8_t value) override
    {
        // Writes to Status are dropped silently, so update on Status changes nothing.
        if (reg == PortRegister::Status)
            return; // read-only on the hardware too
        unsigned char byte = value;
        const unsigned long request =
            reg == PortRegister::Data ? PpdevRequests::WriteData : PpdevRequests::WriteControl;
        check(m_system->ioctl(m_fd, request, &byte), "Błąd zapisu %1: %2");
    }

private:
    void check(int result, const char *what) const
    {
        if (result < 0)
            throw EPortIOError(QString::fromUtf8(what).arg(m_path, errorText(result)));
    }

    std::shared_ptr<PpdevSystem> m_system;
    int m_fd;
    QString m_path;
};

} // namespace

std::shared_ptr<PpdevSystem> linuxPpdevSystem()
{
    return std::make_shared<LinuxPpdevSystem>();
}

PpdevBackend::PpdevBackend(std::shared_ptr<PpdevSystem> system) : m_system(std::move(system)) {}

std::vector<PortDevice> PpdevBackend::detect()
{
    static const QRegularExpression name(QStringLiteral("^parport(\\d+)$"));
    std::vector<PortDevice> ports;
    for (const QString &entry : m_system->subdirectories(kProcRoot)) {
        const QRegularExpressionMatch m = name.match(entry);
        if (!m.hasMatch())
            continue;
        PortDevice port;
        // Example: the entry "parport1" gives index 1, and names that do not match the pattern are
        // skipped.
        port.index = m.captured(1).toInt();
        // "base\tbase_hi" in decimal
        if (const auto text = m_system->readFile(procPath(port.index, QStringLiteral("base-addr")))) {
            // Example: "888\t1912\n" simplifies to "888 1912", and the first field gives base 888
            // (0x378). A port whose base cannot be read keeps base 0 but is still listed.
            const QList<QByteArray> fields = text->simplified().split(' ');
            bool ok = false;
            const uint base = fields.value(0).toUInt(&ok);
            if (ok && base <= 0xFFFF)
                port.base = std::uint16_t(base);
        }
        ports.push_back(port);
    }
    // Sorting by index gives LPT order whatever order /proc lists the folders in.
    std::sort(ports.begin(), ports.end(),
              [](const PortDevice &a, const PortDevice &b) { return a.index < b.index; });
    return ports;
}

std::unique_ptr<PortRegisters> PpdevBackend::open(const PortDevice &device)
{
    const QString path = devicePath(device.index);
    // devices/active names the driver holding the port, where empty or "none" means it is free. If
    // the file cannot be read, the check is skipped and the open and claim decide.
    if (const auto active = m_system->readFile(procPath(device.index, QStringLiteral("devices/active")))) {
        const QString holder = QString::fromLocal8Bit(active->trimmed());
        if (!holder.isEmpty() && holder != QLatin1String("none"))
            throw EPortIOError(QStringLiteral("%1 jest zajęty przez sterownik %2").arg(path, holder));
    }
    const int fd = m_system->open(path);
    if (fd < 0)
        throw EPortIOError(QStringLiteral("Nie można otworzyć %1: %2").arg(path, errorText(fd)));
    const int claimed = m_system->ioctl(fd, PpdevRequests::Claim, nullptr);
    if (claimed < 0) {
        // The descriptor is closed on claim failure. On success it passes to PpdevRegisters, which
        // closes it.
        m_system->close(fd);
        throw EPortIOError(QStringLiteral("Nie można przejąć %1: %2").arg(path, errorText(claimed)));
    }
    return std::make_unique<PpdevRegisters>(m_system, fd, path);
}
