// What an agent's tool call costs the main thread while a person holds a drag, beside the same
// call with the button up: update_layer (the opacity of a layer under the dragged one) and
// get_layer (that layer's view), through the tool entry as the agent server calls it, in the
// 1,000-layer document with a page of type placed over the dragged layer. Each iteration is the
// call and the event loop's next turn, where a call made during a drag has it held again.
//
//   drag: 0 none, 1 held still (moved once, before the calls), 2 moved a step before each call
//
// Only the model and the agent's side: what the window draws of it is bench/outside_window.py's
// `calls` measure.

#include "bench_support.h"

#include "agent/agent_tools.h"
#include "editor/editor_model.h"
#include "editor/vector/selection_drive.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QJsonObject>

using namespace quorl;

namespace {

QString text(const QUuid &id) { return id.toString(QUuid::WithoutBraces).toUpper(); }

void agentCall(benchmark::State &state, const QString &tool)
{
    EditorModel model;
    model.setDocument(bench::underText());
    model.setShowStart(false);
    AgentTools::setModel(&model);
    const QList<Layer> &layers = model.document().layers();
    const auto under = std::find_if(layers.cbegin(), layers.cend(), [](const Layer &l) { return l->name == QStringLiteral("Under the page"); });
    const QUuid dragged = (*under)->id;
    const QUuid other = layers[1]->id;
    model.select(dragged, false);
    const int drag = int(state.range(0));
    std::shared_ptr<SelectionDrive> drive;
    if (drag != 0) {
        drive = std::make_shared<SelectionDrive>(model, model.snapshots());
        model.beginGesture(drive);
        drive->move(QPointF(30, 20));
        model.stepGesture(drive.get());
    }
    const bool edits = tool == QStringLiteral("update_layer");
    int i = 0;
    for (auto _ : state) {
        if (drag == 2) {
            drive->move(QPointF(30 + i % 2, 20));
            model.stepGesture(drive.get());
        }
        QJsonObject args{{QStringLiteral("id"), text(other)}};
        if (edits)
            args.insert(QStringLiteral("opacity"), 0.5 + 0.1 * (i % 2));
        const QJsonObject reply = QCoro::waitFor(AgentTools::call(tool, args));
        benchmark::DoNotOptimize(reply);
        QCoreApplication::processEvents();
        ++i;
    }
    if (drive)
        model.endGesture(drive.get());
    AgentTools::setModel(nullptr);
}

void updateLayer(benchmark::State &state) { agentCall(state, QStringLiteral("update_layer")); }
void getLayer(benchmark::State &state) { agentCall(state, QStringLiteral("get_layer")); }

}  // namespace

BENCHMARK(updateLayer)->Name("UpdateLayer")->ArgName("drag")->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);
BENCHMARK(getLayer)->Name("GetLayer")->ArgName("drag")->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

int main(int argc, char **argv) { return bench::runBenchmarks(argc, argv); }
