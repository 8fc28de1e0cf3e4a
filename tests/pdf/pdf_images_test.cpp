// Image XObjects: decoding of stencil, sample, JPEG and soft-masked images, and their placement
// as raster layers (matrix, clip cropping, resampling, the decoded-image cache).

#include "pdf_test_support.h"

#include "pdf/pdf_image.h"

#include <QBuffer>
#include <QImageWriter>

#include <cmath>

using namespace quorl;
using namespace quorl::test;

namespace {

const QByteArray imageResources = "<< /XObject << /Im 5 0 R /Im2 6 0 R >> /ExtGState << /Half << /ca 0.5 >> >> >>";

// The raster layers of a page that paints image 5 (and 6) with this content.
PDFImporter::Page placed(const QByteArray &content, const QList<QByteArray> &objects)
{
    return importPage(TestPage{content, imageResources}, objects);
}

std::optional<QImage> decodedImage(const QByteArray &object, const QByteArray &fillOp = "0 g")
{
    const auto page = placed(fillOp + " q 612 0 0 792 0 0 cm /Im Do Q", {object});
    if (page.layers.size() != 1 || !page.layers[0]->raster)
        return std::nullopt;
    return page.layers[0]->raster->image.image();
}

QList<QRgb> row(const QImage &image, int y = 0)
{
    QList<QRgb> out;
    for (int x = 0; x < image.width(); ++x)
        out.append(image.convertToFormat(QImage::Format_ARGB32_Premultiplied).pixel(x, y));
    return out;
}

QByteArray jpegBytes(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(100);
    EXPECT_TRUE(writer.write(image));
    return bytes;
}

}  // namespace

