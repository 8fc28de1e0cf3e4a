/*
 * Runs the layer tools by name with JSON arguments and checks both what they return and what they
 * leave in the model: stacking order, geometry, selection and step count. Each test starts from
 * the small document that SetUp builds, and a marker such as @A@ in the arguments stands for the
 * id of the layer with that name. Preparing the document through mutateDocument or setLayers adds
 * no step, so steps() counts just what the tool calls did. Where a test loops over a table, look
 * whether it restores the document on each pass: some tables build on the result of the row
 * before.
 */
#include "edit_tools_test_support.h"

namespace quorl::test {
namespace {

// Three 200 × 200 squares, bottom to top: A (200–400 across), B (300–500, overlapping A), C far
// right; and a group G holding X and Y.
class ArrangeTools : public EditToolsFixture {
protected:
    // Positions are centres, so a centre of x = 300 puts the left edge of A at 200, and C at x =
    // 800 starts at 700. The expected numbers in the align and pathfinder tests follow from these,
    // so moving a square here means working them out again.
    void SetUp() override
    {
        EditToolsFixture::SetUp();
        setLayers({shape(QStringLiteral("A"), QPointF(300, 300)), shape(QStringLiteral("B"), QPointF(400, 300)),
                   shape(QStringLiteral("C"), QPointF(800, 900)),
                   group(QStringLiteral("G"), {shape(QStringLiteral("X"), QPointF(0, 0)),
                                               shape(QStringLiteral("Y"), QPointF(50, 0))})});
    }
    // Keeps the order in which the model hands out the selected layers, so comparing with a list
    // checks that order as well as the names.
    QStringList selectedNames() const
    {
        QStringList out;
        for (const Layer &l : model.selectedLayers())
            out << l->name;
        return out;
    }
    // Reads bounds.x from a returned layer record. A missing key gives an empty value on the way
    // down and 0 at the end, with no failure of its own.
    double left(const QJsonValue &record) const
    {
        return record.toObject().value(QStringLiteral("bounds")).toObject().value(QStringLiteral("x")).toDouble();
    }
};

// The arguments leave out to, edge and op, which some of these tools require. Getting the message
// about ids therefore also shows that the ids are checked before the other arguments.
TEST_F(ArrangeTools, EveryToolRefusesUnknownLayersBeforeChangingAnything)
{
    // C is in neither list of ids, so a tool that selected its layers before checking them would
    // be noticed at the end.
    select({QStringLiteral("C")});
    const QuorlDocument before = model.document();
    for (const char *tool : {"delete_layers", "duplicate_layers", "group_layers", "ungroup", "arrange", "align",
                             "pathfinder", "create_outlines"}) {
        EXPECT_EQ(error(QString::fromUtf8(tool), args(R"({"ids": "A"})")),
                  QStringLiteral("ids must be a non-empty array of layer ids."));
        // A exists and 0 does not: one unknown id refuses the whole call, and nothing is done for
        // the valid one either.
        EXPECT_EQ(error(QString::fromUtf8(tool), args(R"({"ids": ["@A@", "0"]})")), QStringLiteral("No layer with id 0."));
    }
    EXPECT_EQ(model.document(), before);
    EXPECT_EQ(steps(), 0);
    EXPECT_EQ(selectedNames(), QStringList{QStringLiteral("C")});
}

// X is listed twice and also goes away with its parent G. Neither the repeat nor the overlap is an
// error, and the result echoes the ids as they were passed, repeats included.
TEST_F(ArrangeTools, DeleteLayersTakesGroupsWithTheirChildren)
{
    select({QStringLiteral("A")});
    // The ids are looked up by layer name, so they have to be collected while the layers still
    // exist.
    const QJsonArray listed = idArray({QStringLiteral("X"), QStringLiteral("G"), QStringLiteral("X")});
    const QJsonObject result = ok(QStringLiteral("delete_layers"), args(R"({"ids": ["@X@", "@G@", "@X@"]})")).toObject();
    EXPECT_EQ(result.value(QStringLiteral("deleted")).toArray(), listed);
    EXPECT_EQ(topNames(), QStringList({QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")}));
    // A was selected and survives, yet the selection ends up empty rather than going back to it.
    EXPECT_TRUE(model.selection().isEmpty());
    EXPECT_FALSE(model.primaryID());
    EXPECT_EQ(steps(), 1);
}

TEST_F(ArrangeTools, DuplicateLayersOffsetsTheCopiesInOneStep)
{
    // Gives B keyframes as well as a base position, to tell apart which of the two the offset
    // moves.
    model.mutateDocument([&](QuorlDocument &d) {
        d.update(idOf(QStringLiteral("B")), [](Layer &l) {
            l->transform.position.keyframes = {{1, QPointF(0, 0)}, {2, QPointF(5, 5)}};
        });
    });
    const QJsonArray result =
        ok(QStringLiteral("duplicate_layers"), args(R"({"ids": ["@B@", "@A@"], "offset": [10, 10]})")).toArray();
    // Stacking order, not the order of a set.
    EXPECT_EQ(idTexts(result), QStringList({idText(QStringLiteral("A copy")), idText(QStringLiteral("B copy"))}));
    // Each copy lands directly above its own original, not on top of the whole stack.
    EXPECT_EQ(topNames().mid(0, 4), QStringList({QStringLiteral("A"), QStringLiteral("A copy"), QStringLiteral("B"),
                                                 QStringLiteral("B copy")}));
    EXPECT_EQ(named(QStringLiteral("A copy"))->transform.position.base, QPointF(310, 310));
    const Layer bCopy = named(QStringLiteral("B copy"));
    EXPECT_EQ(bCopy->transform.position.base, QPointF(410, 310));
    // The offset of 10 goes to the base position alone: 400 becomes 410, while the keyframes stay
    // equal to those of B.
    EXPECT_EQ(bCopy->transform.position.keyframes, named(QStringLiteral("B"))->transform.position.keyframes);
    EXPECT_EQ(selectedNames(), QStringList({QStringLiteral("A copy"), QStringLiteral("B copy")}));
    EXPECT_EQ(steps(), 1);
    // A single undo takes away both copies, offset included.
    model.undo();
    EXPECT_EQ(topNames(), QStringList({QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C"), QStringLiteral("G")}));
}

// The offset is read after the copies are made. A pair with one number thus reports an error but
// leaves "A copy" at the place of A, and its step stays on the count.
TEST_F(ArrangeTools, DuplicateLayersBadOffsetKeepsTheCopiesUnmoved)
{
    EXPECT_EQ(error(QStringLiteral("duplicate_layers"), args(R"({"ids": ["@A@"], "offset": [1]})")),
              QStringLiteral("offset must be a [a, b] pair."));
    EXPECT_EQ(named(QStringLiteral("A copy"))->transform.position.base, QPointF(300, 300));
    EXPECT_EQ(steps(), 1);
}

TEST_F(ArrangeTools, GroupLayersNamesTheNewGroup)
{
    const QJsonObject result =
        ok(QStringLiteral("group_layers"), args(R"({"ids": ["@A@", "@B@"], "name": "Pair"})")).toObject();
    const Layer pair = named(QStringLiteral("Pair"));
    EXPECT_EQ(pair->kind, LayerKind::group);
    EXPECT_EQ(names(pair->children), QStringList({QStringLiteral("A"), QStringLiteral("B")}));
    EXPECT_EQ(result.value(QStringLiteral("id")).toString(), uuidText(pair->id));
    EXPECT_EQ(result.value(QStringLiteral("name")).toString(), QStringLiteral("Pair"));
    // The new group becomes the primary selected layer, and it is the same layer whose id the tool
    // returned.
    EXPECT_EQ(model.primaryID(), pair->id);
    EXPECT_EQ(steps(), 1);
}

TEST_F(ArrangeTools, GroupLayersThatCannotGroupIsAnError)
{
    // H gives the second case a group at the top level, while X sits inside G. The snapshot is
    // taken after this change, so it already contains H.
    model.mutateDocument([](QuorlDocument &d) {
        d.layers().append(group(QStringLiteral("H"), {shape(QStringLiteral("Z"))}));
    });
    const QuorlDocument before = model.document();
    // Layers of two parents cannot be grouped. When the last listed is a group, it must not
    // pass for a new one, nor be renamed.
    for (const char *json : {R"({"ids": ["@X@", "@C@"]})", R"({"ids": ["@X@", "@H@"], "name": "Oops"})"}) {
        EXPECT_EQ(error(QStringLiteral("group_layers"), args(json)), QStringLiteral("Couldn't group these layers."))
            << json;
        EXPECT_EQ(model.document(), before) << json;
    }
    EXPECT_EQ(steps(), 0);
}

TEST_F(ArrangeTools, UngroupReturnsTheFreedChildrenInStackingOrder)
{
    // A layer that is no group is accepted: it comes back as its own only child, and no step is
    // recorded.
    const QJsonObject plain = ok(QStringLiteral("ungroup"), args(R"({"ids": ["@C@"]})")).toObject();
    EXPECT_EQ(plain.value(QStringLiteral("children")).toArray(), idArray({QStringLiteral("C")}));
    EXPECT_EQ(steps(), 0);

    const QJsonObject freed = ok(QStringLiteral("ungroup"), args(R"({"ids": ["@G@"]})")).toObject();
    EXPECT_EQ(freed.value(QStringLiteral("children")).toArray(), idArray({QStringLiteral("X"), QStringLiteral("Y")}));
    // G was the fourth layer from the bottom, and its children take over that place in their old
    // order.
    EXPECT_EQ(topNames().mid(3), QStringList({QStringLiteral("X"), QStringLiteral("Y")}));
    EXPECT_EQ(steps(), 1);
}

TEST_F(ArrangeTools, ArrangeReturnsTheWholeTree)
{
    // The rows run on one document without a reset, so each order is the starting point of the
    // next row. In the "front" row A and G move together from G, B, A, C: they keep their relative
    // order, which gives B, C, G, A. Reordering or dropping a row changes the rows after it.
    const struct {
        const char *ids;
        const char *to;
        QStringList order;
    } cases[] = {
        {R"(["@G@"])", "forward", {"A", "B", "C", "G"}},  // already on top
        {R"(["@G@"])", "back", {"G", "A", "B", "C"}},
        {R"(["@A@"])", "forward", {"G", "B", "A", "C"}},
        {R"(["@A@", "@G@"])", "front", {"B", "C", "G", "A"}},
        {R"(["@A@"])", "backward", {"B", "C", "A", "G"}},
    };
    for (const auto &c : cases) {
        const qsizetype before = steps();
        const QJsonArray tree =
            ok(QStringLiteral("arrange"),
               args(QStringLiteral(R"({"ids": %1, "to": "%2"})").arg(QString::fromUtf8(c.ids), QString::fromUtf8(c.to))))
                .toArray();
        EXPECT_EQ(topNames(), c.order) << c.to;
        QStringList treeIds;
        for (const QString &n : c.order)
            treeIds << idText(n);
        EXPECT_EQ(idTexts(tree), treeIds) << c.to;
        // The command's one step, taken even when nothing moves.
        EXPECT_EQ(steps(), before + 1) << c.to;
    }
}

// These tools select the listed layers before they look at the word, so even a refused call leaves
// A and B selected. The document and the step count stay as they were. The word has to match
// exactly: "Front" with a capital is refused.
TEST_F(ArrangeTools, ArrangeAndAlignWordErrorsLeaveTheSelection)
{
    const struct {
        const char *tool;
        const char *args;
        const char *message;
    } cases[] = {
        {"arrange", R"({"ids": ["@A@", "@B@"]})", "to is required (string)."},
        {"arrange", R"({"ids": ["@A@", "@B@"], "to": "Front"})", "to must be front, back, forward or backward"},
        {"align", R"({"ids": ["@A@", "@B@"]})", "edge is required (string)."},
        {"align", R"({"ids": ["@A@", "@B@"], "edge": "centre"})", "Unknown edge."},
    };
    const QuorlDocument before = model.document();
    for (const auto &c : cases) {
        // Clears the selection, so that A and B can't be left over from the row before.
        model.select(std::optional<QUuid>(), false);
        EXPECT_EQ(error(QString::fromUtf8(c.tool), args(c.args)), QString::fromUtf8(c.message)) << c.args;
        EXPECT_EQ(selectedNames(), QStringList({QStringLiteral("A"), QStringLiteral("B")})) << c.args;
    }
    EXPECT_EQ(model.document(), before);
    EXPECT_EQ(steps(), 0);
}

// A layer on its own aligns to the artboard, whose left edge is 0; several align to their common
// bounds. For A and C these run from 200 to 900, so "right" puts both left edges at 900 - 200 =
// 700. The string "yes" does not count as true for to_artboard, so that row still uses the common
// bounds. Records come back in the order of the ids, here C before A.
TEST_F(ArrangeTools, AlignToTheSelectionOrTheArtboard)
{
    const struct {
        const char *args;
        QList<double> lefts;
    } cases[] = {
        {R"({"ids": ["@C@"], "edge": "left"})", {0}},
        {R"({"ids": ["@C@", "@A@"], "edge": "left"})", {200, 200}},
        {R"({"ids": ["@C@", "@A@"], "edge": "left", "to_artboard": true})", {0, 0}},
        {R"({"ids": ["@C@", "@A@"], "edge": "right", "to_artboard": "yes"})", {700, 700}},
        {R"({"ids": ["@C@", "@A@"], "edge": "distribute_horizontal"})", {700, 200}},
    };
    const QList<Layer> original = model.document().layers();
    for (const auto &c : cases) {
        // Every row starts from the original positions. This doesn't reset the step count, which
        // is why the total is checked after the loop.
        setLayers(original);
        const QJsonArray records = ok(QStringLiteral("align"), args(c.args)).toArray();
        QList<double> lefts;
        for (const QJsonValue &r : records)
            lefts << left(r);
        EXPECT_EQ(lefts, c.lefts) << c.args;
    }
    EXPECT_EQ(steps(), 4);  // distributing two layers does nothing
}

TEST_F(ArrangeTools, PathfinderCombinesShapes)
{
    const QJsonObject result = ok(QStringLiteral("pathfinder"), args(R"({"ids": ["@A@", "@B@"], "op": "unite"})")).toObject();
    const Layer unite = named(QStringLiteral("Unite"));
    EXPECT_EQ(result.value(QStringLiteral("id")).toString(), uuidText(unite->id));
    // A spans 200–400 and B 300–500, so their union runs from 200 to 500. The new shape takes
    // their place at the bottom of the stack.
    EXPECT_EQ(result.value(QStringLiteral("bounds")).toObject().value(QStringLiteral("width")).toDouble(), 300);
    EXPECT_EQ(topNames(), QStringList({QStringLiteral("Unite"), QStringLiteral("C"), QStringLiteral("G")}));
    EXPECT_EQ(steps(), 1);
}

// A repeated id counts once, so A with A is a single shape. A and C do fulfil the count but have
// no overlap, as A ends at 400 and C starts at 700, which gives the message about an empty result.
TEST_F(ArrangeTools, PathfinderThatCannotCombineIsAnError)
{
    const struct {
        const char *args;
        const char *message;
    } cases[] = {
        {R"({"ids": ["@A@"], "op": "unite"})", "Pathfinder needs at least two shapes."},
        {R"({"ids": ["@A@", "@B@"]})", "op is required (string)."},
        {R"({"ids": ["@A@", "@B@"], "op": "minus"})", "op must be unite, minus_front, intersect or exclude"},
        // A group takes no part: one shape is left, which the command refuses.
        {R"({"ids": ["@A@", "@G@"], "op": "unite"})", "Pathfinder needs at least two shapes."},
        {R"({"ids": ["@A@", "@A@"], "op": "intersect"})", "Pathfinder needs at least two shapes."},
        {R"({"ids": ["@A@", "@C@"], "op": "intersect"})",
         "Intersect of the selected shapes is empty: they have no area to keep."},
    };
    const QuorlDocument before = model.document();
    for (const auto &c : cases) {
        EXPECT_EQ(error(QStringLiteral("pathfinder"), args(c.args)), QString::fromUtf8(c.message)) << c.args;
        EXPECT_EQ(model.document(), before) << c.args;
        EXPECT_EQ(steps(), 0) << c.args;
    }
}

TEST_F(ArrangeTools, CreateOutlinesKeepsIdsAndReportsInStackingOrder)
{
    // Makes C an ellipse, so that the conversion is checked for two kinds of shape.
    model.mutateDocument([&](QuorlDocument &d) {
        d.update(idOf(QStringLiteral("C")), [](Layer &l) { l->shape->type = ShapeType::ellipse; });
    });
    const QJsonArray records = ok(QStringLiteral("create_outlines"), args(R"({"ids": ["@C@", "@A@"]})")).toArray();
    EXPECT_EQ(idTexts(records), QStringList({idText(QStringLiteral("A")), idText(QStringLiteral("C"))}));
    EXPECT_EQ(named(QStringLiteral("A"))->shape->type, ShapeType::path);
    EXPECT_EQ(named(QStringLiteral("C"))->shape->type, ShapeType::path);
    // The outline of A keeps its left edge: 300 - 100 = 200.
    EXPECT_EQ(left(records[0]), 200);
    EXPECT_EQ(steps(), 1);
    // Already paths: nothing to convert, no step.
    ok(QStringLiteral("create_outlines"), args(R"({"ids": ["@A@"]})"));
    EXPECT_EQ(steps(), 1);
}

}  // namespace
}  // namespace quorl::test
