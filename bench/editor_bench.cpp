// Undo costs: 200 checkpoints of a 10,000-layer document, each followed by a one-layer edit,
// as a long editing session fills the history.

#include "bench_support.h"
#include "editor/editor_model.h"

#include <benchmark/benchmark.h>

using namespace quorl;
using namespace quorl::bench;

namespace {

// Times a full history's worth of checkpoint and edit pairs on a fresh model per iteration, and
// reports the heap growth they leave behind as counters beside the time.
void BM_CheckpointsWithOneLayerEdits(benchmark::State &state)
{
    const int layers = int(state.range(0));
    const QuorlDocument start = generated(layers);
    const QList<QUuid> ids = [&] {
        QList<QUuid> out;
        for (const Layer &l : start.layers())
            out.append(l->id);
        return out;
    }();
    size_t retained = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto model = std::make_unique<EditorModel>();
        model->setDocument(start);
        // Taken after the document is set, so the growth measured later leaves out the cost of
        // loading it.
        const size_t before = heapInUse();
        state.ResumeTiming();
        for (int i = 0; i < EditorModel::undoLimit; ++i) {
            model->checkpoint();
            // Strides through the top-level ids and wraps at the end: steps 0, 1 and 2 pick
            // entries 0, 37 and 74 of a longer list.
            const QUuid id = ids[(i * 37) % ids.size()];
            model->mutateDocument([&](QuorlDocument &d) {
                d.update(id, [i](Layer &l) { l->transform.position.base = QPointF(i, i); });
            });
        }
        state.PauseTiming();
        // Must be read before the reset below, while the model still holds its history; each
        // iteration overwrites it, so the counters show the last one.
        retained = heapInUse() - before;
        model.reset();
        state.ResumeTiming();
    }
    state.counters["heap_bytes_retained"] = double(retained);
    state.counters["bytes_per_step"] = double(retained) / EditorModel::undoLimit;
}

}  // namespace

BENCHMARK(BM_CheckpointsWithOneLayerEdits)->Arg(10000)->Unit(benchmark::kMillisecond);

QUORL_BENCHMARK_MAIN()
