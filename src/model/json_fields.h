#pragma once

// The file form of a type made of keyed fields, described once and followed three ways: through
// Qt's JSON tree (`JsonCodec<T>::encode` and `decode`, the way that words every fault), and
// straight to and from text (`write` with a JsonWriter, `read` with a JsonReader).
//
// A type's source describes its fields, in the order they are read (so a file that is wrong in
// two places is named by the first), and instantiates its codec there; its header says so with
// `extern template struct JsonCodec<T>;`:
//
//     template <>
//     struct JsonFields<TimeSpan> {
//         static constexpr auto list = std::tuple{
//             field("start", &TimeSpan::start),
//             field("end", &TimeSpan::end),
//         };
//     };
//     template struct JsonCodec<TimeSpan>;
//
// A value the type holds elsewhere (out of line, behind a pointer) is described by the accessor
// that reads it and the setter that writes it: `field("size", &ShapeContent::size,
// &ShapeContent::setSize)`.
//
// A field is required unless its member is a std::optional (absent or null reads as nothing,
// and nothing is written) or it says otherwise below. The description may add:
//   static T make();                                 the value a read starts from (else T())
//   static M &members(T &); const M &members(const T &);   where the fields live (a handle's record)
//   static EncodeError placed(const T &, const char *key, const EncodeError &);
//                                                    what a failed write says about where it failed
//   template <class Rest> static void finish(T &, const Rest &);
//                                                    reads what only the fields decide whether to
//                                                    read: `rest.optional<V>(key)` or
//                                                    `rest.read(field)`, absent or null as nothing
//
// Keys are string literals of plain ASCII. The writers put them in ascending order, as
// QJsonObject keeps them. The direct reader takes them in any order, each at most once (Qt
// would keep only one of two); it refuses (JsonReader::Refused) whatever the tree's way must
// judge and word, and the direct writer declines (JsonWriteDeclined) the same way.
//
// Include this only in the sources that describe a type: it is what instantiates codecs.

#include "json_io.h"
#include "json_reader.h"
#include "json_writer.h"
#include "shared_list.h"
#include "shared_optional.h"

#include <QMap>
#include <QVarLengthArray>

#include <array>
#include <cmath>
#include <cstdint>
#include <tuple>
#include <type_traits>
#include <utility>

namespace quorl {

// Thrown out of a direct write for a value that cannot be written (not finite, a text too long,
// an image that does not encode): the tree's way says which, in its words.
struct JsonWriteDeclined {};

// ---- describing fields -------------------------------------------------------------------

template <class M>
struct OptionalMember : std::false_type {
    using Value = M;
};
template <class V>
struct OptionalMember<std::optional<V>> : std::true_type {
    using Value = V;
};
template <class V>
struct OptionalMember<SharedOptional<V>> : std::true_type {
    using Value = V;
};

// A field is a member (`member`), or a value held elsewhere that the owner reads through a const
// accessor and writes through a setter (`getter` and `setter`, a setter of type `Setter`).
template <class Owner, class Member, class Setter = std::nullptr_t>
struct Field {
    using Value = typename OptionalMember<Member>::Value;
    static constexpr bool optional = OptionalMember<Member>::value;
    static constexpr bool accessed = !std::is_null_pointer_v<Setter>;
    static_assert(!(accessed && optional), "a field reached through accessors is never optional");

    enum class Rule : std::uint8_t {
        required,      // absent fails (optional members: absent or null is nothing)
        keepsDefault,  // absent or null keeps what the value started with; always written
        writeOnly,     // written; read only if `finish` asks for it
    };

    std::string_view key;
    Member Owner::*member = nullptr;
    const Member &(Owner::*getter)() const = nullptr;
    Setter setter{};
    Rule rule = Rule::required;
    bool last = false;
    Value (*adjust)(Value) = nullptr;
    QString (*refusal)(const Value &) = nullptr;

