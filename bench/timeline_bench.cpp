// Cost of the timeline while the document plays.
//
// TimelinePlayFrame: one frame of playback of a generated 100-layer animated document with the
// timeline shown (1320 × 236, one layer's parameter rows open): the playhead moves a frame and
// the window repaints what that dirtied (the playhead line's strips, the ruler's marker, the
// timecode, the values and diamonds that change).
// TimelineFullPaint: the whole timeline painted, for scale (what a resize or a new document costs).
// ArtboardRender: the renderer drawing the same frame of the artboard at full size. The timeline's
// frame should cost under a tenth of this.

#include "bench_support.h"

#include "editor/editor_model.h"
#include "panels/timeline/timeline_view.h"
#include "render/renderer.h"

#include <benchmark/benchmark.h>

#include <QApplication>

using namespace quorl;
using namespace quorl::bench;

namespace {

struct Playing {
    EditorModel model;
    TimelineView view{model};
    double t = 0;

    Playing()
    {
        model.setDocument(generated(100));
        model.setMode(WorkspaceMode::motion);
        model.select(model.document().layers()[1]->id, false);
        view.resize(1320, 236);
        view.show();
        view.flush();
        QApplication::processEvents();
    }
    // The next frame, wrapping at the end as a looping playback does.
    void step()
    {
        t += 1 / model.document().fps;
        if (t >= model.document().duration - 1 / model.document().fps)
            t = 0;
        model.setCurrentTime(t);
    }
};

void timelinePlayFrame(benchmark::State &state)
{
    Playing playing;
    for (auto _ : state) {
        playing.step();
        QApplication::processEvents();  // the repaint of what the move dirtied
    }
    state.SetItemsProcessed(state.iterations());
}

void timelineFullPaint(benchmark::State &state)
{
    Playing playing;
    QImage target(playing.view.size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        playing.step();
        playing.view.render(&target);
    }
}

void artboardRender(benchmark::State &state)
{
    const QuorlDocument doc = generated(100);
    double t = 0;
    for (auto _ : state) {
        t += 1 / doc.fps;
        if (t >= doc.duration)
            t = 0;
        benchmark::DoNotOptimize(Renderer::renderFrame(doc, t, nullptr, 1));
    }
}

}  // namespace

BENCHMARK(timelinePlayFrame)->Name("TimelinePlayFrame")->Unit(benchmark::kMicrosecond)->MinTime(2);
BENCHMARK(timelineFullPaint)->Name("TimelineFullPaint")->Unit(benchmark::kMicrosecond)->MinTime(2);
BENCHMARK(artboardRender)->Name("ArtboardRender")->Unit(benchmark::kMicrosecond)->MinTime(2);

QUORL_WIDGET_BENCHMARK_MAIN()
