// Pointer gestures: what each press and drag does to the document, and how many undo steps.

#include "canvas_test_support.h"

namespace quorl::test {
namespace {

constexpr Qt::KeyboardModifiers noModifiers{};
constexpr Qt::KeyboardModifiers shiftModifier = Qt::ShiftModifier;
constexpr Qt::KeyboardModifiers altModifier = Qt::AltModifier;

class CanvasGestureTest : public CanvasFixture {
protected:
    void SetUp() override
    {
        // A at (300, 300) and a far-off B whose left edge is the line x = 400.
        setLayers({rect("A", {300, 300}, {100, 100}), rect("B", {450, 900}, {100, 100})});
    }
};

TEST_F(CanvasGestureTest, AMoveIsOneUndoStepAndAClickIsNone)
{
    click({300, 300});
    EXPECT_EQ(model.selection(), QSet<QUuid>{idOf("A")});
    EXPECT_EQ(steps(), 0);
    // Jitter below the drag distance is still a click.
    drag({300, 300}, {{301, 301}, {302, 300}});
    EXPECT_EQ(steps(), 0);
    EXPECT_EQ(positionOf("A"), QPointF(300, 300));

    drag({300, 300}, {{320, 300}, {340, 310}, {350, 330}});
    EXPECT_EQ(steps(), 1);
    EXPECT_EQ(positionOf("A"), QPointF(350, 330));
    EXPECT_EQ(canvas.state().measure, std::nullopt);  // the label goes with the release
    model.undo();
    EXPECT_EQ(positionOf("A"), QPointF(300, 300));
}

// Small movements after a press are still a click; once the pointer passes the drag distance
// the gesture counts from the press point, so nothing of the way is lost.
TEST_F(CanvasGestureTest, ADragPastTheDragDistanceCountsFromThePress)
{
    model.setSnapping(false);
    struct Case {
        Tool tool;
        QPointF from;
        std::function<QPointF()> result;  // what follows the pointer
        QPointF expected;                 // after moves of 1, 2 and then 4 points to the right
    };
    const Case cases[] = {
        {Tool::select, {300, 300}, [&] { return positionOf("A"); }, {304, 300}},
        {Tool::direct, {350, 250}, [&] { return named("A")->shape->subpaths[0].nodes[1].point; }, {54, -50}},
        {Tool::pen, {600, 600}, [&] { return canvas.state().penNodes.constLast().outHandle; }, {604, 600}},
    };
    for (const Case &c : cases) {
        setLayers({rect("A", {300, 300}, {100, 100})});
        model.select(std::nullopt, false);
        canvas.state().penNodes.clear();
        model.setTool(c.tool);
        if (c.tool == Tool::direct)
            click({300, 300});  // the rectangle becomes a path with its nodes at its corners
        drag(c.from, {c.from + QPointF(1, 0), c.from + QPointF(2, 0), c.from + QPointF(4, 0)});
        EXPECT_EQ(c.result(), c.expected) << int(c.tool);
    }
    // The pen's mirrored handle is pulled out from the node at the press point too.
    EXPECT_EQ(canvas.state().penNodes.constLast().inHandle, QPointF(596, 600));
}

TEST_F(CanvasGestureTest, ShiftKeepsOneAxisAndSnapsOnlyAlongIt)
{
    struct Case {
        QPointF by;
        QPointF moved;
    };
    for (const Case &c : {Case{{10, 10}, {0, 10}}, {{11, 10}, {11, 0}}, {{-30, 29}, {-30, 0}}}) {
        setLayers({rect("A", {300, 300}, {100, 100}), rect("B", {450, 900}, {100, 100})});
        press({300, 300}, shiftModifier);
        moveTo(QPointF(300, 300) + c.by, shiftModifier);
        EXPECT_EQ(positionOf("A"), QPointF(300, 300) + c.moved) << c.by.x() << "," << c.by.y();
        if (c.moved.x() == 0) {
            EXPECT_FALSE(canvas.state().guideX);
        }
        release(QPointF(300, 300) + c.by, shiftModifier);
    }
}

TEST_F(CanvasGestureTest, SnapsWithinSixViewPointsAndShowsTheGuide)
{
    // A's left edge at 250; B's left edge is the line 400. 145 right leaves A 5 points short.
    press({300, 300});
    moveTo({445, 300});
    EXPECT_EQ(positionOf("A"), QPointF(450, 300));
    EXPECT_EQ(canvas.state().guideX, 400);
    EXPECT_EQ(canvas.state().measure, QStringLiteral("X 400  Y 250"));
    moveTo({443, 300});  // 7 points short: free
    EXPECT_EQ(positionOf("A"), QPointF(443, 300));
    EXPECT_FALSE(canvas.state().guideX);
    release({443, 300});

    // At zoom 2, six view points are three units.
    canvas.setView(ViewTransform{2, QPointF(0, 0)});
    press({443, 300});
    moveTo({445, 300});  // left edge 395: 5 units short, 10 view points
    EXPECT_EQ(positionOf("A"), QPointF(445, 300));
    moveTo({448, 300});
    EXPECT_EQ(positionOf("A"), QPointF(450, 300));
    release({448, 300});

    model.setSnapping(false);
    drag({450, 300}, {{446, 300}});
    EXPECT_EQ(positionOf("A"), QPointF(446, 300));
}

TEST_F(CanvasGestureTest, AltDragMovesCopiesOnceInOneStep)
{
    drag({300, 300}, {{310, 300}, {320, 300}, {330, 300}}, altModifier);
    EXPECT_EQ(topNames(), (QStringList{"A", "A copy", "B"}));
    EXPECT_EQ(positionOf("A"), QPointF(300, 300));
    EXPECT_EQ(positionOf("A copy"), QPointF(330, 300));
    EXPECT_EQ(steps(), 1);
    model.undo();
    EXPECT_EQ(topNames(), (QStringList{"A", "B"}));
    EXPECT_EQ(positionOf("A"), QPointF(300, 300));

    // Alt pressed in the middle of a move: the original goes back and the copy follows,
    // once, whatever Alt does afterwards.
    press({300, 300});
    moveTo({320, 300});
    moveTo({330, 300}, altModifier);
    moveTo({340, 300});
    moveTo({350, 300}, altModifier);
    release({350, 300});
    EXPECT_EQ(topNames(), (QStringList{"A", "A copy", "B"}));
    EXPECT_EQ(positionOf("A"), QPointF(300, 300));
    EXPECT_EQ(positionOf("A copy"), QPointF(350, 300));
    EXPECT_EQ(steps(), 1);
}

TEST_F(CanvasGestureTest, EscapePutsBackTheDocumentAndSelection)
{
    click({450, 900});
    press({300, 300}, altModifier);
    moveTo({340, 300}, altModifier);
    ASSERT_EQ(topNames().size(), 3);
    EXPECT_TRUE(key(Qt::Key_Escape));
    moveTo({400, 300}, altModifier);  // the rest of the press is ignored
    release({400, 300}, altModifier);
    EXPECT_EQ(topNames(), (QStringList{"A", "B"}));
    EXPECT_EQ(positionOf("A"), QPointF(300, 300));
    EXPECT_EQ(model.selection(), QSet<QUuid>{idOf("B")});
    EXPECT_EQ(steps(), 0);
    EXPECT_FALSE(model.canRedo());
}

TEST_F(CanvasGestureTest, ResizeAndRotateByTheFrame)
{
    click({300, 300});
    // Bottom-right handle from (350, 350) to twice the size; the top-left stays.
    drag({350, 350}, {{400, 380}, {450, 450}});
    EXPECT_EQ(named("A")->shape->size().base, QSizeF(200, 200));
    EXPECT_EQ(positionOf("A"), QPointF(350, 350));
    EXPECT_EQ(steps(), 1);

    // Shift turns by steps of 15 degrees: 22 degrees becomes 15.
    const QPointF c = positionOf("A");
    const QPointF start = c + QPointF(110, -110) ;  // outside the top-right corner (450, 250)
    const double a0 = std::atan2(start.y() - c.y(), start.x() - c.x());
    const double a = a0 + qDegreesToRadians(22.0);
    const QPointF end = c + std::hypot(110, 110) * QPointF(std::cos(a), std::sin(a));
    ASSERT_EQ(canvas.hitHandle(canvas.view().toView(start)), rotationZone);
    press(start, shiftModifier);
    moveTo(end, shiftModifier);
    EXPECT_EQ(canvas.state().measure, QStringLiteral("15.0\u00b0"));
    release(end, shiftModifier);
    EXPECT_NEAR(named("A")->transform.rotation->base, 15, 1e-9);
    EXPECT_EQ(steps(), 2);
}

TEST_F(CanvasGestureTest, MarqueeSelectsTouchedLayersAndShiftAdds)
{
    drag({100, 100}, {{260, 260}});  // touches A's corner only
    EXPECT_EQ(model.selection(), QSet<QUuid>{idOf("A")});
    drag({380, 830}, {{420, 860}}, shiftModifier);
    EXPECT_EQ(model.selection(), (QSet<QUuid>{idOf("A"), idOf("B")}));
    EXPECT_EQ(model.primaryID(), idOf("B"));
    click({700, 700});  // empty: clears
    EXPECT_TRUE(model.selection().isEmpty());
    EXPECT_EQ(steps(), 0);
}

TEST_F(CanvasGestureTest, ZoomToolClicksAndBoxes)
{
    model.setTool(Tool::zoom);
    click({100, 100});
    EXPECT_DOUBLE_EQ(canvas.view().zoom, 2);
    EXPECT_EQ(canvas.view().toView(QPointF(100, 100)), QPointF(100, 100));  // about the click
    click({100, 100}, altModifier);
    EXPECT_DOUBLE_EQ(canvas.view().zoom, 1);
    // A box 5 units wide at zoom 1 is a click; a wide one, even 1 unit tall, is fitted.
    drag({100, 100}, {{105, 140}});
    EXPECT_DOUBLE_EQ(canvas.view().zoom, 2);
    canvas.setView(ViewTransform{1, QPointF(0, 0)});
    drag({200, 300}, {{800, 301}});
    EXPECT_DOUBLE_EQ(canvas.view().zoom, 1200.0 / 600 * 0.9);
    EXPECT_EQ(canvas.view().toView(QPointF(500, 300.5)), QPointF(600, 750));
    EXPECT_DOUBLE_EQ(model.zoom(), canvas.view().zoom);
}

TEST_F(CanvasGestureTest, HandAndSpacePan)
{
    model.setTool(Tool::hand);
    drag({100, 100}, {{130, 90}});
    EXPECT_EQ(canvas.view().origin, QPointF(30, -10));
    EXPECT_EQ(canvas.cursor(), CanvasCursor::openHand);
    model.setTool(Tool::rectangle);
    key(Qt::Key_Space, QStringLiteral(" "));
    EXPECT_EQ(canvas.cursor(), CanvasCursor::openHand);
    drag({100, 100}, {{90, 100}});
    EXPECT_EQ(canvas.view().origin, QPointF(20, -10));
    EXPECT_TRUE(model.document().layers().size() == 2);  // no rectangle was drawn
    keyUp(Qt::Key_Space);
    EXPECT_EQ(canvas.cursor(), CanvasCursor::crosshair);
    // Any button but the left and right pans too.
    canvas.otherPress(QPointF(0, 0));
    canvas.move(canvas.pointer(QPointF(5, 5)));
    canvas.otherRelease();
    EXPECT_EQ(canvas.view().origin, QPointF(25, -5));
}

TEST_F(CanvasGestureTest, ToolsThatActAtThePressTakeNoStepWhenDragged)
{
    // Text: the layer's creation is a step of its own; dragging after the press adds none.
    model.setTool(Tool::text);
    drag({600, 600}, {{650, 640}});
    EXPECT_EQ(steps(), 1);
    canvas.endTextEditing();  // blank: the layer and its step go away
    EXPECT_EQ(steps(), 0);
    EXPECT_EQ(topNames(), (QStringList{"A", "B"}));

    model.setTool(Tool::eyedropper);
    drag({300, 300}, {{330, 330}});
    EXPECT_EQ(steps(), 0);
}

}  // namespace
}  // namespace quorl::test
