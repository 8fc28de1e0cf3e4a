#include "render/scene_damage.h"

#include "render/effects_processor.h"
#include "render/render_internal.h"
#include "render/renderer.h"

#include <QHash>

#include <cmath>

namespace quorl::Renderer {

namespace {

// The same record, or records that differ only in what is never drawn.
bool drawsAlike(const Layer &a, const Layer &b)
{
    if (a.sharesDataWith(b))
        return true;
    if (a->name == b->name && a->locked == b->locked)
        return a == b;
    Layer renamed = a;
    renamed->name = b->name;
    renamed->locked = b->locked;
    return renamed == b;
}

bool sameState(const TransitionState &a, const TransitionState &b)
{
    return a.opacity == b.opacity && a.offset.x() == b.offset.x() && a.offset.y() == b.offset.y() && a.scale == b.scale
        && a.rotation == b.rotation && a.reveal == b.reveal;
}

template <class T>
bool valuesAlike(const Animatable<T> *track, double ta, double tb)
{
    return !track || !track->isAnimated() || exactlyEqual(track->value(ta), track->value(tb));
}

// Whether every track of one record has the same value at both times.
bool tracksAlike(const Layer &layer, double ta, double tb)
{
    bool alike = true;
    layer.visitTracks([&](const QString &, const QString &, const TrackRef &track) {
        alike = alike && valuesAlike(track.as<double>(), ta, tb) && valuesAlike(track.as<QPointF>(), ta, tb)
             && valuesAlike(track.as<QSizeF>(), ta, tb) && valuesAlike(track.as<RGBA>(), ta, tb);
    });
    return alike;
}

// The record with every track held at its value at t.
Layer heldAt(const Layer &layer, double t)
{
    Layer held = layer;
    held.visitTracks([t](const QString &, const QString &, TrackRef track) { track.apply(TrackOp::bake(t)); });
    return held;
}

// How the record of `a` drawn at `ta` compares with that of `b` drawn at `tb`, children aside:
// `render` reads a record at its time only through the tracks' values then, whether it shows
// and how far its transitions have brought it (and a video's frame), so records that differ only
// in keys, times or transitions may still draw alike.
enum class Own { alike, differ, neither };  // neither: it shows at neither time (nor do its children)

Own compareOwn(const Layer &a, const RenderOptions &oa, const Layer &b, const RenderOptions &ob, double travel)
{
    const double ta = oa.time, tb = ob.time;
    if (ta == tb && a.sharesDataWith(b))
        return Own::alike;
    const bool sa = showsAt(a, oa), sb = showsAt(b, ob);
    if (!sa && !sb)
        return Own::neither;
    if (sa != sb || a->kind != b->kind || !sameState(a.transitionState(ta, travel), b.transitionState(tb, travel)))
        return Own::differ;
    if (a->kind == LayerKind::video && ta != tb)
        return Own::differ;  // another frame
    if (a.sharesDataWith(b))
        return tracksAlike(a, ta, tb) ? Own::alike : Own::differ;
    Layer x = heldAt(a, ta);
    const Layer y = heldAt(b, tb);
    x->name = y->name;
    x->locked = y->locked;
    x->children = y->children;
    // A video's times place its frame; for the rest they are in what was compared above.
    if (a->kind != LayerKind::video) {
        x->inTime = y->inTime;
        x->outTime = y->outTime;
        x->transitionIn = y->transitionIn;
        x->transitionOut = y->transitionOut;
    }
    return x == y ? Own::alike : Own::differ;
}

// Whether a group's pixels are its children's: an effect or a material would spread a change of
// them, and a mask reaches the group's later siblings.
bool composesChildren(const Layer &group)
{
    return group->kind == LayerKind::group && !group->mask && group->effects.isEmpty() && !group->material;
}

struct Diff {
    const QuorlDocument &before;
    const QuorlDocument &after;
    const RenderOptions &beforeOptions;
    const RenderOptions &afterOptions;
    double travel = 0;
    QList<QRectF> boxes;
    int edited = 0;
    bool everywhere = false;

    bool sameTime() const { return beforeOptions.time == afterOptions.time; }

    // All the layer draws in `doc` is damaged. A mask layer's own pixels are never drawn.
    void cover(const QuorlDocument &doc, const RenderOptions &options, const Layer &layer, const QTransform &parent)
    {
        if (everywhere || layer->mask)
            return;
        if (++edited > maxDamagedLayers) {
            everywhere = true;
            return;
        }
        const std::optional<QRectF> box = drawnBounds(doc, layer, parent, options);
        if (!box)
            everywhere = true;
        else if (!box->isEmpty())
            boxes.append(*box);
    }

    // A mask that came, went or changed at `from` changes what its later siblings show (those it
    // clips, and those an earlier mask clips once it has gone), only where they draw.
    void coverLater(const QuorlDocument &doc, const RenderOptions &options, const QList<Layer> &layers, qsizetype from,
                    const QTransform &parent)
    {
        for (qsizetype i = from + 1; i < layers.size() && !everywhere; ++i)
            cover(doc, options, layers[i], parent);
    }

    // Whether the two draw alike, children and all.
    bool subtreeAlike(const Layer &a, const Layer &b)
    {
        if (sameTime() && drawsAlike(a, b))
            return true;
        const Own own = compareOwn(a, beforeOptions, b, afterOptions, travel);
        if (own != Own::alike)
            return own == Own::neither;
        if (a->children.size() != b->children.size())
            return false;
        for (qsizetype i = 0; i < a->children.size(); ++i)
            if (a->children[i]->id != b->children[i]->id || !subtreeAlike(a->children[i], b->children[i]))
                return false;
        return true;
    }

