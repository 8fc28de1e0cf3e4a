// Text showing: the runs that showing operators record, their geometry and text, and how the
// text position moves through spacing, scaling, invisible text and unreadable fonts.

#include "pdf_text_support.h"

#include <cmath>

using namespace quorl;
using namespace quorl::test;

namespace {

const QByteArray fontF1Resources = "<< /Font << /F1 5 0 R >> >>";

// Runs of a page whose font F1 is a simple font with every character 500 wide.
QList<PDFInterpreter::TextRun> runsOf(const QByteArray &content, const QList<QByteArray> &objects = {simpleFont("Helvetica")},
                                      const QByteArray &resources = fontF1Resources)
{
    OpenPage page(TestPage{content, resources}, objects);
    return page.runs();
}

void expectNear(QPointF a, QPointF b)
{
    EXPECT_NEAR(a.x(), b.x(), 1e-9);
    EXPECT_NEAR(a.y(), b.y(), 1e-9);
}

}  // namespace

TEST(PdfTextRuns, TextMatrixGivesStartEmDirectionAndEnd)
{
    const auto runs = runsOf("BT /F1 12 Tf 1 0 0 1 100 700 Tm (AB) Tj ET");
    ASSERT_EQ(runs.size(), 1);
    const auto &r = runs[0];
    EXPECT_EQ(r.text, "AB");
    EXPECT_DOUBLE_EQ(r.em, 12);
    expectNear(r.direction, QPointF(1, 0));
    expectNear(r.start, QPointF(100, 92));
    expectNear(r.end, QPointF(100 + 2 * 500 * 12 / 1000.0, 92));
    EXPECT_FALSE(r.skewed);
    ASSERT_EQ(r.glyphs.size(), 2);
    expectNear(r.matrix(r.glyphs[1]).map(QPointF(0, 0)), QPointF(106, 92));
    // Glyph space is y up; the document is y down.
    expectNear(r.matrix(r.glyphs[0]).map(QPointF(0, 1)), QPointF(100, 80));
}

TEST(PdfTextRuns, ShowingOperatorsAndTheirLineMoves)
{
    struct Case {
        const char *content;
        const char *text;
        QPointF start;
    } cases[] = {
        {"BT /F1 10 Tf 14 TL 50 700 Td (A) Tj T* (B) Tj ET", "B", QPointF(50, 106)},
        {"BT /F1 10 Tf 14 TL 50 700 Td (A) Tj (B) ' ET", "B", QPointF(50, 106)},
        {"BT /F1 10 Tf 50 700 Td 0 -14 TD (B) Tj ET", "B", QPointF(50, 106)},
        {"BT /F1 10 Tf 14 TL 50 700 Td 3 1 (B) \" ET", "B", QPointF(50, 106)},
        {"BT /F1 10 Tf 50 700 Td 2 0 0 2 0 0 cm (B) Tj ET", "B", QPointF(100, 792 - 1400)},  // the CTM at showing time
        {"BT /F1 10 Tf 50 700 Td 5 Ts (B) Tj ET", "B", QPointF(50, 87)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.content);
        const auto runs = runsOf(c.content);
        ASSERT_FALSE(runs.isEmpty());
        EXPECT_EQ(runs.last().text, c.text);
        expectNear(runs.last().start, c.start);
    }
}

TEST(PdfTextRuns, ArrayGapsBecomeSpacesOnlyWhenWide)
{
    struct Case {
        const char *array;
        const char *text;
        double advance;  // in thousandths of an em, glyphs and gaps
    } cases[] = {
        {"[(Hello) -250 (World)]", "Hello World", 10 * 500 + 250},
        {"[(Hello) -150 (World)]", "HelloWorld", 10 * 500 + 150},
        {"[(Hello ) -250 (World)]", "Hello World", 11 * 500 + 250},
        {"[(Hello) 120 (World)]", "HelloWorld", 10 * 500 - 120},
        {"[-300 (Hello) /Junk (World)]", "HelloWorld", 10 * 500 + 300},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.array);
        const auto runs = runsOf(QByteArray("BT /F1 10 Tf 0 0 Td ") + c.array + " TJ ET");
        ASSERT_EQ(runs.size(), 1);  // one showing operation, one run
        EXPECT_EQ(runs[0].text, c.text);
        EXPECT_NEAR(runs[0].end.x(), c.advance / 100, 1e-9);
    }
}

