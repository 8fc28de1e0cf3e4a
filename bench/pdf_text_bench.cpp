// PDF text import cost: generated 20-page files of dense body text (about 3,500 glyphs a page in
// paragraphs, headings and TJ arrays), once in a standard face that becomes text layers and
// once in a face without an installed match that becomes glyph outlines; beside them the same
// files converted to SVG by pdftocairo, for scale.

#include "bench_support.h"

#include "pdf/pdf_importer.h"
#include "../tests/pdf/pdf_writer.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

using namespace quorl;

namespace {

constexpr int pageCount = 20;

const char *const kWords[] = {"design", "vector", "motion", "layer", "artboard", "gradient", "the", "of", "and",
                              "a", "typeface", "import", "outline", "paragraph", "page", "colour", "shape", "text"};

QByteArray pageContent(int page)
{
    QByteArray c;
    quint32 k = quint32(page) * 7919u;
    auto word = [&] {
        k = k * 1103515245u + 12345u;
        return QByteArray(kWords[(k >> 16) % std::size(kWords)]);
    };
    double y = 740;
    for (int paragraph = 0; paragraph < 6; ++paragraph) {
        c += "BT /F1 16 Tf 72 " + QByteArray::number(y) + " Td (Section " + QByteArray::number(paragraph + 1) + ") Tj ET\n";
        y -= 22;
        c += "BT /F1 10 Tf 12 TL 72 " + QByteArray::number(y) + " Td\n";
        for (int line = 0; line < 8; ++line) {
            QByteArray text;
            while (text.size() < 80)
                text += word() + ' ';
            if (line % 3 == 2)
                c += "[(" + text.left(40) + ") -120 (" + text.mid(40) + ")] TJ T*\n";
            else
                c += "(" + text + ") Tj T*\n";
        }
        c += "ET\n";
        y -= 8 * 12 + 10;
    }
    return c;
}

QString writePdf(QTemporaryDir &dir, const QString &name, const QByteArray &baseFont)
{
    // The font follows the pages and their contents in the writer's numbering.
    const QByteArray resources = "<< /Font << /F1 " + QByteArray::number(3 + 2 * pageCount) + " 0 R >> >>";
    QList<test::TestPage> pages;
    for (int k = 0; k < pageCount; ++k)
        pages.append(test::TestPage(pageContent(k), resources));
    QByteArray widths;
    for (int c = 32; c <= 126; ++c)
        widths += QByteArray::number(500 + (c * 37) % 100) + ' ';
    // Widths for the outline face only: the standard face takes its installed clone's widths.
    const QByteArray font = baseFont == "Helvetica"
                                ? QByteArray("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>")
                                : "<< /Type /Font /Subtype /TrueType /BaseFont /" + baseFont
                                      + " /FirstChar 32 /LastChar 126 /Widths [" + widths + "] >>";
    const QString path = dir.filePath(name);
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(test::makePdf(pages, {font}));
    return path;
}

struct Files {
    QTemporaryDir dir;
    QString type = writePdf(dir, QStringLiteral("type.pdf"), "Helvetica");
    QString outlines = writePdf(dir, QStringLiteral("outlines.pdf"), "NoSuchFontAnywhere");
};

Files &files()
{
    static Files f;
    return f;
}

void import(benchmark::State &state, const QString &path)
{
    qsizetype text = 0, shapes = 0;
    for (auto _ : state) {
        const QuorlDocument doc = PDFImporter::makeDocument(path);
        text = shapes = 0;
        for (const Layer &l : doc.artboards.first().layers)
            (l->kind == LayerKind::text ? text : shapes) += 1;
        benchmark::DoNotOptimize(doc);
    }
    state.counters["text_layers_page1"] = double(text);
    state.counters["outline_layers_page1"] = double(shapes);
    state.counters["per_page"] = benchmark::Counter(double(state.iterations() * pageCount),
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_ImportTextAsType(benchmark::State &state) { import(state, files().type); }
BENCHMARK(BM_ImportTextAsType)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ImportTextAsOutlines(benchmark::State &state) { import(state, files().outlines); }
BENCHMARK(BM_ImportTextAsOutlines)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same files through pdftocairo -svg (one process per page, as SVG holds one page).
void BM_PdftocairoSvgText(benchmark::State &state)
{
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("pdftocairo"));
    if (tool.isEmpty()) {
        state.SkipWithError("pdftocairo is not installed");
        return;
    }
    QTemporaryDir out;
    for (auto _ : state) {
        for (int page = 1; page <= pageCount; ++page) {
            QProcess p;
            p.start(tool, {QStringLiteral("-svg"), QStringLiteral("-f"), QString::number(page), QStringLiteral("-l"),
                           QString::number(page), files().outlines, out.filePath(QStringLiteral("p.svg"))});
            p.waitForFinished(-1);
        }
    }
    state.counters["per_page"] = benchmark::Counter(double(state.iterations() * pageCount),
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_PdftocairoSvgText)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

QUORL_BENCHMARK_MAIN();
