#pragma once
// A run clock the test moves on: time stands still until Advance, which
// fires the due timers in order, each at its own moment, and handles the
// events they leave between them.

#include "measurement/RunClock.h"

#include <QCoreApplication>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class ManualRunClock : public TRunClock {
public:
    std::int64_t NowMs() override { return m_now; }
    void Sleep(int ms) override { m_now += std::max(0, ms); }
    void Arm(TRunTimer &timer, int ms) override
    {
        Disarm(timer);
        m_armed.push_back({&timer, m_now + std::max(0, ms), m_sequence++});
    }
    void Disarm(TRunTimer &timer) override
    {
        m_armed.erase(std::remove_if(m_armed.begin(), m_armed.end(), [&](const Entry &e) { return e.timer == &timer; }),
                      m_armed.end());
    }

    // Moves the clock on by ms, firing every timer that falls due.
    void Advance(std::int64_t ms)
    {
        const std::int64_t target = m_now + ms;
        for (;;) {
            auto next = std::min_element(m_armed.begin(), m_armed.end(), [](const Entry &a, const Entry &b) {
                return a.due != b.due ? a.due < b.due : a.sequence < b.sequence;
            });
            if (next == m_armed.end() || next->due > target)
                break;
            TRunTimer *timer = next->timer;
            m_now = std::max(m_now, next->due);
            m_armed.erase(next);
            if (!timer->isSingleShot())
                m_armed.push_back({timer, m_now + std::max(1, timer->interval()), m_sequence++});
            timer->Fire();
            QCoreApplication::processEvents();
        }
        m_now = std::max(m_now, target);
        QCoreApplication::processEvents();
    }
    // Moves on in steps of stepMs until done() holds; false when it did not
    // within limitMs.
    bool AdvanceUntil(const std::function<bool()> &done, std::int64_t limitMs, std::int64_t stepMs = 10)
    {
        for (std::int64_t waited = 0; !done(); waited += stepMs) {
            if (waited >= limitMs)
                return false;
            Advance(stepMs);
        }
        return true;
    }

private:
    struct Entry {
        TRunTimer *timer;
        std::int64_t due;
        std::uint64_t sequence;
    };
    std::int64_t m_now = 1000000;
    std::uint64_t m_sequence = 0;
    std::vector<Entry> m_armed;
};

// Puts a manual clock in place for as long as it lives.
struct ManualClockScope {
    std::shared_ptr<ManualRunClock> clock = std::make_shared<ManualRunClock>();
    ManualClockScope() { SetRunClock(clock); }
    ~ManualClockScope() { SetRunClock(nullptr); }
    ManualRunClock *operator->() const { return clock.get(); }
};
