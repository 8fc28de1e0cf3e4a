/*
 * Checks the poster that DemoScene::make() builds against values written out by hand: document
 * settings, layers, keyframes, file bytes, rendered pixels, and the editor command that opens it.
 * The fixture builds one const poster that its read-only tests share and look layers up in by
 * name, while tests that need ids of their own or a poster to change call make() again. Keyframe
 * tracks go through one helper that compares count, time, value and easing. The last test stands
 * apart from the fixture: it fills an EditorModel with old work first, then checks that newDemo()
 * clears it.
 */
#include "editor/demo_scene.h"
#include "editor/editor_model.h"
#include "editor/files/still_export.h"
#include "editor_test_support.h"
#include "model/document_stream.h"
#include "model/text_layout.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace quorl;

namespace {

// Written as n / 255 so that a colour can be matched to a byte in the render: red is 229, 53, 43
// here, and Renders expects the pixel qRgb(229, 53, 43).
constexpr RGBA ink{20 / 255.0, 21 / 255.0, 19 / 255.0, 1};
constexpr RGBA red{229 / 255.0, 53 / 255.0, 43 / 255.0, 1};
constexpr RGBA grey{136 / 255.0, 145 / 255.0, 132 / 255.0, 1};

// One poster for the whole suite: laying out its texts is the slow part.
class DemoSceneTest : public ::testing::Test {
protected:
    // Built at the first call and then kept for the rest of the run. It is const because the tests
    // share it: a change made by one would show up in the next, so a test that has to alter a
    // poster makes its own.
    static const QuorlDocument &demo()
    {
        static const QuorlDocument doc = DemoScene::make();
        return doc;
    }
    static Layer layer(const QString &name) { return test::findNamed(demo().allLayers(), name).value_or(Layer()); }
};

template <class T>
struct Key {
    double time;
    T value;
    Easing easing;
};

// Callers name T outright: a scale track is reached through a wrapper (note scale->base), and a
// template argument can't be deduced through the conversion to Animatable<T>.
template <class T>
void expectKeys(const Animatable<T> &track, const QList<Key<T>> &expected, const char *what)
{
    SCOPED_TRACE(what);
    // A wrong count leaves this helper before the loop can index past the end of the track. It
    // does not end the calling test, which goes on with its next check.
    ASSERT_EQ(track.keyframes.size(), expected.size());
    for (qsizetype i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(track.keyframes[i].time, expected[i].time) << "keyframe " << i;  // exact: stored as written
        // Qt's own == on QPointF and QSizeF allows for rounding, so values are compared through
        // exactlyEqual instead.
        EXPECT_TRUE(exactlyEqual(track.keyframes[i].value, expected[i].value)) << "keyframe " << i;
        EXPECT_EQ(track.keyframes[i].easing, expected[i].easing) << "keyframe " << i;
    }
}

// Sets the id of each layer to null, at every depth, so that two posters can be compared by
// content. It changes the list it is given and leaves artboard ids alone.
void forgetIDs(QList<Layer> &layers)
{
    for (Layer &l : layers) {
        l->id = QUuid();
        forgetIDs(l->children);
    }
}

}  // namespace

TEST_F(DemoSceneTest, DocumentValues)
{
    const QuorlDocument &doc = demo();
    EXPECT_EQ(doc.version, 3);
    EXPECT_EQ(doc.width, 1080);
    EXPECT_EQ(doc.height, 1350);
    EXPECT_EQ(doc.fps, 30);
    EXPECT_EQ(doc.duration, 5);
    EXPECT_EQ(doc.grid, (LayoutGrid{.visible = false, .columns = 6, .gutter = 20, .margin = 64, .baseline = 0}));
    ASSERT_EQ(doc.artboards.size(), 1);
    EXPECT_EQ(doc.activeIndex, 0);
    EXPECT_EQ(doc.artboards[0].name, QStringLiteral("Artboard 1"));
    // The channels are 244, 243 and 238 over 255, the paper colour that Renders reads back at the
    // corner.
    EXPECT_EQ(doc.background(), RGBA(0.9568627450980393, 0.9529411764705882, 0.9333333333333333, 1));
    // Absent altogether, which is not the same as present and empty.
    EXPECT_FALSE(doc.textureAssets.has_value());
    EXPECT_FALSE(doc.soundtrack.has_value());
}

