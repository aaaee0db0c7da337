#pragma once
// A 16 KB file system for tests of what a full disk does to a write, and a
// way to act as an ordinary user when the tests run as root.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QTemporaryDir>

#include <cerrno>
#include <functional>
#include <optional>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vorntest {

// Mounts a tmpfs of `size` at a fresh folder; mounted() is false where the
// system does not allow it (callers QSKIP then).
class TinyDisk {
public:
    explicit TinyDisk(const char *size = "16k")
    {
        if (!m_dir.isValid())
            return;
        const QByteArray options = QByteArray("size=") + size + ",mode=0755";
        m_mounted = ::mount("tmpfs", QFile::encodeName(m_dir.path()).constData(), "tmpfs", 0,
                            options.constData()) == 0;
    }
    ~TinyDisk()
    {
        if (m_mounted)
            ::umount2(QFile::encodeName(m_dir.path()).constData(), MNT_DETACH);
    }
    TinyDisk(const TinyDisk &) = delete;
    TinyDisk &operator=(const TinyDisk &) = delete;

    bool mounted() const { return m_mounted; }
    QString path() const { return m_dir.path(); }
    QString filePath(const QString &name) const { return m_dir.filePath(name); }

    // Takes what space is left, leaving `keep` bytes free (whole pages).
    void fill(qint64 keep = 0)
    {
        const int fd = ::open(QFile::encodeName(filePath(QStringLiteral("filler"))).constData(),
                              O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (fd < 0)
            return;
        const QByteArray page(4096, 'f');
        while (::write(fd, page.constData(), size_t(page.size())) == page.size()) {
        }
        ::close(fd);
        if (keep > 0) {
            QFile filler(filePath(QStringLiteral("filler")));
            filler.resize(qMax<qint64>(0, filler.size() - keep));
        }
    }

private:
    QTemporaryDir m_dir;
    bool m_mounted = false;
};

// A 1 MB ext2 file system on a loop device: one without fallocate, where
// the C library allocates space itself. mounted() is false where tools or
// rights are missing (callers QSKIP then).
class Ext2Disk {
public:
    Ext2Disk()
    {
        const QString mkfs = QStandardPaths::findExecutable(QStringLiteral("mkfs.ext2"),
                                                           {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")});
        if (!m_dir.isValid() || ::geteuid() != 0 || mkfs.isEmpty())
            return;
        const QString image = m_dir.filePath(QStringLiteral("image"));
        QFile file(image);
        if (!file.open(QIODevice::WriteOnly) || !file.resize(1 << 20) || !QDir().mkdir(path()))
            return;
        file.close();
        // Others reach the mount; its root (0755, root's) takes no new files of theirs.
        QFile::setPermissions(m_dir.path(), QFileDevice::Permissions(0x7755));
        m_mounted = QProcess::execute(mkfs, {QStringLiteral("-q"), QStringLiteral("-F"), image}) == 0
                    && QProcess::execute(QStringLiteral("mount"), {QStringLiteral("-o"), QStringLiteral("loop"),
                                                                   image, path()}) == 0;
    }
    ~Ext2Disk()
    {
        if (m_mounted)
            QProcess::execute(QStringLiteral("umount"), {path()});
    }
    Ext2Disk(const Ext2Disk &) = delete;
    Ext2Disk &operator=(const Ext2Disk &) = delete;

    bool mounted() const { return m_mounted; }
    QString path() const { return m_dir.filePath(QStringLiteral("mnt")); }
    QString filePath(const QString &name) const { return path() + QLatin1Char('/') + name; }

private:
    QTemporaryDir m_dir;
    bool m_mounted = false;
};

// Runs f in a child process with a mount namespace of its own whose /proc
// is empty (a container without it) and returns what f returned; "child
// failed" when it did not end well, nullopt where no such namespace can be
// made (callers QSKIP then: root only).
inline std::optional<QByteArray> withoutProc(const std::function<QByteArray()> &f)
{
    int report[2];
    if (::geteuid() != 0 || ::pipe(report) < 0)
        return std::nullopt;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(report[0]);
        if (::unshare(CLONE_NEWNS) < 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) < 0
            || ::mount("none", "/proc", "tmpfs", 0, "size=16k") < 0)
            ::_exit(77);
        const QByteArray message = f();
        (void)!::write(report[1], message.constData(), size_t(message.size()));
        ::_exit(0);
    }
    ::close(report[1]);
    QByteArray message;
    char buffer[512];
    for (ssize_t n; child > 0 && (n = ::read(report[0], buffer, sizeof buffer)) > 0;)
        message.append(buffer, int(n));
    ::close(report[0]);
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child)
        return QByteArray("child failed");
    if (WIFEXITED(status) && WEXITSTATUS(status) == 77)
        return std::nullopt;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? message : QByteArray("child failed");
}

// Acts as the user "nobody" while it lives when the tests run as root, for
// which no permission bit would ever say no.
class AsOrdinaryUser {
public:
    static constexpr uid_t kUser = 65534;
    AsOrdinaryUser() : m_wasRoot(::geteuid() == 0)
    {
        if (m_wasRoot)
            m_ok = ::setegid(kUser) == 0 && ::seteuid(kUser) == 0;
    }
    ~AsOrdinaryUser()
    {
        if (m_wasRoot) {
            if (::seteuid(0) < 0 || ::setegid(0) < 0) {
                // Nothing left to do; the test process ends soon.
            }
        }
    }
    AsOrdinaryUser(const AsOrdinaryUser &) = delete;
    AsOrdinaryUser &operator=(const AsOrdinaryUser &) = delete;

    bool ok() const { return !m_wasRoot || m_ok; }
    // The owner a file must have for the ordinary user to write it, and
    // the group its new files get.
    static uid_t owner() { return ::geteuid() == 0 ? kUser : ::geteuid(); }
    static gid_t group() { return ::geteuid() == 0 ? gid_t(kUser) : ::getegid(); }

private:
    bool m_wasRoot;
    bool m_ok = false;
};

// A cache folder of the ordinary user's own while it lives: where writes in
// place keep their copy of the old file.
class OwnCache {
public:
    OwnCache() : m_old(qgetenv("XDG_CACHE_HOME"))
    {
        if (::chown(QFile::encodeName(m_dir.path()).constData(), AsOrdinaryUser::owner(), AsOrdinaryUser::group()) < 0) {
            // Then it is already the user's.
        }
        qputenv("XDG_CACHE_HOME", QFile::encodeName(m_dir.path()));
    }
    ~OwnCache() { qputenv("XDG_CACHE_HOME", m_old); }
    OwnCache(const OwnCache &) = delete;
    OwnCache &operator=(const OwnCache &) = delete;

    // The folder of the copies.
    QString copies() const { return m_dir.filePath(QStringLiteral("vorn")); }

private:
    QTemporaryDir m_dir;
    QByteArray m_old;
};

} // namespace vorntest
