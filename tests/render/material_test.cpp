/*
 * Checks how a material's texture is resolved, placed on a layer and mixed into its pixels. The
 * helpers build small images and materials, send them through MaterialProcessor::apply and read
 * raw channel bytes back, so expectations can be worked out by hand. The mode tests use a single
 * grey texel to isolate the mixing arithmetic, while the placement tests use the pattern mode on
 * opaque layers so that the output is the texture itself. The remaining tests look at the
 * procedural textures directly: repeatability for a seed, even spread of levels, and the printed
 * statistics.
 */
#include "render/material_processor.h"

#include "model/json_io.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <cmath>

using namespace quorl;

namespace {

using Rgba = std::array<int, 4>;

// Writes the four bytes straight into each scan line instead of going through QColor, so no colour
// conversion or alpha multiplication can alter them. Callers therefore pass colours already
// multiplied by alpha: half cover of (200, 100, 50) is given as {100, 50, 25, 128}.
QImage filled(int w, int h, Rgba px)
{
    QImage image(w, h, Bitmap::format);
    image.fill(QColor::fromRgba(qRgba(0, 0, 0, 0)));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            std::copy(px.begin(), px.end(), image.scanLine(y) + 4 * x);
    return image;
}

// Reads the bytes in the order filled writes them, at 4 bytes a pixel. There is no bounds check,
// so callers must keep x and y inside the image.
Rgba pixel(const QImage &image, int x, int y)
{
    const uchar *p = image.constScanLine(y) + 4 * x;
    return {p[0], p[1], p[2], p[3]};
}

// A document holding one asset; the material refers to it by id.
struct AssetFixture {
    QuorlDocument doc;
    // Text form of the asset's id, the same string a material stores in its texture field.
    QString ref;

    explicit AssetFixture(const QImage &image)
    {
        TextureAsset asset;
        asset.name = QStringLiteral("Swatch");
        asset.image = PixelImage(image);
        // The id is the one the asset was constructed with. It is read from the same object that
        // goes into the document, so the reference and the stored asset agree.
        ref = uuidText(asset.id);
        doc.textureAssets = QList<TextureAsset>{asset};
    }
    Material material(MaterialMode mode) const
    {
        Material m(ref, mode);
        return m;
    }
};

// A material has one texture string for both kinds of source: here it holds the built-in's raw
// name, in AssetFixture it holds an id.
Material builtinMaterial(BuiltinTexture t, MaterialMode mode = MaterialMode::pattern, qint64 seed = 0, double scale = 1)
{
    Material m(rawValue(t), mode);
    m.seed = seed;
    m.scale = scale;
    return m;
}

// Runs apply and unwraps its result. A missing result is recorded as a failure and replaced by a
// null image, so tests that go on to read pixels depend on apply having succeeded.
QImage applied(const Material &m, const QImage &layer, const QTransform &world, const QuorlDocument &doc = {})
{
    auto out = MaterialProcessor::apply(m, layer, world, doc, 0);
    EXPECT_TRUE(out.has_value());
    return out.value_or(QImage());
}

// The order matters: the statistics test expects line i of the report to name entry i. Adding a
// texture here also means changing the line counts in that test.
constexpr std::array allTextures{BuiltinTexture::grain,    BuiltinTexture::speckle, BuiltinTexture::grunge,
                                 BuiltinTexture::halftone, BuiltinTexture::paper,   BuiltinTexture::scratches};

}  // namespace

// ---- modes at one pixel -------------------------------------------------------------------------

