// Agent server round trips over loopback: a whole HTTP exchange per call (connect, POST, the
// main thread's dispatch, response, close), for `ping` and for `tools/call get_document` on a
// 1,000-layer document. A whole sound operation from outside: `edit_sound` and `export_sound` of a
// minute and of three minutes of stereo to a 24-bit WAV, against sox doing the same as a program
// (decoding the same WAV, processing, writing), in alternating rounds; each round also says what
// the edit and the export took apart, and each side's CPU time and page faults, so that a round
// slowed by the machine's load shows as one (QUORL_BENCH_ROUNDS sets how many, 9 by default). And
// what a script costs: starting one (its own process, engine and prelude) and one tool call from
// it (over the pipe to the main thread and back).
//
// The server hands every message to the main thread, so the main thread runs the Qt event loop
// here and the benchmarks run as the client on a thread of their own.

#include "bench_support.h"

#include "agent/agent_tools.h"
#include "agent/mcp_server.h"
#include "agent/script_runner.h"
#include "editor/editor_model.h"
#include "sound/sound_file.h"

#include "serving_bench.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <chrono>
#include <thread>

using namespace quorl;

namespace {

quint16 serverPort = 0;

// One request on a fresh connection; the response bytes, empty on failure.
QByteArray roundTrip(const QByteArray &body)
{
    test::RawClient client(serverPort);
    QByteArray response;
    if (client.connected() && client.send(test::post(body)))
        client.readToEnd(response);
    return response;
}

void runRoundTrips(benchmark::State &state, const QByteArray &body)
{
    qint64 bytes = 0;
    for (auto _ : state) {
        const QByteArray response = roundTrip(body);
        if (!response.startsWith("HTTP/1.1 200") || response.contains("\"isError\":true")) {
            state.SkipWithError(("unexpected response: " + response.left(300)).constData());
            return;
        }
        bytes = response.size();
    }
    state.counters["round_trips_per_s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["response_bytes"] = double(bytes);
}

void BM_PingRoundTrip(benchmark::State &state)
{
    runRoundTrips(state, R"({"jsonrpc":"2.0","id":1,"method":"ping"})");
}

void BM_GetDocumentRoundTrip(benchmark::State &state)
{
    runRoundTrips(state, R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"get_document","arguments":{}}})");
}

// The same tool call without the transport, on the main thread: what the server adds is the
// difference.
void BM_GetDocumentInProcess(benchmark::State &state)
{
    qint64 bytes = 0;
    for (auto _ : state) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [&bytes] {
                QCoro::Task<QJsonObject> call = AgentTools::call(QStringLiteral("get_document"), {});
                const QJsonObject result = QCoro::waitFor(call);
                bytes = QJsonDocument(result).toJson(QJsonDocument::Compact).size();
            },
            Qt::BlockingQueuedConnection);
    }
    state.counters["calls_per_s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["response_bytes"] = double(bytes);
}

QByteArray toolCall(const QString &name, const QJsonObject &arguments)
{
    const QJsonObject call{{QStringLiteral("jsonrpc"), QStringLiteral("2.0")},
                           {QStringLiteral("id"), 1},
                           {QStringLiteral("method"), QStringLiteral("tools/call")},
                           {QStringLiteral("params"), QJsonObject{{QStringLiteral("name"), name}, {QStringLiteral("arguments"), arguments}}}};
    return QJsonDocument(call).toJson(QJsonDocument::Compact);
}

// CPU seconds (user and system) and page faults so far, of this process or of its ended
// children: a figure a busy machine moves less than the time, and the faults that fresh memory
// costs.
struct Usage {
    double cpu = 0;
    long faults = 0;
};
Usage usageOf(int who)
{
    rusage u{};
    ::getrusage(who, &u);
    const auto seconds = [](const timeval &t) { return double(t.tv_sec) + double(t.tv_usec) * 1e-6; };
    return {seconds(u.ru_utime) + seconds(u.ru_stime), u.ru_minflt + u.ru_majflt};
}

bool answered(const QByteArray &response) { return response.startsWith("HTTP/1.1 200") && !response.contains("\"isError\":true"); }

