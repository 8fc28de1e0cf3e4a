/*
 * Checks how the editor model moves layers between parents and reorders them among siblings. A
 * test builds a small tree with setLayers, runs a command, then finds the layers again by name and
 * compares order, position, selection and the number of undo steps. Child lists run from back to
 * front, so appending a layer puts it in front. Positions are relative to the parent group, which
 * is why a change of parent has to recompute them. The setup adds nothing to steps(), so the
 * counts cover the commands alone.
 */
#include "editor/editor_model.h"
#include "model/tool_error.h"
#include "editor_test_support.h"

#include <gtest/gtest.h>

using namespace quorl;
using namespace quorl::test;

namespace {

class EditorArrangeTest : public EditorFixture {
protected:
    // Reads the base value alone, in the parent's coordinates; keyframed positions are stored
    // apart and need their own check.
    QPointF position(const QString &name) const { return named(name)->transform.position.base; }
};

}  // namespace

// ---- moving layers between parents ------------------------------------------------------

TEST_F(EditorArrangeTest, MoveIntoAGroupKeepsTheArtboardPlace)
{
    Layer l = shape("L", {200, 250});
    // The keyframe shows that the conversion covers animated values as well as the base: (300,
    // 350) less the group's (100, 50) gives (200, 300).
    l->transform.position.setKeyframe(QPointF(300, 350), 1);
    setLayers({l, group("G", {shape("x"), shape("y")}, {100, 50})});
    model.moveLayers({idOf("L")}, idOf("G"), std::nullopt);

    EXPECT_EQ(names(named("G")->children), QStringList({"x", "y", "L"}));  // at the front
    EXPECT_EQ(position("L"), QPointF(100, 200));
    EXPECT_EQ(named("L")->transform.position.keyframes[0].value, QPointF(200, 300));
    EXPECT_TRUE(model.expandedLayers().contains(idOf("G")));
    EXPECT_EQ(model.selection(), QSet<QUuid>({idOf("L")}));
    EXPECT_EQ(steps(), 1);
}

TEST_F(EditorArrangeTest, MoveOutOfAScaledGroupKeepsPlaceButNotScale)
{
    // On the artboard c sits at 100 + 2 * 10 = 120 and 50 + 2 * 10 = 70, which is the position it
    // must get at the top level.
    setLayers({group("G", {shape("c", {10, 10})}, {100, 50}, {2, 2})});
    model.moveLayers({idOf("c")}, std::nullopt, std::nullopt);
    EXPECT_EQ(topNames(), QStringList({"G", "c"}));
    EXPECT_EQ(position("c"), QPointF(120, 70));
    // The group's scale is not folded into the layer, so c keeps its place but loses the doubling
    // it had inside G.
    EXPECT_EQ(named("c")->transform.scale->base, QSizeF(1, 1));
}

TEST_F(EditorArrangeTest, MoveIntoAFlatGroupLeavesThePositionAlone)
{
    // A horizontal scale of 0 can't be inverted, so the old place can't be converted into G's
    // coordinates. The layer keeps its numbers and the move still goes through.
    setLayers({shape("L", {200, 250}), group("G", {}, {100, 50}, {0, 1})});
    model.moveLayers({idOf("L")}, idOf("G"), std::nullopt);
    EXPECT_EQ(names(named("G")->children), QStringList({"L"}));
    EXPECT_EQ(position("L"), QPointF(200, 250));
}

TEST_F(EditorArrangeTest, MoveAGroupIntoItselfThrowsAndChangesNothing)
{
    setLayers({group("G", {group("inner", {})}), shape("other")});
    const QuorlDocument before = model.document();
    for (const char *target : {"G", "inner"}) {
        try {
            // "other" could move on its own; it is passed along to show that one forbidden layer
            // stops the whole move. "inner" covers a target nested inside the moved group.
            model.moveLayers(idsOf({"other", "G"}), idOf(QString::fromLatin1(target)), 0);
            ADD_FAILURE() << "no error moving into " << target;
        } catch (const ToolError &e) {
            EXPECT_EQ(e.message(), QStringLiteral("Can't move a group into itself."));
        }
    }
    EXPECT_EQ(model.document(), before);
    EXPECT_EQ(steps(), 0);
}

TEST_F(EditorArrangeTest, MoveLayersIndexIsClamped)
{
    struct Case {
        std::optional<qint64> index;
        QStringList expected;
    };
    // Positions 0 to 3 are possible with three children: -5 becomes 0, and 99 becomes 3, the same
    // place as no index at all.
    const Case cases[] = {
        {0, {"L", "a", "b", "c"}},
        {-5, {"L", "a", "b", "c"}},
        {1, {"a", "L", "b", "c"}},
        {99, {"a", "b", "c", "L"}},
        {std::nullopt, {"a", "b", "c", "L"}},
    };
    for (const Case &c : cases) {
        // The tree is rebuilt for each case because the move leaves L inside G.
        setLayers({shape("L"), group("G", {shape("a"), shape("b"), shape("c")})});
        model.moveLayers({idOf("L")}, idOf("G"), c.index);
        // -1000 stands for "no index" in the failure message.
        EXPECT_EQ(names(named("G")->children), c.expected) << (c.index ? *c.index : -1000);
    }
}

