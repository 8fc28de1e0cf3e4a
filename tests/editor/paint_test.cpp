#include "editor/paint/brush_stroke.h"
#include "editor_test_support.h"
#include "model/pixel_image.h"

#include <cmath>

using namespace quorl;
using namespace quorl::test;

namespace {

QImage filled(int w, int h, QColor c)
{
    QImage image(w, h, Bitmap::format);
    image.fill(c);
    return image;
}

// Black and white single pixels, alternating.
QImage checkerboard(int w, int h)
{
    QImage image(w, h, Bitmap::format);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixelColor(x, y, (x + y) % 2 ? Qt::white : Qt::black);
    return image;
}

int alphaAt(const QImage &image, int x, int y) { return qAlpha(image.pixel(x, y)); }

std::unique_ptr<BrushStroke> stroke(double diameter, double hardness = 1, double opacity = 1, bool erase = false,
                                    QImage base = filled(100, 100, Qt::transparent))
{
    return BrushStroke::create(QUuid::createUuid(), base, RGBA(1, 0, 0, 0.2), diameter, hardness, opacity, erase);
}

}  // namespace

// ---- the stroke -------------------------------------------------------------------------------

TEST(BrushStrokeTest, DabsAreEvenlySpacedAlongTheWholeStroke)
{
    struct Move {
        double x;
        qint64 dabs;  // in total after the move
        double lastX;
    };
    struct Row {
        double diameter;
        double spacing;
        QList<Move> moves;  // after a first point at x = 10
    };
    const Row rows[] = {
        // Radius 10: spacing 1.5; 7 px paints 4 and keeps 1 px; one more reaches 7.5.
        {20, 1.5, {{17, 5, 16}, {18, 6, 17.5}}},
        // Short moves accumulate until their total reaches the spacing from the last dab.
        {20, 1.5, {{10.5, 1, 10}, {11, 1, 10}, {11.6, 2, 11.5}}},
        // Diameter 0.2: radius and spacing 0.5.
        {0.2, 0.5, {{11.2, 3, 11}}},
    };
    for (const Row &row : rows) {
        std::unique_ptr<BrushStroke> s = stroke(row.diameter);
        ASSERT_TRUE(s);
        EXPECT_DOUBLE_EQ(s->spacing(), row.spacing);
        s->add({10, 50});
        for (const Move &m : row.moves) {
            s->add({m.x, 50});
            EXPECT_EQ(s->dabCount(), m.dabs) << "diameter " << row.diameter << " to " << m.x;
            EXPECT_NEAR(s->last()->x(), m.lastX, 1e-9);
        }
    }
    std::unique_ptr<BrushStroke> s = stroke(20);
    s->add({std::nan(""), 0});  // never a dab, never a last point
    EXPECT_EQ(s->dabCount(), 0);
    EXPECT_FALSE(s->last());
    EXPECT_FALSE(stroke(std::numeric_limits<double>::infinity()));
    EXPECT_FALSE(stroke(10, 1, std::nan("")));
}

TEST(BrushStrokeTest, CoverageFollowsHardnessOpacityAndErasing)
{
    // Hard, half opacity: a scribble crossing itself is half-covering everywhere, colour only.
    std::unique_ptr<BrushStroke> s = stroke(10, 1, 0.5);
    for (QPointF p : {QPointF(20, 50), QPointF(80, 50), QPointF(50, 20), QPointF(50, 80)})
        s->add(p);
    QImage out = *s->composite();
    EXPECT_NEAR(alphaAt(out, 30, 50), 128, 1);
    EXPECT_EQ(alphaAt(out, 50, 50), alphaAt(out, 30, 50));  // the crossing is no darker
    EXPECT_EQ(qRed(out.pixel(30, 50)), alphaAt(out, 30, 50));  // red, premultiplied
    EXPECT_EQ(alphaAt(out, 10, 10), 0);

    // Soft (hardness 0.5, radius 20): opaque to half the radius, fading to nothing at it.
    s = stroke(40, 0.5);
    s->add({50, 50});
    out = *s->composite();
    EXPECT_EQ(alphaAt(out, 50 + 8, 50), 255);
    EXPECT_GT(alphaAt(out, 50 + 15, 50), 40);
    EXPECT_LT(alphaAt(out, 50 + 15, 50), 215);
    EXPECT_EQ(alphaAt(out, 50 + 21, 50), 0);

    // Erasing an opaque image: opacity 1 clears, 0.5 halves.
    for (double opacity : {1.0, 0.5}) {
        s = stroke(10, 1, opacity, true, filled(100, 100, Qt::blue));
        s->add({50, 50});
        out = *s->composite();
        EXPECT_NEAR(alphaAt(out, 50, 50), 255 * (1 - opacity), 1);
        EXPECT_EQ(alphaAt(out, 90, 90), 255);
    }
}

