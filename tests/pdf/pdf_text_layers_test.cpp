// Text layers: runs joined into lines and paragraphs, set as type in the installed font where it
// matches the page, drawn as glyph outlines where it does not.

#include "pdf_text_support.h"

#include "model/bezier.h"
#include "model/text_layout.h"

#include <QPainter>

#include <cmath>

using namespace quorl;
using namespace quorl::test;

namespace {

const QByteArray oneFont = "<< /Font << /F1 5 0 R >> >>";

// Helvetica with the widths of its installed clone (no Widths array), or with every printable
// character `width` wide.
QList<Layer> layersOf(const QByteArray &content, const QList<QByteArray> &objects = {simpleFont("Helvetica")},
                      const QByteArray &resources = oneFont)
{
    return importPage(TestPage{content, resources}, objects).layers;
}

const QByteArray helvetica = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";

QStringList texts(const QList<Layer> &layers)
{
    QStringList out;
    for (const Layer &l : layers)
        out.append(l->text ? l->text->string : QStringLiteral("<outline %1>").arg(l->name));
    return out;
}

}  // namespace

TEST(PdfTextLayers, RunsJoinIntoLines)
{
    // "Hello" is 25 wide at size 10 (500 per character), so the second run's x is 125 + gap.
    struct Case {
        const char *second;
        QStringList texts;
    } cases[] = {
        {"127 700 Td", {"Hello World"}},       // 0.2 em: a word space
        {"126 700 Td", {"HelloWorld"}},        // 0.1 em: kerning, no space
        {"122.5 700 Td", {"HelloWorld"}},      // back by a quarter em still continues
        {"140 700 Td", {"Hello", "World"}},    // 1.5 em: two lines, and two blocks on one baseline
        {"126 699.4 Td", {"Hello", "World"}},  // off the baseline by more than 0.05 em
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.second);
        const auto layers = layersOf(QByteArray("BT /F1 10 Tf 100 700 Td (Hello) Tj ET BT /F1 10 Tf ") + c.second
                                     + " (World) Tj ET");
        EXPECT_EQ(texts(layers), c.texts);
    }
}

TEST(PdfTextLayers, LinesJoinIntoParagraphs)
{
    struct Case {
        const char *content;
        QStringList texts;
        double lineHeight;  // of the first layer
    } cases[] = {
        {"100 700 Td (Alpha) Tj 0 -14 Td (Beta) Tj 0 -14 Td (Gamma) Tj 0 -20 Td (Delta) Tj",
         {"Alpha\nBeta\nGamma", "Delta"}, 14.0 / 12},
        {"100 700 Td (Alpha) Tj 0 -7.2 Td (Beta) Tj", {"Alpha", "Beta"}, 1.15},     // 0.6 em: too tight
        {"100 700 Td (Alpha) Tj 0 -40 Td (Beta) Tj", {"Alpha", "Beta"}, 1.15},      // over 3 em apart
        {"100 700 Td (Alpha) Tj 5 -14 Td (Beta) Tj", {"Alpha", "Beta"}, 1.15},      // not left-aligned
        {"100 700 Td (Alpha) Tj 0 14 Td (Beta) Tj", {"Alpha", "Beta"}, 1.15},       // set upward
        {"100 700 Td (Alpha) Tj 0 -14 Td (Beta) Tj 0 -15 Td (Gamma) Tj", {"Alpha\nBeta", "Gamma"}, 14.0 / 12},
        {"100 700 Td (Hel) Tj 0 0 1 rg (lo) Tj", {"Hel", "lo"}, 1.15},              // a colour change splits
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.content);
        const auto layers = layersOf(QByteArray("BT /F1 12 Tf ") + c.content + " ET", {helvetica});
        ASSERT_EQ(texts(layers), c.texts);
        EXPECT_NEAR(layers[0]->text->lineHeight, c.lineHeight, 1e-9);
    }
}

