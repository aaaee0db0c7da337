#pragma once
// Another program's hold on a file's lock, as `flock FILE sleep 1000` takes
// it: an exclusive flock through a descriptor of its own (flock locks belong
// to the open file, so this conflicts with every other open of the file,
// in this process too). It lets go after `limit` at the latest, so a program
// that would wait for ever fails its test instead of hanging it.

#include <QFile>
#include <QString>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace vorntest {

class HeldLock {
public:
    explicit HeldLock(const QString &path, std::chrono::milliseconds limit = std::chrono::seconds(3))
        : m_fd(::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600))
    {
        m_held = m_fd >= 0 && ::flock(m_fd, LOCK_EX | LOCK_NB) == 0;
        if (m_held)
            m_timer = std::thread([this, limit] {
                std::unique_lock<std::mutex> lock(m_mutex);
                m_wake.wait_for(lock, limit, [this] { return m_released; });
                ::flock(m_fd, LOCK_UN);
            });
    }
    ~HeldLock()
    {
        release();
        if (m_fd >= 0)
            ::close(m_fd);
    }
    HeldLock(const HeldLock &) = delete;
    HeldLock &operator=(const HeldLock &) = delete;

    bool held() const { return m_held; }

    void release()
    {
        if (!m_timer.joinable())
            return;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_released = true;
        }
        m_wake.notify_all();
        m_timer.join();
    }

private:
    int m_fd;
    bool m_held = false;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_released = false;
    std::thread m_timer;
};

} // namespace vorntest