struct ModeCase {
    const char *name;
    MaterialMode mode;
    // Mixes between the untouched layer and the full effect. At 0.5 the pattern gives (200 + 153)
    // / 2 = 176.5, expected as 177; at 1.5 an unclamped mix would give about 130 instead of the
    // expected 153.
    double amount;
    int texel;  // grey byte of a 1 × 1 asset
    // Replaces the level by its complement before the mode uses it: byte 153 becomes 255 − 153 =
    // 102, which is level 0.4 instead of 0.6.
    bool invert;
    // Level at which distress keeps half of the layer. With level 0.6 and threshold 0.6, alpha 255
    // falls to 128, and the colours halve along with it because they are multiplied by alpha.
    double threshold;
    // Width of the whole transition, centred on the threshold. With 0.2, level 0.6 is fully erased
    // at threshold 0.7 and fully kept at 0.5, so the ramp reaches 0.1 to either side. With 0, a
    // difference of 0.005 already decides between the two.
    double softness;
    Rgba layer;
    // Overlay shows how a case is chosen per channel by the layer's colour. Channel 200 lies above
    // the middle and is screened: 255 − 2 × 55 × 0.4 = 211. Channels 100 and 50 lie below it and
    // are multiplied: 2 × 100 × 0.6 = 120 and 2 × 50 × 0.6 = 60.
    Rgba expected;
};

// Carries no state of its own; it exists so that the parameterised test and its list of cases
// share a suite name, which must match in both.
class MaterialModes : public ::testing::TestWithParam<ModeCase> {};

TEST_P(MaterialModes, PrintTheTextureIntoThePixel)
{
    const ModeCase &c = GetParam();
    // Equal colour channels and full alpha make the texel's level unambiguous: 153 / 255 = 0.6.
    AssetFixture fx(filled(1, 1, {c.texel, c.texel, c.texel, 255}));
    Material m = fx.material(c.mode);
    m.amount = AnimatableDouble(c.amount);
    m.invert = c.invert;
    m.threshold = c.threshold;
    m.softness = c.softness;
    // The translation moves the tiles under the layer, but a tile of one texel looks the same at
    // any offset, so the expected colours need no placement arithmetic.
    const QImage out = applied(m, filled(3, 2, c.layer), QTransform::fromTranslate(5, 7), fx.doc);
    const Rgba got = pixel(out, 1, 1);
    // The tolerance of 1 absorbs rounding: a half-amount distress keeps 1 − 0.5 × 0.5 = 0.75, and
    // 0.75 × 50 = 37.5 may land on either neighbour.
    for (int k = 0; k < 4; ++k)
        EXPECT_NEAR(got[std::size_t(k)], c.expected[std::size_t(k)], 1) << c.name << " component " << k;
}

