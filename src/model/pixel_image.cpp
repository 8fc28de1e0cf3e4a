#include "pixel_image.h"

#include "json_fields.h"

#include "local_file.h"
#include "media_error.h"
#include "svg_reading.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QThread>
#include <QFile>
#include <QFileInfo>
#include <QColorSpace>
#include <QImageIOHandler>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QtEndian>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <iterator>
#include <limits>
#include <optional>
#include <vector>

namespace quorl {

namespace {

// Qt refuses by default to decode images above 128 MiB; an 8192-pixel square needs 256 MiB,
// and larger sources must still be decodable so that they can be scaled down to the cap.
constexpr int decodeAllocationLimitMB = 1024;
// Images inside documents: generous for any artboard, far below what the limit above allows.
constexpr qint64 maxDecodePixels = qint64(Bitmap::maxSide) * Bitmap::maxSide;

void prepare(QImageReader &reader)
{
    reader.setAllocationLimit(decodeAllocationLimitMB);
}

// Image bytes from a document, the clipboard or an agent are never read as an SVG: its reader
// opens the files it names and decodes the pictures it holds unchecked. Only a file placed as a
// picture is, once looked into (loadImage).
bool isSvg(QImageReader &reader)
{
    return reader.format() == "svg" || reader.format() == "svgz";
}

// Image bytes handed to a reader until the read is abandoned; then every read fails, and the
// decoder stops at its next one (a large image is read in many small pieces). Not a QBuffer:
// readers take a QBuffer's bytes whole, past any read.
class AbandonableBytes : public QIODevice {
public:
    AbandonableBytes(const QByteArray &bytes, const Bitmap::Abandoned &abandoned,
                     const std::function<void(double)> &progress = {})
        : bytes_(bytes), abandoned_(abandoned), progress_(progress)
    {
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }
    bool isAbandoned() const { return abandoned_ && abandoned_(); }
    qint64 size() const override { return bytes_.size(); }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        if (isAbandoned())
            return -1;
        const qint64 n = std::clamp<qint64>(bytes_.size() - pos(), 0, maxSize);
        std::memcpy(data, bytes_.constData() + pos(), size_t(n));
        if (n > 0 && progress_ && !bytes_.isEmpty())
            progress_(std::clamp(double(pos() + n) / double(bytes_.size()), 0.0, 1.0));
        return n;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    const QByteArray bytes_;
    const Bitmap::Abandoned &abandoned_;
    const std::function<void(double)> progress_;
};

// An image file handed to a reader with a watch on the read: how far it has come, and whether
// it is abandoned, when every read fails and the decoder stops at its next one.
class WatchedFile : public QIODevice {
public:
    WatchedFile(QFile &file, const Bitmap::ReadWatch &watch) : file_(file), watch_(watch), size_(file.size())
    {
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }
    bool isAbandoned() const { return watch_.abandoned && watch_.abandoned(); }
    qint64 size() const override { return size_; }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        if (isAbandoned() || !file_.seek(pos()))
            return -1;
        const qint64 n = file_.read(data, maxSize);
        if (n > 0 && watch_.progress && size_ > 0)
            watch_.progress(std::clamp(double(pos() + n) / double(size_), 0.0, 1.0));
        return n;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QFile &file_;
    const Bitmap::ReadWatch &watch_;
    const qint64 size_;
};

quint16 le16(const QByteArray &bytes, qsizetype at) { return qFromLittleEndian<quint16>(bytes.constData() + at); }
quint32 le32(const QByteArray &bytes, qsizetype at) { return qFromLittleEndian<quint32>(bytes.constData() + at); }

// The pixel format the reader's header gives, or none where the header could not be read: a
// decoder then may answer with a value that is no format at all (a JPEG cut off after its first
// marker gave one), which no switch over the formats may see.
QImage::Format headerFormat(QImageReader &reader, QSize size)
{
    return size.isValid() ? reader.imageFormat() : QImage::Format_Invalid;
}

// Qt's icon reader reports the size its directory gives, but decodes a PNG held in the first
// entry at the PNG's own size, and in its form. What that PNG says; nothing for any other icon.
std::optional<Bitmap::Claim> iconPngClaim(const QByteArray &bytes)
{
    constexpr qsizetype directory = 6, entry = 16;
    if (bytes.size() < directory + entry || le16(bytes, 0) != 0 || (le16(bytes, 2) != 1 && le16(bytes, 2) != 2)
        || le16(bytes, 4) == 0)
        return std::nullopt;
    const quint32 length = le32(bytes, directory + 8), offset = le32(bytes, directory + 12);
    if (quint64(offset) + 8 > quint64(bytes.size()))
        return std::nullopt;
    // A pointer past the bytes is undefined even unread: the offset is checked first.
    const char *at = bytes.constData() + offset;
    if (std::memcmp(at, "\x89PNG\r\n\x1a\n", 8) != 0)
        return std::nullopt;
    const QByteArray png = QByteArray::fromRawData(at, std::min<qsizetype>(length, bytes.size() - offset));
    QBuffer buffer;
    buffer.setData(png);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "png");
    const QSize size = reader.size();
    return Bitmap::Claim{size, headerFormat(reader, size)};
}

// Qt's GIF reader reports a screen it has corrected by one rule and decodes onto a screen
// corrected by another: a screen ten times wider than a small first frame is reported as the
// frame and decoded whole. The size of the screen it decodes onto; nothing for bytes that are not
// a GIF with an image.
std::optional<QSize> gifScreenSize(const QByteArray &bytes)
{
    if (bytes.size() < 13 || !(bytes.startsWith("GIF87a") || bytes.startsWith("GIF89a")))
        return std::nullopt;
    int width = le16(bytes, 6), height = le16(bytes, 8);
    const quint8 flags = quint8(bytes[10]);
    qsizetype at = 13 + ((flags & 0x80) ? 3 * (2 << (flags & 7)) : 0);
    while (at < bytes.size()) {
        const quint8 introducer = quint8(bytes[at]);
        if (introducer == 0x21) {  // an extension: its label, then blocks up to an empty one
            at += 2;
            while (at < bytes.size()) {
                const int block = quint8(bytes[at]);
                at += 1 + block;
                if (block == 0)
                    break;
            }
            continue;
        }
        if (introducer != 0x2c || at + 9 > bytes.size())
            return std::nullopt;
        const int left = le16(bytes, at + 1), top = le16(bytes, at + 3);
        const int frameWidth = le16(bytes, at + 5), frameHeight = le16(bytes, at + 7);
        // The reader's own correction of the screen when it decodes.
        if (width / 10 > std::max(frameWidth, 16384))
            width = -1;
        if (height / 10 > std::max(frameHeight, 16384))
            height = -1;
        if (width <= 0)
            width = left + frameWidth;
        if (height <= 0)
            height = top + frameHeight;
        return QSize(width, height);
    }
    return std::nullopt;
}

std::atomic<quint64> decodedImages{0};
std::atomic<quint64> decodedPixels{0};
std::atomic<quint64> mainThreadPixels{0};

void countDecoded(QSize size)
{
    const quint64 pixels = quint64(std::max(size.width(), 0)) * quint64(std::max(size.height(), 0));
    decodedImages.fetch_add(1, std::memory_order_relaxed);
    decodedPixels.fetch_add(pixels, std::memory_order_relaxed);
    const QCoreApplication *app = QCoreApplication::instance();
    if (app && QThread::currentThread() == app->thread())
        mainThreadPixels.fetch_add(pixels, std::memory_order_relaxed);
}

// Formats of at most a byte a pixel whose colours come from a table (palette PNGs, low-bit
// grey) or are grey levels.
bool isCompact(QImage::Format format)
{
    switch (format) {
    case QImage::Format_Mono:
    case QImage::Format_MonoLSB:
    case QImage::Format_Indexed8:
    case QImage::Format_Grayscale8:
    case QImage::Format_Alpha8:
        return true;
    default:
        return false;
    }
}

// The image brought down to `size` (no larger than it, either way) by averaging the source
// pixels each target pixel covers, in premultiplied RGBA. One source row is turned to colour
// at a time, so beside the source and the result only a few rows are held. Sums are exact
// integers: a flat area keeps its colour to the last bit.
std::optional<QImage> shrunk(const QImage &source, QSize size)
{
    const int sw = source.width(), sh = source.height();
    const int tw = size.width(), th = size.height();
    QImage out(tw, th, Bitmap::format);
    if (out.isNull())
        return std::nullopt;
    // Untagged pixels are taken as sRGB here, so that normalising them copies nothing.
    out.setColorSpace(source.colorSpace().isValid() ? source.colorSpace() : QColorSpace(QColorSpace::SRgb));

    // Source column x spans [x·tw, (x+1)·tw) in units of which a target column holds sw: all of
    // it falls in one target column or is split between two.
    struct Split {
        int column;
        quint32 first;  // units in `column`; the rest of tw go to the next
    };
    std::vector<Split> columns(static_cast<size_t>(sw));
    for (int x = 0; x < sw; ++x) {
        const quint64 start = quint64(x) * quint64(tw);
        const int column = int(start / quint64(sw));
        const quint64 boundary = quint64(column + 1) * quint64(sw);
        columns[size_t(x)] = {column, quint32(std::min<quint64>(boundary - start, quint64(tw)))};
    }

    const size_t channels = size_t(tw) * 4;
    std::vector<quint64> line(channels), current(channels, 0), next(channels, 0);
    const QList<QRgb> table = source.colorTable();
    const quint64 whole = quint64(sw) * quint64(sh);
    int row = 0;
    for (int y = 0; y < sh; ++y) {
        // One row seen through the source's own table, turned to colour by Qt.
        QImage one(source.constScanLine(y), sw, 1, source.bytesPerLine(), source.format());
        if (!table.isEmpty())
            one.setColorTable(table);
        const QImage colour = one.convertToFormat(Bitmap::format);
        if (colour.isNull())
            return std::nullopt;
        const uchar *px = colour.constScanLine(0);
        std::fill(line.begin(), line.end(), 0);
        for (int x = 0; x < sw; ++x) {
            const Split s = columns[size_t(x)];
            const quint32 rest = quint32(tw) - s.first;
            quint64 *at = line.data() + size_t(s.column) * 4;
            for (int c = 0; c < 4; ++c) {
                at[c] += quint64(px[4 * x + c]) * s.first;
                if (rest)
                    at[4 + c] += quint64(px[4 * x + c]) * rest;
            }
        }
        // Likewise down: source row y spans [y·th, (y+1)·th), a target row holds sh.
        const quint64 top = quint64(y) * quint64(th), bottom = top + quint64(th);
        const quint64 boundary = quint64(row + 1) * quint64(sh);
        const quint64 here = std::min(bottom, boundary) - top;
        for (size_t i = 0; i < channels; ++i)
            current[i] += line[i] * here;
        if (bottom < boundary)
            continue;
        if (bottom > boundary)
            for (size_t i = 0; i < channels; ++i)
                next[i] += line[i] * (bottom - boundary);
        uchar *to = out.scanLine(row);
        for (size_t i = 0; i < channels; ++i)
            to[i] = uchar(std::min<quint64>((current[i] + whole / 2) / whole, 255));
        current.swap(next);
        std::fill(next.begin(), next.end(), 0);
        ++row;
    }
    return out;
}

// Why a read made no image, where the caller can say so.
struct ReadFailure {
    // Decoding it whole takes more than the allocation limit: it was not read.
    bool pastLimit = false;
    // Its decoder made no picture: the reader's words for why.
    std::optional<QString> undecoded;
    // Its header told the picture's size.
    bool sized = false;
};

// Whether the file is a PNG too short to hold the picture its header tells, however well its
// rows were compressed: its decoder may stop on what follows the header before it runs out of
// file (a chunk out of place, data that is no compressed stream), and say no more than that.
bool holdsLessThanItsHeaderTells(QFile &file)
{
    constexpr qint64 head = 8 + 8 + 13;  // signature, the header chunk's length and type, its fields
    if (!file.seek(0))
        return false;
    const QByteArray bytes = file.read(head);
    if (bytes.size() < head || !bytes.startsWith(QByteArray("\x89PNG\r\n\x1a\n", 8)) || bytes.mid(12, 4) != "IHDR")
        return false;
    const quint64 width = qFromBigEndian<quint32>(bytes.constData() + 16);
    const quint64 height = qFromBigEndian<quint32>(bytes.constData() + 20);
    const int depth = quint8(bytes[24]), colourType = quint8(bytes[25]);
    // Samples a pixel by colour type: grey, -, RGB, palette, grey and alpha, -, RGBA.
    constexpr int channelsOf[] = {1, 0, 3, 1, 2, 0, 4};
    const int channels = colourType < int(std::size(channelsOf)) ? channelsOf[colourType] : 0;
    if (channels == 0)
        return false;
    // Each row's filter byte and samples, deflated: no deflate stream is more than 1,032 times
    // smaller than what it holds.
    constexpr double deflateBest = 1032;
    const double row = 1 + double((width * quint64(channels) * quint64(depth) + 7) / 8);
    return double(file.size()) < double(head) + 4 + row * double(height) / deflateBest;
}

// What the reader holds, oriented, with its longer side capped and normalised; nothing when the
// read is abandoned or `admit` refuses the size it will have. `failure`, when given, tells why
// there is none where it can.
std::optional<QImage> readCapped(QImageReader &reader, const Bitmap::Abandoned &abandoned = {},
                                 const std::function<bool(QSize)> &admit = {}, ReadFailure *failure = nullptr)
{
    prepare(reader);
    reader.setAutoTransform(true);
    const QSize stored = reader.size();
    if (admit && !admit(stored.isValid() && !stored.isEmpty() ? Bitmap::cappedSize(stored) : QSize()))
        return std::nullopt;
    // The reader's own scaled reading loses a palette's colours (it keeps the indexes and drops
    // or requantises the table) and its transparency. A palette or low-bit grey image is a byte
    // a pixel or less, so it is read whole in that form, within the allocation limit as every
    // read is, and brought down here row by row.
    // JPEG's scaled reading, in the transform itself, is right and far cheaper.
    const QImage::Format format = headerFormat(reader, stored);
    const bool compact = isCompact(format) && reader.format() != "jpeg";
    const bool large = stored.isValid() && std::max(stored.width(), stored.height()) > Bitmap::maxSide;
    // Read whole, it is refused by the allocation limit: it is not decoded in vain. Qt's readers
    // weigh any form under four bytes a pixel as four, since they may turn it into that.
    if ((compact || (large && !reader.supportsOption(QImageIOHandler::ScaledSize))) && stored.isValid()
        && format != QImage::Format_Invalid) {
        const int bitsPerPixel = std::max(int(QImage::toPixelFormat(format).bitsPerPixel()), 32);
        const double bytes = double(stored.width()) * stored.height() * bitsPerPixel / 8;
        if (bytes > double(qint64(decodeAllocationLimitMB) << 20)) {
            if (failure)
                failure->pastLimit = true;
            return std::nullopt;
        }
    }
    if (!compact && large)
        reader.setScaledSize(Bitmap::cappedSize(stored));
    QImage image = reader.read();
    if (abandoned && abandoned())
        return std::nullopt;
    if (image.isNull()) {
        if (failure) {
            failure->undecoded = reader.errorString();
            failure->sized = stored.isValid();
        }
        return std::nullopt;
    }
    countDecoded(image.size());
    // Readers that could not report a size up front are capped after decoding.
    if (std::max(image.width(), image.height()) > Bitmap::maxSide) {
        if (isCompact(image.format())) {
            std::optional<QImage> small = shrunk(image, Bitmap::cappedSize(image.size()));
            if (!small)
                return std::nullopt;
            image = std::move(*small);
        } else {
            image = image.scaled(Bitmap::maxSide, Bitmap::maxSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        }
    }
    return Bitmap::normalized(std::move(image));
}

}  // namespace

namespace Bitmap {

QSize cappedSize(QSize size)
{
    if (std::max(size.width(), size.height()) <= maxSide)
        return size;
    const QSize scaled = size.scaled(maxSide, maxSide, Qt::KeepAspectRatio);
    return {std::clamp(scaled.width(), 1, size.width()), std::clamp(scaled.height(), 1, size.height())};
}

std::optional<QImage> normalized(QImage image)
{
    if (image.isNull() || image.width() < 1 || image.height() < 1) {
        QImage blank(std::max(image.width(), 1), std::max(image.height(), 1), format);
        if (blank.isNull())
            return std::nullopt;
        blank.fill(Qt::transparent);
        blank.setColorSpace(QColorSpace::SRgb);
        return blank;
    }
    // Converted as moved: a decoded image nothing else holds (16-bit samples, eight bytes a
    // pixel) becomes the smaller form in its own memory instead of beside it.
    const QColorSpace cs = image.colorSpace();
    if (cs.isValid() && cs != QColorSpace(QColorSpace::SRgb)) {
        // Colour-space conversion needs a format it can work on; 8-bit RGB covers them all.
        if (image.format() != QImage::Format_ARGB32 && image.format() != QImage::Format_RGB32)
            image = std::move(image).convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32
                                                                             : QImage::Format_RGB32);
        if (image.isNull())
            return std::nullopt;
        image.convertToColorSpace(QColorSpace::SRgb);
    }
    if (image.format() != format)
        image = std::move(image).convertToFormat(format);
    if (image.isNull())
        return std::nullopt;
    image.setColorSpace(QColorSpace::SRgb);
    return image;
}

std::optional<QImage> loadImage(const QString &path, const ReadWatch &watch)
{
    // A FIFO or a device would block the reader for good; it is opened here, checked first.
    // Every file that cannot be opened says why, in the words of the system that refused it.
    QString refusal;
    const int fd = openRegularFile(path, &refusal);
    if (fd < 0)
        throw MediaError(refusal);
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return std::nullopt;
    }
    WatchedFile watched(file, watch);
    QImageReader reader;
    QIODevice *device = watch.abandoned || watch.progress ? static_cast<QIODevice *>(&watched) : &file;
    reader.setDevice(device);
    // The contents tell the format; the few formats without a signature go by the name's
    // suffix, as opening by name would.
    if (reader.format().isEmpty())
        reader.setFormat(QFileInfo(path).suffix().toLower().toLatin1());
    if (reader.format() == "svgz")
        throw MediaError(QStringLiteral("\u201c%1\u201d is a compressed SVG, which is not read.").arg(QFileInfo(path).fileName()));
    if (reader.format() != "svg") {
        std::function<bool(QSize)> admit;
        if (watch.admit)
            admit = [&](QSize size) { return watch.admit(size, {}); };
        ReadFailure failure;
        std::optional<QImage> image = readCapped(reader, watch.abandoned, admit, &failure);
        if (failure.pastLimit)
            throw MediaError(QStringLiteral("\u201c%1\u201d takes more than %2 GiB of memory to decode, the most one picture may take.")
                                 .arg(QFileInfo(path).fileName()).arg(decodeAllocationLimitMB / 1024));
        if (failure.undecoded) {
            // Its decoder ran out of file before the picture its header tells was whole, or
            // stopped on data that no file of this length could hold that picture in.
            if ((failure.sized && device->atEnd()) || holdsLessThanItsHeaderTells(file))
                throw MediaError(QStringLiteral("\u201c%1\u201d is shorter than its header says.").arg(QFileInfo(path).fileName()));
            // Otherwise in the reader's words, as a file that cannot be opened is in the system's.
            QString why = *failure.undecoded;
            if (!why.isEmpty())
                why[0] = why[0].toLower();
            throw UndecodedPicture(QStringLiteral("\u201c%1\u201d can\u2019t be read as a picture: %2.").arg(QFileInfo(path).fileName(), why));
        }
        return image;
    }
    // Qt's SVG reader opens the files an SVG names and holds all of it parsed: it is given only
    // the SVG rewritten safe, and only once what that holds is judged. A file past the most an
    // SVG may hold is read only so far as to tell.
    if (!file.seek(0))
        return std::nullopt;
    // A read sets aside as much as it asks for: no more than the file holds.
    const qint64 most = std::min<qint64>(file.size(), SvgLimits::text) + 1;
    const Bitmap::SvgReading svg = readSvg(file.read(most), QFileInfo(path).fileName(), watch.abandoned);
    if (!svg.refusal.isEmpty())
        throw MediaError(svg.refusal);
    if (svg.svg.isEmpty())
        return std::nullopt;
    const Alongside alongside{svg.held, svg.parsing};
    if (watch.admit && !watch.admit(QSize(), alongside))
        return std::nullopt;
    // Not a file, nor a QBuffer (whose bytes the reader takes whole): read as it goes, so that an
    // abandoned read stops, and a name in it could not be taken as one beside the file.
    AbandonableBytes safe(svg.svg, watch.abandoned, watch.progress);
    QImageReader svgReader(&safe, "svg");
    std::function<bool(QSize)> admit;
    if (watch.admit)
        admit = [&](QSize size) { return watch.admit(size, alongside); };
    return readCapped(svgReader, watch.abandoned, admit);
}

