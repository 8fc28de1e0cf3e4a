// Document file and edit costs: loading and saving generated documents of 1,000 and 10,000
// layers against Qt's JSON parser and serializer alone, and what one layer edit copies once a
// snapshot (an undo step) shares the document.
//
// BM_FirstLoad prints the first load of 10,000 layers in a process that has loaded nothing yet
// against the later loads of the same file in that process, over fresh processes of this
// program, with the page faults of each.
//
// BM_SaveVsQtJson and BM_LoadVsQtJson print the ratios: saving the document against
// QJsonDocument::toJson writing the same bytes from their tree, loading it against
// QJsonDocument::fromJson parsing the same bytes, interleaved in one run. The second argument 1
// runs our way through Qt's JSON tree instead (how documents were saved and loaded before).

#include "bench_support.h"

#include "editor/files/document_io.h"
#include "model/document_stream.h"

#include <benchmark/benchmark.h>

#include <QJsonDocument>

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <malloc.h>
#include <sys/resource.h>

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

long pageFaults()
{
    struct rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_minflt + u.ru_majflt;
}

// The child's side: the file named by the environment opened as the window opens it, once in
// this fresh process and then five times more, each document dropped before the next as a
// replaced document is. Printed as one line for the parent.
const char *firstLoadFile = "QUORL_FIRST_LOAD_FILE";

void firstLoadChild(benchmark::State &state)
{
    const QString path = qEnvironmentVariable(firstLoadFile);
    for (auto _ : state) {
        const auto load = [&](std::vector<double> &times, std::vector<double> &faults) {
            const long before = pageFaults();
            times.push_back(secondsOf([&] {
                if (!readDocumentFileNow(path))
                    state.SkipWithError("the file does not load");
            }));
            faults.push_back(double(pageFaults() - before));
        };
        std::vector<double> first, firstFaults, later, laterFaults;
        load(first, firstFaults);
        for (int i = 0; i < 5; ++i)
            load(later, laterFaults);
        std::printf("first-load %.3f %.0f %.3f %.0f\n", first[0] * 1e3, firstFaults[0], median(later) * 1e3, median(laterFaults));
        std::fflush(stdout);
    }
}
[[maybe_unused]] const bool firstLoadChildRegistered =
    qEnvironmentVariableIsSet(firstLoadFile)
    && benchmark::RegisterBenchmark("FirstLoadChild", firstLoadChild)->Iterations(1) != nullptr;

// The parent's side: rounds of fresh processes; the ratio is the median first load over the
// median later load.
void BM_FirstLoad(benchmark::State &state)
{
    if (qEnvironmentVariableIsSet(firstLoadFile)) {
        state.SkipWithError("this is the child");
        return;
    }
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("layers.quorl"));
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(fileBytes(int(state.range(0)))) < 0) {
            state.SkipWithError("cannot write the file");
            return;
        }
    }
    std::vector<double> first, later, ratios;
    for (auto _ : state) {
        for (int round = 0; round < 7; ++round) {
            QProcess child;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QString::fromLatin1(firstLoadFile), path);
            child.setProcessEnvironment(env);
            child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--benchmark_filter=^FirstLoadChild")});
            child.waitForFinished(-1);
            const QList<QByteArray> out = child.readAllStandardOutput().split('\n');
            const auto line = std::find_if(out.cbegin(), out.cend(), [](const QByteArray &l) { return l.startsWith("first-load "); });
            const QList<QByteArray> f = line == out.cend() ? QList<QByteArray>() : line->split(' ');
            if (f.size() != 5) {
                state.SkipWithError("the child printed no figures");
                return;
            }
            first.push_back(f[1].toDouble());
            later.push_back(f[3].toDouble());
            ratios.push_back(first.back() / later.back());
            std::fprintf(stderr, "first load round %d: first %s ms (%s page faults), later %s ms (%s page faults), ratio %.2f\n",
                         round + 1, f[1].constData(), f[2].constData(), f[3].constData(), f[4].constData(), ratios.back());
        }
    }
    state.counters["first_ms"] = median(first);
    state.counters["later_ms"] = median(later);
    state.counters["ratio"] = median(first) / median(later);
    std::fprintf(stderr, "first load of %d layers: first %.1f ms, later %.1f ms, ratio %.2f (median of rounds' ratios %.2f)\n",
                 int(state.range(0)), median(first), median(later), median(first) / median(later), median(ratios));
}

}  // namespace

BENCHMARK(BM_FirstLoad)->Arg(10000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Load)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Save)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseJsonOnly)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteJsonOnly)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveVsQtJson)->Args({10000, 0})->Args({10000, 1})->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LoadVsQtJson)->Args({10000, 0})->Args({10000, 1})->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EditAfterSnapshot)->Args({10000, 0})->Args({10000, 1})->Unit(benchmark::kMicrosecond);

QUORL_BENCHMARK_MAIN()