TEST_F(EditorArrangeTest, MoveLayersKeepsTreeOrderAndSelectsTheLastPrimary)
{
    setLayers({shape("A"), shape("x"), shape("B"), group("G", {})});
    // The ids are passed as B, A but land in tree order, A then B. The primary is likewise the
    // last one in the tree, B, not the last one passed.
    model.moveLayers(idsOf({"B", "A"}), idOf("G"), std::nullopt);
    EXPECT_EQ(names(named("G")->children), QStringList({"A", "B"}));
    EXPECT_EQ(model.selection(), QSet<QUuid>({idOf("A"), idOf("B")}));
    EXPECT_EQ(model.primaryID(), idOf("B"));
}

TEST_F(EditorArrangeTest, MoveLayersWithUnknownIdsOrParent)
{
    setLayers({shape("A"), group("G", {shape("c")})});
    model.moveLayers({QUuid::createUuid()}, std::nullopt, std::nullopt);
    EXPECT_EQ(steps(), 0);

    // A parent that is not found: the top level, at the clamped index.
    model.moveLayers({idOf("c")}, QUuid::createUuid(), 1);
    // Taking c out of G leaves A and G at the top level, and index 1 puts c between them.
    EXPECT_EQ(topNames(), QStringList({"A", "c", "G"}));
    EXPECT_EQ(steps(), 1);
}

TEST_F(EditorArrangeTest, MovingALayerWithItsDescendantMovesOnlyTheTopmost)
{
    setLayers({group("G", {shape("c"), shape("d")}), group("H", {})});
    // c already travels inside G. Moving it separately as well would pull it out of its group or
    // leave it in two places.
    model.moveLayers(idsOf({"c", "G"}), idOf("H"), std::nullopt);
    EXPECT_EQ(topNames(), QStringList({"H"}));
    EXPECT_EQ(names(named("H")->children), QStringList({"G"}));
    EXPECT_EQ(names(named("G")->children), QStringList({"c", "d"}));
    EXPECT_EQ(model.document().allLayers().size(), 4);  // every id once
    EXPECT_EQ(model.selection(), QSet<QUuid>({idOf("G")}));
}

TEST_F(EditorArrangeTest, MoveToContainer)
{
    // The last argument makes box a container. plain goes without it, so a move into plain is
    // ignored and doesn't make it active.
    setLayers({shape("A"), group("box", {shape("x")}, {10, 0}, {1, 1}, true), group("plain", {})});
    model.moveToContainer({idOf("A")}, idOf("plain"));  // not a container
    EXPECT_EQ(steps(), 0);
    EXPECT_FALSE(model.activeLayerID());

    model.moveToContainer({idOf("A")}, idOf("box"));
    EXPECT_EQ(names(named("box")->children), QStringList({"x", "A"}));
    EXPECT_EQ(position("A"), QPointF(-10, 0));
    EXPECT_EQ(model.activeLayerID(), idOf("box"));
    EXPECT_EQ(steps(), 1);

    // The group into itself: the error is dropped, the group still becomes active.
    model.setActiveLayerID(std::nullopt);
    model.moveToContainer({idOf("box")}, idOf("box"));
    EXPECT_EQ(model.activeLayerID(), idOf("box"));
    EXPECT_EQ(steps(), 1);
}

// ---- moving in front of a layer ---------------------------------------------------------

TEST_F(EditorArrangeTest, MoveLayerInFrontOfATarget)
{
    setLayers({shape("L", {200, 250}), group("G", {shape("a"), shape("b")}, {100, 50})});
    // Selecting b first shows that moveLayer leaves the selection alone, whereas moveLayers
    // selects what it moved.
    model.select(idOf("b"));
    model.moveLayer(idOf("L"), idOf("a"));
    EXPECT_EQ(topNames(), QStringList({"G"}));
    // In front of a means directly after it in the list, not at the front of the whole group.
    EXPECT_EQ(names(named("G")->children), QStringList({"a", "L", "b"}));
    EXPECT_EQ(position("L"), QPointF(100, 200));
    EXPECT_EQ(model.selection(), QSet<QUuid>({idOf("b")}));  // unchanged
    EXPECT_EQ(steps(), 1);
}

