// Keyframes of one property set from a tool's list of {time, value, easing} objects.

#include "agent/agent_tools.h"

#include <algorithm>
#include <cmath>

namespace quorl::AgentTools {

namespace {

[[noreturn]] void fail(const QString &message) { throw ToolError(message); }

// Booleans pass as numbers, true as 1 and false as 0, while a string such as "0.5" doesn't.
// numberOf gives 0 for other types, so callers test with isNumber first.
bool isNumber(const QJsonValue &v) { return v.isDouble() || v.isBool(); }
double numberOf(const QJsonValue &v) { return v.isBool() ? (v.toBool() ? 1.0 : 0.0) : v.toDouble(); }

template <class T>
struct Entry {
    double time;
    T value;
    Easing easing;
};

// Every object is read before the field is touched, so one bad entry changes nothing.
template <class T, class ReadValue>
QList<Entry<T>> readEntries(const QJsonArray &frames, ReadValue readValue)
{
    QList<Entry<T>> entries;
    entries.reserve(frames.size());
    for (const QJsonValue &frame : frames) {
        // An element that isn't an object turns into an empty one here, so it is refused below for
        // its missing time.
        const QJsonObject o = frame.toObject();
        const QJsonValue time = o.value(QStringLiteral("time"));
        if (!isNumber(time) || !std::isfinite(numberOf(time)))
            fail(QStringLiteral("Each keyframe needs a numeric time."));
        // Times stay on the timeline a document can have, so lengthening to fit them is safe.
        const double t = std::clamp(numberOf(time), 0.0, maxToolTime);
        // The reader throws on a value it can't take, and this entry and the ones before it are
        // then dropped with the list.
        T value = readValue(o.value(QStringLiteral("value")));
        entries.append({t, value, parseEasing(o.value(QStringLiteral("easing")))});
    }
    return entries;
}

// Needs at least one entry, because the base is taken from the first; fill sees to that. Without
// `replace` the new keyframes join those already in the field. The base follows the order of the
// list, not of time: entries at 2 s and then 0 s leave it with the value given for 2 s.
template <class T>
void write(Animatable<T> &field, const QList<Entry<T>> &entries, bool replace)
{
    if (replace)
        field.keyframes.clear();
    for (const Entry<T> &e : entries)
        field.setKeyframe(e.value, e.time, e.easing);
    // What the design view shows.
    field.base = entries.constFirst().value;
}

// An empty list changes nothing in the field, even with `replace`: the old keyframes stay instead
// of being cleared.
template <class T, class ReadValue>
void fill(Animatable<T> &field, const QJsonArray &frames, bool replace, ReadValue readValue)
{
    // T has to be spelled out, since neither argument of readEntries lets the compiler deduce it.
    const QList<Entry<T>> entries = readEntries<T>(frames, readValue);
    if (!entries.isEmpty())
        write(field, entries, replace);
}

}  // namespace

// Maps the property names a tool may send to the track ids that setKeyframes compares against. The
// two differ in places, as with corner_radius and corner. A new property needs an entry here and a
// branch there: with the entry alone the name would be accepted and no field written.
const QHash<QString, QString> &trackIDs()
{
    static const QHash<QString, QString> ids{
        {QStringLiteral("position"), QStringLiteral("position")},
        {QStringLiteral("scale"), QStringLiteral("scale")},
        {QStringLiteral("rotation"), QStringLiteral("rotation")},
        {QStringLiteral("opacity"), QStringLiteral("opacity")},
        {QStringLiteral("size"), QStringLiteral("size")},
        {QStringLiteral("corner_radius"), QStringLiteral("corner")},
        {QStringLiteral("inner_ratio"), QStringLiteral("inner")},
        {QStringLiteral("fill"), QStringLiteral("fill")},
        {QStringLiteral("fill2"), QStringLiteral("fill2")},
        {QStringLiteral("gradient_angle"), QStringLiteral("angle")},
        {QStringLiteral("stroke"), QStringLiteral("stroke")},
        {QStringLiteral("stroke_width"), QStringLiteral("strokeWidth")},
        {QStringLiteral("trim_start"), QStringLiteral("trimStart")},
        {QStringLiteral("trim_end"), QStringLiteral("trimEnd")},
        {QStringLiteral("font_size"), QStringLiteral("fontSize")},
        {QStringLiteral("tracking"), QStringLiteral("tracking")},
        {QStringLiteral("text_color"), QStringLiteral("textColor")},
        {QStringLiteral("material_amount"), QStringLiteral("material")},
    };
    return ids;
}

// Looks up the track, picks the reader for its value type and lets fill write the matching field
// of a copy, which replaces `layer` at the very end.
void setKeyframes(Layer &layer, const QString &property, const QJsonArray &frames, bool replace)
{
    const auto trackIt = trackIDs().constFind(property);
    if (trackIt == trackIDs().constEnd())
        fail(QStringLiteral("Unknown property ") + property + QStringLiteral(". Use one of: ")
             + keyframeProperties().join(QStringLiteral(", ")) + u'.');
    // The hash is static and never changed after it is built, so this reference into it stays
    // valid.
    const QString &track = *trackIt;

    auto number = [&](const QJsonValue &v) {
        if (!isNumber(v) || !std::isfinite(numberOf(v)))
            fail(property + QStringLiteral(" values must be numbers."));
        return numberOf(v);
    };
    // A value that gives no color is an error here, whereas applyProps takes such a `fill` on a
    // shape as "no paint": a keyframe must have a color to hold.
    auto color = [&](const QJsonValue &v) {
        const std::optional<RGBA> c = parseColor(v);
        if (!c)
            fail(property + QStringLiteral(" values must be colors."));
        return *c;
    };
    auto pair = [&](const QJsonValue &v) { return parsePair(v, property); };
    // The pair arrives as a point, but the track stores a size: 120, 80 becomes width 120 and
    // height 80.
    auto size = [&](const QJsonValue &v) {
        const QPointF p = parsePair(v, property);
        return QSizeF(p.x(), p.y());
    };
    // A number scales both axes.
    auto scale = [](const QJsonValue &v) { return parseSize(v); };

    // Work on a copy of the record: a failure leaves the caller's layer as it was.
    Layer edited = layer;
    LayerData &l = *edited.operator->();
    // Called only in the branches that need a shape, and before fill reads the frames, so a layer
    // of the wrong kind is reported ahead of any bad entry.
    auto shape = [&]() -> ShapeContent & {
        if (!l.shape)
            fail(property + QStringLiteral(" needs a shape layer."));
        return *l.shape;
    };
    auto text = [&]() -> TextContent & {
        if (!l.text)
            fail(property + QStringLiteral(" needs a type layer."));
        return *l.text;
    };

    if (track == u"position")
        fill(l.transform.position, frames, replace, pair);
    else if (track == u"scale")
        fill(l.transform.scale.edit(), frames, replace, scale);
    else if (track == u"rotation")
        fill(l.transform.rotation.edit(), frames, replace, number);
    else if (track == u"opacity")
        fill(l.opacity, frames, replace, number);
    else if (track == u"size")
        fill(shape().edit().size, frames, replace, size);
    else if (track == u"corner")
        fill(shape().edit().cornerRadius, frames, replace, number);
    else if (track == u"inner")
        fill(shape().edit().innerRatio, frames, replace, number);
    else if (track == u"fill") {
        // On a type layer, fill means the color of the text, the same field text_color writes;
        // only a layer without text has to have a shape.
        if (l.text) {
            fill(l.text->color, frames, replace, color);
        } else {
            ShapeContent &s = shape();
            fill(s.fill, frames, replace, color);
            // With the paint off the animated color wouldn't show, so it is switched to solid. A
            // linear or radial paint stays, because there the same field holds the first color of
            // the gradient.
            if (s.fillType == PaintType::none)
                s.fillType = PaintType::solid;
        }
    } else if (track == u"fill2")
        fill(shape().edit().fill2, frames, replace, color);
    else if (track == u"angle")
        fill(shape().edit().gradientAngle, frames, replace, number);
    else if (track == u"stroke") {
        ShapeContent &s = shape();
        fill(s.stroke, frames, replace, color);
        s.strokeEnabled = true;
    } else if (track == u"strokeWidth") {
        ShapeContent &s = shape();
        fill(s.strokeWidth, frames, replace, number);
        s.strokeEnabled = true;
    } else if (track == u"trimStart")
        fill(shape().edit().trimStart, frames, replace, number);
    else if (track == u"trimEnd")
        fill(shape().edit().trimEnd, frames, replace, number);
    else if (track == u"fontSize")
        fill(text().fontSize, frames, replace, number);
    else if (track == u"tracking")
        fill(text().tracking, frames, replace, number);
    else if (track == u"textColor")
        fill(text().color, frames, replace, color);
    else if (track == u"material") {
        // The amount lives inside the material, so there is nothing to animate until the layer has
        // one.
        if (!l.material)
            fail(QStringLiteral("Give the layer a material first (set_material)."));
        fill(l.material->amount, frames, replace, number);
    }
    // Reached only when nothing above has thrown; this is the one place the caller's layer
    // changes.
    layer = edited;
}

}  // namespace quorl::AgentTools
