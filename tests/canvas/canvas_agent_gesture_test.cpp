// A gesture on the canvas while an agent edits the document through its tools: the layer the
// person grabbed follows the pointer in whatever group it now belongs to, what joined or changed
// under the gesture is changed only by the steps after that, the agent's edit stays unless it set
// what the gesture drives, and the history holds the agent's steps and the gesture's as steps of
// their own, none from the middle of the gesture. The window shows what a full render shows.

#include "canvas_window_fixture.h"

#include "agent/agent_tools.h"
#include "canvas/canvas_view.h"
#include "editor/files/document_io.h"

#include <QCoroTask>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>
#include <QTemporaryDir>

#include <cmath>

namespace quorl::test {
namespace {

QJsonArray ids(std::initializer_list<QUuid> list)
{
    QJsonArray out;
    for (const QUuid &id : list)
        out.append(id.toString(QUuid::WithoutBraces).toUpper());
    return out;
}

QString text(const QUuid &id) { return id.toString(QUuid::WithoutBraces).toUpper(); }

QPointF originOf(const QTransform &m) { return {m.dx(), m.dy()}; }

double angleOf(const QTransform &m) { return std::atan2(m.m12(), m.m11()) * 180 / M_PI; }

class CanvasAgentGesture : public CanvasWindowFixture {
protected:
    CanvasAgentGesture()
    {
        AgentTools::setModel(&model);
        model.setSnapping(false);
    }
    ~CanvasAgentGesture() override { AgentTools::setModel(nullptr); }

    // A new document's history and nothing selected, the view as the fixture shows it.
    void fresh()
    {
        model.resetState();
        QCoreApplication::processEvents();  // the fit a reset asks for
        view.controller()->setView(ViewTransform{1, QPointF(30, 30)});
        setLayers({});
    }

