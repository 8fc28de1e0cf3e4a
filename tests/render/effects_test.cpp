// Layer effects: each kind at a probe pixel, chains, the dissolve, blur invariants and
// robustness against extreme amounts. Expected colours come from the kernels' definitions worked
// out independently (linear light, sRGB-encoded 8-bit), not from running the code.

#include "render/effects_processor.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>

#include <array>
#include <cmath>
#include <functional>
#include <limits>

using namespace quorl;

namespace {

using Rgba = std::array<int, 4>;

// Reads the stored bytes, red first, without un-premultiplying as QImage::pixelColor would.
// Expected colours in this file are therefore premultiplied too: white at a quarter coverage is
// {64, 64, 64, 64}. The coordinates are not checked, so they must lie inside the image, and its
// format must have four bytes per pixel in this order.
Rgba at(const QImage &img, int x, int y)
{
    const uchar *p = img.constScanLine(y) + x * 4;
    return {p[0], p[1], p[2], p[3]};
}

QImage blank(int w, int h)
{
    // A new QImage holds uninitialised memory, so the fill is needed for the pixels to start out
    // transparent.
    QImage img(w, h, QImage::Format_RGBA8888_Premultiplied);
    img.fill(Qt::transparent);
    return img;
}

QImage solid(int w, int h, QColor c)
{
    QImage img(w, h, QImage::Format_RGBA8888_Premultiplied);
    // The fill takes a straight colour and stores it premultiplied: QColor(128, 128, 128, 128)
    // becomes 64 in every colour byte, with alpha 128.
    img.fill(c);
    return img;
}

// Transparent, with an opaque white square covering lo…hi on both axes.
QImage block(int size, int lo, int hi)
{
    // Both ends are included, so block(21, 8, 12) is a 5-pixel square centred on (10, 10). A
    // motion blur of 2 read at x = 13 averages columns 11 to 15, of which two are white: 2 / 5 ×
    // 255 = 102. With 2.5 the window gains half a pixel at each end and becomes 6 wide, 2.5 of it
    // white, which gives 106.
    QImage img = blank(size, size);
    for (int y = lo; y <= hi; ++y)
        for (int x = lo; x <= hi; ++x)
            img.setPixelColor(x, y, Qt::white);
    return img;
}

// Opaque; white where the chosen coordinate is even, black where odd.
QImage stripes(int w, int h, bool vertical)
{
    // Averaging one white and one black stripe in linear light gives 0.5, which encodes to 188 and
    // not to 128. With cells 1.5 wide, the centre of column 1 falls in the cell from 1.5 to 3:
    // half a black column and a whole white one, so 2/3 in linear light, or 213. With five rows
    // and cells of 2 counted from the bottom, rows 3 and 4 share a cell and row 0 is left alone.
    QImage img(w, h, QImage::Format_RGBA8888_Premultiplied);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixelColor(x, y, ((vertical ? x : y) % 2 == 0) ? Qt::white : Qt::black);
    return img;
}

QImage halves(int w, int h, QColor left, QColor right)
{
    // The right colour starts at column w / 2. With a width of 8, columns 3 and 4 are the two
    // sides of the step, where sharpening shows most strongly.
    QImage img(w, h, QImage::Format_RGBA8888_Premultiplied);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixelColor(x, y, x < w / 2 ? left : right);
    return img;
}

// Uses EXPECT and not ASSERT, so one call reports every channel that is off, and each message
// carries the whole pixel. The tolerance applies to alpha as well.
void expectNear(const Rgba &got, const Rgba &want, int tolerance)
{
    for (int c = 0; c < 4; ++c)
        EXPECT_NEAR(got[c], want[c], tolerance) << "channel " << c << " got (" << got[0] << ", " << got[1]
                                                << ", " << got[2] << ", " << got[3] << ")";
}

// Every byte a valid premultiplied value: no colour above its alpha.
bool validPremultiplied(const QImage &img)
{
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            // Alpha itself needs no check, since any byte is valid there; transparent pixels must
            // have zero colour.
            const Rgba p = at(img, x, y);
            if (p[0] > p[3] || p[1] > p[3] || p[2] > p[3])
                return false;
        }
    return true;
}

