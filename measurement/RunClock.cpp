/*
 * Keeps the time for runs: by default steady_clock, a thread sleep and each timer's own QTimer,
 * and SetRunClock can put another clock in its place. Each TRunTimer keeps the clock current when
 * it was made and arms and disarms through it. Fire drops timeouts that come after stop and clears
 * a single shot before calling OnTimeout.
 */
#include "measurement/RunClock.h"

#include <chrono>
#include <thread>

namespace {

class SystemRunClock : public TRunClock {
public:
    std::int64_t NowMs() override
    {
        using namespace std::chrono;
        return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    }
    void Sleep(int ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
    void Arm(TRunTimer &timer, int ms) override
    {
        // start(ms) makes ms the interval too: Qt repeats the timer itself.
        QTimer &t = timer.SystemTimer();
        t.setSingleShot(timer.isSingleShot());
        t.start(ms);
    }
    void Disarm(TRunTimer &timer) override { timer.SystemTimer().stop(); }
};

std::shared_ptr<TRunClock> &currentClock()
{
    static std::shared_ptr<TRunClock> clock = std::make_shared<SystemRunClock>();
    return clock;
}

} // namespace

TRunClock &RunClock()
{
    return *currentClock();
}

std::shared_ptr<TRunClock> SharedRunClock()
{
    return currentClock();
}

void SetRunClock(std::shared_ptr<TRunClock> clock)
{
    // A null clock puts a new system clock back; timers made earlier keep the clock they took.
    currentClock() = clock ? std::move(clock) : std::make_shared<SystemRunClock>();
}

TRunTimer::TRunTimer(QObject *parent, std::function<void()> onTimeout)
    : QObject(parent), OnTimeout(std::move(onTimeout)), m_clock(SharedRunClock())
{
    m_system.setTimerType(Qt::PreciseTimer);
    connect(&m_system, &QTimer::timeout, this, &TRunTimer::Fire);
}

TRunTimer::~TRunTimer()
{
    // The held clock disarms the timer even after SetRunClock has replaced it.
    m_clock->Disarm(*this);
}

void TRunTimer::start()
{
    start(m_interval);
}

void TRunTimer::start(int ms)
{
    m_interval = ms;
    m_active = true;
    m_clock->Arm(*this, ms);
}

void TRunTimer::stop()
{
    m_active = false;
    m_clock->Disarm(*this);
}

void TRunTimer::Fire()
{
    // A timeout already due when stop() ran is dropped here.
    if (!m_active)
        return;
    if (m_singleShot)
        m_active = false;
    if (OnTimeout)
        OnTimeout();
}
