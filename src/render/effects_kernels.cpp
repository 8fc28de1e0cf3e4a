#include "effects_kernels.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace quorl::effects {

namespace {

// ---- one-dimensional blurs --------------------------------------------------------------

// A line kernel: sampled Gaussian taps for small sigmas (where box approximations are coarse),
// otherwise `passes` equal extended boxes: an integer core of radius r plus the two next samples
// at weight `edge` < 1. Extended boxes hit any variance exactly at a cost independent of the
// radius, so sigma 100 costs what sigma 4 does.
struct LineKernel {
    std::vector<float> taps;  // weight at distance k; empty for boxes
    int radius = 0;
    double edge = 0;
    int passes = 0;
    int reach = 0;  // how far one output reads on each side

    static LineKernel gaussian(double sigma)
    {
        LineKernel k;
        if (sigma <= 3.0) {
            const int r = std::max(1, int(std::ceil(3.0 * sigma)));
            k.taps.resize(std::size_t(r) + 1);
            double total = 0;
            for (int i = 0; i <= r; ++i) {
                k.taps[i] = float(std::exp(-double(i) * i / (2.0 * sigma * sigma)));
                total += i == 0 ? k.taps[i] : 2.0 * k.taps[i];
            }
            for (float &t : k.taps)
                t = float(t / total);
            k.reach = r;
            return k;
        }
        // Three boxes of variance sigma²/3 each. An extended box of core r and edge weight e has
        // variance (r(r+1)(2r+1)/3 + 2e(r+1)²) / (2r+1+2e); solve it for e.
        const double v = sigma * sigma / 3.0;
        int r = int(std::floor((std::sqrt(1.0 + 12.0 * v) - 1.0) / 2.0));
        while (double(r + 1) * (r + 2) / 3.0 <= v)
            ++r;
        while (r > 0 && double(r) * (r + 1) / 3.0 > v)
            --r;
        const double core = double(r) * (r + 1) * (2.0 * r + 1) / 3.0;
        k.radius = r;
        k.edge = std::clamp((v * (2.0 * r + 1) - core) / (2.0 * ((r + 1.0) * (r + 1.0) - v)), 0.0, 1.0);
        k.passes = 3;
        k.reach = 3 * (r + 1);
        return k;
    }

