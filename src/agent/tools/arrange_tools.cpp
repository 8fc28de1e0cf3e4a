// Restructuring and arranging layers: delete_layers, duplicate_layers, group_layers, ungroup,
// arrange, align, pathfinder and create_outlines. All but delete_layers select the listed layers
// and run the editor command a person would, so the tool does what the command does and the
// command's selection stays afterwards.

#include "agent/tools/edit_tool_support.h"

#include <QHash>

namespace quorl {

namespace {

using namespace AgentTools;
using namespace EditTools;

// Turns tool calls on layers into editor commands and reports what those commands left behind. A
// handler resolves the listed layers from the arguments, usually makes them the selection, runs
// one command on it and then reads the model again to build its JSON answer. The selection is
// therefore both the input and, for several tools, the output: new layers are found by asking what
// is selected or primary afterwards, so nothing may change the selection between the command and
// that read. Bad arguments and commands without a usable result end in a ToolError.
ToolResult deleteLayersTool(const ToolCall &c)
{
    EditorModel &m = *c.model;
    const QList<Layer> listed = layers(c.args, m);
    m.checkpoint();
    // The set feeds one removal of all the layers in a single mutation, while the array keeps the
    // ids in listed order for the answer.
    QSet<QUuid> ids;
    QJsonArray deleted;
    for (const Layer &l : listed) {
        ids.insert(l->id);
        deleted.append(idValue(l->id));
    }
    m.mutateDocument([&](QuorlDocument &d) { d.remove(ids); });
    // Selecting no id replaces the old selection, which could still name layers that were just
    // removed.
    m.select(std::optional<QUuid>(), false);
    return QJsonValue(QJsonObject{{QStringLiteral("deleted"), deleted}});
}

ToolResult duplicateLayersTool(const ToolCall &c)
{
    EditorModel &m = *c.model;
    selectOnly(m, layers(c.args, m));
    m.duplicateSelection();
    // The copies are known only through the selection, so this relies on duplicateSelection
    // leaving them selected. The offset is added to each base position: an offset of 10, 5 takes a
    // copy at 100, 40 to 110, 45.
    const QList<QUuid> copies = selectionInStackingOrder(m);
    // Read after the copies exist: a bad offset leaves them in place, unmoved.
    if (const std::optional<QPointF> offset = optPair(c.args, QStringLiteral("offset")))
        for (const QUuid &id : copies)
            m.updateLayer(id, std::nullopt, false, [&](Layer &l) { l->transform.position.base += *offset; });
    // Built after the offset is applied, so the records are read from the moved copies.
    return QJsonValue(createdRecords(copies, m));
}

ToolResult groupLayersTool(const ToolCall &c)
{
    EditorModel &m = *c.model;
    const QList<Layer> listed = layers(c.args, m);
    selectOnly(m, listed);
    m.groupSelection();
    // The new group is expected to be the primary layer after the command. With no primary, a null
    // id is looked up instead, and the test below checks for a missing group before it
    // dereferences primary.
    const std::optional<QUuid> primary = m.primaryID();
    const std::optional<Layer> group = m.layer(primary.value_or(QUuid()));
    // A command that could not group leaves the last listed layer primary: when that layer is a
    // group itself, it must not pass for a new one.
    if (!group || (*group)->kind != LayerKind::group || idList(listed).contains(*primary))
        throw ToolError(QStringLiteral("Couldn't group these layers."));
    // A name that is absent or not a string is ignored, and the group keeps the name the command
    // gave it. Renaming comes before the answer is built from the model.
    if (const QJsonValue name = c.args.value(QStringLiteral("name")); name.isString())
        m.updateLayer(*primary, std::nullopt, false, [&](Layer &l) { l->name = name.toString(); });
    return QJsonValue(created(*primary, m));
}

ToolResult ungroupTool(const ToolCall &c)
{
    EditorModel &m = *c.model;
    selectOnly(m, layers(c.args, m));
    m.ungroupSelection();
    QJsonArray children;
    // The children are whatever the command leaves selected, listed in stacking order rather than
    // in the order of the arguments.
    for (const QUuid &id : selectionInStackingOrder(m))
        children.append(idValue(id));
    return QJsonValue(QJsonObject{{QStringLiteral("children"), children}});
}

ToolResult arrangeTool(const ToolCall &c)
{
    EditorModel &m = *c.model;
    selectOnly(m, layers(c.args, m));
    // The words front and back go all the way to an edge, while forward and backward move by 1 or
    // -1.
    const QString to = str(c.args, QStringLiteral("to"));
    if (to == u"front")
        m.arrangeToEdge(true);
    else if (to == u"back")
        m.arrangeToEdge(false);
    else if (to == u"forward")
        m.arrange(1);
    else if (to == u"backward")
        m.arrange(-1);
    else
        throw ToolError(QStringLiteral("to must be front, back, forward or backward"));
    // Answers with the layer tree instead of single records, because a change in stacking shows
    // only relative to the other layers. If there is no array under that key, an empty one is
    // returned, so the result is an array in either case.
    const QJsonValue tree = documentInfo(m, false).value(QStringLiteral("layers"));
    return tree.isArray() ? tree : QJsonValue(QJsonArray());
}

ToolResult alignTool(const ToolCall &c)
{
    EditorModel &m = *c.model;
    const QList<Layer> listed = layers(c.args, m);
    selectOnly(m, listed);
    const QJsonValue flag = c.args.value(QStringLiteral("to_artboard"));
    // An explicit boolean wins. Without one, a single layer aligns to the artboard, having no
    // other listed layer to line up with, while three layers give false. The distribute branches
    // do not use this value.
    const bool toArtboard = flag.isBool() ? flag.toBool() : listed.size() == 1;
    // Holds only the true edges. The two distribute words are tested separately below because they
    // call another command, which takes a direction: true for horizontal, false for vertical.
    static const QHash<QString, EditorModel::AlignEdge> edges{
        {QStringLiteral("left"), EditorModel::AlignEdge::left},   {QStringLiteral("center"), EditorModel::AlignEdge::center},
        {QStringLiteral("right"), EditorModel::AlignEdge::right}, {QStringLiteral("top"), EditorModel::AlignEdge::top},
        {QStringLiteral("middle"), EditorModel::AlignEdge::middle}, {QStringLiteral("bottom"), EditorModel::AlignEdge::bottom}};
    const QString edge = str(c.args, QStringLiteral("edge"));
    if (const auto it = edges.constFind(edge); it != edges.constEnd())
        m.align(*it, toArtboard);
    else if (edge == u"distribute_horizontal")
        m.distribute(true);
    else if (edge == u"distribute_vertical")
        m.distribute(false);
    else
        throw ToolError(QStringLiteral("Unknown edge."));
    // Aligning makes no new layers, so the listed ids are still the right ones to report, looked
    // up in the model after the move.
    return QJsonValue(createdRecords(idList(listed), m));
}

ToolResult pathfinderTool(const ToolCall &c)
{
    EditorModel &m = *c.model;
    const QList<Layer> listed = layers(c.args, m);
    // The count and the op are both checked before selectOnly, so a call refused for either reason
    // leaves the selection as it was.
    if (listed.size() < 2)
        throw ToolError(QStringLiteral("Pathfinder needs at least two shapes."));
    static const QHash<QString, PathfinderOp> ops{{QStringLiteral("unite"), PathfinderOp::unite},
                                                  {QStringLiteral("minus_front"), PathfinderOp::minusFront},
                                                  {QStringLiteral("intersect"), PathfinderOp::intersect},
                                                  {QStringLiteral("exclude"), PathfinderOp::exclude}};
    // The iterator stays valid through the call below, since the static table is not modified once
    // built.
    const auto op = ops.constFind(str(c.args, QStringLiteral("op")));
    if (op == ops.constEnd())
        throw ToolError(QStringLiteral("op must be unite, minus_front, intersect or exclude"));
    selectOnly(m, listed);
    m.pathfinder(*op);
    // Success is judged by the primary layer: there must be one, and it must not be among the ids
    // passed in. With A and B listed, a primary of B means nothing was combined, while an unlisted
    // id is the result.
    const std::optional<QUuid> primary = m.primaryID();
    if (!primary)
        throw ToolError(QStringLiteral("Pathfinder produced nothing."));
    // The command refuses, without a word, when fewer than two of the layers are shapes it can
    // combine; the listed layers then stay as they were, and that is a failure, not a result.
    if (idList(listed).contains(*primary))
        throw ToolError(QStringLiteral("Pathfinder needs at least two shapes."));
    return QJsonValue(created(*primary, m));
}

ToolResult createOutlinesTool(const ToolCall &c)
{
    EditorModel &m = *c.model;
    selectOnly(m, layers(c.args, m));
    m.outlineSelection();
    // Reads the selection again instead of reusing the listed layers, so layers the command puts
    // in their place are the ones reported.
    return QJsonValue(createdRecords(selectionInStackingOrder(m), m));
}

}  // namespace

// The handlers are local to this file, so these entries are how the rest of the program reaches
// them. The key is the tool name as it is called.
void addArrangeTools(ToolTable &table)
{
    table.insert(QStringLiteral("delete_layers"), {&deleteLayersTool, nullptr});
    table.insert(QStringLiteral("duplicate_layers"), {&duplicateLayersTool, nullptr});
    table.insert(QStringLiteral("group_layers"), {&groupLayersTool, nullptr});
    table.insert(QStringLiteral("ungroup"), {&ungroupTool, nullptr});
    table.insert(QStringLiteral("arrange"), {&arrangeTool, nullptr});
    table.insert(QStringLiteral("align"), {&alignTool, nullptr});
    table.insert(QStringLiteral("pathfinder"), {&pathfinderTool, nullptr});
    table.insert(QStringLiteral("create_outlines"), {&createOutlinesTool, nullptr});
}

}  // namespace quorl
