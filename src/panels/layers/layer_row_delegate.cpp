/*
 * Lays out, hit-tests, paints and edits one row of the layers list. The rectangles come from one
 * static function, fed with the row's model data, and painting, the placing of the rename field
 * and the hit test read that same result, so a change of layout belongs there. Two pieces of state
 * set from outside steer it: the hovered row brings out the toggles and the hover fill, and the
 * editing index leaves the name unpainted under the open field. The field is created, then filled
 * once, then written back to the model through the edit role.
 */
#include "panels/layers/layer_row_delegate.h"

#include "panels/layers/layer_list_model.h"
#include "widgets/icons.h"
#include "widgets/theme.h"

#include <QLineEdit>
#include <QPainter>

#include <algorithm>

namespace quorl {

namespace {

using Model = LayerListModel;

// Names are painted at their 11.5 points; the rename field, a text field, shows the nearest
// whole size.
const Swiss::SizedText &nameText(bool container)
{
    // Built on the first call and kept, so painting a row does not set up the two faces again.
    static const Swiss::SizedText regular(11.5), medium(11.5, QFont::Medium);
    return container ? medium : regular;
}
QFont kindFont() { return Swiss::font(10); }

// Text and dim colours of a row: paper on the ink of a selected row.
QColor textColor(bool selected) { return selected ? Swiss::paper : Swiss::ink; }
QColor dimColor(bool selected)
{
    // On a selected row the dim tone is paper at 55% opacity, letting the ink behind it show
    // through; the quiet colour serves rows that have no ink fill.
    if (!selected)
        return Swiss::quiet;
    QColor c = Swiss::paper;
    c.setAlphaF(0.55f);
    return c;
}

}  // namespace

LayerRowGeometry::Part LayerRowGeometry::partAt(QPointF p) const
{
    // Parts that a row lacks have empty rectangles and are passed over. Whatever is left counts as
    // the row, even a point outside it, since the row's own rectangle is not kept here: callers
    // must first find the right row. Part::none is not returned.
    if (!chevron.isEmpty() && chevron.contains(p))
        return Part::chevron;
    if (!lock.isEmpty() && lock.contains(p))
        return Part::lock;
    if (!eye.isEmpty() && eye.contains(p))
        return Part::eye;
    return Part::row;
}

LayerRowGeometry LayerRowGeometry::of(const QRectF &row, int depth, bool group, bool mark, bool toggles, double kindWordWidth)
{
    LayerRowGeometry g;
    // `x` runs from left to right and each part that is present pushes it on. With the row at 0,
    // depth 2, a group and a mark: 10 + 2 * 12 = 34 for the chevron, 46 for the mark, and 46 + 4 +
    // 5 = 55 for the name. A negative depth counts as 0.
    double x = row.left() + leadingInset + std::max(0, depth) * indentStep;
    if (group) {
        g.chevron = QRectF(x, row.center().y() - chevronHeight / 2, chevronWidth, chevronHeight);
        x += chevronWidth;
    }
    if (mark) {
        g.mark = QRectF(x, row.center().y() - markSide / 2, markSide, markSide);
        x += markSide + markGap;
    }
    const double right = row.right() + 1 - trailingInset;  // QRect's right is its last pixel
    double trailing = 0;
    // Toggles and kind word share the same place, so exactly one of the two is laid out. The
    // toggles span the full row height, which makes the whole strip of 18 or 16 units clickable
    // and not just the icon.
    if (toggles) {
        g.eye = QRectF(right - eyeWidth, row.top(), eyeWidth, row.height());
        g.lock = QRectF(g.eye.left() - lockWidth, row.top(), lockWidth, row.height());
        trailing = lockWidth + eyeWidth;
    } else {
        g.kindWord = QRectF(right - kindWordWidth, row.top(), kindWordWidth, row.height());
        trailing = kindWordWidth;
    }
    // In a narrow or deeply indented row the parts can use up the width; the name then gets width
    // 0, not a negative one.
    g.name = QRectF(x, row.top(), std::max(0.0, right - trailing - minimumGap - x), row.height());
    return g;
}

LayerRowDelegate::LayerRowDelegate(QObject *parent) : QStyledItemDelegate(parent) {}

bool LayerRowDelegate::showsToggles(const QModelIndex &index) const
{
    // Hidden and locked rows keep their toggles without the pointer, so their state can be read at
    // rest. As the answer depends on the hovered row, the geometry of a row changes when the
    // pointer enters or leaves it.
    return index.row() == hovered_ || !index.data(Model::VisibleRole).toBool() || index.data(Model::LockedRole).toBool();
}

LayerRowGeometry LayerRowDelegate::geometry(const QRectF &row, const QModelIndex &index) const
{
    // The word is measured in the font that paint() draws it with; the two must stay the same or
    // the word no longer fits its rectangle. The mark needs both roles, container and active
    // container.
    const QString word = index.data(Model::KindWordRole).toString();
    return LayerRowGeometry::of(row, index.data(Model::DepthRole).toInt(), index.data(Model::GroupRole).toBool(),
                                index.data(Model::ContainerRole).toBool() && index.data(Model::ActiveContainerRole).toBool(),
                                showsToggles(index), QFontMetricsF(kindFont()).horizontalAdvance(word));
}

void LayerRowDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const QRectF row = option.rect;
    const bool selected = index.data(Model::SelectedRole).toBool();
    const bool visible = index.data(Model::VisibleRole).toBool();
    const QColor text = textColor(selected);
    const QColor dim = dimColor(selected);
    const LayerRowGeometry g = geometry(row, index);

