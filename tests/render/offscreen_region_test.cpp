// Effects and materials processed on the part of the artboard a layer reaches must give exactly
// what processing the whole artboard-sized bitmap gives.

#include "render_fixtures.h"

#include "render/compositing.h"
#include "render/effects_processor.h"
#include "render/material_processor.h"

#include <algorithm>
#include <functional>

using namespace quorl;
using namespace quorl::test;

namespace {

// Largest difference of any premultiplied byte; -1 when the sizes differ.
int maxDifference(const QImage &a, const QImage &b)
{
    // A size mismatch must not look like a match, and 0 means identical bytes, so it gets a value
    // no real difference can have.
    if (a.size() != b.size())
        return -1;
    // Both sides need the same layout of four bytes per pixel, which the loop's width * 4 relies
    // on.
    const QImage x = a.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    const QImage y = b.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    int worst = 0;
    for (int row = 0; row < x.height(); ++row) {
        const uchar *p = x.constScanLine(row), *q = y.constScanLine(row);
        for (int i = 0; i < x.width() * 4; ++i)
            worst = std::max(worst, std::abs(int(p[i]) - int(q[i])));
    }
    return worst;
}

// Compares the whole pixel value and not alpha alone, so colour left in a fully transparent pixel
// counts as well.
bool transparentOutside(const QImage &image, const QRect &inside)
{
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (!inside.contains(x, y) && image.pixel(x, y) != 0)
                return false;
    return true;
}

// Sets just the amount; the effect's other settings stay as its constructor leaves them.
Effect makeEffect(EffectKind kind, double amount)
{
    Effect e(kind);
    e.amount = AnimatableDouble(amount);
    return e;
}

// ---- the processor on a part of a picture -------------------------------------------------

// A 120 × 90 transparent picture with soft-edged colour inside `area`.
QImage picture(const QRect &area)
{
    QImage image(120, 90, QImage::Format_RGBA8888_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(200, 40, 90));
    // The 0.3 inset keeps the ellipse inside `area` and puts its edge between pixel borders, so
    // antialiasing leaves partly covered pixels there.
    p.drawEllipse(QRectF(area).adjusted(0.3, 0.3, -0.3, -0.3));
    p.setBrush(QColor(20, 180, 240, 150));
    // Translucent, and overlapping the ellipse, so the picture has several alpha levels. For the
    // area (45, 30, 24, 18) it spans x 53 to 67.5 and y 31.5 to 42.
    p.drawRect(QRectF(area).adjusted(area.width() / 3.0, 1.5, -1.5, -area.height() / 3.0));
    return image;
}

// Runs the effects twice, once on the full 120 × 90 picture and once on a piece cut from it, and
// demands equal bytes. The piece is the content grown by EffectsProcessor::reach, so this tests
// the reach as well as the processing of a piece.
TEST(OffscreenRegion, EffectsOnAPartMatchTheWholePicture)
{
    struct Case {
        const char *name;
        QList<Effect> effects;
        // Where picture() paints; everything outside it starts transparent.
        QRect content;
    };
    // The middle area has free space on all sides. The other two touch the picture's borders (98 +
    // 22 = 120 and 72 + 18 = 90), so there the grown region is clipped.
    const QRect middle(45, 30, 24, 18), topLeft(0, 0, 20, 16), bottomRight(98, 72, 22, 18);
    const Case cases[] = {
        {"drop shadow in the middle", {makeEffect(EffectKind::dropShadow, 10)}, middle},
        {"drop shadow cut at the bottom right", {makeEffect(EffectKind::dropShadow, 10)}, bottomRight},
        {"small drop shadow (sampled taps)", {makeEffect(EffectKind::dropShadow, 3)}, middle},
        {"gaussian blur at the top left", {makeEffect(EffectKind::gaussianBlur, 6)}, topLeft},
        {"gaussian blur in the middle", {makeEffect(EffectKind::gaussianBlur, 6)}, middle},
        {"motion blur", {makeEffect(EffectKind::motionBlur, 9.5)}, middle},
        {"pixellate in the middle", {makeEffect(EffectKind::pixellate, 7.3)}, middle},
        {"pixellate at the bottom right", {makeEffect(EffectKind::pixellate, 7.3)}, bottomRight},
        {"sharpen", {makeEffect(EffectKind::sharpen, 2)}, middle},
        {"sharpen at the top left", {makeEffect(EffectKind::sharpen, 2)}, topLeft},
        {"vignette", {makeEffect(EffectKind::vignette, 1)}, bottomRight},
        {"bloom", {makeEffect(EffectKind::bloom, 0.8)}, middle},
        {"colour effects",
         {makeEffect(EffectKind::brightness, 0.1), makeEffect(EffectKind::contrast, 1.3), makeEffect(EffectKind::saturation, 0.5),
          makeEffect(EffectKind::hue, 90), makeEffect(EffectKind::exposure, 0.5), makeEffect(EffectKind::sepia, 0.7),
          makeEffect(EffectKind::invert, 0.4), makeEffect(EffectKind::posterize, 5)},
         middle},
        // Sharpen tints transparent pixels, which the blur after it then shows.
        {"sharpen then blur", {makeEffect(EffectKind::sharpen, 4), makeEffect(EffectKind::gaussianBlur, 2)}, middle},
        {"shadow, pixellate, vignette, bloom",
         {makeEffect(EffectKind::dropShadow, 6), makeEffect(EffectKind::pixellate, 3.5), makeEffect(EffectKind::vignette, 0.8),
          makeEffect(EffectKind::bloom, 1)},
         topLeft},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QImage whole = picture(c.content);
        const std::optional<QImage> expected = EffectsProcessor::apply(c.effects, whole, designTime);
        ASSERT_TRUE(expected);

        // Clipping to the picture matters because QImage::copy would fill anything beyond the
        // border with transparent pixels, and the piece would no longer be a true part of the
        // whole.
        const QRect region = c.content.marginsAdded(EffectsProcessor::reach(c.effects, designTime))
                                 .intersected(whole.rect());
        // The comparison further down looks only inside the region, so it could not notice an
        // effect that spills past it. This check on the full result does.
        EXPECT_TRUE(transparentOutside(*expected, region)) << "the reach is too short";

        // The region's corner and the full size tell the processor where the piece lies. An effect
        // that depends on the position in the picture, such as a vignette, can't be worked out
        // from the cut pixels alone.
        const std::optional<QImage> part =
            EffectsProcessor::apply(c.effects, whole.copy(region), designTime, region.topLeft(), whole.size());
        ASSERT_TRUE(part);
        // No tolerance: a difference of a single step in one byte fails.
        EXPECT_EQ(maxDifference(*part, expected->copy(region)), 0);
    }
}

TEST(OffscreenRegion, ReachGrowsWithTheEffects)
{
    // Neither effect spreads colour to neighbouring pixels, so the margins are zero on all four
    // sides.
    EXPECT_EQ(EffectsProcessor::reach({makeEffect(EffectKind::hue, 90), makeEffect(EffectKind::vignette, 1)}, designTime),
              QMargins());
    // At or below the thresholds blurs and pixellate change nothing and reach nowhere.
    EXPECT_EQ(EffectsProcessor::reach({makeEffect(EffectKind::gaussianBlur, 0.01), makeEffect(EffectKind::pixellate, 1.49)},
                                      designTime),
              QMargins());
    // The shadow falls right and down.
    const QMargins shadow = EffectsProcessor::reach({makeEffect(EffectKind::dropShadow, 10)}, designTime);
    // With the next line this demands left < right < bottom, so swapped sides or a symmetric
    // margin would fail.
    EXPECT_GT(shadow.right(), shadow.left());
    EXPECT_GT(shadow.bottom(), shadow.right());
    const QMargins twice =
        EffectsProcessor::reach({makeEffect(EffectKind::dropShadow, 10), makeEffect(EffectKind::dropShadow, 10)}, designTime);
    // Effects run one after another, each on the result of the one before. The second shadow is
    // also cast by the first, so the margins add up rather than taking the larger.
    EXPECT_EQ(twice, shadow + shadow);
}

// ---- the renderer's offscreen pass ---------------------------------------------------------

QuorlDocument transparentDoc()
{
    // The background has to be transparent: wholeArtboardResult runs the effects on the drawn
    // bitmap, and smallDoc's default white would be processed along with the layer.
    return smallDoc(160, 120, {0, 0, 0, 0});
}

// Takes the layer by value and returns it, so calls can be nested inside the case tables.
Layer rotated(Layer l, double degrees)
{
    l->transform.rotation = AnimatableDouble(degrees);
    return l;
}

// Sets no size, unlike rectLayer, so how far this layer reaches depends on its string, font and
// font size.
Layer textLayer(QPointF at)
{
    Layer l(LayerKind::text, QStringLiteral("Text"));
    TextContent t;
    t.string = QStringLiteral("Quiet\nWAVES");
    t.fontName = QStringLiteral("NimbusSans-Bold");
    t.fontSize = 22;
    t.color = RGBA(0.1, 0.3, 0.9, 1);
    l->text = t;
    l->transform.position = at;
    l->outTime = 10;
    return l;
}

// The pattern mode, at a scale other than a whole number; grungeDistress covers the distress mode.
Material grainPattern()
{
    Material m;
    m.texture = QStringLiteral("grain");
    m.mode = MaterialMode::pattern;
    m.scale = 1.7;
    return m;
}

// The seed is fixed so that both ways of drawing get the same texture.
Material grungeDistress()
{
    Material m;
    m.texture = QStringLiteral("grunge");
    m.mode = MaterialMode::distress;
    m.seed = 4;
    return m;
}

// What the pass gives on the whole artboard: the content drawn alone, then the effects and the
// material on the full bitmap.
QImage wholeArtboardResult(const QuorlDocument &doc, const Layer &layer)
{
    QuorlDocument plain = doc;
    Layer bare = layer;
    // Only the top layer is stripped. Children of a group keep their own effects, which the
    // renderer then draws on both sides of the comparison. The code below still reads
    // layer->effects, so it relies on the copy being independent.
    bare->effects.clear();
    bare->material.reset();
    plain.layers() = {bare};
    QImage image = draw(plain);
    // apply is handed just the enabled effects, and is skipped when there are none.
    QList<Effect> effects;
    for (const Effect &e : layer->effects)
        if (e.enabled)
            effects.append(e);
    if (!effects.isEmpty())
        image = *EffectsProcessor::apply(effects, image, designTime);
    // The material comes after the effects and so textures their result, shadow included. In the
    // other order the shadow would be added to the textured shape and stay plain itself.
    if (layer->material) {
        // 0.14 of the shorter side, here 0.14 × 120 = 16.8. It feeds the transition state and
        // through that the world transform, which places the material on the layer.
        const double travel = 0.14 * std::min(doc.width, doc.height);
        const QTransform world = layer.renderTransform(designTime, layer.transitionState(designTime, travel));
        image = *MaterialProcessor::apply(*layer->material, image, world, doc, designTime);
    }
    return image;
}

// Draws each layer through the renderer and again by wholeArtboardResult, then demands equal
// bytes. A part chosen too small shows up as a cut-off shadow or blur.
TEST(OffscreenRegion, RenderedLayersMatchTheWholeArtboardPass)
{
    struct Case {
        const char *name;
        // A function, so that each layer is built when its case runs.
        std::function<Layer()> make;
    };
    // The case lambdas below capture this and the two helpers by reference, so all three must be
    // declared before the table and live as long as it does.
    const RGBA orange{1, 0.5, 0.1, 1};
    auto withEffects = [](Layer l, QList<Effect> effects) {
        l->effects = effects;
        return l;
    };
    auto withMaterial = [](Layer l, Material m) {
        l->material = m;
        return l;
    };
    // Some rectangles stick out of the 160 × 120 artboard: the one at (140, 105) ends at x 170 and
    // y 125, and another starts at (-10, -5). The last case lies wholly outside, so its expected
    // picture is blank.
    const Case cases[] = {
        {"shadow in the middle",
         [&] { return withEffects(rectLayer({60, 40, 30, 20}, orange), {makeEffect(EffectKind::dropShadow, 10)}); }},
        {"shadow over the bottom-right edge",
         [&] { return withEffects(rectLayer({140, 105, 30, 20}, orange), {makeEffect(EffectKind::dropShadow, 12)}); }},
        {"blur over the top-left edge",
         [&] { return withEffects(rectLayer({-10, -5, 30, 20}, orange), {makeEffect(EffectKind::gaussianBlur, 5)}); }},
        {"motion blur", [&] { return withEffects(rectLayer({70, 50, 20, 20}, orange), {makeEffect(EffectKind::motionBlur, 15)}); }},
        {"pixellate", [&] { return withEffects(rectLayer({63, 41, 27, 19}, orange), {makeEffect(EffectKind::pixellate, 6.5)}); }},
        {"vignette", [&] { return withEffects(rectLayer({120, 5, 35, 30}, orange), {makeEffect(EffectKind::vignette, 1)}); }},
        {"bloom and sharpen",
         [&] {
             return withEffects(rectLayer({50, 50, 25, 25}, orange),
                                {makeEffect(EffectKind::sharpen, 3), makeEffect(EffectKind::bloom, 0.7)});
         }},
        {"colour effects",
         [&] {
             return withEffects(rectLayer({20, 70, 40, 30}, orange),
                                {makeEffect(EffectKind::hue, 120), makeEffect(EffectKind::invert, 0.5), makeEffect(EffectKind::posterize, 4)});
         }},
        {"rotated with a shadow",
         [&] { return rotated(withEffects(rectLayer({60, 40, 40, 16}, orange), {makeEffect(EffectKind::dropShadow, 8)}), 33); }},
        {"text with a shadow",
         [&] { return withEffects(textLayer({80, 60}), {makeEffect(EffectKind::dropShadow, 6)}); }},
        {"group with a blur",
         [&] {
             // Children of three kinds, one of them rotated, in a group that is itself moved: the
             // area to blur has to be found through both levels of transforms.
             Layer g = group({rectLayer({20, 20, 20, 20}, orange), rotated(rectLayer({60, 30, 30, 10}, {0, 0.6, 0.2, 1}), -20),
                              textLayer({100, 90})});
             g->transform.position = QPointF(5, 3);
             return withEffects(g, {makeEffect(EffectKind::gaussianBlur, 3)});
         }},
        {"group whose child has its own shadow",
         [&] {
             // This shadow falls outside the child's rectangle. The group's part must include what
             // its children's effects add, or the shadow is cut off before the brightness is
             // applied.
             Layer child = withEffects(rectLayer({30, 30, 20, 20}, orange), {makeEffect(EffectKind::dropShadow, 10)});
             return withEffects(group({child, rectLayer({90, 80, 10, 10}, orange)}), {makeEffect(EffectKind::brightness, 0.2)});
         }},
        {"material on a rotated shape",
         [&] { return rotated(withMaterial(rectLayer({50, 30, 50, 40}, orange), grainPattern()), 17); }},
        {"material and a shadow",
         [&] {
             return withEffects(withMaterial(rectLayer({90, 60, 40, 40}, orange), grungeDistress()),
                                {makeEffect(EffectKind::dropShadow, 10)});
         }},
        {"entirely off the artboard",
         [&] { return withEffects(rectLayer({300, 300, 20, 20}, orange), {makeEffect(EffectKind::gaussianBlur, 4)}); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QuorlDocument doc = transparentDoc();
        const Layer layer = c.make();
        doc.layers() = {layer};
        // The same layer object goes into both sides, so a difference can only come from how it is
        // drawn.
        EXPECT_EQ(maxDifference(draw(doc), wholeArtboardResult(doc, layer)), 0);
    }
}

// An artboard with more pixels than one offscreen bitmap may hold: a small layer's own part
// still fits, so the layer keeps its effects and material instead of vanishing.
TEST(OffscreenRegion, SmallLayersOnAHugeArtboardKeepTheirEffectsAndMaterial)
{
    struct Case {
        const char *name;
        // Changes the layer in place, adding what the case is about; "plain" leaves it alone as
        // the control.
        std::function<void(Layer &)> dress;
    };
    const Case cases[] = {
        {"plain", [](Layer &) {}},
        {"material", [](Layer &l) { l->material = grainPattern(); }},
        {"effect", [](Layer &l) { l->effects = {makeEffect(EffectKind::brightness, 0.1)}; }},
        {"both", [](Layer &l) {
             l->material = grungeDistress();
             // A weak distress leaves enough of the shape for the alpha check below.
             l->material->amount = AnimatableDouble(0.1);
             l->effects = {makeEffect(EffectKind::hue, 40)};
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QuorlDocument doc = smallDoc(9000, 8000, {0, 0, 0, 0});
        // The premise of the test: 9000 × 8000 is 72 million pixels. If a bitmap that large were
        // allowed, the rest would pass without showing anything, so the test stops here.
        ASSERT_FALSE(Compositing::fitsOffscreen(9000, 8000));
        Layer layer = rectLayer({500, 500, 1000, 1000}, {1, 0.5, 0.1, 1});
        c.dress(layer);
        doc.layers() = {layer};
        // A scale of 0.01 gives a 90 × 80 frame, small enough to inspect, though the artboard
        // stays huge.
        const std::optional<QImage> frame = Renderer::renderFrame(doc, designTime, nullptr, 0.01);
        ASSERT_TRUE(frame);
        ASSERT_EQ(frame->size(), QSize(90, 80));
        // The layer covers 500 to 1500, which is pixels 5 to 15 of the frame, so (10, 10) is in
        // its middle. The limit is 200 and not 255 because a material may thin the alpha.
        EXPECT_GT(pixelAt(*frame, 10, 10).a, 200) << "the layer is gone";
        // Pixel (60, 60) stands for artboard position 6000, far from the layer, so nothing may be
        // painted there.
        EXPECT_EQ(pixelAt(*frame, 60, 60).a, 0);
    }
}

}  // namespace
