// Save and restore, clip containers becoming clip groups, group layers and the paper.

#include "pdf_test_support.h"

#include <functional>

using namespace quorl;
using namespace quorl::test;

namespace {

// Feeds small page content streams to the importer and checks the layer tree that comes out: when
// a clip becomes a group, how saves and restores bound it, and when the bottom layer is taken as
// the page background. Most tests write PDF operators, import one page and compare layer names,
// which show order, nesting and numbering at once. Others call the interpreter's static helpers on
// hand-built layers and paths. Layer lists run from bottom to top. PDF content has y pointing up
// while layers have it pointing down, so expected positions are taken from the page height, 792.
QStringList layerNames(const QList<Layer> &layers)
{
    QStringList out;
    for (const Layer &l : layers)
        out.append(l->name);
    return out;
}

// A circle of radius r around (cx, cy) in page space, as four curves.
QByteArray circle(double cx, double cy, double r)
{
    // A cubic curve comes close to a quarter circle when its control points lie about 0.5523 of
    // the radius from its ends. For r = 50 that is 27.615.
    const double k = 0.5523 * r;
    // number() writes six significant digits, enough for the page coordinates used here. It would
    // turn to exponent form for very large or very small values, which PDF syntax does not allow.
    auto n = [](double v) { return QByteArray::number(v); };
    // Starts at the rightmost point and goes by the top, left and bottom back to it. The text ends
    // after h with a space and no painting operator, so the caller must append one, such as W n to
    // clip.
    return n(cx + r) + " " + n(cy) + " m " + n(cx + r) + " " + n(cy + k) + " " + n(cx + k) + " " + n(cy + r) + " "
         + n(cx) + " " + n(cy + r) + " c " + n(cx - k) + " " + n(cy + r) + " " + n(cx - r) + " " + n(cy + k) + " "
         + n(cx - r) + " " + n(cy) + " c " + n(cx - r) + " " + n(cy - k) + " " + n(cx - k) + " " + n(cy - r) + " "
         + n(cx) + " " + n(cy - r) + " c " + n(cx + k) + " " + n(cy - r) + " " + n(cx + r) + " " + n(cy - k) + " "
         + n(cx + r) + " " + n(cy) + " c h ";
}

}  // namespace

TEST(PdfClips, ClipsThatRemoveNothingMakeNoGroup)
{
    // In each case the clip contains everything painted under it, so dropping it changes nothing
    // on the page. In the third, for example, the content ends at 110 while the clip reaches 300.
    const char *cases[] = {
        "0 0 612 792 re W n 0 0 100 100 re f",          // the page itself
        "-10 -10 700 900 re W n 0 0 100 100 re f",      // larger than the page
        "0 0 300 300 re W n 10 10 100 100 re f",        // every layer inside a rectangular clip
        "0 0 300 300 re W n 10 10 100 100 re W n 20 20 50 50 re f",  // nested, content inside both
    };
    for (const char *c : cases) {
        SCOPED_TRACE(c);
        const auto page = importContent(c);
        // The whole list is compared, so a leftover group or clipping path fails as surely as a
        // missing shape.
        EXPECT_EQ(layerNames(page.layers), QStringList{"Path 1"});
    }
}

TEST(PdfClips, TriangularClipsAreKept)
{
    // Their points lie on two x and two y values, as a rectangle's do, yet they hide half their box.
    const char *cases[] = {
        "0 0 m 612 0 l 0 792 l h W n 0 0 612 792 re f",   // spanning the page
        "0 0 m 612 0 l 0 792 l W n 0 0 612 792 re f",     // left open: a clip closes it
        "0 0 m 300 0 l 0 300 l h W n 0 0 300 300 re f",   // the content within its box
        "0 0 m 300 300 l 300 0 l 0 300 l h W n 0 0 300 300 re f",  // four corners, crossed
    };
    // The first triangle leaves out the corner at (612, 792), which the rectangle paints, so the
    // clip has a visible effect. The crossed one has sides that meet at (150, 150), leaving only a
    // left and a right triangle.
    for (const char *c : cases) {
        SCOPED_TRACE(c);
        const auto page = importContent(c);
        // Must be an ASSERT, since the next check indexes the first layer.
        ASSERT_EQ(layerNames(page.layers), QStringList{"Clip Group 1"});
        EXPECT_EQ(layerNames(page.layers[0]->children), (QStringList{"Clipping Path 1", "Path 1"}));
    }
}

