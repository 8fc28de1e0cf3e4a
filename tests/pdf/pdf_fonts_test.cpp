// PDF fonts: codes, widths, encodings, glyph lookup through embedded programs and installed
// faces, ToUnicode maps and glyph names.

#include "pdf_text_support.h"

#include <qpdf/QPDF.hh>

using namespace quorl;
using namespace quorl::test;

namespace {

// Font dictionaries made in memory, with embedded streams where a test needs them.
class Fonts {
public:
    // Streams can only live in a document, so the QPDF is made a valid empty one before stream()
    // adds objects to it.
    Fonts() { pdf_.emptyPDF(); }

    QPDFObjectHandle stream(const QByteArray &data)
    {
        return pdf_.makeIndirectObject(QPDFObjectHandle::newStream(&pdf_, data.toStdString()));
    }
    // All fonts made through one Fonts object are handed the same context_, so a test that wants
    // nothing carried over from one case to the next creates a new Fonts for each case.
    std::shared_ptr<PDFFont> make(QPDFObjectHandle dict) { return std::make_shared<PDFFont>(PDFDict{dict}, context_); }
    std::shared_ptr<PDFFont> make(const char *dict) { return make(QPDFObjectHandle::parse(dict)); }
    // `dict` with `program` embedded under `key` of its descriptor (the descendant's, for Type 0).
    std::shared_ptr<PDFFont> embedding(const char *dict, const char *key, const QByteArray &program)
    {
        // QPDF handles refer to shared objects, so replacing the key through `holder` changes `d`
        // itself, which is then passed to make(). The dictionary must already have a
        // /FontDescriptor, even an empty one, and for a composite font it must sit in the first
        // descendant.
        QPDFObjectHandle d = QPDFObjectHandle::parse(dict);
        QPDFObjectHandle holder = d.hasKey("/DescendantFonts") ? d.getKey("/DescendantFonts").getArrayItem(0) : d;
        holder.getKey("/FontDescriptor").replaceKey(key, stream(program));
        return make(d);
    }

private:
    // Owns the embedded streams that the font dictionaries refer to, so a Fonts object has to stay
    // alive while fonts made from it are in use.
    QPDF pdf_;
    PDFFontContext context_;
};

// Heights are in ems, so a glyph 500 units tall gives 0.5. The -1 for no glyph cannot be confused
// with a glyph whose outline is empty, which gives 0.
double outlineHeight(const std::optional<PDFGlyph> &g)
{
    return g ? g->face->outline(g->id).boundingRect().height() : -1;
}

}  // namespace

// A subset prefix such as "ABCDEF+" is cut off only when a name remains after it: "ABCDEF+X"
// becomes "X", but "ABCDEF+" alone is kept whole. A /BaseFont that is a string rather than a name
// counts as absent.
TEST(PdfFonts, BaseNameAndKind)
{
    struct Case {
        const char *dict;
        const char *baseName;
        bool composite;
        bool type3;
    } cases[] = {
        {"<< /Subtype /Type1 /BaseFont /ABCDEF+Helvetica-Bold >>", "Helvetica-Bold", false, false},
        {"<< /Subtype /TrueType /BaseFont /ABCDEF+X >>", "X", false, false},
        {"<< /Subtype /TrueType /BaseFont /ABCDEF+ >>", "ABCDEF+", false, false},
        {"<< /Subtype /Type1 /BaseFont /Helvetica-Bold >>", "Helvetica-Bold", false, false},
        {"<< /Subtype /Type0 /BaseFont /Foo >>", "Foo", true, false},
        {"<< /Subtype /Type3 >>", "", false, true},
        {"<< /BaseFont (not a name) >>", "", false, false},
    };
    Fonts fonts;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.dict);
        const auto f = fonts.make(c.dict);
        EXPECT_EQ(f->baseName, c.baseName);
        EXPECT_EQ(f->isComposite, c.composite);
        EXPECT_EQ(f->isType3, c.type3);
    }
}

