/*
 * Exercises the memory guard with readings supplied by the tests, so the outcome does not depend
 * on how busy the machine is. A fixture feeds pressure figures and polls by hand; the guard
 * classifies them, sets its flags and runs the registered purgers. Other tests cover the pure
 * steps around this: deriving the soft limit from settings, parsing the kernel's text, and
 * computing how much memory a document may take. A few checks also read the real process and
 * machine.
 */
#include "render/memory_guard.h"

#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

using namespace quorl;

namespace {

// A guard fed by readings the test sets; no thread, the test polls.
struct GuardFixture {
    PressureReading reading;
    // When false, the pressure source returns no reading at all, which is different from a reading
    // of zero.
    bool readable = true;
    // Starts well under the soft limit of 1000, so a tight guard in the pressure test can only
    // come from the pressure.
    std::optional<quint64> footprint = 100;
    // Declared last so that the values its callbacks read are constructed before it and destroyed
    // after it.
    MemoryGuard guard;

    // The callbacks capture this, so a fixture must stay where it was constructed and not be
    // copied or moved.
    GuardFixture()
        : guard(MemoryGuard::Config{[this] { return readable ? std::optional(reading) : std::nullopt; },
                                    [this] { return footprint; }, 1000, std::chrono::milliseconds(0)})
    {
    }
    // Polls on the calling thread, so flags and purge counts can be checked as soon as it returns.
    void feed(double some, double full)
    {
        reading = {some, full};
        guard.poll();
    }
};

}  // namespace

TEST(MemoryGuard, SoftLimitFromTheSetting)
{
    QTemporaryDir dir;
    const quint64 physical = 8ull << 30;
    struct Case {
        const char *name;
        // No value means the key is never written, which is not the same as writing zero, though
        // both fall back to half the physical memory.
        std::optional<QVariant> value;
        quint64 expected;
    };
    // Values are in MiB: 2048 becomes 2048 × 2^20 bytes. The fraction 3.7 is cut to 3, not rounded
    // to 4, and anything that is not a positive number gives 4 GiB, half of the 8 GiB assumed
    // here.
    const Case cases[] = {
        {"4096", QVariant(4096), 4294967296ull},
        {"one", QVariant(1), 1ull << 20},
        {"text", QVariant(QStringLiteral("2048")), 2048ull << 20},
        {"fraction", QVariant(3.7), 3ull << 20},
        {"zero", QVariant(0), physical / 2},
        {"negative", QVariant(-5), physical / 2},
        {"junk", QVariant(QStringLiteral("lots")), physical / 2},
        {"absent", std::nullopt, physical / 2},
    };
    for (const Case &c : cases) {
        // The case name doubles as the file name, so no case sees a value left by another.
        QSettings settings(dir.filePath(QStringLiteral("%1.ini").arg(QLatin1String(c.name))), QSettings::IniFormat);
        if (c.value)
            settings.setValue(QStringLiteral("MemorySoftLimitMB"), *c.value);
        // Writes the value out before the second object opens the file. An INI file stores text,
        // so numbers come back as strings and softLimitFrom has to convert them.
        settings.sync();
        // Read back from the file, as a later start would.
        QSettings reread(settings.fileName(), QSettings::IniFormat);
        EXPECT_EQ(MemoryGuard::softLimitFrom(reread, physical), c.expected) << c.name;
    }
    EXPECT_GT(MemoryGuard::physicalMemory(), 0u);
    EXPECT_EQ(&MemoryGuard::shared(), &MemoryGuard::shared());
}

