// SVGs read as pictures, as placing one reads its file: what the rewrite that makes an SVG safe
// for Qt's reader costs (BM_SvgRewrite) beside the whole read (BM_SvgRead), and what a file past
// the bounds costs before it is refused (BM_SvgRefused). "resident_peak_MiB" is the process's
// resident peak (VmHWM) over the timed runs, from what it held before them (the SVG's bytes, in
// BM_SvgRewrite): run one case at a time (--benchmark_filter) to read each one's.
//
//   BM_SvgRead/N, BM_SvgRewrite/N   an SVG of N small rectangles (about 60 bytes each), 1000 px
//                                   square; 99,999 is the most elements an SVG may hold beside
//                                   its root
//   BM_SvgRefused/0                 100 MB of such rectangles: refused after its first 32 MiB
//   BM_SvgRefused/1                 a billion laughs: 1 KB whose entities expand to 3 GB

#include "bench_support.h"

#include "model/media_error.h"
#include "model/pixel_image.h"
#include "model/svg_reading.h"

#include <QFileInfo>

using namespace quorl;

namespace {

QByteArray rectangles(qint64 count)
{
    QByteArray svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"1000\" height=\"1000\">\n";
    svg.reserve(count * 64);
    for (qint64 i = 0; i < count; ++i)
        svg += "<rect x=\"" + QByteArray::number(i % 1000) + "\" y=\"" + QByteArray::number(i * 7 % 1000)
            + "\" width=\"3\" height=\"4\" fill=\"#102030\"/>\n";
    return svg + "</svg>\n";
}

QByteArray laughs()
{
    QByteArray svg = "<?xml version=\"1.0\"?>\n<!DOCTYPE svg [\n<!ENTITY l0 \"lol\">\n";
    for (int i = 1; i <= 9; ++i)
        svg += "<!ENTITY l" + QByteArray::number(i) + " \"" + QByteArray("&l" + QByteArray::number(i - 1) + ";").repeated(10) + "\">\n";
    return svg + "]>\n<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"20\" height=\"20\"><text>&l9;</text></svg>\n";
}

void BM_SvgRewrite(benchmark::State &state)
{
    const QByteArray bytes = rectangles(state.range(0));
    bench::resetResidentPeak();
    for (auto _ : state)
        benchmark::DoNotOptimize(Bitmap::readSvg(bytes, QStringLiteral("shapes.svg")));
    state.counters["file_MiB"] = double(bytes.size()) / (1 << 20);
    state.counters["resident_peak_MiB"] = double(bench::residentPeakKiB()) / 1024;
}
BENCHMARK(BM_SvgRewrite)->Arg(10'000)->Arg(99'999)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SvgRead(benchmark::State &state)
{
    const QString path = bench::scratchFile(QStringLiteral("shapes.svg"), rectangles(state.range(0)));
    bench::resetResidentPeak();
    for (auto _ : state) {
        const std::optional<QImage> image = Bitmap::loadImage(path);
        if (!image)
            state.SkipWithError("not read");
        benchmark::DoNotOptimize(image);
    }
    state.counters["file_MiB"] = double(QFileInfo(path).size()) / (1 << 20);
    state.counters["resident_peak_MiB"] = double(bench::residentPeakKiB()) / 1024;
}
BENCHMARK(BM_SvgRead)->Arg(10'000)->Arg(99'999)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SvgRefused(benchmark::State &state)
{
    const bool large = state.range(0) == 0;
    const QString path = bench::scratchFile(large ? QStringLiteral("large.svg") : QStringLiteral("laughs.svg"),
                                 large ? rectangles(1'700'000) : laughs());
    bench::resetResidentPeak();
    for (auto _ : state) {
        try {
            Bitmap::loadImage(path);
            state.SkipWithError("not refused");
        } catch (const MediaError &) {
        }
    }
    state.counters["file_MiB"] = double(QFileInfo(path).size()) / (1 << 20);
    state.counters["resident_peak_MiB"] = double(bench::residentPeakKiB()) / 1024;
}
BENCHMARK(BM_SvgRefused)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

QUORL_BENCHMARK_MAIN();
