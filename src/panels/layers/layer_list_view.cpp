/*
 * Shows the layer rows as a flat list and turns pointer input into calls on the editor, whose
 * changes come back as row updates from the model. A rename goes round through the editor: a
 * double click sets the renaming layer, the change signal queues `syncRename`, and that opens or
 * closes the field to match. A press either hits a toggle or is kept in `pressed_`, which a
 * release turns into a selection and a long enough move into a drag. During a drag `target_` holds
 * the gap that both the painted line and the drop read through `dropIndicator`.
 */
#include "panels/layers/layer_list_view.h"

#include "editor/editor_model.h"
#include "panels/layers/layer_list_model.h"
#include "panels/layers/layer_row_delegate.h"
#include "panels/layers/layer_row_menu.h"
#include "widgets/theme.h"
#include "widgets/typed_entry.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDrag>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>

namespace quorl {

LayerListView::LayerListView(LayerListModel *rows, QWidget *parent)
    : QListView(parent), rows_(rows), delegate_(new LayerRowDelegate(this)), editor_(rows->editor())
{
    setModel(rows_);
    setItemDelegate(delegate_);
    setObjectName(QStringLiteral("layers-list"));
    // One row's size stands for all, so layout need not measure each of a very long list.
    setUniformItemSizes(true);
    // Selection belongs to the editor and reaches the rows as a model role; a second one kept by
    // the view would compete with it.
    setSelectionMode(NoSelection);
    // No click or key opens a field by itself: `syncRename` opens it by passing `AllEditTriggers`,
    // which forces editing whatever is set here.
    setEditTriggers(NoEditTriggers);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollMode(ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Keys stay with the canvas and the menus: the panel handles none.
    setFocusPolicy(Qt::NoFocus);
    // Without tracking, moves arrive only while a button is down and the hovered row would not
    // follow the pointer.
    setMouseTracking(true);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    setDragDropMode(DragDrop);
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Base, Swiss::paper);
    p.setColor(QPalette::Window, Swiss::paper);
    setPalette(p);

    connect(delegate_, &LayerRowDelegate::editorCreated, this, [this](QWidget *field, const QModelIndex &index) {
        // The id is kept beside the persistent index because the index turns invalid once the row
        // is removed, while the typed name must still find its layer.
        field_ = field;
        TypedEntry::begin(field);
        fieldIndex_ = index;
        fieldLayer_ = index.data(LayerListModel::IdRole).value<QUuid>();
        delegate_->setEditingRow(index);
    });
    if (editor_) {
        // A rename another ended (an artboard chosen meanwhile, the playhead into another
        // artboard's span) keeps what was typed, as a step of its own, on the layer it was typed
        // for, wherever that lies then. Return has applied it already and Escape closed the field
        // first: neither changes anything here.
        connect(editor_, &EditorModel::renamingLayerChanged, this, [this] {
            auto *field = qobject_cast<QLineEdit *>(field_.data());
            if (!field || editor_->renamingLayer() || TypedEntry::dropped(field))
                return;
            // The text is copied now, since the field may be gone when the queued call runs. It
            // goes to `renameLayer` and not `commitRename`, which acts only while the layer is
            // still the one being renamed.
            QMetaObject::invokeMethod(this, [editor = editor_, id = fieldLayer_, typed = field->text()] {
                if (editor)
                    editor->renameLayer(id, typed);
            }, Qt::QueuedConnection);
        });
        // Queued: a field that commits closes itself first, and then finds nothing to close here.
        connect(editor_, &EditorModel::renamingLayerChanged, this, &LayerListView::syncRename, Qt::QueuedConnection);
    }
    // A rename asked for a layer whose row appears with the next update (a new layer).
    connect(rows_, &LayerListModel::refreshed, this, [this] {
        // An update during an open rename leaves its field alone.
        if (editor_ && editor_->renamingLayer() && !field_)
            syncRename();
    });
    // A rename whose row goes (its layer went into a closed group) cannot go on: the name typed
    // so far is kept, as a step of its own, on the layer it began on.
    connect(rows_, &QAbstractItemModel::rowsAboutToBeRemoved, this, [this](const QModelIndex &, int first, int last) {
        // This must happen before the removal: afterwards the persistent index is invalid and the
        // id could not be read from it. The commit itself is queued, so that the document is not
        // changed in the middle of the model's row removal.
        auto *field = qobject_cast<QLineEdit *>(field_.data());
        if (!field || !fieldIndex_.isValid() || fieldIndex_.row() < first || fieldIndex_.row() > last || TypedEntry::dropped(field))
            return;
        const QUuid id = fieldIndex_.data(LayerListModel::IdRole).value<QUuid>();
        QMetaObject::invokeMethod(this, [rows = QPointer<LayerListModel>(rows_), id, typed = field->text()] {
            if (rows)
                rows->commitRename(id, typed);
        }, Qt::QueuedConnection);
    });
    // The hovered row is a plain number, so after a removal it could point at a different layer;
    // the next mouse move sets it again.
    connect(rows_, &QAbstractItemModel::rowsRemoved, this, [this] { setHovered(-1); });
    connect(rows_, &QAbstractItemModel::modelReset, this, [this] { setHovered(-1); });
}

void LayerListView::syncRename()
{
    const std::optional<QUuid> id = editor_ ? editor_->renamingLayer() : std::nullopt;
    const int row = id ? rows_->rowOf(*id) : -1;
    // Handles a rename that jumps between layers: with the field on row 3 and the renaming layer
    // now on row 7, the field closes here, which clears `field_`, and a new one opens below. When
    // the rows agree, the open field and its text stay.
    if (field_ && (!fieldIndex_.isValid() || fieldIndex_.row() != row))
        closeEditor(field_, QAbstractItemDelegate::NoHint);
    if (row < 0 || field_)
        return;
    const QModelIndex index = rows_->index(row);
    scrollTo(index);
    // The delegate's `editorCreated` signal sets `field_` during this call, so the check after it
    // tells whether a field was really opened.
    edit(index, AllEditTriggers, nullptr);
    if (field_)
        field_->setFocus(Qt::OtherFocusReason);
}

void LayerListView::closeEditor(QWidget *editor, QAbstractItemDelegate::EndEditHint hint)
{
    // Copied before the members are cleared, as the comparison at the end still needs the layer.
    // Clearing comes first so that, when the rename is ended below, the handler of
    // `renamingLayerChanged` finds no field and does not apply text that Escape discarded.
    const QPersistentModelIndex index = fieldIndex_;
    if (editor == field_) {
        TypedEntry::end(field_);
        field_ = nullptr;
        fieldIndex_ = QPersistentModelIndex();
        delegate_->setEditingRow(QPersistentModelIndex());
    }
    QListView::closeEditor(editor, hint);
    // Escape leaves the rename without a commit: it is over all the same.
    if (editor_ && index.isValid() && editor_->renamingLayer() == index.data(LayerListModel::IdRole).value<QUuid>())
        editor_->setRenamingLayer(std::nullopt);
}

void LayerListView::commitData(QWidget *editor)
{
    // A dropped entry never reaches the model's `setData`, so its text is not applied as a name.
    if (!TypedEntry::dropped(editor))
        QListView::commitData(editor);
}

void LayerListView::setHovered(int row)
{
    if (delegate_->hoveredRow() == row)
        return;
    delegate_->setHoveredRow(row);
    viewport()->update();
}

// Returns true when the press was used up by a toggle, so that callers neither select, drag nor
// rename with it.
bool LayerListView::pressPart(const QModelIndex &index, QPoint pos)
{
    if (!editor_)
        return false;
    const LayerRowGeometry g = delegate_->geometry(visualRect(index), index);
    const QUuid id = index.data(LayerListModel::IdRole).value<QUuid>();
    switch (g.partAt(pos)) {
    case LayerRowGeometry::Part::chevron: {
        // `remove` answers false when the group was not open, which makes the pair a toggle on a
        // copy of the set; the editor then gets the whole set back.
        QSet<QUuid> open = editor_->expandedLayers();
        if (!open.remove(id))
            open.insert(id);
        editor_->setExpandedLayers(open);
        return true;
    }
    case LayerRowGeometry::Part::lock:
        editor_->updateLayer(id, std::nullopt, true, [](Layer &l) { l->locked = !l->locked; });
        return true;
    case LayerRowGeometry::Part::eye:
        editor_->updateLayer(id, std::nullopt, true, [](Layer &l) { l->visible = !l->visible; });
        return true;
    default: return false;
    }
}

void LayerListView::mousePressEvent(QMouseEvent *event)
{
    // Cleared first, so a press on a toggle, on empty space or with another button leaves no
    // earlier row for the release to select. Selecting waits for the release, so starting a drag
    // does not change the selection.
    pressed_ = QPersistentModelIndex();
    const QModelIndex index = indexAt(event->position().toPoint());
    if (event->button() != Qt::LeftButton || !index.isValid())
        return;
    if (pressPart(index, event->position().toPoint()))
        return;
    pressed_ = index;
    pressAt_ = event->position().toPoint();
}

void LayerListView::mouseMoveEvent(QMouseEvent *event)
{
    const QModelIndex under = indexAt(event->position().toPoint());
    setHovered(under.isValid() ? under.row() : -1);
    if (pressed_.isValid() && (event->buttons() & Qt::LeftButton)
        && (event->position().toPoint() - pressAt_).manhattanLength() >= QApplication::startDragDistance()) {
        // Forgotten before the drag starts, because `exec` runs its own event loop and a later
        // release must not also select the row.
        const QModelIndex dragged = pressed_;
        pressed_ = QPersistentModelIndex();
        startRowDrag(dragged);
    }
}

void LayerListView::mouseReleaseEvent(QMouseEvent *event)
{
    // `pressed_` is persistent: if the row was removed between press and release it is invalid
    // here, and nothing is selected.
    if (!pressed_.isValid() || event->button() != Qt::LeftButton || !editor_) {
        pressed_ = QPersistentModelIndex();
        return;
    }
    const QUuid id = pressed_.data(LayerListModel::IdRole).value<QUuid>();
    pressed_ = QPersistentModelIndex();
    // Ctrl stands where the other platform's Command key is; Alt and Meta do not extend.
    const bool extend = event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier);
    editor_->select(id, extend);
}

