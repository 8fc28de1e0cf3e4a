// What the main thread spends on `tools/call get_document` for a generated document: from the
// parsed message to the bytes of the HTTP response, with and without keyframes, once the texts
// are laid out (the first call's time is a counter of its own). The network side is
// agent_server_bench's.
//
//   agent_views_bench --write-view FILE   writes the response body for 1,000 layers and exits

#include "bench_support.h"

#include "agent/agent_tools.h"
#include "agent/mcp_server.h"
#include "editor/editor_model.h"

#include <QCoro/QCoroTask>
#include <QFile>
#include <QJsonObject>

#include <cstring>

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

void BM_GetDocument(benchmark::State &state)
{
    EditorModel model;
    model.setDocument(bench::generated(int(state.range(0))));
    model.setShowStart(false);
    AgentTools::setModel(&model);
    const QJsonObject message = getDocument(state.range(1) != 0);
    // The first call lays out every text; later ones find it in the text cache.
    state.counters["first_call_ms"] = bench::secondsOf([&] { dispatch(message); }) * 1e3;
    qint64 bytes = 0;
    for (auto _ : state) {
        const QByteArray response = dispatch(message);
        bytes = response.size();
        benchmark::DoNotOptimize(response.constData());
    }
    AgentTools::setModel(nullptr);
    state.counters["response_bytes"] = double(bytes);
}
BENCHMARK(BM_GetDocument)->ArgNames({"layers", "keyframes"})->Args({1000, 0})->Args({1000, 1})->Args({10000, 0})
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv)
{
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
