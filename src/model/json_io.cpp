/*
 * Turns values from Qt's JSON tree into checked C++ values, and numbers and UUIDs into text. Each
 * decoder tests the kind of the value before converting it, because Qt's own conversions quietly
 * return a default on a mismatch. A bad value goes to decodeFail, which renders the JsonPath and
 * throws, so a caller gets either a usable result or an exception. Decoders for compound values
 * extend the path by one step for each part, which lets the message point at the exact element.
 */
#include "json_io.h"

#include "json_reader.h"

#include <QStringList>
#include <QVariant>

#include <charconv>
#include <cmath>

namespace quorl {

// message_ is declared before utf8_, so the moved-in text is already in place when it is
// converted. Keeping the bytes as a member keeps the pointer from what() valid as long as the
// exception lives.
ModelError::ModelError(QString message) : message_(std::move(message)), utf8_(message_.toUtf8()) {}

QJsonValue encodeNumber(double v)
{
    // JSON has no spelling for NaN or infinity. No path is known here; EncodeError::within can add
    // the place further up.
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
        // Keys are joined with dots and indexes attach directly, so child("a").at(2).child("b")
        // prints as a[2].b. A root with neither key nor index adds nothing, which is why a failure
        // at the root reads "document".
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

namespace {

// Written digit by digit: documents and views write thousands of ids.
template <class Char>
void writeUuid(const QUuid &id, Char *out)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    // Exactly 36 units are written, 32 digits and 4 hyphens, with no terminator.
    int k = 0;
    const auto put = [&](quint64 v, int bytes) {
        // Goes from the highest hex digit down: two bytes give shifts 12, 8, 4, 0, so 0x1A2B comes
        // out as 1A2B.
        for (int shift = 8 * bytes - 4; shift >= 0; shift -= 4)
            out[k++] = Char(digits[(v >> shift) & 15]);
    };
    put(id.data1, 4);
    out[k++] = Char('-');
    put(id.data2, 2);
    out[k++] = Char('-');
    put(id.data3, 2);
    out[k++] = Char('-');
    put(id.data4[0], 1);
    put(id.data4[1], 1);
    out[k++] = Char('-');
    for (int i = 2; i < 8; ++i)
        put(id.data4[i], 1);
}

template <class Char>
std::optional<QUuid> readUuid(const Char *text, qsizetype size)
{
    // The exact length also keeps text[i + 1] below in range: the groups all have even length, so
    // a pair never straddles a hyphen and the last one sits at 34 and 35.
    if (size != 36)
        return std::nullopt;
    uchar bytes[16];
    int k = 0;
    for (int i = 0; i < 36;) {
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (text[i] != Char('-'))
                return std::nullopt;
            ++i;
            continue;
        }
        const int high = hexDigit(char32_t(text[i]));
        const int low = hexDigit(char32_t(text[i + 1]));
        if (high < 0 || low < 0)
            return std::nullopt;
        bytes[k++] = uchar(high << 4 | low);
        i += 2;
    }
    // The bytes were gathered in text order, which is the big-endian order this call expects, so
    // text from writeUuid reads back to the same id.
    return QUuid::fromRfc4122(QByteArrayView(bytes, 16));
}

}  // namespace

QString uuidText(const QUuid &id)
{
    QString text(36, Qt::Uninitialized);
    writeUuid(id, reinterpret_cast<char16_t *>(text.data()));
    return text;
}

void uuidText(const QUuid &id, char (&out)[36])
{
    writeUuid(id, out);
}

std::optional<QUuid> parseUuid(QStringView text)
{
    return readUuid(text.utf16(), text.size());
}

std::optional<QUuid> parseUuid(std::string_view ascii)
{
    return readUuid(ascii.data(), qsizetype(ascii.size()));
}

QString formatDouble(double v)
{
    char buf[32];
    const auto res = std::to_chars(buf, buf + sizeof buf, v);
    // to_chars adds no terminator, so the length comes from res.ptr. The shortest form of a double
    // needs at most 24 characters, which fits the buffer.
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
    // The bounds are uneven on purpose: 2^63 is a double but one past the largest qint64, while
    // -2^63 is still valid. Casting a value outside them would be undefined.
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
    // The element paths are temporaries that last until the whole expression ends, long enough for
    // a failure to print them, as in size[1].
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

QJsonValue ObjectReader::require(const char *key) const
{
    // A missing key is reported against the enclosing object's path. path_ is a reference, so the
    // JsonPath given to the constructor must outlive the reader.
    const auto it = obj_.constFind(QLatin1String(key));
    if (it == obj_.constEnd())
        decodeFail(path_, QStringLiteral("missing key \"%1\"").arg(QLatin1String(key)));
    return it.value();
}

// For callers that have no JsonPath: the field name takes its place in the message, and a finite
// value is passed through so the call can wrap an expression.
double requireFinite(double v, const QString &field)
{
    if (!std::isfinite(v))
        throw DecodeError(field + QStringLiteral(": the number is not finite"));
    return v;
}

}  // namespace quorl
