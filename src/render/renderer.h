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

// What the type of each text layer of the active artboard lies on, as `render` draws it with
// these options: the fill of the topmost layer beneath it, in the same picture, whose fill covers
// all the type's ink, when that is one opaque colour drawn as it is (a rectangle or an ellipse of
// a solid colour at full opacity, blended normally, with no effect or material, not trimmed,
// within no mask that does not clip the type as well). Under a gradient, a picture or a
// see-through fill the ground is not known. What a change of the ground makes stale is always
// within the ground's own drawn bounds.
std::shared_ptr<const TextGrounds> textGrounds(const QuorlDocument &doc, const RenderOptions &options);
// The same for a document that differs from the one `before` was found in (with the same
// options) only in what some layers draw within `changed` (artboard space: where they drew and
// where they draw), none of them a top-level mask: only the texts whose origin lies within it
// are weighed again, the others keep what they lay on.
std::shared_ptr<const TextGrounds> textGrounds(const QuorlDocument &doc, const RenderOptions &options,
                                              const TextGrounds &before, const QList<QRectF> &changed);

// A frame as a bitmap of the document size times scale (at least 1 × 1); nothing when the
// bitmap cannot be made.
std::optional<QImage> renderFrame(const QuorlDocument &doc, double time, VideoFrameProvider *frames, double scale);

// One layer's own content (no transform, opacity, effects or transitions), centred, one pixel
// per layer unit; nothing for empty bounds.
std::optional<QImage> rasterizeContent(const Layer &layer, const QuorlDocument &doc, double time, VideoFrameProvider *frames);

// Fills and strokes a shape in layer space at time t, showing the first `reveal` of its outline.
void drawShape(const ShapeContent &shape, QPainter &painter, double time, double reveal);

}  // namespace quorl::Renderer
