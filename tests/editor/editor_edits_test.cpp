/*
 * Drives an editor model through the edits made on layers: toggling and jumping between keyframes,
 * adding and baking effects, trimming, splitting, rasterizing, duplicating and deleting. The usual
 * path is to lay out layers, select some by name or id, place the playhead, run a command and then
 * fetch the layers again by name to see what became of them. The step count is the second witness
 * beside the layers: it shows whether a command entered the history, and a refused command must
 * leave it unchanged. Jumps are judged by where the playhead lands instead.
 */
#include "editor/editor_model.h"
#include "editor_test_support.h"

#include <gtest/gtest.h>

using namespace quorl;
using namespace quorl::test;

namespace {

Layer video(const QString &name, double in, double out, double sourceStart, double speed)
{
    Layer l(LayerKind::video, name);
    VideoContent v;
    v.path = QStringLiteral("/tmp/clip.mp4");
    v.naturalSize = QSizeF(64, 36);
    // Long enough that no test runs off the end of the source: the longest stretch used is 16 s,
    // from 0 to 8 at speed 2.
    v.sourceDuration = 60;
    v.sourceStart = sourceStart;
    v.speed = speed;
    l->video = v;
    l->inTime = in;
    l->outTime = out;
    return l;
}

QImage solid(int w, int h, QColor c)
{
    // A new QImage holds undefined pixels until filled. The result of normalized is dereferenced
    // unchecked, so callers must pass a width and height that give a valid image.
    QImage image(w, h, Bitmap::format);
    image.fill(c);
    return *Bitmap::normalized(image);
}

Layer raster(const QString &name, const QImage &image)
{
    Layer l(LayerKind::raster, name);
    l->raster = RasterContent{PixelImage(image)};
    l->outTime = 10;
    return l;
}

// Hands the layer back so that calls can be nested inside a layer list. The keys share the value
// 0.5, so tests can tell them apart by time alone.
Layer withKeyframes(Layer l, QList<double> times)
{
    for (double t : times)
        l->opacity.setKeyframe(0.5, t);
    return l;
}

class EditorEditsTest : public EditorFixture {
protected:
    // Toggling writes keys in motion mode but not in design mode, so a test that expects a key has
    // to set the mode as well as the time.
    void motionAt(double t)
    {
        model.setMode(WorkspaceMode::motion);
        model.setCurrentTime(t);
    }
};

}  // namespace

// ---- keyframes --------------------------------------------------------------------------

TEST_F(EditorEditsTest, ToggleKeyframeAddsThenRemovesAtTheCurrentTime)
{
    setLayers({shape("A")});
    motionAt(1);
    // The lambda returns a pointer into whichever layer the model passes it, so the caller names a
    // property without holding the model's own layer. The pointer's type decides the value type,
    // which lets one command serve numbers, points and colours.
    model.toggleKeyframe(idOf("A"), [](Layer &l) { return &l->opacity; });
    // Asserted rather than expected, because the next line indexes the list and would read past
    // the end of an empty one.
    ASSERT_EQ(named("A")->opacity.keyframes.size(), 1);
    EXPECT_EQ(named("A")->opacity.keyframes[0].time, 1);
    EXPECT_EQ(steps(), 1);

    // Any of the value types: a point and a colour inside a content.
    model.toggleKeyframe(idOf("A"), [](Layer &l) { return &l->transform.position; });
    model.toggleKeyframe(idOf("A"), [](Layer &l) { return &l->shape->fill; });
    EXPECT_TRUE(named("A")->transform.position.hasKeyframe(1));
    EXPECT_TRUE(named("A")->shape->fill.hasKeyframe(1));

    // The key at 1 is the only one opacity has, so the second toggle leaves the property
    // unanimated. The four steps are the keys for opacity, position and fill, and then this
    // removal.
    model.toggleKeyframe(idOf("A"), [](Layer &l) { return &l->opacity; });
    EXPECT_FALSE(named("A")->opacity.isAnimated());
    EXPECT_EQ(steps(), 4);  // un-keyed: never merged
}

// The step count rises while the layer still compares equal, so a new step is no proof that the
// document changed.
TEST_F(EditorEditsTest, ToggleKeyframeInDesignTakesAStepButChangesNothing)
{
    setLayers({shape("A")});
    const Layer before = named("A");
    model.toggleKeyframe(idOf("A"), [](Layer &l) { return &l->opacity; });
    EXPECT_EQ(steps(), 1);
    EXPECT_EQ(named("A"), before);
}

