// Costs of the layers panel on a generated 10,000-layer document with every group open, so
// that every layer is a row.
//
// PanelRefresh/<edit>: one edit of the document, then the panel brought up to date as the
// event loop would do it (rows diffed and updated in place, strip and header) and the list's
// visible rows painted. Edits: `hide` toggles one layer's eye in the middle of the list,
// `move` sends a top layer to the bottom, `select` changes the selection.
// RowsAlone: reading the display rows from the document, which every refresh does first.
// EditAlone: the `hide` edit without a panel; PaintAlone: painting the visible rows without
// an edit. The panel's own share of a refresh is what the first ones add to these.
//
// Land/<layers>: a page of that many top-level strokes lands on an empty document (as an
// imported PDF opens): the turn that brings the panel up to date and paints it, the longest the
// panel holds the window (and every agent call) for it. LandThenSelect/<layers>: the turn of the
// first selection made right after, before any later turn has run.

#include "bench_support.h"

#include "editor/editor_model.h"
#include "panels/layers/layer_list_model.h"
#include "panels/layers/layer_list_view.h"
#include "panels/layers/layers_panel.h"

#include <QApplication>
#include <QImage>
#include <QPainter>

using namespace quorl;
using namespace quorl::bench;

namespace {

constexpr int layerCount = 10000;

QSet<QUuid> groups(const QuorlDocument &doc)
{
    QSet<QUuid> out;
    for (const Layer &l : doc.allLayers())
        if (l->kind == LayerKind::group)
            out.insert(l->id);
    return out;
}

enum class Edit { hide, move, select };

// The panel at a sidebar's size, brought up to date once, and its list painted as the window would.
struct ShownPanel {
    explicit ShownPanel(EditorModel *model) : panel(model)
    {
        panel.resize(280, 420);
        panel.show();
        panel.refresh();
        target = QImage(panel.list()->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    }
    void paint()
    {
        QPainter p(&target);
        panel.list()->viewport()->render(&p);
    }
    LayersPanel panel;
    QImage target;
};

void panelRefresh(benchmark::State &state, Edit edit)
{
    EditorModel model;
    model.setDocument(generated(layerCount));
    model.setExpandedLayers(groups(model.document()));
    ShownPanel shown(&model);
    LayersPanel &panel = shown.panel;
    const QList<Layer> &top = model.document().layers();
    const QUuid middle = top[top.size() / 2]->id;
    int i = 0;
    for (auto _ : state) {
        switch (edit) {
        case Edit::hide:
            model.updateLayer(middle, std::nullopt, true, [](Layer &l) { l->visible = !l->visible; });
            break;
        case Edit::move:
            model.moveLayer(model.document().layers().last()->id, std::nullopt);
            break;
        case Edit::select:
            model.select(model.document().layers()[i % 500]->id, false);
            break;
        }
        panel.refresh();
        shown.paint();
        ++i;
    }
    state.counters["rows"] = panel.rows()->rowCount();
}

void rowsAlone(benchmark::State &state)
{
    const QuorlDocument doc = generated(layerCount);
    const QSet<QUuid> open = groups(doc);
    for (auto _ : state) {
        QList<DisplayRow> rows = doc.displayRows(open);
        benchmark::DoNotOptimize(rows);
    }
    state.counters["rows"] = double(doc.displayRows(open).size());
}

void editAlone(benchmark::State &state)
{
    EditorModel model;
    model.setDocument(generated(layerCount));
    const QList<Layer> &top = model.document().layers();
    const QUuid middle = top[top.size() / 2]->id;
    for (auto _ : state)
        model.updateLayer(middle, std::nullopt, true, [](Layer &l) { l->visible = !l->visible; });
}

void paintAlone(benchmark::State &state)
{
    EditorModel model;
    model.setDocument(generated(layerCount));
    model.setExpandedLayers(groups(model.document()));
    ShownPanel shown(&model);
    for (auto _ : state)
        shown.paint();
}

// The landing turn, and with `select` the first selection's turn after it.
void land(benchmark::State &state, bool select)
{
    const QuorlDocument page = strokes(int(state.range(0)));
    const QuorlDocument empty;
    EditorModel model;
    model.setDocument(empty);
    ShownPanel shown(&model);
    LayersPanel &panel = shown.panel;
    const QUuid middle = page.layers()[page.layers().size() / 2]->id;
    for (auto _ : state) {
        state.PauseTiming();
        model.setDocument(empty);
        panel.refresh();
        model.setDocument(page);
        if (select) {
            panel.refresh();
            state.ResumeTiming();
            model.select(middle, false);
        } else {
            state.ResumeTiming();
        }
        panel.refresh();
        shown.paint();
    }
    state.counters["rows"] = panel.rows()->rowCount();
}

}  // namespace

BENCHMARK_CAPTURE(land, land, false)->Arg(10000)->Arg(100000)->Arg(400000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(land, thenSelect, true)->Arg(10000)->Arg(100000)->Arg(400000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(panelRefresh, hide, Edit::hide)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(panelRefresh, move, Edit::move)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(panelRefresh, select, Edit::select)->Unit(benchmark::kMillisecond);
BENCHMARK(rowsAlone)->Unit(benchmark::kMillisecond);
BENCHMARK(editAlone)->Unit(benchmark::kMillisecond);
BENCHMARK(paintAlone)->Unit(benchmark::kMillisecond);

QUORL_WIDGET_BENCHMARK_MAIN()
