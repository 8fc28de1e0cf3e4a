#include "render_fixtures.h"

#include <QPicture>

using namespace quorl;
using namespace quorl::test;

namespace {

const QRectF leftHalf(0, 0, 20, 40);
const QRectF topHalf(0, 0, 40, 20);
const QRectF whole(0, 0, 40, 40);

// Probes of the four quadrants: top-left, top-right, bottom-left, bottom-right.
void expectQuadrants(const QImage &img, Rgba8 tl, Rgba8 tr, Rgba8 bl, Rgba8 br, int tolerance = 2)
{
    EXPECT_TRUE(pixelNear(img, 10, 10, tl, tolerance));
    EXPECT_TRUE(pixelNear(img, 30, 10, tr, tolerance));
    EXPECT_TRUE(pixelNear(img, 10, 30, bl, tolerance));
    EXPECT_TRUE(pixelNear(img, 30, 30, br, tolerance));
}

QuorlDocument docWith(const QList<Layer> &layers)
{
    QuorlDocument d = smallDoc();
    d.layers() = layers;
    return d;
}

TEST(RendererMasks, EveryKindOfMaskClipsLaterSiblings)
{
    struct Case {
        const char *name;
        Layer mask;
        Rgba8 inside;   // the masked red where the mask is (left half)
    };
    Layer translucent = maskLayer(leftHalf, MaskMode::alpha);
    translucent->opacity = 0.5;  // not a plain opaque shape: rasterised
    Layer blurred = maskLayer(leftHalf, MaskMode::alpha);
    blurred->effects = {Effect(EffectKind::brightness)};
    blurred->effects[0].amount = 0;
    Layer stroked = maskLayer(leftHalf, MaskMode::alpha);
    stroked->shape->strokeEnabled = true;
    stroked->shape->stroke = RGBA(0, 0, 0, 1);
    stroked->shape->strokeWidth = 0.001;
    const Case cases[] = {
        {"vector alpha clip", maskLayer(leftHalf, MaskMode::alpha), red},
        {"rasterised alpha at half opacity", translucent, {255, 128, 128}},
        {"rasterised alpha with an effect", blurred, red},
        {"rasterised alpha with a stroke", stroked, red},
        {"luminance of white", maskLayer(leftHalf, MaskMode::luminance, {1, 1, 1, 1}), red},
        {"luminance of mid grey", maskLayer(leftHalf, MaskMode::luminance, {0.5, 0.5, 0.5, 1}), {255, 127, 127}},
        {"luminance of black", maskLayer(leftHalf, MaskMode::luminance, {0, 0, 0, 1}), white},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Outside the mask layer nothing shows: for luminance, transparent counts as black.
        const QImage img = draw(docWith({c.mask, rectLayer(whole, {1, 0, 0, 1})}));
        expectQuadrants(img, c.inside, white, c.inside, white, 3);
    }
}

TEST(RendererMasks, ScopeEndsAtNextMaskHiddenMaskOrListEnd)
{
    const Layer redAll = rectLayer(whole, {1, 0, 0, 1});
    const Layer blueLow = rectLayer(QRectF(0, 20, 40, 20), {0, 0, 1, 1});  // bottom half
    Layer hidden = maskLayer(topHalf, MaskMode::alpha);
    hidden->visible = false;
    Layer late = maskLayer(topHalf, MaskMode::alpha);
    late->inTime = 5;
    Layer rasterTop = maskLayer(topHalf, MaskMode::alpha);
    rasterTop->opacity = 0.999;  // rasterised, practically opaque

    struct Case {
        const char *name;
        QList<Layer> layers;
        RenderOptions options;
        Rgba8 tl, tr, bl, br;
    };
    RenderOptions at1;
    at1.time = 1;
    RenderOptions hideTop;
    hideTop.hidden.insert(rasterTop->id);
    const Case cases[] = {
        // Red is clipped to the left; the second mask replaces the first: blue would need the
        // top half and is all bottom, so it vanishes.
        {"second mask replaces the first", {maskLayer(leftHalf, MaskMode::alpha), redAll, maskLayer(topHalf, MaskMode::alpha), blueLow}, {},
         red, white, red, white},
        {"masks never combine", {maskLayer(leftHalf, MaskMode::alpha), maskLayer(topHalf, MaskMode::alpha), redAll}, {},
         red, red, white, white},
        {"rasterised masks never combine", {maskLayer(leftHalf, MaskMode::luminance, {1, 1, 1, 1}), rasterTop, redAll}, {},
         red, red, white, white},
        {"an invisible mask ends the scope", {maskLayer(leftHalf, MaskMode::alpha), redAll, hidden, blueLow}, {},
         red, white, blue, blue},
        {"a hidden mask ends the scope", {maskLayer(leftHalf, MaskMode::alpha), redAll, rasterTop, blueLow}, hideTop,
         red, white, blue, blue},
        {"a mask outside its time ends the scope", {maskLayer(leftHalf, MaskMode::alpha), redAll, late, blueLow}, at1,
         red, white, blue, blue},
        {"a mask inside a group stops at the group's end", {group({maskLayer(leftHalf, MaskMode::alpha), redAll}), blueLow}, {},
         red, white, blue, blue},
        {"a mask layer is never drawn itself", {maskLayer(leftHalf, MaskMode::alpha, {0, 0, 1, 1})}, {},
         white, white, white, white},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        expectQuadrants(draw(docWith(c.layers), c.options), c.tl, c.tr, c.bl, c.br, 3);
    }
}

TEST(RendererMasks, MaskedSiblingsStillBlendWithWhatIsBeneath)
{
    // A multiply layer under a rasterised mask sees the yellow background, not an empty bitmap.
    QuorlDocument d = smallDoc(40, 40, {1, 1, 0, 1});
    Layer mask = maskLayer(leftHalf, MaskMode::luminance, {1, 1, 1, 1});
    Layer cyan = rectLayer(whole, {0, 1, 1, 1});
    cyan->blendMode = BlendMode::multiply;
    d.layers() = {mask, cyan};
    const QImage img = draw(d);
    EXPECT_TRUE(pixelNear(img, 10, 10, {0, 255, 0}));
    EXPECT_TRUE(pixelNear(img, 30, 10, {255, 255, 0}));
}

// Another device than a readable bitmap (here a picture, as for a PDF page): the mask scope is
// drawn at one pixel per artboard unit and the result matches the bitmap's.
QImage throughPicture(const QuorlDocument &d, int side)
{
    QPicture picture;
    QPainter p(&picture);
    Renderer::render(d, p, RenderOptions());
    p.end();
    QImage out(side, side, QImage::Format_RGBA8888_Premultiplied);
    out.fill(Qt::transparent);
    QPainter q(&out);
    q.scale(side / d.width, side / d.height);
    q.drawPicture(0, 0, picture);
    q.end();
    return out;
}

TEST(RendererMasks, OtherDevicesMaskThroughAnImage)
{
    Layer mask = maskLayer(leftHalf, MaskMode::luminance, {1, 1, 1, 1});
    const QuorlDocument d = docWith({mask, rectLayer(whole, {1, 0, 0, 1}), rectLayer(topHalf, {0, 0, 1, 1})});
    expectQuadrants(throughPicture(d, 40), blue, white, red, white, 3);

    // A mask larger than the offscreen cap hides the rest of its siblings instead of allocating.
    QuorlDocument huge = smallDoc(10000, 10000);
    Layer bigMask = maskLayer(QRectF(0, 0, 10000, 10000), MaskMode::luminance, {1, 1, 1, 1});
    huge.layers() = {rectLayer(QRectF(0, 0, 5000, 10000), {0, 0, 1, 1}), bigMask,
                     rectLayer(QRectF(0, 0, 10000, 10000), {1, 0, 0, 1})};
    const QImage img = throughPicture(huge, 40);
    EXPECT_TRUE(pixelNear(img, 10, 20, blue));
    EXPECT_TRUE(pixelNear(img, 30, 20, white));
}

}  // namespace