TEST(MemoryGuard, ReadsTheKernelsFigures)
{
    // Every average has a different value on the first line, so picking up avg60 or avg300 by
    // mistake would show.
    const auto reading = MemoryGuard::parsePressure(
        "some avg10=12.50 avg60=3.00 avg300=1.00 total=123\nfull avg10=0.75 avg60=0.00 avg300=0.00 total=9\n");
    ASSERT_TRUE(reading);
    EXPECT_DOUBLE_EQ(reading->someAvg10, 12.5);
    EXPECT_DOUBLE_EQ(reading->fullAvg10, 0.75);
    // A text without the full line is still a valid reading, with that figure taken as zero.
    EXPECT_DOUBLE_EQ(MemoryGuard::parsePressure("some avg10=4.00 avg60=0 avg300=0 total=1\n")->fullAvg10, 0);
    EXPECT_FALSE(MemoryGuard::parsePressure("garbage"));
    EXPECT_FALSE(MemoryGuard::parsePressure(""));

    const auto footprint = MemoryGuard::readFootprint();
    ASSERT_TRUE(footprint);
    // The bound of 1 MiB is far below what a running test program occupies; it mainly catches a
    // figure reported in the wrong unit.
    EXPECT_GT(*footprint, 1u << 20);
}

TEST(MemoryGuard, ClassifiesReadingsWithHysteresis)
{
    using P = MemoryPressure;
    struct Case {
        double some, full;
        P current, expected;
    };
    // From normal, a warning starts at some 10 or full 2, and critical at some 40 or full 10;
    // either figure is enough. Leaving takes lower figures: 6 is under 10 yet keeps a warning, and
    // turns critical into warning, while 4.9 with 0.9 returns either to normal. The gap stops a
    // reading that hovers near a threshold from raising events over and over.
    const Case cases[] = {
        {0, 0, P::normal, P::normal},     {9.9, 1.9, P::normal, P::normal},   {10, 0, P::normal, P::warning},
        {0, 2, P::normal, P::warning},    {40, 0, P::normal, P::critical},    {20, 10, P::normal, P::critical},
        {6, 0, P::warning, P::warning},   {6, 0, P::critical, P::warning},    {4.9, 0.9, P::warning, P::normal},
        {0, 1.5, P::critical, P::warning}, {4.9, 0.9, P::critical, P::normal},
    };
    for (const Case &c : cases)
        EXPECT_EQ(MemoryGuard::classify({c.some, c.full}, c.current), c.expected)
            << c.some << " " << c.full << " from " << int(c.current);
}

TEST(MemoryGuard, PressureEventsSetTheFlagsAndPurge)
{
    GuardFixture fx;
    int purges = 0;
    // The comma counts the call and then returns true, which keeps the purger registered for the
    // next event.
    fx.guard.onPurge([&] { return ++purges, true; });

    EXPECT_FALSE(fx.guard.isTight());
    fx.feed(15, 0);  // warning
    EXPECT_TRUE(fx.guard.isTight());
    EXPECT_TRUE(fx.guard.pressured());
    EXPECT_FALSE(fx.guard.critical());
    EXPECT_EQ(purges, 1);

    fx.feed(18, 0);  // still warning: no new event
    EXPECT_EQ(purges, 1);
    fx.readable = false;  // an unreadable source changes nothing
    fx.guard.poll();
    EXPECT_TRUE(fx.guard.pressured());
    fx.readable = true;

    // A rise from warning to critical is a new event, so it purges again, and critical also counts
    // as pressured.
    fx.feed(50, 20);  // critical
    EXPECT_TRUE(fx.guard.critical());
    EXPECT_TRUE(fx.guard.pressured());
    EXPECT_EQ(purges, 2);

    fx.feed(0, 0);  // normal clears both, without purging
    EXPECT_FALSE(fx.guard.critical());
    EXPECT_FALSE(fx.guard.pressured());
    EXPECT_FALSE(fx.guard.isTight());
    EXPECT_EQ(purges, 2);
}

TEST(MemoryGuard, TightWhenTheFootprintExceedsTheSoftLimit)
{
    GuardFixture fx;
    struct Case {
        std::optional<quint64> footprint;
        bool tight;
    };
    // The limit itself is still allowed: 1000 is not tight, 1001 is. An unknown footprint counts
    // as not tight.
    for (const Case &c : {Case{999, false}, Case{1000, false}, Case{1001, true}, Case{std::nullopt, false}}) {
        // No poll runs between this change and the question below, so isTight has to fetch the
        // footprint itself.
        fx.footprint = c.footprint;
        EXPECT_EQ(fx.guard.isTight(), c.tight) << c.footprint.value_or(0);
    }
}

