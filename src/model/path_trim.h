#pragma once

// Cutting a stretch out of an outline by arc length: the trim start/end of shapes and the
// write-on reveal that lengthens that stretch over time.

#include "bezier.h"

#include <QList>
#include <QPainterPath>
#include <QPointF>

namespace quorl::PathTrim {

using Polyline = QList<QPointF>;

// One polyline per subpath with at least two points: lines as they are, each cubic as 24
// straight steps, for callers that want straight segments only.
QList<Polyline> flatten(const QPainterPath &path);

// Total arc length of every subpath, curves measured as curves.
double length(const QPainterPath &path);

// The open stretch from `from` to `to`, fractions of the whole path's length, taken in
// either order and clamped to 0…1. The length runs on from one subpath to the next; each
// subpath the stretch touches gives one open subpath of the result (closed ones lose their
// closure but keep the closing segment). Curves stay curves, cut exactly where the length
// says; a segment of no length inside the stretch splits it into two subpaths there. Empty when the
// stretch or the path has no length. Keeps the path's fill rule.
QPainterPath trim(const QPainterPath &path, double from, double to);
// The same over a path shape's own outline. A repeated node is a segment of no length here,
// where QPainterPath would drop it, so the stretch splits there.
QPainterPath trim(const QList<Subpath> &subpaths, double from, double to);

}  // namespace quorl::PathTrim
