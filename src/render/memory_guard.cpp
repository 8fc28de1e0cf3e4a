#include "render/memory_guard.h"

#include <QFile>
#include <QSettings>

#include <cmath>
#include <limits>

#include <unistd.h>

namespace quorl {

MemoryGuard::MemoryGuard(Config config) : config_(std::move(config))
{
    if (config_.interval.count() > 0 && config_.pressure)
        poller_ = std::jthread([this](std::stop_token stop) { run(stop); });
}

MemoryGuard::~MemoryGuard()
{
    // Stop the poller before the members it reads go away.
    if (poller_.joinable()) {
        poller_.request_stop();
        poller_.join();
    }
}

MemoryGuard &MemoryGuard::shared()
{
    static MemoryGuard guard([] {
        Config c;
        // Kernels without pressure stall information (or containers hiding it) leave only the
        // resident size to go by: no thread polls a file that is not there.
        if (readPressure()) {
            c.pressure = &MemoryGuard::readPressure;
            c.interval = pollInterval;
        }
        c.footprint = &MemoryGuard::readFootprint;
        c.softLimit = softLimit();
        return c;
    }());
    return guard;
}

quint64 MemoryGuard::physicalMemory()
{
    return ProcessMemory::physicalMemory();
}

namespace {

// The setting is read once; without it the limit follows the process's memory as it is, since a
// container's limit may be set, or changed, while the program runs.
quint64 softLimitOf(const ProcessMemory::Reading &memory)
{
    static const quint64 chosen = [] {
        QSettings settings;
        return MemoryGuard::softLimitFrom(settings, 0);
    }();
    return chosen ? chosen : ProcessMemory::limit(memory) / 2;
}

}  // namespace

quint64 MemoryGuard::softLimit()
{
    return softLimitOf(ProcessMemory::read());
}

quint64 MemoryGuard::softLimitFrom(const QSettings &settings, quint64 memory)
{
    const QVariant v = settings.value(QStringLiteral("MemorySoftLimitMB"));
    qint64 mb = 0;
    if (v.isValid()) {
        // Text (an INI file keeps everything as text) or a number; a fractional value counts by
        // its whole part, as an integer read of it would.
        bool ok = false;
        double d = 0;
        if (v.typeId() == QMetaType::QString || v.typeId() == QMetaType::QByteArray) {
            const QString text = v.toString().trimmed();
            mb = text.toLongLong(&ok);
            if (!ok)
                d = text.toDouble(&ok);
            else
                d = double(mb);
        } else {
            d = v.toDouble(&ok);
        }
        mb = ok && std::isfinite(d) && std::abs(d) < 9e15 ? (d == double(mb) ? mb : qint64(d)) : 0;
    }
    if (mb >= 1) {
        constexpr quint64 most = std::numeric_limits<quint64>::max() >> 20;
        return std::min(quint64(mb), most) << 20;
    }
    return memory / 2;
}

std::optional<PressureReading> MemoryGuard::parsePressure(const QByteArray &text)
{
    std::optional<double> some, full;
    for (const QByteArray &line : text.split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 2 || !fields[1].startsWith("avg10="))
            continue;
        bool ok = false;
        const double v = fields[1].mid(6).toDouble(&ok);  // C locale, whatever the process's
        if (!ok || !std::isfinite(v))
            continue;
        if (fields[0] == "some")
            some = v;
        else if (fields[0] == "full")
            full = v;
    }
    if (!some)
        return std::nullopt;
    return PressureReading{*some, full.value_or(0)};  // old kernels have no "full" line
}

std::optional<PressureReading> MemoryGuard::readPressure()
{
    QFile file(QStringLiteral("/proc/pressure/memory"));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return parsePressure(file.read(4096));
}

std::optional<quint64> MemoryGuard::readFootprint()
{
    QFile file(QStringLiteral("/proc/self/statm"));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QList<QByteArray> fields = file.read(256).simplified().split(' ');
    bool ok = false;
    const quint64 pages = fields.size() >= 2 ? fields[1].toULongLong(&ok) : 0;
    const long pageSize = sysconf(_SC_PAGESIZE);
    if (!ok || pageSize <= 0)
        return std::nullopt;
    return pages * quint64(pageSize);
}

