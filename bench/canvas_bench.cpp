// Costs of the editing canvas.
//
// CanvasDragEvent: one drag event moving a layer of a generated 1,000-layer document on a
// 1080 × 1350 artboard at the zoom that fits it into a 1100 × 900 canvas: the move itself and
// the repaint of what it changed; beside a full frame of the same canvas (the whole artboard
// rendered again and shown), ratio printed.
// CanvasGroupDragEvent: the same for a group of 200 shapes on top of an 800-layer document.
// CanvasDragUnderTextEvent: the same layer of the 1,000-layer document (a third of its layers
// text) dragged under a page of a manual placed over it, as placing a PDF page makes it: a group
// of 286 short lines of type.
// first_event_ms: the first movement of a drag, once pressed (a median of five drags);
// first_fresh_ms: that of the first drag, pressed at once after the layer was selected.
// rendered_px, pictured_px: what a timed event drew of the artboard, device pixels on average:
// rendered, and laid from the pictures kept around the dragged layers (many layers that only move
// are drawn once and then moved as one picture, so the group's events render nothing).
// RendererFrame: the renderer alone drawing the same frame into a bitmap of the same size; the
// canvas's full frame should stay within 1.2 times this.
//
// PlacedOutlines/<nodes>: a page of text set as outlines (ten paths of glyph-like closed
// subpaths, <nodes> nodes in all) added to a 1000-layer document shown at fit zoom: main_ms is
// what the paint that shows it holds the main thread, shown_ms the time until the page's picture
// is on the canvas.
//
// CanvasZoomStep: Ctrl+wheel notches over page 1 of xfig-doc's reference manual placed at 1000
// units wide on a poster: the notch and the frame it paints at once (first_frame_ms: a frame within
// 16 ms is the goal), and until the page shows sharp (sharp_ms); full_frame_ms: the whole view
// rendered anew on this thread, what each notch cost when it waited for that.
//
// BrushDab/<side>: brush dabs on a <side> × <side> pixel layer at fit zoom, each event five dabs
// long, with the preview and the repaint of what they touched; the time per dab must not grow
// with the layer's size.
//
//   canvas_bench --write-document generated|crowded|undertext|manual|keyed FILE   writes the
//   1,000-layer document, the one with the crowd, the one with the page of type (its dragged layer
//   named "Under the page"), the placed manual page (named "xfig_ref_en") or the 1,000 layers under
//   a shape "Top" keyed at 0 and 2 s, as a .quorl file and exits (bench/outside_window.py opens
//   them in the window)

#include "bench_support.h"

#include "canvas/canvas_controller.h"
#include "canvas/canvas_painter.h"
#include "model/media_error.h"
#include "pdf/pdf_import.h"
#include "render/renderer.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QPainter>
#include <QSaveFile>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

using namespace quorl;
using namespace quorl::bench;