    // An agent's tool call, heard as it starts and ends; its result.
    QJsonValue tool(const QString &name, const QJsonObject &args)
    {
        QJsonObject result;
        agent([&] { result = QCoro::waitFor(AgentTools::call(name, args)); });
        const QJsonArray content = result.value(QStringLiteral("content")).toArray();
        const QString body = content.isEmpty() ? QString() : content.first().toObject().value(QStringLiteral("text")).toString();
        EXPECT_FALSE(result.value(QStringLiteral("isError")).toBool()) << name.toStdString() << ": " << body.toStdString();
        return QJsonDocument::fromJson(body.toUtf8()).object().value(QStringLiteral("id"));
    }
    // A square of that side with its top left corner at a point.
    void square(const QString &name, QPointF topLeft, double side, RGBA fill = RGBA(0.2, 0.4, 0.8, 1))
    {
        model.mutateDocument([&](QuorlDocument &d) {
            d.layers().append(coloured(rect(name, topLeft + QPointF(side, side) / 2, {side, side}), fill));
        });
    }
    QTransform world(const QString &name) const { return model.document().worldTransform(idOf(name), model.currentTime()); }
    QRectF box(const QString &name) const
    {
        return model.document().worldBounds(idOf(name), model.currentTime(), false).value_or(QRectF());
    }
    // A drag from a point by an offset in that many steps, `during` running after each step
    // (with its number, from 1), modifiers held throughout; Shift only once the press has been
    // made (at the press it would take the layer out of the selection).
    void drag(QPointF from, QPointF by, int steps, const std::function<void(int)> &during = {},
              Qt::KeyboardModifiers mods = Qt::NoModifier, bool release = true)
    {
        QTest::mousePress(&view, Qt::LeftButton, mods & ~Qt::ShiftModifier, at(from));
        for (int step = 1; step <= steps; ++step) {
            const QPoint p = at(from + by * step / double(steps));
            QMouseEvent move(QEvent::MouseMove, p, view.mapToGlobal(p), Qt::NoButton, Qt::LeftButton, mods);
            QApplication::sendEvent(&view, &move);
            if (during)
                during(step);
        }
        if (release)
            QTest::mouseRelease(&view, Qt::LeftButton, mods, at(from + by));
    }
    // The frame handle of the selection at a corner or edge (0 top left, clockwise), in artboard
    // coordinates.
    QPointF handle(int index) const
    {
        const std::optional<SelectionFrame> f = model.selectionFrame();
        EXPECT_TRUE(f);
        return f ? f->transform.map(frameHandle(f->rect, index)) : QPointF();
    }
    // What a document holds of the layer, in every step of the history.
    QList<QuorlDocument> history() const { return model.undoStack() + model.redoStack(); }
    // The history as the line of documents undo and redo walk, each unlike the one beside it.
    void expectEveryStepChanges(const std::string &what) const
    {
        QList<QuorlDocument> line = model.undoStack();
        line.append(model.document());
        for (auto redo = model.redoStack().crbegin(); redo != model.redoStack().crend(); ++redo)
            line.append(*redo);
        for (qsizetype i = 1; i < line.size(); ++i)
            EXPECT_FALSE(line[i - 1] == line[i]) << what << ": step " << i << " of " << line.size() - 1 << " changes nothing";
    }
    // The filled path P of these nodes at a place, dragged with the direct selection from a
    // point on the artboard (as the press finds it) by (30, 20) in 12 steps, the agent's
    // update_layer of P with `change` after the 5th; `anchors` selected before the press.
    void dragPath(const QList<QPointF> &nodes, QPointF place, const std::function<QPointF()> &from, const QJsonObject &change,
                  const QSet<AnchorRef> &anchors = {})
    {
        fresh();
        Layer p = pathLayer(QStringLiteral("P"), nodes, true, place);
        p->shape->fill = RGBA(0.2, 0.2, 0.7, 1);
        setLayers({p});
        model.setTool(Tool::direct);
        select({"P"});
        model.setSelectedAnchors(anchors);
        quiet();
        drag(from(), {30, 20}, 12, [&](int step) {
            if (step != 5)
                return;
            QJsonObject args = change;
            args.insert(QStringLiteral("id"), text(idOf("P")));
            tool(QStringLiteral("update_layer"), args);
        });
        quiet();
    }
    // The agent's move, scale and turn of a layer, as update_layer takes them.
    struct LayerChange {
        const char *what;
        QJsonObject change;
    };
    static QList<LayerChange> movedScaledTurned()
    {
        return {
            {"moved", {{"move_by", QJsonArray{0, 60}}}},
            {"scaled", {{"scale", 2}}},
            {"turned", {{"rotation", 45}}},
        };
    }
    // A rectangle made by an agent, one step.
    void agentsSquare(const QString &name, QPointF topLeft, double side)
    {
        tool(QStringLiteral("add_shape"), {{"type", "rectangle"}, {"x", topLeft.x()}, {"y", topLeft.y()}, {"width", side},
                                           {"height", side}, {"name", name}});
    }
};

// A layer grouped, ungrouped, moved into or out of a group while it is dragged lands where the drag
// alone puts it on the artboard; a turn or a scale of its group meanwhile carries its place, and
// the drag goes on over that as if pressed there: each case runs once without the agent (the
// control: the drag alone, or the group's change and then the drag) and once with it, and the
// layer's place (and size, for a resize) must agree with the control's.
TEST_F(CanvasAgentGesture, ALayerWhoseParentChangesDuringItsDragFollowsThePointer)
{
    enum class Drag { move, shiftMove, resize, turn };
    struct Case {
        const char *what;
        Drag drag;
        bool inGroup;  // R starts upright in the group H at (150, 160), turned or not
        double groupTurn;
        std::function<void()> agent;
        // Then the agent's edit of R's group as it is then, which carries R with it.
        std::function<void()> carry = {};
    };
    const auto regroup = [this] { tool(QStringLiteral("group_layers"), {{"ids", ids({idOf("R"), idOf("S")})}}); };
    const auto turnParent = [this] {
        tool(QStringLiteral("update_layer"), {{"id", text(*model.document().parentID(idOf("R")))}, {"rotation", 30}});
    };
    const auto intoG = [this] {
        tool(QStringLiteral("move_layers"), {{"ids", ids({idOf("R")})}, {"parent_id", text(idOf("G"))}});
    };
    const auto ungroup = [this] { tool(QStringLiteral("ungroup"), {{"ids", ids({idOf("H")})}}); };
    const auto outOfH = [this] {
        tool(QStringLiteral("move_layers"), {{"ids", ids({idOf("R")})}, {"parent_id", QJsonValue::Null}});
    };
    const auto scaleH = [this] { tool(QStringLiteral("update_layer"), {{"id", text(idOf("H"))}, {"scale", 2}}); };
    const auto nothing = [] {};
    const QList<Case> cases{
        {"grouped during a move", Drag::move, false, 0, regroup},
        {"grouped and the group turned during a move", Drag::move, false, 0, regroup, turnParent},
        {"moved into a group during a move", Drag::move, false, 0, intoG},
        {"grouped during a resize", Drag::resize, false, 0, regroup},
        {"moved into a group during a resize", Drag::resize, false, 0, intoG},
        {"ungrouped during a move", Drag::move, true, 0, ungroup},
        {"ungrouped during a Shift-move", Drag::shiftMove, true, 0, ungroup},
        {"ungrouped during a resize", Drag::resize, true, 0, ungroup},
        {"ungrouped during a turn", Drag::turn, true, 0, ungroup},
        {"a turned group ungrouped during a turn", Drag::turn, true, 20, ungroup},
        {"taken out of its group during a move", Drag::move, true, 0, outOfH},
        {"taken out of its group during a resize", Drag::resize, true, 0, outOfH},
        {"its group turned during a move", Drag::move, true, 0, nothing, turnParent},
        {"its group scaled during a move", Drag::move, true, 0, nothing, scaleH},
        {"its group scaled during a resize", Drag::resize, true, 0, nothing, scaleH},
    };
    const auto lay = [&](const Case &c) {
        fresh();
        square(QStringLiteral("S"), {240, 180}, 50, RGBA(0.8, 0.3, 0.2, 1));
        Layer g = group(QStringLiteral("G"), {coloured(rect(QStringLiteral("Inside"), {0, 0}, {30, 30}), RGBA(0.3, 0.7, 0.3, 1))},
                        QPointF(300, 80));
        Layer r = coloured(rect(QStringLiteral("R"), {85, 95}, {50, 50}), RGBA(0.2, 0.4, 0.8, 1));
        model.mutateDocument([&](QuorlDocument &d) {
            d.layers().append(g);
            if (c.inGroup) {
                const QTransform into = QTransform().rotate(c.groupTurn) * QTransform::fromTranslate(150, 160);
                r->transform.position.base = into.inverted().map(r->transform.position.base);
                r->transform.rotation = -c.groupTurn;
                Layer h = group(QStringLiteral("H"), {r}, QPointF(150, 160));
                h->transform.rotation = c.groupTurn;
                d.layers().append(h);
            } else {
                d.layers().append(r);
            }
        });
        select({"R"});
        quiet();
    };
    // Where R ends, as (origin, angle, width, height on the artboard).
    struct Place {
        QPointF origin;
        double angle;
        QSizeF size;
    };
    // How the agent's edit of R's group moved what lies in it, on the artboard.
    QTransform carried;
    // `changeFirst`: the agent's edits before the press, the drag then pressed on what they left
    // (a resize let go where the drag over them is).
    const auto run = [&](const Case &c, bool withAgent, bool changeFirst = false) -> Place {
        lay(c);
        const QPointF corner = handle(4);
        if (changeFirst) {
            c.agent();
            c.carry();
            quiet();
        }
        const QPointF centre = originOf(world(QStringLiteral("R")));
        const auto during = [&](int step) {
            if (withAgent && step == 6) {
                c.agent();
                if (c.carry) {
                    const QTransform before = model.document().parentTransform(idOf("R"), model.currentTime());
                    c.carry();
                    carried = before.inverted() * model.document().parentTransform(idOf("R"), model.currentTime());
                }
                quiet();
                expectShowsFullRender(std::string(c.what) + ", after the agent's edit");
            }
        };
        // A layer inside a group is taken by itself with Ctrl.
        const Qt::KeyboardModifiers leaf = c.inGroup ? Qt::ControlModifier : Qt::NoModifier;
        switch (c.drag) {
        case Drag::move: drag(centre, {50, 30}, 14, during, leaf); break;
        case Drag::shiftMove: drag(centre, {50, 12}, 14, during, leaf | Qt::ShiftModifier); break;
        case Drag::resize: drag(handle(4), corner + QPointF(40, 30) - handle(4), 14, during); break;
        case Drag::turn: drag(handle(4) + QPointF(8, 8), {-60, 40}, 14, during); break;
        }
        quiet();
        expectShowsFullRender(std::string(c.what) + (withAgent ? ", let go" : ", the control, let go"));
        const QTransform w = world(QStringLiteral("R"));
        const std::optional<QRectF> local = model.document().layer(idOf("R")).value_or(Layer()).localBounds(model.currentTime());
        const QRectF size = mapBounds(QTransform::fromScale(std::hypot(w.m11(), w.m12()), std::hypot(w.m21(), w.m22())),
                                      local.value_or(QRectF()));
        return Place{originOf(w), angleOf(w), size.size()};
    };
    for (const Case &c : cases) {
        // A change of R's group as it is then carries R's place at the press, and the drag goes on
        // over that as if pressed there: its travel on the artboard, its corner under the pointer.
        const Place control = run(c, false, bool(c.carry));
        carried = QTransform();
        const Place place = run(c, true);
        if (c.carry)
            carried = QTransform();
        const QPointF origin = carried.map(control.origin);
        const double k = std::hypot(carried.m11(), carried.m12());
        EXPECT_NEAR(place.origin.x(), origin.x(), 0.01) << c.what;
        EXPECT_NEAR(place.origin.y(), origin.y(), 0.01) << c.what;
        EXPECT_NEAR(place.size.width(), control.size.width() * k, 0.01) << c.what;
        EXPECT_NEAR(place.size.height(), control.size.height() * k, 0.01) << c.what;
        EXPECT_NEAR(place.angle, control.angle + angleOf(carried), 0.01) << c.what;
    }
}

// A layer that joins a group while the group is resized, or a part of it that changes kind, is
// resized only by the steps after that; an outlined shape keeps its outline.
TEST_F(CanvasAgentGesture, WhatJoinsOrChangesUnderAResizeIsResizedOnlyByTheStepsAfter)
{
    struct Case {
        const char *what;
        std::function<QString()> agent;  // the layer that joined or changed
        bool wholeResize;  // that layer takes the whole resize (an outline of what is resized)
        const char *resized = "G";
    };
    const QList<Case> cases{
        {"moved into the group", [this] {
             tool(QStringLiteral("move_layers"), {{"ids", ids({idOf("X")})}, {"parent_id", text(idOf("G"))}});
             return QStringLiteral("X");
         }, false},
        {"added into the group as the active container", [this] {
             tool(QStringLiteral("update_layer"), {{"id", text(idOf("G"))}, {"container", true}});
             tool(QStringLiteral("set_active_layer"), {{"id", text(idOf("G"))}});
             tool(QStringLiteral("add_shape"), {{"type", "rectangle"}, {"x", 40}, {"y", 230}, {"width", 30}, {"height", 30},
                                                  {"name", "Added"}});
             return QStringLiteral("Added");
         }, false},
        {"a child duplicated", [this] {
             tool(QStringLiteral("duplicate_layers"), {{"ids", ids({idOf("Oval")})}});
             tool(QStringLiteral("update_layer"), {{"id", text(model.selectedLayer().value_or(Layer())->id)}, {"name", "Copy"}});
             return QStringLiteral("Copy");
         }, false},
        {"a child outlined", [this] {
             tool(QStringLiteral("create_outlines"), {{"ids", ids({idOf("Box")})}});
             return QStringLiteral("Box");
         }, true},
        {"the resized shape outlined", [this] {
             tool(QStringLiteral("create_outlines"), {{"ids", ids({idOf("X")})}});
             return QStringLiteral("X");
         }, true, "X"},
    };
    for (const Case &c : cases) {
        fresh();
        model.mutateDocument([&](QuorlDocument &d) {
            Layer oval = coloured(rect(QStringLiteral("Oval"), {40, 0}, {40, 40}), RGBA(0.9, 0.5, 0.1, 1));
            oval->shape->type = ShapeType::ellipse;
            d.layers() = {group(QStringLiteral("G"), {coloured(rect(QStringLiteral("Box"), {-20, 0}, {40, 40}), RGBA(0.2, 0.6, 0.3, 1)), oval},
                                QPointF(100, 100)),
                          coloured(rect(QStringLiteral("X"), {60, 240}, {30, 30}), RGBA(0.1, 0.1, 0.6, 1))};
        });
        select({c.resized});
        quiet();
        QString part;
        QRectF joined;
        double widthThen = 0;
        drag(handle(4), {60, 40}, 14, [&](int step) {
            if (step != 4)
                return;
            widthThen = box(c.resized).width();
            part = c.agent();
            joined = box(part);
            quiet();
            expectShowsFullRender(std::string(c.what) + ", after the agent's edit");
        });
        quiet();
        expectShowsFullRender(std::string(c.what) + ", let go");
        const QRectF after = box(part);
        // The part takes at most the change of the group's size since it joined.
        const double since = box(c.resized).width() / widthThen;
        EXPECT_GT(after.width(), 1) << c.what << ": it vanished";
        EXPECT_LE(after.width(), joined.width() * since + 0.5) << c.what;
        EXPECT_GE(after.width(), joined.width() - 0.5) << c.what;
        if (c.wholeResize) {
            EXPECT_EQ(named(part)->shape->type, ShapeType::path) << c.what;
            EXPECT_NEAR(after.width(), joined.width() * since, 0.5) << c.what;
        }
        if (part == c.resized) {
            // The whole drag: 30 × 30 pulled by (60, 40) at its lower right corner.
            EXPECT_NEAR(after.width(), 90, 0.5) << c.what;
            EXPECT_NEAR(after.height(), 70, 0.5) << c.what;
        }
    }
}

// A pull of nodes drives the nodes selected at the press, whatever the agent selects or does to
// the tree meanwhile.
TEST_F(CanvasAgentGesture, ANodeDragGoesOnWhenTheSelectionOrTheTreeChanges)
{
    struct Case {
        const char *what;
        bool inGroup;
        std::function<void()> agent;
    };
    const QList<Case> cases{
        {"another layer selected", false, [this] { tool(QStringLiteral("select"), {{"ids", ids({idOf("Other")})}}); }},
        {"its group ungrouped", true, [this] { tool(QStringLiteral("ungroup"), {{"ids", ids({idOf("H")})}}); }},
        {"moved into a group", false, [this] {
             tool(QStringLiteral("move_layers"), {{"ids", ids({idOf("P")})}, {"parent_id", text(idOf("Other"))}});
         }},
    };
    for (const Case &c : cases) {
        fresh();
        Layer p = pathLayer(QStringLiteral("P"), {{0, 0}, {80, 0}, {40, 60}}, true, QPointF(100, 100));
        p->shape->fill = RGBA(0.2, 0.2, 0.7, 1);
        Layer other = group(QStringLiteral("Other"), {coloured(rect(QStringLiteral("Dot"), {0, 0}, {20, 20}), RGBA(1, 0, 0, 1))},
                            QPointF(300, 200));
        model.mutateDocument([&](QuorlDocument &d) {
            if (c.inGroup) {
                p->transform.position.base -= QPointF(50, 40);
                d.layers() = {other, group(QStringLiteral("H"), {p}, QPointF(50, 40))};
            } else {
                d.layers() = {other, p};
            }
        });
        model.setTool(Tool::direct);
        select({"P"});
        quiet();
        const QTransform before = world(QStringLiteral("P"));
        const QPointF node = before.map(QPointF(80, 0));
        drag(node, {30, 20}, 12, [&](int step) {
            if (step == 5)
                c.agent();
        });
        quiet();
        expectShowsFullRender(std::string(c.what) + ", let go");
        const Layer after = named(QStringLiteral("P"));
        ASSERT_TRUE(after->shape) << c.what;
        const QTransform now = world(QStringLiteral("P"));
        const QList<PathNode> &nodes = after->shape->subpaths.value(0).nodes;
        ASSERT_EQ(nodes.size(), 3) << c.what;
        EXPECT_NEAR(now.map(nodes[1].point).x(), node.x() + 30, 0.01) << c.what;
        EXPECT_NEAR(now.map(nodes[1].point).y(), node.y() + 20, 0.01) << c.what;
        EXPECT_NEAR(now.map(nodes[0].point).x(), before.map(QPointF(0, 0)).x(), 0.01) << c.what << ": the other nodes stay";
        model.setTool(Tool::select);
    }
}

// An agent's undo during a drag undoes the step before it; the drag goes on and becomes a step of
// its own, and neither undo nor redo ever gives a document from its middle. (Typing in place holds
// its own step from where it began: AnAgentsUndoWhileTypingInPlaceTakesBackTheTyping.)
TEST_F(CanvasAgentGesture, AnAgentsUndoDuringAGestureUndoesTheStepBeforeIt)
{
    enum class Gesture { move, edgeResize, nodeDrag };
    struct Case {
        const char *what;
        Gesture gesture;
    };
    const QList<Case> cases{{"a move", Gesture::move}, {"an edge resize", Gesture::edgeResize}, {"a node drag", Gesture::nodeDrag}};
    for (const Case &c : cases) {
        fresh();
        if (c.gesture == Gesture::nodeDrag)
            model.mutateDocument([&](QuorlDocument &d) { d.layers() = {pathLayer(QStringLiteral("R"), {{0, 0}, {60, 0}, {30, 50}}, true, QPointF(100, 100))}; });
        else
            square(QStringLiteral("R"), {100, 100}, 60);
        // The step before the gesture: the agent makes X.
        tool(QStringLiteral("add_shape"), {{"type", "rectangle"}, {"x", 300}, {"y", 200}, {"width", 40}, {"height", 40}, {"name", "X"}});
        select({"R"});
        quiet();
        const Layer start = named(QStringLiteral("R"));
        const auto undoAt = [&](int step) {
            if (step == 6) {
                tool(QStringLiteral("undo"), {});
                EXPECT_FALSE(has(QStringLiteral("X"))) << c.what << ": the undo takes away the step before the gesture";
                EXPECT_TRUE(has(QStringLiteral("R"))) << c.what;
            }
        };
        switch (c.gesture) {
        case Gesture::move: drag(box(QStringLiteral("R")).center(), {50, 30}, 14, undoAt); break;
        case Gesture::edgeResize: drag(handle(3), {40, 0}, 14, undoAt); break;
        case Gesture::nodeDrag:
            model.setTool(Tool::direct);
            drag(world(QStringLiteral("R")).map(QPointF(60, 0)), {30, 20}, 14, undoAt);
            model.setTool(Tool::select);
            break;
        }
        quiet();
        expectShowsFullRender(std::string(c.what) + ", let go");
        const Layer end = named(QStringLiteral("R"));
        EXPECT_NE(end, start) << c.what << ": the gesture did its part";
        EXPECT_FALSE(has(QStringLiteral("X"))) << c.what;
        for (const QuorlDocument &d : history()) {
            const std::optional<Layer> r = d.layer(idOf("R"));
            ASSERT_TRUE(r) << c.what;
            EXPECT_TRUE(*r == start || *r == end) << c.what << ": a document from the middle of the gesture";
        }
        tool(QStringLiteral("undo"), {});
        EXPECT_EQ(named(QStringLiteral("R")), start) << c.what << ": the first undo takes back the gesture alone";
        EXPECT_FALSE(has(QStringLiteral("X"))) << c.what;
        tool(QStringLiteral("redo"), {});
        EXPECT_EQ(named(QStringLiteral("R")), end) << c.what;
    }
}

// Every agent's edit during a gesture is a step that holds the document without the gesture; the
// gesture's own step comes after it.
TEST_F(CanvasAgentGesture, AnAgentsStepDuringAGestureHoldsTheDocumentWithoutIt)
{
    square(QStringLiteral("R"), {100, 100}, 60);
    select({"R"});
    quiet();
    const QPointF start = originOf(world(QStringLiteral("R")));
    drag(start, {50, 30}, 14, [&](int step) {
        if (step == 6)
            tool(QStringLiteral("update_layer"), {{"id", text(idOf("R"))}, {"rotation", 30}});
    });
    quiet();
    expectShowsFullRender("let go");
    EXPECT_NEAR(originOf(world(QStringLiteral("R"))).x(), start.x() + 50, 0.01);
    EXPECT_NEAR(angleOf(world(QStringLiteral("R"))), 30, 0.01);
    model.undo();
    EXPECT_NEAR(originOf(world(QStringLiteral("R"))).x(), start.x(), 0.01) << "the gesture, undone alone";
    EXPECT_NEAR(angleOf(world(QStringLiteral("R"))), 30, 0.01) << "keeps the agent's turn";
    model.undo();
    EXPECT_NEAR(originOf(world(QStringLiteral("R"))).x(), start.x(), 0.01) << "and the turn undone is at the start too";
    EXPECT_NEAR(angleOf(world(QStringLiteral("R"))), 0, 0.01);
}

// Opening the document's own file during a drag replaces the document: the drag ends there and
// changes nothing of what was opened.
TEST_F(CanvasAgentGesture, OpeningTheDocumentDuringADragEndsTheDrag)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    square(QStringLiteral("R"), {100, 100}, 60);
    const QString path = dir.filePath(QStringLiteral("file.quorl"));
    tool(QStringLiteral("save_document"), {{"path", path}});
    select({"R"});
    quiet();
    const QPointF start = originOf(world(QStringLiteral("R")));
    drag(start, {50, 30}, 14, [&](int step) {
        if (step == 6)
            tool(QStringLiteral("open_document"), {{"path", path}});
    });
    quiet();
    expectShowsFullRender("let go");
    EXPECT_NEAR(originOf(world(QStringLiteral("R"))).x(), start.x(), 0.01) << "as the file holds it";
    EXPECT_NEAR(originOf(world(QStringLiteral("R"))).y(), start.y(), 0.01);
    EXPECT_FALSE(model.canUndo()) << "a document just opened has no history";
    EXPECT_FALSE(model.isDirty());
}

// Escape puts back what the gesture drove, and the agent's edit made during it stays.
TEST_F(CanvasAgentGesture, EscapeAfterAnAgentsEditPutsBackOnlyWhatTheGestureDrove)
{
    square(QStringLiteral("R"), {100, 100}, 60);
    select({"R"});
    quiet();
    const QPointF start = originOf(world(QStringLiteral("R")));
    drag(start, {100, 60}, 10, [&](int step) {
        if (step == 5)
            tool(QStringLiteral("update_layer"), {{"id", text(idOf("R"))}, {"fill", "#FF0000"}});
    }, Qt::NoModifier, false);
    QTest::keyClick(&view, Qt::Key_Escape);
    QTest::mouseRelease(&view, Qt::LeftButton, {}, at(start + QPointF(100, 60)));
    quiet();
    expectShowsFullRender("after Escape");
    EXPECT_NEAR(originOf(world(QStringLiteral("R"))).x(), start.x(), 1e-9);
    EXPECT_NEAR(originOf(world(QStringLiteral("R"))).y(), start.y(), 1e-9);
    EXPECT_EQ(named(QStringLiteral("R"))->shape->fill.base, RGBA(1, 0, 0, 1)) << "the agent's fill stays";
    ASSERT_EQ(steps(), 1);
    model.undo();
    EXPECT_NEAR(originOf(world(QStringLiteral("R"))).x(), start.x(), 1e-9) << "and its step holds the start";
    EXPECT_NE(named(QStringLiteral("R"))->shape->fill.base, RGBA(1, 0, 0, 1));
}

// The agent's change of a text layer's text while it is typed into: the keys go on into the agent's
// text, its aligned edge staying where the agent's change put it.
TEST_F(CanvasAgentGesture, TypingInPlaceKeepsTheTextsEdgeWhenAnAgentSetsTheText)
{
    // The agent's text alone, centred on the text's place: the keys then go on at its edge.
    lay();
    tool(QStringLiteral("update_layer"), {{"id", text(idOf("Words"))}, {"text", "A much longer line"}});
    quiet();
    const double left = box(QStringLiteral("Words")).left();
    lay();
    quiet();
    openTextEditor();
    QTest::keyClicks(view.textEditor(), QStringLiteral("ab"));
    tool(QStringLiteral("update_layer"), {{"id", text(idOf("Words"))}, {"text", "A much longer line"}});
    QTest::keyClicks(view.textEditor(), QStringLiteral("cd"));
    quiet();
    expectShowsFullRender("typed after the agent's text");
    EXPECT_NEAR(box(QStringLiteral("Words")).left(), left, 0.5);
    view.controller()->endTextEditing();
    EXPECT_NEAR(box(QStringLiteral("Words")).left(), left, 0.5);
}

// A save during a drag writes the document as its history holds it, without the drag's values
// half-way; once the drag ends (Escape or the release), the document is marked unedited only
// when it is what the file holds, and closing asks exactly then.
TEST_F(CanvasAgentGesture, ASaveDuringADragLeavesTheEditedMarkTruthful)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("doc.quorl"));
    struct Case {
        const char *what;
        bool editedAtThePress;
        bool escape;
    };
    const QList<Case> cases{
        {"saved at the press, Escape", false, true},
        {"saved at the press, let go", false, false},
        {"edited at the press, Escape", true, true},
        {"edited at the press, let go", true, false},
    };
    model.setUi(&ui);
    for (const Case &c : cases) {
        fresh();
        square(QStringLiteral("R"), {100, 100}, 60);
        square(QStringLiteral("K"), {300, 180}, 50);
        tool(QStringLiteral("save_document"), {{"path", path}});
        if (c.editedAtThePress)
            tool(QStringLiteral("update_layer"), {{"id", text(idOf("K"))}, {"fill", "#00FF00"}});
        select({"R"});
        quiet();
        const QPointF start = originOf(world(QStringLiteral("R")));
        drag(start, {100, 60}, 10, [&](int step) {
            if (step == 5)
                tool(QStringLiteral("save_document"), {{"path", path}});
            if (step == 8 && c.escape)
                QTest::keyClick(&view, Qt::Key_Escape);
        });
        quiet();
        expectShowsFullRender(c.what);
        const DocumentRead file = readDocumentFileNow(path);
        ASSERT_TRUE(file) << c.what;
        const QPointF held = originOf(file.document->worldTransform(idOf("R"), 0));
        EXPECT_NEAR(held.x(), start.x(), 1e-9) << c.what << ": the file holds what the history holds";
        EXPECT_NEAR(held.y(), start.y(), 1e-9) << c.what;
        const QPointF now = originOf(world(QStringLiteral("R")));
        const bool differs = std::hypot(now.x() - held.x(), now.y() - held.y()) > 1e-9;
        EXPECT_EQ(differs, !c.escape) << c.what;
        EXPECT_EQ(model.isDirty(), differs) << c.what << ": the edited mark";
        ui.saveQuestions.clear();
        ui.saveAnswer = SaveChoice::cancel;
        EXPECT_EQ(bool(QCoro::waitFor(model.confirmDiscardingChanges())), !differs) << c.what;
        EXPECT_EQ(ui.saveQuestions.size(), differs ? 1 : 0) << c.what << ": closing asks";
    }
    model.setUi(nullptr);
}

