/*
 * Checks how align and distribute move selected layers, comparing positions to within 1e-9. A
 * table of boxes drives one parameterised test: each row is turned into layers, selected, moved in
 * a single step and then measured. Two further tests cover layers whose own axes differ from the
 * canvas, and selections that leave the model nothing to move.
 */
#include "editor_test_support.h"

using namespace quorl;
using namespace quorl::test;

namespace {

using Edge = EditorModel::AlignEdge;

// A rectangle from x0 to x0 + width, 10 high, its top at y0.
struct Box {
    double x0;
    double width;
    double strokeWidth = 0;  // > 0: an enabled stroke
    double y0 = 100;
};

struct AlignCase {
    const char *what;
    QList<Box> boxes;
    std::optional<Edge> edge;  // none: distribute horizontally
    // False aligns to the selection's own bounds, except that a lone layer is expected to use the
    // artboard, as the first row shows: 540 - 20 = 520.
    bool toArtboard;
    QList<double> expectedShapeMinX;  // of each box's shape, without its stroke
};

class VectorAlignTest : public EditorFixture, public ::testing::WithParamInterface<AlignCase> {
protected:
    void place(const QList<Box> &boxes)
    {
        QList<Layer> layers;
        QStringList all;
        for (qsizetype i = 0; i < boxes.size(); ++i) {
            const Box &b = boxes[i];
            // A layer's position is the centre of its box, so {10, 20} is placed at x = 20.
            Layer l = shape(QStringLiteral("b%1").arg(i), {b.x0 + b.width / 2, b.y0 + 5});
            l->shape->edit().size.base = QSizeF(b.width, 10);
            if (b.strokeWidth > 0) {
                // Alignment counts the stroke, half of which lies outside the shape: with width 4
                // at the artboard's left edge, the shape itself starts at 2.
                l->shape->strokeEnabled = true;
                l->shape->strokeWidth.base = b.strokeWidth;
            }
            layers << l;
            all << l->name;
        }
        setLayers(layers);
        select(all);
    }
    // The bounds are dereferenced unchecked, so box i must have been placed first.
    double shapeMinX(qsizetype i) const { return model.document().worldBounds(idOf(QStringLiteral("b%1").arg(i)), designTime, false)->left(); }
};

}  // namespace

// Document width is 1080, so the artboard's middle is x = 540.
const AlignCase kCases[] = {
    {"single layer centred on the artboard", {{100, 40}}, Edge::center, false, {520}},
    {"two layers left", {{10, 20}, {50, 50}}, Edge::left, false, {10, 10}},
    {"two layers right", {{10, 20}, {50, 50}}, Edge::right, false, {80, 50}},
    {"two layers centre", {{10, 20}, {50, 50}}, Edge::center, false, {45, 30}},
    {"stroke 4 left to the artboard", {{300, 40, 4}}, Edge::left, true, {2}},
    {"two layers right to the artboard", {{10, 20}, {50, 50}}, Edge::right, true, {1060, 1030}},
    {"distribute 0, 50, 100 by 10, 20, 10", {{0, 10}, {50, 20}, {100, 10}}, std::nullopt, false, {0, 45, 100}},
    {"distribute listed out of order", {{100, 10}, {0, 10}, {50, 20}}, std::nullopt, false, {100, 0, 45}},
    {"distribute overlapping: negative gap", {{0, 40}, {10, 40}, {30, 40}}, std::nullopt, false, {0, 15, 30}},
    {"distribute where the last by minimum is not the widest", {{0, 100}, {20, 10}, {40, 10}}, std::nullopt, false,
     {0, 65, 40}},
};

TEST_P(VectorAlignTest, MovesShapesToTheExpectedEdges)
{
    const AlignCase &c = GetParam();
    place(c.boxes);
    // Distributing keeps the first and last boxes by minimum x and evens the gaps. For 0, 50, 100
    // the span of 110 less 40 of widths leaves two gaps of 35, so the middle box goes to 10 + 35 =
    // 45. In the last row the span ends at 50, giving a gap of (50 - 120) / 2 = -35 and a middle
    // box at 65.
    if (c.edge)
        model.align(*c.edge, c.toArtboard);
    else
        model.distribute(true);
    for (qsizetype i = 0; i < c.boxes.size(); ++i)
        EXPECT_NEAR(shapeMinX(i), c.expectedShapeMinX[i], 1e-9) << c.what << ", box " << i;
    EXPECT_EQ(steps(), 1);
}

INSTANTIATE_TEST_SUITE_P(Table, VectorAlignTest, ::testing::ValuesIn(kCases));

using VectorAlignMoveTest = EditorFixture;

TEST_F(VectorAlignMoveTest, RotatedAndGroupedLayersMoveInCanvasSpace)
{
    Layer rotated = shape("r", {500, 500});
    rotated->shape->edit().size.base = QSizeF(100, 10);
    rotated->transform.rotation.edit().base = 90;  // its box is 10 wide, 100 high
    Layer inner = shape("in", {0, 0});
    inner->shape->edit().size.base = QSizeF(20, 20);
    setLayers({rotated, group("G", {inner}, {300, 300}, {2, 2})});
    select({"r", "in"});
    // The turned layer spans 450–550, so the common top is the grouped one's. Moving its top there
    // puts its centre at 280 + 50 = 330.
    model.align(Edge::top, false);

    const QRectF r = *model.document().worldBounds(idOf("r"), designTime, true);
    const QRectF in = *model.document().worldBounds(idOf("in"), designTime, true);
    EXPECT_NEAR(r.top(), 280, 1e-9);  // the group's child spans 280–320 on the canvas
    EXPECT_NEAR(in.top(), 280, 1e-9);
    EXPECT_NEAR(named("in")->transform.position.base.y(), 0, 1e-9);  // written in the group's space
    EXPECT_NEAR(named("r")->transform.position.base.y(), 330, 1e-9);
}

// Aligning needs a selection, and distributing two layers has none between the ends to move.
TEST_F(VectorAlignMoveTest, NothingToWorkOnTakesNoStep)
{
    setLayers({shape("a", {10, 10}), shape("b", {400, 10})});
    model.align(Edge::left, false);
    select({"a", "b"});
    model.distribute(true);
    EXPECT_EQ(steps(), 0);
    EXPECT_EQ(named("b")->transform.position.base, QPointF(400, 10));
}
