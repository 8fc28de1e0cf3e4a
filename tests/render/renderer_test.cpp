#include "render_fixtures.h"

#include <QBuffer>
#include <QPdfWriter>

#include <cmath>

using namespace quorl;
using namespace quorl::test;

namespace {

// A 20 × 20 red square in the middle of a 40 × 40 white artboard.
QuorlDocument squareDoc(Layer *out = nullptr)
{
    QuorlDocument d = smallDoc();
    Layer l = rectLayer(QRectF(10, 10, 20, 20), {1, 0, 0, 1});
    d.layers().append(l);
    if (out)
        *out = l;
    return d;
}

TEST(Renderer, TimeWindowAndVisibility)
{
    struct Case {
        const char *name;
        double time;
        bool visible;
        bool hidden;
        bool drawn;
    };
    // The layer runs from 1 s to 2 s.
    const Case cases[] = {
        {"design time ignores the window", designTime, true, false, true},
        {"just before in time, within the slack", 1 - 1e-6, true, false, true},
        {"before in time", 0.99, true, false, false},
        {"inside", 1.5, true, false, true},
        {"just before out time is already out", 2 - 1e-6, true, false, false},
        {"invisible", 1.5, false, false, false},
        {"hidden by the options", 1.5, true, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QuorlDocument d = smallDoc();
        Layer l = rectLayer(QRectF(10, 10, 20, 20), {1, 0, 0, 1});
        l->inTime = 1;
        l->outTime = 2;
        l->visible = c.visible;
        d.layers().append(l);
        RenderOptions o;
        o.time = c.time;
        if (c.hidden)
            o.hidden.insert(l->id);
        EXPECT_TRUE(pixelNear(draw(d, o), 20, 20, c.drawn ? red : white));
    }
}

TEST(Renderer, OpacityIsClampedAndTinyAlphaDrawsNothing)
{
    struct Case {
        double opacity;
        Rgba8 want;
    };
    const Case cases[] = {
        {0.001, white}, {-0.5, white}, {2.0, red}, {0.5, {255, 128, 128}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.opacity);
        Layer l;
        QuorlDocument d = squareDoc(&l);
        d.layers()[0]->opacity = c.opacity;
        EXPECT_TRUE(pixelNear(draw(d), 20, 20, c.want));
    }
}

TEST(Renderer, BackgroundOnlyWhenAsked)
{
    QuorlDocument d = smallDoc(40, 40, {0, 0, 1, 1});
    EXPECT_TRUE(pixelNear(draw(d), 5, 5, blue));
    RenderOptions o;
    o.drawBackground = false;
    EXPECT_EQ(pixelAt(draw(d, o), 5, 5).a, 0);
}

TEST(Renderer, GroupOpacityCompositesChildrenAsOne)
{
    // Red and blue overlap in x 15…25.
    auto doc = [](double groupOpacity, double childOpacity) {
        QuorlDocument d = smallDoc();
        Layer a = rectLayer(QRectF(5, 10, 20, 20), {1, 0, 0, 1});
        Layer b = rectLayer(QRectF(15, 10, 20, 20), {0, 0, 1, 1});
        a->opacity = childOpacity;
        b->opacity = childOpacity;
        Layer g = group({a, b});
        g->opacity = groupOpacity;
        d.layers().append(g);
        return draw(d);
    };
    const QImage grouped = doc(0.5, 1);
    EXPECT_TRUE(pixelNear(grouped, 20, 20, {128, 128, 255}));  // only blue shows, at half
    EXPECT_TRUE(pixelNear(grouped, 8, 20, {255, 128, 128}));
    // Each child at half instead: red shows through blue in the overlap.
    EXPECT_TRUE(pixelNear(doc(1, 0.5), 20, 20, {128, 64, 191}, 3));
}

TEST(Renderer, GroupAtFullOpacityLetsChildrenBlendWithWhatIsBeneath)
{
    // Yellow background; a cyan child multiplies to green only if it sees the background.
    QuorlDocument d = smallDoc(40, 40, {1, 1, 0, 1});
    Layer child = rectLayer(QRectF(10, 10, 20, 20), {0, 1, 1, 1});
    child->blendMode = BlendMode::multiply;
    d.layers().append(group({child}));
    EXPECT_TRUE(pixelNear(draw(d), 20, 20, {0, 255, 0}));

    // A group that blends non-normally is composited as a unit: its child blends with nothing,
    // then the group's cyan multiplies with the yellow.
    d.layers()[0]->children[0]->blendMode = BlendMode::normal;
    d.layers()[0]->blendMode = BlendMode::multiply;
    EXPECT_TRUE(pixelNear(draw(d), 20, 20, {0, 255, 0}));
    d.layers()[0]->blendMode = BlendMode::difference;  // |yellow − cyan| = magenta
    EXPECT_TRUE(pixelNear(draw(d), 20, 20, {255, 0, 255}));
}

TEST(Renderer, TranslucentShapeWithStrokeIsOneUnit)
{
    QuorlDocument d = smallDoc();
    Layer l = rectLayer(QRectF(10, 10, 20, 20), {1, 0, 0, 1});
    l->shape->strokeEnabled = true;
    l->shape->stroke = RGBA(0, 0, 1, 1);
    l->shape->strokeWidth = 4;
    l->opacity = 0.5;
    d.layers().append(l);
    const QImage img = draw(d);
    // Inner half of the stroke (x 10…12) lies over the fill: blue at half over white, no red.
    EXPECT_TRUE(pixelNear(img, 11, 20, {128, 128, 255}));
    EXPECT_TRUE(pixelNear(img, 20, 20, {255, 128, 128}));
}

TEST(Renderer, NestedTransformsAndDegenerateValues)
{
    QuorlDocument d = smallDoc();
    Layer child = rectLayer(QRectF(-5, -5, 10, 10), {1, 0, 0, 1});
    Layer g = group({child});
    g->transform.position = QPointF(30, 10);
    g->transform.scale = QSizeF(2, 2);
    d.layers().append(g);
    const QImage img = draw(d);
    EXPECT_TRUE(pixelNear(img, 30, 10, red));
    EXPECT_TRUE(pixelNear(img, 21, 10, red));  // scaled to 20 wide
    EXPECT_TRUE(pixelNear(img, 10, 10, white));

    // A collapsed group and a layer at a non-finite place draw nothing and do not fail.
    d.layers()[0]->transform.scale = QSizeF(0, 2);
    Layer lost = rectLayer(QRectF(0, 0, 40, 40), {1, 0, 0, 1});
    lost->transform.position = QPointF(std::nan(""), 5);
    d.layers().append(lost);
    const QImage none = draw(d);
    EXPECT_TRUE(pixelNear(none, 30, 10, white));
    EXPECT_TRUE(pixelNear(none, 5, 5, white));
}

TEST(Renderer, RasterOverridesReplaceOwnPixels)
{
    QImage own(4, 4, QImage::Format_RGBA8888_Premultiplied);
    own.fill(Qt::red);
    QImage painted(8, 8, QImage::Format_RGBA8888_Premultiplied);
    painted.fill(Qt::blue);
    QuorlDocument d = smallDoc();
    Layer l(LayerKind::raster, QStringLiteral("Pixels"));
    l->raster = RasterContent{PixelImage(own)};
    l->transform.position = QPointF(20, 20);
    l->outTime = 10;
    d.layers().append(l);
    const QImage plain = draw(d);
    EXPECT_TRUE(pixelNear(plain, 19, 19, red));
    EXPECT_TRUE(pixelNear(plain, 17, 20, white));  // 4 × 4 centred: x 18…22
    RenderOptions o;
    o.rasterOverrides.insert(l->id, painted);
    const QImage over = draw(d, o);
    EXPECT_TRUE(pixelNear(over, 19, 19, blue));  // drawn into the layer's own bounds
    EXPECT_TRUE(pixelNear(over, 17, 20, white));
}

TEST(Renderer, VideoFramesAndPlaceholder)
{
    QuorlDocument d = smallDoc();
    Layer v(LayerKind::video, QStringLiteral("Movie"));
    VideoContent content;
    content.path = QStringLiteral("/nowhere.mp4");
    content.naturalSize = QSizeF(10, 10);
    content.sourceDuration = 4;
    content.sourceStart = 0.5;
    content.speed = 2;
    v->video = content;
    v->inTime = 1;
    v->outTime = 10;
    v->transform.position = QPointF(20, 20);
    d.layers().append(v);

    // No provider, or one without a frame yet: the light grey box of the natural size.
    const QImage none = draw(d);
    EXPECT_TRUE(pixelNear(none, 20, 20, {230, 230, 230}));
    EXPECT_TRUE(pixelNear(none, 12, 20, white));

    // Each source time's frame (keys of 1/60 s) in its own colour: the drawn colour shows
    // which time was asked for.
    VideoFrameProvider frames(true);
    const struct {
        double time;
        qint64 key;
        Rgba8 colour;
    } cases[] = {
        {designTime, 0, {255, 0, 0}},  // design time: the first frame
        {1.5, 90, {0, 255, 0}},        // (1.5 − 1) × 2 + 0.5
        {9.0, 240, {0, 0, 255}},       // held before the end
    };
    for (const auto &c : cases) {
        QImage image(2, 2, QImage::Format_RGBA8888_Premultiplied);
        image.fill(QColor(c.colour.r, c.colour.g, c.colour.b));
        VideoFrameProviderTesting::store(frames, content.path, c.key, image);
    }
    RenderOptions o;
    o.frames = &frames;
    for (const auto &c : cases) {
        o.time = c.time;
        EXPECT_TRUE(pixelNear(draw(d, o), 20, 20, c.colour)) << c.time;
    }
    o.time = 2;  // no frame there (and no file to decode): the placeholder
    EXPECT_TRUE(pixelNear(draw(d, o), 20, 20, {230, 230, 230}));
}

TEST(Renderer, RenderFrameScalesAndKeepsOnePixel)
{
    const QuorlDocument d = squareDoc();
    const std::optional<QImage> twice = Renderer::renderFrame(d, designTime, nullptr, 2);
    ASSERT_TRUE(twice);
    EXPECT_EQ(twice->size(), QSize(80, 80));
    EXPECT_TRUE(pixelNear(*twice, 22, 22, red));
    EXPECT_TRUE(pixelNear(*twice, 18, 40, white));
    EXPECT_EQ(twice->format(), QImage::Format_RGBA8888_Premultiplied);

    const std::optional<QImage> tiny = Renderer::renderFrame(d, designTime, nullptr, 0.0001);
    ASSERT_TRUE(tiny);
    EXPECT_EQ(tiny->size(), QSize(1, 1));

    QuorlDocument odd = smallDoc(10.5, 3);  // 10.5 × 1.0 rounds half away from zero
    const std::optional<QImage> rounded = Renderer::renderFrame(odd, designTime, nullptr, 1);
    ASSERT_TRUE(rounded);
    EXPECT_EQ(rounded->size(), QSize(11, 3));
}

TEST(Renderer, RasterizeContentSizesAndOrigin)
{
    const QuorlDocument d = smallDoc();

    // A path from (−10.2, −3) to (19.8, 3): 40 × 6 with the origin at pixel (20, 3).
    Layer path(LayerKind::shape, QStringLiteral("Path"));
    ShapeContent s;
    s.type = ShapeType::path;
    auto node = [](double x, double y) { return PathNode{QPointF(x, y), QPointF(x, y), QPointF(x, y)}; };
    s.subpaths = {Subpath{{node(-10.2, -3), node(19.8, -3), node(19.8, 3), node(-10.2, 3)}, true}};
    s.fill = RGBA(1, 0, 0, 1);
    path->shape = s;
    // The layer's own transform and opacity are not applied.
    path->transform.position = QPointF(300, 300);
    path->opacity = 0;
    const std::optional<QImage> p = Renderer::rasterizeContent(path, d, designTime, nullptr);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->size(), QSize(40, 6));
    EXPECT_TRUE(pixelNear(*p, 20, 3, red));
    EXPECT_EQ(pixelAt(*p, 5, 3).a, 0);  // x −15 lies outside the path

    // A stroke grows the box by half its width.
    Layer stroked = rectLayer(QRectF(0, 0, 30, 10), {1, 0, 0, 1});
    stroked->shape->strokeEnabled = true;
    stroked->shape->strokeWidth = 4;
    const std::optional<QImage> r = Renderer::rasterizeContent(stroked, d, designTime, nullptr);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->size(), QSize(34, 14));