void LayerListView::mouseDoubleClickEvent(QMouseEvent *event)
{
    const QModelIndex index = indexAt(event->position().toPoint());
    if (event->button() != Qt::LeftButton || !index.isValid() || !editor_)
        return;
    // The second click of a toggle is a click of its own.
    if (pressPart(index, event->position().toPoint()))
        return;
    // The field is not opened here; the editor's change signal does that through `syncRename`.
    // `pressed_` stays unset, so the release after the double click does not select again.
    editor_->setRenamingLayer(index.data(LayerListModel::IdRole).value<QUuid>());
}

void LayerListView::leaveEvent(QEvent *event)
{
    setHovered(-1);
    QListView::leaveEvent(event);
}

// Returns null when there is no row or editor. The menu deletes itself on closing, so a caller
// must not hold on to the pointer.
QMenu *LayerListView::showRowMenu(const QModelIndex &index, QPoint globalPos)
{
    if (!index.isValid() || !editor_)
        return nullptr;
    QMenu *menu = buildLayerRowMenu(*editor_, index.data(LayerListModel::IdRole).value<QUuid>(), this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(globalPos);
    return menu;
}

void LayerListView::contextMenuEvent(QContextMenuEvent *event)
{
    showRowMenu(indexAt(event->pos()), event->globalPos());
    event->accept();
}

// Gives the gap as the index of the row below it, from 0 to the row count. For row 4 with top 100
// and height 28, y 113 gives 4 and y 114 gives 5.
int LayerListView::dropDestination(QPoint pos) const
{
    const QModelIndex index = indexAt(pos);
    if (!index.isValid())
        return pos.y() < 0 ? 0 : rows_->rowCount();
    const QRect r = visualRect(index);
    return pos.y() < r.top() + r.height() / 2 ? index.row() : index.row() + 1;
}

void LayerListView::startRowDrag(const QModelIndex &index)
{
    QMimeData *data = rows_->mimeData({index});
    if (!data)
        return;
    auto *drag = new QDrag(this);
    drag->setMimeData(data);
    // The row itself follows the pointer.
    const QRect r = visualRect(index);
    // Sized in device pixels: a 200 by 28 row at ratio 2 needs 400 by 56, and the ratio set next
    // lets the painting go on in logical units.
    QPixmap picture(r.size() * devicePixelRatioF());
    picture.setDevicePixelRatio(devicePixelRatioF());
    picture.fill(Swiss::paper);
    {
        // The inner scope ends the painter before the pixmap is handed to the drag.
        QPainter painter(&picture);
        QStyleOptionViewItem option;
        initViewItemOption(&option);
        option.rect = QRect(QPoint(0, 0), r.size());
        delegate_->paint(&painter, option, index);
    }
    drag->setPixmap(picture);
    // Keeps the picture under the pointer as the row was when pressed: a press at y 95 on a row
    // with top 84 holds it 11 down.
    drag->setHotSpot(pressAt_ - r.topLeft());
    drag->exec(Qt::MoveAction);
}

void LayerListView::dragEnterEvent(QDragEnterEvent *event)
{
    if (!event->mimeData()->hasFormat(LayerListModel::mimeType())) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::MoveAction);
    event->accept();
}