// /W mixes two forms. In [1 [500 600] 10 20 300] the list gives CID 1 the width 500 and CID 2 the
// width 600, then the range gives CIDs 10 to 20 the width 300. CIDs not covered take /DW, or 1000
// without one. An entry in a list that is not a number still uses up its CID, so in [500 /x 600]
// the 600 belongs to CID 3.
TEST(PdfFonts, CompositeWidthArrays)
{
    struct Case {
        const char *descendant;
        QList<std::pair<quint32, double>> widths;
    } cases[] = {
        {"/W [1 [500 600] 10 20 300]", {{1, 500}, {2, 600}, {10, 300}, {20, 300}, {0, 1000}, {3, 1000}, {21, 1000}}},
        {"/DW 700 /W [1 [500 /x 600]]", {{1, 500}, {2, 700}, {3, 600}, {4, 700}}},
        {"/W [0 70000 5]", {{0, 1000}, {69999, 1000}}},                     // a range too long
        {"/W [20 10 5 1 [400]]", {{10, 1000}, {20, 1000}, {1, 400}}},       // a reversed range
        {"/W [1 [500] /Name 3 4 5]", {{1, 500}, {3, 1000}}},               // a name ends the array
        {"/W [-1 1 9 4294967296 [7]]", {{0, 1000}, {1, 1000}}},             // CIDs out of range
    };
    Fonts fonts;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.descendant);
        const QByteArray dict =
            QByteArray("<< /Subtype /Type0 /DescendantFonts [<< /Subtype /CIDFontType2 ") + c.descendant + " >>] >>";
        const auto f = fonts.make(dict.constData());
        // Each case also asks for CIDs just outside its entries, so an entry applied one place too
        // far shows up as a wrong default width.
        for (const auto &[cid, width] : c.widths)
            EXPECT_EQ(f->width(cid), width) << cid;
    }
}

TEST(PdfFonts, SimpleWidthsFallBackToTheGlyph)
{
    TinyFont program = abcFont();
    // /Widths starts at code 32 and has two entries, so it covers 32 and 33. Code 34, the
    // quotation mark, is the first one past it, and its advance of 400 differs from both listed
    // widths, which shows where the result came from.
    program.glyphs.append({"quotedbl", U'"', 400, 50});
    const char *dict = "<< /Subtype /TrueType /BaseFont /%1 /FirstChar 32 /Widths [250 333] "
                       "/FontDescriptor << /Flags 32 %2 >> >>";
    // Fills the base name and the extra descriptor entries into the template. The finished text is
    // kept in `d` because both branches pass on a bare pointer into it.
    auto make = [&](Fonts &fonts, const char *base, const char *descriptor, bool embed) {
        const QByteArray d = QString::fromLatin1(dict).arg(QLatin1StringView(base), QLatin1StringView(descriptor)).toLatin1();
        return embed ? fonts.embedding(d.constData(), "/FontFile2", makeTrueType(program)) : fonts.make(d.constData());
    };
    Fonts fonts;
    const auto embedded = make(fonts, "Tiny", "", true);
    EXPECT_EQ(embedded->width(32), 250);
    EXPECT_EQ(embedded->width(33), 333);
    EXPECT_EQ(embedded->width(34), 400);  // the embedded glyph's own advance
    EXPECT_EQ(make(fonts, "Helvetica", "", false)->width(34), 355);  // the installed clone's
    // Code 0x81 has no text and so leads to no glyph, which leaves /MissingWidth, or 500 without
    // it, as the width.
    EXPECT_EQ(make(fonts, "NoSuchFont", "/MissingWidth 321", false)->width(0x81), 321);
    EXPECT_EQ(make(fonts, "NoSuchFont", "", false)->width(0x81), 500);
    // A composite font's default width comes before any glyph metric; a zero one falls to 500.
    EXPECT_EQ(fonts.make("<< /Subtype /Type0 /DescendantFonts [<< >>] >>")->width(0x41), 1000);
    EXPECT_EQ(fonts.make("<< /Subtype /Type0 /DescendantFonts [<< /DW 0 >>] >>")->width(0x41), 500);
}

