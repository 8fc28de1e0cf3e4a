/*
 * Keeps the editor's layer selection: a set of ids in selection_ plus one primary id in
 * primaryID_, both written through setSelectionState. The public setters first clear the selected
 * anchors, then store the new pair; both select overloads finish with noteActiveLayer, which makes
 * the new primary's container active and expands its ancestors. Undo, redo and revertStep call
 * validateSelection after swapping the document, since the restored one may lack selected layers.
 */
#include "editor/editor_model.h"

namespace quorl {

std::optional<QUuid> EditorModel::firstMember(const QSet<QUuid> &set) const
{
    // The remaining selection has no order of its own; the frontmost selected layer (last in
    // tree order) is the one a person sees on top, and choosing it keeps the result stable.
    const QList<Layer> all = document_.allLayers();
    for (qsizetype i = all.size() - 1; i >= 0; --i)
        if (set.contains(all[i]->id))
            return all[i]->id;
    // Must come before min_element, whose result on an empty set is the end iterator and cannot be
    // dereferenced.
    if (set.isEmpty())
        return std::nullopt;
    // Ids that are not in the tree: take the smallest, still deterministic.
    return *std::min_element(set.cbegin(), set.cend());
}

void EditorModel::setSelectionState(const QSet<QUuid> &selection, const std::optional<QUuid> &primary)
{
    assign(selection_, selection, &EditorModel::selectionChanged);
    assign(primaryID_, primary, &EditorModel::primaryIDChanged);
}

void EditorModel::setSelection(const QSet<QUuid> &ids, const std::optional<QUuid> &primary)
{
    setSelectedAnchors({});
    setSelectionState(ids, primary);
}

void EditorModel::select(const std::optional<QUuid> &id, bool extend)
{
    setSelectedAnchors({});
    if (!id) {
        if (!extend)
            setSelectionState({}, std::nullopt);
        return;
    }
    // Extending onto a selected id toggles it off: with A and B selected and B primary, B again
    // leaves A alone, now primary.
    if (extend && selection_.contains(*id)) {
        QSet<QUuid> remaining = selection_;
        remaining.remove(*id);
        std::optional<QUuid> primary = primaryID_;
        if (primary == id)
            primary = firstMember(remaining);
        setSelectionState(remaining, primary);
    } else if (extend) {
        QSet<QUuid> more = selection_;
        more.insert(*id);
        setSelectionState(more, id);
    } else {
        setSelectionState({*id}, id);
    }
    noteActiveLayer();
}

void EditorModel::select(const QList<QUuid> &ids, bool extend)
{
    setSelectedAnchors({});
    QSet<QUuid> next = extend ? selection_ : QSet<QUuid>();
    for (const QUuid &id : ids)
        next.insert(id);
    // The last id listed becomes primary. Unlike the single-id overload, ids already selected stay
    // selected, and extending by an empty list keeps the old primary.
    std::optional<QUuid> primary;
    if (!ids.isEmpty())
        primary = ids.constLast();
    else if (extend)
        primary = primaryID_;
    setSelectionState(next, primary);
    noteActiveLayer();
}

void EditorModel::selectAll()
{
    QList<QUuid> ids;
    for (const Layer &l : document_.pickableLayers())
        if (l->visible && !l->locked)
            ids.append(l->id);
    select(ids, false);
}

std::optional<Layer> EditorModel::selectedLayer() const
{
    // Relies on the primary being the sole member, which setSelection leaves to its caller.
    if (selection_.size() != 1)
        return std::nullopt;
    return document_.layer(primaryID_);
}

QList<Layer> EditorModel::selectedLayers() const
{
    QList<Layer> out;
    if (selection_.isEmpty())
        return out;
    for (const Layer &l : document_.allLayers())
        if (selection_.contains(l->id))
            out.append(l);
    return out;
}


QList<Layer> EditorModel::topLevelSelection() const
{
    return document_.topmost(selection_);
}

void EditorModel::noteActiveLayer()
{
    if (!primaryID_)
        return;
    const auto path = document_.find(*primaryID_);
    if (!path)
        return;
    if (auto container = document_.containerLayer(*primaryID_))
        setActiveLayerID(container);
    // Only ancestors are expanded, not the layer itself: path 2,0,1 expands the layers at 2,0 and
    // at 2, while a top-level path expands nothing.
    QSet<QUuid> expanded = expandedLayers_;
    for (qsizetype len = path->size() - 1; len > 0; --len)
        expanded.insert(document_.layerAt(path->first(len))->id);
    setExpandedLayers(expanded);
}

void EditorModel::validateSelection()
{
    QSet<QUuid> kept;
    for (const QUuid &id : selection_)
        if (document_.find(id))
            kept.insert(id);
    std::optional<QUuid> primary = primaryID_;
    if (primary && !kept.contains(*primary))
        primary = firstMember(kept);
    setSelectedAnchors({});
    setSelectionState(kept, primary);
}

// Looks in the document, then the undo steps from the newest, then the redo steps from the next to
// be redone. An id found nowhere yields an unnamed shape, so callers always get a layer to read.
Layer EditorModel::lastKnownLayer(const QUuid &id) const
{
    if (auto l = document_.layer(id))
        return *l;
    for (qsizetype i = undoStack_.size() - 1; i >= 0; --i)
        if (auto l = undoStack_[i].layer(id))
            return *l;
    for (qsizetype i = redoStack_.size() - 1; i >= 0; --i)
        if (auto l = redoStack_[i].layer(id))
            return *l;
    Layer placeholder(LayerKind::shape, QString());
    placeholder->outTime = 1;
    return placeholder;
}

}  // namespace quorl