// Layer (200, 100, 50) opaque; texel 153 = level 0.6.
INSTANTIATE_TEST_SUITE_P(
    Material, MaterialModes,
    ::testing::Values(
        ModeCase{"distress_darker_than_threshold_erases", MaterialMode::distress, 1, 153, false, 0.7, 0.2, {200, 100, 50, 255}, {0, 0, 0, 0}},
        ModeCase{"distress_at_threshold_keeps_half", MaterialMode::distress, 1, 153, false, 0.6, 0.2, {200, 100, 50, 255}, {100, 50, 25, 128}},
        ModeCase{"distress_brighter_keeps_all", MaterialMode::distress, 1, 153, false, 0.5, 0.2, {200, 100, 50, 255}, {200, 100, 50, 255}},
        ModeCase{"distress_half_amount_keeps_three_quarters", MaterialMode::distress, 0.5, 153, false, 0.6, 0.2, {200, 100, 50, 255}, {150, 75, 38, 191}},
        ModeCase{"distress_softness_zero_is_almost_hard_below", MaterialMode::distress, 1, 153, false, 0.605, 0, {200, 100, 50, 255}, {0, 0, 0, 0}},
        ModeCase{"distress_softness_zero_is_almost_hard_above", MaterialMode::distress, 1, 153, false, 0.595, 0, {200, 100, 50, 255}, {200, 100, 50, 255}},
        ModeCase{"distress_inverted_erases_where_bright", MaterialMode::distress, 1, 153, true, 0.5, 0.2, {200, 100, 50, 255}, {0, 0, 0, 0}},
        ModeCase{"multiply_darkens_by_gamma_of_texture", MaterialMode::multiply, 1, 153, false, 0.35, 0.18, {200, 100, 50, 255}, {189, 95, 47, 255}},
        ModeCase{"multiply_half_amount_dissolves", MaterialMode::multiply, 0.5, 153, false, 0.35, 0.18, {200, 100, 50, 255}, {195, 97, 49, 255}},
        ModeCase{"multiply_white_keeps_soft_edges", MaterialMode::multiply, 1, 255, false, 0.35, 0.18, {100, 50, 25, 128}, {100, 50, 25, 128}},
        ModeCase{"screen_lightens_by_gamma_of_texture", MaterialMode::screen, 1, 153, false, 0.35, 0.18, {200, 100, 50, 255}, {211, 130, 90, 255}},
        ModeCase{"screen_black_keeps_soft_edges", MaterialMode::screen, 1, 0, false, 0.35, 0.18, {100, 50, 25, 128}, {100, 50, 25, 128}},
        ModeCase{"overlay_by_layer_colour", MaterialMode::overlay, 1, 153, false, 0.35, 0.18, {200, 100, 50, 255}, {211, 120, 60, 255}},
        ModeCase{"pattern_is_the_texture", MaterialMode::pattern, 1, 153, false, 0.35, 0.18, {200, 100, 50, 255}, {153, 153, 153, 255}},
        ModeCase{"pattern_cut_to_layer_alpha", MaterialMode::pattern, 1, 153, false, 0.35, 0.18, {0, 0, 0, 0}, {0, 0, 0, 0}},
        ModeCase{"pattern_inverted", MaterialMode::pattern, 1, 153, true, 0.35, 0.18, {200, 100, 50, 255}, {102, 102, 102, 255}},
        ModeCase{"pattern_half_amount_dissolves", MaterialMode::pattern, 0.5, 153, false, 0.35, 0.18, {200, 100, 50, 255}, {177, 127, 102, 255}},
        ModeCase{"amount_above_one_acts_as_one", MaterialMode::pattern, 1.5, 153, false, 0.35, 0.18, {200, 100, 50, 255}, {153, 153, 153, 255}},
        ModeCase{"amount_at_0_999_does_not_dissolve", MaterialMode::pattern, 0.9995, 153, false, 0.35, 0.18, {200, 100, 50, 255}, {153, 153, 153, 255}},
        ModeCase{"amount_0_001_leaves_layer", MaterialMode::pattern, 0.001, 153, false, 0.35, 0.18, {200, 100, 50, 255}, {200, 100, 50, 255}}),
    [](const auto &info) { return std::string(info.param.name); });

// ---- texture sources ------------------------------------------------------------------------------

TEST(MaterialTexture, ResolvesBuiltinsAndAssetsAndNothingElse)
{
    AssetFixture fx(filled(1, 1, {9, 9, 9, 255}));
    Material m = fx.material(MaterialMode::pattern);
    EXPECT_TRUE(MaterialProcessor::texture(m, fx.doc));
    m.texture = fx.ref.toLower();  // ids read in either case
    EXPECT_TRUE(MaterialProcessor::texture(m, fx.doc));

    // Asking the result which built-in it holds catches a lookup that succeeds but returns another
    // texture.
    const auto grain = MaterialProcessor::texture(builtinMaterial(BuiltinTexture::halftone), fx.doc);
    ASSERT_TRUE(grain);
    EXPECT_EQ(grain->builtinTexture(), BuiltinTexture::halftone);

    // Each entry fails for its own reason: wrong letter case, an unknown name, no name, a
    // well-formed id that no asset has, and the right id wrapped in braces. Built-in names are
    // thus matched case by case, unlike ids.
    for (const QString &ref : {QStringLiteral("Grain"), QStringLiteral("marble"), QString(),
                               uuidText(QUuid::createUuid()), QStringLiteral("{%1}").arg(fx.ref)}) {
        m.texture = ref;
        EXPECT_FALSE(MaterialProcessor::texture(m, fx.doc)) << ref.toStdString();
        EXPECT_FALSE(MaterialProcessor::preview(m, fx.doc, 8)) << ref.toStdString();
        // A deleted asset leaves the layer as it was.
        const QImage layer = filled(4, 4, {10, 20, 30, 255});
        // The comparison needs a result that holds an image equal to the layer; an empty result
        // would fail here. An unresolved texture is thus not an error for the caller of apply.
        EXPECT_EQ(MaterialProcessor::apply(m, layer, QTransform(), fx.doc, 0), layer);
    }
}

