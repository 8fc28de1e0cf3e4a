#include "panels/layers/layer_list_model.h"
#include "widgets/schedule_once.h"

#include "editor/editor_model.h"
#include "panels/layers/layer_rows.h"

#include <QMimeData>

#include <algorithm>
#include <utility>

namespace quorl {

namespace {

// Positions (into `seq`) of one longest strictly increasing subsequence: the rows that keep
// their order, so that only the others need a move.
QList<int> longestIncreasing(const QList<int> &seq)
{
    QList<int> tails;  // index into seq of the smallest tail of each length
    QList<int> previous(seq.size(), -1);
    for (int i = 0; i < seq.size(); ++i) {
        const auto at = std::lower_bound(tails.begin(), tails.end(), seq[i], [&](int k, int v) { return seq[k] < v; });
        const qsizetype length = at - tails.begin();
        if (length > 0)
            previous[i] = tails[length - 1];
        if (at == tails.end())
            tails.append(i);
        else
            *at = i;
    }
    QList<int> out(tails.size());
    for (int k = tails.isEmpty() ? -1 : tails.last(), n = int(tails.size()) - 1; k >= 0; k = previous[k], --n)
        out[n] = k;
    return out;
}

}  // namespace

QString LayerListModel::mimeType() { return QStringLiteral("application/x-quorl-layer-row"); }

LayerListModel::LayerListModel(EditorModel *editor, QObject *parent) : QAbstractListModel(parent), editor_(editor)
{
    if (!editor)
        return;
    for (auto signal : {&EditorModel::documentChanged, &EditorModel::selectionChanged, &EditorModel::expandedLayersChanged,
                        &EditorModel::primaryIDChanged, &EditorModel::activeLayerIDChanged, &EditorModel::modeChanged,
                        &EditorModel::renamingLayerChanged})
        connect(editor, signal, this, &LayerListModel::schedule);
    // While playing only the active container's mark can follow the playhead; look at it alone.
    connect(editor, &EditorModel::playheadChanged, this, [this] {
        if (!pending_ && editor_ && editor_->activeContainer() != activeContainer_)
            schedule();
    });
    activeContainer_ = editor->activeContainer();
    reset(editor->document().displayRows(editor->expandedLayers()));
}

void LayerListModel::schedule()
{
    scheduleOnce(this, pending_, [this] { refresh(); });
}

QHash<QUuid, LayerListModel::Shown> LayerListModel::markedNow() const
{
    QHash<QUuid, Shown> out;
    if (!editor_)
        return out;
    for (const QUuid &id : editor_->selection())
        out[id].selected = true;
    for (const QUuid &id : editor_->expandedLayers())
        out[id].expanded = true;
    if (activeContainer_)
        out[*activeContainer_].activeContainer = true;
    return out;
}

LayerListModel::Shown LayerListModel::shownAt(int row) const
{
    const DisplayRow &r = rows_[row];
    Shown shown = marked_.value(r.layer->id);
    shown.expanded = shown.expanded && r.layer->kind == LayerKind::group;
    return shown;
}

int LayerListModel::rowOf(const QUuid &id) const
{
    finishIndex();
    return index_.value(id, -1);
}

void LayerListModel::restartIndex()
{
    index_.clear();
    indexed_ = 0;
    if (!rows_.isEmpty())
        scheduleOnce(this, indexPending_, [this] { indexSlice(); });
}

void LayerListModel::indexSlice()
{
    indexPending_ = false;
    // A few milliseconds a turn: the events queued meanwhile (an agent's call, a click) run
    // between the slices.
    constexpr qsizetype slice = 32768;
    if (indexed_ == 0)
        index_.reserve(rows_.size());
    for (const qsizetype end = std::min(indexed_ + slice, rows_.size()); indexed_ < end; ++indexed_)
        index_.insert(idAt(int(indexed_)), int(indexed_));
    if (!indexComplete())
        scheduleOnce(this, indexPending_, [this] { indexSlice(); });
}

void LayerListModel::finishIndex() const
{
    if (indexComplete())
        return;
    if (indexed_ == 0)
        index_.reserve(rows_.size());
    for (; indexed_ < rows_.size(); ++indexed_)
        index_.insert(idAt(int(indexed_)), int(indexed_));
}

bool LayerListModel::sharesAny(const QList<DisplayRow> &next) const
{
    // Looked up on the shorter side: a large page landing on a few rows hashes only those.
    if (indexComplete() || next.size() >= rows_.size()) {
        finishIndex();
        return std::any_of(next.cbegin(), next.cend(), [&](const DisplayRow &r) { return index_.contains(r.layer->id); });
    }
    QSet<QUuid> ids;
    ids.reserve(next.size());
    for (const DisplayRow &r : next)
        ids.insert(r.layer->id);
    return std::any_of(rows_.cbegin(), rows_.cend(), [&](const DisplayRow &r) { return ids.contains(r.layer->id); });
}

void LayerListModel::reset(const QList<DisplayRow> &next)
{
    beginResetModel();
    pending_ = false;
    rows_ = next;
    marked_ = markedNow();
    restartIndex();
    endResetModel();
}

bool LayerListModel::reshape(const QList<DisplayRow> &next)
{
    // Rows into an empty list arrive whole, without a look at their ids.
    if (rows_.isEmpty()) {
        if (next.isEmpty())
            return true;
        beginInsertRows(QModelIndex(), 0, int(next.size()) - 1);
        rows_ = next;
        restartIndex();
        endInsertRows();
        return true;
    }
    // Every row goes (an empty document replaced a large one) without a look at their ids.
    if (next.isEmpty()) {
        beginRemoveRows(QModelIndex(), 0, int(rows_.size()) - 1);
        rows_.clear();
        restartIndex();
        endRemoveRows();
        return true;
    }
    // A new document or another artboard has nothing in common with the rows shown.
    if (!sharesAny(next)) {
        reset(next);
        Q_EMIT refreshed();
        return false;
    }
    finishIndex();
    QHash<QUuid, int> nextIndex;
    nextIndex.reserve(next.size());
    for (int i = 0; i < next.size(); ++i)
        nextIndex.insert(next[i].layer->id, i);
    // A tree that names one id twice cannot be followed row by row.
    if (nextIndex.size() != next.size()) {
        reset(next);
        Q_EMIT refreshed();
        return false;
    }

    // 1. Rows whose layer is gone, in runs from the bottom up.
    for (int i = int(rows_.size()) - 1; i >= 0;) {
        if (nextIndex.contains(idAt(i))) {
            --i;
            continue;
        }
        const int last = i;
        while (i >= 0 && !nextIndex.contains(idAt(i)))
            --i;
        beginRemoveRows(QModelIndex(), i + 1, last);
        rows_.remove(i + 1, last - i);
        endRemoveRows();
    }

    // 2. Moves: the rows on a longest run of kept order stay; each other row goes right after
    // the row that precedes it in the new order, taken in that order.
    QList<int> order(rows_.size());
    for (int k = 0; k < rows_.size(); ++k)
        order[k] = nextIndex.value(idAt(k));
    // Most updates move nothing: the kept rows are in order already.
    if (!std::is_sorted(order.cbegin(), order.cend())) {
        QSet<int> stable;
        for (int k : longestIncreasing(order))
            stable.insert(order[k]);
        QList<int> kept = order;  // new positions of the remaining rows, in new order
        std::sort(kept.begin(), kept.end());
        for (qsizetype k = 0; k < kept.size(); ++k) {
            if (stable.contains(kept[k]))
                continue;
            const QUuid &id = next[kept[k]].layer->id;
            int from = -1;
            for (int j = 0; j < rows_.size() && from < 0; ++j)
                if (idAt(j) == id)
                    from = j;
            int destination = 0;
            if (k > 0) {
                const QUuid &before = next[kept[k - 1]].layer->id;
                for (int j = 0; j < rows_.size(); ++j)
                    if (idAt(j) == before)
                        destination = j + 1;
            }
            if (destination == from || destination == from + 1)
                continue;
            beginMoveRows(QModelIndex(), from, from, QModelIndex(), destination);
            rows_.move(from, from < destination ? destination - 1 : destination);
            endMoveRows();
        }
    }

    // 3. New rows, in runs; the rows before them are in their new order already.
    for (int i = 0; i < next.size();) {
        if (i < rows_.size() && idAt(i) == next[i].layer->id) {
            ++i;
            continue;
        }
        int end = i;
        while (end < next.size() && !index_.contains(next[end].layer->id))
            ++end;
        Q_ASSERT(end > i);
        if (end == i) {  // cannot happen: the order was made to match
            reset(next);
            Q_EMIT refreshed();
            return false;
        }
        beginInsertRows(QModelIndex(), i, end - 1);
        // In one piece: a row at a time would shift every row below it once per row.
        QList<DisplayRow> joined;
        joined.reserve(rows_.size() + end - i);
        joined.append(rows_.first(i));
        joined.append(next.sliced(i, end - i));
        joined.append(rows_.sliced(i));
        rows_ = std::move(joined);
        endInsertRows();
        i = end;
    }

    index_ = std::move(nextIndex);
    indexed_ = rows_.size();
    return true;
}

void LayerListModel::revealRenamed()
{
    if (const std::optional<QUuid> id = editor_->renamingLayer())
        editor_->openGroupsAround(*id);
}

bool LayerListModel::renamingElsewhere() const
{
    const std::optional<QUuid> id = editor_->renamingLayer();
    if (!id || rowOf(*id) < 0 || editor_->document().find(*id))
        return false;
    return std::any_of(editor_->document().artboards.cbegin(), editor_->document().artboards.cend(),
                       [&](const Artboard &a) { return QuorlDocument::find(*id, a.layers).has_value(); });
}

void LayerListModel::refresh()
{
    pending_ = false;
    if (!editor_ || renamingElsewhere())
        return;
    revealRenamed();
    const QList<DisplayRow> next = editor_->document().displayRows(editor_->expandedLayers());
    activeContainer_ = editor_->activeContainer();
    // Rows inserted below show the marks of now at once; rows kept are told of theirs after.
    const QHash<QUuid, Shown> before = std::exchange(marked_, markedNow());

    // Most updates keep every row where it was (an edit, a selection): compare them in place,
    // by record first, which needs no look into the layer.
    bool sameRows = next.size() == rows_.size();
    for (int i = 0; sameRows && i < next.size(); ++i)
        sameRows = std::as_const(rows_)[i].layer.sharesDataWith(next[i].layer) || idAt(i) == next[i].layer->id;
    if (!sameRows && !reshape(next))
        return;  // reset

    // 4. Changed rows, in runs: a layer record that was written to, a row at another depth,
    // and the rows whose marks changed.
    QList<int> changed;
    for (int i = 0; i < next.size(); ++i) {
        const DisplayRow &was = std::as_const(rows_)[i];
        if (!was.layer.sharesDataWith(next[i].layer) || was.depth != next[i].depth)
            changed.append(i);
    }
    const auto markChanged = [&](const QUuid &id) {
        if (before.value(id) == marked_.value(id))
            return;
        if (const int row = rowOf(id); row >= 0)
            changed.append(row);
    };
    for (auto it = before.cbegin(); it != before.cend(); ++it)
        markChanged(it.key());
    for (auto it = marked_.cbegin(); it != marked_.cend(); ++it)
        if (!before.contains(it.key()))
            markChanged(it.key());
    // The rows stand in the same order as `next`: only their records may be older.
    rows_ = next;
    std::sort(changed.begin(), changed.end());
    changed.erase(std::unique(changed.begin(), changed.end()), changed.end());
    for (qsizetype k = 0; k < changed.size();) {
        qsizetype end = k + 1;
        while (end < changed.size() && changed[end] == changed[end - 1] + 1)
            ++end;
        Q_EMIT dataChanged(index(changed[k]), index(changed[end - 1]));
        k = end;
    }
    Q_EMIT refreshed();
}

EditorModel *LayerListModel::editor() const { return editor_.data(); }

int LayerListModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(rows_.size()); }

