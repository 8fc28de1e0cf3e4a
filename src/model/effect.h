#pragma once

// Image effects applied, in list order, to a layer's drawn content.

#include "animatable.h"

#include <QUuid>

namespace quorl {

enum class EffectKind {
    dropShadow, gaussianBlur, motionBlur, brightness, contrast, saturation, hue, exposure,
    sepia, invert, pixellate, sharpen, vignette, posterize, bloom
};
template <>
struct EnumNames<EffectKind> {
    static constexpr std::array<std::string_view, 15> raw{
        "dropShadow", "gaussianBlur", "motionBlur", "brightness", "contrast", "saturation", "hue",
        "exposure", "sepia", "invert", "pixellate", "sharpen", "vignette", "posterize", "bloom"};
};

struct AmountRange {
    double lower = 0;
    double upper = 0;
    // max with the lower bound first, then min with the upper, as the tools clamp.
    double clamp(double v) const { return std::min(std::max(v, lower), upper); }
};

QString effectDisplayName(EffectKind kind);
double effectDefaultAmount(EffectKind kind);
AmountRange effectRange(EffectKind kind);

struct Effect {
    QUuid id;
    EffectKind kind = EffectKind::gaussianBlur;
    bool enabled = true;
    AnimatableDouble amount{0.0};

    Effect() = default;
    // A new effect of a kind: fresh id, enabled, the kind's default amount.
    explicit Effect(EffectKind k);

    friend bool operator==(const Effect &, const Effect &) = default;
};

// Its fields are described in effect.cpp.
extern template struct JsonCodec<Effect>;

}  // namespace quorl
