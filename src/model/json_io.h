#pragma once

// Strict reading and writing of the document's JSON. Every reader names the place of a
// bad value ("artboards[0].layers[3].opacity.base") so a user learns what to mend, and
// no non-finite number ever gets past a reader.

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QPointF>
#include <QSizeF>
#include <QString>
#include <QUuid>

#include <array>
#include <exception>
#include <optional>
#include <string_view>

namespace quorl {

// An error whose message is meant for the user, shown as it is by whoever catches it. The
// model throws the two below; the editor and the agent tools add their own kinds.
class ModelError : public std::exception {
public:
    explicit ModelError(QString message);
    const QString &message() const { return message_; }
    const char *what() const noexcept override { return utf8_.constData(); }

private:
    QString message_;
    QByteArray utf8_;
};

// A file or value that cannot be read.
class DecodeError : public ModelError {
public:
    using ModelError::ModelError;
};

// A value that cannot be written (a number that is not finite, an image that cannot be
// encoded); writing fails whole instead of producing a file that would not read back.
class EncodeError : public ModelError {
public:
    using ModelError::ModelError;
    // The same error with the place it happened put in front ("layer “Title”: …").
    EncodeError within(const QString &place) const { return EncodeError(place + QStringLiteral(": ") + message()); }
};

// Where a value sits in the file. Built on the stack while descending and turned into text
// only when something fails, so reading a large document allocates nothing for it.
struct JsonPath {
    const JsonPath *parent = nullptr;
    const char *key = nullptr;   // set for an object member
    qsizetype index = -1;        // set for an array element

