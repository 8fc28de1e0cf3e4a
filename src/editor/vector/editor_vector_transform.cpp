// Measuring, moving, scaling and rotating the selection through snapshots.

#include "editor/vector/selection_drive.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <utility>

namespace quorl {

namespace {

bool finite(QPointF p) { return std::isfinite(p.x()) && std::isfinite(p.y()); }
bool finite(QSizeF s) { return std::isfinite(s.width()) && std::isfinite(s.height()); }
bool finite(double v) { return std::isfinite(v); }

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

std::optional<QRectF> EditorModel::measuredBounds(const Layer &layer, double t) const
{
    const auto it = measured_.constFind(layer->id);
    if (it != measured_.cend() && it->layer.sharesDataWith(layer) && it->time == t)
        return it->bounds;
    const std::optional<QRectF> bounds = layer.localBounds(t);
    if (measured_.size() >= 64)
        measured_.clear();
    measured_.insert(layer->id, MeasuredLayer{layer, t, bounds});
    return bounds;
}

namespace {

using LocalBounds = std::function<std::optional<QRectF>(const Layer &)>;

// The canvas box of these layers as `document` holds them at t.
std::optional<QRectF> boundsIn(const QuorlDocument &document, const QList<Layer> &top, double t, const LocalBounds &localBounds)
{
    std::optional<QRectF> bounds;
    for (const Layer &l : top) {
        const std::optional<Layer> current = document.layer(l->id);
        if (!current)
            continue;
        const std::optional<QRectF> local = localBounds(*current);
        if (!local)
            continue;
        const QRectF r = mapBounds((*current)->transform.at(t) * document.parentTransform(l->id, t), *local);
        bounds = bounds ? uniteRects(*bounds, r) : r;
    }
    return bounds;
}

std::optional<EditorModel::SelectionFrame> frameIn(const QuorlDocument &document, const QList<Layer> &top, double t,
                                                   const LocalBounds &localBounds)
{
    if (top.isEmpty())
        return std::nullopt;
    if (top.size() > 1) {
        const std::optional<QRectF> bounds = boundsIn(document, top, t, localBounds);
        if (!bounds)
            return std::nullopt;
        return EditorModel::SelectionFrame{QTransform(), *bounds};
    }
    const QUuid id = top.first()->id;
    const QTransform world = document.worldTransform(id, t);
    // Origin and angle only: the handles stay square to the layer however it is scaled.
    const QTransform frame = QTransform().rotateRadians(std::atan2(world.m12(), world.m11()))
        * QTransform::fromTranslate(world.dx(), world.dy());
    // A rotation and a translation always invert, unless they are not finite.
    bool invertible = false;
    const QTransform toFrame = frame.inverted(&invertible);
    if (!invertible)
        return std::nullopt;
    QRectF rect(0, 0, 0, 0);
    if (const std::optional<QRectF> local = localBounds(top.first()))
        rect = mapBounds(world * toFrame, *local);
    else if (const std::optional<QRectF> canvas = document.worldBounds(id, t, false))
        rect = mapBounds(toFrame, *canvas);
    return EditorModel::SelectionFrame{frame, rect};
}

}  // namespace

std::optional<QRectF> EditorModel::boundsOf(const QList<Layer> &top) const { return boundsOf(top, currentTime()); }

std::optional<QRectF> EditorModel::boundsOf(const QList<Layer> &top, double t) const { return boundsOf(document_, top, t); }

std::optional<QRectF> EditorModel::boundsOf(const QuorlDocument &document, const QList<Layer> &top, double t) const
{
    return boundsIn(document, top, t, [this, t](const Layer &l) { return measuredBounds(l, t); });
}

std::optional<EditorModel::SelectionFrame> EditorModel::selectionFrame() const { return frameOf(topLevelSelection()); }

std::optional<EditorModel::SelectionFrame> EditorModel::frameOf(const QList<Layer> &top) const { return frameOf(document_, top, currentTime()); }

std::optional<EditorModel::SelectionFrame> EditorModel::frameOf(const QuorlDocument &document, const QList<Layer> &top, double t) const
{
    return frameIn(document, top, t, [this, t](const Layer &l) { return measuredBounds(l, t); });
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

template <class T, class F>
void mapTrack(Animatable<T> &track, F f)
{
    track.base = f(track.base);
    for (Keyframe<T> &k : track.keyframes)
        k.value = f(k.value);
}

// A property held apart is mapped on a copy put back, so that one mapped to its first value (the
// children of an unturned group, ungrouped) makes no room for it.
template <class T, class Base, class F>
void mapTrack(RareAnimatable<T, Base> &track, F f)
{
    Animatable<T> mapped = *track;
    mapTrack(mapped, f);
    track = mapped;
}

// Whether a part resized from `base` can be put back from it: the same kind of layer, and of
// shape (an outline made of a rectangle meanwhile is taken up as the path it became).
bool resizesFrom(const Layer &now, const Layer &base)
{
    if (now->kind != base->kind || bool(now->shape) != bool(base->shape))
        return false;
    return !now->shape || now->shape->type == base->shape->type;
}

// The factor over the one a part was taken up at; a part taken up squashed flat stays as it is.
double over(double factor, double at) { return at != 0 && std::isfinite(factor / at) ? factor / at : 1; }

// ---- one axis alone -------------------------------------------------------------------------

double &along(QPointF &p, Qt::Orientation o) { return o == Qt::Horizontal ? p.rx() : p.ry(); }
double &along(QSizeF &s, Qt::Orientation o) { return o == Qt::Horizontal ? s.rwidth() : s.rheight(); }
double along(const QPointF &p, Qt::Orientation o) { return o == Qt::Horizontal ? p.x() : p.y(); }
double along(const QSizeF &s, Qt::Orientation o) { return o == Qt::Horizontal ? s.width() : s.height(); }

// Whether a transform keeps the artboard's axes: no turn and no slant.
bool square(const QTransform &m) { return std::fabs(m.m12()) < 1e-9 && std::fabs(m.m21()) < 1e-9; }

// `other` (the axis not driven) of every value of `written` as `current` holds it, where both have
// the same keys; a track whose keys the step changed keeps what the step wrote.
template <class T>
void keepAlong(Animatable<T> &written, const Animatable<T> &current, Qt::Orientation other)
{
    if (written.keyframes.size() != current.keyframes.size())
        return;
    for (qsizetype i = 0; i < written.keyframes.size(); ++i)
        if (written.keyframes[i].time != current.keyframes[i].time)
            return;
    T base = written.base;
    along(base, other) = along(current.base, other);
    if (!exactlyEqual(base, written.base))
        written.base = base;
    for (qsizetype i = 0; i < written.keyframes.size(); ++i) {
        T v = written.keyframes[i].value;
        along(v, other) = along(current.keyframes[i].value, other);
        if (!exactlyEqual(v, written.keyframes[i].value))
            written.keyframes[i].value = v;
    }
}

QPointF withAlong(QPointF p, QPointF from, Qt::Orientation other)
{
    along(p, other) = along(from, other);
    return p;
}

// What a step wrote into a layer whose axes are the artboard's, with the axis `other` put back as
// `current` holds it: its place, and, when the layer itself is not turned either, its size, its
// outline and, in the same way, its children.
void keepAxis(Layer &written, const Layer &current, Qt::Orientation other, bool inside)
{
    if (written.sharesDataWith(current))
        return;
    const LayerData &c = current.data();
    if (!(std::as_const(written)->transform.position == c.transform.position))
        keepAlong(written->transform.position, c.transform.position, other);
    if (!inside)
        return;
    if (!(std::as_const(written)->transform.scale == c.transform.scale))
        keepAlong(written->transform.scale.edit(), *c.transform.scale, other);
    const std::optional<ShapeContent> &ws = std::as_const(written)->shape;
    if (ws && c.shape) {
        if (!(ws->size() == c.shape->size())) {
            AnimatableSize size = ws->size();
            keepAlong(size, c.shape->size(), other);
            written->shape->setSize(size);
        }
        const QList<Subpath> &wp = ws->subpaths, &cp = c.shape->subpaths;
        bool sameNodes = wp.size() == cp.size();
        for (qsizetype i = 0; sameNodes && i < wp.size(); ++i)
            sameNodes = wp[i].nodes.size() == cp[i].nodes.size();
        if (sameNodes && !(wp == cp)) {
            QList<Subpath> merged = wp;
            for (qsizetype i = 0; i < merged.size(); ++i)
                for (qsizetype k = 0; k < merged[i].nodes.size(); ++k) {
                    PathNode &n = merged[i].nodes[k];
                    const PathNode &from = cp[i].nodes[k];
                    n = PathNode{withAlong(n.point, from.point, other), withAlong(n.inHandle, from.inHandle, other),
                                 withAlong(n.outHandle, from.outHandle, other)};
                }
            written->shape->subpaths = std::move(merged);
        }
    }
    const QList<Layer> &children = std::as_const(written)->children;
    for (qsizetype i = 0; i < children.size(); ++i) {
        const QUuid &id = children[i]->id;
        const auto was = std::find_if(c.children.cbegin(), c.children.cend(), [&](const Layer &l) { return l->id == id; });
        if (was == c.children.cend() || children[i].sharesDataWith(*was))
            continue;
        // A child turned inside its group lies along other axes: it keeps what the step wrote.
        const bool childSquare = !children[i]->transform.rotation.isAnimated() && std::fmod(children[i]->transform.rotation->base, 360.0) == 0;
        keepAxis(written->children[i], *was, other, childSquare);
    }
}

// `now` with what the last step wrote taken back: each part a step drives that still holds what
// the step wrote gets what it held without the gesture (`under`); a part changed since is
// another's and stays.
Layer withoutStep(const Layer &under, const Layer &written, const Layer &now)
{
    if (now.sharesDataWith(written))
        return under;
    Layer out = now;
    const LayerData &u = under.data(), &w = written.data(), &n = now.data();
    const auto back = [](const auto &was, const auto &wrote, const auto &is) { return is == wrote && !(is == was); };
    if (back(u.transform.position, w.transform.position, n.transform.position))
        out->transform.position = u.transform.position;
    if (back(u.transform.rotation, w.transform.rotation, n.transform.rotation))
        out->transform.rotation = u.transform.rotation;
    if (back(u.transform.scale, w.transform.scale, n.transform.scale))
        out->transform.scale = u.transform.scale;
    if (u.shape && w.shape && n.shape) {
        if (back(u.shape->size(), w.shape->size(), n.shape->size()))
            out->shape->setSize(u.shape->size());
        if (back(u.shape->subpaths, w.shape->subpaths, n.shape->subpaths))
            out->shape->subpaths = u.shape->subpaths;
    }
    const auto byID = [](const QList<Layer> &list, const QUuid &id) -> const Layer * {
        const auto it = std::find_if(list.cbegin(), list.cend(), [&](const Layer &l) { return l->id == id; });
        return it == list.cend() ? nullptr : &*it;
    };
    for (qsizetype i = 0; i < n.children.size(); ++i) {
        const Layer &child = n.children[i];
        const Layer *was = byID(u.children, child->id), *wrote = byID(w.children, child->id);
        if (!was || !wrote)
            continue;
        const Layer c = withoutStep(*was, *wrote, child);
        if (!c.sharesDataWith(child))
            out->children[i] = c;
    }
    return out;
}

// `now` with the parts a move, resize or turn drives as `from` holds them.
Layer withDriven(const Layer &from, const Layer &now)
{
    if (now.sharesDataWith(from))
        return now;
    Layer out = now;
    const LayerData &f = from.data();
    out->transform.position = f.transform.position;
    out->transform.rotation = f.transform.rotation;
    out->transform.scale = f.transform.scale;
    if (f.shape && std::as_const(out)->shape) {
        out->shape->setSize(f.shape->size());
        out->shape->subpaths = f.shape->subpaths;
    }
    for (qsizetype i = 0; i < std::as_const(out)->children.size(); ++i) {
        const Layer &child = std::as_const(out)->children[i];
        const auto was = std::find_if(f.children.cbegin(), f.children.cend(), [&](const Layer &l) { return l->id == child->id; });
        if (was != f.children.cend())
            out->children[i] = withDriven(*was, child);
    }
    return out;
}

}  // namespace

SelectionDrive::SelectionDrive(const EditorModel &model, QList<EditorModel::Snapshot> snapshots)
    : time_(model.currentTime(), model.effectiveAutoKey())
{
    entries_.reserve(snapshots.size());
    for (EditorModel::Snapshot &s : snapshots) {
        ParentFrame frame(model.document(), s.layer->id, s.parent);
        const Layer pressed = s.layer;
        entries_.append(Entry{std::move(s), std::move(frame), 1, 1, Layer(), std::nullopt, false, false, pressed});
    }
}

Layer SelectionDrive::resized(const EditorModel &model, const Layer &layer, double sx, double sy)
{
    SelectionDrive drive(model, {});
    const Step step{model.currentTime(), model.effectiveAutoKey(), QPointF(), sx, sy, 0};
    Layer copy = layer;
    drive.resizeFrom(copy, Base{layer, 1, 1}, sx, sy, step);
    return copy;
}

void SelectionDrive::move(QPointF delta)
{
    kind_ = Kind::move;
    delta_ = delta;
}

void SelectionDrive::scale(const EditorModel::SelectionFrame &frame, QPointF anchor, double sx, double sy)
{
    kind_ = Kind::scale;
    frame_ = frame;
    anchor_ = anchor;
    sx_ = sx;
    sy_ = sy;
}

bool SelectionDrive::scaleHeld(const EditorModel::SelectionFrame &pressFrame, Aiming aim)
{
    if (!heldFrame_)
        heldFrame_ = pressFrame;
    const std::optional<Aim> a = aim(*heldFrame_);
    aiming_ = std::move(aim);
    if (!a)
        return false;
    scale(*heldFrame_, a->anchor, a->sx, a->sy);
    return true;
}

void SelectionDrive::rotate(QPointF center, double degrees)
{
    kind_ = Kind::rotate;
    center_ = heldCenter_.value_or(center);
    degrees_ = degrees;
}

bool SelectionDrive::present(const QuorlDocument &document) const
{
    return std::any_of(entries_.cbegin(), entries_.cend(),
                       [&](const Entry &e) { return document.find(e.snapshot.layer->id).has_value(); });
}

void SelectionDrive::lifted()
{
    if (!pressesAgain_) {
        for (Entry &e : entries_)
            e.lifted = e.written.has_value();
        return;
    }
    for (Entry &e : entries_) {
        e.retake = true;
        e.written.reset();
        e.lifted = false;
    }
    joined_.clear();
    heldSx_ = heldSy_ = 1;
}

void SelectionDrive::write(QuorlDocument &document, Values values)
{
    const bool latest = values == Values::latest;
    // Another's change left the layers to take up again (those still there; a layer gone stays
    // marked, and must not make every later step measure the document with the gesture in it).
    const bool retaking = latest && std::any_of(entries_.cbegin(), entries_.cend(), [&](const Entry &e) {
        return e.retake && document.find(e.snapshot.layer->id).has_value();
    });
    if (retaking && ((kind_ == Kind::scale && aiming_) || (kind_ == Kind::rotate && pressesAgain_))) {
        // Another's change left the layers as the document holds them now (without the gesture):
        // a resize held by a handle goes on from them, the handle under the pointer, in their frame;
        // a turn goes on about their centre.
        QList<Layer> top;
        for (const Entry &e : entries_)
            if (const std::optional<Layer> l = document.layer(e.snapshot.layer->id))
                top.append(*l);
        const double t = time_.first;
        if (const std::optional<EditorModel::SelectionFrame> f = frameIn(document, top, t, [t](const Layer &l) { return l.localBounds(t); })) {
            if (kind_ == Kind::rotate) {
                heldCenter_ = center_ = f->transform.map(f->rect.center());
            } else {
                heldFrame_ = *f;
                if (const std::optional<Aim> a = aiming_(*f))
                    scale(*f, a->anchor, a->sx, a->sy);
            }
        }
    }
    if (retaking && kind_ == Kind::move && moveAiming_)
        delta_ = moveAiming_(document);
    Step step{time_.first, time_.second, QPointF(), 1, 1, 0};
    if (latest) {
        step.delta = delta_;
        step.sx = sx_;
        step.sy = sy_;
        step.degrees = degrees_;
    }
    if (!finite(step.delta) || !finite(step.sx) || !finite(step.sy) || !finite(step.degrees))
        return;
    for (Entry &e : entries_)
        writeEntry(document, e, step, latest);
    if (latest) {
        heldSx_ = step.sx;
        heldSy_ = step.sy;
    }
}

void SelectionDrive::writeEntry(QuorlDocument &document, Entry &entry, const Step &step, bool latest)
{
    const std::optional<IndexPath> path = document.find(entry.snapshot.layer->id);
    if (!path)
        return;
    const Layer now = document.layerAt(*path);
    // The layer as it stands without the gesture. After a lift it is the document's layer as the
    // edit left it, even where that edit set the very value the last step wrote; otherwise
    // whatever differs from what the last step wrote is another's.
    const Layer under = entry.lifted ? now
        : entry.written              ? withoutStep(entry.under, *entry.written, now)
        : fromSnapshots_             ? withDriven(entry.snapshot.layer, now)
                                     : now;
    if (!latest) {
        if (!under.sharesDataWith(now))
            document.modifyAt(*path, [&](Layer &l) { l = under; });
        return;
    }
    const double t = step.t;
    EditorModel::Snapshot &s = entry.snapshot;
    QTransform parent;
    if (entry.retake) {
        // The document came back from the history: what it drives is taken up from there.
        s.layer = under;
        entry.sx = entry.sy = 1;
        entry.frame.retake(document, *path, t);
        entry.retake = false;
        parent = entry.frame.toGesture();
        s.world = under->transform.at(t) * parent;
    } else {
        const ParentFrame::Look look = entry.frame.follow(document, *path, t);
        parent = look.parent;
        if (look.reparented) {
            // The layer moved to another parent: what it grabbed follows it there, and whatever turn
            // or scale the move gave the layer (an ungroup bakes its group's into it) it takes too.
            const Layer before = entry.written ? entry.under : s.layer;
            s.layer.keepPlace(look.left, look.parent);
            const double turn = under->transform.rotation.value(t) - before->transform.rotation.value(t);
            if (finite(turn) && std::fabs(turn) > 1e-9)
                mapTrack(s.layer->transform.rotation, [turn](double v) { return v + turn; });
            const QSizeF was = before->transform.scale.value(t), is = under->transform.scale.value(t);
            const double kx = over(is.width(), was.width()), ky = over(is.height(), was.height());
            if (kx != 1 || ky != 1)
                mapTrack(s.layer->transform.scale, [kx, ky](QSizeF v) { return QSizeF(v.width() * kx, v.height() * ky); });
        }
    }

    const QTransform &frame = entry.frame.toGesture();
    const QPointF start = frame.map(s.layer->transform.position.value(t));
    Layer out = under;
    // Auto-key starts the animation of what was not animated at the press; a track the agent
    // cleared since stays cleared, the gesture's value going to its base.
    const auto autoKey = [&](const auto &grabbed) { return step.autoKey && !grabbed.isAnimated(); };
    const auto place = [&](QPointF p) {
        if (const std::optional<QPointF> local = intoParent(frame, p))
            movePosition(out, *local, t, autoKey(entry.pressed->transform.position));
    };
    switch (kind_) {
    case Kind::move:
        place(start + step.delta);
        break;
    case Kind::rotate: {
        const QTransform turn = QTransform::fromTranslate(-center_.x(), -center_.y())
            * QTransform().rotateRadians(step.degrees * M_PI / 180) * QTransform::fromTranslate(center_.x(), center_.y());
        place(turn.map(start));
        writeKeyed(out->transform.rotation.edit(), s.layer->transform.rotation.value(t) + step.degrees, t, out->inTime,
                   autoKey(entry.pressed->transform.rotation));
        break;
    }
    case Kind::scale: {
        const QTransform &f = frame_.transform;
        bool invertible = false;
        const QTransform toFrame = f.inverted(&invertible);
        if (!invertible)
            return;
        const QPointF q = toFrame.map(start);
        place(f.map(QPointF((q.x() - anchor_.x()) * step.sx + anchor_.x(), (q.y() - anchor_.y()) * step.sy + anchor_.y())));
        // A layer turned a quarter (or three) across the frame takes the other axis's factor.
        const double phi = std::atan2(f.m12(), f.m11());
        const double k = std::round((std::atan2(s.world.m12(), s.world.m11()) - phi) / (M_PI / 2));
        const bool across = std::fmod(std::fabs(k), 2.0) == 1.0;
        const double ex = across ? step.sy : step.sx, ey = across ? step.sx : step.sy;
        if (!resizesFrom(under, s.layer)) {
            // The layer changed kind meanwhile (outlined), as it stood without the resize: resized
            // from there by the whole of it.
            s.layer = under;
            entry.sx = entry.sy = 1;
        }
        resizeFrom(out, Base{s.layer, entry.sx, entry.sy}, ex, ey, step);
        break;
    }
    }
    if (axis_ && square(parent)) {
        const Qt::Orientation other = *axis_ == Qt::Horizontal ? Qt::Vertical : Qt::Horizontal;
        keepAxis(out, under, other, square(out->transform.at(t) * parent));
    }
    document.modifyAt(*path, [&](Layer &l) { l = out; });
    entry.under = under;
    entry.written = out;
    entry.lifted = false;
}

SelectionDrive::Base SelectionDrive::baseOf(const Layer &now, const Layer &parentBase, qsizetype place, double psx, double psy, QSizeF inside)
{
    // Where it was, unless an edit meanwhile added or removed children before it.
    const QList<Layer> &was = parentBase->children;
    const QUuid id = now->id;
    qsizetype j = place < was.size() && was[place]->id == id ? place : 0;
    while (j < was.size() && was[j]->id != id)
        ++j;
    if (j < was.size() && resizesFrom(now, was[j]))
        return Base{was[j], psx, psy};
    if (const auto it = joined_.constFind(id); it != joined_.cend() && resizesFrom(now, it->layer))
        return *it;
    // A part that changed kind did so as it stood without the resize: it takes the whole of it. One
    // that came into the group since the last step lies where its edit put it, in the group as the
    // document holds it at the factors of that step: it takes only the change from there.
    Base b = j < was.size() ? Base{now, psx, psy} : Base{now, heldSx_ * inside.width(), heldSy_ * inside.height()};
    joined_.insert(id, b);
    return b;
}

void SelectionDrive::resizeFrom(Layer &now, const Base &base, double sx, double sy, const Step &step, QSizeF keep)
{
    const double t = step.t;
    const bool plain = !step.autoKey && !base.layer->transform.scale.isAnimated();
    // A plain resize drives what lies inside the layer, not its own scale, which an agent may
    // set meanwhile: what is inside then grows by the change too, so that the layer still spans
    // what the pointer says on the artboard.
    QSizeF inside = keep;
    if (plain) {
        const QSizeF was = base.layer->transform.scale.value(t), is = now->transform.scale.value(t);
        inside = QSizeF(keep.width() * over(was.width(), is.width()), keep.height() * over(was.height(), is.height()));
    }
    if (plain && base.layer->kind == LayerKind::group) {
        // The group stays as it is; its children move apart and grow instead, so nothing inside
        // gets a scale (and a stroke thickened with it) it did not have.
        for (qsizetype i = 0; i < std::as_const(now)->children.size(); ++i) {
            const Layer &child = std::as_const(now)->children[i];
            const Base b = baseOf(child, base.layer, i, base.sx, base.sy, inside);
            const double cx = over(sx, b.sx) * inside.width(), cy = over(sy, b.sy) * inside.height();
            // Read without copying: only a child that differs from where it starts is written.
            if (cx == 1 && cy == 1 && child.sharesDataWith(b.layer))
                continue;
            Layer &c = now->children[i];
            AnimatablePoint &position = c->transform.position;
            position = b.layer->transform.position;
            if (cx != 1 || cy != 1)
                mapTrack(position, [cx, cy](QPointF p) { return QPointF(p.x() * cx, p.y() * cy); });
            resizeFrom(c, b, sx, sy, step, inside);
        }
        return;
    }
    if (plain && now->kind == LayerKind::shape && now->shape && base.layer->shape) {
        ShapeContent &shape = *now->shape;
        const ShapeContent &from = *base.layer->shape;
        const double rx = over(sx, base.sx) * inside.width(), ry = over(sy, base.sy) * inside.height();
        if (shape.type == ShapeType::path) {
            shape.subpaths = from.subpaths;
            if (rx == 1 && ry == 1)
                return;
            QList<Subpath> scaled = Bezier::transform(shape.subpaths, QTransform::fromScale(rx, ry));
            // Huge outlines may overflow; such a scale leaves the outline as it was.
            if (allFinite(scaled))
                shape.subpaths = std::move(scaled);
            return;
        }
        // The size at the press's time, written as the keying rule writes a place: keys at other
        // times stay, and a size left where it was sets no key.
        const QSizeF was = from.size().value(t);
        const QSizeF size(std::fabs(was.width() * rx), std::fabs(was.height() * ry));
        const QSizeF held = shape.size().value(t);
        if (!finite(size) || (std::fabs(size.width() - held.width()) <= 1e-9 && std::fabs(size.height() - held.height()) <= 1e-9))
            return;
        if (!isDesignTime(t) && shape.size().isAnimated())
            shape.edit().size.setKeyframe(size, t);
        else
            shape.edit().size.base = size;
        return;
    }
    // The resize drives the layer's own scale here: a scale an agent set is written over, and
    // only its group's is made up for.
    const double rx = over(sx, base.sx) * keep.width(), ry = over(sy, base.sy) * keep.height();
    const QSizeF was = base.layer->transform.scale.value(t);
    writeKeyed(now->transform.scale.edit(), QSizeF(rx * was.width(), ry * was.height()), t, now->inTime,
               step.autoKey && !base.layer->transform.scale.isAnimated());
}

void EditorModel::applyMove(const QList<Snapshot> &snaps, QPointF delta)
{
    SelectionDrive drive(*this, snaps);
    drive.fromSnapshots();
    drive.move(delta);
    mutateDocument([&](QuorlDocument &d) { drive.write(d, GestureDrive::Values::latest); });
}

void EditorModel::applyScale(const QList<Snapshot> &snaps, const SelectionFrame &frame, QPointF anchor, double sx, double sy)
{
    if (!finite(anchor))
        return;
    SelectionDrive drive(*this, snaps);
    drive.fromSnapshots();
    drive.scale(frame, anchor, sx, sy);
    mutateDocument([&](QuorlDocument &d) { drive.write(d, GestureDrive::Values::latest); });
}

Layer EditorModel::resized(Layer layer, double sx, double sy) const
{
    if (!finite(sx) || !finite(sy))
        return layer;
    return SelectionDrive::resized(*this, layer, sx, sy);
}

void EditorModel::applyRotation(const QList<Snapshot> &snaps, QPointF center, double degrees)
{
    if (!finite(center))
        return;
    SelectionDrive drive(*this, snaps);
    drive.fromSnapshots();
    drive.rotate(center, degrees);
    mutateDocument([&](QuorlDocument &d) { drive.write(d, GestureDrive::Values::latest); });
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
