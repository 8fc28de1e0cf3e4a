/*
 * Pure arithmetic with no shared state: each result follows from the arguments alone, so a preview
 * and a commit that pass the same points get the same figure. Frame handles start in the frame's
 * own rectangle and pass through the frame's transform, then the view. Creation rectangles and
 * line ends are built from a start and a current point, with the constraints applied to the vector
 * between them. Motion samples and outlines evaluate document data at given times.
 */
#include "canvas/canvas_geometry.h"

#include "model/shape_path.h"

#include <QtMath>

#include <algorithm>
#include <cmath>

namespace quorl {

QPointF frameHandle(const QRectF &r, int i)
{
    // The mask wraps any index into 0 to 7, so 8 gives handle 0 and -1 gives handle 7.
    switch (i & 7) {
    case 0: return {r.left(), r.top()};
    case 1: return {r.center().x(), r.top()};
    case 2: return {r.right(), r.top()};
    case 3: return {r.right(), r.center().y()};
    case 4: return {r.right(), r.bottom()};
    case 5: return {r.center().x(), r.bottom()};
    case 6: return {r.left(), r.bottom()};
    default: return {r.left(), r.center().y()};
    }
}

std::array<QPointF, 8> handlePoints(const SelectionFrame &frame, const ViewTransform &view)
{
    std::array<QPointF, 8> out;
    for (int i = 0; i < 8; ++i)
        out[size_t(i)] = view.toView(frame.transform.map(frameHandle(frame.rect, i)));
    return out;
}

bool handleShown(const SelectionFrame &frame, double zoom, int i)
{
    // The lengths compared are on screen: a side of 50 at zoom 0.5 measures 25, so the middles go.
    return i % 2 == 0 || (frame.rect.width() * zoom >= 30 && frame.rect.height() * zoom >= 30);
}

QRectF creationRect(QPointF start, QPointF current, bool square, bool centred)
{
    double w = current.x() - start.x(), h = current.y() - start.y();
    if (square) {
        // The longer side wins and each sign is kept, so a drag of (-30, 10) becomes (-30, 30).
        const double side = std::max(std::fabs(w), std::fabs(h));
        w = std::copysign(side, w);
        h = std::copysign(side, h);
    }
    // The drag spans half the shape: (30, 10) gives 60 by 20 around the start.
    if (centred)
        return QRectF(start.x() - std::fabs(w), start.y() - std::fabs(h), 2 * std::fabs(w), 2 * std::fabs(h));
    return QRectF(start.x(), start.y(), w, h).normalized();
}

QPointF lineEnd(QPointF start, QPointF current, bool shift)
{
    if (!shift)
        return current;
    const QPointF d = current - start;
    const double angle = std::atan2(d.y(), d.x());
    const double length = std::hypot(d.x(), d.y());
    // A drag at 30 degrees is 0.67 steps, rounds to 1 and turns to 45.
    const double snapped = std::round(angle / (M_PI / 4)) * (M_PI / 4);
    return start + QPointF(std::cos(snapped) * length, std::sin(snapped) * length);
}

QPointF constrainedToAxis(QPointF d)
{
    return std::fabs(d.x()) > std::fabs(d.y()) ? QPointF(d.x(), 0) : QPointF(0, d.y());
}

double snappedAngle(double degrees, double step)
{
    // With a step of 15, 52 is 3.47 steps and becomes 45. The step must not be zero.
    return std::round(degrees / step) * step;
}

double guideViewPosition(double artboard, double zoom, double origin)
{
    return std::round(artboard * zoom + origin) + 0.5;
}

QList<QPointF> motionPathSamples(const AnimatablePoint &position, double fps)
{
    QList<QPointF> out;
    if (position.keyframes.size() < 2 || !std::isfinite(fps) || fps <= 0)
        return out;
    const double first = position.keyframes.constFirst().time;
    const double last = position.keyframes.constLast().time;
    if (!std::isfinite(first) || !std::isfinite(last) || last < first)
        return out;
    // Half a frame, unless the track is so long that the samples would pass the cap.
    const double step = std::max(0.5 / fps, (last - first) / double(maxMotionSamples - 1));
    if (!(step > 0))
        return out;
    // Whole steps from the first keyframe, then the last keyframe itself.
    const qsizetype steps = qsizetype(std::ceil((last - first) / step - 1e-9));
    // The 1e-9 stops rounding error from adding a sample almost on top of the last one. One second
    // at 24 fps gives 48 steps and 49 points.
    out.reserve(steps + 1);
    for (qsizetype i = 0; i < steps; ++i)
        out.append(position.value(first + double(i) * step));
    // With both keyframes at one time the loop adds nothing and this is the sole point.
    out.append(position.value(last));
    return out;
}

QPainterPath layerOutline(const QuorlDocument &doc, const QUuid &id, double t)
{
    const std::optional<Layer> layer = doc.layer(id);
    if (!layer)
        return {};
    const QTransform world = doc.worldTransform(id, t);
    if ((*layer)->shape)
        return world.map(shapePath(*(*layer)->shape, t));
    QPainterPath box;
    box.addRect(layer->localBounds(t).value_or(QRectF()));
    return world.map(box);
}

QList<Subpath> editableSubpaths(const ShapeContent &shape, double t)
{
    // A path's nodes are returned as stored, whatever t is; other types are evaluated at t first.
    if (shape.type == ShapeType::path)
        return shape.subpaths;
    return Bezier::areaSubpaths(shapePath(shape, t));
}

QString moveMeasure(QPointF topLeft)
{
    return QStringLiteral("X ") + roundedText(topLeft.x()) + QStringLiteral("  Y ") + roundedText(topLeft.y());
}

QString sizeMeasure(double width, double height)
{
    return QStringLiteral("W ") + roundedText(width) + QStringLiteral("  H ") + roundedText(height);
}

QString angleMeasure(double degrees)
{
    return QString::asprintf("%.1f\u00b0", degrees);
}

QString lengthMeasure(double length)
{
    return roundedText(length) + QStringLiteral(" pt");
}

}  // namespace quorl
