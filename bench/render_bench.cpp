// Frame costs of the scene renderer: a generated 1,000-layer document with effects, and the
// demo poster at scale 1 and 2. Each reports the time per frame and the peak memory one render
// adds (the resident peak, reset before the render, less the resident size before it). Times
// are per frame.

#include "bench_support.h"
#include "editor/demo_scene.h"
#include "render/render_internal.h"
#include "render/renderer.h"

#include <benchmark/benchmark.h>

#include <QFile>
#include <QFontMetricsF>

#include <functional>

using namespace quorl;
using namespace quorl::bench;

namespace {

// Resident and peak resident size in bytes, from /proc/self/status.
std::pair<double, double> residentAndPeak()
{
    QFile f(QStringLiteral("/proc/self/status"));
    double rss = 0, hwm = 0;
    if (f.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : f.readAll().split('\n')) {
            const QList<QByteArray> parts = line.simplified().split(' ');
            if (parts.size() >= 2 && parts[0] == "VmRSS:")
                rss = parts[1].toDouble() * 1024;
            else if (parts.size() >= 2 && parts[0] == "VmHWM:")
                hwm = parts[1].toDouble() * 1024;
        }
    }
    return {rss, hwm};
}

// Writing 5 to clear_refs resets the peak to the current resident size.
void resetPeak()
{
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    if (f.open(QIODevice::WriteOnly))
        f.write("5");
}

double peakOfOneRender(const QuorlDocument &doc, double t, double scale)
{
    // Give freed memory back first, so that what the render allocates shows in the peak.
    malloc_trim(0);
    resetPeak();
    const double before = residentAndPeak().first;
    std::optional<QImage> image = Renderer::renderFrame(doc, t, nullptr, scale);
    const double peak = residentAndPeak().second;
    benchmark::DoNotOptimize(image);
    return peak - before;
}

void renderBench(benchmark::State &state, const QuorlDocument &doc, double t, double scale)
{
    // Warm the font and glyph caches once, as every frame after the first finds them.
    Renderer::renderFrame(doc, t, nullptr, scale);
    for (auto _ : state) {
        std::optional<QImage> image = Renderer::renderFrame(doc, t, nullptr, scale);
        benchmark::DoNotOptimize(image);
    }
    state.counters["peak_MB"] = peakOfOneRender(doc, t, scale) / (1024.0 * 1024.0);
}

QuorlDocument withoutEffects(QuorlDocument doc)
{
    std::function<void(QList<Layer> &)> strip = [&](QList<Layer> &layers) {
        for (Layer &l : layers) {
            if (!l->effects.isEmpty())
                l->effects.clear();
            if (!l->children.isEmpty())
                strip(l->children);
        }
    };
    strip(doc.layers());
    return doc;
}

void BM_RenderGenerated(benchmark::State &state)
{
    // At 2 s every layer is in and fully faded in; every tenth shape has a drop shadow.
    renderBench(state, generated(int(state.range(0))), 2.0, 1.0);
}
BENCHMARK(BM_RenderGenerated)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RenderGeneratedWithoutEffects(benchmark::State &state)
{
    // The same scene with its effects switched off: the renderer's own share of the frame.
    renderBench(state, withoutEffects(generated(int(state.range(0)))), 2.0, 1.0);
}
BENCHMARK(BM_RenderGeneratedWithoutEffects)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The peer: a plain QPainter program drawing the same shapes and text with Qt's own calls,
// laying out its text on every frame as such a program does.
void drawPlain(QPainter &p, const QList<Layer> &layers, double t)
{
    for (const Layer &l : layers) {
        p.save();
        p.setTransform(l->transform.at(t), true);
        p.setOpacity(p.opacity() * l->opacity.value(t));
        if (l->kind == LayerKind::group) {
            drawPlain(p, l->children, t);
        } else if (l->shape) {
            const ShapeContent &s = *l->shape;
            const QPainterPath path = shapePath(s, t);
            p.fillPath(path, s.fill.value(t).toColor());
            if (s.strokeEnabled)
                p.strokePath(path, QPen(s.stroke.value(t).toColor(), s.strokeWidth.value(t)));
        } else if (l->text) {
            const TextContent &text = *l->text;
            QFont font(QStringLiteral("Nimbus Sans"));
            font.setBold(true);
            font.setHintingPreference(QFont::PreferNoHinting);
            font.setPixelSize(int(text.fontSize.value(t)));
            p.setFont(font);
            p.setPen(text.color.value(t).toColor());
            const QFontMetricsF metrics(font);
            const QStringList lines = text.string.split(u'\n');
            const double pitch = text.lineHeight * font.pixelSize();
            double width = 0;
            for (const QString &line : lines)
                width = std::max(width, metrics.horizontalAdvance(line));
            const double height = metrics.ascent() + metrics.descent() + pitch * double(lines.size() - 1);
            for (qsizetype i = 0; i < lines.size(); ++i)
                p.drawText(QPointF(-width / 2, double(i) * pitch - height / 2 + metrics.ascent()), lines[i]);
        }
        p.restore();
    }
}

