#include "platform/port/DLPrinterPortIO.h"
#include "platform/port/PortPins.h"
#include "platform/port/SimulatedPort.h"
#include "tests/support/TestMain.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <cstring>
#include <thread>

namespace {

// Where the turntable's fields lie in the file, as a hostile writer sees it:
// magic, layout, 3 x 3 registers, padding, then the turntable state.
constexpr int kTurntable = 24;
constexpr int kMotion = kTurntable + 0;
constexpr int kSpeed = kTurntable + 4;
constexpr int kMarkerWidth = kTurntable + 8;
constexpr int kAnchorTime = kTurntable + 16;
constexpr int kAnchorAngle = kTurntable + 24;
constexpr int kLastTime = kTurntable + 32;
constexpr int kMarkerUntil = kTurntable + 40;

struct Program {
    std::int64_t now = 1000;
    std::unique_ptr<SimulatedPortBackend> backend;
    std::unique_ptr<PortRegisters> port;

    explicit Program(const QString &path)
        : backend(std::make_unique<SimulatedPortBackend>(path, [this] { return now; })),
          port(backend->open(backend->detect().front()))
    {
    }

    // The state lines as the turntable window decodes them.
    TurntableMotion state()
    {
        const std::uint8_t status = port->read(PortRegister::Status);
        const auto level = [&](int pin) { return levelInRegister(*pinBit(pin), status); };
        if (!level(15))
            return TurntableMotion::Off;
        if (level(13))
            return TurntableMotion::Stopped;
        if (!level(12))
            return TurntableMotion::Backward;
        return level(11) ? TurntableMotion::Returning : TurntableMotion::Forward;
    }

    void forward()
    {
        port->write(PortRegister::Data, 0xFF & ~pinBit(2)->mask);
        now += 5;
        port->write(PortRegister::Data, 0xFF);
    }
};

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeAll(const QString &path, const QByteArray &data)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(data), data.size());
}

template <typename T> void put(QByteArray &file, int at, T value)
{
    std::memcpy(file.data() + at, &value, sizeof value);
}

const QRegularExpression kDamageWarning(QStringLiteral("Plik symulowanego portu .* był uszkodzony"));

} // namespace

