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

void Popover::showBelow(QWidget *anchor) { showBelow(anchor, anchor->rect()); }

void Popover::showBelow(QWidget *anchor, const QRect &area)
{
    adjustSize();
    const QPoint bottom = anchor->mapToGlobal(QPoint(area.left() + area.width() / 2, area.bottom() + 1));
    QRect frame(QPoint(bottom.x() - width() / 2, bottom.y()), size());
    if (const QScreen *screen = anchor->screen()) {
        const QRect avail = screen->availableGeometry();
        frame.moveLeft(std::clamp(frame.left(), avail.left(), std::max(avail.left(), avail.right() - frame.width() + 1)));
    }
    arrowX_ = std::clamp(bottom.x() - frame.left(), 14, std::max(14, frame.width() - 14));
    setGeometry(frame);
    show();
}

bool Popover::event(QEvent *e)
{
    const bool handled = QWidget::event(e);
    // The layout has taken the content's new size hint by now; a window keeps its size unless
    // told, so the popover takes the height its content needs at its width.
    if (e->type() == QEvent::LayoutRequest && isVisible()) {
        QLayout *box = layout();
        const int h = box->hasHeightForWidth() ? box->totalHeightForWidth(width()) : box->totalSizeHint().height();
        if (h > 0 && h != height())
            resize(width(), std::max(h, box->totalMinimumSize().height()));
    }
    return handled;
}

void Popover::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF body = QRectF(rect()).adjusted(0.5, arrowHeight + 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(body, 6, 6);
    QPainterPath arrow;
    arrow.moveTo(arrowX_ - arrowHeight, body.top() + 1);
    arrow.lineTo(arrowX_, 0.5);
    arrow.lineTo(arrowX_ + arrowHeight, body.top() + 1);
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