// Sets the base amount and no keyframes, so the effect has the same strength at any time. The
// enabled flag matters only to the test which shows that the processor does not look at it.
Effect effect(EffectKind kind, double amount, bool enabled = true)
{
    Effect e(kind);
    e.amount = AnimatableDouble(amount);
    e.enabled = enabled;
    return e;
}

// Kept by hand: an effect kind that is missing here is not covered by the robustness tests, and
// nothing in this file would report it.
constexpr std::array allKinds{
    EffectKind::dropShadow, EffectKind::gaussianBlur, EffectKind::motionBlur, EffectKind::brightness,
    EffectKind::contrast,   EffectKind::saturation,   EffectKind::hue,        EffectKind::exposure,
    EffectKind::sepia,      EffectKind::invert,       EffectKind::pixellate,  EffectKind::sharpen,
    EffectKind::vignette,   EffectKind::posterize,    EffectKind::bloom};

}  // namespace

// ---- each kind at a probe pixel ---------------------------------------------------------

TEST(EffectKinds, ProbePixelMatchesDefinition)
{
    // The fixture is a function, so each image is built only when its row runs. The probe is an x,
    // y position in the output, and the expected colour is in premultiplied bytes.
    struct Case {
        const char *name;
        EffectKind kind;
        double amount;
        std::function<QImage()> fixture;
        QPoint probe;
        Rgba expected;
        int tolerance;
    };
    // mixed has channels 32 above, 32 below and at 128, so contrast moves them apart or together
    // evenly: a factor of 2 gives 192 and 64, and 0.5 gives 144 and 112. rosy has equal green and
    // blue, so half a hue turn must leave these two equal. In linear light its mean is 0.2775, and
    // green goes from 0.127 to 2 × 0.2775 - 0.127 = 0.428, or 175, while red falls below 0 and is
    // cut.
    const QColor grey128(128, 128, 128), warm(200, 100, 50), rosy(200, 100, 100), mixed(160, 96, 128);
    // Some rows worked through. Brightness 0.2 on 128: 0.502 + 0.2 = 0.702, or 179; at alpha 128
    // the same colour is stored as 0.702 × 128 = 90. Saturation 2 on warm, whose luma is 118: 200
    // goes to 282 and is cut to 255, 100 goes to 82, and 50 falls below 0. Posterize 4 has steps
    // of 85, so 100 goes to 85, and 150 and 200 both go to 170. Blur 2 at the centre: five taps
    // hold 0.794 of the weight per axis, and 0.794² × 255 = 161.
    const std::vector<Case> cases = {
        // Colour controls work on sRGB-encoded colour: + brightness, contrast about 0.5, Rec. 709 luma.
        {"brightness adds", EffectKind::brightness, 0.2, [&] { return solid(4, 4, grey128); }, {1, 1}, {179, 179, 179, 255}, 1},
        {"brightness -1 is black", EffectKind::brightness, -1, [] { return solid(4, 4, Qt::white); }, {1, 1}, {0, 0, 0, 255}, 0},
        {"brightness keeps alpha", EffectKind::brightness, 0.2, [] { return solid(4, 4, QColor(128, 128, 128, 128)); }, {1, 1}, {90, 90, 90, 128}, 1},
        {"contrast 2", EffectKind::contrast, 2, [&] { return solid(4, 4, mixed); }, {1, 1}, {192, 64, 128, 255}, 1},
        {"contrast 0.5", EffectKind::contrast, 0.5, [&] { return solid(4, 4, mixed); }, {1, 1}, {144, 112, 128, 255}, 1},
        {"saturation 0 is luma", EffectKind::saturation, 0, [&] { return solid(4, 4, warm); }, {1, 1}, {118, 118, 118, 255}, 1},
        {"saturation 2", EffectKind::saturation, 2, [&] { return solid(4, 4, warm); }, {1, 1}, {255, 82, 0, 255}, 1},
        // Hue turns about grey in linear light.
        {"hue 120 red to green", EffectKind::hue, 120, [] { return solid(4, 4, Qt::red); }, {1, 1}, {0, 255, 0, 255}, 1},
        {"hue 180 to opposite", EffectKind::hue, 180, [&] { return solid(4, 4, rosy); }, {1, 1}, {0, 175, 175, 255}, 1},
        {"hue keeps grey", EffectKind::hue, 77, [&] { return solid(4, 4, grey128); }, {1, 1}, {128, 128, 128, 255}, 1},
        // Exposure doubles linear light per EV.
        {"exposure +1", EffectKind::exposure, 1, [&] { return solid(4, 4, grey128); }, {1, 1}, {176, 176, 176, 255}, 1},
        {"exposure -1", EffectKind::exposure, -1, [] { return solid(4, 4, QColor(200, 200, 200)); }, {1, 1}, {146, 146, 146, 255}, 1},
        {"sepia 1 on grey", EffectKind::sepia, 1, [&] { return solid(4, 4, grey128); }, {1, 1}, {173, 154, 120, 255}, 1},
        {"sepia 0.5 mixes", EffectKind::sepia, 0.5, [&] { return solid(4, 4, warm); }, {1, 1}, {182, 123, 82, 255}, 1},
        {"invert 1", EffectKind::invert, 1, [&] { return solid(4, 4, warm); }, {1, 1}, {55, 155, 205, 255}, 0},
        {"invert 0.5 dissolves in linear light", EffectKind::invert, 0.5, [] { return solid(4, 4, Qt::black); }, {1, 1}, {188, 188, 188, 255}, 1},
        {"invert above 1 counts as 1", EffectKind::invert, 7, [&] { return solid(4, 4, warm); }, {1, 1}, {55, 155, 205, 255}, 0},
        {"invert below 0 counts as 0", EffectKind::invert, -2, [&] { return solid(4, 4, warm); }, {1, 1}, {200, 100, 50, 255}, 0},
        {"invert keeps transparency", EffectKind::invert, 1, [] { return blank(4, 4); }, {1, 1}, {0, 0, 0, 0}, 0},
        // Posterize: levels evenly spaced values per encoded channel, 0 and 1 included.
        {"posterize 4", EffectKind::posterize, 4, [] { return solid(4, 4, QColor(100, 150, 200)); }, {1, 1}, {85, 170, 170, 255}, 1},
        {"posterize 2", EffectKind::posterize, 2, [] { return solid(4, 4, QColor(100, 150, 200)); }, {1, 1}, {0, 255, 255, 255}, 0},
        // Pixellate: area means of cells anchored bottom-left.
        {"pixellate 2 averages stripes", EffectKind::pixellate, 2, [] { return stripes(8, 8, true); }, {3, 3}, {188, 188, 188, 255}, 1},
        {"pixellate 1.49 is a no-op", EffectKind::pixellate, 1.49, [] { return stripes(8, 8, true); }, {1, 0}, {0, 0, 0, 255}, 0},
        {"pixellate 1.5 cells of 1.5", EffectKind::pixellate, 1.5, [] { return stripes(8, 8, true); }, {1, 0}, {213, 213, 213, 255}, 1},
        {"pixellate grid from the bottom: lone top row", EffectKind::pixellate, 2, [] { return stripes(4, 5, false); }, {0, 0}, {255, 255, 255, 255}, 0},
        {"pixellate grid from the bottom: paired rows", EffectKind::pixellate, 2, [] { return stripes(4, 5, false); }, {0, 4}, {188, 188, 188, 255}, 1},
        // Gaussian blur: radius is sigma; transparent beyond the image.
        {"blur 2 centre", EffectKind::gaussianBlur, 2, [] { return block(21, 8, 12); }, {10, 10}, {161, 161, 161, 161}, 1},
        {"blur 2 edge", EffectKind::gaussianBlur, 2, [] { return block(21, 8, 12); }, {14, 10}, {45, 45, 45, 45}, 1},
        {"blur 2 spills out", EffectKind::gaussianBlur, 2, [] { return block(21, 8, 12); }, {16, 12}, {6, 6, 6, 6}, 1},
        // Above sigma 3 three extended boxes stand in: peaks within ~6 % per axis of the Gaussian's.
        {"blur 5 centre", EffectKind::gaussianBlur, 5, [] { return block(21, 8, 12); }, {10, 10}, {38, 38, 38, 38}, 5},
        {"blur 5 off-centre", EffectKind::gaussianBlur, 5, [] { return block(21, 8, 12); }, {15, 10}, {24, 24, 24, 24}, 3},
        {"blur 0.01 is a no-op", EffectKind::gaussianBlur, 0.01, [] { return block(21, 8, 12); }, {12, 12}, {255, 255, 255, 255}, 0},
        {"blur fades at the image edge", EffectKind::gaussianBlur, 3, [] { return solid(16, 16, Qt::white); }, {0, 8}, {143, 143, 143, 143}, 1},
        // Motion blur: horizontal mean over ±radius, fractional ends.
        {"motion 2 inside", EffectKind::motionBlur, 2, [] { return block(21, 8, 12); }, {10, 10}, {255, 255, 255, 255}, 0},
        {"motion 2 trailing", EffectKind::motionBlur, 2, [] { return block(21, 8, 12); }, {13, 10}, {102, 102, 102, 102}, 1},
        {"motion 2.5 fractional end", EffectKind::motionBlur, 2.5, [] { return block(21, 8, 12); }, {13, 10}, {106, 106, 106, 106}, 1},
        {"motion is horizontal only", EffectKind::motionBlur, 4, [] { return block(21, 8, 12); }, {10, 7}, {0, 0, 0, 0}, 0},
        // Drop shadow 10: black at 65 % alpha, sigma 5, 3 right and 5 down.
        {"shadow below right", EffectKind::dropShadow, 10, [] { return block(31, 8, 12); }, {13, 15}, {0, 0, 0, 24}, 2},
        {"shadow under content", EffectKind::dropShadow, 10, [] { return block(31, 8, 12); }, {10, 10}, {255, 255, 255, 255}, 0},
        {"shadow faint above left", EffectKind::dropShadow, 10, [] { return block(31, 8, 12); }, {7, 5}, {0, 0, 0, 2}, 1},
        {"shadow 0.01 is a no-op", EffectKind::dropShadow, 0.01, [] { return block(31, 8, 12); }, {13, 13}, {0, 0, 0, 0}, 0},
        // Sharpen: unsharp luma, sigma 1.69, edges clamped (a flat image stays flat).
        {"sharpen dark side darker", EffectKind::sharpen, 1, [] { return halves(8, 8, QColor(64, 64, 64), QColor(192, 192, 192)); }, {3, 4}, {0, 0, 0, 255}, 1},
        {"sharpen bright side brighter", EffectKind::sharpen, 1, [] { return halves(8, 8, QColor(64, 64, 64), QColor(192, 192, 192)); }, {4, 4}, {219, 219, 219, 255}, 2},
        {"sharpen leaves flat borders", EffectKind::sharpen, 2, [&] { return solid(8, 8, grey128); }, {0, 0}, {128, 128, 128, 255}, 0},
        // Vignette: radius 0.45 × short side, falloff band to 1.6 × radius.
        {"vignette centre untouched", EffectKind::vignette, 1, [] { return solid(20, 20, Qt::white); }, {10, 10}, {255, 255, 255, 255}, 0},
        {"vignette corner", EffectKind::vignette, 1, [] { return solid(20, 20, Qt::white); }, {0, 0}, {82, 82, 82, 255}, 1},
        {"vignette corner half intensity", EffectKind::vignette, 0.5, [] { return solid(20, 20, Qt::white); }, {0, 0}, {194, 194, 194, 255}, 1},
        {"vignette edge middle", EffectKind::vignette, 1, [] { return solid(20, 20, Qt::white); }, {10, 0}, {252, 252, 252, 255}, 1},
        // Bloom: Gaussian 12 glow × intensity screened over; it spills beyond the content.
        {"bloom glow outside", EffectKind::bloom, 2, [] { return block(20, 6, 13); }, {3, 9}, {30, 30, 30, 30}, 2},
        {"bloom keeps white", EffectKind::bloom, 2, [] { return block(20, 6, 13); }, {9, 9}, {255, 255, 255, 255}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QImage out = EffectsProcessor::apply(c.kind, c.amount, c.fixture());
        // Comes before the pixel is read because at() assumes this byte layout. As an ASSERT it
        // ends the whole test, so later rows do not run after a wrong format.
        ASSERT_EQ(out.format(), QImage::Format_RGBA8888_Premultiplied);
        expectNear(at(out, c.probe.x(), c.probe.y()), c.expected, c.tolerance);
        EXPECT_TRUE(validPremultiplied(out));
    }
}

// A vignette's radius follows the image: 486 on 1080 × 1350.
TEST(EffectKinds, VignetteRadiusScalesWithImage)
{
    const QImage out = EffectsProcessor::apply(EffectKind::vignette, 1, solid(1080, 1350, Qt::white));
    // Centre (540, 675); pixel centres at distances 485.5 and 600.5 straight down.
    expectNear(at(out, 540, 675 + 485), {255, 255, 255, 255}, 0);
    // The falloff band runs from 486 to 1.6 × 486 = 777.6, so this pixel is 114.5 / 291.6 = 0.393
    // of the way through. A smoothstep there gives 0.342, leaving 0.658 of the light, which
    // encodes to 212. The probe above, at 485.5, lies just inside the radius and must be exactly
    // white.
    expectNear(at(out, 540, 675 + 600), {212, 212, 212, 255}, 1);
}

// The drop shadow is offset, so it is not symmetric about the content, and cut at the extent.
TEST(EffectKinds, DropShadowIsOffsetAndCut)
{
    // The block covers 8 to 12 on both axes. Each pair of probes below lies outside it at equal
    // distances from its centre, so their alpha comes from the shadow alone and a shadow without
    // an offset would make them equal.
    const QImage out = EffectsProcessor::apply(EffectKind::dropShadow, 10, block(31, 8, 12));
    EXPECT_GT(at(out, 10, 16)[3], at(out, 10, 4)[3]);  // more below than above
    EXPECT_GT(at(out, 14, 10)[3], at(out, 6, 10)[3]);  // more right than left
    // The blurred shadow is cut at the input's borders; the image does not grow to hold it.
    EXPECT_EQ(out.size(), QSize(31, 31));
}

// ---- lists ------------------------------------------------------------------------------

TEST(EffectChain, EmptyListReturnsPixelsUnchanged)
{
    QImage img(16, 16, QImage::Format_RGBA8888_Premultiplied);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            uchar *p = img.scanLine(y) + x * 4;
            // Alpha steps from 0 to 255 over the 16 columns. The colour bytes are limited by it,
            // so the fixture is valid premultiplied data, including fully transparent and fully
            // opaque columns.
            p[3] = uchar(x * 17);
            p[0] = uchar(std::min(y * 16, int(p[3])));
            p[1] = uchar(p[3] / 2);
            p[2] = p[3];
        }
    const auto out = EffectsProcessor::apply({}, img, 0.0);
    ASSERT_TRUE(out);
    // The comparison is exact: even a rounding error of one level would fail.
    EXPECT_EQ(*out, img);
}