TEST_F(EditorEditsTest, ToggleKeyframeOfAMissingLayerDoesNothing)
{
    setLayers({shape("A")});
    motionAt(1);
    // A fresh id matches no layer. With zero steps expected, the layer has to be found before
    // history is recorded, or undo would gain an empty step.
    model.toggleKeyframe(QUuid::createUuid(), [](Layer &l) { return &l->opacity; });
    EXPECT_EQ(steps(), 0);
}

TEST_F(EditorEditsTest, JumpToKeyframe)
{
    struct Case {
        double playhead;
        bool next;
        double expected;
    };
    // The keys lie at 0, 1 and 2. From 1.00005 a plain comparison would take 1 as the previous
    // key, a move of 0.00005 s that nobody would see; with the tolerance the jump goes on to 0.
    const Case cases[] = {
        {1.00005, true, 2},   // within the tolerance of 1: counts as on it
        {1.00005, false, 0},
        {2, true, 2},         // nothing after the last: stays
        {0, false, 0},
        {0.5, true, 1},
    };
    setLayers({withKeyframes(shape("A"), {0, 1, 2})});
    model.setMode(WorkspaceMode::motion);
    for (const Case &c : cases) {
        model.setCurrentTime(c.playhead);
        model.jumpToKeyframe(c.next);
        EXPECT_DOUBLE_EQ(model.playhead(), c.expected) << c.playhead << " next " << c.next;
    }
    // Moving the playhead is no edit, so five jumps leave the history empty.
    EXPECT_EQ(steps(), 0);
}

TEST_F(EditorEditsTest, JumpToKeyframeGoesOnPastKeysOffTheFrameGrid)
{
    // Keys laid at 24 fps in a document now at 30 fps: 1/24 s rounds to frame 1 and 23/24 s to
    // frame 29. Each jump must land on a new frame, both ways, rather than stay on the frame a
    // key rounds to.
    setLayers({withKeyframes(shape("A"), {0, 1.0 / 24, 23.0 / 24, 2})});
    model.mutateDocument([](QuorlDocument &d) { d.fps = 30; });
    model.setMode(WorkspaceMode::motion);
    model.setCurrentTime(0);
    // At 30 fps the key at 1/24 s is frame 1.25 and lands on frame 1, at 0.0333 s. The key itself,
    // at 0.0417 s, is then still ahead, and a search from the playhead would find it again.
    // Backwards the same happens at frame 29 (0.9667 s) with the key at 23/24 s (0.9583 s).
    const struct {
        bool next;
        double expected;
    } walk[] = {{true, 1.0 / 30}, {true, 29.0 / 30}, {true, 2}, {false, 29.0 / 30}, {false, 1.0 / 30}, {false, 0}};
    for (const auto &s : walk) {
        // Each jump starts where the one before ended, so the starting point is kept for the
        // message: one wrong landing can make the later ones fail too.
        const double from = model.playhead();
        model.jumpToKeyframe(s.next);
        EXPECT_DOUBLE_EQ(model.playhead(), s.expected) << "from " << from << (s.next ? " next" : " previous");
    }
}

TEST_F(EditorEditsTest, JumpToKeyframeUsesTheSelectionOrEveryLayerAtAnyDepth)
{
    // The child has its key at 3 and the group at 5, so the landing place tells which layers were
    // searched.
    setLayers({withKeyframes(group("G", {withKeyframes(shape("child"), {3})}), {5})});
    model.setMode(WorkspaceMode::motion);
    model.jumpToKeyframe(true);
    EXPECT_DOUBLE_EQ(model.playhead(), 3);  // nested keyframes count with nothing selected

    model.setCurrentTime(0);
    model.select(idOf("G"));
    model.jumpToKeyframe(true);
    EXPECT_DOUBLE_EQ(model.playhead(), 5);  // the group's own keyframes only
}

// ---- effects ----------------------------------------------------------------------------

