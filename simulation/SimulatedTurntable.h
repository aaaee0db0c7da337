#pragma once
// The turntable controller as seen from its end of the parallel-port cable.
//
// Commands are falling edges on the data lines: pin 2 starts forward, pin 3
// starts backward, pin 4 stops, pin 6 returns to 0 degrees (running backward,
// then standing still). The state shows on pins 15, 13, 12 and 11, and while
// the table moves pin 10 goes low for the marker width each time it passes a
// multiple of 10 degrees.
//
// Nothing runs on its own: every call first brings the table up to the
// clock's present moment, computing positions and marker times exactly from
// the last command. So the simulator keeps time whether it is asked every
// millisecond or once a minute, and a virtual clock makes it exact in tests.
// Its state is plain data so that it can live in a file that several
// processes map.

#include <cstdint>
#include <functional>

using MillisecondClock = std::function<std::int64_t()>;

// Milliseconds of the system's monotonic clock, the same in every process.
std::int64_t steadyClockMs();

// The state codes the controller shows on its status lines.
enum class TurntableMotion : std::int32_t { Off = 0, Backward = 1, Forward = 2, Stopped = 3, Returning = 4 };

struct TurntableState {
    std::int32_t motion;      // TurntableMotion
    std::int32_t speed;       // millidegrees per second
    std::int32_t markerWidth; // ms
    std::uint8_t lastData;    // data lines as last seen, for edges
    std::uint8_t powered;
    std::uint8_t padding[2];
    std::int64_t anchorTime;  // ms: the current motion (or rest) began then
    std::int64_t anchorAngle; // millidegrees, 0 to 359999, at anchorTime
    std::int64_t lastTime;    // ms: markers have been looked for up to here
    std::int64_t markerUntil; // ms: the marker line is low before this
};

// Electrical levels (true = high) of the status pins the controller drives.
struct TurntableLines {
    bool pin10; // marker: low while passing a multiple of 10 degrees
    bool pin11;
    bool pin12;
    bool pin13;
    bool pin15; // high while switched on
};

class SimulatedTurntable {
public:
    static constexpr double kDefaultSpeed = 6.0;  // degrees per second: one turn a minute
    static constexpr int kDefaultMarkerWidth = 150; // ms: seen by a 50 ms poll, short of any dead time

    SimulatedTurntable(TurntableState &state, MillisecondClock clock);

    // Switched on, standing at 0 degrees, with the data lines at `data`.
    static void initialise(TurntableState &state, std::uint8_t data);
    // Whether a state read from outside (a shared file anyone may damage)
    // is one the arithmetic can run on: known motion, a speed and marker
    // width within their ranges, an angle within the turn, times within the
    // clock's range and in order, a marker that ends in time.
    static bool isValid(const TurntableState &state);

    // The PC drove the data lines: bit n is connector pin n + 2.
    void dataWritten(std::uint8_t data);
    // The levels the controller drives on its status lines, read at once.
    TurntableLines statusLines();

    void setSpeed(double degreesPerSecond);
    double speed() const;
    void setMarkerWidth(int milliseconds);
    int markerWidth() const;
    // Switched off it shows state 0 and ignores commands; switched on it stands still.
    void setPowered(bool on);

    TurntableMotion motion();
    double angle(); // degrees, 0 to below 360

private:
    void advance();
    void reanchor();
    void command(int pin);
    std::int64_t travelAt(std::int64_t time) const;
    std::int64_t turnsRemainder(std::int64_t elapsed) const;
    std::int64_t rawAngleAt(std::int64_t time) const;

    TurntableState &m_state;
    MillisecondClock m_clock;
    std::int64_t m_now = 0;
};
