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

#include "bench_support.h"

#include "editor/editor_model.h"
#include "model/document.h"

#include <benchmark/benchmark.h>

#include <QCoroTask>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>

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

void BM_SaveFromWindow(benchmark::State &state)
{
    EditorModel model;
    model.setDocument(copies(int(state.range(0))));
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("copies.quorl"));
    std::vector<double> held, call, save;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        qint64 lastTick = 0;
        qint64 longest = 0;
        QTimer tick;
        tick.setInterval(1);
        QObject::connect(&tick, &QTimer::timeout, [&] {
            const qint64 now = clock.nsecsElapsed();
            longest = std::max(longest, now - lastTick);
            lastTick = now;
        });
        tick.start();
        // The window idles a moment before Save is chosen; that wait is no part of the figure.
        QEventLoop idle;
        QTimer::singleShot(20, &idle, &QEventLoop::quit);
        idle.exec();
        longest = 0;
        const qint64 start = clock.nsecsElapsed();
        QCoro::Task<bool> saving = model.write(file);
        const qint64 returned = clock.nsecsElapsed();
        if (!QCoro::waitFor(saving))
            state.SkipWithError("the save failed");
        const qint64 saved = clock.nsecsElapsed();
        // The thread's hold that the save ended with counts too.
        QEventLoop after;
        QTimer::singleShot(20, &after, &QEventLoop::quit);
        after.exec();
        tick.stop();
        held.push_back(double(longest) / 1e6);
        call.push_back(double(returned - start) / 1e6);
        save.push_back(double(saved - start) / 1e6);
        std::fprintf(stderr, "save of %d copies: held %.1f ms, call %.1f ms, save %.1f ms\n", int(state.range(0)),
                     held.back(), call.back(), save.back());
    }
    state.counters["held_ms"] = median(held);
    state.counters["call_ms"] = median(call);
    state.counters["save_ms"] = median(save);
    state.counters["file_MB"] = double(QFileInfo(file).size()) / 1e6;
}

}  // namespace

BENCHMARK(BM_SaveCopies)->Arg(1)->Arg(200)->Arg(2000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SaveFromWindow)->Arg(0)->Arg(200)->Arg(2000)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

QUORL_BENCHMARK_MAIN()
