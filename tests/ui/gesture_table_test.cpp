// The canvas's gestures as rows of the gesture table (gesture_table.h): a move, an Alt-copy, a
// resize, a turn, pulls of one node, of two and of a handle, an outline's body drag, a pen path,
// pencil and brush strokes, and typing in place.
// To add a row: append it to `canvasRows()` (see gesture_table.h for what a row holds); the columns
// and the checks need no change.

#include "gesture_table.h"

#include <QCryptographicHash>

namespace quorl::test::gestures {

const QList<Row> &canvasRows()
{
    static const QList<Row> table = [] {
        QList<Row> out;
        const auto centreOfR = [](GestureTable &t) { return centreOf(t, QStringLiteral("R")); };
        // The agent sets what each gesture drives: the place, the size, the angle, the path.
        const auto agentSets = [](QJsonObject values) {
            return [values](GestureTable &t) {
                QJsonObject args = values;
                args.insert(QStringLiteral("id"), GestureTable::text(t.subject()));
                t.tool(QStringLiteral("update_layer"), args);
            };
        };
        // What the agent keys of the place, at another time than the press's.
        const auto keysPlace = [](Row &row, QJsonArray at) {
            row.keyed = QStringLiteral("position");
            row.keyedValue = at;
        };
        out << dragRow("Move", Tool::select, QStringLiteral("R"), centreOfR, {60, 40}, nodesOfSubject);
        out.last().drive = DriveKind::selectionMove;
        out.last().pressesAgain = true;
        out.last().agentSame = agentSets({{"position", QJsonArray{300, 40}}});
        out.last().agentShown = agentSetsShown({QStringLiteral("position")});
        keysPlace(out.last(), {130, 150});
        {
            // What it grabs is the copy its first movement makes.
            Row copy = dragRow("AltCopy", Tool::select, QStringLiteral("R"), centreOfR, {60, 40},
                               [](const GestureTable &t, const QuorlDocument &d) { return t.madeCopy ? GestureTable::nodesOf(d, *t.madeCopy) : Print{}; },
                               Qt::AltModifier, Qt::AltModifier);
            copy.step = [step = copy.step](GestureTable &t, int k) {
                step(t, k);
                t.noteCopy();
            };
            copy.pressStep = true;
            copy.drive = DriveKind::selectionMove;
            copy.pressesAgain = true;
            keysPlace(copy, {130, 150});
            out << copy;
        }
        out << dragRow("Resize", Tool::select, QStringLiteral("R"), [](GestureTable &t) { return cornerOf(t, 4); }, {30, 20}, nodesOfSubject);
        out.last().drive = DriveKind::selectionResize;
        out.last().aimsAtPointer = true;
        out.last().pressesAgain = true;
        out.last().agentSame = agentSets({{"scale", 1.6}});
        out.last().agentShown = agentSetsShown({QStringLiteral("scale"), QStringLiteral("position")});
        keysPlace(out.last(), {130, 150});
        {
            // Turned about R's centre, from the rotation zone outside its top right corner.
            auto centre = std::make_shared<QPointF>();
            auto start = std::make_shared<QPointF>();
            const auto turned = [=](int k) {
                const double a = qDegreesToRadians(50.0 * k / steps);
                const QPointF d = *start - *centre;
                return *centre + QPointF(d.x() * std::cos(a) - d.y() * std::sin(a), d.x() * std::sin(a) + d.y() * std::cos(a));
            };
            out << Row{"Turn", Tool::select, QStringLiteral("R"),
                       [=](GestureTable &t) {
                           *centre = centreOf(t, QStringLiteral("R"));
                           *start = t.viewOffset(cornerOf(t, 2), {9, -9});
                           t.press(*start);
                       },
                       [=](GestureTable &t, int k) { t.moveTo(turned(k)); },
                       [=](GestureTable &t) { t.release(t.pointer); },
                       [=](GestureTable &t) {
                           t.key(Qt::Key_Escape);
                           t.release(t.pointer);
                       },
                       nodesOfSubject};
            out.last().drive = DriveKind::selectionTurn;
            out.last().pressesAgain = true;
            out.last().agentSame = agentSets({{"rotation", 30}});
            out.last().agentShown = agentSetsShown({QStringLiteral("rotation"), QStringLiteral("position")});
            out.last().keyed = QStringLiteral("rotation");
            out.last().keyedValue = 40;
        }
        const auto node = [](int index) {
            return [index](GestureTable &t) {
                const Print p = GestureTable::nodesOf(t.model().document(), t.id(QStringLiteral("R")), index);
                return p.numbers.size() >= 2 ? QPointF(p.numbers[0], p.numbers[1]) : QPointF();
            };
        };
        out << dragRow("NodePull", Tool::direct, QStringLiteral("R"), node(2), {30, 20},
                       [](const GestureTable &t, const QuorlDocument &d) { return GestureTable::nodesOf(d, t.subject(), 2); });
        out.last().drive = DriveKind::nodePull;
        out.last().pressesAgain = true;
        out.last().agentSame = agentSets({{"d", "M 70 75 L 120 70 L 130 125 L 80 120 Z"}});
        {
            // Nodes 1 and 2 of the four selected (node 1 clicked, node 2 added with Shift), pulled by node 2.
            Row pull = dragRow("NodesPull", Tool::direct, QStringLiteral("R"),
                               [node](GestureTable &t) {
                                   t.click(node(1)(t));
                                   return node(2)(t);
                               },
                               {30, 20},
                               [](const GestureTable &t, const QuorlDocument &d) {
                                   Print both = GestureTable::nodesOf(d, t.subject(), 1);
                                   both.numbers += GestureTable::nodesOf(d, t.subject(), 2).numbers;
                                   return both;
                               },
                               Qt::ShiftModifier);
            pull.drive = DriveKind::nodePull;
            pull.pressesAgain = true;
            pull.agentSame = agentSets({{"d", "M 70 75 L 120 70 L 130 125 L 80 120 Z"}});
            out << pull;
        }
        out << dragRow("HandlePull", Tool::direct, QStringLiteral("R"), node(1), {30, -20},
                       [](const GestureTable &t, const QuorlDocument &d) { return GestureTable::nodesOf(d, t.subject(), 1); },
                       Qt::AltModifier);
        out.last().drive = DriveKind::handlePull;
        out.last().pressesAgain = true;
        // The pulled handle lies under the pointer, wherever the node lies.
        out.last().aimsAtPointer = true;
        out.last().agentSame = agentSets({{"d", "M 70 75 L 120 70 L 130 125 L 80 120 Z"}});
        // The direct selection's press on the outline's body selects every node and drags them all.
        out << dragRow("BodyDrag", Tool::direct, QStringLiteral("R"), centreOfR, {30, 20}, nodesOfSubject);
        out.last().drive = DriveKind::nodePull;
        out.last().pressesAgain = true;
        out.last().agentSame = agentSets({{"d", "M 70 75 L 120 70 L 130 125 L 80 120 Z"}});
        {
            // Three nodes clicked, the fourth pressed and its handles pulled out; Return finishes.
            const QList<QPointF> clicks{{40, 170}, {110, 185}, {60, 230}};
            const QPointF last(140, 150), by(30, 20);
            out << Row{"PenPath", Tool::pen, {},
                       [=](GestureTable &t) {
                           for (QPointF p : clicks)
                               t.click(p);
                           t.press(last);
                       },
                       [=](GestureTable &t, int k) { t.moveTo(last + by * k / double(steps)); },
                       [=](GestureTable &t) {
                           t.release(t.pointer);
                           t.key(Qt::Key_Return);
                       },
                       {},
                       [](const GestureTable &, const QuorlDocument &d) { return madeNamed(d, QStringLiteral("Path")); }};
        }
        {
            const auto along = [](int k) { return QPointF(40 + 18 * k, 170 + 25 * std::sin(k * 0.8)); };
            out << Row{"PencilStroke", Tool::pencil, {},
                       [=](GestureTable &t) { t.press(along(0)); },
                       [=](GestureTable &t, int k) { t.moveTo(along(k)); },
                       [](GestureTable &t) { t.release(t.pointer); },
                       [=](GestureTable &t) {
                           t.key(Qt::Key_Escape);
                           t.release(t.pointer);
                       },
                       [](const GestureTable &, const QuorlDocument &d) { return madeNamed(d, QStringLiteral("Pencil")); }, true};
        }
        out << dragRow("BrushStroke", Tool::brush, QStringLiteral("P"), [](GestureTable &t) { return centreOf(t, QStringLiteral("P")) - QPointF(35, 0); },
                       {70, 10}, [](const GestureTable &t, const QuorlDocument &d) {
                           const std::optional<Layer> p = GestureTable::find(d, t.id(QStringLiteral("P")));
                           if (!p || !(*p)->raster)
                               return Print{};
                           const QImage &image = (*p)->raster->image.image();
                           const QByteArray bytes(reinterpret_cast<const char *>(image.constBits()), image.sizeInBytes());
                           return Print{true, {}, QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex())};
                       });
        out.last().traces = true;
        // A stroke, drawn off the document, lies over the agent's fill.
        out.last().agentSame = [](GestureTable &t) {
            t.tool(QStringLiteral("fill_pixels"), {{"id", GestureTable::text(t.subject())}, {"color", "#3050FF"}, {"x", 300}, {"y", 235}, {"tolerance", 1}});
        };
        out.last().overAgentSame = Landing::overAgents;
        {
            // The type tool's click on T, the caret to the end, " one two" typed; Escape ends it.
            const QString typed = QStringLiteral(" one two");
            out << Row{"Typing", Tool::text, QStringLiteral("T"),
                       [](GestureTable &t) {
                           t.click(centreOf(t, QStringLiteral("T")));
                           t.key(Qt::Key_End);
                           t.moveTo(QPointF(40, 270));  // the pointer rests away from the text
                       },
                       [=](GestureTable &t, int k) { t.type(typed.at(k - 1)); },
                       [](GestureTable &t) { t.key(Qt::Key_Escape); },
                       {},
                       [](const GestureTable &t, const QuorlDocument &d) {
                           const std::optional<QuorlDocument> on = GestureTable::onArtboardOf(d, t.id(QStringLiteral("T")));
                           if (!on)
                               return Print{};
                           const Layer l = *on->layer(t.id(QStringLiteral("T")));
                           const std::optional<QRectF> box = on->worldBounds(l->id, pressTime, false);
                           return Print{true, {box ? box->left() : 0, box ? box->top() : 0}, l->text ? l->text->string : QString()};
                       }};
            out.last().drive = DriveKind::textInPlace;
            out.last().pressesAgain = true;
            out.last().agentSame = agentSets({{"text", "Agent"}});
            out.last().agentShown = agentSetsShown({QStringLiteral("text"), QStringLiteral("position")});
            out.last().resumesAfterQuestion = true;
            out.last().ownsNewestStep = true;
            // The place typing keeps the text's edge at, keyed at the press's time.
            keysPlace(out.last(), {265, 95});
            // A save ends the typing there as its own step, writing it, and the typing goes on.
            out.last().landsOver = [](const Column &c) -> std::optional<Landing> {
                if (QLatin1String(c.name) == QLatin1String("SaveDocument"))
                    return Landing::resumed;
                return std::nullopt;
            };
        }
        return out;
    }();
    return table;
}

namespace {

class CanvasGestures : public GestureTable {};

TEST_P(CanvasGestures, Cell) { check(); }

INSTANTIATE_TEST_SUITE_P(Every, CanvasGestures, ::testing::ValuesIn(cells(canvasRows())), cellName);

}  // namespace
}  // namespace quorl::test::gestures
