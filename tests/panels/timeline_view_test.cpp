#include "panels/timeline/timeline_view.h"
#include "../support/patience.h"
#include "../support/shown_menu.h"
#include "../support/window_pointer.h"

#include "editor/editor_model.h"
#include "panels/timeline/lanes.h"
#include "panels/timeline/layer_lane.h"
#include "panels/timeline/sync_link_panel.h"
#include "panels/timeline/timeline_header.h"
#include "sound/sound_file.h"
#include "sound/sound_renderer.h"
#include "sound/waveform.h"
#include "widgets/buttons.h"
#include "widgets/popover.h"
#include "widgets/swiss_toggle.h"
#include "widgets/theme.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

using namespace quorl;

namespace {

// Pointer events straight to a widget, with modifiers.
void send(QWidget *w, QEvent::Type type, QPointF at, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent e(type, at, w->mapToGlobal(at), button, held, mods);
    QApplication::sendEvent(w, &e);
}

void drag(QWidget *w, QPointF from, std::initializer_list<double> dxs, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    send(w, QEvent::MouseButtonPress, from, mods);
    QPointF last = from;
    for (double dx : dxs) {
        last = from + QPointF(dx, 0);
        send(w, QEvent::MouseMove, last, mods);
    }
    send(w, QEvent::MouseButtonRelease, last, mods);
}

Layer shapeLayer(const QString &name, double in = 0, double out = 10)
{
    Layer l(LayerKind::shape, name);
    l->shape = ShapeContent();
    l->inTime = in;
    l->outTime = out;
    return l;
}

// The item of a menu by the title it shows.
QAction *action(QMenu *menu, const QString &title) { return quorl::test::shownAction(menu, {title}); }

// A window's editor in the motion workspace with a 10-second, 30 fps document, shown in a
// timeline 1320 points wide: a track of 1000 points, 100 points a second.
class TimelineTest : public ::testing::Test {
protected:
    double wall = 1000;
    EditorModel model{EditorClocks{[this] { return wall; }, [] { return 0.0; }}};
    std::unique_ptr<TimelineView> view;

    void load(const QList<Layer> &layers, int artboards = 1)
    {
        QuorlDocument doc;
        doc.duration = 10;
        doc.fps = 30;
        doc.artboards[0].layers = layers;
        for (int i = 1; i < artboards; ++i) {
            Artboard a;
            a.name = QStringLiteral("Artboard %1").arg(i + 1);
            doc.artboards.append(a);
        }
        model.setDocument(doc);
        model.setMode(WorkspaceMode::motion);
        view = std::make_unique<TimelineView>(model);
        view->resize(1320, 236);
        view->flush();
    }
    void settle()
    {
        QCoreApplication::processEvents();
        view->flush();
    }
    // The layer alone in the document, selected, in a timeline shown as a window tall enough
    // for its parameter rows.
    bool showSelected(const Layer &layer)
    {
        load({layer});
        model.select(layer->id, false);
        view->resize(1320, 600);
        view->show();
        if (!QTest::qWaitForWindowExposed(view.get()))
            return false;
        settle();
        return true;
    }
    QStringList kinds() const
    {
        QStringList out;
        for (const TimelineRow &r : view->plan().rows)
            out.append(r.kind == TimelineRowKind::param ? r.param->id : r.key.size() > 20 ? r.layer->name : r.key);
        return out;
    }
    qsizetype steps() const { return model.undoStack().size(); }
    template <class Lane>
    Lane *laneOf(const QString &key)
    {
        return dynamic_cast<Lane *>(view->lane(key));
    }
    static QString key(const Layer &l) { return l->id.toString(QUuid::WithoutBraces); }
};

}  // namespace

TEST_F(TimelineTest, GeometryAndPlayhead)
{
    load({});
    EXPECT_EQ(view->trackWidth(), 1000);
    EXPECT_EQ(view->pps(), 100);
    EXPECT_EQ(view->playheadX(), 300);
    model.seek(10);  // the last frame
    EXPECT_NEAR(view->playheadX(), 1300 - 100 / 30.0, 1e-9);
    view->resize(300, 236);
    view->flush();
    EXPECT_EQ(view->trackWidth(), 100);
    EXPECT_GE(view->lanes().first()->width(), 420) << "rows run past a timeline narrower than 420";
}

TEST_F(TimelineTest, RowsFollowTheDocumentAndTheEditor)
{
    // An empty artboard: the soundtrack row and the hint for drawing.
    load({});
    EXPECT_EQ(kinds(), QStringList{QStringLiteral("sound")});
    EXPECT_TRUE(view->plan().showsHint);
    EXPECT_EQ(view->hint()->lines(), QStringList{QStringLiteral("Draw or place something to animate.")});

    // One artboard without a span has no artboard row; two have one, first.
    Layer a = shapeLayer(QStringLiteral("A"));
    Layer child = shapeLayer(QStringLiteral("Child"));
    Layer g(LayerKind::group, QStringLiteral("G"));
    g->outTime = 10;
    g->children = {child};
    g->opacity.setKeyframe(0.5, 1);  // a keyed group
    load({a, g});
    EXPECT_EQ(kinds(), (QStringList{QStringLiteral("G"), QStringLiteral("A"), QStringLiteral("sound")}));
    EXPECT_FALSE(view->plan().showsHint) << "the group is keyed";
    load({a, g}, 2);
    EXPECT_EQ(kinds().first(), QStringLiteral("artboards"));

    // A selected keyed group shows no parameter rows; expanding it lists its children.
    load({a, g});
    model.select(g->id, false);
    settle();
    EXPECT_EQ(kinds(), (QStringList{QStringLiteral("G"), QStringLiteral("A"), QStringLiteral("sound")}));
    model.setExpandedLayers({g->id});
    settle();
    EXPECT_EQ(kinds(), (QStringList{QStringLiteral("G"), QStringLiteral("Child"), QStringLiteral("A"), QStringLiteral("sound")}));

    // A selected shape opens its parameter rows under its clip; the lane of A is the same one.
    LayerLane *laneA = laneOf<LayerLane>(key(a));
    model.select(a->id, false);
    settle();
    EXPECT_EQ(kinds().mid(2, 6), (QStringList{QStringLiteral("A"), QStringLiteral("position"), QStringLiteral("scale"),
                                              QStringLiteral("rotation"), QStringLiteral("opacity"), QStringLiteral("fill")}));
    EXPECT_EQ(laneOf<LayerLane>(key(a)), laneA) << "rows are kept by layer id";
    EXPECT_EQ(kinds().last(), QStringLiteral("sound"));

    // The chevron closes the rows of the selected layer without an undo step.
    const qsizetype before = steps();
    send(laneA, QEvent::MouseButtonPress, laneA->chevronRect().center());
    settle();
    EXPECT_FALSE(kinds().contains(QStringLiteral("position")));
    EXPECT_TRUE(model.collapsedTracks().contains(a->id));
    EXPECT_EQ(steps(), before);
}

TEST_F(TimelineTest, HiddenOutsideMotionItCatchesUpWhenShown)
{
    Layer a = shapeLayer(QStringLiteral("A"));
    load({a});
    view->show();
    view->hide();  // as the window hides it outside motion
    const TrackLane *laneOfA = view->lane(key(a));
    Layer b = shapeLayer(QStringLiteral("B"));
    // Edits while hidden (a drag on the canvas) build no lanes.
    for (double x = 10; x <= 50; x += 10) {
        model.mutateDocument([&](QuorlDocument &d) { d.update(a->id, [&](Layer &l) { l->transform.position.base = QPointF(x, 0); }); });
        QCoreApplication::processEvents();
    }
    model.mutateDocument([&](QuorlDocument &d) { d.layers().append(b); });
    QCoreApplication::processEvents();
    EXPECT_EQ(kinds(), (QStringList{QStringLiteral("A"), QStringLiteral("sound")}));
    // Shown, it shows the document as it is now, before its first paint.
    view->show();
    EXPECT_EQ(kinds(), (QStringList{QStringLiteral("B"), QStringLiteral("A"), QStringLiteral("sound")}));
    EXPECT_EQ(view->lane(key(a)), laneOfA);
    EXPECT_NE(view->lane(key(b)), nullptr);
}

