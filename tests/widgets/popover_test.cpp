#include "widgets/popover.h"
#include "widgets/swatch.h"

#include "../support/child_process.h"
#include "../support/patience.h"

#include <QAction>
#include <QApplication>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>

#if defined(QUORL_HAVE_XCB)
#include <xcb/xcb.h>

#include <cstdlib>
#endif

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

// What a person does while a popover shows, and whether it is still open after it: it closes at a
// press outside it, whichever button, and at Escape; the press goes on to what it fell on. Its
// window's shortcuts go past it, and so does another button pressed outside during a drag held in
// it (a pan on the canvas while a slider is dragged): that press is part of the drag, which goes
// on to its release, and the popover stays open through both.
TEST(PopoverTest, ClosesAtAPressOutsideWithAnyButtonAndAtEscape)
{
    struct Pressed : QWidget {
        QList<Qt::MouseButton> buttons;
        void mousePressEvent(QMouseEvent *e) override { buttons << e->button(); }
    };
    struct Case {
        const char *what;
        std::function<void(QWidget &window, QLineEdit &field)> act;
        bool open;
        int windowPresses;  // that reached the window under the popover
        int shortcuts;      // of the window, triggered
    };
    // Through the window system, as a person's presses come.
    const auto pressOutside = [](Qt::MouseButton button) {
        return [button](QWidget &window, QLineEdit &) { QTest::mouseClick(window.windowHandle(), button, {}, QPoint(20, 100)); };
    };
    // A drag in the field, its press and release sent to it as the table of gestures sends a
    // slider's, with `button` clicked outside meanwhile.
    const auto pressOutsideDuringADrag = [](Qt::MouseButton button) {
        return [button](QWidget &window, QLineEdit &field) {
            const auto send = [&field](QEvent::Type type, Qt::MouseButtons buttons) {
                const QPointF at(5, 5);
                QMouseEvent e(type, at, field.mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
                QApplication::sendEvent(&field, &e);
            };
            send(QEvent::MouseButtonPress, Qt::LeftButton);
            QTest::mouseClick(window.windowHandle(), button, {}, QPoint(20, 100));
            send(QEvent::MouseButtonRelease, Qt::NoButton);
        };
    };
    const Case cases[] = {
        {"a left press outside", pressOutside(Qt::LeftButton), false, 1, 0},
        {"a middle press outside", pressOutside(Qt::MiddleButton), false, 1, 0},
        {"a right press outside", pressOutside(Qt::RightButton), false, 1, 0},
        {"a middle press outside during a drag in it", pressOutsideDuringADrag(Qt::MiddleButton), true, 1, 0},
        {"a right press outside during a drag in it", pressOutsideDuringADrag(Qt::RightButton), true, 1, 0},
        {"a right press outside after a drag in it",
         [=](QWidget &window, QLineEdit &field) {
             pressOutsideDuringADrag(Qt::MiddleButton)(window, field);
             pressOutside(Qt::RightButton)(window, field);
         },
         false, 2, 0},
        {"a left press in it",
         [](QWidget &, QLineEdit &field) {
             QTest::mouseClick(field.window()->windowHandle(), Qt::LeftButton, {}, field.mapTo(field.window(), QPoint(5, 5)));
         },
         true, 0, 0},
        {"Escape in it", [](QWidget &, QLineEdit &field) { QTest::keyClick(&field, Qt::Key_Escape); }, false, 0, 0},
        {"its window's shortcut typed in it", [](QWidget &, QLineEdit &field) { QTest::keyClick(&field, Qt::Key_N, Qt::ControlModifier); },
         true, 0, 1},
    };
    for (const Case &c : cases) {
        Pressed window;
        window.resize(300, 200);
        int shortcuts = 0;
        auto *action = new QAction(&window);
        action->setShortcut(QKeySequence(QStringLiteral("Ctrl+N")));
        window.addAction(action);
        QObject::connect(action, &QAction::triggered, [&shortcuts] { ++shortcuts; });
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        auto *field = new QLineEdit;
        field->setFixedWidth(160);
        QPointer<Popover> popover = new Popover(field, &window);
        popover->setAttribute(Qt::WA_DeleteOnClose);
        popover->showAt(&window, QRect(10, 10, 20, 20));
        ASSERT_TRUE(QTest::qWaitForWindowActive(popover.data()));
        field->setFocus();

        c.act(window, *field);
        QApplication::processEvents();
        EXPECT_EQ(popover && popover->isVisible(), c.open) << c.what;
        EXPECT_EQ(window.buttons.size(), c.windowPresses) << c.what;
        EXPECT_EQ(shortcuts, c.shortcuts) << c.what;
        if (popover)
            popover->close();
    }
}

#if defined(QUORL_HAVE_XCB)

namespace {

// The compositing manager's selection of screen 0, held by a window of our own while this lives,
// as a compositing manager holds it while it runs.
class CompositorSelection {
public:
    CompositorSelection()
    {
        c_ = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
        const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
        window_ = xcb_generate_id(c_);
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, window_, screen->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                          XCB_COPY_FROM_PARENT, 0, nullptr);
        xcb_intern_atom_reply_t *atom = xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, 13, "_NET_WM_CM_S0"), nullptr);
        xcb_set_selection_owner(c_, window_, atom->atom, XCB_CURRENT_TIME);
        xcb_get_selection_owner_reply_t *owner = xcb_get_selection_owner_reply(c_, xcb_get_selection_owner(c_, atom->atom), nullptr);
        held_ = owner && owner->owner == window_;
        std::free(owner);
        std::free(atom);
    }
    ~CompositorSelection()
    {
        // Gone with its window, as when a compositing manager quits.
        xcb_destroy_window(c_, window_);
        xcb_flush(c_);
    }
    bool held() const { return held_; }

