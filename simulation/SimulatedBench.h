#pragma once
// The simulated bench: three parallel ports at the PC's end of their cables,
// the turntable controller on the first, kept in a small file that every
// process reads and writes, so the main program, the port monitor and the
// simulated microphone all see the same lines and the same table. The
// simulated port backend drives the ports through it, the simulated sound
// reads the table's angle from it; neither knows the other.
//
// The controller is advanced by whoever touches the bench (see
// SimulatedTurntable), under a lock on the file, so no process has to host
// it: the polling that both programs do anyway keeps it going.

#include "simulation/SimulatedTurntable.h"

#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

// The variable that picks the port backend: "simulated" is the bench in the
// user's runtime folder, "simulated:FILE" the one kept in FILE. The
// simulated microphone hears the table of that bench.
inline constexpr const char *kPortBackendVariable = "VORN_PORT";

// Read when a bench file is started afresh: the table's speed in degrees per
// second and the marker width in ms (the defaults of SimulatedTurntable
// otherwise).
inline constexpr const char *kSimTableSpeedVariable = "VORN_SIM_TABLE_SPEED";
inline constexpr const char *kSimMarkerWidthVariable = "VORN_SIM_MARKER_WIDTH";

// One port's registers as the PC reads them: data, status, control.
using BenchPortRegisters = std::array<std::uint8_t, 3>;
inline constexpr int kBenchPortCount = 3;
using BenchPorts = std::array<BenchPortRegisters, kBenchPortCount>;

class BenchFile;

class SimulatedBench {
public:
    explicit SimulatedBench(QString path = defaultPath(), MillisecondClock clock = steadyClockMs);
    ~SimulatedBench();
    SimulatedBench(const SimulatedBench &) = delete;
    SimulatedBench &operator=(const SimulatedBench &) = delete;

    // vorn-simulated-port in the user's runtime folder ($XDG_RUNTIME_DIR).
    static QString defaultPath();
    // The file a value of kPortBackendVariable names; nothing for the real
    // port and for values that name no bench.
    static std::optional<QString> pathForChoice(const QString &choice);
    // The bench the environment's kPortBackendVariable names, or nullptr.
    static std::shared_ptr<SimulatedBench> fromEnvironment();

    QString path() const { return m_path; }

    // How long an access waits for another process's hold on the bench file
    // before it gives up with EInOutError. Holders keep it for moments, so a
    // wait of seconds means one that is stuck (stopped, or hung); after
    // giving up, this process's accesses to that file try once without
    // waiting until one gets it again. Settable for tests.
    static constexpr int kDefaultLockWaitMs = 3000;
    static void setLockWait(int ms);

    // Runs f on the ports' registers and the controller behind port 1 while
    // no other process or thread can touch the bench (so f must not use the
    // bench itself), and stores what f changed. The file is opened at the
    // first call. Throws EInOutError when it cannot be opened, locked or
    // written, when it is not this user's own regular file, and when a file
    // not yet seen as a bench holds something else (it is left untouched).
    void access(const std::function<void(BenchPorts &, SimulatedTurntable &)> &f);
    void withTurntable(const std::function<void(SimulatedTurntable &)> &f);

private:
    QString m_path;
    MillisecondClock m_clock;
    std::mutex m_mutex; // the file lock does not keep this process's threads apart
    std::unique_ptr<BenchFile> m_file;
};