// Byte 0xD2 tells the tables apart: it is a left double quotation mark in Mac Roman and an O with
// grave accent in WinAnsi. The cases for /StandardEncoding and for a dictionary without
// /BaseEncoding expect the same character as WinAnsi.
TEST(PdfFonts, SingleByteEncodings)
{
    struct Case {
        const char *encoding;
        quint8 byte;
        QString text;
    } cases[] = {
        {"/MacRomanEncoding", 0xD2, QStringLiteral("\u201C")},
        {"/WinAnsiEncoding", 0xD2, QStringLiteral("\u00D2")},
        {"/StandardEncoding", 0xD2, QStringLiteral("\u00D2")},
        {"<< /BaseEncoding /MacRomanEncoding >>", 0xD2, QStringLiteral("\u201C")},
        {"<< /Differences [1 /x] >>", 0xD2, QStringLiteral("\u00D2")},
        {"/WinAnsiEncoding", 0x80, QStringLiteral("\u20AC")},
        {"/MacRomanEncoding", 0x80, QStringLiteral("\u00C4")},
        {"/WinAnsiEncoding", 0x81, QString()},  // undefined in the code page
        {"/WinAnsiEncoding", 0x41, QStringLiteral("A")},
    };
    Fonts fonts;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.encoding);
        const QByteArray dict = QByteArray("<< /Subtype /Type1 /BaseFont /NoSuchFont /Encoding ") + c.encoding + " >>";
        EXPECT_EQ(fonts.make(dict.constData())->text(c.byte), c.text);
    }
}

TEST(PdfFonts, DifferencesNameGlyphsAndText)
{
    Fonts fonts;
    // A number sets the current code, and each name takes that code and moves it on by one, so 65
    // /a /b names 65 and 66. The fraction 3.7 is cut to 3 and the negative -5 becomes 0.
    const auto f = fonts.make("<< /Subtype /Type1 /Encoding << /Differences [65 /a /b 97 /A 200 /quoteright "
                              "/uni20AC /Acircumflex 3.7 /c -5 /d 4294967296 /e] >> >>");
    const QList<std::pair<quint32, QString>> cases = {
        {65, "a"}, {66, "b"}, {67, "C"}, {97, "A"},
        {200, QStringLiteral("\u2019")}, {201, QStringLiteral("\u20AC")},
        {202, QStringLiteral("\u00CA")},  // a name without text: the byte's own text
        {3, "c"}, {0, "d"},
    };
    for (const auto &[code, text] : cases)
        EXPECT_EQ(f->text(code), text) << code;
    // 4294967296 is 2^32. Were it wrapped to 32 bits, /e would overwrite /d at code 0; were it
    // ignored and the count carried on, /e would land on code 1. This check and the next rule out
    // both.
    EXPECT_EQ(f->glyphNames.value(0), "d");
    EXPECT_FALSE(f->glyphNames.contains(1));  // past the top of the code space: dropped
}

TEST(PdfFonts, CompositeCodesAreTwoBytes)
{
    Fonts fonts;
    // Composite codes are read high byte first and a leftover last byte is dropped: 00 41 00 gives
    // only 0x0041. The simple font below reads the same three bytes as three codes.
    EXPECT_EQ(fonts.make("<< /Subtype /Type0 >>")->codes(QByteArray::fromHex("004100")), QList<quint32>{0x41});
    EXPECT_EQ(fonts.make("<< /Subtype /Type0 >>")->codes(QByteArray::fromHex("ffff0102")), (QList<quint32>{0xFFFF, 0x102}));
    EXPECT_EQ(fonts.make("<< /Subtype /Type1 >>")->codes(QByteArray::fromHex("004100")), (QList<quint32>{0, 0x41, 0}));
}