// An agent's save while a person types in place writes what the window shows, the typing so far
// included: it goes on after the save as a step of its own, and the edited mark says whether the
// document is what the file holds.
TEST_F(CanvasAgentGesture, AnAgentsSaveWhileTypingInPlaceWritesTheTypedText)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("doc.quorl"));
    lay();
    tool(QStringLiteral("save_document"), {{"path", path}});
    quiet();
    openTextEditor();  // all of its text selected: typing replaces it
    QTest::keyClicks(view.textEditor(), QStringLiteral("1b5"));
    tool(QStringLiteral("save_document"), {{"path", path}});
    const auto fileHolds = [&] {
        const DocumentRead file = readDocumentFileNow(path);
        const std::optional<Layer> words = file ? file.document->layer(idOf("Words")) : std::nullopt;
        return words && (*words)->text ? (*words)->text->string : QStringLiteral("<none>");
    };
    EXPECT_EQ(fileHolds(), QStringLiteral("1b5"));
    EXPECT_FALSE(model.isDirty());
    ASSERT_TRUE(view.textEditor()) << "the typing goes on";
    QTest::keyClicks(view.textEditor(), QStringLiteral("x"));
    EXPECT_EQ(named(QStringLiteral("Words"))->text->string, QStringLiteral("1b5x"));
    EXPECT_TRUE(model.isDirty());
    EXPECT_EQ(fileHolds(), QStringLiteral("1b5"));
    quiet();
    expectShowsFullRender("typed on after the save");
    view.controller()->endTextEditing();
    model.undo();
    EXPECT_EQ(named(QStringLiteral("Words"))->text->string, QStringLiteral("1b5"));
    model.undo();
    EXPECT_EQ(named(QStringLiteral("Words"))->text->string, QStringLiteral("Caret here"));
}

// A modal window during a drag (the question a close asks, an alert) takes the pointer and the
// keys, so the canvas hears no release: the drag ends there, keeping what it did as its own step,
// its label goes, and nothing is written after that, not even over what undo gives back.
TEST_F(CanvasAgentGesture, AModalWindowDuringADragEndsTheDrag)
{
    struct Case {
        const char *what;
        std::function<void()> modal;
    };
    const QList<Case> cases{
        {"closing asks to save, Cancel", [this] {
             ui.saveAnswer = SaveChoice::cancel;
             model.setUi(&ui);
             EXPECT_FALSE(QCoro::waitFor(model.confirmDiscardingChanges()));
             EXPECT_EQ(ui.saveQuestions.size(), 1);
             model.setUi(nullptr);
         }},
        {"an alert", [this] {
             QMessageBox box(QMessageBox::Warning, QStringLiteral("Quorl"), QStringLiteral("The file could not be read."),
                             QMessageBox::Ok, &view);
             box.setWindowModality(Qt::WindowModal);
             box.open();
             EXPECT_TRUE(QTest::qWaitFor([&] { return box.isVisible(); }, patience));
             box.accept();
         }},
    };
    for (const Case &c : cases) {
        fresh();
        square(QStringLiteral("R"), {100, 100}, 60);
        agentsSquare(QStringLiteral("S"), {220, 40}, 40);
        agentsSquare(QStringLiteral("K"), {300, 200}, 40);
        select({"R"});
        quiet();
        const QPointF start = originOf(world(QStringLiteral("R")));
        const qsizetype before = steps();
        QMouseEvent press(QEvent::MouseButtonPress, at(start), view.mapToGlobal(at(start)), Qt::LeftButton, Qt::LeftButton, {});
        QApplication::sendEvent(&view, &press);
        for (int step = 1; step <= 6; ++step)
            dragTo(start + QPointF(50, 30) * step / 6.0);
        const QPointF halfWay = originOf(world(QStringLiteral("R")));
        c.modal();
        // The release went to the modal window: the pointer comes back with no button held.
        const QPoint back = at(start + QPointF(80, 80));
        QMouseEvent hover(QEvent::MouseMove, back, view.mapToGlobal(back), Qt::NoButton, Qt::NoButton, {});
        QApplication::sendEvent(&view, &hover);
        EXPECT_EQ(view.controller()->gesture(), nullptr) << c.what;
        EXPECT_FALSE(view.controller()->state().measure) << c.what << ": its label";
        EXPECT_EQ(steps(), before + 1) << c.what << ": what it did is a step of its own";
        EXPECT_NEAR(originOf(world(QStringLiteral("R"))).x(), halfWay.x(), 1e-9) << c.what;
        tool(QStringLiteral("select"), {{"ids", QJsonArray()}});
        quiet();
        expectShowsFullRender(std::string(c.what) + ", deselected");
        tool(QStringLiteral("undo"), {});
        EXPECT_NEAR(originOf(world(QStringLiteral("R"))).x(), start.x(), 1e-9) << c.what << ": the drag undone";
        EXPECT_TRUE(has(QStringLiteral("K"))) << c.what;
        tool(QStringLiteral("undo"), {});
        EXPECT_FALSE(has(QStringLiteral("K"))) << c.what;
        EXPECT_NEAR(originOf(world(QStringLiteral("R"))).x(), start.x(), 1e-9) << c.what << ": nothing written over the undo";
        quiet();
        expectShowsFullRender(std::string(c.what) + ", undone");
    }
}

// Text typed in place whose layer goes (an agent's delete) or whose document goes (a new one):
// the editor closes with it, the keys come back to the canvas, nothing of it stays drawn, and the
// next press does what its tool does in the document as it is.
TEST_F(CanvasAgentGesture, TheTextEditorClosesWithItsLayerOrDocument)
{
    struct Case {
        const char *what;
        std::function<void()> agent;
        bool sameDocument;
    };
    const QList<Case> cases{
        {"its layer deleted", [this] { tool(QStringLiteral("delete_layers"), {{"ids", ids({idOf("T")})}}); }, true},
        {"a new document", [this] { tool(QStringLiteral("new_document"), {{"width", 400}, {"height", 300}}); }, false},
    };
    for (const Case &c : cases) {
        fresh();
        setLayers({textLayer(QStringLiteral("T"), {150, 80}, QStringLiteral("Hello"))});
        square(QStringLiteral("K"), {250, 170}, 50);
        quiet();
        model.setTool(Tool::text);
        QTest::mouseClick(&view, Qt::LeftButton, {}, at(box(QStringLiteral("T")).center()));
        ASSERT_TRUE(QTest::qWaitFor([&] { return view.textEditor() != nullptr; }, patience)) << c.what;
        QTest::keyClick(view.textEditor(), Qt::Key_End);  // the click selected the whole text
        QTest::keyClicks(view.textEditor(), QStringLiteral(" one"));
        ASSERT_EQ(named(QStringLiteral("T"))->text->string, QStringLiteral("Hello one")) << c.what;
        c.agent();
        quiet();
        EXPECT_EQ(view.textEditor(), nullptr) << c.what << ": the editor closed";
        EXPECT_FALSE(view.controller()->state().editingTextID) << c.what;
        QWidget *keys = view.focusWidget() ? view.focusWidget() : &view;
        EXPECT_EQ(keys, &view) << c.what << ": the keys go to the canvas";
        QTest::keyClick(keys, 'v');
        EXPECT_EQ(model.tool(), Tool::select) << c.what;
        quiet();
        expectShowsFullRender(std::string(c.what) + ", after the agent's edit");
        if (c.sameDocument) {
            const QPointF k = box(QStringLiteral("K")).center();
            drag(k, {40, 20}, 6);
            quiet();
            EXPECT_NEAR(box(QStringLiteral("K")).center().x(), k.x() + 40, 0.01) << c.what << ": K moves";
            EXPECT_EQ(model.document().layers().size(), 1) << c.what << ": and nothing is made";
            tool(QStringLiteral("undo"), {});
            tool(QStringLiteral("undo"), {});
            EXPECT_EQ(named(QStringLiteral("T"))->text->string, QStringLiteral("Hello one")) << c.what << ": what was typed is a step";
            quiet();
            expectShowsFullRender(std::string(c.what) + ", its delete undone");
        } else {
            QTest::mouseClick(&view, Qt::LeftButton, {}, at({150, 80}));
            EXPECT_TRUE(model.document().layers().isEmpty()) << c.what << ": no empty text layer";
            quiet();
            expectShowsFullRender(std::string(c.what) + ", clicked");
        }
    }
}

