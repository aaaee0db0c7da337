#include "simulation/SimulatedBench.h"

#include "base/FileLock.h"
#include "base/FileNames.h"
#include "base/InOutError.h"

#include <QByteArray>
#include <QStandardPaths>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <set>
#include <type_traits>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The bench's signature: "PORT" and the layout's number. A file is taken
// for a bench only when it carries both whole.
constexpr std::uint32_t kMagic = 0x54524f50; // "PORT"
constexpr std::uint32_t kLayout = 1;
constexpr ssize_t kHeaderSize = 2 * sizeof(std::uint32_t);

// Idle lines: every output high, nothing connected so every input floats
// high (the port inverts status bit 7 and control bits 0, 1 and 3).
constexpr BenchPortRegisters kIdleRegisters{0xFF, 0x78, 0x04};

struct SharedBlock {
    std::uint32_t magic;
    std::uint32_t layout;
    BenchPorts ports;
    std::uint8_t padding[7];
    TurntableState turntable;
};
static_assert(std::is_trivially_copyable_v<SharedBlock> && std::is_standard_layout_v<SharedBlock>);
static_assert(sizeof(BenchPorts) == 9, "the file holds the registers packed");
static_assert(offsetof(SharedBlock, ports) == kHeaderSize, "the header is the magic and the layout");

bool carriesHeader(const SharedBlock &block, ssize_t got)
{
    return got >= kHeaderSize && block.magic == kMagic && block.layout == kLayout;
}

QString benchText(const char *text, const QString &path)
{
    return QString::fromUtf8(text).arg(path);
}

std::atomic<int> g_lockWaitMs{SimulatedBench::kDefaultLockWaitMs};

// The files whose lock this process gave up waiting for.
class GivenUpFiles {
public:
    bool contains(const QByteArray &name)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_names.count(name) > 0;
    }
    void set(const QByteArray &name, bool givenUp)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (givenUp)
            m_names.insert(name);
        else
            m_names.erase(name);
    }

private:
    std::mutex m_mutex;
    std::set<QByteArray> m_names;
};

GivenUpFiles &givenUpFiles()
{
    static GivenUpFiles files;
    return files;
}

// Opens the file as the kernel resolves its name, so a link in a sticky
// folder is followed only where protected_symlinks allows it, and then takes
// only a regular file of this user's own. A missing file is created private,
// never through a link. Returns -1 with the reason.
int openOwnFile(const QByteArray &name, struct stat *st, QString *reason)
{
    for (int attempt = 0; attempt < 10; ++attempt) {
        int fd = ::open(name.constData(), O_RDWR | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0 && errno == ENOENT)
            fd = ::open(name.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
        if (fd < 0 && errno == EEXIST)
            continue; // made meanwhile by another program, or a link to nothing
        if (fd < 0) {
            *reason = SystemErrorText(errno);
            return -1;
        }
        if (::fstat(fd, st) < 0 || !S_ISREG(st->st_mode)) {
            ::close(fd);
            *reason = QStringLiteral("to nie jest zwykły plik");
            return -1;
        }
        if (st->st_uid != ::geteuid()) {
            ::close(fd);
            *reason = QStringLiteral("plik należy do innego użytkownika");
            return -1;
        }
        return fd;
    }
    *reason = QStringLiteral("to dowiązanie do pliku, który nie istnieje");
    return -1;
}

} // namespace

// The shared block is read and written with pread/pwrite under a lock, not
// mapped: a file that someone truncates or replaces must not take a running
// program down with a bus error. Every access checks what it read and starts
// the bench afresh (warning once) when the block is short or damaged; a file
// that has not yet shown the bench's signature is only ever read.
class BenchFile {
public:
    explicit BenchFile(const QString &path) : m_path(path), m_name(EncodeFileName(path))
    {
        reopen();
        try {
            access([](SharedBlock &) {});
        } catch (...) {
            ::close(m_fd);
            throw;
        }
    }
    ~BenchFile()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    BenchFile(const BenchFile &) = delete;
    BenchFile &operator=(const BenchFile &) = delete;

