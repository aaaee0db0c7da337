// The bench file both simulated backends stand on.
#include "base/InOutError.h"
#include "platform/port/SimulatedPort.h"
#include "simulation/SimulatedBench.h"
#include "tests/support/HeldLock.h"
#include "tests/support/TestMain.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <cstring>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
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

mode_t modeOf(const QString &path)
{
    struct stat st {};
    ::stat(QFile::encodeName(path).constData(), &st);
    return st.st_mode & 07777;
}

QString userName(uid_t uid)
{
    const struct passwd *entry = ::getpwuid(uid);
    return entry ? QString::fromLocal8Bit(entry->pw_name) : QString::number(uid);
}

// Whether a lock on the file can be had now (through an open of its own).
bool lockIsFree(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    const bool free = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    if (fd >= 0)
        ::close(fd);
    return free;
}

// A bench file as the current program writes it, by hand: "PORT", layout 1,
// the three ports' registers, padding, then the turntable's state.
QByteArray currentBenchFile(std::int32_t speed)
{
    QByteArray file("PORT\x01\x00\x00\x00", 8);
    for (int port = 0; port < 3; ++port)
        file.append("\xFF\x78\x04", 3);
    file.append(7, '\0');
    const auto put32 = [&file](std::int32_t v) { file.append(reinterpret_cast<const char *>(&v), 4); };
    const auto put64 = [&file](std::int64_t v) { file.append(reinterpret_cast<const char *>(&v), 8); };
    put32(3);     // stopped
    put32(speed); // millidegrees a second
    put32(150);   // marker width
    file.append("\xFF\x01\x00\x00", 4); // data lines, powered, padding
    put64(0);     // anchor time
    put64(45000); // at 45 degrees
    put64(0);     // last time
    put64(0);     // marker until
    return file;
}

