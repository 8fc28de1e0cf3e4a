// What `tools/call get_document` costs for a generated document of 1,000 to 100,000 layers (a mix
// of shapes, texts and groups, or an imported page of one-line strokes): from the parsed message to
// the bytes of the HTTP response, with and without keyframes, once the texts are laid out (the
// first call's time is a counter of its own). main_thread_ms is the part the main thread spends,
// up to where it hands the reply over; writing_ms the writing of the view that the server then does
// on a thread of its own. The network side is agent_server_bench's. BM_LayerCall times get_layer
// and update_layer on one layer of the strokes.
//
//   agent_views_bench --write-view FILE   writes the response body for 1,000 layers and exits
//   agent_views_bench --write-document generated|strokes COUNT FILE
//                                         writes that document of COUNT layers as a .quorl file
//                                         and exits (bench/outside_window.py opens it)

#include "bench_support.h"

#include "agent/agent_tools.h"
#include "agent/mcp_server.h"
#include "editor/editor_model.h"

#include <QCoro/QCoroTask>
#include <QFile>
#include <QJsonObject>
#include <QSaveFile>

#include <cstdlib>
#include <cstring>
#include <variant>

using namespace quorl;

namespace {

QJsonObject getDocument(bool keyframes)
{
    return QJsonObject{{QStringLiteral("jsonrpc"), QStringLiteral("2.0")},
                       {QStringLiteral("id"), 7},
                       {QStringLiteral("method"), QStringLiteral("tools/call")},
                       {QStringLiteral("params"),
                        QJsonObject{{QStringLiteral("name"), QStringLiteral("get_document")},
                                    {QStringLiteral("arguments"), QJsonObject{{QStringLiteral("include_keyframes"), keyframes}}}}}};
}

QByteArray dispatch(const QJsonObject &message)
{
    QCoro::Task<QByteArray> task = MCPServer::dispatch(message);
    return QCoro::waitFor(task);
}

// The documents: 0 the generated mix of shapes, texts and groups; 1 an imported page of
// one-line strokes.
QuorlDocument document(int64_t kind, int layers)
{
    return kind == 0 ? bench::generated(layers) : bench::strokes(layers);
}

void BM_GetDocument(benchmark::State &state)
{
    EditorModel model;
    const int layers = int(state.range(1));
    model.setDocument(document(state.range(0), layers));
    model.setShowStart(false);
    AgentTools::setModel(&model);
    const QJsonObject message = getDocument(state.range(2) != 0);
    // The first call lays out every text; later ones find it in the text cache.
    state.counters["first_call_ms"] = bench::secondsOf([&] { dispatch(message); }) * 1e3;
    qint64 bytes = 0;
    double onMain = 0, writing = 0;
    for (auto _ : state) {
        // The main thread's part ends where it hands the reply over; the server writes the rest
        // on a thread of its own.
        MCPServer::Answer answer;
        onMain += bench::secondsOf([&] {
            QCoro::Task<MCPServer::Answer> task = MCPServer::answer(message);
            answer = QCoro::waitFor(task);
        });
        QByteArray response;
        writing += bench::secondsOf([&] {
            response = std::holds_alternative<LaterJSONResponse>(answer) ? std::get<LaterJSONResponse>(answer).write()
                                                                          : std::get<QByteArray>(answer);
        });
        bytes = response.size();
        benchmark::DoNotOptimize(response.constData());
    }
    AgentTools::setModel(nullptr);
    state.counters["response_bytes"] = double(bytes);
    state.counters["main_thread_ms"] = benchmark::Counter(onMain * 1e3, benchmark::Counter::kAvgIterations);
    state.counters["writing_ms"] = benchmark::Counter(writing * 1e3, benchmark::Counter::kAvgIterations);
    state.counters["per_layer"] =
        benchmark::Counter(layers, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_GetDocument)
    ->ArgNames({"strokes", "layers", "keyframes"})
    ->Args({0, 1000, 0})
    ->Args({0, 1000, 1})
    ->Args({0, 10000, 0})
    ->Args({0, 100000, 0})
    ->Args({1, 1000, 0})
    ->Args({1, 10000, 0})
    ->Args({1, 100000, 0})
    ->Unit(benchmark::kMillisecond);

// get_layer and update_layer on the middle layer of an imported page of one-line strokes: what a
// call that reads or changes one layer costs as the document grows.
void BM_LayerCall(benchmark::State &state)
{
    EditorModel model;
    const int layers = int(state.range(1));
    model.setDocument(bench::strokes(layers));
    model.setShowStart(false);
    AgentTools::setModel(&model);
    const QString id = uuidText(model.document().layers().at(layers / 2)->id);
    const bool update = state.range(0) != 0;
    int i = 0;
    for (auto _ : state) {
        QJsonObject arguments{{QStringLiteral("id"), id}};
        if (update)
            arguments.insert(QStringLiteral("opacity"), 0.25 + (i++ % 2) * 0.5);
        const QJsonObject message{
            {QStringLiteral("jsonrpc"), QStringLiteral("2.0")},
            {QStringLiteral("id"), 7},
            {QStringLiteral("method"), QStringLiteral("tools/call")},
            {QStringLiteral("params"), QJsonObject{{QStringLiteral("name"), update ? QStringLiteral("update_layer")
                                                                                 : QStringLiteral("get_layer")},
                                                   {QStringLiteral("arguments"), arguments}}}};
        const QByteArray response = dispatch(message);
        benchmark::DoNotOptimize(response.constData());
    }
    AgentTools::setModel(nullptr);
}
BENCHMARK(BM_LayerCall)
    ->ArgNames({"update", "layers"})
    ->Args({0, 1000})
    ->Args({0, 100000})
    ->Args({1, 1000})
    ->Args({1, 100000})
    ->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char **argv)
{
    if (argc == 5 && std::strcmp(argv[1], "--write-document") == 0) {
        const QByteArray kind = argv[2];
        const int count = std::atoi(argv[3]);
        if ((kind != "generated" && kind != "strokes") || count <= 0)
            return 2;
        QSaveFile file(QString::fromLocal8Bit(argv[4]));
        const QByteArray bytes = writeDocument(document(kind == "strokes" ? 1 : 0, count));
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit() ? 0 : 1;
    }
    if (argc == 3 && std::strcmp(argv[1], "--write-view") == 0) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        QGuiApplication app(argc, argv);
        EditorModel model;
        model.setDocument(bench::generated(1000));
        model.setShowStart(false);
        AgentTools::setModel(&model);
        QFile out(QString::fromLocal8Bit(argv[2]));
        const QByteArray response = dispatch(getDocument(false));
        const bool written = out.open(QIODevice::WriteOnly) && out.write(response.mid(response.indexOf("\r\n\r\n") + 4)) > 0;
        AgentTools::setModel(nullptr);
        return written ? 0 : 1;
    }
    return bench::runBenchmarks(argc, argv);
}
