#include "app/sidebar.h"

#include "canvas/canvas_view.h"
#include "app/header_bar.h"
#include "agent/agent_tools.h"
#include "app/window_places.h"
#include "panels/timeline/timeline_view.h"
#include "panels/timeline/track_lane.h"
#include "widgets/paint_widget.h"
#include "widgets/tool_column.h"
#include "ui_test_support.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QLabel>
#include <QScrollArea>
#include <QSpontaneKeyEvent>
#include <QSettings>
#include <QWheelEvent>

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
    // Held weakly: gone with its window, the one shown before it is the target again.
    EXPECT_EQ(AgentTools::model(), &model());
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

// Turns the wheel over the middle of `over` as a person does: the widget under the pointer
// gets the event first, and what it leaves goes to the widgets around it.
void wheel(QWidget *over, int notches)
{
    const QPoint at = over->rect().center();
    QWidget *target = over->childAt(at) ? over->childAt(at) : over;
    const QPoint local = target->mapFrom(over, at);
    QWheelEvent event(local, target->mapToGlobal(local), QPoint(), QPoint(0, 120 * notches), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    // Delivered as the window system delivers it (sendEvent would mark it synthetic, and Qt
    // passes synthetic wheel events to no one else).
    QSpontaneKeyEvent::setSpontaneous(&event);
    qApp->notify(target, &event);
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

TEST_F(WindowLayout, EveryTimelineRowCanBeScrolledIntoViewWhole)
{
    model().newDemo();
    model().setMode(WorkspaceMode::motion);
    for (const QSize size : {EditorWindow::defaultSize, QSize(100, 100)}) {
        window->resize(size);
        QApplication::processEvents();
        auto *timeline = static_cast<TimelineView *>(window->timelinePlace());
        timeline->flush();
        QWidget *rows = timeline->findChild<QScrollArea *>()->viewport();
        const QList<TrackLane *> lanes = timeline->lanes();
        ASSERT_GE(lanes.size(), 8);  // seven layers and the sound row
        for (TrackLane *lane : lanes) {
            // Whole in height and as wide as the timeline shows (narrower than its rows at the
            // smallest size).
            const auto shown = [&] {
                const QRect part = shownPart(lane, window);
                return part.top() == 0 && part.height() == lane->rect().height() && part.width() == std::min(lane->width(), rows->width());
            };
            // Down to it (or up, when it went by), a notch at a time.
            for (int notch = 0; notch < 40 && !shown(); ++notch)
                wheel(rows, lane->mapTo(rows, QPoint()).y() < 0 ? 1 : -1);
            EXPECT_TRUE(shown()) << "row " << lanes.indexOf(lane) + 1 << " of " << lanes.size() << " at " << window->width()
                                 << "×" << window->height();
        }
    }
}

TEST_F(WindowLayout, ChoosingARowBringsItIntoViewWhole)
{
    model().newDemo();
    model().setMode(WorkspaceMode::motion);
    auto *timeline = static_cast<TimelineView *>(window->timelinePlace());
    QApplication::processEvents();
    timeline->flush();
    const QList<TrackLane *> lanes = timeline->lanes();
    ASSERT_GE(lanes.size(), 8);
    const auto wholeRow = [&](const QWidget *lane) {
        const QRect part = shownPart(lane, window);
        return part.top() == 0 && part.height() == lane->rect().height();
    };
    TrackLane *sound = lanes.last();
    ASSERT_FALSE(wholeRow(sound));  // seven rows and a part of the eighth fit

    // The soundtrack chosen (its row's click, or Sound › Edits & Filters).
    model().select(std::nullopt, false);
    model().setSoundSelected(true);
    QApplication::processEvents();
    EXPECT_TRUE(wholeRow(sound));
    EXPECT_TRUE(wholeRow(lanes[1]));  // the least scrolling: the rows in view stay

    // The first layer chosen in the layers panel or on the canvas, now cut at the top.
    ASSERT_FALSE(wholeRow(lanes.first()));
    model().select(model().document().layers().last()->id, false);
    QApplication::processEvents();
    EXPECT_TRUE(wholeRow(lanes.first()));
}

TEST_F(WindowLayout, ResizingTheWindowLeavesZoomAndOriginAsTheyWere)
{
    model().newDemo();
    auto *canvas = window->findChild<CanvasView *>();
    ASSERT_NE(canvas, nullptr);
    QApplication::processEvents();
    const QuorlDocument &doc = model().document();
    // The first layout fitted the artboard; resizes after it, fitted or zoomed, refit nothing.
    ASSERT_EQ(canvas->controller()->view(), ViewTransform::fitted(QSizeF(canvas->size()), doc.width, doc.height));
    for (const bool zoomed : {false, true}) {
        if (zoomed)
            canvas->controller()->setZoom(1.5);
        const ViewTransform before = canvas->controller()->view();
        const QSize canvasBefore = canvas->size();
        bool resized = false;
        for (const QSize size : {QSize(640, 600), QSize(1400, 900), EditorWindow::defaultSize}) {
            window->resize(size);
            QApplication::processEvents();
            resized = resized || canvas->size() != canvasBefore;
            EXPECT_EQ(canvas->controller()->view(), before) << zoomed << " " << size.width() << "×" << size.height();
        }
        EXPECT_TRUE(resized);  // the canvas did change size
    }
}

TEST_F(WindowLayout, AFitSentWithAWorkspaceSwitchFitsTheNewWorkspacesCanvas)
{
    model().newDocument(formatPresets().first());
    auto *canvas = window->findChild<CanvasView *>();
    ASSERT_NE(canvas, nullptr);
    const auto setView = [](const QJsonObject &args) {
        const QJsonObject result = QCoro::waitFor(AgentTools::call(QStringLiteral("set_view"), args));
        EXPECT_FALSE(result.value(QStringLiteral("isError")).toBool());
    };
    struct Case {
        WorkspaceMode from;
        const char *to;
    };
    // The timeline goes with the switch to design and comes with the switch to motion: the
    // canvas grows or shrinks by its height.
    for (const Case &c : {Case{WorkspaceMode::motion, "design"}, Case{WorkspaceMode::design, "motion"}}) {
        model().setMode(c.from);
        QApplication::processEvents();
        canvas->controller()->setZoom(3);  // anything but fitted
        const QSize before = canvas->size();
        setView(QJsonObject{{QStringLiteral("mode"), QString::fromLatin1(c.to)}, {QStringLiteral("fit"), true}});
        const ViewTransform withSwitch = canvas->controller()->view();
        QApplication::processEvents();
        ASSERT_NE(canvas->size(), before) << c.to;
        setView(QJsonObject{{QStringLiteral("fit"), true}});
        EXPECT_EQ(canvas->controller()->view(), withSwitch) << c.to;
        EXPECT_EQ(model().zoom(), withSwitch.zoom) << c.to;
    }
}

TEST_F(WindowLayout, EveryToolHintShowsWhole)
{
    model().newDemo();
    for (const QSize size : {EditorWindow::defaultSize, QSize(900, 700), QSize(100, 100)}) {
        window->resize(size);
        for (const Tool tool : {Tool::direct, Tool::pen, Tool::brush, Tool::eraser}) {
            model().setTool(tool);
            QApplication::processEvents();
            QList<QLabel *> hints;
            for (QLabel *l : window->sidebar()->findChildren<QLabel *>())
                if (l->isVisible() && l->wordWrap())
                    hints << l;
            ASSERT_FALSE(hints.isEmpty()) << rawValue(tool).toStdString();
            for (QLabel *hint : hints) {
                // The lines the text takes at the hint's width, each one whole.
                const QRect needed = hint->fontMetrics().boundingRect(QRect(0, 0, hint->contentsRect().width(), 100000),
                                                                      int(Qt::TextWordWrap), hint->text());
                EXPECT_GE(hint->contentsRect().height(), needed.height())
                    << rawValue(tool).toStdString() << " at " << window->width() << "×" << window->height() << ": "
                    << hint->text().toStdString();
                // Scrolled to, it shows whole.
                for (QWidget *up = hint->parentWidget(); up; up = up->parentWidget())
                    if (auto *scroll = qobject_cast<QScrollArea *>(up))
                        scroll->ensureWidgetVisible(hint, 0, 0);
                EXPECT_TRUE(whole(hint, window)) << rawValue(tool).toStdString();
            }
        }
    }
}
