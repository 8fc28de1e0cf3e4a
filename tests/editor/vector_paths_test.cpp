/*
 * Checks vector paths in the editor model: turning shapes and text into outlines, deleting
 * selected anchors and replacing subpaths. Small triangles with known coordinates serve as paths,
 * so that results can be compared node by node, while converted outlines are judged by their
 * bounds and by points inside or outside them. Most tests also count undo steps, since conversion
 * and anchor deletion record them while updateSubpaths leaves the history alone.
 */
#include "editor/editor_model.h"
#include "editor_test_support.h"
#include "model/shape_path.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace quorl;
using namespace quorl::test;

namespace {

const QString P = QStringLiteral("P");

PathNode node(double x, double y) { return PathNode::corner({x, y}); }

Subpath closedPath(QList<PathNode> nodes) { return Subpath{std::move(nodes), true}; }

// Starts from an ordinary shape layer and switches its content to a path, so the rest of the layer
// keeps what shape gave it.
Layer pathLayer(const QString &name, QList<Subpath> subpaths)
{
    Layer l = shape(name);
    l->shape->type = ShapeType::path;
    l->shape->subpaths = std::move(subpaths);
    return l;
}

// A right triangle with its corner at (dx, 0). Node 0 is that corner, node 1 lies 10 to the right
// and node 2 lies 10 along y; the anchor tests rely on this order. Different dx values keep
// several triangles apart.
Subpath triangle(double dx) { return closedPath({node(dx, 0), node(dx + 10, 0), node(dx, 10)}); }

class VectorPathsTest : public EditorFixture {
protected:
    // An anchor is given as a subpath index and a node index, with no layer, so the layer has to
    // be selected for the anchors to mean something.
    void selectAnchors(QSet<AnchorRef> anchors)
    {
        select({P});
        model.setSelectedAnchors(anchors);
    }
    QList<Subpath> subpathsOf(const QString &name) const { return named(name)->shape->subpaths; }
};

}  // namespace

TEST_F(VectorPathsTest, RoundedRectangleBecomesItsOutlineKeepingPaint)
{
    Layer r = shape(QStringLiteral("R"));
    r->shape->setSize(QSizeF(100, 50));
    r->shape->setCornerRadius(10.0);
    r->shape->strokeEnabled = true;
    r->shape->fill = RGBA(1, 0, 0, 1);
    // The fill gets a keyframe as well as a base, so the comparison below also proves that colour
    // animation survives the conversion.
    r->shape->fill.keyframes = {{1, RGBA(0, 1, 0, 1), Easing::linear}};
    setLayers({r});
    const ShapeContent before = *r->shape;

    model.convertToPath(idOf(QStringLiteral("R")), true);
    const ShapeContent after = *named(QStringLiteral("R"))->shape;
    EXPECT_EQ(after.type, ShapeType::path);
    EXPECT_EQ(after.size().base, QSizeF(100, 50));
    EXPECT_EQ(after.fill, before.fill);
    EXPECT_TRUE(after.strokeEnabled);
    EXPECT_EQ(Bezier::toPainterPath(after.subpaths).boundingRect(), QRectF(-50, -25, 100, 50));
    // Rounded: a corner point of the box lies outside the outline.
    EXPECT_FALSE(Bezier::toPainterPath(after.subpaths).contains(QPointF(-49.5, -24.5)));
    EXPECT_TRUE(Bezier::toPainterPath(after.subpaths).contains(QPointF(-45, 0)));
    EXPECT_EQ(steps(), 1);
}

TEST_F(VectorPathsTest, AnimatedGeometryConvertsAsItStandsAtThePlayhead)
{
    Layer r = shape(QStringLiteral("R"));
    r->shape->edit().size.keyframes = {{0, QSizeF(10, 10), Easing::linear}, {2, QSizeF(30, 30), Easing::linear}};
    setLayers({r});
    model.setMode(WorkspaceMode::motion);
    model.setCurrentTime(1);
    model.convertToPath(idOf(QStringLiteral("R")), false);
    // Halfway between 10 and 30 the size is 20, centred on the layer's origin. The undo count
    // stays at zero because the second argument is false.
    EXPECT_EQ(Bezier::toPainterPath(named(QStringLiteral("R"))->shape->subpaths).boundingRect(), QRectF(-10, -10, 20, 20));
    EXPECT_EQ(steps(), 0);
}

TEST_F(VectorPathsTest, ConvertingWhatCannotConvertTakesNoStep)
{
    Layer raster(LayerKind::raster, QStringLiteral("Image"));
    raster->raster = RasterContent();
    setLayers({pathLayer(P, {triangle(0)}), raster, group(QStringLiteral("G"), {shape(QStringLiteral("In"))})});
    const QuorlDocument before = model.document();
    // A layer that is already a path, an image and a group are tried in turn, followed by an id
    // that belongs to no layer. Comparing whole documents catches a partial change that the step
    // count would miss.
    for (const QString &name : {P, QStringLiteral("Image"), QStringLiteral("G")})
        model.convertToPath(idOf(name), true);
    model.convertToPath(QUuid::createUuid(), true);
    EXPECT_EQ(model.document(), before);
    EXPECT_EQ(steps(), 0);
}

