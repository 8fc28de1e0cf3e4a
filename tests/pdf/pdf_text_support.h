#pragma once

// Pages with fonts for the text tests: font objects, embedded programs, and a page whose
// interpreter stays open so that tests can read its pending text runs.

#include "pdf_test_support.h"
#include "tiny_font.h"

#include <functional>
#include <memory>

namespace quorl::test {

inline QByteArray streamObject(const QByteArray &data, const QByteArray &entries = {})
{
    return "<< /Length " + QByteArray::number(data.size()) + " " + entries + " >>\nstream\n" + data + "\nendstream";
}

// A simple font whose printable ASCII codes are all `width` thousandths of an em wide.
inline QByteArray simpleFont(const QByteArray &baseFont, int width = 500, const QByteArray &extra = {})
{
    QByteArray widths;
    for (int c = 32; c <= 126; ++c)
        widths += QByteArray::number(width) + ' ';
    return "<< /Type /Font /Subtype /TrueType /BaseFont /" + baseFont + " /FirstChar 32 /LastChar 126 /Widths ["
         + widths + "] " + extra + " >>";
}

// The default tiny font: A, B and C are 100, 200 and 300 units tall and 600, 700 and 800 wide.
inline TinyFont abcFont()
{
    return TinyFont{{{"A", U'A', 600, 100}, {"B", U'B', 700, 200}, {"C", U'C', 800, 300}, {"space", U' ', 250, 0}}};
}

// Interprets page 1 of a one-page file and keeps everything open.
class OpenPage {
public:
    // `setup` changes the interpreter before it runs (its limits, say).
    OpenPage(const TestPage &page, const QList<QByteArray> &objects = {}, qint64 budget = PDFInterpreter::pageBudget,
             const std::function<void(PDFInterpreter &)> &setup = {})
    {
        const QString path = files_.write(QStringLiteral("page.pdf"), makePdf({page}, objects));
        doc_ = PDFImporter::document(path);
        interpreter = std::make_unique<PDFInterpreter>(doc_.pdf(), *doc_.page(1), PDFInterpreter::LayerStates{}, 10);
        interpreter->budget = budget;
        if (setup)
            setup(*interpreter);
        interpreter->run();
    }

    const QList<PDFInterpreter::TextRun> &runs() const { return interpreter->runs; }

    // Finishes the page as the page run does and gives its top-level layers.
    QList<Layer> layers()
    {
        interpreter->flushText();
        while (interpreter->containers.size() >= 2)
            interpreter->endGroup();
        interpreter->centreJoinedStrokes(interpreter->containers[0].layers);
        return interpreter->containers[0].layers;
    }

    std::unique_ptr<PDFInterpreter> interpreter;

private:
    PdfFiles files_;
    PDFDocument doc_;
};

}  // namespace quorl::test
