// The small building blocks of the views agents read: colour text, rectangles, keyframe
// lists, texture, creation, sound-operation and soundtrack records.

#include "agent/agent_tools.h"
#include "agent/view_numbers.h"

#include "editor/editor_model.h"
#include "model/material.h"
#include "model/soundtrack.h"

#include <cmath>

namespace quorl::AgentTools {

namespace {

// One colour component as 0–255: below 0 or not a number is 0, above 1 is 1.
int channel(double c)
{
    // The negated test also catches NaN, for which every comparison is false; a plain `c < 0`
    // would let it reach the conversion to int, which is undefined for NaN.
    if (!(c >= 0))
        return 0;
    // Capping before scaling keeps the result within 0–255, so hex() can write it in two digits.
    // 0.5 gives 127.5, which rounds away from zero to 128.
    return int(std::round(std::min(c, 1.0) * 255));
}

// Makes one record per keyframe, in stored order. `write` chooses the JSON form of the value, so
// keyframeValues() only has to pair each track with a writer. A track without keyframes gives an
// empty array.
template <class T, class Write>
QJsonArray list(const Animatable<T> &value, Write write)
{
    QJsonArray out;
    for (const Keyframe<T> &k : value.keyframes)
        out.append(QJsonObject{{QStringLiteral("time"), finiteNumber(k.time)},
                               {QStringLiteral("value"), write(k.value)},
                               {QStringLiteral("easing"), easings().value(int(k.easing))}});
    return out;
}

QJsonValue hexValue(const RGBA &c) { return hex(c); }
QJsonValue plain(double v) { return finiteNumber(v); }
// Sizes and plain numbers keep their full precision; only positions are rounded to two decimals.
QJsonValue sizePair(const QSizeF &s) { return QJsonArray{finiteNumber(s.width()), finiteNumber(s.height())}; }
QJsonValue roundedPoint(const QPointF &p) { return QJsonArray{round2(p.x()), round2(p.y())}; }

}  // namespace

// JSON cannot write NaN or an infinity, so both become an explicit null that a reader can test
// for.
QJsonValue finiteNumber(double v)
{
    return std::isfinite(v) ? QJsonValue(v) : QJsonValue(QJsonValue::Null);
}

// Rounds to two decimals with halves away from zero: 0.125 becomes 12.5, then 13, then 0.13.
// Non-finite input comes back unchanged, and round2() turns it into null.
double round2Value(double v)
{
    if (!std::isfinite(v))
        return v;
    const double scaled = v * 100;
    // Beyond 2^52 every double is already whole, and multiplying may have overflowed.
    if (!(std::fabs(scaled) < 4503599627370496.0))
        return v;
    // The rounding works on the stored double: 1.005 times 100 is 100.49999999999999, so the
    // result is 1 and not 1.01.
    return std::round(scaled) / 100;
}

QJsonValue round2(double v)
{
    return finiteNumber(round2Value(v));
}

// Stands for "no bounds": the null position tells it apart from an empty rectangle that really
// lies at 0, 0.
QJsonObject nullRect()
{
    return QJsonObject{{QStringLiteral("x"), QJsonValue::Null},
                       {QStringLiteral("y"), QJsonValue::Null},
                       {QStringLiteral("width"), 0.0},
                       {QStringLiteral("height"), 0.0}};
}

// Writes #RRGGBB, or #RRGGBBAA when the colour is not opaque: red 1, green 0.5, blue 0 is #FF8000,
// and with alpha 0.5 it is #FF800080.
QString hex(const RGBA &color)
{
    static constexpr char16_t digits[] = u"0123456789ABCDEF";
    const int channels[] = {channel(color.r), channel(color.g), channel(color.b), channel(color.a)};
    const int count = color.a < 0.999 ? 4 : 3;
    // The text starts uninitialized, so its length must match exactly what is written below: the #
    // and two digits per channel, 7 or 9 characters.
    QString text(1 + 2 * count, Qt::Uninitialized);
    char16_t *out = reinterpret_cast<char16_t *>(text.data());
    *out++ = u'#';
    // The high four bits come first: 128 gives 8 and then 0, so "80".
    for (int i = 0; i < count; ++i) {
        *out++ = digits[channels[i] >> 4];
        *out++ = digits[channels[i] & 15];
    }
    return text;
}

QJsonObject rect(const QRectF &r)
{
    // A negative width or height is turned round first: x 10 with width -4 is reported as x 6 with
    // width 4.
    const QRectF n = r.normalized();
    return QJsonObject{{QStringLiteral("x"), round2(n.x())},
                       {QStringLiteral("y"), round2(n.y())},
                       {QStringLiteral("width"), round2(n.width())},
                       {QStringLiteral("height"), round2(n.height())}};
}

// Finds the track by its exact, case-sensitive id. An unknown id and a track whose content the
// layer lacks both give an empty array, so the result alone does not tell them apart from a track
// without keyframes.
QJsonArray keyframeValues(const Layer &layer, const QString &trackId)
{
    const LayerData &l = layer.data();
    if (trackId == u"position")
        return list(l.transform.position, roundedPoint);
    if (trackId == u"scale")
        return list(*l.transform.scale, sizePair);
    if (trackId == u"rotation")
        return list(*l.transform.rotation, plain);
    if (trackId == u"opacity")
        return list(l.opacity, plain);

    static const QStringList shapeTracks{QStringLiteral("size"),      QStringLiteral("corner"),
                                         QStringLiteral("inner"),     QStringLiteral("fill"),
                                         QStringLiteral("fill2"),     QStringLiteral("angle"),
                                         QStringLiteral("stroke"),    QStringLiteral("strokeWidth"),
                                         QStringLiteral("trimStart"), QStringLiteral("trimEnd")};
    // The list lets one check for a missing shape guard all the branches below, which dereference
    // it.
    if (shapeTracks.contains(trackId)) {
        if (!l.shape)
            return {};
        const ShapeContent &s = *l.shape;
        if (trackId == u"size")
            return list(s.size(), sizePair);
        if (trackId == u"corner")
            return list(s.cornerRadius(), plain);
        if (trackId == u"inner")
            return list(s.innerRatio(), plain);
        if (trackId == u"fill")
            return list(s.fill, hexValue);
        if (trackId == u"fill2")
            return list(s.fill2(), hexValue);
        if (trackId == u"angle")
            return list(s.gradientAngle(), plain);
        if (trackId == u"stroke")
            return list(s.stroke, hexValue);
        if (trackId == u"strokeWidth")
            return list(s.strokeWidth, plain);
        if (trackId == u"trimStart")
            return list(s.trimStart(), plain);
        // Reached for whatever shape track has no branch above, so an id added to the list needs
        // its own branch or it would report trimEnd.
        return list(s.trimEnd(), plain);
    }
    if (trackId == u"fontSize" || trackId == u"tracking" || trackId == u"textColor") {
        if (!l.text)
            return {};
        if (trackId == u"fontSize")
            return list(l.text->fontSize, plain);
        if (trackId == u"tracking")
            return list(l.text->tracking, plain);
        return list(l.text->color, hexValue);
    }
    if (trackId == u"material")
        return l.material ? list(l.material->amount, plain) : QJsonArray();
    // Effect tracks are named by the effect's id, and the comparison is on text, so the id must be
    // spelled exactly as uuidText() writes it.
    for (const Effect &e : l.effects)
        if (QStringLiteral("fx-") + uuidText(e.id) == trackId)
            return list(e.amount, plain);
    return {};
}

QJsonObject textureInfo(const TextureAsset &texture)
{
    return QJsonObject{{QStringLiteral("id"), uuidText(texture.id)},
                       {QStringLiteral("name"), texture.name},
                       {QStringLiteral("width"), texture.image.width()},
                       {QStringLiteral("height"), texture.image.height()}};
}

// Looks the layer up in the document again, so the record shows what is stored there. The bounds
// are those at the model's current time. If the id is not found, the name is empty and missing
// bounds become nullRect(); nothing is thrown.
QJsonObject created(const QUuid &id, const EditorModel &model)
{
    const QuorlDocument &doc = model.document();
    const std::optional<Layer> layer = doc.layer(id);
    const std::optional<QRectF> bounds = doc.worldBounds(id, model.currentTime(), true);
    return QJsonObject{{QStringLiteral("id"), uuidText(id)},
                       {QStringLiteral("name"), layer ? (*layer)->name : QString()},
                       {QStringLiteral("bounds"), bounds ? rect(*bounds) : nullRect()}};
}

QJsonObject soundOpInfo(const AudioOp &op)
{
    QJsonObject info{{QStringLiteral("id"), uuidText(op.id)},
                     {QStringLiteral("kind"), rawValue(op.kind)},
                     {QStringLiteral("enabled"), op.enabled},
                     {QStringLiteral("summary"), op.summary()}};
    if (op.start)
        info.insert(QStringLiteral("start"), finiteNumber(*op.start));
    if (op.end)
        info.insert(QStringLiteral("end"), finiteNumber(*op.end));
    // Goes through the kind's table and not the stored values, so a parameter the operation does
    // not hold is still shown, with its default. Parameters sit beside the fixed keys, so a table
    // key equal to one of those would replace it.
    for (const AudioParam &param : spec(op.kind).params) {
        const double v = op.params.value(param.key, param.defaultValue);
        if (param.choices && !param.choices->isEmpty()) {
            // A choice is stored as its index and shown as its text. With three choices, 1.9 picks
            // index 1, 7 picks index 2 and -0.5 picks index 0. The upper end is tested first, so
            // only values between 0 and `last` are converted to an integer.
            const qsizetype last = param.choices->size() - 1;
            // Truncated toward zero and kept in the list; a value that is not a number picks
            // the first choice and an infinite one the nearest end.
            qsizetype index = 0;
            if (v >= double(last))
                index = last;
            else if (v > 0)
                index = qsizetype(std::trunc(v));
            info.insert(param.key, param.choices->at(index));
        } else {
            info.insert(param.key, finiteNumber(v));
        }
    }
    return info;
}

QJsonValue soundtrackInfo(const std::optional<Soundtrack> &soundtrack)
{
    if (!soundtrack)
        return QJsonValue(QJsonValue::Null);
    const Soundtrack &s = *soundtrack;
    // The end follows from the effective duration, not the source's: a start of 2 with an
    // effective duration of 5 gives an end of 7, whatever source_length says.
    const double length = s.effectiveDuration();
    QJsonArray ops;
    // An absent list of operations reads as an empty one, so "ops" is always an array.
    for (const AudioOp &op : s.ops.value_or(QList<AudioOp>()))
        ops.append(soundOpInfo(op));
    return QJsonObject{{QStringLiteral("path"), s.path},
                       {QStringLiteral("name"), s.name},
                       {QStringLiteral("source_length"), finiteNumber(s.sourceDuration)},
                       {QStringLiteral("length"), finiteNumber(length)},
                       {QStringLiteral("start"), finiteNumber(s.start)},
                       {QStringLiteral("end"), finiteNumber(s.start + length)},
                       {QStringLiteral("volume"), finiteNumber(s.volume)},
                       {QStringLiteral("fade_in"), finiteNumber(s.fadeIn)},
                       {QStringLiteral("fade_out"), finiteNumber(s.fadeOut)},
                       {QStringLiteral("muted"), s.muted},
                       {QStringLiteral("ops"), ops}};
}

}  // namespace quorl::AgentTools