TEST(PdfImages, SampleAndStencilDecoding)
{
    const QRgb red = qRgba(255, 0, 0, 255), clear = 0, white = qRgb(255, 255, 255), black = qRgb(0, 0, 0);
    struct Case {
        const char *name;
        QByteArray object;
        QList<QRgb> want;  // first row; empty when no image
        QByteArray fill = "1 0 0 rg";
    } cases[] = {
        {"stencil paints 0 bits", imageObject(10, 1, "/ImageMask true", QByteArray("\xA0\x40", 2)),
         {clear, red, clear, red, red, red, red, red, red, clear}},
        {"stencil Decode [1 0] paints 1 bits", imageObject(10, 1, "/ImageMask true /Decode [1 0]", QByteArray("\xA0\x40", 2)),
         {red, clear, red, clear, clear, clear, clear, clear, clear, red}},
        {"stencil Decode [0 1] paints 0 bits", imageObject(3, 1, "/ImageMask true /Decode [0 1]", QByteArray("\x40", 1)),
         {red, clear, red}},
        {"stencil data one byte short", imageObject(10, 2, "/ImageMask true", QByteArray("\x00\x00\x00", 3)), {}},
        {"4-bit gray of width 3", imageObject(3, 1, "/ColorSpace /DeviceGray /BitsPerComponent 4", QByteArray("\x0F\xA0", 2)),
         {black, white, qRgb(170, 170, 170)}},
        {"16-bit big-endian", imageObject(2, 1, "/ColorSpace /DeviceGray /BitsPerComponent 16", QByteArray("\x80\x00\xFF\xFF", 4)),
         {qRgb(127, 127, 127), white}},
        {"RGB direct", imageObject(2, 1, "/ColorSpace /DeviceRGB", QByteArray("\xFF\x00\x00\x00\x80\xFF", 6)),
         {red, qRgb(0, 128, 255)}},
        {"RGB Decode inverts", imageObject(2, 1, "/ColorSpace /DeviceRGB /Decode [1 0 1 0 1 0]", QByteArray("\xFF\x00\x00\x00\x80\xFF", 6)),
         {qRgb(0, 255, 255), qRgb(255, 127, 0)}},
        {"short Decode ignored", imageObject(1, 1, "/ColorSpace /DeviceRGB /Decode [1 0]", QByteArray("\xFF\x00\x00", 3)), {red}},
        {"missing bits mean 8", imageObject(1, 1, "/ColorSpace /DeviceGray", QByteArray("\x80", 1)), {qRgb(128, 128, 128)}},
        {"12 bits give nothing", imageObject(1, 1, "/ColorSpace /DeviceGray /BitsPerComponent 12", QByteArray("\x80\x00", 2)), {}},
        {"Indexed samples as they are", imageObject(2, 1, "/ColorSpace [/Indexed /DeviceRGB 1 <FF000000FF00>] /BitsPerComponent 8",
                                                   QByteArray("\x01\x00", 2)),
         {qRgb(0, 255, 0), red}},
        {"Lab without Decode: default ranges", imageObject(1, 1, "/ColorSpace [/Lab << /WhitePoint [0.9642 1 0.8249] >>] /BitsPerComponent 8",
                                                          QByteArray("\xFF\x80\x80", 3)),
         {white}},
        {"zero width", imageObject(0, 1, "/ColorSpace /DeviceGray", QByteArray("\x80", 1)), {}},
        {"row products overflow", imageObject(2147483647, 2147483647, "/ColorSpace /DeviceGray", QByteArray("\x80", 1)), {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto image = decodedImage(c.object, c.fill);
        if (c.want.isEmpty()) {
            EXPECT_FALSE(image);
            continue;
        }
        ASSERT_TRUE(image);
        const QList<QRgb> got = row(*image);
        ASSERT_EQ(got.size(), c.want.size());
        for (qsizetype i = 0; i < got.size(); ++i) {
            EXPECT_NEAR(qRed(got[i]), qRed(c.want[i]), 2) << "pixel " << i;
            EXPECT_NEAR(qGreen(got[i]), qGreen(c.want[i]), 2) << "pixel " << i;
            EXPECT_NEAR(qBlue(got[i]), qBlue(c.want[i]), 2) << "pixel " << i;
            EXPECT_EQ(qAlpha(got[i]), qAlpha(c.want[i])) << "pixel " << i;
        }
    }
}

TEST(PdfImages, JpegIsDecodedAsItsBytesSay)
{
    QImage source(8, 8, QImage::Format_RGB32);
    source.fill(QColor(200, 30, 40));
    const QByteArray jpeg = jpegBytes(source);
    // Neither the colour space nor the Decode array applies to JPEG data.
    const auto image = decodedImage(
        imageObject(8, 8, "/ColorSpace /DeviceGray /Decode [1 0] /BitsPerComponent 8 /Filter /DCTDecode", jpeg));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->size(), QSize(8, 8));
    const QRgb p = image->pixel(4, 4);
    EXPECT_NEAR(qRed(p), 200, 6);
    EXPECT_NEAR(qGreen(p), 30, 6);
    EXPECT_NEAR(qBlue(p), 40, 6);
    // Damaged JPEG and JPEG 2000 bytes give no image and no crash.
    EXPECT_FALSE(decodedImage(imageObject(8, 8, "/Filter /DCTDecode", jpeg.left(40))));
    EXPECT_FALSE(decodedImage(imageObject(8, 8, "/Filter /JPXDecode", QByteArray("\x00\x00\x00\x0cjP  \r\n\x87\n", 12))));
}

TEST(PdfImages, SoftMasks)
{
    // A 4 × 4 white image under a 2 × 2 soft mask: the mask is scaled to the image.
    const QByteArray image = imageObject(4, 4, "/ColorSpace /DeviceGray /SMask 6 0 R", QByteArray(16, '\xFF'));
    const QByteArray mask = imageObject(2, 2, "/ColorSpace /DeviceGray", QByteArray("\xFF\x00\x00\xFF", 4));
    const auto page = placed("q 100 0 0 100 0 0 cm /Im Do Q", {image, mask});
    ASSERT_EQ(page.layers.size(), 1);
    const QImage got = page.layers[0]->raster->image.image();
    EXPECT_GT(qAlpha(got.pixel(0, 0)), 200);
    EXPECT_LT(qAlpha(got.pixel(3, 0)), 60);
    EXPECT_GT(qAlpha(got.pixel(3, 3)), 200);
    // A soft mask given as a dictionary, or one that fails to decode, leaves the image opaque; so
    // does a Mask entry.
    for (const QByteArray &dict : {QByteArray("/SMask << /Width 1 >>"), QByteArray("/SMask 6 0 R"), QByteArray("/Mask [0 0]")}) {
        SCOPED_TRACE(dict.toStdString());
        const QByteArray broken = imageObject(1, 1, "/ColorSpace /Pattern", "");
        const auto p = placed("/Im Do", {imageObject(1, 1, "/ColorSpace /DeviceGray " + dict, "\x80"), broken});
        ASSERT_EQ(p.layers.size(), 1);
        EXPECT_EQ(qAlpha(p.layers[0]->raster->image.image().pixel(0, 0)), 255);
    }
}

TEST(PdfImages, PlacementFollowsTheMatrix)
{
    const QByteArray object = imageObject(4, 2, "/ColorSpace /DeviceGray", QByteArray(8, '\x80'));
    struct Case {
        QByteArray content;
        QPointF position;
        double rotation;
        QSizeF scale;
    } cases[] = {
        {"200 0 0 100 50 60 cm /Im Do", {150, 792 - 110}, 0, {50, 50}},
        {"-200 0 0 100 250 60 cm /Im Do", {150, 792 - 110}, 180, {50, -50}},  // mirrored horizontally
        {"200 0 0 -100 50 160 cm /Im Do", {150, 792 - 110}, 0, {50, -50}},    // mirrored vertically
        {"0 100 -200 0 300 60 cm /Im Do", {200, 792 - 110}, -90, {25, 100}},   // rotated
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.content.toStdString());
        const auto page = placed(c.content, {object});
        ASSERT_EQ(page.layers.size(), 1);
        const Layer &l = page.layers[0];
        EXPECT_EQ(l->name, "Image 1");
        EXPECT_EQ(l->kind, LayerKind::raster);
        EXPECT_NEAR(l->transform.position.base.x(), c.position.x(), 1e-9);
        EXPECT_NEAR(l->transform.position.base.y(), c.position.y(), 1e-9);
        EXPECT_NEAR(std::remainder(l->transform.rotation->base - c.rotation, 360), 0, 1e-9);
        EXPECT_NEAR(l->transform.scale->base.width(), c.scale.width(), 1e-9);
        EXPECT_NEAR(l->transform.scale->base.height(), c.scale.height(), 1e-9);
    }
    // A zero x axis draws nothing; opacity is the fill alpha times the group's.
    EXPECT_TRUE(placed("0 0 0 100 0 0 cm /Im Do", {object}).layers.isEmpty());
    const QByteArray form = "<< /Type /XObject /Subtype /Form /Resources " + imageResources
                          + " /Length 19 >>\nstream\n/Half gs 9 0 0 9 0 0 cm /Im Do\nendstream";
    const auto grouped = importPage(TestPage{"/Half gs /F Do", "<< /XObject << /F 6 0 R >> /ExtGState << /Half << /ca 0.5 >> >> >>"},
                                    {object, form});
    ASSERT_EQ(grouped.layers.size(), 1);
    EXPECT_DOUBLE_EQ(grouped.layers[0]->opacity.base, 0.25);
}

