#include "render/material_processor.h"

#include "model/json_io.h"
#include "model/pixel_image.h"
#include "render/parallel_rows.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace quorl::MaterialProcessor {

namespace {

// A zero or vanishing scale would collapse the texture to one texel; non-finite values never
// reach a document, but a texture must not take the renderer down with it.
double usableScale(double scale)
{
    if (!std::isfinite(scale))
        return 1;
    if (std::abs(scale) < 0.01)
        return scale < 0 ? -0.01 : 0.01;
    return scale;
}

// Premultiplied RGBA texels of a source at a grid, whatever the kind of source.
struct Texels {
    std::vector<float> grey;  // built-in textures: opaque grey, one float per point
    std::vector<float> rgba;  // assets: four floats per point

    bool empty() const { return grey.empty() && rgba.empty(); }
    std::array<float, 4> at(std::size_t k) const
    {
        if (!grey.empty()) {
            const float v = std::clamp(grey[k], 0.0f, 1.0f);
            return {v, v, v, 1};
        }
        return {rgba[4 * k], rgba[4 * k + 1], rgba[4 * k + 2], rgba[4 * k + 3]};
    }
};

Texels sampleTexels(const TextureSource &source, const SampleGrid &grid, qint64 seed)
{
    Texels t;
    try {
        if (auto builtin = source.builtinTexture())
            t.grey = ProceduralTexture::sample(*builtin, seed, grid);
        else
            t.rgba = source.sampleRgba(grid);
    } catch (const std::bad_alloc &) {
        return {};
    }
    return t;
}

inline std::array<float, 4> inverted(const std::array<float, 4> &t)
{
    // Colour inversion of unpremultiplied colour, written on premultiplied values.
    return {t[3] - t[0], t[3] - t[1], t[3] - t[2], t[3]};
}

inline float overlay(float backdrop, float source)
{
    return backdrop <= 0.5f ? 2 * source * backdrop : 1 - 2 * (1 - source) * (1 - backdrop);
}

inline uchar toByte(float v)
{
    return uchar(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f));
}

// The layer pixel (premultiplied, 0–1) with the texel printed by the mode, before the dissolve.
inline std::array<float, 4> printed(const Material &m, float a, std::array<float, 4> layer, std::array<float, 4> t)
{
    const float la = layer[3];
    switch (m.mode) {
    case MaterialMode::distress: {
        const float s = float(std::max(m.softness, 0.01));
        const float inv = t[3] > 0 ? 1 / t[3] : 0;
        const float y = (0.2126f * t[0] + 0.7152f * t[1] + 0.0722f * t[2]) * inv;
        const float mask = std::clamp((1 - a) + a * (0.5f + (y - float(m.threshold)) / s), 0.0f, 1.0f);
        return {layer[0] * mask, layer[1] * mask, layer[2] * mask, la * mask};
    }
    case MaterialMode::pattern:
        return {t[0] * la, t[1] * la, t[2] * la, t[3] * la};
    case MaterialMode::multiply:
    case MaterialMode::screen:
    case MaterialMode::overlay:
        break;
    }
    if (la <= 0)
        return {0, 0, 0, 0};
    // Blend the texture onto the layer's own colour and keep the layer's alpha, so that
    // anti-aliased edges keep their colour (a neutral texture leaves the layer as it was).
    const float sa = t[3], sInv = sa > 0 ? 1 / sa : 0, lInv = 1 / la;
    std::array<float, 4> out{0, 0, 0, la};
    for (int c = 0; c < 3; ++c) {
        const float cb = std::clamp(layer[std::size_t(c)] * lInv, 0.0f, 1.0f);
        const float cs = std::clamp(t[std::size_t(c)] * sInv, 0.0f, 1.0f);
        float blended = cb;
        switch (m.mode) {
        case MaterialMode::multiply:
            // Gamma on the inverted texture keeps most of it near white: only its darkest parts darken.
            blended = cb * (1 - std::pow(1 - cs, 3.2f));
            break;
        case MaterialMode::screen: {
            // Only the brightest parts of the texture lighten.
            const float s = std::pow(cs, 3.2f);
            blended = s + cb - s * cb;
            break;
        }
        case MaterialMode::overlay: blended = overlay(cb, cs); break;
        default: break;
        }
        out[std::size_t(c)] = ((1 - sa) * cb + sa * blended) * la;
    }
    return out;
}

}  // namespace

std::optional<TextureSource> texture(const Material &material, const QuorlDocument &doc)
{
    if (auto builtin = enumFromRaw<BuiltinTexture>(material.texture))
        return TextureSource::builtin(*builtin, material.seed);
    if (auto id = parseUuid(material.texture)) {
        if (auto asset = doc.texture(*id); asset && !asset->image.isNull())
            return TextureSource::tiled(asset->image.image());
    }
    return std::nullopt;
}

