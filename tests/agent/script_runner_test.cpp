#include "agent_test_support.h"

#include "agent/script_runner.h"
#include "model/local_file.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QSettings>
#include <QJsonDocument>
#include <QScopeGuard>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

#include <sys/resource.h>

namespace quorl::test {
namespace {

// Starting a script host takes a tenth of a second on an idle machine and several seconds on one
// with a busy loop on every core; its time limit counts from its start. A script that must reach
// a point before its limit ends it gets this one: far more than the start ever takes.
constexpr double startedWellWithin = 30;  // s
// The limit of a script whose limit is not what is tested: only a safety net against a hang.
constexpr double noLimitTested = 120;  // s

QJsonObject runScript(const QString &code, double timeout = noLimitTested)
{
    QCoro::Task<QJsonObject> task = ScriptRunner::run(code, timeout);
    return QCoro::waitFor(task);
}

// The results of scripts run side by side, each when it ends within `ms` milliseconds; none for
// one still running then (it is left to run, and its task is kept alive for it).
std::vector<std::optional<QJsonObject>> runWithin(const QStringList &codes, double timeout, int ms)
{
    std::vector<std::shared_ptr<QCoro::Task<QJsonObject>>> tasks;
    for (const QString &code : codes)
        tasks.push_back(std::make_shared<QCoro::Task<QJsonObject>>(ScriptRunner::run(code, timeout)));
    const auto ready = [](const auto &task) { return task->isReady(); };
    spinUntil([&] { return std::all_of(tasks.begin(), tasks.end(), ready); }, ms);
    std::vector<std::optional<QJsonObject>> results;
    for (const auto &task : tasks) {
        if (task->isReady()) {
            results.push_back(QCoro::waitFor(*task));
        } else {
            static std::vector<std::shared_ptr<QCoro::Task<QJsonObject>>> abandoned;
            abandoned.push_back(task);
            results.push_back(std::nullopt);
        }
    }
    return results;
}

// The processor time the script hosts this test started and has seen end have used. A busy
// machine stretches how long a host runs, not how much of a core it spends: a host stopped at a
// limit of seconds spends at most those seconds, while one left to run spends what its script takes.
double hostsCpuSeconds()
{
    rusage usage{};
    ::getrusage(RUSAGE_CHILDREN, &usage);
    const auto seconds = [](const timeval &t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

QStringList logOf(const QJsonObject &r)
{
    QStringList out;
    for (const QJsonValue &v : r.value(QStringLiteral("log")).toArray())
        out << v.toString();
    return out;
}

QString compact(const QJsonValue &v)
{
    const QByteArray text = QJsonDocument(QJsonArray{v}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(text.mid(1, text.size() - 2));
}

// ---- results and logs, without a window ------------------------------------------------------

struct ScriptCase {
    const char *code;
    std::optional<const char *> result;  // compact JSON; nothing: no `result` key
    std::optional<const char *> error;   // nothing: no `error` key
    QStringList log;
};

TEST(ScriptRunner, CompletionValuesErrorsAndPrintedLines)
{
    const ScriptCase cases[] = {
        {"print(1, 'a', [2, 3], {b: 2})", std::nullopt, std::nullopt, {R"(1 a [2,3] {"b":2})"}},
        {"console.log('l'); console.info('i'); console.warn('w'); console.error('x'); print()", std::nullopt,
         std::nullopt, {"l", "i", "w", "x", ""}},
        // Keys sorted, slashes as they are; other values by their string form.
        {"print({b: 1, a: {d: 2, c: 'a/b'}}, undefined, null, true, 1.5)", std::nullopt, std::nullopt,
         {R"({"a":{"c":"a/b","d":2},"b":1} undefined null true 1.5)"}},
        // An object JSON cannot say prints its string form.
        {"print({a: NaN}); var o = {}; o.self = o; print(o)", std::nullopt, std::nullopt,
         {"[object Object]", "[object Object]"}},
        {"({a: NaN, b: [1, Infinity, -Infinity], c: 's', d: null, e: true, f: undefined})",
         R"({"a":null,"b":[1,null,null],"c":"s","d":null,"e":true})", std::nullopt, {}},
        {"[1, undefined, 'x']", R"([1,null,"x"])", std::nullopt, {}},
        {"null", "null", std::nullopt, {}},
        {"6 * 7", "42", std::nullopt, {}},
        {"for (var i = 0; i < 3; i++) {}", std::nullopt, std::nullopt, {}},
        {"print('before'); throw new Error('boom')", std::nullopt, "Error: boom", {"before"}},
        {"throw 'plain'", std::nullopt, "plain", {}},
        {"throw undefined", std::nullopt, "Script failed", {}},
        {"throw ''", std::nullopt, "Script failed", {}},
        {"nosuch()", std::nullopt, "ReferenceError: nosuch is not defined", {}},
        // No variable of one run is seen by the next.
        {"typeof previousRunVariable", R"("undefined")", std::nullopt, {}},
    };
    runScript(QStringLiteral("var previousRunVariable = 1"));
    for (const ScriptCase &c : cases) {
        SCOPED_TRACE(c.code);
        const QJsonObject r = runScript(QString::fromUtf8(c.code));
        EXPECT_EQ(r.value(QStringLiteral("tool_calls")).toDouble(-1), 0);
        EXPECT_EQ(logOf(r), c.log);
        if (c.result)
            EXPECT_EQ(compact(r.value(QStringLiteral("result"))), QString::fromUtf8(*c.result));
        else
            EXPECT_FALSE(r.contains(QStringLiteral("result")));
        if (c.error)
            EXPECT_EQ(r.value(QStringLiteral("error")).toString(), QString::fromUtf8(*c.error));
        else
            EXPECT_FALSE(r.contains(QStringLiteral("error"))) << r.value(QStringLiteral("error")).toString().toStdString();
    }
}

TEST(ScriptRunner, SyntaxErrorsAreReportedNotThrown)
{
    const QJsonObject r = runScript(QStringLiteral("x +* 2"));
    EXPECT_TRUE(r.value(QStringLiteral("error")).toString().startsWith(QStringLiteral("SyntaxError")));
    EXPECT_EQ(logOf(r), QStringList());
}

TEST(ScriptRunner, ScriptsReachNoFilesNetworkOrProcesses)
{
    const QJsonObject r = runScript(QStringLiteral(
        "[typeof require, typeof XMLHttpRequest, typeof fetch, typeof Qt, typeof process, typeof __quorlNative,"
        " typeof print, typeof console.log, typeof quorl.call, typeof quorl.render, typeof __call]"));
    EXPECT_EQ(compact(r.value(QStringLiteral("result"))),
              QStringLiteral(R"(["undefined","undefined","undefined","undefined","undefined","undefined",)"
                             R"("function","function","function","function","function"])"));
    // Modules cannot be loaded either: import is no expression here.
    const QJsonObject imported = runScript(QStringLiteral("eval(\"import('/etc/passwd')\")"));
    EXPECT_TRUE(imported.value(QStringLiteral("error")).toString().startsWith(QStringLiteral("SyntaxError")));
}

TEST(ScriptRunner, RunawayRecursionAndNestingEndInErrorsNotCrashes)
{
    const QJsonObject recursion = runScript(QStringLiteral("function f(n) { return f(n + 1) + 1; } f(0)"));
    EXPECT_TRUE(recursion.value(QStringLiteral("error")).toString().startsWith(QStringLiteral("RangeError")));

    // Deeper than any JSON a tool takes: printed by its string form, refused as a value.
    const QJsonObject nested = runScript(QStringLiteral(
        "var a = []; for (var i = 0; i < 50000; i++) a = [a]; print(a); a"));
    EXPECT_EQ(logOf(nested), QStringList{QStringLiteral("[object Array]")});
    EXPECT_FALSE(nested.contains(QStringLiteral("result")));
    EXPECT_EQ(nested.value(QStringLiteral("error")).toString(),
              QStringLiteral("The script's value nests too deeply or is too large to return."));

    const QJsonObject cyclic = runScript(QStringLiteral("var o = {}; o.self = o; o"));
    EXPECT_TRUE(cyclic.contains(QStringLiteral("error")));

    const QJsonObject thrown = runScript(QStringLiteral("var a = []; for (var i = 0; i < 50000; i++) a = [a]; throw a"));
    EXPECT_EQ(thrown.value(QStringLiteral("error")).toString(), QStringLiteral("[object Array]"));
}

TEST(ScriptRunner, LogStopsAtOneMebibyteAndSaysSo)
{
    const QJsonObject r = runScript(QStringLiteral(
        "var s = 'é'.repeat(999); for (var i = 0; i < 1000; i++) print(s); 'done'"));
    const QStringList log = logOf(r);
    EXPECT_EQ(r.value(QStringLiteral("result")).toString(), QStringLiteral("done"));
    ASSERT_GT(log.size(), 2);
    EXPECT_EQ(log.constLast(), QStringLiteral("[The log reached 1 MiB; later lines were dropped.]"));
    qint64 bytes = 0;
    for (qsizetype i = 0; i + 1 < log.size(); ++i) {
        bytes += log.at(i).toUtf8().size() + 1;
        EXPECT_FALSE(log.at(i).contains(QChar::ReplacementCharacter));  // cut on a character boundary
    }
    EXPECT_LE(bytes, ScriptRunner::logLimit);
    EXPECT_GT(bytes, ScriptRunner::logLimit - 2000);
    // A full line of 999 two-byte characters before the cut, the part that fitted after it.
    EXPECT_EQ(log.at(0).size(), 999);
    EXPECT_LT(log.at(log.size() - 2).size(), 999);
}

// ---- the time limit ---------------------------------------------------------------------------

TEST(ScriptRunner, TimeLimitStopsABusyLoopKeepingTheLogAndTheNextRunWorks)
{
    // execute() takes the limit as given; run() would make it at least a second. The line comes
    // first however long the machine holds up the engine's thread, and then the loop runs out.
    const QJsonObject stopped =
        ScriptRunner::execute(QStringLiteral("print('started'); while (true) {}"), {}, 2.5);
    EXPECT_EQ(logOf(stopped), QStringList{QStringLiteral("started")});
    EXPECT_FALSE(stopped.contains(QStringLiteral("result")));
    EXPECT_EQ(stopped.value(QStringLiteral("error")).toString(), QStringLiteral("The script ran out of time (2.5 s)."));

    // A script that catches the interruption does not escape it.
    const QJsonObject caught =
        ScriptRunner::execute(QStringLiteral("try { while (true) {} } catch (e) {} 'escaped'"), {}, 0.2);
    EXPECT_FALSE(caught.contains(QStringLiteral("result")));
    EXPECT_TRUE(caught.contains(QStringLiteral("error")));

    const QJsonObject next = ScriptRunner::execute(QStringLiteral("1 + 1"), {}, noLimitTested);
    EXPECT_EQ(next.value(QStringLiteral("result")).toDouble(), 2);
}

TEST(ScriptRunner, ATimeoutBelowOneSecondRunsForOneSecond)
{
    QElapsedTimer clock;
    clock.start();
    const double cpuBefore = hostsCpuSeconds();
    const QJsonObject r = runScript(QStringLiteral("while (true) {}"), 0);
    EXPECT_GE(clock.elapsed(), 950);
    // The loop spent about a second of a core, not a default limit of minutes.
    EXPECT_LT(hostsCpuSeconds() - cpuBefore, 30);
    EXPECT_EQ(r.value(QStringLiteral("error")).toString(), QStringLiteral("The script ran out of time (1 s)."));
}

// Scripts together take at most hostSlots() hosts' memory: the ones past it wait their turn, and
// every one of them runs.
TEST(ScriptRunner, AtMostTheHostSlotsRunAtOnceAndTheRestWaitTheirTurn)
{
    const int slots = ScriptRunner::hostSlots();
    ASSERT_GE(slots, 1);
    ASSERT_LE(slots, 4);
    std::vector<QCoro::Task<QJsonObject>> runs;
    for (int i = 0; i < slots + 2; ++i)
        runs.push_back(ScriptRunner::run(
            QStringLiteral("print('ran'); var t = Date.now(); while (Date.now() - t < 300) {}"), noLimitTested));
    qsizetype most = 0;
    spinUntil(
        [&] {
            most = std::max(most, scriptHosts().size());
            return std::all_of(runs.begin(), runs.end(), [](const auto &r) { return r.isReady(); });
        },
        2 * patience);
    EXPECT_LE(most, slots);
    EXPECT_GE(most, 1);
    for (QCoro::Task<QJsonObject> &run : runs) {
        const QJsonObject r = QCoro::waitFor(run);
        EXPECT_EQ(logOf(r), QStringList{QStringLiteral("ran")});
        EXPECT_FALSE(r.contains(QStringLiteral("error"))) << r.value(QStringLiteral("error")).toString().toStdString();
    }
}

// Waiting for a host is not running: a script queued behind as many endless ones as there are
// hosts waits past its own limit, runs when one of them ends and gets its whole limit then. Its
// client leaving ends the wait, and its script never starts. The limit is one its host starts well
// within however busy the machine is, so the wait past it is long.
TEST(ScriptRunner, AScriptWaitingForAHostRunsWhenOneFrees)
{
    const int slots = ScriptRunner::hostSlots();
    std::vector<Caller> holders;
    std::vector<QCoro::Task<QJsonObject>> endless;
    for (int i = 0; i < slots; ++i) {
        holders.push_back(std::make_shared<CallerPresence>());
        endless.push_back(ScriptRunner::run(QStringLiteral("for (;;) {}"), 600, holders.back()));
    }
    ASSERT_TRUE(spinUntil([&] { return scriptHosts().size() == slots; }, patience));
    const auto leaving = std::make_shared<CallerPresence>();
    QCoro::Task<QJsonObject> abandoned = ScriptRunner::run(QStringLiteral("print('ran')"), 1, leaving);
    QCoro::Task<QJsonObject> queued = ScriptRunner::run(QStringLiteral("print('ran'); 1 + 1"), startedWellWithin);
    // Past its limit and the grace after it, waiting.
    spinUntil([&] { return queued.isReady(); }, int(startedWellWithin * 1000) + 2 * ScriptRunner::killGraceMs);
    EXPECT_FALSE(queued.isReady()) << "the wait counted against the limit";
    leaving->leave();
    EXPECT_TRUE(spinUntil([&] { return abandoned.isReady(); }, patience));
    EXPECT_EQ(scriptHosts().size(), slots);

    holders.front()->leave();
    ASSERT_TRUE(spinUntil([&] { return queued.isReady(); }, patience));
    const QJsonObject ran = QCoro::waitFor(queued);
    EXPECT_EQ(ran.value(QStringLiteral("result")).toDouble(), 2) << compact(ran).toStdString();
    EXPECT_EQ(logOf(ran), QStringList{QStringLiteral("ran")});
    const QJsonObject left = QCoro::waitFor(abandoned);
    EXPECT_EQ(left.value(QStringLiteral("error")).toString(),
              QStringLiteral("The script stopped: the client that ran it went away."));
    EXPECT_TRUE(logOf(left).isEmpty()) << "a script whose client left while it waited ran";

    for (const Caller &holder : holders)
        holder->leave();
    for (QCoro::Task<QJsonObject> &run : endless)
        QCoro::waitFor(run);
    EXPECT_TRUE(spinUntil([] { return scriptHosts().isEmpty(); }, patience));
}

// ---- jsonSafe ---------------------------------------------------------------------------------

TEST(ScriptRunner, JsonSafeTable)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        QVariant in;
        const char *out;
    } cases[] = {
        {QVariant(QStringLiteral("a/b")), R"("a/b")"},
        {QVariant::fromValue(nullptr), "null"},
        {QVariant(), "null"},
        {QVariant(true), "true"},
        {QVariant(7), "7"},
        {QVariant(qint64(1) << 40), "1099511627776"},
        {QVariant(2.5f), "2.5"},
        {QVariant(nan), "null"},
        {QVariant(inf), "null"},
        {QVariant(-inf), "null"},
        {QVariant(QVariantList{1, nan, QStringLiteral("x")}), R"([1,null,"x"])"},
        {QVariant(QVariantMap{{QStringLiteral("k"), inf}, {QStringLiteral("j"), QVariantList{false}}}),
         R"({"j":[false],"k":null})"},
        {QVariant(QStringList{QStringLiteral("p"), QStringLiteral("q")}), R"(["p","q"])"},
        {QVariant(QJsonValue(QJsonObject{{QStringLiteral("n"), nan}})), R"({"n":null})"},
        {QVariant(QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5), Qt::UTC)), R"("2024-01-02T03:04:05.000Z")"},
        {QVariant(QSizeF(1, 2)), R"("QSizeF")"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.out);
        EXPECT_EQ(compact(ScriptRunner::jsonSafe(c.in)), QString::fromUtf8(c.out));
    }
}

// ---- tool calls from scripts --------------------------------------------------------------------

using ScriptToolCalls = AgentFixture;

TEST_F(ScriptToolCalls, ToolsAreFunctionsThatReturnValuesAndThrowNamedErrors)
{
    model.mutateDocument([](QuorlDocument &d) {
        d.width = 40;
        d.height = 20;
    });
    const QJsonObject r = runScript(QStringLiteral(R"(
        var view = quorl.set_view({mode: 'motion', time: 1});
        var shot = quorl.call('render', {max_size: 20});
        var messages = [];
        function attempt(f) { try { f(); } catch (e) { messages.push(e.message); } }
        attempt(function () { quorl.set_view({mode: 'Motion'}); });
        attempt(function () { quorl.set_view({time: NaN}); });
        attempt(function () { quorl.run_script({code: '1'}); });
        attempt(function () { quorl.call('no_such_tool'); });
        attempt(function () { quorl.get_layer({id: 'x'}); });
        ({view: view, shot: shot, messages: messages})
    )"));
    EXPECT_FALSE(r.contains(QStringLiteral("error"))) << r.value(QStringLiteral("error")).toString().toStdString();
    EXPECT_EQ(r.value(QStringLiteral("tool_calls")).toDouble(), 7);  // failed calls count too
    const QJsonObject v = r.value(QStringLiteral("result")).toObject();
    EXPECT_EQ(compact(v.value(QStringLiteral("view"))), QStringLiteral(R"({"mode":"motion","time":1})"));
    const QJsonObject shot = v.value(QStringLiteral("shot")).toObject();
    EXPECT_EQ(shot.value(QStringLiteral("rendered")).toString(),
              QStringLiteral("20×10 px at t=1.00s (Artboard 1, 40×20)"));
    EXPECT_GT(shot.value(QStringLiteral("bytes")).toDouble(), 50);
    QStringList messages;
    for (const QJsonValue &m : v.value(QStringLiteral("messages")).toArray())
        messages << m.toString();
    EXPECT_EQ(messages, (QStringList{
                            QStringLiteral("set_view: mode must be design or motion"),
                            QStringLiteral("set_view: time must be a number."),
                            QStringLiteral("run_script: Scripts can't run scripts."),
                            QStringLiteral("no_such_tool: Unknown tool no_such_tool."),
                            QStringLiteral("get_layer: No layer with id x."),
                        }));
    EXPECT_EQ(steps(), 0);
}

TEST_F(ScriptToolCalls, MissingArgumentsBecomeAnEmptyObjectAndEachChangeIsItsOwnUndoStep)
{
    setLayers({shape(QStringLiteral("A"))});
    select({QStringLiteral("A")});
    const QJsonObject r = runScript(QStringLiteral(R"(
        var cleared = quorl.select();
        var made = [];
        for (var i = 0; i < 3; i++)
            made.push(quorl.add_shape({type: 'ellipse', x: i * 10, y: 0, width: 5, height: 5}).id);
        [cleared.selection.length, made.length]
    )"));
    EXPECT_EQ(compact(r.value(QStringLiteral("result"))), QStringLiteral("[0,3]"))
        << r.value(QStringLiteral("error")).toString().toStdString();
    EXPECT_EQ(r.value(QStringLiteral("tool_calls")).toDouble(), 4);
    EXPECT_EQ(model.document().layers().size(), 4);
    EXPECT_EQ(steps(), 3);
}

TEST_F(ScriptToolCalls, AnUncaughtToolErrorEndsTheScriptAndKeepsEarlierChanges)
{
    const QJsonObject r = runScript(QStringLiteral(R"(
        quorl.add_shape({type: 'rectangle', x: 0, y: 0, width: 5, height: 5});
        quorl.set_view({mode: 'sideways'});
        print('never');
    )"));
    EXPECT_EQ(r.value(QStringLiteral("error")).toString(), QStringLiteral("Error: set_view: mode must be design or motion"));
    EXPECT_EQ(r.value(QStringLiteral("tool_calls")).toDouble(), 2);
    EXPECT_EQ(logOf(r), QStringList());
    EXPECT_EQ(model.document().layers().size(), 1);
    EXPECT_EQ(steps(), 1);
}

// The limit is wall time: a script that spends it inside tools ends at it like any other.
TEST_F(ScriptToolCalls, TheTimeLimitCountsTheTimeSpentInTools)
{
    const struct {
        const char *name;
        const char *code;
    } loops[] = {
        {"rendering", "for (;;) quorl.render({max_size: 256})"},
        {"stopping the transport", "for (;;) quorl.sync_orvane({action: 'stop'})"},
    };
    // Side by side, so that the test waits for one limit (in turn where the machine's memory holds
    // one host): a limit the hosts start well within, so that their scripts reach the tools.
    QStringList codes;
    for (const auto &loop : loops)
        codes << QString::fromUtf8(loop.code);
    const std::vector<std::optional<QJsonObject>> results =
        runWithin(codes, startedWellWithin, int(std::size(loops) * startedWellWithin * 1000) + patience);
    for (std::size_t i = 0; i < results.size(); ++i) {
        SCOPED_TRACE(loops[i].name);
        const std::optional<QJsonObject> &r = results[i];
        ASSERT_TRUE(r) << "still running long after its limit";
        EXPECT_EQ(r->value(QStringLiteral("error")).toString(),
                  QStringLiteral("The script ran out of time (%1 s).").arg(startedWellWithin));
        EXPECT_GE(r->value(QStringLiteral("tool_calls")).toDouble(), 1);
    }
    EXPECT_TRUE(spinUntil([] { return scriptHosts().isEmpty(); }, patience));
}

// A tool call ends with the script that made it, however the script ends: its export stops at the
// next frame and leaves no file, as the export sheet's cancel does. The exporter waits after its
// first frame (its movie begun on disk) until the cancel has landed, so the script always ends
// mid-export however loaded the machine is; the wait has a far bound only so that a broken cancel
// fails instead of hanging. The script that ends at its limit has one that its host starts well
// within (it once had a second, which a busy machine's host spent starting).
TEST_F(ScriptToolCalls, AnExportEndsWithItsScriptAndLeavesNoFile)
{
    model.mutateDocument([](QuorlDocument &d) {
        d.width = 32;
        d.height = 32;
        d.fps = 10;
        d.duration = 60;
    });
    // Named temporaries, so that the movie being written shows in the folder.
    AtomicFile::useNamedTemporariesForTesting(true);
    const auto unnamedAgain = qScopeGuard([] { AtomicFile::useNamedTemporariesForTesting(false); });
    std::atomic<bool> held{false};
    model.setExportFrameHook([&held](double fraction, const std::atomic<bool> &cancel) {
        if (fraction <= 0)
            return;
        held = true;
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(600);
        while (!cancel.load() && std::chrono::steady_clock::now() < giveUp)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    const auto files = [this] { return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot); };
    const struct {
        const char *name;
        double timeout;
        bool clientLeaves;
        QString error;
    } endings[] = {
        {"time limit", startedWellWithin, false, QStringLiteral("The script ran out of time (%1 s).").arg(startedWellWithin)},
        {"client gone", 600, true, QStringLiteral("The script stopped: the client that ran it went away.")},
    };
    for (const auto &ending : endings) {
        SCOPED_TRACE(ending.name);
        held = false;
        const QString movie = path(QStringLiteral("movie.mp4"));
        const auto caller = std::make_shared<CallerPresence>();
        QCoro::Task<QJsonObject> run = ScriptRunner::run(
            QStringLiteral("quorl.export({path: %1}); 'exported'").arg(compact(movie)), ending.timeout, caller);
        ASSERT_TRUE(spinUntil([&] { return held.load() || run.isReady(); }, patience)) << "the export never began";
        ASSERT_TRUE(held.load()) << "the script ended before its export began: "
                                 << compact(QCoro::waitFor(run)).toStdString();
        EXPECT_FALSE(files().isEmpty()) << "no movie begun on disk";
        if (ending.clientLeaves)
            caller->leave();
        ASSERT_TRUE(spinUntil([&] { return run.isReady(); }, int(startedWellWithin * 1000) + patience));
        EXPECT_EQ(QCoro::waitFor(run).value(QStringLiteral("error")).toString(), ending.error);
        EXPECT_TRUE(spinUntil([&] { return files().isEmpty(); }, patience)) << files().join(u' ').toStdString();
        EXPECT_FALSE(QFile::exists(movie));
    }
}

// A result or arguments too large for an agent to use are refused, by name, before they reach the
// program: a 100 MB result once took it 38 s and 700 MB.
TEST_F(ScriptToolCalls, AResultOrArgumentsPastTheLimitAreRefused)
{
    const QJsonObject result = runScript(QStringLiteral("'x'.repeat(5 * 1024 * 1024)"));
    EXPECT_EQ(result.value(QStringLiteral("error")).toString(),
              QStringLiteral("The script's result is too large: 5.0 MiB, more than the 4 MiB a script may pass."));
    EXPECT_FALSE(result.contains(QStringLiteral("result")));

    const QJsonObject arguments = runScript(
        QStringLiteral("try { quorl.add_text({text: 'x'.repeat(5 * 1024 * 1024)}); } catch (e) { e.message }"));
    EXPECT_EQ(arguments.value(QStringLiteral("result")).toString(),
              QStringLiteral("add_text: the arguments are too large: 5.0 MiB, more than the 4 MiB a script may pass."));
    EXPECT_EQ(arguments.value(QStringLiteral("tool_calls")).toDouble(), 1);
    EXPECT_TRUE(model.document().layers().isEmpty());
    EXPECT_EQ(steps(), 0);
}

// However many steps a script takes, undo reverts it: the history keeps the step before its first
// change, as a failed script's message promises.
TEST_F(ScriptToolCalls, UndoRevertsScriptsOfMoreStepsThanTheHistoryHolds)
{
    const QString adds = QStringLiteral(
        "for (var i = 0; i < 250; i++) quorl.add_shape({type: 'rectangle', x: i, y: 0, width: 4, height: 4});\n");
    EXPECT_FALSE(runScript(adds).contains(QStringLiteral("error")));
    const QJsonObject failed = runScript(adds + QStringLiteral("throw new Error('stop')"));
    EXPECT_EQ(failed.value(QStringLiteral("error")).toString(), QStringLiteral("Error: stop"));
    ASSERT_EQ(model.document().layers().size(), 500);
    model.undo();
    EXPECT_EQ(model.document().layers().size(), 499);  // still one step per change
    while (model.canUndo())
        model.undo();
    EXPECT_TRUE(model.document().layers().isEmpty());
}

TEST_F(ScriptToolCalls, ArgumentsTooDeepForJsonFailTheCallWithoutRunningTheTool)
{
    const QJsonObject r = runScript(QStringLiteral(R"(
        var o = {type: 'rectangle', x: 0, y: 0, width: 5, height: 5}; o.self = o;
        try { quorl.add_shape(o); } catch (e) { print(e.message); }
    )"));
    EXPECT_EQ(logOf(r), QStringList{QStringLiteral("add_shape: the arguments nest too deeply or are too large.")});
    EXPECT_EQ(r.value(QStringLiteral("tool_calls")).toDouble(), 1);
    EXPECT_TRUE(model.document().layers().isEmpty());
}

// A result Quorl sends whole but whose JSON nests deeper than a parser takes: groups within
// groups hundreds deep, as a person can make them.
TEST_F(ScriptToolCalls, AResultTooDeepForJsonFailsTheCallAndTheScriptGoesOn)
{
    Layer nested = shape(QStringLiteral("Inside"));
    for (int i = 0; i < 600; ++i)
        nested = group(QStringLiteral("G%1").arg(i), {nested});
    setLayers({nested});
    const QJsonObject r = runScript(QStringLiteral(R"(
        var message = '';
        try { quorl.get_document(); } catch (e) { message = e.message; }
        [message, quorl.list_artboards().length]
    )"));
    EXPECT_EQ(compact(r.value(QStringLiteral("result"))),
              QStringLiteral(R"(["get_document: the result nests too deeply to reach the script.",1])"))
        << r.value(QStringLiteral("error")).toString().toStdString();
    EXPECT_EQ(r.value(QStringLiteral("tool_calls")).toDouble(), 2);
}

// ---- scripts that take their own process down --------------------------------------------------

class HostileScripts : public AgentFixture {
protected:
    static void SetUpTestSuite() { PrivateSettings::redirect(); }
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(settings.begin(QStringLiteral("hostile-scripts")));
        AgentFixture::SetUp();
        // Smaller than the 2 GiB of a real run, so that running out comes quickly.
        QSettings().setValue(QStringLiteral("ScriptMemoryLimitMB"), 512);
    }
    void TearDown() override
    {
        AgentFixture::TearDown();
        settings.end();
    }
    PrivateSettings settings;
};

TEST_F(HostileScripts, EachEndsInAnErrorAndTheDocumentAndHistoryStayAsTheyWere)
{
    EXPECT_EQ(ScriptRunner::memoryLimit(), qint64(512) << 20);
    const struct {
        const char *name;
        const char *code;
        const char *error;
    } cases[] = {
        // Each of these once took the whole program down, or most of the machine's memory.
        {"nesting the engine recurses through", "var a = [1]; for (var i = 0; i < 200000; i++) a = [a, 1]; String(a)",
         "The script stopped: it nested calls or values too deeply for the script engine."},
        {"a huge array", "new Array(1e9).fill(1)", "The script ran out of memory."},
        {"a string doubled forty times", "var s = 'x'; for (var i = 0; i < 40; i++) s = s + s; s.length",
         "The script ran out of memory."},
    };
    setLayers({shape(QStringLiteral("Kept"))});
    model.checkpoint();
    const QuorlDocument before = model.document();
    const qsizetype history = model.undoStack().size();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The time limit is no part of this, only a safety net: filling memory up to the limit
        // takes the huge array five seconds of a core, and minutes on a machine busy enough.
        const QJsonObject r = runScript(QStringLiteral("print('started'); quorl.get_document();\n") +
                                            QString::fromUtf8(c.code),
                                        600);
        EXPECT_EQ(r.value(QStringLiteral("error")).toString(), QString::fromUtf8(c.error));
        EXPECT_FALSE(r.contains(QStringLiteral("result")));
        // What came out before the end is kept.
        EXPECT_EQ(logOf(r), QStringList{QStringLiteral("started")});
        EXPECT_EQ(r.value(QStringLiteral("tool_calls")).toDouble(), 1);
        EXPECT_EQ(model.document(), before);
        EXPECT_EQ(model.undoStack().size(), history);
    }
    // The next script runs as ever.
    EXPECT_EQ(runScript(QStringLiteral("quorl.get_document().layers.length")).value(QStringLiteral("result")).toDouble(), 1);
}

TEST_F(HostileScripts, ABuiltInCallThatNeverLooksAtTheClockIsKilledAtTheLimit)
{
    // Sorting five million equal numbers as text runs inside one call for minutes of a core's time
    // (more than three and a half). The limit is one that the host starts well within, so that
    // the sort is under way when it comes.
    const double cpuBefore = hostsCpuSeconds();
    const QJsonObject r = runScript(
        QStringLiteral("print('sorting'); var a = new Array(5e6).fill(7); a.sort(); 'sorted'"), startedWellWithin);
    // The host was stopped at the limit, however busy the machine, and not left to sort on.
    EXPECT_LT(hostsCpuSeconds() - cpuBefore, startedWellWithin + 60) << "the sort ran on past the limit";
    EXPECT_EQ(r.value(QStringLiteral("error")).toString(),
              QStringLiteral("The script ran out of time (%1 s).").arg(startedWellWithin));
    EXPECT_EQ(logOf(r), QStringList{QStringLiteral("sorting")});
    EXPECT_FALSE(r.contains(QStringLiteral("result")));
}

TEST_F(HostileScripts, AHostThatCannotStartIsAnErrorResult)
{
    const QString chosen = ScriptRunner::hostProgram();
    ScriptRunner::setHostProgram(dir.filePath(QStringLiteral("no-such-program")));
    const QJsonObject r = runScript(QStringLiteral("1"));
    ScriptRunner::setHostProgram(chosen);
    EXPECT_TRUE(r.value(QStringLiteral("error")).toString().startsWith(
        QStringLiteral("The script stopped: the script engine could not be started (")))
        << r.value(QStringLiteral("error")).toString().toStdString();
    EXPECT_EQ(r.value(QStringLiteral("tool_calls")).toDouble(-1), 0);
}

TEST(ScriptToolCallsWithoutWindow, EveryCallFailsWithNoWindow)
{
    AgentTools::setModel(nullptr);
    const QJsonObject r = runScript(QStringLiteral("try { quorl.render(); } catch (e) { e.message }"));
    EXPECT_EQ(r.value(QStringLiteral("result")).toString(), QStringLiteral("render: No Quorl document window is open."));
    EXPECT_EQ(r.value(QStringLiteral("tool_calls")).toDouble(), 1);
}

}  // namespace
}  // namespace quorl::test
