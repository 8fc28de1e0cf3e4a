// PDF pages of many paths, and text-heavy manuals, imported beside a converter: each file goes
// through the program as a person runs it (`quorl --render out.png 0 FILE`) and through
// `mutool convert -F svg`, one after the other in the same run, each timed from outside with
// its CPU time and peak resident memory, and their ratios reported. The files are made here:
//
//   Strokes      one uncompressed page of 748,982 distinct lines `x y m x y l S` (21 MB)
//   Repeated     /Contents of 1,000 references to one Flate stream inflating to 64 MB of
//                `0 0 m 1 1 l S` (137 KB); mutool takes all memory on it, so it runs under an
//                address-space limit and a time limit, and a run past them counts as unfinished
//   Streams      100,000 content streams of one filled square each (10 MB): 100,000 layers
//   Manuals      xfig-doc's howto and python-reportlab-doc's user guide (the first 100 pages)
//
// The import alone, in this process, is measured beside them (ImportInProcess): its time, the
// layers it made and the heap it grew by.
//
// Pin the run to two cores as the outside script does: taskset -c 0,1 build/bench/pdf_scale_bench
// (QUORL_BENCH_PROGRAM names another build's program to run instead, to compare two builds).

#include "bench_support.h"

#include "pdf/pdf_importer.h"
#include "../tests/pdf/pdf_writer.h"

#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <atomic>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <thread>

#include <fcntl.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace quorl;