    // The view hands the same painter to row after row, so pen and font changes must not leak out
    // of this one.
    painter->save();
    // Selection wins over hover: a selected row under the pointer keeps its ink fill, which the
    // paper-coloured text relies on.
    if (selected)
        painter->fillRect(row, Swiss::ink);
    else if (index.row() == hovered_)
        painter->fillRect(row, Swiss::mist);
    QColor line = Swiss::ink;
    if (!selected) {
        line = Swiss::rule;
        line.setAlphaF(0.7f);
    }
    painter->fillRect(QRectF(row.left(), row.bottom(), row.width(), 1), line);

    if (!g.chevron.isEmpty())
        Icons::paint(*painter, index.data(Model::ExpandedRole).toBool() ? u"chevron.down" : u"chevron.right", g.chevron, 7, text, 1.4);
    if (!g.mark.isEmpty())
        painter->fillRect(g.mark, text);

    // The rename field stands over the name while it is open.
    if (index != editing_) {
        const Swiss::SizedText &face = nameText(index.data(Model::ContainerRole).toBool());
        painter->setPen(visible ? text : dim);
        // Shortened to the width left by the trailing parts, so a name can lose letters when the
        // toggles replace a shorter kind word.
        const QString name = face.elided(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, g.name.width());
        face.draw(*painter, g.name, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, name);
    }

    // The geometry sets lock and eye together, so testing the lock answers for both, and the other
    // branch has a kind word.
    if (!g.lock.isEmpty()) {
        const bool locked = index.data(Model::LockedRole).toBool();
        Icons::paint(*painter, locked ? u"lock.fill" : u"lock.open", g.lock, 9, locked ? text : dim);
        Icons::paint(*painter, visible ? u"eye" : u"eye.slash", g.eye, 9, visible ? text : dim);
    } else {
        painter->setFont(kindFont());
        painter->setPen(dim);
        painter->drawText(g.kindWord, Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine, index.data(Model::KindWordRole).toString());
    }
    painter->restore();
}

QSize LayerRowDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const
{
    // The height is the same for all rows, whatever they hold; the width is the one offered.
    return {option.rect.width(), int(LayerRowGeometry::height)};
}

QWidget *LayerRowDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &, const QModelIndex &index) const
{
    auto *field = new QLineEdit(parent);
    field->setObjectName(QStringLiteral("layer-rename"));
    field->setFrame(false);
    field->setFont(Swiss::font(11.5));
    field->setPlaceholderText(QString());
    // The selection is read once, here: an open field keeps these colours if the row is selected
    // or deselected later. Marked text gets the two colours swapped.
    const bool selected = index.data(Model::SelectedRole).toBool();
    QPalette p = field->palette();
    p.setColor(QPalette::Base, selected ? Swiss::ink : Swiss::paper);
    p.setColor(QPalette::Text, textColor(selected));
    p.setColor(QPalette::Highlight, selected ? Swiss::paper : Swiss::ink);
    p.setColor(QPalette::HighlightedText, selected ? Swiss::ink : Swiss::paper);
    field->setPalette(p);
    field->setTextMargins(0, 0, 0, 0);
    field->setContentsMargins(0, 0, 0, 0);
    // Emitted before the field is returned and before setEditorData() fills it, so a directly
    // connected receiver sees it without text. The cast is needed because createEditor() is const
    // and the signal is not.
    Q_EMIT const_cast<LayerRowDelegate *>(this)->editorCreated(field, index);
    return field;
}

void LayerRowDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    auto *field = qobject_cast<QLineEdit *>(editor);
    // Qt calls this again when the row's data changes. The mark sits on the field itself, so a
    // newly created field starts unloaded and takes the current name.
    if (!field || field->property("loaded").toBool())
        return;
    field->setText(index.data(Qt::EditRole).toString());
    field->selectAll();
    field->setProperty("loaded", true);
}

void LayerRowDelegate::setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const
{
    if (auto *field = qobject_cast<QLineEdit *>(editor))
        model->setData(index, field->text(), Qt::EditRole);
}

void LayerRowDelegate::updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const LayerRowGeometry g = geometry(option.rect, index);
    // The field reaches to the toggles: a name being typed needs the room.
    QRectF box = g.name;
    // Moving the right edge keeps the left one. If the name ends at 200, the trailing part starts
    // at 206 and the field ends at 204; with the adjustment below it also starts 2 further left
    // and is 18 high in a row of 22.
    box.setRight((g.lock.isEmpty() ? g.kindWord.left() : g.lock.left()) - 2);
    editor->setGeometry(box.adjusted(-2, 2, 0, -2).toAlignedRect());
}

}  // namespace quorl