TEST(PdfClips, ClipThatCutsBecomesClipGroupWithMaskAtTheBottom)
{
    // The circle's box is 250 to 350 by 350 to 450, and the blue square runs on to 450 by 550, so
    // the clip really cuts. The last rectangle comes after Q and must land outside the group, yet
    // it takes the next path number.
    const auto page = importContent("q " + circle(300, 400, 50) + "W n 0 0 1 rg 250 350 200 200 re f Q 0 0 10 10 re f");
    ASSERT_EQ(layerNames(page.layers), (QStringList{"Clip Group 1", "Path 2"}));
    const Layer &group = page.layers[0];
    EXPECT_EQ(group->kind, LayerKind::group);
    ASSERT_EQ(layerNames(group->children), (QStringList{"Clipping Path 1", "Path 1"}));
    const Layer &mask = group->children[0];
    EXPECT_EQ(mask->mask, MaskMode::alpha);
    EXPECT_EQ(mask->shape->fillType, PaintType::solid);
    // The mask is opaque black whatever the fill colour of the clipped content, here blue.
    EXPECT_EQ(mask->shape->fill.base, RGBA(0, 0, 0, 1));
    EXPECT_FALSE(mask->shape->evenOdd);
    // Children keep their page places: group position + child position is the page centre.
    const QPointF pathCentre = group->transform.position.base + group->children[1]->transform.position.base;
    // The square's centre is (350, 450) in PDF space, so y becomes 342. QPointF compares with a
    // tolerance, which absorbs rounding from splitting the place between group and child.
    EXPECT_EQ(pathCentre, QPointF(350, 792 - 450));
}

TEST(PdfClips, NestedClipsNestGroupsAndRestoreEndsThem)
{
    // Both clips are set after the second q, so the first Q ends both and the 600 unit square is
    // painted unclipped. The last clip has no Q, and the end of the page must close its group.
    const auto page = importContent(
        "q q 100 100 300 300 re W n " + circle(400, 250, 120) + "W* n 0 0 500 500 re f Q "
        "20 20 600 600 re f Q "
        "q " + circle(100, 600, 30) + "W n 50 550 200 200 re f");  // left open at the end
    // The inner group carries number 1 and the outer number 2, so names follow the order in which
    // groups end, not the order in which clips are set.
    ASSERT_EQ(layerNames(page.layers), (QStringList{"Clip Group 2", "Path 2", "Clip Group 3"}));
    const Layer &outer = page.layers[0];
    ASSERT_EQ(layerNames(outer->children), (QStringList{"Clipping Path 2", "Clip Group 1"}));
    const Layer &inner = outer->children[1];
    ASSERT_EQ(layerNames(inner->children), (QStringList{"Clipping Path 1", "Path 1"}));
    // Only the inner clip was set with W*, and that rule has to travel with its mask.
    EXPECT_TRUE(inner->children[0]->shape->evenOdd);
    EXPECT_EQ(layerNames(page.layers[2]->children), (QStringList{"Clipping Path 3", "Path 3"}));
}

TEST(PdfClips, ClipNamingStartsAgainOnEveryPage)
{
    // Both pages hold the same content, so a counter that ran on across pages would name the
    // second group Clip Group 2.
    PdfFiles files;
    const QByteArray content = "q " + circle(300, 300, 40) + "W n 0 0 612 792 re f Q";
    const QString path = files.write("two.pdf", makePdf({TestPage{content}, TestPage{content}}));
    const QuorlDocument doc = PDFImporter::makeDocument(path);
    ASSERT_EQ(doc.artboards.size(), 2);
    for (const Artboard &a : doc.artboards)
        EXPECT_EQ(layerNames(a.layers), QStringList{"Clip Group 1"});
}