std::optional<QImage> loadImageData(const QByteArray &bytes, const Abandoned &abandoned)
{
    AbandonableBytes device(bytes, abandoned);
    QImageReader reader(&device);
    if (isSvg(reader))
        return std::nullopt;
    return readCapped(reader, abandoned);
}

Claim claim(const QByteArray &bytes)
{
    if (const std::optional<Claim> png = iconPngClaim(bytes))
        return *png;
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    prepare(reader);
    if (isSvg(reader))
        return {};
    const QSize size = reader.size();
    Claim claim{size, headerFormat(reader, size)};
    if (const std::optional<QSize> size = gifScreenSize(bytes))
        claim.size = *size;
    return claim;
}

QSize claimedSize(const QByteArray &bytes)
{
    return claim(bytes).size;
}

std::optional<QImage> decode(const QByteArray &bytes, const Abandoned &abandoned, std::optional<QSize> claimed)
{
    const auto tooLarge = [](QSize size) { return qint64(size.width()) * size.height() > maxDecodePixels; };
    // A few bytes can claim an enormous image; refuse it from its header, before decoding.
    if (!claimed)
        claimed = claimedSize(bytes);
    if (claimed->isValid() && tooLarge(*claimed))
        return std::nullopt;
    AbandonableBytes device(bytes, abandoned);
    QImageReader reader(&device);
    prepare(reader);
    if (isSvg(reader))
        return std::nullopt;
    QImage image = reader.read();
    // A reader that made more than its header told is not believed either.
    if (image.isNull() || device.isAbandoned() || tooLarge(image.size()))
        return std::nullopt;
    countDecoded(image.size());
    // Nothing else holds the decoded pixels: they are normalised in their own memory where the
    // form allows, as the budget counts on.
    return normalized(std::move(image));
}

