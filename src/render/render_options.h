#pragma once

#include "model/animatable.h"
#include "render/video_frame_provider.h"

#include <QHash>
#include <QImage>
#include <QSet>
#include <QUuid>

#include <functional>
#include <memory>

namespace quorl {

// The opaque colour each text layer lies on, by the layer's id, for the texts that lie on one
// (Renderer::textGrounds): its type is weighed against that colour, the others' against the
// artboard's background.
using TextGrounds = QHash<QUuid, QRgb>;

// Handed down unchanged through one rendering pass.
struct RenderOptions {
    double time = designTime;                 // designTime: base values, no time windows or transitions
    VideoFrameProvider *frames = nullptr;     // null: no video frames (placeholders)
    QHash<QUuid, QImage> rasterOverrides;     // drawn instead of a raster layer's own pixels
    QSet<QUuid> hidden;                       // layers not drawn at all
    bool drawBackground = true;
    bool smoothImages = true;                 // false: each image pixel a crisp square (a close zoom)
    // Asked before each layer: once true, nothing more is drawn (nobody will see the picture).
    std::function<bool()> abandoned;
    // Null: found in the document drawn. A picture of some of a document's layers (the canvas
    // keeps those under and over a dragged one) takes those of the whole document, so that its
    // type weighs as in a render of the whole.
    std::shared_ptr<const TextGrounds> grounds;
};

}  // namespace quorl
