#pragma once

// Layer effects: our own CPU kernels, rows split across threads.

#include "model/effect.h"

#include <QImage>
#include <QList>
#include <QRect>

#include <optional>

namespace quorl::EffectsProcessor {

// Applies every effect of the list in order (enabled or not: callers pass the ones they want),
// each with its amount at `time`, cropped to the input's extent. Nothing when it fails.
std::optional<QImage> apply(const QList<Effect> &effects, const QImage &image, double time);

// One effect at an amount, in the normalised bitmap form.
QImage apply(EffectKind kind, double amount, const QImage &image);

// A dissolve from source to target by amount (clamped to 0–1).
QImage mix(const QImage &source, const QImage &target, double amount);

}  // namespace quorl::EffectsProcessor
