// A boolean union of 100 overlapping circles, as the pathfinder command runs it.

#include "bench_support.h"
#include "editor/editor_model.h"

#include <cmath>

namespace {

// The circles are built once. Each iteration puts the document and selection back with the clock
// paused, so every union starts from the same 100 ellipses and only the pathfinder call is timed.
void BM_UniteHundredCircles(benchmark::State &state)
{
    using namespace quorl;
    EditorModel model;
    QList<Layer> layers;
    QList<QUuid> ids;
    for (int i = 0; i < 100; ++i) {
        Layer l(LayerKind::shape, QStringLiteral("Circle %1").arg(i));
        ShapeContent s;
        s.type = ShapeType::ellipse;
        s.setSize(QSizeF(120, 120));
        l->shape = s;
        l->outTime = 10;
        // A loose spiral: each circle overlaps its neighbours.
        const double a = i * 0.5;
        // Circle i lies 4 * i from (540, 675), so the last is 396 out. A turn takes about 12.6
        // circles and widens the radius by about 50, under the 120 diameter, so successive turns
        // overlap.
        l->transform.position = QPointF(540 + std::cos(a) * 4 * i, 675 + std::sin(a) * 4 * i);
        layers.append(l);
        ids.append(l->id);
    }
    QuorlDocument doc;
    doc.layers() = layers;
    for (auto _ : state) {
        state.PauseTiming();
        model.setDocument(doc);
        model.select(ids, false);
        state.ResumeTiming();
        model.pathfinder(PathfinderOp::unite);
    }
    // Counts the path elements of the first layer as the last iteration left it, which must have a
    // shape.
    state.counters["elements"] = double(Bezier::toPainterPath(model.document().layers().first()->shape->subpaths).elementCount());
}
BENCHMARK(BM_UniteHundredCircles)->Unit(benchmark::kMillisecond);

}  // namespace

QUORL_BENCHMARK_MAIN()