TEST(PdfGroups, UnbalancedSavesAndRestoresAreHarmless)
{
    // Two restores come before any save, and later five restores answer three saves. The surplus
    // ones must neither drop layers nor touch the state.
    const auto page = importContent("Q Q 1 0 0 rg q q q 0 0 10 10 re f Q Q Q Q Q 0 0 20 20 re f");
    EXPECT_EQ(layerNames(page.layers), (QStringList{"Path 1", "Path 2"}));
    // Red was set outside every save, so it must survive the extra restores. Falling back to the
    // initial state would paint this shape black.
    EXPECT_EQ(page.layers[1]->shape->fill.base, RGBA(1, 0, 0, 1));
}

TEST(PdfGroups, RestoreBringsBackTheGraphicsState)
{
    // Colour, line width and matrix all change between q and Q. B then fills and strokes one path,
    // so a single layer shows both the restored fill and the restored width.
    const auto page = importContent("1 0 0 rg 4 w q 0 1 0 rg 9 w 2 0 0 2 0 0 cm Q 0 0 m 10 0 l B");
    ASSERT_EQ(page.layers.size(), 1);
    EXPECT_EQ(page.layers[0]->shape->fill.base, RGBA(1, 0, 0, 1));
    EXPECT_EQ(page.layers[0]->shape->strokeWidth.base, 4);
}

// The boxes span 90 to 110 by 40 to 60 and 10 to 30 by 20 to 40. Their union is 10 to 110 by 20 to
// 60, whose centre (60, 40) becomes the group's position. The first child then sits at (100, 50)
// less that, which is (40, 10).
TEST(PdfGroups, GroupCentresOnItsChildren)
{
    Layer a(LayerKind::shape, "a");
    a->shape = ShapeContent{};
    a->shape->type = ShapeType::rectangle;
    a->shape->setSize(AnimatableSize(QSizeF(20, 20)));
    a->transform.position.base = QPointF(100, 50);
    // Moving the copy must leave the first layer where it was, or the expected centre would not
    // hold.
    Layer b = a;
    b->transform.position.base = QPointF(20, 30);
    const Layer g = PDFInterpreter::group("G", {a, b}, true, 7);
    EXPECT_EQ(g->transform.position.base, QPointF(60, 40));
    EXPECT_EQ(g->children[0]->transform.position.base, QPointF(40, 10));
    EXPECT_FALSE(g->visible);
    EXPECT_EQ(g->outTime, 7);
    // With no children there is no box to centre on, and the group stays at the origin.
    EXPECT_EQ(PDFInterpreter::group("E", {}, false, 1)->transform.position.base, QPointF(0, 0));
}

TEST(PdfPaper, PageFillingRectangleBecomesTheBackground)
{
    // The layer count is what remains once the paper has been taken out. A white page rectangle
    // gives the same background as no paper at all, so only the count tells the two apart.
    struct Case {
        const char *content;
        RGBA background;
        int layers;
    } cases[] = {
        {"1 g 0 0 612 792 re f 0 g 10 10 5 5 re f", {1, 1, 1, 1}, 1},
        {"1 0.9 0.8 rg -1 -1 614 794 re f", {1, 0.9, 0.8, 1}, 0},
        {"1 0.9 0.8 rg 0 0 612 792 re B", {1, 1, 1, 1}, 1},      // stroked
        {"1 0.9 0.8 rg 0 0 306 792 re f", {1, 1, 1, 1}, 1},      // half the page
        {"/Pattern cs /P scn 0 0 612 792 re f", {0.5, 0.5, 0.5, 1}, 0},  // unknown paint is solid grey
        {"0 0 10 10 re f 1 0.9 0.8 rg 0 0 612 792 re f", {1, 1, 1, 1}, 2},  // not the bottom layer
        {"1 0.9 0.8 rg 0 0 m 306 0 l 612 0 l 612 396 l 612 792 l 0 792 l 0 396 l h f", {1, 1, 1, 1}, 1},  // 7 nodes
        {"1 0.9 0.8 rg 0 0 m 612 0 l 612 792 l 0 792 l 0 0 l h f", {1, 0.9, 0.8, 1}, 0},  // start repeated
        // Three corners span the page but paint half of it; four crossed ones paint two triangles.
        {"1 0.9 0.8 rg 0 0 m 612 0 l 0 792 l h f", {1, 1, 1, 1}, 1},
        {"1 0.9 0.8 rg 0 0 m 612 0 l 0 792 l f", {1, 1, 1, 1}, 1},
        {"1 0.9 0.8 rg 0 0 m 612 792 l 612 0 l 0 792 l h f", {1, 1, 1, 1}, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.content);
        const auto page = importContent(c.content);
        EXPECT_EQ(page.background, c.background);
        EXPECT_EQ(page.layers.size(), c.layers);
    }
}

