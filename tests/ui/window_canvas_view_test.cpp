// What the window shows of the canvas as its view changes: after a switch of workspace (the
// timeline coming and going under it), a resize of the window, a zoom and a scroll, in any order,
// the window shows what a full render of the canvas shows, and nothing of what lay there before.

#include "app/header_bar.h"
#include "canvas/canvas_view.h"

#include "ui_test_support.h"
#include "../canvas/canvas_window_fixture.h"

#include <QScreen>
#include <QWheelEvent>

#include <functional>

using namespace quorl;
using namespace quorl::test;

namespace {

class WindowCanvasView : public WindowFixture {
public:
    // A new poster with a red square at its top left corner and a blue one at its bottom right,
    // nothing selected, in the window at its usual size.
    void SetUp() override
    {
        WindowFixture::SetUp();
        window->resize(EditorWindow::defaultSize);
        model().newDocument(formatPresets().first());
        const QSizeF size(model().document().width, model().document().height);
        model().addLayer(coloured(rectangle(QStringLiteral("Red"), {30, 30}), RGBA(1, 0, 0, 1)));
        model().addLayer(coloured(rectangle(QStringLiteral("Blue"), {size.width() - 30, size.height() - 30}), RGBA(0, 0, 1, 1)));
        model().select(std::nullopt, false);
        QApplication::processEvents();
    }
    static Layer rectangle(const QString &name, QPointF center)
    {
        Layer l = shape(name, center);
        l->shape->setSize(QSizeF(60, 60));
        return l;
    }
    CanvasView *canvas() const { return window->findChild<CanvasView *>(); }
    void clickWorkspace(int index)
    {
        auto *header = window->findChild<HeaderBar *>();
        ASSERT_NE(header, nullptr);
        WorkspaceButton *button = header->workspaceButton(index);
        QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
    }
    void wheel(QPoint notches, Qt::KeyboardModifiers mods)
    {
        CanvasView *view = canvas();
        const QPointF at(view->width() / 2.0, view->height() / 2.0);
        QWheelEvent event(at, view->mapToGlobal(at), QPoint(), notches * 120, Qt::NoButton, mods, Qt::NoScrollPhase, false);
        QApplication::sendEvent(view, &event);
    }

    // How far the canvas as the window shows it (its backing store, as the paints left it) lies
    // from a full render, once the paints that are due came; the largest difference of a channel.
    Difference fromFullRender()
    {
        CanvasView *view = canvas();
        const QPoint corner = view->mapTo(window, QPoint(0, 0));
        const auto difference = [&] {
            const QImage shown =
                window->screen()->grabWindow(window->winId(), corner.x(), corner.y(), view->width(), view->height()).toImage();
            if (shown.size() != view->size())
                return Difference{256, {}};
            return compare(shown, wholeRender(*view, model(), corner));
        };
        Difference d = difference();
        const QDeadlineTimer deadline(patience);
        while (d.most > 1 && !deadline.hasExpired()) {
            QTest::qWait(50);
            d = difference();
        }
        return d;
    }
};

// Each change in turn, the window held to a full render after every one: the canvas grows into
// the place the timeline showed, and into the window's new room, at any zoom and scroll.
TEST_F(WindowCanvasView, ShowsAFullRenderAfterEveryChangeOfView)
{
    const struct {
        const char *what;
        std::function<void()> change;
    } steps[] = {
        {"the header's Motion switch", [&] { clickWorkspace(1); }},
        {"the header's Design switch", [&] { clickWorkspace(0); }},
        {"fitted", [&] { canvas()->controller()->fit(); }},
        {"the window made smaller", [&] { window->resize(1100, 700); }},
        {"the window back to its size", [&] { window->resize(EditorWindow::defaultSize); }},
        {"zoomed in", [&] { canvas()->controller()->setZoom(model().zoom() * 1.5); }},
        {"scrolled down a notch", [&] { wheel({0, -1}, {}); }},
        {"Motion, zoomed in", [&] { model().setMode(WorkspaceMode::motion); }},
        {"zoomed out by the wheel", [&] { wheel({0, -1}, Qt::ControlModifier); }},
        {"scrolled sideways", [&] { wheel({2, 0}, {}); }},
        {"Design, scrolled", [&] { model().setMode(WorkspaceMode::design); }},
        {"zoomed in by the wheel", [&] { wheel({0, 2}, Qt::ControlModifier); }},
        {"Motion and the window made larger", [&] {
             model().setMode(WorkspaceMode::motion);
             window->resize(1600, 1000);
         }},
        {"Design, fitted", [&] {
             model().setMode(WorkspaceMode::design);
             canvas()->controller()->fit();
         }},
    };
    ASSERT_LE(fromFullRender().most, 1) << "as shown first";
    for (const auto &step : steps) {
        step.change();
        const Difference d = fromFullRender();
        EXPECT_LE(d.most, 1) << step.what << ": the window is " << d.most << " levels from a full render at (" << d.at.x()
                             << ", " << d.at.y() << ")";
    }
}

}  // namespace
