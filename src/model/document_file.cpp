#include "document.h"
#include "document_stream.h"

#include <QJsonDocument>

namespace quorl {

QJsonValue JsonCodec<TimeSpan>::encode(const TimeSpan &s)
{
    QJsonObject o;
    o.insert(QLatin1String("start"), encodeNumber(s.start));
    o.insert(QLatin1String("end"), encodeNumber(s.end));
    return o;
}

TimeSpan JsonCodec<TimeSpan>::decode(const QJsonValue &v, const JsonPath &p)
{
    ObjectReader r(v, p);
    return {r.number("start"), r.number("end")};
}

QJsonValue JsonCodec<Artboard>::encode(const Artboard &a)
{
    try {
        QJsonObject o;
        o.insert(QLatin1String("id"), uuidText(a.id));
        o.insert(QLatin1String("name"), a.name);
        o.insert(QLatin1String("background"), JsonCodec<RGBA>::encode(a.background));
        o.insert(QLatin1String("layers"), encodeList(a.layers));
        putOptional(o, "span", a.span);
        return o;
    } catch (const EncodeError &e) {
        throw e.within(QStringLiteral("artboard \u201c%1\u201d").arg(a.name));
    }
}

Artboard JsonCodec<Artboard>::decode(const QJsonValue &v, const JsonPath &p)
{
    ObjectReader r(v, p);
    Artboard a;
    a.id = r.uuid("id");
    a.name = r.string("name");
    a.background = r.get<RGBA>("background");
    a.layers = r.list<Layer>("layers");
    a.span = r.optional<TimeSpan>("span");
    return a;
}

QJsonValue JsonCodec<LayoutGrid>::encode(const LayoutGrid &g)
{
    QJsonObject o;
    o.insert(QLatin1String("visible"), g.visible);
    o.insert(QLatin1String("columns"), QJsonValue(g.columns));
    o.insert(QLatin1String("gutter"), encodeNumber(g.gutter));
    o.insert(QLatin1String("margin"), encodeNumber(g.margin));
    o.insert(QLatin1String("baseline"), encodeNumber(g.baseline));
    return o;
}

LayoutGrid JsonCodec<LayoutGrid>::decode(const QJsonValue &v, const JsonPath &p)
{
    ObjectReader r(v, p);
    LayoutGrid g;
    g.visible = r.boolean("visible");
    g.columns = r.integer("columns");
    g.gutter = r.number("gutter");
    g.margin = r.number("margin");
    g.baseline = r.number("baseline");
    return g;
}

QJsonValue JsonCodec<QuorlDocument>::encode(const QuorlDocument &d)
{
    QJsonObject o;
    auto topLevel = [&](const char *key, auto &&make) {
        try {
            o.insert(QLatin1String(key), make());
        } catch (const EncodeError &e) {
            // Nested errors already say where; a bare top-level number gets its key.
            if (e.message().startsWith(QStringLiteral("artboard ")))
                throw;
            throw e.within(QLatin1String(key));
        }
    };
    o.insert(QLatin1String("version"), QJsonValue(d.version));
    topLevel("width", [&] { return encodeNumber(d.width); });
    topLevel("height", [&] { return encodeNumber(d.height); });
    topLevel("fps", [&] { return encodeNumber(d.fps); });
    topLevel("duration", [&] { return encodeNumber(d.duration); });
    topLevel("grid", [&] { return JsonCodec<LayoutGrid>::encode(d.grid); });
    topLevel("artboards", [&] { return QJsonValue(encodeList(d.artboards)); });
    o.insert(QLatin1String("activeIndex"), QJsonValue(d.activeIndex));
    if (d.textureAssets)
        topLevel("textureAssets", [&] { return QJsonValue(encodeList(*d.textureAssets)); });
    if (d.soundtrack)
        topLevel("soundtrack", [&] { return JsonCodec<Soundtrack>::encode(*d.soundtrack); });
    return o;
}

QuorlDocument JsonCodec<QuorlDocument>::decode(const QJsonValue &v, const JsonPath &p)
{
    ObjectReader r(v, p);
    QuorlDocument d;
    d.version = QuorlDocument::currentVersion;  // whatever the file says
    d.width = r.number("width");
    d.height = r.number("height");
    d.fps = clampFps(r.number("fps"));
    d.duration = r.number("duration");
    if (auto grid = r.optional<LayoutGrid>("grid"))
        d.grid = *grid;
    d.textureAssets = r.optional<QList<TextureAsset>>("textureAssets");
    d.soundtrack = r.optional<Soundtrack>("soundtrack");

    QList<Artboard> artboards = r.optional<QList<Artboard>>("artboards").value_or(QList<Artboard>());
    if (!artboards.isEmpty()) {
        const qint64 count = artboards.size();
        const qint64 index = r.optional<qint64>("activeIndex").value_or(0);
        d.artboards = std::move(artboards);
        d.activeIndex = std::clamp<qint64>(index, 0, count - 1);
    } else {
        // The older single-artboard form.
        Artboard only;
        only.name = QStringLiteral("Artboard 1");
        only.background = r.optional<RGBA>("background").value_or(RGBA(1, 1, 1, 1));
        only.layers = r.optional<QList<Layer>>("layers").value_or(QList<Layer>());
        d.artboards = {only};
        d.activeIndex = 0;
    }
    return d;
}

namespace document_file {

QuorlDocument readThroughTree(const QByteArray &bytes, const DocumentReadLimits &limits)
{
    const PixelBudget budget(limits.pixelBytes);
    QJsonParseError error;
    const QJsonDocument json = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError)
        throw DecodeError(QStringLiteral("The file is not valid JSON (%1 at byte %2).").arg(error.errorString()).arg(error.offset));
    if (!json.isObject())
        throw DecodeError(QStringLiteral("The file does not hold a document."));
    const JsonPath root;
    return JsonCodec<QuorlDocument>::decode(json.object(), root);
}

QByteArray writeThroughTree(const QuorlDocument &doc)
{
    return QJsonDocument(JsonCodec<QuorlDocument>::encode(doc).toObject()).toJson(QJsonDocument::Compact);
}

}  // namespace document_file

QuorlDocument readDocument(const QByteArray &bytes, const DocumentReadLimits &limits)
{
    {
        const PixelBudget budget(limits.pixelBytes);
        if (std::optional<QuorlDocument> doc = document_file::readDirect(bytes))
            return std::move(*doc);
    }
    // Whatever the direct way declines, Qt's parser and the codecs judge afresh, naming what is
    // wrong as they always have.
    return document_file::readThroughTree(bytes, limits);
}

QByteArray writeDocument(const QuorlDocument &doc)
{
    if (std::optional<QByteArray> bytes = document_file::writeDirect(doc))
        return std::move(*bytes);
    // The tree's way names the value that cannot be written, as it always has.
    return document_file::writeThroughTree(doc);
}

}  // namespace quorl
