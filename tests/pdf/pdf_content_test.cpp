// The content reader hands the interpreter the operands and operators qpdf's content parser
// handed it before, for well-formed content and damaged content alike.

#include "pdf/pdf_content.h"

#include <qpdf/QPDF.hh>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using quorl::PDFContentReader;
using quorl::PDFOperand;

std::string hex(const std::string &bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (const unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

std::string realText(double v)
{
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", v);
    return text;
}

std::string describe(QPDFObjectHandle o)
{
    if (o.isOperator())
        return "op:" + o.getOperatorValue();
    if (o.isInlineImage())
        return "image:" + hex(o.getInlineImageValue());
    if (o.isBool())
        return o.getBoolValue() ? "true" : "false";
    if (o.isInteger())
        return "int:" + std::to_string(o.getIntValue());
    if (o.isReal())
        return "real:" + realText(o.getNumericValue());
    if (o.isName())
        return "name:" + hex(o.getName().substr(1));
    if (o.isString())
        return "string:" + hex(o.getStringValue());
    if (o.isArray()) {
        std::string out = "[";
        for (const QPDFObjectHandle &item : o.getArrayAsVector())
            out += describe(item) + " ";
        return out + "]";
    }
    if (o.isDictionary())
        return "dict:" + o.unparse();
    return o.isNull() ? "null" : "?";
}

class Collect : public QPDFObjectHandle::ParserCallbacks {
public:
    void handleObject(QPDFObjectHandle object) override { seen.push_back(describe(object)); }
    void handleEOF() override {}
    std::vector<std::string> seen;
};

std::vector<std::string> parsed(QPDF &pdf, const std::string &content)
{
    Collect collect;
    try {
        QPDFObjectHandle::newStream(&pdf, content).parseAsContents(&collect);
    } catch (const std::exception &) {
        // What came before the failure is what the interpreter saw.
    }
    return collect.seen;
}

std::string describe(QPDF &pdf, const PDFOperand &o, bool operand)
{
    using K = PDFOperand::Kind;
    switch (o.kind) {
    case K::null:
        return "null";
    case K::boolean:
        return o.boolean ? "true" : "false";
    case K::integer:
        return "int:" + std::to_string(o.integer);
    case K::real:
        return "real:" + realText(o.real);
    case K::name:
        return "name:" + hex(o.bytes.toStdString());
    case K::string:
        return "string:" + hex(o.bytes.toStdString());
    case K::word:
        return "op:" + o.bytes.toStdString();
    case K::inlineImage:
        return "image:" + hex(o.bytes.toStdString());
    case K::array: {
        std::string out = "[";
        for (const PDFOperand &item : o.items)
            out += describe(pdf, item, false) + " ";
        return out + "]";
    }
    case K::dictionary: {
        // Only an operand's own dictionary keeps its text; it must read as the same object.
        if (!operand)
            return "dict";
        const std::vector<std::string> again = parsed(pdf, o.bytes.toStdString());
        return again.empty() ? "dict:none" : again.front();
    }
    }
    return "?";
}

std::vector<std::string> read(QPDF &pdf, const std::string &content)
{
    std::vector<std::string> seen;
    PDFContentReader reader(QByteArrayView(content.data(), qsizetype(content.size())));
    PDFOperand o;
    for (;;) {
        const PDFContentReader::Read r = reader.next(o);
        if (r == PDFContentReader::Read::end)
            break;
        seen.push_back(describe(pdf, o, true));
        if (r == PDFContentReader::Read::word)
            reader.operatorRan();
    }
    return seen;
}

// Well-formed and damaged content of every kind the reader meets.
const std::vector<std::string> &contents()
{
    static const std::vector<std::string> contents = {
        // Well-formed text and paths.
        "BT /F1 12 Tf 72 712.5 Td (Hello, \\(world\\)) Tj [(A) -120 (B) 3.25 (C)] TJ ET",
        "q 1 0 0 1 .5 -.25 cm 0.1 0.2 0.3 rg 10 10 m 20 20 l 1 2 3 4 5 6 c h f* Q",
        "0 0 612 792 re W n [3 2] 0 d /GS0 gs /P0 scn 0.25 0.5 0.75 SCN /Im1 Do",
        // Numbers: signs, points, long fractions, huge values, near-numbers that are words.
        "+5 -0 -.5 +.5 5. 0.1 123456789012345678 1.234567890123456789 1e5 1.2.3 -- . +- 9999999999.99999",
        "3.14159265358979323846 0.000000000000000000000000001 100000000000000000000000000000.5",
        // Strings: escapes, octal, nesting, line ends, hexadecimal with gaps and an odd digit.
        "(a\\nb\\r\\t\\b\\f\\\\\\101\\7\\1234x\\q) (a(b)c) (line\r\nend\rx\\\r\ny) <48 65 6C6c 6f> <414> <> Tj",
        // Names: escapes, a stray #, #00, empty.
        "/A#20B /#41 /a# /a#4 /a#zz /x#00y / /Name-with.dots Tj",
        // Comments and keywords.
        "1 %comment\r2 % another\n3 true false null Td",
        // Dictionaries as operands, with references that content does not have.
        "/OC << /Type /OCMD /OCGs 5 0 R /Name (x) >> BDC EMC",
        "/Span << /ActualText <FEFF0041> /N [1 2 << /K 3 >>] >> BDC EMC /P <</A 1 /B>> BDC",
        // Inline images: data with an EI inside, at the end, and with none.
        "BI /W 2 /H 2 /BPC 8 /CS /G ID \x01\x02\x03\x04 EI Q",
        "BI /W 1 /H 1 ID xEIy EI 1 0 0 RG",
        "BI /W 1 /H 1 ID ab\x01\x02 EI \x03\x04z EI q Q",
        "BI /W 1 /H 1 ID abc",
        "BI /W 1 /H 1 ID EI q",
        // Damage inside arrays: stray closers and braces, too many of them, the end inside one.
        "[1 ) 2 } 3 { >> 4] TJ",
        "[ ) ) ) ) ) ) 1 2 ] TJ",
        "[ ) ) ) 1 2 3 4 ) ) ) ) ] TJ",
        "[ ) ) ) ) )",
        "[ ) ) ) )",
        "[ ) ) ) ) (unterminated",
        "[1 [2 [3] 4",
        "<< /A [1 2 >> ] >> gs",
        // Damage at the top: closers, braces, bad strings and names.
        ") ] >> } { 1 Tj",
        "(unterminated",
        "<4x> Tj",
        "/bad#00name Tj",
        "1 2 >",
        // An integer beyond 64 bits stops the stream.
        "1 2 m 99999999999999999999 0 l 3 4 l",
        "[1 -99999999999999999999] TJ 5 w",
        // Binary bytes between tokens.
        std::string("1 \0 2 \x80\xff Td \x7f q", 18),
    };
    return contents;
}

TEST(PdfContentReader, ReadsWhatQpdfsContentParserRead)
{
    QPDF pdf;
    pdf.emptyPDF();
    pdf.setSuppressWarnings(true);
    for (const std::string &content : contents())
        EXPECT_EQ(read(pdf, content), parsed(pdf, content)) << content;
}

// The same content given a few bytes at a time, as a page's content is read a stretch at a
// time: wherever a stretch ends (inside a number, a string, an array, an inline image or the
// tokens looked at after its end), the reader reads what it reads of the whole.
TEST(PdfContentReader, ContentGivenInPiecesReadsAsWhole)
{
    QPDF pdf;
    pdf.emptyPDF();
    pdf.setSuppressWarnings(true);
    for (const std::string &content : contents())
        for (const size_t piece : {size_t(1), size_t(2), size_t(3), size_t(7), size_t(16)}) {
            std::vector<std::string> seen;
            std::string window;
            size_t given = 0;
            const auto give = [&] {
                const size_t n = std::min(std::max(piece, window.size()), content.size() - given);
                window += content.substr(given, n);
                given += n;
            };
            give();
            PDFContentReader reader(QByteArrayView(window.data(), qsizetype(window.size())), given == content.size());
            PDFOperand o;
            for (;;) {
                const PDFContentReader::Read r = reader.next(o);
                if (r == PDFContentReader::Read::end)
                    break;
                if (r == PDFContentReader::Read::more) {
                    window.erase(0, size_t(reader.offset()));
                    give();
                    reader.refill(QByteArrayView(window.data(), qsizetype(window.size())), given == content.size());
                    continue;
                }
                seen.push_back(describe(pdf, o, true));
                if (r == PDFContentReader::Read::word)
                    reader.operatorRan();
            }
            EXPECT_EQ(seen, read(pdf, content)) << piece << ": " << content;
        }
}

TEST(PdfContentReader, DeepNestingIsBounded)
{
    // A thousand arrays opened inside each other read as one null, as they did, and the reading
    // goes on after them.
    const std::string deep = std::string(1000, '[') + "1" + std::string(1000, ']') + " 5 w";
    const std::string deepDictionaries = [] {
        std::string s;
        for (int i = 0; i < 600; ++i)
            s += "<< /K ";
        return s + "1" + std::string(600 * 3, ' ') + " q";
    }();
    QPDF pdf;
    pdf.emptyPDF();
    pdf.setSuppressWarnings(true);
    for (const std::string &content : {deep, deepDictionaries})
        EXPECT_EQ(read(pdf, content), parsed(pdf, content)) << content.substr(0, 40);
}

}  // namespace
