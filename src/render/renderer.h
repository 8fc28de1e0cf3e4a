#pragma once

// The single drawing path of every output: canvas, PNG and PDF export, clipboard image, agent
// render tool, headless render, self-test and video export. Stateless: each call evaluates the
// document afresh and draws it completely.
//
// The painter's user space must be artboard space (artboard pixels, origin top left, y down);
// the caller scales for the output. The destination may be a QImage (RGBA8888 premultiplied,
// sRGB) or a QPdfWriter page.

#include "model/document.h"
#include "model/shape_path.h"
#include "render/render_options.h"

#include <QPainter>

#include <optional>

namespace quorl::Renderer {

// Draws the active artboard: background (when asked), then the layers bottom to top.
void render(const QuorlDocument &doc, QPainter &painter, const RenderOptions &options);

// An artboard-space box holding every pixel `render` can paint for the layer, whose parent's
// world transform is `parent` (the identity at the top level): its ink and its children's, grown
// by its effects' reach. Null when it draws nothing at the options' time; nothing when unknown.
std::optional<QRectF> drawnBounds(const QuorlDocument &doc, const Layer &layer, const QTransform &parent,
                                  const RenderOptions &options);

// A frame as a bitmap of the document size times scale (at least 1 × 1); nothing when the
// bitmap cannot be made.
std::optional<QImage> renderFrame(const QuorlDocument &doc, double time, VideoFrameProvider *frames, double scale);

// One layer's own content (no transform, opacity, effects or transitions), centred, one pixel
// per layer unit; nothing for empty bounds.
std::optional<QImage> rasterizeContent(const Layer &layer, const QuorlDocument &doc, double time, VideoFrameProvider *frames);

// Fills and strokes a shape in layer space at time t, showing the first `reveal` of its outline.
void drawShape(const ShapeContent &shape, QPainter &painter, double time, double reveal);

}  // namespace quorl::Renderer
