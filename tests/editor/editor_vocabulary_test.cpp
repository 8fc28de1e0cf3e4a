/*
 * Pins the editor's shared tables and small helpers to written-out values: tools and their keys,
 * path operations, format presets, recent files, timecode text and clock readings. Several tests
 * walk a table or an enum in one loop, with SCOPED_TRACE naming the row that failed. The
 * recent-files tests also carry state from call to call: their fixture gives QSettings a private
 * place, and Recents shows an added file at once while the settings file follows later. What is
 * stored is therefore read through a helper that first waits for the writing to finish.
 */
#include "editor/files/format_preset.h"
#include "editor/host_clock.h"
#include "editor/files/recents.h"
#include "editor/sound/timecode.h"
#include "editor/tool.h"
#include "editor_test_support.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSet>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <future>
#include <limits>
#include <optional>
#include <thread>

using namespace quorl;

// ---- tools, workspaces, path operations, anchors ---------------------------------------

TEST(ToolTest, EveryCaseRoundTripsThroughRawValueAndShortcut)
{
    // A set drops duplicates, so two tools sharing a key would leave it smaller than the number of
    // tools.
    QSet<QChar> shortcuts;
    for (Tool tool : enumCases<Tool>()) {
        SCOPED_TRACE(rawValue(tool).toStdString());
        EXPECT_EQ(enumFromRaw<Tool>(rawValue(tool)), tool);
        const QChar key = toolShortcut(tool);
        // Holds for keys without letter case too: a backslash is its own lower and upper case.
        EXPECT_EQ(key, key.toLower());
        shortcuts.insert(key);
        // Each key must select its own tool, whichever case is typed.
        EXPECT_EQ(toolForShortcut(key), tool);
        EXPECT_EQ(toolForShortcut(key.toUpper()), tool);
    }
    // Adding a tool means raising both numbers. The first fails when the enum grows, the second
    // when the new tool takes a key already in use.
    EXPECT_EQ(enumCount<Tool>(), 15u);
    EXPECT_EQ(shortcuts.size(), 15);
}

