#include "effects_processor.h"

#include "effects_kernels.h"

#include <algorithm>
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
void applyOne(EffectKind kind, double a, LinearImage &image, const effects::Placement &at)
{
    if (!std::isfinite(a) || image.isEmpty())
        return;
    switch (kind) {
    case EffectKind::dropShadow:
        // The offset (0.3a, 0.5a) is right and down on the picture.
        if (a > blurThreshold)
            effects::dropShadow(image, shadowOpacity, 0.5 * a, 0.3 * a, 0.5 * a, at);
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
            effects::pixellate(image, a, at);
        return;
    case EffectKind::sharpen:
        effects::sharpenLuminance(image, a);
        return;
    case EffectKind::vignette:
        // Centre and radius come from the whole picture, whatever part of it is processed.
        effects::vignette(image, at.width / 2.0 - at.x, at.height / 2.0 - at.y,
                          vignetteRadiusFraction * std::min(at.width, at.height), a, vignetteFalloff);
        return;
    case EffectKind::posterize:
        effects::posterize(image, a);
        return;
    case EffectKind::bloom:
        effects::bloom(image, a, bloomRadius);
        return;
    }
}

// Limits a reach so that sums of many stay far from overflowing.
constexpr qint64 reachLimit = 1 << 24;

int pixels(double v)
{
    return int(std::clamp(std::ceil(v), 0.0, double(reachLimit)));
}

// How far one effect carries visible content (colour or alpha) on each side; 0 for the effects
// that work pixel by pixel and leave transparent pixels transparent.
QMargins reachOne(EffectKind kind, double a)
{
    if (!std::isfinite(a))
        return {};
    switch (kind) {
    case EffectKind::dropShadow: {
        if (!(a > blurThreshold))
            return {};
        // The blurred shadow moved by (0.3a, 0.5a) and sampled bilinearly: one more pixel.
        const int blur = effects::gaussianReach(0.5 * a);
        const int dx = pixels(0.3 * a), dy = pixels(0.5 * a);
        return QMargins(blur + 1, blur + 1, blur + dx + 1, blur + dy + 1);
    }
    case EffectKind::gaussianBlur: {
        const int r = a > blurThreshold ? effects::gaussianReach(a) : 0;
        return QMargins(r, r, r, r);
    }
    case EffectKind::motionBlur: {
        const int r = a > blurThreshold ? effects::motionBlurReach(a) : 0;
        return QMargins(r, 0, r, 0);
    }
    case EffectKind::pixellate: {
        // A cell with any visible pixel spreads its mean over the whole cell.
        const int r = a >= pixellateThreshold ? pixels(a) + 1 : 0;
        return QMargins(r, r, r, r);
    }
    case EffectKind::sharpen: {
        // Changes the colour (not the alpha) of transparent pixels near edges; a later blur or
        // glow can make that colour show.
        const int r = a != 0.0 ? effects::sharpenReach() : 0;
        return QMargins(r, r, r, r);
    }
    case EffectKind::bloom: {
        const int r = a > 0.0 ? effects::gaussianReach(bloomRadius) : 0;
        return QMargins(r, r, r, r);
    }
    case EffectKind::brightness:
    case EffectKind::contrast:
    case EffectKind::saturation:
    case EffectKind::hue:
    case EffectKind::exposure:
    case EffectKind::sepia:
    case EffectKind::invert:
    case EffectKind::vignette:
    case EffectKind::posterize:
        return {};
    }
    return {};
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
    return apply(effects, image, time, QPoint(0, 0), image.size());
}

std::optional<QImage> apply(const QList<Effect> &effects, const QImage &image, double time, QPoint offset,
                            QSize extent)
{
    if (image.isNull())
        return std::nullopt;
    if (effects.isEmpty())
        return normalized(image);
    try {
        // The whole chain runs on one float image and is rounded to 8 bits once.
        LinearImage work = effects::toLinear(image);
        const effects::Placement at{offset.x(), offset.y(), std::max(extent.width(), work.width),
                                    std::max(extent.height(), work.height)};
        for (const Effect &e : effects)
            applyOne(e.kind, e.amount.value(time), work, at);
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

QMargins reach(const QList<Effect> &effects, double time)
{
    // Each effect spreads what the ones before it left, so the reaches add up.
    qint64 l = 0, t = 0, r = 0, b = 0;
    for (const Effect &e : effects) {
        const QMargins m = reachOne(e.kind, e.amount.value(time));
        l = std::min(l + m.left(), reachLimit);
        t = std::min(t + m.top(), reachLimit);
        r = std::min(r + m.right(), reachLimit);
        b = std::min(b + m.bottom(), reachLimit);
    }
    return QMargins(int(l), int(t), int(r), int(b));
}

QImage apply(EffectKind kind, double amount, const QImage &image)
{
    if (image.isNull() || !std::isfinite(amount))
        return normalized(image);
    try {
        LinearImage work = effects::toLinear(image);
        applyOne(kind, amount, work, effects::Placement::whole(work));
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
