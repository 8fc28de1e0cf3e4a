#include "editor_test_support.h"
#include "editor/vector/clipboard_copy.h"
#include "settle.h"
#include "model/pixel_image.h"
#include "../support/child_process.h"
#include "../pdf/pdf_writer.h"

#include <QClipboard>
#include <QColorSpace>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMimeData>
#include <QSemaphore>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <QUrl>

#include <atomic>
#include <chrono>
#include <future>
#include <vector>

using namespace quorl;
using namespace quorl::test;

namespace {

class VectorClipboardTest : public EditorFolderFixture {
protected:
    QClipboard *board() const { return QGuiApplication::clipboard(); }
    void SetUp() override
    {
        EditorFolderFixture::SetUp();
        // A copy an earlier case in this process left still being made would count its PNGs
        // among this case's.
        ClipboardCopy::made(board()->mimeData()).waitForFinished();
        board()->clear();
    }
    void put(const QString &type, const QByteArray &bytes)
    {
        auto *data = new QMimeData;
        data->setData(type, bytes);
        board()->setMimeData(data);
    }
    // What another program reads of the clipboard once the copy made here is made.
    QByteArray copiedBytes(const QString &type) const
    {
        ClipboardCopy::made(board()->mimeData()).waitForFinished();
        return board()->mimeData()->data(type);
    }
    QJsonArray copiedLayers() const { return QJsonDocument::fromJson(copiedBytes(EditorModel::pasteboardType())).array(); }
    QPointF copiedPosition(qsizetype i) const
    {
        return JsonCodec<Layer>::decode(copiedLayers().at(i), JsonPath())->transform.position.base;
    }
};

}  // namespace

TEST_F(VectorClipboardTest, CopyWritesCanvasPositionsAndAPictureOfTheArtboard)
{
    Layer inner = shape("inner", {10, 10});
    inner->transform.position.setKeyframe(QPointF(20, 0), 1);
    setLayers({group("G", {inner}, {100, 50}), shape("top", {5, 5})});

    model.copySelection();  // nothing selected: the clipboard keeps what it had
    const QMimeData *untouched = board()->mimeData();
    EXPECT_TRUE(!untouched || !untouched->hasFormat(EditorModel::pasteboardType()));

    model.setPasteCount(3);
    select({"inner", "top"});
    model.copySelection();
    EXPECT_EQ(copiedLayers().size(), 2);
    EXPECT_EQ(copiedPosition(0), QPointF(110, 60));
    const Layer copied = JsonCodec<Layer>::decode(copiedLayers().at(0), JsonPath());
    EXPECT_EQ(copied->transform.position.keyframes[0].value, QPointF(120, 50));
    EXPECT_EQ(copiedPosition(1), QPointF(5, 5));
    EXPECT_EQ(model.pasteCount(), 0);
    const std::optional<QImage> png = Bitmap::decode(copiedBytes(QStringLiteral("image/png")));
    ASSERT_TRUE(png);
    EXPECT_EQ(png->size(), QSize(1080, 1350));  // the whole artboard, not the selection
    EXPECT_EQ(png->pixelColor(1000, 1000), QColor(Qt::white));
}

TEST_F(VectorClipboardTest, CopiesOfOneImageAreEncodedOncePerCopy)
{
    // Two hundred layers duplicated from one picture, copied together: their pixels are encoded
    // once, beside the picture of the artboard.
    QImage pixels(64, 64, Bitmap::format);
    pixels.fill(QColor(30, 90, 200));
    pixels.setColorSpace(QColorSpace::SRgb);
    const PixelImage one(pixels);
    QList<Layer> layers;
    for (int i = 0; i < 200; ++i) {
        Layer r(LayerKind::raster, QStringLiteral("Copy %1").arg(i));
        r->raster = RasterContent{one};
        r->outTime = 10;
        layers.append(r);
    }
    setLayers(layers);
    model.selectAll();
    const quint64 before = Bitmap::pngEncodings();
    model.copySelection();
    ASSERT_EQ(copiedLayers().size(), 200);
    EXPECT_EQ(Bitmap::pngEncodings() - before, 2u);
    EXPECT_EQ(JsonCodec<Layer>::decode(copiedLayers().at(199), JsonPath())->raster->image, one);
}

