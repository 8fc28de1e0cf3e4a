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
// The end of a run with work under way: quorl is sent SIGTERM while an agent's movie export runs
// ("work:0"), or while a save, a movie export, a sound export and a PDF placement all run
// ("work:1"), each round on a fresh run. "ended_s" is the median time from the signal to the
// process's end, "answered_s" to the last call's answer; "unanswered" counts calls that got no
// answer, "damaged" rounds that left the saved document neither the old one nor the new, or a
// file in the folder that no call finished (a temporary, a partial movie or sound).
// "work:2" adds the placement of a 40-page PDF and of eight pictures of 8192 × 8192 read off the
// main thread (a page holding them, as a paste of such layers is read) to the work of "work:1",
// and sends the signal the moment the first page has landed, as its 60,000 shapes are shown;
// "work:3" does the same but first asks for the list of artboards, a call the main thread
// answers, and "held_s" is the median time that answer took (what a person pressing Ctrl+Q
// then waits before the window answers).
//
//   launch_bench [--quorl=PATH]   (another build of the program, to compare builds)

#include "bench_support.h"
#include "../tests/ui/program_end_support.h"
#include "../tests/ui/quorl_process.h"
#include "../tests/pdf/pdf_writer.h"
#include "sound/sound_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>
#include <time.h>

#include <cstdio>
#include <cstring>
#include <string_view>
#include <numbers>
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

// `count` small squares of many colours, as a page's content: seconds to import, and as long to
// draw.
QByteArray squares(int count)
{
    QByteArray content;
    for (int i = 0; i < count; ++i)
        content += QByteArray::number((i % 97) / 97.0, 'f', 3) + " " + QByteArray::number((i % 89) / 89.0, 'f', 3) + " 0.5 rg "
                   + QByteArray::number(i % 600) + " " + QByteArray::number((i / 600) % 780) + " 4 4 re f\n";
    return content;
}

// Ten minutes of a stereo tone: seconds to encode as AAC.
bool writeLongSound(const QString &path)
{
    constexpr double rate = 48000;
    quorl::PCM pcm = quorl::PCM::zeros(2, qint64(600 * rate), rate);
    for (QList<float> &channel : pcm.channels)
        for (qsizetype i = 0; i < channel.size(); ++i)
            channel[i] = float(0.3 * std::sin(2 * std::numbers::pi * 440 * double(i) / rate));
    try {
        quorl::AudioIO::write(pcm, path);
        return true;
    } catch (const std::exception &) {
        return false;
    }
}

// A page of eight pictures of 8192 × 8192, each of one colour of its own (stored with Flate).
QByteArray eightPictures()
{
    constexpr int side = 8192;
    QList<QByteArray> objects;
    QByteArray content, names;
    for (int i = 0; i < 8; ++i) {
        const char colour[3] = {char(30 * i), char(200 - 20 * i), char(100)};
        QByteArray pixels(qsizetype(side) * side * 3, Qt::Uninitialized);
        for (qsizetype at = 0; at < pixels.size(); at += 3)
            std::memcpy(pixels.data() + at, colour, 3);
        const QByteArray flate = qCompress(pixels, 1).mid(4);  // a zlib stream, as FlateDecode reads
        objects.append("<< /Type /XObject /Subtype /Image /Width 8192 /Height 8192 /ColorSpace /DeviceRGB /BitsPerComponent 8 "
                       "/Filter /FlateDecode /Length " + QByteArray::number(flate.size()) + " >>\nstream\n" + flate + "\nendstream");
        names += "/Im" + QByteArray::number(i) + " " + QByteArray::number(5 + i) + " 0 R ";
        content += "q 70 0 0 70 " + QByteArray::number(10 + 72 * i) + " 300 cm /Im" + QByteArray::number(i) + " Do Q\n";
    }
    return quorl::test::makePdf({quorl::test::TestPage{content, "<< /XObject << " + names + ">> >>"}}, objects);
}

