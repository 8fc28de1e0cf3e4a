// Saving a document whose layers are copies of one large picture (a pixel layer duplicated many
// times): what a save costs and how long it holds the window's thread.
//
// BM_SaveCopies/N writes N copies of one 2048 × 2048 picture with writeDocument, as a save
// encodes and writes them; "encodings" counts the pictures encoded per save.
//
// BM_SaveFromWindow/N saves the same document through the editor, as Save in the window does,
// while a timer on the window's thread asks to tick every millisecond. "held_ms" is the longest
// the thread went without a tick (the window could not repaint or take input that long),
// "call_ms" the time until the save command handed the thread back, "save_ms" until the file
// was in place. With no copies (an empty document) "held_ms" is what the loaded machine's
// scheduling alone gives.
//
// BM_SavePixelLayer does the same for one 4096 × 4096 pixel layer, six times, each save
// followed by as long a wait with nothing to do: "held_max_ms" is the longest hold of the six
// saves, "idle_held_ms" the median hold of the waits (what the machine's load alone gives over
// as long a span).

#include "bench_support.h"

#include "editor/editor_model.h"
#include "editor/files/recents.h"
#include "model/document.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <optional>

using namespace quorl;
using namespace quorl::bench;

namespace {

// A soft picture, as a scan or a painted backdrop: it compresses well, so the file stays small
// (about 30 KB of text per copy) while encoding still reads all of its 16 MiB of pixels.
PixelImage picture()
{
    static const PixelImage made = [] {
        QImage image(2048, 2048, QImage::Format_ARGB32);
        for (int y = 0; y < image.height(); ++y) {
            auto *row = reinterpret_cast<QRgb *>(image.scanLine(y));
            for (int x = 0; x < image.width(); ++x)
                row[x] = qRgba(x / 8, y / 8, 96, 255);
        }
        return PixelImage(*Bitmap::normalized(image));
    }();
    return made;
}

// Copies of one layer, as duplicating it makes them: one picture, shared.
QuorlDocument copies(int count)
{
    QuorlDocument doc;
    const PixelImage shared = picture();
    for (int i = 0; i < count; ++i) {
        Layer layer(LayerKind::raster, QStringLiteral("Copy %1").arg(i + 1));
        layer->raster = RasterContent{shared};
        layer->outTime = doc.duration;
        doc.layers().append(layer);
    }
    return doc;
}

void BM_SaveCopies(benchmark::State &state)
{
    const QuorlDocument doc = copies(int(state.range(0)));
    qsizetype size = 0;
    quint64 encodings = 0;
    for (auto _ : state) {
        const quint64 before = Bitmap::pngEncodings();
        const QByteArray bytes = writeDocument(doc);
        encodings = Bitmap::pngEncodings() - before;
        size = bytes.size();
        benchmark::DoNotOptimize(bytes.constData());
    }
    state.counters["encodings"] = double(encodings);
    state.counters["file_MB"] = double(size) / 1e6;
}

// The longest the window's thread goes without a tick of a timer asking to tick every
// millisecond, from when `start` is called until `done` holds; the event loop runs meanwhile.
// Returns the hold and when it ended (nanoseconds since `clock` started).
struct Hold {
    qint64 longest = 0;
    qint64 endedAt = 0;
};
Hold longestHold(const QElapsedTimer &clock, const std::function<void()> &start, const std::function<bool()> &done)
{
    Hold hold;
    qint64 lastTick = 0;
    QTimer tick;
    tick.setInterval(1);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        if (now - lastTick > hold.longest) {
            hold.longest = now - lastTick;
            hold.endedAt = now;
        }
        lastTick = now;
    });
    tick.start();
    // The window idles a moment first; that wait is no part of the figure.
    QEventLoop idle;
    QTimer::singleShot(20, &idle, &QEventLoop::quit);
    idle.exec();
    hold = {};
    lastTick = clock.nsecsElapsed();
    start();
    while (!done())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    // The hold the work ended with counts too.
    QEventLoop after;
    QTimer::singleShot(20, &after, &QEventLoop::quit);
    after.exec();
    return hold;
}

