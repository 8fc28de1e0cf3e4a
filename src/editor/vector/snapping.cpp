/*
 * Collects vertical and horizontal alignment lines into two flat lists on construction, then
 * answers each snap by comparing three lines of the moved rectangle per axis with them. The lists
 * are a snapshot for one time t, so a changed document or time needs a new Snapper. Both axes go
 * through the same search and do not affect each other.
 */
#include "editor/vector/snapping.h"

#include <cmath>

namespace quorl {

namespace {

void addFinite(QList<double> &lines, double v)
{
    // A line that is not a number would never be in reach; one at infinity would be at every
    // distance from another infinity. Neither is a line.
    if (std::isfinite(v))
        lines.append(v);
}

}  // namespace

Snapper::Snapper(const QuorlDocument &doc, const QSet<QUuid> &excluding, double t)
{
    const double w = doc.width, h = doc.height;
    for (double x : {0.0, w * 0.5, w})
        addFinite(xs, x);
    for (double y : {0.0, h * 0.5, h})
        addFinite(ys, y);

    for (const Layer &l : doc.layers()) {
        if (!l->visible)
            continue;
        // The visible range is half-open and shifted back by 1e-6: with inTime 2 and outTime 5, t
        // = 1.9999995 is in and t = 4.9999995 is out.
        if (!isDesignTime(t) && !(l->inTime - 1e-6 <= t && t < l->outTime - 1e-6))
            continue;
        if (excluding.contains(l->id))
            continue;
        std::optional<QRectF> r = l.localBounds(t);
        if (!r)
            continue;
        // Grown before the transform is applied, so the stroke's half width scales and turns with
        // the layer.
        if (l->shape && l->shape->strokeEnabled) {
            const double half = l->shape->strokeWidth.value(t) / 2;
            r = r->adjusted(-half, -half, half, half);
        }
        const QRectF box = mapBounds(l->transform.at(t) * doc.parentTransform(l->id, t), *r);
        for (double x : {box.left(), box.center().x(), box.right()})
            addFinite(xs, x);
        for (double y : {box.top(), box.center().y(), box.bottom()})
            addFinite(ys, y);
    }

    if (!doc.grid.visible)
        return;
    for (const QRectF &column : doc.grid.columnRects(QSizeF(w, h))) {
        addFinite(xs, column.left());
        addFinite(xs, column.right());
    }
    const double m = doc.grid.margin, b = doc.grid.baseline;
    addFinite(ys, m);
    addFinite(ys, h - m);
    // With h = 100, m = 10 and b = 30 this adds 10, 40 and 70; the bottom margin, 90, is already
    // in.
    if (b > 1 && h - m > m) {
        double y = m;
        qsizetype added = 0;
        do {
            addFinite(ys, y);
            y += b;
        } while (y < h - m && ++added < maxBaselineLines);
    }
}

std::optional<Snapper::Choice> Snapper::best(const QList<double> &edges, const QList<double> &candidates, double threshold)
{
    std::optional<Choice> chosen;
    for (double e : edges)
        for (double c : candidates) {
            const double d = c - e;
            // Strictly nearer replaces, so on a tie the earlier edge wins, then the earlier
            // candidate.
            if (std::fabs(d) <= threshold && (!chosen || std::fabs(d) < std::fabs(chosen->delta)))
                chosen = Choice{d, c};
        }
    return chosen;
}

Snapper::Result Snapper::snap(QRectF rect, double threshold) const
{
    Result result;
    if (const auto x = best({rect.left(), rect.center().x(), rect.right()}, xs, threshold)) {
        result.dx = x->delta;
        result.guideX = x->at;
    }
    if (const auto y = best({rect.top(), rect.center().y(), rect.bottom()}, ys, threshold)) {
        result.dy = y->delta;
        result.guideY = y->at;
    }
    return result;
}

}  // namespace quorl