std::optional<QImage> apply(const Material &material, const QImage &image, const QTransform &world,
                            const QuorlDocument &doc, double time)
{
    return apply(material, image, world, doc, time, QPoint(0, 0));
}

std::optional<QImage> apply(const Material &material, const QImage &image, const QTransform &world,
                            const QuorlDocument &doc, double time, QPoint offset)
{
    const double amount = material.amount.value(time);
    if (!(amount > 0.001) || image.isNull())
        return image;
    const auto source = texture(material, doc);
    if (!source)
        return image;
    const float a = float(std::min(amount, 1.0));

    QImage layer = image.format() == Bitmap::format ? image : image.convertToFormat(Bitmap::format);
    QImage result(layer.size(), Bitmap::format);
    if (layer.isNull() || result.isNull())
        return std::nullopt;

    // Artboard pixel centre P ↦ texture point (1/scale)·R(−θ)·(P − translation): the texture follows
    // the layer's position and rotation, while its size is set by the scale alone.
    const double theta = std::atan2(world.m12(), world.m11());
    const double s = usableScale(material.scale), c = std::cos(theta) / s, n = std::sin(theta) / s;
    auto toTexture = [&](double x, double y) { return QPointF(c * x + n * y, -n * x + c * y); };
    SampleGrid grid;
    grid.origin = toTexture(0.5 + offset.x() - world.dx(), 0.5 + offset.y() - world.dy());
    grid.du = toTexture(1, 0);
    grid.dv = toTexture(0, 1);
    grid.width = layer.width();
    grid.height = layer.height();

    const Texels texels = sampleTexels(*source, grid, material.seed);
    if (texels.empty())
        return std::nullopt;

    const bool dissolve = a < 0.999f;
    parallelRows(grid.height, std::size_t(grid.width) * 24, [&](int from, int to) {
        for (int y = from; y < to; ++y) {
            const uchar *in = layer.constScanLine(y);
            uchar *out = result.scanLine(y);
            for (int x = 0; x < grid.width; ++x) {
                const std::array<float, 4> l{in[4 * x] / 255.0f, in[4 * x + 1] / 255.0f, in[4 * x + 2] / 255.0f,
                                             in[4 * x + 3] / 255.0f};
                std::array<float, 4> t = texels.at(std::size_t(y) * grid.width + x);
                if (material.invert)
                    t = inverted(t);
                std::array<float, 4> p = printed(material, a, l, t);
                // Distress already weighs the amount into its mask; the other modes dissolve.
                if (dissolve && material.mode != MaterialMode::distress)
                    for (std::size_t k = 0; k < 4; ++k)
                        p[k] = l[k] + a * (p[k] - l[k]);
                for (int k = 0; k < 4; ++k)
                    out[4 * x + k] = toByte(p[std::size_t(k)]);
            }
        }
    });
    return result;
}

std::optional<QImage> preview(const Material &material, const QuorlDocument &doc, int side)
{
    if (side < 1 || side > Bitmap::maxSide)
        return std::nullopt;
    const auto source = texture(material, doc);
    if (!source)
        return std::nullopt;
    const Texels texels = sampleTexels(*source, SampleGrid::square(side, usableScale(material.scale)), material.seed);
    QImage result(side, side, Bitmap::format);
    if (texels.empty() || result.isNull())
        return std::nullopt;
    for (int y = 0; y < side; ++y) {
        uchar *out = result.scanLine(y);
        for (int x = 0; x < side; ++x) {
            std::array<float, 4> t = texels.at(std::size_t(y) * side + x);
            if (material.invert)
                t = inverted(t);
            for (int k = 0; k < 4; ++k)
                out[4 * x + k] = toByte(t[std::size_t(k)]);
        }
    }
    return result;
}

QByteArray statsReport()
{
    QByteArray text;
    for (std::size_t i = 0; i < enumCount<BuiltinTexture>(); ++i) {
        const auto t = static_cast<BuiltinTexture>(i);
        const auto q = ProceduralTexture::measureQuantiles(
            ProceduralTexture::sample(t, 0, SampleGrid::square(ProceduralTexture::measureSide)));
        // QString::asprintf formats in the C locale whatever the process locale is.
        text += QString::asprintf("%s %.2f %.2f %.2f %.2f %.2f\n", qPrintable(rawValue(t)), q[0], q[1], q[2], q[3], q[4])
                    .toUtf8();
    }
    return text;
}

bool printStats(QString *failure)
{
    const QByteArray text = statsReport();
    errno = 0;
    const bool written = std::fwrite(text.constData(), 1, std::size_t(text.size()), stdout) == std::size_t(text.size())
        && std::fflush(stdout) == 0;
    if (!written && failure)
        *failure = errno ? QString::fromLocal8Bit(std::strerror(errno)) : QStringLiteral("the output was cut short");
    return written;
}

}  // namespace quorl::MaterialProcessor
