// The bench file both simulated backends stand on.
#include "base/InOutError.h"
#include "platform/port/SimulatedPort.h"
#include "simulation/SimulatedBench.h"
#include "tests/support/HeldLock.h"
#include "tests/support/TestMain.h"

#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <thread>
#include <vector>

#include <unistd.h>

namespace {

// What an access to the bench at path says when it fails; empty when it works.
QString accessFailure(SimulatedBench &bench)
{
    try {
        bench.access([](BenchPorts &, SimulatedTurntable &) {});
    } catch (const EInOutError &e) {
        return e.Message();
    }
    return QString();
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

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

    // VORN_PORT=simulated:FILE naming a file that is not a bench, or not
    // this user's own: refused with the reason, and the file left as it was.
    void fileThatIsNotABenchOfOursIsLeftAlone_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("reason");
        QTest::newRow("a document") << "document" << "is not a simulated port file; it is left as it is";
        QTest::newRow("a few bytes") << "short" << "is not a simulated port file; it is left as it is";
        QTest::newRow("a link to nothing") << "dangling" << ": a link to a file that does not exist";
        QTest::newRow("another user's file") << "other" << ": it belongs to another user";
        QTest::newRow("a link to another user's file") << "otherLink" << ": it belongs to another user";
    }
    void fileThatIsNotABenchOfOursIsLeftAlone()
    {
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        const bool otherUser = kind.startsWith(QLatin1String("other"));
        if (otherUser && ::geteuid() != 0)
            QSKIP("only root can give a file to another user here");
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("bench"));
        const bool linked = kind == QLatin1String("dangling") || kind == QLatin1String("otherLink");
        const QString file = linked ? dir.filePath(QStringLiteral("target")) : path;
        const QByteArray contents = kind == QLatin1String("short")
                                        ? QByteArray("ab")
                                        : QByteArray("VORN SYSTEM V1.0").append(100, '\x01');
        if (kind != QLatin1String("dangling")) {
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            QCOMPARE(f.write(contents), contents.size());
        }
        if (linked)
            QVERIFY(QFile::link(file, path));
        if (otherUser)
            QCOMPARE(::chown(QFile::encodeName(file).constData(), 65534, 65534), 0);

        SimulatedBench bench(path);
        const QString message = accessFailure(bench);
        QVERIFY2(message.contains(path) && message.endsWith(reason), qPrintable(message));
        if (kind == QLatin1String("dangling"))
            QVERIFY(!QFileInfo::exists(file));
        else
            QCOMPARE(readAll(file), contents);
    }

    // Another program holds the bench and does not let go: the bench gives
    // up after its wait, and works again once the lock is free.
    void heldLockIsGivenUp()
    {
        SimulatedBench::setLockWait(50);
        const auto restore = qScopeGuard([] { SimulatedBench::setLockWait(SimulatedBench::kDefaultLockWaitMs); });
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("port"));
        SimulatedBench bench(path);
        vorntest::HeldLock other(path);
        QVERIFY(other.held());
        for (int i = 0; i < 2; ++i)
            QCOMPARE(accessFailure(bench), "Simulated port " + path + " is locked by another program");
        other.release();
        QCOMPARE(accessFailure(bench), QString());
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
