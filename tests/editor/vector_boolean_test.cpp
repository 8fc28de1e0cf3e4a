/*
 * Exercises the pathfinder operations and outlining on small scenes whose results can be worked
 * out by hand. Results are mapped to canvas space and measured as filled outlines, so the checks
 * hold whatever nodes the operation produces. Refusal takes two forms: an empty result throws
 * ToolError, while a selection with too few usable shapes only beeps. Both must leave the step
 * count alone, whereas a successful operation adds exactly one step.
 */
#include "model/tool_error.h"
#include "editor_test_support.h"
#include "model/shape_path.h"

#include <cmath>
#include <numbers>

using namespace quorl;
using namespace quorl::test;

namespace {

// Counts beeps, since a refused selection throws nothing that a test could catch.
struct BeepUi : FakeUi {
    int beeps = 0;
    void beep() override { ++beeps; }
};

Layer square(const QString &name, QPointF center, double side, RGBA fill)
{
    Layer l = shape(name, center);
    l->shape->edit().size.base = QSizeF(side, side);
    l->shape->fill.base = fill;
    return l;
}

Layer circle(const QString &name, QPointF center, double radius)
{
    Layer l = shape(name, center);
    l->shape->type = ShapeType::ellipse;
    l->shape->edit().size.base = QSizeF(2 * radius, 2 * radius);
    return l;
}

// The result's outline in canvas space, as the renderer fills it.
QPainterPath canvasOutline(const QuorlDocument &doc, const Layer &l)
{
    // Nodes are stored in the layer's own space, so the world transform is needed to include its
    // position and any parent groups.
    QPainterPath p = doc.worldTransform(l->id, designTime).map(shapePath(*l->shape, designTime));
    // The fill rule has to follow the layer, because it decides whether overlapping subpaths leave
    // a hole, and so changes the area.
    p.setFillRule(l->shape->evenOdd ? Qt::OddEvenFill : Qt::WindingFill);
    return p;
}

// Unit-grid samples inside the outline: the exact area for shapes on whole-pixel edges.
int area(const QPainterPath &p)
{
    const QRect box = p.boundingRect().toAlignedRect();
    int inside = 0;
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x)
            inside += p.contains(QPointF(x + 0.5, y + 0.5));
    return inside;
}

class VectorBooleanTest : public EditorFixture {
protected:
    BeepUi beeper;
    void SetUp() override { model.setUi(&beeper); }
    // The beeper belongs to this derived fixture and is destroyed before the inherited model, so
    // the model must drop its pointer first.
    void TearDown() override { model.setUi(nullptr); }
};

const RGBA red(1, 0, 0, 1), blue(0, 0, 1, 1);

}  // namespace

TEST_F(VectorBooleanTest, OverlappingSquaresGiveTheExpectedAreaNameAndLook)
{
    // Two 100 × 100 squares overlapping by 50 × 50; the upper one carries a stroke.
    struct Row {
        PathfinderOp op;
        int area;
        RGBA fill;  // the look of the layer the result is built from
    };
    // Each square is 10000 and the overlap 2500: unite gives 20000 - 2500, minusFront 10000 -
    // 2500, and exclude 20000 - 2 * 2500. Only minusFront takes the lower layer's look; the others
    // take the upper one's.
    for (const Row &row : {Row{PathfinderOp::unite, 17500, blue}, Row{PathfinderOp::minusFront, 7500, red},
                           Row{PathfinderOp::intersect, 2500, blue}, Row{PathfinderOp::exclude, 15000, blue}}) {
        Layer lower = square("lower", {100, 100}, 100, red);
        lower->transform.rotation.edit().base = 90;  // turned squares stay squares: the result is still 0°
        Layer upper = square("upper", {150, 150}, 100, blue);
        upper->shape->strokeEnabled = true;
        upper->shape->strokeWidth.base = 3;
        // The scene is rebuilt for each row because the operation replaces both squares. The
        // unselected layers below and above reveal where the result is inserted.
        setLayers({shape("bottom"), lower, upper, shape("top")});
        select({"lower", "upper"});
        const qsizetype stepsBefore = steps();
        model.pathfinder(row.op);

        const QString name = pathfinderOpName(row.op);
        SCOPED_TRACE(name.toStdString());
        EXPECT_EQ(topNames(), QStringList({"bottom", name, "top"}));  // at the lower square's index
        const Layer r = named(name);
        EXPECT_EQ(r->shape->type, ShapeType::path);
        EXPECT_TRUE(r->shape->evenOdd);
        EXPECT_EQ(r->shape->fill.base, row.fill);
        // Only the blue square has a stroke, so the stroke must come along with the fill.
        EXPECT_EQ(r->shape->strokeEnabled, row.fill == blue);
        EXPECT_EQ(r->transform.rotation->base, 0);
        EXPECT_EQ(r->transform.scale->base, QSizeF(1, 1));
        const QPainterPath outline = canvasOutline(model.document(), r);
        EXPECT_EQ(area(outline), row.area);
        // The result's position is the centre of its bounds, not the position of either source.
        EXPECT_NEAR(r->transform.position.base.x(), outline.boundingRect().center().x(), 1e-9);
        EXPECT_EQ(model.selection(), QSet<QUuid>({r->id}));
        EXPECT_EQ(steps(), stepsBefore + 1);
    }
}