TEST_F(DemoSceneTest, TopLevelLayersAndTheirExits)
{
    struct Row {
        const char *name;
        LayerKind kind;
        TransitionKind exit;
        double exitDuration;
    };
    // Rows stand in layer order, since they are matched to the layers by index: moving a layer in
    // the poster means moving its row.
    const Row rows[] = {
        {"Arcs", LayerKind::group, TransitionKind::fade, 0.7},  {"Disc", LayerKind::shape, TransitionKind::pop, 0.5},
        {"Rule", LayerKind::shape, TransitionKind::fade, 0.4},  {"Title", LayerKind::text, TransitionKind::below, 0.6},
        {"Meta 1", LayerKind::text, TransitionKind::fade, 0.35}, {"Meta 2", LayerKind::text, TransitionKind::fade, 0.35},
        {"Meta 3", LayerKind::text, TransitionKind::fade, 0.35},
    };
    const QList<Layer> &layers = demo().layers();
    ASSERT_EQ(layers.size(), std::size(rows));
    for (size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(rows[i].name);
        const Layer &l = layers[i];
        EXPECT_EQ(l->name, QString::fromUtf8(rows[i].name));
        EXPECT_EQ(l->kind, rows[i].kind);
        EXPECT_EQ(l->transitionOut, (Transition{rows[i].exit, rows[i].exitDuration}));
    }
    // At the origin the group adds no offset to its arcs, so their position of (700, 590) puts
    // them on the same centre as the Disc.
    EXPECT_EQ(layers[0]->transform.position.base, QPointF(0, 0));
    EXPECT_TRUE(layers[0]->children.size() == 4);
}

// The values every layer shares, checked on all eleven, arcs included.
TEST_F(DemoSceneTest, CommonLayerValues)
{
    const QList<Layer> all = demo().allLayers();
    // Seven top-level layers plus the four arcs inside the group; the group counts as a layer too.
    ASSERT_EQ(all.size(), 11);
    QSet<QUuid> ids;
    for (const Layer &l : all) {
        SCOPED_TRACE(l->name.toStdString());
        ids.insert(l->id);
        EXPECT_TRUE(l->visible);
        EXPECT_FALSE(l->locked);
        EXPECT_EQ(l->opacity.base, 1);
        EXPECT_EQ(l->blendMode, BlendMode::normal);
        // One check for five settings: any one of them being set fails it, and the message won't
        // say which.
        EXPECT_FALSE(l->mask || l->container || l->transitionIn || l->material);
        EXPECT_EQ(l->inTime, 0);
        // The layers last as long as the document, whose duration is 5.
        EXPECT_EQ(l->outTime, 5);
        EXPECT_TRUE(l->effects.isEmpty());
        EXPECT_EQ(l->transform.scale->base, QSizeF(1, 1));
        EXPECT_FALSE(l->transform.rotation.isAnimated());
        // Only the content of the layer's own kind.
        EXPECT_EQ(l->shape.has_value(), l->kind == LayerKind::shape);
        EXPECT_EQ(l->text.has_value(), l->kind == LayerKind::text);
        EXPECT_FALSE(l->raster || l->video);
        if (l->kind != LayerKind::group) {
            EXPECT_TRUE(l->children.isEmpty());
        }
        // Text layers are left out because they fade in through opacity keyframes, which
        // TextLayers checks.
        if (l->kind != LayerKind::text) {
            EXPECT_FALSE(l->opacity.isAnimated());
        }
    }
    // A set drops duplicates, so 11 entries from 11 layers means no two share an id.
    EXPECT_EQ(ids.size(), 11);
}