// A stroke laid over another image of its layer (an edit made while it was held) keeps its dabs
// where they lie on the layer, whose pixels are centred on its origin, and goes on from there.
TEST(BrushStrokeTest, ALaterImageOfTheLayerTakesTheStrokeWhereItLies)
{
    struct Case {
        const char *what;
        QSize size;    // of the later image
        QPoint shift;  // where the stroke's pixels go
    };
    const Case cases[] = {{"the same size", {100, 100}, {0, 0}},
                          {"larger", {140, 120}, {20, 10}},
                          {"smaller", {60, 100}, {-20, 0}}};
    for (const Case &c : cases) {
        std::unique_ptr<BrushStroke> s = stroke(10);
        ASSERT_TRUE(s);
        s->add({50, 50});
        const QImage later = filled(c.size.width(), c.size.height(), Qt::blue);
        EXPECT_TRUE(s->rebase(later)) << c.what;
        EXPECT_FALSE(s->rebase(later)) << c.what << ": the image it lies on already";
        s->add({QPointF(c.shift) + QPointF(56, 50)});
        const QImage out = *s->composite();
        ASSERT_EQ(out.size(), c.size) << c.what;
        for (const QPoint at : {QPoint(50, 50), QPoint(56, 50)})
            EXPECT_EQ(out.pixelColor(at + c.shift), QColor(Qt::red)) << c.what << " at " << at.x();
        EXPECT_EQ(out.pixelColor(c.shift + QPoint(50, 30)), QColor(Qt::blue)) << c.what;
        EXPECT_EQ(s->last(), std::optional<QPointF>(QPointF(c.shift) + QPointF(56, 50))) << c.what;
    }
}

// ---- pixel operations -------------------------------------------------------------------------

TEST(PixelOpsTest, FloodFillOnACheckerboard)
{
    const QImage board = checkerboard(6, 4);
    const RGBA green(0, 1, 0, 1);

    // Tolerance 0: diagonal neighbours are not connected, only the start pixel changes.
    QImage out = *PixelOps::floodFill(board, 2, 2, green, 0);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x)
            EXPECT_EQ(out.pixel(x, y), x == 2 && y == 2 ? qRgb(0, 255, 0) : board.pixel(x, y)) << x << "," << y;

    // Black and white differ by 255: only the full tolerance (or any beyond it, clamped) joins them.
    for (double tolerance : {255.0, 1e300}) {
        out = *PixelOps::floodFill(board, 0, 0, green, tolerance);
        EXPECT_EQ(out, filled(6, 4, Qt::green)) << tolerance;
    }
    EXPECT_EQ(*PixelOps::floodFill(board, 0, 0, green, 254), *PixelOps::floodFill(board, 0, 0, green, 0));

    // A fill with the start colour changes nothing; half-transparent red is written premultiplied.
    EXPECT_EQ(*PixelOps::floodFill(board, 1, 0, RGBA(1, 1, 1, 1), 0), board);
    out = *PixelOps::floodFill(filled(3, 3, Qt::white), 1, 1, RGBA(1, 0, 0, 0.5), 32);
    const uchar *p = out.constScanLine(2) + 4 * 2;
    EXPECT_EQ(QList<int>({p[0], p[1], p[2], p[3]}), QList<int>({127, 0, 0, 127}));

    // Outside the image, or values that are not numbers: nothing.
    EXPECT_FALSE(PixelOps::floodFill(board, 6, 0, green, 0));
    EXPECT_FALSE(PixelOps::floodFill(board, 0, -1, green, 0));
    EXPECT_FALSE(PixelOps::floodFill(board, 0, 0, green, std::nan("")));
    EXPECT_FALSE(PixelOps::floodFill(board, 0, 0, RGBA(std::nan(""), 0, 0, 1), 0));
}

TEST(PixelOpsTest, FlipMirrorsAlongOneAxis)
{
    QImage image(2, 1, Bitmap::format);
    image.setPixelColor(0, 0, Qt::red);
    image.setPixelColor(1, 0, Qt::blue);
    const QImage h = *PixelOps::flipped(image, true);
    EXPECT_EQ(h.pixelColor(0, 0), QColor(Qt::blue));
    EXPECT_EQ(*PixelOps::flipped(image, false), image);  // one row high
    const QImage column = image.transformed(QTransform().rotate(90)).convertToFormat(Bitmap::format);
    EXPECT_EQ(*PixelOps::flipped(column, true), column);  // one pixel wide
}

// ---- editor commands --------------------------------------------------------------------------

