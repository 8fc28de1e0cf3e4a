/*
 * Checks grouping and ungrouping through the editor model: where layers land in the tree, what
 * ends up selected and how many undo steps are taken. The tests build a small tree with setLayers,
 * select layers by name, run the command and read the outcome back from the model's document.
 * Placement is mostly compared through world transforms, so a layer counts as kept in place
 * although its parent has changed.
 */
#include "editor_test_support.h"

using namespace quorl;
using namespace quorl::test;

namespace {

// Makes a refused command observable: the count shows that the user was told, where the document
// alone would only show that nothing happened.
struct CountingBeepUi : FakeUi {
    int beeps = 0;
    void beep() override { ++beeps; }
};

class VectorGroupTest : public EditorFixture {
protected:
    CountingBeepUi beeper;
    void SetUp() override { model.setUi(&beeper); }
    // The beeper belongs to this fixture and is destroyed before the base class that holds the
    // model, so the model has to drop its pointer first.
    void TearDown() override { model.setUi(nullptr); }

    QPointF worldOrigin(const QString &name, double t) const { return model.document().worldTransform(idOf(name), t).map(QPointF()); }
    QTransform world(const QString &name, double t) const { return model.document().worldTransform(idOf(name), t); }
};

// Compares the six affine elements with an absolute tolerance. A NaN in either transform gives
// false, because the comparison with e then fails.
bool near(const QTransform &a, const QTransform &b)
{
    const double e = 1e-9;
    return std::fabs(a.m11() - b.m11()) < e && std::fabs(a.m12() - b.m12()) < e && std::fabs(a.m21() - b.m21()) < e
        && std::fabs(a.m22() - b.m22()) < e && std::fabs(a.dx() - b.dx()) < e && std::fabs(a.dy() - b.dy()) < e;
}

}  // namespace

TEST_F(VectorGroupTest, GroupKeepsRotatedScaledAndKeyframedMembersInPlaceAtEveryTime)
{
    Layer a = shape("a", 1, 4, {100, 100});
    a->transform.rotation.edit().base = 30;
    a->transform.scale.edit().base = QSizeF(2, 0.5);
    Layer b = shape("b", 2, 8, {300, 200});
    b->transform.position.setKeyframe(QPointF(300, 200), 0);
    b->transform.position.setKeyframe(QPointF(500, 400), 2);
    // s2 lies between the two chosen layers, so grouping has to collect members that are not
    // neighbours.
    setLayers({shape("s0"), a, shape("s2"), b, shape("s4")});
    select({"a", "b"});
    // Besides designTime, these hit b's first keyframe, the middle of its motion and a moment
    // after its last keyframe at 2.
    const QList<double> times{designTime, 0, 1, 2.5};
    QList<QTransform> before;
    for (const char *n : {"a", "b"})
        for (double t : times)
            before << world(n, t);

    model.groupSelection();

    EXPECT_EQ(topNames(), QStringList({"s0", "s2", "Group 1", "s4"}));  // where b, the topmost, was
    const Layer g = named("Group 1");
    EXPECT_EQ(names(g->children), QStringList({"a", "b"}));
    // The group spans its members: the earlier start of 1 and 2, and the later end of 4 and 8.
    EXPECT_EQ(g->inTime, 1);
    EXPECT_EQ(g->outTime, 8);
    EXPECT_FALSE(g->transform.position.isAnimated());
    // k pairs the transforms by position, so these loops must run in the same order as the ones
    // that filled before.
    qsizetype k = 0;
    for (const char *n : {"a", "b"})
        for (double t : times)
            EXPECT_TRUE(near(world(n, t), before[k++])) << n << " at " << t;
    EXPECT_EQ(model.selection(), QSet<QUuid>({g->id}));
    EXPECT_EQ(steps(), 1);
}

TEST_F(VectorGroupTest, GroupRefusesWhatIsNotOneSetOfSiblings)
{
    setLayers({shape("top"), group("G", {shape("inner")})});
    // Neither an empty selection nor a mix of parents can be grouped: top sits at the root, inner
    // inside G.
    for (const QStringList &chosen : {QStringList(), QStringList({"top", "inner"})}) {
        select(chosen);
        model.groupSelection();
    }
    EXPECT_EQ(beeper.beeps, 2);
    EXPECT_EQ(steps(), 0);

    select({"G", "inner"});  // the child travels inside its selected group
    model.groupSelection();
    EXPECT_EQ(topNames(), QStringList({"top", "Group 1"}));
    EXPECT_EQ(names(named("Group 1")->children), QStringList({"G"}));
}