TEST_F(TimelineTest, TransportPlaysRecordsAndLoopsWithoutUndoSteps)
{
    load({shapeLayer(QStringLiteral("A"))});
    TransportBar *bar = view->transport();
    model.seek(10);
    EXPECT_EQ(bar->timecode(), QStringLiteral("00:09:29"));
    send(bar, QEvent::MouseButtonPress, bar->controlRect(TransportBar::Control::play).center());
    EXPECT_TRUE(model.isPlaying());
    EXPECT_EQ(model.playhead(), 0) << "play on the last frame starts from 0";
    send(bar, QEvent::MouseButtonPress, bar->controlRect(TransportBar::Control::play).center());
    EXPECT_FALSE(model.isPlaying());

    const bool autoKey = model.autoKey(), loop = model.loopPlayback();
    send(bar, QEvent::MouseButtonPress, bar->controlRect(TransportBar::Control::record).center());
    send(bar, QEvent::MouseButtonPress, bar->controlRect(TransportBar::Control::loop).center());
    EXPECT_EQ(model.autoKey(), !autoKey);
    EXPECT_EQ(model.loopPlayback(), !loop);
    EXPECT_EQ(steps(), 0);
}

TEST_F(TimelineTest, RulerSeeksInWholeFramesWithinTheDocument)
{
    load({});
    RulerView *ruler = view->ruler();
    send(ruler, QEvent::MouseButtonPress, {150, 20});
    EXPECT_DOUBLE_EQ(model.playhead(), 1.5);
    send(ruler, QEvent::MouseMove, {-40, 20});
    EXPECT_EQ(model.playhead(), 0);
    send(ruler, QEvent::MouseMove, {2000, 20});
    EXPECT_NEAR(model.playhead(), 10 - 1 / 30.0, 1e-9);
}

TEST_F(TimelineTest, ClipDragIsOneStepAndAClickNone)
{
    Layer a = shapeLayer(QStringLiteral("A"), 1, 3);
    load({a});
    LayerLane *lane = laneOf<LayerLane>(key(a));
    const QPointF onBar(lane->xOf(2), 13);

    drag(lane, onBar, {1});
    EXPECT_EQ(steps(), 0);
    EXPECT_EQ(model.selection(), QSet<QUuid>{a->id}) << "a click selects";

    model.select(std::nullopt, false);
    drag(lane, onBar, {10, 20, 50});
    EXPECT_EQ(steps(), 1);
    EXPECT_DOUBLE_EQ(model.document().layers()[0]->inTime, 1.5);
    EXPECT_EQ(model.selection(), QSet<QUuid>{a->id});
    model.undo();
    EXPECT_DOUBLE_EQ(model.document().layers()[0]->inTime, 1);

    // Trimming the end by dragging its handle.
    settle();
    drag(lane, QPointF(lane->xOf(3) - 1, 13), {-100});
    EXPECT_DOUBLE_EQ(model.document().layers()[0]->outTime, 2);
    EXPECT_EQ(steps(), 1);
}

TEST_F(TimelineTest, ALayerDeletedMidDragIsNotWrittenBack)
{
    Layer a = shapeLayer(QStringLiteral("A"), 1, 3);
    Layer b = shapeLayer(QStringLiteral("B"), 1, 3);
    load({a, b});
    LayerLane *lane = laneOf<LayerLane>(key(a));
    send(lane, QEvent::MouseButtonPress, QPointF(lane->xOf(2), 13));
    send(lane, QEvent::MouseMove, QPointF(lane->xOf(2) + 10, 13));
    model.mutateDocument([&](QuorlDocument &d) { d.remove({a->id}); });
    send(lane, QEvent::MouseMove, QPointF(lane->xOf(2) + 30, 13));
    send(lane, QEvent::MouseButtonRelease, QPointF(lane->xOf(2) + 30, 13));
    EXPECT_FALSE(model.document().find(a->id));
    ASSERT_EQ(model.document().layers().size(), 1);
    EXPECT_EQ(model.document().layers()[0], b);
}

TEST_F(TimelineTest, RampDragChangesOnlyTheTransitionLength)
{
    Layer a = shapeLayer(QStringLiteral("A"), 1, 5);
    a->transitionIn = Transition{TransitionKind::fade, 0.5};
    load({a});
    LayerLane *lane = laneOf<LayerLane>(key(a));
    drag(lane, QPointF(lane->xOf(1.5), 13), {5, 10});
    EXPECT_NEAR(model.document().layers()[0]->transitionIn->duration, 0.6, 1e-9);
    EXPECT_DOUBLE_EQ(model.document().layers()[0]->inTime, 1);
    EXPECT_EQ(steps(), 1);
    EXPECT_TRUE(model.selection().isEmpty()) << "a ramp drag leaves the selection";
}

TEST_F(TimelineTest, KeyframeDiamondsClickDragAndReplace)
{
    Layer a = shapeLayer(QStringLiteral("A"));
    a->transform.rotation.edit().setKeyframe(10, 1, Easing::linear);
    a->transform.rotation.edit().setKeyframe(20, 2, Easing::easeInOut);
    load({a});
    model.select(a->id, false);
    settle();
    auto *rotation = laneOf<ParamLane>(key(a) + QStringLiteral("/rotation"));
    ASSERT_TRUE(rotation);
    const QPointF key1(rotation->xOf(1), 13);

    // 2.0 points is still a click: it seeks and selects, and takes no step.
    model.select(std::nullopt, false);
    drag(rotation, key1, {2.0}, Qt::NoModifier);
    EXPECT_EQ(steps(), 0);
    EXPECT_DOUBLE_EQ(model.playhead(), 1);
    EXPECT_EQ(model.selection(), QSet<QUuid>{a->id});
    settle();

    // 2.5 points is a drag: one step, the keyframe one frame later.
    rotation = laneOf<ParamLane>(key(a) + QStringLiteral("/rotation"));
    drag(rotation, key1, {2.5});
    EXPECT_EQ(steps(), 1);
    EXPECT_NEAR(model.document().layers()[0]->transform.rotation->keyframes[0].time, 1 + 1 / 30.0, 1e-9);
    model.undo();
    settle();

    // Dropped on the other keyframe it replaces it, keeping its own value and easing.
    drag(rotation, key1, {50, 100});
    const AnimatableDouble &track = model.document().layers()[0]->transform.rotation;
    ASSERT_EQ(track.keyframes.size(), 1);
    EXPECT_DOUBLE_EQ(track.keyframes[0].time, 2);
    EXPECT_EQ(track.keyframes[0].value, 10);
    EXPECT_EQ(track.keyframes[0].easing, Easing::linear);
    EXPECT_DOUBLE_EQ(model.playhead(), 2);
}

