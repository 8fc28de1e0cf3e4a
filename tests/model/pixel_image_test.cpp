/*
 * Checks how pictures come into the program: made blank, loaded from files, decoded from bytes or
 * JSON, and brought to one pixel format and colour space. Inputs are built by the tests
 * themselves, mostly with Qt's own writers, and where a header has to misstate the size, from
 * prepared bytes. Sizes matter throughout, since a picture may be capped, turned, refused or
 * measured before its pixels are used. The last test compares a running count of decodings before
 * and after a read, so it does not depend on what ran earlier.
 */
#include "model/pixel_image.h"
#include "model/media_error.h"

#include "../support/understated_images.h"

#include <QBuffer>
#include <QColorSpace>
#include <QImageReader>
#include <QImageWriter>
#include <QTemporaryDir>

#include <functional>

#include <gtest/gtest.h>

using namespace quorl;

namespace {

// The writer picks the format from the name's suffix, so the name decides whether a transformation
// can be stored with the picture. A failed write is reported, but the path is still returned.
QString writeImage(const QTemporaryDir &dir, const QString &name, const QImage &image,
                   QImageIOHandler::Transformations transform = QImageIOHandler::TransformationNone)
{
    const QString path = dir.filePath(name);
    QImageWriter writer(path);
    writer.setTransformation(transform);
    EXPECT_TRUE(writer.write(image)) << writer.errorString().toStdString();
    return path;
}

}  // namespace

TEST(PixelImage, BlankImagesAreAtLeastOnePixelAndTransparent)
{
    // Asked width and height, then the expected ones. The two sides are raised to 1 separately: -5
    // × 4 becomes 1 × 4, keeping its height.
    const std::tuple<int, int, int, int> cases[] = {{0, 0, 1, 1}, {3, 2, 3, 2}, {-5, 4, 1, 4}};
    for (auto [w, h, ew, eh] : cases) {
        const auto blank = PixelImage::blank(w, h);
        ASSERT_TRUE(blank);
        EXPECT_EQ(blank->width(), ew);
        EXPECT_EQ(blank->height(), eh);
        EXPECT_EQ(blank->image().format(), Bitmap::format);
        // A zero pixel has zero alpha as well; opaque black would read 0xff000000.
        EXPECT_EQ(blank->image().pixel(0, 0), 0u);
    }
}

TEST(PixelImage, LoadingCapsTheLongerSideAndAppliesOrientation)
{
    QTemporaryDir dir;
    QImage wide(9000, 30, QImage::Format_RGB32);
    wide.fill(Qt::red);
    const auto capped = Bitmap::loadImage(writeImage(dir, QStringLiteral("wide.png"), wide));
    ASSERT_TRUE(capped);
    // The height follows the width's scale: 30 × 8192 / 9000 is 27.3, which gives 27.
    EXPECT_EQ(capped->width(), 8192);
    EXPECT_EQ(capped->height(), 27);

    QImage small(80, 60, QImage::Format_RGB32);
    small.fill(Qt::blue);
    // Both sides are under the cap, so the picture must keep its size and not be scaled up to it.
    EXPECT_EQ(Bitmap::loadImage(writeImage(dir, QStringLiteral("small.png"), small))->size(), QSize(80, 60));

    // A photo stored sideways with an orientation tag comes in upright.
    QImage photo(40, 20, QImage::Format_RGB32);
    photo.fill(Qt::white);
    // The stored pixels stay 40 × 20 and the turn is only noted in the file. A loader that ignored
    // the note would return 40 × 20 instead of 20 × 40.
    const auto rotated = Bitmap::loadImage(writeImage(dir, QStringLiteral("photo.jpg"), photo, QImageIOHandler::TransformationRotate90));
    ASSERT_TRUE(rotated);
    EXPECT_EQ(rotated->size(), QSize(20, 40));

    // A file that cannot be opened says why, in the system's words.
    try {
        Bitmap::loadImage(dir.filePath(QStringLiteral("missing.png")));
        // Reached only if nothing was thrown; without it a load that quietly succeeded would pass
        // the test.
        ADD_FAILURE() << "a missing file was read";
    } catch (const MediaError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Couldn\u2019t open \u201cmissing.png\u201d: No such file or directory."));
    }
}

TEST(PixelImage, AnyInputBecomesEightBitSRGB)
{
    QImage grey(4, 4, QImage::Format_Grayscale16);
    grey.fill(0x8000);
    QImage wideGamut(4, 4, QImage::Format_RGBA64);
    wideGamut.fill(Qt::green);
    wideGamut.setColorSpace(QColorSpace::DisplayP3);
    // One input has no colour channels and the other has 16 bits a channel in a wider colour
    // space, so depth, layout and colour space all have to be converted.
    for (const QImage &in : {grey, wideGamut}) {
        const auto out = Bitmap::normalized(in);
        ASSERT_TRUE(out);
        EXPECT_EQ(out->format(), Bitmap::format);
        EXPECT_EQ(out->colorSpace(), QColorSpace(QColorSpace::SRgb));
        EXPECT_EQ(out->size(), in.size());
    }
}

TEST(PixelImage, JsonRoundTripKeepsOpaquePixels)
{
    QImage image(5, 3, Bitmap::format);
    image.fill(QColor(10, 200, 30));
    // One pixel unlike the rest, with three different channel values, shows up swapped channels as
    // well as a picture filled with a single colour.
    image.setPixelColor(1, 1, QColor(250, 0, 120));
    const PixelImage original(*Bitmap::normalized(image));
    const JsonPath root;
    const PixelImage back = JsonCodec<PixelImage>::decode(JsonCodec<PixelImage>::encode(original), root);
    EXPECT_EQ(back, original);
}

