// Frames per second of exporting the demo poster at its full size (1080 × 1350) in each codec,
// beside the rendering alone. `video_export_bench --write-rgba FILE` writes the same frames as
// raw RGBA (premultiplied, as the encoders receive them) for bench/compare_ffmpeg_export.sh.

#include "bench_support.h"
#include "editor/demo_scene.h"
#include "render/renderer.h"
#include "render/video_exporter.h"
#include "render/video_frame_provider.h"

#include <QFile>
#include <QPainter>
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

BENCHMARK(BM_RenderDemoFrames)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_ExportDemo)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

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
