#include "simulation/SimulatedTurntable.h"


#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

namespace {

constexpr std::int64_t kFullTurn = 360000; // millidegrees
constexpr std::int64_t kMarkerStep = 10000;
constexpr std::int64_t kMaxSpeed = 1000000000;     // millidegrees per second
constexpr std::int64_t kMaxMarkerWidth = 3600000;  // ms
// Over a hundred thousand years of a millisecond clock that counts from the
// boot: a time beyond it was never written by the simulator.
constexpr std::int64_t kMaxTime = std::int64_t(1) << 52;

// How long the table may run from its anchor before speed times time would
// no longer fit 63 bits with room to spare.
std::int64_t travelLimit(std::int64_t speed)
{
    return (std::numeric_limits<std::int64_t>::max() / 4) / speed;
}

std::int64_t floorDiv(std::int64_t a, std::int64_t b)
{
    std::int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0)))
        --q;
    return q;
}

std::int64_t ceilDiv(std::int64_t a, std::int64_t b)
{
    return -floorDiv(-a, b);
}

std::int64_t normalised(std::int64_t angle)
{
    const std::int64_t r = angle % kFullTurn;
    return r < 0 ? r + kFullTurn : r;
}

int direction(std::int32_t motion)
{
    switch (TurntableMotion(motion)) {
    case TurntableMotion::Forward: return 1;
    case TurntableMotion::Backward:
    case TurntableMotion::Returning: return -1;
    default: return 0;
    }
}

} // namespace

std::int64_t steadyClockMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

SimulatedTurntable::SimulatedTurntable(TurntableState &state, MillisecondClock clock)
    : m_state(state), m_clock(std::move(clock))
{
}

void SimulatedTurntable::initialise(TurntableState &state, std::uint8_t data)
{
    state = TurntableState{};
    state.motion = std::int32_t(TurntableMotion::Stopped);
    state.speed = std::int32_t(std::lround(kDefaultSpeed * 1000));
    state.markerWidth = kDefaultMarkerWidth;
    state.lastData = data;
    state.powered = 1;
}

bool SimulatedTurntable::isValid(const TurntableState &state)
{
    if (state.motion < std::int32_t(TurntableMotion::Off) || state.motion > std::int32_t(TurntableMotion::Returning))
        return false;
    if (state.speed < 1 || state.speed > kMaxSpeed || state.markerWidth < 1 || state.markerWidth > kMaxMarkerWidth
        || state.powered > 1)
        return false;
    if (state.anchorAngle < 0 || state.anchorAngle >= kFullTurn)
        return false;
    // Times in the clock's range and in order; with those bounds no sum
    // below can overflow.
    if (state.anchorTime < 0 || state.anchorTime > state.lastTime || state.lastTime > kMaxTime)
        return false;
    // A marker ends at most its width after the table was last looked at
    // (the width the marker began with, which may since have changed).
    if (state.markerUntil < 0 || state.markerUntil > state.lastTime + kMaxMarkerWidth)
        return false;
    return direction(state.motion) == 0 || state.lastTime - state.anchorTime <= travelLimit(state.speed);
}

std::int64_t SimulatedTurntable::travelAt(std::int64_t time) const
{
    return time <= m_state.anchorTime ? 0 : std::int64_t(m_state.speed) * (time - m_state.anchorTime) / 1000;
}

std::int64_t SimulatedTurntable::turnsRemainder(std::int64_t elapsed) const
{
    // speed * elapsed / 1000 modulo a turn, in pieces that fit: whole
    // seconds and what is left of the last one.
    const std::int64_t seconds = elapsed / 1000;
    const std::int64_t rest = elapsed % 1000;
    const std::int64_t whole = (m_state.speed % kFullTurn) * (seconds % kFullTurn) % kFullTurn;
    return normalised(whole + std::int64_t(m_state.speed) * rest / 1000);
}

std::int64_t SimulatedTurntable::rawAngleAt(std::int64_t time) const
{
    // A table at rest may have rested for longer than travel could be reckoned.
    const int dir = direction(m_state.motion);
    return dir == 0 ? m_state.anchorAngle : m_state.anchorAngle + dir * travelAt(time);
}

