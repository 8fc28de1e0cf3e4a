/*
 * Drives the agent's pixel commands by name with JSON arguments and checks the document they leave
 * behind. The fixture's SetUp puts three layers in place, and the tests then call through ok() or
 * error() and read the result back by layer name, by id or pixel by pixel. In the argument
 * strings, @Pix@ and the like stand for the id of the layer with that name. Setup edits go through
 * mutateDocument, which adds no undo step, so steps() counts just what the commands did. The error
 * tests compare messages word for word, so a reworded message must be changed here too.
 */
#include "edit_tools_test_support.h"

#include "model/pixel_image.h"

namespace quorl::test {
namespace {

// "Pix": a transparent 100 × 100 pixel layer at (200, 200) scaled by 2, so it covers the artboard
// from 100 to 300 on both axes; "S": a shape from 2.5 to 7 s; "G": a group.
class PixelTools : public EditToolsFixture {
protected:
    void SetUp() override
    {
        EditToolsFixture::SetUp();
        Layer pix(LayerKind::raster, QStringLiteral("Pix"));
        pix->raster = RasterContent{*PixelImage::blank(100, 100)};
        pix->transform.position.base = QPointF(200, 200);
        pix->transform.scale.edit().base = QSizeF(2, 2);
        // SplitLayerErrors relies on this end: its message for Pix gives the clip as 0.0–10.0s.
        pix->outTime = 10;
        // Pix must stay first, because setHalves reaches it as layers()[0].
        setLayers({pix, shape(QStringLiteral("S"), 2.5, 7, QPointF(500, 500)),
                   group(QStringLiteral("G"), {shape(QStringLiteral("X"))})});
    }
    // Gives the layer's own pixels, not the artboard's. With Pix's corner at 100 and its scale of
    // 2, artboard point a lies at pixel (a - 100) / 2, so 200 is pixel 50.
    QImage pixels(const QString &name = QStringLiteral("Pix")) const { return named(name)->raster->image.image(); }
    int alphaAt(int x, int y) const { return qAlpha(pixels().pixel(x, y)); }
    // Fills the image with the colour, then the right half with another.
    void setHalves(QRgb left, QRgb right)
    {
        QImage image(100, 100, Bitmap::format);
        // The fill takes a QColor because the overload for a plain integer would store it as a raw
        // pixel value; fromRgba keeps the alpha, which the QColor constructor from a QRgb drops.
        image.fill(QColor::fromRgba(left));
        for (int y = 0; y < 100; ++y)
            for (int x = 50; x < 100; ++x)
                image.setPixel(x, y, right);
        // Puts the new image in without an undo step, so tests can call this between commands and
        // still count the commands' steps alone.
        model.mutateDocument([&](QuorlDocument &d) {
            d.update(d.layers()[0]->id, [&](Layer &l) { l->raster->image = PixelImage(image); });
        });
    }
};

// ---- add_pixel_layer -----------------------------------------------------------------------------

TEST_F(PixelTools, AddPixelLayerCoversTheCanvas)
{
    // The three cases cover a generated name, an empty name that is kept as given, and a parent
    // group. The width of 1080.9 shows that the image takes the whole part of the document's
    // width, 1080, rather than rounding up to 1081.
    const struct {
        double width;
        const char *args;
        QString name;
        int imageWidth;
    } cases[] = {
        {1080, "{}", QStringLiteral("Pixels 1"), 1080},
        {1080.9, R"({"name": ""})", QString(), 1080},
        {1080, R"({"name": "Paint", "parent_id": "@G@"})", QStringLiteral("Paint"), 1080},
    };
    qsizetype count = 0;
    for (const auto &c : cases) {
        model.mutateDocument([&](QuorlDocument &d) { d.width = c.width; });
        const QJsonObject record = ok(QStringLiteral("add_pixel_layer"), args(c.args)).toObject();
        const Layer l = byId(record.value(QStringLiteral("id")).toString());
        ASSERT_TRUE(l->raster) << c.args;
        EXPECT_EQ(l->name, c.name) << c.args;
        EXPECT_EQ(l->raster->image.width(), c.imageWidth) << c.args;
        EXPECT_EQ(l->raster->image.height(), 1350) << c.args;
        EXPECT_EQ(qAlpha(l->raster->image.image().pixel(540, 675)), 0) << c.args;
        const QJsonObject bounds = record.value(QStringLiteral("bounds")).toObject();
        // The layer is centred, so a cut-off fraction is shared by both sides: for 1080.9 the left
        // edge is at (1080.9 - 1080) / 2 = 0.45.
        EXPECT_NEAR(bounds.value(QStringLiteral("x")).toDouble(), (c.width - c.imageWidth) / 2, 0.01) << c.args;
        EXPECT_EQ(bounds.value(QStringLiteral("height")).toDouble(), 1350) << c.args;
        EXPECT_EQ(steps(), ++count) << c.args;
    }
    // A layer added to a group goes after the children it already has, here after X.
    EXPECT_EQ(names(named(QStringLiteral("G"))->children).last(), QStringLiteral("Paint"));
    // The first case's layer still sits at half of 1080 × 1350: the later changes of the
    // document's width did not move it.
    EXPECT_EQ(named(QStringLiteral("Pixels 1"))->transform.position.base, QPointF(540, 675));
}

TEST_F(PixelTools, AddPixelLayerErrors)
{
    EXPECT_EQ(error(QStringLiteral("add_pixel_layer"), args(R"({"parent_id": "@Pix@"})")),
              QStringLiteral("parent_id is not a group."));
    // One side over the limit is enough for a refusal: 9000 is past 8192 while 1350 is well within
    // it.
    model.mutateDocument([](QuorlDocument &d) { d.width = 9000; });
    EXPECT_EQ(error(QStringLiteral("add_pixel_layer")),
              QStringLiteral("A pixel layer can be at most 8192 × 8192 pixels; this document is 9000 × 1350."));
    EXPECT_EQ(steps(), 0);
}

// ---- paint -----------------------------------------------------------------------------------------

TEST_F(PixelTools, PaintMapsArtboardPointsAndSizesIntoThePixels)
{
    // Size 24 on a layer scaled by 2 is a 12-pixel disc; the layer's corner is pixel (0, 0).
    const QJsonObject record =
        ok(QStringLiteral("paint"), args(R"({"id": "@Pix@", "strokes": [
            {"points": [[200, 200]], "size": 24, "hardness": 3, "color": "none"},
            {"points": [[100, 100, 30]], "size": 8, "hardness": 1}]})"))
            .toObject();
    EXPECT_EQ(record.value(QStringLiteral("id")).toString(), idText(QStringLiteral("Pix")));
    // Artboard (200, 200) is pixel (50, 50). The disc has a radius of 6 pixels, so pixel 54 is
    // inside and pixel 57 outside. Full alpha at 54 also shows that a hardness of 3 paints as a
    // hard edge instead of being refused.
    EXPECT_EQ(alphaAt(50, 50), 255);
    EXPECT_EQ(alphaAt(54, 50), 255);
    EXPECT_EQ(alphaAt(57, 50), 0);
    // Size 8 becomes a 4-pixel disc around the corner, which reaches pixel (0, 0) but not (3, 3).
    // The third number in this stroke's point does not make the call fail.
    EXPECT_EQ(alphaAt(0, 0), 255);
    EXPECT_EQ(alphaAt(3, 3), 0);
    const QColor painted = pixels().pixelColor(50, 50);
    EXPECT_EQ(painted.red(), 229);  // "none" falls back on the brush colour
    EXPECT_EQ(painted.green(), 53);
    // Both strokes are one step.
    EXPECT_EQ(steps(), 1);
    model.undo();
    EXPECT_EQ(alphaAt(50, 50), 0);
    EXPECT_EQ(alphaAt(0, 0), 0);
}

TEST_F(PixelTools, PaintOpacityClampAndErase)
{
    // A negative opacity is accepted and paints nothing, yet the call still counts as a step: the
    // total below is 2.
    ok(QStringLiteral("paint"), args(R"({"id": "@Pix@", "strokes": [{"points": [[200, 200]], "opacity": -1}]})"));
    EXPECT_EQ(alphaAt(50, 50), 0);
    ok(QStringLiteral("paint"), args(R"({"id": "@Pix@", "strokes": [
        {"points": [[120, 200], [280, 200]], "size": 20, "hardness": 1, "color": "#0000FF"},
        {"points": [[200, 200]], "size": 10, "hardness": 1, "erase": true}]})"));
    // The line runs from pixel 10 to 90 along row 50, and the eraser is a 5-pixel disc at pixel
    // 50, so pixel 20 keeps its paint.
    EXPECT_EQ(alphaAt(20, 50), 255);
    EXPECT_EQ(pixels().pixelColor(20, 50).blue(), 255);
    EXPECT_EQ(alphaAt(50, 50), 0);  // the later stroke erased what the earlier painted
    EXPECT_EQ(steps(), 2);
}

