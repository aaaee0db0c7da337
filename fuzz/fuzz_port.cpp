// Arbitrary bytes as a simulated port file, then a script of port accesses
// on a clock that jumps: the file must be refused (it is not a port file),
// taken or started afresh, never crash or overflow, and the table must stay
// within its turn.
//
// Input: the first bytes are the file (as long as its block); each further
// byte is one step of the script.
#include "fuzz/FuzzTarget.h"
#include "platform/port/SimulatedPort.h"

#include <QFile>

#include <algorithm>
#include <cstdint>
#include <memory>

namespace {

using fuzz::check;

qint64 blockSize = 0;

void quiet(QtMsgType, const QMessageLogContext &, const QString &) {}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::start("fuzz_port");
    // Each damaged file is worth a warning; thousands a second are not.
    qInstallMessageHandler(quiet);
    // The block's size, as a fresh file has it.
    const QString probe = fuzz::scratchFile(QStringLiteral("probe"));
    {
        SimulatedPortBackend backend(probe, [] { return std::int64_t(0); });
        backend.withTurntable([](SimulatedTurntable &) {});
    }
    blockSize = QFileInfo(probe).size();
    check(blockSize > 0, "a fresh port file is empty");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString path = fuzz::scratchFile(QStringLiteral("port"));
    const size_t head = std::min(size, size_t(blockSize));
    {
        QFile f(path);
        check(f.open(QIODevice::WriteOnly | QIODevice::Truncate), "cannot write the input file");
        check(f.write(reinterpret_cast<const char *>(data), qint64(head)) == qint64(head), "short input file");
    }
    std::int64_t now = 1000;
    SimulatedPortBackend backend(path, [&now] { return now; });
    std::unique_ptr<PortRegisters> port;
    try {
        port = backend.open(backend.detect().front());
    } catch (const EPortIOError &) {
        // Not a port file: it must be left as it was.
        QFile f(path);
        check(f.open(QIODevice::ReadOnly) && f.readAll() == QByteArray(reinterpret_cast<const char *>(data), qsizetype(head)),
              "a refused file was changed");
        return 0;
    }
    for (size_t i = head; i < size; ++i) {
        const std::uint8_t b = data[i];
        switch (b & 3) {
        case 0: port->read(PortRegister::Status); break;
        case 1: port->write(PortRegister::Data, std::uint8_t(0xFF ^ (1u << ((b >> 2) & 7)))); break;
        case 2:
            // Forward by up to 2^47 ms (thousands of years), or back to the start.
            if (b >> 2 == 63)
                now = 0;
            else
                now += std::int64_t(1) << ((b >> 2) % 48);
            break;
        default:
            backend.withTurntable([b](SimulatedTurntable &t) {
                const double a = t.angle();
                check(a >= 0 && a < 360, "the angle left the turn");
                if (b & 4)
                    t.setSpeed(double(b) * 4000);
                if (b & 8)
                    t.setMarkerWidth(int(b) * 1000);
            });
            break;
        }
    }
    port->write(PortRegister::Data, 0xFF);
    return 0;
}
