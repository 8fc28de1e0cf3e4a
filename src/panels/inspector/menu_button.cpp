/*
 * Draws a text label with an optional chevron and, on a click, opens a menu filled by the callback
 * given at construction. The click handler goes through buildMenu, so the callback runs again for
 * each opening. sizeHint and paintEvent measure the label with the same font_, so the two must
 * change together.
 */
#include "panels/inspector/menu_button.h"

#include "widgets/icons.h"
#include "widgets/theme.h"

#include <QMenu>
#include <QPainter>

namespace quorl {

namespace {
constexpr int chevronGap = 6;
constexpr int chevronSize = 8;
}  // namespace

MenuButton::MenuButton(const QString &label, const QFont &font, const QColor &color, std::function<void(QMenu *)> fill, QWidget *parent)
    : HoverButton(parent), label_(label), font_(font), color_(color), fill_(std::move(fill))
{
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(this, &QAbstractButton::clicked, this, [this] {
        QMenu *menu = buildMenu(this);
        // The button is the menu's parent, so without this a closed menu would live on until the
        // button is destroyed.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(mapToGlobal(QPoint(0, height())));
    });
}

void MenuButton::setLabel(const QString &label)
{
    if (label == label_)
        return;
    label_ = label;
    // The hint depends on the label's width, so the layout has to ask again before the repaint is
    // right.
    updateGeometry();
    update();
}

void MenuButton::setShowsIndicator(bool shows)
{
    if (shows == showsIndicator_)
        return;
    showsIndicator_ = shows;
    updateGeometry();
    update();
}

QMenu *MenuButton::buildMenu(QWidget *parent)
{
    auto *menu = new QMenu(parent);
    if (fill_)
        fill_(menu);
    return menu;
}

QSize MenuButton::sizeHint() const
{
    const QFontMetrics fm(font_);
    const int indicator = showsIndicator_ ? chevronGap + chevronSize : 0;
    // The extra pixel matches the w + 1 wide text rectangle in paintEvent. A label 40 wide with
    // its chevron asks for 40 + 6 + 8 + 1 = 55.
    return {fm.horizontalAdvance(label_) + indicator + 1, std::max(fm.height(), 16)};
}

void MenuButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setFont(font_);
    p.setPen(color_);
    const QFontMetrics fm(font_);
    const int w = fm.horizontalAdvance(label_);
    p.drawText(QRect(0, 0, w + 1, height()), Qt::AlignLeft | Qt::AlignVCenter, label_);
    if (showsIndicator_)
        Icons::paint(p, u"chevron.down", QRectF(w + chevronGap, (height() - chevronSize) / 2.0, chevronSize, chevronSize), 7, Swiss::sub, 1.3);
}

}  // namespace quorl
