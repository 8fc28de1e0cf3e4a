/*
 * Moves the selected layers according to their world bounds at the current time. align brings one
 * line of each layer's box onto the same line of a target box, while distribute evens out the gaps
 * between boxes along one axis. Both turn bounds into a canvas offset per layer and hand it to
 * moveOne, after checkpoint() has been called once for the whole operation.
 */
#include "editor/editor_model.h"

#include <algorithm>

namespace quorl {

namespace {

double line(const QRectF &r, EditorModel::AlignEdge edge)
{
    using E = EditorModel::AlignEdge;
    switch (edge) {
    case E::left: return r.left();
    case E::center: return r.center().x();
    case E::right: return r.right();
    case E::top: return r.top();
    case E::middle: return r.center().y();
    case E::bottom: return r.bottom();
    }
    return 0;
}

bool alongX(EditorModel::AlignEdge edge)
{
    using E = EditorModel::AlignEdge;
    return edge == E::left || edge == E::center || edge == E::right;
}

// Through the selection move, so a layer inside a group or with keyframes moves the way a drag
// on the canvas would move it.
void moveOne(EditorModel &model, const QUuid &id, QPointF delta)
{
    QList<EditorModel::Snapshot> one;
    for (const EditorModel::Snapshot &s : model.snapshots())
        if (s.layer->id == id)
            one.append(s);
    model.applyMove(one, delta);
}

}  // namespace

void EditorModel::align(AlignEdge edge, bool toArtboard)
{
    const QList<Layer> layers = topLevelSelection();
    if (layers.isEmpty())
        return;
    const double t = currentTime();
    std::optional<QRectF> target;
    // A single layer would be its own target and never move, so it aligns to the artboard.
    if (layers.size() == 1 || toArtboard) {
        target = QRectF(0, 0, document_.width, document_.height);
    } else {
        for (const Layer &l : layers)
            if (std::optional<QRectF> b = document_.worldBounds(l->id, t, true))
                target = target ? uniteRects(*target, *b) : *b;
    }
    checkpoint();
    if (!target)
        return;
    const double goal = line(*target, edge);
    for (const Layer &l : layers) {
        const std::optional<QRectF> w = document_.worldBounds(l->id, t, true);
        if (!w)
            continue;
        const double d = goal - line(*w, edge);
        // A bound that is not finite gives no move rather than an infinite position.
        if (!std::isfinite(d))
            continue;
        moveOne(*this, l->id, alongX(edge) ? QPointF(d, 0) : QPointF(0, d));
    }
}

void EditorModel::distribute(bool horizontal)
{
    const double t = currentTime();
    struct Item {
        QUuid id;
        double min;
        double size;
    };
    QList<Item> items;
    for (const Layer &l : topLevelSelection())
        if (std::optional<QRectF> b = document_.worldBounds(l->id, t, true))
            items.append({l->id, horizontal ? b->left() : b->top(), horizontal ? b->width() : b->height()});
    std::stable_sort(items.begin(), items.end(), [](const Item &a, const Item &b) { return a.min < b.min; });
    const qsizetype n = items.size();
    // The first and last items keep their places, so with fewer than three there is nothing to
    // move. This also keeps the division by n - 1 and the access to first() and last() valid.
    if (n < 3)
        return;
    const double span = items.last().min + items.last().size - items.first().min;
    double total = 0;
    for (const Item &i : items)
        total += i.size;
    // Boxes starting at 0, 50 and 100 with sizes 10, 20 and 30 span 130 and fill 60, so the gap is
    // 35 and the middle one moves to 45. The gap is negative when the sizes add up to more than
    // the span, and the boxes then overlap evenly.
    const double gap = (span - total) / double(n - 1);
    checkpoint();
    if (!std::isfinite(gap))
        return;
    double cursor = items.first().min;
    for (const Item &i : items) {
        const double d = cursor - i.min;
        moveOne(*this, i.id, horizontal ? QPointF(d, 0) : QPointF(0, d));
        cursor += i.size + gap;
    }
}

}  // namespace quorl
