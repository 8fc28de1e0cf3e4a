// Images whose headers tell a smaller size than they decode to, or a smaller form, pasted,
// opened and imported under the document's image budget: refused by the budget before any is
// decoded, the memory the program holds rising by less than the budget meanwhile.

#include "editor_test_support.h"
#include "settle.h"
#include "model/document.h"
#include "model/pixel_image.h"
#include "pdf/pdf_import.h"
#include "render/memory_guard.h"
#include "../pdf/pdf_writer.h"
#include "../support/child_process.h"
#include "../support/understated_images.h"

#include <QBuffer>
#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QImageWriter>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMimeData>

#include <malloc.h>

#include <cstdio>

#include <functional>

using namespace quorl;
using namespace quorl::test;

namespace {

struct Residence {
    quint64 now = 0;   // resident bytes
    quint64 peak = 0;  // the most resident since the peak was last forgotten
};

Residence residence()
{
    Residence r;
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return r;
    for (const QByteArray &line : status.readAll().split('\n')) {
        const QList<QByteArray> parts = line.simplified().split(' ');
        if (parts.size() >= 2 && parts[0] == "VmRSS:")
            r.now = parts[1].toULongLong() * 1024;
        else if (parts.size() >= 2 && parts[0] == "VmHWM:")
            r.peak = parts[1].toULongLong() * 1024;
    }
    return r;
}

// Gives freed memory back and forgets the peak so far: the next peak is of what follows.
bool forgetPeak()
{
    malloc_trim(0);
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    return refs.open(QIODevice::WriteOnly) && refs.write("5") == 1;
}

// Raster layers in the file's form holding these image file bytes.
QJsonArray rasterLayers(const QList<QByteArray> &images)
{
    QJsonArray layers;
    for (qsizetype i = 0; i < images.size(); ++i) {
        Layer r(LayerKind::raster, QStringLiteral("Understated %1").arg(i));
        r->raster = RasterContent{*PixelImage::blank(1, 1)};
        r->outTime = 10;
        QJsonObject layer = JsonCodec<Layer>::encode(r).toObject();
        QJsonObject raster = layer.value(QStringLiteral("raster")).toObject();
        raster.insert(QStringLiteral("image"), QString::fromLatin1(images[i].toBase64()));
        layer.insert(QStringLiteral("raster"), raster);
        layers.append(layer);
    }
    return layers;
}

// Sixteen raster layers: eight GIFs whose headers tell 1 × 1 and which decode to 4096 × 4096
// (64 MiB each), between eight icons whose directories say 16 × 16 and which hold a 2048 × 2048
// PNG (16 MiB each). 640 MiB decoded, about 200 KB as text.
QJsonArray understatedLayers()
{
    QImage pixels(2048, 2048, QImage::Format_ARGB32);
    pixels.fill(QColor(200, 40, 90));
    const QByteArray png = Bitmap::pngData(pixels);
    QList<QByteArray> images;
    for (int i = 0; i < 16; ++i)
        images.append(i % 2 ? iconHolding(png, 1, i) : screenGif(4096, i));
    return rasterLayers(images);
}

// The file bytes of a document of these layers.
QByteArray documentOf(const QJsonArray &layers)
{
    QJsonObject document = JsonCodec<QuorlDocument>::encode(QuorlDocument()).toObject();
    QJsonArray artboards = document.value(QStringLiteral("artboards")).toArray();
    QJsonObject first = artboards.at(0).toObject();
    first.insert(QStringLiteral("layers"), layers);
    artboards.replace(0, first);
    document.insert(QStringLiteral("artboards"), artboards);
    return QJsonDocument(document).toJson(QJsonDocument::Compact);
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile out(path);
    return out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size();
}

// The reason the image budget of 64 MiB gives (the memory guard's share of a soft limit of
// 256 MiB, which each case sets in a process of its own).
const QString exceeded = QStringLiteral("the document's images need more than 0.06 GiB of memory once decoded, "
                                        "the most a document may take on this computer");

}  // namespace

