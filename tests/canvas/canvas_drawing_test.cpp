// Drawing new layers on the canvas: shapes and lines, the pen, the pencil, and editing anchors
// and handles with the direct-selection tool.

#include "canvas_test_support.h"

namespace quorl::test {
namespace {

constexpr Qt::KeyboardModifiers none{};
constexpr Qt::KeyboardModifiers shift = Qt::ShiftModifier;
constexpr Qt::KeyboardModifiers alt = Qt::AltModifier;

class CanvasDrawingTest : public CanvasFixture {
protected:
    // The frame of the one layer a test drew.
    QRectF drawnFrame() const
    {
        const Layer l = model.document().layers().constLast();
        const QSizeF size = l->shape->size().base;
        const QPointF c = l->transform.position.base;
        return QRectF(c - QPointF(size.width() / 2, size.height() / 2), size);
    }
    QList<PathNode> drawnNodes() const { return model.document().layers().constLast()->shape->subpaths.constFirst().nodes; }
};

TEST_F(CanvasDrawingTest, ShapesFromClicksAndDrags)
{
    struct Case {
        Tool tool;
        QPointF from, to;
        Qt::KeyboardModifiers held, atRelease;
        ShapeType type;
        QRectF frame;
    };
    const Case cases[] = {
        // A click: a square of 0.2 of the shorter side, its corner at the click.
        {Tool::rectangle, {300, 400}, {300, 400}, none, none, ShapeType::rectangle, {300, 400, 216, 216}},
        // One side of 2 or more is enough; below that on both, the default square.
        {Tool::ellipse, {300, 400}, {301, 430}, none, none, ShapeType::ellipse, {300, 400, 1, 30}},
        {Tool::ellipse, {300, 400}, {301.5, 401.5}, none, none, ShapeType::ellipse, {300, 400, 216, 216}},
        {Tool::rectangle, {300, 400}, {340, 420}, shift, shift, ShapeType::rectangle, {300, 400, 40, 40}},
        {Tool::rectangle, {300, 400}, {340, 420}, shift | alt, shift | alt, ShapeType::rectangle, {260, 360, 80, 80}},
        // Shift let go before the button: the unconstrained rectangle.
        {Tool::rectangle, {300, 400}, {340, 420}, shift, none, ShapeType::rectangle, {300, 400, 40, 20}},
        // Stars are always square; Alt centres them.
        {Tool::star, {300, 400}, {340, 420}, none, none, ShapeType::star, {300, 400, 40, 40}},
        {Tool::star, {300, 400}, {340, 420}, alt, alt, ShapeType::star, {260, 360, 80, 80}},
    };
    for (const Case &c : cases) {
        setLayers({});
        model.checkpoint();  // a step to compare against
        const qsizetype before = steps();
        model.setTool(c.tool);
        press(c.from, c.held);
        if (c.to != c.from)
            moveTo(c.to, c.held);
        EXPECT_EQ(steps(), before);  // nothing before the release
        release(c.to, c.atRelease);
        ASSERT_EQ(model.document().layers().size(), 1);
        EXPECT_EQ(model.document().layers()[0]->shape->type, c.type);
        EXPECT_EQ(drawnFrame(), c.frame) << int(c.tool) << " to " << c.to.x() << "," << c.to.y();
        EXPECT_EQ(steps(), before + 1);
        EXPECT_EQ(model.selection(), QSet<QUuid>{model.document().layers()[0]->id});
    }
}

TEST_F(CanvasDrawingTest, LinesSnapToFortyFiveDegreesAndNeedALength)
{
    model.setTool(Tool::line);
    press({100, 200}, shift);
    moveTo({200, 205}, shift);
    EXPECT_EQ(canvas.state().measure, QStringLiteral("100 pt"));
    release({200, 205}, shift);
    ASSERT_EQ(topNames(), QStringList{"Line 1"});
    const QList<PathNode> nodes = drawnNodes();
    ASSERT_EQ(nodes.size(), 2);
    const QTransform world = model.document().worldTransform(idOf("Line 1"), designTime);
    EXPECT_NEAR(world.map(nodes[1].point).x(), 100 + std::hypot(100, 5), 1e-9);
    EXPECT_NEAR(world.map(nodes[1].point).y(), 200, 1e-9);
    const Layer line = named("Line 1");
    EXPECT_EQ(line->shape->fillType, PaintType::none);
    EXPECT_TRUE(line->shape->strokeEnabled);

    click({400, 400});
    drag({400, 400}, {{400.5, 400.5}});
    EXPECT_EQ(topNames(), QStringList{"Line 1"});
}

TEST_F(CanvasDrawingTest, SnappingPlacesTheStartAndShowsGuidesOnlyWhenOn)
{
    model.setTool(Tool::rectangle);
    press({543, 300});  // 3 from the document's middle line
    EXPECT_EQ(canvas.state().guideX, 540);
    moveTo({640, 400});
    release({640, 400});
    EXPECT_EQ(drawnFrame().left(), 540);
    model.setSnapping(false);
    press({543, 300});
    EXPECT_FALSE(canvas.state().guideX);
    moveTo({638, 402});
    EXPECT_FALSE(canvas.state().guideX);
    release({638, 402});
    EXPECT_EQ(drawnFrame(), QRectF(543, 300, 95, 102));
}

TEST_F(CanvasDrawingTest, PenClosesOnTheFirstNodeOrEndsOpen)
{
    model.setTool(Tool::pen);
    for (QPointF p : {QPointF(200, 200), QPointF(300, 200), QPointF(300, 300)})
        click(p);
    EXPECT_EQ(steps(), 0);  // placing nodes is view state only
    click({204, 203});       // within 7 view points of the first node
    ASSERT_EQ(topNames(), QStringList{"Path 1"});
    const Layer closed = named("Path 1");
    EXPECT_TRUE(closed->shape->subpaths[0].closed);
    EXPECT_EQ(closed->shape->subpaths[0].nodes.size(), 3);
    EXPECT_EQ(closed->shape->fillType, PaintType::solid);
    EXPECT_EQ(steps(), 1);
    EXPECT_TRUE(canvas.state().penNodes.isEmpty());

    // Return ends an open path: stroked in the fill colour when there is no stroke colour.
    for (QPointF p : {QPointF(200, 500), QPointF(300, 500), QPointF(300, 600)})
        click(p);
    key(Qt::Key_Return);
    const Layer open = named("Path 2");
    EXPECT_FALSE(open->shape->subpaths[0].closed);
    EXPECT_EQ(open->shape->fillType, PaintType::none);
    EXPECT_TRUE(open->shape->strokeEnabled);
    EXPECT_EQ(open->shape->stroke.base, *model.fillColor());

    // A click and a double click elsewhere: two nodes.
    click({600, 200});
    press({700, 250});
    release({700, 250});
    press({700, 250}, none, 2);
    release({700, 250});
    EXPECT_EQ(named("Path 3")->shape->subpaths[0].nodes.size(), 2);

    // One node and Escape: nothing, and the first click cleared the selection.
    click({800, 800});
    EXPECT_TRUE(model.selection().isEmpty());
    key(Qt::Key_Escape);
    EXPECT_EQ(model.document().layers().size(), 3);
    EXPECT_TRUE(canvas.state().penNodes.isEmpty());
}

TEST_F(CanvasDrawingTest, PenDragsPullMirroredHandlesAndShiftKeepsAngles)
{
    model.setTool(Tool::pen);
    drag({250, 250}, {{265, 250}, {280, 250}});
    ASSERT_EQ(canvas.state().penNodes.size(), 1);
    EXPECT_EQ(canvas.state().penNodes[0].outHandle, QPointF(280, 250));
    EXPECT_EQ(canvas.state().penNodes[0].inHandle, QPointF(220, 250));
    click({350, 260}, shift);
    const QPointF second = canvas.state().penNodes[1].point;
    EXPECT_NEAR(second.x(), 250 + std::hypot(100, 10), 1e-9);
    EXPECT_NEAR(second.y(), 250, 1e-9);
}

TEST_F(CanvasDrawingTest, PenEditsTheSelectedPathBeforeStartingANewOne)
{
    setLayers({pathLayer("P", {{0, 0}, {200, 0}, {200, 200}}, false, QPointF(100, 100))});
    select({"P"});
    model.setTool(Tool::pen);
    click({200, 103});  // 3 view points under the first segment
    EXPECT_EQ(named("P")->shape->subpaths[0].nodes.size(), 4);
    EXPECT_EQ(model.selectedAnchors(), (QSet<AnchorRef>{AnchorRef{0, 1}}));
    EXPECT_EQ(steps(), 1);
    EXPECT_TRUE(canvas.state().penNodes.isEmpty());
    click({300, 300});  // the last anchor goes
    EXPECT_EQ(named("P")->shape->subpaths[0].nodes.size(), 3);
    EXPECT_EQ(steps(), 2);
    model.undo();
    model.undo();
    EXPECT_EQ(named("P")->shape->subpaths[0].nodes.size(), 3);
    EXPECT_EQ(named("P")->shape->subpaths[0].nodes[1].point, QPointF(200, 0));
}

TEST_F(CanvasDrawingTest, FinishingKeysAndTheToolTheyLeave)
{
    model.setTool(Tool::pen);
    click({200, 200});
    click({300, 200});
    key(Qt::Key_P, "p");  // the pen's own key keeps the nodes
    EXPECT_EQ(canvas.state().penNodes.size(), 2);
    model.setTool(Tool::select);  // from the tool column: the nodes stay pending
    key(Qt::Key_Return);
    EXPECT_EQ(topNames(), QStringList{"Path 1"});
    EXPECT_EQ(model.tool(), Tool::pen);

    click({200, 400});
    model.setTool(Tool::select);
    key(Qt::Key_Return);  // one node: discarded, the tool stays
    EXPECT_EQ(model.document().layers().size(), 1);
    EXPECT_EQ(model.tool(), Tool::select);

    model.setTool(Tool::pen);
    click({200, 600});
    click({300, 600});
    key(Qt::Key_V, "v");  // another tool's key commits the open path first
    EXPECT_EQ(model.document().layers().size(), 2);
    EXPECT_EQ(model.tool(), Tool::select);
}

TEST_F(CanvasDrawingTest, PencilSimplifiesClosesAndNeedsThreePoints)
{
    model.setTool(Tool::pencil);
    // A square loop whose ends stay 10 view points apart closes at zoom 1.
    drag({200, 200}, {{300, 201}, {400, 200}, {401, 300}, {400, 400}, {300, 401}, {200, 400}, {199, 300}, {200, 210}});
    ASSERT_EQ(topNames(), QStringList{"Pencil 1"});
    const Layer loop = named("Pencil 1");
    EXPECT_TRUE(loop->shape->subpaths[0].closed);
    EXPECT_TRUE(loop->shape->strokeEnabled);
    EXPECT_EQ(loop->shape->fillType, PaintType::solid);
    EXPECT_LT(loop->shape->subpaths[0].nodes.size(), 9);  // thinned
    EXPECT_EQ(steps(), 1);

    // At zoom 0.5 a gap of 20 units is 10 view points: closed too.
    canvas.setView(ViewTransform{0.5, QPointF(0, 0)});
    drag({600, 200}, {{700, 200}, {800, 200}, {800, 300}, {800, 400}, {700, 400}, {600, 400}, {600, 300}, {600, 220}});
    EXPECT_TRUE(named("Pencil 2")->shape->subpaths[0].closed);

    // An open stroke is a line, not filled.
    drag({100, 800}, {{200, 850}, {300, 800}, {400, 850}});
    EXPECT_FALSE(named("Pencil 3")->shape->subpaths[0].closed);
    EXPECT_EQ(named("Pencil 3")->shape->fillType, PaintType::none);

    drag({100, 1000}, {{200, 1000}});  // two events: nothing
    EXPECT_EQ(model.document().layers().size(), 3);
}

TEST_F(CanvasDrawingTest, DirectToolMovesTheOutlineOfAShapeInOneStep)
{
    setLayers({rect("R", {300, 300}, {100, 100})});
    model.setTool(Tool::direct);
    click({300, 300});
    // A click on the body makes the rectangle a path, a step of its own, and selects every node.
    ASSERT_EQ(named("R")->shape->type, ShapeType::path);
    EXPECT_EQ(model.selectedAnchors().size(), 4);
    EXPECT_EQ(steps(), 1);
    drag({300, 300}, {{320, 300}, {330, 310}});
    const Layer moved = named("R");
    EXPECT_EQ(moved->shape->type, ShapeType::path);
    EXPECT_EQ(moved->transform.position.base, QPointF(300, 300));
    EXPECT_EQ(moved->shape->subpaths[0].nodes[0].point, QPointF(-20, -40));
    EXPECT_EQ(steps(), 2);
    model.undo();
    EXPECT_EQ(named("R")->shape->subpaths[0].nodes[0].point, QPointF(-50, -50));
    model.undo();
    EXPECT_EQ(named("R")->shape->type, ShapeType::rectangle);
}

TEST_F(CanvasDrawingTest, DirectPressOnAShapesNodeMakesItAPathFirst)
{
    for (const ShapeType type : {ShapeType::rectangle, ShapeType::ellipse, ShapeType::star, ShapeType::polygon}) {
        const QString name = QString::number(int(type));
        Layer l = rect(name, {300, 300}, {100, 100});
        l->shape->type = type;
        setLayers({l});
        select({name});
        model.setTool(Tool::direct);
        const QList<PathNode> outline = editableSubpaths(*l->shape, designTime).constFirst().nodes;
        const QPointF node = outline[1].point + QPointF(300, 300);
        const qsizetype before = steps();

        // The press converts, in a step of its own: Escape in the drag puts back the path.
        press(node);
        moveTo(node + QPointF(30, 0));
        key(Qt::Key_Escape);
        release(node + QPointF(30, 0));
        ASSERT_EQ(named(name)->shape->type, ShapeType::path) << name.toStdString();
        EXPECT_EQ(named(name)->shape->subpaths[0].nodes, outline);
        EXPECT_EQ(steps(), before + 1);
        model.undo();
        EXPECT_EQ(named(name)->shape->type, type);

        // A plain click selects the node of the new path, so Backspace deletes it.
        click(node);
        ASSERT_EQ(named(name)->shape->type, ShapeType::path);
        EXPECT_EQ(model.selectedAnchors(), (QSet<AnchorRef>{AnchorRef{0, 1}}));
        key(Qt::Key_Backspace);
        EXPECT_EQ(named(name)->shape->subpaths[0].nodes.size(), outline.size() - 1);
        model.undo();
        model.undo();
        EXPECT_EQ(named(name)->shape->type, type);
    }
}

TEST_F(CanvasDrawingTest, DirectRubberBandAfterAClickOnAShapeSelectsItsAnchors)
{
    setLayers({rect("R", {300, 300}, {100, 100})});
    model.setTool(Tool::direct);
    click({300, 300});
    ASSERT_EQ(named("R")->shape->type, ShapeType::path);
    drag({230, 230}, {{260, 260}});
    EXPECT_EQ(model.selection(), QSet<QUuid>{idOf("R")});
    ASSERT_EQ(model.selectedAnchors().size(), 1);
    EXPECT_EQ(named("R")->shape->subpaths[0].nodes[model.selectedAnchors().begin()->node].point, QPointF(-50, -50));
}

TEST_F(CanvasDrawingTest, DirectToolNodesAndHandles)
{
    Layer p = pathLayer("P", {{0, 0}, {100, 0}, {200, 0}}, false, QPointF(100, 100));
    p->shape->subpaths[0].nodes[1].inHandle = QPointF(80, -20);
    p->shape->subpaths[0].nodes[1].outHandle = QPointF(120, 20);
    setLayers({p});
    select({"P"});
    model.setTool(Tool::direct);
    model.setSelectedAnchors({AnchorRef{0, 0}, AnchorRef{0, 2}});
    // Shift on a selected node takes it out and still drags the others.
    drag({100, 100}, {{100, 110}}, shift);
    EXPECT_EQ(model.selectedAnchors(), (QSet<AnchorRef>{AnchorRef{0, 2}}));
    EXPECT_EQ(named("P")->shape->subpaths[0].nodes[2].point, QPointF(200, 10));
    EXPECT_EQ(named("P")->shape->subpaths[0].nodes[0].point, QPointF(0, 0));

    // Dragging the in-handle mirrors the out-handle through the node.
    click({200, 100});
    drag({180, 80}, {{170, 90}});
    PathNode n = named("P")->shape->subpaths[0].nodes[1];
    EXPECT_EQ(n.inHandle, QPointF(70, -10));
    EXPECT_EQ(n.outHandle, QPointF(130, 10));
    // Alt on a handle of a smooth node moves that handle alone.
    drag({230, 110}, {{240, 140}}, alt);
    n = named("P")->shape->subpaths[0].nodes[1];
    EXPECT_EQ(n.outHandle, QPointF(140, 40));
    EXPECT_EQ(n.inHandle, QPointF(70, -10));
    // Alt on a corner node pulls out two symmetric handles.
    click({100, 100});
    drag({100, 100}, {{120, 100}}, alt);
    n = named("P")->shape->subpaths[0].nodes[0];
    EXPECT_EQ(n.outHandle, QPointF(20, 0));
    EXPECT_EQ(n.inHandle, QPointF(-20, 0));
}

TEST_F(CanvasDrawingTest, DirectToolMarqueeSelectsAnchorsAndFollowsRotation)
{
    Layer p = pathLayer("P", {{0, 0}, {100, 0}, {200, 0}}, false, QPointF(100, 100));
    setLayers({p});
    select({"P"});
    model.setTool(Tool::direct);
    drag({90, 90}, {{150, 110}});
    EXPECT_EQ(model.selectedAnchors(), (QSet<AnchorRef>{AnchorRef{0, 0}}));
    drag({250, 90}, {{310, 110}}, shift);
    EXPECT_EQ(model.selectedAnchors(), (QSet<AnchorRef>{AnchorRef{0, 0}, AnchorRef{0, 2}}));
    drag({500, 500}, {{520, 520}});  // replaces, even with nothing
    EXPECT_TRUE(model.selectedAnchors().isEmpty());
    EXPECT_EQ(model.selection(), QSet<QUuid>{idOf("P")});

    // Turned a quarter: a node dragged 10 to the right on the artboard goes 10 to the right.
    model.updateLayer(idOf("P"), std::nullopt, false, [](Layer &l) { l->transform.rotation.edit().base = 90; });
    const QPointF node = model.document().worldTransform(idOf("P"), designTime).map(QPointF(100, 0));
    click(node);
    drag(node, {{node.x() + 10, node.y()}});
    const QPointF after = model.document().worldTransform(idOf("P"), designTime).map(named("P")->shape->subpaths[0].nodes[1].point);
    EXPECT_NEAR(after.x(), node.x() + 10, 1e-9);
    EXPECT_NEAR(after.y(), node.y(), 1e-9);
}

}  // namespace
}  // namespace quorl::test
