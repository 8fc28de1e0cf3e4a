// PDF import cost: a generated 50-page file with 2,000 painted paths per page (rectangles,
// curves, strokes with dashes, colour changes and clips), imported whole; beside it the same
// file converted to SVG by pdftocairo, for scale.

#include "bench_support.h"

#include "pdf/pdf_importer.h"
#include "pdf/pdf_interpreter.h"
#include "render/renderer.h"
#include "../tests/pdf/pdf_writer.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cmath>
#include <limits>

using namespace quorl;

namespace {

constexpr int pageCount = 50;
constexpr int pathsPerPage = 2000;

QByteArray pageContent(int page)
{
    QByteArray c;
    c.reserve(pathsPerPage * 80);
    for (int i = 0; i < pathsPerPage; ++i) {
        const int k = page * pathsPerPage + i;
        const double x = (k * 37) % 560, y = (k * 53) % 740;
        c += QByteArray::number((k % 7) / 7.0) + " " + QByteArray::number((k % 5) / 5.0) + " 0.5 rg ";
        switch (i % 4) {
        case 0:
            c += QByteArray::number(x) + " " + QByteArray::number(y) + " 40 30 re f\n";
            break;
        case 1:
            c += QByteArray::number(x) + " " + QByteArray::number(y) + " m " + QByteArray::number(x + 20) + " "
               + QByteArray::number(y + 40) + " " + QByteArray::number(x + 40) + " " + QByteArray::number(y - 10) + " "
               + QByteArray::number(x + 50) + " " + QByteArray::number(y + 20) + " c h B\n";
            break;
        case 2:
            c += "2 w [4 2] 0 d " + QByteArray::number(x) + " " + QByteArray::number(y) + " m "
               + QByteArray::number(x + 30) + " " + QByteArray::number(y + 30) + " l S\n";
            break;
        default:
            c += "q " + QByteArray::number(x) + " " + QByteArray::number(y) + " 30 30 re W n "
               + QByteArray::number(x - 5) + " " + QByteArray::number(y - 5) + " 50 20 re f Q\n";
            break;
        }
    }
    return c;
}

QByteArray generatedPdf()
{
    QList<test::TestPage> pages;
    for (int k = 0; k < pageCount; ++k)
        pages.append(test::TestPage(pageContent(k)));
    return test::makePdf(pages);
}

const QString &pdfFile()
{
    static const QString path = bench::scratchFile(QStringLiteral("bench.pdf"), generatedPdf());
    return path;
}

void BM_ImportPdf(benchmark::State &state)
{
    const QString &path = pdfFile();
    qsizetype layers = 0;
    for (auto _ : state) {
        const QuorlDocument doc = PDFImporter::makeDocument(path);
        layers = doc.artboards.first().layers.size();
        benchmark::DoNotOptimize(doc);
    }
    state.counters["pages"] = pageCount;
    state.counters["top_layers_page1"] = double(layers);
    state.counters["per_page"] = benchmark::Counter(double(state.iterations() * pageCount),
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ImportPdf)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same file through pdftocairo -svg (one process per page, as SVG holds one page).
void BM_PdftocairoSvg(benchmark::State &state)
{
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("pdftocairo"));
    if (tool.isEmpty()) {
        state.SkipWithError("pdftocairo is not installed");
        return;
    }
    const QString &path = pdfFile();
    QTemporaryDir out;
    for (auto _ : state) {
        for (int page = 1; page <= pageCount; ++page) {
            QProcess p;
            p.start(tool, {QStringLiteral("-svg"), QStringLiteral("-f"), QString::number(page), QStringLiteral("-l"),
                           QString::number(page), path, out.filePath(QStringLiteral("p.svg"))});
            p.waitForFinished(-1);
        }
    }
    state.counters["per_page"] = benchmark::Counter(double(state.iterations() * pageCount),
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_PdftocairoSvg)->Unit(benchmark::kMillisecond)->UseRealTime();

// Two pages that share one stream of complex clipping paths, the shape of a 38 MB file that once
// took half a minute: wavy outlines of thousands of curves, each a clip of its own, nested in
// pairs that only overlap, each painted under with a few shapes. The page budget bounds the
// work; the figure to watch is the time per page.
constexpr int clipsPerPage = 120;
constexpr int curvesPerClip = 1200;

QByteArray wavyOutline(double cx, double cy, double r, int curves, int seed)
{
    QByteArray c;
    c.reserve(curves * 60);
    auto point = [&](int i) {
        const double a = 2 * M_PI * i / curves;
        const double rr = r * (1 + 0.08 * std::sin(a * (7 + seed % 5)));
        return QPointF(cx + rr * std::cos(a), cy + rr * std::sin(a));
    };
    auto n = [](double v) { return QByteArray::number(v, 'f', 2); };
    const QPointF start = point(0);
    c += n(start.x()) + " " + n(start.y()) + " m\n";
    for (int i = 0; i < curves; ++i) {
        const QPointF a = point(i), b = point(i + 1);
        const QPointF m1 = a + (b - a) / 3 + QPointF(0.5, -0.5), m2 = a + 2 * (b - a) / 3 + QPointF(-0.5, 0.5);
        c += n(m1.x()) + " " + n(m1.y()) + " " + n(m2.x()) + " " + n(m2.y()) + " " + n(b.x()) + " " + n(b.y()) + " c\n";
    }
    return c + "h\n";
}

QByteArray complexClipContent()
{
    QByteArray c;
    for (int i = 0; i < clipsPerPage; ++i) {
        const double x = 100 + (i * 37) % 400, y = 100 + (i * 53) % 600;
        c += "q " + wavyOutline(x, y, 90, curvesPerClip, i) + "W n q " + wavyOutline(x + 60, y + 40, 80, curvesPerClip, i + 1)
           + "W n 0.2 0.4 0.8 rg " + QByteArray::number(x - 100) + " " + QByteArray::number(y - 100) + " 200 200 re f\n";
        // Small marks inside both outlines: each is tested against the clips when they close.
        for (int k = 0; k < 30; ++k)
            c += QByteArray::number(0.1 * (k % 10)) + " 0.5 0.1 rg " + QByteArray::number(x + 20 + (k % 6) * 6) + " "
               + QByteArray::number(y + 10 + (k / 6) * 6) + " 4 4 re f\n";
        c += "Q Q\n";
    }
    return c;
}

const QString &complexClipFile()
{
    static const QString path = [] {
        const QByteArray content = complexClipContent();
        return bench::scratchFile(QStringLiteral("clips.pdf"), test::makePdf({test::TestPage{content}, test::TestPage{content}}));
    }();
    return path;
}

void BM_ImportComplexClips(benchmark::State &state)
{
    const QString &path = complexClipFile();
    qsizetype layers = 0;
    for (auto _ : state) {
        const QuorlDocument doc = PDFImporter::makeDocument(path);
        layers = doc.artboards.first().layers.size();
        benchmark::DoNotOptimize(doc);
    }
    state.counters["file_MB"] = double(QFileInfo(path).size()) / 1e6;
    // 120 when the whole page fits the budget.
    state.counters["top_layers_page1"] = double(layers);
    state.counters["per_page"] =
        benchmark::Counter(double(state.iterations() * 2), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ImportComplexClips)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// Two transparency groups that paint each other twice: under a kilobyte that fans out to
// tens of thousands of layers 16 deep when nothing bounds the layers a page makes (98,302 before
// the page's work budget ends it). The page is run as the import runs it, with its bound on
// layers (Arg 1) and without (Arg 0, the import before it had one); then the page is drawn
// whole at 100 %, as the canvas and the render tool draw it.
QList<Layer> formRingPage(bool bounded)
{
    static const QString path = bench::scratchFile(QStringLiteral("ring.pdf"), test::formRingPdf(2, 2, true));
    const PDFDocument doc = PDFImporter::document(path);
    PDFInterpreter in(doc.pdf(), *doc.page(1), {}, 10);
    if (!bounded)
        in.layerRule.base = std::numeric_limits<qint64>::max();
    in.run();
    in.flushText();
    while (in.containers.size() >= 2)
        in.endGroup();
    return in.containers[0].layers;
}

void BM_ImportFormRing(benchmark::State &state)
{
    qint64 layers = 0;
    for (auto _ : state) {
        const QList<Layer> page = formRingPage(state.range(0) != 0);
        layers = PDFImporter::layerCount(page);
        benchmark::DoNotOptimize(page);
    }
    state.counters["layers"] = double(layers);
}
BENCHMARK(BM_ImportFormRing)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_RenderFormRing(benchmark::State &state)
{
    QuorlDocument doc;
    doc.width = 612;
    doc.height = 792;
    doc.artboards[0].layers = formRingPage(state.range(0) != 0);
    for (auto _ : state) {
        const std::optional<QImage> frame = Renderer::renderFrame(doc, 0, nullptr, 1.0);
        benchmark::DoNotOptimize(frame);
    }
    state.counters["layers"] = double(PDFImporter::layerCount(doc.artboards[0].layers));
}
BENCHMARK(BM_RenderFormRing)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The bound on layers against what files hold: honest pages whose every object is written in
// their content import whole (Arg 0: 50,000 dots as paths; Arg 1: 50,000 dots each painted by
// one marker form), and hostile files stop early (Arg 2: two transparency groups that paint
// each other twice, 944 bytes as written here, the kept 877-byte input's shape; Arg 3: the same
// with four squares a form, 1 KB, 137,611 layers unbounded; Arg 4: 25 self-drawing pages,
// 11 KB). Honest documents import whole as well: a hundred pages that each paint one shared
// form of 1,000 paths, a border or a logo (Arg 5), and a hundred pages of 2,000 dots each
// (Arg 6). The counters say what came in: layers in all, pages, and whether the import said it
// left something out.
QByteArray boundCase(int which)
{
    switch (which) {
    case 0:
        return test::scatterPdf(50'000, false);
    case 1:
        return test::scatterPdf(50'000, true);
    case 2:
        return test::formRingPdf(2, 2, true);
    case 3:
        return test::formRingPdf(2, 2, true, false, 4);
    case 4:
        return test::selfDrawingPagesPdf(25);
    case 5:
        return test::sharedFormPagesPdf(100, 1'000);
    default:
        return test::scatterPdf(2'000, false, 100);
    }
}

void BM_ImportLayerBound(benchmark::State &state)
{
    const QByteArray bytes = boundCase(int(state.range(0)));
    const QString path = bench::scratchFile(QStringLiteral("bound%1.pdf").arg(state.range(0)), bytes);
    qint64 layers = 0;
    qsizetype pages = 0;
    bool leftOut = false;
    for (auto _ : state) {
        QString notice;
        const QuorlDocument doc = PDFImporter::makeDocument(path, nullptr, &notice);
        layers = 0;
        for (const Artboard &a : doc.artboards)
            layers += PDFImporter::layerCount(a.layers);
        pages = doc.artboards.size();
        leftOut = !notice.isEmpty();
        benchmark::DoNotOptimize(doc);
    }
    state.counters["file_bytes"] = double(bytes.size());
    state.counters["layers"] = double(layers);
    state.counters["pages"] = double(pages);
    state.counters["notice"] = leftOut ? 1 : 0;
}
BENCHMARK(BM_ImportLayerBound)->DenseRange(0, 6)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The yardstick of the bound on layers: how many layers the pages of the manuals installed on
// this system make (each page's whole tree), the most on one page and over a whole file; the
// most their pages make beyond the content they read (one layer a byte, as the import counts
// it) over a whole file; and how many of them the import said it cut.
void BM_ManualLayers(benchmark::State &state)
{
    const QStringList manuals = {
        QStringLiteral("/usr/share/doc/libtasn1-doc/libtasn1.pdf"),
        QStringLiteral("/usr/share/doc/nettle-dev/nettle.pdf.gz"),
        QStringLiteral("/usr/share/doc/zlib1g-dev/crc-doc.1.0.pdf.gz"),
        QStringLiteral("/usr/share/doc/liblcms2-dev/LittleCMS2.14 API.pdf.gz"),
        QStringLiteral("/usr/share/doc/liblcms2-dev/LittleCMS2.14 tutorial.pdf.gz"),
        QStringLiteral("/usr/share/doc/gnucobol3/gnucobol.pdf.gz"),
        QStringLiteral("/usr/share/doc/valgrind/valgrind_manual.pdf.gz"),
    };
    qint64 mostOnAPage = 0, mostInAFile = 0, mostBeyondContent = 0, files = 0, cut = 0;
    for (auto _ : state) {
        for (const QString &manual : manuals) {
            QByteArray bytes;
            if (manual.endsWith(u".gz")) {
                QProcess unzip;
                unzip.start(QStringLiteral("zcat"), {manual});
                unzip.waitForFinished(-1);
                bytes = unzip.readAllStandardOutput();
            } else {
                QFile f(manual);
                if (f.open(QIODevice::ReadOnly))
                    bytes = f.readAll();
            }
            if (bytes.isEmpty())
                continue;
            const QString path = bench::scratchFile(QStringLiteral("manual.pdf"), bytes);
            QString notice;
            const QuorlDocument doc = PDFImporter::makeDocument(path, nullptr, &notice);
            cut += notice.isEmpty() ? 0 : 1;
            const PDFDocument pdf = PDFImporter::document(path);
            qint64 beyond = 0;
            for (int k = 1; k <= std::min(pdf.pageCount(), PDFImporter::maxPages); ++k) {
                const PDFImporter::PageRun page = PDFImporter::interpretPage(pdf, k, 10);
                qint64 read = 0;
                for (const qint64 b : page.content)
                    read += b;
                beyond += std::max<qint64>(0, PDFImporter::layerCount(page.layers) - read);
            }
            mostBeyondContent = std::max(mostBeyondContent, beyond);
            qint64 total = 0;
            for (const Artboard &a : doc.artboards) {
                const qint64 n = PDFImporter::layerCount(a.layers);
                mostOnAPage = std::max(mostOnAPage, n);
                total += n;
            }
            mostInAFile = std::max(mostInAFile, total);
            ++files;
        }
    }
    state.counters["files"] = double(files);
    state.counters["most_on_a_page"] = double(mostOnAPage);
    state.counters["most_in_a_file"] = double(mostInAFile);
    state.counters["most_beyond_content_in_a_file"] = double(mostBeyondContent);
    state.counters["cut"] = double(cut);
}
BENCHMARK(BM_ManualLayers)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// A page whose cost lies in its decoded bytes, not in what it draws: one square, then a content
// stream of operands without an operator among them (Arg 0: 50 million numbers; Arg 1: one
// array of 20 million), compressed to some 100 KB. The time is what it takes to read the page
// until its budget ends it; the counters say how much of it was read.
QByteArray operandRunPdf(int which)
{
    return test::deflatedPagePdf("0 0 10 10 re f\n"
        + (which == 0 ? QByteArray("0 ").repeated(50'000'000) : "[" + QByteArray("0 ").repeated(20'000'000) + "] pop\n")
        + "20 0 10 10 re f\n");
}

void BM_ImportOperandRun(benchmark::State &state)
{
    const QByteArray bytes = operandRunPdf(int(state.range(0)));
    const QString path = bench::scratchFile(QStringLiteral("operands%1.pdf").arg(state.range(0)), bytes);
    qint64 spent = 0;
    qsizetype layers = 0;
    for (auto _ : state) {
        const PDFDocument pdf = PDFImporter::document(path);
        PDFInterpreter in(pdf.pdf(), *pdf.page(1), {}, 10);
        in.run();
        spent = in.spent();
        layers = in.containers[0].layers.size();
    }
    state.counters["file_bytes"] = double(bytes.size());
    state.counters["spent"] = double(spent);
    state.counters["layers"] = double(layers);
}
BENCHMARK(BM_ImportOperandRun)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

QUORL_BENCHMARK_MAIN();