// A key drag puts the playhead on the key after every step, whatever moved the playhead
// meanwhile, as a key pressed where the other sent the playhead would carry it; the key goes on to
// where the pointer lets it go.
TEST_F(TimelineTest, AKeyDragCarriesThePlayheadWhateverMovedItMeanwhile)
{
    struct Case {
        const char *what;
        std::function<void(EditorModel &)> change;
        double sentTo;
    };
    const QList<Case> cases{
        {"the next key", [](EditorModel &m) { m.jumpToKeyframe(true); }, 4},
        {"a seek", [](EditorModel &m) { m.seek(0.5); }, 0.5},
    };
    for (const Case &c : cases) {
        Layer a = shapeLayer(QStringLiteral("A"));
        for (double t : {1.0, 4.0, 6.0})
            a->transform.rotation.edit().setKeyframe(t * 10, t);
        load({a});
        model.select(a->id, false);
        settle();
        LayerLane *lane = laneOf<LayerLane>(key(a));
        ASSERT_TRUE(lane);
        const QPointF key1(lane->xOf(1), 13);
        send(lane, QEvent::MouseButtonPress, key1);
        send(lane, QEvent::MouseMove, key1 + QPointF(20, 0));
        ASSERT_DOUBLE_EQ(model.playhead(), 1.2) << c.what;
        c.change(model);
        ASSERT_DOUBLE_EQ(model.playhead(), c.sentTo) << c.what;
        for (double dx : {50.0, 100.0}) {
            send(lane, QEvent::MouseMove, key1 + QPointF(dx, 0));
            EXPECT_DOUBLE_EQ(model.playhead(), 1 + dx / 100) << c.what << ": on the key after the step to " << dx;
        }
        send(lane, QEvent::MouseButtonRelease, key1 + QPointF(100, 0));
        EXPECT_DOUBLE_EQ(model.playhead(), 2) << c.what;
        const AnimatableDouble &track = model.document().layers()[0]->transform.rotation;
        ASSERT_EQ(track.keyframes.size(), 3) << c.what;
        EXPECT_NEAR(track.keyframes[0].time, 2, 1e-9) << c.what << ": the key where the pointer let it go";
        EXPECT_EQ(track.keyframes[0].value, 10) << c.what;
    }
}

// A key dragged along its layer's row repaints that row and the strips the playhead leaves and
// reaches: the other rows and the ruler are not painted again at every step (a row asked to
// repaint costs the window's bookkeeping a walk over all the rows), nor is the whole timeline.
// A layer row's diamond moves the keys at its own time alone: the keys other tracks hold where
// the drag passes, or where it ends, stay where they are, during the drag and after, and the undo
// gives back the layer as it was.
TEST_F(TimelineTest, ALayerDiamondDragLeavesTheOtherTracksKeysWhereItPasses)
{
    struct Case {
        const char *what;
        QList<double> dxs;  // points from the diamond at 1 s, 100 points a second
        double positionKey;  // where the dragged key ends
    };
    const Case cases[] = {
        {"over the other key and on", {200, 300}, 4},
        {"over it and back short of it", {200, 100}, 2},
        {"there and back to the start", {200, 0}, 1},
        {"onto it", {100, 200}, 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Layer a = shapeLayer(QStringLiteral("A"));
        a->transform.position.setKeyframe(QPointF(1, 1), 1, Easing::linear);
        a->opacity.setKeyframe(0.7, 3, Easing::bounce);
        load({a});
        auto *lane = laneOf<LayerLane>(key(a));
        ASSERT_TRUE(lane);
        const qsizetype before = steps();
        const QPointF at(lane->xOf(1), 13);
        send(lane, QEvent::MouseButtonPress, at);
        for (double dx : c.dxs) {
            send(lane, QEvent::MouseMove, at + QPointF(dx, 0));
            const AnimatableDouble &opacity = model.document().layers()[0]->opacity;
            ASSERT_EQ(opacity.keyframes.size(), 1);
            EXPECT_DOUBLE_EQ(opacity.keyframes[0].time, 3) << "with the drag at " << 1 + dx / 100;
        }
        send(lane, QEvent::MouseButtonRelease, at + QPointF(c.dxs.last(), 0));
        const Layer after = model.document().layers()[0];
        ASSERT_EQ(after->transform.position.keyframes.size(), 1);
        EXPECT_DOUBLE_EQ(after->transform.position.keyframes[0].time, c.positionKey);
        ASSERT_EQ(after->opacity.keyframes.size(), 1);
        EXPECT_DOUBLE_EQ(after->opacity.keyframes[0].time, 3);
        EXPECT_EQ(after->opacity.keyframes[0].easing, Easing::bounce);
        if (steps() > before) {
            EXPECT_EQ(steps(), before + 1);
            model.undo();
        }
        EXPECT_TRUE(model.document().layers()[0] == a) << "the layer as it was";
    }
}

TEST_F(TimelineTest, AKeyDragRepaintsItsRowAndThePlayheadsStripsOnly)
{
    QList<Layer> layers;
    for (int i = 0; i < 8; ++i)
        layers << shapeLayer(QStringLiteral("L%1").arg(i));
    layers[3]->transform.rotation.edit().setKeyframe(10, 1, Easing::linear);
    layers[3]->transform.rotation.edit().setKeyframe(20, 4, Easing::linear);
    load(layers);
    view->resize(1320, 600);
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    settle();
    auto *dragged = laneOf<LayerLane>(key(layers[3]));
    ASSERT_TRUE(dragged);

    // The area each widget was painted over since the last clear.
    struct Painted : QObject {
        QHash<QObject *, QRegion> regions;
        bool eventFilter(QObject *watched, QEvent *event) override
        {
            if (event->type() == QEvent::Paint)
                regions[watched] += static_cast<QPaintEvent *>(event)->region();
            return false;
        }
    } painted;
    QList<QWidget *> others{view->ruler()};
    for (TrackLane *lane : view->lanes()) {
        lane->installEventFilter(&painted);
        if (lane != dragged)
            others << lane;
    }
    view->ruler()->installEventFilter(&painted);
    const auto area = [](const QRegion &r) {
        qint64 a = 0;
        for (const QRect &x : r)
            a += qint64(x.width()) * x.height();
        return a;
    };

    const QPointF from(dragged->xOf(1), TrackLane::height / 2);
    send(dragged, QEvent::MouseButtonPress, from);
    send(dragged, QEvent::MouseMove, from + QPointF(10, 0));
    settle();
    QTest::qWait(50);
    for (int step = 2; step <= 5; ++step) {
        painted.regions.clear();
        send(dragged, QEvent::MouseMove, from + QPointF(10 * step, 0));
        settle();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !painted.regions.value(dragged).isEmpty(); }, 5000)) << "step " << step;
        QTest::qWait(20);
        for (QWidget *w : others)
            EXPECT_LE(area(painted.regions.value(w)), qint64(w->width()) * w->height() / 10)
                << "step " << step << ": " << w->metaObject()->className() << " at y " << w->y();
    }
    send(dragged, QEvent::MouseButtonRelease, from + QPointF(50, 0));
    settle();
    EXPECT_EQ(steps(), 1);
    EXPECT_NEAR(model.document().layers()[3]->transform.rotation->keyframes[0].time, 1.5, 1e-9);
}

