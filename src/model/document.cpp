/*
 * Finds, measures and edits layers in the active artboard's tree, and works out which artboard a
 * sequenced document shows and sounds at a given time. Queries by id first turn the id into an
 * index path by a depth-first search, then walk that path for the layer, its ancestors or its
 * transforms. Edits walk the same kind of path down through mutable lists, so a path is good just
 * for the tree it was found in and goes stale once layers are added, removed or reordered.
 * Sequencing rests on the artboards' optional spans: with none set, the active artboard stands for
 * the whole duration.
 */
#include "document.h"

#include <QLocale>

namespace quorl {

// The finite test has to come first, because std::clamp would hand a NaN straight back. Infinity
// becomes 30, not 1000, and so do 0 and -5, while 0.5 is raised to 1 and 5000 lowered to 1000.
double clampFps(double fps)
{
    if (!std::isfinite(fps) || fps <= 0)
        return defaultFps;
    return std::clamp(fps, minFps, maxFps);
}

QList<QRectF> LayoutGrid::columnRects(QSizeF size) const
{
    QList<QRectF> rects;
    if (columns <= 0)
        return rects;
    const double n = double(columns);
    // What is left after both margins and the n - 1 gutters is shared equally. Width 1080 with 6
    // columns, gutter 20 and margin 60 gives (1080 - 120 - 100) / 6, about 143.3, so the second
    // column starts at about 223.3.
    const double w = (size.width() - (margin + margin) - (n - 1) * gutter) / n;
    // Written as a negation so that a NaN width is turned away along with zero and negative ones.
    if (!(w > 0))
        return rects;
    // The column count comes from outside; a grid finer than a pixel per column is pointless.
    if (n > size.width())
        return rects;
    rects.reserve(columns);
    for (qint64 i = 0; i < columns; ++i)
        rects.append(QRectF(double(i) * (gutter + w) + margin, margin, w, size.height() - (margin + margin)));
    return rects;
}

// Gives a new document its one artboard, so that activeIndex 0 is valid from the start; layers()
// and background() index the list without a check.
QuorlDocument::QuorlDocument()
{
    Artboard first;
    first.name = QStringLiteral("Artboard 1");
    artboards.append(first);
}

// ---- queries ----------------------------------------------------------------------------

std::optional<IndexPath> QuorlDocument::find(const QUuid &id, const QList<Layer> &layers, const IndexPath &prefix)
{
    // The path grows by one index per level: the third child of the second top-level layer is
    // found as [1, 2].
    for (int i = 0; i < int(layers.size()); ++i) {
        const Layer &l = layers[i];
        if (l->id == id)
            return IndexPath(prefix) << i;
        if (!l->children.isEmpty()) {
            if (auto found = find(id, l->children, IndexPath(prefix) << i))
                return found;
        }
    }
    return std::nullopt;
}

std::optional<Layer> QuorlDocument::layer(const std::optional<QUuid> &id) const
{
    if (!id)
        return std::nullopt;
    if (auto path = find(*id))
        return layerAt(*path);
    return std::nullopt;
}

// The path must hold at least one index, each valid at its level, as nothing is checked here. The
// walk moves a pointer and copies just the layer it ends on.
Layer QuorlDocument::layerAt(const IndexPath &path) const
{
    const Layer *l = &layers()[path[0]];
    for (qsizetype k = 1; k < path.size(); ++k)
        l = &(*l)->children[path[k]];
    return *l;
}

// Two results must be told apart: an empty path means the layer is at the top level, nullopt means
// the id was not found.
std::optional<IndexPath> QuorlDocument::parentPath(const QUuid &id) const
{
    auto path = find(id);
    if (!path)
        return std::nullopt;
    path->removeLast();
    return path;
}

// Unlike parentPath, this gives nullopt both for a top-level layer and for an unknown id.
std::optional<QUuid> QuorlDocument::parentID(const QUuid &id) const
{
    const auto parent = parentPath(id);
    if (!parent || parent->isEmpty())
        return std::nullopt;
    return layerAt(*parent)->id;
}

std::optional<QUuid> QuorlDocument::containerLayer(const QUuid &id) const
{
    const auto path = find(id);
    if (!path)
        return std::nullopt;
    // Walk the path from the layer up: the layer itself first, then each ancestor.
    for (qsizetype len = path->size(); len > 0; --len) {
        const Layer l = layerAt(path->first(len));
        if (l.isContainer())
            return l->id;
    }
    return std::nullopt;
}

bool QuorlDocument::isEffectivelyVisible(const QUuid &id, double t) const
{
    const auto path = find(id);
    if (!path)
        return false;
    const QList<Layer> *level = &layers();
    for (int index : *path) {
        const Layer &l = (*level)[index];
        if (!l->visible)
            return false;
        // Both ends are moved earlier by the same 1e-6, so layers that meet in time hand over at
        // one instant. With one ending at 5 and the next starting at 5, a time of 4.9999995
        // already hides the first and shows the second.
        if (!isDesignTime(t)) {
            // Written as negations so that a NaN time is outside every range.
            if (!(t >= l->inTime - 1e-6))
                return false;
            if (t >= l->outTime - 1e-6)
                return false;
        }
        level = &l->children.list();
    }
    return true;
}

static void collectAll(const QList<Layer> &layers, QList<Layer> &out)
{
    for (const Layer &l : layers) {
        out.append(l);
        collectAll(l->children, out);
    }
}

void QuorlDocument::tallyImages(const QList<Layer> &layers, ImageTally &tally)
{
    for (const Layer &l : layers) {
        // Raster images are counted on groups and leaves alike, since the walk goes on into the
        // children either way.
        if (l->raster)
            tally.add(l->raster->image);
        tallyImages(l->children, tally);
    }
}

void QuorlDocument::tallyImages(ImageTally &tally) const
{
    for (const Artboard &artboard : artboards)
        tallyImages(artboard.layers, tally);
    for (const TextureAsset &asset : textures())
        tally.add(asset.image);
}

QList<Layer> QuorlDocument::allLayers() const
{
    QList<Layer> out;
    collectAll(layers(), out);
    return out;
}

// A match ends the descent on its branch, which is what keeps its descendants out of the result
// even when their ids are in the set.
static void collectTopmost(const QList<Layer> &layers, const QSet<QUuid> &ids, QList<Layer> &out)
{
    for (const Layer &l : layers) {
        if (ids.contains(l->id))
            out.append(l);
        else
            collectTopmost(l->children, ids, out);
    }
}

QList<Layer> QuorlDocument::topmost(const QSet<QUuid> &ids) const
{
    QList<Layer> out;
    if (!ids.isEmpty())
        collectTopmost(layers(), ids, out);
    return out;
}

// Visibility and lock are tested on containers alone, where they shut off the whole subtree. Any
// other layer reached is listed even when it is itself hidden or locked.
static void collectPickable(const QList<Layer> &layers, QList<Layer> &out)
{
    for (const Layer &l : layers) {
        if (!l.isContainer())
            out.append(l);
        else if (l->visible && !l->locked)
            collectPickable(l->children, out);
    }
}

QList<Layer> QuorlDocument::pickableLayers() const
{
    QList<Layer> out;
    collectPickable(layers(), out);
    return out;
}

static bool opens(const Layer &l, const QSet<QUuid> &expanded)
{
    return l->kind == LayerKind::group && expanded.contains(l->id);
}

// Must follow the same opens() rule as collectRows, or the space reserved no longer matches the
// rows made.
static qsizetype countRows(const QList<Layer> &layers, const QSet<QUuid> &expanded)
{
    qsizetype n = layers.size();
    for (const Layer &l : layers)
        if (opens(l, expanded))
            n += countRows(l->children, expanded);
    return n;
}

static void collectRows(const QList<Layer> &layers, int depth, const QSet<QUuid> &expanded, QList<DisplayRow> &out)
{
    // The last layer in a list is the topmost, hence the backward walk. Top level [A, G] with G
    // expanded and holding [B, C] gives the rows G, C, B, A at depths 0, 1, 1, 0.
    for (qsizetype i = layers.size() - 1; i >= 0; --i) {
        const Layer &l = layers[i];
        out.append({l, depth});
        if (opens(l, expanded))
            collectRows(l->children, depth + 1, expanded, out);
    }
}

QList<DisplayRow> QuorlDocument::displayRows(const QSet<QUuid> &expanded) const
{
    QList<DisplayRow> out;
    // Made in one allocation: a page of hundreds of thousands of layers regrew the list some
    // twenty times. With no group open the rows are the top level, counted without a walk.
    out.reserve(expanded.isEmpty() ? layers().size() : countRows(layers(), expanded));
    collectRows(layers(), 0, expanded, out);
    return out;
}

QTransform QuorlDocument::parentTransform(const QUuid &id, double t) const
{
    const auto path = find(id);
    return path ? parentTransform(*path, t) : QTransform();
}

QTransform QuorlDocument::parentTransform(const IndexPath &path, double t) const
{
    QTransform m;
    // QTransform maps by the left factor first, so prepending each deeper ancestor makes the
    // nearest one apply first and the top-level one last.
    const QList<Layer> *level = &layers();
    // Stops one short of the path's end, leaving out the layer's own transform; a top-level layer
    // therefore gets the identity.
    for (qsizetype k = 0; k + 1 < path.size(); ++k) {
        const Layer &ancestor = (*level)[path[k]];
        m = ancestor->transform.at(t) * m;
        level = &ancestor->children.list();
    }
    return m;
}

QTransform QuorlDocument::worldTransform(const QUuid &id, double t) const
{
    const auto l = layer(id);
    if (!l)
        return QTransform();
    // The layer's own transform is the left factor, so it applies before those of its ancestors.
    return (*l)->transform.at(t) * parentTransform(id, t);
}

std::optional<QRectF> QuorlDocument::worldBounds(const QUuid &id, double t, bool visual) const
{
    const auto l = layer(id);
    if (!l)
        return std::nullopt;
    std::optional<QRectF> r = l->localBounds(t);
    if (!r)
        return std::nullopt;
    if (visual && (*l)->shape && (*l)->shape->strokeEnabled) {
        const double w = (*l)->shape->strokeWidth.value(t);
        // Half the stroke width goes on each side: a 100 by 50 box at the origin with a stroke of
        // 10 becomes 110 by 60 at (-5, -5). This is done before mapping, so the stroke scales with
        // the layer.
        r = QRectF(r->x() - w / 2, r->y() - w / 2, r->width() + w, r->height() + w);
    }
    return mapBounds(worldTransform(id, t), *r);
}

// ---- edits ------------------------------------------------------------------------------

void QuorlDocument::modify(QList<Layer> &layers, std::span<const int> path, const std::function<void(Layer &)> &change)
{
    // Non-const indexing detaches the list at this level if it is shared, so other copies of the
    // document keep their old layers. The path must not be empty.
    Layer &l = layers[path[0]];
    if (path.size() == 1) {
        change(l);
        return;
    }
    modify(l->children, path.subspan(1), change);
}

void QuorlDocument::modifyAt(const IndexPath &path, const std::function<void(Layer &)> &change)
{
    modify(layers(), std::span<const int>(path.constData(), size_t(path.size())), change);
}

bool QuorlDocument::update(const QUuid &id, const std::function<void(Layer &)> &change)
{
    const auto path = find(id);
    if (!path)
        return false;
    modifyAt(*path, change);
    return true;
}

// Moves matching layers into removed, those of one level before any found deeper. A removed
// layer's subtree is not searched, so a descendant also named in ids stays inside it and is not
// listed separately.
static void strip(QList<Layer> &layers, const QSet<QUuid> &ids, QList<Layer> &removed)
{
    // Test on the shared array first so that a tree without matches is never detached.
    const QList<Layer> &view = layers;
    bool any = false;
    for (const Layer &l : view)
        if (ids.contains(l->id)) {
            any = true;
            break;
        }
    if (any) {
        QList<Layer> kept;
        kept.reserve(view.size());
        for (const Layer &l : view)
            (ids.contains(l->id) ? removed : kept).append(l);
        layers = std::move(kept);
    }
    for (qsizetype i = 0; i < layers.size(); ++i) {
        if (std::as_const(layers)[i]->children.isEmpty())
            continue;
        // Only detach a child whose subtree actually holds a match.
        QList<Layer> children = std::as_const(layers)[i]->children;
        const qsizetype before = removed.size();
        // Works on a copy of the child list; a longer removed list is the sign that something was
        // taken out and the copy must be put back.
        strip(children, ids, removed);
        if (removed.size() != before)
            layers[i]->children = std::move(children);
    }
}

QList<Layer> QuorlDocument::remove(const QSet<QUuid> &ids)
{
    QList<Layer> removed;
    if (ids.isEmpty())
        return removed;
    strip(layers(), ids, removed);
    return removed;
}

void QuorlDocument::modifySiblings(const IndexPath &parentPath, const std::function<void(QList<Layer> &)> &change)
{
    // The top level has no layer that owns it, and modify needs at least one index, so this case
    // is handled apart.
    if (parentPath.isEmpty()) {
        change(layers());
        return;
    }
    modify(layers(), std::span<const int>(parentPath.constData(), size_t(parentPath.size())),
           [&](Layer &l) { change(l->children); });
}

// ---- textures ---------------------------------------------------------------------------

std::optional<TextureAsset> QuorlDocument::texture(const QUuid &id) const
{
    if (textureAssets)
        for (const TextureAsset &t : *textureAssets)
            if (t.id == id)
                return t;
    return std::nullopt;
}

QString QuorlDocument::textureName(const QString &textureRef) const
{
    // Built-in names are tried before the reference is read as an id of one of the document's own
    // assets.
    if (auto builtin = enumFromRaw<BuiltinTexture>(textureRef))
        return builtinTextureName(*builtin);
    if (auto id = parseUuid(textureRef))
        if (auto asset = texture(*id))
            return asset->name;
    return QStringLiteral("Missing texture");
}

// ---- artboards and the sequence ---------------------------------------------------------

QString QuorlDocument::tooManyArtboards()
{
    // The fixed English locale writes the limit as 1,000 whatever the system's own number format.
    return QStringLiteral("a document holds at most %1 artboards").arg(QLocale(QLocale::English).toString(maxArtboards));
}

std::optional<qsizetype> QuorlDocument::artboardIndex(const QUuid &id) const
{
    for (qsizetype i = 0; i < artboards.size(); ++i)
        if (artboards[i].id == id)
            return i;
    return std::nullopt;
}

bool QuorlDocument::isSequenced() const
{
    // One placed artboard is enough to make the document sequenced; those without a span are then
    // passed over by sequencedIndex.
    return std::any_of(artboards.cbegin(), artboards.cend(), [](const Artboard &a) { return a.span.has_value(); });
}

std::optional<qsizetype> QuorlDocument::sequencedIndex(double t) const
{
    for (qsizetype i = artboards.size() - 1; i >= 0; --i)
        if (artboards[i].span && artboards[i].span->contains(t))
            return i;
    return std::nullopt;
}

QuorlDocument QuorlDocument::frame(double t) const
{
    if (!isSequenced())
        return *this;
    QuorlDocument shown = *this;
    if (auto i = sequencedIndex(t)) {
        shown.activeIndex = *i;
        return shown;
    }
    // In a gap between spans the blank replaces the whole artboard list of the copy, so
    // activeIndex must go back to 0 to stay valid.
    Artboard blank;
    blank.background = RGBA(0, 0, 0, 1);
    shown.artboards = {blank};
    shown.activeIndex = 0;
    return shown;
}

static void audibleOf(const Artboard &a, double start, double end, QList<AudibleVideoLayer> &out)
{
    // Looks at the artboard's top level alone, not inside groups. The range attached is the
    // artboard's, not narrowed to the layer's own in and out times.
    for (const Layer &l : a.layers)
        if (l->kind == LayerKind::video && l->visible && l->video && l->video->hasAudio)
            out.append({l, start, end});
}

QList<AudibleVideoLayer> QuorlDocument::audibleVideoLayers() const
{
    QList<AudibleVideoLayer> out;
    if (!isSequenced()) {
        // A negative duration cannot form a range: such a document plays no video sound.
        if (duration >= 0)
            audibleOf(activeArtboard(), 0, duration, out);
        return out;
    }
    for (const Artboard &a : artboards) {
        // The negated comparison drops spans that are empty, reversed or have a NaN end.
        if (!a.span || !(a.span->end > a.span->start))
            continue;
        // Sound stops with the document: with a duration of 10, a span from 8 to 12 gives the
        // range 8 to 10.
        const double end = std::min(duration, a.span->end);
        // A span that starts after the document ends cannot form a range; it adds nothing.
        if (a.span->start > end)
            continue;
        audibleOf(a, a.span->start, end, out);
    }
    return out;
}

}  // namespace quorl
