#pragma once

// The list of the layers panel: the painted rows of a LayerListModel, one click per command.
// A click on a row selects it (Shift or Ctrl toggles it in the selection); the chevron opens
// and closes a group, the lock and eye toggle their flag as one undo step each, without
// touching the selection; a double click or "Rename" opens the rename field; a row dragged
// onto another lands in front of it. The selection lives in the editor, not in the view.

#include <QListView>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QUuid>

#include <optional>

class QMenu;

namespace quorl {

class EditorModel;
class LayerListModel;
class LayerRowDelegate;

class LayerListView : public QListView {
    Q_OBJECT
public:
    LayerListView(LayerListModel *rows, QWidget *parent = nullptr);

    LayerListModel *rows() const { return rows_; }
    LayerRowDelegate *delegate() const { return delegate_; }

    // The index in front of which a drop at `pos` (viewport coordinates) lands: the row under
    // it when in its upper half, the next one in its lower half, the row count below the rows.
    int dropDestination(QPoint pos) const;
    // Where the drop indicator stands during a drag (the index in front of which the row would
    // land); none otherwise.
    std::optional<int> dropIndicator() const;
    // The open rename field, if any.
    QWidget *renameField() const { return field_; }
    // Pops up the row's context menu as a right click does (it deletes itself when closed).
    QMenu *showRowMenu(const QModelIndex &index, QPoint globalPos);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void closeEditor(QWidget *editor, QAbstractItemDelegate::EndEditHint hint) override;
    // A name typed for a document another has replaced since goes nowhere.
    void commitData(QWidget *editor) override;

private:
    // Opens or closes the rename field to follow the editor's `renamingLayer`.
    void syncRename();
    void setHovered(int row);
    // A click on a toggle or the chevron; false for the rest of the row.
    bool pressPart(const QModelIndex &index, QPoint pos);
    void startRowDrag(const QModelIndex &index);

    LayerListModel *rows_;
    LayerRowDelegate *delegate_;
    QPointer<EditorModel> editor_;
    QPersistentModelIndex pressed_;
    QPoint pressAt_;
    // Where a dragged row would land: in front of the layer `above` (none: below the last row),
    // as the pointer at `at` chose it. Kept by id, so that rows an agent moves under a still
    // pointer do not carry the drop elsewhere.
    struct DropTarget {
        QPoint at;
        std::optional<QUuid> above;
    };
    std::optional<DropTarget> target_;
    QPointer<QWidget> field_;
    QPersistentModelIndex fieldIndex_;
    QUuid fieldLayer_;  // the layer the open field renames
};

}  // namespace quorl
