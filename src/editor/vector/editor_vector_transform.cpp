// Measuring, moving, scaling and rotating the selection through snapshots.

#include "editor/editor_model.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <utility>

namespace quorl {

namespace {

bool finite(QPointF p) { return std::isfinite(p.x()) && std::isfinite(p.y()); }
bool finite(QSizeF s) { return std::isfinite(s.width()) && std::isfinite(s.height()); }
bool finite(double v) { return std::isfinite(v); }

QPointF origin(const QTransform &m) { return {m.dx(), m.dy()}; }

// Maps into the parent's space; nothing when the parent is squashed flat (or not finite), so a
// singular transform is never inverted.
std::optional<QPointF> intoParent(const QTransform &parent, QPointF canvasPoint)
{
    bool invertible = false;
    const QTransform inverse = parent.inverted(&invertible);
    if (!invertible)
        return std::nullopt;
    const QPointF p = inverse.map(canvasPoint);
    if (!finite(p))
        return std::nullopt;
    return p;
}

}  // namespace

// ---- measuring ------------------------------------------------------------------------------

std::optional<QRectF> EditorModel::selectionBounds() const { return boundsOf(topLevelSelection()); }

std::optional<QRectF> EditorModel::boundsOf(const QList<Layer> &top) const
{
    const double t = currentTime();
    std::optional<QRectF> bounds;
    for (const Layer &l : top) {
        const std::optional<Layer> current = document_.layer(l->id);
        if (!current)
            continue;
        const std::optional<QRectF> local = current->localBounds(t);
        if (!local)
            continue;
        const QRectF r = mapBounds((*current)->transform.at(t) * document_.parentTransform(l->id, t), *local);
        bounds = bounds ? uniteRects(*bounds, r) : r;
    }
    return bounds;
}

std::optional<EditorModel::SelectionFrame> EditorModel::selectionFrame() const { return frameOf(topLevelSelection()); }

std::optional<EditorModel::SelectionFrame> EditorModel::frameOf(const QList<Layer> &top) const
{
    if (top.isEmpty())
        return std::nullopt;
    if (top.size() > 1) {
        const std::optional<QRectF> bounds = boundsOf(top);
        if (!bounds)
            return std::nullopt;
        return SelectionFrame{QTransform(), *bounds};
    }
    const double t = currentTime();
    const QUuid id = top.first()->id;
    const QTransform world = document_.worldTransform(id, t);
    // Origin and angle only: the handles stay square to the layer however it is scaled.
    const QTransform frame = QTransform().rotateRadians(std::atan2(world.m12(), world.m11()))
        * QTransform::fromTranslate(world.dx(), world.dy());
    // A rotation and a translation always invert, unless they are not finite.
    bool invertible = false;
    const QTransform toFrame = frame.inverted(&invertible);
    if (!invertible)
        return std::nullopt;
    QRectF rect(0, 0, 0, 0);
    if (const std::optional<QRectF> local = top.first().localBounds(t))
        rect = mapBounds(world * toFrame, *local);
    else if (const std::optional<QRectF> canvas = document_.worldBounds(id, t, false))
        rect = mapBounds(toFrame, *canvas);
    return SelectionFrame{frame, rect};
}

QList<EditorModel::Snapshot> EditorModel::snapshots() const { return snapshotsOf(topLevelSelection()); }

QList<EditorModel::Snapshot> EditorModel::snapshotsOf(const QList<Layer> &top) const
{
    const double t = currentTime();
    QList<Snapshot> out;
    for (const Layer &l : top) {
        const QTransform parent = document_.parentTransform(l->id, t);
        out.append(Snapshot{l, parent, l->transform.at(t) * parent});
    }
    return out;
}

// ---- applying ---------------------------------------------------------------------------------

namespace {

// Writes a new position unless it is within a millionth of the current one, so a drag back to
// its start leaves no keyframe behind.
void movePosition(Layer &layer, QPointF p, double t, bool autoKey)
{
    const QPointF now = layer->transform.position.value(t);
    if (std::hypot(p.x() - now.x(), p.y() - now.y()) > 1e-6)
        writeKeyed(layer->transform.position, p, t, layer->inTime, autoKey);
}

// The snapshot's layer as the document holds it now, and where, with what `drives` names put
// back as it was when the snapshot was taken: the apply recomputes those from there, and an edit
// made meanwhile of anything else (an agent painting the layer as it is dragged) stays.
struct Current {
    IndexPath path;
    Layer layer;
};

std::optional<Current> current(const EditorModel &model, const EditorModel::Snapshot &s,
                               const std::function<void(Layer &now, const Layer &then)> &drives)
{
    const std::optional<IndexPath> path = model.document().find(s.layer->id);
    if (!path)
        return std::nullopt;
    Current now{*path, model.document().layerAt(*path)};
    if (!now.layer.sharesDataWith(s.layer))
        drives(now.layer, s.layer);
    return now;
}

void drivesPosition(Layer &now, const Layer &then) { now->transform.position = then->transform.position; }

void drivesRotation(Layer &now, const Layer &then)
{
    drivesPosition(now, then);
    now->transform.rotation = then->transform.rotation;
}

// What resizing changes: the scale, a shape's size and outline, and the same of what a group
// holds, with its children's places.
void drivesSize(Layer &now, const Layer &then)
{
    now->transform.scale = then->transform.scale;
    if (now->shape && then->shape) {
        now->shape->size = then->shape->size;
        now->shape->subpaths = then->shape->subpaths;
    }
    if (std::as_const(now)->children.isEmpty())
        return;
    const QList<Layer> &was = then->children;
    for (qsizetype i = 0; i < std::as_const(now)->children.size(); ++i) {
        // Read without copying: only a child that differs from its snapshot is written.
        const QUuid id = std::as_const(now)->children[i]->id;
        // Where it was, unless an edit meanwhile added or removed children before it.
        qsizetype j = i < was.size() && was[i]->id == id ? i : 0;
        while (j < was.size() && was[j]->id != id)
            ++j;
        if (j < was.size() && !std::as_const(now)->children[i].sharesDataWith(was[j])) {
            Layer &child = now->children[i];
            drivesPosition(child, was[j]);
            drivesSize(child, was[j]);
        }
    }
}

void replaceLayer(EditorModel &model, const Current &now)
{
    model.mutateDocument([&](QuorlDocument &d) {
        QuorlDocument::modify(d.layers(), std::span<const int>(now.path.constData(), size_t(now.path.size())),
                              [&](Layer &l) { l = now.layer; });
    });
}

}  // namespace

void EditorModel::applyMove(const QList<Snapshot> &snaps, QPointF delta)
{
    if (!finite(delta))
        return;
    const double t = currentTime();
    const bool autoKey = effectiveAutoKey();
    for (const Snapshot &s : snaps) {
        std::optional<Current> now = current(*this, s, drivesPosition);
        if (!now)
            continue;
        if (const std::optional<QPointF> p = intoParent(s.parent, origin(s.world) + delta))
            movePosition(now->layer, *p, t, autoKey);
        replaceLayer(*this, *now);
    }
}

void EditorModel::applyScale(const QList<Snapshot> &snaps, const SelectionFrame &frame, QPointF anchor, double sx, double sy)
{
    if (!finite(anchor) || !finite(sx) || !finite(sy))
        return;
    const QTransform &f = frame.transform;
    bool invertible = false;
    const QTransform toFrame = f.inverted(&invertible);
    if (!invertible)
        return;
    const double t = currentTime();
    const bool autoKey = effectiveAutoKey();
    const double phi = std::atan2(f.m12(), f.m11());
    for (const Snapshot &s : snaps) {
        std::optional<Current> now = current(*this, s, drivesSize);
        if (!now)
            continue;
        const QPointF q = toFrame.map(origin(s.world));
        const QPointF scaled((q.x() - anchor.x()) * sx + anchor.x(), (q.y() - anchor.y()) * sy + anchor.y());
        if (const std::optional<QPointF> p = intoParent(s.parent, f.map(scaled)))
            movePosition(now->layer, *p, t, autoKey);
        // A layer turned a quarter (or three) across the frame takes the other axis's factor.
        const double k = std::round((std::atan2(s.world.m12(), s.world.m11()) - phi) / (M_PI / 2));
        const bool across = std::fmod(std::fabs(k), 2.0) == 1.0;
        now->layer = across ? resized(now->layer, sy, sx) : resized(now->layer, sx, sy);
        replaceLayer(*this, *now);
    }
}

Layer EditorModel::resized(Layer layer, double sx, double sy) const
{
    if (!finite(sx) || !finite(sy))
        return layer;
    const double t = currentTime();
    const bool plain = !effectiveAutoKey() && !layer->transform.scale.isAnimated();
    if (plain && layer->kind == LayerKind::group) {
        // The group stays as it is; its children move apart and grow instead, so nothing
        // inside gets a scale (and a stroke thickened with it) it did not have.
        for (Layer &child : layer->children) {
            child = resized(child, sx, sy);
            AnimatablePoint &position = child->transform.position;
            position.base = QPointF(position.base.x() * sx, position.base.y() * sy);
            for (Keyframe<QPointF> &k : position.keyframes)
                k.value = QPointF(k.value.x() * sx, k.value.y() * sy);
        }
        return layer;
    }
    if (plain && layer->kind == LayerKind::shape && layer->shape) {
        ShapeContent &shape = *layer->shape;
        if (shape.type == ShapeType::path) {
            QList<Subpath> scaled = Bezier::transform(shape.subpaths, QTransform::fromScale(sx, sy));
            // Huge outlines may overflow; such a scale leaves the outline as it was.
            const bool allFinite = std::all_of(scaled.cbegin(), scaled.cend(), [](const Subpath &s) {
                return std::all_of(s.nodes.cbegin(), s.nodes.cend(), [](const PathNode &n) {
                    return finite(n.point) && finite(n.inHandle) && finite(n.outHandle);
                });
            });
            if (allFinite)
                shape.subpaths = std::move(scaled);
        } else {
            const QSizeF now = shape.size.value(t);
            const QSizeF size(std::fabs(now.width() * sx), std::fabs(now.height() * sy));
            if (!finite(size))
                return layer;
            if (!isDesignTime(t) && shape.size.isAnimated())
                shape.size.setKeyframe(size, t);
            else
                shape.size.base = size;
        }
        return layer;
    }
    const QSizeF now = layer->transform.scale.value(t);
    writeKeyed(layer->transform.scale, QSizeF(sx * now.width(), sy * now.height()), t, layer->inTime, effectiveAutoKey());
    return layer;
}

void EditorModel::applyRotation(const QList<Snapshot> &snaps, QPointF center, double degrees)
{
    if (!finite(center) || !finite(degrees))
        return;
    const double t = currentTime();
    const bool autoKey = effectiveAutoKey();
    const QTransform turn = QTransform::fromTranslate(-center.x(), -center.y())
        * QTransform().rotateRadians(degrees * M_PI / 180) * QTransform::fromTranslate(center.x(), center.y());
    for (const Snapshot &s : snaps) {
        std::optional<Current> now = current(*this, s, drivesRotation);
        if (!now)
            continue;
        Layer &layer = now->layer;
        if (const std::optional<QPointF> p = intoParent(s.parent, turn.map(origin(s.world))))
            movePosition(layer, *p, t, autoKey);
        writeKeyed(layer->transform.rotation, layer->transform.rotation.value(t) + degrees, t, layer->inTime, autoKey);
        replaceLayer(*this, *now);
    }
}

void EditorModel::setRotation(double degrees)
{
    // The primary layer, even when others are selected with it: the whole selection turns.
    if (primaryID_ && selection_.contains(*primaryID_))
        setRotation(topLevelSelection(), *primaryID_, degrees);
}

void EditorModel::setRotation(const QList<Layer> &top, const QUuid &reference, double degrees)
{
    const std::optional<Layer> primary = document_.layer(reference);
    if (!primary || !finite(degrees))
        return;
    const std::optional<QRectF> bounds = boundsOf(top);
    if (!bounds)
        return;
    const double turn = degrees - (*primary)->transform.rotation.value(currentTime());
    if (!finite(turn))
        return;
    checkpoint(QStringLiteral("rotation"));
    applyRotation(snapshotsOf(top), bounds->center(), turn);
}

void EditorModel::setFrameSize(std::optional<double> width, std::optional<double> height)
{
    setFrameSize(topLevelSelection(), width, height);
}

void EditorModel::setFrameSize(const QList<Layer> &top, std::optional<double> width, std::optional<double> height)
{
    if ((width && !finite(*width)) || (height && !finite(*height)))
        return;
    const std::optional<SelectionFrame> frame = frameOf(top);
    if (!frame)
        return;
    const QRectF &r = frame->rect;
    if (r.width() <= 0.001 && r.height() <= 0.001)
        return;
    double sx = width ? *width / std::max(r.width(), 0.001) : 1;
    double sy = height ? *height / std::max(r.height(), 0.001) : 1;
    if (lockAspect_) {
        const double both = width ? sx : sy;
        sx = sy = both;
    }
    if (!finite(sx) || !finite(sy))
        return;
    checkpoint(QStringLiteral("frameWH"));
    applyScale(snapshotsOf(top), *frame, r.topLeft(), sx, sy);
}

}  // namespace quorl
