#include "app/sidebar.h"

#include "canvas/canvas_view.h"
#include "app/header_bar.h"
#include "agent/agent_tools.h"
#include "app/window_places.h"
#include "widgets/paint_widget.h"
#include "widgets/tool_column.h"
#include "ui_test_support.h"

#include <QSettings>

#include <cmath>

using namespace quorl;
using namespace quorl::test;

TEST(SidebarLayout, LayersPanelHeightStaysWithinTheColumn)
{
    struct Case {
        double column, stored, shown;
    };
    for (const Case &c : {Case{800, 250, 250}, Case{400, 250, 200}, Case{250, 250, 120}, Case{800, 50, 96}, Case{500, 600, 300},
                          Case{1000, 600, 600}, Case{800, std::nan(""), 96}, Case{800, 1e300, 600}}) {
        EXPECT_DOUBLE_EQ(SidebarLayout::shownLayersHeight(c.column, c.stored), c.shown) << c.column << " " << c.stored;
    }
    // Dragging up makes the panel taller; far either way ends at the bounds.
    EXPECT_DOUBLE_EQ(SidebarLayout::draggedLayersHeight(800, 250, -50), 300);
    EXPECT_DOUBLE_EQ(SidebarLayout::draggedLayersHeight(800, 250, -1000), 600);
    EXPECT_DOUBLE_EQ(SidebarLayout::draggedLayersHeight(800, 250, 1000), 96);
}

class SidebarDrag : public SettingsFixture {};

TEST_F(SidebarDrag, DraggingTheDividerStoresTheHeightFromWhatWasShown)
{
    QSettings().setValue(QLatin1String(SidebarLayout::heightKey), 50);  // shown as 96
    Sidebar sidebar(new QWidget, new QWidget);
    sidebar.resize(280, 800);
    sidebar.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sidebar));
    EXPECT_EQ(sidebar.layersPanelHeight(), 96);
    EXPECT_EQ(sidebar.storedLayersHeight(), 50);  // the clamp does not rewrite it

    // The divider's rule lies just above the layers panel; its hit area reaches 3 px around it.
    const QPoint grip(140, sidebar.height() - 96 - 1 - 2);
    QWidget *divider = sidebar.childAt(grip);
    ASSERT_NE(divider, nullptr);
    ASSERT_NE(divider, sidebar.inspector());
    const QPoint local = divider->mapFrom(&sidebar, grip);
    QTest::mousePress(divider, Qt::LeftButton, {}, local);
    QTest::mouseMove(divider, local + QPoint(0, -100));
    QTest::mouseRelease(divider, Qt::LeftButton, {}, local + QPoint(0, -100));
    // The drag started from the 96 shown, not from the 50 stored.
    EXPECT_EQ(sidebar.storedLayersHeight(), 196);
    EXPECT_EQ(sidebar.layersPanelHeight(), 196);
    EXPECT_EQ(sidebar.inspector()->height() + 1 + sidebar.layersPanelHeight(), 800);
}

TEST(HeaderBar, ZoomLabelRoundsHalvesAwayFromZero)
{
    for (const auto &[zoom, text] : std::initializer_list<std::pair<double, const char *>>{
             {0.5, "50%"}, {0.125, "13%"}, {0.02, "2%"}, {64, "6400%"}, {1, "100%"}, {0.004, "0%"}})
        EXPECT_EQ(zoomLabel(zoom), QString::fromUtf8(text)) << zoom;
}

class WindowLayout : public WindowFixture {};

TEST_F(WindowLayout, StartScreenThenEditingAreaWithTheTimelineInMotion)
{
    EXPECT_EQ(window->size(), EditorWindow::defaultSize);
    EXPECT_TRUE(window->startScreen()->isVisible());
    EXPECT_FALSE(window->editingArea()->isVisible());
    EXPECT_EQ(window->headerBar()->height(), 40);

    model().newDocument(formatPresets().first());
    EXPECT_FALSE(window->startScreen()->isVisible());
    EXPECT_TRUE(window->editingArea()->isVisible());
    EXPECT_FALSE(window->timelinePlace()->isVisible());
    EXPECT_EQ(window->sidebar()->width(), WindowPlaces::sidebarWidth);

    QWidget *canvas = window->timelinePlace()->parentWidget()->findChild<CanvasView *>();
    ASSERT_NE(canvas, nullptr);
    const int designHeight = canvas->height();
    model().setMode(WorkspaceMode::motion);
    QApplication::processEvents();
    EXPECT_TRUE(window->timelinePlace()->isVisible());
    EXPECT_EQ(window->timelinePlace()->height(), WindowPlaces::timelineHeight);
    EXPECT_EQ(canvas->height(), designHeight - WindowPlaces::timelineHeight - 1);
}

TEST_F(WindowLayout, TitleNamesTheDocumentAndItsUnsavedState)
{
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Quorl"));
    model().newDocument(formatPresets().first());
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Untitled[*] \u2014 Quorl"));
    EXPECT_FALSE(window->isWindowModified());
    model().addLayer(shape(QStringLiteral("A")));
    EXPECT_TRUE(window->isWindowModified());
}

TEST_F(WindowLayout, AgentsActOnTheWindowShownLast)
{
    EXPECT_EQ(AgentTools::model(), &model());
    auto *second = EditorWindow::openNew();
    EXPECT_EQ(AgentTools::model(), second->model());
    EXPECT_NE(second->model(), &model());
    EXPECT_TRUE(second->model()->showStart());
    delete second;
    EXPECT_EQ(AgentTools::model(), nullptr);  // held weakly: gone with its window
}

namespace {

// The part of `w` (its own coordinates) that the widgets around it leave on screen: what lies
// inside every parent up to the window's content (under the menu bar).
QRect shownPart(const QWidget *w, const EditorWindow *window)
{
    if (!w->isVisible())
        return {};
    QRect shown = w->rect();
    for (const QWidget *up = w->parentWidget(); up; up = up->parentWidget()) {
        shown &= QRect(up->mapTo(w->window(), QPoint()) - w->mapTo(w->window(), QPoint()), up->size());
        if (up == window->centralWidget())
            break;
    }
    return shown;
}

// Whether all of `w` is on screen.
bool whole(const QWidget *w, const EditorWindow *window) { return shownPart(w, window) == w->rect(); }

std::string named(const QWidget *w)
{
    return (w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : w->objectName()).toStdString();
}

}  // namespace

TEST_F(WindowLayout, TheSmallestWindowHoldsTheWholeContentAndEveryTool)
{
    model().newDemo();
    model().setMode(WorkspaceMode::motion);
    window->resize(100, 100);  // as small as the window goes
    QApplication::processEvents();
    EXPECT_EQ(window->centralWidget()->size(), EditorWindow::minimumContentSize);  // the menu bar comes on top

    auto *tools = window->findChild<ToolBar *>();
    ASSERT_NE(tools, nullptr);
    PaintWidget *paint = tools->paintWidget();
    QList<QWidget *> controls{paint->fillSwatch(), paint->strokeChip(), paint->defaultButton(), paint->swapButton()};
    for (ToolButton *b : tools->buttons())
        controls << b;
    for (QWidget *w : controls)
        EXPECT_TRUE(whole(w, window)) << named(w);
    EXPECT_TRUE(whole(window->timelinePlace(), window));
    EXPECT_EQ(window->timelinePlace()->height(), WindowPlaces::timelineHeight);
    EXPECT_TRUE(whole(window->headerBar(), window));
    EXPECT_TRUE(whole(window->sidebar(), window));
}
