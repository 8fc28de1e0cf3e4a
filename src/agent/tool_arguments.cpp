// The argument readers: which JSON forms tools accept and the exact messages agents read.

#include "agent/agent_tools.h"

#include "editor/editor_model.h"
#include "model/json_io.h"

#include <QJsonDocument>

#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <locale.h>

namespace quorl::AgentTools {

namespace {

// Being noreturn lets functions with a result, such as parsePair(), end in a call to it without a
// return statement.
[[noreturn]] void fail(const QString &message) { throw ToolError(message); }

bool isNumber(const QJsonValue &v) { return v.isDouble() || v.isBool(); }
double numberOf(const QJsonValue &v) { return v.isBool() ? (v.toBool() ? 1.0 : 0.0) : v.toDouble(); }

QString joined(const QStringList &names) { return names.join(QStringLiteral(", ")); }

}  // namespace

// Accepts text only if all of it is one number: "12px" gives nothing. What strtod reads is
// accepted, so "0x1F" is 31, and "inf", "nan" or an overflowing "1e999" come back non-finite;
// callers must check for that themselves.
std::optional<double> numberFromText(const QString &text)
{
    if (text.isEmpty())
        return std::nullopt;
    // strtod skips leading white space by itself, so it has to be refused before the call. A
    // trailing blank needs no such test, since parsing stops before it and the end check fails.
    const QChar first = text.front();
    if (first == QChar(0) || first == u'\t' || first == u'\n' || first == u'\v' || first == u'\f' || first == u'\r'
        || first == u' ')
        return std::nullopt;
    const QByteArray bytes = text.toUtf8();
    if (bytes.contains('\0'))
        return std::nullopt;
    // Under a locale with a decimal comma, "1.5" would stop at the dot. This one is made on the
    // first call and kept for later ones.
    static const locale_t cLocale = newlocale(LC_NUMERIC_MASK, "C", locale_t(nullptr));
    char *end = nullptr;
    const double value = strtod_l(bytes.constData(), &end, cLocale);
    if (end != bytes.constData() + bytes.size())
        return std::nullopt;
    return value;
}

// A missing key, a value of another type and an empty string all fail with the same message.
QString str(const QJsonObject &args, const QString &key)
{
    const QJsonValue v = args.value(key);
    if (!v.isString() || v.toString().isEmpty())
        fail(key + QStringLiteral(" is required (string)."));
    return v.toString();
}

// Missing and null both mean "not given"; anything else must be a number or the call fails, so a
// caller's default never hides a bad value. Numbers may come as text: "0.5" is read as 0.5. A
// caller that must tell null from missing, as parseOp() does for its range, checks contains()
// first.
std::optional<double> optNum(const QJsonObject &args, const QString &key)
{
    const QJsonValue v = args.value(key);
    if (v.isUndefined() || v.isNull())
        return std::nullopt;
    std::optional<double> value;
    if (isNumber(v))
        value = numberOf(v);
    else if (v.isString())
        value = numberFromText(v.toString());
    // Non-finite numbers never reach a document, whichever way they were spelled.
    if (!value || !std::isfinite(*value))
        fail(key + QStringLiteral(" must be a number."));
    return value;
}

std::optional<qint64> optWhole(const QJsonObject &args, const QString &key)
{
    const std::optional<double> v = optNum(args, key);
    if (!v)
        return std::nullopt;
    // Fractions are cut toward zero, not rounded: 2.9 becomes 2 and -2.9 becomes -2. The range
    // test has to come before the cast, which is undefined for a value that does not fit.
    const double whole = std::trunc(*v);
    // 2^63 itself does not fit a 64-bit integer.
    if (!(std::fabs(whole) < 9223372036854775808.0))
        fail(key + QStringLiteral(" is out of range."));
    return qint64(whole);
}

// Null counts as missing here and fails with "is required", while a value such as "abc" already
// fails in optNum() with "must be a number."
double num(const QJsonObject &args, const QString &key)
{
    const std::optional<double> value = optNum(args, key);
    if (!value)
        fail(key + QStringLiteral(" is required (number)."));
    return *value;
}

// Takes [a, b], {x, y} or {width, height}. Unlike optNum() it does not read numbers from text, so
// ["1", "2"] fails.
QPointF parsePair(const QJsonValue &value, const QString &key)
{
    // A QJsonValue made in the program can hold NaN or an infinity even though JSON text cannot,
    // so type checks alone are not enough.
    auto finitePair = [&](double a, double b) {
        if (!std::isfinite(a) || !std::isfinite(b))
            fail(key + QStringLiteral(" must be a [a, b] pair."));
        return QPointF(a, b);
    };
    if (value.isArray()) {
        const QJsonArray a = value.toArray();
        if (a.size() == 2 && isNumber(a[0]) && isNumber(a[1]))
            return finitePair(numberOf(a[0]), numberOf(a[1]));
    } else if (value.isObject()) {
        const QJsonObject o = value.toObject();
        // x and y win when an object has both pairs. Half of each, such as x with width, matches
        // neither test and falls through to the failure at the end.
        if (isNumber(o.value(QStringLiteral("x"))) && isNumber(o.value(QStringLiteral("y"))))
            return finitePair(numberOf(o.value(QStringLiteral("x"))), numberOf(o.value(QStringLiteral("y"))));
        if (isNumber(o.value(QStringLiteral("width"))) && isNumber(o.value(QStringLiteral("height"))))
            return finitePair(numberOf(o.value(QStringLiteral("width"))), numberOf(o.value(QStringLiteral("height"))));
    }
    fail(key + QStringLiteral(" must be a [a, b] pair."));
}

std::optional<QPointF> optPair(const QJsonObject &args, const QString &key)
{
    const QJsonValue v = args.value(key);
    if (v.isUndefined() || v.isNull())
        return std::nullopt;
    return parsePair(v, key);
}

QSizeF parseSize(const QJsonValue &value)
{
    // A single number scales both directions alike: 2 becomes 2 by 2.
    if (isNumber(value)) {
        const double n = numberOf(value);
        if (!std::isfinite(n))
            fail(QStringLiteral("scale must be a [a, b] pair."));
        return {n, n};
    }
    const QPointF p = parsePair(value, QStringLiteral("scale"));
    return {p.x(), p.y()};
}

std::optional<RGBA> parseColor(const QJsonValue &value)
{
    return parseColorArgument(value);
}

// A missing or non-text value quietly gives easeInOut, but text that matches no name fails. Case,
// underscores and hyphens are ignored: "Ease_In-Out" is compared as "easeinout".
Easing parseEasing(const QJsonValue &value)
{
    if (!value.isString())
        return Easing::easeInOut;
    QString key = value.toString().toLower();
    key.remove(u'_');
    key.remove(u'-');
    // The position in the name table is cast to the enum, so the names must stay in the order of
    // the enumerators. Only the given text loses its underscores and hyphens; a table name
    // containing one could not match.
    for (std::size_t i = 0; i < EnumNames<Easing>::raw.size(); ++i) {
        const std::string_view raw = EnumNames<Easing>::raw[i];
        if (QString::fromLatin1(raw.data(), qsizetype(raw.size())).toLower() == key)
            return Easing(i);
    }
    fail(QStringLiteral("Unknown easing ") + value.toString() + QStringLiteral(". Use one of: ") + joined(easings())
         + u'.');
}

// Aliases are tried before the table's own names, and both must match exactly, case included,
// unlike in parseEasing().
TransitionKind transitionKind(const QString &name)
{
    static const QHash<QString, TransitionKind> aliases{{QStringLiteral("slide_left"), TransitionKind::left},
                                                        {QStringLiteral("slide_right"), TransitionKind::right},
                                                        {QStringLiteral("slide_below"), TransitionKind::below},
                                                        {QStringLiteral("slide_above"), TransitionKind::above},
                                                        {QStringLiteral("write_on"), TransitionKind::writeOn}};
    if (const auto it = aliases.constFind(name); it != aliases.constEnd())
        return *it;
    for (std::size_t i = 0; i < EnumNames<TransitionKind>::raw.size(); ++i) {
        const std::string_view raw = EnumNames<TransitionKind>::raw[i];
        if (QString::fromLatin1(raw.data(), qsizetype(raw.size())) == name)
            return TransitionKind(i);
    }
    fail(QStringLiteral("Unknown transition ") + name + QStringLiteral(". Use one of: ") + joined(transitionKinds())
         + u'.');
}

// Missing, null and an object are three different requests: a default-made argument, removal, and
// a new transition. Callers should pass the value as found and not turn a missing one into null.
TransitionArgument parseTransition(const QJsonValue &value)
{
    if (value.isUndefined())
        return {};
    if (value.isNull())
        return {TransitionArgument::Kind::remove, {}};
    if (!value.isObject())
        fail(QStringLiteral("in/out must be an object or null"));
    const QJsonObject o = value.toObject();
    Transition t;
    t.kind = transitionKind(str(o, QStringLiteral("kind")));
    // 0.6 applies when the duration is missing or null; one that is not a number still fails.
    t.duration = optNum(o, QStringLiteral("duration")).value_or(0.6);
    return {TransitionArgument::Kind::set, t};
}

namespace {

// A malformed id and one that no layer has give the same empty result, so agents read the same
// message for both.
std::optional<Layer> activeLayer(const QString &idText, const EditorModel &model)
{
    const std::optional<QUuid> id = parseUuid(idText);
    if (!id)
        return std::nullopt;
    return model.document().layer(*id);
}

QString elementText(const QJsonValue &v)
{
    if (v.isString())
        return v.toString();
    // The shortest form that reads back, as the agent wrote it (0.1, not 0.10000000000000001).
    if (v.isDouble())
        return formatDouble(v.toDouble());
    if (v.isBool())
        return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    if (v.isNull())
        return QStringLiteral("null");
    // QJsonDocument holds only an array or an object at its top, which is why the simple values
    // are written by hand above.
    const QJsonDocument doc = v.isArray() ? QJsonDocument(v.toArray()) : QJsonDocument(v.toObject());
    return QString::fromUtf8(doc.toJson(QJsonDocument::Compact));
}

}  // namespace

Layer layer(const QJsonObject &args, const EditorModel &model)
{
    const QString id = str(args, QStringLiteral("id"));
    std::optional<Layer> found = activeLayer(id, model);
    if (!found)
        fail(QStringLiteral("No layer with id ") + id + u'.');
    return *found;
}

// All or nothing: the first element without a layer throws and nothing is returned. The order is
// kept, and an id given twice yields its layer twice.
QList<Layer> layers(const QJsonObject &args, const EditorModel &model)
{
    const QJsonValue v = args.value(QStringLiteral("ids"));
    if (!v.isArray() || v.toArray().isEmpty())
        fail(QStringLiteral("ids must be a non-empty array of layer ids."));
    QList<Layer> result;
    for (const QJsonValue &element : v.toArray()) {
        // An element that is not text is not looked up but still named in the message: 5 fails
        // with "No layer with id 5."
        std::optional<Layer> found = element.isString() ? activeLayer(element.toString(), model) : std::nullopt;
        if (!found)
            fail(QStringLiteral("No layer with id ") + elementText(element) + u'.');
        result.append(*found);
    }
    return result;
}

// Tries the id, then the exact name, then the name without case; among equals the first board
// wins. The separate passes matter: with boards "main" and "Main", the reference "Main" gives 1,
// where a single pass without case would give 0. A reference that reads as an id but matches no
// board is still tried as a name.
qsizetype artboardIndex(const QString &reference, const EditorModel &model)
{
    const QList<Artboard> &boards = model.document().artboards;
    if (const std::optional<QUuid> id = parseUuid(reference)) {
        for (qsizetype i = 0; i < boards.size(); ++i)
            if (boards[i].id == *id)
                return i;
    }
    for (qsizetype i = 0; i < boards.size(); ++i)
        if (boards[i].name == reference)
            return i;
    const QString lower = reference.toLower();
    for (qsizetype i = 0; i < boards.size(); ++i)
        if (boards[i].name.toLower() == lower)
            return i;
    QStringList names;
    for (const Artboard &a : boards)
        names.append(a.name);
    fail(QStringLiteral("No artboard ") + reference + QStringLiteral(". Artboards: ") + joined(names) + u'.');
}

// Only the family names are lowered, so the query must already be in lower case: "arial" finds
// "Arial". An empty query keeps every family, as no query does.
QStringList filterFontFamilies(const QStringList &families, const std::optional<QString> &query)
{
    if (!query)
        return families;
    QStringList kept;
    for (const QString &family : families)
        if (family.toLower().contains(*query))
            kept.append(family);
    return kept;
}

}  // namespace quorl::AgentTools