TEST_F(TimelineTest, ParameterRowsScrubToggleAndEase)
{
    Layer a = shapeLayer(QStringLiteral("A"));
    a->opacity.base = 0.5;
    load({a});
    model.select(a->id, false);
    settle();
    auto *opacity = laneOf<ParamLane>(key(a) + QStringLiteral("/opacity"));
    ASSERT_TRUE(opacity);
    ASSERT_EQ(opacity->fields().size(), 1);
    ScrubNumber *field = opacity->fields()[0];
    EXPECT_EQ(field->text(), QStringLiteral("50%"));

    // One scrub without a pause is one step; Shift makes it ten times faster; the range holds.
    model.seek(2);
    send(field, QEvent::MouseButtonPress, {2, 9});
    for (int dx : {2, 4, 6}) {
        wall += 0.3;
        send(field, QEvent::MouseMove, {2.0 + dx, 9});
    }
    EXPECT_TRUE(field->isDragging());
    send(field, QEvent::MouseButtonRelease, {8, 9});
    EXPECT_EQ(steps(), 1);
    EXPECT_DOUBLE_EQ(model.document().layers()[0]->opacity.value(2), 0.53);
    EXPECT_EQ(model.document().layers()[0]->opacity.keyframes.size(), 2) << "the old value pinned at the in time";
    wall += 2;
    drag(field, {2, 9}, {10}, Qt::ShiftModifier);
    EXPECT_EQ(steps(), 2);
    EXPECT_DOUBLE_EQ(model.document().layers()[0]->opacity.value(2), 1) << "0.53 + 0.5 clamps to 100 %";

    // The toggle removes the key at the playhead, then adds it again: two steps.
    settle();
    opacity = laneOf<ParamLane>(key(a) + QStringLiteral("/opacity"));
    const QPointF toggle = opacity->partRect(ParamLane::Part::toggle).center();
    EXPECT_EQ(opacity->toolTipAt(toggle), QStringLiteral("Remove keyframe"));
    send(opacity, QEvent::MouseButtonPress, toggle);
    settle();
    send(opacity, QEvent::MouseButtonPress, toggle);
    EXPECT_EQ(steps(), 4);

    // The easing menu of the span between the two keys: its current easing checked, a choice
    // one step even when it changes nothing.
    settle();
    opacity = laneOf<ParamLane>(key(a) + QStringLiteral("/opacity"));
    ASSERT_EQ(opacity->param().times.size(), 2);
    QMenu *menu = opacity->easingMenu(0);
    EXPECT_FALSE(action(menu, QStringLiteral("Ease In/Out"))->icon().isNull());
    EXPECT_TRUE(action(menu, QStringLiteral("Hold"))->icon().isNull());
    action(menu, QStringLiteral("Hold"))->trigger();
    EXPECT_EQ(model.document().layers()[0].easing(0, QStringLiteral("opacity")).value_or(Easing::linear), Easing::hold);
    EXPECT_EQ(steps(), 5);
    delete menu;
}

// Keys laid at 24 fps in this 30 fps document lie off its frame grid: 1/24 s rounds to frame 1 and
// 23/24 s to frame 29. Each chevron click must land on a new frame rather than stay on the frame a
// key rounds to.
TEST_F(TimelineTest, ParameterRowChevronsGoOnPastKeysOffTheFrameGrid)
{
    Layer a = shapeLayer(QStringLiteral("A"));
    for (double t : {0.0, 1.0 / 24, 23.0 / 24, 2.0})
        a->opacity.setKeyframe(0.5, t);
    load({a});
    model.select(a->id, false);
    settle();
    const struct {
        ParamLane::Part chevron;
        double expected;
    } walk[] = {{ParamLane::Part::next, 1.0 / 30},     {ParamLane::Part::next, 29.0 / 30},
                {ParamLane::Part::next, 2},            {ParamLane::Part::previous, 29.0 / 30},
                {ParamLane::Part::previous, 1.0 / 30}, {ParamLane::Part::previous, 0}};
    for (const auto &s : walk) {
        auto *opacity = laneOf<ParamLane>(key(a) + QStringLiteral("/opacity"));
        ASSERT_TRUE(opacity);
        const double from = model.playhead();
        send(opacity, QEvent::MouseButtonPress, opacity->partRect(s.chevron).center());
        send(opacity, QEvent::MouseButtonRelease, opacity->partRect(s.chevron).center());
        EXPECT_DOUBLE_EQ(model.playhead(), s.expected) << "from " << from;
        settle();
    }
}

