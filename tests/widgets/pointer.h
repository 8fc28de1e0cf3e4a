#pragma once

// Pointer events sent straight to a widget, as the window system would deliver them.

#include <QApplication>
#include <QEnterEvent>
#include <QMouseEvent>
#include <QWidget>

namespace quorl::test {

inline void hover(QWidget *w, bool in)
{
    if (in) {
        QEnterEvent e(QPointF(2, 2), QPointF(2, 2), w->mapToGlobal(QPointF(2, 2)));
        QApplication::sendEvent(w, &e);
    } else {
        QEvent e(QEvent::Leave);
        QApplication::sendEvent(w, &e);
    }
}

// A press, move, release or double click of the left button at `at`, with `held` down.
inline void send(QWidget *w, QEvent::Type type, QPointF at, Qt::MouseButtons held = Qt::LeftButton)
{
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent e(type, at, w->mapToGlobal(at), button, held, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

// A press at `from`, one movement to each of `to`, and a release at the last point.
inline void drag(QWidget *w, QPointF from, std::initializer_list<QPointF> to)
{
    send(w, QEvent::MouseButtonPress, from);
    QPointF last = from;
    for (QPointF p : to) {
        send(w, QEvent::MouseMove, p);
        last = p;
    }
    send(w, QEvent::MouseButtonRelease, last, Qt::NoButton);
}

}  // namespace quorl::test
