#pragma once

// Materials: built-in procedural textures and document texture assets printed into a layer's
// pixels by mode (distress, multiply, screen, overlay, pattern).

#include "model/document.h"
#include "render/procedural_texture.h"

#include <QImage>
#include <QPoint>
#include <QTransform>

#include <optional>

namespace quorl::MaterialProcessor {

// The layer's pixels (one pixel per artboard unit) with the material applied; `world` maps the
// layer's space to artboard space. The image unchanged when the texture is missing or the amount
// at `time` is 0.001 or less; nothing when the work fails (buffers cannot be allocated).
std::optional<QImage> apply(const Material &material, const QImage &image, const QTransform &world,
                            const QuorlDocument &doc, double time);
// The same for a part of the artboard's pixels whose top-left pixel is at `offset`: the texture
// stays where it is on the artboard. Transparent pixels stay transparent, so a part holding every
// visible pixel gives that part of the whole result.
std::optional<QImage> apply(const Material &material, const QImage &image, const QTransform &world,
                            const QuorlDocument &doc, double time, QPoint offset);

// A square preview of the material's texture.
std::optional<QImage> preview(const Material &material, const QuorlDocument &doc, int side);

// The material's texture: a built-in texture with the material's seed, or the document's asset of
// that id tiled without end; nothing for any other reference (a deleted asset, an unknown name).
std::optional<TextureSource> texture(const Material &material, const QuorlDocument &doc);

// One line per built-in texture on standard output (the --texture-stats switch); false, with the
// system's reason, when they could not all be written there.
bool printStats(QString *failure = nullptr);
// The lines printStats prints: name and the five quantiles of the finished texture at seed 0.
QByteArray statsReport();

}  // namespace quorl::MaterialProcessor
