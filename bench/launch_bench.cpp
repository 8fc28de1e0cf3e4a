// Launch to the first painted frame: `quorl --demo` beside a plain Qt widgets window of the same
// size (plain_window: menus, a list, a painted canvas), started alternately, each on the offscreen
// platform with first_frame_shim preloaded, which tells when the first frame was painted and
// handed to the screen. Each time counts from just before the program is started; the medians
// and their ratio (ours ÷ plain, below 1 is faster) are printed.
//
//   launch_bench [--benchmark_filter=…]

#include "bench_support.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include <time.h>

#include <cstdio>

using namespace quorl::bench;

namespace {

double monotonicSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// Seconds from the start of the program to its first frame; negative when none came.
double firstFrame(const QString &program, const QStringList &arguments, const QString &home)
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
    const double start = monotonicSeconds();
    process.start(program, arguments);
    double frame = -1;
    QByteArray seen;
    while (frame < 0 && process.waitForReadyReadStandardError(30000)) {
        seen += process.readAllStandardError();
        for (const QByteArray &line : seen.split('\n'))
            if (line.startsWith("first-frame "))
                frame = line.mid(12).toDouble() - start;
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
    const auto ours = [&] { return firstFrame(QStringLiteral(QUORL_BINARY), {QStringLiteral("--demo")}, home.path()); };
    const auto plain = [&] { return firstFrame(QStringLiteral(QUORL_PLAIN_WINDOW), {}, home.path()); };
    ours();  // warm both: the first start reads every library from disk
    plain();
    std::vector<double> a, b;
    for (auto _ : state) {
        for (int round = 0; round < int(state.range(0)); ++round) {
            const bool oursFirst = round % 2 == 0;
            const double first = oursFirst ? ours() : plain();
            const double second = oursFirst ? plain() : ours();
            a.push_back(oursFirst ? first : second);
            b.push_back(oursFirst ? second : first);
            if (a.back() < 0 || b.back() < 0) {
                state.SkipWithError("a program showed no frame");
                return;
            }
            std::fprintf(stderr, "launch round %d: quorl --demo %.1f ms, plain Qt window %.1f ms\n", round + 1,
                         a.back() * 1e3, b.back() * 1e3);
        }
    }
    state.counters["ours_ms"] = median(a) * 1e3;
    state.counters["peer_ms"] = median(b) * 1e3;
    state.counters["ratio"] = median(a) / median(b);
    std::fprintf(stderr, "launch to first frame: quorl --demo %.1f ms, plain Qt window %.1f ms, ratio %.2f\n",
                 median(a) * 1e3, median(b) * 1e3, median(a) / median(b));
}

}  // namespace

BENCHMARK(launchToFirstFrame)->Name("LaunchToFirstFrame")->Arg(9)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

QUORL_BENCHMARK_MAIN()
