#pragma once

// Pixel compositing QPainter lacks: the sixteen blend modes with the standard separable and
// non-separable formulas, and image masks. Every image here is 8-bit RGBA with premultiplied
// alpha (QImage::Format_RGBA8888_Premultiplied); masks are QImage::Format_Grayscale8. Large
// images are processed with their rows split across threads.

#include "model/layer.h"

#include <QImage>

namespace quorl::Compositing {

// Offscreen bitmaps (masks, transparency layers, effect passes) never exceed this many pixels
// nor this many on a side: no layer can make a huge allocation.
inline constexpr qint64 maxOffscreenPixels = 64'000'000;
inline constexpr int maxOffscreenSide = 32768;
bool fitsOffscreen(qint64 width, qint64 height);

// A transparent premultiplied RGBA bitmap; a null image when it is too large or cannot be made.
QImage offscreen(int width, int height);

// Composites `source` (scaled by `alpha`) onto `backdrop` in place with the blend mode:
// co = cs·(1 − ab) + cb·(1 − as) + as·ab·B(Cb, Cs), ao = as + ab − as·ab.
// Both images have the same size.
void blend(QImage &backdrop, const QImage &source, BlendMode mode, double alpha);

// The 8-bit mask of a rendered mask layer: its alpha, or its luminance
// (R·77 + G·150 + B·29) >> 8 on the premultiplied bytes, so transparent parts count as black.
QImage maskFromImage(const QImage &rendered, MaskMode mode);

// image = base + (image − base) × mask: the drawing done since `base` was taken shows only
// where the mask lets it. All three have the same size.
void lerpByMask(QImage &image, const QImage &base, const QImage &mask);

// image ×= mask, every premultiplied component.
void multiplyByMask(QImage &image, const QImage &mask);

}  // namespace quorl::Compositing