TEST_F(VectorPathsTest, TypeBecomesFilledGlyphOutlines)
{
    Layer t(LayerKind::text, QStringLiteral("T"));
    TextContent text;
    text.string = QStringLiteral("Hi");
    text.color = RGBA(0, 0, 1, 1);
    text.color.keyframes = {{1, RGBA(1, 0, 0, 1), Easing::linear}};
    t->text = text;
    t->transform.rotation = 12.0;
    setLayers({t});

    model.convertToPath(idOf(QStringLiteral("T")), true);
    const Layer l = named(QStringLiteral("T"));
    EXPECT_EQ(l->kind, LayerKind::shape);
    EXPECT_FALSE(l->text);
    ASSERT_TRUE(l->shape);
    EXPECT_EQ(l->shape->type, ShapeType::path);
    // The whole animatable colour is compared, so the text's colour keyframe has to arrive in the
    // fill too.
    EXPECT_EQ(l->shape->fill, text.color);
    EXPECT_FALSE(l->shape->strokeEnabled);
    EXPECT_EQ(l->shape->size().base, QSizeF(200, 200));
    EXPECT_EQ(l->transform.rotation->base, 12.0);
    // One outline for H, two for i (stem and dot).
    EXPECT_GE(l->shape->subpaths.size(), 3);
    for (const Subpath &s : l->shape->subpaths)
        EXPECT_TRUE(s.closed);
}

TEST_F(VectorPathsTest, DeletingAnchors)
{
    struct Case {
        const char *what;
        QList<Subpath> path;
        QSet<AnchorRef> anchors;
        QList<Subpath> expected;
    };
    // Deletion drops the named nodes and keeps the rest in order. A triangle that loses one node
    // stays as a closed path of two; one that loses two would be a single point, so its subpath is
    // removed.
    const QList<Case> cases{
        {"one of three: a closed two-node path", {triangle(0)}, {{0, 1}},
         {closedPath({node(0, 0), node(0, 10)})}},
        {"two of three: the subpath goes", {triangle(0), triangle(20)}, {{0, 0}, {0, 2}}, {triangle(20)}},
        {"in subpaths 0 and 2, order kept", {triangle(0), triangle(20), triangle(40)}, {{0, 0}, {2, 1}},
         {closedPath({node(10, 0), node(0, 10)}), triangle(20), closedPath({node(40, 0), node(40, 10)})}},
        // Anchors outside the path are ignored, and let go with the step all the same.
        {"outside the path only: nothing deleted", {triangle(0)}, {{3, 0}, {0, 7}}, {triangle(0)}},
        {"one inside, one outside", {triangle(0)}, {{0, 1}, {1, 0}}, {closedPath({node(0, 0), node(0, 10)})}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        setLayers({pathLayer(P, c.path)});
        selectAnchors(c.anchors);
        // Read after the layers and anchors are set up, so the difference counts the deletion
        // alone.
        const qsizetype before = steps();
        model.deleteSelectedAnchors();
        EXPECT_EQ(subpathsOf(P), c.expected);
        EXPECT_TRUE(model.selectedAnchors().isEmpty());
        EXPECT_EQ(steps(), before + 1);
    }
}

TEST_F(VectorPathsTest, DeletingEveryAnchorRemovesTheLayerInOneStep)
{
    // The path sits inside a group to show that the emptied layer is taken out of its own parent
    // while the parent stays, and that undo puts it back.
    setLayers({group(QStringLiteral("G"), {pathLayer(P, {triangle(0)})})});
    selectAnchors({{0, 0}, {0, 1}, {0, 2}});
    model.deleteSelectedAnchors();
    EXPECT_TRUE(named(QStringLiteral("G"))->children.isEmpty());
    EXPECT_TRUE(model.selection().isEmpty());
    EXPECT_EQ(steps(), 1);
    model.undo();
    EXPECT_EQ(subpathsOf(P), QList<Subpath>{triangle(0)});
}

TEST_F(VectorPathsTest, AnchorDeletionWithoutAnchorsOrAPathTakesNoStep)
{
    setLayers({pathLayer(P, {triangle(0)}), shape(QStringLiteral("R"))});
    select({P});
    model.deleteSelectedAnchors();  // none selected
    EXPECT_EQ(subpathsOf(P), QList<Subpath>{triangle(0)});
    select({QStringLiteral("R")});
    model.setSelectedAnchors({{0, 0}});
    model.deleteSelectedAnchors();  // not a path
    EXPECT_EQ(steps(), 0);
}

TEST_F(VectorPathsTest, UpdateSubpathsTouchesOnlyPathsAndOnlyFinitePoints)
{
    setLayers({pathLayer(P, {triangle(0)}), shape(QStringLiteral("R"))});
    // The list is captured by value because the returned function outlives the parameter.
    const auto replaceWith = [](QList<Subpath> list) { return [list](QList<Subpath> &s) { s = list; }; };
    model.updateSubpaths(idOf(P), replaceWith({triangle(5)}));
    EXPECT_EQ(subpathsOf(P), QList<Subpath>{triangle(5)});

    // One NaN coordinate rejects the whole replacement: the finite first node is not taken over
    // either, and the path from the previous update stays.
    model.updateSubpaths(idOf(P), replaceWith({closedPath({node(0, 0), node(NAN, 1)})}));
    EXPECT_EQ(subpathsOf(P), QList<Subpath>{triangle(5)});

    const QuorlDocument before = model.document();
    model.updateSubpaths(idOf(QStringLiteral("R")), replaceWith({triangle(1)}));
    EXPECT_EQ(model.document(), before);
    EXPECT_EQ(steps(), 0);
}
