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
// than `maxDamagedLayers` layers to follow (an edited mask counts every later sibling). Layers
// are compared as they draw at the options' time: keys, clip times and transitions that make no
// difference then damage nothing.
inline constexpr int maxDamagedLayers = 64;
std::optional<QList<QRectF>> damage(const QuorlDocument &before, const QuorlDocument &after, const RenderOptions &options);
// The same when the two are drawn with options of their own, which differ in time alone (the
// playhead moved as well): a layer damages where it draws only when it draws otherwise at the
// one time than at the other, so that keys moved, or a time of no change on the artboard,
// damage nothing.
std::optional<QList<QRectF>> damage(const QuorlDocument &before, const RenderOptions &beforeOptions,
                                    const QuorlDocument &after, const RenderOptions &afterOptions);

// Where `render` with these options can draw otherwise when nothing changes but the pixels
// within `local` (the layer's own space) of one layer's content: `local` placed as the layer is
// drawn, through its transitions and those of every group holding it, grown by the reach of
// their effects. Nothing when the layer draws nothing then, or is not in the active artboard.
std::optional<QRectF> contentDamage(const QuorlDocument &doc, const QUuid &layer, const QRectF &local,
                                    const RenderOptions &options);

}  // namespace quorl::Renderer