TEST(ToolTest, LookupByRawValueIsExact)
{
    // The raw value is matched letter for letter: "Fill" is the bucket's display name and not its
    // raw value, and a capital or a trailing space is enough to find nothing.
    const struct {
        const char *text;
        std::optional<Tool> expected;
    } cases[] = {
        {"bucket", Tool::bucket}, {"eyedropper", Tool::eyedropper}, {"Fill", std::nullopt},
        {"Select", std::nullopt}, {"select ", std::nullopt},        {"", std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(enumFromRaw<Tool>(QString::fromUtf8(c.text)), c.expected);
    }
    // The bucket shows that name and key cannot be derived from the raw value: it is called Fill
    // and answers to g.
    EXPECT_EQ(toolName(Tool::bucket), QStringLiteral("Fill"));
    EXPECT_EQ(toolShortcut(Tool::bucket), QLatin1Char('g'));
}

TEST(ToolTest, ShortcutsAndSymbols)
{
    EXPECT_EQ(toolShortcut(Tool::line), QLatin1Char('\\'));
    EXPECT_EQ(toolForShortcut(QLatin1Char('\\')), Tool::line);
    // A key that belongs to no tool gives nullopt rather than some default tool.
    EXPECT_EQ(toolForShortcut(QLatin1Char('x')), std::nullopt);
    EXPECT_EQ(toolSymbol(Tool::pen), QStringLiteral("pencil.tip"));

    // The tool column draws its own glyph for exactly these.
    QSet<Tool> withoutSymbol;
    for (Tool tool : enumCases<Tool>()) {
        if (!toolSymbol(tool))
            withoutSymbol.insert(tool);
    }
    // The extra parentheses keep the commas inside the braces from being read as further macro
    // arguments.
    EXPECT_EQ(withoutSymbol, (QSet<Tool>{Tool::select, Tool::direct, Tool::text}));
}

TEST(ToolWorkspaceAndPathfinderTest, RawValuesAndNames)
{
    EXPECT_EQ(enumFromRaw<WorkspaceMode>(u"motion"), WorkspaceMode::motion);
    EXPECT_EQ(enumFromRaw<WorkspaceMode>(u"Motion"), std::nullopt);
    // Arrays compare element by element, so this pins the order of the modes as well as their
    // number.
    EXPECT_EQ(enumCases<WorkspaceMode>(), (std::array{WorkspaceMode::design, WorkspaceMode::motion}));

    const struct {
        PathfinderOp op;
        const char *raw;
        const char *name;
    } ops[] = {
        {PathfinderOp::unite, "unite", "Unite"},
        {PathfinderOp::minusFront, "minusFront", "Minus Front"},
        {PathfinderOp::intersect, "intersect", "Intersect"},
        {PathfinderOp::exclude, "exclude", "Exclude"},
    };
    // Stops the test when an operation is added without a row here; the loop below walks the rows
    // and would never notice it.
    ASSERT_EQ(enumCount<PathfinderOp>(), std::size(ops));
    for (const auto &c : ops) {
        EXPECT_EQ(rawValue(c.op), QLatin1String(c.raw));
        EXPECT_EQ(enumFromRaw<PathfinderOp>(QString::fromLatin1(c.raw)), c.op);
        EXPECT_EQ(pathfinderOpName(c.op), QLatin1String(c.name));
    }
    EXPECT_EQ(enumFromRaw<PathfinderOp>(u"minus_front"), std::nullopt);
}

TEST(ToolAnchorRefTest, SetTellsSubpathFromNode)
{
    // Four entries give three elements because {0, 1} is there twice. {0, 1} and {1, 0} must stay
    // apart, so equality has to respect which number comes first, and -1 is kept as a value of its
    // own.
    QSet<AnchorRef> selection{{0, 1}, {1, 0}, {0, 1}, {-1, 0}};
    EXPECT_EQ(selection.size(), 3);
    EXPECT_TRUE(selection.contains(AnchorRef{1, 0}));
    EXPECT_FALSE(selection.contains(AnchorRef{1, 1}));
    EXPECT_NE((AnchorRef{0, 1}), (AnchorRef{1, 0}));
}

// ---- format presets --------------------------------------------------------------------

TEST(FormatPresetTest, TableGivesGridAndWorkspace)
{
    using enum WorkspaceMode;
    // In the table's order, so this also pins the order the start screen lists.
    const struct {
        const char *name;
        qint64 columns;
        double gutter;
        double margin;
        WorkspaceMode workspace;
    } expected[] = {
        {"Poster 4:5", 6, 22, 65, design},  {"A4 Portrait", 6, 12, 36, design},
        {"A3 Portrait", 6, 17, 51, design}, {"Letter", 6, 12, 37, design},
        {"Square", 6, 22, 65, design},      {"Story", 6, 22, 65, design},
        {"Desktop", 12, 20, 61, design},    {"Mobile", 6, 8, 23, design},
        {"HD Video", 12, 22, 65, motion},   {"4K Video", 12, 43, 130, motion},
    };
    const QList<FormatPreset> &presets = formatPresets();
    // Has to be fatal: the loop runs over the presets and indexes the expected rows, so a longer
    // preset list would read past the end of the array.
    ASSERT_EQ(presets.size(), qsizetype(std::size(expected)));
    for (qsizetype i = 0; i < presets.size(); ++i) {
        const auto &e = expected[i];
        SCOPED_TRACE(e.name);
        EXPECT_EQ(presets[i].name, QLatin1String(e.name));
        // Compares the doubles exactly, which works because the expected gutters and margins are
        // whole numbers.
        EXPECT_EQ(presetLayout(presets[i]), (PresetLayout{e.columns, e.gutter, e.margin, e.workspace}));
    }
}

TEST(FormatPresetTest, LookupByNameIsExact)
{
    const std::optional<FormatPreset> hd = formatPresetNamed(u"HD Video");
    // Fatal because the next lines dereference the optional.
    ASSERT_TRUE(hd);
    EXPECT_EQ(hd->width, 1920);
    EXPECT_EQ(hd->height, 1080);
    EXPECT_EQ(hd->note, QStringLiteral("Motion"));
    EXPECT_EQ(hd->id(), QStringLiteral("HD Video"));
    EXPECT_FALSE(formatPresetNamed(u"hd video"));
    EXPECT_FALSE(formatPresetNamed(u""));
}

TEST(FormatPresetTest, LayoutLeavesOtherGridSettingsAlone)
{
    // The two fields set here are the ones a preset must not touch. They get values up front so
    // that an applyTo() replacing the whole grid would show; the other three must then match the
    // 4K row, 12, 43 and 130.
    LayoutGrid grid;
    grid.visible = true;
    grid.baseline = 8;
    presetLayout(*formatPresetNamed(u"4K Video")).applyTo(grid);
    EXPECT_TRUE(grid.visible);
    EXPECT_EQ(grid.baseline, 8);
    EXPECT_EQ(grid.columns, 12);
    EXPECT_EQ(grid.gutter, 43);
    EXPECT_EQ(grid.margin, 130);
}

// ---- recent files ----------------------------------------------------------------------

namespace {

// Gives each test its own settings and a temporary directory for real files. The redirection
// happens once, before the first test of the suite, while begin() and end() bracket each single
// test.
class RecentsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { test::PrivateSettings::redirect(); }

    void SetUp() override
    {
        // A fatal failure inside begin() would return only from begin(). The macro passes it on,
        // so SetUp() stops as well and the test body does not run.
        ASSERT_NO_FATAL_FAILURE(settings_.begin(QStringLiteral("editor-vocabulary")));
        ASSERT_TRUE(files_.isValid());
    }

    void TearDown() override { settings_.end(); }

    // Creates an empty file and returns its absolute path.
    QString touch(const QString &name) const
    {
        const QString path = files_.filePath(name);
        QFile file(path);
        // EXPECT and not ASSERT, since ASSERT returns without a value and cannot be used in a
        // function that returns a string. Opening for writing creates the file, and the destructor
        // closes it.
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        return path;
    }

    // What the settings file holds once the recorded files are written.
    static QStringList stored()
    {
        // Must come before the read: add() returns before its entry has reached the settings file,
        // so reading at once could give the previous list.
        Recents::waitUntilWritten();
        return QSettings().value(QStringLiteral("recentFiles")).toStringList();
    }

    QTemporaryDir files_;
    test::PrivateSettings settings_;
};

}  // namespace

