// Painted paths: geometry, fill and stroke settings, colour operators and operand handling.

#include "pdf_test_support.h"
#include "pdf_text_support.h"

#include "pdf/pdf_color_management.h"

#include <cmath>

using namespace quorl;
using namespace quorl::test;

namespace {

ShapeContent onlyShape(const PDFImporter::Page &page)
{
    EXPECT_EQ(page.layers.size(), 1);
    if (page.layers.isEmpty() || !page.layers[0]->shape)
        return {};
    return *page.layers[0]->shape;
}

}  // namespace

TEST(PdfPaths, FilledRectangleBecomesNamedPathLayerAtItsCentre)
{
    const auto page = importContent("1 0 0 rg 10 20 100 50 re f");
    ASSERT_EQ(page.layers.size(), 1);
    const Layer &l = page.layers[0];
    EXPECT_EQ(l->name, "Path 1");
    EXPECT_EQ(l->kind, LayerKind::shape);
    EXPECT_EQ(l->transform.position.base, QPointF(60, 792 - 45));
    EXPECT_EQ(l->outTime, 10);
    const ShapeContent &s = *l->shape;
    EXPECT_EQ(s.type, ShapeType::path);
    EXPECT_EQ(s.fillType, PaintType::solid);
    EXPECT_EQ(s.fill.base, RGBA(1, 0, 0, 1));
    EXPECT_FALSE(s.strokeEnabled);
    ASSERT_EQ(s.subpaths.size(), 1);
    EXPECT_TRUE(s.subpaths[0].closed);
    ASSERT_EQ(s.subpaths[0].nodes.size(), 4);
    // Node coordinates are relative to the position, y down.
    EXPECT_EQ(s.subpaths[0].nodes[0].point, QPointF(-50, 25));
}

TEST(PdfPaths, CurvesKeepTheirHandles)
{
    const auto s = onlyShape(importContent("0 0 m 10 0 20 10 30 30 c 40 30 50 50 v 60 60 70 70 y S"));
    ASSERT_EQ(s.subpaths.size(), 1);
    const auto &n = s.subpaths[0].nodes;
    ASSERT_EQ(n.size(), 4);
    // Centre of the box (0…70, 792−70…792) is (35, 757); page y is flipped.
    auto doc = [](double x, double y) { return QPointF(x - 35, (792 - y) - 757); };
    EXPECT_EQ(n[0].outHandle, doc(10, 0));
    EXPECT_EQ(n[1].inHandle, doc(20, 10));
    EXPECT_EQ(n[1].point, doc(30, 30));
    EXPECT_EQ(n[1].outHandle, doc(30, 30));  // v: first control is the current point
    EXPECT_EQ(n[2].inHandle, doc(40, 30));
    EXPECT_EQ(n[2].outHandle, doc(60, 60));
    EXPECT_EQ(n[3].inHandle, doc(70, 70));  // y: second control is the end point
}

TEST(PdfPaths, OperatorsOnAnEmptyPath)
{
    struct Case {
        const char *content;
        int layers;
        int nodes;
    } cases[] = {
        {"0 0 10 10 30 30 c 40 40 l 50 0 l S", 1, 2},  // c before m adds nothing; l starts the path
        {"10 10 m f", 0, 0},                             // a lone move-to paints nothing
        {"10 10 m 20 20 l n 30 30 40 40 50 50 c S", 0, 0},  // n clears the path
        {"10 10 m 20 20 l 30 10 l", 0, 0},               // never painted
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.content);
        const auto page = importContent(c.content);
        ASSERT_EQ(page.layers.size(), c.layers);
        if (c.layers) {
            EXPECT_EQ(page.layers[0]->shape->subpaths[0].nodes.size(), c.nodes);
        }
    }
}