// A path being drawn with the pen belongs to its document: a new document drops it, and Escape
// there adds nothing.
TEST_F(CanvasAgentGesture, APenPathGoesWithItsDocument)
{
    model.setTool(Tool::pen);
    for (const QPointF p : {QPointF(100, 100), QPointF(220, 110), QPointF(160, 220)})
        QTest::mouseClick(&view, Qt::LeftButton, {}, at(p));
    ASSERT_EQ(view.controller()->state().penNodes.size(), 3);
    tool(QStringLiteral("new_document"), {{"width", 400}, {"height", 300}});
    QTest::mouseMove(&view, at({300, 250}));
    quiet();
    EXPECT_TRUE(view.controller()->state().penNodes.isEmpty());
    expectShowsFullRender("the new document");
    QTest::keyClick(&view, Qt::Key_Escape);
    EXPECT_TRUE(model.document().layers().isEmpty()) << "no path made in the new document";
    EXPECT_FALSE(model.canUndo());
}

// Escape during an Alt-drag takes back the copies its press made, whether or not an agent stepped
// meanwhile: the agent's edit stays, the copies leave the document and its history, and every
// step left changes the document.
TEST_F(CanvasAgentGesture, EscapeTakesBackAnAltCopyAfterAnAgentsStep)
{
    for (const bool withAgent : {false, true}) {
        const std::string what = withAgent ? "with the agent's fill" : "alone";
        fresh();
        square(QStringLiteral("R"), {100, 100}, 60);
        square(QStringLiteral("K"), {300, 180}, 50);
        select({"R"});
        quiet();
        const QPointF start = box(QStringLiteral("R")).center();
        drag(start, {100, 60}, 10, [&](int step) {
            if (step == 5 && withAgent)
                tool(QStringLiteral("update_layer"), {{"id", text(idOf("K"))}, {"fill", "#FF0000"}});
            if (step == 8)
                QTest::keyClick(&view, Qt::Key_Escape);
        }, Qt::AltModifier);
        quiet();
        expectShowsFullRender(what + ", after Escape");
        EXPECT_EQ(topNames(), QStringList({QStringLiteral("R"), QStringLiteral("K")})) << what << ": no copy";
        EXPECT_NEAR(box(QStringLiteral("R")).center().x(), start.x(), 1e-9) << what;
        EXPECT_EQ(named(QStringLiteral("K"))->shape->fill.base == RGBA(1, 0, 0, 1), withAgent) << what << ": the agent's fill stays";
        EXPECT_EQ(model.selection(), QSet<QUuid>{idOf("R")}) << what;
        EXPECT_EQ(steps(), withAgent ? 1 : 0) << what;
        EXPECT_EQ(model.isDirty(), withAgent) << what;
        for (const QuorlDocument &d : history())
            EXPECT_EQ(d.layers().size(), 2) << what << ": a copy in the history";
        expectEveryStepChanges(what);
    }
}

// Arrow keys pressed while a move is held do what the drag then writes over: they leave no undo
// step that changes nothing, however many steps they would take.
TEST_F(CanvasAgentGesture, ArrowKeysDuringAHeldMoveLeaveNoStepThatChangesNothing)
{
    square(QStringLiteral("R"), {100, 100}, 60);
    agentsSquare(QStringLiteral("K"), {300, 200}, 40);
    select({"R"});
    quiet();
    const QPointF start = originOf(world(QStringLiteral("R")));
    drag(start, {50, 30}, 10, [&](int step) {
        if (step == 3) {
            QTest::keyClick(&view, Qt::Key_Right);
            QTest::keyClick(&view, Qt::Key_Right);
        }
        if (step == 6) {
            time.wall += 5;  // past the second that makes one step of a run of arrows
            QTest::keyClick(&view, Qt::Key_Down);
        }
    });
    quiet();
    expectShowsFullRender("let go");
    EXPECT_NEAR(originOf(world(QStringLiteral("R"))).x(), start.x() + 50, 1e-9);
    EXPECT_NEAR(originOf(world(QStringLiteral("R"))).y(), start.y() + 30, 1e-9);
    expectEveryStepChanges("arrows during a move");
    model.undo();
    EXPECT_NEAR(originOf(world(QStringLiteral("R"))).x(), start.x(), 1e-9) << "one undo takes the move back";
    EXPECT_TRUE(has(QStringLiteral("K")));
}

// A resize of a layer an agent scales meanwhile: the corner held still stays, the corner pulled
// stays under the pointer, and the agent's scale is kept, what lies inside the layer making up
// for it.
TEST_F(CanvasAgentGesture, AResizeKeepsItsCornersWhenAnAgentScalesTheLayer)
{
    struct Case {
        const char *what;
        std::function<Layer()> layer;  // R, 60 × 60 with its top left corner at (100, 100)
    };
    const QList<Case> cases{
        {"a rectangle", [] { return coloured(rect(QStringLiteral("R"), {130, 130}, {60, 60}), RGBA(0.2, 0.4, 0.8, 1)); }},
        {"a path", [] {
             Layer p = pathLayer(QStringLiteral("R"), {{-30, -30}, {30, -30}, {30, 30}, {-30, 30}}, true, QPointF(130, 130));
             p->shape->fill = RGBA(0.2, 0.4, 0.8, 1);
             return p;
         }},
        {"a group", [] {
             return group(QStringLiteral("R"), {coloured(rect(QStringLiteral("A"), {-15, -15}, {30, 30}), RGBA(0.9, 0.5, 0.1, 1)),
                                                coloured(rect(QStringLiteral("B"), {15, 15}, {30, 30}), RGBA(0.2, 0.6, 0.3, 1))},
                          QPointF(130, 130));
         }},
    };
    for (const Case &c : cases) {
        fresh();
        setLayers({c.layer()});
        select({"R"});
        quiet();
        const QRectF was = box(QStringLiteral("R"));
        ASSERT_NEAR(was.left(), 100, 1e-9) << c.what;
        drag(handle(4), {60, 40}, 10, [&](int step) {
            if (step == 5) {
                tool(QStringLiteral("update_layer"), {{"id", text(idOf("R"))}, {"scale", QJsonArray{0.5, 0.5}}});
                quiet();
                expectShowsFullRender(std::string(c.what) + ", after the agent's scale");
            }
        });
        quiet();
        expectShowsFullRender(std::string(c.what) + ", let go");
        const QRectF is = box(QStringLiteral("R"));
        // The agent's scale about R's place left its top left corner there.
        const QPointF held = was.center() - QPointF(was.width(), was.height()) / 4;
        EXPECT_NEAR(is.left(), held.x(), 0.01) << c.what << ": the corner held still where the agent's scale left it";
        EXPECT_NEAR(is.top(), held.y(), 0.01) << c.what;
        EXPECT_NEAR(is.right(), was.right() + 60, 0.01) << c.what << ": the corner under the pointer";
        EXPECT_NEAR(is.bottom(), was.bottom() + 40, 0.01) << c.what;
        EXPECT_EQ(named(QStringLiteral("R"))->transform.scale->base, QSizeF(0.5, 0.5)) << c.what << ": the agent's scale";
    }
}

// An agent's undo or redo during a drag is an edit like any other: the drag goes on over what it
// gave as if pressed there. A move, a body drag and a pull of nodes add the pointer's travel to the
// layer or the nodes as they came back; a resize keeps the corner held under the pointer and the
// opposite one where the layer lies; a turn turns about the centre of the layer as it lies. Before
// the press the agent changed P (moved it up, or moved one node), and undid that for a redo; each
// case is measured against the agent's call alone, and one undo after the release gives that.
TEST_F(CanvasAgentGesture, ADragGoesOnFromWhereTheAgentsUndoOrRedoLeavesItsLayer)
{
    enum class Drag { move, resize, node, twoNodes, body, turn };
    struct Case {
        const char *what;
        Drag drag;
        bool nodeMoved;  // the agent's step moves node 2 rather than the layer
    };
    const QList<Case> cases{{"a move", Drag::move, false},      {"a resize", Drag::resize, false}, {"a node pull", Drag::node, false},
                            {"two nodes", Drag::twoNodes, false}, {"a body drag", Drag::body, true}, {"a turn", Drag::turn, false}};
    const QList<QPointF> corners{{-50, -50}, {50, -50}, {50, 50}, {-50, 50}};
    const QPointF by(40, 30);
    const double turn = 30;
    for (const char *history : {"undo", "redo"})
        for (const Case &c : cases) {
            const std::string what = std::string(history) + ", " + c.what;
            // P, the agent's step changing it (taken back before the press, for a redo), P selected.
            const auto lay = [&] {
                fresh();
                setLayers({coloured(pathLayer(QStringLiteral("P"), corners, true, QPointF(200, 220)), RGBA(0.8, 0.2, 0.2, 1))});
                select({"P"});
                if (c.nodeMoved)
                    tool(QStringLiteral("update_layer"), {{"id", text(idOf("P"))}, {"d", "M -50 -50 L 50 -50 L 100 100 L -50 50 Z"}});
                else
                    tool(QStringLiteral("update_layer"), {{"id", text(idOf("P"))}, {"move_by", QJsonArray{0, -60}}});
                if (QLatin1String(history) == QLatin1String("redo"))
                    tool(QStringLiteral("undo"), {});
                const bool direct = c.drag == Drag::node || c.drag == Drag::twoNodes || c.drag == Drag::body;
                model.setTool(direct ? Tool::direct : Tool::select);
                if (c.drag == Drag::twoNodes)
                    model.setSelectedAnchors({AnchorRef{0, 1}, AnchorRef{0, 2}});
                quiet();
            };
            lay();
            tool(QString::fromLatin1(history), {});
            const Layer alone = named(QStringLiteral("P"));
            const QTransform aloneWorld = world(QStringLiteral("P"));
            const QRectF aloneBox = box(QStringLiteral("P"));
            const QList<PathNode> aloneNodes = alone->shape->subpaths.value(0).nodes;

            lay();
            const QTransform pressWorld = world(QStringLiteral("P"));
            const QList<PathNode> pressNodes = named(QStringLiteral("P"))->shape->subpaths.value(0).nodes;
            const QPointF from = c.drag == Drag::move || c.drag == Drag::body ? box(QStringLiteral("P")).center()
                : c.drag == Drag::resize                                       ? handle(4)
                : c.drag == Drag::turn                                         ? handle(2) + QPointF(8, -8)
                                                                               : pressWorld.map(pressNodes[2].point);
            double swept = 0;
            const auto during = [&](int step) {
                if (step == 5)
                    tool(QString::fromLatin1(history), {});
            };
            if (c.drag == Drag::turn) {
                // Round the centre of the box at the press, to `turn` degrees in 12 steps.
                const QPointF centre = box(QStringLiteral("P")).center();
                QTest::mousePress(&view, Qt::LeftButton, {}, at(from));
                QPoint last;
                for (int step = 1; step <= 12; ++step) {
                    const QTransform round = QTransform::fromTranslate(-centre.x(), -centre.y()) * QTransform().rotate(turn * step / 12)
                        * QTransform::fromTranslate(centre.x(), centre.y());
                    last = at(round.map(from));
                    QMouseEvent move(QEvent::MouseMove, last, view.mapToGlobal(last), Qt::NoButton, Qt::LeftButton, {});
                    QApplication::sendEvent(&view, &move);
                    during(step);
                }
                QTest::mouseRelease(&view, Qt::LeftButton, {}, last);
                // The angle the pointer swept about the centre, as the window's pixels place it.
                const auto angle = [&](QPoint p) {
                    const QPointF q = view.controller()->view().toArtboard(QPointF(p)) - centre;
                    return std::atan2(q.y(), q.x()) * 180 / M_PI;
                };
                swept = angle(last) - angle(at(from));
            } else {
                drag(from, by, 12, during);
            }
            quiet();
            expectShowsFullRender(what + ", let go");
            const QTransform now = world(QStringLiteral("P"));
            const QList<PathNode> nodes = named(QStringLiteral("P"))->shape->subpaths.value(0).nodes;
            ASSERT_EQ(nodes.size(), aloneNodes.size()) << what;
            const auto expectNodes = [&](const QSet<int> &pulled) {
                for (qsizetype i = 0; i < nodes.size(); ++i) {
                    const QPointF want = aloneWorld.map(aloneNodes[i].point) + (pulled.contains(int(i)) ? by : QPointF());
                    EXPECT_NEAR(now.map(nodes[i].point).x(), want.x(), 0.01) << what << ": node " << i;
                    EXPECT_NEAR(now.map(nodes[i].point).y(), want.y(), 0.01) << what << ": node " << i;
                }
            };
            switch (c.drag) {
            case Drag::move:
                EXPECT_NEAR(now.dx(), aloneWorld.dx() + by.x(), 0.01) << what << ": on from where the layer came back";
                EXPECT_NEAR(now.dy(), aloneWorld.dy() + by.y(), 0.01) << what;
                break;
            case Drag::resize: {
                const QRectF b = box(QStringLiteral("P"));
                EXPECT_NEAR(b.left(), aloneBox.left(), 0.01) << what << ": the corner held still where the layer came back";
                EXPECT_NEAR(b.top(), aloneBox.top(), 0.01) << what;
                EXPECT_NEAR(b.right(), from.x() + by.x(), 0.01) << what << ": the corner pulled under the pointer";
                EXPECT_NEAR(b.bottom(), from.y() + by.y(), 0.01) << what;
                break;
            }
            case Drag::node:
                expectNodes({2});
                break;
            case Drag::twoNodes:
                expectNodes({1, 2});
                break;
            case Drag::body:
                expectNodes({0, 1, 2, 3});
                break;
            case Drag::turn: {
                const QPointF centre = box(QStringLiteral("P")).center();
                EXPECT_NEAR(centre.x(), aloneBox.center().x(), 0.01) << what << ": turned about its centre as it came back";
                EXPECT_NEAR(centre.y(), aloneBox.center().y(), 0.01) << what;
                EXPECT_NEAR(angleOf(now), angleOf(aloneWorld) + swept, 0.01) << what;
                EXPECT_NEAR(swept, turn, 1) << what;
                break;
            }
            }
            expectEveryStepChanges(what);
            tool(QStringLiteral("undo"), {});
            const Layer undone = named(QStringLiteral("P"));
            EXPECT_TRUE(undone->transform == alone->transform && undone->shape == alone->shape)
                << what << ": one undo gives the layer as the history left it";
            model.setTool(Tool::select);
        }
}

