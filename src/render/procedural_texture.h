#pragma once

// The six built-in procedural textures and document texture assets, evaluated lazily: only the
// points a caller asks for are computed. Texture space has its origin at the texture's origin,
// one unit per texel, y down (as the artboard), so a layer and the preview show the same thing.

#include "model/material.h"

#include <QImage>
#include <QPointF>

#include <array>
#include <optional>
#include <vector>

namespace quorl {

// An affine grid of sample points in texture space: point (i, j) = origin + i·du + j·dv.
struct SampleGrid {
    QPointF origin;
    QPointF du{1, 0};
    QPointF dv{0, 1};
    int width = 0;
    int height = 0;

    QPointF at(double i, double j) const { return origin + i * du + j * dv; }
    std::size_t count() const { return std::size_t(width) * std::size_t(height); }
    // Pixel centres of the square (0, 0)–(side, side), one sample per texel.
    static SampleGrid square(int side, double scale = 1);
};

namespace ProceduralTexture {

// Quantile values that the remap sends to the levels 0, 0.25, 0.5, 0.75 and 1.
using Curve = std::array<double, 5>;

// Side of the square on which curves and statistics are measured.
inline constexpr int measureSide = 768;

// Grey levels 0–1 of the finished (equalised) texture at the grid's points, row by row.
std::vector<float> sample(BuiltinTexture texture, qint64 seed, const SampleGrid &grid);
// The recipe before equalisation (for halftone: the octave the dots are screened from).
std::vector<float> sampleUnequalized(BuiltinTexture texture, qint64 seed, const SampleGrid &grid);

// The five quantiles (0.5 %, 25 %, 50 %, 75 %, 99.5 %) of levels quantised to 8 bits, forced to rise.
Curve measureQuantiles(const std::vector<float> &levels);
// The points the curves are measured on: as many as in the measuring square, spread wider.
SampleGrid curveSampleGrid();
// The texture's equalisation curve: measured once per process, then served from a cache.
Curve curve(BuiltinTexture texture);
// Maps q0…q4 to 0, 0.25, 0.5, 0.75, 1, linearly in between, clamped outside.
float remap(float x, const Curve &q);

}  // namespace ProceduralTexture

// What a material prints: a built-in texture with its seed, or an asset image tiled without end.
class TextureSource {
public:
    static TextureSource builtin(BuiltinTexture texture, qint64 seed);
    // The image must be in the normalised bitmap form (premultiplied RGBA, 8 bits).
    static TextureSource tiled(QImage image);

    // Premultiplied RGBA (0–1) at the grid's points, four floats per point, row by row;
    // empty when the buffers cannot be allocated.
    std::vector<float> sampleRgba(const SampleGrid &grid) const;

    std::optional<BuiltinTexture> builtinTexture() const { return builtin_; }

private:
    std::optional<BuiltinTexture> builtin_;
    qint64 seed_ = 0;
    QImage image_;
};

}  // namespace quorl