TEST_F(VectorClipboardTest, PastesLandOffsetWithFreshIdsOneStepEach)
{
    setLayers({shape("a", {10, 10})});
    select({"a"});
    model.copySelection();
    struct Paste {
        bool inPlace;
        QPointF at;
    };
    QSet<QUuid> seen{idOf("a")};
    for (const Paste &p : {Paste{false, {20, 20}}, Paste{false, {30, 30}}, Paste{true, {10, 10}}, Paste{false, {50, 50}}}) {
        const qsizetype before = steps();
        await(model.paste(p.inPlace));
        const Layer pasted = model.document().layers().last();
        EXPECT_EQ(pasted->transform.position.base, p.at);
        EXPECT_FALSE(seen.contains(pasted->id));
        seen.insert(pasted->id);
        EXPECT_EQ(model.selection(), QSet<QUuid>({pasted->id}));
        EXPECT_EQ(steps(), before + 1);
    }
    EXPECT_EQ(model.pasteCount(), 4);
    EXPECT_EQ(model.document().layers().size(), 5);

    put(EditorModel::pasteboardType(), "[]");  // an empty array still counts as a paste
    await(model.paste());
    EXPECT_EQ(model.pasteCount(), 5);
    EXPECT_EQ(steps(), 5);
    EXPECT_TRUE(model.selection().isEmpty());
}

TEST_F(VectorClipboardTest, ABadPasteIsRefusedAndFallsBackToThePicture)
{
    QJsonObject good = JsonCodec<Layer>::encode(shape("x")).toObject();
    QJsonObject badKind = good, badNumber = good;
    badKind[QStringLiteral("kind")] = QStringLiteral("blob");
    QJsonObject opacity = good[QStringLiteral("opacity")].toObject();
    opacity[QStringLiteral("base")] = QStringLiteral("NaN");
    badNumber[QStringLiteral("opacity")] = opacity;
    const QByteArray payloads[] = {
        "not json",
        "{}",
        QJsonDocument(QJsonArray{badKind}).toJson(),
        QJsonDocument(QJsonArray{good, badNumber}).toJson(),  // all or nothing
    };
    QImage picture(4, 2, Bitmap::format);
    picture.fill(Qt::red);
    for (const QByteArray &payload : payloads) {
        setLayers({});
        auto *data = new QMimeData;
        data->setData(EditorModel::pasteboardType(), payload);
        data->setData(QStringLiteral("image/png"), Bitmap::pngData(picture));
        board()->setMimeData(data);
        await(model.paste());
        SCOPED_TRACE(payload.left(40).toStdString());
        EXPECT_EQ(topNames(), QStringList({"Pasted Image 1"}));
        const QImage pasted = model.document().layers().first()->raster->image.image();
        EXPECT_EQ(pasted.size(), picture.size());
        EXPECT_EQ(pasted.pixelColor(3, 1), QColor(Qt::red));
        EXPECT_EQ(model.document().layers().first()->transform.position.base, QPointF(540, 675));
    }
    EXPECT_EQ(model.pasteCount(), 0);
}

TEST_F(VectorClipboardTest, FilesAreImportedAndTextAloneDoesNothing)
{
    board()->setText(QStringLiteral("hello"));
    await(model.paste());
    EXPECT_TRUE(topNames().isEmpty());
    EXPECT_EQ(steps(), 0);

    QImage image(8, 8, Bitmap::format);
    image.fill(Qt::green);
    ASSERT_TRUE(image.save(path("leaf.png")));
    auto *data = new QMimeData;
    data->setUrls({QUrl::fromLocalFile(path("leaf.png"))});
    board()->setMimeData(data);
    await(model.paste());
    ASSERT_EQ(model.document().layers().size(), 1);
    EXPECT_EQ(model.document().layers().first()->kind, LayerKind::raster);
}

// ---- pasting images --------------------------------------------------------------------------