TEST_F(EditorEditsTest, AddEffectGoesToThePrimaryLayer)
{
    setLayers({shape("A"), shape("B")});
    model.addEffect(EffectKind::bloom);
    EXPECT_EQ(steps(), 0);  // nothing selected

    // The last name selected becomes the primary layer, here B, and it alone receives the effect.
    select({"A", "B"});
    model.addEffect(EffectKind::bloom);
    ASSERT_EQ(named("B")->effects.size(), 1);
    const Effect &e = named("B")->effects[0];
    EXPECT_EQ(e.kind, EffectKind::bloom);
    EXPECT_TRUE(e.enabled);
    EXPECT_EQ(e.amount.base, effectDefaultAmount(EffectKind::bloom));
    EXPECT_FALSE(e.amount.isAnimated());
    EXPECT_TRUE(named("A")->effects.isEmpty());
    EXPECT_EQ(steps(), 1);
}

TEST_F(EditorEditsTest, BakeEffectsAppliesOnlyTheEnabledOnesAndDropsAll)
{
    const QImage red = solid(4, 4, QColor(255, 0, 0));
    Layer on = raster("on", red);
    on->effects = {Effect(EffectKind::invert)};
    // At the full amount of 1, invert turns red (255, 0, 0) into cyan (0, 255, 255), which cannot
    // be mistaken for an untouched picture.
    on->effects[0].amount = AnimatableDouble(1.0);
    Layer off = raster("off", red);
    off->effects = {Effect(EffectKind::invert)};
    off->effects[0].enabled = false;
    setLayers({on, off, raster("plain", red), shape("shape")});

    // A switched-off effect is dropped without touching the red pixels. Emptying the list is still
    // an edit, hence the step.
    model.select(idOf("off"));
    model.bakeEffects();
    EXPECT_EQ(steps(), 1);
    EXPECT_TRUE(named("off")->effects.isEmpty());
    EXPECT_EQ(named("off")->raster->image.image().pixelColor(1, 1), QColor(255, 0, 0));

    model.select(idOf("on"));
    model.bakeEffects();
    EXPECT_TRUE(named("on")->effects.isEmpty());
    EXPECT_EQ(named("on")->raster->image.image().pixelColor(1, 1), QColor(0, 255, 255));
    EXPECT_EQ(steps(), 2);

    for (const char *n : {"plain", "shape"}) {  // no effects, or no pixels
        model.select(idOf(QString::fromLatin1(n)));
        model.bakeEffects();
    }
    EXPECT_EQ(steps(), 2);
}

// ---- trimming and splitting -------------------------------------------------------------

TEST_F(EditorEditsTest, TrimSelection)
{
    struct Case {
        const char *what;
        bool inPoint;
        double playhead;
        double in, out, sourceStart, speed;
        double expectIn, expectOut, expectSourceStart;
    };
    // One frame at 30 fps, the shortest span that trimming leaves behind.
    const double frame = 1.0 / 30;
    // Moving the in point moves the source start by the same distance times the speed: from 1 to 3
    // at speed 2 gives 0 + 2 * 2 = 4. From 3 back to 0 it would be 1 - 6 = -5, which is held at 0.
    // Moving the out point leaves the source start alone.
    const Case cases[] = {
        {"in to playhead", true, 2, 1, 4, 0, 1, 2, 4, 1},
        {"in stops a frame before out", true, 9, 1, 4, 0, 1, 4 - frame, 4, 3 - frame},
        {"out to playhead", false, 2, 1, 4, 0, 1, 1, 2, 0},
        {"out stops a frame after in", false, 0, 1, 4, 0, 1, 1, 1 + frame, 0},
        {"video source follows at speed 2", true, 3, 1, 8, 0, 2, 3, 8, 4},
        {"video source never below 0", true, 0, 3, 8, 1, 2, 0, 8, 0},
    };
    for (const Case &c : cases) {
        setLayers({video("V", c.in, c.out, c.sourceStart, c.speed)});
        model.select(idOf("V"));
        model.setCurrentTime(c.playhead);
        // Taken after the setup, so the comparison counts the trim alone, whatever the history
        // holds from earlier rounds.
        const qsizetype before = steps();
        model.trimSelection(c.inPoint);
        const Layer v = named("V");
        // Compared with a margin because 1/30 has no exact binary form.
        EXPECT_NEAR(v->inTime, c.expectIn, 1e-9) << c.what;
        EXPECT_NEAR(v->outTime, c.expectOut, 1e-9) << c.what;
        EXPECT_NEAR(v->video->sourceStart, c.expectSourceStart, 1e-9) << c.what;
        EXPECT_EQ(steps(), before + 1) << c.what;
    }
}

