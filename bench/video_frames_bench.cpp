// Exact (blocking) video frame decoding of a 1080p H.264 clip: frames per second when playing
// forward, as an export does, and when jumping to random times, as scrubbing does; the preview
// provider's background decoding for comparison; and the `ffmpeg` command-line tool decoding the
// same clip to raw RGBA as the reference.

#include "bench_support.h"

#include "render/video_frame_provider.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <random>

namespace {

using namespace quorl;

constexpr int clipFrames = 300;  // 10 s at 30 fps

// A 1080p, 30 fps, 10 s clip with a keyframe every 2 s and B-frames, like a camera's.
const QString &clip()
{
    static QTemporaryDir dir;
    static const QString path = [] {
        const QString out = dir.filePath(QStringLiteral("clip1080.mp4"));
        QProcess p;
        p.start(QStringLiteral("ffmpeg"),
                {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=s=1920x1080:r=30:d=10", "-c:v", "libx264",
                 "-preset", "veryfast", "-g", "60", "-bf", "2", "-pix_fmt", "yuv420p", "-colorspace", "bt709", out});
        if (!p.waitForFinished(300000) || p.exitCode() != 0)
            qFatal("ffmpeg could not make the benchmark clip: %s", p.readAllStandardError().constData());
        return out;
    }();
    return path;
}

// Every frame in order, each a cache miss.
void sequentialBlocking(benchmark::State &state)
{
    VideoFrameProvider frames(true);
    qint64 decoded = 0;
    for (auto _ : state) {
        frames.purge();
        for (int n = 0; n < clipFrames; ++n) {
            const std::optional<QImage> f = frames.frame(clip(), n / 30.0, 30, 1);
            if (!f)
                state.SkipWithError("no frame");
            benchmark::DoNotOptimize(f);
            ++decoded;
        }
    }
    state.counters["fps"] = benchmark::Counter(double(decoded), benchmark::Counter::kIsRate);
}
BENCHMARK(sequentialBlocking)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// Random frames of the clip (a fixed sequence), each a cache miss.
void randomBlocking(benchmark::State &state)
{
    VideoFrameProvider frames(true);
    std::mt19937 random(7);
    std::uniform_int_distribution<int> frame(0, clipFrames - 1);
    qint64 decoded = 0;
    for (auto _ : state) {
        frames.purge();
        for (int i = 0; i < 40; ++i) {
            const std::optional<QImage> f = frames.frame(clip(), frame(random) / 30.0, 30, 1);
            if (!f)
                state.SkipWithError("no frame");
            benchmark::DoNotOptimize(f);
            ++decoded;
        }
    }
    state.counters["fps"] = benchmark::Counter(double(decoded), benchmark::Counter::kIsRate);
}
BENCHMARK(randomBlocking)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// Playback through the preview: a request per document frame; the counter is the share of
// requests answered with their own frame, the rest showing an older one.
void previewPlayback(benchmark::State &state)
{
    qint64 requests = 0, exact = 0;
    for (auto _ : state) {
        VideoFrameProvider frames(false);
        QElapsedTimer clock;
        clock.start();
        for (int n = 0; n < clipFrames; ++n) {
            // Real-time pacing: frame n is asked for at n / 30 s.
            while (clock.nsecsElapsed() < qint64(n) * 1'000'000'000 / 30)
                QThread::usleep(500);
            const bool cached = VideoFrameProviderTesting::cachedKeys(frames, clip()).contains(qint64(n) * 2);
            benchmark::DoNotOptimize(frames.frame(clip(), n / 30.0, 30, 1));
            ++requests;
            exact += cached;
        }
    }
    state.counters["onTime%"] = benchmark::Counter(100.0 * double(exact) / double(requests));
}
BENCHMARK(previewPlayback)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// The reference: the command-line tool decoding and converting every frame to RGBA.
void ffmpegToRgba(benchmark::State &state)
{
    for (auto _ : state) {
        QProcess p;
        p.start(QStringLiteral("ffmpeg"), {"-v", "error", "-i", clip(), "-pix_fmt", "rgba", "-f", "null", "-"});
        if (!p.waitForFinished(300000) || p.exitCode() != 0)
            state.SkipWithError("ffmpeg failed");
    }
    state.counters["fps"] = benchmark::Counter(double(clipFrames) * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(ffmpegToRgba)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// Ten copies of the 1080p clip on screen at once, more than the decoders kept open for clips
// scrubbed past, the time stepped by a quarter second as a person steps the playhead: the
// preview's time from a step until every clip's new frame is decoded. Clips shown together keep
// their decoders; were the least recently used closed as each other opened, every clip would be
// opened and sought again at every step.
void tenClipsStepped(benchmark::State &state)
{
    static QTemporaryDir dir;
    QStringList clips;
    for (int i = 0; i < 10; ++i) {
        clips.append(dir.filePath(QStringLiteral("copy%1.mp4").arg(i)));
        QFile::copy(clip(), clips.back());
    }
    std::vector<double> ms;
    for (auto _ : state) {
        VideoFrameProvider frames(false);
        QElapsedTimer timer;
        for (int step = 0; step < 40; ++step) {
            timer.start();
            for (const QString &path : std::as_const(clips))
                frames.frame(path, step * 0.25, 30, 1);
            VideoFrameProviderTesting::waitForQueue(frames);
            ms.push_back(double(timer.nsecsElapsed()) / 1e6);
        }
    }
    std::sort(ms.begin(), ms.end());
    state.counters["median_step_ms"] = ms[ms.size() / 2];
    state.counters["slowest_step_ms"] = ms.back();
}
BENCHMARK(tenClipsStepped)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// Scrubbing through 50 different 720p clips with the preview provider: the resident memory after
// every tenth clip. Open decoders are bounded (the least recently used closes, its last picture
// going with the last of its cached frames, once it was not among the clips of the latest 64
// requests: here the last eight), so are the cached frames of all clips together, and the malloc
// arenas a closed decoder's threads used are trimmed, so the figure stays flat instead of growing
// per clip. Measured (8 cores, load 6): 712 MB after 10 clips, then 731 / 720 / 723 / 728 MB
// after 20 / 30 / 40 / 50; without the trim 783 / 810 / 833 / 843 MB. With the clips of the
// latest requests kept open (8 cores, load 40): 767 MB, then 799 / 810 / 820 / 809 MB.
void scrubFiftyClips(benchmark::State &state)
{
    static QTemporaryDir dir;
    const QString first = dir.filePath(QStringLiteral("clip0.mp4"));
    {
        QProcess p;
        p.start(QStringLiteral("ffmpeg"), {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=s=1280x720:r=30:d=2", "-c:v",
                                           "libx264", "-preset", "veryfast", "-g", "30", "-pix_fmt", "yuv420p", first});
        if (!p.waitForFinished(300000) || p.exitCode() != 0)
            qFatal("ffmpeg could not make the benchmark clip");
    }
    QStringList clips{first};
    for (int i = 1; i < 50; ++i) {
        clips.append(dir.filePath(QStringLiteral("clip%1.mp4").arg(i)));
        QFile::copy(first, clips.back());
    }
    for (auto _ : state) {
        VideoFrameProvider &frames = VideoFrameProvider::preview();
        // A frame cache of 256 MB (the default is a sixteenth of the memory, up to 1.5 GB) fills
        // within the first ten clips, so what follows shows whatever else grows per clip.
        VideoFrameProviderTesting::setByteLimit(frames, 256'000'000);
        std::vector<double> megabytes;
        const double before = double(bench::residentBytes()) / 1e6;
        for (int i = 0; i < clips.size(); ++i) {
            for (double t = 0; t < 2; t += 0.25) {
                frames.frame(clips[i], t, 30, 1);
                VideoFrameProviderTesting::waitForQueue(frames);
            }
            if (i % 10 == 9) {
                megabytes.push_back(double(bench::residentBytes()) / 1e6);
                std::fprintf(stderr, "after %d clips: %.0f MB resident (%.0f MB before the first)\n", i + 1, megabytes.back(), before);
            }
        }
        state.counters["rss_10_clips_MB"] = megabytes.front();
        state.counters["rss_50_clips_MB"] = megabytes.back();
        state.counters["growth_10_to_50_MB"] = megabytes.back() - megabytes.front();
    }
}
BENCHMARK(scrubFiftyClips)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace

QUORL_BENCHMARK_MAIN()
