/*
 * Moves layers about the active artboard's tree: into a group, next to another layer, or along
 * their own siblings. Sibling lists run from back to front, so a higher index is nearer the front.
 * A move to another parent takes the layer out, converts its placement from the old parent's space
 * to the new one at the current time, and puts it back in. The checkpoint comes before the change,
 * and after the tests that end a call early.
 */
#include "editor/editor_model.h"
#include "model/tool_error.h"

#include <algorithm>

namespace quorl {

namespace {

// Whether a is a proper ancestor of b in the active artboard.
bool isAncestor(const QuorlDocument &doc, const QUuid &a, const QUuid &b)
{
    const std::optional<IndexPath> path = doc.find(b);
    if (!path)
        return false;
    // Tries each shorter prefix of b's path, nearest parent first: {2, 0, 1} tests {2, 0}, then
    // {2}. The full path is left out, so a layer is not its own ancestor.
    for (qsizetype len = path->size() - 1; len > 0; --len)
        if (doc.layerAt(path->first(len))->id == a)
            return true;
    return false;
}

}  // namespace

void EditorModel::moveLayers(const QList<QUuid> &ids, const std::optional<QUuid> &into, std::optional<qint64> index)
{
    // Tested for all the ids before anything changes, so a refusal leaves the document and the
    // undo history as they were.
    if (into)
        for (const QUuid &id : ids)
            if (id == *into || isAncestor(document_, id, *into))
                throw ToolError(QStringLiteral("Can't move a group into itself."));

    QList<Layer> moving = document_.topmost(QSet<QUuid>(ids.cbegin(), ids.cend()));
    if (moving.isEmpty())
        return;
    checkpoint();

    const double t = currentTime();
    const QTransform target = into ? document_.worldTransform(*into, t) : QTransform();
    QSet<QUuid> removed;
    QList<QUuid> order;
    for (Layer &l : moving) {
        // The old parent is read while the layer is still in the document; after the removal it
        // could not be found from the layer's id.
        l.keepPlace(document_.parentTransform(l->id, t), target);
        removed.insert(l->id);
        order.append(l->id);
    }

    bool intoGroup = false;
    mutateDocument([&](QuorlDocument &d) {
        d.remove(removed);
        // Looked up after the removal, which shifts the indexes: a group at {3} is at {2} once the
        // layer at {0} is gone.
        const std::optional<IndexPath> parent = into ? d.find(*into) : std::nullopt;
        intoGroup = parent.has_value();
        d.modifySiblings(parent.value_or(IndexPath()), [&](QList<Layer> &siblings) {
            const qint64 count = siblings.size();
            // The index counts among the siblings left after the removal: moving A of A, B, C to 1
            // gives B, A, C. Without an index the layers go to the front, and k++ keeps them in
            // their order.
            qsizetype k = qsizetype(index ? std::clamp(*index, qint64(0), count) : count);
            for (const Layer &l : moving)
                siblings.insert(k++, l);
        });
    });
    if (intoGroup) {
        QSet<QUuid> expanded = expandedLayers_;
        expanded.insert(*into);
        setExpandedLayers(expanded);
    }
    select(order, false);
}

void EditorModel::moveToContainer(const QList<QUuid> &ids, const QUuid &container)
{
    const std::optional<Layer> group = document_.layer(container);
    if (!group || !group->isContainer())
        return;
    try {
        moveLayers(ids, container, std::nullopt);
    } catch (const ToolError &) {
        // A drop onto the group itself or into it changes nothing; the group still becomes
        // the place where new layers go.
    }
    setActiveLayerID(container);
}

// Puts one layer directly in front of `above`, in whatever group that is in. Without a target it
// goes to the very back of the top level.
void EditorModel::moveLayer(const QUuid &id, const std::optional<QUuid> &above)
{
    if (above == id)
        return;
    const std::optional<Layer> layer = document_.layer(id);
    if (!layer)
        return;
    // A target inside the moved layer would leave the document with it, and the layer would then
    // land at the back of the top level. The same holds for the layer itself, tested above.
    if (above && isAncestor(document_, id, *above))
        return;
    checkpoint();

    const double t = currentTime();
    const QTransform from = document_.parentTransform(id, t);
    Layer moved = *layer;
    mutateDocument([&](QuorlDocument &d) {
        d.remove({id});
        // A target that is not found gives the identity: the top level's space.
        moved.keepPlace(from, above ? d.parentTransform(*above, t) : QTransform());
        std::optional<IndexPath> path = above ? d.find(*above) : std::nullopt;
        if (!path) {
            d.layers().prepend(moved);
            return;
        }
        // Taking off the last index leaves the parent's path: {2, 0} becomes parent {2}, and the
        // layer goes in at 1.
        const int i = path->takeLast();
        d.modifySiblings(*path, [&](QList<Layer> &siblings) { siblings.insert(i + 1, moved); });
    });
}

void EditorModel::arrange(qint64 step)
{
    QList<Layer> order = topLevelSelection();
    if (order.isEmpty())
        return;
    checkpoint();
    // Towards the front the frontmost layer moves first, so that it makes room for the others.
    if (step > 0)
        std::reverse(order.begin(), order.end());
    const QSet<QUuid> selected = selection_;
    mutateDocument([&](QuorlDocument &d) {
        for (const Layer &l : order) {
            // Found again for each layer, since the moves before it may have shifted its index.
            std::optional<IndexPath> path = d.find(l->id);
            if (!path)
                continue;
            const qsizetype i = path->takeLast();
            d.modifySiblings(*path, [&](QList<Layer> &siblings) {
                const qsizetype count = siblings.size();
                // A selected layer stops at the next selected sibling instead of passing it, so
                // the selection keeps its own order however far it moves.
                qsizetype lo = 0, hi = count - 1;
                // With B and C of A, B, C, D selected and a step of 1, C goes first and gives A,
                // B, D, C; B then stops at index 2, giving A, D, B, C.
                for (qsizetype k = i + 1; k < count; ++k)
                    if (selected.contains(siblings[k]->id)) {
                        hi = k - 1;
                        break;
                    }
                for (qsizetype k = i - 1; k >= 0; --k)
                    if (selected.contains(siblings[k]->id)) {
                        lo = k + 1;
                        break;
                    }
                // Cut to the number of siblings first, so that adding it to i can't overflow
                // however large the step is.
                const qint64 delta = std::clamp(step, -qint64(count), qint64(count));
                const qsizetype j = std::clamp(qsizetype(i + delta), lo, hi);
                if (j == i)
                    return;
                siblings.move(i, j);
            });
        }
    });
}

void EditorModel::arrangeToEdge(bool front)
{
    // A step larger than the number of siblings is enough, as arrange stops at the end of the list
    // or at the next selected sibling.
    arrange(front ? 100000 : -100000);
}

}  // namespace quorl