TEST_F(EditorEditsTest, TrimKeepsKeyframesAndNeedsExactlyOneLayer)
{
    setLayers({withKeyframes(shape("A", 1, 4), {1.5}), shape("B")});
    model.setCurrentTime(2);
    model.trimSelection(true);
    select({"A", "B"});
    model.trimSelection(true);
    EXPECT_EQ(steps(), 0);

    // The refusals above came from having no layer selected and then two. With A alone the in
    // point moves to 2, past the key at 1.5, which stays where it was although it now lies before
    // the layer begins.
    model.select(idOf("A"));
    model.trimSelection(true);
    EXPECT_EQ(named("A")->inTime, 2);
    EXPECT_EQ(named("A")->opacity.keyframes[0].time, 1.5);
}

TEST_F(EditorEditsTest, SplitSelectionCutsAtThePlayhead)
{
    // A group with a child and an effect, so that the ids nested inside the copied half can be
    // checked too.
    Layer a = group("A", {shape("child")});
    a->inTime = 1;
    a->outTime = 4;
    a->effects = {Effect(EffectKind::sepia)};
    a = withKeyframes(a, {3});
    setLayers({shape("back"), a, shape("front")});
    const Layer original = named("A");
    model.select(idOf("A"));
    model.setCurrentTime(2.5);
    model.splitSelection();

    EXPECT_EQ(names(model.document().layers()), QStringList({"back", "A", "A (2)", "front"}));
    const Layer first = named("A");
    const Layer second = named("A (2)");
    EXPECT_EQ(first->inTime, 1);
    EXPECT_EQ(first->outTime, 2.5);
    EXPECT_EQ(second->inTime, 2.5);
    EXPECT_EQ(second->outTime, 4);
    // The second half is a copy. Its child and effect need ids of their own, or a lookup by id
    // would match both halves.
    EXPECT_NE(second->children[0]->id, original->children[0]->id);
    EXPECT_NE(second->effects[0].id, original->effects[0].id);
    // Keyframes keep their document times in both halves.
    EXPECT_EQ(first->opacity.keyframes[0].time, 3);
    EXPECT_EQ(second->opacity.keyframes[0].time, 3);
    EXPECT_EQ(model.selection(), QSet<QUuid>({second->id}));
    EXPECT_EQ(steps(), 1);
}

TEST_F(EditorEditsTest, SplitVideoAndNestedLayers)
{
    setLayers({group("G", {video("V", 1, 4, 2, 2)})});
    model.select(idOf("V"));
    model.setCurrentTime(2.5);
    model.splitSelection();
    EXPECT_EQ(names(named("G")->children), QStringList({"V", "V (2)"}));
    EXPECT_EQ(named("V")->video->sourceStart, 2);
    // The cut at 2.5 comes 1.5 s after the in point, and at speed 2 that uses up 3 s of source, so
    // the second half starts at 5 while the first still starts at 2.
    EXPECT_EQ(named("V (2)")->video->sourceStart, 2 + 1.5 * 2);
}

TEST_F(EditorEditsTest, SplitNeedsThePlayheadInsideTheSpanAndOneLayer)
{
    setLayers({shape("A", 1, 4), shape("B", 1, 4)});
    model.select(idOf("A"));
    // The first two times lie inside the span but within 0.00005 s of an edge, where a cut would
    // leave a sliver. The other two lie outside it.
    for (double t : {1.00005, 3.99995, 0.5, 5.0}) {
        model.setCurrentTime(t);
        model.splitSelection();
    }
    select({"A", "B"});
    // Time 2 is well inside both spans, so here the refusal can come only from the number of
    // layers selected.
    model.setCurrentTime(2);
    model.splitSelection();
    EXPECT_EQ(steps(), 0);
    EXPECT_EQ(model.document().layers().size(), 2);
}

// ---- rasterizing ------------------------------------------------------------------------