void SimulatedTurntable::advance()
{
    m_now = m_clock();
    if (m_now < m_state.lastTime) {
        // The clock started again (a new boot): carry on from where the table was.
        m_state.anchorAngle = normalised(rawAngleAt(m_state.lastTime));
        m_state.anchorTime = m_state.lastTime = m_now;
        m_state.markerUntil = 0;
        return;
    }
    const int dir = direction(m_state.motion);
    std::int64_t since = 0;
    if (dir != 0 && (__builtin_sub_overflow(m_now, m_state.anchorTime, &since) || since > travelLimit(m_state.speed))) {
        // Left running for weeks (or a clock that jumped): any marker has
        // long ended and a return has long arrived; the angle is taken
        // modulo a turn so the product cannot overflow.
        if (TurntableMotion(m_state.motion) == TurntableMotion::Returning) {
            m_state.anchorAngle = 0;
            m_state.motion = std::int32_t(TurntableMotion::Stopped);
        } else {
            m_state.anchorAngle = normalised(m_state.anchorAngle + dir * turnsRemainder(since));
        }
        m_state.anchorTime = m_state.lastTime = m_now;
        m_state.markerUntil = 0;
        return;
    }
    if (dir != 0) {
        const std::int64_t prev = rawAngleAt(m_state.lastTime);
        std::int64_t cur = rawAngleAt(m_now);
        const bool arrived = TurntableMotion(m_state.motion) == TurntableMotion::Returning && cur <= 0;
        if (arrived)
            cur = 0;
        // Only the last marker passed matters: an earlier one has ended long since.
        std::int64_t distance = -1;
        if (dir > 0) {
            const std::int64_t m = floorDiv(cur, kMarkerStep) * kMarkerStep;
            if (m > prev)
                distance = m - m_state.anchorAngle;
        } else {
            const std::int64_t m = ceilDiv(cur, kMarkerStep) * kMarkerStep;
            if (m < prev)
                distance = m_state.anchorAngle - m;
        }
        if (distance >= 0)
            m_state.markerUntil = m_state.anchorTime + ceilDiv(distance * 1000, m_state.speed) + m_state.markerWidth;
        if (arrived) {
            m_state.anchorTime = m_state.anchorTime + ceilDiv(m_state.anchorAngle * 1000, m_state.speed);
            m_state.anchorAngle = 0;
            m_state.motion = std::int32_t(TurntableMotion::Stopped);
        }
    }
    m_state.lastTime = m_now;
}

void SimulatedTurntable::reanchor()
{
    m_state.anchorAngle = normalised(rawAngleAt(m_now));
    m_state.anchorTime = m_now;
}

void SimulatedTurntable::command(int pin)
{
    if (!m_state.powered)
        return;
    reanchor();
    TurntableMotion next;
    switch (pin) {
    case 2: next = TurntableMotion::Forward; break;
    case 3: next = TurntableMotion::Backward; break;
    case 4: next = TurntableMotion::Stopped; break;
    default: next = m_state.anchorAngle == 0 ? TurntableMotion::Stopped : TurntableMotion::Returning; break;
    }
    m_state.motion = std::int32_t(next);
}

void SimulatedTurntable::dataWritten(std::uint8_t data)
{
    advance();
    const std::uint8_t fallen = m_state.lastData & ~data;
    m_state.lastData = data;
    for (int pin : {2, 3, 4, 6})
        if (fallen & (1u << (pin - 2)))
            command(pin);
}

TurntableLines SimulatedTurntable::statusLines()
{
    advance();
    const auto m = TurntableMotion(m_state.motion);
    const bool on = m_state.powered && m != TurntableMotion::Off;
    TurntableLines lines;
    lines.pin15 = on;
    lines.pin13 = on && m == TurntableMotion::Stopped;
    lines.pin12 = on && m != TurntableMotion::Backward;
    lines.pin11 = on && m == TurntableMotion::Returning;
    lines.pin10 = !(on && m_now < m_state.markerUntil);
    return lines;
}

void SimulatedTurntable::setSpeed(double degreesPerSecond)
{
    advance();
    reanchor();
    m_state.speed = std::int32_t(std::clamp<double>(std::round(degreesPerSecond * 1000), 1, 1e9));
}

double SimulatedTurntable::speed() const
{
    return m_state.speed / 1000.0;
}

void SimulatedTurntable::setMarkerWidth(int milliseconds)
{
    m_state.markerWidth = std::int32_t(std::clamp<std::int64_t>(milliseconds, 1, kMaxMarkerWidth));
}

int SimulatedTurntable::markerWidth() const
{
    return m_state.markerWidth;
}

void SimulatedTurntable::setPowered(bool on)
{
    advance();
    reanchor();
    if (!on) {
        m_state.powered = 0;
        m_state.motion = std::int32_t(TurntableMotion::Off);
        m_state.markerUntil = 0;
    } else if (!m_state.powered) {
        m_state.powered = 1;
        m_state.motion = std::int32_t(TurntableMotion::Stopped);
    }
}

TurntableMotion SimulatedTurntable::motion()
{
    advance();
    return TurntableMotion(m_state.motion);
}

double SimulatedTurntable::angle()
{
    advance();
    return normalised(rawAngleAt(m_now)) / 1000.0;
}
