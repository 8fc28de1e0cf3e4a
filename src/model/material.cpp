/*
 * Supplies the built-in textures' display names and default thresholds, and the JSON field lists
 * of materials and texture assets. A new material looks its reference up among the built-in names
 * to choose its starting threshold.
 */
#include "material.h"

#include "json_fields.h"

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
    // Reads the member, since textureRef has already been moved from. "paper" gives 0.15; an asset
    // id matches no built-in name and gets 0.35.
    const auto builtin = enumFromRaw<BuiltinTexture>(texture);
    threshold = builtin ? builtinTextureThreshold(*builtin) : assetTextureThreshold;
}

template <>
struct JsonFields<Material> {
    static constexpr auto list = std::tuple{
        field("texture", &Material::texture),
        field("mode", &Material::mode),
        field("amount", &Material::amount),
        field("scale", &Material::scale),
        field("threshold", &Material::threshold),
        field("softness", &Material::softness),
        field("invert", &Material::invert),
        field("seed", &Material::seed),
    };
};
// The header declares this instantiation extern, so other files link to the one made here; the
// field list must stand before it.
template struct JsonCodec<Material>;

template <>
struct JsonFields<TextureAsset> {
    static constexpr auto list = std::tuple{
        field("id", &TextureAsset::id),
        field("name", &TextureAsset::name),
        field("image", &TextureAsset::image),
    };
};
template struct JsonCodec<TextureAsset>;

}  // namespace quorl