void LayerListView::dragMoveEvent(QDragMoveEvent *event)
{
    if (!event->mimeData()->hasFormat(LayerListModel::mimeType())) {
        event->ignore();
        return;
    }
    const QPoint pos = event->position().toPoint();
    // Near an edge the list scrolls, so a row can travel further than the panel shows.
    const int edge = 16;
    if (pos.y() < edge)
        verticalScrollBar()->setValue(verticalScrollBar()->value() - 8);
    else if (pos.y() > viewport()->height() - edge)
        verticalScrollBar()->setValue(verticalScrollBar()->value() + 8);
    // Taken after the scrolling, so it refers to the rows now under the pointer. The gap is stored
    // as the id of the layer below it, so the line stays with that layer if rows change during the
    // drag; no id means the end of the list.
    const int destination = dropDestination(pos);
    target_ = DropTarget{pos, destination < rows_->rowCount() ? std::optional<QUuid>(rows_->row(destination).layer->id) : std::nullopt};
    event->setDropAction(Qt::MoveAction);
    event->accept();
    viewport()->update();
}

void LayerListView::dragLeaveEvent(QDragLeaveEvent *)
{
    target_.reset();
    viewport()->update();
}

std::optional<int> LayerListView::dropIndicator() const
{
    if (!target_)
        return std::nullopt;
    if (!target_->above)
        return rows_->rowCount();
    const int row = rows_->rowOf(*target_->above);
    // If that layer has lost its row meanwhile, the last pointer position decides.
    return row >= 0 ? row : dropDestination(target_->at);
}

