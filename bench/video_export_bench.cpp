// Frames per second of exporting the demo poster at its full size (1080 × 1350) in each codec,
// beside the rendering alone. `video_export_bench --write-rgba FILE` writes the same frames as
// raw RGBA (premultiplied, as the encoders receive them) for bench/compare_ffmpeg_export.sh.

#include "bench_support.h"
#include "editor/demo_scene.h"
#include "render/export_sound_mix.h"
#include "render/renderer.h"
#include "render/video_exporter.h"
#include "render/video_frame_provider.h"

#include <QFile>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>

#include <cstring>

using namespace quorl;

namespace {

QImage renderDemoFrame(const QuorlDocument &doc, qint64 i, VideoFrameProvider &frames)
{
    QImage image(int(doc.width), int(doc.height), QImage::Format_RGBA8888_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform | QPainter::TextAntialiasing);
    RenderOptions options;
    options.time = double(i) / doc.fps;
    options.frames = &frames;
    Renderer::render(doc.frame(options.time), painter, options);
    return image;
}

void BM_RenderDemoFrames(benchmark::State &state)
{
    const QuorlDocument doc = DemoScene::make();
    const VideoExporter::Geometry g = VideoExporter::geometry(doc, 1);
    VideoFrameProvider frames(true);
    for (auto _ : state)
        for (qint64 i = 0; i < g.frameCount; ++i)
            benchmark::DoNotOptimize(renderDemoFrame(doc, i, frames));
    state.counters["fps"] = benchmark::Counter(double(g.frameCount), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_ExportDemo(benchmark::State &state)
{
    const ExportCodec codec = allExportCodecs()[state.range(0)];
    state.SetLabel(exportCodecRawValue(codec).toStdString());
    const QuorlDocument doc = DemoScene::make();
    const VideoExporter::Geometry g = VideoExporter::geometry(doc, 1);
    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("demo.") + exportCodecExtension(codec));
    for (auto _ : state)
        VideoExporter::exportMovie(doc, out, codec, 1);
    state.counters["fps"] = benchmark::Counter(double(g.frameCount), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["MB"] = double(QFile(out).size()) / 1e6;
}

// The sound mix of an hour-long soundtrack read through as the encoder reads it: the resident
// memory it adds at its peak, against the 1.4 GB an hour of stereo float at the mix rate takes
// when mixed whole. The source is an hour of 8 kHz mono (57 MB on the disk).
void BM_ExportMixOfAnHour(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("hour.wav"));
    QProcess p;
    p.start(QStringLiteral("ffmpeg"), {"-v", "error", "-y", "-f", "lavfi", "-i", "sine=f=220:r=8000:d=3600", "-c:a", "pcm_s16le", path});
    if (!p.waitForFinished(600000) || p.exitCode() != 0)
        qFatal("ffmpeg could not make the hour of sound");
    QuorlDocument doc;
    doc.duration = 3600;
    Soundtrack track;
    track.path = path;
    track.name = QStringLiteral("Hour");
    track.sourceDuration = 3600;
    track.fadeIn = 2;
    track.fadeOut = 2;
    for (auto _ : state) {
        const size_t before = bench::residentBytes();
        size_t peak = before;
        const std::unique_ptr<ExportSoundMix::Stream> mix = ExportSoundMix::open({}, track, doc);
        std::vector<float> left(1024), right(1024);
        for (qint64 at = 0; at < mix->length(); at += 1024) {
            mix->read(left.data(), right.data(), 1024);
            if (at % (1024 * 256) == 0)
                peak = std::max(peak, bench::residentBytes());
        }
        const double whole = double(mix->length()) * 2 * sizeof(float) / 1e6;
        state.counters["peak_added_MB"] = double(peak - before) / 1e6;
        state.counters["whole_mix_MB"] = whole;
        std::fprintf(stderr, "an hour's mix streamed: %.1f MB added at the peak (the whole mix would be %.0f MB)\n",
                     double(peak - before) / 1e6, whole);
    }
}

// The exporter (rendering included) against the ffmpeg program encoding the same frames from
// PNG files with the same codec settings; ratio = ours ÷ ffmpeg in seconds, below 1 is faster.
void BM_ExportVsFfmpegFromPng(benchmark::State &state)
{
    const ExportCodec codec = allExportCodecs()[state.range(0)];
    state.SetLabel(exportCodecRawValue(codec).toStdString());
    const QuorlDocument doc = DemoScene::make();
    const VideoExporter::Geometry g = VideoExporter::geometry(doc, 1);
    static QTemporaryDir pngs;
    static const bool written = [&] {
        VideoFrameProvider frames(true);
        for (qint64 i = 0; i < g.frameCount; ++i)
            renderDemoFrame(doc, i, frames).save(pngs.filePath(QStringLiteral("%1.png").arg(i, 5, 10, QLatin1Char('0'))));
        return true;
    }();
    (void)written;
    QTemporaryDir dir;
    const QString ours = dir.filePath(QStringLiteral("ours.") + exportCodecExtension(codec));
    const QString theirs = dir.filePath(QStringLiteral("theirs.") + exportCodecExtension(codec));
    // Same settings as the exporter: BT.709 studio range from full-range RGB, bicubic with
    // accurate rounding, colour tags on the stream, x264/x265 at their defaults, ProRes 422.
    const QString scale = QStringLiteral("scale=out_color_matrix=bt709:out_range=tv:flags=bicubic+accurate_rnd+full_chroma_inp");
    QStringList args{"-v", "error", "-y", "-framerate", QString::number(doc.fps), "-i", pngs.filePath(QStringLiteral("%05d.png")), "-threads", "0"};
    switch (codec) {
    case ExportCodec::h264:
        args << "-vf" << scale + QStringLiteral(",format=yuv420p") << "-c:v" << "libx264";
        break;
    case ExportCodec::hevc:
        args << "-vf" << scale + QStringLiteral(",format=yuv420p") << "-c:v" << "libx265" << "-x265-params" << "log-level=error" << "-tag:v" << "hvc1";
        break;
    default:
        args << "-vf" << scale + QStringLiteral(",format=yuv422p10le") << "-c:v" << "prores_ks" << "-profile:v" << "standard" << "-vendor" << "apl0";
        break;
    }
    args << "-color_primaries" << "bt709" << "-color_trc" << "bt709" << "-colorspace" << "bt709" << "-color_range" << "tv" << theirs;
    const std::string what = "export vs ffmpeg from PNG, " + exportCodecRawValue(codec).toStdString();
    bench::compareWithPeer(state, what.c_str(), 3, 1, [&] { VideoExporter::exportMovie(doc, ours, codec, 1); },
                           [&] {
                               QProcess p;
                               p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
                               p.start(QStringLiteral("ffmpeg"), args);
                               p.waitForFinished(-1);
                           });
    state.counters["frames"] = double(g.frameCount);
}

BENCHMARK(BM_RenderDemoFrames)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_ExportMixOfAnHour)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_ExportDemo)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_ExportVsFfmpegFromPng)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

int writeRgba(const char *path)
{
    const QuorlDocument doc = DemoScene::make();
    const VideoExporter::Geometry g = VideoExporter::geometry(doc, 1);
    VideoFrameProvider frames(true);
    QFile file(QString::fromLocal8Bit(path));
    if (!file.open(QIODevice::WriteOnly))
        return 1;
    for (qint64 i = 0; i < g.frameCount; ++i) {
        const QImage image = renderDemoFrame(doc, i, frames);
        for (int y = 0; y < image.height(); ++y)
            file.write(reinterpret_cast<const char *>(image.constScanLine(y)), qint64(image.width()) * 4);
    }
    // The geometry and rate the script hands to ffmpeg.
    std::printf("%d %d %g %lld\n", g.width, g.height, doc.fps, static_cast<long long>(g.frameCount));
    return 0;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--write-rgba") == 0) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        QGuiApplication app(argc, argv);
        return writeRgba(argv[2]);
    }
    return quorl::bench::runBenchmarks(argc, argv);
}