TEST_F(EditorEditsTest, RasterizeTurnsContentIntoPixelsInPlace)
{
    // Position, opacity and effect are given values of their own so that losing any of them in the
    // conversion would show.
    Layer a = shape("A");
    a->shape->setSize(AnimatableSize(QSizeF(100, 50)));
    a->transform.position.base = QPointF(300, 200);
    a->opacity = AnimatableDouble(0.5);
    a->effects = {Effect(EffectKind::sepia)};
    Layer t(LayerKind::text, QStringLiteral("T"));
    t->text = TextContent();
    t->outTime = 10;
    setLayers({a, t});

    model.select(idOf("A"));
    model.rasterizeSelection();
    const Layer r = named("A");
    EXPECT_EQ(r->kind, LayerKind::raster);
    ASSERT_TRUE(r->raster);
    // The picture has the size of the shape itself, not of the document. Transform, opacity and
    // effects stay on the layer, so they must not be drawn into the pixels as well, or they would
    // apply twice.
    EXPECT_EQ(r->raster->image.image().size(), QSize(100, 50));
    EXPECT_FALSE(r->shape || r->text || r->video);
    EXPECT_EQ(r->transform, a->transform);
    EXPECT_EQ(r->opacity, a->opacity);
    EXPECT_EQ(r->effects, a->effects);
    EXPECT_EQ(steps(), 1);

    model.select(idOf("T"));
    model.rasterizeSelection();
    EXPECT_EQ(named("T")->kind, LayerKind::raster);
    EXPECT_FALSE(named("T")->text);
    EXPECT_EQ(steps(), 2);
}

TEST_F(EditorEditsTest, RasterizeLeavesGroupsAndRasterLayersAlone)
{
    setLayers({group("G", {shape("child")}), raster("R", solid(2, 2, Qt::red))});
    for (const char *n : {"G", "R"}) {
        model.select(idOf(QString::fromLatin1(n)));
        model.rasterizeSelection();
    }
    EXPECT_EQ(steps(), 0);
}

// ---- duplicating and deleting -----------------------------------------------------------

TEST_F(EditorEditsTest, DuplicateSelectionPutsEachCopyInFrontOfItsOriginal)
{
    Layer a = shape("A");
    a->transform.position.base = QPointF(12, 34);
    setLayers({a, shape("B")});
    select({"A", "B"});
    model.duplicateSelection();
    // The list runs from back to front, so a copy placed right after its original lies in front of
    // it.
    EXPECT_EQ(names(model.document().layers()), QStringList({"A", "A copy", "B", "B copy"}));
    EXPECT_EQ(named("A copy")->transform.position.base, QPointF(12, 34));
    EXPECT_NE(idOf("A copy"), idOf("A"));
    EXPECT_EQ(model.selection(), QSet<QUuid>({idOf("A copy"), idOf("B copy")}));
    EXPECT_EQ(model.primaryID(), idOf("B copy"));
    EXPECT_EQ(steps(), 1);
}

TEST_F(EditorEditsTest, DuplicateAGroupWithItsSelectedChildCopiesTheGroupOnly)
{
    setLayers({group("G", {shape("child")})});
    // The child is selected both by itself and as part of G. Copying it a second time would leave
    // two children in G.
    select({"G", "child"});
    model.duplicateSelection();
    EXPECT_EQ(names(model.document().layers()), QStringList({"G", "G copy"}));
    EXPECT_EQ(names(named("G copy")->children), QStringList({"child"}));
    EXPECT_EQ(names(named("G")->children), QStringList({"child"}));
    // G, its child, the copy of G and the child in that copy.
    EXPECT_EQ(model.document().allLayers().size(), 4);

    model.select(std::optional<QUuid>());
    model.duplicateSelection();
    EXPECT_EQ(steps(), 1);
}

TEST_F(EditorEditsTest, DeleteSelectionRemovesAtAnyDepth)
{
    setLayers({group("G", {shape("child")}), shape("other"), group("H", {shape("inner")})});
    model.deleteSelection();
    EXPECT_EQ(steps(), 0);

    // The child goes with G, and inner is taken out of H, which stays behind as an empty group.
    select({"G", "child", "inner"});
    model.deleteSelection();
    EXPECT_EQ(names(model.document().allLayers()), QStringList({"other", "H"}));
    EXPECT_TRUE(model.selection().isEmpty());
    EXPECT_FALSE(model.primaryID());
    EXPECT_EQ(steps(), 1);

    model.undo();
    // One undo brings back G, child, other, H and inner together, as the whole deletion was a
    // single step.
    EXPECT_EQ(model.document().allLayers().size(), 5);
}