TEST_F(VectorGroupTest, UngroupBakesTheGroupAtTheCurrentTime)
{
    Layer child = shape("child", 0, 20, {10, 0});
    child->transform.rotation.edit().base = 15;
    child->opacity.base = 0.8;
    child->opacity.setKeyframe(0.6, 3);
    Layer g = group("G", {child, shape("other", {-20, 5})}, {100, 50}, {2, 2});
    g->transform.rotation.edit().base = 90;
    g->opacity.base = 0.5;
    g->inTime = 1;
    g->outTime = 9;
    setLayers({shape("below"), g, shape("above")});
    const QTransform otherBefore = world("other", designTime);
    select({"G"});

    model.ungroupSelection();

    EXPECT_EQ(topNames(), QStringList({"below", "child", "other", "above"}));
    const Layer c = named("child");
    // (10, 0) scaled by 2 is (20, 0), turned by 90 degrees is (0, 20), and moved by (100, 50) is
    // (100, 70).
    EXPECT_NEAR(c->transform.position.base.x(), 100, 1e-9);
    EXPECT_NEAR(c->transform.position.base.y(), 70, 1e-9);
    EXPECT_EQ(c->transform.rotation->base, 105);
    EXPECT_EQ(c->transform.scale->base, QSizeF(2, 2));
    // Opacity multiplies into the base and the keyframes alike: 0.8 × 0.5 = 0.4 and 0.6 × 0.5 =
    // 0.3.
    EXPECT_DOUBLE_EQ(c->opacity.base, 0.4);
    EXPECT_DOUBLE_EQ(c->opacity.keyframes[0].value, 0.3);
    // The child's own span of 0 to 20 is cut to the group's 1 to 9.
    EXPECT_EQ(c->inTime, 1);
    EXPECT_EQ(c->outTime, 9);
    EXPECT_TRUE(near(world("other", designTime), otherBefore));  // uniform scale: exactly in place
    EXPECT_EQ(model.selection(), QSet<QUuid>({idOf("child"), idOf("other")}));
    EXPECT_EQ(steps(), 1);
}

TEST_F(VectorGroupTest, UngroupInMotionUsesTheAnimatedGroupAtThePlayhead)
{
    Layer g = group("G", {shape("c", {10, 0})});
    g->transform.position.setKeyframe(QPointF(0, 0), 0);
    g->transform.position.setKeyframe(QPointF(100, 0), 2, Easing::linear);
    // With both keyframes linear, the group stands at exactly 50 at time 1, and the child's 10 on
    // top gives 60.
    g->transform.position.keyframes[0].easing = Easing::linear;
    setLayers({g});
    model.setMode(WorkspaceMode::motion);
    model.seek(1);
    select({"G"});
    model.ungroupSelection();
    EXPECT_NEAR(named("c")->transform.position.base.x(), 60, 1e-9);
}

TEST_F(VectorGroupTest, UngroupEdgeCases)
{
    setLayers({shape("plain"), group("Empty", {}),
               group("Outer", {group("Inner", {shape("i1"), shape("i2")}, {5, 5})}, {100, 0}), group("Top", {shape("t1")})});
    select({"plain"});
    model.ungroupSelection();
    EXPECT_EQ(steps(), 0);

    select({"Empty"});
    model.ungroupSelection();
    // A group without children simply disappears and leaves nothing to select.
    EXPECT_EQ(topNames(), QStringList({"plain", "Outer", "Top"}));
    EXPECT_TRUE(model.selection().isEmpty());

    select({"Inner", "Top"});  // two levels: each frees its children in its own parent
    model.ungroupSelection();
    EXPECT_EQ(topNames(), QStringList({"plain", "Outer", "t1"}));
    EXPECT_EQ(names(named("Outer")->children), QStringList({"i1", "i2"}));
    EXPECT_EQ(named("i1")->transform.position.base, QPointF(5, 5));
    // An unturned, unscaled group gives its children no scale or rotation to hold.
    EXPECT_FALSE(named("t1")->transform.scale.isSet() || named("t1")->transform.rotation.isSet());
    EXPECT_EQ(model.selection(), QSet<QUuid>({idOf("i1"), idOf("i2"), idOf("t1")}));
    // One step for Empty and one for Inner and Top together; the attempt on a plain layer added
    // none.
    EXPECT_EQ(steps(), 2);
}