// A diamond's menu and a segment's menu act on the keys they were opened on, found again when
// the choice is made after an agent moved, added or removed keys meanwhile (see KeyMark).
TEST_F(TimelineTest, KeyframeMenusActOnTheKeysTheyWereOpenedOn)
{
    const auto keys = [](const Layer &l) {
        QStringList out;
        for (const AnimatableDouble *track : {&*l->transform.rotation, &l->opacity}) {
            QStringList list;
            for (const Keyframe<double> &k : track->keyframes)
                list << QStringLiteral("%1=%2 %3").arg(k.time).arg(k.value).arg(rawValue(k.easing));
            out << list.join(QStringLiteral(", "));
        }
        return out.join(QStringLiteral(" | "));
    };
    const auto on = [](const QString &track, TrackOp op) { return [track, op](Layer &l) { l.apply(op, track); }; };
    const QString rotation = QStringLiteral("rotation");
    enum class Opened { paramDiamond, clipDiamond, segment };
    struct Case {
        const char *what;
        Opened opened;
        double at;  // the diamond's time, or the segment's start
        std::function<void(Layer &)> agent;
        const char *choice;
        const char *after;  // rotation keys | opacity keys
        int steps;
    };
    const Case cases[] = {
        {"moved", Opened::paramDiamond, 1, on(rotation, TrackOp::move(1, 1.5)), "Hold",
         "1.5=10 hold, 2=20 easeInOut, 3=30 easeInOut | 1=0.5 easeInOut, 3=1 easeInOut", 1},
        {"moved, deleted", Opened::paramDiamond, 1, on(rotation, TrackOp::move(1, 1.5)), "Delete Keyframe",
         "2=20 easeInOut, 3=30 easeInOut | 1=0.5 easeInOut, 3=1 easeInOut", 1},
        {"gone", Opened::paramDiamond, 1, on(rotation, TrackOp::remove(1)), "Hold",
         "2=20 easeInOut, 3=30 easeInOut | 1=0.5 easeInOut, 3=1 easeInOut", 0},
        {"passed by another", Opened::paramDiamond, 1, on(rotation, TrackOp::move(3, 0.5)), "Hold",
         "0.5=30 easeInOut, 1=10 hold, 2=20 easeInOut | 1=0.5 easeInOut, 3=1 easeInOut", 1},
        {"track shifted", Opened::paramDiamond, 2, on(rotation, TrackOp::shift(1)), "Hold",
         "2=10 linear, 3=20 hold, 4=30 easeInOut | 1=0.5 easeInOut, 3=1 easeInOut", 1},
        {"one of the clip's keys moved", Opened::clipDiamond, 1, on(rotation, TrackOp::move(1, 1.5)), "Hold",
         "1.5=10 hold, 2=20 easeInOut, 3=30 easeInOut | 1=0.5 hold, 3=1 easeInOut", 1},
        {"segment's first key moved", Opened::segment, 1, on(rotation, TrackOp::move(1, 0.5)), "Hold",
         "0.5=10 hold, 2=20 easeInOut, 3=30 easeInOut | 1=0.5 easeInOut, 3=1 easeInOut", 1},
        {"segment's last key moved", Opened::segment, 2, on(rotation, TrackOp::move(3, 2.5)), "Linear",
         "1=10 linear, 2=20 linear, 2.5=30 easeInOut | 1=0.5 easeInOut, 3=1 easeInOut", 1},
        {"segment split by a new key", Opened::segment, 1, [](Layer &l) { l->transform.rotation.edit().setKeyframe(15, 1.5); }, "Hold",
         "1=10 linear, 1.5=15 easeInOut, 2=20 easeInOut, 3=30 easeInOut | 1=0.5 easeInOut, 3=1 easeInOut", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Layer a = shapeLayer(QStringLiteral("A"));
        a->transform.rotation.edit().setKeyframe(10, 1, Easing::linear);
        a->transform.rotation.edit().setKeyframe(20, 2);
        a->transform.rotation.edit().setKeyframe(30, 3);
        a->opacity.setKeyframe(0.5, 1);
        a->opacity.setKeyframe(1, 3);
        ASSERT_TRUE(showSelected(a));
        // Opened as a person opens it: a right click on a diamond, a click on a segment's curve.
        TrackLane *lane = c.opened == Opened::clipDiamond ? static_cast<TrackLane *>(laneOf<LayerLane>(key(a)))
                                                          : laneOf<ParamLane>(key(a) + QStringLiteral("/rotation"));
        ASSERT_TRUE(lane);
        if (c.opened == Opened::segment) {
            send(lane, QEvent::MouseButtonPress, QPointF(lane->xOf(c.at) + 20, 13));
        } else {
            const QPoint at(int(lane->xOf(c.at)), 13);
            QContextMenuEvent right(QContextMenuEvent::Mouse, at, lane->mapToGlobal(at));
            QApplication::sendEvent(lane, &right);
        }
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        ASSERT_TRUE(menu);
        model.updateLayer(a->id, std::nullopt, true, c.agent);  // the agent's set_keyframes
        settle();
        const qsizetype before = steps();
        action(menu, QString::fromLatin1(c.choice))->trigger();
        menu->close();
        EXPECT_EQ(keys(model.document().layers()[0]).toStdString(), c.after);
        EXPECT_EQ(steps(), before + c.steps);
        settle();
    }
}

// An easing segment's curve is ink while the pointer is over it and quiet otherwise, however the
// pointer left it: here through the menu a click opened, an easing picked in it, and the pointer
// then moved on elsewhere in the window.
TEST_F(TimelineTest, EasingSegmentQuietsOnceThePointerHasGone)
{
    Layer a = shapeLayer(QStringLiteral("A"));
    a->opacity.setKeyframe(0.2, 1);
    a->opacity.setKeyframe(0.8, 2);
    ASSERT_TRUE(showSelected(a));
    const QString track = key(a) + QStringLiteral("/opacity");
    auto *lane = laneOf<ParamLane>(track);
    ASSERT_TRUE(lane);
    test::WindowPointer pointer(view.get());
    // Under X a menu's pointer grab is no crossing: the window under the pointer is not left
    // when the menu opens, and the row hears nothing more until the pointer moves on after the
    // menu has closed. The offscreen platform tells the window it was left as the menu shows;
    // that is held back here while the click opens the menu, as X would.
    struct GrabIsNoLeave : QObject {
        QWindow *window;
        bool opening = false;
        explicit GrabIsNoLeave(QWindow *w) : window(w) { qApp->installEventFilter(this); }
        bool eventFilter(QObject *o, QEvent *e) override { return opening && o == window && e->type() == QEvent::Leave; }
    } grab(view->windowHandle());

    // The curve's rectangle between the keys at 1 s and 2 s, and its darkest pixel as drawn.
    const QRect curve(int(lane->xOf(1)) + 5, int(ParamLane::height) / 2 - 8, int(lane->xOf(2) - lane->xOf(1)) - 10, 16);
    const auto darkest = [&] {
        settle();
        QWidget *row = laneOf<ParamLane>(track);
        const QImage image = row->grab(curve).toImage();
        QColor out = Qt::white;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (const QColor c = image.pixelColor(x, y); c.lightness() < out.lightness())
                    out = c;
        return out;
    };
    // Quiet: nothing of the curve is darker than the quiet colour (its edges fade to the ground).
    const auto quiet = [](const QColor &c) {
        return c.red() >= Swiss::quiet.red() - 2 && c.green() >= Swiss::quiet.green() - 2 && c.blue() >= Swiss::quiet.blue() - 2;
    };
    const QPoint elsewhere = pointer.at(view->transport(), QPointF(view->transport()->width() / 2.0, 4));
    pointer.moveTo(elsewhere);
    ASSERT_TRUE(quiet(darkest())) << "at rest";
    pointer.moveTo(pointer.at(lane, QPointF(curve.center())));
    ASSERT_FALSE(quiet(darkest())) << "under the pointer";

    // A click opens the menu; "Hold" picked in it; the pointer goes back to the transport bar.
    grab.opening = true;
    pointer.click(pointer.at(lane, QPointF(curve.center())));
    grab.opening = false;
    auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
    ASSERT_TRUE(menu);
    QAction *hold = action(menu, QStringLiteral("Hold"));
    ASSERT_TRUE(hold);
    const QPoint item = view->mapFromGlobal(menu->mapToGlobal(menu->actionGeometry(hold).center()));
    pointer.moveTo(item);
    pointer.click(item);
    ASSERT_FALSE(QApplication::activePopupWidget());
    EXPECT_EQ(model.document().layers()[0].easing(1, QStringLiteral("opacity")), Easing::hold);
    pointer.moveTo(elsewhere);
    const QColor after = darkest();
    EXPECT_TRUE(quiet(after)) << after.red() << "," << after.green() << "," << after.blue();
}

// The field is right-aligned in its row's header and widens as its text grows, so it moves
// under the pointer while it is dragged: the value follows the pointer's travel in the window.
TEST_F(TimelineTest, ScrubFieldFollowsThePointerWhileItsTextWidens)
{
    Layer a = shapeLayer(QStringLiteral("A"));
    ASSERT_TRUE(showSelected(a));
    test::WindowPointer pointer(view.get());
    const QString rotation = key(a) + QStringLiteral("/rotation");

    struct Case {
        int travel;  // points, to the right
        Qt::KeyboardModifiers mods;
        double value;  // from 0 at 0.5° a point
    };
    for (const Case &c : {Case{24, Qt::NoModifier, 12}, Case{40, Qt::NoModifier, 20}, Case{-24, Qt::NoModifier, -12},
                          Case{6, Qt::ShiftModifier, 30}, Case{60, Qt::AltModifier, 3}}) {
        model.mutateDocument([&](QuorlDocument &d) { d.layers()[0]->transform.rotation = AnimatableDouble(0.0); });
        settle();
        ScrubNumber *field = laneOf<ParamLane>(rotation)->fields()[0];
        ASSERT_EQ(field->text(), QStringLiteral("0.0\u00b0"));
        const double left = field->mapTo(view.get(), QPointF(0, 0)).x();
        pointer.drag(pointer.at(field), QPoint(c.travel, 0), c.mods);
        EXPECT_DOUBLE_EQ(model.document().layers()[0]->transform.rotation.value(0), c.value) << c.travel;
        field = laneOf<ParamLane>(rotation)->fields()[0];
        if (c.value > 9) {
            EXPECT_LT(field->mapTo(view.get(), QPointF(0, 0)).x(), left) << "the field widened under the pointer";
        }
    }
}

// A parameter row shows while its layer is selected and its groups are open. When an agent
// selects another layer, puts the layer into a closed group or shows another artboard while one of
// its numbers is dragged or typed, the row stays, and the drag or the typed value goes on with its
// layer, until the release or the Return (the groups around it open; a drag, held to the artboard
// it began on, ends at the switch as its release); a row whose layer is no longer selected goes
// then.
TEST_F(TimelineTest, AParameterRowHeldByAGestureOutlastsItsSelection)
{
    enum class Agent { selects, groups, showsArtboard };
    for (const Agent does : {Agent::selects, Agent::groups, Agent::showsArtboard})
        for (const bool typed : {false, true}) {
            const bool grouped = does == Agent::groups;
            SCOPED_TRACE(std::string(typed ? "typed" : "dragged")
                         + (grouped ? ", grouped" : does == Agent::selects ? ", another selected" : ", another artboard shown"));
            Layer a = shapeLayer(QStringLiteral("A"));
            Layer b = shapeLayer(QStringLiteral("B"));
            load({a, b}, 2);
            model.select(a->id, false);
            view->resize(1320, 600);
            view->show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
            settle();
            const QString rotation = key(a) + QStringLiteral("/rotation");
            ScrubNumber *field = laneOf<ParamLane>(rotation)->fields()[0];
            test::WindowPointer pointer(view.get());
            const QPoint at = pointer.at(field);
            const auto agent = [&] {
                if (grouped) {
                    model.select(QList<QUuid>{a->id, b->id}, false);
                    model.groupSelection();
                    model.setExpandedLayers({});
                } else if (does == Agent::showsArtboard) {
                    model.selectArtboard(1);
                } else {
                    model.select(b->id, false);  // an agent's select
                }
                settle();
            };
            const auto rotationOf = [&](const QUuid &id) {
                QuorlDocument there = model.document();
                there.activeIndex = 0;
                const std::optional<Layer> l = there.layer(id);
                return l ? (*l)->transform.rotation.value(0) : -1.0;
            };
            if (typed) {
                pointer.click(at);
                QTest::mouseDClick(field, Qt::LeftButton, {}, field->rect().center());
                ASSERT_TRUE(field->editor());
                field->editor()->selectAll();
                QTest::keyClicks(field->editor(), QStringLiteral("4"));
                agent();
                ASSERT_EQ(laneOf<ParamLane>(rotation), field->parent());
                ASSERT_TRUE(field->editor()) << "the field still typed into";
                QTest::keyClicks(field->editor(), QStringLiteral("5"));
                QTest::keyClick(field->editor(), Qt::Key_Return);
                EXPECT_DOUBLE_EQ(rotationOf(a->id), 45);
            } else {
                pointer.press(at);
                for (int dx = 4; dx <= 20; dx += 4)
                    pointer.moveTo(at + QPoint(dx, 0));
                agent();
                ASSERT_EQ(laneOf<ParamLane>(rotation), field->parent());
                for (int dx = 24; dx <= 40; dx += 4)
                    pointer.moveTo(at + QPoint(dx, 0));
                pointer.release();
                EXPECT_DOUBLE_EQ(rotationOf(a->id), does == Agent::showsArtboard ? 10 : 20) << "40 points at 0.5° a point";
            }
            EXPECT_DOUBLE_EQ(rotationOf(b->id), 0);
            settle();
            if (does == Agent::showsArtboard) {
                EXPECT_EQ(laneOf<ParamLane>(rotation), nullptr) << "its layer no longer shown";
            } else if (!grouped) {
                EXPECT_EQ(laneOf<ParamLane>(rotation), nullptr);
                EXPECT_TRUE(laneOf<ParamLane>(key(b) + QStringLiteral("/rotation")));
            }
            view->hide();
        }
}

TEST_F(TimelineTest, ArtboardSpanDragIsOneStepAndAClickSelects)
{
    load({shapeLayer(QStringLiteral("A"))}, 2);
    auto *row = laneOf<ArtboardLane>(QStringLiteral("artboards"));
    ASSERT_TRUE(row);
    EXPECT_TRUE(row->sequenceButton()->isVisibleTo(row));
    model.sequenceArtboards();
    settle();
    EXPECT_FALSE(row->sequenceButton()->isVisibleTo(row));
    const qsizetype before = steps();
    const TimeSpan second = *model.document().artboards[1].span;

    drag(row, QPointF(row->xOf(second.start + 1), 13), {1});
    EXPECT_EQ(steps(), before);
    EXPECT_EQ(model.document().activeIndex, 1);

    drag(row, QPointF(row->xOf(second.start + 1), 13), {-10, -20});
    EXPECT_EQ(steps(), before + 1);
    EXPECT_NEAR(model.document().artboards[1].span->start, second.start - 0.2, 1e-9);
}

TEST_F(TimelineTest, SoundtrackRowDragsSelectsAndOffersItsMenu)
{
    load({});
    auto *row = laneOf<SoundtrackLane>(QStringLiteral("sound"));
    ASSERT_TRUE(row);
    EXPECT_TRUE(row->addButton()->isVisibleTo(row));
    EXPECT_FALSE(row->addButton()->isEnabled()) << "until the sound side can load a file";

    Soundtrack s;
    s.name = QStringLiteral("Beat");
    s.sourceDuration = 4;
    s.start = 1;
    s.fadeIn = 2;
    model.mutateDocument([&](QuorlDocument &d) { d.soundtrack = s; });
    settle();
    const QPointF onClip(row->xOf(2), 13);
    drag(row, onClip, {1});
    EXPECT_EQ(steps(), 0);
    EXPECT_TRUE(model.soundSelected());

    drag(row, onClip, {30, 57});
    EXPECT_EQ(steps(), 1);
    EXPECT_NEAR(model.document().soundtrack->start, 47 / 30.0, 1e-12);

    QMenu *menu = row->clipMenu();
    QMenu *fadeIn = action(menu, QStringLiteral("Fade In"))->menu();
    EXPECT_FALSE(action(fadeIn, QStringLiteral("2 s"))->icon().isNull());
    EXPECT_TRUE(action(fadeIn, QStringLiteral("None"))->icon().isNull());
    EXPECT_FALSE(action(action(menu, QStringLiteral("Fade Out"))->menu(), QStringLiteral("None"))->icon().isNull());
    EXPECT_FALSE(action(menu, QStringLiteral("Edits & Filters"))->isEnabled());
    EXPECT_FALSE(action(menu, QStringLiteral("Record…"))->isEnabled());
    action(fadeIn, QStringLiteral("None"))->trigger();
    EXPECT_EQ(model.document().soundtrack->fadeIn, 0);
    EXPECT_EQ(steps(), 2);
    delete menu;

    // Once the sound side installs its hook the entry works.
    int opened = 0;
    TimelineHooks::openSoundEdits = [&](EditorModel &) { ++opened; };
    menu = row->clipMenu();
    action(menu, QStringLiteral("Edits & Filters"))->trigger();
    TimelineHooks::openSoundEdits = nullptr;
    EXPECT_EQ(opened, 1);
    delete menu;

    // "Start at Playhead" takes the playhead where it is at the choice: here moved after the
    // menu opened.
    model.seek(1);
    menu = row->clipMenu();
    model.seek(3.2);
    action(menu, QStringLiteral("Start at Playhead"))->trigger();
    EXPECT_NEAR(model.document().soundtrack->start, 3.2, 1e-9);
    delete menu;
}

// A press that moves 2 points, whichever way, is a drag; less is a click. Diagonally 1.5
// points across and down is 2.5 points of travel with less than 2 of them sideways.
TEST_F(TimelineTest, TwoPointsOfTravelInAnyDirectionStartADrag)
{
    load({shapeLayer(QStringLiteral("A"))}, 2);
    Soundtrack s;
    s.name = QStringLiteral("Beat");
    s.sourceDuration = 4;
    s.start = 1;
    model.mutateDocument([&](QuorlDocument &d) { d.soundtrack = s; });
    model.sequenceArtboards();
    settle();
    const qsizetype before = steps();

    auto *sound = laneOf<SoundtrackLane>(QStringLiteral("sound"));
    ASSERT_TRUE(sound);
    // Whether the travel began a drag, held until the release.
    const auto nudge = [this](QWidget *row, QPointF from, QPointF by) {
        send(row, QEvent::MouseButtonPress, from);
        send(row, QEvent::MouseMove, from + by);
        const bool dragging = model.gestureUnderWay() != nullptr;
        send(row, QEvent::MouseButtonRelease, from + by);
        return dragging;
    };
    const QPointF onClip(sound->xOf(2), 13);
    EXPECT_TRUE(nudge(sound, onClip, {1.5, 1.5})) << "the soundtrack's drag began";
    EXPECT_FALSE(model.soundSelected()) << "a drag, not a click";
    EXPECT_NEAR(model.document().soundtrack->start, 1.0, 1e-12) << "1.5 points is not yet a frame";
    EXPECT_FALSE(nudge(sound, onClip, {1, 1}));
    EXPECT_TRUE(model.soundSelected()) << "1.4 points is a click";

    auto *artboards = laneOf<ArtboardLane>(QStringLiteral("artboards"));
    ASSERT_TRUE(artboards);
    const QPointF onBar(artboards->xOf(model.document().artboards[1].span->start + 1), 13);
    EXPECT_TRUE(nudge(artboards, onBar, {1.5, -1.5})) << "the artboard's drag began";
    EXPECT_FALSE(nudge(artboards, onBar, {1, -1}));
    EXPECT_EQ(steps(), before) << "drags that moved nothing take no step";
}

// The status line wraps to as many lines as it needs while the panel is open, and the popover
// grows and shrinks with it: nothing is cut off and the divider stays below the text.
TEST_F(TimelineTest, SyncLinkPopoverFollowsItsStatusLine)
{
    TimelineHooks::setLink = [](EditorModel &m, bool on) {
        m.orvaneLink().setState(on ? OrvaneLink::State::connecting : OrvaneLink::State::off);
    };
    load({});
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    TransportBar *bar = view->transport();
    send(bar, QEvent::MouseButtonPress, bar->controlRect(TransportBar::Control::link).center());
    QPointer<Popover> popover = bar->linkPopover();
    ASSERT_TRUE(popover);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(popover.data()));
    auto *panel = qobject_cast<SyncLinkPanel *>(popover->content());
    ASSERT_TRUE(panel);
    QLabel *status = nullptr;
    for (QLabel *label : panel->findChildren<QLabel *>())
        if (label->text() == panel->status())
            status = label;
    ASSERT_TRUE(status);
    ASSERT_EQ(status->text(), QStringLiteral("Off."));
    const QRect closed = popover->geometry();

    // Whether the panel shows all of the status line, above the divider, and ends where the
    // popover's frame says.
    const auto whole = [&] {
        QApplication::processEvents();
        const QRect line = status->geometry();
        const int needed = status->heightForWidth(line.width());
        QWidget *divider = nullptr;
        for (QFrame *f : panel->findChildren<QFrame *>())
            if (f->height() == 1 && !qobject_cast<QLabel *>(f))
                divider = f;
        return line.height() >= needed && divider && divider->geometry().top() >= line.bottom()
               && panel->geometry().bottom() <= popover->height() - Popover::padding
               && panel->height() >= panel->minimumSizeHint().height();
    };
    EXPECT_TRUE(whole());

    // Switched on with nothing listening: the link's message is two lines.
    panel->linkSwitch()->click();
    model.orvaneLink().setState(OrvaneLink::State::unreachable,
                                QStringLiteral("Orvane isn't answering on port 7341. Open Orvane (its MCP server starts with it)."));
    QApplication::processEvents();
    ASSERT_GT(status->heightForWidth(status->width()), QFontMetrics(status->font()).height() * 3 / 2);
    EXPECT_TRUE(whole());
    EXPECT_GT(popover->height(), closed.height());
    EXPECT_EQ(popover->geometry().top(), closed.top()) << "the arrow stays under the button";
    EXPECT_EQ(popover->width(), closed.width());
    if (const QString keep = qEnvironmentVariable("QUORL_SYNC_POPOVER_SNAPSHOT"); !keep.isEmpty())
        popover->grab().save(keep);

    // Off again: one line, and the popover shrinks back.
    panel->linkSwitch()->click();
    QApplication::processEvents();
    EXPECT_EQ(status->text(), QStringLiteral("Off."));
    EXPECT_TRUE(whole());
    EXPECT_EQ(popover->geometry(), closed);
    popover->close();
    TimelineHooks::setLink = nullptr;
}

