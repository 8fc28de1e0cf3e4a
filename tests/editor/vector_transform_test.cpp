/*
 * Checks how moving, scaling and rotating a selection writes to the layers beneath it. Most tests
 * take snapshots of the selection, apply a change given in canvas terms and compare the stored
 * positions, sizes, scales and keyframes. The apply functions measure from the snapshots and leave
 * the undo step to their caller, while setRotation records its own. Mode, playhead and auto-key
 * decide whether a value goes to the base or to a keyframe, so tests that expect plain base values
 * work in design mode or switch auto-key off.
 */
#include "editor/editor_model.h"
#include "editor_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace quorl;
using namespace quorl::test;

namespace {

const QString A = QStringLiteral("A");
const QString B = QStringLiteral("B");
const QString G = QStringLiteral("G");

// A 100 × 50 rectangle at a position.
Layer rect(const QString &name, QPointF position, QSizeF size = {100, 50})
{
    Layer l = shape(name, position);
    l->shape->setSize(size);
    return l;
}

Layer textLayer(const QString &name, QPointF position)
{
    Layer l(LayerKind::text, name);
    l->text = TextContent();
    l->outTime = 10;
    l->transform.position.base = position;
    return l;
}

class VectorTransformTest : public EditorFixture {
protected:
    // Sets the mode and the playhead together, since keyframes are written at the playhead and
    // only in motion mode.
    void motionAt(double t)
    {
        model.setMode(WorkspaceMode::motion);
        model.setCurrentTime(t);
    }
};

// For points that went through a rotation or an inverse, where exact equality would fail on
// rounding.
void expectNear(QPointF a, QPointF b)
{
    EXPECT_NEAR(a.x(), b.x(), 1e-9);
    EXPECT_NEAR(a.y(), b.y(), 1e-9);
}

}  // namespace

TEST_F(VectorTransformTest, NothingSelectedMeasuresNothingAndChangesNothing)
{
    setLayers({rect(A, {100, 100})});
    EXPECT_FALSE(model.selectionFrame());
    EXPECT_FALSE(model.selectionBounds());
    EXPECT_TRUE(model.snapshots().isEmpty());
    model.setFrameSize(300, std::nullopt);
    model.setRotation(45);
    EXPECT_EQ(steps(), 0);
    // A freshly built layer serves as the reference, so a transform altered without an undo step
    // would show up too.
    EXPECT_EQ(named(A)->transform, rect(A, {100, 100})->transform);
}

TEST_F(VectorTransformTest, FrameCarriesOneLayersTurnAndScaleButSeveralGiveAnAxisAlignedUnion)
{
    Layer a = rect(A, {100, 100});
    a->transform.rotation = 30.0;
    a->transform.scale = QSizeF(2, 2);
    setLayers({a, rect(B, {400, 300})});

    select({A});
    const auto one = model.selectionFrame();
    ASSERT_TRUE(one);
    // The angle is read back from the matrix: m11 and m12 are the cosine and sine of the turn, up
    // to a common positive factor.
    EXPECT_NEAR(std::atan2(one->transform.m12(), one->transform.m11()) * 180 / M_PI, 30, 1e-9);
    expectNear({one->transform.dx(), one->transform.dy()}, {100, 100});
    // The layer's scale is already in the rectangle: 100 × 50 at a factor of 2 gives 200 × 100,
    // centred on the layer's position.
    EXPECT_NEAR(one->rect.width(), 200, 1e-9);
    EXPECT_NEAR(one->rect.height(), 100, 1e-9);
    expectNear(one->rect.center(), {0, 0});

    select({A, B});
    const auto several = model.selectionFrame();
    ASSERT_TRUE(several);
    EXPECT_TRUE(several->transform.isIdentity());
    EXPECT_EQ(several->rect, *model.selectionBounds());
    // B reaches furthest on both axes: 400 + 50 to the right and 300 + 25 at the bottom.
    EXPECT_NEAR(several->rect.right(), 450, 1e-9);
    EXPECT_NEAR(several->rect.bottom(), 325, 1e-9);
}