TEST_F(DemoSceneTest, Arcs)
{
    struct Row {
        const char *name;
        double diameter;
        double rotation;
        double trimEnd;
        double start;
        double end;  // start + 1.4 in double arithmetic
    };
    const Row rows[] = {
        {"Arc 1", 760, 150, 0.62, 0, 1.4},
        {"Arc 2", 610, 205, 0.48, 0.15, 1.5499999999999998},
        {"Arc 3", 460, 120, 0.71, 0.3, 1.7},
        {"Arc 4", 310, 250, 0.55, 0.45, 1.8499999999999999},
    };
    const QList<Layer> &arcs = demo().layers()[0]->children;
    ASSERT_EQ(arcs.size(), std::size(rows));
    for (size_t i = 0; i < std::size(rows); ++i) {
        const Row &r = rows[i];
        SCOPED_TRACE(r.name);
        const Layer &l = arcs[i];
        EXPECT_EQ(l->name, QString::fromUtf8(r.name));
        EXPECT_EQ(l->kind, LayerKind::shape);
        EXPECT_EQ(l->transform.position.base, QPointF(700, 590));
        EXPECT_FALSE(l->transform.position.isAnimated() || l->transform.scale.isAnimated());
        EXPECT_EQ(l->transform.rotation->base, r.rotation);

        ShapeContent expected;  // the defaults, with what an arc sets
        expected.type = ShapeType::ellipse;
        expected.setSize(QSizeF(r.diameter, r.diameter));
        expected.fillType = PaintType::none;
        expected.strokeEnabled = true;
        expected.stroke = ink;
        expected.strokeWidth = 46.0;
        // The base holds the final trim and the keyframes lead up to it: Arc 1 grows from 0 at 0 s
        // to 0.62 at 1.4 s. Comparing the whole ShapeContent below also catches a field that
        // strays from its default.
        expected.setTrimEnd(r.trimEnd);
        expected.edit().trimEnd.keyframes = {{r.start, 0.0, Easing::easeInOut}, {r.end, r.trimEnd, Easing::easeInOut}};
        EXPECT_EQ(*l->shape, expected);
    }
}

TEST_F(DemoSceneTest, DiscAndRule)
{
    const Layer disc = layer(QStringLiteral("Disc"));
    ShapeContent discShape;
    discShape.type = ShapeType::ellipse;
    discShape.setSize(QSizeF(150, 150));
    discShape.fill = red;
    EXPECT_EQ(*disc->shape, discShape);
    EXPECT_EQ(disc->transform.position.base, QPointF(700, 590));
    expectKeys<QSizeF>(disc->transform.scale, {{1.0, {0, 0}, Easing::overshoot}, {1.6, {1, 1}, Easing::easeInOut}},
                       "disc scale");

    const Layer rule = layer(QStringLiteral("Rule"));
    ShapeContent ruleShape;
    ruleShape.type = ShapeType::rectangle;
    // Centred on x = 540, a width of 952 runs from 64 to 1016, which leaves the grid's margin of
    // 64 on both sides of the 1080 wide page.
    ruleShape.setSize(QSizeF(952, 3));
    ruleShape.fill = ink;
    EXPECT_EQ(*rule->shape, ruleShape);
    EXPECT_EQ(rule->transform.position.base, QPointF(540, 1012));
    // Only the width grows, from 0 to 1; the height factor stays 1 throughout.
    expectKeys<QSizeF>(rule->transform.scale, {{1.2, {0, 1}, Easing::easeOut}, {2.2, {1, 1}, Easing::easeInOut}},
                       "rule scale");
}