TEST(PdfTextLayers, TypeLayerInTheInstalledFont)
{
    const auto layers = layersOf("0.2 0.4 0.6 rg BT /F1 12 Tf 100 700 Td (Hello) Tj ET", {helvetica});
    ASSERT_EQ(layers.size(), 1);
    const Layer &l = layers[0];
    ASSERT_EQ(l->kind, LayerKind::text);
    EXPECT_EQ(l->name, "Hello");
    EXPECT_EQ(l->text->fontName, "NimbusSans-Regular");
    EXPECT_DOUBLE_EQ(l->text->fontSize.base, 12);
    EXPECT_EQ(l->text->color.base, RGBA(0.2, 0.4, 0.6, 1));
    EXPECT_DOUBLE_EQ(l->text->lineHeight, 1.15);
    EXPECT_EQ(l->text->alignment, TextAlign::left);
    // The page's widths are the clone's own: no tracking at all.
    EXPECT_EQ(l->text->tracking.base, 0);
    EXPECT_EQ(l->outTime, 10);
}

// Wherever the text sits and however it turns, the laid-out first baseline starts at the
// position the page shows it.
TEST(PdfTextLayers, FirstBaselineStartsWhereThePageShowsIt)
{
    struct Case {
        const char *matrix;
        double rotation;
        QPointF start;
    } cases[] = {
        {"1 0 0 1 100 700", 0, QPointF(100, 92)},
        {"0 1 -1 0 100 700", -90, QPointF(100, 92)},  // baseline up the page
        {"-1 0 0 -1 300 400", 180, QPointF(300, 392)},
        {"0.7071 -0.7071 0.7071 0.7071 200 500", 45, QPointF(200, 292)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.matrix);
        const auto layers = layersOf(QByteArray("BT /F1 12 Tf 14 TL ") + c.matrix + " Tm (Hello) Tj T* (World) Tj ET",
                                     {helvetica});
        ASSERT_EQ(layers.size(), 1);
        const Layer &l = layers[0];
        ASSERT_EQ(l->kind, LayerKind::text);
        EXPECT_NEAR(std::remainder(l->transform.rotation->base - c.rotation, 360), 0, 0.01);
        const TextLayout layout(*l->text, 0, 1);
        const QTransform m = localTransform(l->transform.position.base, QSizeF(1, 1), l->transform.rotation->base);
        const QPointF baseline = m.map(layout.lines()[0].origin);
        EXPECT_NEAR(baseline.x(), c.start.x(), 1e-6);
        EXPECT_NEAR(baseline.y(), c.start.y(), 1e-6);
    }
}

TEST(PdfTextLayers, TrackingFitsThePageWidths)
{
    // 530 per character against the clone's narrower "Hello": a small positive tracking that
    // makes the laid-out line exactly as long as the page's.
    const auto layers = layersOf("BT /F1 10 Tf 100 700 Td (Hello) Tj ET", {simpleFont("Helvetica", 530)});
    ASSERT_EQ(layers.size(), 1);
    ASSERT_TRUE(layers[0]->text);
    const double tracking = layers[0]->text->tracking.base;
    EXPECT_GT(tracking, 0.02);
    // The layout keeps letter spacing in 1/64 of a pixel at its reference size.
    EXPECT_NEAR(TextLayout(*layers[0]->text, 0, 1).lines()[0].width, 5 * 5.3, 5 * 10.0 / TextLayout::referencePixelSize / 64);
}

TEST(PdfTextLayers, OutlinesWhereTypeCannotMatch)
{
    const QByteArray noSuchFont = simpleFont("NoSuchFont");
    struct Case {
        const char *content;
        QByteArray font;
        bool fill;
        bool stroke;
    } cases[] = {
        {"(Hello) Tj", noSuchFont, true, false},          // no installed font of that name
        {"50 Tz (Hello) Tj", helvetica, true, false},     // scaled horizontally
        {"1 Tr (Hello) Tj", helvetica, false, true},      // stroked only
        {"5 Tr (Hello) Tj", helvetica, false, true},
        {"6 Tr (Hello) Tj", helvetica, true, true},
        {"(Hello) Tj", simpleFont("Helvetica", 900), true, false},  // widths too far off
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.content);
        const auto layers = layersOf(QByteArray("BT /F1 10 Tf 100 700 Td ") + c.content + " ET", {c.font});
        ASSERT_EQ(layers.size(), 1);
        const Layer &l = layers[0];
        ASSERT_EQ(l->kind, LayerKind::shape);
        EXPECT_EQ(l->name, "Hello");
        EXPECT_EQ(l->shape->fillType, c.fill ? PaintType::solid : PaintType::none);
        EXPECT_EQ(l->shape->strokeEnabled, c.stroke);
        // Five glyphs of the default face, sitting on the baseline at y = 92.
        const auto bounds = l.localBounds(0);
        ASSERT_TRUE(bounds);
        const QRectF b = bounds->translated(l->transform.position.base);
        EXPECT_NEAR(b.bottom(), 92, 0.3);
        EXPECT_NEAR(b.top(), 92 - 7.3, 0.5);
        EXPECT_GT(b.left(), 100);
    }
}