// Each case in a process of its own, whose image budget is a quarter of the memory soft limit it
// sets (set once per process), with an editor whose alerts are kept.
class UnderstatedImages : public ::testing::Test {
protected:
    // False in the process that runs the case in another, or when the budget could not be set.
    bool begin(int softLimitMB = 256)
    {
        if (!inFreshProcess())
            return false;
        PrivateSettings::redirect();
        settings_.begin(QStringLiteral("QuorlUnderstatedImages"));
        QSettings().setValue(QStringLiteral("MemorySoftLimitMB"), softLimitMB);
        if (HasFatalFailure() || MemoryGuard::documentPixelBudget() != quint64(softLimitMB / 4) << 20) {
            ADD_FAILURE() << "the budget could not be set";
            return false;
        }
        model_.emplace(time_.clocks());
        model_->setUi(&ui);
        return true;
    }
    EditorModel &editor() { return *model_; }

    FakeUi ui;

private:
    PrivateSettings settings_;
    FakeClocks time_;
    std::optional<EditorModel> model_;
};

namespace {

struct Refusal {
    const char *what;
    std::function<void()> run;
    QString alert;
};

// How much more memory the program held at the most while `run` ran than before it.
quint64 peakRise(const std::function<void()> &run)
{
    EXPECT_TRUE(forgetPeak());
    const quint64 before = residence().now;
    run();
    const quint64 peak = residence().peak;
    std::fprintf(stderr, "held %llu bytes before, %llu at the most\n", static_cast<unsigned long long>(before),
                 static_cast<unsigned long long>(peak));
    return peak - std::min(peak, before);
}

// Each refused with its alert, nothing decoded or added, and the memory held rising by less
// than the budget while it ran.
void expectRefusedWithinTheBudget(const Refusal &c, EditorModel &model, FakeUi &ui)
{
    SCOPED_TRACE(c.what);
    const quint64 budget = MemoryGuard::documentPixelBudget();
    ui.alerts.clear();
    const quint64 decoded = Bitmap::decodings().images;
    EXPECT_LT(peakRise(c.run), budget);
    EXPECT_EQ(ui.alerts, QStringList({c.alert}));
    EXPECT_EQ(Bitmap::decodings().images, decoded);
    EXPECT_TRUE(model.document().layers().isEmpty());
}

// A PDF file of these pages and objects, and an import of a plain file before it: the importer
// is loaded at the first import, before the memory is watched.
QString pdfFile(QTemporaryDir &dir, const QString &name, const QList<TestPage> &pages, const QList<QByteArray> &objects)
{
    const QString file = dir.filePath(name);
    EXPECT_TRUE(writeFile(file, makePdf(pages, objects)));
    const QString plain = dir.filePath(QStringLiteral("plain.pdf"));
    EXPECT_TRUE(writeFile(plain, makePdf({TestPage{"0 0 10 10 re f"}})));
    EXPECT_NO_THROW(PDFImport::makeDocument(plain, MemoryGuard::documentPixelBudget()));
    return file;
}

// Pages that each paint one image of `side` × `side`, at its own size.
QList<TestPage> imagePages(int pages, int side)
{
    QList<TestPage> out;
    for (int k = 0; k < pages; ++k)
        out.append(TestPage{"q " + QByteArray::number(side) + " 0 0 " + QByteArray::number(side) + " 0 0 cm /Im Do Q",
                            "<< /XObject << /Im " + QByteArray::number(3 + 2 * pages + k) + " 0 R >> >>"});
    return out;
}

QByteArray flatedGray(qint64 width, qint64 height, qsizetype data)
{
    return imageObject(width, height, "/ColorSpace /DeviceGray /Filter /FlateDecode",
                       qCompress(QByteArray(data, '\x60'), 9).mid(4));
}

}  // namespace