TEST(MaterialTexture, AssetRepeatsAcrossTheLayerAndStaysUpright)
{
    // Two columns (black, white) over two rows (red tint on top): tiles every 2 pixels.
    QImage asset = filled(2, 2, {0, 0, 0, 255});
    std::array<uchar, 4> white{255, 255, 255, 255}, red{255, 0, 0, 255};
    // White goes to the bottom right and red to the top left, with the other two texels left
    // black. A flip along either axis would then put black at pixel (0, 0).
    std::copy(white.begin(), white.end(), asset.scanLine(1) + 4);
    std::copy(red.begin(), red.end(), asset.scanLine(0));
    AssetFixture fx(asset);
    // Neither 7 nor 5 is a multiple of 2, so the last column and row cut through a tile and the
    // repeat has to continue right up to the edge.
    const QImage out = applied(fx.material(MaterialMode::pattern), filled(7, 5, {1, 2, 3, 255}), QTransform(), fx.doc);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x)
            EXPECT_EQ(pixel(out, x, y), pixel(asset, x % 2, y % 2)) << x << "," << y;

    const auto preview = MaterialProcessor::preview(fx.material(MaterialMode::pattern), fx.doc, 4);
    ASSERT_TRUE(preview);
    EXPECT_EQ(pixel(*preview, 0, 0), (Rgba{255, 0, 0, 255}));  // the asset's top row on top
    // The far corner must show the asset's bottom-right texel, which together with the red corner
    // rules out a preview turned upside down.
    EXPECT_EQ(pixel(*preview, 3, 3), (Rgba{255, 255, 255, 255}));
}

// ---- built-in textures ----------------------------------------------------------------------------

TEST(MaterialBuiltin, DeterministicForASeedAndDifferentAcrossSeeds)
{
    const QuorlDocument doc;
    for (BuiltinTexture t : allTextures) {
        SCOPED_TRACE(rawValue(t).toStdString());
        const auto a = MaterialProcessor::preview(builtinMaterial(t, MaterialMode::pattern, 3), doc, 96);
        const auto b = MaterialProcessor::preview(builtinMaterial(t, MaterialMode::pattern, 3), doc, 96);
        const auto c = MaterialProcessor::preview(builtinMaterial(t, MaterialMode::pattern, 4), doc, 96);
        // Must be an ASSERT, since the lines below dereference all three previews.
        ASSERT_TRUE(a && b && c);
        EXPECT_EQ(*a, *b);
        int differing = 0;
        // Counts pixels whose first channel differs by more than 8 steps, so that slight
        // variations do not pass for a different texture.
        for (int y = 0; y < 96; ++y)
            for (int x = 0; x < 96; ++x)
                differing += std::abs(pixel(*a, x, y)[0] - pixel(*c, x, y)[0]) > 8;
        // Integer division gives 921 of the 9216 pixels, so at least 922 have to differ.
        EXPECT_GT(differing, 96 * 96 / 10);
    }
}

TEST(MaterialBuiltin, LargeSeedsStayDeterministic)
{
    // A negative seed, one that does not fit in 32 bits, and the largest value, where any
    // arithmetic on the seed is closest to overflowing.
    for (qint64 seed : {qint64(-7), qint64(1) << 40, std::numeric_limits<qint64>::max()}) {
        const SampleGrid g = SampleGrid::square(32);
        EXPECT_EQ(ProceduralTexture::sample(BuiltinTexture::grunge, seed, g),
                  ProceduralTexture::sample(BuiltinTexture::grunge, seed, g));
    }
}