// Text being typed in place ends on its artboard when an agent shows another, as the end of
// typing would: what was typed is its own step there, the keys typed next go to the canvas, and
// coming back and pressing Escape takes nothing back.
TEST_F(CanvasAgentGesture, TypingEndsOnItsArtboardWhenTheAgentShowsAnother)
{
    fresh();
    setLayers({textLayer(QStringLiteral("T"), {150, 80}, QStringLiteral("Hello"))});
    model.mutateDocument([](QuorlDocument &d) {
        Artboard b;
        b.name = QStringLiteral("B");
        b.layers = {rect(QStringLiteral("On B"), {100, 100}, {40, 40})};
        d.artboards.append(b);
    });
    quiet();
    model.setTool(Tool::text);
    QTest::mouseClick(&view, Qt::LeftButton, {}, at(box(QStringLiteral("T")).center()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.textEditor() != nullptr; }, patience));
    QTest::keyClick(view.textEditor(), Qt::Key_End);  // the click selected the whole text
    QTest::keyClicks(view.textEditor(), QStringLiteral(" one"));

    tool(QStringLiteral("select_artboard"), {{"artboard", "B"}});
    quiet();
    EXPECT_EQ(view.textEditor(), nullptr) << "no text editor over B";
    EXPECT_FALSE(view.controller()->state().editingTextID);
    QWidget *keys = view.focusWidget() ? view.focusWidget() : &view;
    QTest::keyClicks(keys, QStringLiteral(" two"));
    tool(QStringLiteral("select_artboard"), {{"artboard", "Artboard 1"}});
    QTest::keyClick(view.focusWidget() ? view.focusWidget() : &view, Qt::Key_Escape);
    quiet();

    EXPECT_EQ(named(QStringLiteral("T"))->text->string, QStringLiteral("Hello one"));
    expectEveryStepChanges("after the typing");
    tool(QStringLiteral("undo"), {});
    EXPECT_EQ(named(QStringLiteral("T"))->text->string, QStringLiteral("Hello")) << "the first undo takes back the typing";
    tool(QStringLiteral("redo"), {});
    EXPECT_EQ(named(QStringLiteral("T"))->text->string, QStringLiteral("Hello one"));
    quiet();
    expectShowsFullRender("the typing redone");
}

// Nodes pulled with the direct selection move by the pointer's travel in the layer's frame as it
// stands, whether the press held the outline's body (every node), one node, or one of two
// selected: a move, scale or turn an agent gives the layer meanwhile shows on them as on the
// nodes not pulled, and one undo takes back the pull alone.
TEST_F(CanvasAgentGesture, PulledNodesKeepTheAgentsMoveScaleOrTurnOfTheirLayer)
{
    const QList<QPointF> corners{{-40, -40}, {40, -40}, {40, 40}, {-40, 40}};
    struct Pull {
        const char *what;
        QSet<AnchorRef> selected;  // before the press
        std::optional<int> node;   // pressed; none: the body
        QSet<int> pulled;
    };
    const QList<Pull> pulls{
        {"the body", {}, std::nullopt, {0, 1, 2, 3}},
        {"one node", {}, 2, {2}},
        {"two nodes", {AnchorRef{0, 1}, AnchorRef{0, 2}}, 2, {1, 2}},
    };
    const QPointF by(30, 20);
    for (const Pull &pull : pulls)
        for (const LayerChange &c : movedScaledTurned()) {
            const std::string what = std::string(pull.what) + ", " + c.what;
            dragPath(corners, QPointF(150, 150), [&] { return pull.node ? world(QStringLiteral("P")).map(corners[*pull.node]) : QPointF(150, 150); },
                     c.change, pull.selected);
            expectShowsFullRender(what + ", let go");
            const Layer agents = named(QStringLiteral("P"));
            const QTransform now = world(QStringLiteral("P"));
            const QList<PathNode> nodes = agents->shape->subpaths.value(0).nodes;
            ASSERT_EQ(nodes.size(), corners.size()) << what;
            for (qsizetype i = 0; i < nodes.size(); ++i) {
                const QPointF want = now.map(corners[i]) + (pull.pulled.contains(int(i)) ? by : QPointF());
                EXPECT_NEAR(now.map(nodes[i].point).x(), want.x(), 0.01) << what << ": node " << i << " on the artboard";
                EXPECT_NEAR(now.map(nodes[i].point).y(), want.y(), 0.01) << what << ": node " << i;
            }
            expectEveryStepChanges(what);
            tool(QStringLiteral("undo"), {});
            const Layer undone = named(QStringLiteral("P"));
            EXPECT_TRUE(undone->transform == agents->transform) << what << ": the undo keeps the agent's change";
            QList<QPointF> points;
            for (const PathNode &n : undone->shape->subpaths.value(0).nodes)
                points << n.point;
            EXPECT_EQ(points, corners) << what << ": and takes back the pull";
            model.setTool(Tool::select);
        }
}

// What an agent reads or writes during a gesture (a layer's values, a render, an export, a save)
// is the document without the gesture, as the history holds it: the same as before the press.
TEST_F(CanvasAgentGesture, TheAgentReadsAndWritesTheDocumentWithoutTheGesture)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    fresh();
    square(QStringLiteral("R"), {100, 100}, 60, RGBA(0.9, 0.1, 0.1, 1));
    select({"R"});
    quiet();
    // The whole answer, and what a file written holds.
    const auto answer = [&](const QString &name, const QJsonObject &args) {
        QJsonObject result;
        agent([&] { result = QCoro::waitFor(AgentTools::call(name, args)); });
        EXPECT_FALSE(result.value(QStringLiteral("isError")).toBool()) << name.toStdString();
        return QJsonDocument(result).toJson();
    };
    const auto fileOf = [&](const QString &file) {
        QFile f(dir.filePath(file));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    struct Read {
        const char *what;
        std::function<QByteArray()> read;
    };
    const QList<Read> reads{
        {"get_layer", [&] { return answer(QStringLiteral("get_layer"), {{"id", text(idOf("R"))}}); }},
        {"get_document", [&] { return answer(QStringLiteral("get_document"), {}); }},
        {"render", [&] { return answer(QStringLiteral("render"), {{"max_size", 200}}); }},
        {"export", [&] {
             answer(QStringLiteral("export"), {{"path", dir.filePath(QStringLiteral("x.png"))}, {"scale", 1}});
             return fileOf(QStringLiteral("x.png"));
         }},
        {"save_document", [&] {
             answer(QStringLiteral("save_document"), {{"path", dir.filePath(QStringLiteral("x.quorl"))}});
             const DocumentRead file = readDocumentFileNow(dir.filePath(QStringLiteral("x.quorl")));
             const std::optional<Layer> r = file ? file.document->layer(idOf("R")) : std::nullopt;
             return r ? QJsonDocument(QJsonArray{(*r)->transform.position.base.x(), (*r)->transform.position.base.y()}).toJson()
                      : QByteArray();
         }},
    };
    QList<QByteArray> before, during;
    // The document is named after the file it was saved to from the first save on.
    answer(QStringLiteral("save_document"), {{"path", dir.filePath(QStringLiteral("x.quorl"))}});
    for (const Read &r : reads)
        before << r.read();
    drag(box(QStringLiteral("R")).center(), {50, 30}, 12, [&](int step) {
        if (step == 5)
            for (const Read &r : reads)
                during << r.read();
    });
    quiet();
    ASSERT_EQ(during.size(), reads.size());
    for (qsizetype i = 0; i < reads.size(); ++i) {
        EXPECT_FALSE(before[i].isEmpty()) << reads[i].what;
        EXPECT_TRUE(during[i] == before[i]) << reads[i].what << ": read during the drag as before the press";
    }
    EXPECT_NEAR(box(QStringLiteral("R")).left(), 100 + 50, 0.01) << "the drag went on to its end";
    expectShowsFullRender("let go");
}

// An agent's undo while text is typed in place takes back the typing, as a step of its own, and
// the layer stays, even when the step before it made that layer: a redo gives back what was
// typed, keys typed after the undo land in a state, and an edit after the undo and the redo keeps
// a state with the typing. An undo of several steps takes back the typing and the agent's steps
// before it, and the keys after it bring none of them back.
TEST_F(CanvasAgentGesture, AnAgentsUndoWhileTypingInPlaceTakesBackTheTyping)
{
    struct Case {
        const char *what;
        QStringList after;  // the agent's calls after the undo
        std::string shown;  // T right after them
        QList<std::string> states;  // T in every state of the history at the end, oldest first
        int undone = 1;             // the undo's steps: the agent's squares made after T before the press are one fewer
    };
    const QList<Case> cases{
        {"undo", {}, "Hello", {"<none>", "Hello", "Hello two"}},
        {"undo, redo", {QStringLiteral("redo")}, "Hello one", {"<none>", "Hello", "Hello one", "Hello one two"}},
        {"undo, redo, an edit", {QStringLiteral("redo"), QStringLiteral("update_layer")}, "Hello one",
         {"<none>", "Hello", "Hello one", "Hello one", "Hello one two"}},
        {"undo of 3 steps", {}, "Hello", {"<none>", "Hello", "Hello two"}, 3},
    };
    for (const Case &c : cases) {
        fresh();
        const QUuid words = QUuid::fromString(tool(QStringLiteral("add_text"), {{"text", "Hello"}, {"x", 100}, {"y", 100}}).toString());
        ASSERT_FALSE(words.isNull());
        for (int i = 1; i < c.undone; ++i)
            agentsSquare(QStringLiteral("A%1").arg(i), {400, 100.0 * i}, 40);
        quiet();
        const auto textIn = [&](const QuorlDocument &d) {
            const std::optional<Layer> l = d.layer(words);
            return l && (*l)->text ? (*l)->text->string.toStdString() : std::string("<none>");
        };
        model.setTool(Tool::text);
        QTest::mouseClick(&view, Qt::LeftButton, {}, at(model.document().worldBounds(words, model.currentTime(), false)->center()));
        ASSERT_TRUE(QTest::qWaitFor([&] { return view.textEditor() != nullptr; }, patience));
        QTest::keyClick(view.textEditor(), Qt::Key_End);  // the click selected the whole text
        QTest::keyClicks(view.textEditor(), QStringLiteral(" one"));

        tool(QStringLiteral("undo"), c.undone > 1 ? QJsonObject{{"steps", c.undone}} : QJsonObject{});
        EXPECT_EQ(textIn(model.document()), "Hello") << c.what << ": the undo takes back the typing, the layer stays";
        EXPECT_TRUE(model.canRedo()) << c.what;
        for (const QString &call : c.after)
            tool(call, call == u"update_layer" ? QJsonObject{{"id", text(words)}, {"font_size", 80}} : QJsonObject{});
        quiet();
        EXPECT_EQ(textIn(model.document()), c.shown) << c.what;
        ASSERT_TRUE(view.textEditor()) << c.what << ": the typing goes on";
        EXPECT_EQ(view.textEditor()->toPlainText().toStdString(), c.shown) << c.what << ": the window shows the text the document holds";
        QTest::keyClicks(view.textEditor(), QStringLiteral(" two"));
        QTest::keyClick(view.textEditor(), Qt::Key_Escape);
        quiet();

        EXPECT_EQ(textIn(model.document()), c.states.last()) << c.what << ": what is typed after lands in what the window shows";
        EXPECT_EQ(model.document().layers().size(), 1) << c.what << ": the agent's steps undone stay undone";
        if (c.after.contains(QStringLiteral("update_layer"))) {
            EXPECT_EQ(model.document().layer(words).value()->text->fontSize.value(model.currentTime()), 80) << c.what;
        }
        QList<std::string> states;
        for (const QuorlDocument &d : model.undoStack())
            states << textIn(d);
        states << textIn(model.document());
        EXPECT_EQ(states, c.states) << c.what;
        EXPECT_FALSE(model.canRedo()) << c.what;
        expectEveryStepChanges(c.what);
        expectShowsFullRender(std::string(c.what) + ", typed on");
        model.setTool(Tool::select);
    }
}