namespace {

// A picture of `side` pixels, different for each `seed`.
PixelImage picture(int side, int seed)
{
    QImage pixels(side, side, Bitmap::format);
    pixels.fill(QColor(30, 90, 200));
    pixels.setPixelColor(0, 0, QColor(seed % 256, seed / 256 % 256, 7));
    pixels.setColorSpace(QColorSpace::SRgb);
    return PixelImage(pixels);
}

// Clipboard JSON of raster layers: `distinct` pictures, each in `copies` layers.
QByteArray rasterLayers(int distinct, int copies, int side)
{
    QJsonArray array;
    const EncodedImages encoded;
    for (int i = 0; i < distinct; ++i) {
        const PixelImage image = picture(side, i);
        for (int k = 0; k < copies; ++k) {
            Layer r(LayerKind::raster, QStringLiteral("R%1.%2").arg(i).arg(k));
            r->raster = RasterContent{image};
            r->outTime = 10;
            array.append(JsonCodec<Layer>::encode(r));
        }
    }
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

// Holds the worker threads, so that a paste's decoding waits until released: what the window
// does meanwhile can be seen without racing it.
class HeldWorkers {
public:
    HeldWorkers() : max_(QThreadPool::globalInstance()->maxThreadCount())
    {
        QThreadPool::globalInstance()->setMaxThreadCount(1);
        QThreadPool::globalInstance()->start([this] { gate_.acquire(); });
    }
    ~HeldWorkers()
    {
        release();
        QThreadPool::globalInstance()->waitForDone(60000);
        QThreadPool::globalInstance()->setMaxThreadCount(max_);
    }
    void release()
    {
        if (!released_)
            gate_.release();
        released_ = true;
    }

private:
    int max_;
    QSemaphore gate_;
    bool released_ = false;
};

int distinctPixels(const QList<Layer> &layers)
{
    QSet<qint64> keys;
    for (const Layer &l : layers)
        if (l->raster)
            keys.insert(l->raster->image.image().cacheKey());
    return int(keys.size());
}

const QString layersRefused = QStringLiteral("Couldn\u2019t paste the layers: the document's images need more than ");

}  // namespace

TEST_F(VectorClipboardTest, PastedImagesAreDecodedOnceEachAwayFromTheWindow)
{
    struct Case {
        const char *what;
        int distinct;
        int copies;
    };
    for (const Case c : {Case{"40 layers of one picture", 1, 40}, Case{"12 layers of different pictures", 12, 1}}) {
        SCOPED_TRACE(c.what);
        setLayers({});
        put(EditorModel::pasteboardType(), rasterLayers(c.distinct, c.copies, 256));
        const Bitmap::DecodeTally before = Bitmap::decodings();
        const int beeps = ui.beeps;
        QCoro::Task<> pasting, second;
        {
            HeldWorkers held;
            pasting = model.paste();
            // The window goes on while the pictures wait to be decoded: nothing decoded on its
            // thread, nothing pasted yet; a second paste waits for the first.
            EXPECT_TRUE(model.document().layers().isEmpty());
            second = model.paste();
            EXPECT_TRUE(model.document().layers().isEmpty());
            EXPECT_EQ(Bitmap::decodings().images, before.images);
        }
        await(std::move(pasting));
        await(std::move(second));
        EXPECT_EQ(ui.beeps, beeps);
        const Bitmap::DecodeTally after = Bitmap::decodings();
        EXPECT_EQ(after.images - before.images, 2 * quint64(c.distinct));
        EXPECT_EQ(after.pixels - before.pixels, 2 * quint64(c.distinct) * 256 * 256);
        EXPECT_EQ(after.mainThreadPixels, before.mainThreadPixels);
        ASSERT_EQ(model.document().layers().size(), 2 * c.distinct * c.copies);
        // Copies of one picture share their pixels once pasted, as they did when copied.
        EXPECT_EQ(distinctPixels(model.document().layers()), 2 * c.distinct);
        EXPECT_EQ(model.selection().size(), c.distinct * c.copies);
        EXPECT_TRUE(ui.alerts.isEmpty());
    }
    EXPECT_EQ(steps(), 4);
    EXPECT_EQ(model.pasteCount(), 4);
}

TEST_F(VectorClipboardTest, PastesGivenWhileOneDecodesLandInTurnEachOffsetFurther)
{
    // A paste of a PDF file, then pastes of layers without images and of layers whose image is
    // still to decode, given while the PDF waits for a worker: each lands in the order given,
    // the layers 10 further on each.
    Layer r(LayerKind::raster, QStringLiteral("Photo"));
    r->raster = RasterContent{picture(128, 7)};
    r->outTime = 10;
    r->transform.position.base = QPointF(100, 100);
    const Layer plain = shape(QStringLiteral("Plain"), QPointF(100, 100));
    const QByteArray photo = QJsonDocument(QJsonArray{JsonCodec<Layer>::encode(r)}).toJson(QJsonDocument::Compact);
    const QByteArray vector = QJsonDocument(QJsonArray{JsonCodec<Layer>::encode(plain)}).toJson(QJsonDocument::Compact);
    {
        QFile page(path(QStringLiteral("Page.pdf")));
        ASSERT_TRUE(page.open(QIODevice::WriteOnly));
        page.write(makePdf({TestPage{"0 0 1 rg 10 10 50 50 re f"}}));
    }
    std::vector<QCoro::Task<>> pastes;
    {
        HeldWorkers held;
        auto *files = new QMimeData;
        files->setUrls({QUrl::fromLocalFile(path(QStringLiteral("Page.pdf")))});
        board()->setMimeData(files);
        pastes.push_back(model.paste());
        for (const QByteArray &text : {vector, photo, photo, vector, photo}) {
            put(EditorModel::pasteboardType(), text);
            pastes.push_back(model.paste());
        }
        EXPECT_TRUE(model.document().layers().isEmpty());
    }
    for (QCoro::Task<> &paste : pastes)
        await(std::move(paste));
    EXPECT_EQ(ui.beeps, 0);
    EXPECT_TRUE(ui.alerts.isEmpty());
    EXPECT_EQ(topNames(), QStringList({"Page", "Plain", "Photo", "Photo", "Plain", "Photo"}));
    QList<QPointF> at;
    for (const Layer &l : model.document().layers().mid(1))
        at.append(l->transform.position.base);
    EXPECT_EQ(at, QList<QPointF>({{110, 110}, {120, 120}, {130, 130}, {140, 140}, {150, 150}}));
    EXPECT_EQ(steps(), 6);
    EXPECT_EQ(model.selection(), QSet<QUuid>({model.document().layers().last()->id}));
}

TEST_F(VectorClipboardTest, PastedImagesBeyondTheDocumentsBudgetAreRefusedBeforeAnyIsDecoded)
{
    const quint64 each = 64 * 64 * 4;
    struct Case {
        const char *what;
        int distinct;
        int copies;
        int held;  // pictures the document holds already
        quint64 budget;
        bool fits;
    };
    const Case cases[] = {
        {"12 pictures, room for 11", 12, 1, 0, 11 * each, false},
        {"12 pictures, room for 12", 12, 1, 0, 12 * each, true},
        {"40 layers of one picture, room for one", 1, 40, 0, each, true},
        {"one picture beside the document's one, room for one", 1, 1, 1, each, false},
        {"one picture beside the document's one, room for two", 1, 1, 1, 2 * each, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QList<Layer> own;
        for (int i = 0; i < c.held; ++i) {
            Layer r(LayerKind::raster, QStringLiteral("Own"));
            r->raster = RasterContent{picture(64, 1000 + i)};
            own.append(r);
        }
        setLayers(own);
        model.setImageBudget(c.budget);
        ui.alerts.clear();
        const qsizetype stepsBefore = steps();
        const int pastes = model.pasteCount();
        put(EditorModel::pasteboardType(), rasterLayers(c.distinct, c.copies, 64));
        const Bitmap::DecodeTally before = Bitmap::decodings();
        await(model.paste());
        const Bitmap::DecodeTally after = Bitmap::decodings();
        EXPECT_EQ(after.mainThreadPixels, before.mainThreadPixels);
        if (c.fits) {
            EXPECT_TRUE(ui.alerts.isEmpty());
            EXPECT_EQ(model.document().layers().size(), c.held + c.distinct * c.copies);
            EXPECT_EQ(after.images - before.images, quint64(c.distinct));
            continue;
        }
        // Refused from the sizes the headers claim: nothing decoded, nothing changed, and said.
        ASSERT_EQ(ui.alerts.size(), 1);
        EXPECT_TRUE(ui.alerts.first().startsWith(layersRefused)) << ui.alerts.first().toStdString();
        EXPECT_EQ(after.images, before.images);
        EXPECT_EQ(model.document().layers().size(), c.held);
        EXPECT_EQ(steps(), stepsBefore);
        EXPECT_EQ(model.pasteCount(), pastes);
    }
}

TEST_F(VectorClipboardTest, LayersCopiedHereSharePixelsWithTheirOriginalsWhenPasted)
{
    // Nothing is decoded, and the document's one picture still fits a budget of one.
    Layer r(LayerKind::raster, QStringLiteral("Photo"));
    r->raster = RasterContent{picture(64, 1)};
    r->outTime = 10;
    setLayers({r, group("G", {r.withNewIDs()})});
    model.setImageBudget(64 * 64 * 4);
    model.selectAll();
    model.copySelection();
    const Bitmap::DecodeTally before = Bitmap::decodings();
    for (int i = 0; i < 3; ++i)
        await(model.paste());
    EXPECT_EQ(Bitmap::decodings().images, before.images);
    EXPECT_TRUE(ui.alerts.isEmpty());
    ASSERT_EQ(model.document().layers().size(), 8);
    ImageTally tally;
    model.document().tallyImages(tally);
    EXPECT_EQ(tally.bytes(), quint64(64 * 64 * 4));
}

// A copy of a large picture holds the window no longer: its layers are on the clipboard at once
// and a paste right after lands them, while their bytes for other programs (the PNG of the
// picture and of the artboard) are made by a worker, held here until the paste has landed.
TEST_F(VectorClipboardTest, ACopyEncodesAwayFromTheWindowAndAPasteRightAfterLandsIt)
{
    Layer r(LayerKind::raster, QStringLiteral("Photo"));
    r->raster = RasterContent{picture(2048, 1)};
    r->outTime = 10;
    setLayers({r});
    select({"Photo"});
    const quint64 encodings = Bitmap::pngEncodings();
    {
        HeldWorkers held;
        model.copySelection();
        EXPECT_EQ(Bitmap::pngEncodings(), encodings) << "the copy encoded on the window's thread";
        await(model.paste());
        ASSERT_EQ(model.document().layers().size(), 2);
        EXPECT_EQ(model.document().layers().last()->raster->image, r->raster->image);
        EXPECT_TRUE(ui.alerts.isEmpty()) << ui.alerts.join(u'\n').toStdString();
        EXPECT_EQ(Bitmap::pngEncodings(), encodings);
    }
    // Other programs get the layers and the picture once made.
    ASSERT_EQ(copiedLayers().size(), 1);
    EXPECT_EQ(JsonCodec<Layer>::decode(copiedLayers().at(0), JsonPath())->raster->image, r->raster->image);
    EXPECT_FALSE(copiedBytes(QStringLiteral("image/png")).isEmpty());
}

// Another program asking for a copy whose bytes are still being made is answered at once, with
// nothing yet, and the copy says it is being made until they are: the window never waits for
// the workers. Once made, the bytes are there and the copy no longer says so.
TEST_F(VectorClipboardTest, ACopyBeingMadeIsAnsweredAtOnceAndSaysSo)
{
    Layer r(LayerKind::raster, QStringLiteral("Photo"));
    r->raster = RasterContent{picture(512, 1)};
    r->outTime = 10;
    setLayers({r});
    select({"Photo"});
    const QString making = ClipboardCopy::makingType(), layers = EditorModel::pasteboardType(),
                  png = QStringLiteral("image/png");
    {
        HeldWorkers held;
        model.copySelection();
        const QMimeData *data = board()->mimeData();
        EXPECT_TRUE(data->hasFormat(making));
        EXPECT_FALSE(ClipboardCopy::made(data).isFinished());
        for (const QString &type : {making, layers, png}) {
            SCOPED_TRACE(type.toStdString());
            // Read beside the window, so that a read that waits for the workers shows as one.
            auto reading = std::async(std::launch::async, [data, type] { return data->data(type); });
            const bool answered = reading.wait_for(std::chrono::milliseconds(patience)) == std::future_status::ready;
            if (!answered)
                held.release();
            ASSERT_TRUE(answered) << "the read waited for the copy to be made";
            EXPECT_EQ(reading.get().isEmpty(), type != making);
        }
    }
    const QMimeData *data = board()->mimeData();
    ClipboardCopy::made(data).waitForFinished();
    EXPECT_FALSE(data->hasFormat(making));
    EXPECT_TRUE(data->data(making).isEmpty());
    EXPECT_EQ(copiedLayers().size(), 1);
    EXPECT_FALSE(data->data(png).isEmpty());
}

// A paste of a copy another program of ours is still making waits for it, asking again now and
// then, and lands it once made: asked for sooner, its layers would not be there.
TEST_F(VectorClipboardTest, APasteOfACopyAnotherProgramIsStillMakingWaitsForIt)
{
    // As the platform shows another program's copy: its list of types, as first read, stays.
    class Making : public QMimeData {
    public:
        QByteArray layers;
        std::atomic<bool> made{false};
        mutable std::atomic<int> asked{0};
        QStringList formats() const override { return {EditorModel::pasteboardType(), ClipboardCopy::makingType()}; }
        bool hasFormat(const QString &type) const override { return formats().contains(type); }

    protected:
        QVariant retrieveData(const QString &type, QMetaType) const override
        {
            if (type == ClipboardCopy::makingType()) {
                ++asked;
                return made ? QVariant() : QVariant(QByteArray("1"));
            }
            return made && type == EditorModel::pasteboardType() ? QVariant(layers) : QVariant();
        }
    };
    auto *data = new Making;
    data->layers = QJsonDocument(QJsonArray{JsonCodec<Layer>::encode(shape("star", {40, 40}))}).toJson(QJsonDocument::Compact);
    board()->setMimeData(data);

    QCoro::Task<> pasting = model.paste();
    ASSERT_TRUE(QTest::qWaitFor([&] { return data->asked >= 2; }, patience)) << ui.alerts.join(u'\n').toStdString();
    EXPECT_TRUE(model.document().layers().isEmpty());
    EXPECT_TRUE(ui.alerts.isEmpty()) << ui.alerts.join(u'\n').toStdString();
    data->made = true;
    QCoro::waitFor(std::move(pasting));
    ASSERT_EQ(model.document().layers().size(), 1);
    EXPECT_EQ(model.document().layers().first()->transform.position.base, QPointF(50, 50));
    EXPECT_TRUE(ui.alerts.isEmpty()) << ui.alerts.join(u'\n').toStdString();
}

TEST_F(VectorClipboardTest, APastedPictureIsDecodedAwayFromTheWindowWithinTheBudget)
{
    // Wider than the cap: brought down as it is read, on a worker.
    QImage wide(9000, 20, QImage::Format_RGB32);
    wide.fill(QColor(229, 53, 43));
    put(QStringLiteral("image/png"), Bitmap::pngData(wide));
    const quint64 capped = 8192 * 18 * 4;
    model.setImageBudget(capped - 1);
    Bitmap::DecodeTally before = Bitmap::decodings();
    await(model.paste());
    ASSERT_EQ(ui.alerts.size(), 1);
    EXPECT_TRUE(ui.alerts.first().startsWith(QStringLiteral("Couldn\u2019t paste the image: the document's images need more than ")))
        << ui.alerts.first().toStdString();
    EXPECT_EQ(Bitmap::decodings().images, before.images);
    EXPECT_TRUE(model.document().layers().isEmpty());

    model.setImageBudget(capped);
    before = Bitmap::decodings();
    await(model.paste());
    EXPECT_EQ(topNames(), QStringList({"Pasted Image 1"}));
    const QImage pasted = model.document().layers().first()->raster->image.image();
    EXPECT_EQ(pasted.size(), QSize(8192, 18));
    EXPECT_EQ(pasted.pixelColor(100, 9), QColor(229, 53, 43));
    EXPECT_EQ(Bitmap::decodings().images, before.images + 1);
    EXPECT_EQ(Bitmap::decodings().mainThreadPixels, before.mainThreadPixels);
}

TEST_F(VectorClipboardTest, APasteNoWindowWillTakeStopsDecoding)
{
    // The program quits once: in a process of its own.
    if (!inFreshProcess())
        return;
    put(EditorModel::pasteboardType(), rasterLayers(8, 1, 512));
    for (const bool quits : {false, true}) {
        SCOPED_TRACE(quits ? "the program quits" : "the window closes");
        auto editor = std::make_unique<EditorModel>(time.clocks());
        editor->setUi(&ui);
        const Bitmap::DecodeTally before = Bitmap::decodings();
        QCoro::Task<> pasting;
        {
            HeldWorkers held;
            pasting = editor->paste();
            if (quits) {
                QTimer::singleShot(0, qApp, &QCoreApplication::quit);
                QCoreApplication::exec();
            } else {
                editor.reset();
            }
        }
        // The worker ends without decoding the eight images nobody will take.
        EXPECT_TRUE(QThreadPool::globalInstance()->waitForDone(patience));
        await(std::move(pasting));
        EXPECT_EQ(Bitmap::decodings().images, before.images);
        if (editor) {
            EXPECT_TRUE(editor->document().layers().isEmpty());
        }
        EXPECT_TRUE(ui.alerts.isEmpty());
    }
}

TEST_F(VectorClipboardTest, AWindowClosedWhileItsPasteDecodesIsLeftAlone)
{
    put(EditorModel::pasteboardType(), rasterLayers(2, 1, 256));
    QCoro::Task<> pasting;
    {
        HeldWorkers held;
        auto gone = std::make_unique<EditorModel>(time.clocks());
        pasting = gone->paste();
        gone.reset();
    }
    await(std::move(pasting));
    SUCCEED();
}

namespace {

// Another program's copy as this one receives it: the types it names, and what came back when
// each was asked for. Nothing, when that program never answered (it has gone, or was too slow).
class OtherProgramsCopy : public QMimeData {
public:
    QMap<QString, QByteArray> answers;
    int silentMs = 0;  // how long the platform waited for the list of types, when it got none
    QStringList formats() const override
    {
        if (answers.isEmpty())
            QThread::msleep(silentMs);
        return answers.keys();
    }
    bool hasFormat(const QString &type) const override { return answers.contains(type); }

protected:
    QVariant retrieveData(const QString &type, QMetaType) const override { return answers.value(type); }
};

// PNG bytes whose header is whole and whose pixels are cut off.
QByteArray cutPng(int side)
{
    const QByteArray whole = Bitmap::pngData(picture(side, 3).image());
    return whole.left(whole.indexOf("IDAT") + 16);
}

// Clipboard JSON of one raster layer whose every value reads but whose image does not decode.
QByteArray layerWithBrokenImage()
{
    Layer broken(LayerKind::raster, QStringLiteral("Broken"));
    broken->raster = RasterContent{picture(8, 1)};
    QJsonObject layer = JsonCodec<Layer>::encode(broken).toObject();
    QJsonObject raster = layer.value(QStringLiteral("raster")).toObject();
    raster.insert(QStringLiteral("image"), QString::fromLatin1(cutPng(64).toBase64()));
    layer.insert(QStringLiteral("raster"), raster);
    return QJsonDocument(QJsonArray{layer}).toJson(QJsonDocument::Compact);
}

const QString brokenLayerRefused = QStringLiteral("Couldn\u2019t paste the layers: [0].raster.image: Unreadable image data.");

}  // namespace

TEST_F(VectorClipboardTest, APasteThatCannotBeReadSaysWhy)
{
    const QString layers = EditorModel::pasteboardType(), png = QStringLiteral("image/png");
    const QByteArray twoShapes = QJsonDocument(QJsonArray{JsonCodec<Layer>::encode(shape(QStringLiteral("a"))),
                                                          JsonCodec<Layer>::encode(shape(QStringLiteral("b")))})
                                     .toJson(QJsonDocument::Compact);
    const QByteArray withBrokenImage = layerWithBrokenImage();
    const QByteArray artboard = Bitmap::pngData(picture(16, 2).image());

    struct Case {
        const char *what;
        QMap<QString, QByteArray> answers;
        QString alert;
        int silentMs = 0;
    };
    const Case cases[] = {
        {"no answer at all, after the platform's wait", {}, QStringLiteral("Couldn\u2019t paste: the clipboard could not be read."),
         2500},
        {"the layers never handed over", {{layers, {}}, {png, {}}},
         QStringLiteral("Couldn\u2019t paste the layers: the clipboard could not be read.")},
        {"part of the layers handed over", {{layers, twoShapes.left(twoShapes.size() / 2)}, {png, artboard}},
         QStringLiteral("Couldn\u2019t paste the layers: the clipboard gave only part of them.")},
        // Nothing beside them lands either: the layers' failure is said.
        {"layers with an image that does not decode, alone", {{layers, withBrokenImage}}, brokenLayerRefused},
        {"layers with an image that does not decode, beside a picture that does not either",
         {{layers, withBrokenImage}, {png, cutPng(64)}}, brokenLayerRefused},
        {"a picture never handed over", {{png, {}}},
         QStringLiteral("Couldn\u2019t paste the image: the clipboard could not be read.")},
        {"a picture that does not decode", {{png, cutPng(64)}},
         QStringLiteral("Couldn\u2019t paste the image: its data is unreadable.")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ui.alerts.clear();
        auto *copy = new OtherProgramsCopy;
        copy->answers = c.answers;
        copy->silentMs = c.silentMs;
        board()->setMimeData(copy);
        await(model.paste());
        EXPECT_EQ(ui.alerts, QStringList({c.alert}));
        EXPECT_TRUE(model.document().layers().isEmpty());
        EXPECT_EQ(steps(), 0);
        EXPECT_EQ(model.pasteCount(), 0);
    }
    // An empty clipboard says so at once: nothing to paste, and nothing said.
    ui.alerts.clear();
    board()->setMimeData(new OtherProgramsCopy);
    await(model.paste());
    EXPECT_TRUE(ui.alerts.isEmpty());
}

// Layers that read but for an image that does not decode give way to what the copy put beside
// them: the files it names, or else its picture, pasted as a raster layer at the canvas centre.
// Nothing is said, since something landed.
TEST_F(VectorClipboardTest, LayersWithAnImageThatDoesNotDecodeGiveWayToTheFilesOrThePicture)
{
    QImage leaf(8, 8, Bitmap::format);
    leaf.fill(Qt::green);
    ASSERT_TRUE(leaf.save(path(QStringLiteral("leaf.png"))));
    const QByteArray artboard = Bitmap::pngData(picture(16, 2).image());
    const struct {
        const char *what;
        bool files;
        QStringList landed;
    } cases[] = {
        {"beside the picture", false, {"Pasted Image 1"}},
        {"beside files and the picture", true, {"leaf"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        setLayers({});
        model.resetState();
        ui.alerts.clear();
        auto *data = new QMimeData;
        data->setData(EditorModel::pasteboardType(), layerWithBrokenImage());
        data->setData(QStringLiteral("image/png"), artboard);
        if (c.files)
            data->setUrls({QUrl::fromLocalFile(path(QStringLiteral("leaf.png")))});
        board()->setMimeData(data);
        await(model.paste());
        EXPECT_TRUE(ui.alerts.isEmpty()) << ui.alerts.join(u' ').toStdString();
        ASSERT_EQ(topNames(), c.landed);
        const Layer &pasted = model.document().layers().first();
        ASSERT_TRUE(pasted->raster);
        if (!c.files) {
            EXPECT_EQ(pasted->raster->image.image().size(), QSize(16, 16));
            EXPECT_EQ(pasted->transform.position.base, model.document().center());
        }
        EXPECT_EQ(model.pasteCount(), 0);
    }
}
