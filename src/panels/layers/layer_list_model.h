#pragma once

// The rows of the layers panel as an item model over the editor: the active artboard's layer
// tree, topmost first, expanded groups followed by their children. A change of the document,
// the selection or the open groups updates the rows one for one (insert, remove, move, change,
// keyed by layer id), coalesced to one update per event-loop turn; only a new document resets
// them. So the view's scroll position and an open rename survive every edit.
//
// A page lands as hundreds of thousands of rows, while agent calls wait on the same thread: so
// rows share the document's layer records, what a row shows beyond its layer (selected, open,
// the active container) is kept for the few rows it applies to and read as the row is shown,
// and the rows are looked up by id through an index made a slice per event-loop turn after
// rows arrive wholesale (finished at once when a lookup needs it sooner).
//
// A drop of one of its rows is a `moveLayer`; a drop that would change nothing takes no step.

#include "model/document.h"

#include <QAbstractListModel>
#include <QHash>
#include <QPointer>
#include <QSet>

#include <optional>

namespace quorl {

class EditorModel;

class LayerListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        IdRole = Qt::UserRole + 1,  // QUuid
        DepthRole,                  // int, 0 on the artboard
        KindWordRole,               // QString, what the row says at rest
        VisibleRole,
        LockedRole,
        GroupRole,            // kind group (plain or container): the row has a chevron
        ContainerRole,        // a container group
        ExpandedRole,         // its children are listed
        SelectedRole,         // in the editor's selection
        ActiveContainerRole,  // the container that receives new layers
    };

    // The MIME type of a dragged row: the layer id as upper-case text.
    static QString mimeType();

    explicit LayerListModel(EditorModel *editor, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    // The edit role ends a rename of the row's layer (commitRename).
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QHash<int, QByteArray> roleNames() const override;

    QStringList mimeTypes() const override;
    QMimeData *mimeData(const QModelIndexList &indexes) const override;
    Qt::DropActions supportedDropActions() const override { return Qt::MoveAction; }
    Qt::DropActions supportedDragActions() const override { return Qt::MoveAction; }
    bool canDropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column, const QModelIndex &parent) const override;
    // `row` is the index in front of which the layer lands (-1 or the row count: below the last).
    bool dropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column, const QModelIndex &parent) override;

    EditorModel *editor() const;
    const QList<DisplayRow> &rows() const { return rows_; }
    const DisplayRow &row(int i) const { return rows_[i]; }
    // -1 when the layer has no row.
    int rowOf(const QUuid &id) const;
    // Whether every row can be looked up without finishing the index first.
    bool indexComplete() const { return indexed_ == rows_.size(); }

    // Brings the rows up to date at once (drops a pending update).
    void refresh();
    bool refreshPending() const { return pending_; }

    // Ends a rename: only while `renamingLayer` is this layer; the name is trimmed and a blank
    // or unchanged one takes no step; the rename is over in any case.
    void commitRename(const QUuid &id, const QString &typed);

Q_SIGNALS:
    // After the rows were brought up to date.
    void refreshed();

private:
    struct Shown {
        bool selected = false;
        bool expanded = false;
        bool activeContainer = false;
        friend bool operator==(const Shown &, const Shown &) = default;
    };
    void schedule();
    // The rows as `next`, all at once: the view scrolls back to the top.
    void reset(const QList<DisplayRow> &next);
    // The layer being renamed keeps its row, so that its field stays open with what is typed:
    // the groups around it open (an agent grouped it meanwhile).
    void revealRenamed();
    // The layer being renamed lies on an artboard no longer shown (another was chosen meanwhile):
    // its rows stay until the rename ends, so that the name goes on being typed.
    bool renamingElsewhere() const;
    // What the editor marks now, by layer id: the selected layers, the open groups, the active
    // container. Every other layer's row shows none of it.
    QHash<QUuid, Shown> markedNow() const;
    Shown shownAt(int row) const;
    // The index is made anew for rows that arrived wholesale, a slice per turn.
    void restartIndex();
    void indexSlice();
    void finishIndex() const;
    // Whether a layer of `next` has a row now.
    bool sharesAny(const QList<DisplayRow> &next) const;
    // Removes, moves and inserts rows until they stand as `next` does; false when it had to
    // reset the model instead.
    bool reshape(const QList<DisplayRow> &next);
    // Through a const row: a layer read through a mutable handle would copy its record.
    const QUuid &idAt(int row) const { return rows_[row].layer->id; }

    QPointer<EditorModel> editor_;
    QList<DisplayRow> rows_;
    QHash<QUuid, Shown> marked_;
    // Row by layer id for rows_[0, indexed_).
    mutable QHash<QUuid, int> index_;
    mutable qsizetype indexed_ = 0;
    std::optional<QUuid> activeContainer_;
    bool pending_ = false;
    bool indexPending_ = false;
};

}  // namespace quorl
