#pragma once

// Drawing laid-out text: the glyphs of the characters the reveal shows, in the text's colour.

#include "model/text_layout.h"

#include <QPainter>

namespace quorl {

// Draws into a painter whose world transform maps the layer's y-down space to the device.
// Glyphs stay glyphs, so a PDF keeps them as text. The painter's pen and transform are left as
// they were.
void drawText(const TextLayout &layout, QPainter &painter);

}  // namespace quorl