    void access(const std::function<void(SharedBlock &)> &f)
    {
        followReplacedFile();
        Lock lock(m_fd, m_name);
        if (lock.failure() == EWOULDBLOCK) {
            // A lock another user holds cannot be broken: at least say whose it is.
            const QString holder = lockHolderText(m_fd);
            QString text = benchText("Plik symulowanego portu %1 jest zajęty przez inny program", m_path);
            if (!holder.isEmpty())
                text += QStringLiteral(": ") + holder;
            throw EInOutError(EInOutError::OpenFailed, text);
        }
        if (lock.failure() != 0)
            throw EInOutError(EInOutError::OpenFailed,
                              benchText("Nie można zablokować pliku symulowanego portu %1: ", m_path) +
                                  SystemErrorText(lock.failure()));
        SharedBlock block;
        const ssize_t got = ::pread(m_fd, &block, sizeof block, 0);
        if (got < 0)
            fail(EInOutError::ReadFailed, "Błąd odczytu pliku symulowanego portu %1: ");
        if (!m_accepted) {
            // Until it has shown the whole signature, the file may be
            // anything (a document named by mistake, notes whose first word
            // is "PORT"): only an empty one is started.
            if (got != 0 && !carriesHeader(block, got))
                throw EInOutError(EInOutError::BadData,
                                  benchText("Plik %1 nie jest plikiem symulowanego portu; pozostawiono go bez zmian",
                                            m_path));
            makePrivate();
            m_accepted = true;
        }
        const bool whole = got == ssize_t(sizeof block);
        if (!whole || !carriesHeader(block, got) || !SimulatedTurntable::isValid(block.turntable)) {
            // A new file is started quietly; one that was there and is not ours is worth a word.
            if ((got != 0 || m_seen) && !m_warned) {
                m_warned = true;
                qWarning("Plik symulowanego portu %s był uszkodzony (odczytano bajtów: %lld); zaczyna od nowa.",
                         m_name.constData(), static_cast<long long>(got));
            }
            initialise(block);
            store(block);
        }
        m_seen = true;
        const SharedBlock before = block;
        f(block);
        if (std::memcmp(&before, &block, sizeof block) != 0)
            store(block);
    }

private:
    // The file's lock, waited for no longer than the set wait (not at all
    // once this process has given up on the file, until it gets it again).
    class Lock {
    public:
        Lock(int fd, const QByteArray &name) : m_fd(fd)
        {
            const bool givenUp = givenUpFiles().contains(name);
            m_failure = lockFileWithin(m_fd, givenUp ? 0 : g_lockWaitMs.load());
            if (m_failure == EWOULDBLOCK && !givenUp)
                givenUpFiles().set(name, true);
            else if (m_failure == 0 && givenUp)
                givenUpFiles().set(name, false);
        }
        ~Lock()
        {
            if (m_failure == 0)
                ::flock(m_fd, LOCK_UN);
        }
        Lock(const Lock &) = delete;
        Lock &operator=(const Lock &) = delete;
        int failure() const { return m_failure; }

    private:
        int m_fd;
        int m_failure = 0;
    };

    void reopen()
    {
        struct stat st;
        QString reason;
        const int fd = openOwnFile(m_name, &st, &reason);
        if (fd < 0) {
            if (m_fd >= 0)
                return; // keep the file we had
            throw EInOutError(EInOutError::OpenFailed,
                              benchText("Nie można otworzyć pliku symulowanego portu %1: ", m_path) + reason);
        }
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
        m_device = st.st_dev;
        m_inode = st.st_ino;
        m_accepted = false;
    }

    // Another program may have deleted the file and started a new one.
    void followReplacedFile()
    {
        struct stat st;
        if (::stat(m_name.constData(), &st) < 0 || st.st_dev != m_device || st.st_ino != m_inode)
            reopen();
    }