    // Absent or null leaves the value the read started from.
    constexpr Field keepsDefault() const { return with([](Field &f) { f.rule = Rule::keepsDefault; }); }
    // Written, but not read with the others.
    constexpr Field writeOnly() const { return with([](Field &f) { f.rule = Rule::writeOnly; }); }
    // Read (through the tree) after the other fields, where it is written among them.
    constexpr Field readLast() const { return with([](Field &f) { f.last = true; }); }
    // What is read passes through `a` (a bound the document keeps, whatever a file says).
    constexpr Field adjusted(Value (*a)(Value)) const { return with([a](Field &f) { f.adjust = a; }); }
    // A value for which `r` says why not is neither written nor read: its text is the message.
    constexpr Field refusing(QString (*r)(const Value &)) const { return with([r](Field &f) { f.refusal = r; }); }

private:
    template <class Change>
    constexpr Field with(Change change) const
    {
        Field f = *this;
        change(f);
        return f;
    }
};

template <class Owner, class Member>
constexpr Field<Owner, Member> field(std::string_view key, Member Owner::*member)
{
    return {key, member};
}

template <class Owner, class Member, class Param>
constexpr Field<Owner, Member, void (Owner::*)(Param)> field(std::string_view key, const Member &(Owner::*getter)() const,
                                                           void (Owner::*setter)(Param))
{
    return {key, nullptr, getter, setter};
}

template <class T>
struct JsonFields;

// ---- each member's value, four ways --------------------------------------------------------
//
// A type with a codec of its own goes through it; the plain values are here.

template <class V>
struct ValueForm {
    static QJsonValue encode(const V &v) { return JsonCodec<V>::encode(v); }
    static V decode(const QJsonValue &j, const JsonPath &p) { return JsonCodec<V>::decode(j, p); }
    static void write(JsonWriter &w, const V &v) { JsonCodec<V>::write(w, v); }
    static V read(JsonReader &r) { return JsonCodec<V>::read(r); }
};

template <>
struct ValueForm<double> {
    static QJsonValue encode(double v) { return encodeNumber(v); }
    static double decode(const QJsonValue &j, const JsonPath &p) { return decodeNumber(j, p); }
    static void write(JsonWriter &w, double v)
    {
        if (!std::isfinite(v))
            throw JsonWriteDeclined{};
        w.number(v);
    }
    static double read(JsonReader &r) { return r.number(); }
};

template <>
struct ValueForm<qint64> {
    static QJsonValue encode(qint64 v) { return QJsonValue(v); }
    static qint64 decode(const QJsonValue &j, const JsonPath &p) { return decodeInteger(j, p); }
    static void write(JsonWriter &w, qint64 v) { w.integer(v); }
    static qint64 read(JsonReader &r) { return r.integer(); }
};

template <>
struct ValueForm<bool> {
    static QJsonValue encode(bool v) { return QJsonValue(v); }
    static bool decode(const QJsonValue &j, const JsonPath &p) { return decodeBool(j, p); }
    static void write(JsonWriter &w, bool v) { w.boolean(v); }
    static bool read(JsonReader &r) { return r.boolean(); }
};

template <>
struct ValueForm<QString> {
    static QJsonValue encode(const QString &v) { return QJsonValue(v); }
    static QString decode(const QJsonValue &j, const JsonPath &p) { return decodeString(j, p); }
    static void write(JsonWriter &w, const QString &v) { w.string(QStringView(v)); }
    static QString read(JsonReader &r) { return r.string(); }
};

template <>
struct ValueForm<QUuid> {
    static QJsonValue encode(const QUuid &v) { return uuidText(v); }
    static QUuid decode(const QJsonValue &j, const JsonPath &p) { return decodeUuid(j, p); }
    static void write(JsonWriter &w, const QUuid &id)
    {
        char text[36];
        uuidText(id, text);
        w.string(std::string_view(text, 36));
    }
    static QUuid read(JsonReader &r)
    {
        if (const std::optional<QUuid> id = parseUuid(r.ascii()))
            return *id;
        JsonReader::refuse();
    }
};

// Points and sizes: [x, y] and [width, height].
struct PairForm {
    static void write(JsonWriter &w, double a, double b)
    {
        w.beginArray();
        ValueForm<double>::write(w, a);
        ValueForm<double>::write(w, b);
        w.endArray();
    }
    static std::array<double, 2> read(JsonReader &r)
    {
        std::array<double, 2> v;
        r.beginArray();
        for (double &x : v) {
            if (!r.nextElement())
                JsonReader::refuse();
            x = r.number();
        }
        if (r.nextElement())
            JsonReader::refuse();
        return v;
    }
};

template <>
struct ValueForm<QPointF> {
    static QJsonValue encode(const QPointF &v) { return JsonCodec<QPointF>::encode(v); }
    static QPointF decode(const QJsonValue &j, const JsonPath &p) { return JsonCodec<QPointF>::decode(j, p); }
    static void write(JsonWriter &w, const QPointF &v) { PairForm::write(w, v.x(), v.y()); }
    static QPointF read(JsonReader &r)
    {
        const auto v = PairForm::read(r);
        return {v[0], v[1]};
    }
};

template <>
struct ValueForm<QSizeF> {
    static QJsonValue encode(const QSizeF &v) { return JsonCodec<QSizeF>::encode(v); }
    static QSizeF decode(const QJsonValue &j, const JsonPath &p) { return JsonCodec<QSizeF>::decode(j, p); }
    static void write(JsonWriter &w, const QSizeF &v) { PairForm::write(w, v.width(), v.height()); }
    static QSizeF read(JsonReader &r)
    {
        const auto v = PairForm::read(r);
        return {v[0], v[1]};
    }
};

// Enumerations: their raw strings, exactly.
template <class E>
    requires requires { EnumNames<E>::raw; }
struct ValueForm<E> {
    static QJsonValue encode(E e) { return rawValue(e); }
    static E decode(const QJsonValue &j, const JsonPath &p) { return decodeEnum<E>(j, p); }
    static void write(JsonWriter &w, E e)
    {
        const auto &names = EnumNames<E>::raw;
        const auto i = static_cast<std::size_t>(e);
        w.string(i < names.size() ? names[i] : std::string_view());
    }
    static E read(JsonReader &r)
    {
        const std::string_view text = r.ascii();
        const auto &names = EnumNames<E>::raw;
        for (std::size_t i = 0; i < names.size(); ++i)
            if (names[i] == text)
                return static_cast<E>(i);
        JsonReader::refuse();
    }
};

template <class T>
struct ValueForm<QList<T>> {
    static QJsonValue encode(const QList<T> &list) { return encodeList(list); }
    static QList<T> decode(const QJsonValue &j, const JsonPath &path) { return decodeList<T>(j, path); }
    static void write(JsonWriter &w, const QList<T> &list)
    {
        w.beginArray();
        for (const T &item : list)
            ValueForm<T>::write(w, item);
        w.endArray();
    }
    static QList<T> read(JsonReader &r)
    {
        QList<T> out;
        r.beginArray();
        while (r.nextElement())
            out.append(ValueForm<T>::read(r));
        return out;
    }
};

// In a file, a list held out of line is the list it stands for.
template <class T>
struct ValueForm<SharedList<T>> {
    using Form = ValueForm<QList<T>>;
    static QJsonValue encode(const SharedList<T> &list) { return Form::encode(list.list()); }
    static SharedList<T> decode(const QJsonValue &j, const JsonPath &path) { return Form::decode(j, path); }
    static void write(JsonWriter &w, const SharedList<T> &list) { Form::write(w, list.list()); }
    static SharedList<T> read(JsonReader &r) { return Form::read(r); }
};

// In a file, a property held apart is the property it stands for (animatable.h).
template <class T>
class Animatable;
template <class T, class Base>
class RareAnimatable;
template <class T, class Base>
struct ValueForm<RareAnimatable<T, Base>> {
    using V = RareAnimatable<T, Base>;
    using Form = ValueForm<Animatable<T>>;
    static QJsonValue encode(const V &v) { return Form::encode(*v); }
    static V decode(const QJsonValue &j, const JsonPath &p) { return Form::decode(j, p); }
    static void write(JsonWriter &w, const V &v) { Form::write(w, *v); }
    static V read(JsonReader &r) { return Form::read(r); }
};

// Named numbers, as an object of their own; QMap and QJsonObject order keys alike.
template <>
struct ValueForm<QMap<QString, double>> {
    static QJsonValue encode(const QMap<QString, double> &map);
    static QMap<QString, double> decode(const QJsonValue &j, const JsonPath &path);
    static void write(JsonWriter &w, const QMap<QString, double> &map);
    static QMap<QString, double> read(JsonReader &r);
};

// ---- what the description gives ------------------------------------------------------------

namespace json_fields {

template <class T>
inline constexpr std::size_t count = std::tuple_size_v<std::remove_cvref_t<decltype(JsonFields<T>::list)>>;

template <class T, std::size_t I>
using FieldType = std::remove_cvref_t<decltype(std::get<I>(JsonFields<T>::list))>;

template <class T>
inline constexpr auto keys = std::apply([](const auto &...f) { return std::array<std::string_view, sizeof...(f)>{f.key...}; },
                                        JsonFields<T>::list);

// The order in which the writers put the keys: ascending.
template <class T>
inline constexpr auto written = [] {
    std::array<std::size_t, count<T>> order{};
    for (std::size_t i = 0; i < order.size(); ++i) {
        std::size_t j = i;
        for (; j > 0 && keys<T>[i] < keys<T>[order[j - 1]]; --j)
            order[j] = order[j - 1];
        order[j] = i;
    }
    for (std::size_t i = 1; i < order.size(); ++i)
        if (!(keys<T>[order[i - 1]] < keys<T>[order[i]]))
            throw "a key is described twice";
    return order;
}();

// The keys in that order, for the reader's guess of what comes next.
template <class T>
inline constexpr auto writtenKeys = [] {
    std::array<std::string_view, count<T>> k{};
    for (std::size_t i = 0; i < k.size(); ++i)
        k[i] = keys<T>[written<T>[i]];
    return k;
}();

// The order in which the tree's way reads them: as described, those read last at the end.
template <class T>
inline constexpr auto treeRead = [] {
    constexpr auto last = std::apply([](const auto &...f) { return std::array<bool, sizeof...(f)>{f.last...}; },
                                     JsonFields<T>::list);
    std::array<std::size_t, count<T>> order{};
    std::size_t n = 0;
    for (bool late : {false, true})
        for (std::size_t i = 0; i < order.size(); ++i)
            if (last[i] == late)
                order[n++] = i;
    return order;
}();

template <class T>
inline constexpr quint64 requiredBits = [] {
    static_assert(count<T> <= 64, "at most 64 fields");
    constexpr auto required = std::apply(
        [](const auto &...f) {
            return std::array<bool, sizeof...(f)>{(!f.optional && f.rule == std::remove_cvref_t<decltype(f)>::Rule::required)...};
        },
        JsonFields<T>::list);
    quint64 bits = 0;
    for (std::size_t i = 0; i < required.size(); ++i)
        if (required[i])
            bits |= quint64(1) << i;
    return bits;
}();

template <class T>
inline constexpr quint64 readBits = [] {
    constexpr auto read = std::apply(
        [](const auto &...f) {
            return std::array<bool, sizeof...(f)>{(f.rule != std::remove_cvref_t<decltype(f)>::Rule::writeOnly)...};
        },
        JsonFields<T>::list);
    quint64 bits = 0;
    for (std::size_t i = 0; i < read.size(); ++i)
        if (read[i])
            bits |= quint64(1) << i;
    return bits;
}();

template <class T>
T make()
{
    if constexpr (requires { JsonFields<T>::make(); })
        return JsonFields<T>::make();
    else
        return T();
}

template <class T, class V>
decltype(auto) members(V &v)
{
    if constexpr (requires { JsonFields<T>::members(v); })
        return JsonFields<T>::members(v);
    else
        return (v);
}

template <class T, std::size_t I>
inline constexpr const auto &fieldAt = std::get<I>(JsonFields<T>::list);

template <class T, std::size_t I>
using ValueAt = typename FieldType<T, I>::Value;

// The value a file holds for a field, after its rules; `fail(message)` when it may not be.
template <class T, std::size_t I, class Fail>
ValueAt<T, I> checked(ValueAt<T, I> v, Fail &&fail)
{
    constexpr const auto &f = fieldAt<T, I>;
    if constexpr (f.refusal != nullptr)
        if (QString why = f.refusal(v); !why.isNull())
            fail(why);
    if constexpr (f.adjust != nullptr)
        return f.adjust(std::move(v));
    else
        return v;
}

// The member's value, or null for an optional one that holds nothing.
template <class T, std::size_t I, class M>
const ValueAt<T, I> *present(const M &m)
{
    constexpr const auto &f = fieldAt<T, I>;
    if constexpr (FieldType<T, I>::accessed) {
        return &(m.*(f.getter))();
    } else {
        const auto &member = m.*(f.member);
        if constexpr (FieldType<T, I>::optional)
            return member ? &*member : nullptr;
        else
            return &member;
    }
}

// Gives the member its value as read.
template <class T, std::size_t I, class M, class V>
void store(M &m, V &&v)
{
    constexpr const auto &f = fieldAt<T, I>;
    if constexpr (FieldType<T, I>::accessed)
        (m.*(f.setter))(std::forward<V>(v));
    else
        m.*(f.member) = std::forward<V>(v);
}

// Keys wanted by `finish`, read after the fields: through the tree…
class TreeRest {
public:
    explicit TreeRest(const ObjectReader &r) : r_(r) {}

