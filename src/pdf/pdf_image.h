#pragma once

// Image XObjects as bitmaps a raster layer can hold (8-bit RGBA, premultiplied, sRGB, top row
// first): 1-bit stencil masks painted in the fill colour, samples of 1 to 16 bits in any colour
// space the import models, JPEG (libjpeg-turbo) and JPEG 2000 (OpenJPEG), each with its soft
// mask applied.

#include "pdf_color_space.h"
#include "pdf_objects.h"

#include "model/rgba.h"

#include <QImage>

#include <functional>
#include <optional>

namespace quorl::PDFImage {

// Asked with the size of each image a decoding is about to make, before its pixels are
// allocated: the image, then its soft mask. Stencil and sample images are made at the size their
// dictionary declares; JPEG and JPEG 2000 data at the size its own header gives, whatever the
// dictionary says. False: the image is not made, and the decoding gives nothing. No image is
// refused for its count of pixels alone: what holds them decides.
using Admit = std::function<bool(QSize)>;
// Asked for the bytes of data an image is decoded from as its filters make them, before they are
// kept; told with a negative count when the decoding gives them back, once the pixels are made.
// False: no more are made, and the decoding gives nothing. A filter never makes more than the
// rows of a stencil or sample image read (the data past them is not read, and a predictor's rows
// are made no longer than that), nor more than `maxDataBytes` in front of a JPEG or JPEG 2000
// decoder.
using Hold = std::function<bool(qint64)>;

// Coded bytes beyond this, made by filters in front of a JPEG or JPEG 2000 decoder, are not read.
inline constexpr qsizetype maxDataBytes = 320'000'000;

// The whole decoding of one image XObject; nothing when it cannot be decoded or `admit` or
// `hold` refused some of it.
std::optional<QImage> decode(const PDFStream &stream, const PDFDict &dict, const RGBA &fill,
                             const PDFColorSpace::Lookup &lookup, const Admit &admit = {}, const Hold &hold = {});

// Sample data of `bits` per component in `space`, with an optional Decode array.
std::optional<QImage> raw(const QByteArray &data, qint64 width, qint64 height, qint64 bits, const PDFColorSpace &space,
                          const std::optional<QList<double>> &decode);

// JPEG and JPEG 2000 bytes, with the colour information inside them.
std::optional<QImage> decodeJpeg(const QByteArray &bytes, const Admit &admit = {});
// The JPEG 2000 decoder's own planes of samples are held (`hold`) while they are.
std::optional<QImage> decodeJpx(const QByteArray &bytes, const Admit &admit = {}, const Hold &hold = {});

// A soft-mask stream as one alpha byte per pixel of a width × height image, rows top first.
std::optional<QByteArray> alphaMask(const PDFStream &stream, const PDFDict &dict, int width, int height,
                                    const Admit &admit = {}, const Hold &hold = {});
// The image with every pixel multiplied by its mask value.
QImage applying(const QByteArray &mask, const QImage &image);

}  // namespace quorl::PDFImage