TEST(PdfPaths, StrokeWidthsCapsJoinsAndDashes)
{
    struct Case {
        const char *content;
        double width;
        LineCap cap;
        LineJoin join;
        double dash;
        double gap;
    } cases[] = {
        {"3 0 0 3 0 0 cm 2 w", 6, LineCap::butt, LineJoin::miter, 0, 0},
        {"3 0 0 3 0 0 cm 0 w", 1, LineCap::butt, LineJoin::miter, 0, 0},
        {"1 0 0 1 10 20 cm 2 0 0 2 0 0 cm 1.5 w", 3, LineCap::butt, LineJoin::miter, 0, 0},
        {"5 J 1 j", 1, LineCap::square, LineJoin::round, 0, 0},
        {"-1 J 7 j", 1, LineCap::butt, LineJoin::bevel, 0, 0},
        {"1.7 J 2.2 j", 1, LineCap::round, LineJoin::bevel, 0, 0},
        {"2 0 0 2 0 0 cm [3 2] 0 d", 2, LineCap::butt, LineJoin::miter, 6, 4},
        {"2 0 0 2 0 0 cm [3] 5 d", 2, LineCap::butt, LineJoin::miter, 6, 6},
        {"2 0 0 2 0 0 cm [0 2] 0 d", 2, LineCap::butt, LineJoin::miter, 0, 0},
        {"[3 2] d", 1, LineCap::butt, LineJoin::miter, 0, 0},         // no offset: ignored
        {"/Round J (x) j", 1, LineCap::butt, LineJoin::miter, 0, 0},  // wrong operand types
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.content);
        const auto s = onlyShape(importContent(QByteArray(c.content) + " 0 0 m 10 10 l S"));
        EXPECT_TRUE(s.strokeEnabled);
        EXPECT_EQ(s.fillType, PaintType::none);
        EXPECT_DOUBLE_EQ(s.strokeWidth.base, c.width);
        EXPECT_EQ(s.cap, c.cap);
        EXPECT_EQ(s.join, c.join);
        EXPECT_DOUBLE_EQ(s.dash(), c.dash);
        EXPECT_DOUBLE_EQ(s.gap(), c.gap);
    }
}

TEST(PdfPaths, CtmAppliesNewMatrixFirst)
{
    // (1, 1) → scale 2 → (2, 2) → translate → (12, 22) on the page, y flipped in the document.
    const auto page = importContent("1 0 0 1 10 20 cm 2 0 0 2 0 0 cm 1 1 m 2 1 l S");
    ASSERT_EQ(page.layers.size(), 1);
    const Layer &l = page.layers[0];
    const QPointF first = l->transform.position.base + l->shape->subpaths[0].nodes[0].point;
    EXPECT_EQ(first, QPointF(12, 792 - 22));
}

TEST(PdfPaths, PaintingOperatorsChooseFillStrokeRuleAndClose)
{
    struct Case {
        const char *op;
        PaintType fill;
        bool stroke;
        bool evenOdd;
        bool closed;
    } cases[] = {
        {"f", PaintType::solid, false, false, false},  {"F", PaintType::solid, false, false, false},
        {"f*", PaintType::solid, false, true, false},  {"S", PaintType::none, true, false, false},
        {"s", PaintType::none, true, false, true},     {"B", PaintType::solid, true, false, false},
        {"B*", PaintType::solid, true, true, false},   {"b", PaintType::solid, true, false, true},
        {"b*", PaintType::solid, true, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.op);
        const auto s = onlyShape(importContent(QByteArray("0 0 m 100 0 l 50 80 l ") + c.op));
        EXPECT_EQ(s.fillType, c.fill);
        EXPECT_EQ(s.strokeEnabled, c.stroke);
        EXPECT_EQ(s.evenOdd, c.evenOdd);
        ASSERT_EQ(s.subpaths.size(), 1);
        EXPECT_EQ(s.subpaths[0].closed, c.closed);
    }
}

TEST(PdfPaths, AnOpenPathEndingOnItsStartStaysOpen)
{
    // Only h (or an operator that implies it) closes; landing on the start does not.
    const struct {
        const char *content;
        bool closed;
        int nodes;
    } cases[] = {
        {"0 0 m 100 0 l 100 100 l 0 0 l S", false, 4},
        {"0 0 m 100 0 l 100 100 l 0 0 l h S", true, 3},
        {"0 0 m 100 0 l 100 100 l 0 0 l s", true, 3},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.content);
        const auto s = onlyShape(importContent(c.content));
        ASSERT_EQ(s.subpaths.size(), 1);
        EXPECT_EQ(s.subpaths[0].closed, c.closed);
        EXPECT_EQ(s.subpaths[0].nodes.size(), c.nodes);
    }
}