    static LineKernel box(double radius)
    {
        LineKernel k;
        k.radius = int(std::floor(radius));
        k.edge = radius - k.radius;
        k.passes = 1;
        k.reach = k.radius + 1;
        return k;
    }
};

template <int C>
void boxPass(const float *a, float *b, int length, int r, double edge)
{
    const double norm = 1.0 / (2.0 * r + 1.0 + 2.0 * edge);
    double sum[C] = {};
    for (int k = 0; k <= std::min(r, length - 1); ++k)
        for (int c = 0; c < C; ++c)
            sum[c] += a[k * C + c];
    for (int j = 0; j < length; ++j) {
        const int lo = j - r - 1;
        const int hi = j + r + 1;
        for (int c = 0; c < C; ++c) {
            double e = 0;
            if (lo >= 0)
                e += a[lo * C + c];
            if (hi < length)
                e += a[hi * C + c];
            b[j * C + c] = float((sum[c] + edge * e) * norm);
        }
        // Running sums in double: a long line would otherwise drift visibly in the darks.
        if (hi < length)
            for (int c = 0; c < C; ++c)
                sum[c] += a[hi * C + c];
        if (j - r >= 0)
            for (int c = 0; c < C; ++c)
                sum[c] -= a[(j - r) * C + c];
    }
}

// Blurs a line padded with `reach` zeros on both sides (length = n + 2·reach samples); returns
// whichever of the two buffers holds the result.
template <int C>
float *blurLine(const LineKernel &k, float *a, float *b, int n)
{
    const int length = n + 2 * k.reach;
    if (!k.taps.empty()) {
        const int r = int(k.taps.size()) - 1;
        for (int j = k.reach; j < k.reach + n; ++j)
            for (int c = 0; c < C; ++c) {
                float acc = k.taps[0] * a[j * C + c];
                for (int i = 1; i <= r; ++i)
                    acc += k.taps[i] * (a[(j - i) * C + c] + a[(j + i) * C + c]);
                b[j * C + c] = acc;
            }
        return b;
    }
    for (int p = 0; p < k.passes; ++p) {
        boxPass<C>(a, b, length, k.radius, k.edge);
        std::swap(a, b);
    }
    return a;
}

// What a blur reads beyond the image: nothing (transparent), or the nearest edge sample.
enum class Edges { transparent, clamp };

// Fills the `pad` samples on each side of a line of n samples starting at `line`.
template <int C>
void padLine(float *line, int n, int pad, Edges edges)
{
    for (int i = 1; i <= pad; ++i)
        for (int c = 0; c < C; ++c) {
            const bool clamp = edges == Edges::clamp;
            line[-i * C + c] = clamp ? line[c] : 0.0f;
            line[(n - 1 + i) * C + c] = clamp ? line[(n - 1) * C + c] : 0.0f;
        }
}

// Blurs rows with kx and then columns with ky (either may be null).
template <int C>
void blurPlane(float *data, int w, int h, const LineKernel *kx, const LineKernel *ky, Edges edges)
{
    if (kx) {
        const int pad = kx->reach;
        const std::size_t length = std::size_t(w + 2 * pad) * C;
        parallelFor(h, double(w) * C * 6, [&](int y0, int y1) {
            std::vector<float> a(length, 0.0f), b(length, 0.0f);
            for (int y = y0; y < y1; ++y) {
                float *row = data + std::size_t(y) * w * C;
                std::copy(row, row + std::size_t(w) * C, a.begin() + std::ptrdiff_t(pad) * C);
                padLine<C>(a.data() + std::size_t(pad) * C, w, pad, edges);
                const float *out = blurLine<C>(*kx, a.data(), b.data(), w);
                std::copy(out + std::size_t(pad) * C, out + std::size_t(pad + w) * C, row);
            }
        });
    }
    if (ky) {
        // Columns in strips, gathered a row at a time, so each cache line read serves the strip.
        constexpr int strip = 64 / C;
        const int pad = ky->reach;
        const std::size_t length = std::size_t(h + 2 * pad) * C;
        const int strips = (w + strip - 1) / strip;
        parallelFor(strips, double(h) * strip * C * 6, [&](int s0, int s1) {
            std::vector<float> a(length * strip), b(length * strip);
            const float *result[strip];
            for (int s = s0; s < s1; ++s) {
                const int x0 = s * strip;
                const int cols = std::min(strip, w - x0);
                for (int y = 0; y < h; ++y) {
                    const float *src = data + (std::size_t(y) * w + x0) * C;
                    for (int j = 0; j < cols; ++j)
                        for (int c = 0; c < C; ++c)
                            a[length * j + std::size_t(pad + y) * C + c] = src[j * C + c];
                }
                for (int j = 0; j < cols; ++j)
                    padLine<C>(a.data() + length * j + std::size_t(pad) * C, h, pad, edges);
                for (int j = 0; j < cols; ++j)
                    result[j] = blurLine<C>(*ky, a.data() + length * j, b.data() + length * j, h);
                for (int y = 0; y < h; ++y) {
                    float *dst = data + (std::size_t(y) * w + x0) * C;
                    for (int j = 0; j < cols; ++j)
                        for (int c = 0; c < C; ++c)
                            dst[j * C + c] = result[j][std::size_t(pad + y) * C + c];
                }
            }
        });
    }
}

// Above this a blur is as flat as it will get on any image we draw; the cap bounds the padding.
constexpr double maxBlur = 2000.0;

template <int C>
void gaussianPlane(float *data, int w, int h, double sigma, Edges edges = Edges::transparent)
{
    if (!(sigma > 0.0) || w <= 0 || h <= 0)
        return;
    const LineKernel k = LineKernel::gaussian(std::min(sigma, maxBlur));
    blurPlane<C>(data, w, h, &k, &k, edges);
}

// ---- per-pixel helpers ------------------------------------------------------------------

template <class F>
void forEachPixel(LinearImage &image, double cost, F f)
{
    parallelFor(image.height, double(image.width) * cost, [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            float *p = image.row(y);
            for (int x = 0; x < image.width; ++x, p += 4)
                f(p, x, y);
        }
    });
}

// Runs f on the unpremultiplied, sRGB-encoded colour of every visible pixel.
template <class F>
void onEncodedColour(LinearImage &image, F f)
{
    forEachPixel(image, 12, [&](float *p, int, int) {
        const float a = p[3];
        if (!(a > 0.0f))
            return;
        float e[3];
        for (int c = 0; c < 3; ++c)
            e[c] = srgbEncode(p[c] / a);
        f(e);
        for (int c = 0; c < 3; ++c)
            p[c] = bounded(srgbDecode(e[c]) * a);
    });
}

// An amount as a float that stays finite, so products with 0 stay 0 rather than not a number.
float finiteFloat(double v) { return float(std::clamp(v, -1.0e6, 1.0e6)); }

