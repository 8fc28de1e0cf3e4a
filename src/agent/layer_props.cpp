// Layer properties from a tool's arguments, and the placing of a layer a tool has built.

#include "agent/agent_tools.h"

#include "editor/editor_model.h"
#include "editor/vector/svg_path_parser.h"
#include "model/font_resolver.h"
#include "model/json_io.h"

#include <algorithm>
#include <cmath>

namespace quorl::AgentTools {

namespace {

// A missing key, a null and a value of another type all look the same to the caller: a `name` of 5
// is passed over, not refused.
std::optional<QString> text(const QJsonObject &args, const QString &key)
{
    const QJsonValue v = args.value(key);
    return v.isString() ? std::optional<QString>(v.toString()) : std::nullopt;
}

// Strict about the type: a 1 or a "true" counts as not given.
std::optional<bool> flag(const QJsonObject &args, const QString &key)
{
    const QJsonValue v = args.value(key);
    return v.isBool() ? std::optional<bool>(v.toBool()) : std::nullopt;
}

// Writes animated values by the timing rule: a keyframe at the call's time when it has one;
// otherwise the base value, unless the field is animated and the playhead is live (motion
// workspace), where the keyframe under the playhead takes the value.
class Writer {
public:
    // `at` is the time named in the call, already clamped by applyProps, and `now` is the
    // playhead.
    Writer(std::optional<double> at, double now) : at_(at), now_(now) {}

    // The time at which a relative change such as move_by reads the value it starts from.
    double writeTime() const { return at_ ? *at_ : now_; }

