/*
 * Builds the rows a layer offers to the timeline. Each property is described by a KeyPath, a pair
 * of accessors that fetch its animated track from whatever layer they are handed. The functions
 * scalar, color, position and scale wrap such a pair into the get and set of an editor, and
 * Catalogue::add joins that editor with the current keyframe times into a row.
 * Layer::timelineParams goes through transform, shape, text, material and effects in that order.
 * Edits run the other way: set turns the shown value into a property value and passes it to write,
 * which keys the track of the layer given at that moment.
 */
#include "timeline_param.h"

#include <cmath>

namespace quorl {

namespace {

// One animatable property of a layer. Reading works on any layer (absent content reads as the
// default content); writing gives nothing when the layer lacks the content, so it changes nothing.
template <class T>
struct KeyPath {
    // Returns the track by value, so nothing done with the result can alter the layer.
    std::function<Animatable<T>(const Layer &)> read;
    // The pointer leads into the layer passed in, so it is used at once and not kept. Both write
    // and the row toggle test it for null.
    std::function<Animatable<T> *(Layer &)> write;
};

template <class T>
KeyPath<T> layerPath(Animatable<T> LayerData::*member)
{
    // The arrow-star operator does not chain through an overloaded arrow, so operator->() is
    // called by name to get something the member pointer can be applied to.
    return {[member](const Layer &l) { return l.data().*member; },
            [member](Layer &l) { return &(l.operator->()->*member); }};
}

KeyPath<QPointF> positionPath()
{
    return {[](const Layer &l) { return l->transform.position; }, [](Layer &l) { return &l->transform.position; }};
}

KeyPath<QSizeF> scalePath()
{
    return {[](const Layer &l) { return *l->transform.scale; }, [](Layer &l) { return &l->transform.scale.edit(); }};
}

KeyPath<double> rotationPath()
{
    return {[](const Layer &l) { return *l->transform.rotation; }, [](Layer &l) { return &l->transform.rotation.edit(); }};
}

template <class T>
KeyPath<T> shapePath(Animatable<T> ShapeContent::*member)
{
    return {[member](const Layer &l) { return l.shapeContent().*member; },
            [member](Layer &l) -> Animatable<T> * { return l->shape ? &(*l->shape.*member) : nullptr; }};
}

template <class T>
KeyPath<T> shapePath(Animatable<T> ShapeContent::Rare::*member)
{
    // The class of the member pointer picks the overload: cornerRadius belongs to
    // ShapeContent::Rare and lands here, while fill takes the one above. Writing goes through
    // propertyOf, not through rare() as reading does.
    return {[member](const Layer &l) { return l.shapeContent().rare().*member; },
            [member](Layer &l) -> Animatable<T> * { return l->shape ? propertyOf(*l->shape, member) : nullptr; }};
}

template <class T>
KeyPath<T> textPath(Animatable<T> TextContent::*member)
{
    return {[member](const Layer &l) { return l.textContent().*member; },
            [member](Layer &l) -> Animatable<T> * { return l->text ? &(*l->text.*member) : nullptr; }};
}

KeyPath<double> materialPath()
{
    return {[](const Layer &l) { return l.materialContent().amount; },
            [](Layer &l) -> AnimatableDouble * { return l->material ? &l->material->amount : nullptr; }};
}

// An effect row names its effect by id, not by its place in the list: a row applied after the
// list changed (an agent removed or reordered effects) edits the same effect, or nothing.
KeyPath<double> effectPath(const QUuid &id)
{
    const auto find = [id](const QList<Effect> &effects) -> qsizetype {
        for (qsizetype i = 0; i < effects.size(); ++i)
            if (effects[i].id == id)
                return i;
        return -1;
    };
    return {[find](const Layer &l) {
                const qsizetype i = find(l->effects);
                // An effect that is gone reads as a default track, so a row built earlier still
                // gets a number from get.
                return i >= 0 ? l->effects[i].amount : AnimatableDouble();
            },
            [find](Layer &l) -> AnimatableDouble * {
                // The search uses the const arrow, so a missing effect never asks the layer for
                // mutable access.
                const qsizetype i = find(std::as_const(l)->effects);
                return i >= 0 ? &l->effects[i].amount : nullptr;
            }};
}

// The setters of scalar, color, position and scale all end here, while a row's toggle goes to the
// track directly. The final true makes writeKeyed act as with auto-key on.
template <class T>
void write(const KeyPath<T> &path, Layer &layer, const T &value, double t)
{
    const double inTime = layer->inTime;
    if (Animatable<T> *track = path.write(layer))
        writeKeyed(*track, value, t, inTime, true);
}

// Filled by position at the call sites, so the field order matters: {100, 0.5, 0, percent, unit}
// means factor 100, step 0.5, no decimals, a percent sign and a range of 0 to 100.
struct ScalarFormat {
    // Shown value over stored value. It must not be zero, since the setter divides by it.
    double factor = 1;
    double step = 1;
    int decimals = 0;
    QString unit;
    // In shown units: opacity is limited to 0 to 100 here, which is 0 to 1 as stored.
    std::optional<std::pair<double, double>> range;
};

TimelineParam::Editor scalar(const KeyPath<double> &path, const ScalarFormat &format)
{
    TimelineParam::NumberField field;
    field.step = format.step;
    field.decimals = format.decimals;
    field.unit = format.unit;
    field.range = format.range;
    // Copied out because format is often a temporary of the call, gone long before the functions
    // below run.
    const double factor = format.factor;
    field.get = [path, factor](const Layer &layer, double t) { return path.read(layer).value(t) * factor; };
    // The inverse of get. With factor 100, a stored 0.25 shows as 25, and entering 40 stores 40 /
    // 100 = 0.4.
    field.set = [path, factor](Layer &layer, double shown, double t) { write(path, layer, shown / factor, t); };
    return QList<TimelineParam::NumberField>{field};
}

TimelineParam::Editor color(const KeyPath<RGBA> &path)
{
    TimelineParam::ColorEditor editor;
    editor.get = [path](const Layer &layer, double t) { return path.read(layer).value(t); };
    editor.set = [path](Layer &layer, const RGBA &c, double t) { write(path, layer, c, t); };
    return editor;
}

TimelineParam::Editor position()
{
    const KeyPath<QPointF> path = positionPath();
    TimelineParam::NumberField x;
    x.label = QStringLiteral("x");
    x.get = [path](const Layer &layer, double t) { return path.read(layer).value(t).x(); };
    // Both axes share one track, so a keyframe holds a whole point and the other axis is sampled
    // at the same time. Where the track gives (10, 20) at t, entering 15 for x keys (15, 20).
    x.set = [path](Layer &layer, double v, double t) { write(path, layer, QPointF(v, path.read(layer).value(t).y()), t); };
    TimelineParam::NumberField y;
    y.label = QStringLiteral("y");
    y.get = [path](const Layer &layer, double t) { return path.read(layer).value(t).y(); };
    y.set = [path](Layer &layer, double v, double t) { write(path, layer, QPointF(path.read(layer).value(t).x(), v), t); };
    return QList<TimelineParam::NumberField>{x, y};
}

// One percentage for both axes: the width is shown, and a change keeps the height-to-width ratio.
TimelineParam::Editor scale()
{
    const KeyPath<QSizeF> path = scalePath();
    TimelineParam::NumberField field;
    field.step = 0.5;
    field.unit = QStringLiteral("%");
    field.get = [path](const Layer &layer, double t) { return path.read(layer).value(t).width() * 100; };
    field.set = [path](Layer &layer, double shown, double t) {
        const QSizeF now = path.read(layer).value(t);
        const double w = shown / 100;
        // From 0.5 by 1.0, entering 80 gives w = 0.8 and a height of 1.0 * 0.8 / 0.5 = 1.6. A
        // width of practically zero has no usable ratio and would divide by zero, so both axes
        // then take w.
        const QSizeF size = std::fabs(now.width()) > 1e-9 ? QSizeF(w, now.height() * w / now.width()) : QSizeF(w, w);
        write(path, layer, size, t);
    };
    return QList<TimelineParam::NumberField>{field};
}

// Collects rows for one layer in the order of the add calls. It keeps a reference, so the layer
// must outlive it.
class Catalogue {
public:
    explicit Catalogue(const Layer &layer) : layer_(layer) {}

