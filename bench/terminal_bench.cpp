// The assistant's terminal under a flood: 10 MiB of build-log-like output (colours, a little
// UTF-8) written by `cat` through a pseudo-terminal, into the terminal widget (screen state,
// scrollback and painting on an offscreen window), next to `cat` into a bare pseudo-terminal
// whose output is read and dropped, and to the screen alone parsing the same bytes in memory.
// Memory: the process's resident size after each run, against before the first.

#include "terminal/terminal_view.h"

#include "bench_support.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>

#include <cerrno>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr qsizetype outputSize = 10 * 1024 * 1024;

// Cycles through five line shapes by i % 5 until the size reaches outputSize. The last line is
// kept whole, so the result runs over by less than one line, which the extra 256 bytes reserved
// leave room for. Nothing in it is random: each call gives the same bytes, so the file for cat and
// the text parsed in memory match. For example, i = 100 takes case 0 and names module_3/file_9.
QByteArray makeOutput()
{
    QByteArray out;
    out.reserve(outputSize + 256);
    for (int i = 0; out.size() < outputSize; ++i) {
        switch (i % 5) {
        case 0:
            out += "[" + QByteArray::number(i) + "/99999] \x1b[32mCompiling\x1b[0m src/module_" + QByteArray::number(i % 97)
                + "/file_" + QByteArray::number(i % 13) + ".cpp\n";
            break;
        case 1:
            // A \x escape takes in every hex digit that follows it, so the character right after
            // one must not be 0-9 or a-f, as the v and the s here are not.
            out += "  \x1b[1;38;5;208mwarning:\x1b[0m unused variable \xe2\x80\x98value_" + QByteArray::number(i)
                + "\xe2\x80\x99 [-Wunused-variable] \xe2\x9c\x93 r\xc3\xa9sum\xc3\xa9\n";
            break;
        case 2:
            out += "\x1b[2m    " + QByteArray(60, '.') + "\x1b[22m " + QByteArray::number(i * 7 % 1000) + " ms\n";
            break;
        case 3:
            out += "\x1b[38;2;217;119;87m\xe2\x97\x8f\x1b[0m Tool call: render {\"width\": 1080, \"height\": 1350}\n";
            break;
        default:
            out += "plain output line number " + QByteArray::number(i) + " with some ordinary words in it\n";
        }
    }
    return out;
}

// Written at the first call and shared by later ones. The directory is declared before the path
// because the path's initialiser uses it, and being static it keeps the file until the process
// exits.
const QString &outputFile()
{
    static QTemporaryDir dir;
    static const QString path = [] {
        const QString p = dir.filePath(QStringLiteral("output.txt"));
        QFile f(p);
        f.open(QIODevice::WriteOnly);
        f.write(makeOutput());
        return p;
    }();
    return path;
}

// The kernel gives the figure in kB: "VmRSS:   20480 kB" loses its six-character label, is trimmed
// and split, and gives 20.0. Without such a line the result is 0.
double residentMiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    status.open(QIODevice::ReadOnly);
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    return 0;
}

// Measured at the first call only, so the growth reported by a later benchmark also holds what
// earlier ones left resident. Each benchmark calls it before its loop.
double baselineMiB()
{
    static const double before = residentMiB();
    return before;
}

void catIntoBarePty(benchmark::State &state)
{
    const QByteArray file = outputFile().toLocal8Bit();
    baselineMiB();
    qint64 bytes = 0;
    for (auto _ : state) {
        int master = -1;
        winsize size = {};
        size.ws_col = 80;
        size.ws_row = 24;
        // The child gets the terminal's other end as its standard input, output and error, so
        // cat's output arrives at master.
        const pid_t pid = forkpty(&master, nullptr, nullptr, &size);
        if (pid == 0) {
            execl("/bin/cat", "cat", file.constData(), static_cast<char *>(nullptr));
            // Reached only if execl fails. _exit skips the exit handlers, which in this forked
            // copy would remove the temporary directory the parent still uses.
            _exit(127);
        }
        char buffer[64 * 1024];
        for (;;) {
            const ssize_t n = read(master, buffer, sizeof buffer);
            if (n > 0) {
                bytes += n;
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            break;  // EIO: cat is done
        }
        // Reaping the child after each run keeps finished processes from piling up over the
        // iterations.
        close(master);
        int status = 0;
        waitpid(pid, &status, 0);
    }
    state.SetBytesProcessed(bytes);
    state.counters["rss_growth_MiB"] = residentMiB() - baselineMiB();
}

void catIntoTerminalView(benchmark::State &state)
{
    const QString file = outputFile();
    baselineMiB();
    quorl::TerminalView view;
    view.resize(900, 600);
    view.show();
    qint64 bytes = 0;
    int scrollback = 0;
    for (auto _ : state) {
        QEventLoop loop;
        // Connected before the start, so the signal cannot be missed. The connection ends with
        // this iteration's loop.
        QObject::connect(&view, &quorl::TerminalView::finished, &loop, &QEventLoop::quit);
        view.start(QStringLiteral("/bin/cat"), {file}, {QStringLiteral("LANG=C.UTF-8")}, QDir::tempPath());
        loop.exec();
        QApplication::processEvents();  // the last paint
        bytes += QFileInfo(file).size();
        scrollback = view.screen().scrollbackSize();
    }
    state.SetBytesProcessed(bytes);
    state.counters["rss_growth_MiB"] = residentMiB() - baselineMiB();
    state.counters["scrollback_lines"] = scrollback;
}

void screenParse(benchmark::State &state)
{
    const QByteArray output = makeOutput();
    QByteArray translated = output;
    translated.replace("\n", "\r\n");  // what the terminal's line discipline makes of it
    baselineMiB();
    qint64 bytes = 0;
    for (auto _ : state) {
        quorl::TerminalScreen screen(40, 100);
        // Pieces may cut an escape sequence or a UTF-8 character in two, so the screen has to
        // carry its parsing state from one write to the next. The last piece is what remains:
        // 150,000 bytes would go as 65,536, 65,536 and 18,928.
        for (qsizetype at = 0; at < translated.size(); at += 64 * 1024)
            screen.write(translated.constData() + at, std::min<qsizetype>(64 * 1024, translated.size() - at));
        benchmark::DoNotOptimize(screen.cursor());
        bytes += translated.size();
    }
    state.SetBytesProcessed(bytes);
    state.counters["rss_growth_MiB"] = residentMiB() - baselineMiB();
}

}  // namespace

// Real time, because cat works in another process whose processor time would not be counted here.
BENCHMARK(catIntoBarePty)->Name("CatIntoBarePty/10MiB")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(catIntoTerminalView)->Name("CatIntoTerminalView/10MiB")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(screenParse)->Name("TerminalScreenParse/10MiB")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

QUORL_WIDGET_BENCHMARK_MAIN()
