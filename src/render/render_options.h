#pragma once

#include "model/animatable.h"
#include "render/video_frame_provider.h"

#include <QHash>
#include <QImage>
#include <QSet>
#include <QUuid>

#include <functional>

namespace quorl {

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
};

}  // namespace quorl