    // Empty bounds give nothing.
    Layer empty = rectLayer(QRectF(0, 0, 0, 0), {1, 0, 0, 1});
    EXPECT_FALSE(Renderer::rasterizeContent(empty, d, designTime, nullptr));

    // Group children keep their own transforms.
    Layer child = rectLayer(QRectF(0, 0, 4, 4), {0, 0, 1, 1});  // centred at (2, 2)
    Layer g = group({child, rectLayer(QRectF(-10, -10, 1, 1), {0, 0, 0, 0})});
    g->transform.position = QPointF(100, 100);
    const std::optional<QImage> gi = Renderer::rasterizeContent(g, d, designTime, nullptr);
    ASSERT_TRUE(gi);
    EXPECT_EQ(gi->size(), QSize(20, 20));
    EXPECT_TRUE(pixelNear(*gi, 12, 12, blue));  // origin at (10, 10)
    EXPECT_EQ(pixelAt(*gi, 8, 8).a, 0);
}

TEST(Renderer, EffectLayerGoesThroughBitmapAndKeepsItsAlpha)
{
    QuorlDocument d = smallDoc();
    Layer l = rectLayer(QRectF(4, 4, 32, 32), {1, 0, 0, 1});
    l->effects = {Effect(EffectKind::gaussianBlur)};
    l->effects[0].amount = 2;
    l->opacity = 0.5;
    d.layers().append(l);
    const QImage img = draw(d);
    EXPECT_TRUE(pixelNear(img, 20, 20, {255, 128, 128}, 3));  // the middle is untouched by the blur
    const Rgba8 edge = pixelAt(img, 4, 20);                   // the edge is softened
    EXPECT_GT(edge.g, 140);
    EXPECT_LT(edge.g, 250);

    // Disabled effects draw straight: a hard edge.
    d.layers()[0]->effects[0].enabled = false;
    EXPECT_TRUE(pixelNear(draw(d), 4, 20, {255, 128, 128}, 3));
}