// The curve is looked up by texture alone, without the seed, so one curve has to flatten the
// levels of any seed. Sampling raw levels, remapping them and measuring again should then give
// quartiles at even steps.
TEST(MaterialEqualisation, LevelsSpreadEvenlyForEverySeed)
{
    const std::array<double, 5> even{0, 0.25, 0.5, 0.75, 1};
    for (BuiltinTexture t : allTextures) {
        for (qint64 seed : {0, 11}) {
            SCOPED_TRACE(rawValue(t).toStdString() + " seed " + std::to_string(seed));
            // Elsewhere than the curve's own sample, and over another seed too.
            SampleGrid g = ProceduralTexture::curveSampleGrid();
            g.origin += QPointF(-2000, 3000);  // still on texel centres
            std::vector<float> levels = ProceduralTexture::sampleUnequalized(t, seed, g);
            // Halftone equalises the octave it screens, not its dots.
            for (float &v : levels)
                v = ProceduralTexture::remap(v, ProceduralTexture::curve(t));
            const auto q = ProceduralTexture::measureQuantiles(levels);
            // Allows for the sample differing from the one behind the curve: the median, for
            // instance, may lie between 0.465 and 0.535.
            const double tolerance = 0.035;
            for (std::size_t k = 0; k < 5; ++k)
                EXPECT_NEAR(q[k], even[k], tolerance) << "quantile " << k;
        }
    }
}

