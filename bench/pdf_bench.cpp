// PDF import cost: a generated 50-page file with 2,000 painted paths per page (rectangles,
// curves, strokes with dashes, colour changes and clips), imported whole; beside it the same
// file converted to SVG by pdftocairo, for scale.

#include "bench_support.h"

#include "pdf/pdf_importer.h"
#include "../tests/pdf/pdf_writer.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cmath>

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

// The bytes written once into the process's scratch folder; the file's path.
QString scratchFile(const QString &name, const QByteArray &bytes)
{
    static QTemporaryDir dir;
    const QString p = dir.filePath(name);
    QFile f(p);
    f.open(QIODevice::WriteOnly);
    f.write(bytes);
    return p;
}

const QString &pdfFile()
{
    static const QString path = scratchFile(QStringLiteral("bench.pdf"), generatedPdf());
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
        return scratchFile(QStringLiteral("clips.pdf"), test::makePdf({test::TestPage{content}, test::TestPage{content}}));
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

}  // namespace

QUORL_BENCHMARK_MAIN();
