/*
 * Wraps the selected layers in a new group and dissolves groups back into their parent. Both
 * rewrite the children's tracks to suit the new parent space: grouping subtracts the group's
 * centre from every position, while ungrouping bakes the group's transform and opacity at the
 * current time into each child. Each checks the selection first, then takes a checkpoint, and only
 * then reads the layers it changes and mutates the document.
 */
#include "editor/editor_model.h"

#include <algorithm>

namespace quorl {

namespace {

// Maps the base and every keyframe value but leaves key times alone, so an animated track keeps
// its timing.
template <class T, class F>
void mapTrack(Animatable<T> &track, F f)
{
    track.base = f(track.base);
    for (auto &k : track.keyframes)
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

}  // namespace

void EditorModel::groupSelection()
{
    QList<Layer> members = topLevelSelection();
    if (members.isEmpty()) {
        ui().beep();
        return;
    }
    const std::optional<IndexPath> parent = document_.parentPath(members.first()->id);
    if (!parent) {
        ui().beep();
        return;
    }
    // All members must share one parent, since their positions are read in a single space and they
    // end up in one sibling list.
    for (const Layer &m : members) {
        std::optional<IndexPath> path = document_.find(m->id);
        if (!path) {
            ui().beep();
            return;
        }
        path->removeLast();
        if (*path != *parent) {
            ui().beep();
            return;
        }
    }

    // The group is made of the layers as the document holds them without a gesture under way,
    // which the checkpoint lifts: the gesture then goes on over them.
    checkpoint();
    for (Layer &m : members)
        if (const std::optional<Layer> now = document_.layer(m->id))
            m = *now;

    const double t = currentTime();
    std::optional<QRectF> box;
    for (const Layer &m : members) {
        const std::optional<QRectF> local = m.localBounds(t);
        if (!local)
            continue;
        // The layer's own transform takes its box into the parent's space, where the group's
        // position is also expressed.
        const QRectF mapped = mapBounds(m->transform.at(t), *local);
        box = box ? uniteRects(*box, mapped) : mapped;
    }
    // A selection of empty paths has no box; its group sits at the parent's origin.
    QPointF c = box ? box->center() : QPointF(0, 0);
    if (!std::isfinite(c.x()) || !std::isfinite(c.y()))
        c = QPointF(0, 0);

    QList<int> indices;
    for (const Layer &m : members)
        indices.append(document_.find(m->id)->last());
    std::sort(indices.begin(), indices.end());

    Layer g = newLayer(QStringLiteral("Group"), LayerKind::group);
    g->transform.position = AnimatablePoint(c);
    double in = members.first()->inTime, out = members.first()->outTime;
    QSet<QUuid> ids;
    for (Layer m : members) {
        in = std::min(in, m->inTime);
        out = std::max(out, m->outTime);
        // Every key shifts by the same amount, so the motion stays put: with c at (100, 50), a key
        // at (120, 50) becomes (20, 0).
        mapTrack(m->transform.position, [c](QPointF p) { return p - c; });
        g->children.append(m);
        ids.insert(m->id);
    }
    g->inTime = in;
    g->outTime = out;

    // The topmost member's index less the members removed below it. Members at 1, 3 and 4 give 4 -
    // 2 = 2, so the group lands just under the layer that was at 5.
    const int insertAt = indices.last() - int(members.size() - 1);
    mutateDocument([&](QuorlDocument &d) {
        d.remove(ids);
        d.modifySiblings(*parent, [&](QList<Layer> &siblings) {
            siblings.insert(std::clamp<qsizetype>(insertAt, 0, siblings.size()), g);
        });
    });
    select(std::optional<QUuid>(g->id), false);
}

void EditorModel::ungroupSelection()
{
    QList<Layer> groups;
    for (const Layer &l : topLevelSelection())
        if (l->kind == LayerKind::group)
            groups.append(l);
    if (groups.isEmpty())
        return;

    checkpoint();
    const double t = currentTime();
    QList<QUuid> freed;
    for (const Layer &selected : groups) {
        // Looked up afresh for each group, because dissolving an earlier one can shift the indices
        // of its siblings.
        std::optional<IndexPath> path = document_.find(selected->id);
        if (!path)
            continue;
        const Layer g = document_.layerAt(*path);
        // Leaves `path` naming the parent, with `i` as the group's place in it.
        const int i = path->takeLast();
        // The group is sampled at this one moment, so any animation of its own is not carried over
        // to the children.
        const QTransform m = g->transform.at(t);
        const double r = g->transform.rotation.value(t);
        const QSizeF s = g->transform.scale.value(t);
        const double o = g->opacity.value(t);

        QList<Layer> children;
        for (Layer k : g->children) {
            mapTrack(k->transform.position, [&](QPointF p) { return m.map(p); });
            mapTrack(k->transform.rotation, [r](double v) { return v + r; });
            mapTrack(k->transform.scale, [s](QSizeF v) { return QSizeF(v.width() * s.width(), v.height() * s.height()); });
            mapTrack(k->opacity, [o](double v) { return v * o; });
            // A child shows only while its group did: 0 to 4 inside a group of 2 to 5 becomes 2 to
            // 4.
            k->inTime = std::max(k->inTime, g->inTime);
            k->outTime = std::min(k->outTime, g->outTime);
            children.append(k);
            freed.append(k->id);
        }
        mutateDocument([&](QuorlDocument &d) {
            d.modifySiblings(*path, [&](QList<Layer> &siblings) {
                siblings.removeAt(i);
                // Counting up from the group's old index keeps the children's order and their
                // place among the siblings.
                for (qsizetype j = 0; j < children.size(); ++j)
                    siblings.insert(i + j, children[j]);
            });
        });
    }
    select(freed, false);
}

}  // namespace quorl