// A type layer only turns; mirrored text keeps its look as outlines, drawn where the page draws
// it (text turned half round is no mirror and stays type, as above).
TEST(PdfTextLayers, MirroredTextIsOutlinedWhereThePageDrawsIt)
{
    struct Case {
        const char *matrix;
        QRectF box;  // where the page's glyphs of "Hello" at size 10 lie, within a point
    } cases[] = {
        {"-1 0 0 1 200 700", QRectF(QPointF(177, 92 - 7.3), QPointF(200, 92))},  // running leftwards
        {"1 0 0 -1 100 700", QRectF(QPointF(100, 92), QPointF(123, 92 + 7.3))},  // hanging from the base line
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.matrix);
        const auto layers = layersOf(QByteArray("BT /F1 10 Tf ") + c.matrix + " Tm (Hello) Tj ET", {helvetica});
        ASSERT_EQ(layers.size(), 1);
        const Layer &l = layers[0];
        ASSERT_EQ(l->kind, LayerKind::shape);
        EXPECT_EQ(l->name, "Hello");
        const auto bounds = l.localBounds(0);
        ASSERT_TRUE(bounds);
        const QRectF b = bounds->translated(l->transform.position.base);
        EXPECT_NEAR(b.left(), c.box.left(), 1);
        EXPECT_NEAR(b.right(), c.box.right(), 1);
        EXPECT_NEAR(b.top(), c.box.top(), 0.5);
        EXPECT_NEAR(b.bottom(), c.box.bottom(), 0.5);
    }
}

TEST(PdfTextLayers, OutlineStrokeKeepsAHairline)
{
    const auto layers = layersOf("0 w 1 0 0 RG BT /F1 10 Tf 1 Tr (Hi) Tj ET", {helvetica});
    ASSERT_EQ(layers.size(), 1);
    ASSERT_TRUE(layers[0]->shape);
    EXPECT_DOUBLE_EQ(layers[0]->shape->strokeWidth.base, 0.01);
    EXPECT_EQ(layers[0]->shape->stroke.base, RGBA(1, 0, 0, 1));
}

TEST(PdfTextLayers, EmbeddedGlyphsWithoutTextBecomeAnOutlineNamedText)
{
    const QByteArray program = makeTrueType(abcFont());
    const QList<QByteArray> objects = {
        "<< /Type /Font /Subtype /Type0 /BaseFont /ABCDEF+Tiny /Encoding /Identity-H /DescendantFonts [6 0 R] >>",
        "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /ABCDEF+Tiny /FontDescriptor 7 0 R /CIDToGIDMap /Identity >>",
        "<< /Type /FontDescriptor /FontName /ABCDEF+Tiny /Flags 4 /FontFile2 8 0 R >>",
        streamObject(program),
    };
    const auto layers = layersOf("BT /F1 10 Tf 100 700 Td <00010002> Tj ET", objects);
    ASSERT_EQ(layers.size(), 1);
    const Layer &l = layers[0];
    ASSERT_EQ(l->kind, LayerKind::shape);
    EXPECT_EQ(l->name, "Text");
    // Glyph 1 is 1 unit tall at size 10, glyph 2 two units, a whole em (the default width) on.
    const QRectF b = l.localBounds(0)->translated(l->transform.position.base);
    EXPECT_NEAR(b.left(), 100, 1e-6);
    EXPECT_NEAR(b.right(), 111, 1e-6);
    EXPECT_NEAR(b.top(), 90, 1e-6);
    EXPECT_NEAR(b.bottom(), 92, 1e-6);
}