namespace {

class PaintEditorTest : public EditorFixture {
protected:
    // A 20 × 10 white image placed at (100, 100), scale 2: canvas x 80–120, y 90–110.
    void SetUp() override
    {
        Layer l(LayerKind::raster, "px");
        l->raster = RasterContent{PixelImage(filled(20, 10, Qt::white))};
        l->outTime = 10;
        l->transform.position.base = QPointF(100, 100);
        l->transform.scale.edit().base = QSizeF(2, 2);
        setLayers({l, shape("s")});
    }
    QImage pixels() const { return named("px")->raster->image.image(); }
};

}  // namespace

TEST_F(PaintEditorTest, BucketMapsCanvasPointsIntoImagePixels)
{
    EXPECT_EQ(*model.layerPixel(idOf("px"), {81, 91}), QPointF(0.5, 0.5));
    model.setBrushColor(RGBA(0, 0, 1, 1));
    EXPECT_FALSE(model.bucketFill(idOf("px"), {77, 100}));  // a pixel and a half left of the image
    EXPECT_FALSE(model.bucketFill(idOf("s"), {0, 0}));       // no pixels
    EXPECT_EQ(steps(), 0);
    EXPECT_TRUE(model.bucketFill(idOf("px"), {100, 100}));
    EXPECT_EQ(pixels(), filled(20, 10, Qt::blue));
    EXPECT_EQ(steps(), 1);

    // A layer squashed to nothing cannot be painted: its transform is never inverted.
    model.updateLayer(idOf("px"), std::nullopt, false, [](Layer &l) { l->transform.scale.edit().base = QSizeF(0, 2); });
    EXPECT_FALSE(model.layerPixel(idOf("px"), {100, 100}));
    EXPECT_FALSE(model.bucketFill(idOf("px"), {100, 100}));
    EXPECT_FALSE(BrushStroke::begin(model, idOf("px")));
}

// The clicked point's pixel coordinates are truncated towards zero: less than a pixel left of or
// above the image is its first column or row, a whole pixel beyond is outside.
TEST_F(PaintEditorTest, BucketTruncatesTheClickedPoint)
{
    // A checkerboard: with no tolerance a fill takes the one pixel it starts on.
    QImage board(20, 10, Bitmap::format);
    for (int y = 0; y < board.height(); ++y)
        for (int x = 0; x < board.width(); ++x)
            board.setPixelColor(x, y, (x + y) % 2 ? Qt::black : Qt::white);
    model.updateLayer(idOf("px"), std::nullopt, false, [&](Layer &l) { l->raster->image = PixelImage(board); });
    model.setBucketTolerance(0);
    model.setBrushColor(RGBA(0, 0, 1, 1));
    const struct {
        QPointF click;
        std::optional<QPoint> pixel;
    } cases[] = {
        {{100, 100}, QPoint(10, 5)},
        {{79, 100}, QPoint(0, 5)},     // half a pixel left
        {{78.2, 100}, QPoint(0, 5)},   // nine tenths of a pixel left
        {{100, 89}, QPoint(10, 0)},    // half a pixel above
        {{79, 89}, QPoint(0, 0)},
        {{119.9, 109.9}, QPoint(19, 9)},
        {{78, 100}, std::nullopt},     // a whole pixel left
        {{100, 88}, std::nullopt},
        {{120, 100}, std::nullopt},    // just past the right edge
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.click.x() << ", " << c.click.y());
        model.updateLayer(idOf("px"), std::nullopt, false, [&](Layer &l) { l->raster->image = PixelImage(board); });
        EXPECT_EQ(model.bucketFill(idOf("px"), c.click), c.pixel.has_value());
        QImage expected = board;
        if (c.pixel)
            expected.setPixelColor(*c.pixel, Qt::blue);
        EXPECT_EQ(pixels(), expected);
    }
}

TEST_F(PaintEditorTest, StrokesFlipsAndClearsCommitOneStepEach)
{
    model.setBrushSize(24);
    model.setTool(Tool::eraser);
    std::unique_ptr<BrushStroke> s = BrushStroke::begin(model, idOf("px"));
    ASSERT_TRUE(s);
    EXPECT_DOUBLE_EQ(s->radius(), 6);  // 24 artboard pixels on a layer shown twice as large
    s->add(*model.layerPixel(idOf("px"), {100, 100}));
    model.commitRaster(s->layerID(), *s->composite());
    EXPECT_EQ(alphaAt(pixels(), 10, 5), 0);
    EXPECT_EQ(steps(), 1);

    select({"px"});
    model.flipRaster(true);
    EXPECT_EQ(steps(), 2);
    model.clearRaster();
    EXPECT_EQ(pixels(), filled(20, 10, Qt::transparent));
    EXPECT_EQ(steps(), 3);

    select({"s"});  // not a raster layer: nothing, no step
    model.clearRaster();
    model.commitRaster(idOf("s"), filled(2, 2, Qt::red));
    EXPECT_FALSE(named("s")->raster);
    EXPECT_EQ(steps(), 3);
}