// range(0): 0 a gain of +6 dB, 1 the compressor at its defaults; range(1): the sound's length in
// seconds. Every round moves the parameter by a hair, on both sides: an unchanged chain is
// answered from the renderer's cache. Between rounds, untimed, the chain is emptied again.
void BM_SoundOperationVsSox(benchmark::State &state)
{
    const bool compressor = state.range(0) == 1;
    const int seconds = int(state.range(1));
    const int rounds =
        qEnvironmentVariableIsSet("QUORL_BENCH_ROUNDS") ? std::max(1, qEnvironmentVariableIntValue("QUORL_BENCH_ROUNDS")) : 9;
    if (QStandardPaths::findExecutable(QStringLiteral("sox")).isEmpty()) {
        state.SkipWithError("sox is not installed (scripts/deps.sh installs it)");
        return;
    }
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("source.wav"));
    const QString ours = dir.filePath(QStringLiteral("ours.wav")), theirs = dir.filePath(QStringLiteral("sox.wav"));
    AudioIO::write(seconds == 60 ? bench::minute() : bench::speechLike(seconds), source);
    if (!answered(roundTrip(toolCall(QStringLiteral("set_soundtrack"), {{QStringLiteral("path"), source}})))) {
        state.SkipWithError("the soundtrack does not load");
        return;
    }
    int round = 0;
    double editing = 0, exporting = 0;  // the two calls of our last run
    Usage oursUsage, soxUsage;          // of the last run of each side
    const auto oursOnce = [&] {
        const double step = 0.001 * ++round;
        const QJsonObject op = compressor
            ? QJsonObject{{QStringLiteral("kind"), QStringLiteral("compressor")}, {QStringLiteral("threshold"), -20 + step}}
            : QJsonObject{{QStringLiteral("kind"), QStringLiteral("gain")}, {QStringLiteral("db"), 6 + step}};
        roundTrip(toolCall(QStringLiteral("remove_sound_ops"), {{QStringLiteral("all"), true}}));
        bool ok = true;
        const Usage before = usageOf(RUSAGE_SELF);
        editing = bench::secondsOf([&] {
            ok = answered(roundTrip(toolCall(QStringLiteral("edit_sound"), {{QStringLiteral("ops"), QJsonArray{op}}})));
        });
        exporting = bench::secondsOf([&] {
            ok = ok && answered(roundTrip(toolCall(QStringLiteral("export_sound"), {{QStringLiteral("path"), ours}})));
        });
        const Usage after = usageOf(RUSAGE_SELF);
        oursUsage = {after.cpu - before.cpu, after.faults - before.faults};
        if (!ok)
            state.SkipWithError("the edit or the export failed");
        return editing + exporting;
    };
    const auto soxOnce = [&] {
        const double step = 0.001 * round;
        QStringList args{QStringLiteral("-V1"), source, QStringLiteral("-b"), QStringLiteral("24"), theirs};
        if (compressor) {
            const double t = -20 + step;
            args << QStringLiteral("compand") << QStringLiteral("0.01,0.12")
                 << QStringLiteral("6:%1,%1,0,%2").arg(t, 0, 'f', 3).arg(0.75 * t, 0, 'f', 4) << QStringLiteral("0");
        } else {
            args << QStringLiteral("gain") << QString::number(6 + step, 'f', 3);
        }
        const Usage before = usageOf(RUSAGE_CHILDREN);
        const double seconds = bench::secondsOf([&] {
            QProcess p;
            p.start(QStringLiteral("sox"), args);
            p.waitForFinished(-1);
        });
        const Usage after = usageOf(RUSAGE_CHILDREN);
        soxUsage = {after.cpu - before.cpu, after.faults - before.faults};
        return seconds;
    };
    // Each side's run is followed by a pause, untimed: what a run leaves to finish in the
    // background (the program lets go of the file it replaced on a thread of its own) does not
    // land on the other side's time.
    const auto settled = [](double seconds) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        return seconds;
    };
    settled(oursOnce());
    settled(soxOnce());
    std::vector<double> a, b, aCpu, bCpu;
    for (auto _ : state) {
        for (int r = 0; r < rounds; ++r) {
            if (r % 2 == 0) {
                a.push_back(settled(oursOnce()));
                b.push_back(settled(soxOnce()));
            } else {
                b.push_back(settled(soxOnce()));
                a.push_back(settled(oursOnce()));
            }
            aCpu.push_back(oursUsage.cpu);
            bCpu.push_back(soxUsage.cpu);
            std::fprintf(stderr,
                         "%s, %d s, round %d: ours %.1f ms (edit %.1f, export %.1f; CPU %.1f ms, %ld faults), "
                         "sox %.1f ms (CPU %.1f ms, %ld faults)\n",
                         compressor ? "compressor" : "gain", seconds, r + 1, a.back() * 1e3, editing * 1e3,
                         exporting * 1e3, oursUsage.cpu * 1e3, oursUsage.faults, b.back() * 1e3, soxUsage.cpu * 1e3,
                         soxUsage.faults);
        }
    }
    const double o = bench::median(a), p = bench::median(b), oc = bench::median(aCpu), pc = bench::median(bCpu);
    std::fprintf(stderr,
                 "edit_sound + export_sound, %s, %d s, vs sox: ours %.1f ms, sox %.1f ms, ratio %.2f; "
                 "CPU ours %.1f ms, sox %.1f ms, ratio %.2f\n",
                 compressor ? "compressor" : "gain +6 dB", seconds, o * 1e3, p * 1e3, o / p, oc * 1e3, pc * 1e3, oc / pc);
    state.counters["ours_ms"] = o * 1e3;
    state.counters["peer_ms"] = p * 1e3;
    state.counters["ratio"] = o / p;
    state.counters["cpu_ratio"] = oc / pc;
    roundTrip(toolCall(QStringLiteral("set_soundtrack"), {{QStringLiteral("path"), QJsonValue::Null}}));
}