TEST(PdfPaper, AClipGroupsMaskIsNotPaper)
{
    // The clip spans the page to within a unit, and what it cuts leaves it: its mask is the bottom
    // child of the bottom group, black, opaque and as large as the page.
    const auto page = importContent("q 1 1 610 790 re W n 0 0 1 rg 20 20 700 50 re f Q");
    // Taking the mask for paper would turn the background black and leave the content unclipped.
    EXPECT_EQ(page.background, RGBA(1, 1, 1, 1));
    ASSERT_EQ(layerNames(page.layers), QStringList{"Clip Group 1"});
    EXPECT_EQ(layerNames(page.layers[0]->children), (QStringList{"Clipping Path 1", "Path 1"}));
}

TEST(PdfPaper, PaperInsideABottomGroupLeavesTheGroup)
{
    // The outline is built around its own centre and the layer's position puts it back. The
    // rectangle at 5, 5 of size 5 is drawn from -2.5 to 2.5 and placed at (7.5, 7.5).
    auto rect = [](QRectF r, RGBA fill) {
        Layer l(LayerKind::shape, "r");
        ShapeContent s;
        s.type = ShapeType::path;
        s.subpaths = Bezier::areaSubpaths([&] {
            QPainterPath p;
            p.addRect(r.translated(-r.center()));
            return p;
        }());
        s.fill = AnimatableColor(fill);
        l->shape = s;
        l->transform.position.base = r.center();
        return l;
    };
    const QSizeF page(612, 792);
    const RGBA cream(1, 0.9, 0.8, 1);
    QList<Layer> layers{PDFInterpreter::group("G", {rect(QRectF(0, 0, 612, 792), cream), rect(QRectF(5, 5, 5, 5), {})}, false, 10)};
    // paperColor edits the list it is given: besides returning the colour, it removes the paper
    // layer, so the group keeps one child.
    EXPECT_EQ(PDFInterpreter::paperColor(layers, page), cream);
    ASSERT_EQ(layers.size(), 1);
    ASSERT_EQ(layers[0]->children.size(), 1);

    layers = {PDFInterpreter::group("G", {rect(QRectF(0, 0, 612, 792), cream)}, false, 10), rect(QRectF(5, 5, 5, 5), {})};
    EXPECT_EQ(PDFInterpreter::paperColor(layers, page), cream);
    EXPECT_EQ(layerNames(layers), QStringList{"r"});  // the emptied group is gone

    // At 300 of 612 units wide the rectangle is not paper. The result is then white and the list
    // stays untouched.
    layers = {PDFInterpreter::group("G", {rect(QRectF(0, 0, 300, 792), cream)}, false, 10)};
    EXPECT_EQ(PDFInterpreter::paperColor(layers, page), RGBA(1, 1, 1, 1));
    EXPECT_EQ(layers.size(), 1);

    // A group that hides, fades or blends its children would do the same to the paper.
    const std::function<void(Layer &)> looks[] = {
        [](Layer &g) { g->visible = false; },
        [](Layer &g) { g->opacity.base = 0.3; },
        [](Layer &g) { g->blendMode = BlendMode::multiply; },
    };
    // Each look gets a new group, because a successful call would have removed a child and spoiled
    // the next case.
    for (const auto &look : looks) {
        Layer g = PDFInterpreter::group("G", {rect(QRectF(0, 0, 612, 792), cream), rect(QRectF(5, 5, 5, 5), {})}, false, 10);
        look(g);
        layers = {g};
        EXPECT_EQ(PDFInterpreter::paperColor(layers, page), RGBA(1, 1, 1, 1));
        ASSERT_EQ(layers.size(), 1);
        EXPECT_EQ(layers[0]->children.size(), 2);
    }
}