std::optional<quint64> MemoryGuard::addressSpaceLeft()
{
    const std::optional<quint64> limit = ProcessMemory::addressSpaceLimit();
    const std::optional<quint64> mapped = limit ? ProcessMemory::mapped() : std::nullopt;
    if (!mapped)
        return std::nullopt;
    return ProcessMemory::Bound{*limit, *mapped}.left();
}

quint64 MemoryGuard::documentBudget(quint64 held, quint64 landing)
{
    const ProcessMemory::Reading memory = ProcessMemory::read();
    return documentBudgetFrom(memory, softLimitOf(memory), held, landing);
}

quint64 MemoryGuard::documentBudgetFrom(const ProcessMemory::Reading &memory, quint64 soft, quint64 held,
                                        quint64 landing)
{
    // What is left is all the memory there is: a document that filled it would leave none for
    // the threads and pictures that draw it, nor for reading and saving it.
    constexpr quint64 most = ~quint64(0);
    const quint64 left = ProcessMemory::left(memory);
    const quint64 now = (left > most - landing ? most : left + landing) / 4;
    return std::min(soft / 4, held > most - now ? most : held + now);
}

MemoryPressure MemoryGuard::classify(const PressureReading &r, MemoryPressure current)
{
    if (r.fullAvg10 >= criticalFull || r.someAvg10 >= criticalSome)
        return MemoryPressure::critical;
    if (r.someAvg10 >= warningSome || r.fullAvg10 >= warningFull)
        return MemoryPressure::warning;
    if (current != MemoryPressure::normal && (r.someAvg10 >= normalSome || r.fullAvg10 >= normalFull))
        return MemoryPressure::warning;  // easing off, not yet calm
    return MemoryPressure::normal;
}

bool MemoryGuard::isTight()
{
    {
        QMutexLocker locker(&lock_);
        if (pressured_)
            return true;
    }
    const std::optional<quint64> footprint = config_.footprint ? config_.footprint() : std::nullopt;
    return footprint && *footprint > config_.softLimit;
}

void MemoryGuard::onPurge(Purger purger)
{
    QMutexLocker locker(&lock_);
    purgers_.append(std::move(purger));
}

void MemoryGuard::purge()
{
    QList<Purger> taken;
    {
        QMutexLocker locker(&lock_);
        taken.swap(purgers_);
    }
    // Without the lock: a purger may take its own locks or register more purgers.
    QList<Purger> kept;
    for (Purger &p : taken)
        if (p())
            kept.append(std::move(p));
    {
        QMutexLocker locker(&lock_);
        kept.append(purgers_);  // registered while the purgers ran
        purgers_ = std::move(kept);
    }
    // The material and effect passes keep no pixel caches between calls (the equalisation
    // curves are a few numbers and stay), so there is nothing further to empty here.
}

bool MemoryGuard::critical() const
{
    QMutexLocker locker(&lock_);
    return critical_;
}

bool MemoryGuard::pressured() const
{
    QMutexLocker locker(&lock_);
    return pressured_;
}

void MemoryGuard::handlePressure(MemoryPressure level)
{
    {
        QMutexLocker locker(&lock_);
        pressured_ = level != MemoryPressure::normal;
        critical_ = level == MemoryPressure::critical;
    }
    if (level != MemoryPressure::normal)
        purge();
}

void MemoryGuard::poll()
{
    const std::optional<PressureReading> reading = config_.pressure ? config_.pressure() : std::nullopt;
    if (!reading)
        return;
    const MemoryPressure level = classify(*reading, level_);
    // Events mark changes of level, as a notification source would; a lasting level purges once.
    if (level == level_)
        return;
    level_ = level;
    handlePressure(level);
}

void MemoryGuard::run(std::stop_token stop)
{
    std::unique_lock<std::mutex> l(wakeLock_);
    while (!stop.stop_requested()) {
        l.unlock();
        poll();
        l.lock();
        wake_.wait_for(l, stop, config_.interval, [] { return false; });
    }
}

}  // namespace quorl
