#pragma once

// What every benchmark program shares: its main(), and generated documents, a realistic mix
// of keyframed shapes, texts and groups.

#include "model/document.h"
#include "model/memory_reuse.h"
#include "sound/pcm_buffer.h"

#include <benchmark/benchmark.h>

#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>
#include <vector>

namespace quorl::bench {

inline Layer shape(int i)
{
    Layer l(LayerKind::shape, QStringLiteral("Shape %1").arg(i));
    ShapeContent s;
    s.type = static_cast<ShapeType>(i % 4);  // rectangle, ellipse, star, polygon
    s.setSize(QSizeF(80 + i % 50, 60 + i % 30));
    s.fill = RGBA((i % 7) / 7.0, (i % 5) / 5.0, (i % 3) / 3.0, 1);
    s.strokeEnabled = i % 3 == 0;
    l->shape = s;
    l->outTime = 10;
    l->transform.position = QPointF(i % 1080, (i * 7) % 1350);
    l->transform.position.keyframes = {{0, QPointF(0, 0), Easing::easeOut}, {1.5, QPointF(i % 1080, 300), Easing::easeInOut}};
    l->opacity.keyframes = {{0, 0.0, Easing::linear}, {0.5, 1.0, Easing::linear}};
    if (i % 10 == 0)
        l->effects = {Effect(EffectKind::dropShadow)};
    return l;
}

inline Layer text(int i)
{
    Layer l(LayerKind::text, QStringLiteral("Text %1").arg(i));
    TextContent t;
    t.string = QStringLiteral("Headline number %1, set in two lines\nwith a second one").arg(i);
    t.fontName = QStringLiteral("NimbusSans-Bold");
    t.fontSize = 24.0 + i % 40;
    l->text = t;
    l->outTime = 10;
    l->transform.position = QPointF(540, i % 1350);
    l->transitionIn = Transition{TransitionKind::fade, 0.5};
    return l;
}

// Top-level shapes and texts, every tenth item a group of five; `count` layers in all.
inline QuorlDocument generated(int count)
{
    QuorlDocument d;
    QList<Layer> &top = d.artboards[0].layers;
    int made = 0;
    for (int i = 0; made < count; ++i) {
        if (i % 10 == 9 && count - made >= 6) {
            Layer g(LayerKind::group, QStringLiteral("Group %1").arg(i));
            g->outTime = 10;
            for (int k = 0; k < 5; ++k)
                g->children.append(k % 2 ? text(made + k) : shape(made + k));
            top.append(g);
            made += 6;
        } else {
            top.append(i % 3 == 2 ? text(made) : shape(made));
            made += 1;
        }
    }
    return d;
}

// `count` top-level stroked lines, each a path of one open two-node subpath: what an imported
// page of that many one-line strokes becomes ("Path 1", "Path 2"…).
inline QuorlDocument strokes(int count)
{
    QuorlDocument d;
    d.width = d.height = 1000;
    QList<Layer> &top = d.artboards[0].layers;
    top.reserve(count);
    for (int i = 0; i < count; ++i) {
        Layer l(LayerKind::shape, QStringLiteral("Path %1").arg(i + 1));
        ShapeContent s;
        s.type = ShapeType::path;
        s.fillType = PaintType::none;
        s.strokeEnabled = true;
        s.subpaths = {Subpath{{PathNode::corner(QPointF(-2.5, 3.5)), PathNode::corner(QPointF(2.5, -3.5))}, false}};
        l->shape = s;
        l->outTime = 10;
        l->transform.position = QPointF((i * 37) % 1000 + 2.5, 1000 - (i * 91) % 1000 - 3.5);
        top.append(l);
    }
    return d;
}

// The first shape from the middle of the top level up: the layer the drag benchmarks move.
inline QUuid middleShape(const QuorlDocument &doc)
{
    const QList<Layer> &layers = doc.layers();
    for (qsizetype i = layers.size() / 2; i < layers.size(); ++i)
        if (layers[i]->kind == LayerKind::shape)
            return layers[i]->id;
    return layers.first()->id;
}

// A page of type as placing a PDF page makes it: rows of words, a text layer each, grouped.
inline Layer manualPage(QPointF centre)
{
    Layer page(LayerKind::group, QStringLiteral("Page"));
    page->outTime = 10;
    page->transform.position = centre;
    for (int row = 0; row < 26; ++row)
        for (int column = 0; column < 11; ++column) {
            Layer l(LayerKind::text, QStringLiteral("Word %1").arg(row * 11 + column));
            TextContent t;
            t.string = QStringLiteral("Word%1").arg(row * 11 + column);
            t.fontName = QStringLiteral("NimbusSans-Regular");
            t.fontSize = 13;
            l->text = t;
            l->outTime = 10;
            l->transform.position = QPointF(column * 82 - 410 + row % 3 * 2, row * 42.5 - 530);
            page->children.append(l);
        }
    return page;
}

// The 1,000-layer document with that page over its middle shape, named "Under the page".
inline QuorlDocument underText()
{
    QuorlDocument doc = generated(1000);
    const QUuid id = middleShape(doc);
    const qsizetype at = std::find_if(doc.layers().cbegin(), doc.layers().cend(), [&](const Layer &l) { return l->id == id; })
                       - doc.layers().cbegin();
    doc.layers()[at]->name = QStringLiteral("Under the page");
    doc.layers().insert(at + 1, manualPage(doc.layers()[at]->transform.position.base));
    return doc;
}

// 800 generated layers under a group of 200 shapes in rows (a crowd dragged as one); the group
// is the top layer.
inline QuorlDocument crowded()
{
    QuorlDocument doc = generated(800);
    Layer group(LayerKind::group, QStringLiteral("Crowd"));
    group->outTime = 10;
    group->transform.position = QPointF(540, 675);
    for (int k = 0; k < 200; ++k) {
        Layer s = shape(5000 + k);
        s->transform.position = QPointF((k % 20) * 22 - 210, (k / 20) * 40 - 200);
        s->transform.position.keyframes.clear();
        group->children.append(s);
    }
    doc.layers().append(group);
    return doc;
}

// The 1,000 generated layers under a 400 × 400 shape "Top" (the top layer) whose place is keyed
// at 0 and 2 s, so that past 1.5 s only it moves: a key of it is dragged on the timeline.
inline QuorlDocument keyedTop()
{
    QuorlDocument doc = generated(1000);
    Layer top = shape(4000);
    top->name = QStringLiteral("Top");
    top->shape->setSize(QSizeF(400, 400));
    top->effects.clear();
    top->transform.position = QPointF(540, 675);
    top->transform.position.keyframes = {{0, QPointF(300, 400), Easing::easeInOut}, {2, QPointF(540, 675), Easing::easeInOut}};
    top->opacity.keyframes.clear();
    doc.layers().append(top);
    return doc;
}

// Speech-like stereo sound at 48 kHz, `seconds` long: a tone gated on and off with a little
// noise floor, a different tone on each side.
inline PCM speechLike(double seconds)
{
    const double rate = 48000;
    QList<float> l(qsizetype(seconds * rate)), r(l.size());
    for (qsizetype i = 0; i < l.size(); ++i) {
        const double t = double(i) / rate;
        const double env = std::fmod(t, 1.5) < 1.0 ? 0.5 : 0.002;
        l[i] = float(env * std::sin(2 * std::numbers::pi * 220 * t) + 0.001 * std::sin(i * 12.9898));
        r[i] = float(env * std::sin(2 * std::numbers::pi * 330 * t) + 0.001 * std::cos(i * 78.233));
    }
    return PCM({l, r}, rate);
}

// A minute of it, made once.
inline const PCM &minute()
{
    static const PCM pcm = speechLike(60);
    return pcm;
}

// Bytes the allocator holds right now; differences around an operation show what it kept.
inline size_t heapInUse()
{
    const struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
}

// The process's resident memory right now, in bytes (threads' stacks and mapped codec state
// included, which the allocator's figure leaves out).
inline size_t residentBytes()
{
    std::FILE *f = std::fopen("/proc/self/statm", "r");
    if (!f)
        return 0;
    unsigned long size = 0, resident = 0;
    const int got = std::fscanf(f, "%lu %lu", &size, &resident);
    std::fclose(f);
    return got == 2 ? size_t(resident) * size_t(sysconf(_SC_PAGESIZE)) : 0;
}

// Seconds of one call, by the steady clock.
inline double secondsOf(const std::function<void()> &work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

inline double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Ours against a peer on a shared, busy machine: rounds alternate between the two (which goes
// first alternates too), each round timing `repeats` calls, and the medians are compared. The
// benchmark reports ours_ms, peer_ms (per call) and ratio = ours ÷ peer (below 1 is faster), and
// prints every round so a noisy run shows as one.
// `prepare`, when given, runs untimed before each side's calls (true: before ours).
inline void compareWithPeer(benchmark::State &state, const char *what, int rounds, int repeats,
                            const std::function<void()> &ours, const std::function<void()> &peer,
                            const std::function<void(bool ours)> &prepare = {})
{
    const auto ready = [&](bool side) {
        if (prepare)
            prepare(side);
    };
    ready(true);
    ours();  // warm both: first calls fill caches every later call finds
    ready(false);
    peer();
    std::vector<double> a, b;
    for (auto _ : state) {
        for (int r = 0; r < rounds; ++r) {
            const auto time = [&](const std::function<void()> &f) {
                ready(&f == &ours);
                return secondsOf([&] {
                           for (int i = 0; i < repeats; ++i)
                               f();
                       }) / repeats;
            };
            if (r % 2 == 0) {
                a.push_back(time(ours));
                b.push_back(time(peer));
            } else {
                b.push_back(time(peer));
                a.push_back(time(ours));
            }
            std::fprintf(stderr, "%s round %d: ours %.3f ms, peer %.3f ms\n", what, r + 1, a.back() * 1e3, b.back() * 1e3);
        }
    }
    const double oursMedian = median(a), peerMedian = median(b);
    state.counters["ours_ms"] = oursMedian * 1e3;
    state.counters["peer_ms"] = peerMedian * 1e3;
    state.counters["ratio"] = peerMedian > 0 ? oursMedian / peerMedian : 0;
    std::fprintf(stderr, "%s: ours %.3f ms, peer %.3f ms, ratio %.2f\n", what, oursMedian * 1e3, peerMedian * 1e3,
                 peerMedian > 0 ? oursMedian / peerMedian : 0.0);
}

// Runs the registered benchmarks inside a GUI application (fonts and renderers need one; the
// offscreen platform needs no display), or a QApplication where widgets are measured. Unknown
// arguments are an error rather than ignored. `run` does the running, inside the application, and
// gives the exit status.
template <class Application, class Run>
int runBenchmarksWith(int argc, char **argv, Run run)
{
    MemoryReuse::keepFreedMemory();  // as the program itself runs
    qputenv("QT_QPA_PLATFORM", "offscreen");
    Application app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    return run();
}

template <class Application = QGuiApplication>
int runBenchmarks(int argc, char **argv)
{
    return runBenchmarksWith<Application>(argc, argv, [] {
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
        return 0;
    });
}

// The bytes written once into the process's scratch folder; the file's path.
inline QString scratchFile(const QString &name, const QByteArray &bytes)
{
    static QTemporaryDir dir;
    const QString p = dir.filePath(name);
    QFile f(p);
    f.open(QIODevice::WriteOnly);
    f.write(bytes);
    return p;
}

// The process's resident peak (VmHWM), from its start or from the last resetResidentPeak().
inline qint64 residentPeakKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return 0;
}

// The resident peak starts again from what is resident now.
inline void resetResidentPeak()
{
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    if (refs.open(QIODevice::WriteOnly))
        refs.write("5");
}

// Runs the registered benchmarks on a thread of their own while this, the main thread, turns the
// event loop (what a window's benchmark measures happens there), then ends the loop.
inline void runBesideEventLoop()
{
    std::thread client([] {
        benchmark::RunSpecifiedBenchmarks();
        // exit(), not quit(): quit() first closes the windows, which may ask about saving.
        QMetaObject::invokeMethod(qApp, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
    });
    QCoreApplication::exec();
    client.join();
    benchmark::Shutdown();
}

}  // namespace quorl::bench

#define QUORL_BENCHMARK_MAIN() \
    int main(int argc, char **argv) { return quorl::bench::runBenchmarks(argc, argv); }
// For benchmarks of widgets; the file includes <QApplication> itself.
#define QUORL_WIDGET_BENCHMARK_MAIN() \
    int main(int argc, char **argv) { return quorl::bench::runBenchmarks<QApplication>(argc, argv); }