QVariant LayerListModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const DisplayRow &r = rows_[index.row()];
    const Shown s = shownAt(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole: return r.layer->name;
    case Qt::ToolTipRole: return r.layer->name;
    case IdRole: return QVariant::fromValue(r.layer->id);
    case DepthRole: return r.depth;
    case KindWordRole: return layerKindWord(r.layer);
    case VisibleRole: return r.layer->visible;
    case LockedRole: return r.layer->locked;
    case GroupRole: return r.layer->kind == LayerKind::group;
    case ContainerRole: return r.layer.isContainer();
    case ExpandedRole: return s.expanded;
    case SelectedRole: return s.selected;
    case ActiveContainerRole: return s.activeContainer;
    default: return {};
    }
}

bool LayerListModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (role != Qt::EditRole || !checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return false;
    commitRename(idAt(index.row()), value.toString());
    return true;
}

void LayerListModel::commitRename(const QUuid &id, const QString &typed)
{
    if (!editor_ || editor_->renamingLayer() != id)
        return;
    editor_->renameLayer(id, typed);
    editor_->setRenamingLayer(std::nullopt);
}

Qt::ItemFlags LayerListModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::ItemIsDropEnabled;
    return Qt::ItemIsEnabled | Qt::ItemIsEditable | Qt::ItemIsDragEnabled | Qt::ItemNeverHasChildren;
}