    template <class T>
    void add(const QString &id, const QString &name, const KeyPath<T> &path, bool always, TimelineParam::Editor editor)
    {
        QList<double> times = path.read(layer_).keyframeTimes();
        // A property passed with always false is listed just while it has keyframes: a corner
        // radius without keys is skipped here, and one with a single key gets its row.
        if (!always && times.isEmpty())
            return;
        TimelineParam row;
        row.id = id;
        row.name = name;
        row.times = std::move(times);
        row.editor = std::move(editor);
        row.toggle = [path](Layer &layer, double t) {
            if (Animatable<T> *track = path.write(layer))
                track->toggleKeyframe(t);
        };
        row.always = always;
        rows_.append(std::move(row));
    }

    // Moves the rows out, so it is the last call made on a catalogue.
    QList<TimelineParam> take() { return std::move(rows_); }

private:
    const Layer &layer_;
    QList<TimelineParam> rows_;
};

}  // namespace

QList<TimelineParam> Layer::timelineParams() const
{
    const QString percent = QStringLiteral("%");
    const QString degrees = QStringLiteral("°");
    // The range of the percentage rows as shown, not the 0 to 1 that is stored.
    const std::pair<double, double> unit(0, 100);
    Catalogue rows(*this);
    rows.add(QStringLiteral("position"), QStringLiteral("Position"), positionPath(), true, position());
    rows.add(QStringLiteral("scale"), QStringLiteral("Scale"), scalePath(), true, scale());
    rows.add(QStringLiteral("rotation"), QStringLiteral("Rotation"), rotationPath(), true,
             scalar(rotationPath(), {1, 0.5, 1, degrees, std::nullopt}));
    const KeyPath<double> opacity = layerPath(&LayerData::opacity);
    rows.add(QStringLiteral("opacity"), QStringLiteral("Opacity"), opacity, true, scalar(opacity, {100, 0.5, 0, percent, unit}));

    if (d->shape) {
        const ShapeContent &shape = *d->shape;
        const auto corner = shapePath(&ShapeContent::Rare::cornerRadius);
        rows.add(QStringLiteral("corner"), QStringLiteral("Corner Radius"), corner, false,
                 scalar(corner, {1, 1, 1, QString(), std::pair<double, double>(0, 100000)}));
        const auto inner = shapePath(&ShapeContent::Rare::innerRatio);
        rows.add(QStringLiteral("inner"), QStringLiteral("Inner Radius"), inner, false, scalar(inner, {100, 0.5, 0, percent, unit}));
        const auto fill = shapePath(&ShapeContent::fill);
        // A shape without a fill still gets this row if its fill colour has keyframes, so those
        // keys stay reachable.
        rows.add(QStringLiteral("fill"), QStringLiteral("Fill"), fill, shape.fillType != PaintType::none, color(fill));
        const auto fill2 = shapePath(&ShapeContent::Rare::fill2);
        rows.add(QStringLiteral("fill2"), QStringLiteral("Gradient End"), fill2, false, color(fill2));
        const auto angle = shapePath(&ShapeContent::Rare::gradientAngle);
        rows.add(QStringLiteral("angle"), QStringLiteral("Gradient Angle"), angle, false,
                 scalar(angle, {1, 1, 0, degrees, std::nullopt}));
        const auto stroke = shapePath(&ShapeContent::stroke);
        rows.add(QStringLiteral("stroke"), QStringLiteral("Stroke"), stroke, false, color(stroke));
        const auto weight = shapePath(&ShapeContent::strokeWidth);
        rows.add(QStringLiteral("strokeWidth"), QStringLiteral("Stroke Weight"), weight, shape.strokeEnabled,
                 scalar(weight, {1, 0.1, 1, QString(), std::pair<double, double>(0, 1000)}));
        const auto trimStart = shapePath(&ShapeContent::Rare::trimStart);
        rows.add(QStringLiteral("trimStart"), QStringLiteral("Trim Start"), trimStart, false,
                 scalar(trimStart, {100, 0.5, 0, percent, unit}));
        const auto trimEnd = shapePath(&ShapeContent::Rare::trimEnd);
        rows.add(QStringLiteral("trimEnd"), QStringLiteral("Trim End"), trimEnd, false, scalar(trimEnd, {100, 0.5, 0, percent, unit}));
    }
    // The test is needed because textPath reads default content where there is none: font size and
    // colour are passed as always, and would otherwise be listed for layers without text.
    if (d->text) {
        const auto size = textPath(&TextContent::fontSize);
        rows.add(QStringLiteral("fontSize"), QStringLiteral("Font Size"), size, true,
                 scalar(size, {1, 0.5, 1, QString(), std::pair<double, double>(1, 5000)}));
        const auto textColor = textPath(&TextContent::color);
        rows.add(QStringLiteral("textColor"), QStringLiteral("Color"), textColor, true, color(textColor));
        const auto tracking = textPath(&TextContent::tracking);
        rows.add(QStringLiteral("tracking"), QStringLiteral("Tracking"), tracking, false,
                 scalar(tracking, {1, 0.5, 1, QString(), std::nullopt}));
    }
    if (d->material) {
        const KeyPath<double> amount = materialPath();
        rows.add(QStringLiteral("material"), QStringLiteral("Material"), amount, true, scalar(amount, {100, 0.5, 0, percent, unit}));
    }
    for (const Effect &effect : d->effects) {
        const KeyPath<double> amount = effectPath(effect.id);
        // Two effects of one kind share a name, so the id is built from the effect's own id to
        // keep their rows apart.
        rows.add(QStringLiteral("fx-") + uuidText(effect.id), effectDisplayName(effect.kind), amount, true,
                 scalar(amount, {1, 0.5, 1, QString(), std::nullopt}));
    }
    return rows.take();
}

}  // namespace quorl
