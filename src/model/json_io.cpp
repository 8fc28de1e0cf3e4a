#include "json_io.h"

#include <QStringList>
#include <QVariant>

#include <charconv>
#include <cmath>

namespace quorl {

ModelError::ModelError(QString message) : message_(std::move(message)), utf8_(message_.toUtf8()) {}

QJsonValue encodeNumber(double v)
{
    if (!std::isfinite(v))
        throw EncodeError(QStringLiteral("a number is not finite"));
    return QJsonValue(v);
}

QString JsonPath::toString() const
{
    // Collect from the leaf up, then print from the root down.
    QList<const JsonPath *> chain;
    for (const JsonPath *p = this; p; p = p->parent)
        chain.prepend(p);
    QString out;
    for (const JsonPath *p : chain) {
        if (p->key) {
            if (!out.isEmpty())
                out += QLatin1Char('.');
            out += QLatin1String(p->key);
        } else if (p->index >= 0) {
            out += QLatin1Char('[') + QString::number(p->index) + QLatin1Char(']');
        }
    }
    return out.isEmpty() ? QStringLiteral("document") : out;
}

void decodeFail(const JsonPath &path, const QString &what)
{
    throw DecodeError(path.toString() + QStringLiteral(": ") + what);
}

QString uuidText(const QUuid &id)
{
    // Written digit by digit: documents and views write thousands of ids.
    static constexpr char16_t digits[] = u"0123456789ABCDEF";
    const QByteArray bytes = id.toRfc4122();
    QString text(36, Qt::Uninitialized);
    char16_t *out = reinterpret_cast<char16_t *>(text.data());
    int k = 0;
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            out[k++] = u'-';
        const uchar b = uchar(bytes[i]);
        out[k++] = digits[b >> 4];
        out[k++] = digits[b & 15];
    }
    return text;
}

std::optional<QUuid> parseUuid(QStringView text)
{
    if (text.size() != 36)
        return std::nullopt;
    for (qsizetype i = 0; i < 36; ++i) {
        const QChar c = text[i];
        const bool dash = (i == 8 || i == 13 || i == 18 || i == 23);
        if (dash ? c != QLatin1Char('-') : !c.isDigit() && !(c.toLower() >= QLatin1Char('a') && c.toLower() <= QLatin1Char('f')))
            return std::nullopt;
    }
    const QUuid id = QUuid::fromString(text);
    if (id.isNull() && text != QLatin1String("00000000-0000-0000-0000-000000000000"))
        return std::nullopt;
    return id;
}

QString formatDouble(double v)
{
    char buf[32];
    const auto res = std::to_chars(buf, buf + sizeof buf, v);
    return QString::fromLatin1(buf, res.ptr - buf);
}

double decodeNumber(const QJsonValue &v, const JsonPath &path)
{
    if (!v.isDouble())
        decodeFail(path, QStringLiteral("expected a number"));
    const double d = v.toDouble();
    if (!std::isfinite(d))
        decodeFail(path, QStringLiteral("the number is not finite"));
    return d;
}

qint64 decodeInteger(const QJsonValue &v, const JsonPath &path)
{
    // Qt keeps integer literals that fit in 64 bits exact; take those as they are, since the
    // writer puts any 64-bit integer in exactly and a double would round it.
    if (v.isDouble()) {
        const QVariant exact = v.toVariant();
        if (exact.typeId() == QMetaType::LongLong)
            return exact.toLongLong();
    }
    const double d = decodeNumber(v, path);
    if (d != std::trunc(d))
        decodeFail(path, QStringLiteral("expected a whole number"));
    if (d >= 9223372036854775808.0 || d < -9223372036854775808.0)
        decodeFail(path, QStringLiteral("the number is out of range"));
    return static_cast<qint64>(d);
}

bool decodeBool(const QJsonValue &v, const JsonPath &path)
{
    if (!v.isBool())
        decodeFail(path, QStringLiteral("expected true or false"));
    return v.toBool();
}

QString decodeString(const QJsonValue &v, const JsonPath &path)
{
    if (!v.isString())
        decodeFail(path, QStringLiteral("expected a string"));
    return v.toString();
}

QUuid decodeUuid(const QJsonValue &v, const JsonPath &path)
{
    const QString s = decodeString(v, path);
    if (auto id = parseUuid(s))
        return *id;
    decodeFail(path, QStringLiteral("\"%1\" is not a UUID").arg(s));
}

QJsonArray decodeArray(const QJsonValue &v, const JsonPath &path)
{
    if (!v.isArray())
        decodeFail(path, QStringLiteral("expected an array"));
    return v.toArray();
}

QJsonObject decodeObject(const QJsonValue &v, const JsonPath &path)
{
    if (!v.isObject())
        decodeFail(path, QStringLiteral("expected an object"));
    return v.toObject();
}

static std::array<double, 2> decodePair(const QJsonValue &v, const JsonPath &path)
{
    const QJsonArray a = decodeArray(v, path);
    if (a.size() != 2)
        decodeFail(path, QStringLiteral("expected two numbers"));
    return {decodeNumber(a.at(0), path.at(0)), decodeNumber(a.at(1), path.at(1))};
}

QPointF JsonCodec<QPointF>::decode(const QJsonValue &v, const JsonPath &p)
{
    const auto xy = decodePair(v, p);
    return {xy[0], xy[1]};
}

QSizeF JsonCodec<QSizeF>::decode(const QJsonValue &v, const JsonPath &p)
{
    const auto wh = decodePair(v, p);
    return {wh[0], wh[1]};
}

bool ObjectReader::has(const char *key) const
{
    return obj_.contains(QLatin1String(key));
}

QJsonValue ObjectReader::require(const char *key) const
{
    const auto it = obj_.constFind(QLatin1String(key));
    if (it == obj_.constEnd())
        decodeFail(path_, QStringLiteral("missing key \"%1\"").arg(QLatin1String(key)));
    return it.value();
}

double requireFinite(double v, const QString &field)
{
    if (!std::isfinite(v))
        throw DecodeError(field + QStringLiteral(": the number is not finite"));
    return v;
}

}  // namespace quorl
