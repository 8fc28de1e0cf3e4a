// PDF import cost: a generated 50-page file with 2,000 painted paths per page (rectangles,
// curves, strokes with dashes, colour changes and clips), imported whole; beside it the same
// file converted to SVG by pdftocairo, for scale.

#include "bench_support.h"

#include "pdf/pdf_importer.h"
#include "../tests/pdf/pdf_writer.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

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
    static QTemporaryDir dir;
    static const QString path = [] {
        const QString p = dir.filePath(QStringLiteral("bench.pdf"));
        QFile f(p);
        f.open(QIODevice::WriteOnly);
        f.write(generatedPdf());
        return p;
    }();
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

}  // namespace

QUORL_BENCHMARK_MAIN();