DecodeTally decodings()
{
    return {decodedImages.load(std::memory_order_relaxed), decodedPixels.load(std::memory_order_relaxed),
            mainThreadPixels.load(std::memory_order_relaxed)};
}

namespace {
std::atomic<quint64> encodings{0};
}

quint64 pngEncodings()
{
    return encodings.load(std::memory_order_relaxed);
}

namespace {

// Takes no more once file writes are stopped: an encoding under way then gives up at its next
// block instead of running to its end for nobody.
class StoppableBuffer final : public QBuffer {
public:
    using QBuffer::QBuffer;

protected:
    qint64 writeData(const char *data, qint64 size) override
    {
        return fileWritesStopped() ? -1 : QBuffer::writeData(data, size);
    }
};

}  // namespace

QByteArray pngData(const QImage &image)
{
    encodings.fetch_add(1, std::memory_order_relaxed);
    QByteArray bytes;
    StoppableBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    if (image.isNull() || !writer.write(image))
        return {};
    return bytes;
}

}  // namespace Bitmap

std::optional<PixelImage> PixelImage::blank(int width, int height)
{
    // Sizes from outside are checked by the callers; here only a failed allocation is caught.
    QImage image(std::max(width, 1), std::max(height, 1), Bitmap::format);
    if (image.isNull())
        return std::nullopt;
    image.fill(Qt::transparent);
    image.setColorSpace(QColorSpace::SRgb);
    return PixelImage(std::move(image));
}

