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

// The document's image budget lowered to 64 MiB (the memory guard's share of a soft limit of
// 256 MiB, set once per process: run in one of its own), and the reason it gives.
const QString exceeded = QStringLiteral("the document's images need more than 0.06 GiB of memory once decoded, "
                                        "the most a document may take on this computer");

void lowerTheBudget(PrivateSettings &settings)
{
    PrivateSettings::redirect();
    ASSERT_NO_FATAL_FAILURE(settings.begin(QStringLiteral("QuorlUnderstatedImages")));
    QSettings().setValue(QStringLiteral("MemorySoftLimitMB"), 256);
    ASSERT_EQ(MemoryGuard::documentPixelBudget(), quint64(64) << 20);
}

struct Refusal {
    const char *what;
    std::function<void()> run;
    QString alert;
};

// Each refused with its alert, nothing decoded or added, and the memory held rising by less
// than the budget while it ran.
void expectRefusedWithinTheBudget(const Refusal &c, EditorModel &model, FakeUi &ui)
{
    SCOPED_TRACE(c.what);
    const quint64 budget = MemoryGuard::documentPixelBudget();
    ui.alerts.clear();
    const quint64 decoded = Bitmap::decodings().images;
    ASSERT_TRUE(forgetPeak());
    const quint64 before = residence().now;
    c.run();
    const quint64 peak = residence().peak;
    EXPECT_EQ(ui.alerts, QStringList({c.alert}));
    EXPECT_EQ(Bitmap::decodings().images, decoded);
    EXPECT_LT(peak - std::min(peak, before), budget) << "held " << before << " bytes before, " << peak << " at the most";
    EXPECT_TRUE(model.document().layers().isEmpty());
}

}  // namespace

TEST(UnderstatedImages, ArePastedAndOpenedOnlyWithinTheDocumentsBudget)
{
    if (!inFreshProcess())
        return;
    PrivateSettings settings;
    ASSERT_NO_FATAL_FAILURE(lowerTheBudget(settings));

    FakeClocks time;
    FakeUi ui;
    EditorModel model(time.clocks());
    model.setUi(&ui);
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

TEST(UnderstatedImages, SixteenBitPicturesArePastedAndOpenedOnlyWithinTheDocumentsBudget)
{
    if (!inFreshProcess())
        return;
    PrivateSettings settings;
    ASSERT_NO_FATAL_FAILURE(lowerTheBudget(settings));

    FakeClocks time;
    FakeUi ui;
    EditorModel model(time.clocks());
    model.setUi(&ui);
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

TEST(UnderstatedImages, PdfImagesAreImportedOnlyWithinTheDocumentsBudget)
{
    if (!inFreshProcess())
        return;
    PrivateSettings settings;
    ASSERT_NO_FATAL_FAILURE(lowerTheBudget(settings));

    FakeClocks time;
    FakeUi ui;
    EditorModel model(time.clocks());
    model.setUi(&ui);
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