    JsonPath child(const char *k) const { return JsonPath{this, k, -1}; }
    JsonPath at(qsizetype i) const { return JsonPath{this, nullptr, i}; }
    QString toString() const;
};

[[noreturn]] void decodeFail(const JsonPath &path, const QString &what);

// ---- enumerations stored as their raw strings -------------------------------------------
//
// Each enumeration declares `template <> struct EnumNames<E> { static constexpr
// std::array<std::string_view, N> raw{...}; };` in case order; the helpers below give the raw
// text, the exact (case-sensitive) lookup and the JSON codec.
template <class E>
struct EnumNames;

template <class E>
QString rawValue(E e)
{
    const auto &names = EnumNames<E>::raw;
    const auto i = static_cast<std::size_t>(e);
    return i < names.size() ? QString::fromLatin1(names[i].data(), qsizetype(names[i].size())) : QString();
}

template <class E>
std::optional<E> enumFromRaw(QStringView text)
{
    const auto &names = EnumNames<E>::raw;
    for (std::size_t i = 0; i < names.size(); ++i) {
        const auto &n = names[i];
        if (text.size() == qsizetype(n.size()) && text == QLatin1String(n.data(), qsizetype(n.size())))
            return static_cast<E>(i);
    }
    return std::nullopt;
}

template <class E>
constexpr std::size_t enumCount() { return EnumNames<E>::raw.size(); }

// ---- identifiers -----------------------------------------------------------------------

// Upper-case 36-character text, the form the file and the track ids use.
QString uuidText(const QUuid &id);
void uuidText(const QUuid &id, char (&out)[36]);
// Reads only the plain 36-character form (either case, no braces).
std::optional<QUuid> parseUuid(QStringView text);
std::optional<QUuid> parseUuid(std::string_view ascii);

// ---- numbers ---------------------------------------------------------------------------

// Shortest text that reads back to the same double, independent of the locale.
QString formatDouble(double v);

// ---- value codecs ----------------------------------------------------------------------
//
// JsonCodec<T>::encode / decode give every value type one JSON form through Qt's tree. The
// plain values spell theirs out below. A type made of keyed fields takes this general codec,
// which follows the description of its fields (json_fields.h) and also writes and reads the
// same form straight to and from text; the type's source describes its fields and instantiates
// the codec, and its header says so with `extern template struct JsonCodec<T>;`.
class JsonWriter;
class JsonReader;

template <class T>
struct JsonCodec {
    static QJsonValue encode(const T &v);
    static T decode(const QJsonValue &v, const JsonPath &path);
    // Throws JsonWriteDeclined for a value only the tree's way can word.
    static void write(JsonWriter &w, const T &v);
    // Throws JsonReader::Refused for anything the tree's way must judge.
    static T read(JsonReader &r);
};

double decodeNumber(const QJsonValue &v, const JsonPath &path);
qint64 decodeInteger(const QJsonValue &v, const JsonPath &path);
bool decodeBool(const QJsonValue &v, const JsonPath &path);
QString decodeString(const QJsonValue &v, const JsonPath &path);
QUuid decodeUuid(const QJsonValue &v, const JsonPath &path);
QJsonArray decodeArray(const QJsonValue &v, const JsonPath &path);
QJsonObject decodeObject(const QJsonValue &v, const JsonPath &path);

template <class E>
E decodeEnum(const QJsonValue &v, const JsonPath &path)
{
    if (!v.isString())
        decodeFail(path, QStringLiteral("expected a string"));
    const QString s = v.toString();
    if (auto e = enumFromRaw<E>(s))
        return *e;
    decodeFail(path, QStringLiteral("unknown value \"%1\"").arg(s));
}

// Every number written goes through here, so nothing non-finite reaches a file.
QJsonValue encodeNumber(double v);

template <>
struct JsonCodec<double> {
    static QJsonValue encode(double v) { return encodeNumber(v); }
    static double decode(const QJsonValue &v, const JsonPath &p) { return decodeNumber(v, p); }
};
template <>
struct JsonCodec<bool> {
    static QJsonValue encode(bool v) { return QJsonValue(v); }
    static bool decode(const QJsonValue &v, const JsonPath &p) { return decodeBool(v, p); }
};
template <>
struct JsonCodec<QString> {
    static QJsonValue encode(const QString &v) { return QJsonValue(v); }
    static QString decode(const QJsonValue &v, const JsonPath &p) { return decodeString(v, p); }
};
template <>
struct JsonCodec<QUuid> {
    static QJsonValue encode(const QUuid &v) { return QJsonValue(uuidText(v)); }
    static QUuid decode(const QJsonValue &v, const JsonPath &p) { return decodeUuid(v, p); }
};
// Points and sizes are two-element arrays [x, y] and [width, height].
template <>
struct JsonCodec<QPointF> {
    static QJsonValue encode(const QPointF &v) { return QJsonArray{encodeNumber(v.x()), encodeNumber(v.y())}; }
    static QPointF decode(const QJsonValue &v, const JsonPath &p);
};
template <>
struct JsonCodec<QSizeF> {
    static QJsonValue encode(const QSizeF &v) { return QJsonArray{encodeNumber(v.width()), encodeNumber(v.height())}; }
    static QSizeF decode(const QJsonValue &v, const JsonPath &p);
};

template <>
struct JsonCodec<qint64> {
    static QJsonValue encode(qint64 v) { return QJsonValue(v); }
    static qint64 decode(const QJsonValue &v, const JsonPath &p) { return decodeInteger(v, p); }
};

template <class T>
QJsonArray encodeList(const QList<T> &list)
{
    QJsonArray a;
    for (const T &item : list)
        a.append(JsonCodec<T>::encode(item));
    return a;
}

template <class T>
QList<T> decodeList(const QJsonValue &v, const JsonPath &path)
{
    const QJsonArray a = decodeArray(v, path);
    QList<T> out;
    out.reserve(a.size());
    for (qsizetype i = 0; i < a.size(); ++i)
        out.append(JsonCodec<T>::decode(a.at(i), path.at(i)));
    return out;
}

template <class T>
struct JsonCodec<QList<T>> {
    static QJsonValue encode(const QList<T> &list) { return encodeList(list); }
    static QList<T> decode(const QJsonValue &v, const JsonPath &p) { return decodeList<T>(v, p); }
};

// A keyed object being read.
class ObjectReader {
public:
    ObjectReader(const QJsonValue &v, const JsonPath &path)
        : obj_(decodeObject(v, path)), path_(path) {}

    const JsonPath &path() const { return path_; }
    const QJsonObject &object() const { return obj_; }
    // Missing keys fail; an explicit null is a present value.
    QJsonValue require(const char *key) const;

private:
    QJsonObject obj_;
    const JsonPath &path_;
};

// Checks a number that reaches the document from outside (a tool argument, a setter).
// Throws DecodeError naming the field when it is not finite.
double requireFinite(double v, const QString &field);

}  // namespace quorl