namespace {

// The base64 text of the PNG bytes; empty when the image cannot be encoded.
QByteArray pngText(const PixelImage &image)
{
    return Bitmap::pngData(image.image()).toBase64();
}

thread_local EncodedImages *currentEncodings = nullptr;

}  // namespace

EncodedImages::EncodedImages() : outermost_(currentEncodings == nullptr)
{
    if (outermost_)
        currentEncodings = this;
}

EncodedImages::~EncodedImages()
{
    if (outermost_)
        currentEncodings = nullptr;
}

QByteArray EncodedImages::text(const PixelImage &image)
{
    EncodedImages *scope = currentEncodings;
    // Pixels held by this image alone cannot come again in the write: keeping their text would
    // only hold memory.
    if (!scope || image.image().isDetached())
        return pngText(image);
    const qint64 key = image.image().cacheKey();
    if (const auto it = scope->texts_.constFind(key); it != scope->texts_.cend())
        return *it;
    const QByteArray text = pngText(image);
    scope->texts_.insert(key, text);
    return text;
}

namespace {

// What an image of this size takes from a budget: the most memory its decoding in this form
// passes through. A form of four bytes a pixel or more is normalised in its own memory (16-bit
// samples at eight bytes a pixel become four), a smaller one beside the four bytes it becomes.
// Decoding makes at least 1 × 1.
quint64 decodedBytes(QSize size, QImage::Format decoded = Bitmap::format)
{
    const int bits = decoded == QImage::Format_Invalid ? 32 : QImage::toPixelFormat(decoded).bitsPerPixel();
    const quint64 peakBits = quint64(bits >= 32 ? bits : bits + 32);
    const quint64 pixels = quint64(std::max(size.width(), 1)) * quint64(std::max(size.height(), 1));
    return (pixels * peakBits + 7) / 8;
}

// The one reading of an image's text (its Latin-1 bytes); `fail(message)` throws.
template <class Fail>
PixelImage imageFromText(QByteArray text, Fail &&fail)
{
    // The file form is padded base64; Qt alone would also take the unpadded form.
    if (text.size() % 4 != 0)
        fail(QStringLiteral("invalid base64 data"));
    const auto result = QByteArray::fromBase64Encoding(std::move(text), QByteArray::AbortOnBase64DecodingErrors);
    if (result.decodingStatus != QByteArray::Base64DecodingStatus::Ok)
        fail(QStringLiteral("invalid base64 data"));
    PixelBudget *budget = PixelBudget::current();
    static const Bitmap::Abandoned never;
    const Bitmap::Abandoned &abandoned = budget ? budget->abandoned() : never;
    if (abandoned && abandoned())
        fail(QStringLiteral("the read was abandoned"));
    if (budget) {
        budget->meet();
        if (const PixelImage *copy = budget->made(result.decoded))
            return *copy;
    }
    // A copy made already needs no header read; the one read here serves the decode too.
    const Bitmap::Claim claim = Bitmap::claim(result.decoded);
    const QSize claimed = claim.size;
    if (budget) {
        if (claimed.isValid() && !budget->take(claimed, claim.format))
            fail(budget->exceededMessage());
        // A format that says its size only once decoded is counted when its pixels are read.
        if (budget->pass() == PixelBudget::Pass::measure) {
            if (claimed.isValid())
                budget->keep(result.decoded, PixelImage());
            return PixelImage();
        }
    }
    const auto image = Bitmap::decode(result.decoded, abandoned, claimed);
    if (!image)
        fail(QStringLiteral("Unreadable image data"));
    // Counted at the size it decoded to: a format that says its size only once decoded, or a
    // reader that made more than it said.
    const quint64 taken = claimed.isValid() ? decodedBytes(claimed, claim.format) : 0;
    if (budget && decodedBytes(image->size()) > taken && !budget->takeBytes(decodedBytes(image->size()) - taken))
        fail(budget->exceededMessage());
    const PixelImage made(*image);
    if (budget)
        budget->keep(result.decoded, made);
    return made;
}

}  // namespace

