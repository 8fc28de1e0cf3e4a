#pragma once

// Pixels kept inside the document (painted layers, placed images, texture assets). Every image
// is brought to one form: 8-bit RGBA, premultiplied alpha, sRGB, at least 1 × 1.

#include "json_io.h"

#include <QByteArray>
#include <QHash>
#include <QImage>
#include <QString>

#include <optional>

namespace quorl {

namespace Bitmap {
inline constexpr QImage::Format format = QImage::Format_RGBA8888_Premultiplied;
// Images entering the system are capped to this many pixels on their longer side.
inline constexpr int maxSide = 8192;

// The image redrawn in the normalised form; nothing when it cannot be allocated.
std::optional<QImage> normalized(const QImage &image);
// An image file, with its orientation applied, its longer side capped and normalised; nothing
// when it cannot be read. Throws MediaError when the path names no regular file.
std::optional<QImage> loadImage(const QString &path);
// Decodes image file bytes (any format Qt reads) into the normalised form.
std::optional<QImage> decode(const QByteArray &bytes);
// The size the image file bytes claim in their header; invalid when they say none.
QSize claimedSize(const QByteArray &bytes);
// PNG bytes; empty when the image cannot be encoded.
QByteArray pngData(const QImage &image);
// How many images pngData has encoded in this process, on any thread: at about a tenth of a
// second for a large image, it is what a save or a copy costs.
quint64 pngEncodings();
}  // namespace Bitmap

class PixelImage {
public:
    PixelImage() = default;
    // The image must already be normalised (Bitmap::normalized).
    explicit PixelImage(QImage normalizedImage) : image_(std::move(normalizedImage)) {}

    // A transparent image of at least 1 × 1; nothing when it cannot be allocated.
    static std::optional<PixelImage> blank(int width, int height);

    const QImage &image() const { return image_; }
    int width() const { return image_.width(); }
    int height() const { return image_.height(); }
    bool isNull() const { return image_.isNull(); }

    friend bool operator==(const PixelImage &a, const PixelImage &b) { return a.image_ == b.image_; }

private:
    QImage image_;  // implicitly shared: copies of a document share the pixels
};

// The memory that the images of one document read may take once decoded, in bytes (four per
// pixel), for reads on the thread that creates it. Each image is small enough on its own; a
// file of many is what could take the machine's memory. Scopes nest: the innermost counts.
class PixelBudget {
public:
    // A read that only measures takes each image's size from its header and decodes nothing, so
    // that a document whose images would not fit is refused before any is decoded.
    enum class Pass { decode, measure };

    explicit PixelBudget(quint64 bytes, Pass pass = Pass::decode);
    ~PixelBudget();
    PixelBudget(const PixelBudget &) = delete;
    PixelBudget &operator=(const PixelBudget &) = delete;

    quint64 limit() const { return limit_; }
    quint64 used() const { return used_; }
    Pass pass() const { return pass_; }
    // The images met so far.
    int images() const { return images_; }

    // The budget of this thread's read, if one is going on.
    static PixelBudget *current();
    // Takes an image of this size from the budget; false (and nothing taken) when it does not fit.
    bool take(QSize size);
    // The reason given when an image does not fit.
    QString exceededMessage() const;

    // One more image met by the read (while measuring, an empty image stands in for it).
    void meet() { ++images_; }

    // The image this read already made of the same PNG bytes: copies of one image (a duplicated
    // layer) share their pixels in the program, so read back they share them again and are
    // counted once. A document saved with many copies must open again.
    const PixelImage *made(const QByteArray &png) const;
    void keep(const QByteArray &png, const PixelImage &image) { made_.insert(png, image); }

private:
    quint64 limit_;
    quint64 used_ = 0;
    Pass pass_;
    int images_ = 0;
    PixelBudget *outer_;
    QHash<QByteArray, PixelImage> made_;
};

// The images one write of document JSON has encoded, for writes on the thread that creates it.
// Copies of one image (duplicated layers) share their pixels, and are encoded once and written
// again from that text; an image nothing shares is encoded as it comes and not kept. Scopes
// nest: the outermost keeps the texts, so a write that starts over another way encodes nothing
// twice.
class EncodedImages {
public:
    EncodedImages();
    ~EncodedImages();
    EncodedImages(const EncodedImages &) = delete;
    EncodedImages &operator=(const EncodedImages &) = delete;

    // The base64 text of the image's PNG bytes, empty when it cannot be encoded: through the
    // thread's scope when there is one.
    static QByteArray text(const PixelImage &image);

private:
    bool outermost_;
    QHash<qint64, QByteArray> texts_;  // by QImage::cacheKey(), which copies share
};

// Stored as the base64 text of its PNG bytes. Reading charges the image to the thread's
// PixelBudget, when there is one, before its pixels are decoded.
template <>
struct JsonCodec<PixelImage> {
    static QJsonValue encode(const PixelImage &image);
    static PixelImage decode(const QJsonValue &v, const JsonPath &p);
    static void write(JsonWriter &w, const PixelImage &image);
    static PixelImage read(JsonReader &r);
};

}  // namespace quorl
