#pragma once

// Layer effects: our own CPU kernels, rows split across threads.

#include "model/effect.h"

#include <QImage>
#include <QList>
#include <QMargins>
#include <QRect>

#include <optional>

namespace quorl::EffectsProcessor {

// Applies every effect of the list in order (enabled or not: callers pass the ones they want),
// each with its amount at `time`, cropped to the input's extent. Nothing when it fails.
std::optional<QImage> apply(const QList<Effect> &effects, const QImage &image, double time);

// The same for a part of a larger picture: `image` lies at `offset` within a picture of `extent`
// pixels that is transparent everywhere else. Provided the part holds every visible pixel with
// reach() around it (or reaches the picture's edge), the result is that part of what the whole
// picture would give, and the rest of the picture stays transparent.
std::optional<QImage> apply(const QList<Effect> &effects, const QImage &image, double time, QPoint offset,
                            QSize extent);

// How far the effects at `time`, in order, can carry visible content, in pixels on each side.
QMargins reach(const QList<Effect> &effects, double time);

// One effect at an amount, in the normalised bitmap form.
QImage apply(EffectKind kind, double amount, const QImage &image);

// A dissolve from source to target by amount (clamped to 0–1).
QImage mix(const QImage &source, const QImage &target, double amount);

}  // namespace quorl::EffectsProcessor
