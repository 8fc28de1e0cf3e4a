#include "widgets/popover.h"
#include "widgets/swatch.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

using namespace quorl;

namespace {

// A colour editor of a fixed size, so the popover's height is known: 200 + its frame.
QWidget *fixedEditor(const ColorEditorRequest &)
{
    auto *editor = new QWidget;
    editor->setFixedSize(180, 200);
    return editor;
}

// Whether the pixel is painted (the popover's ground is transparent outside its shape).
bool drawn(const QImage &image, int x, int y) { return qAlpha(image.pixel(x, y)) > 0; }

}  // namespace

// A swatch's popover opens below the swatch wherever it fits there, and above it, its arrow
// flipped to point down at the swatch, near the screen's bottom edge; always whole on the
// screen, its arrow at the swatch's centre.
TEST(PopoverTest, OpensBelowWhereItFitsAndAboveNearTheScreensBottom)
{
    Swatch::setColorEditorFactory(fixedEditor);
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    struct Case {
        const char *where;
        QPoint window;  // the swatch's window, from the screen's corner
        bool above;  // else below
    };
    const Case cases[] = {
        {"top left", screen.topLeft() + QPoint(20, 20), false},
        {"middle", screen.topLeft() + QPoint(300, screen.height() / 2 - 200), false},
        {"bottom", QPoint(screen.left() + 300, screen.bottom() - 60), true},
        {"bottom right", screen.bottomRight() - QPoint(40, 40), true},
    };
    for (const Case &c : cases) {
        OptionalColor colour;
        QWidget window;
        auto *swatch = new Swatch(bindingTo(colour), 20, false, &window);
        swatch->move(5, 10);
        window.resize(30, 40);
        window.move(c.window);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        QTest::mouseClick(swatch, Qt::LeftButton);
        Popover *popover = swatch->popover();
        ASSERT_TRUE(popover) << c.where;
        ASSERT_TRUE(QTest::qWaitForWindowExposed(popover));
        const QRect frame = popover->geometry();
        const QRect control(swatch->mapToGlobal(QPoint(0, 0)), swatch->size());
        EXPECT_TRUE(screen.contains(frame)) << c.where;
        EXPECT_GE(frame.height(), 200 + Popover::arrowHeight) << c.where;
        if (!c.above)
            EXPECT_EQ(frame.top(), control.bottom() + 1) << c.where;
        else
            EXPECT_EQ(frame.bottom(), control.top() - 1) << c.where;

        // The arrow points at the swatch from the edge that faces it; the other edge is straight.
        const QImage image = popover->grab().toImage();
        const int arrowX = control.center().x() - frame.left();
        const int facing = c.above ? image.height() - 2 : 1;
        const int away = c.above ? 1 : image.height() - 2;
        const int beside = arrowX < image.width() / 2 ? arrowX + 2 * Popover::arrowHeight : arrowX - 2 * Popover::arrowHeight;
        EXPECT_TRUE(drawn(image, arrowX, facing)) << c.where;
        EXPECT_FALSE(drawn(image, beside, facing)) << c.where;
        EXPECT_TRUE(drawn(image, beside, away)) << c.where;
        popover->close();
    }
    Swatch::setColorEditorFactory(nullptr);
}

// An open popover grows and shrinks with its content, its arrow at the control; when it grows
// past the screen's bottom edge it moves above the control, and stays there while it fits.
TEST(PopoverTest, ChangesSideOnlyWhenItNoLongerFits)
{
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    QWidget window;
    window.resize(40, 20);
    window.move(screen.left() + 200, screen.bottom() - 20 - 260);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const QRect control(window.mapToGlobal(QPoint(0, 0)), window.size());

    auto *content = new QWidget;
    content->setFixedSize(180, 200);
    auto *popover = new Popover(content, &window);
    popover->showAt(&window);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(popover));
    const auto settled = [&](int height) {
        return QTest::qWaitFor([&] { return popover->height() == height + 2 * Popover::padding + Popover::arrowHeight; }, 60000);
    };
    ASSERT_TRUE(settled(200));
    EXPECT_EQ(popover->geometry().top(), control.bottom() + 1) << "it fits below";

    content->setFixedSize(180, 300);
    ASSERT_TRUE(settled(300));
    EXPECT_EQ(popover->geometry().bottom(), control.top() - 1) << "moved above";
    EXPECT_TRUE(screen.contains(popover->geometry()));

    content->setFixedSize(180, 200);
    ASSERT_TRUE(settled(200));
    EXPECT_EQ(popover->geometry().bottom(), control.top() - 1) << "still above, where it fits";
    popover->close();
}