private:
    xcb_connection_t *c_ = nullptr;
    xcb_window_t window_ = 0;
    bool held_ = false;
};

}  // namespace

// On an X server without a compositing manager a window's transparent pixels show black: there a
// popover is cut to its shape, so that its rounded corners and the band beside its arrow show the
// window under it. Where a compositing manager runs (one may start or stop at any time) it keeps
// its transparent ground. Run on an X server of its own (Xvfb, which runs none), in a child
// process of this suite that uses it.
TEST(PopoverOnX, WithoutACompositorItIsCutToItsShape)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        if (xvfb.isEmpty())
            GTEST_SKIP() << "no Xvfb (scripts/deps.sh installs it)";
        QProcess server;
        // It says its display's number once it is ready for connections.
        server.start(xvfb, {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                            QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"),
                            QStringLiteral("640x480x24")});
        ASSERT_TRUE(QTest::qWaitFor([&] { return server.canReadLine() || server.state() == QProcess::NotRunning; },
                                    test::patience));
        const QByteArray display = server.readLine().trimmed();
        ASSERT_FALSE(display.isEmpty()) << server.readAllStandardError().toStdString();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), u':' + QString::fromLatin1(display));
        EXPECT_TRUE(test::runChild(QStringLiteral("PopoverOnX.WithoutACompositorItIsCutToItsShape"), env,
                                   {QStringLiteral("-platform"), QStringLiteral("xcb")}));
        server.terminate();
        server.waitForFinished(test::patience);
        return;
    }

    const QColor ground(40, 110, 190);
    QWidget window;
    window.setAutoFillBackground(true);
    QPalette palette = window.palette();
    palette.setColor(QPalette::Window, ground);
    window.setPalette(palette);
    window.setGeometry(0, 0, 400, 300);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    auto *content = new QWidget;
    content->setFixedSize(160, 90);
    Popover popover(content, &window);

    // The screen under the popover once it has been drawn there.
    // What the screen under the popover shows: its body drawn (white, and its arrow's tip), the
    // window under it at a rounded corner and in the band beside the arrow, and how many pixels
    // are black.
    struct Look {
        bool drawn = false, cut = false;
        int black = 0;
    };
    const auto look = [&](const QImage &photo, int arrowX) {
        Look l;
        l.drawn = photo.pixelColor(photo.width() / 2, photo.height() / 2) == QColor(Qt::white)
            && photo.pixelColor(arrowX, Popover::arrowHeight / 2) != ground;
        l.cut = photo.pixelColor(0, Popover::arrowHeight) == ground
            && photo.pixelColor(photo.width() - 1, photo.height() - 1) == ground
            && photo.pixelColor(arrowX + 2 * Popover::arrowHeight, 1) == ground;
        for (int y = 0; y < photo.height(); ++y)
            for (int x = 0; x < photo.width(); ++x) {
                const QColor c = photo.pixelColor(x, y);
                l.black += c.red() < 64 && c.green() < 64 && c.blue() < 64;
            }
        return l;
    };
    // Shows the popover and photographs the screen under it until it looks as `wanted` says (for
    // a moment the screen may still show what was there before), or patience runs out.
    const auto shown = [&](const std::function<bool(const Look &)> &wanted) {
        popover.showAt(&window, QRect(60, 20, 20, 20));
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&popover));
        const QRect frame = popover.geometry();
        const int arrowX = window.mapToGlobal(QPoint(70, 0)).x() - frame.x();
        Look l;
        // Whether it came to look so, the checks below say with what was last seen.
        (void)QTest::qWaitFor(
            [&] {
                const QImage photo = popover.screen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height()).toImage();
                l = photo.size() == frame.size() ? look(photo, arrowX) : Look();
                return l.drawn && wanted(l);
            },
            test::patience);
        popover.close();
        return l;
    };
    const auto cutWithoutBlack = [](const Look &l) { return l.cut && l.black == 0; };

    {
        SCOPED_TRACE("no compositing manager");
        const Look l = shown(cutWithoutBlack);
        EXPECT_TRUE(l.drawn);
        EXPECT_TRUE(l.cut);
        EXPECT_EQ(l.black, 0);
    }
    {
        // The X server here still shows the see-through ground black: no compositing manager
        // draws it, only its selection is held.
        SCOPED_TRACE("a compositing manager running");
        const CompositorSelection compositor;
        ASSERT_TRUE(compositor.held());
        const Look l = shown([](const Look &l) { return !l.cut; });
        EXPECT_TRUE(l.drawn);
        EXPECT_FALSE(l.cut);
    }
    {
        SCOPED_TRACE("the compositing manager gone again");
        const Look l = shown(cutWithoutBlack);
        EXPECT_TRUE(l.drawn);
        EXPECT_TRUE(l.cut);
        EXPECT_EQ(l.black, 0);
    }
}

#endif