TEST(PixelImage, ImagesThatClaimAHugeSizeAreRefusedFromTheirHeader)
{
    // 36 bytes of GIF claiming 16000 × 16000 pixels: decoding it would take gigabytes.
    const QByteArray gif = QByteArray::fromHex(
        "474946383961803e803e000000002c00000000803e803e000202440100" "3b");
    // The plain decoder answers with no image, while the JSON codec below turns the same refusal
    // into a DecodeError.
    EXPECT_FALSE(Bitmap::decode(gif));
    const JsonPath root;
    try {
        JsonCodec<PixelImage>::decode(QString::fromLatin1(gif.toBase64()), root);
        FAIL();
    } catch (const DecodeError &e) {
        // Only the end of the message is compared, so text in front of the reason does not matter
        // here.
        EXPECT_TRUE(e.message().endsWith(QStringLiteral("Unreadable image data")));
    }
}

TEST(PixelImage, ImagesAreMeasuredAtTheSizeTheirReaderDecodesThemTo)
{
    // Where Qt's readers report one size and decode another, the size they decode counts.
    QImage pixels(600, 400, QImage::Format_ARGB32);
    pixels.fill(QColor(20, 120, 220));
    const QByteArray png = Bitmap::pngData(pixels);
    QByteArray ownIcon;
    {
        QBuffer buffer(&ownIcon);
        buffer.open(QIODevice::WriteOnly);
        // At 32 × 32 the icon can state its true size. An icon's directory keeps each side in one
        // byte, which is too small for the 600 × 400 PNG held by the icons below.
        ASSERT_TRUE(QImageWriter(&buffer, "ico").write(pixels.scaled(32, 32)));
    }
    struct Case {
        const char *what;
        QByteArray bytes;
        QSize decoded;
        bool understated;  // whether the reader reports less than it decodes
    };
    const Case cases[] = {
        {"a GIF whose frame lies on a screen ten times its size", test::screenGif(3000, 1), {3000, 3000}, true},
        {"a GIF whose frame lies on a screen of its own size", test::screenGif(150, 1), {150, 150}, false},
        {"an icon holding a larger PNG", test::iconHolding(png), {600, 400}, true},
        {"a cursor holding a larger PNG", test::iconHolding(png, 2), {600, 400}, true},
        {"an icon of its own pixels", ownIcon, {32, 32}, false},
        {"a PNG", png, {600, 400}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QBuffer buffer;
        buffer.setData(c.bytes);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer);
        // Tests the premise of the table and not the program: if a Qt reader began to report the
        // decoded size, the case would fail here and show that it no longer covers a misreported
        // size.
        EXPECT_EQ(reader.size() != c.decoded, c.understated);
        EXPECT_EQ(reader.read().size(), c.decoded);
        // Held to the decoded size even in the cases where the reader's own figure has just been
        // shown to differ.
        EXPECT_EQ(Bitmap::claimedSize(c.bytes), c.decoded);
        const std::optional<QImage> decoded = Bitmap::decode(c.bytes);
        ASSERT_TRUE(decoded);
        EXPECT_EQ(decoded->size(), c.decoded);
    }
}

TEST(PixelImage, AnAbandonedReadStopsAtItsNextStep)
{
    // Noise, so that decoding takes many reads of the file.
    QImage noise(1024, 1024, QImage::Format_RGB32);
    // A fixed seed makes the same noise on every run, so the encoded bytes and the number of steps
    // do not vary by chance.
    quint32 state = 12345;
    for (int y = 0; y < noise.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(noise.scanLine(y));
        for (int x = 0; x < noise.width(); ++x) {
            // Unsigned arithmetic wraps at 32 bits, which the generator relies on. The shift below
            // drops the low eight bits, the least random ones, and leaves room for an opaque
            // alpha.
            state = state * 1664525u + 1013904223u;
            line[x] = 0xff000000u | (state >> 8);
        }
    }
    const auto encoded = [&](const char *format) {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        EXPECT_TRUE(QImageWriter(&buffer, format).write(noise));
        return bytes;
    };
    using Read = std::function<std::optional<QImage>(const QByteArray &, const Bitmap::Abandoned &)>;
    // Both readers are wrapped in one type, so the loop below can put them through the same
    // checks.
    const Read decode = [](const QByteArray &b, const Bitmap::Abandoned &a) { return Bitmap::decode(b, a); };
    const Read load = [](const QByteArray &b, const Bitmap::Abandoned &a) { return Bitmap::loadImageData(b, a); };
    for (const char *format : {"png", "jpeg"}) {
        const QByteArray bytes = encoded(format);
        for (const Read &read : {decode, load}) {
            SCOPED_TRACE(format);
            // Asked at every step of a whole read, and asked again until the abandoned one stops.
            int asked = 0;
            // The count only goes up, so the comparison is always false: this read is never
            // abandoned and merely counts how often it was asked.
            ASSERT_TRUE(read(bytes, [&] { return ++asked < 0; }));
            // With at least 21 questions a quarter is 5 or more, so the second read is stopped
            // after it has begun and well before its end.
            ASSERT_GT(asked, 20);
            // Taken after the whole read, so that anything the first read added is already in the
            // figure.
            const quint64 decoded = Bitmap::decodings().images;
            int after = 0;
            const int abandonAt = asked / 4;
            asked = 0;
            // With 40 questions abandonAt is 10: ten answers are no, and the eleventh is the first
            // yes. The right-hand side is evaluated only from then on, so after counts the yes
            // answers.
            EXPECT_FALSE(read(bytes, [&] { return ++asked > abandonAt && ++after > 0; }));
            // The first yes is included, so the reader may ask at most twice more before it gives
            // up.
            EXPECT_LE(after, 3);
            EXPECT_EQ(Bitmap::decodings().images, decoded);
        }
    }
}
