/*
 * Turns a pointer position into a pick, working in two coordinate spaces. Layer picking takes an
 * artboard point, walks the tree from the front backwards while multiplying transforms, and tests
 * the point in each leaf's own coordinates through the inverse matrix. Group children are also
 * checked against their mask before the walk descends into them. Frame handles and path nodes go
 * the other way: their positions are brought into view space and compared there with the pointer,
 * so those tolerances need no zoom correction.
 */
#include "canvas/hit_test.h"

#include "model/shape_path.h"

#include <QPainterPathStroker>

#include <algorithm>
#include <cmath>

namespace quorl {

namespace {

// Layers show from inTime up to outTime, both moved this much earlier.
constexpr double windowSlack = 1e-6;

// The range is half open, so of two layers that meet at 2.0 exactly one is alive around the cut:
// at t = 1.9999995 the earlier has ended and the later has begun.
bool alive(const Layer &l, double t)
{
    return isDesignTime(t) || (l->inTime - windowSlack <= t && t < l->outTime - windowSlack);
}

// The inverse of a transform, when it has one.
std::optional<QPointF> inverseMap(const QTransform &m, QPointF p)
{
    bool ok = false;
    const QTransform inv = m.inverted(&ok);
    if (!ok)
        return std::nullopt;
    return inv.map(p);
}

double distance(QPointF a, QPointF b) { return std::hypot(a.x() - b.x(), a.y() - b.y()); }

}  // namespace

namespace CanvasHit {

std::optional<LayerHit> layers(const QuorlDocument &doc, double t, double zoom, QPointF p)
{
    const QList<Layer> &top = doc.layers();
    for (qsizetype i = top.size() - 1; i >= 0; --i) {
        const std::optional<Layer> leaf = hit(top[i], p, QTransform(), t, zoom);
        if (!leaf)
            continue;
        Layer picked = top[i];
        // The path holds one index per level, so its first k entries name the ancestor at depth k.
        // With path 2, 0, 3, a container at 2 and an ordinary group at 2, 0, the pick stops at
        // that group while the leaf stays 2, 0, 3. An empty path leaves the top layer picked.
        const IndexPath path = doc.find((*leaf)->id).value_or(IndexPath());
        // A container group is never picked itself: the pick goes on to its child on the way.
        for (qsizetype k = 1; picked.isContainer() && k < path.size();) {
            ++k;
            picked = doc.layerAt(path.first(k));
        }
        return LayerHit{picked, *leaf};
    }
    return std::nullopt;
}

std::optional<Layer> hit(const Layer &layer, QPointF p, const QTransform &parent, double t, double zoom)
{
    if (!layer->visible || !alive(layer, t) || layer->locked)
        return std::nullopt;
    // QTransform applies the left operand first: layer to parent, then parent to artboard.
    const QTransform m = layer->transform.at(t) * parent;

    if (layer->kind == LayerKind::group) {
        // Each child is paired with the mask in force at its place (a mask with itself).
        const QList<Layer> &children = layer->children;
        QList<std::optional<qsizetype>> maskOf(children.size());
        std::optional<qsizetype> active;
        for (qsizetype i = 0; i < children.size(); ++i) {
            // A mask governs the siblings after it until the next mask, and a hidden one lifts
            // masking. For A, mask, B, hidden mask, C only B is masked.
            if (children[i]->mask)
                active = children[i]->visible ? std::optional<qsizetype>(i) : std::nullopt;
            maskOf[i] = active;
        }
        for (qsizetype i = children.size() - 1; i >= 0; --i) {
            if (children[i]->mask)
                continue;
            if (maskOf[i] && !covers(children[*maskOf[i]], p, m, t))
                continue;
            if (std::optional<Layer> r = hit(children[i], p, m, t, zoom))
                return r;
        }
        return std::nullopt;
    }

    // A layer scaled to nothing on an axis has no inverse and cannot be hit.
    const std::optional<QPointF> q = inverseMap(m, p);
    if (!q)
        return std::nullopt;
    // Converts the view tolerance to local units: at zoom 2 on a layer scaled by 2 both ways, the
    // determinant is 4, its root 2, and the tolerance is divided by 4. The floor bounds the result
    // for nearly flat layers.
    const double tol = CanvasTolerance::layer / zoom / std::max(std::sqrt(std::fabs(m.determinant())), 0.0001);
    if (layer->shape) {
        const ShapeContent &shape = *layer->shape;
        QPainterPath path = shapePath(shape, t);
        path.setFillRule(shape.evenOdd ? Qt::OddEvenFill : Qt::WindingFill);
        if (shape.fillType != PaintType::none && path.contains(*q))
            return layer;
        const double w = shape.strokeEnabled ? shape.strokeWidth.value(t) : 0;
        QPainterPathStroker stroker;
        // Half the width lies on each side: a tolerance of 2 and a stroke of 6 give width 10,
        // reaching 5 from the outline. Without a stroke the outline can still be picked.
        stroker.setWidth(2 * tol + (std::isfinite(w) ? std::max(w, 0.0) : 0));
        stroker.setCapStyle(Qt::RoundCap);
        stroker.setJoinStyle(Qt::RoundJoin);
        stroker.setMiterLimit(4);
        if (stroker.createStroke(path).contains(*q))
            return layer;
        return std::nullopt;
    }
    const std::optional<QRectF> bounds = layer.localBounds(t);
    if (bounds && bounds->adjusted(-tol, -tol, tol, tol).contains(*q))
        return layer;
    return std::nullopt;
}

bool covers(const Layer &mask, QPointF p, const QTransform &parent, double t)
{
    const std::optional<QPointF> q = inverseMap(mask->transform.at(t) * parent, p);
    if (!q)
        return false;
    if (mask->shape) {
        QPainterPath path = shapePath(*mask->shape, t);
        path.setFillRule(mask->shape->evenOdd ? Qt::OddEvenFill : Qt::WindingFill);
        return path.contains(*q);
    }
    const std::optional<QRectF> bounds = mask.localBounds(t);
    return bounds && bounds->contains(*q);
}

std::optional<int> handle(const SelectionFrame &frame, const ViewTransform &view, QPointF v)
{
    const std::array<QPointF, 8> pts = handlePoints(frame, view);
    const double tol = CanvasTolerance::handle;
    // All eight are targets, drawn or not: on a small frame the edge middles are not drawn, so
    // as not to crowd it, yet a press there still resizes along that edge.
    for (int i = 0; i < 8; ++i)
        if (std::fabs(pts[size_t(i)].x() - v.x()) <= tol && std::fabs(pts[size_t(i)].y() - v.y()) <= tol)
            return i;
    // Even indices are the corners. This runs only after every handle box has missed, so handles
    // win over rotation.
    for (int k : {0, 2, 4, 6}) {
        const double d = distance(pts[size_t(k)], v);
        if (!(d > tol && d < CanvasTolerance::rotateOuter))
            continue;
        // Testing in the frame's own coordinates keeps this right for a rotated frame.
        const std::optional<QPointF> inFrame = inverseMap(frame.transform, view.toArtboard(v));
        if (inFrame && !frame.rect.contains(*inFrame))
            return rotationZone;
    }
    return std::nullopt;
}

std::optional<AnchorHit> anchor(const QuorlDocument &doc, double t, const std::optional<QUuid> &primary,
                                const QSet<AnchorRef> &selected, const ViewTransform &view, QPointF v)
{
    const std::optional<Layer> layer = doc.layer(primary);
    if (!layer || !(*layer)->shape)
        return std::nullopt;
    const QList<Subpath> subpaths = editableSubpaths(*(*layer)->shape, t);
    const QTransform toView = doc.worldTransform((*layer)->id, t) * view.matrix();
    const double tol = CanvasTolerance::handle;
    for (qsizetype i = 0; i < subpaths.size(); ++i) {
        const QList<PathNode> &nodes = subpaths[i].nodes;
        for (qsizetype j = 0; j < nodes.size(); ++j) {
            const AnchorRef ref{i, j};
            const QPointF a = toView.map(nodes[j].point);
            if (selected.contains(ref)) {
                const QPointF in = toView.map(nodes[j].inHandle);
                const QPointF out = toView.map(nodes[j].outHandle);
                // A control handle lying on its node is passed over, so the press reaches the
                // node.
                if (distance(in, a) > CanvasTolerance::handleApart && distance(in, v) < tol)
                    return AnchorHit{ref, true, true};
                if (distance(out, a) > CanvasTolerance::handleApart && distance(out, v) < tol)
                    return AnchorHit{ref, true, false};
            }
            if (distance(a, v) < tol)
                return AnchorHit{ref, false, false};
        }
    }
    return std::nullopt;
}

}  // namespace CanvasHit

}  // namespace quorl