void LayerListView::dropEvent(QDropEvent *event)
{
    const QPoint pos = event->position().toPoint();
    // Where the indicator stands, when the pointer is where it chose it.
    const int destination = target_ && target_->at == pos ? *dropIndicator() : dropDestination(pos);
    // Reset only after the destination was read from it, and before the drop changes any rows.
    target_.reset();
    viewport()->update();
    if (!event->mimeData()->hasFormat(LayerListModel::mimeType())) {
        event->ignore();
        return;
    }
    rows_->dropMimeData(event->mimeData(), Qt::MoveAction, destination, 0, QModelIndex());
    event->setDropAction(Qt::MoveAction);
    event->accept();
}

void LayerListView::paintEvent(QPaintEvent *event)
{
    // The rows are painted first so that the drop line lies on top of them.
    QListView::paintEvent(event);
    QPainter painter(viewport());
    if (rows_->rowCount() == 0) {
        painter.setFont(Swiss::font(11));
        painter.setPen(Swiss::quiet);
        painter.drawText(viewport()->rect(), Qt::AlignCenter, QStringLiteral("No layers yet.\nAdd one with +, or draw something."));
        return;
    }
    const std::optional<int> indicator = dropIndicator();
    if (!indicator)
        return;
    // A line where the row would land, indented like the row it would stand in front of.
    const int n = rows_->rowCount();
    const int at = std::clamp(*indicator, 0, n);
    // The list is not empty here, so `n - 1` is a valid row when the gap is at the end.
    const QModelIndex near = rows_->index(at < n ? at : n - 1);
    const QRect r = visualRect(near);
    // `bottom()` is the last pixel inside the row, hence the 1 added to reach the boundary. The 2
    // pixel line straddles it: for y 128 it covers 127 and 128. At the end the depth is 0, as no
    // row follows to take an indent from.
    const int y = at < n ? r.top() : r.bottom() + 1;
    const int depth = at < n ? near.data(LayerListModel::DepthRole).toInt() : 0;
    const int x = int(LayerRowGeometry::leadingInset + depth * LayerRowGeometry::indentStep);
    painter.fillRect(QRect(x, y - 1, viewport()->width() - x - int(LayerRowGeometry::trailingInset), 2), Swiss::ink);
}

}  // namespace quorl
