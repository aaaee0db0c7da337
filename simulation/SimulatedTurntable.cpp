#include "simulation/SimulatedTurntable.h"

#include "platform/port/PortPins.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace {

constexpr std::int64_t kFullTurn = 360000; // millidegrees
constexpr std::int64_t kMarkerStep = 10000;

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

void setPin(std::uint8_t &reg, int pin, bool level)
{
    reg = registerWithLevel(*pinBit(pin), reg, level);
}

} // namespace

std::int64_t steadyClockMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

SimulatedTurntable::SimulatedTurntable(TurntableState &state, MillisecondClock clock)
    : s_(state), clock_(std::move(clock))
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

std::int64_t SimulatedTurntable::travelAt(std::int64_t time) const
{
    return time <= s_.anchorTime ? 0 : std::int64_t(s_.speed) * (time - s_.anchorTime) / 1000;
}

std::int64_t SimulatedTurntable::rawAngleAt(std::int64_t time) const
{
    return s_.anchorAngle + direction(s_.motion) * travelAt(time);
}

void SimulatedTurntable::advance()
{
    now_ = clock_();
    if (now_ < s_.lastTime) {
        // The clock started again (a new boot): carry on from where the table was.
        s_.anchorAngle = normalised(rawAngleAt(s_.lastTime));
        s_.anchorTime = s_.lastTime = now_;
        s_.markerUntil = 0;
        return;
    }
    const int dir = direction(s_.motion);
    if (dir != 0) {
        const std::int64_t prev = rawAngleAt(s_.lastTime);
        std::int64_t cur = rawAngleAt(now_);
        const bool arrived = TurntableMotion(s_.motion) == TurntableMotion::Returning && cur <= 0;
        if (arrived)
            cur = 0;
        // Only the last marker passed matters: an earlier one has ended long since.
        std::int64_t distance = -1;
        if (dir > 0) {
            const std::int64_t m = floorDiv(cur, kMarkerStep) * kMarkerStep;
            if (m > prev)
                distance = m - s_.anchorAngle;
        } else {
            const std::int64_t m = ceilDiv(cur, kMarkerStep) * kMarkerStep;
            if (m < prev)
                distance = s_.anchorAngle - m;
        }
        if (distance >= 0)
            s_.markerUntil = s_.anchorTime + ceilDiv(distance * 1000, s_.speed) + s_.markerWidth;
        if (arrived) {
            s_.anchorTime = s_.anchorTime + ceilDiv(s_.anchorAngle * 1000, s_.speed);
            s_.anchorAngle = 0;
            s_.motion = std::int32_t(TurntableMotion::Stopped);
        }
    }
    s_.lastTime = now_;
}

void SimulatedTurntable::reanchor()
{
    s_.anchorAngle = normalised(rawAngleAt(now_));
    s_.anchorTime = now_;
}

void SimulatedTurntable::command(int pin)
{
    if (!s_.powered)
        return;
    reanchor();
    TurntableMotion next;
    switch (pin) {
    case 2: next = TurntableMotion::Forward; break;
    case 3: next = TurntableMotion::Backward; break;
    case 4: next = TurntableMotion::Stopped; break;
    default: next = s_.anchorAngle == 0 ? TurntableMotion::Stopped : TurntableMotion::Returning; break;
    }
    s_.motion = std::int32_t(next);
}

void SimulatedTurntable::dataWritten(std::uint8_t data)
{
    advance();
    const std::uint8_t fallen = s_.lastData & ~data;
    s_.lastData = data;
    for (int pin : {2, 3, 4, 6})
        if (fallen & pinBit(pin)->mask)
            command(pin);
}

std::uint8_t SimulatedTurntable::statusRegister()
{
    advance();
    const auto m = TurntableMotion(s_.motion);
    const bool on = s_.powered && m != TurntableMotion::Off;
    std::uint8_t reg = 0;
    setPin(reg, 15, on);
    setPin(reg, 13, on && m == TurntableMotion::Stopped);
    setPin(reg, 12, on && m != TurntableMotion::Backward);
    setPin(reg, 11, on && m == TurntableMotion::Returning);
    setPin(reg, 10, !(on && now_ < s_.markerUntil));
    return reg;
}

void SimulatedTurntable::setSpeed(double degreesPerSecond)
{
    advance();
    reanchor();
    s_.speed = std::int32_t(std::clamp<double>(std::round(degreesPerSecond * 1000), 1, 1e9));
}

double SimulatedTurntable::speed() const
{
    return s_.speed / 1000.0;
}

void SimulatedTurntable::setMarkerWidth(int milliseconds)
{
    s_.markerWidth = std::max(1, milliseconds);
}

int SimulatedTurntable::markerWidth() const
{
    return s_.markerWidth;
}

void SimulatedTurntable::setPowered(bool on)
{
    advance();
    reanchor();
    if (!on) {
        s_.powered = 0;
        s_.motion = std::int32_t(TurntableMotion::Off);
        s_.markerUntil = 0;
    } else if (!s_.powered) {
        s_.powered = 1;
        s_.motion = std::int32_t(TurntableMotion::Stopped);
    }
}

TurntableMotion SimulatedTurntable::motion()
{
    advance();
    return TurntableMotion(s_.motion);
}

double SimulatedTurntable::angle()
{
    advance();
    return normalised(rawAngleAt(now_)) / 1000.0;
}