QHash<int, QByteArray> LayerListModel::roleNames() const
{
    QHash<int, QByteArray> names = QAbstractListModel::roleNames();
    const std::pair<int, const char *> ours[] = {
        {IdRole, "layerId"}, {DepthRole, "depth"}, {KindWordRole, "kindWord"}, {VisibleRole, "visible"},
        {LockedRole, "locked"}, {GroupRole, "group"}, {ContainerRole, "container"}, {ExpandedRole, "expanded"},
        {SelectedRole, "selected"}, {ActiveContainerRole, "activeContainer"}};
    for (const auto &[role, name] : ours)
        names.insert(role, name);
    return names;
}

QStringList LayerListModel::mimeTypes() const { return {mimeType()}; }

QMimeData *LayerListModel::mimeData(const QModelIndexList &indexes) const
{
    // A drag moves one row: the first one named.
    for (const QModelIndex &i : indexes) {
        if (!checkIndex(i, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
            continue;
        auto *data = new QMimeData;
        data->setData(mimeType(), uuidText(idAt(i.row())).toLatin1());
        return data;
    }
    return nullptr;
}

bool LayerListModel::canDropMimeData(const QMimeData *data, Qt::DropAction action, int, int, const QModelIndex &parent) const
{
    return data && action == Qt::MoveAction && !parent.isValid() && data->hasFormat(mimeType());
}

bool LayerListModel::dropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column, const QModelIndex &parent)
{
    if (!editor_ || !canDropMimeData(data, action, row, column, parent))
        return false;
    const std::optional<QUuid> id = parseUuid(QString::fromLatin1(data->data(mimeType())));
    if (!id)
        return false;
    const int destination = row < 0 || row > rows_.size() ? int(rows_.size()) : row;
    const LayerDrop drop = layerDrop(rows_, *id, destination);
    if (!dropChangesTree(editor_->document(), drop))
        return false;
    editor_->moveLayer(drop.source, drop.above);
    return true;
}

}  // namespace quorl