TEST(PdfPaint, ColourOperators)
{
    const QByteArray cs = "<< /ColorSpace << /CS0 [/ICCBased 5 0 R] /Alias /DeviceRGB /Loop /Loop >> >>";
    const QList<QByteArray> objects{"<< /N 4 /Length 0 >>\nstream\n\nendstream"};
    struct Case {
        QByteArray content;
        RGBA fill;
        RGBA stroke;
    } cases[] = {
        {"0.5 g", {0.5, 0.5, 0.5, 1}, {0, 0, 0, 1}},
        {"1 0 0 RG", {0, 0, 0, 1}, {1, 0, 0, 1}},
        {"1 0 rg", {0, 0, 0, 1}, {0, 0, 0, 1}},  // too few operands: unchanged
        {"0 0 1 0 k 0 1 0 0 K", ColorManagement::cmyk(0, 0, 1, 0), ColorManagement::cmyk(0, 1, 0, 0)},
        {"/DeviceRGB cs 0.2 /N 0.4 sc", {0.2, 0.4, 0, 1}, {0, 0, 0, 1}},
        {"/DeviceRGB CS 0.1 0.2 0.3 SCN", {0, 0, 0, 1}, {0.1, 0.2, 0.3, 1}},
        {"0.3 g /Missing cs", {0, 0, 0, 1}, {0, 0, 0, 1}},   // unknown name: gray, black
        {"/Alias cs 0 1 0 sc", {0, 1, 0, 1}, {0, 0, 0, 1}},  // resource name of a device space
        {"/Loop cs 0.25 sc", {0.25, 0.25, 0.25, 1}, {0, 0, 0, 1}},  // a self-reference ends in gray
        {"/CS0 cs 0 0 0 0 sc", ColorManagement::cmyk(0, 0, 0, 0), {0, 0, 0, 1}},  // ICC with N 4 acts as CMYK
        {"/Pattern cs /P0 scn", {0.5, 0.5, 0.5, 1}, {0, 0, 0, 1}},  // unknown paint: mid grey
        {"/Pattern CS /P0 SCN", {0, 0, 0, 1}, {0.5, 0.5, 0.5, 1}},
        {"1 " + QByteArray(400, '9') + ".0 0 rg", {0, 0, 0, 1}, {0, 0, 0, 1}},  // not finite: ignored
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.content.left(40).toStdString());
        const auto page = importPage(TestPage{c.content + " 0 0 m 50 0 l 50 50 l B", cs}, objects);
        const auto s = onlyShape(page);
        EXPECT_EQ(s.fill.base, c.fill);
        EXPECT_EQ(s.stroke.base, c.stroke);
    }
}

TEST(PdfOperators, BlendModeNames)
{
    EXPECT_EQ(PDFInterpreter::blendMode("Multiply"), BlendMode::multiply);
    EXPECT_EQ(PDFInterpreter::blendMode("ColorDodge"), BlendMode::colorDodge);
    EXPECT_EQ(PDFInterpreter::blendMode("HardLight"), BlendMode::hardLight);
    EXPECT_EQ(PDFInterpreter::blendMode("Compatible"), BlendMode::normal);
    EXPECT_EQ(PDFInterpreter::blendMode(""), BlendMode::normal);
}

TEST(PdfOperators, SkippedAndLaterOperatorsLeaveTheRestIntact)
{
    // Inline image, text, marked content and XObjects parse through; the path after them paints.
    const auto page = importContent(
        "BI /W 2 /H 1 /BPC 8 /CS /G ID \x01\x02 EI\n"
        "BT /F1 12 Tf 10 10 Td (Hi) Tj [(a) 5 (b)] TJ 1 2 (x) \" ET\n"
        "/OC /L1 BDC /Im0 Do /Sh0 sh EMC 2 M /Perceptual ri 1 i BX foo EX\n"
        "1 0 0 rg 0 0 10 10 re f");
    ASSERT_EQ(page.layers.size(), 1);
    EXPECT_EQ(page.layers[0]->shape->fill.base, RGBA(1, 0, 0, 1));
}