TEST_F(VectorBooleanTest, UnionOfCirclesStaysCloseToTheTrueOutline)
{
    // Two circles of radius 100 whose centres are 120 apart: every point of the union's outline
    // lies on one of them. The set operations flatten curves, so measure how far they stray.
    const double r = 100;
    const QPointF c1(300, 300), c2(420, 300);
    setLayers({circle("c1", c1, r), circle("c2", c2, r)});
    select({"c1", "c2"});
    model.pathfinder(PathfinderOp::unite);
    const QPainterPath outline = canvasOutline(model.document(), named("Unite"));

    double worst = 0;
    // The outline is about 886 px long, so 4001 samples lie roughly 0.22 px apart, close enough to
    // catch a bulge between nodes.
    for (int i = 0; i <= 4000; ++i) {
        const QPointF p = outline.pointAtPercent(i / 4000.0);
        const double d1 = std::fabs(std::hypot(p.x() - c1.x(), p.y() - c1.y()) - r);
        const double d2 = std::fabs(std::hypot(p.x() - c2.x(), p.y() - c2.y()) - r);
        // A point need only be near the circle it came from, so the smaller distance counts. This
        // alone would also accept leftover arcs inside the union, which is why the area is checked
        // below.
        worst = std::max(worst, std::min(d1, d2));
    }
    std::printf("[ measured ] union of two r=100 circles: max radial deviation %.4f px, %d path elements\n", worst,
                outline.elementCount());
    EXPECT_LT(worst, 0.25);
    // The lens between them is gone: one outline, area close to the true union's.
    const double lens = 2 * r * r * std::acos(60 / r) - 60 * std::sqrt(4 * r * r - 120 * 120);
    const double trueArea = 2 * std::numbers::pi * r * r - lens;
    EXPECT_NEAR(area(outline), trueArea, trueArea * 0.005);
}

TEST_F(VectorBooleanTest, AnEmptyResultIsRefusedAndChangesNothing)
{
    struct Row {
        PathfinderOp op;
        double upperSide;
        QPointF upperCenter;
    };
    // Apart: nothing in common. Covered: nothing left of the lower square.
    for (const Row &row : {Row{PathfinderOp::intersect, 40, {500, 500}}, Row{PathfinderOp::minusFront, 60, {50, 50}}}) {
        setLayers({square("a", {50, 50}, 40, red), square("b", row.upperCenter, row.upperSide, blue)});
        select({"a", "b"});
        const QuorlDocument before = model.document();
        EXPECT_THROW(model.pathfinder(row.op), ToolError);
        // The whole document is compared, so a source removed before the throw would show up here.
        EXPECT_EQ(model.document(), before);
    }
    EXPECT_EQ(steps(), 0);
}

// Each selection pairs the sound square with a layer that cannot take part: one of another kind, a
// shape layer with no content, or one whose NaN scale gives no usable geometry. One shape is left,
// which is too few to combine.
TEST_F(VectorBooleanTest, TooFewOrBrokenShapesBeep)
{
    Layer text(LayerKind::text, "T");
    text->text = TextContent();
    Layer noContent(LayerKind::shape, "empty");
    Layer broken = square("broken", {10, 10}, 20, red);
    broken->transform.scale.edit().base = QSizeF(std::nan(""), 1);
    setLayers({square("a", {0, 0}, 20, red), text, noContent, broken});
    for (const QStringList &chosen : {QStringList({"a", "T"}), QStringList({"a", "empty"}), QStringList({"a", "broken"})}) {
        select(chosen);
        model.pathfinder(PathfinderOp::unite);
    }
    EXPECT_EQ(beeper.beeps, 3);
    EXPECT_EQ(steps(), 0);
}

TEST_F(VectorBooleanTest, OtherKindsStayAndShapesInARotatedGroupCombineOnCanvas)
{
    Layer text(LayerKind::text, "T");
    text->text = TextContent();
    // In the group the union spans -10 to 20 by -10 to 10. A quarter turn maps (x, y) to (-y, x),
    // so on the canvas it spans 190–210 across and 90–120 down.
    Layer g = group("G", {square("a", {0, 0}, 20, red), square("b", {10, 0}, 20, blue)}, {200, 100});
    g->transform.rotation.edit().base = 90;
    setLayers({g, text, shape("top")});
    select({"a", "b", "T"});
    model.pathfinder(PathfinderOp::unite);

    EXPECT_EQ(topNames(), QStringList({"G", "T", "top", "Unite"}));  // not top level: on top of all
    // Both squares are consumed, but their emptied group stays, as does the selected text.
    EXPECT_TRUE(named("G")->children.isEmpty());
    const QRectF box = canvasOutline(model.document(), named("Unite")).boundingRect();
    EXPECT_NEAR(box.left(), 190, 1e-6);  // 30 × 20 turned upright about the group's origin
    EXPECT_NEAR(box.top(), 90, 1e-6);
    EXPECT_NEAR(box.width(), 20, 1e-6);
    EXPECT_NEAR(box.height(), 30, 1e-6);
    EXPECT_EQ(named("Unite")->transform.position.base, box.center());
}

TEST_F(VectorBooleanTest, OutlineConvertsOnlyPrimitivesAndTypeInOneStep)
{
    Layer path = shape("path");
    path->shape->type = ShapeType::path;
    path->shape->subpaths = {Subpath{{PathNode::corner({0, 0}), PathNode::corner({10, 0}), PathNode::corner({0, 10})}, true}};
    setLayers({shape("rect"), path, group("G", {shape("inside")})});
    const ShapeContent pathBefore = *path->shape;
    select({"rect", "path", "G"});
    model.outlineSelection();
    EXPECT_EQ(named("rect")->shape->type, ShapeType::path);
    EXPECT_EQ(*named("path")->shape, pathBefore);
    // Selecting a group does not reach its children, so the inner rectangle keeps its type.
    EXPECT_EQ(named("inside")->shape->type, ShapeType::rectangle);
    EXPECT_EQ(steps(), 1);

    // With no primitive directly selected there is nothing to convert, so the count stays at the
    // one step from before.
    select({"path", "G"});
    model.outlineSelection();
    EXPECT_EQ(steps(), 1);
}
