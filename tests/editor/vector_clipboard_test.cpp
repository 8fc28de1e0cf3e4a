#include "editor_test_support.h"
#include "model/pixel_image.h"

#include <QClipboard>
#include <QColorSpace>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMimeData>
#include <QUrl>

using namespace quorl;
using namespace quorl::test;

namespace {

class VectorClipboardTest : public EditorFolderFixture {
protected:
    QClipboard *board() const { return QGuiApplication::clipboard(); }
    void SetUp() override
    {
        EditorFolderFixture::SetUp();
        board()->clear();
    }
    void put(const QString &type, const QByteArray &bytes)
    {
        auto *data = new QMimeData;
        data->setData(type, bytes);
        board()->setMimeData(data);
    }
    QJsonArray copiedLayers() const
    {
        return QJsonDocument::fromJson(board()->mimeData()->data(EditorModel::pasteboardType())).array();
    }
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
    const std::optional<QImage> png = Bitmap::decode(board()->mimeData()->data(QStringLiteral("image/png")));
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
    EXPECT_EQ(Bitmap::pngEncodings() - before, 2u);
    ASSERT_EQ(copiedLayers().size(), 200);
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
        model.paste(p.inPlace);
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
    model.paste();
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
        model.paste();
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
    model.paste();
    EXPECT_TRUE(topNames().isEmpty());
    EXPECT_EQ(steps(), 0);

    QImage image(8, 8, Bitmap::format);
    image.fill(Qt::green);
    ASSERT_TRUE(image.save(path("leaf.png")));
    auto *data = new QMimeData;
    data->setUrls({QUrl::fromLocalFile(path("leaf.png"))});
    board()->setMimeData(data);
    model.paste();
    ASSERT_EQ(model.document().layers().size(), 1);
    EXPECT_EQ(model.document().layers().first()->kind, LayerKind::raster);
}