TEST(PdfTextLayers, Names)
{
    const QByteArray fifty = "Fifty characters of text to name a text layer by..";
    ASSERT_EQ(fifty.size(), 50);
    struct Case {
        QByteArray content;
        QByteArray font;
        QString name;
    } cases[] = {
        {"(" + fifty + ") Tj", helvetica, QString::fromLatin1(fifty.left(40)) + QChar(0x2026)},
        {"(Hello) Tj 0 -12 Td (World) Tj", helvetica, "Hello World"},
        {"(Hello) Tj 0 -12 Td (World) Tj", simpleFont("NoSuchFont"), "HelloWorld"},
        {"(  Hi  ) Tj", simpleFont("NoSuchFont"), "Hi"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.content.constData());
        const auto layers = layersOf("BT /F1 10 Tf 100 700 Td " + c.content + " ET", {c.font});
        ASSERT_EQ(layers.size(), 1);
        EXPECT_EQ(layers[0]->name, c.name);
    }
}

TEST(PdfTextLayers, PaintedPathsSplitTextIntoSeparateLayersInOrder)
{
    const auto layers = layersOf("BT /F1 10 Tf 100 700 Td (Hel) Tj ET 0 0 10 10 re f BT /F1 10 Tf 115 700 Td (lo) Tj ET",
                                 {helvetica});
    ASSERT_EQ(layers.size(), 3);
    EXPECT_EQ(layers[0]->name, "Hel");
    EXPECT_EQ(layers[1]->name, "Path 1");
    EXPECT_EQ(layers[2]->name, "lo");
}

TEST(PdfTextLayers, TextWithoutAnyGlyphOrTextLeavesNoLayer)
{
    // A simple font without a program or installed match whose codes decode to nothing.
    EXPECT_TRUE(layersOf("BT /F1 10 Tf 100 700 Td <818D8F> Tj ET", {simpleFont("NoSuchFont")}).isEmpty());
}

// Outlines are charged like painted paths: a page whose budget runs out keeps the outlines it
// made so far and stops there.
TEST(PdfTextLayers, OutlinesAreChargedToThePageBudget)
{
    const QByteArray content = "BT /F1 10 Tf 20 700 Td (" + QByteArray("Hello ").repeated(60) + ") Tj ET";
    auto outline = [&](qint64 budget) {
        OpenPage page(TestPage(content, oneFont), {simpleFont("NoSuchFont")}, budget);
        const auto layers = page.layers();
        return std::make_pair(layers.isEmpty() ? 0 : layers[0]->shape->subpaths.size(), page.interpreter->spent());
    };
    const auto [whole, spent] = outline(PDFInterpreter::pageBudget);
    EXPECT_GT(spent, 500);  // far more than its five operators
    const auto [cut, _] = outline(spent / 2);
    EXPECT_GT(cut, 0);
    EXPECT_LT(cut, whole);
}

