// Turning shapes and type into editable paths, and editing a path's anchors.

#include "editor/editor_model.h"
#include "model/shape_path.h"
#include "model/text_layout.h"

#include <cmath>

namespace quorl {

namespace {

// The path shape type becomes: filled with the text's colour (keyframes too), no stroke.
ShapeContent typeOutline(const TextContent &text, const QList<Subpath> &subpaths)
{
    ShapeContent s;
    s.type = ShapeType::path;
    s.setSize(QSizeF(200, 200));
    s.setCornerRadius(0.0);
    s.setPoints(5);
    s.setInnerRatio(0.45);
    s.subpaths = subpaths;
    s.evenOdd = false;
    s.fillType = PaintType::solid;
    s.fill = text.color;
    s.setFill2(RGBA(1, 1, 1, 1));
    s.setGradientAngle(90.0);
    s.strokeEnabled = false;
    s.stroke = RGBA(0, 0, 0, 1);
    s.strokeWidth = 1.0;
    s.setDash(0);
    s.setGap(0);
    s.cap = LineCap::butt;
    s.join = LineJoin::miter;
    s.setTrimStart(0.0);
    s.setTrimEnd(1.0);
    return s;
}

}  // namespace

void EditorModel::convertToPath(const QUuid &id, bool checkpointing)
{
    const std::optional<Layer> found = document_.layer(id);
    if (!found)
        return;
    const Layer &l = *found;
    const double t = currentTime();
    std::function<void(Layer &)> change;
    if (l->kind == LayerKind::shape) {
        if (!l->shape || l->shape->type == ShapeType::path)
            return;
        // The outline as it stands at t: animated geometry becomes a still path.
        const QList<Subpath> subpaths = Bezier::areaSubpaths(shapePath(*l->shape, t));
        if (!allFinite(subpaths))
            return;
        change = [subpaths](Layer &target) {
            if (!target->shape)
                return;
            target->shape->type = ShapeType::path;
            target->shape->subpaths = subpaths;
        };
    } else if (l->kind == LayerKind::text) {
        if (!l->text)
            return;
        const QList<Subpath> subpaths = Bezier::areaSubpaths(TextLayout(*l->text, t, 1.0).outlinePath());
        if (!allFinite(subpaths))
            return;
        const ShapeContent outline = typeOutline(*l->text, subpaths);
        change = [outline](Layer &target) {
            target->kind = LayerKind::shape;
            target->text.reset();
            target->shape = outline;
        };
    } else {
        return;
    }
    if (checkpointing)
        checkpoint();
    mutateDocument([&](QuorlDocument &d) { d.update(id, change); });
}

void EditorModel::deleteSelectedAnchors()
{
    if (!primaryID_ || selectedAnchors_.isEmpty())
        return;
    const std::optional<Layer> l = document_.layer(primaryID_);
    if (!l || !(*l)->shape || (*l)->shape->type != ShapeType::path)
        return;
    const QUuid id = (*l)->id;
    checkpoint();
    QList<Subpath> kept = (*l)->shape->subpaths;
    // From the last subpath back, so a removal never shifts an index still to be visited.
    for (qsizetype s = kept.size() - 1; s >= 0; --s) {
        QList<PathNode> nodes;
        for (qsizetype n = 0; n < kept[s].nodes.size(); ++n)
            if (!selectedAnchors_.contains(AnchorRef{s, n}))
                nodes.append(kept[s].nodes[n]);
        if (nodes.size() > 1)
            kept[s].nodes = nodes;
        else
            kept.removeAt(s);
    }
    // Anchors that name nothing on the path are ignored; they are let go with the others, and
    // the step is taken all the same.
    setSelectedAnchors({});
    if (!kept.isEmpty()) {
        updateSubpaths(id, [&kept](QList<Subpath> &subpaths) { subpaths = kept; });
        return;
    }
    mutateDocument([&](QuorlDocument &d) { d.remove({id}); });
    select(std::optional<QUuid>(), false);
}

void EditorModel::updateSubpaths(const QUuid &id, const std::function<void(QList<Subpath> &)> &body)
{
    mutateDocument([&](QuorlDocument &d) {
        d.update(id, [&](Layer &l) {
            const Layer &current = l;  // reading must not copy the layer
            if (!current->shape || current->shape->type != ShapeType::path)
                return;
            QList<Subpath> edited = current->shape->subpaths;
            body(edited);
            if (allFinite(edited))
                l->shape->subpaths = std::move(edited);
        });
    });
}

}  // namespace quorl