class TestSimulatedPort : public QObject {
    Q_OBJECT

private slots:
    // Two programs drive other lines of the same register at once, as the
    // port monitor and the main program may: neither puts the other's line
    // back to the level it read before.
    void programsDrivingOtherLinesKeepEachOthersLevels()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("port"));
        std::atomic<int> undone{0};
        const auto drive = [&](int pin) {
            TDLPrinterPortIO io(TDLPrinterPortIO::Variant::MainProgram, std::make_shared<SimulatedPortBackend>(path));
            io.AttachDriver();
            for (int i = 0; i < 1500; ++i) {
                const bool level = i % 2 != 0;
                io.SetPinLevel(pin, level);
                if (io.PinLevel(pin) != level)
                    ++undone;
            }
        };
        std::thread a(drive, 7);
        std::thread b(drive, 8);
        a.join();
        b.join();
        QCOMPARE(undone.load(), 0);
    }

    // Someone changes the file under a running program: the program carries
    // on with a fresh port instead of dying, and warns once.
    void fileDamagedUnderARunningProgram_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::newRow("truncated to 0 bytes") << QStringLiteral("truncate0");
        QTest::newRow("truncated to 10 bytes") << QStringLiteral("truncate10");
        QTest::newRow("overwritten with zeros") << QStringLiteral("zeros");
        QTest::newRow("deleted and started again") << QStringLiteral("replace");
    }
    void fileDamagedUnderARunningProgram()
    {
        QFETCH(QString, damage);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("port"));
        Program program(path);
        program.forward();
        QCOMPARE(program.state(), TurntableMotion::Forward);
        const qint64 size = QFileInfo(path).size();

        if (damage == QLatin1String("truncate0")) {
            QVERIFY(QFile::resize(path, 0));
        } else if (damage == QLatin1String("truncate10")) {
            QVERIFY(QFile::resize(path, 10));
        } else if (damage == QLatin1String("zeros")) {
            writeAll(path, QByteArray(int(size), '\0'));
        } else {
            QVERIFY(QFile::remove(path));
            Program other(path); // starts a new file, the table at rest
        }
        if (damage != QLatin1String("replace"))
            QTest::ignoreMessage(QtWarningMsg, kDamageWarning);

        program.now += 100;
        QCOMPARE(program.state(), TurntableMotion::Stopped);
        QCOMPARE(QFileInfo(path).size(), size);
        // Damaged again: no second warning.
        if (damage == QLatin1String("replace"))
            QTest::ignoreMessage(QtWarningMsg, kDamageWarning);
        QVERIFY(QFile::resize(path, 0));
        QTest::failOnWarning(kDamageWarning);
        QCOMPARE(program.state(), TurntableMotion::Stopped);
        QVERIFY(QFile::resize(path, 0));
        QCOMPARE(program.state(), TurntableMotion::Stopped);
    }

    // A file with a sound header but a turntable state the arithmetic cannot
    // run on: a start must get past it instead of dividing by zero.
    void impossibleTurntableStateIsStartedAfresh_data()
    {
        // Each patch: offset, value, width in bytes.
        QTest::addColumn<QList<qint64>>("patches");
        const qint64 farPast = -(qint64(1) << 62);
        QTest::newRow("speed 0 while moving") << QList<qint64>{kSpeed, 0, 4};
        QTest::newRow("negative speed") << QList<qint64>{kSpeed, -6000, 4};
        QTest::newRow("marker width 0") << QList<qint64>{kMarkerWidth, 0, 4};
        QTest::newRow("marker width of days") << QList<qint64>{kMarkerWidth, 200000000, 4};
        QTest::newRow("unknown motion") << QList<qint64>{kMotion, 9, 4};
        QTest::newRow("angle beyond a turn") << QList<qint64>{kAnchorAngle, 720000, 8};
        QTest::newRow("top speed, times far in the past")
            << QList<qint64>{kSpeed, 1000000000, 4, kAnchorTime, farPast, 8, kLastTime, farPast, 8};
        QTest::newRow("times beyond any clock")
            << QList<qint64>{kAnchorTime, qint64(1) << 61, 8, kLastTime, qint64(1) << 61, 8};
        QTest::newRow("marker that never ends") << QList<qint64>{kMarkerUntil, qint64(1) << 62, 8};
    }
    void impossibleTurntableStateIsStartedAfresh()
    {
        QFETCH(QList<qint64>, patches);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("port"));
        {
            Program program(path);
            program.forward();
            program.now += 2500; // 15 degrees on
            QCOMPARE(program.state(), TurntableMotion::Forward);
        }
        QByteArray file = readAll(path);
        for (int i = 0; i + 2 < patches.size(); i += 3) {
            if (patches[i + 2] == 4)
                put<std::int32_t>(file, int(patches[i]), std::int32_t(patches[i + 1]));
            else
                put<std::int64_t>(file, int(patches[i]), patches[i + 1]);
        }
        writeAll(path, file);

        {
            QTest::ignoreMessage(QtWarningMsg, kDamageWarning);
            Program program(path);
            program.now += 5000;
            QCOMPARE(program.state(), TurntableMotion::Stopped);
            program.backend->withTurntable([](SimulatedTurntable &t) {
                QCOMPARE(t.speed(), SimulatedTurntable::kDefaultSpeed);
                QCOMPARE(t.angle(), 0.0);
            });
        }
        // The file has been put right: the next start finds nothing to say.
        QTest::failOnWarning(kDamageWarning);
        Program program(path);
        program.forward();
        program.now += 1000;
        QCOMPARE(program.state(), TurntableMotion::Forward);
    }
};

VORN_TEST(TestSimulatedPort)
#include "tst_SimulatedPort.moc"