TEST_F(RecentsTest, NewestFirstWithoutDuplicates)
{
    const QString a = touch(QStringLiteral("a.quorl"));
    const QString b = touch(QStringLiteral("b.quorl"));
    const QString c = touch(QStringLiteral("c.quorl"));

    Recents::add(a);
    // Asked without waiting for the write, so the entry has to show as soon as add() returns.
    EXPECT_EQ(Recents::paths(), QStringList{a});

    Recents::add(b);
    Recents::add(c);
    // Adding a known file moves it to the front. The list goes from a to b, a, then c, b, a, and
    // ends as a, c, b.
    Recents::add(a);
    EXPECT_EQ(stored(), (QStringList{a, c, b}));
    EXPECT_EQ(Recents::paths(), (QStringList{a, c, b}));
}

TEST_F(RecentsTest, SameFileUnderAnotherSpellingIsOneEntry)
{
    const QString a = touch(QStringLiteral("a.quorl"));
    const QString previous = QDir::currentPath();
    // The current directory belongs to the whole process, so it is put back before the check.
    ASSERT_TRUE(QDir::setCurrent(files_.path()));
    Recents::add(QStringLiteral("a.quorl"));
    // No directory "sub" exists, so this matches the first entry only if the ".." is resolved in
    // the text of the path and not on disk.
    Recents::add(QStringLiteral("./sub/../a.quorl"));
    // An empty path must leave no entry.
    Recents::add(QString());
    QDir::setCurrent(previous);

    EXPECT_EQ(stored(), QStringList{QDir::cleanPath(a)});
}

