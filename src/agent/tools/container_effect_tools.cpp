// Layer effects and container layers: add_effect, update_effect, add_layer, set_active_layer and
// move_layers.

#include "agent/tools/edit_tool_support.h"

#include <cmath>

namespace quorl {

namespace {

using namespace AgentTools;

// Resolves the layer and the kind before the model is touched, so an unknown kind throws with
// nothing changed. The effect is built outside the update because its id goes into the reply,
// which is what update_effect needs to find it again.
ToolResult addEffectTool(const ToolCall &c)
{
    EditorModel &m = *c.model;
    const Layer target = layer(c.args, m);
    const std::optional<EffectKind> kind = enumFromRaw<EffectKind>(str(c.args, QStringLiteral("kind")));
    if (!kind)
        throw ToolError(QStringLiteral("Unknown effect kind."));
    Effect effect(*kind);
    // Without an amount the effect keeps the one its constructor gave it. A given amount is pulled
    // into the range of this kind, not rejected.
    if (const std::optional<double> amount = optNum(c.args, QStringLiteral("amount")))
        effect.amount.base = effectRange(*kind).clamp(*amount);
    m.updateLayer(target->id, std::nullopt, true, [&](Layer &l) { l->effects.append(effect); });
    return QJsonValue(QJsonObject{{QStringLiteral("id"), EditTools::idValue(target->id)},
                                  {QStringLiteral("effect_id"), EditTools::idValue(effect.id)}});
}

// Finds the effect on the resolved layer, reads the arguments, then edits the model's own layer by
// index. A call may change the amount, the enabled flag or both, or remove the effect.
ToolResult updateEffectTool(const ToolCall &c)
{
    EditorModel &m = *c.model;
    const Layer target = layer(c.args, m);
    const QString effectID = str(c.args, QStringLiteral("effect_id"));
    // Stays -1 both when the id doesn't parse and when no effect carries it, so the two cases
    // share one error.
    qsizetype index = -1;
    if (const std::optional<QUuid> id = parseUuid(effectID))
        for (qsizetype i = 0; i < target->effects.size() && index < 0; ++i)
            if (target->effects[i].id == *id)
                index = i;
    if (index < 0)
        throw ToolError(QStringLiteral("No effect ") + effectID + QStringLiteral(" on this layer."));
    const std::optional<double> amount = optNum(c.args, QStringLiteral("amount"));
    const QJsonValue remove = c.args.value(QStringLiteral("remove"));
    const QJsonValue enabled = c.args.value(QStringLiteral("enabled"));
    m.updateLayer(target->id, std::nullopt, true, [&](Layer &l) {
        // The index was found on the layer resolved above, while this lambda gets the model's
        // layer, so it is checked against that list before use.
        if (index >= l->effects.size())
            return;
        // Removal wins over the other arguments: the return skips amount and enabled, whose effect
        // no longer exists. A remove of false, or one that isn't a boolean, falls through to the
        // edits.
        if (remove.isBool() && remove.toBool()) {
            l->effects.removeAt(index);
            return;
        }
        Effect &effect = l->effects[index];
        // The range comes from the stored effect's kind, as the call names only its id.
        if (amount)
            effect.amount.base = effectRange(effect.kind).clamp(*amount);
        if (enabled.isBool())
            effect.enabled = enabled.toBool();
    });
    // The target still holds the state before the edit, so the layer is looked up again for the
    // reply.
    return QJsonValue(summary(EditTools::current(m, target), m, false, false));
}

ToolResult addLayerTool(const ToolCall &c)
{
    EditorModel &m = *c.model;
    const QJsonValue name = c.args.value(QStringLiteral("name"));
    // A name that is missing or not a string is passed on as no name at all.
    const QUuid id = m.addContainerLayer(name.isString() ? std::optional<QString>(name.toString()) : std::nullopt);
    const std::optional<Layer> added = m.layer(id);
    if (!added)
        throw ToolError(QStringLiteral("Couldn't add the layer."));
    // The command has already named the container ("Layer" for an empty name); the properties
    // must not undo that.
    QJsonObject props = c.args;
    props.remove(QStringLiteral("name"));
    // The properties go onto a copy of the new container, which then replaces the layer whole in a
    // single update.
    Layer copy = *added;
    applyProps(copy, props, m, std::nullopt);
    m.updateLayer(id, std::nullopt, false, [&](Layer &l) { l = copy; });
    return QJsonValue(created(id, m));
}

// A string id must name a container, which becomes the active one. With any other id value, null
// or missing included, no container is active.
ToolResult setActiveLayerTool(const ToolCall &c)
{
    EditorModel &m = *c.model;
    const QJsonValue idArg = c.args.value(QStringLiteral("id"));
    if (idArg.isString()) {
        const std::optional<QUuid> id = parseUuid(idArg.toString());
        // An id that doesn't parse and one that no layer has both leave this empty, so they end in
        // the same error.
        const std::optional<Layer> container = id ? m.layer(*id) : std::nullopt;
        if (!container || !container->isContainer())
            throw ToolError(idArg.toString() + QStringLiteral(" is not a container layer."));
        m.setActiveLayerID(id);
    } else {
        m.setActiveLayerID(std::nullopt);
    }
    m.select(std::optional<QUuid>(), false);
    // Read back from the model instead of echoing the argument, so the reply gives the state after
    // the command, with null when there is none.
    const std::optional<QUuid> active = m.activeContainer();
    return QJsonValue(QJsonObject{
        {QStringLiteral("active_layer"), active ? EditTools::idValue(*active) : QJsonValue(QJsonValue::Null)}});
}

ToolResult moveLayersTool(const ToolCall &c)
{
    EditorModel &m = *c.model;
    const QList<Layer> listed = layers(c.args, m);
    std::optional<QUuid> into;
    // Only a string sets a target. Without one, the command receives an empty parent and the group
    // check is skipped.
    if (const QJsonValue parent = c.args.value(QStringLiteral("parent_id")); parent.isString()) {
        const std::optional<QUuid> id = parseUuid(parent.toString());
        const std::optional<Layer> group = id ? m.layer(*id) : std::nullopt;
        if (!group || (*group)->kind != LayerKind::group)
            throw ToolError(QStringLiteral("parent_id is not a group or layer."));
        into = id;
    }
    std::optional<qint64> index;
    // Fractions are cut toward zero, so 2.7 gives 2 and -1.5 gives -1. A value such as 1e30
    // becomes 9.0e18, which still fits a qint64; converting it unclamped would be undefined.
    if (const std::optional<double> n = optNum(c.args, QStringLiteral("index")))
        // Any finite number is clamped to the stack by the command; keep it within range first.
        index = qint64(std::clamp(std::trunc(*n), -9.0e18, 9.0e18));
    m.moveLayers(EditTools::idList(listed), into, index);
    return QJsonValue(EditTools::createdRecords(EditTools::idList(listed), m));
}

}  // namespace

// These handlers finish before they return, so the second slot, which open_document fills with a
// coroutine, stays null.
void addContainerEffectTools(ToolTable &table)
{
    table.insert(QStringLiteral("add_effect"), {&addEffectTool, nullptr});
    table.insert(QStringLiteral("add_layer"), {&addLayerTool, nullptr});
    table.insert(QStringLiteral("set_active_layer"), {&setActiveLayerTool, nullptr});
    table.insert(QStringLiteral("move_layers"), {&moveLayersTool, nullptr});
    table.insert(QStringLiteral("update_effect"), {&updateEffectTool, nullptr});
}

}  // namespace quorl