TEST(PdfTextRuns, HorizontalScalingSpacingAndSkew)
{
    struct Case {
        const char *state;
        double end;  // x after showing "A B" at size 10 from x = 0
        bool skewed;
    } cases[] = {
        {"", 15, false},
        {"100 Tz", 15, false},
        {"50 Tz", 7.5, true},
        {"2 Tc", 21, false},         // char spacing after every glyph
        {"5 Tw", 20, false},         // word spacing after byte 32 only
        {"5 Tw 50 Tz", 10, true},    // both scaled horizontally
        {"1 0 0.5 1 0 0 cm", 15, true},  // a slanted page transform
        {"-1 0 0 1 0 0 cm", -15, true},  // a mirrored one: no turn gives it
        {"1 0 0 -1 0 0 cm", 15, true},
        {"-1 0 0 -1 0 0 cm", -15, false},  // turned half round
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.state);
        const auto runs = runsOf(QByteArray("BT /F1 10 Tf ") + c.state + " (A B) Tj ET");
        ASSERT_EQ(runs.size(), 1);
        EXPECT_NEAR(runs[0].end.x() - runs[0].start.x(), c.end, 1e-9);
        EXPECT_EQ(runs[0].skewed, c.skewed);
    }
}

TEST(PdfTextRuns, WordSpacingSkipsTwoByteCodes)
{
    const QByteArray type0 = "<< /Type /Font /Subtype /Type0 /BaseFont /Tiny /Encoding /Identity-H "
                             "/DescendantFonts [<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Tiny /DW 500 >>] >>";
    const auto runs = runsOf("BT /F1 10 Tf 5 Tw <00200020> Tj ET", {type0});
    ASSERT_EQ(runs.size(), 1);
    EXPECT_NEAR(runs[0].end.x() - runs[0].start.x(), 10, 1e-9);
}

TEST(PdfTextRuns, InvisibleTextRecordsNothingButTakesItsRoom)
{
    for (const char *mode : {"3", "7"}) {
        SCOPED_TRACE(mode);
        const auto runs = runsOf(QByteArray("BT /F1 10 Tf 100 700 Td ") + mode + " Tr (AB) Tj 0 Tr (C) Tj ET");
        ASSERT_EQ(runs.size(), 1);
        EXPECT_EQ(runs[0].text, "C");
        expectNear(runs[0].start, QPointF(110, 92));
    }
}

// Text in a font that cannot be read makes no layer, yet the text after it starts past it
// rather than on top of it.
TEST(PdfTextRuns, UnreadableFontsStillMoveTheTextPosition)
{
    const QByteArray type3 = "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix [0.001 0 0 0.001 0 0] "
                             "/CharProcs << >> /Encoding << /Differences [65 /a /b] >> /FirstChar 65 /LastChar 66 "
                             "/Widths [300 700] >>";
    const QByteArray type3Scaled = "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 10 10] /FontMatrix [0.01 0 0 0.01 0 0] "
                                   "/CharProcs << >> /FirstChar 65 /LastChar 66 /Widths [30 70] >>";
    const QByteArray resources = "<< /Font << /F1 5 0 R /T3 6 0 R /T3s 7 0 R >> >>";
    const QList<QByteArray> objects = {simpleFont("Helvetica"), type3, type3Scaled};
    struct Case {
        const char *content;
        double start;
    } cases[] = {
        {"/T3 10 Tf (AB) Tj", 110},    // 300 + 700 thousandths at size 10
        {"/T3s 10 Tf (AB) Tj", 110},   // widths through a font matrix of 1/100
        {"/Missing 10 Tf (AB) Tj", 110},  // no font: half an em per byte
        {"/Missing 10 Tf 2 Tc (A B) Tj", 121},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.content);
        const auto runs = runsOf(QByteArray("BT 100 700 Td ") + c.content + " /F1 10 Tf (C) Tj ET", objects, resources);
        ASSERT_EQ(runs.size(), 1);
        EXPECT_EQ(runs[0].text, "C");
        EXPECT_NEAR(runs[0].start.x(), c.start, 1e-9);
    }
}