constexpr float lumaR = 0.2126f, lumaG = 0.7152f, lumaB = 0.0722f;  // Rec. 709

// ---- pixellate --------------------------------------------------------------------------

// One line of n samples lying at `offset` in a line of `full` samples, cells of size s anchored at
// sample 0 of the full line, each sample taking its cell's mean. Samples outside the n count as
// transparent; cells are cut at the full line's ends.
void pixellateLine(const float *line, float *out, int n, double s, std::vector<double> &prefix, int offset, int full)
{
    prefix.assign(std::size_t(n + 1) * 4, 0.0);
    for (int i = 0; i < n; ++i)
        for (int c = 0; c < 4; ++c)
            prefix[std::size_t(i + 1) * 4 + c] = prefix[std::size_t(i) * 4 + c] + line[i * 4 + c];
    // Integral of the step function from 0 to x (local coordinates), nothing outside the samples.
    auto integral = [&](double x, int c) {
        x = std::clamp(x, 0.0, double(n));
        const int i = std::min(int(x), n - 1);
        return prefix[std::size_t(i) * 4 + c] + (x - i) * line[i * 4 + c];
    };
    long long cell = -1;
    float mean[4] = {};
    for (int i = 0; i < n; ++i) {
        const long long k = (long long)std::floor((double(i) + offset + 0.5) / s);
        if (k != cell) {
            cell = k;
            // Bounds in the full line first, so that the span is the same whatever part is drawn.
            const double lo = std::min(double(k) * s, double(full));
            const double hi = std::min(double(k + 1) * s, double(full));
            const double span = hi - lo;
            for (int c = 0; c < 4; ++c)
                mean[c] = span > 0 ? float((integral(hi - offset, c) - integral(lo - offset, c)) / span)
                                   : line[i * 4 + c];
        }
        for (int c = 0; c < 4; ++c)
            out[i * 4 + c] = mean[c];
    }
}

}  // namespace

// ---- reach ------------------------------------------------------------------------------

// The sharpen's detail scale: fine texture and edges, not broad shapes.
constexpr double sharpenSigma = 1.69;

int gaussianReach(double sigma)
{
    return sigma > 0.0 ? LineKernel::gaussian(std::min(sigma, maxBlur)).reach : 0;
}

int motionBlurReach(double radius)
{
    return radius > 0.0 ? LineKernel::box(std::min(radius, maxBlur)).reach : 0;
}

int sharpenReach() { return gaussianReach(sharpenSigma); }

// ---- blurs ------------------------------------------------------------------------------

void gaussianBlur(LinearImage &image, double sigma)
{
    gaussianPlane<4>(image.px.data(), image.width, image.height, sigma);
}

void motionBlur(LinearImage &image, double radius)
{
    if (!(radius > 0.0) || image.isEmpty())
        return;
    const LineKernel k = LineKernel::box(std::min(radius, maxBlur));
    blurPlane<4>(image.px.data(), image.width, image.height, &k, nullptr, Edges::transparent);
}

// ---- colour -----------------------------------------------------------------------------

void colorControls(LinearImage &image, double brightness, double contrast, double saturation)
{
    const float b = finiteFloat(brightness), k = finiteFloat(contrast), s = finiteFloat(saturation);
    onEncodedColour(image, [&](float *e) {
        const float luma = lumaR * e[0] + lumaG * e[1] + lumaB * e[2];
        for (int c = 0; c < 3; ++c)
            e[c] = ((luma + (e[c] - luma) * s) + b - 0.5f) * k + 0.5f;
    });
}

void hueRotate(LinearImage &image, double radians)
{
    // cos·I + (1 − cos)/3·J + sin/√3·[(1,1,1)×]: a rotation about grey, so greys stay and the
    // chroma of every colour turns by exactly the angle. Linear without offset, so it applies to
    // premultiplied values as they are.
    const double co = std::cos(radians), si = std::sin(radians) / std::numbers::sqrt3;
    const double d = co + (1.0 - co) / 3.0, o = (1.0 - co) / 3.0;
    const float m[3][3] = {{float(d), float(o - si), float(o + si)},
                           {float(o + si), float(d), float(o - si)},
                           {float(o - si), float(o + si), float(d)}};
    forEachPixel(image, 6, [&](float *p, int, int) {
        const float r = p[0], g = p[1], b = p[2];
        for (int c = 0; c < 3; ++c)
            p[c] = bounded(m[c][0] * r + m[c][1] * g + m[c][2] * b);
    });
}

