#pragma once
// The clock the turntable window and the measurement run keep time by, and
// their timers. The program runs on the system's monotonic clock and Qt's
// timers; a test puts a clock of its own in their place and moves it on, so
// that a run's logic is tried in virtual time, exactly and at once.

#include <QObject>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <memory>

class TRunTimer;

class TRunClock {
public:
    virtual ~TRunClock() = default;
    // Milliseconds of a monotonic clock.
    virtual std::int64_t NowMs() = 0;
    // Blocks for ms and handles no event meanwhile.
    virtual void Sleep(int ms) = 0;
    // The timer's first timeout comes ms from now, then (unless it is a
    // single shot) one every interval; Disarm cancels them.
    virtual void Arm(TRunTimer &timer, int ms) = 0;
    virtual void Disarm(TRunTimer &timer) = 0;
};

// The clock timers made from now on use; nullptr puts the system's back.
TRunClock &RunClock();
std::shared_ptr<TRunClock> SharedRunClock();
void SetRunClock(std::shared_ptr<TRunClock> clock);

// A timer of the run's clock, taken when the timer is made.
class TRunTimer : public QObject {
    Q_OBJECT
public:
    explicit TRunTimer(QObject *parent = nullptr, std::function<void()> onTimeout = nullptr);
    ~TRunTimer() override;

    void setInterval(int ms) { m_interval = ms; }
    int interval() const { return m_interval; }
    void setSingleShot(bool single) { m_singleShot = single; }
    bool isSingleShot() const { return m_singleShot; }
    void start();
    void start(int ms);
    void stop();
    bool isActive() const { return m_active; }

    std::function<void()> OnTimeout;

    // Called by the clock when the timer is due (a single shot is no longer
    // active by then).
    void Fire();
    // What the system clock drives.
    QTimer &SystemTimer() { return m_system; }

private:
    std::shared_ptr<TRunClock> m_clock;
    QTimer m_system;
    int m_interval = 0;
    bool m_singleShot = false;
    bool m_active = false;
};