namespace {

// `count` lines, each stroked on its own: line k from (k, 10) to (k + 5, 60).
QByteArray strokes(int count, int from = 0)
{
    QByteArray c;
    for (int k = from; k < from + count; ++k)
        c += QByteArray::number(k) + " 10 m " + QByteArray::number(k + 5) + " 60 l S\n";
    return c;
}

// The names of the page's layers, and the outlines of its paths as the page placed them
// (document coordinates).
struct Drawn {
    QList<QList<QPointF>> outlines;
    QStringList names;
};

Drawn drawn(const QList<Layer> &layers)
{
    Drawn d;
    for (const Layer &l : layers) {
        d.names.append(l->name);
        if (!l->shape || !l->name.startsWith(u"Path"))
            continue;
        for (const Subpath &s : l->shape->subpaths) {
            QList<QPointF> points;
            for (const PathNode &n : s.nodes)
                points.append(n.point + l->transform.position.base);
            d.outlines.append(points);
        }
    }
    return d;
}

}  // namespace

// Past a page's bound on layers, strokes painted one after another in one opaque look go into
// one layer rather than the page ending there: the same outlines where the page drew them, drawn
// once. Anything that would draw otherwise joined (translucent or blended paint, dashes, fills),
// and a stroke of another look or after anything else was drawn, ends the page there. Within its
// bound, a page has a layer for each path.
TEST(PdfPaths, StrokesPastAPagesBoundOnLayersShareALayer)
{
    constexpr int bound = 3;
    struct Case {
        const char *name;
        QByteArray content;
        QStringList names;
        int outlines;
        qint64 joined;  // strokes past the bound
        bool cut;
    } cases[] = {
        {"one look", strokes(8), {"Path 1", "Path 2", "Path 3", "Path 4"}, 8, 5, false},
        {"up to the bound", strokes(3), {"Path 1", "Path 2", "Path 3"}, 3, 0, false},
        {"a change of colour", strokes(5) + "1 0 0 RG " + strokes(2, 5) + "0 G " + strokes(2, 7),
         {"Path 1", "Path 2", "Path 3", "Path 4"}, 5, 2, true},
        {"a change of colour within the bound", strokes(2) + "1 0 0 RG " + strokes(3, 2),
         {"Path 1", "Path 2", "Path 3", "Path 4"}, 5, 2, false},
        {"the same line again", strokes(3) + QByteArray("0 0 m 1 1 l S\n").repeated(50), {"Path 1", "Path 2", "Path 3", "Path 4"}, 4, 50, false},
        {"translucent", strokes(3) + "/Half gs " + strokes(3, 3), {"Path 1", "Path 2", "Path 3"}, 3, 0, true},
        {"dashed", strokes(3) + "[2 1] 0 d " + strokes(3, 3), {"Path 1", "Path 2", "Path 3"}, 3, 0, true},
        {"multiplied", strokes(3) + "/Times gs " + strokes(3, 3), {"Path 1", "Path 2", "Path 3"}, 3, 0, true},
        {"filled", strokes(3) + "0 0 m 9 0 l 9 9 l f 20 0 m 29 0 l 29 9 l f", {"Path 1", "Path 2", "Path 3"}, 3, 0, true},
        {"text between", strokes(4) + "BT /F1 12 Tf 100 100 Td (A) Tj ET " + strokes(2, 4),
         {"Path 1", "Path 2", "Path 3", "Path 4"}, 4, 1, true},
        {"inside a clip", strokes(4) + "q 0 0 300 300 re W n " + strokes(2, 4) + "Q " + strokes(2, 6),
         {"Path 1", "Path 2", "Path 3", "Path 4"}, 4, 1, true},
    };
    const QByteArray resources = "<< /Font << /F1 5 0 R >> /ExtGState << /Half << /CA 0.5 >> /Times << /BM /Multiply >> >> >>";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        OpenPage page(TestPage{c.content, resources}, {simpleFont("Helvetica")}, PDFInterpreter::pageBudget,
                      [](PDFInterpreter &in) { in.layerRule = {bound, 0}; });
        const QList<Layer> layers = page.layers();
        const Drawn d = drawn(layers);
        EXPECT_EQ(d.names, c.names);
        EXPECT_EQ(d.outlines.size(), c.outlines);
        EXPECT_EQ(page.interpreter->strokesJoined(), c.joined);
        EXPECT_EQ(page.interpreter->layersJoinedInto(), c.joined > 0 ? 1 : 0);
        EXPECT_EQ(page.interpreter->madeTooManyLayers(), c.cut);
    }

    // A joined layer sits at the centre of what it holds, as a layer of one path does, and takes
    // the look of its paths.
    OpenPage page(TestPage{"2 w 0 0 1 RG " + strokes(8)}, {}, PDFInterpreter::pageBudget,
                  [](PDFInterpreter &in) { in.layerRule = {bound, 0}; });
    const QList<Layer> layers = page.layers();
    ASSERT_EQ(layers.size(), 4);
    const Layer &joined = layers[3];
    EXPECT_EQ(joined->transform.position.base, QPointF((3 + 12) / 2.0, 792 - 35));
    ASSERT_TRUE(joined->shape);
    EXPECT_EQ(joined->shape->subpaths.size(), 5);
    EXPECT_EQ(joined->shape->stroke.base, RGBA(0, 0, 1, 1));
    EXPECT_EQ(joined->shape->strokeWidth.base, 2);
    EXPECT_EQ(joined->shape->fillType, PaintType::none);
    // Every line stays where the page drew it.
    const Drawn d = drawn(layers);
    ASSERT_EQ(d.outlines.size(), 8);
    for (int k = 0; k < 8; ++k)
        EXPECT_EQ(d.outlines[k], (QList<QPointF>{QPointF(k, 792 - 10), QPointF(k + 5, 792 - 60)})) << k;
}

