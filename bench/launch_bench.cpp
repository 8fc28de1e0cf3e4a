// Launch to the first painted frame: `quorl --demo` beside a plain Qt widgets window of the same
// size (plain_window: menus, a list, a painted canvas), started alternately, each on the offscreen
// platform with first_frame_shim preloaded, which tells when the first frame was painted and
// handed to the screen. Each time counts from just before the program is started; the medians
// and their ratio (ours ÷ plain, below 1 is faster) are printed, and the same for the processor
// time each had used by its first frame, which a busy machine disturbs less.
//
// The end of a run: quorl is sent SIGTERM while an agent's save of a document that takes seconds
// to encode (four 4096 × 4096 pixel layers) is under way, each round on a fresh run. "answered_s"
// is the median time from the signal to the save call's answer, "ended_s" to the process's end;
// "unanswered" counts the rounds whose call got no answer at all.
//
//   launch_bench [--quorl=PATH]   (another build of the program, to compare builds)

#include "bench_support.h"
#include "../tests/ui/program_end_support.h"
#include "../tests/ui/quorl_process.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <csignal>
#include <time.h>

#include <cstdio>
#include <cstring>
#include <vector>

using namespace quorl::bench;

namespace {

QString quorlBinary = QStringLiteral(QUORL_BINARY);

double monotonicSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// Seconds from the start of the program to its first frame (negative when none came), and the
// processor seconds it had used by then.
struct Launch {
    double seconds = -1;
    double processor = 0;
};

Launch firstFrame(const QString &program, const QStringList &arguments, const QString &home)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(QUORL_FIRST_FRAME_SHIM));
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home);
    process.setProcessEnvironment(env);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setReadChannel(QProcess::StandardError);  // where the shim writes
    const double start = monotonicSeconds();
    process.start(program, arguments);
    Launch frame;
    QByteArray seen;
    while (frame.seconds < 0 && process.waitForReadyRead(30000)) {
        seen += process.readAllStandardError();
        for (const QByteArray &line : seen.split('\n'))
            if (const QList<QByteArray> words = line.split(' '); words.size() == 3 && words[0] == "first-frame")
                frame = {words[1].toDouble() - start, words[2].toDouble()};
    }
    process.terminate();
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished();
    }
    return frame;
}

void launchToFirstFrame(benchmark::State &state)
{
    QTemporaryDir home;
    QDir(home.path()).mkpath(QStringLiteral("config"));
    QFile::setPermissions(home.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const auto ours = [&] { return firstFrame(quorlBinary, {QStringLiteral("--demo")}, home.path()); };
    const auto plain = [&] { return firstFrame(QStringLiteral(QUORL_PLAIN_WINDOW), {}, home.path()); };
    ours();  // warm both: the first start reads every library from disk
    plain();
    std::vector<double> a, b, aCPU, bCPU;
    for (auto _ : state) {
        for (int round = 0; round < int(state.range(0)); ++round) {
            const bool oursFirst = round % 2 == 0;
            const Launch first = oursFirst ? ours() : plain();
            const Launch second = oursFirst ? plain() : ours();
            const Launch &x = oursFirst ? first : second, &y = oursFirst ? second : first;
            if (x.seconds < 0 || y.seconds < 0) {
                state.SkipWithError("a program showed no frame");
                return;
            }
            a.push_back(x.seconds);
            b.push_back(y.seconds);
            aCPU.push_back(x.processor);
            bCPU.push_back(y.processor);
            std::fprintf(stderr, "launch round %d: quorl --demo %.1f ms (processor %.1f ms), plain Qt window %.1f ms (%.1f ms)\n",
                         round + 1, x.seconds * 1e3, x.processor * 1e3, y.seconds * 1e3, y.processor * 1e3);
        }
    }
    state.counters["ours_ms"] = median(a) * 1e3;
    state.counters["peer_ms"] = median(b) * 1e3;
    state.counters["ratio"] = median(a) / median(b);
    state.counters["processor_ratio"] = median(aCPU) / median(bCPU);
    std::fprintf(stderr, "launch to first frame: quorl --demo %.1f ms, plain Qt window %.1f ms, ratio %.2f; "
                         "processor time %.1f ms against %.1f ms, ratio %.2f\n",
                 median(a) * 1e3, median(b) * 1e3, median(a) / median(b), median(aCPU) * 1e3, median(bCPU) * 1e3,
                 median(aCPU) / median(bCPU));
}

void endDuringAgentSave(benchmark::State &state)
{
    using namespace quorltest;
    constexpr int longWait = 600;  // seconds: only against a hang
    const QByteArray document = slowToSave(4);
    std::vector<double> answered, ended;
    int unanswered = 0;
    for (auto _ : state) {
        for (int round = 0; round < int(state.range(0)); ++round) {
            QuorlRun quorl({}, {}, quorlBinary);
            const QString file = quorl.home().path(QStringLiteral("slow.quorl"));
            QFile out(file);
            if (!quorl.waitUntilServing() || !out.open(QIODevice::WriteOnly) || out.write(document) != document.size()) {
                state.SkipWithError("quorl did not start, or the document could not be written");
                return;
            }
            out.close();
            const HttpReply opened = readReply(sendJson(quorl.port(), toolCall("open_document", {{QStringLiteral("path"), file}})), longWait);
            const int saving = sendJson(quorl.port(), toolCall("save_document", {}));
            if (opened.status != 200 || !writingInto(quorl.process().processId(), QFileInfo(file).absolutePath(), longWait * 1000)) {
                state.SkipWithError("the document did not open, or its save did not begin");
                return;
            }
            const double signalled = monotonicSeconds();
            ::kill(pid_t(quorl.process().processId()), SIGTERM);
            const HttpReply reply = readReply(saving, longWait);
            const double replied = monotonicSeconds();
            quorl.process().waitForFinished(longWait * 1000);
            const double gone = monotonicSeconds();
            const bool answer = reply.status == 200;
            if (answer)
                answered.push_back(replied - signalled);
            else
                ++unanswered;
            ended.push_back(gone - signalled);
            std::fprintf(stderr, "end during an agent's save, round %d: %s %.2f s after the signal, the process ended after %.2f s\n",
                         round + 1, answer ? "answered" : "no answer, the connection closed", replied - signalled, gone - signalled);
        }
    }
    state.counters["answered_s"] = median(answered);
    state.counters["ended_s"] = median(ended);
    state.counters["unanswered"] = unanswered;
}

}  // namespace

BENCHMARK(launchToFirstFrame)->Name("LaunchToFirstFrame")->Arg(9)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(endDuringAgentSave)->Name("EndDuringAgentSave")->Arg(3)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char **argv)
{
    std::vector<char *> rest;
    for (int i = 0; i < argc; ++i) {
        if (std::strncmp(argv[i], "--quorl=", 8) == 0)
            quorlBinary = QString::fromLocal8Bit(argv[i] + 8);
        else
            rest.push_back(argv[i]);
    }
    return quorl::bench::runBenchmarks(int(rest.size()), rest.data());
}