TEST_F(TimelineTest, SyncLinkStaysOffUntilTheLinkExists)
{
    load({});
    SyncLinkPanel panel(model);
    EXPECT_EQ(panel.status(), QStringLiteral("Off."));
    EXPECT_FALSE(panel.linkSwitch()->isOn());
    EXPECT_FALSE(panel.linkSwitch()->isEnabled());
    EXPECT_FALSE(panel.linkSwitch()->toolTip().isEmpty());
}

TEST_F(TimelineTest, SyncLinkFieldsShowAndStoreWhatTheLinkUses)
{
    for (const char *key : {"OrvaneLink.port", "OrvaneLink.beatAtZero", "OrvaneLink.nudgeMs"})
        QSettings().remove(QLatin1String(key));
    // With no port saved the field shows the one the link uses: the environment's, else 7341.
    for (const auto &[env, shown] : {std::pair{"", "7341"}, {"7400", "7400"}}) {
        qputenv("ORVANE_MCP_PORT", env);
        EditorModel fresh;
        SyncLinkPanel panel(fresh);
        EXPECT_EQ(panel.portField()->text(), QLatin1String(shown)) << env;
    }
    qunsetenv("ORVANE_MCP_PORT");

    load({});
    SyncLinkPanel panel(model);
    panel.show();
    OrvaneLink &link = model.orvaneLink();
    // The bar with at most two decimals, four beats to the bar before any clock.
    for (const auto &[beat, shown] : {std::pair{0.0, "1"}, {2.0, "1.5"}, {16.0 / 3, "2.33"}, {16.0, "5"}}) {
        link.setBeatAtZero(beat);
        EXPECT_EQ(panel.barField()->text(), QLatin1String(shown)) << beat;
    }

    struct Case {
        QLineEdit *field;
        const char *typed;
        const char *key;
        double stored;
        const char *shown;
    };
    const Case cases[] = {
        {panel.barField(), "5", "OrvaneLink.beatAtZero", 16, "5"},
        {panel.barField(), "0.5", "OrvaneLink.beatAtZero", 0, "1"},
        {panel.nudgeField(), "2500", "OrvaneLink.nudgeMs", 1000, "1000"},
        {panel.nudgeField(), "-1500", "OrvaneLink.nudgeMs", -1000, "-1000"},
        {panel.portField(), "7400", "OrvaneLink.port", 7400, "7400"},
        {panel.portField(), "70000", "OrvaneLink.port", 7400, "7400"},  // no port: nothing changes
    };
    for (const Case &c : cases) {
        c.field->setFocus();
        c.field->selectAll();
        QTest::keyClicks(c.field, QLatin1String(c.typed));
        QTest::keyClick(c.field, Qt::Key_Return);
        EXPECT_EQ(QSettings().value(QLatin1String(c.key)).toDouble(), c.stored) << c.typed;
        EXPECT_EQ(c.field->text(), QLatin1String(c.shown)) << c.typed;
    }
    EXPECT_EQ(link.beatAtZero(), 0);
    EXPECT_EQ(link.nudgeMs(), -1000);
    EXPECT_EQ(link.port(), 7400);

    // The switch turns the link on and off; the status line follows.
    TimelineHooks::setLink = [](EditorModel &m, bool on) {
        m.orvaneLink().setState(on ? OrvaneLink::State::connecting : OrvaneLink::State::off);
    };
    panel.refresh();
    panel.linkSwitch()->click();
    EXPECT_EQ(link.state(), OrvaneLink::State::connecting);
    EXPECT_TRUE(panel.linkSwitch()->isOn());
    EXPECT_EQ(panel.status(), QStringLiteral("Looking for Orvane…"));
    panel.linkSwitch()->click();
    EXPECT_EQ(link.state(), OrvaneLink::State::off);
    EXPECT_FALSE(panel.linkSwitch()->isOn());
    EXPECT_EQ(panel.status(), QStringLiteral("Off."));
    TimelineHooks::setLink = nullptr;
}