// Neutral amounts still go through the linear working form: every premultiplied byte pair must
// come back exactly, or each effect would shift colours a little.
TEST(EffectChain, NeutralEffectsRoundTripEveryByte)
{
    // The row is the alpha and the column the colour, limited to that alpha, so red meets every
    // valid pair of the two. Green runs the other way and blue is half of red: row 200, column 50
    // holds (50, 150, 25, 200). With the channels mostly different, a leak from one into another
    // would show as well. The bytes are written directly because setPixelColor would do a
    // premultiplication of its own.
    QImage img(256, 256, QImage::Format_RGBA8888_Premultiplied);
    for (int a = 0; a < 256; ++a)
        for (int c = 0; c < 256; ++c) {
            uchar *p = img.scanLine(a) + c * 4;
            const uchar v = a == 0 ? 0 : uchar(std::min(c, a));
            p[0] = v;
            p[1] = uchar(a - v);
            p[2] = uchar(v / 2);
            p[3] = uchar(a);
        }
    // Contrast is a factor, so its neutral amount is 1, while the others are neutral at 0. They
    // run as one chain, so an error in any of them reaches the final comparison.
    const QList<Effect> neutral = {effect(EffectKind::brightness, 0), effect(EffectKind::hue, 0),
                                   effect(EffectKind::exposure, 0), effect(EffectKind::sepia, 0),
                                   effect(EffectKind::invert, 0), effect(EffectKind::contrast, 1)};
    const auto out = EffectsProcessor::apply(neutral, img, 0.0);
    ASSERT_TRUE(out);
    EXPECT_EQ(*out, img);
}

