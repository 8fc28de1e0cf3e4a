#pragma once

// Drawing laid-out text: the glyphs of the characters the reveal shows, in the text's colour.

#include "model/text_layout.h"

#include <QPainter>

namespace quorl {

// Draws into a painter whose world transform maps the layer's y-down space to the device.
// Glyphs stay glyphs, so a PDF keeps them as text. On a raster image they are laid over with
// plain "over" alone: type drawn onto a clear picture and laid over the page gives the pixels
// it gives drawn on the page, and its weight follows its colour and face, never what lies under
// it. The painter's pen and transform are left as they were.
void drawText(const TextLayout &layout, QPainter &painter);

// The alpha (0–1) at which a pixel of a small glyph of a face whose glyphs are laid here, covered
// `coverage` (0–1), lays the opaque `colour` over what lies under it: the weight the raster
// engine gives that colour on white paper when dark and on black paper when light, whatever the
// ground really is.
double glyphAlpha(double coverage, const QColor &colour);

}  // namespace quorl