// The message that a lock held by process pid of user uid gives.
QString heldMessage(const QString &path, qint64 pid, uid_t uid)
{
    return QStringLiteral("Plik symulowanego portu %1 jest zajęty przez inny program: proces %2 użytkownika %3")
        .arg(path)
        .arg(pid)
        .arg(userName(uid));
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
        const QString notABench = QStringLiteral(" nie jest plikiem symulowanego portu; pozostawiono go bez zmian");
        QTest::newRow("a document") << "document" << notABench;
        QTest::newRow("a few bytes") << "short" << notABench;
        QTest::newRow("notes whose first word is PORTS") << "PORTS.txt" << notABench;
        QTest::newRow("a file beginning PORTFOLIO") << "PORTFOLIO.md" << notABench;
        QTest::newRow("the signature cut short") << "PORT\x01" << notABench;
        QTest::newRow("a bench of another layout") << "layout 2" << notABench;
        QTest::newRow("a link to nothing") << "dangling" << ": to dowiązanie do pliku, który nie istnieje";
        QTest::newRow("another user's file") << "other" << ": plik należy do innego użytkownika";
        QTest::newRow("a link to another user's file") << "otherLink" << ": plik należy do innego użytkownika";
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
        QByteArray contents = QByteArray("VORN SYSTEM V1.0").append(100, '\x01');
        if (kind == QLatin1String("short"))
            contents = "ab";
        else if (kind == QLatin1String("PORTS.txt"))
            contents = "PORTS to open on the firewall:\n 22, 80\n";
        else if (kind == QLatin1String("PORTFOLIO.md"))
            contents = QByteArray("PORTFOLIO\n").append(100, '=');
        else if (kind == QLatin1String("PORT\x01"))
            contents = QByteArray("PORT\x01\x00", 6);
        else if (kind == QLatin1String("layout 2"))
            contents = currentBenchFile(6000).replace(4, 1, "\x02");
        if (kind != QLatin1String("dangling")) {
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            QCOMPARE(f.write(contents), contents.size());
            f.close();
            QCOMPARE(::chmod(QFile::encodeName(file).constData(), 0644), 0);
        }
        if (linked)
            QVERIFY(QFile::link(file, path));
        if (otherUser)
            QCOMPARE(::chown(QFile::encodeName(file).constData(), 65534, 65534), 0);

        SimulatedBench bench(path);
        const QString message = accessFailure(bench);
        QVERIFY2(message.contains(path) && message.endsWith(reason), qPrintable(message));
        if (kind == QLatin1String("dangling")) {
            QVERIFY(!QFileInfo::exists(file));
        } else {
            QCOMPARE(readAll(file), contents);
            QCOMPARE(modeOf(file), mode_t(0644));
        }
    }

    // What is taken for a bench: an empty file of the user's own, and one
    // the current program wrote (its state kept). Either, left readable by
    // others, is made private before it is used.
    void ownBenchIsTakenAndMadePrivate_data()
    {
        QTest::addColumn<bool>("empty");
        QTest::addColumn<uint>("mode");
        QTest::newRow("empty, 0644") << true << 0644u;
        QTest::newRow("empty, 0666") << true << 0666u;
        QTest::newRow("written by this version, 0644") << false << 0644u;
        QTest::newRow("written by this version, 0600") << false << 0600u;
    }
    void ownBenchIsTakenAndMadePrivate()
    {
        QFETCH(bool, empty);
        QFETCH(uint, mode);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("bench"));
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            if (!empty)
                QCOMPARE(f.write(currentBenchFile(15000)), qint64(72));
        }
        QCOMPARE(::chmod(QFile::encodeName(path).constData(), mode), 0);
        SimulatedBench bench(path, [] { return std::int64_t(0); });
        double speed = 0, angle = -1;
        bench.withTurntable([&](SimulatedTurntable &t) {
            speed = t.speed();
            angle = t.angle();
        });
        QCOMPARE(modeOf(path), mode_t(0600));
        QCOMPARE(speed, empty ? SimulatedTurntable::kDefaultSpeed : 15.0);
        QCOMPARE(angle, empty ? 0.0 : 45.0);
        QCOMPARE(QFileInfo(path).size(), qint64(72));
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
            QCOMPARE(accessFailure(bench), heldMessage(path, ::getpid(), ::geteuid()));
        other.release();
        QCOMPARE(accessFailure(bench), QString());
    }

    // A bench left readable by others let another user open it and hold
    // its lock: the message names who holds it, and once it is free the
    // bench is closed to others before it is used.
    void lockOfAnotherUserIsNamed()
    {
        if (::geteuid() != 0)
            QSKIP("a second user needs root here");
        SimulatedBench::setLockWait(50);
        const auto restore = qScopeGuard([] { SimulatedBench::setLockWait(SimulatedBench::kDefaultLockWaitMs); });
        QTemporaryDir dir;
        QCOMPARE(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
        const QString path = dir.filePath(QStringLiteral("bench"));
        {
            SimulatedBench earlier(path);
            QCOMPARE(accessFailure(earlier), QString());
        }
        QCOMPARE(::chmod(QFile::encodeName(path).constData(), 0644), 0);
        constexpr uid_t kOther = 65534;
        const QStringList asOther{QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                                  QStringLiteral("--clear-groups"), QStringLiteral("flock"), QStringLiteral("-n")};
        QProcess holder;
        // flock holds the lock until cat has read to the end of its input.
        holder.start(QStringLiteral("setpriv"), asOther + QStringList{QStringLiteral("-o"), path, QStringLiteral("cat")});
        if (!holder.waitForStarted())
            QSKIP("setpriv cannot be started");
        QTRY_VERIFY_WITH_TIMEOUT(!lockIsFree(path) || holder.state() != QProcess::Running, 10000);
        QCOMPARE(holder.state(), QProcess::Running);

        SimulatedBench bench(path);
        QCOMPARE(accessFailure(bench), heldMessage(path, holder.processId(), kOther));
        holder.closeWriteChannel();
        QVERIFY(holder.waitForFinished());
        QCOMPARE(accessFailure(bench), QString());
        QCOMPARE(modeOf(path), mode_t(0600));
        // The other user can no longer open it, so never hold it again.
        QProcess again;
        again.start(QStringLiteral("setpriv"), asOther + QStringList{path, QStringLiteral("true")});
        QVERIFY(again.waitForFinished());
        QVERIFY(again.exitCode() != 0);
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
