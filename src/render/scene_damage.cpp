#include "render/scene_damage.h"

#include "render/effects_processor.h"
#include "render/render_internal.h"
#include "render/renderer.h"

#include <QHash>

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

// Two groups that draw alike but for their children. Each pixel of such a group is made of its
// children's pixels there, so the groups differ only where the children do; an effect or a
// material would spread them, and a mask reaches the group's later siblings.
bool onlyChildrenDiffer(const Layer &a, const Layer &b)
{
    if (a->kind != LayerKind::group || b->kind != LayerKind::group || a->mask || !a->effects.isEmpty() || a->material)
        return false;
    Layer same = a;
    same->name = b->name;
    same->locked = b->locked;
    same->children = b->children;
    return same == b;
}

struct Diff {
    const QuorlDocument &before;
    const QuorlDocument &after;
    const RenderOptions &options;
    QList<QRectF> boxes;
    int edited = 0;
    bool everywhere = false;

    // All the layer draws in `doc` is damaged. A mask layer's own pixels are never drawn.
    void cover(const QuorlDocument &doc, const Layer &layer, const QTransform &parent)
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
    void coverLater(const QuorlDocument &doc, const QList<Layer> &layers, qsizetype from, const QTransform &parent)
    {
        for (qsizetype i = from + 1; i < layers.size() && !everywhere; ++i)
            cover(doc, layers[i], parent);
    }

    // Sibling lists of the two documents with the same parent transform. Layers are matched by
    // id; those drawn alike must keep their order, and the rest damage where they draw.
    void siblings(const QList<Layer> &a, const QList<Layer> &b, const QTransform &parent)
    {
        if (everywhere || (a.size() == b.size() && a.constData() == b.constData()))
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
                cover(before, a[i], parent);
                if (a[i]->mask)
                    maskBefore = std::min(maskBefore, i);
            }
            if (j >= 0) {
                cover(after, b[j], parent);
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
            const bool alike = drawsAlike(layer, other);
            if (!alike && !onlyChildrenDiffer(layer, other)) {
                edited(i, *found);
                continue;
            }
            if (*found < lastAlike) {
                everywhere = true;  // reordered: every overlap of the two may change
                return;
            }
            lastAlike = *found;
            if (!alike)
                if (const std::optional<QTransform> world = placedTransform(before, layer, parent, options))
                    siblings(layer->children, other->children, *world);
        }
        for (qsizetype j = 0; j < b.size() && !everywhere; ++j)
            if (!matched[j])
                edited(-1, j);
        coverLater(before, a, maskBefore, parent);
        coverLater(after, b, maskAfter, parent);
    }
};

}  // namespace

std::optional<QList<QRectF>> damage(const QuorlDocument &before, const QuorlDocument &after, const RenderOptions &options)
{
    if (before.width != after.width || before.height != after.height || before.fps != after.fps
        || before.activeIndex != after.activeIndex || before.artboards.size() != after.artboards.size()
        || before.textureAssets != after.textureAssets)
        return std::nullopt;
    const Artboard &a = before.activeArtboard();
    const Artboard &b = after.activeArtboard();
    if (a.id != b.id || a.background != b.background)
        return std::nullopt;
    Diff diff{before, after, options, {}, 0, false};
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