// One script run to its end, on the main thread as the run_script tool does it.
QJsonObject runScript(const QString &code)
{
    QJsonObject result;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [&] {
            QCoro::Task<QJsonObject> run = ScriptRunner::run(code, 60);
            result = QCoro::waitFor(run);
        },
        Qt::BlockingQueuedConnection);
    return result;
}

void BM_ScriptStart(benchmark::State &state)
{
    for (auto _ : state) {
        const QJsonObject r = runScript(QStringLiteral("1"));
        if (r.value(QStringLiteral("result")).toDouble() != 1) {
            state.SkipWithError(qPrintable(r.value(QStringLiteral("error")).toString()));
            return;
        }
    }
    state.counters["scripts_per_s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

// Calls of a cheap tool (list_artboards) from one script; the start is measured above, so the
// time per call is the round trip: the script waits, the program runs the tool and answers.
void BM_ScriptToolCallRoundTrip(benchmark::State &state)
{
    const int calls = 2000;
    const QString code = QStringLiteral("for (var i = 0; i < %1; i++) quorl.list_artboards(); i").arg(calls);
    for (auto _ : state) {
        const QJsonObject r = runScript(code);
        if (r.value(QStringLiteral("result")).toDouble() != calls) {
            state.SkipWithError(qPrintable(r.value(QStringLiteral("error")).toString()));
            return;
        }
    }
    state.SetItemsProcessed(state.iterations() * calls);
    state.counters["calls_per_s"] =
        benchmark::Counter(double(state.iterations()) * calls, benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(BM_PingRoundTrip)->UseRealTime()->Unit(benchmark::kMicrosecond);
// The document is the generated 1,000-layer one (shapes, texts, groups, keyframes).
BENCHMARK(BM_GetDocumentRoundTrip)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GetDocumentInProcess)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SoundOperationVsSox)->ArgsProduct({{0, 1}, {60, 180}})->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScriptStart)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScriptToolCallRoundTrip)->UseRealTime()->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    MemoryReuse::keepFreedMemory();  // as the program itself runs
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The sound operations' renderings go to a cache of this run's own, removed at its end: a
    // cache that grows by every run's files (nothing deletes them) slowed the writes of later runs.
    QTemporaryDir cache;
    qputenv("XDG_CACHE_HOME", cache.path().toUtf8());
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;

    ScriptRunner::setHostProgram(QStringLiteral(QUORL_SCRIPT_HOST));
    EditorModel model;
    model.setDocument(bench::generated(1000));
    model.setShowStart(false);
    AgentTools::setModel(&model);

    const int status = bench::serveWhileBenchmarking(serverPort);
    AgentTools::setModel(nullptr);
    return status;
}
