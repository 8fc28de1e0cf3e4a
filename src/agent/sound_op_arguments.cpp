// Sound operations as agents write them: a loose object of a kind, a range and parameters, read
// against the operation table. Everything here is pure and reports problems as ToolErrors.

#include "agent/agent_tools.h"

#include "model/json_io.h"

#include <QJsonDocument>

#include <cmath>

namespace quorl::AgentTools {

namespace {

[[noreturn]] void fail(const QString &message) { throw ToolError(message); }

// Keys of an operation object that are never parameters.
bool isReserved(const QString &key)
{
    static const QStringList reserved{QStringLiteral("kind"),  QStringLiteral("start"),   QStringLiteral("end"),
                                      QStringLiteral("params"), QStringLiteral("id"),     QStringLiteral("enabled"),
                                      QStringLiteral("index"), QStringLiteral("time_base")};
    return reserved.contains(key);
}

// Parameters that are times in the sound and so move with the timeline offset. Their negative
// values mean something else (an automatic noise profile), so those stay as given.
bool isTimeParameter(const QString &key)
{
    return key == u"at" || key == u"noise_start" || key == u"noise_end";
}

QStringList kindNames()
{
    QStringList names;
    for (AudioOpKind kind : allAudioOpKinds())
        names.append(rawValue(kind));
    return names;
}

// How a received value reads back in a message: a text as sent, anything else as JSON.
QString asReceived(const QJsonValue &value)
{
    if (value.isUndefined())
        return QStringLiteral("nil");
    if (value.isString())
        return value.toString();
    const QByteArray text = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(text.mid(1, text.size() - 2));
}

// The shortest text that reads back as the same number, whole numbers with ".0".
QString shortest(double v)
{
    QString text = QString::number(v, 'g', QLocale::FloatingPointShortest);
    if (!text.contains(u'.') && !text.contains(u'e') && std::isfinite(v))
        text += QStringLiteral(".0");
    return text;
}

// Choice texts compare without case, blanks and underscores alike.
QString choiceKey(const QString &text) { return text.toLower().replace(u' ', u'_'); }

double parameterValue(const QString &kind, const QString &key, const AudioParam &param, const QJsonValue &value)
{
    const bool hasChoices = param.choices.has_value();
    auto refuse = [&]() -> double {
        if (hasChoices)
            fail(QStringLiteral("%1.%2 must be a number or one of: %3.").arg(kind, key, param.choices->join(QStringLiteral(", "))));
        fail(QStringLiteral("%1.%2 must be a number.").arg(kind, key));
    };
    if (value.isDouble()) {
        const double v = value.toDouble();
        return std::isfinite(v) ? v : refuse();
    }
    if (!value.isString())
        return refuse();
    const QString text = value.toString();
    if (hasChoices) {
        const QString wanted = choiceKey(text);
        for (qsizetype i = 0; i < param.choices->size(); ++i)
            if (choiceKey(param.choices->at(i)) == wanted)
                return double(i);
    }
    // "inf" and "nan" read as numbers but would reach the renderer as sizes and counts.
    const std::optional<double> number = numberFromText(text);
    if (!number || !std::isfinite(*number))
        return refuse();
    return *number;
}

}  // namespace

AudioOp parseOp(const QJsonObject &op, double offset, const std::optional<AudioOp> &base)
{
    // 1. The kind, by its name with case, hyphens and blanks forgiven.
    const QJsonValue kindValue = op.value(QStringLiteral("kind"));
    std::optional<AudioOpKind> kind;
    if (kindValue.isString()) {
        QString name = kindValue.toString().toLower();
        name.replace(u'-', u'_').replace(u' ', u'_');
        kind = enumFromRaw<AudioOpKind>(name);
    }
    if (!kind)
        fail(QStringLiteral("Unknown sound op kind ") + asReceived(kindValue) + QStringLiteral(". Kinds: ")
             + kindNames().join(QStringLiteral(", ")) + u'.');

    AudioOp result = base ? *base : AudioOp(*kind);
    const AudioOpKindSpec &table = spec(result.kind);
    const QString kindName = rawValue(result.kind);

    // 2. Parameters: the object's own keys with "params" merged over them.
    QJsonObject given = op;
    if (const QJsonValue params = op.value(QStringLiteral("params")); params.isObject()) {
        const QJsonObject inner = params.toObject();
        for (auto it = inner.begin(); it != inner.end(); ++it)
            given.insert(it.key(), it.value());
    }
    for (auto it = given.begin(); it != given.end(); ++it) {
        const QString &key = it.key();
        if (isReserved(key))
            continue;
        const AudioParam *param = table.param(key);
        if (!param) {
            QStringList keys;
            for (const AudioParam &p : table.params)
                keys.append(p.key);
            fail(QStringLiteral("%1 has no parameter %2. Parameters: %3.").arg(kindName, key, keys.join(QStringLiteral(", "))));
        }
        double v = parameterValue(kindName, key, *param, it.value());
        if (isTimeParameter(key) && v >= 0)
            v -= offset;
        if (v <= param->range.lower)
            v = param->range.lower;
        if (v > param->range.upper)
            v = param->range.upper;
        result.params.insert(key, v);
    }

    // 3. The range: only the object's own start and end; null removes a bound.
    std::optional<double> endGiven;
    for (const QString &key : {QStringLiteral("start"), QStringLiteral("end")}) {
        if (!op.contains(key))
            continue;
        const std::optional<double> v = optNum(op, key);
        std::optional<double> &bound = key == u"start" ? result.start : result.end;
        bound = v ? std::optional<double>(std::max(0.0, *v - offset)) : std::nullopt;
        if (key == u"end")
            endGiven = v;
    }
    if (offset != 0 && endGiven && offset >= *endGiven)
        fail(QStringLiteral("%1: %2 s on the timeline is before the sound, which starts at %3 s.")
                 .arg(kindName, shortest(*endGiven), shortest(offset)));
    if ((!result.start || !result.end) && table.needsRange)
        fail(kindName + QStringLiteral(" needs start and end."));
    if (result.start && result.end && *result.start >= *result.end)
        fail(kindName + QStringLiteral(": end must be after start."));
    return result;
}

QUuid opId(const QJsonObject &args, const QString &key)
{
    const QString text = str(args, key);
    const std::optional<QUuid> id = parseUuid(text);
    if (!id)
        fail(key + QStringLiteral(" must be an id."));
    return *id;
}

}  // namespace quorl::AgentTools
