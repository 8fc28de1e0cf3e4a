// Pasting in the window as a person does: Ctrl+V pressed again before the first paste's image is
// decoded.

#include "canvas/canvas_view.h"

#include "ui_test_support.h"

#include <QClipboard>
#include <QColorSpace>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMimeData>

using namespace quorl;
using namespace quorl::test;

namespace {

class WindowPaste : public WindowFixture {
public:
    void SetUp() override
    {
        WindowFixture::SetUp();
        model().newDocument(formatPresets().first());
        model().select(std::nullopt, false);
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    }
    CanvasView *canvas() const { return window->findChild<CanvasView *>(); }
};

TEST_F(WindowPaste, TwoQuickPastesOfALargeImageLandOneAfterTheOther)
{
    // A layer holding a 2048 × 2048 image, copied in another program: its pixels are decoded
    // on a worker, and the second Ctrl+V comes before the event loop has turned once.
    QImage pixels(2048, 2048, Bitmap::format);
    pixels.fill(QColor(40, 160, 90));
    pixels.setColorSpace(QColorSpace::SRgb);
    Layer photo(LayerKind::raster, QStringLiteral("Photo"));
    photo->raster = RasterContent{PixelImage(pixels)};
    photo->outTime = 10;
    photo->transform.position.base = QPointF(300, 200);
    auto *copied = new QMimeData;
    copied->setData(EditorModel::pasteboardType(),
                    QJsonDocument(QJsonArray{JsonCodec<Layer>::encode(photo)}).toJson(QJsonDocument::Compact));
    QApplication::clipboard()->setMimeData(copied);
    pixels = QImage();
    photo = Layer();

    canvas()->setFocus(Qt::MouseFocusReason);
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == canvas(); }, patience));
    const Bitmap::DecodeTally before = Bitmap::decodings();
    QTest::keyClick(canvas(), Qt::Key_V, Qt::ControlModifier);
    QTest::keyClick(canvas(), Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(Bitmap::decodings().mainThreadPixels, before.mainThreadPixels);
    ASSERT_TRUE(QTest::qWaitFor([&] { return model().document().layers().size() == 2; }, patience));

    const QList<Layer> &layers = model().document().layers();
    EXPECT_EQ(layers[0]->transform.position.base, QPointF(310, 210));
    EXPECT_EQ(layers[1]->transform.position.base, QPointF(320, 220));
    EXPECT_EQ(layers[1]->raster->image.image().size(), QSize(2048, 2048));
    EXPECT_EQ(model().selection(), QSet<QUuid>({layers[1]->id}));
    EXPECT_EQ(ui.beeps, 0);
    EXPECT_TRUE(ui.alerts.isEmpty());
    // Each paste is one step of its own.
    model().undo();
    EXPECT_EQ(model().document().layers().size(), 1);
}

}  // namespace
