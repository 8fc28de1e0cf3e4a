// Saving a document whose layers are copies of one large picture (a pixel layer duplicated many
// times): what a save costs.
//
// BM_SaveCopies/N writes N copies of one 2048 × 2048 picture with writeDocument, as a save
// encodes and writes them; "encodings" counts the pictures encoded per save.

#include "bench_support.h"

#include "model/document.h"

#include <benchmark/benchmark.h>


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

}  // namespace

BENCHMARK(BM_SaveCopies)->Arg(1)->Arg(200)->Arg(2000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

QUORL_BENCHMARK_MAIN()