TEST(PdfTextRuns, FontSelection)
{
    const QByteArray resources = "<< /Font << /F1 5 0 R /F2 5 0 R /F3 6 0 R /Bad 7 0 R >> >>";
    const QList<QByteArray> objects = {simpleFont("Helvetica"), simpleFont("Helvetica"), "[1 2 3]"};
    OpenPage page(TestPage{"BT /F1 10 Tf (A) Tj /F2 20 Tf (B) Tj /F3 10 Tf (C) Tj /Nope 30 Tf (D) Tj /Bad 10 Tf (E) Tj "
                           "/F1 Tf (F) Tj /F1 40 Tf (G) Tj ET",
                           resources},
                  objects);
    const auto &runs = page.runs();
    ASSERT_EQ(runs.size(), 4);
    EXPECT_EQ(runs[0].text, "A");
    EXPECT_EQ(runs[1].text, "B");
    EXPECT_EQ(runs[2].text, "C");
    EXPECT_EQ(runs[3].text, "G");
    // Two names of one font dictionary share one font; an equal dictionary is another font.
    EXPECT_EQ(runs[0].font, runs[1].font);
    EXPECT_NE(runs[0].font, runs[2].font);
    EXPECT_DOUBLE_EQ(runs[1].em, 20);
    EXPECT_DOUBLE_EQ(runs[3].em, 40);
}

TEST(PdfTextRuns, FillStrokeAndStrokeWidth)
{
    const auto runs = runsOf("2 0 0 2 0 0 cm 0 0 1 rg 1 0 0 RG 3 w BT /F1 10 Tf 2 Tr (A) Tj ET");
    ASSERT_EQ(runs.size(), 1);
    EXPECT_EQ(runs[0].fill, RGBA(0, 0, 1, 1));
    EXPECT_EQ(runs[0].stroke, RGBA(1, 0, 0, 1));
    EXPECT_DOUBLE_EQ(runs[0].strokeWidth, 6);
    EXPECT_EQ(runs[0].mode, 2);
    EXPECT_DOUBLE_EQ(runs[0].em, 20);
}

TEST(PdfTextRuns, DamagedNumbersRecordNothing)
{
    for (const char *content : {
             "BT /F1 1000000000.5 Tf (A) Tj ET",
             "BT /F1 10 Tf 0 Tz (A) Tj ET",
             "BT /F1 10 Tf 1 0 0 1 1000000000000.0 0 Tm (A) Tj ET",
             "BT /F1 10 Tf 0 0 0 0 0 0 Tm (A) Tj ET",
         }) {
        SCOPED_TRACE(content);
        EXPECT_TRUE(runsOf(content).isEmpty());
    }
}

// The hidden text of a scanned page can be as long as the page's whole glyph allowance; the
// visible text after it must still come in.
TEST(PdfTextRuns, InvisibleTextSpendsNothingOfTheGlyphAllowance)
{
    const QByteArray hidden(PDFInterpreter::maxGlyphs, 'x');
    const auto runs = runsOf("BT /F1 10 Tf 3 Tr (" + hidden + ") Tj 0 Tr (A) Tj ET");
    ASSERT_EQ(runs.size(), 1);
    EXPECT_EQ(runs[0].text, "A");
}

TEST(PdfTextRuns, OpacityBlendAndPaintFromTheGraphicsState)
{
    const QByteArray resources =
        "<< /Font << /F1 5 0 R >> /ExtGState << /A << /ca 0.5 /CA 0.25 /BM /Multiply >> >> "
        "/Pattern << /P << /PatternType 2 /Shading << /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 100 0] "
        "/Function << /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >> >> >> >> >>";
    struct Case {
        const char *content;
        double opacity;
        RGBA fill;
    } cases[] = {
        {"/A gs 0 Tr", 0.5, {0, 0, 0, 1}},   // fill alpha
        {"/A gs 2 Tr", 0.5, {0, 0, 0, 1}},
        {"/A gs 1 Tr", 0.25, {0, 0, 0, 1}},  // stroke alpha for stroked text only
        {"/Pattern cs /P scn", 1, {1, 0, 0, 1}},  // a gradient fill gives its first colour
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.content);
        const auto runs = runsOf(QByteArray(c.content) + " BT /F1 10 Tf (A) Tj ET", {simpleFont("Helvetica")}, resources);
        ASSERT_EQ(runs.size(), 1);
        EXPECT_DOUBLE_EQ(runs[0].opacity, c.opacity);
        EXPECT_EQ(runs[0].fill, c.fill);
        EXPECT_EQ(runs[0].blend, QByteArray(c.content).contains("/A gs") ? BlendMode::multiply : BlendMode::normal);
    }
}
