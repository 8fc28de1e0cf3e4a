#pragma once

// A person's pointer over a shown top-level window. Presses, movements and releases go to the
// window at a point in its own coordinates, as the window system delivers them: Qt hands each
// to the widget under the pointer, or to the widget that took the press, with that widget's
// coordinates at that moment. The event loop turns once after each event, as it does between
// a person's movements, so views relaid out by a change have moved before the next one.

#include <QGuiApplication>
#include <QPointF>
#include <QPointer>
#include <QTest>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <cstdlib>
#include <optional>

namespace quorl::test {

class WindowPointer {
public:
    explicit WindowPointer(QWidget *window) : window_(window) {}

    // A point of `widget` (its centre when none is given) in the window's coordinates.
    QPoint at(const QWidget *widget, std::optional<QPointF> local = std::nullopt) const
    {
        const QPointF p = local.value_or(QRectF(widget->rect()).center());
        return widget->mapTo(window_, p).toPoint();
    }

    void press(QPoint p, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        lastOnScreen_ = window_->mapToGlobal(p);
        QTest::mousePress(handle(), Qt::LeftButton, mods, p);
    }
    void moveTo(QPoint p, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        lastOnScreen_ = window_->mapToGlobal(p);
        QTest::mouseEvent(QTest::MouseMove, handle(), Qt::NoButton, mods, p);
    }
    // To the window pressed in, or, when the press closed it, to the window now under the
    // pointer.
    void release(Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        QWindow *target = window_ && window_->isVisible() ? window_->windowHandle() : nullptr;
        if (!target)
            for (QWindow *w : QGuiApplication::topLevelWindows())
                if (w->isVisible() && w->geometry().contains(lastOnScreen_))
                    target = w;
        if (target)
            QTest::mouseRelease(target, Qt::LeftButton, mods, target->mapFromGlobal(lastOnScreen_));
    }
    void click(QPoint p, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        press(p, mods);
        release(mods);
    }
    // A press at `from`, a movement every `stride` points along the way to `from` + `travel`,
    // and the release there.
    void drag(QPoint from, QPoint travel, Qt::KeyboardModifiers mods = Qt::NoModifier, int stride = 2)
    {
        press(from, mods);
        const int steps = std::max(1, (std::max(std::abs(travel.x()), std::abs(travel.y())) + stride - 1) / stride);
        for (int i = 1; i <= steps; ++i)
            moveTo(from + QPoint(travel.x() * i / steps, travel.y() * i / steps), mods);
        release(mods);
    }

private:
    QWindow *handle() const { return window_->windowHandle(); }

    QPointer<QWidget> window_;
    QPoint lastOnScreen_;
};

}  // namespace quorl::test