TEST(PdfFonts, CIDToGIDMap)
{
    TinyFont program;
    // Each glyph is 100 units taller than the one before, so the height of an outline identifies
    // the glyph. The first one appended gets id 1, because id 0 is the missing glyph.
    for (int i = 1; i <= 6; ++i)
        program.glyphs.append({"g" + QByteArray::number(i), 0, 500, 100 * i});
    const char *identity = "<< /Subtype /Type0 /BaseFont /Tiny /DescendantFonts [<< /Subtype /CIDFontType2 "
                           "/CIDToGIDMap /Identity /FontDescriptor << /Flags 4 >> >>] >>";
    Fonts fonts;
    const auto direct = fonts.embedding(identity, "/FontFile2", makeTrueType(program));
    EXPECT_EQ(direct->glyph(5)->id, 5);
    EXPECT_DOUBLE_EQ(outlineHeight(direct->glyph(5)), 0.5);
    EXPECT_FALSE(direct->glyph(7));  // past the program's glyphs, and no text to fall back on
    EXPECT_EQ(direct->text(5), "");  // no ToUnicode: no text, yet a glyph

    // This font is put together by hand because embedding() adds only one stream, and here both
    // the map and the program are streams.
    QPDFObjectHandle mapped = QPDFObjectHandle::parse(
        "<< /Subtype /Type0 /BaseFont /Tiny /DescendantFonts [<< /Subtype /CIDFontType2 /FontDescriptor << >> >>] >>");
    QPDFObjectHandle descendant = mapped.getKey("/DescendantFonts").getArrayItem(0);
    // The map holds two bytes for each CID, high byte first: CID 0 goes to glyph 3, 1 to 2, 2 to 1
    // and 3 to 0. Reversing the order keeps a mapped result from being mistaken for the identity,
    // except at CID 2's neighbours, which are checked separately.
    descendant.replaceKey("/CIDToGIDMap", fonts.stream(QByteArray::fromHex("0003000200010000")));
    descendant.getKey("/FontDescriptor").replaceKey("/FontFile2", fonts.stream(makeTrueType(program)));
    const auto f = fonts.make(mapped);
    EXPECT_EQ(f->glyph(0)->id, 3);
    EXPECT_EQ(f->glyph(1)->id, 2);
    EXPECT_EQ(f->glyph(2)->id, 1);
    EXPECT_FALSE(f->glyph(3));  // mapped to glyph 0
    EXPECT_EQ(f->glyph(4)->id, 4);  // beyond the map: the CID itself
}

TEST(PdfFonts, SimpleGlyphLookup)
{
    // A, B and C are 0.1, 0.2 and 0.3 em tall here, so the expected height in a case says which
    // glyph was chosen.
    const TinyFont unicode = abcFont();
    TinyFont symbol;
    // In a symbol map the characters sit at 0xF000 plus the code, so 'A' (0x41) is found at
    // U+F041.
    symbol.symbolMap = true;
    symbol.glyphs = {{"g1", 0xF041, 600, 100}, {"g2", 0xF042, 700, 200}};
    struct Case {
        const char *dict;
        TinyFont program;
        quint32 code;
        double height;  // of the glyph found, in ems; -1 for none
    } cases[] = {
        {"<< /Subtype /TrueType /FontDescriptor << /Flags 32 >> >>", unicode, 'B', 0.2},
        {"<< /Subtype /TrueType /Encoding << /Differences [65 /C] >> /FontDescriptor << /Flags 32 >> >>", unicode, 'A',
         0.3},  // by glyph name first
        {"<< /Subtype /TrueType /Encoding << /Differences [65 /nosuch] >> /FontDescriptor << /Flags 32 >> >>", unicode,
         'A', 0.1},  // an unknown name falls to the character
        {"<< /Subtype /TrueType /FontDescriptor << /Flags 4 >> >>", symbol, 'A', 0.1},   // U+F041
        {"<< /Subtype /TrueType /FontDescriptor << /Flags 32 >> >>", symbol, 'B', 0.2},  // found last
        {"<< /Subtype /TrueType /FontDescriptor << /Flags 32 >> >>", unicode, 0x81, -1},  // no text: nothing
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.dict);
        Fonts fonts;
        const auto f = fonts.embedding(c.dict, "/FontFile2", makeTrueType(c.program));
        EXPECT_DOUBLE_EQ(outlineHeight(f->glyph(c.code)), c.height);
    }
}

