#include "popover.h"

#include "theme.h"

#include <QEvent>
#include <QLayout>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

namespace quorl {

Popover::Popover(QWidget *content, QWidget *parent) : QWidget(parent, Qt::Popup | Qt::FramelessWindowHint), content_(content)
{
    setAttribute(Qt::WA_TranslucentBackground);
    auto *box = new QVBoxLayout(this);
    box->setContentsMargins(padding, padding + arrowHeight, padding, padding);
    box->addWidget(content);
}

void Popover::showAt(QWidget *anchor) { showAt(anchor, anchor->rect()); }

void Popover::showAt(QWidget *anchor, const QRect &area)
{
    anchor_ = anchor;
    area_ = area;
    adjustSize();
    place(height(), false);
    show();
}

void Popover::setSide(Side side)
{
    if (side == side_)
        return;
    side_ = side;
    // The arrow's room moves to the edge that faces the control; the height stays the same.
    const bool below = side == Side::below;
    layout()->setContentsMargins(padding, padding + (below ? arrowHeight : 0), padding, padding + (below ? 0 : arrowHeight));
    update();
}

void Popover::place(int height, bool keepSide)
{
    if (!anchor_) {
        resize(width(), height);
        return;
    }
    const QRect control(anchor_->mapToGlobal(area_.topLeft()), area_.size());
    const int centreX = control.left() + control.width() / 2;
    QRect frame(centreX - width() / 2, control.bottom() + 1, width(), height);
    Side side = Side::below;
    if (const QScreen *screen = anchor_->screen()) {
        const QRect avail = screen->availableGeometry();
        const int roomBelow = avail.bottom() - control.bottom();
        const int roomAbove = control.top() - avail.top();
        const bool fitsBelow = height <= roomBelow;
        const bool fitsAbove = height <= roomAbove;
        if (keepSide && (side_ == Side::below ? fitsBelow : fitsAbove))
            side = side_;
        else if (fitsBelow)
            side = Side::below;
        else if (fitsAbove)
            side = Side::above;
        else
            side = roomBelow >= roomAbove ? Side::below : Side::above;
        if (side == Side::above)
            frame.moveBottom(control.top() - 1);
        // Taller than the room on either side: as much of it on screen as the screen holds.
        frame.moveTop(std::clamp(frame.top(), avail.top(), std::max(avail.top(), avail.bottom() - height + 1)));
        frame.moveLeft(std::clamp(frame.left(), avail.left(), std::max(avail.left(), avail.right() - frame.width() + 1)));
    }
    setSide(side);
    arrowX_ = std::clamp(centreX - frame.left(), 14, std::max(14, frame.width() - 14));
    setGeometry(frame);
}

bool Popover::event(QEvent *e)
{
    const bool handled = QWidget::event(e);
    // The layout has taken the content's new size hint by now; a window keeps its size unless
    // told, so the popover takes the height its content needs at its width. The layout may have
    // resized it already (to a new minimum), so it is placed again whatever its height.
    if (e->type() == QEvent::LayoutRequest && isVisible()) {
        QLayout *box = layout();
        const int h = box->hasHeightForWidth() ? box->totalHeightForWidth(width()) : box->totalSizeHint().height();
        if (h > 0)
            place(std::max(h, box->totalMinimumSize().height()), true);
    }
    return handled;
}

void Popover::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool below = side_ == Side::below;
    const QRectF body = QRectF(rect()).adjusted(0.5, below ? arrowHeight + 0.5 : 0.5, -0.5, below ? -0.5 : -arrowHeight - 0.5);
    QPainterPath shape;
    shape.addRoundedRect(body, 6, 6);
    // The arrow's base a pixel inside the body, so the union leaves no seam.
    const double base = below ? body.top() + 1 : body.bottom() - 1;
    const double tip = below ? 0.5 : height() - 0.5;
    QPainterPath arrow;
    arrow.moveTo(arrowX_ - arrowHeight, base);
    arrow.lineTo(arrowX_, tip);
    arrow.lineTo(arrowX_ + arrowHeight, base);
    arrow.closeSubpath();
    shape = shape.united(arrow);
    p.fillPath(shape, Swiss::paper);
    p.setPen(QPen(Swiss::rule2, 1));
    p.drawPath(shape);
}

void Popover::hideEvent(QHideEvent *e)
{
    QWidget::hideEvent(e);
    Q_EMIT closed();
}

}  // namespace quorl
