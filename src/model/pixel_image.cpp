#include "pixel_image.h"

#include "json_fields.h"

#include "local_file.h"
#include "media_error.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QColorSpace>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>

#include <unistd.h>

#include <atomic>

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

}  // namespace

namespace Bitmap {

std::optional<QImage> normalized(const QImage &image)
{
    if (image.isNull() || image.width() < 1 || image.height() < 1) {
        QImage blank(std::max(image.width(), 1), std::max(image.height(), 1), format);
        if (blank.isNull())
            return std::nullopt;
        blank.fill(Qt::transparent);
        blank.setColorSpace(QColorSpace::SRgb);
        return blank;
    }
    QImage src = image;
    const QColorSpace cs = src.colorSpace();
    if (cs.isValid() && cs != QColorSpace(QColorSpace::SRgb)) {
        // Colour-space conversion needs a format it can work on; 8-bit RGB covers them all.
        if (src.format() != QImage::Format_ARGB32 && src.format() != QImage::Format_RGB32)
            src = src.convertToFormat(src.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
        if (src.isNull())
            return std::nullopt;
        src.convertToColorSpace(QColorSpace::SRgb);
    }
    QImage out = src.format() == format ? src : src.convertToFormat(format);
    if (out.isNull())
        return std::nullopt;
    out.setColorSpace(QColorSpace::SRgb);
    return out;
}

std::optional<QImage> loadImage(const QString &path)
{
    // A FIFO or a device would block the reader for good; it is opened here, checked first.
    QString refusal;
    const int fd = openRegularFile(path, &refusal);
    if (fd < 0) {
        if (notRegularFile(path))
            throw MediaError(refusal);
        return std::nullopt;
    }
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return std::nullopt;
    }
    QImageReader reader(&file);
    // The contents tell the format; the few formats without a signature go by the name's
    // suffix, as opening by name would.
    if (reader.format().isEmpty())
        reader.setFormat(QFileInfo(path).suffix().toLower().toLatin1());
    prepare(reader);
    reader.setAutoTransform(true);
    const QSize stored = reader.size();
    if (stored.isValid() && std::max(stored.width(), stored.height()) > maxSide)
        reader.setScaledSize(stored.scaled(maxSide, maxSide, Qt::KeepAspectRatio));
    QImage image = reader.read();
    if (image.isNull())
        return std::nullopt;
    // Readers that could not report a size up front are capped after decoding.
    if (std::max(image.width(), image.height()) > maxSide)
        image = image.scaled(maxSide, maxSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return normalized(image);
}

QSize claimedSize(const QByteArray &bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    prepare(reader);
    return reader.size();
}

std::optional<QImage> decode(const QByteArray &bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    prepare(reader);
    // A few bytes can claim an enormous image; refuse it from its header, before decoding.
    const QSize claimed = reader.size();
    if (claimed.isValid() && qint64(claimed.width()) * claimed.height() > maxDecodePixels)
        return std::nullopt;
    const QImage image = reader.read();
    if (image.isNull())
        return std::nullopt;
    if (auto n = normalized(image))
        return n;
    return image;
}

namespace {
std::atomic<quint64> encodings{0};
}

quint64 pngEncodings()
{
    return encodings.load(std::memory_order_relaxed);
}

QByteArray pngData(const QImage &image)
{
    encodings.fetch_add(1, std::memory_order_relaxed);
    QByteArray bytes;
    QBuffer buffer(&bytes);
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
    const QSize claimed = budget ? Bitmap::claimedSize(result.decoded) : QSize();
    if (budget) {
        budget->meet();
        if (const PixelImage *copy = budget->made(result.decoded))
            return *copy;
        if (claimed.isValid() && !budget->take(claimed))
            fail(budget->exceededMessage());
        // A format that says its size only once decoded is counted when its pixels are read.
        if (budget->pass() == PixelBudget::Pass::measure) {
            if (claimed.isValid())
                budget->keep(result.decoded, PixelImage());
            return PixelImage();
        }
    }
    const auto image = Bitmap::decode(result.decoded);
    if (!image)
        fail(QStringLiteral("Unreadable image data"));
    // A format that says its size only once decoded is counted now.
    if (budget && !claimed.isValid() && !budget->take(image->size()))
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

bool PixelBudget::take(QSize size)
{
    // Decoding makes at least a 1 × 1 image.
    const quint64 bytes = quint64(std::max(size.width(), 1)) * quint64(std::max(size.height(), 1)) * 4;
    if (bytes > limit_ - used_)
        return false;
    used_ += bytes;
    return true;
}

QString PixelBudget::exceededMessage() const
{
    const double gib = double(limit_) / (1024.0 * 1024 * 1024);
    return QStringLiteral("the document's images need more than %1 GiB of memory once decoded, "
                          "the most a document may take on this computer")
        .arg(gib, 0, 'f', gib < 10 ? 2 : 1);
}

}  // namespace quorl
