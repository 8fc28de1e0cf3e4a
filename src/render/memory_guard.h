#pragma once

// The process's memory guard: follows the kernel's memory pressure (pressure stall information,
// /proc/pressure/memory) and the resident size against a soft limit, and lets holders of large
// caches give memory back through registered purgers.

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
    // Physical memory in bytes; the soft limit in bytes ("MemorySoftLimitMB" of the user
    // defaults, else half the physical memory). Both computed once per process.
    static quint64 physicalMemory();
    static quint64 softLimit();
    // What the decoded images of one document may take: a quarter of the soft limit, since
    // drawing them needs working buffers several times their size, and opening a document
    // happens while the one before is still held; in a limited address space, no more than a
    // quarter of what is left of it.
    static quint64 documentPixelBudget();
    // What the process's address space can still take when it is limited (ulimit -v): the limit
    // less what is mapped now. Nothing when it is not limited, or cannot be read.
    static std::optional<quint64> addressSpaceLeft();
    // The soft limit those settings give (at least 1 MiB from the setting, else half the memory).
    static quint64 softLimitFrom(const QSettings &settings, quint64 physical);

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
