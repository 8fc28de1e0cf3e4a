#include "material.h"

namespace quorl {

QString builtinTextureName(BuiltinTexture t)
{
    QString name = rawValue(t);
    name[0] = name[0].toUpper();
    return name;
}

double builtinTextureThreshold(BuiltinTexture t)
{
    switch (t) {
    case BuiltinTexture::grain: return 0.12;
    case BuiltinTexture::speckle: return 0.08;
    case BuiltinTexture::grunge: return 0.3;
    case BuiltinTexture::halftone: return 0.35;
    case BuiltinTexture::paper: return 0.15;
    case BuiltinTexture::scratches: return 0.06;
    }
    return assetTextureThreshold;
}

Material::Material(QString textureRef, MaterialMode m) : texture(std::move(textureRef)), mode(m)
{
    const auto builtin = enumFromRaw<BuiltinTexture>(texture);
    threshold = builtin ? builtinTextureThreshold(*builtin) : assetTextureThreshold;
}

QJsonValue JsonCodec<Material>::encode(const Material &m)
{
    QJsonObject o;
    o.insert(QLatin1String("texture"), m.texture);
    o.insert(QLatin1String("mode"), rawValue(m.mode));
    o.insert(QLatin1String("amount"), JsonCodec<AnimatableDouble>::encode(m.amount));
    o.insert(QLatin1String("scale"), encodeNumber(m.scale));
    o.insert(QLatin1String("threshold"), encodeNumber(m.threshold));
    o.insert(QLatin1String("softness"), encodeNumber(m.softness));
    o.insert(QLatin1String("invert"), m.invert);
    o.insert(QLatin1String("seed"), QJsonValue(m.seed));
    return o;
}

Material JsonCodec<Material>::decode(const QJsonValue &v, const JsonPath &p)
{
    ObjectReader r(v, p);
    Material m;
    m.texture = r.string("texture");
    m.mode = r.enumeration<MaterialMode>("mode");
    m.amount = r.get<AnimatableDouble>("amount");
    m.scale = r.number("scale");
    m.threshold = r.number("threshold");
    m.softness = r.number("softness");
    m.invert = r.boolean("invert");
    m.seed = r.integer("seed");
    return m;
}

QJsonValue JsonCodec<TextureAsset>::encode(const TextureAsset &t)
{
    QJsonObject o;
    o.insert(QLatin1String("id"), uuidText(t.id));
    o.insert(QLatin1String("name"), t.name);
    o.insert(QLatin1String("image"), JsonCodec<PixelImage>::encode(t.image));
    return o;
}

TextureAsset JsonCodec<TextureAsset>::decode(const QJsonValue &v, const JsonPath &p)
{
    ObjectReader r(v, p);
    TextureAsset t;
    t.id = r.uuid("id");
    t.name = r.string("name");
    t.image = r.get<PixelImage>("image");
    return t;
}

}  // namespace quorl
