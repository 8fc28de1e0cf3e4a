/*
 * Gives a window its white ground and lets a header bar drag or maximise it through an event
 * filter. A left press records where pointer and window stood; movement past the threshold offers
 * the drag to the window manager, and if that is declined the filter moves the window itself until
 * the release.
 */
#include "window_chrome.h"

#include "theme.h"

#include <QMouseEvent>
#include <QWidget>
#include <QWindow>

namespace quorl {

void WindowChrome::apply(QWidget *window)
{
    QPalette pal = window->palette();
    // All three groups are set so that the ground stays white when the window loses focus or is
    // disabled.
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        pal.setColor(group, QPalette::Window, Swiss::paper);
    window->setPalette(pal);
    window->setAutoFillBackground(true);
}

// The area is also the parent, so the filter is destroyed along with it.
WindowChrome::WindowChrome(QWidget *area) : QObject(area), area_(area) { area->installEventFilter(this); }

WindowChrome *WindowChrome::makeDragArea(QWidget *area) { return new WindowChrome(area); }

bool WindowChrome::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != area_)
        return false;
    QWidget *window = area_->window();
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto *e = static_cast<QMouseEvent *>(event);
        if (e->button() != Qt::LeftButton)
            return false;
        pressed_ = true;
        byHand_ = false;
        // Global coordinates are needed because the area moves with the window, which would
        // distort local ones.
        pressGlobal_ = e->globalPosition().toPoint();
        windowAtPress_ = window->pos();
        return true;
    }
    case QEvent::MouseMove: {
        auto *e = static_cast<QMouseEvent *>(event);
        if (!pressed_)
            return false;
        const QPoint delta = e->globalPosition().toPoint() - pressGlobal_;
        if (byHand_) {
            window->move(windowAtPress_ + delta);
            return true;
        }
        // The length is |dx| + |dy|: a travel of (1, 1) still waits, (2, 1) starts the move.
        if (delta.manhattanLength() < moveThreshold)
            return true;
        // The window manager moves the window (with its snapping and edge rules) when it can;
        // the release then goes to it, not to us.
        if (QWindow *handle = window->windowHandle(); handle && handle->startSystemMove()) {
            pressed_ = false;
            return true;
        }
        // From here on each movement takes the short path above, placing the window from its
        // position at the press so that errors do not add up.
        byHand_ = true;
        window->move(windowAtPress_ + delta);
        return true;
    }
    case QEvent::MouseButtonRelease: {
        auto *e = static_cast<QMouseEvent *>(event);
        if (e->button() != Qt::LeftButton)
            return false;
        pressed_ = false;
        byHand_ = false;
        return true;
    }
    case QEvent::MouseButtonDblClick: {
        auto *e = static_cast<QMouseEvent *>(event);
        if (e->button() != Qt::LeftButton)
            return false;
        // Ends any press still recorded, so moving the pointer before the second release does not
        // drag the window just resized.
        pressed_ = false;
        if (window->isMaximized())
            window->showNormal();
        else
            window->showMaximized();
        return true;
    }
    default:
        return false;
    }
}

}  // namespace quorl