namespace {

QByteArray streamsPdf()
{
    QList<QByteArray> objects;
    QByteArray refs;
    objects.reserve(100'000);
    for (int i = 0; i < 100'000; ++i) {
        const QByteArray square = QByteArray::number((i * 37) % 6000 / 10.0) + ' ' + QByteArray::number((i * 53) % 7800 / 10.0)
                                + " 4 4 re f";
        objects.append("<< /Length " + QByteArray::number(square.size()) + " >>\nstream\n" + square + "\nendstream");
        refs += QByteArray::number(5 + i) + " 0 R ";
    }
    return test::makePdf({test::TestPage{"", "<< >>", "[0 0 612 792]", "/Contents [" + refs + "]"}}, objects);
}

QByteArray manual(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The files, made once; index by the benchmark's argument.
struct Case {
    const char *name;
    QString path;
    int pages = 1;
};

const std::vector<Case> &cases()
{
    static const std::vector<Case> made = [] {
        std::vector<Case> c;
        c.push_back({"Strokes", bench::scratchFile(QStringLiteral("strokes.pdf"), test::makePdf({test::TestPage{test::strokedLines(748'982)}}))});
        c.push_back({"Repeated", bench::scratchFile(QStringLiteral("repeated.pdf"), test::repeatedStreamPdf(1000, 64 << 20))});
        c.push_back({"Streams", bench::scratchFile(QStringLiteral("streams.pdf"), streamsPdf())});
        c.push_back({"XfigHowto", bench::scratchFile(QStringLiteral("xfig-howto.pdf"),
                                                      manual(QStringLiteral("/usr/share/doc/xfig/xfig-howto.pdf"))), 24});
        c.push_back({"ReportlabUserGuide",
                     bench::scratchFile(QStringLiteral("reportlab-userguide.pdf"),
                                        manual(QStringLiteral("/usr/share/doc/python-reportlab-doc/reportlab-userguide.pdf"))),
                     100});
        return c;
    }();
    return made;
}

struct Run {
    double seconds = 0;  // wall
    double cpu = 0;
    double peakMB = 0;
    bool finished = false;
};

// One run of a program from outside, through /usr/bin/time: wall and CPU time and peak resident
// memory (time's own child, forked from a small process, so the peak is the program's and not
// this one's, which a child forked from here would inherit). Past `limitSeconds` it is killed;
// `limitBytes` bounds its address space.
Run runProgram(const QStringList &command, double limitSeconds, rlim_t limitBytes = RLIM_INFINITY)
{
    QTemporaryDir dir;
    const QByteArray report = dir.filePath(QStringLiteral("time")).toLocal8Bit();
    std::vector<QByteArray> args{"/usr/bin/time", "-f", "%e %U %S %M", "-o", report};
    for (const QString &a : command)
        args.push_back(a.toLocal8Bit());
    std::vector<char *> argv;
    for (QByteArray &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    Run run;
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        if (limitBytes != RLIM_INFINITY) {
            const rlimit space{limitBytes, limitBytes};
            setrlimit(RLIMIT_AS, &space);
        }
        setpgid(0, 0);  // the program with it, so that both can be killed
        const int null = ::open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        execv(argv[0], argv.data());
        _exit(127);
    }
    if (pid < 0)
        return run;
    int status = 0;
    std::atomic<bool> done{false}, killed{false};
    std::thread watch([&] {
        const auto deadline = start + std::chrono::duration<double>(limitSeconds);
        while (!done && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (!done) {
            killed = true;
            ::kill(-pid, SIGKILL);
        }
    });
    waitpid(pid, &status, 0);
    done = true;
    watch.join();
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    QFile times(QString::fromLocal8Bit(report));
    if (times.open(QIODevice::ReadOnly)) {
        // The last line: time says first when its program ended on a signal.
        const QList<QByteArray> fields = times.readAll().trimmed().split('\n').last().split(' ');
        if (fields.size() == 4) {
            run.cpu = fields[1].toDouble() + fields[2].toDouble();
            run.peakMB = fields[3].toDouble() / 1024;
        }
    }
    run.finished = !killed && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return run;
}

void besideConverter(benchmark::State &state)
{
    const Case &c = cases()[size_t(state.range(0))];
    state.SetLabel(c.name);
    const QString mutool = QStandardPaths::findExecutable(QStringLiteral("mutool"));
    if (mutool.isEmpty()) {
        state.SkipWithError("mutool is not installed");
        return;
    }
    QTemporaryDir out;
    const QString program = qEnvironmentVariable("QUORL_BENCH_PROGRAM", QStringLiteral(QUORL_BINARY));
    const QStringList ours{program, QStringLiteral("--render"), out.filePath(QStringLiteral("p.png")),
                           QStringLiteral("0"), c.path};
    const QStringList theirs{mutool, QStringLiteral("convert"), QStringLiteral("-F"), QStringLiteral("svg"), QStringLiteral("-o"),
                             out.filePath(QStringLiteral("m%d.svg")), c.path, QStringLiteral("1-%1").arg(c.pages)};
    std::vector<Run> a, b;
    int round = 0;
    for (auto _ : state) {
        const auto quorl = [&] { a.push_back(runProgram(ours, 600)); };
        const auto peer = [&] { b.push_back(runProgram(theirs, 120, rlim_t(4) << 30)); };
        if (round++ % 2 == 0) {
            quorl();
            peer();
        } else {
            peer();
            quorl();
        }
        std::fprintf(stderr, "%s round %d: quorl %.2f s (CPU %.2f s, %.0f MB), mutool %s%.2f s (CPU %.2f s, %.0f MB)\n",
                     c.name, round, a.back().seconds, a.back().cpu, a.back().peakMB, b.back().finished ? "" : "unfinished at ",
                     b.back().seconds, b.back().cpu, b.back().peakMB);
    }
    const auto medianOf = [](const std::vector<Run> &runs, double Run::*field) {
        std::vector<double> v;
        for (const Run &r : runs)
            v.push_back(r.*field);
        return bench::median(v);
    };
    const bool peerFinished = std::all_of(b.begin(), b.end(), [](const Run &r) { return r.finished; });
    state.counters["quorl_s"] = medianOf(a, &Run::seconds);
    state.counters["quorl_cpu_s"] = medianOf(a, &Run::cpu);
    state.counters["quorl_MB"] = medianOf(a, &Run::peakMB);
    state.counters["mutool_s"] = medianOf(b, &Run::seconds);
    state.counters["mutool_cpu_s"] = medianOf(b, &Run::cpu);
    state.counters["mutool_MB"] = medianOf(b, &Run::peakMB);
    state.counters["mutool_finished"] = peerFinished ? 1 : 0;
    if (peerFinished) {
        state.counters["time_ratio"] = medianOf(a, &Run::seconds) / std::max(medianOf(b, &Run::seconds), 1e-9);
        state.counters["memory_ratio"] = medianOf(a, &Run::peakMB) / std::max(medianOf(b, &Run::peakMB), 1e-9);
    }
}
BENCHMARK(besideConverter)->Name("BesideConverter")->DenseRange(0, 4)->Iterations(3)->Unit(benchmark::kSecond)->UseRealTime();

void importInProcess(benchmark::State &state)
{
    const Case &c = cases()[size_t(state.range(0))];
    state.SetLabel(c.name);
    qint64 layers = 0;
    size_t grew = 0;
    for (auto _ : state) {
        const size_t before = bench::heapInUse();
        const QuorlDocument doc = PDFImporter::makeDocument(c.path);
        grew = std::max(grew, bench::heapInUse() - std::min(bench::heapInUse(), before));
        layers = 0;
        for (const Artboard &a : doc.artboards)
            layers += PDFImporter::layerCount(a.layers);
        benchmark::DoNotOptimize(doc);
    }
    state.counters["layers"] = double(layers);
    state.counters["heap_MB"] = double(grew) / (1 << 20);
}
BENCHMARK(importInProcess)->Name("ImportInProcess")->DenseRange(0, 4)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

QUORL_BENCHMARK_MAIN();