QByteArray pdfOf(const QuorlDocument &d)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setResolution(72);
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    writer.setPageSize(QPageSize(QSizeF(d.width, d.height), QPageSize::Point));
    QPainter p(&writer);
    RenderOptions o;
    Renderer::render(d, p, o);
    p.end();
    return bytes;
}

TEST(Renderer, PdfKeepsVectorsAndRasterisesEffects)
{
    QuorlDocument d = smallDoc(100, 100);
    Layer shape = rectLayer(QRectF(10, 10, 30, 30), {1, 0, 0, 1});
    shape->opacity = 0.5;  // one operation: stays vector with a constant alpha
    Layer text(LayerKind::text, QStringLiteral("Text"));
    text->text = TextContent();
    text->text->string = QStringLiteral("Hi");
    text->text->fontSize = 20.0;
    text->transform.position = QPointF(50, 50);
    text->outTime = 10;
    d.layers() = {shape, text};
    const QByteArray vector = pdfOf(d);
    EXPECT_FALSE(vector.contains("/Subtype /Image"));
    EXPECT_TRUE(vector.contains("/FontFile"));  // glyphs stay text

    Layer blurred = rectLayer(QRectF(50, 50, 30, 30), {0, 0, 1, 1});
    blurred->effects = {Effect(EffectKind::gaussianBlur)};
    d.layers().append(blurred);
    EXPECT_TRUE(pdfOf(d).contains("/Subtype /Image"));
}

}  // namespace