void exposure(LinearImage &image, double ev)
{
    const float gain = float(std::exp2(std::clamp(ev, -64.0, 64.0)));
    forEachPixel(image, 2, [&](float *p, int, int) {
        for (int c = 0; c < 3; ++c)
            p[c] = bounded(p[c] * gain);
    });
}

void sepia(LinearImage &image, double intensity)
{
    static constexpr float tone[3][3] = {
        {0.393f, 0.769f, 0.189f}, {0.349f, 0.686f, 0.168f}, {0.272f, 0.534f, 0.131f}};
    const float t = finiteFloat(intensity);
    onEncodedColour(image, [&](float *e) {
        const float r = e[0], g = e[1], b = e[2];
        for (int c = 0; c < 3; ++c) {
            const float toned = tone[c][0] * r + tone[c][1] * g + tone[c][2] * b;
            e[c] = e[c] + (toned - e[c]) * t;
        }
    });
}

void invert(LinearImage &image, double t)
{
    const float f = t > 0.0 ? float(std::min(t, 1.0)) : 0.0f;
    if (f == 0.0f)
        return;
    forEachPixel(image, 12, [&](float *p, int, int) {
        const float a = p[3];
        if (!(a > 0.0f))
            return;
        for (int c = 0; c < 3; ++c) {
            const float inverse = srgbDecode(1.0f - srgbEncode(p[c] / a)) * a;
            p[c] = bounded(p[c] + (inverse - p[c]) * f);
        }
    });
}

LinearImage dissolve(const LinearImage &source, const LinearImage &target, double t)
{
    const float f = t > 0.0 ? float(std::min(t, 1.0)) : 0.0f;
    LinearImage out(std::max(source.width, target.width), std::max(source.height, target.height));
    parallelFor(out.height, double(out.width) * 8, [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            float *d = out.row(y);
            for (int x = 0; x < out.width; ++x, d += 4) {
                const bool inS = x < source.width && y < source.height;
                const bool inT = x < target.width && y < target.height;
                const float *s = inS ? source.row(y) + std::size_t(x) * 4 : nullptr;
                const float *g = inT ? target.row(y) + std::size_t(x) * 4 : nullptr;
                for (int c = 0; c < 4; ++c)
                    d[c] = (s ? s[c] * (1.0f - f) : 0.0f) + (g ? g[c] * f : 0.0f);
            }
        }
    });
    return out;
}

void posterize(LinearImage &image, double levels)
{
    const float steps = float(std::max(2.0, std::round(std::min(levels, 1.0e6))) - 1.0);
    onEncodedColour(image, [&](float *e) {
        for (int c = 0; c < 3; ++c) {
            const float v = e[c] > 0.0f ? std::min(e[c], 1.0f) : 0.0f;
            e[c] = std::round(v * steps) / steps;
        }
    });
}

// ---- geometry ---------------------------------------------------------------------------

void pixellate(LinearImage &image, double scale, const Placement &at)
{
    if (!(scale > 0.0) || image.isEmpty())
        return;
    const int w = image.width, h = image.height;
    parallelFor(h, double(w) * 12, [&](int y0, int y1) {
        std::vector<double> prefix;
        std::vector<float> line(std::size_t(w) * 4);
        for (int y = y0; y < y1; ++y) {
            std::copy_n(image.row(y), line.size(), line.data());
            pixellateLine(line.data(), image.row(y), w, scale, prefix, at.x, at.width);
        }
    });
    // The cell grid is anchored at the picture's bottom-left corner (origin of a y-up picture),
    // so the columns are walked bottom first.
    const int fromBottom = at.height - at.y - h;
    parallelFor(w, double(h) * 16, [&](int x0, int x1) {
        std::vector<double> prefix;
        std::vector<float> line(std::size_t(h) * 4), out(std::size_t(h) * 4);
        for (int x = x0; x < x1; ++x) {
            for (int i = 0; i < h; ++i)
                std::copy_n(image.row(h - 1 - i) + std::size_t(x) * 4, 4, line.data() + std::size_t(i) * 4);
            pixellateLine(line.data(), out.data(), h, scale, prefix, fromBottom, at.height);
            for (int i = 0; i < h; ++i)
                std::copy_n(out.data() + std::size_t(i) * 4, 4, image.row(h - 1 - i) + std::size_t(x) * 4);
        }
    });
}

