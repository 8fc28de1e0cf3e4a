#include "effects_processor.h"

#include "effects_kernels.h"

#include <cmath>
#include <numbers>

namespace quorl::EffectsProcessor {

namespace {

using effects::LinearImage;

// Blurs and shadows below this amount are no change at all.
constexpr double blurThreshold = 0.01;
// Pixellate cells smaller than this would be a near-copy of the pixels.
constexpr double pixellateThreshold = 1.5;
constexpr double bloomRadius = 12.0;
constexpr double shadowOpacity = 0.65;
constexpr double vignetteRadiusFraction = 0.45;
constexpr double vignetteFalloff = 0.6;

// One effect on the working form. An amount that is not a finite number leaves the image as it
// is: no kind has a default that could stand in for "no value" without inventing a change.
void applyOne(EffectKind kind, double a, LinearImage &image)
{
    if (!std::isfinite(a) || image.isEmpty())
        return;
    switch (kind) {
    case EffectKind::dropShadow:
        // The offset (0.3a, 0.5a) is right and down on the picture.
        if (a > blurThreshold)
            effects::dropShadow(image, shadowOpacity, 0.5 * a, 0.3 * a, 0.5 * a);
        return;
    case EffectKind::gaussianBlur:
        if (a > blurThreshold)
            effects::gaussianBlur(image, a);
        return;
    case EffectKind::motionBlur:
        if (a > blurThreshold)
            effects::motionBlur(image, a);
        return;
    case EffectKind::brightness:
        effects::colorControls(image, a, 1.0, 1.0);
        return;
    case EffectKind::contrast:
        effects::colorControls(image, 0.0, a, 1.0);
        return;
    case EffectKind::saturation:
        effects::colorControls(image, 0.0, 1.0, a);
        return;
    case EffectKind::hue:
        effects::hueRotate(image, a * std::numbers::pi / 180.0);
        return;
    case EffectKind::exposure:
        effects::exposure(image, a);
        return;
    case EffectKind::sepia:
        effects::sepia(image, a);
        return;
    case EffectKind::invert:
        effects::invert(image, a);
        return;
    case EffectKind::pixellate:
        if (a >= pixellateThreshold)
            effects::pixellate(image, a);
        return;
    case EffectKind::sharpen:
        effects::sharpenLuminance(image, a);
        return;
    case EffectKind::vignette:
        effects::vignette(image, image.width / 2.0, image.height / 2.0,
                          vignetteRadiusFraction * std::min(image.width, image.height), a, vignetteFalloff);
        return;
    case EffectKind::posterize:
        effects::posterize(image, a);
        return;
    case EffectKind::bloom:
        effects::bloom(image, a, bloomRadius);
        return;
    }
}

QImage normalized(const QImage &image)
{
    return image.format() == QImage::Format_RGBA8888_Premultiplied
        ? image
        : image.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
}

}  // namespace

std::optional<QImage> apply(const QList<Effect> &effects, const QImage &image, double time)
{
    if (image.isNull())
        return std::nullopt;
    if (effects.isEmpty())
        return normalized(image);
    try {
        // The whole chain runs on one float image and is rounded to 8 bits once.
        LinearImage work = effects::toLinear(image);
        for (const Effect &e : effects)
            applyOne(e.kind, e.amount.value(time), work);
        QImage out = effects::toImage(work);
        if (out.isNull())
            return std::nullopt;
        return out;
    } catch (const std::exception &) {
        // Out of memory on a huge layer (16 bytes a pixel while working): the caller draws the
        // layer without its effects.
        return std::nullopt;
    }
}

QImage apply(EffectKind kind, double amount, const QImage &image)
{
    if (image.isNull() || !std::isfinite(amount))
        return normalized(image);
    try {
        LinearImage work = effects::toLinear(image);
        applyOne(kind, amount, work);
        QImage out = effects::toImage(work);
        return out.isNull() ? normalized(image) : out;
    } catch (const std::exception &) {
        return normalized(image);
    }
}

QImage mix(const QImage &source, const QImage &target, double amount)
{
    if (source.isNull())
        return normalized(target);
    if (target.isNull())
        return normalized(source);
    try {
        const double t = std::isfinite(amount) ? amount : 0.0;
        QImage out = effects::toImage(effects::dissolve(effects::toLinear(source), effects::toLinear(target), t));
        return out.isNull() ? normalized(target) : out;
    } catch (const std::exception &) {
        return normalized(target);
    }
}

}  // namespace quorl::EffectsProcessor
