#pragma once

// Still exports of the active artboard at one time: a bitmap (PNG) or a one-page vector PDF.
// Usable without a window: the editor's export commands, headless runs and tests call these.

#include "model/document.h"

#include <QImage>
#include <QString>

#include <optional>

namespace quorl {

class VideoFrameProvider;

// The pixel size of a still at a scale: document size × scale, rounded half away from zero,
// at least 1 × 1.
QSize stillPixelSize(const QuorlDocument &doc, double scale);

// The active artboard at `time` as an sRGB RGBA8888 premultiplied image of stillPixelSize.
// Null `frames`: a blocking provider of its own decodes video layers' frames. Nothing when the
// bitmap cannot be made; MediaError when FFmpeg, which the video layers need, cannot be loaded.
std::optional<QImage> renderStill(const QuorlDocument &doc, double time, double scale,
                                  VideoFrameProvider *frames = nullptr);

// Writes the image as PNG atomically: a failed write leaves whatever was at the path before.
bool writePngFile(const QImage &image, const QString &path, QString *error = nullptr);

// The active artboard at `time` as a one-page PDF of the document size in points (one artboard
// unit = one point), drawn as vector paths, text and images; written atomically. On failure,
// `reason` says why in a few words ("No space left on device"); MediaError, with nothing written,
// when FFmpeg, which the video layers need, cannot be loaded.
bool writePdfFile(const QuorlDocument &doc, double time, const QString &path, QString *reason = nullptr,
                  VideoFrameProvider *frames = nullptr);

}  // namespace quorl
