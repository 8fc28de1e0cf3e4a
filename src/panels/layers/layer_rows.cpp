/*
 * Stateless functions that turn layers and drops into what the panel shows or does. A drop passes
 * through two of them: one turns the row position into a pair of ids, the other looks those ids up
 * in the document and tells whether the move would change anything. Rows run from the top down,
 * whereas index 0 in the tree is the bottom layer, which the path comparisons depend on.
 */
#include "panels/layers/layer_rows.h"

#include <cmath>

namespace quorl {

QString layerKindWord(const Layer &layer)
{
    // The order decides: a group used as a mask reads "Mask", and a container reads "Layer" before
    // its kind is looked at.
    if (layer->mask)
        return QStringLiteral("Mask");
    if (layer.isContainer())
        return QStringLiteral("Layer");
    switch (layer->kind) {
    case LayerKind::shape:
        if (!layer->shape)
            return QStringLiteral("Vector");
        switch (layer->shape->type) {
        case ShapeType::rectangle: return QStringLiteral("Rectangle");
        case ShapeType::ellipse: return QStringLiteral("Ellipse");
        case ShapeType::star: return QStringLiteral("Star");
        case ShapeType::polygon: return QStringLiteral("Polygon");
        case ShapeType::path: return QStringLiteral("Path");
        }
        // Reached by a type value outside the cases above. Without a default, a compiler can warn
        // when a new type is left out.
        return QStringLiteral("Vector");
    case LayerKind::text: return QStringLiteral("Type");
    case LayerKind::raster: return QStringLiteral("Image");
    case LayerKind::video: return QStringLiteral("Video");
    case LayerKind::group: return QStringLiteral("Group");
    }
    return QString();
}

static qsizetype countLayers(const QList<Layer> &layers)
{
    // Starts with the siblings and adds what lies below them: two layers, one of them holding
    // three, give 2 + 3 = 5.
    qsizetype n = layers.size();
    for (const Layer &l : layers)
        n += countLayers(l->children);
    return n;
}

qsizetype layerCount(const QuorlDocument &doc) { return countLayers(doc.layers()); }

LayerDrop layerDrop(const QList<DisplayRow> &rows, const QUuid &source, int destination)
{
    LayerDrop drop{source, std::nullopt};
    if (destination >= 0 && destination < rows.size())
        drop.above = rows[destination].layer->id;
    return drop;
}

static bool isInside(const Layer &ancestor, const QUuid &id)
{
    // The ancestor itself does not count as inside; dropChangesTree() has dealt with a drop onto
    // itself by then.
    for (const Layer &child : ancestor->children)
        if (child->id == id || isInside(child, id))
            return true;
    return false;
}

bool dropChangesTree(const QuorlDocument &doc, const LayerDrop &drop)
{
    if (drop.above == drop.source)
        return false;
    const std::optional<IndexPath> source = doc.find(drop.source);
    if (!source)
        return false;
    // A target that can no longer be found is treated like none: the drop is judged as one to the
    // bottom.
    const std::optional<IndexPath> target = drop.above ? doc.find(*drop.above) : std::nullopt;
    if (target && isInside(doc.layerAt(*source), *drop.above))
        return false;
    // No change if the source is already first at the top level. Otherwise the paths are compared:
    // source {2, 4} and target {2, 3} share the parent {2} and 4 = 3 + 1, so the layer already
    // lies directly above its target.
    if (!target)  // to the bottom of the top level
        return !(source->size() == 1 && source->first() == 0);
    // Directly above its target already: the same parent, one place further.
    return !(source->size() == target->size() && source->sliced(0, source->size() - 1) == target->sliced(0, target->size() - 1)
             && source->last() == target->last() + 1);
}

static void collectTargets(const QList<Layer> &layers, const QUuid &id, const std::optional<QUuid> &home, QList<Layer> &out)
{
    for (const Layer &l : layers) {
        // Without a home the comparison is true for every id, so nothing is left out on its
        // account. A container that is skipped is still descended into, which keeps the ones
        // nested in it on offer.
        if (l.isContainer() && l->id != id && l->id != home)
            out.append(l);
        collectTargets(l->children, id, home, out);
    }
}

QList<Layer> moveToLayerTargets(const QuorlDocument &doc, const QUuid &id)
{
    QList<Layer> out;
    collectTargets(doc.layers(), id, doc.containerLayer(id), out);
    return out;
}

QString blendModeTitle(BlendMode mode)
{
    switch (mode) {
    case BlendMode::colorDodge: return QStringLiteral("Color Dodge");
    case BlendMode::colorBurn: return QStringLiteral("Color Burn");
    case BlendMode::softLight: return QStringLiteral("Soft Light");
    case BlendMode::hardLight: return QStringLiteral("Hard Light");
    default: break;
    }
    QString raw = rawValue(mode);
    // Indexing an empty string is not allowed, hence the check.
    if (!raw.isEmpty())
        raw[0] = raw[0].toUpper();
    return raw;
}

QString opacityPercent(double opacity)
{
    const double percent = opacity * 100;
    // Tested after multiplying, which also catches a huge value that overflows to infinity;
    // rounding such a value to an integer has no defined result. Nothing is clamped: 0.125 gives
    // "13%" and 1.5 gives "150%".
    if (!std::isfinite(percent))
        return QStringLiteral("0%");
    return QString::number(std::llround(percent)) + QLatin1Char('%');
}

}  // namespace quorl