TEST(PdfFonts, ProgramEntriesInOrder)
{
    TinyFont tall = abcFont();
    // Only the A in /FontFile3 is 900 units tall, so its height shows which of the two programs
    // was used.
    tall.glyphs[0].height = 900;
    Fonts fonts;
    QPDFObjectHandle d = QPDFObjectHandle::parse("<< /Subtype /TrueType /FontDescriptor << >> >>");
    d.getKey("/FontDescriptor").replaceKey("/FontFile3", fonts.stream(makeTrueType(tall)));
    d.getKey("/FontDescriptor").replaceKey("/FontFile2", fonts.stream(makeTrueType(abcFont())));
    // /FontFile2 wins although /FontFile3 was added first: the order of preference is the font
    // code's, not that of the dictionary.
    EXPECT_DOUBLE_EQ(outlineHeight(fonts.make(d)->glyph('A')), 0.1);
    // A program that is no font falls through to the next entry.
    d.getKey("/FontDescriptor").replaceKey("/FontFile2", fonts.stream("not a font"));
    EXPECT_DOUBLE_EQ(outlineHeight(fonts.make(d)->glyph('A')), 0.9);
}

TEST(PdfFonts, FontsWithoutAProgramDrawThroughAnInstalledFace)
{
    struct Case {
        const char *base;
        QByteArray toUnicode;
        const char *face;
    } cases[] = {
        {"NoSuchFont", {}, "NimbusSans-Regular"},  // the default sans
        {"ABCDEF+Times-Bold", {}, "NimbusRoman-Bold"},
        {"Arial,Bold", {}, "LiberationSans-Bold"},
        {"Symbol", {}, "StandardSymbolsPS"},
        // True Unicode text the symbol clone has no entry for: the glyph at the code.
        {"Symbol", "beginbfchar <41> <0391> endbfchar", "StandardSymbolsPS"},
    };
    std::optional<quint16> symbolGlyph;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.base);
        Fonts fonts;
        QPDFObjectHandle d = QPDFObjectHandle::parse((QByteArray("<< /Subtype /Type1 /BaseFont /") + c.base + " >>").toStdString());
        // Without a map the key is left out altogether, so the font has no /ToUnicode rather than
        // an empty one.
        if (!c.toUnicode.isEmpty())
            d.replaceKey("/ToUnicode", fonts.stream(c.toUnicode));
        const auto g = fonts.make(d)->glyph('A');
        ASSERT_TRUE(g);
        EXPECT_EQ(g->face->postScriptName(), c.face);
        EXPECT_NE(g->id, 0);
        if (QByteArray(c.base) == "Symbol") {
            // The first Symbol case compares the glyph with itself and stores it; the second must
            // then find the same glyph, although its text for 0x41 is Greek capital Alpha.
            EXPECT_EQ(g->id, symbolGlyph.value_or(g->id));
            symbolGlyph = g->id;
        }
    }
}

// ---- ToUnicode maps and glyph names -----------------------------------------------------------

