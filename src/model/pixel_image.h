#pragma once

// Pixels kept inside the document (painted layers, placed images, texture assets). Every image
// is brought to one form: 8-bit RGBA, premultiplied alpha, sRGB, at least 1 × 1.

#include "json_io.h"

#include <QByteArray>
#include <QHash>
#include <QImage>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>

namespace quorl {

namespace Bitmap {
// Asked while an image is read: true once nobody will take the result (the window that asked
// has gone, the program quits), and the read stops at its next step.
using Abandoned = std::function<bool()>;
inline constexpr QImage::Format format = QImage::Format_RGBA8888_Premultiplied;
// Images entering the system are capped to this many pixels on their longer side.
inline constexpr int maxSide = 8192;

// The size an image of this size is brought to on entering: its longer side at most maxSide,
// the shorter at least 1.
QSize cappedSize(QSize size);
// The image redrawn in the normalised form; nothing when it cannot be allocated. An image
// nothing else holds is converted in place where the normalised form is no larger.
std::optional<QImage> normalized(QImage image);
// What image file bytes tell of their decoding, from their headers alone.
struct Claim {
    // The size they decode to; invalid when they say none. Where a reader reports another size
    // than the one it makes (an icon holding a PNG, a GIF whose first frame lies outside its
    // screen), the size it makes.
    QSize size;
    // The form the reader decodes them to before they are normalised (16-bit samples take eight
    // bytes a pixel); invalid when it says none.
    QImage::Format format = QImage::Format_Invalid;
};
// What a read decodes or holds beside the image it makes: the pictures an SVG holds, each
// decoded at its own size, and the SVG itself, parsed.
struct Alongside {
    QList<Claim> pictures;
    quint64 bytes = 0;
};
// Asked by a read of an image file as it goes, on the reading thread.
struct ReadWatch {
    // True once nobody will take the result: the read stops at its next block of the file.
    Abandoned abandoned;
    // The share of the file read so far, 0 to 1 (of an SVG, the share its reader has parsed).
    std::function<void(double)> progress;
    // Asked once the header is read, before anything is decoded, with the size the image will
    // have (its longer side capped, as stored before it is turned upright; invalid when the
    // header tells none) and what the read decodes or holds beside it: false stops the read.
    // An SVG is asked once more before it is parsed, with an invalid size.
    std::function<bool(QSize, const Alongside &)> admit;
};
// An image file, with its orientation applied, its longer side capped and normalised; nothing
// when it cannot be read, or the watch stopped the read. Throws MediaError, with the reason, for a
// file that cannot be opened or is no regular file, a picture that would take more memory to decode
// than one may or ends before its header's, a picture its reader cannot decode (in the reader's
// words), and an unsafe SVG (compressed, or see svg_reading.h).
std::optional<QImage> loadImage(const QString &path, const ReadWatch &watch = {});
// Image file bytes (a pasted picture), oriented, capped and normalised as loadImage does;
// nothing when they cannot be read or the read is abandoned. Bytes, here and below, are never
// read as an SVG (its reader would open the files it names): an SVG is placed from its file.
std::optional<QImage> loadImageData(const QByteArray &bytes, const Abandoned &abandoned = {});
// Decodes image file bytes (any format Qt reads) into the normalised form; nothing when they
// cannot be read, would decode to more than maxSide × maxSide pixels, or the read is abandoned.
// `claimed` is their claimedSize when the caller has read it already (invalid when they say
// none), so that their headers are not read again.
std::optional<QImage> decode(const QByteArray &bytes, const Abandoned &abandoned = {},
                             std::optional<QSize> claimed = std::nullopt);
Claim claim(const QByteArray &bytes);
// The size of their claim.
QSize claimedSize(const QByteArray &bytes);
// The images decode, loadImage and loadImageData have decoded in this process and their
// pixels, on any thread, and the pixels decoded on the main thread: what a read or a paste
// costs, and what of it held the window.
struct DecodeTally {
    quint64 images = 0;
    quint64 pixels = 0;
    quint64 mainThreadPixels = 0;
};
DecodeTally decodings();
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

// Images counted once each however many layers share their pixels, and the memory they hold
// decoded (four bytes a pixel).
class ImageTally {
public:
    // False, and nothing counted, for an empty image or pixels counted already.
    bool add(const PixelImage &image);
    quint64 bytes() const { return bytes_; }

private:
    QSet<qint64> keys_;  // QImage::cacheKey(), which copies share
    quint64 bytes_ = 0;
};

// The memory that the images of one document read may take once decoded, in bytes (four per
// pixel, and what their decoding passes through beyond that), for reads on the thread that
// creates it. Each image is small enough on its own; a file of many is what could take the
// machine's memory. Scopes nest: the innermost counts.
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
    // Takes an image of this size, decoded in this form, from the budget: the memory its decoding
    // passes through (Bitmap::Claim). False (and nothing taken) when it does not fit.
    bool take(QSize size, QImage::Format decoded = Bitmap::format);
    // Takes this many bytes more, for an image that decoded larger than its header said.
    bool takeBytes(quint64 bytes);
    // The read stops before its next image, and inside a decode, once this answers true.
    void abandonWhen(Bitmap::Abandoned abandoned) { abandoned_ = std::move(abandoned); }
    const Bitmap::Abandoned &abandoned() const { return abandoned_; }
    // Counts memory already held against the budget (the images of the document that pasted
    // layers join), so that what comes in must fit beside it. It may pass the limit: then no
    // image fits.
    void hold(quint64 bytes);
    // Whether an image was refused for want of room.
    bool refused() const { return refused_; }
    // The reason given when an image does not fit.
    QString exceededMessage() const { return exceededMessage(limit_); }
    static QString exceededMessage(quint64 limit);
    // A limit in GiB as the messages write it.
    static QString gibibytes(quint64 limit);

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
    bool refused_ = false;
    int images_ = 0;
    PixelBudget *outer_;
    QHash<QByteArray, PixelImage> made_;
    Bitmap::Abandoned abandoned_;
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
