#pragma once

// Writes small, valid PDF files around content strings; shared by the tests and the benchmark,
// so it needs nothing but Qt.

#include <QByteArray>
#include <QList>

#include <utility>

namespace quorl::test {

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

}  // namespace quorl::test