    // Whoever could open the file could hold its lock for ever, so a bench
    // left readable by others (an older program's umask) is closed to them
    // before it is used.
    void makePrivate()
    {
        struct stat st;
        if (::fstat(m_fd, &st) == 0 && (st.st_mode & 077) == 0)
            return;
        if (::fchmod(m_fd, 0600) < 0)
            fail(EInOutError::OpenFailed, "Nie można zamknąć pliku symulowanego portu %1 przed innymi użytkownikami: ");
    }

    void store(const SharedBlock &block)
    {
        const ssize_t written = ::pwrite(m_fd, &block, sizeof block, 0);
        if (written != ssize_t(sizeof block)) {
            if (written >= 0)
                errno = ENOSPC; // a short write: the disk is full
            fail(EInOutError::WriteFailed, "Błąd zapisu pliku symulowanego portu %1: ");
        }
    }

    // Throws the text (with the path for %1), then the reason errno gives.
    [[noreturn]] void fail(EInOutError::Kind kind, const char *text) const
    {
        const int code = errno;
        throw EInOutError(kind, benchText(text, m_path) + SystemErrorText(code));
    }

    static void initialise(SharedBlock &block)
    {
        std::memset(&block, 0, sizeof block);
        block.ports.fill(kIdleRegisters);
        SimulatedTurntable::initialise(block.turntable, kIdleRegisters[0]);
        // A faster table lets a whole measurement run in seconds.
        bool ok = false;
        const double speed = qEnvironmentVariable(kSimTableSpeedVariable).toDouble(&ok);
        if (ok && speed >= 0.001 && speed <= 1e6)
            block.turntable.speed = std::int32_t(std::lround(speed * 1000));
        const int width = qEnvironmentVariable(kSimMarkerWidthVariable).toInt(&ok);
        if (ok && width >= 1 && width <= 60000)
            block.turntable.markerWidth = width;
        block.layout = kLayout;
        block.magic = kMagic;
    }

    QString m_path;
    QByteArray m_name;
    int m_fd = -1;
    dev_t m_device = 0;
    ino_t m_inode = 0;
    bool m_seen = false; // a sound block was here, so an empty file is damage
    bool m_accepted = false; // the file now open has shown itself a bench (or was empty)
    bool m_warned = false;
};

SimulatedBench::SimulatedBench(QString path, MillisecondClock clock)
    : m_path(std::move(path)), m_clock(std::move(clock))
{
}

SimulatedBench::~SimulatedBench() = default;

void SimulatedBench::setLockWait(int ms)
{
    g_lockWaitMs = std::max(0, ms);
}

QString SimulatedBench::defaultPath()
{
    // The runtime folder's name as bytes; Qt's own makes up a folder when it is no UTF-8.
    QString folder = UserFolder("XDG_RUNTIME_DIR", nullptr);
    if (folder.isEmpty())
        folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    return folder + QStringLiteral("/vorn-simulated-port");
}

std::optional<QString> SimulatedBench::pathForChoice(const QString &choice)
{
    if (choice == QLatin1String("simulated"))
        return defaultPath();
    const QLatin1String filePrefix("simulated:");
    if (choice.startsWith(filePrefix) && choice.size() > filePrefix.size())
        return choice.mid(filePrefix.size());
    return std::nullopt;
}

std::shared_ptr<SimulatedBench> SimulatedBench::fromEnvironment()
{
    const auto path = pathForChoice(QString::fromLocal8Bit(qgetenv(kPortBackendVariable)));
    return path ? std::make_shared<SimulatedBench>(*path) : nullptr;
}

void SimulatedBench::access(const std::function<void(BenchPorts &, SimulatedTurntable &)> &f)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_file)
        m_file = std::make_unique<BenchFile>(m_path);
    m_file->access([&](SharedBlock &b) {
        SimulatedTurntable table(b.turntable, m_clock);
        f(b.ports, table);
    });
}

void SimulatedBench::withTurntable(const std::function<void(SimulatedTurntable &)> &f)
{
    access([&](BenchPorts &, SimulatedTurntable &table) { f(table); });
}
