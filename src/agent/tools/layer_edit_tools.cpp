// Editing existing layers and their animation: update_layer, set_keyframes, clear_animation and
// set_transition.

#include "agent/tools/edit_tool_support.h"

#include <cmath>

namespace quorl {

namespace {

using namespace AgentTools;
using EditTools::current;

// Property edits go to a copy first, so a bad key leaves the document untouched; the copy
// replaces the layer in one step.
ToolResult updateLayerTool(const ToolCall &c)
{
    EditorModel &m = *c.model;
    Layer copy = layer(c.args, m);
    // Kept optional because its presence matters twice: applyProps receives the time or nothing,
    // and the reply's last flag depends on whether one was given.
    const std::optional<double> at = optNum(c.args, QStringLiteral("at_time"));
    applyProps(copy, c.args, m, at);
    // Assigns every field of the layer, so an edit made to the model between taking the copy and
    // this line would be overwritten.
    m.updateLayer(copy->id, std::nullopt, true, [&](Layer &l) { l = copy; });
    return QJsonValue(summary(current(m, copy), m, false, at.has_value()));
}

// The latest keyframe time among the entries, never past what the track actually holds (the
// keyframe reader bounds the times it stores, and the document must not grow past them).
std::optional<double> latestTime(const QJsonArray &frames, const Layer &edited, const QString &property)
{
    // Starts empty instead of at zero, so a list without a usable time is told apart from one
    // whose latest key is at 0.
    std::optional<double> latest;
    for (const QJsonValue &f : frames) {
        const QJsonValue t = f.toObject().value(QStringLiteral("time"));
        if (!t.isDouble() && !t.isBool())
            continue;
        // A boolean time counts as a number, true as 1 and false as 0. Entries with any other type
        // were skipped above.
        const double v = t.isBool() ? (t.toBool() ? 1.0 : 0.0) : t.toDouble();
        if (std::isfinite(v) && (!latest || v > *latest))
            latest = v;
    }
    if (!latest)
        return std::nullopt;
    // Maps the property name to its track id; a name without a mapping is used as the id itself.
    const QString track = trackIDs().value(property, property);
    std::optional<double> stored;
    edited.visitTracks([&](const QString &id, const QString &, const TrackRef &ref) {
        if (id != track)
            return;
        for (double time : ref.keyframeTimes())
            if (std::isfinite(time) && (!stored || time > *stored))
                stored = time;
    });
    // Only ever lowers the result. If the entries ask for 50 and the track's last key is at 40,
    // the answer is 40; if an older key sits at 60, it stays 50. With no stored time found, the
    // requested one stands.
    if (stored && *stored < *latest)
        latest = stored;
    return latest;
}

// Edits a copy, writes it back, then lengthens the document if the new keys run past its end. With
// a duration of 5, a latest key at 8 makes it 8, while one at 3 leaves it alone; the duration
// never shrinks here.
ToolResult setKeyframesTool(const ToolCall &c)
{
    EditorModel &m = *c.model;
    Layer copy = layer(c.args, m);
    const QString property = str(c.args, QStringLiteral("property"));
    const QJsonValue list = c.args.value(QStringLiteral("keyframes"));
    bool wellFormed = list.isArray() && !list.toArray().isEmpty();
    // One entry that isn't an object rejects the whole list, before the copy is edited.
    if (wellFormed)
        for (const QJsonValue &f : list.toArray())
            wellFormed = wellFormed && f.isObject();
    if (!wellFormed)
        throw ToolError(QStringLiteral("keyframes must be a non-empty array"));
    const QJsonArray frames = list.toArray();
    const QJsonValue replaceArg = c.args.value(QStringLiteral("replace"));
    // Replacing is the default; only an explicit false asks for the other behaviour.
    const bool replace = replaceArg.isBool() ? replaceArg.toBool() : true;

    setKeyframes(copy, property, frames, replace);
    m.updateLayer(copy->id, std::nullopt, true, [&](Layer &l) { l = copy; });
    // Part of the same undo step: no checkpoint of its own.
    if (const std::optional<double> latest = latestTime(frames, copy, property);
        latest && *latest > m.document().duration)
        m.mutateDocument([&](QuorlDocument &d) { d.duration = *latest; });
    return QJsonValue(summary(current(m, copy), m, false, true));
}

// With a property, bakes that one track on each listed layer. Without one, bakes all tracks and
// drops both transitions as well.
ToolResult clearAnimationTool(const ToolCall &c)
{
    EditorModel &m = *c.model;
    const QList<Layer> listed = layers(c.args, m);
    const QJsonValue propertyArg = c.args.value(QStringLiteral("property"));
    const std::optional<QString> property =
        propertyArg.isString() ? std::optional<QString>(propertyArg.toString()) : std::nullopt;
    const std::optional<QString> track =
        property ? std::optional<QString>(trackIDs().value(*property, *property)) : std::nullopt;
    // One time serves the whole list, so all the layers are baked at the same moment.
    const double t = c.time;

    // Taken once, ahead of the loop and after the arguments are read, so the edits to all the
    // layers share a single undo step.
    m.checkpoint();
    QJsonArray cleared;
    for (const Layer &l : listed) {
        m.mutateDocument([&](QuorlDocument &d) {
            d.update(l->id, [&](Layer &edited) {
                // The early return keeps the transitions when a single track was named.
                if (track) {
                    edited.apply(TrackOp::bake(t), *track);
                    return;
                }
                edited.applyToAllTracks(TrackOp::bake(t));
                edited->transitionIn.reset();
                edited->transitionOut.reset();
            });
        });
        // Lists each layer handled, whether or not it had any animation to clear.
        cleared.append(EditTools::idValue(l->id));
    }
    return QJsonValue(QJsonObject{{QStringLiteral("cleared"), cleared}});
}

ToolResult setTransitionTool(const ToolCall &c)
{
    EditorModel &m = *c.model;
    const QList<Layer> listed = layers(c.args, m);
    m.checkpoint();
    const TransitionArgument in = parseTransition(c.args.value(QStringLiteral("in")));
    const TransitionArgument out = parseTransition(c.args.value(QStringLiteral("out")));
    // Generic over the side so that in and out follow the same rule: remove empties it, set
    // overwrites it, and any other kind leaves it as it was.
    auto write = [](auto &side, const TransitionArgument &arg) {
        if (arg.kind == TransitionArgument::Kind::remove)
            side.reset();
        else if (arg.kind == TransitionArgument::Kind::set)
            side = arg.transition;
    };
    for (const Layer &l : listed)
        m.mutateDocument([&](QuorlDocument &d) {
            d.update(l->id, [&](Layer &edited) {
                write(edited->transitionIn, in);
                write(edited->transitionOut, out);
            });
        });

    // Staggering works on the selection, so the listed layers are selected first and the previous
    // selection is not restored. With fewer than two layers the value is ignored and the selection
    // stays.
    if (const std::optional<double> stagger = optNum(c.args, QStringLiteral("stagger")); stagger && listed.size() >= 2) {
        EditTools::selectOnly(m, listed);
        m.staggerSelection(*stagger);
    }
    // The listed layers predate the edits; summaries looks each one up again by id, so the reply
    // shows the new transitions.
    return QJsonValue(EditTools::summaries(listed, m));
}

}  // namespace

void addLayerEditTools(ToolTable &table)
{
    table.insert(QStringLiteral("update_layer"), {&updateLayerTool, nullptr});
    table.insert(QStringLiteral("set_keyframes"), {&setKeyframesTool, nullptr});
    table.insert(QStringLiteral("clear_animation"), {&clearAnimationTool, nullptr});
    table.insert(QStringLiteral("set_transition"), {&setTransitionTool, nullptr});
}

}  // namespace quorl
