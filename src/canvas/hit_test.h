#pragma once

// What lies under the pointer: the layer a click picks, a handle or rotation zone of the
// selection frame, a node or control handle of the primary path. Read-only queries over the
// document at one time; tolerances are fixed in view points, so picking feels the same at
// every zoom. Nothing is cached: they run on every pointer motion and stop at the first hit.

#include "canvas/canvas_geometry.h"

#include <optional>

namespace quorl {

struct LayerHit {
    Layer top;   // what a plain click selects (the way into container groups is open)
    Layer leaf;  // the deepest layer that is not a group
};

struct AnchorHit {
    AnchorRef ref;
    bool handle = false;  // one of the node's control handles rather than the node itself
    bool isIn = false;    // that handle is the in-handle

    friend bool operator==(const AnchorHit &, const AnchorHit &) = default;
};

// The index of the rotation zone among handle hits.
inline constexpr int rotationZone = 8;

namespace CanvasHit {

// The layers of the active artboard from the topmost down; the first that gives a leaf wins.
// Masks at the top level take no part (they are hit like any layer).
std::optional<LayerHit> layers(const QuorlDocument &doc, double t, double zoom, QPointF artboardPoint);
// The deepest non-group layer hit within `layer`, whose parent maps into the artboard by
// `parent`. Hidden, locked or (outside design time) dead layers and everything inside them are
// never hit; inside a group, a child outside its mask is skipped and a mask is never hit.
std::optional<Layer> hit(const Layer &layer, QPointF artboardPoint, const QTransform &parent, double t, double zoom);
// Whether a mask layer covers the point (no tolerance, whatever its fill or visibility).
bool covers(const Layer &mask, QPointF artboardPoint, const QTransform &parent, double t);

// 0…7 for the frame handle within ±5 view points (first in handle order, drawn or not),
// rotationZone when the point lies 5 to 20 view points from a corner and outside the frame;
// none otherwise.
std::optional<int> handle(const SelectionFrame &frame, const ViewTransform &view, QPointF viewPoint);
// The node of the primary path layer (or its control handle, for selected nodes whose handle
// stands apart) within 5 view points; for a rectangle, ellipse, star or polygon the nodes of
// the outline it would become. Earlier nodes win; a node's handles win over the node.
std::optional<AnchorHit> anchor(const QuorlDocument &doc, double t, const std::optional<QUuid> &primary,
                                const QSet<AnchorRef> &selected, const ViewTransform &view, QPointF viewPoint);

}  // namespace CanvasHit

}  // namespace quorl