TEST_F(RecentsTest, MissingFilesAreHiddenButStillCountTowardEight)
{
    QStringList added;
    // Prepending mirrors the newest-first order: the list ends as f7 down to f0, so index 4 below
    // is f3.
    for (int i = 0; i < 8; ++i) {
        added.prepend(touch(QStringLiteral("f%1.quorl").arg(i)));
        Recents::add(added.front());
    }
    const QString deleted = added[4];
    ASSERT_TRUE(QFile::remove(deleted));

    QStringList visible = added;
    visible.removeAll(deleted);
    EXPECT_EQ(Recents::paths(), visible);

    // A ninth file pushes the oldest out; the deleted one keeps its place in the stored list.
    const QString ninth = touch(QStringLiteral("f8.quorl"));
    Recents::add(ninth);
    // The stored list becomes f8, then f7 to f1; f0 falls out. The deleted f3 still fills one of
    // the eight places, so only seven files are shown.
    const QStringList expectedStored = QStringList{ninth} + added.mid(0, 7);
    EXPECT_EQ(stored(), expectedStored);
    EXPECT_TRUE(stored().contains(deleted));
    EXPECT_EQ(Recents::paths(), QStringList{ninth} + visible.mid(0, 6));
}

TEST_F(RecentsTest, ReadsOneEntrySavedByAnEarlierRun)
{
    // On disk a one-entry list reads back as a plain string; it must still count as the list.
    const QString a = touch(QStringLiteral("a.quorl"));
    const QString fileName = QSettings().fileName();
    // QFile creates no directories, and nothing may have been saved yet that would have made this
    // one.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(fileName).path()));
    QFile file(fileName);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("[General]\nrecentFiles=" + a.toUtf8() + "\n");
    // Closing flushes the buffered text; without it the settings could be read while the file is
    // still empty.
    file.close();

    EXPECT_EQ(Recents::paths(), QStringList{a});
    const QString b = touch(QStringLiteral("b.quorl"));
    Recents::add(b);
    EXPECT_EQ(stored(), (QStringList{b, a}));
}

TEST_F(RecentsTest, StoredValueOfAnotherTypeCountsAsEmpty)
{
    const QString a = touch(QStringLiteral("a.quorl"));
    const QVariant junk[] = {
        QVariantMap{{QStringLiteral("path"), a}},
        QByteArray("\x01\x02"),
    };
    for (const QVariant &value : junk) {
        SCOPED_TRACE(value.typeName());
        // The temporary QSettings writes its change when it is destroyed at the end of this
        // statement. On the second pass this replaces the good list stored by the first, so
        // paths() must go by the new value and not by what it returned before.
        QSettings().setValue(QStringLiteral("recentFiles"), value);
        EXPECT_TRUE(Recents::paths().isEmpty());
        Recents::add(a);
        EXPECT_EQ(stored(), QStringList{a});
    }
}