// Outlines keep their coordinates to a thousandth of a point, which keeps a document of outlined
// pages a fraction of the size. Nothing drawn shows it: moving every coordinate by the most the
// rounding moves one (half a thousandth) changes no pixel of the page at four times its size by
// more than the rasterizer's own step (it places edges on a 1/64 pixel grid: 4 levels in 255).
TEST(PdfTextLayers, OutlinesKeepAThousandthOfAPoint)
{
    const auto layers =
        layersOf("BT /F1 9.37 Tf 0.93 0.1 -0.2 0.97 101.1237 700.4561 Tm (Hello) Tj ET", {simpleFont("NoSuchFont")});
    ASSERT_EQ(layers.size(), 1);
    const Layer &l = layers[0];
    ASSERT_TRUE(l->shape);
    ASSERT_FALSE(l->shape->subpaths.isEmpty());
    const auto onGrid = [](double v) { return std::fabs(v * 1000 - std::round(v * 1000)) < 1e-6; };
    for (const Subpath &s : l->shape->subpaths)
        for (const PathNode &n : s.nodes)
            for (const QPointF p : {n.point, n.inHandle, n.outHandle})
                ASSERT_TRUE(onGrid(p.x()) && onGrid(p.y())) << p.x() << ", " << p.y();

    const auto drawn = [&](QPointF by) {
        QList<Subpath> moved = l->shape->subpaths;
        for (Subpath &s : moved)
            for (PathNode &n : s.nodes)
                n = PathNode{n.point + by, n.inHandle + by, n.outHandle + by};
        QImage image(240, 80, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.scale(4, 4);
        painter.translate(QPointF(30, 10));
        painter.fillPath(Bezier::toPainterPath(moved), Qt::black);
        return image;
    };
    const QImage rounded = drawn({}), shifted = drawn({0.0005, 0.0005}), back = drawn({-0.0005, -0.0005});
    int most = 0;
    for (int y = 0; y < rounded.height(); ++y)
        for (int x = 0; x < rounded.width(); ++x)
            for (const QImage *other : {&shifted, &back})
                most = std::max(most, std::abs(qGray(rounded.pixel(x, y)) - qGray(other->pixel(x, y))));
    EXPECT_LE(most, 4);
    // The outline is drawn at all, and inside the image.
    int dark = 0;
    for (int y = 0; y < rounded.height(); ++y)
        for (int x = 0; x < rounded.width(); ++x)
            dark += qGray(rounded.pixel(x, y)) < 128;
    EXPECT_GT(dark, 200);
}

// A ToUnicode map may send a code to a control character: it is the page's text and stays, in
// the text and in the layer's name. Only U+0000, what a damaged map leaves, goes; and a line
// feed inside a run, which would break a line of the text layer where the page has none.
TEST(PdfTextLayers, ControlCharactersOfThePageStay)
{
    const QByteArray map = streamObject("beginbfchar <01> <0007> <02> <001B> <03> <0000> <04> <000A> endbfchar");
    const QByteArray typeFont = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /ToUnicode 6 0 R >>";
    const QByteArray outlineFont = simpleFont("NoSuchFont", 500, "/ToUnicode 6 0 R");
    struct Case {
        const char *shown;
        QString text;  // of the text layer, and its name
        QString outlineName;
    } cases[] = {
        {"(A\\001B)", u"A\u0007B"_qs, u"A\u0007B"_qs},
        {"(A\\002B)", u"A\u001bB"_qs, u"A\u001bB"_qs},
        {"(A\\003B)", "AB", "AB"},
        {"(A\\004B)", "AB", "A B"},  // an outline's name takes a line feed as a space
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.shown);
        const QByteArray content = QByteArray("BT /F1 40 Tf 100 700 Td ") + c.shown + " Tj ET";
        // Set as type when the installed face's widths match the page's, outlined otherwise.
        const auto typed = layersOf(content, {typeFont, map});
        ASSERT_EQ(typed.size(), 1);
        if (typed[0]->text) {
            EXPECT_EQ(typed[0]->text->string, c.text);
            EXPECT_EQ(typed[0]->name, c.text);
        } else {
            EXPECT_EQ(typed[0]->name, c.outlineName);
        }
        const auto outlined = layersOf(content, {outlineFont, map});
        ASSERT_EQ(outlined.size(), 1);
        ASSERT_TRUE(outlined[0]->shape);
        EXPECT_EQ(outlined[0]->name, c.outlineName);
    }
    // The bell is set as type: the text layer holds it.
    const auto bell = layersOf("BT /F1 40 Tf 100 700 Td (A\001B) Tj ET", {typeFont, map});
    ASSERT_TRUE(bell[0]->text);
}

TEST(PdfTextLayers, EachParagraphIsShapedOnce)
{
    // Character spacing the installed clone lacks: every paragraph takes tracking to match the
    // page, and is still laid out only once, to measure it (words of their own, so no earlier
    // layout of the same text is at hand).
    QByteArray content = "BT /F1 10 Tf 0.3 Tc 12 TL 72 700 Td ";
    for (int p = 0; p < 3; ++p)
        content += "(Shaped once quartz " + QByteArray::number(p) + " sphinx) Tj T* (of black jugs vow " +
                   QByteArray::number(p) + ") Tj T* T* ";
    content += "ET";
    const quint64 before = TextLayout::shapedOnThisThread();
    const auto layers = layersOf(content, {helvetica});
    const quint64 shaped = TextLayout::shapedOnThisThread() - before;
    ASSERT_EQ(layers.size(), 3);
    for (const Layer &l : layers) {
        ASSERT_TRUE(l->text);
        EXPECT_GT(l->text->tracking.base, 0.1);
        EXPECT_EQ(l->text->string.count(u'\n'), 1);
    }
    EXPECT_EQ(shaped, 3u);
}