TEST(PdfImages, ClipCropsAndLargeImagesAreResampled)
{
    const QByteArray object = imageObject(100, 50, "/ColorSpace /DeviceGray", QByteArray(5000, '\x40'));
    // A clip that contains the image less half a unit crops nothing.
    auto page = placed("0.4 0.4 99.2 49.2 re W n 100 0 0 50 0 0 cm /Im Do", {object});
    ASSERT_EQ(page.layers.size(), 1);
    EXPECT_EQ(page.layers[0]->raster->image.width(), 100);
    // The left half of the image: cropped to that half and placed at its centre.
    page = placed("0 0 50 50 re W n q 100 0 0 50 0 0 cm /Im Do Q", {object});
    ASSERT_EQ(page.layers.size(), 1);
    const Layer *img = &page.layers[0];
    if ((*img)->kind == LayerKind::group)
        img = &(*img)->children.last();
    EXPECT_EQ((*img)->raster->image.width(), 50);
    EXPECT_EQ((*img)->raster->image.height(), 50);
    // A clip away from the image draws nothing.
    EXPECT_TRUE(placed("300 300 10 10 re W n 100 0 0 50 0 0 cm /Im Do", {object}).layers.isEmpty());

    // 4000 × 2000 drawn 100 units wide: kept at 200 × 100 pixels with scale 0.5.
    const QByteArray big = imageObject(4000, 2000, "/ColorSpace /DeviceGray /BitsPerComponent 1", QByteArray(500 * 2000, '\x55'));
    page = placed("100 0 0 50 0 0 cm /Im Do", {big});
    ASSERT_EQ(page.layers.size(), 1);
    EXPECT_EQ(page.layers[0]->raster->image.width(), 200);
    EXPECT_EQ(page.layers[0]->raster->image.height(), 100);
    EXPECT_NEAR(page.layers[0]->transform.scale->base.width(), 0.5, 1e-9);
    // 1000 × 1000 is not above the threshold: kept whole.
    const QByteArray mid = imageObject(1000, 1000, "/ColorSpace /DeviceGray /BitsPerComponent 1", QByteArray(125 * 1000, '\x55'));
    page = placed("10 0 0 10 0 0 cm /Im Do", {mid});
    ASSERT_EQ(page.layers.size(), 1);
    EXPECT_EQ(page.layers[0]->raster->image.width(), 1000);
}

