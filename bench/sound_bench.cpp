// Real-time factor of every sound operation on 60 s of stereo 48 kHz sound, and of a typical
// six-operation chain. The "rtf" counter is seconds of sound processed per second of work.
// Then the compressor's cost after each other operation against its cost after itself, and
// the kernels against their peers on the same minute: sox's compand for the compressor,
// FFmpeg's Rubber Band filter for time stretch and pitch shift (each run as a program on a WAV
// of the minute; ratio = ours ÷ peer, below 1 is faster). sox's compand is timed as its run
// with the effect less the same run without it, so that its start and its reading of the file
// are not counted against a kernel that reads nothing.

#include "bench_support.h"

#include "sound/sound_chain.h"
#include "sound/sound_file.h"
#include "sound/sound_renderer.h"

#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cmath>
#include <sys/resource.h>
#include <unistd.h>
#include <numbers>

namespace {

using namespace quorl;
using bench::minute;

void perKind(benchmark::State &state)
{
    const auto kind = static_cast<AudioOpKind>(state.range(0));
    AudioOp op(kind);
    if (spec(kind).needsRange) {
        op.start = 10;
        op.end = 20;
    }
    state.SetLabel(rawValue(kind).toStdString());
    const PCM &in = minute();
    for (auto _ : state)
        benchmark::DoNotOptimize(AudioProcessor::apply(op, in));
    state.counters["rtf"] = benchmark::Counter(60.0 * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(perKind)->DenseRange(0, int(enumCount<AudioOpKind>()) - 1)->Unit(benchmark::kMillisecond)->UseRealTime();

void chain(benchmark::State &state)
{
    const QList<AudioOp> ops{
        AudioOp(AudioOpKind::trim, true, 1.0, 59.0),
        AudioOp(AudioOpKind::highPass),
        AudioOp(AudioOpKind::noiseGate),
        AudioOp(AudioOpKind::compressor),
        AudioOp(AudioOpKind::loudness),
        AudioOp(AudioOpKind::fadeOut),
    };
    const PCM &in = minute();
    for (auto _ : state) {
        PCM p = in;
        for (const AudioOp &op : ops)
            p = AudioProcessor::apply(op, p);
        benchmark::DoNotOptimize(p);
    }
    state.counters["rtf"] = benchmark::Counter(60.0 * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(chain)->Unit(benchmark::kMillisecond)->UseRealTime();

long pageFaults()
{
    struct rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_minflt + u.ru_majflt;
}

AudioOp exampleOf(AudioOpKind kind)
{
    AudioOp op(kind);
    if (spec(kind).needsRange) {
        op.start = 10;
        op.end = 20;
    }
    return op;
}

// Every other operation once, then the compressor: its time after each, against its median time
// after itself. A ratio near 1 means no operation leaves anything behind that slows it down.
// Every operation runs once before any is timed: the first time the process needs as much
// memory as the largest of them, that memory is new to it, whichever operation comes first.
void compressorAfterOthers(benchmark::State &state)
{
    const PCM &in = minute();
    const AudioOp compressor(AudioOpKind::compressor);
    const auto once = [&] { return bench::secondsOf([&] { benchmark::DoNotOptimize(AudioProcessor::apply(compressor, in)); }); };
    for (AudioOpKind kind : allAudioOpKinds())
        benchmark::DoNotOptimize(AudioProcessor::apply(exampleOf(kind), in));
    for (auto _ : state) {
        std::vector<double> alone, after, ratios;
        double worst = 0;
        QString worstAfter;
        once();
        for (AudioOpKind kind : allAudioOpKinds()) {
            if (kind == AudioOpKind::compressor)
                continue;
            // Five times each, every time against the compressor's run just before the other
            // operation, and the median of those ratios kept: the load of a shared machine
            // drifts between pairings, and one slow call says little.
            std::vector<double> afterThis, ratioThis;
            const long faults = pageFaults();
            for (int k = 0; k < 5; ++k) {
                alone.push_back(once());
                benchmark::DoNotOptimize(AudioProcessor::apply(exampleOf(kind), in));
                afterThis.push_back(once());
                ratioThis.push_back(afterThis.back() / alone.back());
            }
            after.push_back(bench::median(afterThis));
            ratios.push_back(bench::median(ratioThis));
            std::fprintf(stderr, "compressor after %s: %.1f ms, %.2f × after itself, %ld page faults in all\n",
                         qPrintable(rawValue(kind)), after.back() * 1e3, ratios.back(), pageFaults() - faults);
            if (ratios.back() > worst) {
                worst = ratios.back();
                worstAfter = rawValue(kind);
            }
        }
        const double base = bench::median(alone);
        std::fprintf(stderr, "compressor: %.1f ms after itself, %.1f ms median after another operation\n", base * 1e3,
                     bench::median(after) * 1e3);
        std::fprintf(stderr, "compressor after another operation ÷ after itself: median %.2f, worst %.2f (after %s)\n",
                     bench::median(ratios), worst, qPrintable(worstAfter));
        state.counters["alone_ms"] = base * 1e3;
        state.counters["median_ratio"] = bench::median(ratios);
        state.counters["worst_ratio"] = worst;
    }
}
BENCHMARK(compressorAfterOthers)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// The minute as a 32-bit float WAV for the peer programs, written once.
const QString &minuteWav()
{
    static QTemporaryDir dir;
    static const QString path = [] {
        const QString p = dir.filePath(QStringLiteral("minute.wav"));
        const PCM &pcm = minute();
        QFile f(p);
        if (!f.open(QIODevice::WriteOnly))
            return QString();
        const quint32 frames = quint32(pcm.frameCount()), bytes = frames * 2 * 4;
        const auto u32 = [&](quint32 v) { f.write(reinterpret_cast<const char *>(&v), 4); };
        const auto u16 = [&](quint16 v) { f.write(reinterpret_cast<const char *>(&v), 2); };
        f.write("RIFF");
        u32(36 + bytes);
        f.write("WAVEfmt ");
        u32(16);
        u16(3);  // IEEE float
        u16(2);
        u32(48000);
        u32(48000 * 8);
        u16(8);
        u16(32);
        f.write("data");
        u32(bytes);
        std::vector<float> interleaved(size_t(frames) * 2);
        for (quint32 i = 0; i < frames; ++i) {
            interleaved[2 * i] = pcm.channels[0][i];
            interleaved[2 * i + 1] = pcm.channels[1][i];
        }
        f.write(reinterpret_cast<const char *>(interleaved.data()), qint64(bytes));
        return p;
    }();
    return path;
}

void runPeer(const QString &program, const QStringList &arguments)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(program, arguments);
    p.waitForFinished(-1);
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        std::fprintf(stderr, "%s failed\n", qPrintable(program));
}

// One operation on the minute against a peer program reading the minute's WAV; the peer's time
// includes its start and its reading of the file (both a few milliseconds), ours the kernel.
void againstPeer(benchmark::State &state, const char *what, const AudioOp &op, const QString &program, const QStringList &arguments)
{
    if (QStandardPaths::findExecutable(program).isEmpty() || minuteWav().isEmpty()) {
        state.SkipWithError(qPrintable(program + QStringLiteral(" is not installed (scripts/deps.sh installs it)")));
        return;
    }
    QStringList args = arguments;
    args.replaceInStrings(QStringLiteral("%IN"), minuteWav());
    const PCM &in = minute();
    bench::compareWithPeer(state, what, 5, 1, [&] { benchmark::DoNotOptimize(AudioProcessor::apply(op, in)); },
                           [&] { runPeer(program, args); });
}

// Our compressor on the minute in memory against sox's compand on the same samples. sox is a
// program: each round runs it with the effect and without it (reading the minute's WAV to no
// output), and its compand costs the difference. The whole run of the program is printed too.
void compressorVsSox(benchmark::State &state)
{
    const QString sox = QStringLiteral("sox");
    if (QStandardPaths::findExecutable(sox).isEmpty() || minuteWav().isEmpty()) {
        state.SkipWithError("sox is not installed (scripts/deps.sh installs it)");
        return;
    }
    // The compressor's defaults: -20 dB threshold, 4:1, 6 dB soft knee, 10 ms attack, 120 ms release.
    const QStringList plain{QStringLiteral("-V1"), minuteWav(), QStringLiteral("-n")};
    const QStringList compand = plain + QStringList{QStringLiteral("compand"), QStringLiteral("0.01,0.12"),
                                                    QStringLiteral("6:-20,-20,0,-15"), QStringLiteral("0")};
    const PCM &in = minute();
    const AudioOp op(AudioOpKind::compressor);
    const auto ours = [&] { return bench::secondsOf([&] { benchmark::DoNotOptimize(AudioProcessor::apply(op, in)); }); };
    const auto run = [&](const QStringList &args) { return bench::secondsOf([&] { runPeer(sox, args); }); };
    ours();
    run(compand);
    std::vector<double> a, whole, kernel;
    for (auto _ : state) {
        for (int r = 0; r < 9; ++r) {
            double o = 0, w = 0, p = 0;
            if (r % 2 == 0) {
                o = ours();
                w = run(compand);
                p = run(plain);
            } else {
                p = run(plain);
                w = run(compand);
                o = ours();
            }
            a.push_back(o);
            whole.push_back(w);
            kernel.push_back(w - p);
            std::fprintf(stderr, "compressor vs sox compand round %d: ours %.1f ms, sox %.1f ms with compand, %.1f ms without\n",
                         r + 1, o * 1e3, w * 1e3, p * 1e3);
        }
    }
    const double oursMs = bench::median(a) * 1e3, kernelMs = bench::median(kernel) * 1e3, wholeMs = bench::median(whole) * 1e3;
    std::fprintf(stderr, "compressor vs sox compand: ours %.1f ms, compand %.1f ms, ratio %.2f (against the whole sox run %.1f ms: %.2f)\n",
                 oursMs, kernelMs, oursMs / kernelMs, wholeMs, oursMs / wholeMs);
    state.counters["ours_ms"] = oursMs;
    state.counters["peer_ms"] = kernelMs;
    state.counters["ratio"] = oursMs / kernelMs;
    state.counters["whole_peer_ms"] = wholeMs;
}
BENCHMARK(compressorVsSox)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void timeStretchVsFfmpeg(benchmark::State &state)
{
    againstPeer(state, "time stretch x1.25 vs ffmpeg rubberband",
                AudioOp(AudioOpKind::timeStretch, true, std::nullopt, std::nullopt, {{QStringLiteral("rate"), 1.25}}),
                QStringLiteral("ffmpeg"),
                {QStringLiteral("-nostdin"), QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), QStringLiteral("%IN"),
                 QStringLiteral("-af"), QStringLiteral("rubberband=tempo=1.25"), QStringLiteral("-f"), QStringLiteral("null"), QStringLiteral("-")});
}
BENCHMARK(timeStretchVsFfmpeg)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void pitchShiftVsFfmpeg(benchmark::State &state)
{
    againstPeer(state, "pitch +3 semitones vs ffmpeg rubberband",
                AudioOp(AudioOpKind::pitchShift, true, std::nullopt, std::nullopt, {{QStringLiteral("semitones"), 3.0}}),
                QStringLiteral("ffmpeg"),
                {QStringLiteral("-nostdin"), QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), QStringLiteral("%IN"),
                 QStringLiteral("-af"), QStringLiteral("rubberband=pitch=%1").arg(std::pow(2.0, 3.0 / 12), 0, 'f', 6),
                 QStringLiteral("-f"), QStringLiteral("null"), QStringLiteral("-")});
}
BENCHMARK(pitchShiftVsFfmpeg)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// Where the time of a +6 dB gain on three minutes of stereo 48 kHz sound goes, stage by stage, as
// the agent's edit then export run them: the chain through the renderer (its memo and reused
// channels as in the program, a hair more gain each round so that nothing is answered from the
// memo), the render's cache file (32-bit float, not waited for on the disk), then the export's
// 24-bit samples laid out, written, and flushed to the disk. The export is written both with
// and without its flush in every round, in alternating order: the flush costs the difference.
// Everything written is flushed (sync) untimed before each stage, so that no stage pays for the
// disk work an earlier one left behind. Page faults are counted per stage: on a virtual machine,
// memory the process touches for the first time can cost a hundred times its second touch.
void gainExportStages(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("three-minutes.wav"));
    AudioIO::write(bench::speechLike(180), source);
    Soundtrack s;
    s.path = source;
    s.name = QStringLiteral("three-minutes");
    s.sourceDuration = 180;
    const QString cacheFile = dir.filePath(QStringLiteral("render.caf"));
    const QString exported = dir.filePath(QStringLiteral("export.wav"));
    const auto withGain = [&](double db) {
        s.ops = QList<AudioOp>{AudioOp(AudioOpKind::gain, true, std::nullopt, std::nullopt, {{QStringLiteral("db"), db}})};
        return s;
    };
    struct Stage {
        const char *name;
        std::vector<double> seconds;
        std::vector<long> faults;
    };
    Stage chain{"chain (renderer, memo)", {}, {}}, cache{"cache file, not flushed", {}, {}},
        layOut{"24-bit samples laid out", {}, {}}, written{"export written, not flushed", {}, {}},
        flushed{"export written and flushed", {}, {}};
    const auto timed = [](Stage &stage, const std::function<void()> &work) {
        ::sync();
        const long before = pageFaults();
        stage.seconds.push_back(bench::secondsOf(work));
        stage.faults.push_back(pageFaults() - before);
    };
    AudioRenderer::shared().processed(withGain(6));  // the source decoded into the memo
    std::vector<int32_t> samples;
    const int rounds = int(state.range(0));
    for (auto _ : state) {
        for (int r = 0; r < rounds; ++r) {
            PCM pcm;
            const Soundtrack edited = withGain(6 + 0.001 * (r + 1));
            timed(chain, [&] { pcm = AudioRenderer::shared().processed(edited); });
            timed(cache, [&] { AudioIO::write(pcm, cacheFile, AudioIO::Durability::remadeOnDemand); });
            timed(layOut, [&] {
                // Into one buffer kept across rounds, as the export keeps its pieces' buffers.
                samples.resize(size_t(pcm.frameCount()));
                for (const QList<float> &channel : std::as_const(pcm.channels))
                    AudioIO::pcm24(channel.constData(), channel.size(), samples.data());
                benchmark::DoNotOptimize(samples.data());
            });
            const auto plain = [&] { timed(written, [&] { AudioIO::write(pcm, exported, AudioIO::Durability::remadeOnDemand); }); };
            const auto onDisk = [&] { timed(flushed, [&] { AudioIO::write(pcm, exported); }); };
            if (r % 2 == 0) {
                plain();
                onDisk();
            } else {
                onDisk();
                plain();
            }
        }
    }
    for (Stage *stage : {&chain, &cache, &layOut, &written, &flushed}) {
        std::vector<double> faults(stage->faults.begin(), stage->faults.end());
        std::fprintf(stderr, "%-30s median %7.1f ms, min %7.1f, max %7.1f; page faults median %.0f, first round %ld\n",
                     stage->name, bench::median(stage->seconds) * 1e3,
                     *std::min_element(stage->seconds.begin(), stage->seconds.end()) * 1e3,
                     *std::max_element(stage->seconds.begin(), stage->seconds.end()) * 1e3, bench::median(faults),
                     stage->faults.front());
    }
    std::vector<double> flush;
    for (size_t i = 0; i < flushed.seconds.size(); ++i)
        flush.push_back(flushed.seconds[i] - written.seconds[i]);
    std::fprintf(stderr, "%-30s median %7.1f ms (export flushed less not flushed, per round)\n", "flush to disk",
                 bench::median(flush) * 1e3);
    state.counters["chain_ms"] = bench::median(chain.seconds) * 1e3;
    state.counters["cache_ms"] = bench::median(cache.seconds) * 1e3;
    state.counters["layout_ms"] = bench::median(layOut.seconds) * 1e3;
    state.counters["export_ms"] = bench::median(flushed.seconds) * 1e3;
    state.counters["flush_ms"] = bench::median(flush) * 1e3;
}
BENCHMARK(gainExportStages)->Arg(15)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace

QUORL_BENCHMARK_MAIN()