TEST(PdfToUnicode, Maps)
{
    // U+1F600 is the surrogate pair D83D DE00 in UTF-16. A range counts up its last unit, so the
    // second code gets DE01, which is U+1F601.
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");
    const QString next = QString::fromUtf8("\xF0\x9F\x98\x81");
    struct Case {
        const char *map;
        // With a list of destinations the list decides how many codes are mapped: three strings
        // for <0010> <0011> also fill 0x12. The list starting at FFFFFFFF stops after one entry
        // because no 32-bit code follows.
        QHash<quint32, QString> entries;
    } cases[] = {
        {"beginbfchar <01> <0041> endbfchar", {{1, "A"}}},
        {"<0003> <0005> <0061> beginbfrange", {}},
        {"beginbfrange <0003> <0005> <0061> endbfrange", {{3, "a"}, {4, "b"}, {5, "c"}}},
        {"beginbfrange <0010> <0011> [<0041> <00660069>] endbfrange", {{0x10, "A"}, {0x11, "fi"}}},
        {"beginbfrange <0010> <0011> [<0041> <0042> <0043>] endbfrange", {{0x10, "A"}, {0x11, "B"}, {0x12, "C"}}},
        {"beginbfrange <0001> <0002> <D83DDE00> endbfrange", {{1, emoji}, {2, next}}},
        {"beginbfchar <00 41> <00\n42> endbfchar", {{0x41, "B"}}},
        {"beginbfchar <01> <0041> <02> <0042", {{1, "A"}}},
        {"beginbfchar <01> <00410> <02> <D800> endbfchar", {{1, "A"}, {2, QStringLiteral("\uFFFD")}}},
        {"beginbfchar <zz> <0041> endbfchar", {{0, "A"}}},  // malformed hex reads as 0
        {"beginbfrange <0005> <0003> <0041> endbfrange", {}},
        {"beginbfrange <FFFFFFFF> <FFFFFFFF> [<0041> <0042>] endbfrange", {{0xFFFFFFFF, "A"}}},
        {"beginbfrange <01> <02> <FFFF> endbfrange", {{1, QStringLiteral("\uFFFF")}, {2, QString(QChar(0))}}},
        {"beginbfchar <01> <0041> endbfchar <02> <0042> beginbfchar <01> <0043> endbfchar", {{1, "C"}}},
        {"/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /X def "
         "1 begincodespacerange <00> <FF> endcodespacerange 1 beginbfchar <20> <0020> endbfchar endcmap",
         {{0x20, " "}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.map);
        // Whole hashes are compared, so an entry too many fails as well. Pairs outside a begin and
        // end section are ignored, a string without its closing bracket is dropped, and a later
        // entry for the same code replaces the earlier one.
        EXPECT_EQ(PDFFont::parseToUnicode(c.map), c.entries);
    }
}

TEST(PdfToUnicode, RangeSizesAndTheEntryBudget)
{
    // <0000> to <FFFF> is 65,536 codes and the longest range accepted here. One code more, and the
    // whole range is refused rather than cut short.
    EXPECT_EQ(PDFFont::parseToUnicode("beginbfrange <0000> <FFFF> <0041> endbfrange").size(), 65536);
    EXPECT_TRUE(PDFFont::parseToUnicode("beginbfrange <0000> <10000> <0041> endbfrange").isEmpty());
    // Many whole ranges stop at the budget rather than filling memory.
    QByteArray many = "beginbfrange ";
    // Each range is within the size limit and covers codes of its own, for k = 1 from 00010000 to
    // 0001FFFF. Together they ask for 40 × 65,536 = 2,621,440 entries, so only the total budget
    // can stop them.
    for (int k = 0; k < 40; ++k) {
        const QByteArray lo = QByteArray::number(k * 65536, 16).rightJustified(8, '0');
        const QByteArray hi = QByteArray::number(k * 65536 + 65535, 16).rightJustified(8, '0');
        many += "<" + lo + "> <" + hi + "> <0041> ";
    }
    EXPECT_EQ(PDFFont::parseToUnicode(many + "endbfrange").size(), PDFFont::maxMapEntries);
    // One destination cannot make each code stand for an essay.
    const QByteArray longText = "beginbfchar <01> <" + QByteArray("0041").repeated(10000) + "> endbfchar";
    // The destination is 10,000 letters long and is cut to the limit, not rejected.
    EXPECT_EQ(PDFFont::parseToUnicode(longText).value(1).size(), PDFFont::maxMappedText);
}

TEST(PdfToUnicode, FontTextPrefersTheMap)
{
    Fonts fonts;
    // Code 65 is 0x41, so /Differences and the map both claim it and the map's X must win. 0x42 is
    // in neither and keeps its own character.
    QPDFObjectHandle d = QPDFObjectHandle::parse("<< /Subtype /Type1 /Encoding << /Differences [65 /B] >> >>");
    d.replaceKey("/ToUnicode", fonts.stream("beginbfchar <41> <0058> endbfchar"));
    const auto f = fonts.make(d);
    EXPECT_EQ(f->text(0x41), "X");
    EXPECT_EQ(f->text(0x42), "B");
}

TEST(PdfGlyphNames, Text)
{
    // Everything from the first dot on is dropped before the lookup, which leaves nothing of
    // ".notdef". The "uni" form needs exactly four hexadecimal digits, so a sign or eight digits
    // are refused, as is a lone surrogate such as D800.
    const QList<std::pair<QString, std::optional<QString>>> cases = {
        {"A", "A"},
        {"a.sc", "a"},
        {"quoteright", QStringLiteral("\u2019")},
        {"quotedblleft", QStringLiteral("\u201C")},
        {"uni20AC", QStringLiteral("\u20AC")},
        {"uni20AC.alt", QStringLiteral("\u20AC")},
        {"uniD800", std::nullopt},
        {"uni00410042", std::nullopt},
        {"u20AC", std::nullopt},
        {"uni+041", std::nullopt},
        {"fi", "fi"},
        {"fl", "fl"},
        {"Acircumflex", std::nullopt},
        {".notdef", std::nullopt},
        {"...", std::nullopt},
        {"five", "5"},
        {"paragraph", QStringLiteral("\u00B6")},
    };
    for (const auto &[name, text] : cases)
        EXPECT_EQ(PDFFont::unicode(name), text) << name.toStdString();
}

// Many fonts naming one huge width table or one program: the page reads the program once and
// stops reading widths when its budget is spent, instead of expanding the table for each font.
TEST(PdfFonts, PageBudgetsBoundFontsThatShareTables)
{
    QByteArray w = "[";
    // 16 ranges of 65,536 CIDs make 1,048,576 assignments. They all write the same CIDs, so the
    // finished table stays small and only a count of the work done can bound it.
    for (int k = 0; k < 16; ++k)
        w += "0 65535 300 ";
    w += "]";
    QByteArray resources = "<< /Font <<";
    QByteArray content = "BT ";
    // Extra objects are numbered from 5 in list order: the program is 5, its descriptor 6 and the
    // width array 7. The references in the strings rely on this order.
    QList<QByteArray> objects = {streamObject(makeTrueType(abcFont())), "<< /Flags 4 /FontFile2 5 0 R >>", w};
    for (int f = 0; f < 6; ++f) {
        // Each font takes two numbers, its own dictionary and its descendant: 8 and 9 for the
        // first, 18 and 19 for the last. The two appends below must stay in that order.
        const QByteArray n = QByteArray::number(8 + 2 * f);
        resources += " /F" + QByteArray::number(f) + " " + n + " 0 R";
        content += "/F" + QByteArray::number(f) + " 10 Tf <0001> Tj ";
        objects.append("<< /Type /Font /Subtype /Type0 /BaseFont /Tiny /DescendantFonts [" + QByteArray::number(9 + 2 * f)
                       + " 0 R] >>");
        objects.append("<< /Type /Font /Subtype /CIDFontType2 /FontDescriptor 6 0 R /W 7 0 R >>");
    }
    OpenPage page(TestPage(content + "ET", resources + " >> >>"), objects);
    const auto &runs = page.runs();
    // The runs are indexed below, so a wrong count has to end the test here. CID 5 lies inside
    // every range, so a width of 300 means the table was read and 1000 means the default was used.
    ASSERT_EQ(runs.size(), 6);
    // Each table is 1,048,576 assignments: the page allows four of them.
    for (int f = 0; f < 6; ++f)
        EXPECT_EQ(runs[f].font->width(5), f < 4 ? 300 : 1000) << f;
    // Two missing programs would also compare equal, so the first is checked before the
    // comparison. The last font is past the width budget and still shares the program.
    ASSERT_TRUE(runs[0].font->embedded);
    EXPECT_EQ(runs[0].font->embedded, runs[5].font->embedded);
}
