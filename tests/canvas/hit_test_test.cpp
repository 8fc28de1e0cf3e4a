// Picking layers, frame handles, rotation zones, nodes and control handles.

#include "canvas_test_support.h"

#include "canvas/hit_test.h"

namespace quorl::test {
namespace {

QuorlDocument withLayers(QList<Layer> layers)
{
    QuorlDocument doc;
    doc.layers() = std::move(layers);
    return doc;
}

std::optional<QString> picked(const QuorlDocument &doc, QPointF p, double zoom = 1, double t = designTime, bool leaf = false)
{
    const std::optional<LayerHit> hit = CanvasHit::layers(doc, t, zoom, p);
    if (!hit)
        return std::nullopt;
    return leaf ? hit->leaf->name : hit->top->name;
}

TEST(HitTest, ToleranceIsFourViewPointsOutsideFillAndStroke)
{
    // A 100 × 100 square centred on (200, 200): its right edge at x = 250.
    const QuorlDocument stroked = withLayers({rect("R", {200, 200}, {100, 100}, 10)});
    const QuorlDocument bare = withLayers({rect("R", {200, 200}, {100, 100}, 0, false)});
    Layer scaled = rect("R", {200, 200}, {50, 50});
    scaled->transform.scale.edit().base = QSizeF(2, 2);
    const QuorlDocument doubled = withLayers({scaled});
    struct Case {
        const QuorlDocument *doc;
        double zoom;
        double x;
        bool hit;
    };
    const Case cases[] = {
        {&stroked, 1, 250 + 8.9, true},  // half the stroke plus 4
        {&stroked, 1, 250 + 9.1, false},
        {&stroked, 1, 200, true},
        {&bare, 1, 250 + 3.9, true},  // only along the outline
        {&bare, 1, 250 - 3.9, true},
        {&bare, 1, 250 - 4.1, false},
        {&bare, 1, 200, false},  // no fill: not its interior
        {&bare, 2, 250 + 1.9, true},  // 4 view points are 2 units at zoom 2
        {&bare, 2, 250 + 2.1, false},
        {&stroked, 2, 250 + 6.9, true},
        {&doubled, 1, 250 + 3.9, true},  // the layer's own units are scaled, view points are not
        {&doubled, 1, 250 + 4.1, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(picked(*c.doc, QPointF(c.x, 200), c.zoom).has_value(), c.hit) << c.x << " at zoom " << c.zoom;
}

TEST(HitTest, TextAndImagesAreHitAcrossTheirBoxes)
{
    Layer text = textLayer("T", {300, 300}, "Hello");
    const QRectF box = *text.localBounds(designTime);
    const QuorlDocument doc = withLayers({text});
    EXPECT_EQ(picked(doc, QPointF(300, 300)), "T");
    EXPECT_EQ(picked(doc, QPointF(300 + box.right() + 3.9, 300)), "T");
    EXPECT_FALSE(picked(doc, QPointF(300 + box.right() + 4.1, 300)));
}

TEST(HitTest, HiddenLockedAndDeadLayersAreNeverHit)
{
    Layer hidden = rect("Hidden", {100, 100}, {50, 50});
    hidden->visible = false;
    Layer locked = rect("Locked", {200, 100}, {50, 50});
    locked->locked = true;
    Layer hiddenGroup = group("HG", {rect("InHidden", {300, 100}, {50, 50})});
    hiddenGroup->visible = false;
    Layer lockedGroup = group("LG", {rect("InLocked", {400, 100}, {50, 50})});
    lockedGroup->locked = true;
    Layer early = rect("Early", {500, 100}, {50, 50});
    early->outTime = 2;
    const QuorlDocument doc = withLayers({hidden, locked, hiddenGroup, lockedGroup, early});
    for (double x : {100, 200, 300, 400})
        EXPECT_FALSE(picked(doc, QPointF(x, 100))) << x;
    // Time windows count only outside the design view; the out time itself is already gone.
    EXPECT_EQ(picked(doc, QPointF(500, 100)), "Early");
    EXPECT_EQ(picked(doc, QPointF(500, 100), 1, 1.9), "Early");
    EXPECT_FALSE(picked(doc, QPointF(500, 100), 1, 2));
}

TEST(HitTest, MasksInsideGroupsHideWhatTheyDoNotCover)
{
    Layer mask = rect("Mask", {50, 50}, {100, 100});
    mask->mask = MaskMode::alpha;
    Layer hiddenMask = rect("Hidden mask", {50, 50}, {100, 100});
    hiddenMask->mask = MaskMode::alpha;
    hiddenMask->visible = false;
    // Children in drawing order: mask, a wide bar under it, then a hidden mask and a bar that
    // is free again.
    Layer g = group("G", {mask, rect("Masked", {150, 50}, {300, 20}), hiddenMask, rect("Free", {150, 150}, {300, 20})});
    const QuorlDocument doc = withLayers({g});
    EXPECT_EQ(picked(doc, QPointF(50, 50), 1, designTime, true), "Masked");
    EXPECT_FALSE(picked(doc, QPointF(250, 50)));       // outside the mask's shape
    EXPECT_FALSE(picked(doc, QPointF(50, 20)));        // on the mask alone: masks are never hit
    EXPECT_EQ(picked(doc, QPointF(250, 150), 1, designTime, true), "Free");
    EXPECT_EQ(picked(doc, QPointF(50, 50)), "G");      // a plain group is picked whole
}

TEST(HitTest, ContainerGroupsOpenToTheLayerInside)
{
    Layer inner = group("Inner", {rect("Deep", {0, 0}, {40, 40})}, QPointF(100, 100), {1, 1}, true);
    Layer outer = group("Outer", {inner, group("Plain", {rect("InPlain", {300, 100}, {40, 40})})}, true);
    const QuorlDocument doc = withLayers({outer});
    EXPECT_EQ(picked(doc, QPointF(100, 100)), "Deep");    // through nested containers
    EXPECT_EQ(picked(doc, QPointF(300, 100)), "Plain");   // a plain group inside stays whole
    EXPECT_EQ(picked(doc, QPointF(300, 100), 1, designTime, true), "InPlain");
}

TEST(HitTest, FrameHandlesAndRotationZones)
{
    const SelectionFrame frame{QTransform(), QRectF(100, 100, 200, 100)};
    const ViewTransform view{1, QPointF(0, 0)};
    struct Case {
        QPointF at;
        std::optional<int> hit;
    };
    const Case cases[] = {
        {{300, 150}, 3},
        {{305, 150}, 3},             // 5 points right of the right-middle handle
        {{305.01, 150}, std::nullopt},
        {{93, 93}, rotationZone},    // 10 points diagonally outside the top-left corner
        {{107, 107}, std::nullopt},  // as far inside: no zone
        {{100 - 14.5, 100 - 14.5}, std::nullopt},  // past the zone's outer edge
        {{304, 204}, 4},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CanvasHit::handle(frame, view, c.at), c.hit) << c.at.x() << "," << c.at.y();
    // Zoomed in, the same handle is as far in view points.
    EXPECT_EQ(CanvasHit::handle(frame, ViewTransform{2, QPointF(0, 0)}, QPointF(604, 300)), 3);
}

TEST(HitTest, NodesAndHandlesOfThePrimaryPath)
{
    Layer path = pathLayer("P", {{0, 0}, {100, 0}, {100, 100}}, false, QPointF(50, 50));
    PathNode &middle = path->shape->subpaths[0].nodes[1];
    middle.inHandle = QPointF(80, 0);
    middle.outHandle = QPointF(100.3, 0);  // within half a point of its node
    const QuorlDocument doc = withLayers({path, rect("R", {500, 500}, {100, 60})});
    const ViewTransform view{1, QPointF(0, 0)};
    const QUuid id = path->id;
    EXPECT_EQ(CanvasHit::anchor(doc, designTime, id, {}, view, QPointF(51, 52)), (AnchorHit{{0, 0}, false, false}));
    // Handles are targets only on selected nodes, and only when they stand apart.
    EXPECT_FALSE(CanvasHit::anchor(doc, designTime, id, {}, view, QPointF(130, 50)));
    EXPECT_EQ(CanvasHit::anchor(doc, designTime, id, {AnchorRef{0, 1}}, view, QPointF(130, 51)), (AnchorHit{{0, 1}, true, true}));
    EXPECT_EQ(CanvasHit::anchor(doc, designTime, id, {AnchorRef{0, 1}}, view, QPointF(150.3, 50)), (AnchorHit{{0, 1}, false, false}));
    EXPECT_FALSE(CanvasHit::anchor(doc, designTime, id, {}, view, QPointF(250, 250)));
    // A rectangle's nodes lie on its outline before it becomes a path.
    const QUuid r = doc.layers()[1]->id;
    const std::optional<AnchorHit> corner = CanvasHit::anchor(doc, designTime, r, {}, view, QPointF(450, 470));
    ASSERT_TRUE(corner);
    EXPECT_FALSE(corner->handle);
}

}  // namespace
}  // namespace quorl::test