// A clip whose edge lies on an edge between the image's pixels keeps the pixels on its side
// and none beyond, on either side of either axis, though mapping the clip into the image puts
// it a rounding error off the edge (these page heights and places are ones where it does); a
// unit into the next pixel keeps that pixel.
TEST(PdfImages, ClipOnAPixelEdgeKeepsNothingBeyondIt)
{
    const QByteArray rgb = "/ColorSpace /DeviceRGB /BitsPerComponent 8";
    const QByteArray rows = imageObject(1, 3, rgb, QByteArray(9, '\x80')), columns = imageObject(3, 1, rgb, QByteArray(9, '\x80'));
    // Rows of 30 units from y 20 (edges at 50 and 80); columns of 30 from x 21 (edges at 51 and
    // 81) or from x 65 (edges at 95 and 125).
    const QByteArray tall = "60 0 0 90 20 20 cm /Im Do";
    const struct {
        QByteArray box, clip;
        const QByteArray *image;
        QByteArray placing;
        QSize kept;
    } cases[] = {
        {"[0 0 200 120]", "0 50 200 80 re", &rows, tall, {1, 2}},  // above the lower edge
        {"[0 0 200 120]", "0 51 200 80 re", &rows, tall, {1, 2}},
        {"[0 0 200 120]", "0 49 200 80 re", &rows, tall, {1, 3}},
        {"[0 0 200 135]", "0 0 200 80 re", &rows, tall, {1, 2}},   // below the upper edge
        {"[0 0 200 135]", "0 0 200 79 re", &rows, tall, {1, 2}},
        {"[0 0 200 135]", "0 0 200 81 re", &rows, tall, {1, 3}},
        {"[0 0 200 120]", "0 50 200 30 re", &rows, tall, {1, 1}},  // between the two
        {"[0 0 200 130]", "51 0 200 130 re", &columns, "90 0 0 60 21 20 cm /Im Do", {2, 1}},  // right of the left edge
        {"[0 0 200 130]", "0 0 125 130 re", &columns, "90 0 0 60 65 20 cm /Im Do", {2, 1}},   // left of the right edge
    };
    for (const auto &c : cases) {
        const QByteArray content = "q " + c.clip + " W n " + c.placing + " Q";
        SCOPED_TRACE((c.box + " " + content).toStdString());
        const auto page = importPage(TestPage{content, imageResources, c.box}, {*c.image});
        ASSERT_EQ(page.layers.size(), 1);
        const Layer *img = &page.layers[0];
        if ((*img)->kind == LayerKind::group)
            img = &(*img)->children.last();
        ASSERT_TRUE((*img)->raster);
        EXPECT_EQ((*img)->raster->image.image().size(), c.kept);
    }
}