// A joined layer holds a bounded number of nodes; the strokes after it start the next one, and
// an outline one of them holds already is not drawn again.
TEST(PdfPaths, AJoinedLayerIsBounded)
{
    const int lines = int(PDFInterpreter::maxJoinedNodes);  // two nodes each: two layers' worth
    OpenPage page(TestPage{strokes(lines) + "0 10 m 5 60 l S\n"}, {}, PDFInterpreter::pageBudget,
                  [](PDFInterpreter &in) { in.layerRule = {0, 0}; });
    const QList<Layer> layers = page.layers();
    ASSERT_EQ(layers.size(), 2);
    EXPECT_EQ(layers[0]->shape->subpaths.size(), lines / 2);
    EXPECT_EQ(layers[1]->shape->subpaths.size(), lines / 2);
}

// A page that joined strokes past its bound on layers says how many, and into how many layers,
// and whether it ended there all the same.
TEST(PdfPaths, APageThatJoinedStrokesSaysSo)
{
    PdfFiles files;
    const PDFDocument doc = PDFImporter::document(files.write(
        QStringLiteral("Lines.pdf"), makePdf({TestPage{strokes(8)}, TestPage{strokes(8) + "1 0 0 RG 0 0 m 1 1 l S"}})));
    PDFImporter::DocumentRule rule;
    rule.page = {3, 0};
    const PDFImporter::Pages read = PDFImporter::interpretPages(doc, 2, 10, nullptr, rule);
    ASSERT_EQ(read.pages.size(), 2);
    EXPECT_EQ(read.pages[0].layers.size(), 4);
    EXPECT_EQ(read.pages[1].layers.size(), 4);
    EXPECT_EQ(read.notice(QStringLiteral("Lines.pdf")),
              "Page 1 of Lines.pdf has more than 3 layers: the 5 strokes past them were joined into 1 layer. Page 2 of "
              "Lines.pdf has more than 3 layers: the 5 strokes past them were joined into 1 layer, and what it drew "
              "after them was not imported.");
}