TEST_F(TimelineTest, SyncLinkPopoverOpensUnderTheOrvaneButton)
{
    load({});
    view->show();
    TransportBar *bar = view->transport();
    const QRectF button = bar->controlRect(TransportBar::Control::link);
    send(bar, QEvent::MouseButtonPress, button.center());
    Popover *popover = bar->linkPopover();
    ASSERT_TRUE(popover);
    const QPoint under = bar->mapToGlobal(QPointF(button.center().x(), button.bottom()).toPoint());
    EXPECT_NEAR(popover->geometry().center().x(), under.x(), 2);
    EXPECT_NEAR(popover->geometry().top(), under.y(), 2);
    popover->close();
}

// With the timeline at the screen's bottom edge there is no room under the Orvane button: the
// popover opens above it, whole on the screen, its bottom edge (the arrow) at the button's top,
// and stays so while its status line grows and shrinks.
TEST_F(TimelineTest, SyncLinkPopoverOpensAboveTheButtonAtTheScreensBottom)
{
    TimelineHooks::setLink = [](EditorModel &m, bool on) {
        m.orvaneLink().setState(on ? OrvaneLink::State::connecting : OrvaneLink::State::off);
    };
    load({});
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    view->resize(std::min(760, screen.width()), 236);
    view->move(screen.left(), screen.bottom() + 1 - view->height());
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    TransportBar *bar = view->transport();
    const QRect button = bar->controlRect(TransportBar::Control::link).toAlignedRect();
    test::WindowPointer pointer(view.get());
    pointer.click(pointer.at(bar, QPointF(button.center())));
    QPointer<Popover> popover = bar->linkPopover();
    ASSERT_TRUE(popover);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(popover.data()));
    const QRect control(bar->mapToGlobal(button.topLeft()), button.size());
    ASSERT_GT(control.bottom() + popover->height(), screen.bottom()) << "no room under the button";

    const auto placedAbove = [&](const char *when) {
        const QRect frame = popover->geometry();
        EXPECT_TRUE(screen.contains(frame)) << when << ": " << frame.top() << "–" << frame.bottom();
        EXPECT_EQ(frame.bottom(), control.top() - 1) << when;
        EXPECT_NEAR(frame.center().x(), control.center().x(), 2) << when;
        return frame.height();
    };
    const int closed = placedAbove("opened");

    // The link's message wraps to more lines: the popover grows upwards, its arrow in place.
    auto *panel = qobject_cast<SyncLinkPanel *>(popover->content());
    ASSERT_TRUE(panel);
    panel->linkSwitch()->click();
    model.orvaneLink().setState(OrvaneLink::State::unreachable,
                                QStringLiteral("Orvane isn't answering on port 7341. Open Orvane (its MCP server starts with it)."));
    EXPECT_TRUE(QTest::qWaitFor([&] { return popover->height() > closed; }, 60000)) << "the status line wrapped";
    placedAbove("grown");
    panel->linkSwitch()->click();
    EXPECT_TRUE(QTest::qWaitFor([&] { return popover->height() == closed; }, 60000));
    placedAbove("shrunk");
    popover->close();
    TimelineHooks::setLink = nullptr;
}

