/*
 * Checks how layers are composited against a second implementation of the W3C blend formulas in
 * double precision, and also the mask conversion and the size limit of offscreen bitmaps. The
 * reference works on straight colours in 0–1: blendRef mixes two colours, per channel or through
 * the luminosity and saturation helpers, and expected weighs that mix by both alphas and rounds to
 * bytes. The main test draws a one-layer document for each mode and colour pair and compares an
 * inner pixel with that value.
 */
#include "render/compositing.h"
#include "render_fixtures.h"

#include <algorithm>
#include <array>
#include <cmath>

using namespace quorl;
using namespace quorl::test;

namespace {

// ---- reference formulas (W3C Compositing and Blending), in double precision -------------

using C3 = std::array<double, 3>;

double lum(C3 c) { return 0.3 * c[0] + 0.59 * c[1] + 0.11 * c[2]; }
// Scales out-of-range channels towards the luminosity l, which keeps l unchanged. l, n and x are
// read before either pass alters c. For (-0.2, 0.5, 0.9), l is 0.334 and the lowest channel
// becomes 0.334 - 0.534 × 0.334 / 0.534 = 0.
C3 clipColor(C3 c)
{
    const double l = lum(c), n = std::min({c[0], c[1], c[2]}), x = std::max({c[0], c[1], c[2]});
    for (double &v : c) {
        if (n < 0)
            v = l + (v - l) * l / (l - n);
    }
    for (double &v : c) {
        if (x > 1)
            v = l + (v - l) * (1 - l) / (x - l);
    }
    return c;
}
C3 setLum(C3 c, double l)
{
    const double d = l - lum(c);
    return clipColor({c[0] + d, c[1] + d, c[2] + d});
}
double sat(C3 c) { return std::max({c[0], c[1], c[2]}) - std::min({c[0], c[1], c[2]}); }
// Sorts channel indices, not values, so results go back to their own channels: (0.2, 0.6, 0.4)
// with s = 0.5 gives (0, 0.5, 0.25). A grey stays all zero, which avoids 0 / 0.
C3 setSat(C3 c, double s)
{
    std::array<int, 3> i{0, 1, 2};
    std::sort(i.begin(), i.end(), [&](int a, int b) { return c[a] < c[b]; });
    C3 out{0, 0, 0};
    if (c[i[2]] > c[i[0]]) {
        out[i[1]] = (c[i[1]] - c[i[0]]) * s / (c[i[2]] - c[i[0]]);
        out[i[2]] = s;
    }
    return out;
}

double separable(BlendMode m, double b, double s)
{
    switch (m) {
    case BlendMode::normal: return s;
    case BlendMode::multiply: return b * s;
    case BlendMode::screen: return b + s - b * s;
    case BlendMode::overlay: return b <= 0.5 ? s * 2 * b : 1 - (1 - s) * (1 - (2 * b - 1));
    case BlendMode::darken: return std::min(b, s);
    case BlendMode::lighten: return std::max(b, s);
    // The backdrop is tested first, so black stays black even under a white source, where the
    // quotient would be 0 / 0.
    case BlendMode::colorDodge: return b == 0 ? 0 : s == 1 ? 1 : std::min(1.0, b / (1 - s));
    case BlendMode::colorBurn: return b == 1 ? 1 : s == 0 ? 0 : 1 - std::min(1.0, (1 - b) / s);
    case BlendMode::hardLight: return s <= 0.5 ? b * 2 * s : 1 - (1 - b) * (1 - (2 * s - 1));
    case BlendMode::softLight: {
        if (s <= 0.5)
            return b - (1 - 2 * s) * b * (1 - b);
        // Both pieces give 0.5 at b = 0.25, so the curve has no jump there.
        const double d = b <= 0.25 ? ((16 * b - 12) * b + 4) * b : std::sqrt(b);
        return b + (2 * s - 1) * (d - b);
    }
    case BlendMode::difference: return std::fabs(b - s);
    case BlendMode::exclusion: return b + s - 2 * b * s;
    default: return s;
    }
}

C3 blendRef(BlendMode m, C3 b, C3 s)
{
    switch (m) {
    // Saturation is set before luminosity because setSat moves the darkest channel to 0 and so
    // changes the luminosity.
    case BlendMode::hue: return setLum(setSat(s, sat(b)), lum(b));
    case BlendMode::saturation: return setLum(setSat(b, sat(s)), lum(b));
    case BlendMode::color: return setLum(s, lum(b));
    case BlendMode::luminosity: return setLum(b, lum(s));
    default: return {separable(m, b[0], s[0]), separable(m, b[1], s[1]), separable(m, b[2], s[2])};
    }
}

// A layer of colour s at alpha as over a backdrop b of alpha ab, straight 0–255 result.
Rgba8 expected(BlendMode m, C3 b, double ab, C3 s, double as)
{
    const C3 mixed = blendRef(m, b, s);
    const double ao = as + ab - as * ab;
    Rgba8 out{0, 0, 0, int(std::lround(ao * 255))};
    int *ch[3] = {&out.r, &out.g, &out.b};
    for (int i = 0; i < 3; ++i) {
        // Source alone, backdrop alone and their overlap: with as = 0.8 and ab = 0.5 the weights
        // are 0.4, 0.1 and 0.4, which add up to ao = 0.9. The sum is premultiplied, hence the
        // division by ao, which must not be zero.
        const double co = as * s[i] * (1 - ab) + ab * b[i] * (1 - as) + as * ab * mixed[i];
        *ch[i] = int(std::lround(co / ao * 255));
    }
    return out;
}

TEST(Compositing, AllBlendModesMatchTheStandardFormulas)
{
    struct Pair {
        C3 backdrop;
        double backdropAlpha;
        C3 source;
        double sourceAlpha;
    };
    // Values chosen to reach both branches of the piecewise modes and the clipping of the
    // non-separable ones; exact multiples of 1/255 so that only the blending rounds.
    auto v = [](int x) { return x / 255.0; };
    const Pair pairs[] = {
        {{v(51), v(128), v(230)}, 1, {v(179), v(77), v(26)}, 1},
        {{v(230), v(26), v(153)}, 1, {v(77), v(204), v(128)}, 0.6},
        {{v(40), v(200), v(90)}, 0.5, {v(250), v(10), v(120)}, 0.8},
        {{v(0), v(255), v(64)}, 1, {v(255), v(0), v(200)}, 1},
    };
    // Relies on the enum's values running from 0 to 15; a mode added after them needs a higher
    // bound here.
    for (int mode = 0; mode < 16; ++mode) {
        const auto m = static_cast<BlendMode>(mode);
        for (const Pair &p : pairs) {
            SCOPED_TRACE(testing::Message() << "mode " << rawValue(m).toStdString() << ", backdrop alpha "
                                            << p.backdropAlpha << ", source alpha " << p.sourceAlpha);
            QuorlDocument d = smallDoc(8, 8, RGBA(p.backdrop[0], p.backdrop[1], p.backdrop[2], p.backdropAlpha));
            Layer l = rectLayer(QRectF(0, 0, 8, 8), RGBA(p.source[0], p.source[1], p.source[2], 1));
            l->blendMode = m;
            l->opacity = p.sourceAlpha;
            d.layers().append(l);
            EXPECT_TRUE(pixelNear(draw(d), 4, 4, expected(m, p.backdrop, p.backdropAlpha, p.source, p.sourceAlpha), 3));
        }
    }
}

TEST(Compositing, MasksFromRenderedPixels)
{
    QImage rendered(2, 1, QImage::Format_RGBA8888_Premultiplied);
    rendered.setPixelColor(0, 0, QColor(255, 255, 255, 255));
    rendered.setPixelColor(1, 0, QColor(0, 255, 0, 128));  // premultiplied green 128
    const QImage alpha = Compositing::maskFromImage(rendered, MaskMode::alpha);
    const QImage luma = Compositing::maskFromImage(rendered, MaskMode::luminance);
    EXPECT_EQ(alpha.pixelColor(0, 0).red(), 255);
    EXPECT_EQ(alpha.pixelColor(1, 0).red(), 128);
    EXPECT_EQ(luma.pixelColor(0, 0).red(), 255);           // (77 + 150 + 29) × 255 >> 8
    // 128 × 150 = 19200, shifted to 75; un-premultiplying first would give 149.
    EXPECT_EQ(luma.pixelColor(1, 0).red(), (128 * 150) >> 8);  // on the premultiplied bytes
}

TEST(Compositing, OffscreenBitmapsAreCapped)
{
    EXPECT_TRUE(Compositing::fitsOffscreen(8000, 8000));
    // 64,000,000 pixels fit and 64,008,000 do not. The next size has only 400,000, so a long side
    // is refused on its own account.
    EXPECT_FALSE(Compositing::fitsOffscreen(8001, 8000));
    EXPECT_FALSE(Compositing::fitsOffscreen(40000, 10));
    EXPECT_FALSE(Compositing::fitsOffscreen(0, 10));
    EXPECT_TRUE(Compositing::offscreen(40000, 10).isNull());
}

}  // namespace