    // With a time of 2, a field that had no keyframes gets one at 2 and its base is left alone.
    // With no time, a playhead at 1.5 in live motion and a field that has keyframes, the value
    // goes to a keyframe at 1.5; were the field still, it would go to the base.
    template <class T>
    void put(Animatable<T> &field, const T &value) const
    {
        if (at_)
            field.setKeyframe(value, *at_);
        else if (field.keyframes.isEmpty() || isDesignTime(now_))
            field.base = value;
        else
            field.setKeyframe(value, now_);
    }
    // Written on a copy, so that a value left at its first one takes no room.
    template <class T>
    void put(ShapeContent &shape, Animatable<T> ShapeContent::Rare::*member, const T &value) const
    {
        // The copy brings along the keyframes already there, so the new value is added to them and
        // the whole field is then stored back.
        Animatable<T> v = shape.rare().*member;
        put(v, value);
        shape.set(member, v);
    }
    template <class T, class Base>
    void put(RareAnimatable<T, Base> &field, const T &value) const
    {
        Animatable<T> v = *field;
        put(v, value);
        field = v;
    }

private:
    std::optional<double> at_;
    double now_;
};

// A font name as stored in a document: an installed face's PostScript name (or one of the macOS
// faces documents carry, which the resolver stands in for) is kept as given; a family, or a
// face's full name, gives the PostScript name of the face it stands for (for a family, its
// regular upright member).
QString fontName(const QString &requested)
{
    const ResolvedFont font = FontResolver::resolve(requested);
    switch (font.source) {
    case ResolvedFont::Source::alias:
        return requested;
    case ResolvedFont::Source::installed:
        // Suppose the face's PostScript name is Foo-Bold: "foo-bold" is kept just as it was typed,
        // while the full name "Foo Bold" falls through and is stored as Foo-Bold.
        if (font.postScriptName.compare(requested.trimmed(), Qt::CaseInsensitive) == 0)
            return requested;
        [[fallthrough]];
    case ResolvedFont::Source::family:
        // A font without a PostScript name is stored by its family name, so the result isn't left
        // empty.
        return font.postScriptName.isEmpty() ? font.family : font.postScriptName;
    case ResolvedFont::Source::fallback:
        break;
    }
    // Thrown before the caller assigns, so the layer keeps the font it had.
    throw ToolError(QStringLiteral("Font ") + requested + QStringLiteral(" isn't installed; see list_fonts."));
}

// `d` is given in artboard coordinates; the layer keeps its outline in its own.
void applyPathData(Layer &layer, const QString &d, const EditorModel &model, double now)
{
    // Tests for a missing shape too, so everything after this may use layer->shape freely.
    if (!layer->shape || layer->shape->type != ShapeType::path)
        throw ToolError(QStringLiteral("d only applies to paths; create_outlines first."));
    bool parentInvertible = false;
    // The parent's transform comes from the document, the layer's own from the record being
    // edited. applyProps gets here before it writes position, rotation or scale, so `d` is placed
    // by the transform from before the call.
    const QTransform fromParent = model.document().parentTransform(layer->id, now).inverted(&parentInvertible);
    bool localInvertible = false;
    const QTransform fromLocal = layer->transform.at(now).inverted(&localInvertible);
    // A layer (or group) scaled to nothing has no inside that artboard points could map to.
    if (!parentInvertible || !localInvertible)
        throw ToolError(QStringLiteral("The layer is scaled to nothing, so d can't be placed in it; set its scale first."));
    QList<Subpath> parsed;
    try {
        // Parser errors are turned into ToolError, the type the other refusals here use.
        parsed = SVGPath::parseOutline(d).subpaths();
    } catch (const SVGPath::ParseError &e) {
        throw ToolError(e.description());
    }
    // Qt applies the left factor first: from the artboard into the parent, then into the layer.
    // With a parent moved by 100, 0 and a layer that only scales by 2, the point 120, 10 becomes
    // 20, 10 and then 10, 5. Swapping the factors would misplace the outline.
    const QList<Subpath> subpaths = Bezier::transform(parsed, fromParent * fromLocal);
    // The inverse of a very small scale can push finite points past what a double holds. The test
    // comes before the assignment, so a refused outline leaves the old one in place.
    if (!allFinite(subpaths))
        throw ToolError(QStringLiteral("d has points too far away to store."));
    layer->shape->subpaths = subpaths;
}

// The order of the keys matters: gradient comes after fill and has the last word on the paint
// type, and the closing check on invisible shapes needs the final state of both fill and stroke.
void applyShapeProps(ShapeContent &shape, const QJsonObject &args, const Writer &w)
{
    if (const std::optional<QPointF> size = optPair(args, QStringLiteral("size"))) {
        if (shape.type == ShapeType::path)
            throw ToolError(QStringLiteral("Paths have no size; use scale."));
        // Signs are dropped rather than refused: -40, 30 is stored as 40, 30.
        w.put(shape, &ShapeContent::Rare::size, QSizeF(std::fabs(size->x()), std::fabs(size->y())));
    }
    const bool hasFill = args.contains(QStringLiteral("fill"));
    const QJsonValue gradientValue = args.value(QStringLiteral("gradient"));
    if (hasFill) {
        if (const std::optional<RGBA> c = parseColor(args.value(QStringLiteral("fill")))) {
            w.put(shape.fill, *c);
            // A plain color turns a gradient shape solid. If the call also has a gradient key the
            // paint type is left for the gradient step below, so on a linear shape `fill` alone
            // gives solid and `fill` with `gradient` doesn't.
            const bool gradient = shape.fillType == PaintType::linear || shape.fillType == PaintType::radial;
            if (!(gradient && args.contains(QStringLiteral("gradient"))))
                shape.fillType = PaintType::solid;
        } else {
            // Only the paint type changes; the stored color and its keyframes stay for when the
            // fill comes back.
            shape.fillType = PaintType::none;
        }
    }
    if (gradientValue.isObject()) {
        const QJsonObject g = gradientValue.toObject();
        // The type is set anew each time, and anything but "radial" means linear. A gradient
        // holding only an angle therefore makes a radial shape linear, while its two colors stay
        // as they were.
        shape.fillType = g.value(QStringLiteral("type")) == QStringLiteral("radial") ? PaintType::radial : PaintType::linear;
        // The first gradient color shares its field with the plain fill, so `from` overrides a
        // `fill` sent in the same call.
        if (const std::optional<RGBA> from = parseColor(g.value(QStringLiteral("from"))))
            w.put(shape.fill, *from);
        if (const std::optional<RGBA> to = parseColor(g.value(QStringLiteral("to"))))
            w.put(shape, &ShapeContent::Rare::fill2, *to);
        if (const std::optional<double> angle = optNum(g, QStringLiteral("angle")))
            w.put(shape, &ShapeContent::Rare::gradientAngle, *angle);
    }
    // Remembered for stroke_width below, which must not overrule what this key decided.
    const bool hasStroke = args.contains(QStringLiteral("stroke"));
    if (hasStroke) {
        if (const std::optional<RGBA> c = parseColor(args.value(QStringLiteral("stroke")))) {
            w.put(shape.stroke, *c);
            shape.strokeEnabled = true;
        } else {
            shape.strokeEnabled = false;
        }
    }
    if (const std::optional<double> width = optNum(args, QStringLiteral("stroke_width"))) {
        w.put(shape.strokeWidth, std::max(0.0, *width));
        // A width alone switches the stroke on. If the call also gave a stroke that isn't a color,
        // a width of 4 is stored but the stroke stays off.
        if (!hasStroke)
            shape.strokeEnabled = true;
    }
    if (const std::optional<double> dash = optNum(args, QStringLiteral("dash")))
        shape.setDash(std::max(0.0, *dash));
    if (const std::optional<double> gap = optNum(args, QStringLiteral("gap")))
        shape.setGap(std::max(0.0, *gap));
    // An unknown cap or join is passed over silently, whereas a bad align, blend_mode or mask is
    // an error.
    if (const std::optional<QString> cap = text(args, QStringLiteral("cap")))
        if (const std::optional<LineCap> c = enumFromRaw<LineCap>(*cap))
            shape.cap = *c;
    if (const std::optional<QString> join = text(args, QStringLiteral("join")))
        if (const std::optional<LineJoin> j = enumFromRaw<LineJoin>(*join))
            shape.join = *j;
    if (const std::optional<double> radius = optNum(args, QStringLiteral("corner_radius")))
        w.put(shape, &ShapeContent::Rare::cornerRadius, std::max(0.0, *radius));
    // Truncated and clamped while still a double, because converting one outside the range of
    // qint64 is undefined. 5.9 counts as 5.
    if (const std::optional<double> points = optNum(args, QStringLiteral("points")))
        shape.setPoints(qint64(
            std::clamp(std::trunc(*points), double(ShapeContent::minPoints), double(ShapeContent::maxPoints))));
    if (const std::optional<double> inner = optNum(args, QStringLiteral("inner_ratio")))
        w.put(shape, &ShapeContent::Rare::innerRatio, std::clamp(*inner, 0.01, 1.0));
    // Each end is clamped by itself and the two aren't compared: a start of 0.8 with an end of 0.2
    // is stored that way.
    if (const std::optional<double> trim = optNum(args, QStringLiteral("trim_start")))
        w.put(shape, &ShapeContent::Rare::trimStart, std::clamp(*trim, 0.0, 1.0));
    if (const std::optional<double> trim = optNum(args, QStringLiteral("trim_end")))
        w.put(shape, &ShapeContent::Rare::trimEnd, std::clamp(*trim, 0.0, 1.0));
    // A new or restyled shape with neither fill nor stroke would be invisible.
    if (!shape.strokeEnabled && shape.fillType == PaintType::none && !hasFill && shape.type != ShapeType::path)
        shape.fillType = PaintType::solid;
}

void applyTextProps(TextContent &t, const QJsonObject &args, const Writer &w)
{
    if (const std::optional<QString> s = text(args, QStringLiteral("text"))) {
        // Tested before the assignment, so a text that is too long leaves the old string.
        if (!textFitsLayer(*s))
            throw ToolError(QStringLiteral("The text is too long: %1.").arg(textTooLongMessage(*s)));
        t.string = *s;
    }
    if (const std::optional<QString> font = text(args, QStringLiteral("font")))
        t.fontName = fontName(*font);
    if (const std::optional<double> size = optNum(args, QStringLiteral("font_size")))
        w.put(t.fontSize, std::max(1.0, *size));
    // Line height isn't written through the Writer: it holds for the whole layer, whatever time
    // the call names.
    if (const std::optional<double> lineHeight = optNum(args, QStringLiteral("line_height")))
        t.lineHeight = std::max(0.5, *lineHeight);
    if (const std::optional<double> tracking = optNum(args, QStringLiteral("tracking")))
        w.put(t.tracking, *tracking);
    if (const std::optional<QString> align = text(args, QStringLiteral("align"))) {
        const std::optional<TextAlign> a = enumFromRaw<TextAlign>(*align);
        if (!a)
            throw ToolError(QStringLiteral("align must be left, center or right"));
        t.alignment = *a;
    }
    // Type layers have no paint type to switch off, so unlike on a shape, a `fill` that gives no
    // color changes nothing.
    if (const std::optional<RGBA> c = parseColor(args.value(QStringLiteral("fill"))))
        w.put(t.color, *c);
}

}  // namespace

// Each key is optional and one that is absent leaves its property alone. Values go into `layer` as
// their keys are reached, so a throw leaves the earlier ones written, unlike in setKeyframes,
// which works on a copy. The time only matters for what goes through the Writer; name, mask, in,
// out and the like are set directly.
void applyProps(Layer &layer, const QJsonObject &args, EditorModel &model, std::optional<double> at)
{
    const double now = model.currentTime();
    const double frame = 1.0 / model.fps();
    // Keyframes stay on the timeline a document can have.
    if (at)
        at = std::clamp(*at, 0.0, maxToolTime);
    // Built after the clamp, because it keeps its own copy of the time.
    const Writer w(at, now);

    if (const std::optional<QString> name = text(args, QStringLiteral("name")))
        layer->name = *name;
    if (const std::optional<bool> visible = flag(args, QStringLiteral("visible")))
        layer->visible = *visible;
    if (const std::optional<bool> locked = flag(args, QStringLiteral("locked")))
        layer->locked = *locked;
    if (const std::optional<double> opacity = optNum(args, QStringLiteral("opacity")))
        w.put(layer->opacity, std::clamp(*opacity, 0.0, 1.0));
    if (const std::optional<QString> blend = text(args, QStringLiteral("blend_mode"))) {
        const std::optional<BlendMode> mode = enumFromRaw<BlendMode>(*blend);
        if (!mode)
            throw ToolError(QStringLiteral("Unknown blend_mode ") + *blend + u'.');
        layer->blendMode = *mode;
    }
    if (const std::optional<QString> mask = text(args, QStringLiteral("mask"))) {
        if (*mask == u"none")
            layer->mask.reset();
        else if (const std::optional<MaskMode> m = enumFromRaw<MaskMode>(*mask))
            layer->mask = *m;
        else
            throw ToolError(QStringLiteral("Unknown mask ") + *mask + QStringLiteral("; use alpha, luminance or none."));
    }
    // On a layer that isn't a group even false is refused. On a group, false clears the field
    // instead of storing false.
    if (const std::optional<bool> container = flag(args, QStringLiteral("container"))) {
        if (layer->kind != LayerKind::group)
            throw ToolError(QStringLiteral("Only groups can be container layers."));
        if (*container)
            layer->container = true;
        else
            layer->container.reset();
    }
    // Only an edit of an existing layer reshapes it; add_path builds its outline itself.
    if (args.contains(QStringLiteral("id"))) {
        if (const std::optional<QString> d = text(args, QStringLiteral("d"))) {
            applyPathData(layer, *d, model, now);
            // Read only together with `d`; applyPathData has made sure by now that there is a
            // shape.
            if (const std::optional<bool> evenOdd = flag(args, QStringLiteral("even_odd")))
                layer->shape->evenOdd = *evenOdd;
        }
    }
    if (const std::optional<double> in = optNum(args, QStringLiteral("in")))
        layer->inTime = std::max(0.0, *in);
    // Comes after `in` so that it is measured from the new start, and keeps the layer at least one
    // frame long: at 25 fps, an `in` of 2 with an `out` of 1 ends at 2.04.
    if (const std::optional<double> out = optNum(args, QStringLiteral("out")))
        layer->outTime = std::max(*out, layer->inTime + frame);
    if (const std::optional<QPointF> position = optPair(args, QStringLiteral("position")))
        w.put(layer->transform.position, *position);
    // Adds to the value at the time being written, after `position` has been applied: from 10, 20
    // a move_by of 5, -5 gives 15, 15.
    if (const std::optional<QPointF> by = optPair(args, QStringLiteral("move_by")))
        w.put(layer->transform.position, layer->transform.position.value(w.writeTime()) + *by);
    if (const std::optional<double> rotation = optNum(args, QStringLiteral("rotation")))
        w.put(layer->transform.rotation, *rotation);
    // Unlike the other keys, a null scale is a bad pair rather than nothing.
    if (args.contains(QStringLiteral("scale")))
        w.put(layer->transform.scale, parseSize(args.value(QStringLiteral("scale"))));

    // The layer's content decides which of the remaining keys count; on a layer with neither shape
    // nor text they are ignored.
    if (layer->shape)
        applyShapeProps(*layer->shape, args, w);
    if (layer->text)
        applyTextProps(*layer->text, args, w);
}

// Puts a finished layer at the top level, or into a group when parent_id is a string. The caller
// gives positions in artboard coordinates, and for a group they are converted to the group's own.
QJsonObject insert(const Layer &built, const QJsonObject &args, EditorModel &model)
{
    const QJsonValue parentValue = args.value(QStringLiteral("parent_id"));
    if (!parentValue.isString()) {
        model.addLayer(built);
        return created(built->id, model);
    }
    const std::optional<QUuid> parentID = parseUuid(parentValue.toString());
    // A string that is no UUID, an id the document doesn't have and a layer that isn't a group all
    // end in the same error.
    const std::optional<Layer> parent = parentID ? model.document().layer(*parentID) : std::nullopt;
    if (!parent || (*parent)->kind != LayerKind::group)
        throw ToolError(QStringLiteral("parent_id is not a group."));
    // Used below without a test: the same id was found just above, and the tree doesn't change in
    // between.
    const std::optional<IndexPath> path = model.document().find(*parentID);
    // Comes after the checks, so a refused parent_id makes no checkpoint, and before the change,
    // so that it is taken while the layer isn't in the document yet.
    model.checkpoint();
    Layer layer = built;
    bool invertible = false;
    const QTransform toGroup = model.document().worldTransform(*parentID, model.currentTime()).inverted(&invertible);
    // A group squashed flat has no inside: the layer keeps the numbers it was given.
    if (invertible) {
        Transform2D &t = layer->transform;
        // For a group moved by 100, 50, an artboard position of 130, 70 becomes 30, 20. Only
        // positions are converted; rotation and scale keep their numbers and so count relative to
        // the group.
        t.position.base = toGroup.map(t.position.base);
        // Keyframes go through the same inverse as the base, the group's transform at the
        // playhead, whatever their own times are.
        for (Keyframe<QPointF> &k : t.position.keyframes)
            k.value = toGroup.map(k.value);
    }
    model.mutateDocument([&](QuorlDocument &d) {
        d.modifySiblings(*path, [&](QList<Layer> &children) { children.append(layer); });
    });
    model.select(layer->id, false);
    return created(layer->id, model);
}

}  // namespace quorl::AgentTools