TEST(EffectChain, ListOrderMatters)
{
    const QImage grey = solid(4, 4, QColor(128, 128, 128));
    // Effects run from the front of the list: grey goes to black and is then inverted to white. In
    // the other order the inverted grey is darkened to black.
    const auto darkThenInvert =
        EffectsProcessor::apply({effect(EffectKind::brightness, -1), effect(EffectKind::invert, 1)}, grey, 0.0);
    const auto invertThenDark =
        EffectsProcessor::apply({effect(EffectKind::invert, 1), effect(EffectKind::brightness, -1)}, grey, 0.0);
    ASSERT_TRUE(darkThenInvert && invertThenDark);
    expectNear(at(*darkThenInvert, 1, 1), {255, 255, 255, 255}, 0);
    expectNear(at(*invertThenDark, 1, 1), {0, 0, 0, 255}, 0);
}

// Which effects run is the caller's choice: a disabled one in the list is applied too.
TEST(EffectChain, AppliesDisabledEffectsItIsGiven)
{
    // Brightness -1 turns white into black, so skipping the effect could not go unnoticed.
    const auto out = EffectsProcessor::apply({effect(EffectKind::brightness, -1, false)}, solid(4, 4, Qt::white), 0.0);
    ASSERT_TRUE(out);
    expectNear(at(*out, 1, 1), {0, 0, 0, 255}, 0);
}