// Keys typed after an agent's undo go into the text the undo left, and an agent's redo while they
// are typed gives back what was typed before where it was, the keys going on after it: the text's
// edge stays where it was throughout, at the default size and a large one.
TEST_F(CanvasAgentGesture, TypingGoesOnIntoWhatTheAgentsUndoOrRedoLeaves)
{
    struct Case {
        const char *what;
        QJsonObject text;  // add_text's arguments
    };
    const QList<Case> cases{
        {"default size", {{"text", "Hello"}, {"x", 100}, {"y", 100}}},
        {"size 60", {{"text", "Hello"}, {"x", 200}, {"y", 300}, {"font_size", 60}}},
    };
    for (const Case &c : cases) {
        fresh();
        const QUuid words = QUuid::fromString(tool(QStringLiteral("add_text"), c.text).toString());
        ASSERT_FALSE(words.isNull());
        quiet();
        const auto textIn = [&](const QuorlDocument &d) {
            const std::optional<Layer> l = d.layer(words);
            return l && (*l)->text ? (*l)->text->string.toStdString() : std::string("<none>");
        };
        const auto left = [&] { return model.document().worldBounds(words, model.currentTime(), false)->left(); };
        const double edge = left();
        model.setTool(Tool::text);
        QTest::mouseClick(&view, Qt::LeftButton, {}, at(model.document().worldBounds(words, model.currentTime(), false)->center()));
        ASSERT_TRUE(QTest::qWaitFor([&] { return view.textEditor() != nullptr; }, patience)) << c.what;
        QTest::keyClick(view.textEditor(), Qt::Key_End);
        QTest::keyClicks(view.textEditor(), QStringLiteral(" one"));
        tool(QStringLiteral("undo"), {});
        quiet();
        ASSERT_TRUE(view.textEditor()) << c.what;
        EXPECT_EQ(view.textEditor()->toPlainText(), QStringLiteral("Hello")) << c.what << ": the window shows the text the undo left";
        QTest::keyClicks(view.textEditor(), QStringLiteral(" two"));
        EXPECT_EQ(textIn(model.document()), "Hello two") << c.what;
        EXPECT_NEAR(left(), edge, 0.01) << c.what << ": the text's edge stays after the undo";
        tool(QStringLiteral("redo"), {});
        quiet();
        EXPECT_EQ(textIn(model.document()), "Hello one two") << c.what << ": the redo gives back what was typed, the keys after it";
        ASSERT_TRUE(view.textEditor()) << c.what;
        EXPECT_EQ(view.textEditor()->toPlainText(), QStringLiteral("Hello one two")) << c.what;
        QTest::keyClicks(view.textEditor(), QStringLiteral(" three"));
        QTest::keyClick(view.textEditor(), Qt::Key_Escape);
        quiet();
        EXPECT_EQ(textIn(model.document()), "Hello one two three") << c.what;
        EXPECT_NEAR(left(), edge, 0.01) << c.what << ": the text's edge stays";
        QList<std::string> states;
        for (const QuorlDocument &d : model.undoStack())
            states << textIn(d);
        states << textIn(model.document());
        EXPECT_EQ(states, (QList<std::string>{"<none>", "Hello", "Hello one", "Hello one two three"})) << c.what;
        expectEveryStepChanges(c.what);
        expectShowsFullRender(std::string(c.what) + ", typed on");
        model.setTool(Tool::select);
    }
}

// An Alt-copy's copy is its gesture's: the agent's undo and redo during the drag step through the
// history outside it (K's making, its fill), the copy ends where the person lets go, no state of
// the history holds it before that, and the person's undo after the release takes it back.
TEST_F(CanvasAgentGesture, AnAltCopyGoesOnThroughTheAgentsUndoAndRedo)
{
    struct Case {
        const char *what;
        QList<std::pair<int, QString>> calls;  // after that step: fill (K's fill), undo or redo
        bool kFilled;                          // at the end
    };
    const QList<Case> cases{
        {"fill, undo", {{4, "fill"}, {6, "undo"}}, false},
        {"fill, undo twice, redo", {{4, "fill"}, {10, "undo"}, {10, "undo"}, {10, "redo"}}, false},
        {"undo, redo", {{6, "undo"}, {6, "redo"}}, false},
        {"fill", {{4, "fill"}}, true},
    };
    const QPointF by(60, 40);
    for (const Case &c : cases) {
        fresh();
        square(QStringLiteral("R"), {100, 100}, 80, RGBA(0.85, 0.2, 0.2, 1));
        agentsSquare(QStringLiteral("K"), {300, 300}, 30);
        select({"R"});
        model.setTool(Tool::select);
        quiet();
        const QRectF r = box(QStringLiteral("R"));
        const qsizetype before = model.undoStack().size();
        drag(r.center(), by, 12,
             [&](int step) {
                 for (const auto &[at, call] : c.calls)
                     if (at == step) {
                         if (call == u"fill")
                             tool(QStringLiteral("update_layer"), {{"id", text(idOf("K"))}, {"fill", "#00FF00"}});
                         else
                             tool(call, {});
                     }
             },
             Qt::AltModifier);
        quiet();
        const auto copyIn = [&](const QuorlDocument &d) -> std::optional<QRectF> {
            for (const Layer &l : d.layers())
                if (l->name == u"R copy")
                    return d.worldBounds(l->id, model.currentTime(), false);
            return std::nullopt;
        };
        const std::optional<QRectF> copy = copyIn(model.document());
        ASSERT_TRUE(copy) << c.what;
        EXPECT_NEAR(copy->left(), r.left() + by.x(), 0.01) << c.what << ": the copy where the person let go";
        EXPECT_NEAR(copy->top(), r.top() + by.y(), 0.01) << c.what;
        EXPECT_EQ(box(QStringLiteral("R")), r) << c.what << ": the original stays";
        const std::optional<Layer> k = model.document().layer(idOf("K"));
        ASSERT_TRUE(k) << c.what << ": K's making is before the gesture and stays";
        EXPECT_EQ((*k)->shape->fill == RGBA(0, 1, 0, 1), c.kFilled) << c.what;
        for (const QuorlDocument &d : model.undoStack() + model.redoStack())
            EXPECT_FALSE(copyIn(d)) << c.what << ": a state of the history holds the copy before the release";
        EXPECT_FALSE(model.canRedo()) << c.what;
        expectEveryStepChanges(c.what);
        EXPECT_EQ(model.undoStack().size(), before + (c.kFilled ? 2 : 1)) << c.what << ": the calls' states and the copy's";
        expectShowsFullRender(c.what);
        model.undo();
        EXPECT_FALSE(copyIn(model.document())) << c.what << ": the person's undo after the release takes the copy back";
    }
}

// ---- a gesture writes its own change alone --------------------------------------------------------

// Red R (200, 300, 250 × 250), green S (600, 700) and blue K (100, 1000, the agent's step), R
// selected; a move drags R by (250, 90), a turn pulls the rotation zone, in 14 steps; the agent's
// call comes after the 6th.
class GestureOwnChange : public CanvasAgentGesture {
protected:
    enum class Drag { move, resize, turn };
    struct Run {
        std::function<void()> agent = {};  // none: the drag alone
        bool escape = false;
        Qt::KeyboardModifiers mods = {};  // held through the drag
    };

    void scene(WorkspaceMode mode, bool keyed, bool grouped)
    {
        fresh();
        model.mutateDocument([](QuorlDocument &d) {
            d.width = 1200;
            d.height = 1300;
        });
        view.controller()->setView(ViewTransform{0.25, QPointF(30, 20)});
        Layer r = coloured(rect(QStringLiteral("R"), {200, 300}, {250, 250}), RGBA(0.9, 0.1, 0.1, 1));
        if (keyed) {
            r->transform.position.setKeyframe(QPointF(200, 300), 0);
            r->transform.position.setKeyframe(QPointF(200, 700), 4);
        }
        setLayers({r, coloured(rect(QStringLiteral("S"), {600, 700}, {250, 250}), RGBA(0.1, 0.7, 0.2, 1))});
        model.setMode(mode);
        if (mode == WorkspaceMode::motion)
            model.seek(1);
        if (grouped)
            tool(QStringLiteral("group_layers"), {{"ids", ids({idOf("R"), idOf("S")})}});
        leaf_ = grouped ? Qt::ControlModifier : Qt::NoModifier;
        agentsSquare(QStringLiteral("K"), {100, 1000}, 150);
        select({"R"});
        quiet();
    }
    void gesture(Drag kind, const Run &run)
    {
        const auto during = [&](int step) {
            if (step == 6 && run.agent)
                run.agent();
        };
        QPointF from = originOf(world(QStringLiteral("R"))), by(250, 90);
        if (kind == Drag::resize)
            from = handle(4);
        if (kind == Drag::turn) {
            from = handle(4) + QPointF(32, 32);
            by = QPointF(-200, 160);
        }
        // R alone, not its group, with Ctrl.
        drag(from, by, 14, during, leaf_ | run.mods, !run.escape);
        if (run.escape) {
            QTest::keyClick(&view, Qt::Key_Escape);
            QTest::mouseRelease(&view, Qt::LeftButton, {}, at(from + by));
        }
        quiet();
    }
    Qt::KeyboardModifiers leaf_;
    // The layer with the id of another, for comparing runs that each made their own.
    static Layer sameID(Layer l, const Layer &as)
    {
        l->id = as->id;
        return l;
    }
    QJsonValue id(const QString &name) const { return text(idOf(name)); }
    // R's place on the artboard: origin, angle and the size its outline spans.
    QList<double> place(const QString &name) const
    {
        const QTransform w = world(name);
        const QRectF b = box(name);
        return {w.dx(), w.dy(), angleOf(w), b.width(), b.height()};
    }
    static void expectNear(const QList<double> &a, const QList<double> &b, const std::string &what)
    {
        ASSERT_EQ(a.size(), b.size());
        for (qsizetype i = 0; i < a.size(); ++i)
            EXPECT_NEAR(a[i], b[i], 0.01) << what << ", number " << i;
    }
};

