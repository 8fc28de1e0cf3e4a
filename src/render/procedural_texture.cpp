#include "render/procedural_texture.h"

#include "render/parallel_rows.h"

#include <QMutex>
#include <QMutexLocker>

#include <algorithm>
#include <cmath>
#include <map>
#include <numbers>

namespace quorl {

SampleGrid SampleGrid::square(int side, double scale)
{
    const double step = 1.0 / scale;
    return SampleGrid{QPointF(0.5 * step, 0.5 * step), QPointF(step, 0), QPointF(0, step), side, side};
}

namespace {

// ---- the noise field ------------------------------------------------------------------------

// One fixed, endless field of uniform values, one per lattice point.
inline float latticeNoise(qint64 x, qint64 y)
{
    quint64 h = quint64(x) * 0x9E3779B97F4A7C15ull ^ (quint64(y) + 0x632BE59BD9B4E019ull) * 0xC2B2AE3D27D4EB4Full;
    h ^= h >> 31;
    h *= 0xBF58476D1CE4E5B9ull;
    h ^= h >> 27;
    h *= 0x94D049BB133111EBull;
    h ^= h >> 31;
    return float(h >> 40) * (1.0f / 16777216.0f);
}

// The seed shifts the field by (173.3, 97.1) × seed, rounded to whole lattice steps: a fractional
// shift would interpolate between lattice values and narrow the distribution, so seeds would not
// all be alike. Integer arithmetic keeps large seeds exact.
struct SeedShift {
    qint64 ix = 0, iy = 0;
};

SeedShift seedShift(qint64 seed)
{
    auto whole = [](__int128 tenths) {
        const __int128 halfUp = tenths + 5;
        __int128 q = halfUp / 10;
        if (halfUp % 10 < 0)
            --q;
        return qint64(q);  // wraps for absurd seeds, which stays deterministic
    };
    return {whole(__int128(seed) * 1733), whole(__int128(seed) * 971)};
}

// A grey field derived from the noise: the value at texture point p is the noise lattice, blurred
// by sigma (lattice units) and interpolated bilinearly, at q = M·p + c; lattice index i is hashed as
// i − shift. A lattice point's value sits at its centre (i + 0.5), as a pixel's does.
struct NoiseLayer {
    double m11 = 1, m12 = 0, m21 = 0, m22 = 1;
    double cx = 0, cy = 0;
    qint64 ox = 0, oy = 0;
    double sigmaX = 0, sigmaY = 0;
    float weight = 1;

