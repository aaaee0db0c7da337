// The bench file both simulated backends stand on.
#include "platform/port/SimulatedPort.h"
#include "simulation/SimulatedBench.h"
#include "tests/support/TestMain.h"

#include <QTemporaryDir>
#include <QTest>

#include <thread>
#include <vector>

class TestSimulatedBench : public QObject {
    Q_OBJECT
private slots:
    void pathForChoice_data()
    {
        QTest::addColumn<QString>("choice");
        QTest::addColumn<QString>("path"); // empty: no bench
        QTest::newRow("unset") << QString() << QString();
        QTest::newRow("real port") << QStringLiteral("ppdev") << QString();
        QTest::newRow("runtime folder") << QStringLiteral("simulated") << SimulatedBench::defaultPath();
        QTest::newRow("file") << QStringLiteral("simulated:/tmp/a:b") << QStringLiteral("/tmp/a:b");
        QTest::newRow("no file") << QStringLiteral("simulated:") << QString();
        QTest::newRow("other case") << QStringLiteral("Simulated") << QString();
        QTest::newRow("unknown") << QStringLiteral("bogus") << QString();
    }

    void pathForChoice()
    {
        QFETCH(QString, choice);
        QFETCH(QString, path);
        QCOMPARE(SimulatedBench::pathForChoice(choice).value_or(QString()), path);
    }

    // What the port sends the table, a bench of its own on the same file
    // (the one the microphone reads) sees at once.
    void portAndOtherBenchShareTheTable()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("port"));
        std::int64_t now = 0;
        SimulatedPortBackend port(file, [&now] { return now; });
        SimulatedBench listener(file, [&now] { return now; });
        auto registers = port.open(PortDevice{0, 0x378});
        registers->write(PortRegister::Data, 0xFF);
        registers->write(PortRegister::Data, 0xFE); // pin 2: forward
        now += 5000;
        double angle = -1;
        listener.withTurntable([&angle](SimulatedTurntable &t) { angle = t.angle(); });
        QCOMPARE(angle, 30.0);
        BenchPorts seen{};
        listener.access([&seen](BenchPorts &ports, SimulatedTurntable &) { seen = ports; });
        QCOMPARE(seen[0][0], std::uint8_t(0xFE));
        QCOMPARE(seen[1][0], std::uint8_t(0xFF)); // the other ports stay idle
    }

    // One bench may be shared between threads: their accesses never overlap.
    void threadsTakeTurns()
    {
        QTemporaryDir dir;
        SimulatedBench bench(dir.filePath(QStringLiteral("port")));
        constexpr int kThreads = 4;
        constexpr int kEach = 500;
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&bench] {
                for (int i = 0; i < kEach; ++i)
                    bench.access([](BenchPorts &ports, SimulatedTurntable &) {
                        // A 16-bit count in port 2's data and control registers.
                        const int n = ports[1][0] | ports[1][2] << 8;
                        ports[1][0] = std::uint8_t((n + 1) & 0xFF);
                        ports[1][2] = std::uint8_t((n + 1) >> 8);
                    });
            });
        for (auto &t : threads)
            t.join();
        int count = 0;
        bench.access([&count](BenchPorts &ports, SimulatedTurntable &) { count = ports[1][0] | ports[1][2] << 8; });
        // The count starts from the idle registers: data 0xFF, control 0x04.
        QCOMPARE(count, 0x04FF + kThreads * kEach);
    }
};

VORN_TEST(TestSimulatedBench)
#include "tst_SimulatedBench.moc"
