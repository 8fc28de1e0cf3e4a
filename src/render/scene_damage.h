#pragma once

// Where two renders of an artboard can differ after an edit: the boxes an edited, added or
// removed layer covered before and covers after, so that a picture of the one document is
// brought up to date with the other by rendering only there.

#include "model/document.h"
#include "render/render_options.h"

#include <QList>
#include <QRectF>

#include <optional>

namespace quorl::Renderer {

// Artboard-space boxes outside which `render` draws `before` and `after` alike with these
// options. Nothing when the change may reach everywhere or is not worth following: another
// size, background, artboard, frame rate or texture; siblings that changed their order; more
// than `maxDamagedLayers` layers to follow (an edited mask counts every later sibling).
inline constexpr int maxDamagedLayers = 64;
std::optional<QList<QRectF>> damage(const QuorlDocument &before, const QuorlDocument &after, const RenderOptions &options);

// Where `render` at `time` can draw otherwise when nothing changes but the pixels within `area`
// (artboard space) of one layer's own content: `area` grown by the reach of the layer's effects
// and of those of every group holding it. A layer not in the active artboard reaches no further.
QRectF contentDamage(const QuorlDocument &doc, const QUuid &layer, const QRectF &area, double time);

}  // namespace quorl::Renderer
