/*
 * Blends one premultiplied RGBA image onto another, and makes and applies 8-bit masks, working on
 * the pixel buffers in place. For each pixel, blending undoes the premultiplication, runs the
 * mode's formula on plain 0–1 colours, and then weights the result by both alphas and packs it
 * back into bytes. The hue-like modes are built from luminosity and saturation helpers, the others
 * from a per-channel formula. Masking takes two steps: a rendered image is reduced to one byte per
 * pixel, which then either fades an image out or mixes it with an earlier copy. The pixel loops
 * share no mutable state between rows, so bands of rows can run on separate threads.
 */
#include "render/compositing.h"

#include "render/parallel_rows.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace quorl::Compositing {

namespace {

// Runs fn(firstRow, endRow) over the rows, split across threads for large images.
template <class Fn>
void forRows(int width, int height, Fn &&fn)
{
    parallelRows(height, std::size_t(std::max(width, 1)), fn);
}

// The painter keeps drawing into the image's own buffer: never detach it.
inline uchar *pixels(QImage &image, int y) { return const_cast<uchar *>(image.constScanLine(y)); }

// Colour without alpha premultiplied in. Channels may leave 0–1 between setLum's shift and
// clipColor.
struct RGB {
    float r, g, b;
};

// The weights add up to 1, so adding d to every channel raises the result by exactly d; setLum
// relies on this.
inline float lum(RGB c) { return 0.3f * c.r + 0.59f * c.g + 0.11f * c.b; }

// Pulls an out-of-range colour towards the grey of its own luminosity, which keeps that
// luminosity. Red (1, 0, 0) set to luminosity 0.5 arrives as (1.2, 0.2, 0.2); k = 0.5 / 0.7 turns
// it into about (1, 0.286, 0.286), still 0.5.
inline RGB clipColor(RGB c)
{
    const float l = lum(c);
    const float n = std::min({c.r, c.g, c.b});
    const float x = std::max({c.r, c.g, c.b});
    if (n < 0 && l - n > 0) {
        const float k = l / (l - n);
        c = {l + (c.r - l) * k, l + (c.g - l) * k, l + (c.b - l) * k};
    }
    if (x > 1 && x - l > 0) {
        const float k = (1 - l) / (x - l);
        c = {l + (c.r - l) * k, l + (c.g - l) * k, l + (c.b - l) * k};
    }
    return c;
}

inline RGB setLum(RGB c, float l)
{
    const float d = l - lum(c);
    return clipColor({c.r + d, c.g + d, c.b + d});
}

inline float sat(RGB c) { return std::max({c.r, c.g, c.b}) - std::min({c.r, c.g, c.b}); }

inline RGB setSat(RGB c, float s)
{
    // Sorting pointers ranks the channels while each value stays in its own channel.
    float *v[3] = {&c.r, &c.g, &c.b};
    std::sort(v, v + 3, [](const float *a, const float *b) { return *a < *b; });
    float &mn = *v[0], &mid = *v[1], &mx = *v[2];
    if (mx > mn) {
        // Must come before mx and mn are overwritten. With s = 0.8, (0.2, 0.6, 0.4) becomes (0,
        // 0.8, 0.4).
        mid = (mid - mn) * s / (mx - mn);
        mx = s;
    } else {
        // A grey has no hue to stretch, so it becomes black; setLum then lifts it to a grey.
        mid = mx = 0;
    }
    mn = 0;
    return c;
}

inline float separable(BlendMode mode, float cb, float cs)
{
    auto screen = [](float b, float s) { return b + s - b * s; };
    auto hardLight = [&](float b, float s) { return s <= 0.5f ? b * 2 * s : screen(b, 2 * s - 1); };
    switch (mode) {
    case BlendMode::normal: return cs;
    case BlendMode::multiply: return cb * cs;
    case BlendMode::screen: return screen(cb, cs);
    // Hard light with the arguments swapped: the backdrop picks the branch.
    case BlendMode::overlay: return hardLight(cs, cb);
    case BlendMode::darken: return std::min(cb, cs);
    case BlendMode::lighten: return std::max(cb, cs);
    case BlendMode::colorDodge:
        // Tested before the source, so a black backdrop stays black even under full white; the
        // next test keeps the divisor above zero.
        if (cb <= 0)
            return 0;
        if (cs >= 1)
            return 1;
        return std::min(1.f, cb / (1 - cs));
    case BlendMode::colorBurn:
        if (cb >= 1)
            return 1;
        if (cs <= 0)
            return 0;
        return 1 - std::min(1.f, (1 - cb) / cs);
    case BlendMode::hardLight: return hardLight(cb, cs);
    case BlendMode::softLight: {
        if (cs <= 0.5f)
            return cb - (1 - 2 * cs) * cb * (1 - cb);
        // The two curves meet at 0.25, where both give 0.5.
        const float d = cb <= 0.25f ? ((16 * cb - 12) * cb + 4) * cb : std::sqrt(cb);
        return cb + (2 * cs - 1) * (d - cb);
    }
    case BlendMode::difference: return std::fabs(cb - cs);
    case BlendMode::exclusion: return cb + cs - 2 * cb * cs;
    default: return cs;
    }
}

inline RGB blendColor(BlendMode mode, RGB cb, RGB cs)
{
    switch (mode) {
    // Saturation is set first because changing it shifts the luminosity, which setLum then fixes.
    case BlendMode::hue: return setLum(setSat(cs, sat(cb)), lum(cb));
    case BlendMode::saturation: return setLum(setSat(cb, sat(cs)), lum(cb));
    case BlendMode::color: return setLum(cs, lum(cb));
    case BlendMode::luminosity: return setLum(cb, lum(cs));
    default:
        return {separable(mode, cb.r, cs.r), separable(mode, cb.g, cs.g), separable(mode, cb.b, cs.b)};
    }
}

inline uchar toByte(float v) { return uchar(std::clamp(std::lround(v * 255.f), 0L, 255L)); }

}  // namespace