TEST(EffectChain, KeyframedAmountIsEvaluatedAtTheTime)
{
    Effect e = effect(EffectKind::brightness, 0.5);  // the base
    // The amount falls from 0 at time 0 to -1 at time 2, while the base stays at 0.5 so that the
    // two sources can be told apart.
    e.amount.keyframes = {{0.0, 0.0, Easing::linear}, {2.0, -1.0, Easing::linear}};
    const QImage grey = solid(4, 4, QColor(128, 128, 128));
    struct Row {
        double time;
        int expected;
    };
    // Time -5 holds the first keyframe's 0; carrying the slope backwards would give +2.5 and
    // white. designTime takes the base amount and ignores the keyframes: 0.502 + 0.5 is cut to 1,
    // or 255.
    for (const Row r : {Row{0.0, 128}, Row{1.0, 0}, Row{-5.0, 128}, Row{2.0, 0}, Row{designTime, 255}}) {
        SCOPED_TRACE(r.time);
        const auto out = EffectsProcessor::apply({e}, grey, r.time);
        ASSERT_TRUE(out);
        // Half-way the amount is -0.5: 0.502 - 0.5 leaves ~0.
        EXPECT_NEAR(at(*out, 1, 1)[0], r.expected, 1);
    }
}

TEST(EffectChain, NullImageGivesNothing)
{
    // The result is empty rather than a null image, so callers must test it before they use the
    // pixels.
    EXPECT_FALSE(EffectsProcessor::apply({effect(EffectKind::gaussianBlur, 4)}, QImage(), 0.0));
}