// A render its caller has given up (the program is ending) draws no layer from then on, inside a
// group as well; what it drew before stays.
TEST(Renderer, AnAbandonedRenderDrawsNoFurtherLayer)
{
    // Four squares across the artboard, the last two in a group: a layer is asked about as it
    // comes, the group before its children.
    QuorlDocument d = smallDoc();
    d.layers() = {rectLayer(QRectF(0, 15, 10, 10), {1, 0, 0, 1}), rectLayer(QRectF(10, 15, 10, 10), {1, 0, 0, 1}),
                  group({rectLayer(QRectF(20, 15, 10, 10), {0, 0, 1, 1}), rectLayer(QRectF(30, 15, 10, 10), {0, 0, 1, 1})})};
    struct Case {
        const char *name;
        int drawnBefore;  // layers asked about before the render is given up; -1: never
        Rgba8 squares[4];
    };
    const Case cases[] = {
        {"at once", 0, {white, white, white, white}},
        {"after two", 2, {red, red, white, white}},
        {"inside the group", 4, {red, red, blue, white}},
        {"never", -1, {red, red, blue, blue}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        int asked = 0;
        RenderOptions o;
        o.abandoned = [&] { return c.drawnBefore >= 0 && asked++ >= c.drawnBefore; };
        const QImage image = draw(d, o);
        for (int i = 0; i < 4; ++i)
            EXPECT_TRUE(pixelNear(image, 5 + 10 * i, 20, c.squares[i])) << "square " << i;
    }
}