TEST_F(UnderstatedImages, ArePastedAndOpenedOnlyWithinTheDocumentsBudget)
{
    if (!begin())
        return;
    EditorModel &model = editor();
    const QJsonArray layers = understatedLayers();
    auto *copied = new QMimeData;
    copied->setData(EditorModel::pasteboardType(), QJsonDocument(layers).toJson(QJsonDocument::Compact));
    QGuiApplication::clipboard()->setMimeData(copied);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("understated.quorl"));
    ASSERT_TRUE(writeFile(file, documentOf(layers)));

    const Refusal cases[] = {
        {"pasted", [&] { await(model.paste()); }, QStringLiteral("Couldn\u2019t paste the layers: ") + exceeded + u'.'},
        {"opened", [&] { EXPECT_FALSE(await(model.load(file))); },
         QStringLiteral("Couldn\u2019t open \u201cunderstated.quorl\u201d: artboards[0].layers[1].raster.image: ")
             + exceeded},
    };
    for (const Refusal &c : cases)
        expectRefusedWithinTheBudget(c, model, ui);
}

TEST_F(UnderstatedImages, SixteenBitPicturesArePastedAndOpenedOnlyWithinTheDocumentsBudget)
{
    if (!begin())
        return;
    EditorModel &model = editor();
    // 2900 × 2900 pixels of 16 bits a sample: 32 MiB at four bytes a pixel, which fits, but read
    // at eight, 64.2 MiB, which does not.
    QByteArray png;
    {
        QImage pixels(2900, 2900, QImage::Format_RGBA64);
        pixels.fill(QColor(200, 40, 90, 180));
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        ASSERT_TRUE(QImageWriter(&buffer, "png").write(pixels));
    }
    const QJsonArray layers = rasterLayers({png});
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("deep.quorl"));
    ASSERT_TRUE(writeFile(file, documentOf(layers)));
    const auto put = [](const QString &type, const QByteArray &bytes) {
        auto *data = new QMimeData;
        data->setData(type, bytes);
        QGuiApplication::clipboard()->setMimeData(data);
    };

    const Refusal cases[] = {
        {"a picture pasted",
         [&] {
             put(QStringLiteral("image/png"), png);
             await(model.paste());
         },
         QStringLiteral("Couldn\u2019t paste the image: ") + exceeded + u'.'},
        {"layers pasted",
         [&] {
             put(EditorModel::pasteboardType(), QJsonDocument(layers).toJson(QJsonDocument::Compact));
             await(model.paste());
         },
         QStringLiteral("Couldn\u2019t paste the layers: ") + exceeded + u'.'},
        {"opened", [&] { EXPECT_FALSE(await(model.load(file))); },
         QStringLiteral("Couldn\u2019t open \u201cdeep.quorl\u201d: artboards[0].layers[0].raster.image: ") + exceeded},
    };
    for (const Refusal &c : cases)
        expectRefusedWithinTheBudget(c, model, ui);
}

TEST_F(UnderstatedImages, PdfImagesAreImportedOnlyWithinTheDocumentsBudget)
{
    if (!begin())
        return;
    EditorModel &model = editor();
    // A page of four images whose dictionaries declare 16 × 16: two JPEGs of 4200 × 4200 and two
    // JPEG 2000 images of 6000 × 6000, 67 and 137 MiB each once decoded, about 200 KB together.
    const QByteArray jpeg = flatJpeg(4200, 4200), jpx = blankJpx(6000, 6000);
    QByteArray content, names;
    QList<QByteArray> images;
    for (int i = 0; i < 4; ++i) {
        content += "q 16 0 0 16 " + QByteArray::number(20 * i) + " 0 cm /I" + QByteArray::number(i) + " Do Q\n";
        names += "/I" + QByteArray::number(i) + " " + QByteArray::number(5 + i) + " 0 R ";
        images.append(i % 2 ? imageObject(16, 16, "/Filter /JPXDecode", jpx)
                            : imageObject(16, 16, "/Filter /DCTDecode", jpeg));
    }
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("understated.pdf"));
    ASSERT_TRUE(writeFile(file, makePdf({TestPage{content, "<< /XObject << " + names + ">> >>"}}, images)));
    // The importer is loaded at the first import: before the memory is watched.
    const QString plain = dir.filePath(QStringLiteral("plain.pdf"));
    ASSERT_TRUE(writeFile(plain, makePdf({TestPage{"0 0 10 10 re f"}})));
    EXPECT_NO_THROW(PDFImport::makeDocument(plain, MemoryGuard::documentPixelBudget()));

    const QString alert = QStringLiteral("Couldn\u2019t import \u201cunderstated.pdf\u201d: ") + exceeded + u'.';
    const Refusal cases[] = {
        {"opened", [&] { EXPECT_FALSE(await(model.load(file))); }, alert},
        {"placed", [&] { await(model.importPDF(file)); }, alert},
    };
    for (const Refusal &c : cases)
        expectRefusedWithinTheBudget(c, model, ui);
}