TEST(EffectChain, ConvertsOtherFormatsAndKeepsTheSize)
{
    // Starts from a different byte order with straight alpha. The blur is far wider than the 7 × 5
    // image, which must still keep its size.
    QImage argb(7, 5, QImage::Format_ARGB32);
    argb.fill(QColor(200, 100, 50));
    const auto out = EffectsProcessor::apply({effect(EffectKind::gaussianBlur, 30)}, argb, 0.0);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->format(), QImage::Format_RGBA8888_Premultiplied);
    EXPECT_EQ(out->size(), QSize(7, 5));
}

// ---- dissolve ---------------------------------------------------------------------------

TEST(EffectMix, DissolvesByClampedAmount)
{
    const QImage black = solid(4, 4, Qt::black), white = solid(4, 4, Qt::white);
    struct Row {
        double amount;
        int expected;
    };
    // Half-way is 188 because the mix is made in linear light. Amounts outside 0–1 give one of the
    // two images unchanged. The NaN row needs care, since an ordinary clamp by comparisons lets
    // NaN through; it has to count as 0 and give the first image.
    for (const Row r : {Row{0, 0}, Row{0.5, 188}, Row{1, 255}, Row{-3, 0}, Row{9, 255},
                        Row{std::numeric_limits<double>::quiet_NaN(), 0}}) {
        SCOPED_TRACE(r.amount);
        expectNear(at(EffectsProcessor::mix(black, white, r.amount), 2, 2), {r.expected, r.expected, r.expected, 255}, 1);
    }
}

TEST(EffectMix, MixesAlphaToo)
{
    const QImage out = EffectsProcessor::mix(blank(4, 4), solid(4, 4, Qt::white), 0.25);
    // The colour stays white and only its coverage drops, so all four bytes are 0.25 × 255 = 64.
    // Encoding the premultiplied 0.25 directly would give about 137 in the colour bytes.
    expectNear(at(out, 0, 0), {64, 64, 64, 64}, 1);  // white at a quarter coverage
}