// Whether one of the rows of column x has that colour (aliased edges may fall either side).
static bool inRows(const QImage &image, int x, std::initializer_list<int> rows, const QColor &color)
{
    for (int y : rows)
        if (QColor(image.pixel(x, y)) == color)
            return true;
    return false;
}

TEST(TimelineWaveform, ColumnsPaintedIntoTheRowImage)
{
    const auto paint = [](const Soundtrack &s, double duration, const Waveform *w, bool selected) {
        QImage image(300, 26, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        paintSoundtrackBar(painter, QSizeF(300, 26), s, duration, 100, w, selected);
        return image;
    };
    Soundtrack s;
    s.sourceDuration = 2;
    Waveform full;
    full.peaks = QList<float>(200, 1.0f);

    // A full peak at gain 1 fills the band from 6 to 20; columns every 1.5 points, 1 wide.
    QImage image = paint(s, 10, &full, false);
    EXPECT_EQ(QColor(image.pixel(0, 6)), Swiss::ink70);
    EXPECT_EQ(QColor(image.pixel(0, 19)), Swiss::ink70);
    EXPECT_EQ(qAlpha(image.pixel(0, 5)), 0);
    EXPECT_EQ(QColor(image.pixel(3, 10)), Swiss::ink70);
    EXPECT_EQ(qAlpha(image.pixel(250, 13)), 0) << "the clip ends at 2 s";

    // Muted: only the middle line, in quiet; the band shows above it.
    s.muted = true;
    image = paint(s, 10, &full, false);
    EXPECT_EQ(QColor(image.pixel(3, 8)), Swiss::rule);
    EXPECT_TRUE(inRows(image, 3, {12, 13}, Swiss::quiet));

    // Past the document's end the clip is veiled; selected, it is outlined.
    s.muted = false;
    image = paint(s, 1, &full, true);
    EXPECT_NE(QColor(image.pixel(150, 10)), Swiss::ink70);
    EXPECT_EQ(QColor(image.pixel(60, 10)), Swiss::ink70);
    EXPECT_TRUE(inRows(image, 100, {6, 7}, Swiss::ink)) << "outline along the band's top";

    // Without peaks only the band; a clip starting past the track draws nothing.
    image = paint(s, 10, nullptr, false);
    EXPECT_EQ(QColor(image.pixel(3, 13)), Swiss::rule);
    s.start = 3;
    image = paint(s, 10, &full, false);
    EXPECT_EQ(image, [] {
        QImage blank(300, 26, QImage::Format_ARGB32_Premultiplied);
        blank.fill(Qt::transparent);
        return blank;
    }());
}

// A document saved with a chain opens on a machine without its rendering: the row draws the
// source's waveform until the rendering is made, and then the edited one, though the length the
// document already held stays the same.
TEST_F(TimelineTest, SoundtrackRowTurnsToTheEditedWaveformOnceItsRenderingIsMade)
{
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("loud.wav"));
    AudioIO::write(PCM({QList<float>(8000, 0.9f)}, 8000), source);
    Soundtrack s;
    s.path = source;
    s.name = QStringLiteral("loud");
    s.sourceDuration = 1;
    s.ops = QList<AudioOp>{AudioOp(AudioOpKind::gain, true, std::nullopt, std::nullopt, {{QStringLiteral("db"), -48}})};
    s.processedDuration = 1;
    const QString rendering = *AudioRenderer::cacheURL(s);
    QFile::remove(rendering);
    load({});
    model.mutateDocument([&](QuorlDocument &d) { d.soundtrack = s; });
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    settle();
    auto *row = laneOf<SoundtrackLane>(QStringLiteral("sound"));
    ASSERT_TRUE(row);
    // Where a column stands half a second into the clip: full height while the source shows.
    const auto columnTop = [row] {
        const QImage image = row->grab().toImage();
        const int x = int(std::lround(row->xOf(0.5)));
        for (int y = 0; y < image.height(); ++y)
            for (int dx = -1; dx <= 1; ++dx)
                if (QColor(image.pixel(x + dx, y)) == Swiss::ink70)
                    return y;
        return image.height();
    };
    WaveformCache &cache = WaveformCache::shared();
    ASSERT_TRUE(QTest::qWaitFor([&] { return cache.waveform(source).has_value(); }, quorl::test::patience));
    ASSERT_TRUE(QTest::qWaitFor([&] { return columnTop() <= 7; }, quorl::test::patience)) << "the source shows";

    // Only a row that draws again asks for the rendering's waveform; a grab would draw it anew.
    QStringList loaded;
    QObject::connect(&cache, &WaveformCache::loaded, view.get(), [&](const QString &path) { loaded.append(path); });
    model.soundChanged();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model.soundProcessing(); }, quorl::test::patience));
    ASSERT_TRUE(QFileInfo::exists(rendering));
    EXPECT_TRUE(QTest::qWaitFor([&] { return loaded.contains(rendering); }, quorl::test::patience))
        << "the row asked for the edited sound's waveform";
    EXPECT_GE(columnTop(), 12) << "the edited sound, 48 dB down, shows";
}