void endDuringWork(benchmark::State &state)
{
    using namespace quorltest;
    constexpr int longWait = 600;  // seconds: only against a hang
    const int work = int(state.range(0));
    const bool everything = work >= 1, landing = work >= 2, asking = work == 3;
    const QByteArray document = slowToSave(4);
    QList<quorl::test::TestPage> pageList{quorl::test::TestPage{squares(60000)}};
    if (landing)
        for (int i = 1; i < 40; ++i)
            pageList.append(quorl::test::TestPage{"0 0 1 rg 10 10 50 50 re f"});
    const QByteArray pdf = quorl::test::makePdf(pageList);
    const QByteArray pictures = landing ? eightPictures() : QByteArray();
    QTemporaryDir sources;
    const QString sound = sources.filePath(QStringLiteral("tone.wav"));
    if (!writeLongSound(sound)) {
        state.SkipWithError("the sound could not be written");
        return;
    }
    std::vector<double> answered, ended, waits;
    int unanswered = 0, damaged = 0;
    for (auto _ : state) {
        for (int round = 0; round < int(state.range(1)); ++round) {
            QuorlRun quorl({}, {}, quorlBinary);
            QDir(quorl.home().path(QString())).mkpath(QStringLiteral("work"));
            const QString folder = quorl.home().path(QStringLiteral("work"));
            const QString file = folder + QStringLiteral("/slow.quorl"), pages = folder + QStringLiteral("/pages.pdf");
            const QString movie = folder + QStringLiteral("/movie.mp4"), exportedSound = folder + QStringLiteral("/sound.m4a");
            const QString picturesFile = folder + QStringLiteral("/pictures.pdf");
            QFile out(file), pdfOut(pages), picturesOut(picturesFile);
            if (!quorl.waitUntilServing() || !out.open(QIODevice::WriteOnly) || out.write(document) != document.size()
                || !pdfOut.open(QIODevice::WriteOnly) || pdfOut.write(pdf) != pdf.size()
                || (landing && (!picturesOut.open(QIODevice::WriteOnly) || picturesOut.write(pictures) != pictures.size()))) {
                state.SkipWithError("quorl did not start, or the files could not be written");
                return;
            }
            out.close();
            pdfOut.close();
            picturesOut.close();
            const auto call = [&](const char *tool, const QJsonObject &arguments) {
                return readReply(sendJson(quorl.port(), toolCall(tool, arguments)), longWait);
            };
            if (call("open_document", {{QStringLiteral("path"), file}}).status != 200
                || call("set_soundtrack", {{QStringLiteral("path"), sound}}).status != 200) {
                state.SkipWithError("the document or its sound did not open");
                return;
            }
            std::vector<std::pair<const char *, int>> calls;
            const auto start = [&](const char *tool, const QJsonObject &arguments) {
                calls.emplace_back(tool, sendJson(quorl.port(), toolCall(tool, arguments)));
            };
            start("export", {{QStringLiteral("path"), movie}});
            if (everything) {
                start("save_document", {});
                start("export_sound", {{QStringLiteral("path"), exportedSound}});
                start("place_media", {{QStringLiteral("path"), pages}});
            }
            if (landing)
                start("place_media", {{QStringLiteral("path"), picturesFile}});
            int answers = 0;
            QStringList times;
            double lastAnswer = 0;
            if (landing) {
                // The signal comes the moment the page has landed, as the window shows it.
                const HttpReply placed = readReply(calls[3].second, longWait);
                calls.erase(calls.begin() + 3);
                if (placed.status != 200) {
                    state.SkipWithError("the page did not land");
                    return;
                }
                ++answers;
                if (asking) {
                    const double asked = monotonicSeconds();
                    const bool listed = call("list_artboards", {}).status == 200;
                    waits.push_back(monotonicSeconds() - asked);
                    times << QStringLiteral("the window answered %1 s after the page landed%2")
                                 .arg(waits.back(), 0, 'f', 2)
                                 .arg(listed ? QString() : QStringLiteral(" (with no answer)"));
                }
            } else if (!writingInto(quorl.process().processId(), folder, longWait * 1000)) {
                // Once a file is being written, and a moment more for the rest to be under way.
                state.SkipWithError("no work began");
                return;
            } else {
                QThread::msleep(500);
            }
            const double signalled = monotonicSeconds();
            ::kill(pid_t(quorl.process().processId()), SIGTERM);
            lastAnswer = signalled;
            QStringList finished;  // files whose call ended before the signal, whole
            for (const auto &[tool, connection] : calls) {
                const HttpReply reply = readReply(connection, longWait);
                if (reply.status == 200) {
                    const QJsonObject result = QJsonDocument::fromJson(reply.body).object().value(QStringLiteral("result")).toObject();
                    if (!result.value(QStringLiteral("isError")).toBool())
                        finished << QFileInfo(std::string_view(tool) == "export" ? movie : exportedSound).fileName();
                    ++answers;
                    lastAnswer = std::max(lastAnswer, monotonicSeconds());
                    times << QStringLiteral("%1 %2 s").arg(QLatin1String(tool)).arg(monotonicSeconds() - signalled, 0, 'f', 2);
                }
            }
            quorl.process().waitForFinished(longWait * 1000);
            const double gone = monotonicSeconds();
            const int asked = int(calls.size()) + (landing ? 1 : 0);
            unanswered += asked - answers;
            answered.push_back(lastAnswer - signalled);
            ended.push_back(gone - signalled);
            // The document is the old one or the new one, and nothing half-made is left.
            QFile in(file);
            const QByteArray saved = in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
            bool whole = saved == document;
            if (!whole) {
                try {
                    whole = quorl::readDocument(saved).layers().size() == 4;
                } catch (const std::exception &) {
                }
            }
            QStringList left = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
            for (const QString &source : {QStringLiteral("slow.quorl"), QStringLiteral("pages.pdf"), QStringLiteral("pictures.pdf")})
                left.removeOne(source);
            for (const QString &whole : finished)
                left.removeOne(whole);
            if (!whole || !left.isEmpty())
                ++damaged;
            const char *what = landing ? "a save, two exports and the placements of a page of squares and of eight pictures"
                : everything            ? "a save, two exports and a PDF placement"
                                        : "a movie export";
            std::fprintf(stderr, "end during %s, round %d: %d of %d calls answered, the last %.2f s after the signal; "
                                 "the process ended after %.2f s%s%s (%s)\n",
                         what, round + 1, answers, asked, lastAnswer - signalled, gone - signalled,
                         whole ? "" : "; the document is damaged",
                         left.isEmpty() ? "" : qPrintable(QStringLiteral("; left: ") + left.join(QStringLiteral(", "))),
                         qPrintable(times.join(QStringLiteral(", "))));
        }
    }
    state.counters["answered_s"] = median(answered);
    state.counters["ended_s"] = median(ended);
    if (asking)
        state.counters["held_s"] = median(waits);
    state.counters["unanswered"] = unanswered;
    state.counters["damaged"] = damaged;
}

}  // namespace

BENCHMARK(launchToFirstFrame)->Name("LaunchToFirstFrame")->Arg(9)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(endDuringAgentSave)->Name("EndDuringAgentSave")->Arg(3)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(endDuringWork)->Name("EndDuringWork")->ArgNames({"work", "rounds"})->Args({0, 3})->Args({1, 3})->Args({2, 3})->Args({3, 3})->Iterations(1)
    ->Unit(benchmark::kMillisecond)->UseRealTime();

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
