#include "editor/vector/snapping.h"
#include "editor_test_support.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace quorl;
using namespace quorl::test;

namespace {

// A 100 × 100 rectangle with its minimum corner at (x, y).
QRectF box(double x, double y = 1000) { return {x, y, 100, 100}; }

Layer square(const QString &name, QPointF centre, double in = 0, double out = 10)
{
    Layer l = shape(name, in, out, centre);
    l->shape->setSize(QSizeF(100, 100));
    return l;
}

QuorlDocument withLayers(QList<Layer> layers)
{
    QuorlDocument d;
    d.layers() = std::move(layers);
    return d;
}

}  // namespace

TEST(Snapping, CanvasCentreWithinTheThresholdOnly)
{
    const Snapper snapper(QuorlDocument(), {}, designTime);
    struct Case {
        double x;
        std::optional<double> guide;
        double dx;
    };
    for (const Case &c : QList<Case>{{487, 540, 3}, {484, 540, 6}, {483.9, std::nullopt, 0}}) {
        SCOPED_TRACE(c.x);
        const Snapper::Result r = snapper.snap(box(c.x, 1003.5), 6);
        EXPECT_EQ(r.guideX, c.guide);
        EXPECT_NEAR(r.dx, c.dx, 1e-9);
        EXPECT_FALSE(r.guideY);  // y is on its own
        EXPECT_EQ(r.dy, 0);
    }
}

TEST(Snapping, TiesGoToTheEarlierEdgeAndPointsTryOneLine)
{
    // Lines at 0 and 540 on x: a 536-wide box from 2 to 538 is 2 from each with its left and
    // right edges; the left wins.
    const Snapper snapper(QuorlDocument(), {}, designTime);
    const Snapper::Result r = snapper.snap(QRectF(2, 700, 536, 10), 6);
    EXPECT_EQ(r.guideX, 0.0);
    EXPECT_EQ(r.dx, -2);
    const Snapper::Result point = snapper.snap(QRectF(1077, 672, 0, 0), 6);
    EXPECT_EQ(point.guideX, 1080.0);
    EXPECT_EQ(point.guideY, 675.0);
    EXPECT_EQ(point.dy, 3);
}

TEST(Snapping, WhichLayersOfferLines)
{
    Layer hidden = square(QStringLiteral("Hidden"), {100, 100});
    hidden->visible = false;
    Layer stroked = square(QStringLiteral("Stroked"), {700, 700});
    stroked->shape->strokeEnabled = true;
    stroked->shape->strokeWidth = 10.0;
    Layer dragged = square(QStringLiteral("Dragged"), {300, 300});
    Layer inGroup = square(QStringLiteral("Inner"), {10, 10});
    const QuorlDocument doc = withLayers({hidden, square(QStringLiteral("Ended"), {200, 200}, 0, 2), dragged, stroked,
                                          quorl::test::group(QStringLiteral("G"), {inGroup}, {900, 900})});

    const Snapper motion(doc, {dragged->id}, 2);
    // Only the stroked shape (5 outside its box) and the group (through its own bounds).
    EXPECT_EQ(motion.xs, (QList<double>{0, 540, 1080, 645, 700, 755, 860, 910, 960}));

    const Snapper design(doc, {}, designTime);  // every visible layer, whatever its times
    EXPECT_EQ(design.xs.size(), 3 + 4 * 3);
}

TEST(Snapping, LayoutGridAddsColumnsMarginsAndBaselines)
{
    QuorlDocument doc;
    doc.grid = LayoutGrid{true, 6, 20, 60, 8};
    const Snapper snapper(doc, {}, designTime);
    ASSERT_EQ(snapper.xs.size(), 3 + 12);
    const double w = (1080 - 120 - 100) / 6.0;
    EXPECT_DOUBLE_EQ(snapper.xs[3], 60);
    EXPECT_DOUBLE_EQ(snapper.xs[4], 60 + w);
    EXPECT_DOUBLE_EQ(snapper.xs[5], 80 + w);
    EXPECT_DOUBLE_EQ(snapper.xs.last(), 1020);
    const QList<double> ys = snapper.ys.mid(3);
    EXPECT_EQ(ys.mid(0, 4), (QList<double>{60, 1290, 60, 68}));
    EXPECT_EQ(ys.last(), 1284);
    EXPECT_EQ(ys.size(), 2 + 154);

    doc.grid.baseline = 1;  // too fine: no baseline lines
    doc.grid.columns = 100; // no room: no column lines
    const Snapper bare(doc, {}, designTime);
    EXPECT_EQ(bare.xs.size(), 3);
    EXPECT_EQ(bare.ys.mid(3), (QList<double>{60, 1290}));
}

// Sizes and thresholds that are not finite neither hang nor produce a guide at infinity.
TEST(Snapping, NonFiniteValuesOfferAndTakeNoLines)
{
    QuorlDocument doc;
    doc.width = INFINITY;
    Layer broken = square(QStringLiteral("Broken"), {NAN, 0});
    doc.layers() = {broken};
    const Snapper snapper(doc, {}, designTime);
    for (double x : snapper.xs)
        EXPECT_TRUE(std::isfinite(x));
    EXPECT_FALSE(snapper.snap(box(2), NAN).guideX);
    EXPECT_FALSE(snapper.snap(QRectF(NAN, 0, 1, 1), 6).guideX);
}