TEST_F(EditorArrangeTest, MoveLayerWithoutTargetGoesToTheBackOfTheTopLevel)
{
    setLayers({shape("A"), group("G", {shape("c", {10, 10})}, {100, 50}, {2, 2})});
    model.moveLayer(idOf("c"), std::nullopt);
    EXPECT_EQ(topNames(), QStringList({"c", "A", "G"}));
    EXPECT_EQ(position("c"), QPointF(120, 70));

    model.moveLayer(idOf("A"), QUuid::createUuid());  // a target not found: the back too
    EXPECT_EQ(topNames(), QStringList({"A", "c", "G"}));
    EXPECT_EQ(steps(), 2);
}

TEST_F(EditorArrangeTest, MoveLayerRefusals)
{
    setLayers({group("G", {group("inner", {shape("deep")})}), shape("A")});
    const QuorlDocument before = model.document();
    // These refusals are silent, unlike moveLayers, which throws a ToolError when a group would go
    // into itself.
    model.moveLayer(idOf("G"), idOf("deep"));   // onto its own descendant
    model.moveLayer(idOf("A"), idOf("A"));      // onto itself
    model.moveLayer(QUuid::createUuid(), idOf("A"));
    EXPECT_EQ(model.document(), before);
    EXPECT_EQ(steps(), 0);
}

// ---- stacking order ---------------------------------------------------------------------

TEST_F(EditorArrangeTest, ArrangeTable)
{
    struct Case {
        QStringList selected;
        qint64 step;
        const char *edge;  // "front" or "back" for arrangeToEdge, else arrange(step)
        QStringList expected;
    };
    // Several layers move as if the one nearest the target edge went first. For B, C and step 1, C
    // passes D to give A B D C, then B passes D to give A D B C. Starting with B would only swap
    // the two and swap them back. A selected layer already at the edge blocks selected neighbours
    // behind it, but not B in the B, D case, which still passes C.
    const Case cases[] = {
        {{"B", "C"}, 1, nullptr, {"A", "D", "B", "C"}},
        {{"B", "C"}, -1, nullptr, {"B", "C", "A", "D"}},
        {{"B", "C"}, 0, "front", {"A", "D", "B", "C"}},  // the selection keeps its own order
        {{"B", "C"}, 0, "back", {"B", "C", "A", "D"}},
        {{"A", "C"}, 0, "front", {"B", "D", "A", "C"}},
        {{"B", "D"}, 1, nullptr, {"A", "C", "B", "D"}},
        {{"C", "D"}, 1, nullptr, {"A", "B", "C", "D"}},  // blocked at the front: no swap
        {{"A", "B"}, -1, nullptr, {"A", "B", "C", "D"}},
        {{"D"}, 1, nullptr, {"A", "B", "C", "D"}},
        {{"A"}, 2, nullptr, {"B", "C", "A", "D"}},
        {{"D"}, -2, nullptr, {"A", "D", "B", "C"}},
        {{"B"}, 0, nullptr, {"A", "B", "C", "D"}},
    };
    for (const Case &c : cases) {
        setLayers({shape("A"), shape("B"), shape("C"), shape("D")});
        model.select(idsOf(c.selected), false);
        const qsizetype before = steps();
        // The QByteArray makes this a comparison of text; two char pointers would be compared by
        // address.
        if (!c.edge)
            model.arrange(c.step);
        else
            model.arrangeToEdge(QByteArray(c.edge) == "front");
        EXPECT_EQ(topNames(), c.expected) << c.selected.join(',').toStdString() << " " << c.step << " "
                                     << (c.edge ? c.edge : "");
        EXPECT_EQ(steps(), before + 1) << "a step even when nothing moves";
    }
}

TEST_F(EditorArrangeTest, ArrangeMovesWithinEachParentOnly)
{
    // Nothing at the top level is selected, so G, H and T must keep their order while g1 and h1
    // each pass one sibling.
    setLayers({group("G", {shape("g1"), shape("g2")}), group("H", {shape("h1"), shape("h2")}), shape("T")});
    model.select(idsOf({"g1", "h1"}), false);
    model.arrangeToEdge(true);
    EXPECT_EQ(names(named("G")->children), QStringList({"g2", "g1"}));
    EXPECT_EQ(names(named("H")->children), QStringList({"h2", "h1"}));
    EXPECT_EQ(topNames(), QStringList({"G", "H", "T"}));
}

TEST_F(EditorArrangeTest, ArrangeUsesTheTopLevelSelectionAndNeedsOne)
{
    setLayers({group("G", {shape("g1"), shape("g2")}), shape("T")});
    // With no selection there is no step at all, in contrast to a selected layer that is merely
    // blocked, which still takes one.
    model.arrange(1);
    EXPECT_EQ(steps(), 0);

    model.select(idsOf({"G", "g1"}), false);  // g1 rides along inside G
    model.arrange(1);
    EXPECT_EQ(topNames(), QStringList({"T", "G"}));
    // If g1 were arranged on its own account too, it would have passed g2 here.
    EXPECT_EQ(names(named("G")->children), QStringList({"g1", "g2"}));
}