TEST(MemoryGuard, PurgersLiveUntilTheyDecline)
{
    GuardFixture fx;
    std::vector<std::string> calls;
    auto alive = std::make_shared<bool>(true);
    fx.guard.onPurge([&] { calls.push_back("keeps"); return true; });
    // Stands for a purger whose owner may be gone: it holds its own share of the flag and declines
    // once the flag is false.
    fx.guard.onPurge([&, alive] { calls.push_back("owner"); return *alive; });
    // Adds to the list while purge is walking it, so purge must neither skip or repeat entries nor
    // block when onPurge is called from a purger.
    fx.guard.onPurge([&] {
        calls.push_back("once");
        // Registering from inside a purge: runs from the next purge on.
        fx.guard.onPurge([&] { calls.push_back("late"); return true; });
        return false;
    });

    fx.guard.purge();
    EXPECT_EQ(calls, (std::vector<std::string>{"keeps", "owner", "once"}));
    calls.clear();
    *alive = false;
    fx.guard.purge();
    // The owner's purger still runs this time, because it can only decline by being called; it is
    // missing from the third purge.
    EXPECT_EQ(calls, (std::vector<std::string>{"keeps", "owner", "late"}));
    calls.clear();
    fx.guard.purge();
    EXPECT_EQ(calls, (std::vector<std::string>{"keeps", "late"}));

    MemoryGuard empty(MemoryGuard::Config{});
    empty.purge();  // nothing registered: still fine
    EXPECT_FALSE(empty.isTight());
}

// A document may take a quarter of the soft limit and, of what the whole process has left under
// its tightest limit (the machine's memory, an address-space limit, a memory group's limit), a
// quarter beside what it holds already: an import into it takes the difference, so a process
// that already holds much, or a container's small limit, gives an import less.
TEST(MemoryGuard, ADocumentsBudgetIsAShareOfWhatTheWholeProcessHasLeft)
{
    using ProcessMemory::Bound;
    constexpr quint64 MiB = quint64(1) << 20, GiB = quint64(1) << 30;
    // The first two figures are the machine's memory and what the process uses; the two optional
    // bounds, each a limit and the amount used, are for the address space and the memory group.
    const ProcessMemory::Reading machine{24 * GiB, 100 * MiB, std::nullopt, std::nullopt};
    const ProcessMemory::Reading group{24 * GiB, 100 * MiB, std::nullopt, Bound{1 * GiB, 200 * MiB}};
    const ProcessMemory::Reading full{24 * GiB, 100 * MiB, std::nullopt, Bound{4 * GiB, 4 * GiB}};
    const ProcessMemory::Reading space{24 * GiB, 100 * MiB, Bound{3 * GiB, 2 * GiB}, std::nullopt};
    struct Case {
        const char *what;
        const ProcessMemory::Reading &memory;
        // When a full group leaves nothing to share, the larger of held and landing is the budget:
        // 300 MiB held with 400 MiB landing gives 400 MiB.
        quint64 held, landing, expected;
    } cases[] = {
        {"the machine: an eighth of its memory", machine, 0, 0, 3 * GiB},
        {"the machine, the document holding some already", machine, 1 * GiB, 0, 3 * GiB},
        {"a group of 1 GiB: half of it is the soft limit, a quarter of that the document's", group, 0, 0, 128 * MiB},
        {"a group of 1 GiB, the document holding 100 MiB", group, 100 * MiB, 0, 128 * MiB},
        {"a group already full: no more than the document holds", full, 300 * MiB, 0, 300 * MiB},
        {"a full group, what lands already held", full, 300 * MiB, 400 * MiB, 400 * MiB},
        {"an address space of 3 GiB with 1 GiB left", space, 0, 0, 256 * MiB},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Half of the tightest limit. For the address space that is 1.5 GiB, whose quarter is 384
        // MiB; a quarter of the 1 GiB left is 256 MiB, and the smaller one wins.
        const quint64 soft = ProcessMemory::limit(c.memory) / 2;
        EXPECT_EQ(MemoryGuard::documentBudgetFrom(c.memory, soft, c.held, c.landing), c.expected);
    }
}