bool fitsOffscreen(qint64 width, qint64 height)
{
    // The side limits are tested first, so the product is at most 2^30 and cannot overflow.
    return width > 0 && height > 0 && width <= maxOffscreenSide && height <= maxOffscreenSide
        && width * height <= maxOffscreenPixels;
}

QImage offscreen(int width, int height)
{
    if (!fitsOffscreen(width, height))
        return {};
    QImage image(width, height, QImage::Format_RGBA8888_Premultiplied);
    // QImage leaves new pixels uninitialised.
    if (!image.isNull())
        image.fill(Qt::transparent);
    return image;
}

void blend(QImage &backdrop, const QImage &source, BlendMode mode, double alpha)
{
    // Written as a negation so that a NaN alpha is turned away too.
    if (backdrop.size() != source.size() || !(alpha > 0))
        return;
    const float k = float(std::min(alpha, 1.0)) / 255.f;
    const int w = backdrop.width();
    forRows(w, backdrop.height(), [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            uchar *d = pixels(backdrop, y);
            const uchar *s = source.constScanLine(y);
            for (int x = 0; x < w; ++x, d += 4, s += 4) {
                // Besides saving work, this keeps sa above zero for the divisions below.
                if (s[3] == 0)
                    continue;
                // Premultiplied source scaled by the layer alpha, as 0–1 values.
                const float sa = s[3] * k;
                const float sr = s[0] * k, sg = s[1] * k, sb = s[2] * k;
                const float da = d[3] / 255.f;
                const float dr = d[0] / 255.f, dg = d[1] / 255.f, db = d[2] / 255.f;
                // Over a fully transparent backdrop the source is kept as is, whatever the mode.
                float r = sr, g = sg, b = sb;
                if (da > 0) {
                    const RGB cs{sr / sa, sg / sa, sb / sa};
                    const RGB cb{dr / da, dg / da, db / da};
                    const RGB bl = blendColor(mode, cb, cs);
                    const float both = sa * da;
                    r = sr * (1 - da) + dr * (1 - sa) + both * bl.r;
                    g = sg * (1 - da) + dg * (1 - sa) + both * bl.g;
                    b = sb * (1 - da) + db * (1 - sa) + both * bl.b;
                }
                const float a = sa + da - sa * da;
                const uchar ab = toByte(a);
                // Rounding could leave a colour byte above its alpha, which premultiplied pixels
                // must not have.
                d[0] = std::min(toByte(r), ab);
                d[1] = std::min(toByte(g), ab);
                d[2] = std::min(toByte(b), ab);
                d[3] = ab;
            }
        }
    });
}

QImage maskFromImage(const QImage &rendered, MaskMode mode)
{
    QImage mask(rendered.size(), QImage::Format_Grayscale8);
    if (mask.isNull())
        return mask;
    const int w = rendered.width();
    forRows(w, rendered.height(), [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            const uchar *s = rendered.constScanLine(y);
            uchar *m = pixels(mask, y);
            if (mode == MaskMode::alpha) {
                for (int x = 0; x < w; ++x)
                    m[x] = s[4 * x + 3];
            } else {
                // The weights add up to 256, so opaque white gives exactly 255.
                for (int x = 0; x < w; ++x, s += 4)
                    m[x] = uchar((s[0] * 77 + s[1] * 150 + s[2] * 29) >> 8);
            }
        }
    });
    return mask;
}

void lerpByMask(QImage &image, const QImage &base, const QImage &mask)
{
    if (image.size() != base.size() || image.size() != mask.size())
        return;
    const int w = image.width();
    forRows(w, image.height(), [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            uchar *d = pixels(image, y);
            const uchar *b = base.constScanLine(y);
            const uchar *m = mask.constScanLine(y);
            for (int x = 0; x < w; ++x) {
                const int k = m[x];
                if (k == 255)
                    continue;
                for (int c = 0; c < 4; ++c) {
                    const int i = 4 * x + c;
                    // Integer division truncates towards zero, so the 127 takes the sign of the
                    // difference to round to nearest both ways. Base 10, image 0, mask 200: (-2000
                    // - 127) / 255 = -8, giving 2. Mask 0 gives the base exactly.
                    d[i] = uchar(b[i] + ((int(d[i]) - int(b[i])) * k + (d[i] >= b[i] ? 127 : -127)) / 255);
                }
            }
        }
    });
}

void multiplyByMask(QImage &image, const QImage &mask)
{
    if (image.size() != mask.size())
        return;
    const int w = image.width();
    forRows(w, image.height(), [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            uchar *d = pixels(image, y);
            const uchar *m = mask.constScanLine(y);
            for (int x = 0; x < w; ++x) {
                const int k = m[x];
                if (k == 255)
                    continue;
                // Colour and alpha are scaled with the same rounding, so no colour byte can
                // overtake its alpha.
                for (int c = 0; c < 4; ++c)
                    d[4 * x + c] = uchar((d[4 * x + c] * k + 127) / 255);
            }
        }
    });
}

}  // namespace quorl::Compositing
