#include "popover.h"

#include "theme.h"

#include <QApplication>
#include <QBitmap>
#include <QEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>

#if defined(QUORL_HAVE_XCB) && QT_CONFIG(xcb)
#include <xcb/xcb.h>

#include <cstdlib>
#endif

namespace quorl {

namespace {

// Whether the desktop shows what a window leaves transparent. On X11 only a compositing manager
// does (without one the see-through parts show black), and it owns the _NET_WM_CM_S<screen>
// selection while it runs; it may start or stop at any time. Elsewhere (Wayland, or off screen)
// a window's transparency is always honoured.
bool seeThroughShown()
{
#if defined(QUORL_HAVE_XCB) && QT_CONFIG(xcb)
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return true;
    const auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t *c = x11 ? x11->connection() : nullptr;
    if (!c)
        return true;
    // The selection's name stays for the life of the connection; only its owner changes, so
    // each showing waits on one round trip rather than two.
    static const xcb_atom_t selection = [c]() -> xcb_atom_t {
        int screen = 0;
        char *host = nullptr;
        int display = 0;
        if (xcb_parse_display(nullptr, &host, &display, &screen))
            std::free(host);
        const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(screen);
        xcb_intern_atom_reply_t *atom =
            xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, quint16(name.size()), name.constData()), nullptr);
        const xcb_atom_t found = atom ? atom->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(atom);
        return found;
    }();
    if (selection == xcb_atom_t(XCB_ATOM_NONE))
        return true;
    xcb_get_selection_owner_reply_t *owner = xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection), nullptr);
    const bool composited = !owner || owner->owner != XCB_NONE;
    std::free(owner);
    return composited;
#else
    return true;
#endif
}

}  // namespace

// Not a popup window: a popup takes every key and every press of the application while it shows,
// so the window's shortcuts and its canvas's other buttons would not reach the window while a
// control of the popover is held or typed into. A tool window of the control's window keeps that
// window's shortcuts working; the popover closes itself at a press outside it and at Escape.
Popover::Popover(QWidget *content, QWidget *parent) : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint), content_(content)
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
    cut_ = !seeThroughShown();
    adjustSize();
    place(height(), false);
    show();
    // A popup had the keys as it showed; so does the popover.
    activateWindow();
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
        fitMask(size());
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
    fitMask(frame.size());
}

QPainterPath Popover::outline(QSize size) const
{
    const bool below = side_ == Side::below;
    const QRectF body = QRectF(QPointF(0, 0), QSizeF(size)).adjusted(0.5, below ? arrowHeight + 0.5 : 0.5, -0.5,
                                                                     below ? -0.5 : -arrowHeight - 0.5);
    QPainterPath shape;
    shape.addRoundedRect(body, 6, 6);
    // The arrow's base a pixel inside the body, so the union leaves no seam.
    const double base = below ? body.top() + 1 : body.bottom() - 1;
    const double tip = below ? 0.5 : size.height() - 0.5;
    QPainterPath arrow;
    arrow.moveTo(arrowX_ - arrowHeight, base);
    arrow.lineTo(arrowX_, tip);
    arrow.lineTo(arrowX_ + arrowHeight, base);
    arrow.closeSubpath();
    return shape.united(arrow);
}

void Popover::fitMask(QSize size)
{
    QRegion region;
    if (cut_) {
        // The pixels the outline and its edge touch: the same drawing without smoothing.
        QBitmap mask(size);
        mask.fill(Qt::color0);
        QPainter p(&mask);
        p.setPen(QPen(Qt::color1, 1));
        p.setBrush(Qt::color1);
        p.drawPath(outline(size));
        p.end();
        region = QRegion(mask);
    }
    setMask(region);
    // The window made for the popover keeps the mask it was made with and sets it again when it
    // is shown next, whatever the widget's mask is by then: it is told too.
    if (QWindow *window = windowHandle())
        window->setMask(region);
}

bool Popover::event(QEvent *e)
{
    // Escape is its own while it has the keys, whatever shortcut its window gives the key.
    if (e->type() == QEvent::ShortcutOverride && static_cast<QKeyEvent *>(e)->matches(QKeySequence::Cancel)) {
        e->accept();
        return true;
    }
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

bool Popover::holds(const QWidget *widget) const
{
    // Also a window opened from within it (a line edit's menu): its parent chain leads here.
    for (const QWidget *w = widget; w; w = w->parentWidget())
        if (w == this)
            return true;
    return false;
}

bool Popover::eventFilter(QObject *watched, QEvent *e)
{
    if (!isVisible() || !watched->isWidgetType())
        return false;
    const auto *widget = static_cast<QWidget *>(watched);
    if (e->type() == QEvent::MouseButtonPress || e->type() == QEvent::MouseButtonDblClick) {
        if (holds(widget)) {
            held_ = true;
            return false;
        }
        // A press of another button while one made in the popover is held (a pan with the middle
        // button during a slider's drag) is part of that drag, not a click outside: the popover
        // stays open, and the drag goes on to its release. Any other press outside closes it,
        // whichever button. The press itself goes on to what it fell on (a pan reaches the
        // canvas), as a popup's is replayed where it fell.
        if (held_)
            return false;
        QWidget *pressed = widget->window();
        close();
        // The window pressed takes the keys, as a click gives them to a window: what was being
        // typed in the popover ends there.
        if (!pressed->isActiveWindow())
            pressed->activateWindow();
    } else if (e->type() == QEvent::MouseButtonRelease) {
        if (static_cast<QMouseEvent *>(e)->buttons() == Qt::NoButton)
            held_ = false;
    } else if (e->type() == QEvent::Move && anchor_ && widget == anchor_->window()) {
        // Its window moved: it stays at its control.
        place(height(), true);
    }
    return false;
}

void Popover::keyPressEvent(QKeyEvent *e)
{
    if (e->matches(QKeySequence::Cancel)) {
        e->accept();
        close();
        return;
    }
    QWidget::keyPressEvent(e);
}

void Popover::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPainterPath shape = outline(size());
    // Cut to its outline, the window shows every pixel it keeps: none of them is left see-through,
    // as the smoothed edge would be.
    if (cut_)
        p.fillRect(rect(), Swiss::paper);
    p.fillPath(shape, Swiss::paper);
    p.setPen(QPen(Swiss::rule2, 1));
    p.drawPath(shape);
}

// It watches the application's presses only while it shows: a popover made once and kept (the
// timeline's link panel) adds nothing to every event of the application while it is closed.
void Popover::showEvent(QShowEvent *e)
{
    QWidget::showEvent(e);
    held_ = false;
    qApp->installEventFilter(this);
}

void Popover::hideEvent(QHideEvent *e)
{
    qApp->removeEventFilter(this);
    QWidget::hideEvent(e);
    Q_EMIT closed();
}

}  // namespace quorl