TEST(PdfGeometry, RectangleTest)
{
    auto path = [](auto build) {
        QPainterPath p;
        build(p);
        return p;
    };
    EXPECT_TRUE(PDFInterpreter::isRectangle(path([](QPainterPath &p) { p.addRect(0, 0, 10, 20); })));
    EXPECT_TRUE(PDFInterpreter::isRectangle(path([](QPainterPath &p) {
        p.moveTo(0, 0), p.lineTo(10, 0), p.lineTo(10, 10);
    })));
    // A diamond fills its bounding box from side to side, but its slanted sides leave the four
    // corners out.
    EXPECT_FALSE(PDFInterpreter::isRectangle(path([](QPainterPath &p) {
        p.moveTo(5, 0), p.lineTo(10, 5), p.lineTo(5, 10), p.lineTo(0, 5), p.closeSubpath();
    })));
    // The curve's control points all have x = 10, so it draws a straight side, yet a path with any
    // curve element is expected to fail here.
    EXPECT_FALSE(PDFInterpreter::isRectangle(path([](QPainterPath &p) {
        p.moveTo(0, 0), p.lineTo(10, 0), p.cubicTo(10, 3, 10, 6, 10, 10), p.lineTo(0, 10), p.closeSubpath();
    })));
    // Either rectangle would pass alone; two subpaths together must not.
    EXPECT_FALSE(PDFInterpreter::isRectangle(path([](QPainterPath &p) {
        p.addRect(0, 0, 10, 10), p.addRect(20, 20, 10, 10);
    })));
}

TEST(PdfGeometry, InsideTest)
{
    auto rectLayer = [](QRectF r) {
        Layer l(LayerKind::shape, "r");
        ShapeContent s;
        s.type = ShapeType::rectangle;
        s.setSize(AnimatableSize(r.size()));
        l->shape = s;
        l->transform.position.base = r.center();
        return l;
    };
    QPainterPath rect;
    rect.addRect(10, 10, 100, 100);
    // The layer sticks out of the clip by one unit on each side and still counts as inside, while
    // three units in the next check do not. The tolerance lies between the two.
    EXPECT_TRUE(PDFInterpreter::isInside(rectLayer(QRectF(9, 9, 102, 102)), rect, Qt::WindingFill));
    EXPECT_FALSE(PDFInterpreter::isInside(rectLayer(QRectF(7, 7, 106, 106)), rect, Qt::WindingFill));
    QPainterPath ellipse;
    ellipse.addEllipse(QRectF(0, 0, 100, 100));
    EXPECT_TRUE(PDFInterpreter::isInside(rectLayer(QRectF(40, 40, 20, 20)), ellipse, Qt::WindingFill));
    // This square lies within the ellipse's bounding box, but its corner at (0, 0) is about 70.7
    // from the centre, beyond the radius of 50. The test must follow the outline and not the box.
    EXPECT_FALSE(PDFInterpreter::isInside(rectLayer(QRectF(0, 0, 30, 30)), ellipse, Qt::WindingFill));
    QPainterPath triangle;
    triangle.moveTo(0, 0), triangle.lineTo(100, 0), triangle.lineTo(0, 100), triangle.closeSubpath();
    // The slanted side is where x + y = 100. The far corner (30, 30) sums to 60 and is inside,
    // whereas the next layer's corner (100, 100) sums to 200 although its box equals the
    // triangle's.
    EXPECT_TRUE(PDFInterpreter::isInside(rectLayer(QRectF(10, 10, 20, 20)), triangle, Qt::WindingFill));
    EXPECT_FALSE(PDFInterpreter::isInside(rectLayer(QRectF(0, 0, 100, 100)), triangle, Qt::WindingFill));
}