// Every write of a move, scale or rotation goes through one rule; the move shows it.
TEST_F(VectorTransformTest, KeyingRule)
{
    using K = QList<Keyframe<QPointF>>;
    // Linear from 0 to 40 over four seconds, so at the playhead of 2 the value is 20 and a move by
    // 10 has to give 30.
    const K animated{{0, QPointF(0, 0), Easing::linear}, {4, QPointF(40, 0), Easing::hold}};
    struct Case {
        const char *what;
        bool motion;
        bool autoKey;
        K keyframes;
        double playhead;
        double inTime;
        QPointF base;  // expected
        K expected;
    };
    // Design mode writes the base even with auto-key on. In motion mode a property that already
    // has keyframes gets one at the playhead whatever auto-key says; auto-key matters only for a
    // property without keyframes. The time 4.00005 is close enough to the keyframe at 4 to update
    // it, so its time and easing stay and no second keyframe appears beside it.
    const QList<Case> cases{
        {"design edits the base, keyframes untouched", false, true, animated, 2, 0, {10, 0}, animated},
        {"motion sets a keyframe at the playhead", true, false, animated, 2, 0, {0, 0},
         {{0, QPointF(0, 0), Easing::linear}, {2, QPointF(30, 0), Easing::easeInOut}, {4, QPointF(40, 0), Easing::hold}}},
        {"motion updates a keyframe there, keeping its easing", true, false, animated, 4.00005, 0, {0, 0},
         {{0, QPointF(0, 0), Easing::linear}, {4, QPointF(50, 0), Easing::hold}}},
        {"auto-key pins the old value at the in time", true, true, {}, 2, 0, {0, 0},
         {{0, QPointF(0, 0), Easing::easeInOut}, {2, QPointF(10, 0), Easing::easeInOut}}},
        {"auto-key at the in time makes one keyframe", true, true, {}, 1, 1, {0, 0},
         {{1, QPointF(10, 0), Easing::easeInOut}}},
        {"motion without auto-key edits the base", true, false, {}, 2, 0, {10, 0}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Layer a = rect(A, {0, 0});
        a->inTime = c.inTime;
        a->transform.position.keyframes = c.keyframes;
        setLayers({a});
        model.setAutoKey(c.autoKey);
        if (c.motion)
            motionAt(c.playhead);
        else
            model.setMode(WorkspaceMode::design);
        select({A});
        // The snapshots are taken after the mode and playhead are set, and the value at that
        // moment is what the 10 is added to.
        model.applyMove(model.snapshots(), {10, 0});
        const AnimatablePoint &p = named(A)->transform.position;
        EXPECT_TRUE(exactlyEqual(p.base, c.base)) << p.base.x();
        EXPECT_EQ(p.keyframes, c.expected);
    }
}

TEST_F(VectorTransformTest, MovesAreMeasuredFromTheSnapshot)
{
    setLayers({rect(A, {100, 100}), rect(B, {200, 100})});
    motionAt(2);  // auto-key on: any write would leave keyframes
    select({A, B});
    // These snapshots are reused for the moves below, so each offset counts from the original
    // positions and not from the previous move.
    const auto snaps = model.snapshots();

    model.applyMove(snaps, {30, 40});
    model.applyMove(snaps, {0, 0});  // back to the start: restored, nothing keyed
    EXPECT_TRUE(named(A)->transform.position.keyframes.isEmpty());
    EXPECT_EQ(named(A)->transform.position.base, QPointF(100, 100));

    model.applyMove(snaps, {0.0000005, 0});  // below a millionth: untouched
    EXPECT_TRUE(named(A)->transform.position.keyframes.isEmpty());

    model.mutateDocument([&](QuorlDocument &d) { d.remove({idOf(A)}); });  // gone mid-drag
    // A has a snapshot but no layer any more: it is skipped, not recreated, and B still moves from
    // 200 to 205.
    model.applyMove(snaps, {5, 0});
    EXPECT_EQ(model.document().layers().size(), 1);
    EXPECT_EQ(named(B)->transform.position.value(2), QPointF(205, 100));
    EXPECT_EQ(steps(), 0);  // the caller takes the undo step
}

TEST_F(VectorTransformTest, MoveInsideAGroupLandsOnTheCanvasTarget)
{
    setLayers({group(G, {rect(A, {10, 0})}, {100, 100}, {2, 2})});
    select({A});
    // The canvas offset is converted into the parent's space before it is added. Added as it is,
    // it would bring the layer to 30 instead of 20.
    model.applyMove(model.snapshots(), {20, 0});
    EXPECT_EQ(named(A)->transform.position.base, QPointF(20, 0));  // 20 canvas = 10 in the group
}

TEST_F(VectorTransformTest, ScalingExchangesTheFactorsOfALayerTurnedAcross)
{
    // At 90 degrees the layer's own height runs along the canvas x axis, so doubling the canvas
    // width has to double its height, from 50 to 100, and leave its width alone.
    Layer turned = rect(B, {300, 100});
    turned->transform.rotation = 90.0;
    setLayers({rect(A, {100, 100}), turned});
    model.setAutoKey(false);
    select({A, B});
    const auto frame = model.selectionFrame();
    ASSERT_TRUE(frame);
    model.applyScale(model.snapshots(), *frame, frame->rect.topLeft(), 2, 1);
    EXPECT_EQ(named(A)->shape->size().base, QSizeF(200, 50));
    EXPECT_EQ(named(B)->shape->size().base, QSizeF(100, 100));
}

TEST_F(VectorTransformTest, MirroringKeepsShapeSizesPositiveAndFlipsOthersThroughScale)
{
    setLayers({rect(A, {100, 100}), textLayer(B, {300, 100})});
    model.setAutoKey(false);
    select({A, B});
    // Mirrors about x = 200, so x becomes 400 - x and the two layers trade places, 100 with 300. A
    // shape takes the factor's magnitude into its size, while text has no such size and takes the
    // sign into its scale.
    model.applyScale(model.snapshots(), EditorModel::SelectionFrame{QTransform(), QRectF(0, 0, 400, 200)}, {200, 0}, -1, 1);
    EXPECT_EQ(named(A)->transform.position.base, QPointF(300, 100));
    EXPECT_EQ(named(A)->shape->size().base, QSizeF(100, 50));
    EXPECT_EQ(named(A)->transform.scale->base, QSizeF(1, 1));
    EXPECT_EQ(named(B)->transform.position.base, QPointF(100, 100));
    EXPECT_EQ(named(B)->transform.scale->base, QSizeF(-1, 1));
}

TEST_F(VectorTransformTest, GroupsScaleTheirChildrenUnlessAutoKeyed)
{
    Layer child = rect(A, {10, 20});
    child->transform.position.keyframes = {{1, QPointF(10, 20), Easing::linear}};
    setLayers({group(G, {child}, {100, 100})});
    model.setAutoKey(false);
    // The result comes back as a new layer and the document keeps the old one, which is why the
    // second call below can start from the same group.
    Layer plain = model.resized(named(G), 2, 3);
    EXPECT_EQ(plain->transform.scale->base, QSizeF(1, 1));
    const Layer &c = plain->children[0];
    // Positions and sizes inside the group take the factors: (10 × 2, 20 × 3), and 100 × 2 by 50 ×
    // 3. The position keyframe is scaled with the base, as the child would otherwise jump once the
    // animation plays.
    EXPECT_EQ(c->transform.position.base, QPointF(20, 60));
    EXPECT_EQ(c->transform.position.keyframes[0].value, QPointF(20, 60));
    EXPECT_EQ(c->shape->size().base, QSizeF(200, 150));

    model.setAutoKey(true);
    motionAt(2);
    Layer keyed = model.resized(named(G), 2, 3);
    EXPECT_EQ(keyed->transform.scale.value(2), QSizeF(2, 3));
    // One keyframe holds the old scale and one at the playhead holds the new scale. The children
    // stay as they are, since scaling them too would apply the factors twice.
    EXPECT_EQ(keyed->transform.scale->keyframes.size(), 2);
    EXPECT_EQ(keyed->children[0]->transform.position.base, QPointF(10, 20));
}

TEST_F(VectorTransformTest, FrameSizeKeepsTheMinimumCornerAndHonoursTheAspectLock)
{
    for (bool lock : {true, false}) {
        SCOPED_TRACE(lock);
        setLayers({rect(A, {100, 100})});  // 100 × 50, corner (50, 75)
        model.setAutoKey(false);
        model.setLockAspect(lock);
        select({A});
        model.setFrameSize(300, std::nullopt);
        const Layer a = named(A);
        // Going from 100 to 300 is a factor of 3; with the aspect locked the height follows, 50 ×
        // 3 = 150.
        EXPECT_EQ(a->shape->size().base, QSizeF(300, lock ? 150 : 50));
        const auto bounds = model.selectionBounds();
        ASSERT_TRUE(bounds);
        // The position is the rectangle's centre, so it has to shift as the size grows for this
        // corner to stay put.
        expectNear(bounds->topLeft(), {50, 75});
        EXPECT_EQ(model.lastUndoKey(), QStringLiteral("frameWH"));
    }
}

TEST_F(VectorTransformTest, SetRotationTurnsTheWholeSelectionByThePrimarysChange)
{
    Layer a = rect(A, {100, 100});
    a->transform.rotation = 10.0;
    setLayers({rect(B, {300, 100}), a});
    select({B, A});  // A is primary
    // Read before the turn, because the bounds and their centre change once the layers have
    // rotated.
    const QPointF centre = model.selectionBounds()->center();
    model.setRotation(45);
    // The primary goes from 10 to 45, a change of 35, and B turns by that change instead of being
    // set to 45.
    EXPECT_NEAR(named(A)->transform.rotation->base, 45, 1e-9);
    EXPECT_NEAR(named(B)->transform.rotation->base, 35, 1e-9);
    // Qt applies the left factor first: move the centre to the origin, turn, then move back. B
    // therefore orbits the selection's centre as well as turning in itself.
    const QTransform turn = QTransform::fromTranslate(-centre.x(), -centre.y()) * QTransform().rotate(35)
        * QTransform::fromTranslate(centre.x(), centre.y());
    expectNear(named(B)->transform.position.base, turn.map(QPointF(300, 100)));
    EXPECT_EQ(steps(), 1);
    model.setRotation(50);  // within a second: the same step
    EXPECT_EQ(steps(), 1);
}

// Inputs from fields and agents are checked: nothing that is not finite reaches the document.
TEST_F(VectorTransformTest, NonFiniteInputsChangeNothing)
{
    const double nan = std::nan(""), inf = INFINITY;
    setLayers({rect(A, {100, 100})});
    select({A});
    const QuorlDocument before = model.document();
    // The snapshots and the frame are taken while the document is finite, so the bad number in
    // each call below is its only fault.
    const auto snaps = model.snapshots();
    const auto frame = *model.selectionFrame();
    model.applyMove(snaps, {nan, 0});
    model.applyMove(snaps, {inf, 0});
    model.applyScale(snaps, frame, {0, 0}, nan, 1);
    model.applyScale(snaps, frame, {0, inf}, 2, 1);
    model.applyRotation(snaps, {0, 0}, inf);
    model.setRotation(nan);
    model.setFrameSize(inf, std::nullopt);
    model.setFrameSize(std::nullopt, nan);
    EXPECT_EQ(model.document(), before);
    EXPECT_EQ(steps(), 0);
}

// A group squashed to nothing has no inside to map into; its children keep their positions.
TEST_F(VectorTransformTest, SingularParentIsNeverInverted)
{
    // A horizontal scale of 0 makes the group's matrix singular, so a canvas offset cannot be
    // mapped back into it. The move is dropped, and the rotation turns the layer without moving it
    // round the pivot.
    setLayers({group(G, {rect(A, {10, 10})}, {100, 100}, {0, 1})});
    select({A});
    const auto snaps = model.snapshots();
    model.applyMove(snaps, {5, 5});
    model.applyRotation(snaps, {0, 0}, 90);
    const Layer a = named(A);
    EXPECT_EQ(a->transform.position.base, QPointF(10, 10));
    EXPECT_NEAR(a->transform.rotation->base, 90, 1e-9);  // the turn itself needs no inverse
}

// A drag applies step after step from the snapshots of its press. An edit made between steps (an
// agent's, of the fill of a child, the opacity of another and the group's name) stays, and the
// geometry is what the last step alone makes of the snapshots: nothing accumulates.
TEST_F(VectorTransformTest, EditsMadeBetweenTheStepsOfADragStay)
{
    struct Case {
        const char *what;
        std::function<void(EditorModel &, const QList<EditorModel::Snapshot> &, double)> step;  // by a fraction
    };
    const EditorModel::SelectionFrame frame{QTransform(), QRectF(50, 50, 200, 150)};
    // Each step is run at 0.5 and then at 1. Were the second added to the first, the move would
    // end at (60, 45) instead of (40, 30), the resize at factors 3 and 6 instead of 2 and 3, and
    // the turn at 135 degrees instead of 90.
    const QList<Case> cases{
        {"a move", [](EditorModel &m, const auto &s, double k) { m.applyMove(s, QPointF(40, 30) * k); }},
        {"a resize", [&](EditorModel &m, const auto &s, double k) { m.applyScale(s, frame, {50, 50}, 1 + k, 1 + 2 * k); }},
        {"a turn", [](EditorModel &m, const auto &s, double k) { m.applyRotation(s, {150, 125}, 90 * k); }},
    };
    for (const Case &c : cases) {
        Layer holder = group(G, {rect(A, {-20, -10}), textLayer(B, {30, 20})}, {150, 125});
        setLayers({holder, rect(QStringLiteral("Other"), {400, 400})});
        model.setAutoKey(false);
        select({G});
        const QList<EditorModel::Snapshot> snaps = model.snapshots();
        c.step(model, snaps, 0.5);
        model.updateLayer(idOf(A), std::nullopt, true, [](Layer &l) { l->shape->fill = RGBA(1, 0, 0, 1); });
        model.updateLayer(idOf(B), std::nullopt, true, [](Layer &l) { l->opacity = 0.25; });
        // The group's id is looked up before the new name is set. From here on the name G finds
        // nothing, so later checks reach the group by its place in the list.
        model.updateLayer(idOf(G), std::nullopt, true, [](Layer &l) { l->name = QStringLiteral("Renamed"); });
        c.step(model, snaps, 1);
        EXPECT_EQ(named(A)->shape->fill.base, RGBA(1, 0, 0, 1)) << c.what;
        EXPECT_EQ(named(B)->opacity.base, 0.25) << c.what;
        ASSERT_EQ(topNames(), (QStringList{QStringLiteral("Renamed"), QStringLiteral("Other")})) << c.what;

        // The reference: a second model that starts from the same group and takes the final step
        // alone, with no half step and no edits between.
        EditorModel once{time.clocks()};
        once.mutateDocument([&](QuorlDocument &d) { d.layers() = {holder}; });
        once.setAutoKey(false);
        once.select(std::optional<QUuid>(holder->id), false);
        c.step(once, once.snapshots(), 1);
        const Layer alone = once.document().layers()[0];
        const Layer edited = model.document().layers()[0];
        // Exact equality is right here, as both models do the same arithmetic from the same
        // starting values. Transforms and sizes are compared rather than whole layers, because the
        // fill, opacity and name differ on purpose.
        EXPECT_EQ(edited->transform, alone->transform) << c.what;
        for (qsizetype i = 0; i < 2; ++i) {
            EXPECT_EQ(edited->children[i]->transform, alone->children[i]->transform) << c.what;
        }
        EXPECT_EQ(edited->children[0]->shape->size(), alone->children[0]->shape->size()) << c.what;
    }
}