    template <class V>
    std::optional<V> optional(const char *key) const
    {
        const QJsonValue v = r_.object().value(QLatin1String(key));
        if (v.isUndefined() || v.isNull())
            return std::nullopt;
        return ValueForm<V>::decode(v, r_.path().child(key));
    }
    template <class F>
    std::optional<typename F::Value> read(const F &f) const
    {
        return optional<typename F::Value>(f.key.data());
    }

private:
    const ObjectReader &r_;
};

// …and directly, from where each of the keys the fields did not take stands.
class DirectRest {
public:
    explicit DirectRest(const JsonReader &r) : end_(r.end()) {}

    void keep(std::string_view key, JsonReader &r)
    {
        kept_.append({key, r.here()});
        depth_ = r.depth();
    }

    template <class V>
    std::optional<V> optional(const char *key) const
    {
        const std::string_view k(key);
        const char *at = nullptr;
        for (const Kept &e : kept_) {
            if (e.key != k)
                continue;
            if (at)  // given twice: which of them counts is Qt's to say
                JsonReader::refuse();
            at = e.at;
        }
        if (!at)
            return std::nullopt;
        JsonReader r(at, end_, depth_);
        if (r.null())
            return std::nullopt;
        return ValueForm<V>::read(r);
    }
    template <class F>
    std::optional<typename F::Value> read(const F &f) const
    {
        return optional<typename F::Value>(f.key.data());
    }

private:
    struct Kept {
        std::string_view key;
        const char *at;
    };
    QVarLengthArray<Kept, 4> kept_;
    const char *end_;
    int depth_ = 0;
};

struct NoRest {
    explicit NoRest(const JsonReader &) {}
};

template <class T>
inline constexpr bool finishes = requires(T &v, const TreeRest &rest) { JsonFields<T>::finish(v, rest); };

template <class T, std::size_t I, class M>
void encodeField(QJsonObject &o, const M &m)
{
    constexpr const auto &f = fieldAt<T, I>;
    using V = typename std::remove_cvref_t<decltype(f)>::Value;
    const V *v = present<T, I>(m);
    if (!v)
        return;
    if constexpr (f.refusal != nullptr)
        if (QString why = f.refusal(*v); !why.isNull())
            throw EncodeError(why);
    o.insert(QLatin1String(f.key.data(), qsizetype(f.key.size())), ValueForm<V>::encode(*v));
}

template <class T, std::size_t I, class M>
void decodeField(const ObjectReader &r, M &m)
{
    constexpr const auto &f = fieldAt<T, I>;
    using F = std::remove_cvref_t<decltype(f)>;
    using V = typename F::Value;
    if constexpr (f.rule != F::Rule::writeOnly) {
        const char *key = f.key.data();
        const JsonPath at = r.path().child(key);
        const auto fail = [&](const QString &why) { decodeFail(at, why); };
        if constexpr (F::optional || f.rule == F::Rule::keepsDefault) {
            const QJsonValue v = r.object().value(QLatin1String(key));
            if (v.isUndefined() || v.isNull()) {
                if constexpr (F::optional)
                    (m.*(f.member)).reset();
                return;
            }
            store<T, I>(m, checked<T, I>(ValueForm<V>::decode(v, at), fail));
        } else {
            store<T, I>(m, checked<T, I>(ValueForm<V>::decode(r.require(key), at), fail));
        }
    }
}

template <class T, std::size_t I, class M>
void writeField(JsonWriter &w, const M &m)
{
    constexpr const auto &f = fieldAt<T, I>;
    using V = typename std::remove_cvref_t<decltype(f)>::Value;
    const V *v = present<T, I>(m);
    if (!v)
        return;
    if constexpr (f.refusal != nullptr)
        if (!f.refusal(*v).isNull())
            throw JsonWriteDeclined{};
    w.key(f.key);
    ValueForm<V>::write(w, *v);
}

template <class T, std::size_t I, class M>
void readField(JsonReader &r, M &m)
{
    constexpr const auto &f = fieldAt<T, I>;
    using F = std::remove_cvref_t<decltype(f)>;
    using V = typename F::Value;
    if constexpr (F::optional || f.rule == F::Rule::keepsDefault) {
        if (r.null()) {
            if constexpr (F::optional)
                (m.*(f.member)).reset();
            return;
        }
    }
    if constexpr (f.refusal == nullptr && f.adjust == nullptr)
        store<T, I>(m, ValueForm<V>::read(r));
    else
        store<T, I>(m, checked<T, I>(ValueForm<V>::read(r), [](const QString &) { JsonReader::refuse(); }));
}

// The field a key names, or -1 for a key the fields do not read. Files as written give the keys
// in the writers' order (less the optional ones left out), so the search starts after the key
// found last.
template <class T, std::size_t... J>
bool writtenKeyIs(std::size_t at, std::string_view key, std::index_sequence<J...>)
{
    // Each key compared as the constant it is, which the compiler does without a call.
    bool same = false;
    (void)((at == J && (same = key == writtenKeys<T>[J], true)) || ...);
    return same;
}

template <class T>
int fieldIndex(std::string_view key, std::size_t &next)
{
    constexpr std::size_t n = count<T>;
    for (std::size_t at = next, tried = 0; tried < n; ++tried, ++at) {
        if (at == n)
            at = 0;
        if (!writtenKeyIs<T>(at, key, std::make_index_sequence<n>{}))
            continue;
        next = at + 1;
        const std::size_t i = written<T>[at];
        return (readBits<T> >> i) & 1 ? int(i) : -1;
    }
    return -1;
}

template <class T, class M, std::size_t... I>
void readFieldAt(int index, JsonReader &r, M &m, std::index_sequence<I...>)
{
    (void)((index == int(I) && (readField<T, I>(r, m), true)) || ...);
}

// Optional members the file left out are nothing, whatever the value started with.
template <class T, class M, std::size_t... I>
void resetAbsent(quint64 seen, M &m, std::index_sequence<I...>)
{
    const auto reset = [&]<std::size_t J>() {
        constexpr const auto &f = fieldAt<T, J>;
        if constexpr (std::remove_cvref_t<decltype(f)>::optional)
            if (!(seen >> J & 1))
                (m.*(f.member)).reset();
    };
    (reset.template operator()<I>(), ...);
}

}  // namespace json_fields

// ---- the codec of a described type ---------------------------------------------------------

template <class T>
QJsonValue JsonCodec<T>::encode(const T &v)
{
    using namespace json_fields;
    const auto &m = members<T>(v);
    QJsonObject o;
    if constexpr (requires(const T &x, const EncodeError &e) { JsonFields<T>::placed(x, "", e); }) {
        const char *key = nullptr;
        try {
            [&]<std::size_t... I>(std::index_sequence<I...>) {
                ((key = fieldAt<T, I>.key.data(), encodeField<T, I>(o, m)), ...);
            }(std::make_index_sequence<count<T>>{});
        } catch (const EncodeError &e) {
            throw JsonFields<T>::placed(v, key, e);
        }
    } else {
        [&]<std::size_t... I>(std::index_sequence<I...>) {
            (encodeField<T, I>(o, m), ...);
        }(std::make_index_sequence<count<T>>{});
    }
    return o;
}

template <class T>
T JsonCodec<T>::decode(const QJsonValue &v, const JsonPath &path)
{
    using namespace json_fields;
    const ObjectReader r(v, path);
    T out = make<T>();
    auto &m = members<T>(out);
    [&]<std::size_t... I>(std::index_sequence<I...>) {
        (decodeField<T, treeRead<T>[I]>(r, m), ...);
    }(std::make_index_sequence<count<T>>{});
    if constexpr (finishes<T>)
        JsonFields<T>::finish(out, TreeRest(r));
    return out;
}

template <class T>
void JsonCodec<T>::write(JsonWriter &w, const T &v)
{
    using namespace json_fields;
    const auto &m = members<T>(v);
    w.beginObject();
    [&]<std::size_t... I>(std::index_sequence<I...>) {
        (writeField<T, written<T>[I]>(w, m), ...);
    }(std::make_index_sequence<count<T>>{});
    w.endObject();
}

template <class T>
T JsonCodec<T>::read(JsonReader &r)
{
    using namespace json_fields;
    T out = make<T>();
    auto &m = members<T>(out);
    [[maybe_unused]] std::conditional_t<finishes<T>, DirectRest, NoRest> rest(r);
    quint64 seen = 0;
    std::size_t next = 0;
    std::string_view key;
    r.beginObject();
    while (r.nextKey(key)) {
        const int i = fieldIndex<T>(key, next);
        if (i < 0) {
            if constexpr (finishes<T>)
                rest.keep(key, r);
            r.skip();
            continue;
        }
        const quint64 bit = quint64(1) << i;
        if (seen & bit)
            JsonReader::refuse();
        seen |= bit;
        readFieldAt<T>(i, r, m, std::make_index_sequence<count<T>>{});
    }
    if ((seen & requiredBits<T>) != requiredBits<T>)
        JsonReader::refuse();
    resetAbsent<T>(seen, m, std::make_index_sequence<count<T>>{});
    if constexpr (finishes<T>)
        JsonFields<T>::finish(out, rest);
    return out;
}

}  // namespace quorl
