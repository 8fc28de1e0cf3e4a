// Dragging a large selection: one step of a move drag of 1,000 selected layers, each step
// recomputing every layer from its snapshot and replacing it in the document; by the apply the
// inspector and align use, and as the canvas's drag steps it, carried across agents' edits.

#include "bench_support.h"
#include "editor/editor_model.h"
#include "editor/vector/selection_drive.h"

#include <benchmark/benchmark.h>

using namespace quorl;
using namespace quorl::bench;

namespace {

// A model with `count` top-level layers selected.
void selectGenerated(EditorModel &model, int count)
{
    // Enough generated layers that `count` of them lie at the top level (a tenth are groups).
    model.setDocument(generated(count * 3 / 2 + 10));
    QList<QUuid> ids;
    for (const Layer &l : model.document().layers())
        if (ids.size() < count)
            ids.append(l->id);
    model.select(ids, false);
}

void BM_MoveSelectionOneStep(benchmark::State &state)
{
    EditorModel model;
    selectGenerated(model, int(state.range(0)));
    const QList<EditorModel::Snapshot> snapshots = model.snapshots();
    double x = 0;
    for (auto _ : state) {
        x += 1;  // a new place each step, as the pointer moves
        model.applyMove(snapshots, QPointF(x, x * 0.5));
    }
    state.counters["layers_moved"] = double(snapshots.size());
}

// The same as the canvas drags it: a step of the gesture open in the model, which first makes
// sure its layers are still there.
void BM_MoveGestureOneStep(benchmark::State &state)
{
    EditorModel model;
    selectGenerated(model, int(state.range(0)));
    auto drive = std::make_shared<SelectionDrive>(model, model.snapshots());
    model.beginGesture(drive);
    double x = 0;
    for (auto _ : state) {
        x += 1;
        drive->move(QPointF(x, x * 0.5));
        model.stepGesture(drive.get());
    }
    model.endGesture(drive.get());
    state.counters["layers_moved"] = double(model.selection().size());
}

}  // namespace

// 1,000 top-level layers selected (shapes, texts and groups of five; a group moves as one
// layer with its children).
BENCHMARK(BM_MoveSelectionOneStep)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MoveGestureOneStep)->Arg(1000)->Unit(benchmark::kMillisecond);

QUORL_BENCHMARK_MAIN()
