#include "model/pixel_image.h"

#include <QBuffer>
#include <QColorSpace>
#include <QImageWriter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace quorl;

namespace {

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
    const std::tuple<int, int, int, int> cases[] = {{0, 0, 1, 1}, {3, 2, 3, 2}, {-5, 4, 1, 4}};
    for (auto [w, h, ew, eh] : cases) {
        const auto blank = PixelImage::blank(w, h);
        ASSERT_TRUE(blank);
        EXPECT_EQ(blank->width(), ew);
        EXPECT_EQ(blank->height(), eh);
        EXPECT_EQ(blank->image().format(), Bitmap::format);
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
    EXPECT_EQ(capped->width(), 8192);
    EXPECT_EQ(capped->height(), 27);

    QImage small(80, 60, QImage::Format_RGB32);
    small.fill(Qt::blue);
    EXPECT_EQ(Bitmap::loadImage(writeImage(dir, QStringLiteral("small.png"), small))->size(), QSize(80, 60));

    // A photo stored sideways with an orientation tag comes in upright.
    QImage photo(40, 20, QImage::Format_RGB32);
    photo.fill(Qt::white);
    const auto rotated = Bitmap::loadImage(writeImage(dir, QStringLiteral("photo.jpg"), photo, QImageIOHandler::TransformationRotate90));
    ASSERT_TRUE(rotated);
    EXPECT_EQ(rotated->size(), QSize(20, 40));

    EXPECT_FALSE(Bitmap::loadImage(dir.filePath(QStringLiteral("missing.png"))));
}

TEST(PixelImage, AnyInputBecomesEightBitSRGB)
{
    QImage grey(4, 4, QImage::Format_Grayscale16);
    grey.fill(0x8000);
    QImage wideGamut(4, 4, QImage::Format_RGBA64);
    wideGamut.fill(Qt::green);
    wideGamut.setColorSpace(QColorSpace::DisplayP3);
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
    EXPECT_FALSE(Bitmap::decode(gif));
    const JsonPath root;
    try {
        JsonCodec<PixelImage>::decode(QString::fromLatin1(gif.toBase64()), root);
        FAIL();
    } catch (const DecodeError &e) {
        EXPECT_TRUE(e.message().endsWith(QStringLiteral("Unreadable image data")));
    }
}