namespace {

const QSizeF viewSize(1100, 900);

// Paints `area` of the canvas onto the image. A painter that cannot begin (another is active on
// the image) draws nothing, and the time would leave out the drawing: that ends the run.
void paintOn(QImage &target, CanvasPainter &painter, const QRegion &area)
{
    QPainter p(&target);
    if (!p.isActive()) {
        std::fprintf(stderr, "canvas_bench: the painter could not begin on the target\n");
        std::abort();
    }
    painter.paint(p, area);
}

// The top-level shape nearest the middle of the layer list.
void dragEvents(benchmark::State &state, const QuorlDocument &doc, const QUuid &id)
{
    EditorModel model;
    model.setDocument(doc);
    CanvasController canvas(&model);
    canvas.setViewSize(viewSize);
    CanvasPainter painter(canvas);
    QImage target(viewSize.toSize(), QImage::Format_RGBA8888_Premultiplied);
    const QRect all(QPoint(0, 0), viewSize.toSize());

    model.select(id, false);
    const QPointF start = canvas.view().toView(model.document().layer(id)->data().transform.position.base);
    paintOn(target, painter, all);  // fonts, glyphs and the first picture
    int i = 0;
    // What the events drew: rendered, and laid from the pictures kept around the dragged layers.
    qint64 rendered = 0, pictured = 0, events = 0;
    // A new place every event, far enough to be a drag; the widget repaints what changed.
    const auto dragEvent = [&] {
        const QPointF to = start + QPointF(10 + (i % 20), 5 + (i % 7));
        ++i;
        canvas.move(canvas.pointer(to));
        paintOn(target, painter, painter.changedArea());
        rendered += painter.lastRenderedPixels();
        pictured += painter.lastPicturedPixels();
        ++events;
    };
    // The same scene drawn whole, by a canvas of the same size without the gesture.
    CanvasController still(&model);
    still.setViewSize(viewSize);
    CanvasPainter whole(still);
    const auto fullFrame = [&] {
        whole.invalidate();
        paintOn(target, whole, all);
    };
    // Pressed (the widget's refresh looks at the press) and its first movement taken before the
    // rounds; that movement is timed on its own.
    std::vector<double> firstSteps;
    const auto press = [&] {
        canvas.press(canvas.pointer(start));
        paintOn(target, painter, painter.changedArea());
        firstSteps.push_back(secondsOf(dragEvent));
    };
    press();
    rendered = pictured = events = 0;
    compareWithPeer(state, "drag event vs full frame", 7, 10, dragEvent, fullFrame);
    // An event that drew nothing was not the work named: the run stops rather than time it.
    if (rendered + pictured == 0) {
        std::fprintf(stderr, "canvas_bench: the drag events drew nothing\n");
        std::abort();
    }
    state.counters["rendered_px"] = double(rendered) / double(events);
    state.counters["pictured_px"] = double(pictured) / double(events);
    canvas.release(canvas.pointer(start));
    // A few more presses for the first movement.
    for (int round = 0; round < 4; ++round) {
        model.undo();
        paintOn(target, painter, painter.changedArea());
        press();
        canvas.release(canvas.pointer(start));
    }
    state.counters["first_event_ms"] = median(firstSteps) * 1e3;
    state.counters["first_fresh_ms"] = firstSteps.front() * 1e3;
}

void canvasDragEvent(benchmark::State &state)
{
    const QuorlDocument doc = generated(1000);
    dragEvents(state, doc, middleShape(doc));
}

void canvasDragUnderTextEvent(benchmark::State &state)
{
    const QuorlDocument doc = underText();
    const auto under = std::find_if(doc.layers().cbegin(), doc.layers().cend(),
                                    [](const Layer &l) { return l->name == QStringLiteral("Under the page"); });
    dragEvents(state, doc, (*under)->id);
}

void canvasGroupDragEvent(benchmark::State &state)
{
    const QuorlDocument doc = crowded();
    const QUuid crowd = doc.layers().constLast()->id;
    dragEvents(state, doc, crowd);
}


void rendererFrame(benchmark::State &state)
{
    const QuorlDocument doc = generated(1000);
    const ViewTransform view = ViewTransform::fitted(viewSize, doc.width, doc.height);
    QImage target(viewSize.toSize(), QImage::Format_RGBA8888_Premultiplied);
    RenderOptions options;
    for (auto _ : state) {
        QPainter p(&target);
        p.setTransform(view.matrix());
        p.setClipRect(QRectF(0, 0, doc.width, doc.height));
        Renderer::render(doc, p, options);
    }
}

// Ten lines of glyph-like outlines, `nodes` nodes in all, as a page placed in the middle.
Layer outlinesPage(int nodes)
{
    QList<Layer> lines;
    for (int line = 0; line < 10; ++line) {
        Layer l(LayerKind::shape, QStringLiteral("Text %1").arg(line + 1));
        l->shape = ShapeContent();
        l->shape->type = ShapeType::path;
        l->shape->fill = RGBA(0, 0, 0, 1);
        for (int glyph = 0; glyph < nodes / 40; ++glyph) {
            const double x = -400 + glyph % 200 * 4, y = line * 40 + glyph / 200 * 8;
            Subpath s;
            s.nodes = {PathNode::corner({x, y}), PathNode::corner({x + 3, y}), PathNode::corner({x + 1.5, y + 6}),
                       PathNode::corner({x, y + 3})};
            s.closed = true;
            l->shape->subpaths.append(s);
        }
        l->transform.position.base = QPointF(0, 0);
        l->outTime = 10;
        lines.append(l);
    }
    Layer page(LayerKind::group, QStringLiteral("Page"));
    page->children = lines;
    page->transform.position.base = QPointF(540, 500);
    page->outTime = 10;
    return page;
}

void placedOutlines(benchmark::State &state)
{
    std::vector<double> held, shown;
    for (auto _ : state) {
        EditorModel model;
        model.setDocument(generated(1000));
        CanvasController canvas(&model);
        canvas.setViewSize(viewSize);
        CanvasPainter painter(canvas);
        QImage target(viewSize.toSize(), QImage::Format_RGBA8888_Premultiplied);
        paintOn(target, painter, QRect(QPoint(0, 0), viewSize.toSize()));
        model.addLayer(outlinesPage(int(state.range(0))));
        bool ready = false;
        painter.setPictureReady([&] { ready = true; });
        const auto start = std::chrono::steady_clock::now();
        held.push_back(secondsOf([&] { paintOn(target, painter, painter.changedArea()); }));
        while (painter.rendering() && !ready)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        shown.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    state.counters["main_ms"] = median(held) * 1e3;
    state.counters["shown_ms"] = median(shown) * 1e3;
}

// Page 1 of xfig-doc's reference manual placed at 1000 units wide in the middle of a new poster,
// as the agent's place_media with a width places it.
const char manualPath[] = "/usr/share/doc/xfig/xfig_ref_en.pdf";

QuorlDocument placedManual()
{
    EditorModel model;
    const PDFImport::Page page = PDFImport::importPage(QString::fromLatin1(manualPath), 1, model.document().duration, quint64(1) << 30, 0, nullptr);
    Layer group = PDFImport::group(QStringLiteral("xfig_ref_en"), page.layers, false, model.document().duration);
    const std::optional<QRectF> own = group.localBounds(0);
    const double scale = own && own->width() > 0 ? 1000 / own->width() : 1;
    group->transform.scale.edit().base = QSizeF(scale, scale);
    group->transform.position.base = model.document().center() - scale * (own ? own->center() : QPointF());
    model.addLayer(group);
    return model.document();
}

// Ctrl+wheel notches over the middle of the placed page, sixteen in from the fit and sixteen out
// again, each as the widget shows it: the frame the notch paints at once (first_frame_ms, on this
// thread), and the time until the canvas shows the page sharp at the new zoom (sharp_ms), whether
// the paint rendered it or a worker did. frames_per_step: the paints a step took until sharp; the
// peer is a paint of the whole view rendered anew on this thread at those zooms (full_frame_ms),
// what a step cost when it waited for that.
void canvasZoomStep(benchmark::State &state)
{
    QuorlDocument doc;
    try {
        doc = placedManual();
    } catch (const MediaError &e) {
        state.SkipWithError(qPrintable(e.message()));
        return;
    }
    EditorModel model;
    model.setDocument(doc);
    CanvasController canvas(&model);
    canvas.setViewSize(viewSize);
    CanvasPainter painter(canvas);
    bool ready = false;
    painter.setPictureReady([&] { ready = true; });
    // As the window's backing store has it.
    QImage target(viewSize.toSize(), QImage::Format_ARGB32_Premultiplied);
    const QRect all(QPoint(0, 0), viewSize.toSize());
    // The step (`step`, none: no more than what is owed) and the paints of what is owed until the
    // view shows no stale pixel: the time to the first paint's end, and until the last one's.
    const auto untilSharp = [&](const std::function<void()> &step, std::vector<double> *first, std::vector<double> *sharp,
                                std::vector<double> *frames) {
        const auto start = std::chrono::steady_clock::now();
        if (step)
            step();
        int paints = 0;
        for (;;) {
            paintOn(target, painter, painter.changedArea());
            if (paints++ == 0 && first)
                first->push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
            if (!painter.rendering())
                break;
            ready = false;
            while (!ready)
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        }
        if (sharp)
            sharp->push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        if (frames)
            frames->push_back(paints);
    };
    paintOn(target, painter, all);
    untilSharp({}, nullptr, nullptr, nullptr);
    const QPointF over = canvas.view().toView(doc.center());
    const int notches = 16;  // in from the fit (to about 2.8 times the fit's zoom), then out again
    std::vector<double> first, sharp, frames, full;
    for (auto _ : state) {
        for (int step = 0; step < 2 * notches; ++step) {
            const auto notch = [&] { canvas.scroll(over, QPointF(0, step < notches ? 1 : -1), false, Qt::ControlModifier); };
            untilSharp(notch, &first, &sharp, &frames);
        }
    }
    // The same views rendered whole on this thread, by a canvas that keeps no pictures.
    CanvasController still(&model);
    still.setViewSize(viewSize);
    for (int step = 0; step < notches; step += 2) {
        still.setView(canvas.view().zoomedAbout(canvas.view().zoom * std::exp(0.1 * step), over));
        CanvasPainter whole(still);
        full.push_back(secondsOf([&] { paintOn(target, whole, all); }));
        // A page this heavy goes to a worker: the time is until its picture is painted.
        if (whole.rendering()) {
            bool in = false;
            whole.setPictureReady([&] { in = true; });
            while (!in)
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
            full.back() += secondsOf([&] { paintOn(target, whole, all); });
        }
    }
    state.counters["first_frame_ms"] = median(first) * 1e3;
    state.counters["first_frame_max_ms"] = *std::max_element(first.begin(), first.end()) * 1e3;
    state.counters["sharp_ms"] = median(sharp) * 1e3;
    state.counters["frames_per_step"] = median(frames);
    state.counters["full_frame_ms"] = median(full) * 1e3;
    std::fprintf(stderr, "zoom step: first frame %.2f ms (max %.2f), sharp after %.2f ms, full frame %.2f ms\n", median(first) * 1e3,
                 *std::max_element(first.begin(), first.end()) * 1e3, median(sharp) * 1e3, median(full) * 1e3);
}

void brushDab(benchmark::State &state)
{
    const int side = int(state.range(0));
    EditorModel model;
    QuorlDocument doc;
    doc.width = side;
    doc.height = side;
    model.setDocument(doc);
    model.setTool(Tool::brush);
    model.setBrushSize(24);
    CanvasController canvas(&model);
    canvas.setViewSize(viewSize);
    CanvasPainter painter(canvas);
    QObject::connect(&canvas, &CanvasController::artboardChanged, [&](const QRectF &area) { painter.invalidate(area); });
    QImage target(viewSize.toSize(), QImage::Format_RGBA8888_Premultiplied);
    const QRect all(QPoint(0, 0), viewSize.toSize());

    // Five dabs an event: 12 pixels of radius, dabs every 1.8 pixels.
    const double step = 5 * 0.15 * 12;
    QPointF at(side * 0.25, side * 0.25);
    canvas.press(canvas.pointer(canvas.view().toView(at)));
    paintOn(target, painter, all);
    qint64 dabs = 0;
    const qint64 before = canvas.state().brush ? canvas.state().brush->dabCount() : 0;
    int i = 0;
    for (auto _ : state) {
        // Back and forth along a row inside the layer.
        at.rx() += (i++ / 100) % 2 ? -step : step;
        canvas.move(canvas.pointer(canvas.view().toView(at)));
        const QRectF area(canvas.view().toView(at) - QPointF(40, 40), QSizeF(80, 80));
        paintOn(target, painter, area.toAlignedRect());
    }
    if (canvas.state().brush)
        dabs = canvas.state().brush->dabCount() - before;
    canvas.release(canvas.pointer(canvas.view().toView(at)));
    state.counters["dabs_per_event"] = double(dabs) / std::max<double>(1, double(state.iterations()));
    state.counters["per_dab"] = benchmark::Counter(double(dabs), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

}  // namespace

BENCHMARK(canvasDragEvent)->Name("CanvasDragEvent")->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(canvasDragUnderTextEvent)->Name("CanvasDragUnderTextEvent")->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(canvasGroupDragEvent)->Name("CanvasGroupDragEvent")->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(rendererFrame)->Name("RendererFrame")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(placedOutlines)->Name("PlacedOutlines")->Arg(4000)->Arg(40000)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(canvasZoomStep)->Name("CanvasZoomStep")->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(brushDab)->Name("BrushDab")->Arg(512)->Arg(1024)->Arg(2048)->Arg(4096)->Unit(benchmark::kMicrosecond)->UseRealTime();

int main(int argc, char **argv)
{
    if (argc == 4 && std::strcmp(argv[1], "--write-document") == 0) {
        const QByteArray kind = argv[2];
        if (kind != "generated" && kind != "crowded" && kind != "undertext" && kind != "manual" && kind != "keyed")
            return 2;
        qputenv("QT_QPA_PLATFORM", "offscreen");
        QGuiApplication app(argc, argv);  // the page's type is measured with fonts
        QSaveFile file(QString::fromLocal8Bit(argv[3]));
        const QByteArray bytes = writeDocument(kind == "generated" ? generated(1000)
                                               : kind == "crowded" ? crowded()
                                               : kind == "manual"  ? placedManual()
                                               : kind == "keyed"   ? keyedTop()
                                                                   : underText());
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit() ? 0 : 1;
    }
    return runBenchmarks(argc, argv);
}
