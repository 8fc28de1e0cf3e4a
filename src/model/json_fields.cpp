#include "json_fields.h"

namespace quorl {

QJsonValue ValueForm<QMap<QString, double>>::encode(const QMap<QString, double> &map)
{
    QJsonObject o;
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        o.insert(it.key(), encodeNumber(it.value()));
    return o;
}

QMap<QString, double> ValueForm<QMap<QString, double>>::decode(const QJsonValue &j, const JsonPath &path)
{
    const QJsonObject o = decodeObject(j, path);
    QMap<QString, double> map;
    for (auto it = o.constBegin(); it != o.constEnd(); ++it) {
        // The path keeps a pointer to the key, so the bytes must outlive the read.
        const QByteArray key = it.key().toUtf8();
        map.insert(it.key(), decodeNumber(it.value(), path.child(key.constData())));
    }
    return map;
}

void ValueForm<QMap<QString, double>>::write(JsonWriter &w, const QMap<QString, double> &map)
{
    w.beginObject();
    // A key the writer finds out of order declines the direct way.
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        w.key(it.key());
        ValueForm<double>::write(w, it.value());
    }
    w.endObject();
}

QMap<QString, double> ValueForm<QMap<QString, double>>::read(JsonReader &r)
{
    QMap<QString, double> map;
    std::string_view name;
    r.beginObject();
    while (r.nextKey(name)) {
        const QString key = QString::fromLatin1(name.data(), qsizetype(name.size()));
        if (map.contains(key))
            JsonReader::refuse();
        map.insert(key, r.number());
    }
    return map;
}

}  // namespace quorl