void sharpenLuminance(LinearImage &image, double sharpness)
{
    if (image.isEmpty() || sharpness == 0.0)
        return;
    const int w = image.width, h = image.height;
    std::vector<float> luma(std::size_t(w) * h);
    parallelFor(h, w, [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            const float *p = image.row(y);
            float *l = luma.data() + std::size_t(y) * w;
            for (int x = 0; x < w; ++x, p += 4)
                l[x] = lumaR * p[0] + lumaG * p[1] + lumaB * p[2];
        }
    });
    std::vector<float> blurred = luma;
    // Edges clamp: with nothing beyond the image every border would read as an edge and gain a
    // bright frame.
    gaussianPlane<1>(blurred.data(), w, h, sharpenSigma, Edges::clamp);
    const float gain = finiteFloat(sharpness);
    forEachPixel(image, 4, [&](float *p, int x, int y) {
        const std::size_t i = std::size_t(y) * w + x;
        const float delta = gain * (luma[i] - blurred[i]);
        for (int c = 0; c < 3; ++c)
            p[c] = bounded(p[c] + delta);
    });
}

void vignette(LinearImage &image, double centreX, double centreY, double radius, double intensity,
              double falloff)
{
    const double inner = radius;
    const double outer = radius * (1.0 + std::max(0.0, falloff));
    forEachPixel(image, 8, [&](float *p, int x, int y) {
        const double d = std::hypot(x + 0.5 - centreX, y + 0.5 - centreY);
        double s;
        if (outer > inner) {
            const double t = std::clamp((d - inner) / (outer - inner), 0.0, 1.0);
            s = t * t * (3.0 - 2.0 * t);
        } else {
            s = d >= inner ? 1.0 : 0.0;
        }
        const float gain = float(std::clamp(1.0 - intensity * s, 0.0, 1.0e6));
        for (int c = 0; c < 3; ++c)
            p[c] = bounded(p[c] * gain);
    });
}

// ---- glows and shadows ------------------------------------------------------------------

void bloom(LinearImage &image, double intensity, double radius)
{
    if (image.isEmpty() || !(intensity > 0.0))
        return;
    LinearImage glow = image;
    gaussianBlur(glow, radius);
    const float k = float(std::min(intensity, 1.0e6));
    parallelFor(image.height, double(image.width) * 8, [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            float *p = image.row(y);
            const float *g = glow.row(y);
            for (int i = 0; i < image.width * 4; ++i) {
                const float v = std::clamp(g[i] * k, 0.0f, 1.0f);
                p[i] = bounded(p[i] + v - p[i] * v);
            }
        }
    });
}

void dropShadow(LinearImage &image, double opacity, double sigma, double dx, double dy, const Placement &at)
{
    if (image.isEmpty())
        return;
    const int w = image.width, h = image.height;
    // The shadow is black, so alpha is all it has.
    std::vector<float> shadow(std::size_t(w) * h);
    for (std::size_t i = 0; i < shadow.size(); ++i)
        shadow[i] = float(opacity) * std::clamp(image.px[i * 4 + 3], 0.0f, 1.0f);
    gaussianPlane<1>(shadow.data(), w, h, sigma);

    // Moved by bilinear resampling, separably; what moves in from outside is transparent.
    auto shift = [](const float *src, float *dst, int n, std::ptrdiff_t stride, double by) {
        const double from = -by;
        const double whole = std::floor(from);
        const float f = float(from - whole);
        const long long base = (long long)whole;
        for (int i = 0; i < n; ++i) {
            const long long j = i + base;
            const float a = j >= 0 && j < n ? src[j * stride] : 0.0f;
            const float b = j + 1 >= 0 && j + 1 < n ? src[(j + 1) * stride] : 0.0f;
            dst[i * stride] = a + (b - a) * f;
        }
    };
    const double maxShift = double(std::max({w, h, at.width, at.height})) + 2.0;
    dx = std::clamp(dx, -maxShift, maxShift);
    dy = std::clamp(dy, -maxShift, maxShift);
    std::vector<float> moved(shadow.size());
    parallelFor(h, w * 2.0, [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y)
            shift(shadow.data() + std::size_t(y) * w, moved.data() + std::size_t(y) * w, w, 1, dx);
    });
    parallelFor(w, h * 2.0, [&](int x0, int x1) {
        for (int x = x0; x < x1; ++x)
            shift(moved.data() + x, shadow.data() + x, h, w, dy);
    });

    // Source over: the content over its shadow.
    forEachPixel(image, 2, [&](float *p, int x, int y) {
        const float s = shadow[std::size_t(y) * w + x];
        p[3] = p[3] + s * (1.0f - std::clamp(p[3], 0.0f, 1.0f));
    });
}

}  // namespace quorl::effects