// Recording a file waits for no disk: while another holds the settings file's lock, the caller
// goes on at once and the list has the file; the file gets it once the lock is let go.
TEST_F(RecentsTest, RecordingWaitsForNoDiskAndTheFileFollows)
{
    const QString a = touch(QStringLiteral("a.quorl"));
    const QString fileName = QSettings().fileName();
    ASSERT_TRUE(QDir().mkpath(QFileInfo(fileName).path()));
    // Held on a thread of its own, let go when told or, should the recording wait for it after
    // all, once the patience is up.
    std::promise<void> letGo;
    // Carries the result of tryLock() back, and by arriving tells that the attempt has been made.
    std::promise<bool> taken;
    std::thread holder([&, lettingGo = letGo.get_future()] {
        QLockFile held(fileName + QStringLiteral(".lock"));
        // Zero means the attempt does not wait. Once taken, the lock lasts until `held` is
        // destroyed at the end of the lambda.
        taken.set_value(held.tryLock(0));
        lettingGo.wait_for(std::chrono::milliseconds(test::patience));
    });
    // Blocks until the holder has tried for the lock, so add() cannot run ahead of it.
    const bool locked = taken.get_future().get();
    Recents::add(a);
    EXPECT_EQ(Recents::paths(), QStringList{a});
    QFile onDisk(fileName);
    // Read while the lock is still held. Had add() waited, the holder's patience would have run
    // out first and the name would already be in the file. A file that does not exist yet counts
    // as not written.
    const bool written = onDisk.open(QIODevice::ReadOnly) && onDisk.readAll().contains(QFileInfo(a).fileName().toUtf8());
    letGo.set_value();
    holder.join();
    // Checked only after the join: a fatal assertion returns from the test, and destroying a
    // thread that is still joinable ends the program.
    ASSERT_TRUE(locked);
    EXPECT_FALSE(written) << "the recording waited for the settings file";
    EXPECT_EQ(stored(), QStringList{a});
}

// ---- timecode --------------------------------------------------------------------------

TEST(TimecodeTest, Examples)
{
    constexpr double inf = std::numeric_limits<double>::infinity();
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    // The text is minutes, seconds and frames. The time is turned into a rounded frame count,
    // which is then split by the rounded rate: 61.5 s at 30 gives 1845 frames, that is 61 seconds
    // and 15 frames, or 01:01:15. The saturated rows are 9223372036854775807 frames split the same
    // way, with the sign put in front.
    const struct {
        double t;
        double fps;
        const char *text;
    } cases[] = {
        {61.5, 30, "01:01:15"},
        {0.999, 30, "00:01:00"},
        {3600, 25, "60:00:00"},    // minutes are not folded into hours
        {6000, 30, "100:00:00"},
        {10, 29.97, "00:10:00"},   // 300 frames counted at 30 a second
        {10, 23.976, "00:10:00"},  // 240 frames counted at 24 a second
        {0.5 / 30, 30, "00:00:01"}, // half a frame rounds up
        {10, 0.4, "00:04:00"},     // a rate below one still counts at least one a second
        {-1, 30, "-00:01:00"},
        {-0.01, 30, "00:00:00"},   // rounds to zero frames: no minus sign
        // Faults: nothing undefined, a readable text.
        {nan, 30, "00:00:00"},
        {1, inf, "00:00:00"},
        {0, inf, "00:00:00"},
        {1e300, 30, "5124095576030431:00:07"},  // saturates at the largest frame count
        {-1e300, 30, "-5124095576030431:00:07"},
        {1e-300, 1e300, "00:00:01"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.t << " s at " << c.fps << " fps");
        EXPECT_EQ(Timecode::string(c.t, c.fps), QLatin1String(c.text));
    }
}

// ---- host clock ------------------------------------------------------------------------

TEST(HostClockTest, SecondsOnTheMonotonicClock)
{
    EXPECT_EQ(HostClock::ticksPerSecond(), 1e9);

    // steady_clock is CLOCK_MONOTONIC here, so a reading must fall between two of its own.
    const auto steadySeconds = [] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    };
    const double before = steadySeconds();
    const double now = HostClock::now();
    const double after = steadySeconds();
    // The microsecond of slack absorbs rounding where clock readings become seconds in a double.
    EXPECT_LE(before, now + 1e-6);
    EXPECT_LE(now, after + 1e-6);

    double previous = HostClock::now();
    for (int i = 0; i < 1000; ++i) {
        const double next = HostClock::now();
        // Equal readings are allowed, since two calls may fall on the same value; only a step back
        // fails. ASSERT ends the loop at the first one.
        ASSERT_GE(next, previous);
        previous = next;
    }
}
