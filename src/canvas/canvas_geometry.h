#pragma once

// The arithmetic shared by the canvas's overlays, hit tests and gestures, so that what is
// committed is exactly what was previewed: the selection frame's handles, the rectangle of a
// shape being drawn, the end of a line, the constraints Shift and Alt apply, the motion path
// and the texts of the measurement label.

#include "canvas/view_transform.h"
#include "editor/editor_model.h"

#include <QList>
#include <QPainterPath>

#include <array>

namespace quorl {

// Canvas tolerances, in view points.
namespace CanvasTolerance {
inline constexpr double layer = 4;        // around layers
inline constexpr double handle = 5;       // frame handles, nodes and control handles
inline constexpr double snap = 6;         // snapping
inline constexpr double penClose = 7;     // closing a pen path on its first node
inline constexpr double pencilClose = 12; // closing a pencil stroke
inline constexpr double rotateOuter = 20; // the rotation zone's outer edge around a corner
inline constexpr double handleApart = 0.5;  // a control handle closer to its node is no target
// A press becomes a drag only once the pointer has gone this far from it, against drags made by
// accident; the drag then counts from the press point, so none of the way is lost.
inline constexpr double dragDistance = 3;
}  // namespace CanvasTolerance

using SelectionFrame = EditorModel::SelectionFrame;

// Handle i of a rectangle (no transform): 0 top-left, 1 top-middle, 2 top-right, 3 right-middle,
// 4 bottom-right, 5 bottom-middle, 6 bottom-left, 7 left-middle. Even indices are corners.
QPointF frameHandle(const QRectF &rect, int i);
// The eight handles of a frame in view points, in that order.
std::array<QPointF, 8> handlePoints(const SelectionFrame &frame, const ViewTransform &view);
// Which handles are drawn: the corners always, the edge middles only when both sides of the
// frame are at least 30 view points long. All eight are grabbed, drawn or not.
bool handleShown(const SelectionFrame &frame, double zoom, int i);

// The rectangle of a shape being drawn from `start` to `current`: a square with `square` (Shift,
// or always for stars), centred on the start with `centred` (Alt); otherwise standardised.
QRectF creationRect(QPointF start, QPointF current, bool square, bool centred);
// The end of a line being drawn; with `shift` it keeps its length and turns to the nearest
// multiple of 45 degrees (a half step away from zero).
QPointF lineEnd(QPointF start, QPointF current, bool shift);
// A drag vector kept on its longer axis (a tie keeps the vertical one).
QPointF constrainedToAxis(QPointF d);
// The nearest multiple of `step`, halves away from zero.
double snappedAngle(double degrees, double step);

// A snap guide's place in view points: on a pixel centre, whatever the zoom.
double guideViewPosition(double artboard, double zoom, double origin);

// The sample points of a position track from its first to its last keyframe, every half frame
// (fewer on a long track: never more than maxMotionSamples). Empty with fewer than two keyframes
// or a frame rate that is not a positive number.
inline constexpr qsizetype maxMotionSamples = 20000;
QList<QPointF> motionPathSamples(const AnimatablePoint &position, double fps);

// A layer's outline in artboard coordinates at t: a shape's outline, else its local bounds, both
// through its world transform. Empty for an id not in the active artboard.
QPainterPath layerOutline(const QuorlDocument &doc, const QUuid &id, double t);
// The nodes the direct-selection tool edits: a path's own subpaths, or the outline that a
// rectangle, ellipse, star or polygon would become.
QList<Subpath> editableSubpaths(const ShapeContent &shape, double t);

// The measurement label's texts.
QString moveMeasure(QPointF topLeft);
QString sizeMeasure(double width, double height);
QString angleMeasure(double degrees);
QString lengthMeasure(double length);

}  // namespace quorl
