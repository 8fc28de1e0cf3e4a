#pragma once

// Textures printed into a layer's ink: built-in procedural textures or document assets.

#include "animatable.h"
#include "fresh_uuid.h"
#include "pixel_image.h"

#include <QUuid>

namespace quorl {

enum class MaterialMode { distress, multiply, screen, overlay, pattern };
template <>
struct EnumNames<MaterialMode> {
    static constexpr std::array<std::string_view, 5> raw{"distress", "multiply", "screen", "overlay", "pattern"};
};

enum class BuiltinTexture { grain, speckle, grunge, halftone, paper, scratches };
template <>
struct EnumNames<BuiltinTexture> {
    static constexpr std::array<std::string_view, 6> raw{"grain", "speckle", "grunge", "halftone", "paper", "scratches"};
};
// "Grain", "Speckle", …
QString builtinTextureName(BuiltinTexture t);
double builtinTextureThreshold(BuiltinTexture t);
// The threshold of a new material on a texture that is not built in (an asset).
inline constexpr double assetTextureThreshold = 0.35;

struct Material {
    QString texture;  // a built-in texture's raw value, or an asset id in upper-case UUID text
    MaterialMode mode = MaterialMode::distress;
    AnimatableDouble amount{1.0};
    double scale = 1;
    double threshold = 0.35;
    double softness = 0.18;
    bool invert = false;
    qint64 seed = 0;

    Material() = default;
    // A new material with the texture's defaults (its threshold, softness 0.18, amount 1…).
    Material(QString textureRef, MaterialMode m);

    friend bool operator==(const Material &, const Material &) = default;
};

struct TextureAsset {
    QUuid id = freshUuid();
    QString name;
    PixelImage image;

    friend bool operator==(const TextureAsset &, const TextureAsset &) = default;
};

// Their fields are described in material.cpp.
extern template struct JsonCodec<Material>;
extern template struct JsonCodec<TextureAsset>;

}  // namespace quorl
