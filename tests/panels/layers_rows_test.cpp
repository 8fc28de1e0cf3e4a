/*
 * Checks the texts a layer list shows and the places a layer can be moved to, either by dragging a
 * row or by picking a containing layer. The text checks are tables of inputs and expected words
 * that need no editor. The drop checks build a small document, wrap it in a LayerListModel and
 * send a row's own drag data back into it, then compare the shown rows, the returned flag and the
 * number of recorded steps. Rows read topmost first while setLayers takes layers bottom first, so
 * the two orders are mirror images.
 */
#include "layers_test_support.h"

#include "panels/layers/layer_rows.h"

#include <QMimeData>

#include <cmath>
#include <limits>

using namespace quorl;
using namespace quorl::test;

TEST(LayerKindWord, FirstRuleThatAppliesWins)
{
    Layer masked = shapeOf(QStringLiteral("m"), ShapeType::star);
    masked->mask = MaskMode::luminance;
    // This layer meets two rules at once, mask and container. Expecting "Mask" for it, and "Layer"
    // for the unmasked container below, pins the mask rule ahead of the container rule.
    Layer maskedGroup = containerGroup(QStringLiteral("mc"));
    maskedGroup->mask = MaskMode::alpha;
    Layer bare(LayerKind::shape, QStringLiteral("v"));  // no shape content
    Layer plainGroup = group(QStringLiteral("g"), {});
    plainGroup->container = false;  // set but false: still a plain group
    const std::pair<Layer, const char *> cases[] = {
        {masked, "Mask"},
        {maskedGroup, "Mask"},
        {containerGroup(QStringLiteral("c")), "Layer"},
        {bare, "Vector"},
        {shapeOf(QStringLiteral("r"), ShapeType::rectangle), "Rectangle"},
        {shapeOf(QStringLiteral("e"), ShapeType::ellipse), "Ellipse"},
        {shapeOf(QStringLiteral("s"), ShapeType::star), "Star"},
        {shapeOf(QStringLiteral("p"), ShapeType::polygon), "Polygon"},
        {shapeOf(QStringLiteral("P"), ShapeType::path), "Path"},
        {textNamed(QStringLiteral("t")), "Type"},
        {Layer(LayerKind::raster, QStringLiteral("i")), "Image"},
        {Layer(LayerKind::video, QStringLiteral("v")), "Video"},
        {plainGroup, "Group"},
        {group(QStringLiteral("g2"), {}), "Group"},
    };
    for (const auto &[layer, word] : cases) {
        SCOPED_TRACE(layer->name.toStdString());
        EXPECT_EQ(layerKindWord(layer), QString::fromLatin1(word));
    }
}

TEST(CompositingTexts, BlendTitlesAndPercentages)
{
    QStringList titles;
    // The loop runs to enumCount, so a blend mode added to the enum lengthens this list and the
    // comparison fails until its title is written down here in enum order.
    for (int i = 0; i < int(enumCount<BlendMode>()); ++i)
        titles << quorl::blendModeTitle(BlendMode(i));
    EXPECT_EQ(titles, (QStringList{"Normal", "Multiply", "Screen", "Overlay", "Darken", "Lighten", "Color Dodge",
                                   "Color Burn", "Soft Light", "Hard Light", "Difference", "Exclusion", "Hue",
                                   "Saturation", "Color", "Luminosity"}));

    // Percentages round to the nearest whole number with halves going up: 0.504 is 50.4 and reads
    // 50%, 0.125 is 12.5 and reads 13%, 0.005 is 0.5 and reads 1%. NaN and both infinities read
    // 0%.
    const std::pair<double, const char *> percents[] = {
        {0.504, "50%"}, {0.125, "13%"}, {0.005, "1%"}, {1, "100%"}, {0, "0%"},
        {std::nan(""), "0%"}, {std::numeric_limits<double>::infinity(), "0%"}, {-std::numeric_limits<double>::infinity(), "0%"}};
    for (const auto &[opacity, text] : percents) {
        SCOPED_TRACE(opacity);
        EXPECT_EQ(opacityPercent(opacity), QString::fromLatin1(text));
    }
}

namespace {

// Top level, topmost first: A, G (a container, open) holding X over Y, and B at the bottom.
class LayerDropTest : public EditorFixture {
protected:
    void SetUp() override
    {
        // Listed bottom first, so B comes before A here but after it in the rows. G sits at (100,
        // 50), an offset the canvas position test depends on.
        setLayers({shape(QStringLiteral("B")),
                   group(QStringLiteral("G"), {shape(QStringLiteral("Y")), shape(QStringLiteral("X"))}, QPointF(100, 50)),
                   shape(QStringLiteral("A"))});
        // G has to be open for X and Y to have rows; with it closed, the destinations used below
        // would point at other rows.
        model.setExpandedLayers({idOf(QStringLiteral("G"))});
        rows = std::make_unique<LayerListModel>(&model);
    }
    // The drop as the list hands it over: the dragged row's data and the destination row.
    bool drop(const QString &name, int destination)
    {
        // mimeData hands over a new object that the caller owns, hence the unique_ptr.
        std::unique_ptr<QMimeData> data(rows->mimeData({rows->index(rows->rowOf(idOf(name)))}));
        const bool moved = rows->dropMimeData(data.get(), Qt::MoveAction, destination, 0, QModelIndex());
        // The rows are brought up to date after the result is taken, so a caller can compare
        // shownRows straight away.
        rows->refresh();
        return moved;
    }

    std::unique_ptr<LayerListModel> rows;
};

}  // namespace