void BM_RenderAgainstQPainter(benchmark::State &state)
{
    // The generated scene without effects (the peer has none) into one reused bitmap each.
    const QuorlDocument doc = withoutEffects(generated(int(state.range(0))));
    const double t = 2.0;
    QImage ours(int(doc.width), int(doc.height), QImage::Format_RGBA8888_Premultiplied);
    QImage peer(ours.size(), ours.format());
    const auto frame = [&](QImage &image, const std::function<void(QPainter &)> &draw) {
        image.fill(Qt::white);
        QPainter p(&image);
        p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform | QPainter::TextAntialiasing);
        draw(p);
    };
    RenderOptions options;
    options.time = t;
    compareWithPeer(
        state, "render vs QPainter", 7, 5,
        [&] { frame(ours, [&](QPainter &p) { Renderer::render(doc, p, options); }); },
        [&] { frame(peer, [&](QPainter &p) { drawPlain(p, doc.layers(), t); }); });
}
BENCHMARK(BM_RenderAgainstQPainter)->Arg(1000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RenderDemoPoster(benchmark::State &state)
{
    // At 3 s the poster has built up completely.
    renderBench(state, DemoScene::make(), 3.0, double(state.range(0)));
}
BENCHMARK(BM_RenderDemoPoster)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

// A letter page of short lines, each a layer of its own colour (as an imported page of
// distinct strokes makes), drawn whole (argument 1) and in as many bands as pay (0).
QuorlDocument manyStrokes(int count)
{
    QuorlDocument doc;
    doc.width = 612;
    doc.height = 792;
    QList<Layer> &layers = doc.layers();
    layers.reserve(count);
    for (int i = 0; i < count; ++i) {
        const double x = (i * 37) % 6121 / 10.0, y = (i * 53) % 7919 / 10.0;
        Layer l(LayerKind::shape, QStringLiteral("Line"));
        ShapeContent s;
        s.type = ShapeType::path;
        s.subpaths = {Subpath{{PathNode::corner({x, y}), PathNode::corner({x + 13.7, y + 29.1})}, false}};
        s.fillType = PaintType::none;
        s.strokeEnabled = true;
        s.stroke = RGBA(i % 97 / 96.0, i / 97 % 89 / 88.0, i / 8633 % 89 / 88.0, 1);
        s.strokeWidth = 1;
        l->shape = s;
        l->outTime = 10;
        layers.append(l);
    }
    return doc;
}

void BM_RenderManyStrokes(benchmark::State &state)
{
    const QuorlDocument doc = manyStrokes(100000);
    const int bands = int(state.range(0));
    for (auto _ : state) {
        std::optional<QImage> image = Renderer::renderFrameInBands(doc, 0, nullptr, 1, bands);
        benchmark::DoNotOptimize(image);
    }
}
BENCHMARK(BM_RenderManyStrokes)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

QUORL_BENCHMARK_MAIN()
