/*
 * Combines the selected shapes into one new path layer, and converts selected text and non-path
 * shapes to paths. For a combination, each shape's outline is mapped to canvas space at the
 * current time, the outlines are folded together in selection order, and a layer centred on the
 * result replaces the sources. Every refusal comes before checkpoint() and the first change, so a
 * refused combination leaves the document as it was.
 */
#include "editor/editor_model.h"

#include "model/tool_error.h"
#include "model/shape_path.h"

#include <cmath>

namespace quorl {

namespace {

bool isFinite(const QTransform &m)
{
    for (double v : {m.m11(), m.m12(), m.m13(), m.m21(), m.m22(), m.m23(), m.m31(), m.m32(), m.m33()})
        if (!std::isfinite(v))
            return false;
    return true;
}

bool isFinite(const QRectF &r)
{
    return std::isfinite(r.x()) && std::isfinite(r.y()) && std::isfinite(r.width()) && std::isfinite(r.height());
}

// The shape's outline in canvas space at t; nothing when it cannot be made of finite numbers,
// so a damaged transform never puts infinities into the combined path.
std::optional<QPainterPath> worldOutline(const QuorlDocument &doc, const Layer &selected, double t)
{
    // The document's copy is preferred to the one passed in. A layer the document does not hold is
    // used as given, with an identity transform.
    const std::optional<Layer> layer = doc.layer(selected->id);
    const Layer &l = layer ? *layer : selected;
    if (!l->shape)
        return std::nullopt;
    const QTransform m = layer ? doc.worldTransform(l->id, t) : QTransform();
    if (!isFinite(m))
        return std::nullopt;
    QPainterPath outline = m.map(shapePath(*l->shape, t));
    if (!isFinite(outline.boundingRect()))
        return std::nullopt;
    outline.setFillRule(Qt::WindingFill);
    return outline;
}

QPainterPath combine(PathfinderOp op, const QList<QPainterPath> &outlines)
{
    // Needs at least one outline; pathfinder passes two or more.
    QPainterPath r = outlines.first();
    for (qsizetype i = 1; i < outlines.size(); ++i) {
        QPainterPath next = outlines[i];
        r.setFillRule(Qt::WindingFill);
        switch (op) {
        case PathfinderOp::unite:
            r = r.united(next);
            break;
        case PathfinderOp::minusFront:
            // P0 − (P1 ∪ … ∪ Pn−1) is the same as subtracting each front shape in turn.
            r = r.subtracted(next);
            break;
        case PathfinderOp::intersect:
            r = r.intersected(next);
            break;
        case PathfinderOp::exclude:
            // Both operands use the old r, since the assignment comes last. Over several shapes
            // this keeps the areas covered by an odd number of them.
            r = r.subtracted(next).united(next.subtracted(r));
            break;
        }
    }
    return r;
}

}  // namespace

void EditorModel::pathfinder(PathfinderOp op)
{
    QList<Layer> shapes;
    for (const Layer &l : topLevelSelection())
        if (l->kind == LayerKind::shape)
            shapes.append(l);
    const double t = currentTime();
    QList<QPainterPath> outlines;
    for (const Layer &l : shapes)
        if (std::optional<QPainterPath> o = worldOutline(document_, l, t))
            outlines.append(*o);
    // One shape without a usable outline refuses the whole operation, rather than being deleted
    // without having contributed.
    if (outlines.size() < 2 || outlines.size() != shapes.size()) {
        ui().beep();
        return;
    }

    const QPainterPath r = combine(op, outlines);
    const QRectF box = r.boundingRect();
    // An empty result would be an invisible layer at an arbitrary place; refuse it instead.
    if (r.isEmpty() || box.isEmpty() || !isFinite(box))
        throw ToolError(QStringLiteral("%1 of the selected shapes is empty: they have no area to keep.")
                            .arg(pathfinderOpName(op)));
    const QPointF c = box.center();

    // Whatever is not overwritten below is inherited from this layer: for minusFront the shape
    // being cut, otherwise the last one.
    const Layer &from = op == PathfinderOp::minusFront ? shapes.first() : shapes.last();
    Layer n = (document_.layer(from->id).value_or(from)).withNewIDs();
    n->name = pathfinderOpName(op);
    n->transform.position = AnimatablePoint(c);
    n->transform.scale = AnimatableSize(QSizeF(1, 1));
    n->transform.rotation = AnimatableDouble(0.0);
    ShapeContent shape = *n->shape;
    shape.type = ShapeType::path;
    // The path is stored relative to the box centre, which became the position. A box from (100,
    // 50) to (300, 150) has its centre at (200, 100), so its corner is stored as (-100, -50).
    // Scale and rotation were reset because the outlines already include them.
    shape.subpaths = Bezier::areaSubpaths(r.translated(-c));
    shape.evenOdd = true;
    shape.setTrimStart(AnimatableDouble(0.0));
    shape.setTrimEnd(AnimatableDouble(1.0));
    n->shape = shape;

    // Looked up before the removal, after which the first shape is no longer there to find.
    const std::optional<IndexPath> firstPath = document_.find(shapes.first()->id);
    const bool topLevel = firstPath && firstPath->size() == 1;

    checkpoint();
    QSet<QUuid> ids;
    for (const Layer &l : shapes)
        ids.insert(l->id);
    mutateDocument([&](QuorlDocument &d) {
        d.remove(ids);
        const qsizetype count = d.layers().size();
        // Removal can leave the list shorter than the old index: with five top-level layers and
        // the first shape at 4, removing two leaves three, so the result goes in at 3. If the
        // first shape was nested, the result goes to the end of the top level.
        d.layers().insert(topLevel ? std::min<qsizetype>(firstPath->first(), count) : count, n);
    });
    select(std::optional<QUuid>(n->id), false);
}

}  // namespace quorl

namespace quorl {

void EditorModel::outlineSelection()
{
    QList<QUuid> candidates;
    // Shapes that are already paths are skipped, but a shape layer without content still counts as
    // a candidate.
    for (const Layer &l : topLevelSelection())
        if (l->kind == LayerKind::text || (l->kind == LayerKind::shape && (!l->shape || l->shape->type != ShapeType::path)))
            candidates.append(l->id);
    if (candidates.isEmpty())
        return;
    checkpoint();
    for (const QUuid &id : candidates)
        convertToPath(id, false);
}

}  // namespace quorl