TEST(PdfImages, CacheKeysOnStreamAndFillColour)
{
    const QByteArray stencil = imageObject(8, 1, "/ImageMask true", QByteArray("\x0F", 1));
    const QByteArray gray = imageObject(1, 1, "/ColorSpace /DeviceGray", QByteArray("\x80", 1));
    struct Case {
        QByteArray content;
        size_t decoded;
        int layers;
    } cases[] = {
        {"/Im2 Do /Im2 Do", 1, 2},
        {"1 0 0 rg /Im Do 0 0 1 rg /Im Do", 2, 2},
        {"1 0 0 rg /Im Do /Im Do", 1, 2},
        {"1 0 0 rg /Im Do 0 0 1 rg /Im Do 1 0 0 rg /Im Do /Im2 Do", 3, 4},
        {"0 0 0 rg /Im Do -0 0 0 rg /Im Do", 1, 2},  // −0 is 0
    };
    PdfFiles files;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.content.toStdString());
        const QString path = files.write("cache.pdf", makePdf({TestPage{c.content, imageResources}}, {stencil, gray}));
        const PDFDocument doc = PDFImporter::document(path);
        PDFInterpreter in(doc.pdf(), *doc.page(1), {}, 10);
        in.run();
        EXPECT_EQ(in.images.size(), c.decoded);
        ASSERT_EQ(in.containers[0].layers.size(), c.layers);
        EXPECT_EQ(in.containers[0].layers.last()->name, "Image " + QString::number(c.layers));
    }
    // The key is the pair itself: the same colour on two streams, and two colours on one, differ.
    using Key = PDFInterpreter::ImageKey;
    const Key a{5, RGBA(1, 0, 0, 1)}, b{6, RGBA(1, 0, 0, 1)}, c{5, RGBA(0, 0, 1, 1)}, plain{5, std::nullopt};
    for (const auto &[x, y] : {std::pair{a, b}, std::pair{a, c}, std::pair{a, plain}})
        EXPECT_TRUE(x < y || y < x);
    const Key negativeZero{5, RGBA(1, -0.0, 0, 1)};
    EXPECT_FALSE(a < negativeZero || negativeZero < a);
}

TEST(PdfImages, ImagesAreChargedThePixelsTheirDecoderMakesBeforeItMakesThem)
{
    // Every dictionary declares 16 × 16; JPEG and JPEG 2000 data decodes to the size its own
    // header gives, here 1024 × 1024, and so does such a soft mask. The page is charged the
    // pixels made: a budget that covers the declared ones decodes none of the others.
    constexpr qint64 made = 1024 * 1024, declared = 16 * 16;
    const QByteArray jpeg = flatJpeg(1024, 1024), jpx = blankJpx(1024, 1024);
    const QByteArray samples(declared, '\x80');
    struct Case {
        const char *what;
        QList<QByteArray> objects;
        qint64 pixels;
        QSize layer;
    } cases[] = {
        {"JPEG", {imageObject(16, 16, "/Filter /DCTDecode", jpeg)}, made, {1024, 1024}},
        {"JPEG 2000", {imageObject(16, 16, "/Filter /JPXDecode", jpx)}, made, {1024, 1024}},
        {"a JPEG soft mask",
         {imageObject(16, 16, "/ColorSpace /DeviceGray /SMask 6 0 R", samples),
          imageObject(16, 16, "/ColorSpace /DeviceGray /Filter /DCTDecode", jpeg)},
         declared + made, {16, 16}},
        {"a JPEG 2000 soft mask",
         {imageObject(16, 16, "/ColorSpace /DeviceGray /SMask 6 0 R", samples),
          imageObject(16, 16, "/ColorSpace /DeviceGray /Filter /JPXDecode", jpx)},
         declared + made, {16, 16}},
    };
    PdfFiles files;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QString path =
            files.write("understated.pdf", makePdf({TestPage{"q 16 0 0 16 0 0 cm /Im Do Q", imageResources}}, c.objects));
        const PDFDocument doc = PDFImporter::document(path);
        PDFInterpreter whole(doc.pdf(), *doc.page(1), {}, 10);
        whole.run();
        EXPECT_GE(whole.spent(), c.pixels / PDFInterpreter::pixelsPerUnit);
        ASSERT_EQ(whole.containers[0].layers.size(), 1);
        EXPECT_EQ(whole.containers[0].layers[0]->raster->image.image().size(), c.layer);
        // Room for what the dictionaries declare, and for the page's few operators, is not enough.
        PDFInterpreter tight(doc.pdf(), *doc.page(1), {}, 10);
        tight.budget = 2 * declared / PDFInterpreter::pixelsPerUnit + 100;
        tight.run();
        EXPECT_TRUE(tight.images.empty());
        EXPECT_TRUE(tight.containers[0].layers.isEmpty());
    }
}