TEST_F(PixelTools, PaintErrorsChangeNothing)
{
    // In some rows a good stroke comes before a bad one. They must leave the document untouched as
    // well, so a bad stroke may not be found only after earlier ones were painted.
    const struct {
        const char *args;
        const char *message;
    } cases[] = {
        {R"({"id": "@S@", "strokes": [{"points": [[0, 0]]}]})", "Not a pixel layer; use add_pixel_layer or rasterize."},
        {R"({"id": "@Pix@", "strokes": []})", "strokes must be a non-empty array."},
        {R"({"id": "@Pix@", "strokes": [{"points": [[0, 0]]}, 3]})", "strokes must be a non-empty array."},
        {R"({"id": "@Pix@"})", "strokes must be a non-empty array."},
        {R"({"id": "@Pix@", "strokes": [{"points": []}]})", "Each stroke needs points [[x, y], …]."},
        {R"({"id": "@Pix@", "strokes": [{"points": [5, 6]}]})", "Each stroke needs points [[x, y], …]."},
        {R"({"id": "@Pix@", "strokes": [{"points": [[200, 200]]}, {"points": [[10]]}]})", "Points are [x, y] numbers."},
        {R"({"id": "@Pix@", "strokes": [{"points": [["200", 200]]}]})", "Points are [x, y] numbers."},
        {R"({"id": "@Pix@", "strokes": [{"points": [[200, 200]], "size": "big"}]})", "size must be a number."},
        {R"({"id": "@Pix@", "strokes": [{"points": [[200, 200]], "color": 7}]})",
         "Colors are strings like #E5352B, rgb(229, 53, 43) or hsb(3, 81, 90)."},
        // Far-off points with a fine brush would take the editor minutes.
        {R"({"id": "@Pix@", "strokes": [{"points": [[200, 200], [1e12, 200]], "size": 1}]})",
         "The strokes are too long to paint; keep their points near the layer."},
    };
    const QuorlDocument before = model.document();
    for (const auto &c : cases) {
        EXPECT_EQ(error(QStringLiteral("paint"), args(c.args)), QString::fromUtf8(c.message)) << c.args;
        EXPECT_EQ(model.document(), before) << c.args;
    }
    EXPECT_EQ(steps(), 0);
}