TEST(MaterialEqualisation, QuantilesAndRemap)
{
    std::vector<float> ramp(1000);
    for (std::size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = float(i) / 999.0f;
    // The outer quantiles need not be the exact minimum and maximum; 0.004 and 0.996 leave room
    // for them to sit just inside the range.
    const auto q = ProceduralTexture::measureQuantiles(ramp);
    EXPECT_NEAR(q[0], 0.004, 0.004);
    EXPECT_NEAR(q[2], 0.5, 0.004);
    EXPECT_NEAR(q[4], 0.996, 0.004);

    // A flat texture still gets a strictly rising curve.
    const auto flat = ProceduralTexture::measureQuantiles(std::vector<float>(100, 0.5f));
    // Level 0.5 is measured as 128 / 255, about 0.50196, and each further point is pushed up by
    // 0.002, ending near 0.50996. Equal points would leave segments of zero width for remap to
    // interpolate across.
    const double step = 0.002;
    for (std::size_t k = 0; k < 5; ++k)
        EXPECT_NEAR(flat[k], 128 / 255.0 + k * step, 1e-9);

    const ProceduralTexture::Curve c{0.2, 0.3, 0.4, 0.6, 0.8};
    // The five curve points map to 0, 0.25, 0.5, 0.75 and 1, with straight lines between. Input
    // 0.25 is halfway from 0.2 to 0.3 and gives 0.125; 0.7 is halfway from 0.6 to 0.8 and gives
    // 0.875. Inputs outside the curve are clamped.
    const std::pair<float, float> points[] = {{0.0f, 0.0f}, {0.2f, 0.0f}, {0.25f, 0.125f}, {0.4f, 0.5f},
                                              {0.7f, 0.875f}, {0.8f, 1.0f}, {1.0f, 1.0f}};
    for (auto [x, y] : points)
        EXPECT_NEAR(ProceduralTexture::remap(x, c), y, 1e-6) << x;
}

// ---- placement ------------------------------------------------------------------------------------

TEST(MaterialPlacement, TextureFollowsTheLayerNotItsSize)
{
    const QuorlDocument doc;
    const QImage layer = filled(64, 48, {255, 255, 255, 255});
    for (BuiltinTexture t : {BuiltinTexture::grain, BuiltinTexture::halftone}) {
        SCOPED_TRACE(rawValue(t).toStdString());
        const Material m = builtinMaterial(t);
        const QImage base = applied(m, layer, QTransform());

        // Moved: the same layer point shows the same texel.
        const QImage moved = applied(m, layer, QTransform::fromTranslate(13, 9));
        // Rotated a quarter turn about (40, 5): layer point u lands on (40 − u.y, 5 + u.x).
        const QImage turned = applied(m, layer, QTransform::fromTranslate(40, 5).rotate(90));
        // Scaled layer: the grain keeps its size.
        const QImage sized = applied(m, layer, QTransform().scale(2.5, 2.5));
        int checked = 0;
        // Thirty points a side keep the shifted reads inside the 64 × 48 image: the moved layer
        // reaches (42, 38) and the turned one spans x 10 to 39 and y 5 to 34.
        for (int j = 0; j < 30; ++j)
            for (int i = 0; i < 30; ++i) {
                const int v = pixel(base, i, j)[0];
                EXPECT_NEAR(pixel(moved, i + 13, j + 9)[0], v, 1);
                // The extra −1 comes from pixel centres: layer pixel (0, 0) has its centre at
                // (0.5, 0.5), which the turn carries to (39.5, 5.5), and that lies in pixel (39,
                // 5).
                EXPECT_NEAR(pixel(turned, 40 - j - 1, 5 + i)[0], v, 1);
                EXPECT_NEAR(pixel(sized, i, j)[0], v, 1);
                ++checked;
            }
        EXPECT_EQ(checked, 900);

        // Material scale 3: texel (i, j) of scale 1 reappears at the centre of a 3 × 3 block.
        const QImage tripled = applied(builtinMaterial(t, MaterialMode::pattern, 0, 3), layer, QTransform());
        // Pixel 3i + 1 has its centre at 3i + 1.5, and dividing by 3 gives i + 0.5, exactly a
        // texel centre, so smoothing between texels does not disturb the value. The highest reads
        // are 58 and 43, still inside the layer.
        for (int j = 0; j < 15; ++j)
            for (int i = 0; i < 20; ++i)
                EXPECT_NEAR(pixel(tripled, 3 * i + 1, 3 * j + 1)[0], pixel(base, i, j)[0], 1);
    }
}

TEST(MaterialPlacement, MinifiedTexturesStillRender)
{
    // A tiny scale takes the point-by-point path; the texture must stay varied and in range.
    const QuorlDocument doc;
    for (BuiltinTexture t : allTextures) {
        const QImage out = applied(builtinMaterial(t, MaterialMode::pattern, 5, 0.02), filled(40, 30, {255, 255, 255, 255}),
                                   QTransform());
        // Starting from the opposite ends lets the first pixel set both. At scale 0.02
        // neighbouring pixels lie 50 texels apart, so a spread of more than 64 shows that the
        // texture was not averaged into flat grey.
        int lo = 255, hi = 0;
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 40; ++x) {
                lo = std::min(lo, pixel(out, x, y)[0]);
                hi = std::max(hi, pixel(out, x, y)[0]);
            }
        EXPECT_GT(hi - lo, 64) << rawValue(t).toStdString();
    }
}

// ---- statistics -----------------------------------------------------------------------------------

TEST(MaterialStats, SixLinesOfNameAndFiveQuantiles)
{
    const QStringList lines = QString::fromUtf8(MaterialProcessor::statsReport()).split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 7);  // six lines, each ending with a line feed
    EXPECT_TRUE(lines.last().isEmpty());
    // Anchored at both ends, so extra columns, a sign or a third decimal make the line fail.
    const QRegularExpression form(QStringLiteral("^([a-z]+) [01]\\.\\d\\d [01]\\.\\d\\d [01]\\.\\d\\d [01]\\.\\d\\d [01]\\.\\d\\d$"));
    for (int i = 0; i < 6; ++i) {
        const auto match = form.match(lines[i]);
        ASSERT_TRUE(match.hasMatch()) << lines[i].toStdString();
        EXPECT_EQ(match.captured(1), rawValue(allTextures[std::size_t(i)]));
    }
    EXPECT_EQ(lines[0], QStringLiteral("grain 0.00 0.25 0.50 0.75 1.00"));
}
