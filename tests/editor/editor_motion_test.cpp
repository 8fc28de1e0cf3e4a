#include "editor/editor_model.h"
#include "editor_test_support.h"

#include <QFile>
#include <QImage>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

using namespace quorl;
using namespace quorl::test;

namespace {

class EditorMotionTest : public EditorFixture {};

}  // namespace

// ---- stagger ---------------------------------------------------------------------------------

TEST_F(EditorMotionTest, StaggerFollowsReadingOrder)
{
    // A and B differ by 0.8 in y and must still count as one row, so x decides between them. C has
    // the smallest x but sits in a lower row and comes last.
    setLayers({shape(QStringLiteral("A"), 0, 10, {50, 100}), shape(QStringLiteral("B"), 0, 10, {20, 100.8}),
               shape(QStringLiteral("C"), 0, 10, {0, 300})});
    select({QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")});
    model.staggerSelection(1);
    EXPECT_EQ(steps(), 1);
    EXPECT_EQ(named(QStringLiteral("B"))->inTime, 0);  // same row as A, further left
    EXPECT_EQ(named(QStringLiteral("A"))->inTime, 1);
    EXPECT_EQ(named(QStringLiteral("C"))->inTime, 2);
    // Staggering moves the start alone. C now runs from 2 to 10, not from 2 to 12.
    EXPECT_EQ(named(QStringLiteral("C"))->outTime, 10);
}

TEST_F(EditorMotionTest, StaggerReadsPositionsAtTheCurrentTime)
{
    Layer a = shape(QStringLiteral("A"), 0, 10, {0, 0});
    // The base position puts A at y 0, above B at 200, while the key puts it at y 500, below B.
    // The order therefore flips with the position that the stagger reads.
    a->transform.position.keyframes = {{0, QPointF(0, 500), Easing::linear}};  // low in motion
    setLayers({a, shape(QStringLiteral("B"), 0, 10, {0, 200})});
    select({QStringLiteral("A"), QStringLiteral("B")});

    model.staggerSelection(1);  // design time: the base positions
    EXPECT_EQ(named(QStringLiteral("A"))->inTime, 0);
    EXPECT_EQ(named(QStringLiteral("B"))->inTime, 1);
    // Puts both starts back to 0, so the second stagger begins from the same state as the first.
    model.undo();

    model.setMode(WorkspaceMode::motion);
    model.staggerSelection(1);
    EXPECT_EQ(named(QStringLiteral("B"))->inTime, 0);
    EXPECT_EQ(named(QStringLiteral("A"))->inTime, 1);
}

// A step of 1 would start B at 3, after its end at 2.5. The start is held one frame of 1/30 before
// the end instead, and the keys and children move by that shortened offset, not by the full step.
TEST_F(EditorMotionTest, StaggerKeepsTheEndAndAFrameBeforeIt)
{
    Layer a = shape(QStringLiteral("A"), 2, 2.5, {0, 0});
    Layer b = shape(QStringLiteral("B"), 2, 2.5, {10, 0});
    b->opacity.keyframes = {{2, 0.0, Easing::linear}, {2.5, 1.0, Easing::linear}};
    b->children = {shape(QStringLiteral("Child"), 2, 2.5)};
    setLayers({a, b});
    select({QStringLiteral("A"), QStringLiteral("B")});

    model.staggerSelection(1);

    // About 2.4667, which makes the real offset about 0.4667. The key at 2.5 therefore lands near
    // 2.9667, beyond the layer's own end.
    const double shifted = 2.5 - 1.0 / 30;
    const Layer movedB = named(QStringLiteral("B"));
    EXPECT_EQ(named(QStringLiteral("A"))->inTime, 2);
    EXPECT_DOUBLE_EQ(movedB->inTime, shifted);
    EXPECT_EQ(movedB->outTime, 2.5);
    EXPECT_DOUBLE_EQ(movedB->opacity.keyframes[0].time, 2 + (shifted - 2));
    EXPECT_DOUBLE_EQ(movedB->opacity.keyframes[1].time, 2.5 + (shifted - 2));
    EXPECT_DOUBLE_EQ(named(QStringLiteral("Child"))->inTime, shifted);
    // A child moves as a whole, end included, unlike the selected layer, whose end stays at 2.5.
    EXPECT_DOUBLE_EQ(named(QStringLiteral("Child"))->outTime, 2.5 + (shifted - 2));
}

TEST_F(EditorMotionTest, StaggerWithANegativeStepGoesInReverseBelowZero)
{
    setLayers({shape(QStringLiteral("A"), 0, 10, {0, 0}), shape(QStringLiteral("B"), 0, 10, {10, 0})});
    select({QStringLiteral("A"), QStringLiteral("B")});
    // The first layer in reading order keeps its start and the next one gets -0.5. A start below
    // zero is kept and not raised to 0.
    model.staggerSelection(-0.5);
    EXPECT_EQ(named(QStringLiteral("A"))->inTime, 0);
    EXPECT_EQ(named(QStringLiteral("B"))->inTime, -0.5);
}

// Covers the refusals in turn: nothing selected, a single layer, then steps that give a start that
// is not finite. A refused stagger must leave no undo step and move no layer.
TEST_F(EditorMotionTest, StaggerTakesNoStepWithoutTwoLayersOrAFiniteStart)
{
    setLayers({shape(QStringLiteral("A"), 0, 10, {0, 0}), shape(QStringLiteral("B"), 0, 10, {10, 0}),
               shape(QStringLiteral("C"), 0, 10, {20, 0})});
    model.staggerSelection(1);
    select({QStringLiteral("A")});
    model.staggerSelection(1);
    // The third layer is needed for the overflow. B's offset of -1e308 is still finite, and only
    // C's doubled offset becomes infinite, yet A and B must stay in place too.
    select({QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")});
    const double inf = std::numeric_limits<double>::infinity();
    for (double step : {std::nan(""), inf, -inf, -1e308})  // -1e308 × 2 overflows
        model.staggerSelection(step);
    EXPECT_EQ(steps(), 0);
    for (const Layer &l : model.document().layers())
        EXPECT_EQ(l->inTime, 0);
}

// ---- keying and clearing -----------------------------------------------------------------------

TEST_F(EditorMotionTest, KeyTransformPinsTheFourPropertiesOnce)
{
    Layer a = shape(QStringLiteral("A"), 0, 10, {5, 6});
    // The ramp runs from 0 to 90 over two seconds, so the playhead at 1 reads 45. The other three
    // properties have no keys and give their base values.
    a->transform.rotation.edit().keyframes = {{0, 0.0, Easing::linear}, {2, 90.0, Easing::linear}};
    setLayers({a, shape(QStringLiteral("B"))});
    select({QStringLiteral("A")});
    model.setCurrentTime(1);

    model.keyTransformAtPlayhead();
    // Keying again at the same time replaces the key and does not add a second one, so the lists
    // below still hold one entry. The repeat is recorded as an undo step all the same.
    model.keyTransformAtPlayhead();

    const Layer keyed = named(QStringLiteral("A"));
    EXPECT_EQ(steps(), 2);
    EXPECT_EQ(keyed->transform.position.keyframes, (QList<Keyframe<QPointF>>{{1, QPointF(5, 6), Easing::easeInOut}}));
    EXPECT_EQ(keyed->transform.scale->keyframes, (QList<Keyframe<QSizeF>>{{1, QSizeF(1, 1), Easing::easeInOut}}));
    EXPECT_EQ(keyed->opacity.keyframes, (QList<Keyframe<double>>{{1, 1.0, Easing::easeInOut}}));
    // The rotation ramp gains a key at its value there, keeping the ramp's easing.
    ASSERT_EQ(keyed->transform.rotation->keyframes.size(), 3);
    // The new key sits between the two existing ones in time order. It carries easeInOut itself,
    // although its neighbours are linear.
    EXPECT_EQ(keyed->transform.rotation->keyframes[1], (Keyframe<double>{1, 45.0, Easing::easeInOut}));
    EXPECT_EQ(keyed->transform.rotation.value(1), 45);
    EXPECT_FALSE(named(QStringLiteral("B"))->transform.position.isAnimated());
}

TEST_F(EditorMotionTest, KeyTransformTakesNoStepWithoutSelectionOrAFinitePlayhead)
{
    setLayers({shape(QStringLiteral("A"))});
    model.keyTransformAtPlayhead();
    select({QStringLiteral("A")});
    // Checks the playhead on its own: a layer is selected now, so the time that is not a number is
    // the sole reason to refuse.
    model.setCurrentTime(std::nan(""));
    model.keyTransformAtPlayhead();
    EXPECT_EQ(steps(), 0);
    EXPECT_FALSE(named(QStringLiteral("A"))->transform.position.isAnimated());
}

TEST_F(EditorMotionTest, ClearAnimationBakesAtThePlayheadAndDropsTransitions)
{
    Layer a = shape(QStringLiteral("A"));
    a->opacity.keyframes = {{0, 0.0, Easing::linear}, {2, 1.0, Easing::linear}};
    // Halfway from red to blue gives (0.5, 0, 0.5), so the colour is baked by the same
    // interpolation as the numbers: opacity 0.5, and rotation 20 between 10 and 30.
    a->shape->fill.keyframes = {{0, RGBA(1, 0, 0, 1), Easing::linear}, {2, RGBA(0, 0, 1, 1), Easing::linear}};
    a->transitionIn = Transition{TransitionKind::fade, 0.5};
    a->transitionOut = Transition{TransitionKind::left, 0.5};
    Layer child = shape(QStringLiteral("Child"));
    // This key belongs to a child of the selected group. Clearing works on the selected layers
    // themselves and must leave it alone.
    child->opacity.keyframes = {{0, 0.0, Easing::linear}};
    Layer g = group(QStringLiteral("G"), {child});
    g->transform.rotation.edit().keyframes = {{0, 10.0, Easing::linear}, {2, 30.0, Easing::linear}};
    setLayers({a, g});
    select({QStringLiteral("A"), QStringLiteral("G")});
    model.setCurrentTime(1);

    model.clearAnimation();

    EXPECT_EQ(steps(), 1);
    const Layer cleared = named(QStringLiteral("A"));
    EXPECT_EQ(cleared->opacity, AnimatableDouble(0.5));
    EXPECT_EQ(cleared->shape->fill, AnimatableColor(RGBA(0.5, 0, 0.5, 1)));
    EXPECT_FALSE(cleared->transitionIn || cleared->transitionOut);
    EXPECT_EQ(*named(QStringLiteral("G"))->transform.rotation, AnimatableDouble(20.0));
    EXPECT_TRUE(named(QStringLiteral("Child"))->opacity.isAnimated());  // descendants untouched
}

TEST_F(EditorMotionTest, ClearAnimationWithNothingSelectedTakesNoStep)
{
    setLayers({shape(QStringLiteral("A"))});
    model.clearAnimation();
    EXPECT_EQ(steps(), 0);
}

// ---- transitions --------------------------------------------------------------------------------

TEST_F(EditorMotionTest, SetTransitionFitsTheDurationToTheLayer)
{
    // A new transition lasts half the layer, at most 0.6 and at least 0.1: a length of 0.5 gives
    // 0.25, and 10 gives 0.6. An existing duration is held to half the layer but not to 0.6, so
    // 1.5 survives on a length of 10 while 2.0 on a length of 1 becomes 0.5.
    struct Case { double length; std::optional<double> existing; double want; };
    const Case cases[] = {
        {0.5, std::nullopt, 0.25},
        {10, std::nullopt, 0.6},
        {0.1, std::nullopt, 0.1},   // never under 0.1 s, even past half the layer
        {10, 1.5, 1.5},             // a new kind keeps the duration
        {1, 2.0, 0.5},              // unless the layer is too short for it
    };
    for (bool entering : {true, false}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(testing::Message() << entering << " " << c.length);
            // Starting at 1 keeps the layer's length apart from its end time. A duration worked
            // out from the end alone would give 0.6 instead of 0.25 in the first case.
            Layer a = shape(QStringLiteral("A"), 1, 1 + c.length);
            if (c.existing)
                (entering ? a->transitionIn : a->transitionOut) = Transition{TransitionKind::fade, *c.existing};
            setLayers({a});
            select({QStringLiteral("A")});
            model.setTransition(entering, TransitionKind::pop);
            const Layer set = named(QStringLiteral("A"));
            const std::optional<Transition> side = entering ? set->transitionIn : set->transitionOut;
            ASSERT_TRUE(side);
            EXPECT_EQ(side->kind, TransitionKind::pop);
            EXPECT_DOUBLE_EQ(side->duration, c.want);
            // The opposite side must stay empty, whichever side was set.
            EXPECT_FALSE(entering ? set->transitionOut : set->transitionIn);
        }
    }
}

TEST_F(EditorMotionTest, SetTransitionWithoutKindRemovesOnlyThatSide)
{
    Layer a = shape(QStringLiteral("A"));
    a->transitionIn = Transition{TransitionKind::fade, 0.5};
    a->transitionOut = Transition{TransitionKind::spin, 0.7};
    setLayers({a, shape(QStringLiteral("B"))});
    select({QStringLiteral("A"), QStringLiteral("B")});

    model.setTransition(true, std::nullopt);

    EXPECT_EQ(steps(), 1);
    EXPECT_FALSE(named(QStringLiteral("A"))->transitionIn);
    EXPECT_EQ(named(QStringLiteral("A"))->transitionOut, (Transition{TransitionKind::spin, 0.7}));
    // With the selection emptied, setting a kind has no layer to act on, so the count stays at 1.
    model.select(std::nullopt);
    model.setTransition(true, TransitionKind::fade);
    EXPECT_EQ(steps(), 1);
}

TEST_F(EditorMotionTest, SetTransitionDurationLimitsToTheLayer)
{
    struct Case { double length; double asked; double want; };
    // The duration is held between 0.05 and the full layer length, not half of it as when a kind
    // is set. The lower bound wins when the two conflict: a layer of 0.01 still gets 0.05.
    const Case cases[] = {{10, 0, 0.05}, {10, -3, 0.05}, {2, 5, 2}, {10, 1.25, 1.25}, {0.01, 1, 0.05}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.length << " " << c.asked);
        Layer a = shape(QStringLiteral("A"), 0, c.length);
        a->transitionOut = Transition{TransitionKind::below, 0.3};
        setLayers({a});
        select({QStringLiteral("A")});
        model.setTransitionDuration(false, c.asked);
        EXPECT_DOUBLE_EQ(named(QStringLiteral("A"))->transitionOut->duration, c.want);
        EXPECT_FALSE(named(QStringLiteral("A"))->transitionIn);
    }
}

// The step is recorded even though the layer has no transition to change, and the command must not
// create one. Values that are not finite are turned away before any step is taken.
TEST_F(EditorMotionTest, SetTransitionDurationTakesAKeyedStepEvenWithoutATransition)
{
    setLayers({shape(QStringLiteral("A"))});
    select({QStringLiteral("A")});
    model.setTransitionDuration(false, 1);
    EXPECT_EQ(steps(), 1);
    // The key joins the side with the layer's id, which tells edits of one side of one layer apart
    // from others.
    EXPECT_EQ(model.lastUndoKey(), QStringLiteral("trOut-") + uuidText(named(QStringLiteral("A"))->id));
    EXPECT_FALSE(named(QStringLiteral("A"))->transitionOut);

    model.setTransitionDuration(true, std::nan(""));  // never enters the document
    model.setTransitionDuration(true, std::numeric_limits<double>::infinity());
    EXPECT_EQ(steps(), 1);
}

TEST_F(EditorMotionTest, DraggingADurationIsOneStepAlsoForSeveralLayers)
{
    Layer a = shape(QStringLiteral("A"));
    Layer b = shape(QStringLiteral("B"));
    a->transitionIn = b->transitionIn = Transition{TransitionKind::fade, 0.3};
    setLayers({a, b});
    select({QStringLiteral("A"), QStringLiteral("B")});

    // The calls fall at wall times 0, 0.5 and 1.0 and merge into one step. Each call changes both
    // layers, which must not split the step either.
    for (double d : {0.4, 0.5, 0.6}) {
        model.setTransitionDuration(true, d);
        time.wall += 0.5;
    }
    EXPECT_EQ(steps(), 1);
    EXPECT_EQ(named(QStringLiteral("A"))->transitionIn->duration, 0.6);
    EXPECT_EQ(named(QStringLiteral("B"))->transitionIn->duration, 0.6);

    // The loop already moved the clock 0.5 past its last call, so the next edit comes 1.5 after
    // it.
    time.wall += 1;  // past the window: a new step
    model.setTransitionDuration(true, 0.7);
    EXPECT_EQ(steps(), 2);
    model.undo();
    // Undo goes back to the end of the drag at 0.6, not to the 0.3 from before it, which shows
    // that the drag stayed a step of its own.
    EXPECT_EQ(named(QStringLiteral("B"))->transitionIn->duration, 0.6);
}

// ---- timeline questions -----------------------------------------------------------------------------

TEST_F(EditorMotionTest, ShowsTracks)
{
    // This group has no children, so its own key is what earns it tracks. The other group is the
    // reverse case: its child has a key, it has none itself, and it shows no tracks.
    Layer animatedGroup = group(QStringLiteral("Animated group"), {});
    animatedGroup->opacity.keyframes = {{1, 0.5, Easing::linear}};
    Layer childKeyed = shape(QStringLiteral("Keyed child"));
    childKeyed->opacity.keyframes = {{1, 0.5, Easing::linear}};
    setLayers({shape(QStringLiteral("Plain")), shape(QStringLiteral("Expanded")), shape(QStringLiteral("Collapsed")),
               shape(QStringLiteral("Unselected")), group(QStringLiteral("Still group"), {childKeyed}), animatedGroup});
    // Expanded is left out so that expansion alone must show its tracks. Collapsed is selected as
    // well, which shows that collapsing overrides selection.
    select({QStringLiteral("Plain"), QStringLiteral("Collapsed"), QStringLiteral("Still group"),
            QStringLiteral("Animated group")});
    model.setExpandedLayers({named(QStringLiteral("Expanded"))->id});
    model.setCollapsedTracks({named(QStringLiteral("Collapsed"))->id});

    const std::pair<QString, bool> cases[] = {
        {QStringLiteral("Plain"), true},        {QStringLiteral("Expanded"), true},
        {QStringLiteral("Collapsed"), false},   {QStringLiteral("Unselected"), false},
        {QStringLiteral("Still group"), false}, {QStringLiteral("Animated group"), true},
    };
    for (const auto &[name, shows] : cases)
        EXPECT_EQ(model.showsTracks(named(name)), shows) << name.toStdString();
}

TEST_F(EditorMotionTest, DocumentHasMotion)
{
    EXPECT_FALSE(model.documentHasMotion());
    setLayers({shape(QStringLiteral("A")), group(QStringLiteral("G"), {shape(QStringLiteral("Deep"))})});
    EXPECT_FALSE(model.documentHasMotion());

    // The key goes on a layer inside a group, so the search for motion has to descend into
    // children.
    model.updateLayer(named(QStringLiteral("Deep"))->id, std::nullopt, false,
                      [](Layer &l) { l->transform.scale.edit().keyframes = {{0, QSizeF(2, 2), Easing::linear}}; });
    EXPECT_TRUE(model.documentHasMotion());

    setLayers({shape(QStringLiteral("A"))});
    // The fresh layer has no keys, so the transition alone must count as motion.
    model.updateLayer(named(QStringLiteral("A"))->id, std::nullopt, false,
                      [](Layer &l) { l->transitionOut = Transition{TransitionKind::fade, 0.2}; });
    EXPECT_TRUE(model.documentHasMotion());

    // Only the active artboard counts.
    model.mutateDocument([](QuorlDocument &d) {
        Artboard other;
        other.layers = {Layer(LayerKind::shape, QStringLiteral("Still"))};
        d.artboards.append(other);
        // The index becomes valid once the second artboard has been appended. The first one still
        // holds A with its transition, so an answer that looked at every artboard would be true.
        d.activeIndex = 1;
    });
    EXPECT_FALSE(model.documentHasMotion());
}

// ---- new document from media ---------------------------------------------------------------------

class EditorMotionNewFromMediaTest : public EditorMotionTest {
protected:
    // Created anew for each test and deleted with its contents afterwards, so files from one test
    // cannot reach another.
    QTemporaryDir dir;

    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        model.setUi(&ui);
        // Something to replace: a layer, a step and a file.
        setLayers({shape(QStringLiteral("Old"))});
        select({QStringLiteral("Old")});
        // Records one undo step although the layer has nothing to clear. The tests below count
        // from this one.
        model.clearAnimation();
        model.setFileURL(dir.filePath(QStringLiteral("old.quorl")));
    }
    // Writes the bytes into the temporary folder and returns the full path. The file is closed
    // when the function returns, so the content is on disk before the model opens it. The check is
    // an EXPECT because an ASSERT needs a function that returns void.
    QString file(const QString &name, const QByteArray &bytes)
    {
        QFile f(dir.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return f.fileName();
    }
};

TEST_F(EditorMotionNewFromMediaTest, APictureGivesItsSizeToABlackDocument)
{
    QImage picture(1920, 1080, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    const QString path = dir.filePath(QStringLiteral("still.png"));
    ASSERT_TRUE(picture.save(path));
    // Stands for the user's choice in the file dialog.
    ui.openChoice = QStringList{path};
    // Starts in motion so that the later check for design mode proves a switch.
    model.setMode(WorkspaceMode::motion);

    model.newFromMedia();

    const QuorlDocument &doc = model.document();
    EXPECT_TRUE(ui.openTypes.contains(QStringLiteral("png")) && ui.openTypes.contains(QStringLiteral("mp4")));
    EXPECT_EQ(doc.width, 1920);
    EXPECT_EQ(doc.height, 1080);
    EXPECT_EQ(doc.background(), RGBA(0, 0, 0, 1));
    ASSERT_EQ(doc.layers().size(), 1);
    EXPECT_EQ(doc.layers()[0]->kind, LayerKind::raster);
    EXPECT_EQ(doc.layers()[0]->name, QStringLiteral("still"));
    EXPECT_EQ(model.mode(), WorkspaceMode::design);
    // SetUp had left one step, so a total of 1 also means that the old document's history was
    // dropped.
    EXPECT_EQ(steps(), 1);  // the placing only
    EXPECT_FALSE(model.fileURL());
    EXPECT_TRUE(ui.alerts.isEmpty());
}

TEST_F(EditorMotionNewFromMediaTest, CancelChangesNothing)
{
    // Takes a copy, because a reference would compare the document with itself. No file choice is
    // set, which stands for a cancelled dialog.
    const QuorlDocument before = model.document();
    model.newFromMedia();
    EXPECT_EQ(model.document(), before);
    EXPECT_EQ(steps(), 1);
    EXPECT_TRUE(model.fileURL());
}

TEST_F(EditorMotionNewFromMediaTest, AnUnreadableFileLeavesTheEmptyBlackDocument)
{
    // One name has an extension that is neither picture nor movie, the other looks like a picture
    // but holds plain text. In both cases the old document is gone, nothing is placed and no alert
    // appears.
    for (const QString &name : {QStringLiteral("notes.txt"), QStringLiteral("broken.png")}) {
        SCOPED_TRACE(name.toStdString());
        ui.openChoice = QStringList{file(name, "neither picture nor movie")};
        model.newFromMedia();
        EXPECT_TRUE(model.document().layers().isEmpty());
        EXPECT_EQ(model.document().width, QuorlDocument().width);
        EXPECT_EQ(model.document().background(), RGBA(0, 0, 0, 1));
        EXPECT_EQ(steps(), 0);
        EXPECT_FALSE(model.fileURL());
        EXPECT_TRUE(ui.alerts.isEmpty());
    }
}

TEST_F(EditorMotionNewFromMediaTest, AMovieSwitchesToMotionAndReportsItsFailure)
{
    ui.openChoice = QStringList{file(QStringLiteral("clip.mp4"), "not a movie")};
    model.newFromMedia();
    // The mode changes before the movie has proved readable, and it stays changed after the
    // failure.
    EXPECT_EQ(model.mode(), WorkspaceMode::motion);
    // The failure is reported later, so the event loop has to run until the alert arrives or the
    // patience limit ends the wait.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !ui.alerts.isEmpty(); }, patience));
    EXPECT_EQ(ui.alerts, QStringList{QStringLiteral("Couldn't read movie clip.mp4.")});
    EXPECT_TRUE(model.document().layers().isEmpty());
    EXPECT_EQ(model.document().background(), RGBA(0, 0, 0, 1));
}
