// Document file and edit costs: loading and saving generated documents of 1,000 and 10,000
// layers against Qt's JSON parser and serializer alone, and what one layer edit copies once a
// snapshot (an undo step) shares the document.
//
// BM_SaveVsQtJson and BM_LoadVsQtJson print the ratios: saving the document against
// QJsonDocument::toJson writing the same bytes from their tree, loading it against
// QJsonDocument::fromJson parsing the same bytes, interleaved in one run. The second argument 1
// runs our way through Qt's JSON tree instead (how documents were saved and loaded before).

#include "bench_support.h"

#include "model/document_stream.h"

#include <benchmark/benchmark.h>

#include <QJsonDocument>

#include <malloc.h>

using namespace quorl;
using namespace quorl::bench;

namespace {

const QuorlDocument &document(int count)
{
    static QMap<int, QuorlDocument> cache;
    if (!cache.contains(count))
        cache.insert(count, generated(count));
    return cache[count];
}

const QByteArray &fileBytes(int count)
{
    static QMap<int, QByteArray> cache;
    if (!cache.contains(count))
        cache.insert(count, writeDocument(document(count)));
    return cache[count];
}

void BM_Load(benchmark::State &state)
{
    const QByteArray &bytes = fileBytes(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(readDocument(bytes));
    state.SetBytesProcessed(state.iterations() * bytes.size());
    state.counters["file_bytes"] = double(bytes.size());
}

void BM_Save(benchmark::State &state)
{
    const QuorlDocument &doc = document(int(state.range(0)));
    qsizetype size = 0;
    for (auto _ : state) {
        const QByteArray bytes = writeDocument(doc);
        size = bytes.size();
        benchmark::DoNotOptimize(bytes.constData());
    }
    state.SetBytesProcessed(state.iterations() * size);
}

// The floor under loading: Qt's parser on the same bytes, building no document.
void BM_ParseJsonOnly(benchmark::State &state)
{
    const QByteArray &bytes = fileBytes(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(QJsonDocument::fromJson(bytes));
    state.SetBytesProcessed(state.iterations() * bytes.size());
}

// The floor under saving: Qt's serializer on the finished JSON tree of the same document.
void BM_WriteJsonOnly(benchmark::State &state)
{
    const QJsonDocument json = QJsonDocument::fromJson(fileBytes(int(state.range(0))));
    qsizetype size = 0;
    for (auto _ : state) {
        const QByteArray bytes = json.toJson(QJsonDocument::Compact);
        size = bytes.size();
        benchmark::DoNotOptimize(bytes.constData());
    }
    state.SetBytesProcessed(state.iterations() * size);
}

void BM_SaveVsQtJson(benchmark::State &state)
{
    const int count = int(state.range(0));
    const bool throughTree = state.range(1) == 1;
    const QuorlDocument &doc = document(count);
    const QJsonDocument json = QJsonDocument::fromJson(fileBytes(count));
    if (json.toJson(QJsonDocument::Compact) != writeDocument(doc))
        state.SkipWithError("the peer does not write the same bytes");
    const QByteArray what = "save " + QByteArray::number(count) + (throughTree ? " through the tree" : "");
    compareWithPeer(
        state, what.constData(), 9, 1,
        [&] { benchmark::DoNotOptimize(throughTree ? document_file::writeThroughTree(doc) : writeDocument(doc)); },
        [&] { benchmark::DoNotOptimize(json.toJson(QJsonDocument::Compact)); });
}

void BM_LoadVsQtJson(benchmark::State &state)
{
    const int count = int(state.range(0));
    const bool throughTree = state.range(1) == 1;
    const QByteArray &bytes = fileBytes(count);
    if (!document_file::readDirect(bytes))
        state.SkipWithError("the direct reader declines the file");
    const QByteArray what = "load " + QByteArray::number(count) + (throughTree ? " through the tree" : "");
    compareWithPeer(
        state, what.constData(), 9, 1,
        [&] { benchmark::DoNotOptimize(throughTree ? document_file::readThroughTree(bytes, {}) : readDocument(bytes)); },
        [&] { benchmark::DoNotOptimize(QJsonDocument::fromJson(bytes)); });
    state.counters["file_bytes"] = double(bytes.size());
}

// Bytes of the records and arrays that the edited document no longer shares with the snapshot.
double unsharedBytes(const QList<Layer> &now, const QList<Layer> &before)
{
    if (now.constData() == before.constData())
        return 0;
    double bytes = double(now.size()) * sizeof(Layer);
    for (qsizetype i = 0; i < now.size() && i < before.size(); ++i) {
        if (now[i].sharesDataWith(before[i]))
            continue;
        bytes += sizeof(LayerData) + unsharedBytes(now[i]->children, before[i]->children);
    }
    return bytes;
}

double unsharedBytes(const QuorlDocument &now, const QuorlDocument &before)
{
    double bytes = now.artboards.constData() == before.artboards.constData() ? 0 : double(now.artboards.size()) * sizeof(Artboard);
    for (qsizetype i = 0; i < now.artboards.size(); ++i)
        bytes += unsharedBytes(now.artboards[i].layers, before.artboards[i].layers);
    return bytes;
}


// One property edit after an undo snapshot; range(1) picks the layer: 0 the last top-level
// layer, 1 a child inside the last group.
void BM_EditAfterSnapshot(benchmark::State &state)
{
    QuorlDocument doc = document(int(state.range(0)));
    const QList<Layer> &top = std::as_const(doc).layers();
    QUuid target = top.last()->id;
    if (state.range(1) == 1)
        for (qsizetype i = top.size() - 1; i >= 0; --i)
            if (!top[i]->children.isEmpty()) {
                target = top[i]->children[2]->id;
                break;
            }
    auto edit = [&](Layer &l) { l->opacity.base = 0.5; };

    // Measured once outside the timing: what the edit leaves allocated while the snapshot lives.
    {
        const QuorlDocument snapshot = doc;
        const size_t before = heapInUse();
        doc.update(target, edit);
        state.counters["heap_bytes_retained"] = double(heapInUse() - before);
        state.counters["copied_bytes"] = unsharedBytes(doc, snapshot);
        state.counters["file_bytes"] = double(fileBytes(int(state.range(0))).size());
    }
    for (auto _ : state) {
        const QuorlDocument snapshot = doc;
        doc.update(target, edit);
        benchmark::DoNotOptimize(snapshot);
    }
}

}  // namespace

BENCHMARK(BM_Load)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Save)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseJsonOnly)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteJsonOnly)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveVsQtJson)->Args({10000, 0})->Args({10000, 1})->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LoadVsQtJson)->Args({10000, 0})->Args({10000, 1})->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EditAfterSnapshot)->Args({10000, 0})->Args({10000, 1})->Unit(benchmark::kMicrosecond);

QUORL_BENCHMARK_MAIN()