// Saves the document through the editor `state` times, as Save in the window does, and reports
// the figures described at the top under `what`. With `alongside`, after each save the thread
// idles as long again, and the longest hold of that wait ("idle_held_ms") is what the machine's
// scheduling alone gives over the same span.
void saveFromWindow(benchmark::State &state, const QuorlDocument &doc, const char *what, bool alongside = false)
{
    EditorModel model;
    model.setDocument(doc);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("copies.quorl"));
    std::vector<double> held, idle, call, save;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        std::optional<QCoro::Task<bool>> saving;
        qint64 start = 0, returned = 0, landed = 0;
        const Hold hold = longestHold(
            clock,
            [&] {
                start = clock.nsecsElapsed();
                saving.emplace(model.write(file));
                returned = clock.nsecsElapsed();
            },
            [&] {
                if (!saving || !saving->isReady())
                    return false;
                if (landed == 0)
                    landed = clock.nsecsElapsed();
                return true;
            });
        if (!QCoro::waitFor(*saving))
            state.SkipWithError("the save failed");
        held.push_back(double(hold.longest) / 1e6);
        call.push_back(double(returned - start) / 1e6);
        save.push_back(double(landed - start) / 1e6);
        if (alongside) {
            const qint64 span = landed - start;
            const qint64 from = clock.nsecsElapsed();
            idle.push_back(double(longestHold(clock, [] {}, [&] { return clock.nsecsElapsed() - from >= span; }).longest) / 1e6);
        }
        std::fprintf(stderr, "save of %s: held %.1f ms (ending %.1f ms after the save began)%s, call %.1f ms, save %.1f ms\n",
                     what, held.back(), double(hold.endedAt - start) / 1e6,
                     alongside ? QByteArray(", idle as long: held " + QByteArray::number(idle.back(), 'f', 1) + " ms").constData() : "",
                     call.back(), save.back());
    }
    state.counters["held_ms"] = median(held);
    state.counters["held_max_ms"] = held.empty() ? 0 : *std::max_element(held.cbegin(), held.cend());
    if (alongside)
        state.counters["idle_held_ms"] = median(idle);
    state.counters["call_ms"] = median(call);
    state.counters["save_ms"] = median(save);
    state.counters["file_MB"] = double(QFileInfo(file).size()) / 1e6;
}

void BM_SaveFromWindow(benchmark::State &state)
{
    const QString what = QStringLiteral("%1 copies").arg(state.range(0));
    saveFromWindow(state, copies(int(state.range(0))), what.toUtf8().constData());
}

// One painted pixel layer of 4096 × 4096: soft strokes over a gradient, with the grain of a
// brush, so that it compresses about as a painting does. The settings file the save records the
// document in sits on the same disk as the document, as a person's home does.
void BM_SavePixelLayer(benchmark::State &state)
{
    QImage image(4096, 4096, QImage::Format_ARGB32);
    quint32 grain = 1;
    for (int y = 0; y < image.height(); ++y) {
        auto *row = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            grain = grain * 1664525u + 1013904223u;
            const int noise = int(grain >> 30);
            const int stroke = ((x + 2 * y) / 37 + (x * x + y * y) / 90000) % 5 == 0 ? 60 : 0;
            row[x] = qRgba(std::min(255, x / 16 + stroke + noise), std::min(255, y / 16 + noise), 128 + stroke, 255);
        }
    }
    QuorlDocument doc;
    Layer layer(LayerKind::raster, QStringLiteral("Painting"));
    layer->raster = RasterContent{PixelImage(*Bitmap::normalized(image))};
    layer->outTime = doc.duration;
    doc.layers().append(layer);

    QTemporaryDir settings(QDir::home().filePath(QStringLiteral(".quorl-save-bench-XXXXXX")));
    for (QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat})
        QSettings::setPath(format, QSettings::UserScope, settings.path());
    QCoreApplication::setOrganizationName(QStringLiteral("Quorl"));
    QCoreApplication::setApplicationName(QStringLiteral("Quorl"));
    saveFromWindow(state, doc, "a 4096² pixel layer", true);
    Recents::waitUntilWritten();
}

}  // namespace

BENCHMARK(BM_SaveCopies)->Arg(1)->Arg(200)->Arg(2000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SaveFromWindow)->Arg(0)->Arg(200)->Arg(2000)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SavePixelLayer)->Iterations(6)->Unit(benchmark::kMillisecond)->UseRealTime();

QUORL_BENCHMARK_MAIN()