    QPointF map(QPointF p) const { return {m11 * p.x() + m12 * p.y() + cx, m21 * p.x() + m22 * p.y() + cy}; }
    QPointF mapVector(QPointF v) const { return {m11 * v.x() + m12 * v.y(), m21 * v.x() + m22 * v.y()}; }
};

// gray(N) transformed by the linear map `toTexture` (lattice → texture), plus a translation
// (before the transform) and a blur given in texture units.
NoiseLayer noiseLayer(const SeedShift &seed, double sx, double sy, double rotation, double shiftX, double shiftY,
                      double blurSigma, float weight)
{
    // q = diag(1/sx, 1/sy) · R(−rotation) · p − shift − seed
    const double c = std::cos(rotation), s = std::sin(rotation);
    NoiseLayer l;
    l.m11 = c / sx;
    l.m12 = s / sx;
    l.m21 = -s / sy;
    l.m22 = c / sy;
    l.cx = -shiftX;
    l.cy = -shiftY;
    l.ox = seed.ix;
    l.oy = seed.iy;
    l.sigmaX = blurSigma / sx;
    l.sigmaY = blurSigma / sy;
    l.weight = weight;
    return l;
}

// Octave O(k, s): the noise shifted by (k, 0.7k), enlarged s times and blurred with sigma 0.6 s.
NoiseLayer octave(const SeedShift &seed, double k, double s, float weight)
{
    return noiseLayer(seed, s, s, 0, k, 0.7 * k, 0.6 * s, weight);
}

NoiseLayer gray(const SeedShift &seed, double blurSigma, float weight)
{
    return noiseLayer(seed, 1, 1, 0, 0, 0, blurSigma, weight);
}

std::vector<NoiseLayer> recipe(BuiltinTexture texture, qint64 seedValue)
{
    const SeedShift seed = seedShift(seedValue);
    switch (texture) {
    case BuiltinTexture::grain:
        return {gray(seed, 0.45, 1)};
    case BuiltinTexture::speckle:
        return {octave(seed, 0, 2.2, 0.8f), octave(seed, 9, 40, 0.2f)};
    case BuiltinTexture::grunge:
        return {octave(seed, 11, 80, 0.42f), octave(seed, 37, 16, 0.28f), octave(seed, 5, 3, 0.18f),
                gray(seed, 0, 0.12f)};
    case BuiltinTexture::halftone:
        return {octave(seed, 3, 70, 1)};
    case BuiltinTexture::paper:
        return {octave(seed, 23, 120, 0.55f), octave(seed, 7, 18, 0.2f),
                noiseLayer(seed, 1.2, 4, 0, 0, 0, 0.9, 0.15f),  // fibres
                gray(seed, 0.5, 0.1f)};
    case BuiltinTexture::scratches:
        return {noiseLayer(seed, 1.1, 300, 0.18, 0, 0, 0, 0.85f),  // streaks
                gray(seed, 0.6, 0.15f)};
    }
    return {};
}

// ---- blurred lattice blocks -----------------------------------------------------------------

std::vector<float> gaussianTaps(double sigma)
{
    if (!(sigma > 1e-3))
        return {1.0f};
    const int r = int(std::ceil(3 * sigma));
    std::vector<float> g(std::size_t(2 * r + 1));
    double sum = 0;
    for (int k = -r; k <= r; ++k) {
        const double v = std::exp(-double(k) * k / (2 * sigma * sigma));
        g[std::size_t(k + r)] = float(v);
        sum += v;
    }
    for (float &v : g)
        v = float(v / sum);
    return g;
}

// The lattice points a grid's bilinear samples touch, with the blur's margin.
struct Block {
    qint64 x0 = 0, y0 = 0;  // first lattice index of the block (without the blur margin)
    int w = 0, h = 0;
    int rx = 0, ry = 0;
    std::vector<float> values;  // w × h blurred values
};

// Lattice-space corners of the grid: q(i, j) = q0 + i·qu + j·qv.
struct LatticeGrid {
    QPointF q0, qu, qv;
};

// Plans the block a grid needs; false when it would be too large (strong minification) or the
// coordinates are not finite, in which case the caller samples point by point.
bool planBlock(const LatticeGrid &lg, const SampleGrid &g, int rx, int ry, Block &b)
{
    const double wi = g.width - 1, hj = g.height - 1;
    const QPointF corners[4] = {lg.q0, lg.q0 + wi * lg.qu, lg.q0 + hj * lg.qv, lg.q0 + wi * lg.qu + hj * lg.qv};
    double minX = corners[0].x(), maxX = minX, minY = corners[0].y(), maxY = minY;
    for (const QPointF &c : corners) {
        minX = std::min(minX, c.x());
        maxX = std::max(maxX, c.x());
        minY = std::min(minY, c.y());
        maxY = std::max(maxY, c.y());
    }
    if (!std::isfinite(minX) || !std::isfinite(maxX) || !std::isfinite(minY) || !std::isfinite(maxY))
        return false;
    if (std::abs(minX) > 1e15 || std::abs(maxX) > 1e15 || std::abs(minY) > 1e15 || std::abs(maxY) > 1e15)
        return false;
    const double spanX = std::floor(maxX - 0.5) - std::floor(minX - 0.5) + 2;
    const double spanY = std::floor(maxY - 0.5) - std::floor(minY - 0.5) + 2;
    const double cap = 4.0 * double(g.count()) + double(1 << 20);
    if ((spanX + 2 * rx) * (spanY + 2 * ry) > cap)
        return false;
    b.x0 = qint64(std::floor(minX - 0.5));
    b.y0 = qint64(std::floor(minY - 0.5));
    b.w = int(spanX);
    b.h = int(spanY);
    b.rx = rx;
    b.ry = ry;
    return true;
}

// Separable blur of raw values ((w + 2rx) × (h + 2ry)) into the block's w × h values.
void blurInto(const std::vector<float> &raw, const std::vector<float> &gx, const std::vector<float> &gy, Block &b)
{
    const int rawW = b.w + 2 * b.rx, rawH = b.h + 2 * b.ry;
    std::vector<float> across(std::size_t(b.w) * std::size_t(rawH));
    parallelRows(rawH, std::size_t(b.w) * gx.size(), [&](int from, int to) {
        for (int y = from; y < to; ++y) {
            const float *src = raw.data() + std::size_t(y) * rawW;
            float *dst = across.data() + std::size_t(y) * b.w;
            for (int x = 0; x < b.w; ++x) {
                float s = 0;
                for (std::size_t k = 0; k < gx.size(); ++k)
                    s += gx[k] * src[x + int(k)];
                dst[x] = s;
            }
        }
    });
    b.values.assign(std::size_t(b.w) * std::size_t(b.h), 0.0f);
    parallelRows(b.h, std::size_t(b.w) * gy.size(), [&](int from, int to) {
        for (int y = from; y < to; ++y) {
            float *dst = b.values.data() + std::size_t(y) * b.w;
            for (std::size_t k = 0; k < gy.size(); ++k) {
                const float wk = gy[k];
                const float *src = across.data() + std::size_t(y + int(k)) * b.w;
                for (int x = 0; x < b.w; ++x)
                    dst[x] += wk * src[x];
            }
        }
    });
}

// Adds weight × the block's bilinear value at each grid point to out.
void sampleBlock(const Block &b, const LatticeGrid &lg, const SampleGrid &g, float weight, float *out)
{
    parallelRows(g.height, std::size_t(g.width) * 4, [&](int from, int to) {
        for (int j = from; j < to; ++j) {
            float *row = out + std::size_t(j) * g.width;
            const QPointF start = lg.q0 + double(j) * lg.qv;
            for (int i = 0; i < g.width; ++i) {
                const double x = start.x() + i * lg.qu.x() - 0.5 - double(b.x0);
                const double y = start.y() + i * lg.qu.y() - 0.5 - double(b.y0);
                const int ix = std::clamp(int(std::floor(x)), 0, b.w - 2);
                const int iy = std::clamp(int(std::floor(y)), 0, b.h - 2);
                const float fx = float(std::clamp(x - ix, 0.0, 1.0)), fy = float(std::clamp(y - iy, 0.0, 1.0));
                const float *p = b.values.data() + std::size_t(iy) * b.w + ix;
                const float top = p[0] + fx * (p[1] - p[0]);
                const float bottom = p[b.w] + fx * (p[b.w + 1] - p[b.w]);
                row[i] += weight * (top + fy * (bottom - top));
            }
        }
    });
}

// Point-by-point evaluation for grids whose block would be too large: the blur and the bilinear
// interpolation folded into one set of weights per axis.
void sampleNoisePointwise(const NoiseLayer &l, const LatticeGrid &lg, const SampleGrid &g,
                          const std::vector<float> &gx, const std::vector<float> &gy, float *out)
{
    const int rx = int(gx.size() / 2), ry = int(gy.size() / 2);
    parallelRows(g.height, std::size_t(g.width) * gx.size() * gy.size() * 4, [&](int from, int to) {
        std::vector<float> wx(gx.size() + 1), wy(gy.size() + 1);
        for (int j = from; j < to; ++j) {
            for (int i = 0; i < g.width; ++i) {
                const QPointF q = lg.q0 + double(i) * lg.qu + double(j) * lg.qv;
                const double x = q.x() - 0.5, y = q.y() - 0.5;
                if (!std::isfinite(x) || !std::isfinite(y))
                    continue;
                const double fxd = std::floor(x), fyd = std::floor(y);
                const float fx = float(x - fxd), fy = float(y - fyd);
                for (std::size_t k = 0; k <= gx.size(); ++k)
                    wx[k] = (k < gx.size() ? (1 - fx) * gx[k] : 0.0f) + (k > 0 ? fx * gx[k - 1] : 0.0f);
                for (std::size_t k = 0; k <= gy.size(); ++k)
                    wy[k] = (k < gy.size() ? (1 - fy) * gy[k] : 0.0f) + (k > 0 ? fy * gy[k - 1] : 0.0f);
                const qint64 bx = qint64(fxd) - rx - l.ox, by = qint64(fyd) - ry - l.oy;
                float s = 0;
                for (std::size_t b = 0; b < wy.size(); ++b)
                    for (std::size_t a = 0; a < wx.size(); ++a)
                        s += wx[a] * wy[b] * latticeNoise(bx + qint64(a), by + qint64(b));
                out[std::size_t(j) * g.width + i] += l.weight * s;
            }
        }
    });
}

LatticeGrid latticeGrid(const NoiseLayer &l, const SampleGrid &g)
{
    return {l.map(g.origin), l.mapVector(g.du), l.mapVector(g.dv)};
}

void accumulate(const NoiseLayer &l, const SampleGrid &g, float *out)
{
    const std::vector<float> gx = gaussianTaps(l.sigmaX), gy = gaussianTaps(l.sigmaY);
    const LatticeGrid lg = latticeGrid(l, g);
    Block b;
    if (!planBlock(lg, g, int(gx.size() / 2), int(gy.size() / 2), b)) {
        sampleNoisePointwise(l, lg, g, gx, gy, out);
        return;
    }
    const int rawW = b.w + 2 * b.rx, rawH = b.h + 2 * b.ry;
    std::vector<float> raw(std::size_t(rawW) * std::size_t(rawH));
    parallelRows(rawH, std::size_t(rawW) * 8, [&](int from, int to) {
        for (int y = from; y < to; ++y) {
            const qint64 ly = b.y0 - b.ry + y - l.oy;
            float *dst = raw.data() + std::size_t(y) * rawW;
            for (int x = 0; x < rawW; ++x)
                dst[x] = latticeNoise(b.x0 - b.rx + x - l.ox, ly);
        }
    });
    blurInto(raw, gx, gy, b);
    sampleBlock(b, lg, g, l.weight, out);
}

// ---- halftone -------------------------------------------------------------------------------

// The dot screen: cells 10 texels wide at 45°, centred on the origin, a dot of ink per cell whose
// area follows the darkness of the level; sharpness 0.85 leaves a soft edge of 0.15.
inline float dotScreen(float level, double x, double y)
{
    constexpr double width = 10, edge = 1 - 0.85;
    constexpr double c = std::numbers::sqrt2 / 2;  // cos π/4 = sin π/4
    const double u = c * (x + y), v = c * (y - x);
    const double k = 2 * std::numbers::pi / width;
    const double screen = 0.5 - 0.25 * (std::cos(k * u) + std::cos(k * v));  // 0 at a dot's centre
    // Spread the cut over [−edge/2, 1 + edge/2] so white has no dot and black no gap.
    const double cut = (1 - double(level)) * (1 + edge) - edge / 2;
    return float(std::clamp(0.5 + (screen - cut) / edge, 0.0, 1.0));
}

void equalize(std::vector<float> &levels, const ProceduralTexture::Curve &q)
{
    parallelRows(int(levels.size() / 4096) + 1, 4096 * 2, [&](int from, int to) {
        const std::size_t end = std::min(levels.size(), std::size_t(to) * 4096);
        for (std::size_t k = std::size_t(from) * 4096; k < end; ++k)
            levels[k] = ProceduralTexture::remap(levels[k], q);
    });
}

std::vector<float> sampleHalftone(qint64 seed, const SampleGrid &g)
{
    const ProceduralTexture::Curve q = ProceduralTexture::curve(BuiltinTexture::halftone);
    std::vector<float> out(g.count(), 0.0f);
    const std::vector<float> taps = gaussianTaps(0.6);
    const int r = int(taps.size() / 2);
    // The dots live on the texel lattice, so they are screened per texel, blurred there and
    // then interpolated at the grid's points.
    const LatticeGrid lg{g.origin, g.du, g.dv};
    Block b;
    if (!planBlock(lg, g, r, r, b)) {
        // Strong minification: screen at the grid's points (the blur is below a sample's size).
        std::vector<float> levels = ProceduralTexture::sampleUnequalized(BuiltinTexture::halftone, seed, g);
        equalize(levels, q);
        for (int j = 0; j < g.height; ++j)
            for (int i = 0; i < g.width; ++i) {
                const QPointF p = g.at(i, j);
                const std::size_t k = std::size_t(j) * g.width + i;
                out[k] = dotScreen(levels[k], p.x(), p.y());
            }
        return out;
    }
    const int rawW = b.w + 2 * r, rawH = b.h + 2 * r;
    const SampleGrid texels{QPointF(double(b.x0 - r) + 0.5, double(b.y0 - r) + 0.5), {1, 0}, {0, 1}, rawW, rawH};
    std::vector<float> raw = ProceduralTexture::sampleUnequalized(BuiltinTexture::halftone, seed, texels);
    parallelRows(rawH, std::size_t(rawW) * 16, [&](int from, int to) {
        for (int y = from; y < to; ++y)
            for (int x = 0; x < rawW; ++x) {
                float &v = raw[std::size_t(y) * rawW + x];
                v = dotScreen(ProceduralTexture::remap(v, q), texels.origin.x() + x, texels.origin.y() + y);
            }
    });
    blurInto(raw, taps, taps, b);
    sampleBlock(b, lg, g, 1, out.data());
    return out;
}

}  // namespace

// ---- public operations ------------------------------------------------------------------------

namespace ProceduralTexture {

float remap(float x, const Curve &q)
{
    auto c = [x](double lo, double hi) { return std::clamp((double(x) - lo) / std::max(hi - lo, 0.00001), 0.0, 1.0); };
    return float(0.25 * (c(q[0], q[1]) + c(q[1], q[2]) + c(q[2], q[3]) + c(q[3], q[4])));
}

std::vector<float> sampleUnequalized(BuiltinTexture texture, qint64 seed, const SampleGrid &grid)
{
    std::vector<float> out(grid.count(), 0.0f);
    for (const NoiseLayer &l : recipe(texture, seed))
        accumulate(l, grid, out.data());
    return out;
}

std::vector<float> sample(BuiltinTexture texture, qint64 seed, const SampleGrid &grid)
{
    if (texture == BuiltinTexture::halftone)
        return sampleHalftone(seed, grid);
    std::vector<float> levels = sampleUnequalized(texture, seed, grid);
    equalize(levels, curve(texture));
    return levels;
}

Curve measureQuantiles(const std::vector<float> &levels)
{
    Curve q{0, 0.25, 0.5, 0.75, 1};
    if (levels.empty())
        return q;
    // Levels are measured as 8-bit values, so a histogram sorts them exactly.
    std::array<std::size_t, 256> histogram{};
    for (float v : levels)
        ++histogram[std::size_t(std::lround(std::clamp(double(v), 0.0, 1.0) * 255))];
    const std::size_t n = levels.size();
    const double fractions[5] = {0.005, 0.25, 0.5, 0.75, 0.995};
    for (int f = 0; f < 5; ++f) {
        const std::size_t index = std::min(std::size_t(fractions[f] * double(n)), n - 1);
        std::size_t seen = 0;
        int value = 255;
        for (int v = 0; v < 256; ++v) {
            seen += histogram[std::size_t(v)];
            if (seen > index) {
                value = v;
                break;
            }
        }
        q[std::size_t(f)] = value / 255.0;
    }
    for (std::size_t j = 0; j < 4; ++j)
        if (q[j] >= q[j + 1])
            q[j + 1] = std::min(q[j] + 0.002, 1.0);
    return q;
}

SampleGrid curveSampleGrid()
{
    // 768 × 768 texel centres 13 texels apart: a window of 768 texels holds only a few dozen
    // values of the coarsest octaves, so its levels stray from the field's own distribution;
    // the wider sample gives a curve that fits every seed and every place alike.
    constexpr double step = 13;
    return SampleGrid{QPointF(0.5, 0.5), QPointF(step, 0), QPointF(0, step), measureSide, measureSide};
}

Curve curve(BuiltinTexture texture)
{
    static QMutex lock;
    static std::map<BuiltinTexture, Curve> curves;
    {
        QMutexLocker locker(&lock);
        if (auto it = curves.find(texture); it != curves.end())
            return it->second;
    }
    // Measured outside the lock: two first users may both measure, and both get the same curve.
    // Always on seed 0, so a seed's pixels never depend on which seed came first.
    const Curve measured = measureQuantiles(sampleUnequalized(texture, 0, curveSampleGrid()));
    QMutexLocker locker(&lock);
    curves[texture] = measured;
    return measured;
}

}  // namespace ProceduralTexture

// ---- texture sources --------------------------------------------------------------------------

TextureSource TextureSource::builtin(BuiltinTexture texture, qint64 seed)
{
    TextureSource s;
    s.builtin_ = texture;
    s.seed_ = seed;
    return s;
}

TextureSource TextureSource::tiled(QImage image)
{
    TextureSource s;
    s.image_ = std::move(image);
    return s;
}

std::vector<float> TextureSource::sampleRgba(const SampleGrid &grid) const
{
    std::vector<float> rgba;
    try {
        rgba.resize(grid.count() * 4);
        if (builtin_) {
            const std::vector<float> grey = ProceduralTexture::sample(*builtin_, seed_, grid);
            for (std::size_t k = 0; k < grey.size(); ++k) {
                const float v = std::clamp(grey[k], 0.0f, 1.0f);
                rgba[4 * k] = rgba[4 * k + 1] = rgba[4 * k + 2] = v;
                rgba[4 * k + 3] = 1;
            }
            return rgba;
        }
    } catch (const std::bad_alloc &) {
        return {};
    }
    const int w = image_.width(), h = image_.height();
    if (w < 1 || h < 1)
        return {};
    const uchar *bits = image_.constBits();
    const qsizetype stride = image_.bytesPerLine();
    auto wrap = [](double v, int n) { return int(v - double(n) * std::floor(v / n)) % n; };
    parallelRows(grid.height, std::size_t(grid.width) * 16, [&](int from, int to) {
        for (int j = from; j < to; ++j)
            for (int i = 0; i < grid.width; ++i) {
                const QPointF p = grid.at(i, j);
                const double x = p.x() - 0.5, y = p.y() - 0.5;
                float *dst = rgba.data() + 4 * (std::size_t(j) * grid.width + i);
                if (!std::isfinite(x) || !std::isfinite(y)) {
                    std::fill(dst, dst + 4, 0.0f);
                    continue;
                }
                const double fxd = std::floor(x), fyd = std::floor(y);
                const float fx = float(x - fxd), fy = float(y - fyd);
                const int x0 = wrap(fxd, w), x1 = (x0 + 1) % w, y0 = wrap(fyd, h), y1 = (y0 + 1) % h;
                const uchar *r0 = bits + y0 * stride, *r1 = bits + y1 * stride;
                for (int c = 0; c < 4; ++c) {
                    const float top = r0[4 * x0 + c] + fx * (r0[4 * x1 + c] - r0[4 * x0 + c]);
                    const float bottom = r1[4 * x0 + c] + fx * (r1[4 * x1 + c] - r1[4 * x0 + c]);
                    dst[c] = (top + fy * (bottom - top)) * (1.0f / 255.0f);
                }
            }
    });
    return rgba;
}

}  // namespace quorl
