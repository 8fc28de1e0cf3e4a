/*
 * Checks how the editor model makes layers, places them in the tree and edits them one at a time.
 * Each test builds a small document, calls the model and reads back the document, and where it
 * matters the selection and the history. The active layer decides whether an added layer lands
 * inside a container, so it is set before adding. The wall clock is set by hand, because the
 * history merges edits by time.
 */
#include "editor/editor_model.h"
#include "editor_test_support.h"

#include <gtest/gtest.h>

using namespace quorl;
using namespace quorl::test;

namespace {

class EditorLayersCore : public EditorFixture {
protected:
    EditorLayersCore() : EditorFixture({.wall = 0, .host = 0}) {}

    Layer group(const QString &name, QPointF position, double rotation, bool container)
    {
        Layer g = model.newLayer(name, LayerKind::group);
        // Written again so that the group has exactly the given name, whatever newLayer makes of
        // it.
        g->name = name;
        g->transform.position = AnimatablePoint(position);
        g->transform.rotation = AnimatableDouble(rotation);
        if (container)
            g->container = true;
        return g;
    }
};

}  // namespace

TEST_F(EditorLayersCore, NewLayersAreNumberedAndPlain)
{
    // The duration is set before the layer is made, because a new layer takes its out time from
    // the document.
    model.mutateDocument([](QuorlDocument &d) { d.duration = 7; });
    EXPECT_EQ(model.uniqueName(QStringLiteral("Rectangle")), QStringLiteral("Rectangle 1"));
    Layer a = model.newLayer(QStringLiteral("Rectangle"), LayerKind::shape);
    Layer b = a;
    b->name = QStringLiteral("Rectangle 2");
    setLayers({a, b});
    EXPECT_EQ(model.uniqueName(QStringLiteral("Rectangle")), QStringLiteral("Rectangle 3"));
    EXPECT_EQ(a->outTime, 7);
    EXPECT_EQ(a->inTime, 0);
    EXPECT_FALSE(a->container.has_value());
    EXPECT_FALSE(a->shape || a->text || a->raster || a->video || a->material);
    EXPECT_TRUE(a->visible && !a->locked);
}

TEST_F(EditorLayersCore, ActiveContainerNeedsAVisibleUnlockedContainerGroup)
{
    struct Case {
        const char *what;
        bool container;
        bool visible;
        bool locked;
        bool expected;
    };
    // Each case after the first breaks just one condition, so a failure names the one that went
    // wrong.
    const Case cases[] = {
        {"container", true, true, false, true},
        {"plain group", false, true, false, false},
        {"hidden container", true, false, false, false},
        {"locked container", true, true, true, false},
    };
    for (const Case &c : cases) {
        Layer g = group(QStringLiteral("G"), {0, 0}, 0, c.container);
        g->visible = c.visible;
        g->locked = c.locked;
        setLayers({g});
        model.select(std::nullopt);
        model.setActiveLayerID(g->id);
        EXPECT_EQ(model.activeContainer().has_value(), c.expected) << c.what;
    }
}

// The box's origin is (100, 100) and its x axis, turned by 90 degrees, points down the artboard.
// The dot's base (100, 110) lies 10 below the origin and becomes (10, 0) inside; the keyframe
// (110, 100) lies 10 to the right and becomes (0, -10). Keyframes must be converted along with the
// base, or the layer would jump when animated.
TEST_F(EditorLayersCore, AddLayerKeepsTheArtboardPositionInsideARotatedContainer)
{
    setLayers({group(QStringLiteral("Box"), {100, 100}, 90, true)});
    const QUuid box = model.document().layers()[0]->id;
    model.setActiveLayerID(box);
    Layer dot = model.newLayer(QStringLiteral("Dot"), LayerKind::shape);
    dot->transform.position = AnimatablePoint(QPointF(100, 110));
    dot->transform.position.setKeyframe(QPointF(110, 100), 1);
    model.addLayer(dot);

    ASSERT_EQ(model.document().layers()[0]->children.size(), 1);
    const Layer inside = model.document().layers()[0]->children[0];
    EXPECT_NEAR(inside->transform.position.base.x(), 10, 1e-9);
    EXPECT_NEAR(inside->transform.position.base.y(), 0, 1e-9);
    EXPECT_NEAR(inside->transform.position.keyframes[0].value.y(), -10, 1e-9);
    const QPointF onArtboard = model.document().worldTransform(inside->id, designTime).map(QPointF(0, 0));
    EXPECT_NEAR(onArtboard.x(), 100, 1e-9);
    EXPECT_NEAR(onArtboard.y(), 110, 1e-9);
    EXPECT_TRUE(model.expandedLayers().contains(box));
    EXPECT_EQ(model.selection(), (QSet<QUuid>{dot->id}));
    EXPECT_EQ(model.undoStack().size(), 1);
}

// A scale of 0 in x has no inverse, so no position inside the box could give back the artboard
// position. The layer is appended at the top level instead, although the box is active.
TEST_F(EditorLayersCore, AddLayerIntoAFlattenedContainerGoesOnTop)
{
    Layer flat = group(QStringLiteral("Flat"), {0, 0}, 0, true);
    flat->transform.scale = AnimatableSize(QSizeF(0, 1));
    setLayers({flat});
    model.setActiveLayerID(flat->id);
    const Layer dot = model.newLayer(QStringLiteral("Dot"), LayerKind::shape);
    model.addLayer(dot);
    EXPECT_EQ(model.document().layers().size(), 2);
    EXPECT_EQ(model.document().layers()[1]->id, dot->id);
}

// The key is joined with the layer's id, so two drags of A 0.3 s apart share a step while the same
// key on B starts another. Merging skips the snapshot, not the edit: A ends at x = 2.
TEST_F(EditorLayersCore, UpdateLayerMergesPerKeyAndLayer)
{
    const Layer a = model.newLayer(QStringLiteral("A"), LayerKind::shape);
    const Layer b = model.newLayer(QStringLiteral("B"), LayerKind::shape);
    setLayers({a, b});
    auto nudge = [](Layer &l) { l->transform.position.base += QPointF(1, 0); };
    model.updateLayer(a->id, QStringLiteral("drag"), true, nudge);
    time.wall = 0.3;
    model.updateLayer(a->id, QStringLiteral("drag"), true, nudge);
    EXPECT_EQ(model.undoStack().size(), 1);
    EXPECT_EQ(model.lastUndoKey(), QStringLiteral("drag-") + uuidText(a->id));
    model.updateLayer(b->id, QStringLiteral("drag"), true, nudge);  // another layer: a new step
    EXPECT_EQ(model.undoStack().size(), 2);
    model.updateLayer(QUuid::createUuid(), std::nullopt, true, nudge);  // absent: no step
    EXPECT_EQ(model.undoStack().size(), 2);
    EXPECT_EQ(model.layer(a->id).value()->transform.position.base, QPointF(2, 0));
}