// Each text block's top-left corner sits at the given point, and its fade and rise keyframes
// are at the times as written (2.0, not 1.4 + 0.6).
TEST_F(DemoSceneTest, TextLayers)
{
    struct Row {
        const char *name;
        const char *string;  // null: any two lines
        const char *font;
        double size;
        RGBA color;
        double tracking;
        double lineHeight;
        QPointF topLeft;
        double start, opacityEnd, positionEnd;
    };
    const Row rows[] = {
        {"Title", "Quorl", "HelveticaNeue-Bold", 250, ink, -10, 1.15, {52, 1030}, 1.4, 2.0, 2.2},
        {"Meta 1", nullptr, "HelveticaNeue-Medium", 24, ink, 0, 1.3, {64, 70}, 1.8, 2.4, 2.6},
        {"Meta 2", "N° 01\n2026", "HelveticaNeue", 24, ink, 0, 1.3, {380, 70}, 1.9, 2.5, 2.7},
        {"Meta 3", "Grid 6 × 64\nHelvetica Neue", "HelveticaNeue", 24, grey, 0, 1.3, {696, 70}, 2.0, 2.6, 2.8},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        const Layer l = layer(QString::fromUtf8(r.name));
        ASSERT_TRUE(l->text);
        const TextContent &c = *l->text;
        if (r.string)
            EXPECT_EQ(c.string, QString::fromUtf8(r.string));
        else
            EXPECT_EQ(c.string.count(QLatin1Char('\n')), 1) << c.string.toStdString();
        EXPECT_EQ(c.fontName, QString::fromUtf8(r.font));
        EXPECT_EQ(c.fontSize, AnimatableDouble(r.size));
        EXPECT_EQ(c.color, AnimatableColor(r.color));
        EXPECT_EQ(c.tracking, AnimatableDouble(r.tracking));
        EXPECT_EQ(c.lineHeight, r.lineHeight);
        EXPECT_EQ(c.alignment, TextAlign::left);

        // A layer's position is the centre of its block, so the expected value depends on the
        // measured text. If Title measured 400 wide, its x would be 52 + 200 = 252.
        const QSizeF block = TextLayout(c, 0, 1).size();
        ASSERT_GT(block.width(), 0);
        const QPointF p = l->transform.position.base;
        EXPECT_DOUBLE_EQ(p.x(), r.topLeft.x() + block.width() / 2);
        EXPECT_DOUBLE_EQ(p.y(), r.topLeft.y() + block.height() / 2);
        // The same corner as the document's own bounds query sees it.
        const auto bounds = demo().worldBounds(l->id, designTime, false);
        ASSERT_TRUE(bounds);
        // Going from corner to centre and back may round, hence the small tolerance.
        EXPECT_NEAR(bounds->left(), r.topLeft.x(), 1e-9);
        EXPECT_NEAR(bounds->top(), r.topLeft.y(), 1e-9);

        // Both tracks start together, but the fade ends 0.6 s later and the rise 0.8 s later. The
        // rise begins 24 units below the final position, as y grows downwards.
        expectKeys<double>(l->opacity, {{r.start, 0, Easing::easeOut}, {r.opacityEnd, 1, Easing::easeInOut}}, "opacity");
        expectKeys<QPointF>(l->transform.position,
                            {{r.start, p + QPointF(0, 24), Easing::easeOut}, {r.positionEnd, p, Easing::easeInOut}},
                            "position");
    }
}

// At 0 s nothing has built up; at 3 s every property shows its design value.
TEST_F(DemoSceneTest, BuildsUpDuringTheFirstThreeSeconds)
{
    for (const Layer &l : demo().allLayers()) {
        SCOPED_TRACE(l->name.toStdString());
        if (l->shape && l->shape->trimEnd().isAnimated()) {
            EXPECT_EQ(l->shape->trimEnd().value(0), 0);
        }
        if (l->text) {
            EXPECT_EQ(l->opacity.value(0), 0);
            EXPECT_EQ(l->transform.position.value(0), l->transform.position.base + QPointF(0, 24));
        }
        // visitTracks is called on a copy because the shared poster is const.
        Layer copy = l;
        copy.visitTracks([](const QString &id, const QString &, TrackRef track) {
            SCOPED_TRACE(id.toStdString());
            // The latest keyframe is Meta 3's at 2.8 s, so by 3 s every track has passed its last
            // one.
            for (double t : track.keyframeTimes()) {
                EXPECT_LE(t, 3);
            }
            // as<T>() gives null for a track of another type, so at most one of these branches
            // runs. A track that is none of the three is checked by its keyframe times only.
            if (auto *d = track.as<double>()) {
                EXPECT_EQ(d->value(3), d->base);
            }
            if (auto *p = track.as<QPointF>()) {
                EXPECT_EQ(p->value(3), p->base);
            }
            if (auto *s = track.as<QSizeF>()) {
                EXPECT_EQ(s->value(3), s->base);
            }
        });
    }
    EXPECT_EQ(layer(QStringLiteral("Disc"))->transform.scale.value(0), QSizeF(0, 0));
    EXPECT_EQ(layer(QStringLiteral("Rule"))->transform.scale.value(0).width(), 0);
}