TEST_F(LayerDropTest, ADropLandsInFrontOfTheRowItFallsOn)
{
    // The destinations in the table are indexes into exactly this list: A 0, G 1, X 2, Y 3, B 4,
    // and 5 for past the end. If the start differs, no case means anything.
    ASSERT_EQ(shownRows(*rows), (QStringList{"A", "G", "  X", "  Y", "B"}));
    struct Case {
        const char *what;
        const char *dragged;
        int destination;
        QStringList after;
        // Serves as two expectations at once: what the drop returns, and whether it records a
        // step.
        bool step;
    };
    // A destination counts the rows as they are before the dragged one leaves. A dropped on 3
    // lands in front of Y, which was row 3, and so becomes a child of G between X and Y, although
    // it then shows at row 2.
    const QList<Case> cases{
        {"the last row to the top", "B", 0, {"B", "A", "G", "  X", "  Y"}, true},
        {"past the end: the bottom of the top level", "A", 5, {"G", "  X", "  Y", "B", "A"}, true},
        {"past the end from inside a group", "Y", 5, {"A", "G", "  X", "B", "Y"}, true},
        {"between two children: into the group", "A", 3, {"G", "  X", "  A", "  Y", "B"}, true},
        {"a child in front of a top-level row leaves its group", "X", 4, {"A", "G", "  Y", "X", "B"}, true},
        {"a group onto its own child", "G", 3, {"A", "G", "  X", "  Y", "B"}, false},
        {"a row in front of itself", "G", 1, {"A", "G", "  X", "  Y", "B"}, false},
        {"a row in front of its next sibling: already there", "X", 3, {"A", "G", "  X", "  Y", "B"}, false},
        {"the bottom row past the end: already there", "B", 5, {"A", "G", "  X", "  Y", "B"}, false},
    };
    const QuorlDocument start = model.document();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from the same document, so the outcome of one drop can't shift the row
        // numbers of the next.
        model.mutateDocument([&](QuorlDocument &d) { d = start; });
        rows->refresh();
        // Read after the restore, so the difference checked below belongs to the drop alone.
        const qsizetype before = steps();
        EXPECT_EQ(drop(QString::fromLatin1(c.dragged), c.destination), c.step);
        EXPECT_EQ(shownRows(*rows), c.after);
        EXPECT_EQ(steps(), before + (c.step ? 1 : 0));
    }
}

TEST_F(LayerDropTest, AMoveOutOfAGroupKeepsTheLayerWhereItWasOnTheCanvas)
{
    // X is at (5, 5) inside G, which is at (100, 50), so it appears at (105, 55). At the top level
    // there is no group offset, and the layer's own position has to take it in.
    model.updateLayer(idOf(QStringLiteral("X")), std::nullopt, false, [](Layer &l) { l->transform.position.base = QPointF(5, 5); });
    ASSERT_TRUE(drop(QStringLiteral("X"), 0));
    EXPECT_EQ(named(QStringLiteral("X"))->transform.position.base, QPointF(105, 55));
}

TEST_F(LayerDropTest, OnlyOurRowsAreAccepted)
{
    QMimeData foreign;
    // The text is the name of a real layer, yet it is refused: what counts is the data's mime
    // type, not whether the words match a layer.
    foreign.setText(QStringLiteral("A"));
    EXPECT_FALSE(rows->canDropMimeData(&foreign, Qt::MoveAction, 0, 0, QModelIndex()));
    QMimeData stranger;  // a row of a layer this document does not have
    stranger.setData(LayerListModel::mimeType(), uuidText(QUuid::createUuid()).toLatin1());
    const qsizetype before = steps();
    EXPECT_FALSE(rows->dropMimeData(&stranger, Qt::MoveAction, 0, 0, QModelIndex()));
    QMimeData garbage;
    // The right mime type with content that doesn't parse as an id. Like the unknown id above, it
    // must be turned down without recording a step.
    garbage.setData(LayerListModel::mimeType(), "not an id");
    EXPECT_FALSE(rows->dropMimeData(&garbage, Qt::MoveAction, 0, 0, QModelIndex()));
    EXPECT_EQ(steps(), before);
}

TEST_F(EditorFixture, MoveToLayerOffersEveryOtherContainer)
{
    // Bottom to top: C1 holding (P, a plain group holding S, and C2 holding Q), then C3, then T.
    setLayers({containerGroup(QStringLiteral("C1"), {},
                              {shape(QStringLiteral("P")), group(QStringLiteral("Plain"), {shape(QStringLiteral("S"))}),
                               containerGroup(QStringLiteral("C2"), {}, {shape(QStringLiteral("Q"))})}),
               containerGroup(QStringLiteral("C3")), shape(QStringLiteral("T"))});
    // Targets come in document order, bottom to top, with an outer container before the one nested
    // in it: C1, C2, C3.
    const std::pair<const char *, QStringList> cases[] = {
        {"T", {"C1", "C2", "C3"}},  // on the artboard: every container
        {"P", {"C2", "C3"}},        // not the one that holds it
        {"S", {"C2", "C3"}},        // a plain group does not count as its home
        {"Q", {"C1", "C3"}},        // its nearest container is its home; the outer one is offered
        {"C2", {"C1", "C3"}},       // a container is its own home, so its enclosing one is offered
        {"C3", {"C1", "C2"}},
    };
    for (const auto &[name, expected] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(names(moveToLayerTargets(model.document(), idOf(QString::fromLatin1(name)))), expected);
    }
    // The only container is already the home of In, so the list is empty.
    setLayers({containerGroup(QStringLiteral("Only"), {}, {shape(QStringLiteral("In"))})});
    EXPECT_TRUE(moveToLayerTargets(model.document(), idOf(QStringLiteral("In"))).isEmpty());
}
