#pragma once

// The process's memory guard: follows the kernel's memory pressure (pressure stall information,
// /proc/pressure/memory) and the resident size against a soft limit, and lets holders of large
// caches give memory back through registered purgers.

#include "model/process_memory.h"

#include <QList>
#include <QMutex>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

class QSettings;

namespace quorl {

enum class MemoryPressure { normal, warning, critical };

// One reading of /proc/pressure/memory: the share of the last 10 s (in percent) in which some
// task, or every non-idle task ("full"), was stalled waiting for memory.
struct PressureReading {
    double someAvg10 = 0;
    double fullAvg10 = 0;
};

class MemoryGuard final {
public:
    using Purger = std::function<bool()>;  // false: drop me (my owner is gone)
    using PressureSource = std::function<std::optional<PressureReading>()>;
    using FootprintSource = std::function<std::optional<quint64>()>;  // resident bytes

    // Entering thresholds, in percent of the last 10 s. "some" at 10 % means tasks lose a tenth
    // of their time to reclaim: time to give caches back. "full" at 10 % (or "some" at 40 %)
    // means the whole process stalls: the exporter waits after purging.
    static constexpr double warningSome = 10, warningFull = 2;
    static constexpr double criticalSome = 40, criticalFull = 10;
    // Leaving: both averages must fall below these, so a level near a threshold does not flap.
    static constexpr double normalSome = 5, normalFull = 1;
    static constexpr std::chrono::milliseconds pollInterval{2000};

    struct Config {
        PressureSource pressure;    // nothing: the reading failed (treated as no change)
        FootprintSource footprint;  // nothing: the query failed (memory counts as not tight)
        quint64 softLimit = 0;
        // Zero: no polling thread; the owner calls poll() (tests).
        std::chrono::milliseconds interval{0};
    };

    explicit MemoryGuard(Config config);
    ~MemoryGuard();
    MemoryGuard(const MemoryGuard &) = delete;
    MemoryGuard &operator=(const MemoryGuard &) = delete;

    // The one guard of the process, polling the kernel's readings on its own thread.
    static MemoryGuard &shared();
    // Physical memory in bytes, computed once per process.
    static quint64 physicalMemory();
    // The soft limit in bytes: "MemorySoftLimitMB" of the user defaults (read once per process),
    // else half the memory the process may take (ProcessMemory::limit: the machine's memory, the
    // address-space limit or the memory group's limit, whichever is tightest), as it is now.
    static quint64 softLimit();
    // What one document may take once read, its decoded images and its layers
    // (LayerMemory) together: a quarter of the soft limit, since drawing it needs working buffers
    // several times its size and opening a document happens while the one before is still held;
    // and, of the memory the process has left under its tightest limit, counting all it holds,
    // no more than a quarter beside what the document holds already (`held`). An import into the
    // document may take this less `held`: so every document saved opens again under the limits
    // it was made under, and no import takes what the process would need to draw, read or save.
    // `landing`: bytes of what is to be added that the process holds already (an import done,
    // about to land), which the memory left does not show.
    static quint64 documentBudget(quint64 held = 0, quint64 landing = 0);
    // The same for a document read anew (held: nothing).
    static quint64 documentPixelBudget() { return documentBudget(0); }
    // The same from a reading of the process's memory and a soft limit.
    static quint64 documentBudgetFrom(const ProcessMemory::Reading &memory, quint64 softLimit, quint64 held,
                                      quint64 landing = 0);
    // What the process's address space can still take when it is limited (ulimit -v): the limit
    // less what is mapped now. Nothing when it is not limited, or cannot be read.
    static std::optional<quint64> addressSpaceLeft();
    // The soft limit those settings give (at least 1 MiB from the setting, else half `memory`).
    static quint64 softLimitFrom(const QSettings &settings, quint64 memory);

    // The kernel's reading, the process's resident size (nothing when unreadable).
    static std::optional<PressureReading> readPressure();
    static std::optional<PressureReading> parsePressure(const QByteArray &text);
    static std::optional<quint64> readFootprint();

    // The level a reading means, given the level in effect.
    static MemoryPressure classify(const PressureReading &reading, MemoryPressure current);

    bool isTight();
    void onPurge(Purger purger);
    // Runs the purgers, outside the lock, keeping those that return true.
    void purge();
    bool critical() const;
    bool pressured() const;

    // One pressure event: sets the flags, and purges on warning and critical.
    void handlePressure(MemoryPressure level);
    // Reads the source once and raises an event when the level changes.
    void poll();

private:
    void run(std::stop_token stop);

    Config config_;
    mutable QMutex lock_;  // guards purgers_, critical_, pressured_
    QList<Purger> purgers_;
    bool critical_ = false;
    bool pressured_ = false;
    MemoryPressure level_ = MemoryPressure::normal;  // poller's own state
    std::mutex wakeLock_;
    std::condition_variable_any wake_;
    std::jthread poller_;
};

}  // namespace quorl