// ---- blur invariants --------------------------------------------------------------------

TEST(EffectBlur, KeepsTotalAlphaAndSymmetry)
{
    // Sigmas on both sides of the switch from exact taps to extended boxes.
    for (const double sigma : {1.0, 2.9, 3.1, 6.0}) {
        SCOPED_TRACE(sigma);
        // Eight pixels centred in 64, so mirroring or transposing the image maps the square onto
        // itself. The margin of 28 pixels is more than four times the largest sigma, so hardly any
        // alpha is lost over the border.
        const QImage in = block(64, 28, 35);
        const QImage out = EffectsProcessor::apply(EffectKind::gaussianBlur, sigma, in);
        double before = 0, after = 0;
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x) {
                before += at(in, x, y)[3];
                after += at(out, x, y)[3];
            }
        // The 2 % leaves room for rounding to bytes and for the cut tails.
        EXPECT_NEAR(after / before, 1.0, 0.02);
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x) {
                const int a = at(out, x, y)[3];
                // The match must be exact, which demands that the horizontal and vertical passes
                // treat both directions and both axes alike. ASSERT stops at the first mismatch
                // instead of printing thousands.
                ASSERT_EQ(a, at(out, 63 - x, y)[3]) << x << "," << y;
                ASSERT_EQ(a, at(out, x, 63 - y)[3]) << x << "," << y;
                ASSERT_EQ(a, at(out, y, x)[3]) << x << "," << y;
            }
    }
}

TEST(EffectBlur, WiderSigmaSpreadsFurther)
{
    // Starts above any byte value, so the first sigma passes and only sets the mark for the next.
    // The peak must fall strictly each time, also from 2 to 4, where the exact taps give way to
    // boxes.
    int previous = 256;
    for (const double sigma : {2.0, 4.0, 8.0, 16.0}) {
        const int centre = at(EffectsProcessor::apply(EffectKind::gaussianBlur, sigma, block(101, 48, 52)), 50, 50)[3];
        EXPECT_LT(centre, previous) << sigma;
        previous = centre;
    }
}

// ---- robustness -------------------------------------------------------------------------

// The largest amount of every kind, and far beyond it, still gives valid pixels of the input size.
TEST(EffectRobustness, ExtremeAmountsStayValid)
{
    const QImage in = block(24, 6, 17);
    for (const EffectKind kind : allKinds) {
        SCOPED_TRACE(int(kind));
        // 1e300 is finite as a double but overflows to infinity when narrowed to float, so the
        // amount has to be limited before such a conversion.
        for (const double amount : {effectRange(kind).upper, effectRange(kind).lower, 1e300, -1e300}) {
            const QImage out = EffectsProcessor::apply(kind, amount, in);
            ASSERT_EQ(out.size(), in.size());
            EXPECT_TRUE(validPremultiplied(out)) << amount;
        }
    }
    // Stacked exposures overflow any float unless values are bounded between effects.
    QList<Effect> stack;
    for (int i = 0; i < 8; ++i)
        stack.append(effect(EffectKind::exposure, 1e9));
    stack.append(effect(EffectKind::gaussianBlur, 5));
    // If the stack had reached infinity, darkening it by a factor that underflows to zero would
    // give NaN, so this last step would expose values that were not bounded earlier.
    stack.append(effect(EffectKind::exposure, -1e9));
    const auto out = EffectsProcessor::apply(stack, in, 0.0);
    ASSERT_TRUE(out);
    EXPECT_TRUE(validPremultiplied(*out));
}

// An amount that is not a number (or infinite) leaves the image as it was.
TEST(EffectRobustness, NonFiniteAmountIsNoChange)
{
    const QImage in = block(12, 3, 8);
    for (const EffectKind kind : allKinds)
        for (const double amount : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                                    -std::numeric_limits<double>::infinity()}) {
            SCOPED_TRACE(int(kind));
            // Infinity is not treated as a very large amount: finite extremes such as 1e300 may
            // change the image, but here each byte must match the input.
            EXPECT_EQ(EffectsProcessor::apply(kind, amount, in), in) << amount;
        }
}