namespace {

// What the process has resident now, and the most it had since the peak was last reset (which
// `reset` does after reading); nothing where the system does not say.
struct Resident {
    qint64 now = 0;
    qint64 peak = 0;
};
std::optional<Resident> resident(bool reset = false)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return std::nullopt;
    Resident r;
    for (const QByteArray &line : status.readAll().split('\n')) {
        const qint64 kib = line.mid(6).trimmed().split(' ').value(0).toLongLong();
        if (line.startsWith("VmRSS:"))
            r.now = kib * 1024;
        else if (line.startsWith("VmHWM:"))
            r.peak = kib * 1024;
    }
    if (!r.now || !r.peak)
        return std::nullopt;
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (reset && (!clear.open(QIODevice::WriteOnly) || clear.write("5") != 1))
        return std::nullopt;
    return r;
}

}  // namespace

TEST(PdfImages, APredictorWhoseRowsLieCostsNoMoreThanItsImage)
{
    // Images of 16 × 16 RGB whose data is one PNG row of their 768 bytes (Sub filter), as a
    // predictor of that many columns or more reads it; the dictionary says hundreds of millions
    // of columns. Decoded as the parameters say, each is its picture, and reading it takes no
    // more memory than the image: not two rows of gigabytes, made whole before any byte of them
    // is passed on (or refused as too long).
    QByteArray pixels;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            for (const int v : {x * 16, y * 16, (x + y) * 8})
                pixels += char(v);
    struct Case {
        const char *what;
        QByteArray parms;
        int bytesPerPixel;  // of the predictor, which its Sub filter reaches back by
    } cases[] = {
        {"one filter", "/Filter /FlateDecode /DecodeParms << /Predictor 15 /Columns 400000000 >>", 1},
        {"a list of one", "/Filter [/FlateDecode] /DecodeParms [<< /Predictor 12 /Columns 400000000 >>]", 1},
        {"rows past what the filter can make", "/Filter /Fl /DecodeParms << /Predictor 11 /Colors 3 /BitsPerComponent 8 "
                                               "/Columns 2000000000 >>", 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QByteArray row("\x01", 1);
        for (qsizetype i = 0; i < pixels.size(); ++i)
            row += char(pixels[i] - (i >= c.bytesPerPixel ? pixels[i - c.bytesPerPixel] : 0));
        const QByteArray object =
            imageObject(16, 16, "/ColorSpace /DeviceRGB /BitsPerComponent 8 " + c.parms, qCompress(row, 9).mid(4));
        const std::optional<Resident> before = resident(true);
        const auto image = decodedImage(object);
        const std::optional<Resident> after = resident();
        ASSERT_TRUE(image);
        ASSERT_EQ(image->size(), QSize(16, 16));
        for (const QPoint p : {QPoint(0, 0), QPoint(5, 9), QPoint(15, 15)}) {
            const QRgb got = image->pixel(p);
            EXPECT_EQ(qRed(got), p.x() * 16);
            EXPECT_EQ(qGreen(got), p.y() * 16);
            EXPECT_EQ(qBlue(got), (p.x() + p.y()) * 8);
        }
        if (before && after) {
            EXPECT_LT(after->peak - before->now, qint64(64) << 20);
        }
    }
}

TEST(PdfImages, AnImageThatCannotBeReadIsTriedOnceAPage)
{
    // Its data is a row short, painted once or a hundred times: the page pays for one decoding.
    const QByteArray broken = imageObject(1000, 1000, "/ColorSpace /DeviceGray /Filter /FlateDecode",
                                          qCompress(QByteArray(999 * 1000, '\x80'), 9).mid(4));
    const auto spent = [&](int paints) {
        PdfFiles files;
        const QString path = files.write("broken.pdf", makePdf({TestPage{QByteArray("/Im Do ").repeated(paints),
                                                                         imageResources}},
                                                               {broken}));
        const PDFDocument doc = PDFImporter::document(path);
        PDFInterpreter in(doc.pdf(), *doc.page(1), {}, 10);
        in.run();
        EXPECT_TRUE(in.containers[0].layers.isEmpty());
        EXPECT_EQ(in.imagesUnread(), 1);
        return in.spent();
    };
    EXPECT_LT(spent(100), spent(1) + 1000);
}