TEST_F(UnderstatedImages, PdfPagesReadSideBySideShareTheDocumentsBudget)
{
    // A budget of 64 MiB. Every block from 1 MiB up is mapped on its own and given back when
    // freed (the allocator would otherwise keep freed blocks of up to 32 MiB in each thread's
    // heap): what the program holds is then what its images hold.
    if (!begin(256))
        return;
    ASSERT_EQ(mallopt(M_MMAP_THRESHOLD, 1 << 20), 1);
    EditorModel &model = editor();
    // Twelve pages of one RGB image each, 1700 × 1700, its data 8.3 MiB and its pixels 11:
    // four fit the budget one after another, each beside what the pages before it keep. Read side
    // by side, as many as there are threads at once, they held several times the budget before
    // the file was refused.
    QTemporaryDir dir;
    const QByteArray image = imageObject(1700, 1700, "/ColorSpace /DeviceRGB /Filter /FlateDecode",
                                         qCompress(QByteArray(1700 * 1700 * 3, '\x30'), 9).mid(4));
    const QString file = pdfFile(dir, QStringLiteral("album.pdf"), imagePages(12, 1700), QList<QByteArray>(12, image));
    ui.alerts.clear();
    // What the import's threads hold besides the images takes a little more.
    const quint64 budget = MemoryGuard::documentPixelBudget();
    EXPECT_LT(peakRise([&] { EXPECT_FALSE(await(model.load(file))); }), budget + budget / 4);
    EXPECT_EQ(ui.alerts, QStringList({QStringLiteral("Couldn\u2019t import \u201calbum.pdf\u201d: ")
                                      + PixelBudget::exceededMessage(budget) + u'.'}));
    EXPECT_TRUE(model.document().layers().isEmpty());
}

TEST_F(UnderstatedImages, PdfFlateImagesInflateNoFurtherThanTheRowsTheyDeclare)
{
    if (!begin())
        return;
    EditorModel &model = editor();
    // Four pages of an image whose dictionary declares 1 × 1 and whose data inflates to 100 MiB,
    // about 100 KB in the file each: what a page reads of it is its one byte. They import, their
    // data never held, as an honest file of that size would be read.
    QTemporaryDir dir;
    const QByteArray image = flatedGray(1, 1, 100 << 20);
    const QString file = pdfFile(dir, QStringLiteral("understated.pdf"), imagePages(4, 1), QList<QByteArray>(4, image));
    struct Case {
        const char *what;
        std::function<void()> run;
        int artboards;
    } cases[] = {
        {"placed in a new document", [&] { await(model.importPDF(file)); }, 1},
        {"opened", [&] { EXPECT_TRUE(await(model.load(file))); }, 4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ui.alerts.clear();
        EXPECT_LT(peakRise(c.run), MemoryGuard::documentPixelBudget());
        EXPECT_TRUE(ui.alerts.isEmpty()) << ui.alerts.join(u'\n').toStdString();
        ASSERT_EQ(model.document().artboards.size(), c.artboards);
        for (const Artboard &a : model.document().artboards) {
            ASSERT_EQ(a.layers.size(), 1);
            const Layer image = a.layers[0]->children.isEmpty() ? a.layers[0] : a.layers[0]->children.last();
            ASSERT_TRUE(image->raster);
            EXPECT_EQ(image->raster->image.image().size(), QSize(1, 1));
        }
    }
}