// Keys an agent sets on what a gesture drives, at other times than the press's, a value at another
// time and a cleared track stay: the gesture lays its own change (the travel, the angle) over the
// track as the agent left it, keyed at the press's time, and one undo gives the agent's edit
// without the gesture.
TEST_F(GestureOwnChange, TheAgentsKeysOnWhatAGestureDrivesStay)
{
    struct Case {
        const char *what;
        WorkspaceMode mode;
        bool keyed;  // R's place keyed at 0 s and 4 s
        Drag drag;
        std::function<void()> agent;
    };
    const auto keys = [this](const char *property, QJsonArray frames, bool replace = true) {
        return [=, this] {
            tool(QStringLiteral("set_keyframes"), {{"id", id("R")}, {"property", property}, {"keyframes", frames}, {"replace", replace}});
        };
    };
    const auto frame = [](double time, QJsonValue value) { return QJsonObject{{"time", time}, {"value", value}}; };
    const QList<Case> cases{
        {"the place keyed in design", WorkspaceMode::design, false, Drag::move,
         keys("position", {frame(0, QJsonArray{325, 425}), frame(4, QJsonArray{325, 825})})},
        {"the angle keyed in design", WorkspaceMode::design, false, Drag::turn, keys("rotation", {frame(0, 0), frame(2, 90)})},
        {"a key merged in motion", WorkspaceMode::motion, true, Drag::move, keys("position", {frame(2.5, QJsonArray{500, 500})}, false)},
        {"a value at another time", WorkspaceMode::motion, true, Drag::move,
         [this] { tool(QStringLiteral("update_layer"), {{"id", id("R")}, {"at_time", 2}, {"position", QJsonArray{500, 600}}}); }},
        {"the keys cleared", WorkspaceMode::motion, true, Drag::move,
         [this] { tool(QStringLiteral("clear_animation"), {{"ids", QJsonArray{id("R")}}, {"property", "position"}}); }},
    };
    for (const Case &c : cases) {
        const std::function<void()> &agent = c.agent;
        scene(c.mode, c.keyed, false);
        const Layer pressed = named(QStringLiteral("R"));
        gesture(c.drag, {});
        const Layer control = named(QStringLiteral("R"));
        scene(c.mode, c.keyed, false);
        agent();
        const Layer alone = named(QStringLiteral("R"));
        scene(c.mode, c.keyed, false);
        gesture(c.drag, {agent});
        expectShowsFullRender(std::string(c.what) + ", let go");
        const Layer r = named(QStringLiteral("R"));

        // The agent's edit with the gesture's own key (or value) at the press's time written in.
        const double t = model.currentTime();
        Layer expected = sameID(alone, r);
        const QPointF was = expected->transform.position.value(t);
        const QPointF to = was + control->transform.position.value(t) - pressed->transform.position.value(t);
        if (std::hypot(to.x() - was.x(), to.y() - was.y()) > 1e-6)
            writeKeyed(expected->transform.position, to, t, expected->inTime, false);
        if (c.drag == Drag::turn)
            writeKeyed(expected->transform.rotation.edit(),
                       expected->transform.rotation.value(t) + control->transform.rotation.value(t) - pressed->transform.rotation.value(t), t,
                       expected->inTime, false);
        // The tracks' keys and values (a key the gesture lays keeps the easing the track gives it).
        const auto track = [](const AnimatablePoint &a) {
            QList<double> out{a.isAnimated() ? 1.0 : 0.0};
            for (const auto &k : a.keyframes)
                out << k.time;
            for (double time : {0.0, 1.0, 2.0, 2.5, 4.0})
                out << a.value(time).x() << a.value(time).y();
            return out;
        };
        expectNear(track(r->transform.position), track(expected->transform.position), c.what + std::string(": the agent's keys and the gesture's own travel"));
        for (double time : {0.0, 1.0, 2.0, 4.0})
            EXPECT_NEAR(r->transform.rotation.value(time), expected->transform.rotation.value(time), 1e-6) << c.what << ": the turn at " << time;
        EXPECT_FALSE(r == sameID(control, r)) << c.what;
        expectEveryStepChanges(c.what);
        tool(QStringLiteral("undo"), {});
        EXPECT_TRUE(named(QStringLiteral("R")) == sameID(alone, r)) << c.what << ": the agent's edit without the gesture";
        tool(QStringLiteral("undo"), {});
        EXPECT_TRUE(named(QStringLiteral("R")) == sameID(pressed, r)) << c.what << ": as at the press";
        EXPECT_TRUE(has(QStringLiteral("K"))) << c.what;
    }
}

// A group the agent moves, scales or turns while a child of it is dragged carries the child's place,
// as it carries the others, and the drag goes on over that as if pressed there: let go, the child
// lies where the group's change and then the drag put it; the history holds it carried by the
// group without the drag; Escape leaves it there.
TEST_F(GestureOwnChange, AGroupTheAgentChangesCarriesTheChildBeingDragged)
{
    struct Case {
        const char *what;
        Drag drag;
        QJsonObject change;  // of the group
    };
    const QList<Case> cases{
        {"moved", Drag::move, {{"move_by", QJsonArray{60, 40}}}},
        {"scaled", Drag::move, {{"scale", 0.5}}},
        {"turned", Drag::move, {{"rotation", 20}}},
        {"moved during a resize", Drag::resize, {{"move_by", QJsonArray{60, 40}}}},
        {"scaled during a resize", Drag::resize, {{"scale", 0.5}}},
    };
    for (const Case &c : cases) {
        const auto agent = [&] {
            QJsonObject args = c.change;
            args.insert(QStringLiteral("id"), text(*model.document().parentID(idOf("R"))));
            tool(QStringLiteral("update_layer"), args);
        };
        // The change alone; and then the drag over it as if pressed there: the pointer's travel on
        // the artboard for a move, a resize's corner under the pointer where the drag lets go.
        scene(WorkspaceMode::design, false, true);
        const QPointF from = c.drag == Drag::move ? originOf(world(QStringLiteral("R"))) : handle(4);
        const ViewTransform &v = view.controller()->view();
        const QPointF start = v.toArtboard(QPointF(at(from))), end = v.toArtboard(QPointF(at(from + QPointF(250, 90))));
        agent();
        const QList<double> alone = place(QStringLiteral("R")), aloneS = place(QStringLiteral("S"));
        QList<double> control = alone;
        if (c.drag == Drag::move) {
            control[0] += end.x() - start.x();
            control[1] += end.y() - start.y();
        } else {
            const QRectF b(box(QStringLiteral("R")).topLeft(), end);
            control = {b.center().x(), b.center().y(), alone[2], b.width(), b.height()};
        }

        for (const bool escape : {false, true}) {
            const std::string what = std::string(c.what) + (escape ? ", Escape" : ", let go");
            scene(WorkspaceMode::design, false, true);
            ASSERT_EQ(at(from), at(c.drag == Drag::move ? originOf(world(QStringLiteral("R"))) : handle(4))) << what;
            gesture(c.drag, {agent, escape});
            expectShowsFullRender(what);
            expectNear(place(QStringLiteral("R")), escape ? alone : control, what);
            expectNear(place(QStringLiteral("S")), aloneS, what + ": S goes with its group");
            expectEveryStepChanges(what);
            if (!escape)
                tool(QStringLiteral("undo"), {});
            expectNear(place(QStringLiteral("R")), alone, what + ": the group's change without the drag");
            tool(QStringLiteral("undo"), {});
            EXPECT_TRUE(has(QStringLiteral("K"))) << what << ": K's step stays";
        }
    }
}

// Escape takes back the person's gesture alone: what the agent set during it of what the gesture
// drives stays, and the history holds the press's state before it.
TEST_F(GestureOwnChange, EscapeKeepsTheAgentsLastValue)
{
    struct Case {
        const char *what;
        Drag drag;
        QJsonObject set;
        std::function<bool(const Layer &)> holds;
    };
    const QList<Case> cases{
        {"a place", Drag::move, {{"position", QJsonArray{700, 300}}},
         [](const Layer &r) { return r->transform.position.base == QPointF(700, 300); }},
        {"an angle", Drag::turn, {{"rotation", 30}}, [](const Layer &r) { return r->transform.rotation->base == 30; }},
    };
    for (const Case &c : cases) {
        scene(WorkspaceMode::design, false, false);
        const Layer pressed = named(QStringLiteral("R"));
        const auto agent = [&] {
            QJsonObject args = c.set;
            args.insert(QStringLiteral("id"), id(QStringLiteral("R")));
            tool(QStringLiteral("update_layer"), args);
        };
        gesture(c.drag, {agent, true});
        expectShowsFullRender(std::string(c.what) + ", Escape");
        const Layer r = named(QStringLiteral("R"));
        EXPECT_TRUE(c.holds(r)) << c.what << ": the agent's value stays";
        expectEveryStepChanges(c.what);
        tool(QStringLiteral("undo"), {});
        EXPECT_TRUE(named(QStringLiteral("R")) == pressed) << c.what << ": the first undo takes back the agent's value";
        EXPECT_TRUE(has(QStringLiteral("K"))) << c.what << ": and K's step stays";
    }
}

// An agent's call that sets what a gesture drives to the very value the gesture shows (read off
// the window, or met by chance, as a Shift-turn's step) is the agent's all the same: a turn lays
// its angle over it, a resize its corner under the pointer from where the agent's size left R, Escape and undo take back the person's change alone, the history holds the
// agent's value, and what else the call set stays with it.
TEST_F(GestureOwnChange, AnAgentsValueEqualToTheGesturesIsTheAgents)
{
    struct Case {
        const char *what;
        Drag drag;
        Qt::KeyboardModifiers mods;
        bool size;  // the size rather than the turn
        bool fill;  // a fill in the same call
    };
    const QList<Case> cases{
        {"a turn", Drag::turn, {}, false, false},
        {"a Shift-turn", Drag::turn, Qt::ShiftModifier, false, false},
        {"a resize", Drag::resize, {}, true, false},
        {"a resize, a fill in the same call", Drag::resize, {}, true, true},
    };
    for (const Case &c : cases) {
        scene(WorkspaceMode::design, false, false);
        gesture(c.drag, {{}, false, c.mods});
        const QList<double> control = place(QStringLiteral("R"));
        for (const bool escape : {false, true}) {
            const std::string what = std::string(c.what) + (escape ? ", Escape" : ", let go");
            scene(WorkspaceMode::design, false, false);
            const Layer pressed = named(QStringLiteral("R"));
            // What the agent set, as R holds it, and R's fill once it had.
            std::function<bool(const Layer &)> agents;
            AnimatableColor agentsFill;
            double agentsAngle = 0;
            QSizeF agentsSize;
            const ViewTransform &v = view.controller()->view();
            const QPointF corner = v.toArtboard(QPointF(at(handle(4) + QPointF(250, 90))));
            const QPointF centre = originOf(world(QStringLiteral("R")));
            const auto agent = [&] {
                const Layer shown = named(QStringLiteral("R"));
                QJsonObject args{{"id", id(QStringLiteral("R"))}};
                if (c.size) {
                    const QSizeF size = shown->shape->size().base;
                    EXPECT_NE(size, pressed->shape->size().base) << what << ": the gesture changed the size by then";
                    args.insert(QStringLiteral("size"), QJsonArray{size.width(), size.height()});
                    agents = [size](const Layer &r) { return r->shape->size().base == size; };
                    agentsSize = size;
                } else {
                    const double angle = shown->transform.rotation->base;
                    EXPECT_NE(angle, 0) << what << ": the gesture turned R by then";
                    args.insert(QStringLiteral("rotation"), angle);
                    agents = [angle](const Layer &r) { return r->transform.rotation->base == angle; };
                    agentsAngle = angle;
                }
                if (c.fill)
                    args.insert(QStringLiteral("fill"), QStringLiteral("#1030F0"));
                tool(QStringLiteral("update_layer"), args);
                agentsFill = named(QStringLiteral("R"))->shape->fill;
            };
            gesture(c.drag, {agent, escape, c.mods});
            expectShowsFullRender(what);
            ASSERT_TRUE(agents) << what;
            const Layer r = named(QStringLiteral("R"));
            if (escape)
                EXPECT_TRUE(agents(r)) << what << ": Escape leaves the agent's value";
            else if (c.size) {
                // The agent's size about R's place, and then the corner held under the pointer.
                const QRectF b(centre - QPointF(agentsSize.width(), agentsSize.height()) / 2, corner);
                expectNear(place(QStringLiteral("R")), {b.center().x(), b.center().y(), 0, b.width(), b.height()},
                           what + ": the resize laid over the agent's size");
            }
            else  // the turn's angle laid over the agent's, about R's centre
                expectNear(place(QStringLiteral("R")).mid(0, 3), {control[0], control[1], control[2] + agentsAngle},
                           what + ": the gesture's own angle over the agent's");
            EXPECT_TRUE(r->shape->fill == agentsFill) << what << ": the agent's fill";
            if (c.fill) {
                EXPECT_FALSE(agentsFill == pressed->shape->fill) << what;
            }
            expectEveryStepChanges(what);
            if (!escape) {
                tool(QStringLiteral("undo"), {});
                EXPECT_TRUE(agents(named(QStringLiteral("R")))) << what << ": the first undo gives the agent's call";
                EXPECT_TRUE(named(QStringLiteral("R"))->shape->fill == agentsFill) << what;
            }
            tool(QStringLiteral("undo"), {});
            EXPECT_TRUE(named(QStringLiteral("R")) == pressed) << what << ": then R as at the press";
            EXPECT_TRUE(has(QStringLiteral("K"))) << what << ": and K's step stays";
        }
    }
}

