// Brush, eraser, bucket and eyedropper on the canvas.

#include "canvas_test_support.h"

#include <QCoroTask>
#include <QSignalSpy>
#include <QTemporaryDir>

namespace quorl::test {
namespace {

class CanvasPixelsTest : public CanvasFixture {
protected:
    void SetUp() override
    {
        QuorlDocument doc;
        doc.width = 200;
        doc.height = 100;
        model.setDocument(doc);
    }
    QImage pixels(const QString &name) const { return named(name)->raster->image.image(); }
    int alphaAt(const QString &name, int x, int y) const { return qAlpha(pixels(name).pixel(x, y)); }
};

TEST_F(CanvasPixelsTest, BrushMakesAPixelLayerWhenNeededInAStepBeforeItsStroke)
{
    model.setTool(Tool::brush);
    model.setBrushHardness(1);
    drag({50, 50}, {{60, 50}, {70, 50}, {80, 50}});
    ASSERT_EQ(topNames(), QStringList{"Pixels 1"});
    EXPECT_EQ(pixels("Pixels 1").size(), QSize(200, 100));
    EXPECT_EQ(model.selection(), QSet<QUuid>{idOf("Pixels 1")});
    EXPECT_EQ(alphaAt("Pixels 1", 65, 50), 255);
    EXPECT_EQ(alphaAt("Pixels 1", 150, 50), 0);
    // The new layer, then its stroke: undone one at a time, as the bucket's.
    EXPECT_EQ(steps(), 2);
    model.undo();
    ASSERT_EQ(topNames(), QStringList{"Pixels 1"});
    EXPECT_EQ(alphaAt("Pixels 1", 65, 50), 0);
    model.undo();
    EXPECT_TRUE(topNames().isEmpty());
    model.redo();
    model.redo();
    EXPECT_EQ(alphaAt("Pixels 1", 65, 50), 255);
    model.select(idOf("Pixels 1"), false);

    // The next stroke paints into it: one more step; a click alone is one too.
    drag({150, 20}, {{150, 40}, {150, 60}});
    click({20, 80});
    EXPECT_EQ(topNames(), QStringList{"Pixels 1"});
    EXPECT_EQ(alphaAt("Pixels 1", 150, 50), 255);
    EXPECT_EQ(alphaAt("Pixels 1", 20, 80), 255);
    EXPECT_EQ(steps(), 4);
    model.undo();
    EXPECT_EQ(alphaAt("Pixels 1", 20, 80), 0);
    EXPECT_EQ(alphaAt("Pixels 1", 150, 50), 255);

    // A click where no pixel layer is selected makes a layer and a dab: two steps too.
    model.setSelection({}, std::nullopt);
    click({100, 50});
    EXPECT_EQ(topNames(), (QStringList{"Pixels 1", "Pixels 2"}));
    EXPECT_EQ(alphaAt("Pixels 2", 100, 50), 255);
    EXPECT_EQ(steps(), 5);
    model.undo();
    EXPECT_EQ(alphaAt("Pixels 2", 100, 50), 0);
    EXPECT_EQ(steps(), 4);
}

TEST_F(CanvasPixelsTest, HiddenOrLockedPixelLayersAreNotPaintedInto)
{
    model.setTool(Tool::brush);
    click({10, 10});
    for (auto lock : {+[](Layer &l) { l->visible = false; }, +[](Layer &l) { l->locked = true; }}) {
        const QUuid target = model.document().layers().constLast()->id;
        model.updateLayer(target, std::nullopt, false, lock);
        model.select(target, false);
        click({10, 10});
        EXPECT_NE(model.document().layers().constLast()->id, target);
    }
    EXPECT_EQ(topNames(), (QStringList{"Pixels 1", "Pixels 2", "Pixels 3"}));
}

TEST_F(CanvasPixelsTest, TheBrushKeepsItsArtboardSizeOnAScaledLayerAndOpacityNeverBuildsUp)
{
    model.setTool(Tool::brush);
    click({10, 10});
    const QUuid id = idOf("Pixels 1");
    model.updateLayer(id, std::nullopt, false, [](Layer &l) { l->transform.scale.edit().base = QSizeF(2, 2); });
    press({100, 50});
    ASSERT_TRUE(canvas.state().brush);
    EXPECT_DOUBLE_EQ(canvas.state().brush->radius(), 6);  // 24 pixels across on the artboard
    key(Qt::Key_Escape);  // the stroke is dropped
    release({100, 50});
    EXPECT_EQ(alphaAt("Pixels 1", 100, 50), 0);

    model.updateLayer(id, std::nullopt, false, [](Layer &l) { l->transform.scale.edit().base = QSizeF(1, 1); });
    model.setBrushOpacity(0.5);
    model.setBrushHardness(1);
    // A stroke crossing itself.
    drag({20, 50}, {{180, 50}, {180, 60}, {100, 20}, {100, 90}});
    int most = 0;
    const QImage image = pixels("Pixels 1");
    for (int y = 0; y < image.height(); ++y)
        for (int x = 30; x < image.width(); ++x)
            most = std::max(most, qAlpha(image.pixel(x, y)));
    EXPECT_NEAR(most, 128, 1);
}

TEST_F(CanvasPixelsTest, ThePreviewRedrawsOnlyWhatTheDabsTouch)
{
    model.setTool(Tool::brush);
    model.setBrushSize(10);
    QSignalSpy changed(&canvas, &CanvasController::artboardChanged);
    press({50, 50});
    moveTo({60, 50});
    ASSERT_GE(changed.count(), 2);
    const QRectF area = changed.last().at(0).toRectF();
    EXPECT_TRUE(QRectF(40, 40, 30, 20).contains(area)) << area.x() << "," << area.y() << " " << area.width();
    // The document has not changed while the button is down.
    EXPECT_EQ(alphaAt("Pixels 1", 55, 50), 0);
    EXPECT_TRUE(canvas.rasterOverrides().contains(idOf("Pixels 1")));
    release({60, 50});
    EXPECT_TRUE(canvas.rasterOverrides().isEmpty());
    EXPECT_EQ(alphaAt("Pixels 1", 55, 50), 255);
}

TEST_F(CanvasPixelsTest, BucketFillsWithTheBrushColour)
{
    model.setTool(Tool::bucket);
    model.setBrushColor(RGBA(0, 0, 1, 1));
    drag({100, 50}, {{130, 60}});
    ASSERT_EQ(topNames(), QStringList{"Pixels 1"});
    EXPECT_EQ(pixels("Pixels 1").pixel(0, 0), qRgba(0, 0, 255, 255));
    EXPECT_EQ(pixels("Pixels 1").pixel(199, 99), qRgba(0, 0, 255, 255));
    EXPECT_EQ(steps(), 2);  // the layer, then the fill; the drag adds nothing
}

TEST_F(CanvasPixelsTest, EyedropperSamplesTheCompositeAndRecoloursSelectedShapes)
{
    Layer red = rect("Red", {150, 50}, {100, 100});
    red->shape->fill = RGBA(1, 0, 0, 1);
    red->opacity = 0.5;
    Layer keyed = rect("Keyed", {20, 20}, {10, 10});
    keyed->shape->fill.keyframes = {{0, RGBA(0, 1, 0, 1), Easing::linear}, {2, RGBA(0, 0, 1, 1), Easing::linear}};
    Layer words = textLayer("Words", {20, 80}, "a");
    setLayers({red, keyed, words});
    model.setTool(Tool::eyedropper);

    click({50, 50});  // white background
    EXPECT_EQ(model.brushColor(), RGBA(1, 1, 1, 1));
    EXPECT_EQ(model.fillColor(), RGBA(1, 1, 1, 1));
    click({-5, 50});  // outside: nothing changes
    click({250, 50});
    EXPECT_EQ(model.fillColor(), RGBA(1, 1, 1, 1));

    select({"Keyed", "Words"});
    click({150, 50});  // half-transparent red over white: pink, opaque
    const RGBA pink = model.fillColor().value();
    EXPECT_NEAR(pink.r, 1, 0.01);
    EXPECT_NEAR(pink.g, 0.5, 0.01);
    EXPECT_EQ(pink.a, 1);
    // In the design workspace the base fill changes; the text keeps its colour.
    EXPECT_EQ(named("Keyed")->shape->fill.base, pink);
    EXPECT_EQ(named("Keyed")->shape->fill.keyframes.size(), 2);
    EXPECT_EQ(named("Words")->text->color.base, RGBA(0, 0, 0, 1));

    model.setMode(WorkspaceMode::motion);
    model.seek(1);
    click({150, 50});
    EXPECT_EQ(named("Keyed")->shape->fill.keyframes.size(), 3);
    EXPECT_EQ(named("Keyed")->shape->fill.value(1), model.fillColor().value());
}

// Escape takes back the pixel layer a stroke's press made, and with it the edited mark it set,
// unless a save meanwhile wrote the layer: then its going is an edit.
TEST_F(CanvasPixelsTest, EscapeAfterAPressThatMadeALayerLeavesTheEditedMarkAsTheFileHasIt)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    model.setUi(&ui);
    for (const bool savedDuringThePress : {false, true}) {
        SCOPED_TRACE(savedDuringThePress ? "saved during the press" : "not saved");
        setLayers({});
        model.setDirty(false);
        model.setTool(Tool::brush);
        press({100, 50});
        ASSERT_EQ(topNames(), QStringList{"Pixels 1"});
        if (savedDuringThePress) {
            ASSERT_TRUE(QCoro::waitFor(model.write(dir.filePath(QStringLiteral("doc.quorl")))));
        }
        key(Qt::Key_Escape);
        release({100, 50});
        EXPECT_TRUE(topNames().isEmpty());
        EXPECT_EQ(model.isDirty(), savedDuringThePress);
    }
    model.setUi(nullptr);
}

}  // namespace
}  // namespace quorl::test
