/*
 * Drives WindowChrome with synthetic mouse events on a shown window, then looks at the window's
 * position and state. Each test builds its own Window, whose constructor applies the chrome and
 * makes a header bar with a button on it the drag area. The constructor also waits for the window
 * to be exposed, so the test bodies can read positions and pixels at once.
 */
#include "widgets/buttons.h"
#include "widgets/theme.h"
#include "widgets/window_chrome.h"

#include "pointer.h"

#include <QApplication>
#include <QMouseEvent>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace quorl;
using quorl::test::send;

namespace {

// The window owns the bar through its layout and the bar owns the button, so these raw pointers
// are not deleted here.
struct Window {
    Window()
    {
        WindowChrome::apply(&window);
        auto *column = new QVBoxLayout(&window);
        bar = new QWidget;
        bar->setFixedHeight(40);
        button = new TextButton(QStringLiteral("Place"), Swiss::ink, bar);
        button->move(100, 10);
        column->addWidget(bar);
        column->addStretch(1);
        chrome = WindowChrome::makeDragArea(bar);
        window.setGeometry(200, 150, 600, 400);
        window.show();
        // ASSERT_ macros cannot be used in a constructor, so a failed wait is reported and the
        // test goes on.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    QWidget window;
    QWidget *bar;
    TextButton *button;
    WindowChrome *chrome;
};

}  // namespace

TEST(WindowChrome, WhiteGround)
{
    Window w;
    EXPECT_TRUE(w.window.autoFillBackground());
    EXPECT_EQ(w.window.palette().color(QPalette::Window), Swiss::paper);
    // The point lies well below the 40-pixel bar, in the empty stretch, so it shows the ground
    // itself.
    EXPECT_EQ(w.window.grab().toImage().pixelColor(300, 300).rgb(), Swiss::paper.rgb());
}

TEST(WindowChrome, HeaderBarMovesTheWindow)
{
    Window w;
    const QPoint start = w.window.pos();
    // A wobble under the threshold keeps the window where it is (a click, not a move).
    send(w.bar, QEvent::MouseButtonPress, QPointF(20, 20));
    send(w.bar, QEvent::MouseMove, {21, 21});
    EXPECT_EQ(w.window.pos(), start);
    // Past it, the window follows the pointer (this platform has no system move).
    send(w.bar, QEvent::MouseMove, {60, 50});
    EXPECT_TRUE(w.chrome->isMovingByHand());
    // The offset counts from the press, not from the wobble: (60, 50) - (20, 20) = (40, 30).
    EXPECT_EQ(w.window.pos(), start + QPoint(40, 30));
    send(w.bar, QEvent::MouseButtonRelease, {60, 50}, Qt::NoButton);
    EXPECT_FALSE(w.chrome->isMovingByHand());
}

TEST(WindowChrome, ControlsOnTheBarKeepTheirClicks)
{
    Window w;
    const QPoint start = w.window.pos();
    int clicks = 0;
    QObject::connect(w.button, &QAbstractButton::clicked, [&] { ++clicks; });
    // The point is in the button's own coordinates. The button is a child of the drag area, so its
    // click must neither be swallowed nor move the window.
    QTest::mouseClick(w.button, Qt::LeftButton, {}, QPoint(3, 3));
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(w.window.pos(), start);
}

TEST(WindowChrome, DoubleClickMaximisesAndRestores)
{
    Window w;
    send(w.bar, QEvent::MouseButtonDblClick, {20, 20});
    EXPECT_TRUE(w.window.isMaximized());
    send(w.bar, QEvent::MouseButtonDblClick, {20, 20});
    EXPECT_FALSE(w.window.isMaximized());
}
