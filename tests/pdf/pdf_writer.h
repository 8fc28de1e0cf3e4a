#pragma once

// Writes small, valid PDF files around content strings; shared by the tests and the benchmark,
// so it needs nothing but Qt.

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QImageWriter>
#include <QList>

#include <utility>

namespace quorl::test {

// An image XObject whose dictionary declares `w` × `h` and holds `data` under `dict`'s entries.
inline QByteArray imageObject(qint64 w, qint64 h, const QByteArray &dict, const QByteArray &data)
{
    return "<< /Type /XObject /Subtype /Image /Width " + QByteArray::number(w) + " /Height " + QByteArray::number(h)
         + " " + dict + " /Length " + QByteArray::number(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

// JPEG bytes of a `width` × `height` picture of one colour: a few kilobytes however large.
inline QByteArray flatJpeg(int width, int height, QColor colour = QColor(200, 40, 90))
{
    QImage pixels(width, height, QImage::Format_RGB32);
    pixels.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(50);
    return writer.write(pixels) ? bytes : QByteArray();
}

// A JPEG 2000 codestream of 82 bytes whose header says `width` × `height`, one 8-bit component
// and no wavelet levels, and which holds no coded data: it decodes to that size, all grey.
inline QByteArray blankJpx(quint32 width, quint32 height)
{
    QByteArray out;
    const auto u16 = [&](quint32 v) {
        out.append(char(v >> 8));
        out.append(char(v & 0xff));
    };
    const auto u32 = [&](quint32 v) {
        u16(v >> 16);
        u16(v & 0xffff);
    };
    u16(0xff4f);  // start of codestream
    u16(0xff51);  // image and tile size: one tile, one component of 8 bits
    u16(41);
    u16(0);
    u32(width);
    u32(height);
    u32(0);
    u32(0);
    u32(width);
    u32(height);
    u32(0);
    u32(0);
    u16(1);
    out.append("\x07\x01\x01", 3);
    u16(0xff52);  // coding style: one layer, no wavelet levels, 64 × 64 code blocks, reversible
    u16(12);
    out.append("\x00\x00", 2);
    u16(1);
    out.append("\x00\x00\x04\x04\x00\x01", 6);
    u16(0xff5c);  // quantisation: none
    u16(4);
    out.append("\x40\x40", 2);
    u16(0xff90);  // the one tile part, whose one packet is empty
    u16(10);
    u16(0);
    u32(15);
    out.append("\x00\x01", 2);
    u16(0xff93);
    out.append('\0');
    u16(0xffd9);  // end of codestream
    return out;
}

struct TestPage {
    // A constructor rather than an aggregate, so that leaving out the trailing entries is not
    // a missing initializer.
    TestPage(QByteArray content_ = {}, QByteArray resources_ = "<< >>", QByteArray mediaBox_ = "[0 0 612 792]",
             QByteArray extra_ = {})
        : content(std::move(content_)), resources(std::move(resources_)), mediaBox(std::move(mediaBox_)),
          extra(std::move(extra_))
    {
    }
    QByteArray content;
    QByteArray resources;  // empty: the page has none of its own (it may inherit the tree's)
    QByteArray mediaBox;
    QByteArray extra;  // further page-dictionary entries, such as "/Rotate 90"
};

// Objects: 1 catalog, 2 page tree, then page k at 3 + 2k with its content at 4 + 2k, then
// `objects` in order. The cross-reference offsets are computed, so qpdf reads the file without
// recovering it. `treeExtra` goes into the page tree's dictionary, such as resources its pages
// inherit.
inline QByteArray makePdf(const QList<TestPage> &pages, const QList<QByteArray> &objects = {},
                          const QByteArray &catalogExtra = {}, const QByteArray &treeExtra = {})
{
    QByteArray out = "%PDF-1.7\n%\xe2\xe3\xcf\xd3\n";
    QList<qsizetype> offsets;
    auto object = [&](const QByteArray &body) {
        offsets.append(out.size());
        out += QByteArray::number(offsets.size()) + " 0 obj\n" + body + "\nendobj\n";
    };
    object("<< /Type /Catalog /Pages 2 0 R " + catalogExtra + " >>");
    QByteArray kids;
    for (qsizetype k = 0; k < pages.size(); ++k)
        kids += QByteArray::number(3 + 2 * k) + " 0 R ";
    object("<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(pages.size()) + " " + treeExtra + " >>");
    for (qsizetype k = 0; k < pages.size(); ++k) {
        const TestPage &p = pages[k];
        const QByteArray resources = p.resources.isEmpty() ? QByteArray() : " /Resources " + p.resources;
        object("<< /Type /Page /Parent 2 0 R /MediaBox " + p.mediaBox + resources + " /Contents "
               + QByteArray::number(4 + 2 * k) + " 0 R " + p.extra + " >>");
        object("<< /Length " + QByteArray::number(p.content.size()) + " >>\nstream\n" + p.content + "\nendstream");
    }
    for (const QByteArray &o : objects)
        object(o);
    const qsizetype xref = out.size();
    out += "xref\n0 " + QByteArray::number(offsets.size() + 1) + "\n0000000000 65535 f \n";
    for (qsizetype off : offsets)
        out += QByteArray::number(off).rightJustified(10, '0') + " 00000 n \n";
    out += "trailer\n<< /Size " + QByteArray::number(offsets.size() + 1) + " /Root 1 0 R >>\nstartxref\n"
         + QByteArray::number(xref) + "\n%%EOF\n";
    return out;
}

// Content of `count` small marks that no layer can share: squares of one colour, each filled on
// its own, or short strokes in red and blue by turns.
inline QByteArray unmergedMarks(int count, bool strokes)
{
    QByteArray c;
    c.reserve(qsizetype(count) * 28);
    for (int i = 0; i < count; ++i) {
        const qint64 x = qint64(i) * 7 % 600, y = qint64(i) * 11 % 780;
        if (strokes)
            c += QByteArray(i % 2 ? "0 0 1 RG " : "1 0 0 RG ") + QByteArray::number(x) + ' ' + QByteArray::number(y)
                 + " m " + QByteArray::number(x + 3) + ' ' + QByteArray::number(y) + " l S\n";
        else
            c += QByteArray::number(x) + ' ' + QByteArray::number(y) + " 2 2 re f\n";
    }
    return c;
}

// One page whose content stream is stored deflated: a few bytes in the file, however many its
// content decodes to.
inline QByteArray deflatedPagePdf(const QByteArray &content)
{
    const QByteArray deflated = qCompress(content, 9).mid(4);  // the zlib stream, without Qt's length
    QByteArray pdf = makePdf({TestPage{"placeholder"}});
    pdf.replace("<< /Length 11 >>\nstream\nplaceholder",
                "<< /Length " + QByteArray::number(deflated.size()) + " /Filter /FlateDecode >>\nstream\n" + deflated);
    // The stream was the last object: only where the cross-reference table starts has moved.
    const qsizetype xref = pdf.lastIndexOf("xref\n0 ");
    const qsizetype at = pdf.lastIndexOf("startxref\n") + 10;
    pdf.replace(at, pdf.indexOf('\n', at) - at, QByteArray::number(xref));
    return pdf;
}

// `count` lines stroked each on its own (`x y m x y l S`) across a US Letter page, no two alike.
inline QByteArray strokedLines(int count)
{
    QByteArray c;
    c.reserve(qsizetype(count) * 30);
    // Coordinates on two prime grids: the lines repeat only after tens of millions.
    for (int i = 0; i < count; ++i) {
        const qint64 x = qint64(i) * 37 % 6121, y = qint64(i) * 53 % 7919;
        c += QByteArray::number(x / 10.0) + ' ' + QByteArray::number(y / 10.0) + " m "
           + QByteArray::number((x + 137) % 6120 / 10.0) + ' ' + QByteArray::number((y + 291) % 7920 / 10.0) + " l S\n";
    }
    return c;
}

// One page whose /Contents are `references` references to one deflated stream of `bytes` of
// `0 0 m 1 1 l S` lines: a small file whose content repeats past anything a page may do.
inline QByteArray repeatedStreamPdf(int references, qsizetype bytes)
{
    const QByteArray deflated = qCompress(QByteArray("0 0 m 1 1 l S\n").repeated(bytes / 14), 6).mid(4);
    QByteArray refs;
    for (int i = 0; i < references; ++i)
        refs += "5 0 R ";
    return makePdf({TestPage{"", "<< >>", "[0 0 612 792]", "/Contents [" + refs + "]"}},
                   {"<< /Length " + QByteArray::number(deflated.size()) + " /Filter /FlateDecode >>\nstream\n" + deflated
                    + "\nendstream"});
}

// One page of more operands than a page's work budget of 24,000,000 units pays for, and then a
// line: the page ends before the line, having drawn nothing (a few hundred kilobytes stored).
inline QByteArray pastTheWorkBudgetPdf()
{
    return deflatedPagePdf(QByteArray("1 ").repeated(24'100'000) + "0 0 m 100 100 l S\n");
}

// Forms that paint one another: each of `forms` forms fills `squares` small squares and then
// paints the next form of the ring `fanOut` times (the last paints the first), so that every run
// fans out again until the nesting limit stops it: a file of a few hundred bytes asks for tens
// of thousands of runs. With `transparency` every form is a transparency group; with `clipped`
// each paints inside a clip of its own; either way every run makes a group as well.
inline QByteArray formRingPdf(int forms, int fanOut, bool transparency = false, bool clipped = false, int squares = 1)
{
    QByteArray names;
    for (int k = 0; k < forms; ++k)
        names += "/F" + QByteArray::number(k) + " " + QByteArray::number(5 + k) + " 0 R ";
    const QByteArray resources = "<< /XObject << " + names + ">> >>";
    QList<QByteArray> objects;
    for (int k = 0; k < forms; ++k) {
        QByteArray content;
        for (int i = 0; i < squares; ++i)
            content += QByteArray::number(k + 12 * i) + " 0 10 10 re f ";
        for (int i = 0; i < fanOut; ++i)
            content += "/F" + QByteArray::number((k + 1) % forms) + " Do ";
        if (clipped)
            content = "q 5 5 500 500 re W n " + content + "Q";
        objects.append("<< /Type /XObject /Subtype /Form /BBox [0 0 500 500] "
                       + QByteArray(transparency ? "/Group << /S /Transparency >> " : "") + "/Resources " + resources
                       + " /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream");
    }
    return makePdf({TestPage{"/F0 Do", resources}}, objects);
}

// A scatter plot of `dots` small squares on each of `pages` pages, each written in the page's
// content: as paths of their own, or each painted by one small marker form (`q … cm /M Do Q`).
inline QByteArray scatterPdf(int dots, bool markers, int pages = 1)
{
    QByteArray content;
    content.reserve(qsizetype(dots) * 32);
    for (int i = 0; i < dots; ++i) {
        const QByteArray x = QByteArray::number((i * 37) % 6000 / 10.0), y = QByteArray::number((i * 53) % 7800 / 10.0);
        content += markers ? "q 1 0 0 1 " + x + " " + y + " cm /M Do Q\n" : x + " " + y + " 1 1 re f\n";
    }
    if (!markers)
        return makePdf(QList<TestPage>(pages, TestPage{content}));
    const QByteArray marker = "0 0 1 1 re f";
    return makePdf(QList<TestPage>(pages, TestPage{content, "<< /XObject << /M " + QByteArray::number(3 + 2 * pages)
                                                                 + " 0 R >> >>"}),
                   {"<< /Type /XObject /Subtype /Form /BBox [0 0 1 1] /Length " + QByteArray::number(marker.size())
                    + " >>\nstream\n" + marker + "\nendstream"});
}

// `pages` pages that each paint a form of their own that fills a square and paints itself twice,
// a transparency group: a few hundred bytes a page, each fanning out to the nesting limit.
inline QByteArray selfDrawingPagesPdf(int pages)
{
    QList<TestPage> list;
    QList<QByteArray> forms;
    const QByteArray content = "0 0 1 1 re f /X Do /X Do";
    for (int k = 0; k < pages; ++k) {
        const QByteArray resources = "<< /XObject << /X " + QByteArray::number(3 + 2 * pages + k) + " 0 R >> >>";
        list.append(TestPage{"/X Do", resources});
        forms.append("<< /Type /XObject /Subtype /Form /BBox [0 0 500 500] /Group << /S /Transparency >> /Resources "
                     + resources + " /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content
                     + "\nendstream");
    }
    return makePdf(list, forms);
}

// `pages` pages that each paint one form they all share, of `paths` small squares: a border or
// a logo drawn on every page of a long document and written once in the file.
inline QByteArray sharedFormPagesPdf(int pages, int paths)
{
    QByteArray form;
    for (int i = 0; i < paths; ++i)
        form += QByteArray::number(i % 50 * 12) + " " + QByteArray::number(i / 50 * 12) + " 10 10 re f\n";
    const QByteArray resources = "<< /XObject << /B " + QByteArray::number(3 + 2 * pages) + " 0 R >> >>";
    QList<TestPage> list;
    for (int k = 0; k < pages; ++k)
        list.append(TestPage{"/B Do", resources});
    return makePdf(list, {"<< /Type /XObject /Subtype /Form /BBox [0 0 612 792] /Length "
                          + QByteArray::number(form.size()) + " >>\nstream\n" + form + "\nendstream"});
}

}  // namespace quorl::test