// ---- fill_pixels -----------------------------------------------------------------------------------

TEST_F(PixelTools, FillToleranceRunsFromZeroToOne)
{
    // The right half differs from the left by 20 steps in every channel.
    const struct {
        // Spliced into the arguments as text, so an empty string leaves the key out. A tolerance
        // is a share of 255: 0.05 is about 12 steps, too few for the difference of 20, while 0.5
        // is about 127. A number given as a string works too, and 40, far beyond 1, still fills.
        const char *tolerance;
        bool rightFilled;
    } cases[] = {
        {"", true},  // 0.1 by default: 25 steps
        {R"(, "tolerance": 0.05)", false},
        {R"(, "tolerance": "0.5")", true},
        {R"(, "tolerance": 40)", true},
    };
    for (const auto &c : cases) {
        // Painted afresh for each case, since the fill before has turned the left half red.
        setHalves(qRgba(0, 0, 0, 0), qRgba(20, 20, 20, 20));
        // Artboard (110, 110) is pixel (5, 5), in the left half, so the right half turns red only
        // if the fill crosses the border at column 50.
        ok(QStringLiteral("fill_pixels"),
           args(QStringLiteral(R"({"id": "@Pix@", "x": 110, "y": 110, "color": "#FF0000"%1})")
                    .arg(QString::fromUtf8(c.tolerance))));
        EXPECT_EQ(pixels().pixel(10, 10), qRgba(255, 0, 0, 255)) << c.tolerance;
        EXPECT_EQ(pixels().pixel(90, 10) == qRgba(255, 0, 0, 255), c.rightFilled) << c.tolerance;
    }
    EXPECT_EQ(steps(), 4);
}

TEST_F(PixelTools, FillErrorsChangeNothing)
{
    // Unlike paint, where "none" falls back on the brush colour, a fill refuses it as if no colour
    // were given. The point at x 99 maps to pixel -0.5, which must not be cut to 0 and taken as
    // inside.
    const struct {
        const char *args;
        const char *message;
    } cases[] = {
        {R"({"id": "@S@", "x": 0, "y": 0, "color": "#FF0000"})", "Not a pixel layer."},
        {R"({"id": "@Pix@", "x": 150, "y": 150, "color": "none"})", "color is required."},
        {R"({"id": "@Pix@", "x": 150, "y": 150})", "color is required."},
        {R"({"id": "@Pix@", "y": 150, "color": "#FF0000"})", "x is required (number)."},
        {R"({"id": "@Pix@", "x": 150, "y": 150, "color": "#FF0000", "tolerance": "high"})", "tolerance must be a number."},
        // Half a pixel left of the layer lies outside it.
        {R"({"id": "@Pix@", "x": 99, "y": 150, "color": "#FF0000"})", "The point is outside the layer."},
        {R"({"id": "@Pix@", "x": 1e300, "y": 150, "color": "#FF0000"})", "The point is outside the layer."},
    };
    const QuorlDocument before = model.document();
    for (const auto &c : cases) {
        EXPECT_EQ(error(QStringLiteral("fill_pixels"), args(c.args)), QString::fromUtf8(c.message)) << c.args;
        EXPECT_EQ(model.document(), before) << c.args;
    }
    EXPECT_EQ(steps(), 0);
}

// ---- rasterize / apply_effects ---------------------------------------------------------------------

TEST_F(PixelTools, RasterizeConvertsEachLayerInItsOwnStep)
{
    model.mutateDocument([](QuorlDocument &d) { d.layers().append(shape(QStringLiteral("T"), QPointF(100, 100))); });
    // The answer lists the layers in the order asked for, including the group, which is not
    // converted.
    const QJsonArray summaries = ok(QStringLiteral("rasterize"), args(R"({"ids": ["@T@", "@G@", "@S@"]})")).toArray();
    EXPECT_EQ(idTexts(summaries),
              QStringList({idText(QStringLiteral("T")), idText(QStringLiteral("G")), idText(QStringLiteral("S"))}));
    EXPECT_EQ(named(QStringLiteral("T"))->kind, LayerKind::raster);
    EXPECT_EQ(named(QStringLiteral("S"))->kind, LayerKind::raster);
    EXPECT_EQ(named(QStringLiteral("G"))->kind, LayerKind::group);
    // One step each for T and S; G stays a group and adds none.
    EXPECT_EQ(steps(), 2);
    // The last layer converted ends up as the primary one.
    EXPECT_EQ(model.primaryID(), idOf(QStringLiteral("S")));
}

TEST_F(PixelTools, ApplyEffectsBakesOnlyPixelLayersWithEffects)
{
    // Opaque black, so that baking the inversion gives an opaque white that can be checked
    // exactly.
    setHalves(qRgba(0, 0, 0, 255), qRgba(0, 0, 0, 255));
    model.mutateDocument([](QuorlDocument &d) {
        for (Layer &l : d.layers())
            l->effects = {Effect(EffectKind::invert)};
    });
    const QJsonArray summaries = ok(QStringLiteral("apply_effects"), args(R"({"ids": ["@Pix@", "@S@"]})")).toArray();
    EXPECT_EQ(summaries.size(), 2);
    EXPECT_TRUE(named(QStringLiteral("Pix"))->effects.isEmpty());
    EXPECT_EQ(pixels().pixel(10, 10), qRgba(255, 255, 255, 255));
    // S is a shape: it appears in the answer but keeps its live effect, and only Pix's baking
    // makes a step.
    EXPECT_EQ(named(QStringLiteral("S"))->effects.size(), 1);
    EXPECT_EQ(steps(), 1);
    // One unknown id fails the whole call, even next to a valid one.
    EXPECT_EQ(error(QStringLiteral("apply_effects"), args(R"({"ids": ["@Pix@", "nope"]})")),
              QStringLiteral("No layer with id nope."));
    EXPECT_EQ(steps(), 1);
}

// ---- split_layer -----------------------------------------------------------------------------------

TEST_F(PixelTools, SplitLayerAtATimeInsideTheClip)
{
    // S runs from 2.5 to 7, so a cut at 4 leaves 2.5–4 with the original layer and its id, and
    // gives 4–7 to a new layer with an id of its own.
    const QJsonObject parts = ok(QStringLiteral("split_layer"), args(R"({"id": "@S@", "time": 4})")).toObject();
    const Layer first = named(QStringLiteral("S"));
    const Layer second = byId(parts.value(QStringLiteral("second")).toObject().value(QStringLiteral("id")).toString());
    EXPECT_EQ(parts.value(QStringLiteral("first")).toObject().value(QStringLiteral("id")).toString(), uuidText(first->id));
    EXPECT_EQ(first->outTime, 4);
    EXPECT_EQ(second->inTime, 4);
    EXPECT_EQ(second->outTime, 7);
    EXPECT_NE(second->id, first->id);
    EXPECT_EQ(steps(), 1);
}

TEST_F(PixelTools, SplitLayerErrors)
{
    // Both ends of the clip are excluded: a cut at 2.5 or at 7 would leave one part with no
    // length. A missing time and one that is not a number get different messages.
    const struct {
        const char *args;
        QString message;
    } cases[] = {
        {R"({"id": "@S@", "time": 2.5})", QStringLiteral("time must be inside the layer's clip (2.5–7.0s).")},
        {R"({"id": "@S@", "time": 7})", QStringLiteral("time must be inside the layer's clip (2.5–7.0s).")},
        {R"({"id": "@Pix@", "time": 10})", QStringLiteral("time must be inside the layer's clip (0.0–10.0s).")},
        {R"({"id": "@S@"})", QStringLiteral("time is required (number).")},
        {R"({"id": "@S@", "time": "later"})", QStringLiteral("time must be a number.")},
    };
    const QuorlDocument before = model.document();
    for (const auto &c : cases) {
        EXPECT_EQ(error(QStringLiteral("split_layer"), args(c.args)), c.message) << c.args;
        EXPECT_EQ(model.document(), before) << c.args;
    }
    // Inside the clip but on its first frame once the playhead is frame-rounded.
    EXPECT_EQ(error(QStringLiteral("split_layer"), args(R"({"id": "@Pix@", "time": 0.01})")),
              QStringLiteral("Couldn't split."));
    // Rounded to a frame, 0.01 becomes 0, the very start of Pix's clip, so there is nothing to cut
    // off. Pix is the primary layer after this refusal, but no step is recorded.
    EXPECT_EQ(model.playhead(), 0);
    EXPECT_EQ(model.primaryID(), idOf(QStringLiteral("Pix")));
    EXPECT_EQ(steps(), 0);
}

}  // namespace
}  // namespace quorl::test