QJsonValue JsonCodec<PixelImage>::encode(const PixelImage &image)
{
    const QByteArray text = EncodedImages::text(image);
    // An empty string would save but never read back; fail the save instead.
    if (text.isEmpty())
        throw EncodeError(QStringLiteral("an image could not be encoded as PNG"));
    return QString::fromLatin1(text);
}

PixelImage JsonCodec<PixelImage>::decode(const QJsonValue &v, const JsonPath &p)
{
    return imageFromText(decodeString(v, p).toLatin1(), [&](const QString &why) { decodeFail(p, why); });
}

void JsonCodec<PixelImage>::write(JsonWriter &w, const PixelImage &image)
{
    const QByteArray text = EncodedImages::text(image);
    if (text.isEmpty())
        throw JsonWriteDeclined{};
    w.string(std::string_view(text.constData(), size_t(text.size())));
}

PixelImage JsonCodec<PixelImage>::read(JsonReader &r)
{
    const std::string_view text = r.ascii();
    return imageFromText(QByteArray::fromRawData(text.data(), qsizetype(text.size())),
                         [](const QString &) { JsonReader::refuse(); });
}

bool ImageTally::add(const PixelImage &image)
{
    if (image.isNull() || keys_.contains(image.image().cacheKey()))
        return false;
    keys_.insert(image.image().cacheKey());
    bytes_ += quint64(image.width()) * quint64(image.height()) * 4;
    return true;
}