// An Alt-drag's copy is a copy of its original as the agent's call left it, carried by the travel:
// whatever the call set on the original (its fill, turn, place or keys, its group's turn, its group
// taken apart, an undo or a redo of its fill), the copy at the release equals the original in
// everything but its place, and lies where the original does moved by the pointer's travel.
TEST_F(GestureOwnChange, AnAltCopyIsOfTheOriginalAsTheCallLeftIt)
{
    struct Case {
        const char *what;
        WorkspaceMode mode;
        bool keyed;
        bool grouped;
        bool wholeGroup;  // the group pressed and copied, rather than R alone
        std::function<void()> before;  // the agent's calls before the press
        std::function<void()> agent;   // after the 6th step
    };
    const auto r = [this](QJsonObject change) {
        return [this, change] {
            QJsonObject args = change;
            args.insert(QStringLiteral("id"), id(QStringLiteral("R")));
            tool(QStringLiteral("update_layer"), args);
        };
    };
    const auto group = [this](QJsonObject change) {
        return [this, change] {
            QJsonObject args = change;
            args.insert(QStringLiteral("id"), text(*model.document().parentID(idOf("R"))));
            tool(QStringLiteral("update_layer"), args);
        };
    };
    const auto history = [this](const char *name) { return [this, name] { tool(QString::fromLatin1(name), {}); }; };
    const auto magenta = r({{"fill", "#FF00FF"}});
    const QList<Case> cases{
        {"its fill", WorkspaceMode::design, false, false, false, {}, magenta},
        {"its turn", WorkspaceMode::design, false, false, false, {}, r({{"rotation", 30}})},
        {"its place", WorkspaceMode::design, false, false, false, {}, r({{"move_by", QJsonArray{0, 100}}})},
        {"an undo of its fill", WorkspaceMode::design, false, false, false, magenta, history("undo")},
        {"a redo of its fill", WorkspaceMode::design, false, false, false, [=] {
             magenta();
             history("undo")();
         }, history("redo")},
        {"its 4 s key", WorkspaceMode::motion, true, false, false, {}, [this] {
             tool(QStringLiteral("set_keyframes"), {{"id", id(QStringLiteral("R"))}, {"property", "position"}, {"replace", false},
                                                    {"keyframes", QJsonArray{QJsonObject{{"time", 4}, {"value", QJsonArray{500, 800}}}}}});
         }},
        {"its group's turn", WorkspaceMode::design, false, true, true, {}, group({{"rotation", 20}})},
        {"its turned group taken apart", WorkspaceMode::design, false, true, false, group({{"rotation", 20}}),
         [this] { tool(QStringLiteral("ungroup"), {{"ids", ids({*model.document().parentID(idOf("R"))})}}); }},
    };
    const QPointF by(250, 90);
    for (const Case &c : cases) {
        scene(c.mode, c.keyed, c.grouped);
        if (c.wholeGroup)
            leaf_ = {};
        if (c.before)
            c.before();
        quiet();
        const ViewTransform &v = view.controller()->view();
        const QPointF from = originOf(world(QStringLiteral("R")));
        const QPointF travel = v.toArtboard(QPointF(at(from + by))) - v.toArtboard(QPointF(at(from)));
        gesture(Drag::move, {c.agent, false, Qt::AltModifier});
        expectShowsFullRender(c.what);
        const QList<Layer> all = model.document().allLayers();
        const auto copyAt = std::find_if(all.cbegin(), all.cend(), [](const Layer &l) { return l->name.endsWith(QStringLiteral(" copy")); });
        ASSERT_NE(copyAt, all.cend()) << c.what << ": a copy";
        const Layer copy = *copyAt;
        const QString originalName = copy->name.chopped(5);
        ASSERT_TRUE(has(originalName)) << c.what << ": its original";
        const Layer original = named(originalName);
        if (c.wholeGroup) {
            EXPECT_EQ(copy->children.size(), 2) << c.what << ": the group copied whole";
        }
        // Its place: the original's, moved by the travel.
        const double t = model.currentTime();
        const QTransform w = model.document().worldTransform(copy->id, t), o = model.document().worldTransform(original->id, t);
        EXPECT_NEAR(w.dx(), o.dx() + travel.x(), 0.01) << c.what << ": the copy where the original lies, moved by the travel";
        EXPECT_NEAR(w.dy(), o.dy() + travel.y(), 0.01) << c.what;
        // Its place's keys away from the press's time: the original's.
        for (const auto &k : original->transform.position.keyframes) {
            if (std::fabs(k.time - t) < 1e-4)
                continue;
            const auto same = std::find_if(copy->transform.position.keyframes.cbegin(), copy->transform.position.keyframes.cend(),
                                           [&](const auto &ck) { return std::fabs(ck.time - k.time) < 1e-4; });
            ASSERT_NE(same, copy->transform.position.keyframes.cend()) << c.what << ": the copy's key at " << k.time << " s";
            EXPECT_EQ(same->value, k.value) << c.what << ": the copy's key at " << k.time << " s";
        }
        // Everything else: the original's.
        std::function<Layer(Layer, const Layer &)> asOriginal = [&](Layer l, const Layer &as) {
            l->id = as->id;
            for (qsizetype i = 0; i < std::min(l->children.size(), as->children.size()); ++i)
                l->children[i] = asOriginal(l->children[i], as->children[i]);
            for (qsizetype i = 0; i < std::min(l->effects.size(), as->effects.size()); ++i)
                l->effects[i].id = as->effects[i].id;
            return l;
        };
        Layer alike = asOriginal(copy, original);
        alike->name = original->name;
        alike->transform.position = original->transform.position;
        EXPECT_TRUE(alike == original) << c.what << ": the copy is the original as the call left it";
        expectEveryStepChanges(c.what);
        model.undo();
        EXPECT_FALSE(has(copy->name)) << c.what << ": one undo takes the copy back";
    }
}

// A move snaps to the lines of the document the agent's call left, as if pressed there: a neighbour
// the agent moves away takes its line with it, and the line it brings is snapped to, also when the
// call comes between the pointer's last movement and the release.
TEST_F(GestureOwnChange, AMoveSnapsToTheLinesTheCallLeft)
{
    model.setSnapping(true);
    struct Case {
        const char *what;
        double left;  // where the drag aims R's left edge: near S's right edge (725), or where it goes (785)
        int after;    // the step the agent's call follows
        double snapped;  // where the edge lands, as a press after the call would have it
    };
    // R's left edge at 75, S's right edge at 725; the agent moves S by 60, its right edge to 785. The
    // pointer lands on whole view points, 4 units apart at this zoom: 652 and 712 units of travel.
    const QList<Case> cases{
        {"the line gone", 727.15, 6, 727},
        {"the line come", 787.15, 6, 785},
        {"the line come, the call after the last step", 787.15, 14, 785},
    };
    const auto moveS = [this] { tool(QStringLiteral("update_layer"), {{"id", id(QStringLiteral("S"))}, {"move_by", QJsonArray{60, 0}}}); };
    for (const Case &c : cases) {
        for (const bool first : {true, false}) {
            const std::string what = std::string(c.what) + (first ? ", the call before the press" : "");
            scene(WorkspaceMode::design, false, false);
            if (first)
                moveS();
            quiet();
            const QPointF from = originOf(world(QStringLiteral("R")));
            drag(from, QPointF(c.left - 75, 90), 14, [&](int step) {
                if (!first && step == c.after)
                    moveS();
            });
            quiet();
            EXPECT_NEAR(box(QStringLiteral("R")).left(), c.snapped, 1e-6) << what;
            EXPECT_NEAR(box(QStringLiteral("S")).right(), 785, 1e-6) << what << ": the agent's move";
            expectEveryStepChanges(what);
        }
    }
}

// A brush or eraser stroke lays its paint on the pixels under the pointer as the layer lies at each
// movement: when the agent moves or turns the layer meanwhile, the paint already laid goes with it,
// and the stroke goes on from under the pointer, with nothing drawn between that the pointer did
// not draw.
TEST_F(GestureOwnChange, AStrokeGoesOnFromUnderThePointerWhenItsLayerMoves)
{
    struct Change {
        const char *what;
        QJsonObject change;
        // The layer's pixels from the artboard after the change, the layer at (500, 400) before it.
        QTransform after;
    };
    const QTransform before = QTransform::fromTranslate(0, -100);  // 1000 × 600 pixels about (500, 400)
    const QList<Change> changes{
        {"moved down", {{"move_by", QJsonArray{0, 100}}}, QTransform::fromTranslate(0, -200)},
        {"turned", {{"rotation", 180}},
         QTransform::fromTranslate(-500, -400) * QTransform().rotate(180) * QTransform::fromTranslate(500, 300)},
    };
    // From (152, 200) 48 units a step to (824, 200): whole view points at this zoom.
    const QPointF from(152, 200), by(672, 0);
    const int steps = 14, changeAfter = 6;
    for (const bool erase : {false, true})
        for (const Change &c : changes) {
            const std::string what = std::string(erase ? "eraser, " : "brush, ") + c.what;
            scene(WorkspaceMode::design, false, false);
            Layer p(LayerKind::raster, QStringLiteral("P"));
            QImage pixels(1000, 600, Bitmap::format);
            pixels.fill(erase ? QColor(240, 240, 240) : QColor(Qt::transparent));
            p->raster = RasterContent{PixelImage(pixels)};
            p->transform.position.base = QPointF(500, 400);
            model.mutateDocument([&](QuorlDocument &d) { d.layers().append(p); });
            select({"P"});
            model.setTool(erase ? Tool::eraser : Tool::brush);
            quiet();
            const double radius = model.brushSize() / 2;
            drag(from, by, steps, [&](int step) {
                if (step != changeAfter)
                    return;
                QJsonObject args = c.change;
                args.insert(QStringLiteral("id"), id(QStringLiteral("P")));
                tool(QStringLiteral("update_layer"), args);
            });
            quiet();
            // The pointer's path in the layer's pixels: up to the change where the layer lay then,
            // from there where it lies after it.
            const QPointF turn = from + by * changeAfter / double(steps);
            const QLineF laid(before.map(from), before.map(turn)), goes(c.after.map(turn), c.after.map(from + by));
            const auto near = [](const QLineF &l, QPointF q) {
                const QPointF d = l.p2() - l.p1();
                const double u = std::clamp(QPointF::dotProduct(q - l.p1(), d) / QPointF::dotProduct(d, d), 0.0, 1.0);
                const QPointF e = q - (l.p1() + u * d);
                return std::hypot(e.x(), e.y());
            };
            const QImage image = named(QStringLiteral("P"))->raster->image.image().convertToFormat(Bitmap::format);
            const auto painted = [&](int x, int y) {
                const int alpha = qAlpha(image.pixel(x, y));
                return erase ? alpha < 240 : alpha > 0;
            };
            int stray = 0;
            QPoint firstStray;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    if (painted(x, y) && std::min(near(laid, QPointF(x + 0.5, y + 0.5)), near(goes, QPointF(x + 0.5, y + 0.5))) > radius + 2) {
                        if (stray++ == 0)
                            firstStray = QPoint(x, y);
                    }
            EXPECT_EQ(stray, 0) << what << ": pixels painted away from the pointer's path, the first at (" << firstStray.x() << ", "
                                << firstStray.y() << ")";
            for (const QLineF &l : {laid, goes})
                for (const double u : {0.05, 0.5, 0.95}) {
                    const QPoint q = l.pointAt(u).toPoint();
                    EXPECT_TRUE(painted(q.x(), q.y())) << what << ": painted under the pointer at (" << q.x() << ", " << q.y() << ")";
                }
            expectEveryStepChanges(what);
        }
}

// A pulled control handle lies under the pointer wherever on it the press took it, as do the new
// handles Alt pulls out of a node, whatever the agent did to the layer meanwhile; the other handle
// mirrors it through its node.
TEST_F(CanvasAgentGesture, APulledHandleLiesUnderThePointer)
{
    struct Press {
        const char *what;
        bool node;  // Alt on the node, rather than its out-handle
        QPointF off;  // from its centre, view points
    };
    const QList<Press> presses{
        {"a handle pressed on its centre", false, {0, 0}},
        {"a handle pressed off its centre", false, {4, 0}},
        {"a node's handles pulled out with Alt", true, {0, 3}},
    };
    const QList<LayerChange> changes = QList<LayerChange>{{"alone", {}}} + movedScaledTurned();
    const QPointF by(30, 20);
    for (const Press &press : presses)
        for (const LayerChange &c : changes) {
            const std::string what = std::string(press.what) + ", " + c.what;
            fresh();
            Layer p = pathLayer(QStringLiteral("P"), {{-40, -40}, {40, -40}, {40, 40}, {-40, 40}}, true, QPointF(150, 150));
            p->shape->fill = RGBA(0.2, 0.2, 0.7, 1);
            PathNode &smooth = p->shape->subpaths[0].nodes[1];
            if (!press.node) {
                smooth.inHandle = QPointF(20, -60);
                smooth.outHandle = QPointF(60, -20);
            }
            setLayers({p});
            model.setTool(Tool::direct);
            select({"P"});
            model.setSelectedAnchors({AnchorRef{0, 1}});
            quiet();
            const QPointF grabbed = world(QStringLiteral("P")).map(press.node ? smooth.point : smooth.outHandle);
            const QPointF from = grabbed + press.off;
            drag(from, by, 12, [&](int step) {
                if (step != 5 || c.change.isEmpty())
                    return;
                QJsonObject args = c.change;
                args.insert(QStringLiteral("id"), text(idOf("P")));
                tool(QStringLiteral("update_layer"), args);
            }, press.node ? Qt::AltModifier : Qt::NoModifier);
            quiet();
            expectShowsFullRender(what);
            const QTransform now = world(QStringLiteral("P"));
            const PathNode n = named(QStringLiteral("P"))->shape->subpaths.value(0).nodes.value(1);
            const QPointF pointer = from + by;
            EXPECT_NEAR(now.map(n.outHandle).x(), pointer.x(), 0.01) << what << ": the handle under the pointer";
            EXPECT_NEAR(now.map(n.outHandle).y(), pointer.y(), 0.01) << what;
            EXPECT_NEAR(n.inHandle.x(), 2 * n.point.x() - n.outHandle.x(), 1e-6) << what << ": the other mirrored through the node";
            EXPECT_NEAR(n.inHandle.y(), 2 * n.point.y() - n.outHandle.y(), 1e-6) << what;
            EXPECT_EQ(n.point, smooth.point) << what << ": the node stays";
            expectEveryStepChanges(what);
            model.setTool(Tool::select);
        }
}

}  // namespace
}  // namespace quorl::test
