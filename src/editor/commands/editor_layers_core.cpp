/*
 * Names and places new layers, and gives other commands shared ways to edit layers by ID or by
 * selection. addLayer asks activeContainer for a group to insert into and falls back to the top
 * level. The editing helpers find their targets before taking a checkpoint, so an unknown ID or an
 * empty selection adds no undo step.
 */
#include "editor/editor_model.h"

namespace quorl {

QString EditorModel::uniqueName(const QString &baseName) const
{
    QSet<QString> taken;
    for (const Layer &l : document_.allLayers())
        taken.insert(l->name);
    // Picks the lowest free number: with "Shape 1" and "Shape 3" taken, the base name "Shape"
    // gives "Shape 2".
    for (qint64 n = 1;; ++n) {
        const QString candidate = baseName + QLatin1Char(' ') + QString::number(n);
        if (!taken.contains(candidate))
            return candidate;
    }
}

Layer EditorModel::newLayer(const QString &baseName, LayerKind kind) const
{
    Layer l(kind, uniqueName(baseName));
    l->outTime = document_.duration;
    return l;
}

std::optional<QUuid> EditorModel::activeContainer() const
{
    std::optional<QUuid> candidate;
    if (primaryID_)
        candidate = document_.containerLayer(*primaryID_);
    // The active layer counts only when the primary one yields no container; a container rejected
    // below is not replaced by it.
    if (!candidate)
        candidate = activeLayerID_;
    if (!candidate)
        return std::nullopt;
    const std::optional<Layer> group = document_.layer(*candidate);
    if (!group || !group->isContainer() || (*group)->locked || !document_.isEffectivelyVisible(*candidate, currentTime()))
        return std::nullopt;
    return candidate;
}

void EditorModel::addLayer(Layer layer)
{
    checkpoint();
    const std::optional<QUuid> container = activeContainer();
    const std::optional<IndexPath> path = container ? document_.find(*container) : std::nullopt;
    bool inserted = false;
    if (path) {
        bool invertible = false;
        // Positions arrive in document coordinates but are stored relative to the group: in one
        // moved by (100, 50), the point (120, 80) becomes (20, 30). Keyed positions need the same
        // mapping, or the layer would jump once animated.
        const QTransform toGroup = document_.worldTransform(*container, currentTime()).inverted(&invertible);
        // A group squashed flat has no inside to place into; the layer goes on top instead.
        if (invertible) {
            Transform2D &t = layer->transform;
            t.position.base = toGroup.map(t.position.base);
            for (Keyframe<QPointF> &k : t.position.keyframes)
                k.value = toGroup.map(k.value);
            mutateDocument([&](QuorlDocument &d) {
                d.modifySiblings(*path, [&](QList<Layer> &children) { children.append(layer); });
            });
            QSet<QUuid> expanded = expandedLayers_;
            expanded.insert(*container);
            setExpandedLayers(expanded);
            inserted = true;
        }
    }
    if (!inserted)
        mutateDocument([&](QuorlDocument &d) { d.layers().append(layer); });
    select(layer->id, false);
}

void EditorModel::updateLayer(const QUuid &id, const std::optional<QString> &undoKey, bool takeCheckpoint,
                              const std::function<void(Layer &)> &edit)
{
    const std::optional<IndexPath> path = document_.find(id);
    if (!path)
        return;
    // Adding the ID to the key keeps edits of different layers in separate undo steps, even when
    // they share a key.
    if (takeCheckpoint)
        checkpoint(undoKey ? std::optional<QString>(*undoKey + QLatin1Char('-') + uuidText(id)) : std::nullopt);
    mutateDocument([&](QuorlDocument &d) {
        d.modifyAt(*path, edit);
    });
}

void EditorModel::renameLayer(const QUuid &id, const QString &name)
{
    // On whichever artboard holds the layer: the rename began on the active one, which another
    // may have changed since.
    const QString trimmed = trimmedName(name);
    for (qsizetype i = 0; i < document_.artboards.size(); ++i) {
        const std::optional<IndexPath> path = QuorlDocument::find(id, document_.artboards[i].layers);
        if (!path)
            continue;
        // Follows the path down from the top level: 2, 0 means the first child of the third layer.
        const Layer *current = &document_.artboards[i].layers[path->first()];
        for (qsizetype k = 1; k < path->size(); ++k)
            current = &(*current)->children[(*path)[k]];
        // Checked before the checkpoint, so an empty or unchanged name adds no undo step.
        if (trimmed.isEmpty() || trimmed == (*current)->name)
            return;
        checkpoint();
        mutateDocument([&](QuorlDocument &d) {
            QuorlDocument::modify(d.artboards[i].layers, std::span<const int>(path->constData(), size_t(path->size())),
                                  [&](Layer &l) { l->name = trimmed; });
        });
        return;
    }
}

bool EditorModel::editTopLevelSelection(const std::function<void(Layer &)> &edit, const std::optional<QString> &undoKey)
{
    const QList<Layer> targets = topLevelSelection();
    if (targets.isEmpty())
        return false;
    // One checkpoint covers all the targets, so a single undo reverts the edit on every layer.
    checkpoint(undoKey);
    mutateDocument([&](QuorlDocument &d) {
        for (const Layer &target : targets)
            d.update(target->id, edit);
    });
    return true;
}

}  // namespace quorl