TEST_F(DemoSceneTest, CallsDifferOnlyInIDs)
{
    QuorlDocument a = DemoScene::make();
    QuorlDocument b = DemoScene::make();
    // Ids are compared before forgetIDs wipes them.
    EXPECT_NE(a.layers()[0]->id, b.layers()[0]->id);
    EXPECT_NE(a.layers()[0]->children[0]->id, b.layers()[0]->children[0]->id);
    forgetIDs(a.layers());
    forgetIDs(b.layers());
    // forgetIDs reaches layers only, so the artboard's id has to be evened out by hand before the
    // comparison.
    b.artboards[0].id = a.artboards[0].id;
    EXPECT_EQ(a, b);
}

// The poster's file form, written straight from the model, is the bytes Qt's JSON tree gives,
// and read straight back it is the poster again.
TEST_F(DemoSceneTest, FileFormIsTheTreesBytes)
{
    // Both writers get this same poster: a second make() would carry other ids, and the bytes
    // would differ.
    const QuorlDocument poster = DemoScene::make();
    const std::optional<QByteArray> direct = document_file::writeDirect(poster);
    ASSERT_TRUE(direct);
    EXPECT_EQ(*direct, document_file::writeThroughTree(poster));
    EXPECT_EQ(document_file::readDirect(*direct), poster);
}

// The poster as pixels: the red disc in the middle of the arcs once built up, the paper at the
// corner, and nothing in the middle at 0 s.
TEST_F(DemoSceneTest, Renders)
{
    struct Case {
        const char *when;
        double time;
        bool discShown;
    };
    for (const Case &c : {Case{"design", designTime, true}, Case{"3 s", 3, true}, Case{"0 s", 0, false}}) {
        SCOPED_TRACE(c.when);
        const auto image = renderStill(demo(), c.time, 0.5);
        ASSERT_TRUE(image);
        ASSERT_EQ(image->size(), QSize(540, 675));
        EXPECT_EQ(image->pixel(2, 2), qRgb(244, 243, 238));
        // At scale 0.5 this pixel is (700, 590), the centre of the disc and the arcs. The smallest
        // arc has a radius of 155 and a stroke of 46, so its ink stays 132 units away, and at 0 s,
        // with the disc scaled to nothing, only paper is left.
        EXPECT_EQ(image->pixel(350, 295), c.discShown ? qRgb(229, 53, 43) : qRgb(244, 243, 238));
    }
}

TEST(DemoSceneCommand, NewDemoLoadsAnUntitledPosterInDesignAtThreeSeconds)
{
    double host = 10;
    EditorModel model({[] { return 1000.0; }, [&host] { return host; }});
    // Everything up to newDemo() gives the model something to lose: a layer, an undo step, a file,
    // unsaved changes, motion mode and playback. Without it the checks below could pass on a fresh
    // model.
    model.mutateDocument([](QuorlDocument &d) { d.layers().append(Layer(LayerKind::shape, QStringLiteral("Old"))); });
    model.checkpoint();
    model.setFileURL(QStringLiteral("/tmp/Flyer.quorl"));
    model.setDirty(true);
    model.setMode(WorkspaceMode::motion);
    model.togglePlay();
    ASSERT_TRUE(model.isPlaying());

    model.newDemo();

    EXPECT_FALSE(model.isPlaying());
    EXPECT_FALSE(model.hasPlayTimer());
    EXPECT_EQ(model.mode(), WorkspaceMode::design);
    // At 3 s the build-up is over, so the poster opens with its design values.
    EXPECT_EQ(model.playhead(), 3);
    EXPECT_FALSE(model.fileURL());
    EXPECT_EQ(model.documentName(), QStringLiteral("Untitled"));
    EXPECT_FALSE(model.isDirty());
    EXPECT_FALSE(model.canUndo());
    EXPECT_FALSE(model.showStart());
    // Seven layers with Meta 3 last also shows that the layer called Old is gone, not merely
    // covered.
    ASSERT_EQ(model.document().layers().size(), 7);
    EXPECT_EQ(model.document().layers()[6]->name, QStringLiteral("Meta 3"));
}