namespace {
thread_local PixelBudget *currentBudget = nullptr;
}

PixelBudget::PixelBudget(quint64 bytes, Pass pass) : limit_(bytes), pass_(pass), outer_(currentBudget)
{
    currentBudget = this;
}

PixelBudget::~PixelBudget()
{
    currentBudget = outer_;
}

PixelBudget *PixelBudget::current()
{
    return currentBudget;
}

const PixelImage *PixelBudget::made(const QByteArray &png) const
{
    const auto it = made_.constFind(png);
    return it == made_.cend() ? nullptr : &*it;
}

bool PixelBudget::take(QSize size, QImage::Format decoded)
{
    return takeBytes(decodedBytes(size, decoded));
}

bool PixelBudget::takeBytes(quint64 bytes)
{
    if (used_ > limit_ || bytes > limit_ - used_) {
        refused_ = true;
        return false;
    }
    used_ += bytes;
    return true;
}

void PixelBudget::hold(quint64 bytes)
{
    used_ = bytes > std::numeric_limits<quint64>::max() - used_ ? std::numeric_limits<quint64>::max() : used_ + bytes;
}

QString PixelBudget::gibibytes(quint64 limit)
{
    const double gib = double(limit) / (1024.0 * 1024 * 1024);
    return QString::number(gib, 'f', gib < 10 ? 2 : 1);
}

QString PixelBudget::exceededMessage(quint64 limit)
{
    return QStringLiteral("the document's images need more than %1 GiB of memory once decoded, "
                          "the most a document may take on this computer")
        .arg(gibibytes(limit));
}

}  // namespace quorl