    // Sibling lists of the two documents with the same parent transform. Layers are matched by
    // id; those drawn alike must keep their order, and the rest damage where they draw.
    void siblings(const QList<Layer> &a, const QList<Layer> &b, const QTransform &parent)
    {
        if (everywhere || (sameTime() && a.size() == b.size() && a.constData() == b.constData()))
            return;
        QHash<QUuid, qsizetype> inAfter;
        inAfter.reserve(b.size());
        for (qsizetype i = 0; i < b.size(); ++i)
            if (inAfter.contains(b[i]->id)) {
                everywhere = true;  // a repeated id cannot be matched
                return;
            } else {
                inAfter.insert(b[i]->id, i);
            }
        QList<bool> matched(b.size(), false);
        qsizetype lastAlike = -1;
        // The first edited mask in each list.
        qsizetype maskBefore = a.size(), maskAfter = b.size();
        const auto edited = [&](qsizetype i, qsizetype j) {
            if (i >= 0) {
                cover(before, beforeOptions, a[i], parent);
                if (a[i]->mask)
                    maskBefore = std::min(maskBefore, i);
            }
            if (j >= 0) {
                cover(after, afterOptions, b[j], parent);
                if (b[j]->mask)
                    maskAfter = std::min(maskAfter, j);
            }
        };
        for (qsizetype i = 0; i < a.size() && !everywhere; ++i) {
            const Layer &layer = a[i];
            const auto found = inAfter.constFind(layer->id);
            if (found == inAfter.cend()) {
                edited(i, -1);
                continue;
            }
            if (std::exchange(matched[*found], true)) {
                everywhere = true;
                return;
            }
            const Layer &other = b[*found];
            // Alike, alike but for children that a group composes, or edited.
            bool alike = sameTime() && drawsAlike(layer, other);
            bool descend = false;
            if (!alike) {
                const Own own = compareOwn(layer, beforeOptions, other, afterOptions, travel);
                if (own == Own::neither)
                    alike = true;
                else if (own == Own::alike && (layer->children.isEmpty() && other->children.isEmpty()))
                    alike = true;
                else if (own == Own::alike && composesChildren(layer))
                    descend = true;
                else if (own == Own::alike)
                    alike = subtreeAlike(layer, other);
            }
            if (!alike && !descend) {
                edited(i, *found);
                continue;
            }
            if (*found < lastAlike) {
                everywhere = true;  // reordered: every overlap of the two may change
                return;
            }
            lastAlike = *found;
            if (descend)
                if (const std::optional<QTransform> world = placedTransform(before, layer, parent, beforeOptions))
                    siblings(layer->children, other->children, *world);
        }
        for (qsizetype j = 0; j < b.size() && !everywhere; ++j)
            if (!matched[j])
                edited(-1, j);
        coverLater(before, beforeOptions, a, maskBefore, parent);
        coverLater(after, afterOptions, b, maskAfter, parent);
    }
};

}  // namespace

std::optional<QList<QRectF>> damage(const QuorlDocument &before, const QuorlDocument &after, const RenderOptions &options)
{
    return damage(before, options, after, options);
}

std::optional<QList<QRectF>> damage(const QuorlDocument &before, const RenderOptions &beforeOptions,
                                    const QuorlDocument &after, const RenderOptions &afterOptions)
{
    if (before.width != after.width || before.height != after.height || before.fps != after.fps
        || before.activeIndex != after.activeIndex || before.artboards.size() != after.artboards.size()
        || before.textureAssets != after.textureAssets)
        return std::nullopt;
    // A time that is not a number shows nothing of what it would at any other.
    if (std::isnan(beforeOptions.time) || std::isnan(afterOptions.time))
        return std::nullopt;
    const Artboard &a = before.activeArtboard();
    const Artboard &b = after.activeArtboard();
    if (a.id != b.id || a.background != b.background)
        return std::nullopt;
    Diff diff{before, after, beforeOptions, afterOptions, transitionTravel(before), {}, 0, false};
    diff.siblings(a.layers, b.layers, QTransform());
    if (diff.everywhere)
        return std::nullopt;
    return diff.boxes;
}

std::optional<QRectF> contentDamage(const QuorlDocument &doc, const QUuid &layer, const QRectF &local,
                                    const RenderOptions &options)
{
    const std::optional<IndexPath> path = doc.find(layer);
    if (!path)
        return std::nullopt;
    // Placed from the artboard down, as `render` places each group before what it holds.
    QTransform placed;
    for (qsizetype depth = 1; depth <= path->size(); ++depth) {
        const std::optional<QTransform> next = placedTransform(doc, doc.layerAt(path->first(depth)), placed, options);
        if (!next)
            return std::nullopt;
        placed = *next;
    }
    // Each effect works on a picture of its layer at one pixel per artboard unit, a group's on
    // what its children drew: the reaches add up from the layer outwards.
    QRectF box = placed.mapRect(local);
    for (qsizetype depth = path->size(); depth > 0; --depth) {
        const QList<Effect> effects = enabledEffects(doc.layerAt(path->first(depth)));
        if (effects.isEmpty())
            continue;
        const QMargins m = EffectsProcessor::reach(effects, options.time);
        box.adjust(-m.left(), -m.top(), m.right(), m.bottom());
    }
    return box;
}

}  // namespace quorl::Renderer
