#pragma once

// One row of the layers list, painted: indent, chevron of a group, the active container's mark,
// the name, and at the right either the kind word or the lock and eye toggles (under the
// pointer, or while the layer is hidden or locked). The geometry is a plain value so the view
// hit-tests exactly what the delegate paints.

#include <QRectF>
#include <QStyledItemDelegate>

#include <functional>

namespace quorl {

struct LayerRowGeometry {
    static constexpr double height = 22;
    static constexpr double leadingInset = 10;
    static constexpr double trailingInset = 12;
    static constexpr double indentStep = 12;
    static constexpr double chevronWidth = 12;
    static constexpr double chevronHeight = 20;
    static constexpr double markSide = 4;
    static constexpr double markGap = 5;
    static constexpr double minimumGap = 6;
    static constexpr double lockWidth = 16;
    static constexpr double eyeWidth = 18;

    QRectF chevron;  // empty unless the layer is a group
    QRectF mark;     // empty unless the row is the active container
    QRectF name;     // the name, or the rename field
    QRectF lock;     // empty unless the toggles show
    QRectF eye;
    QRectF kindWord;  // empty while the toggles show

    enum class Part { none, chevron, lock, eye, row };
    Part partAt(QPointF p) const;

    // `row` is the row's rectangle; `kindWordWidth` the width of its kind word as set.
    static LayerRowGeometry of(const QRectF &row, int depth, bool group, bool mark, bool toggles, double kindWordWidth);
};

class LayerRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit LayerRowDelegate(QObject *parent = nullptr);

    // The row under the pointer (-1: none); the view keeps it.
    void setHoveredRow(int row) { hovered_ = row; }
    int hoveredRow() const { return hovered_; }
    // The row whose rename field is open: its name is not painted under the field.
    void setEditingRow(const QPersistentModelIndex &index) { editing_ = index; }
    // Whether the row at `index` shows its toggles now.
    bool showsToggles(const QModelIndex &index) const;
    LayerRowGeometry geometry(const QRectF &row, const QModelIndex &index) const;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    // The rename field: a borderless line over the name. It is loaded with the name once, so a
    // change of the row while it is open never replaces what is being typed.
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;
    void updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option, const QModelIndex &index) const override;

Q_SIGNALS:
    void editorCreated(QWidget *editor, const QModelIndex &index);

private:
    int hovered_ = -1;
    QPersistentModelIndex editing_;
};

}  // namespace quorl
