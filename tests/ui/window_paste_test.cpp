// Pasting in the window as a person does: Ctrl+V pressed again before the first paste's image is
// decoded, and Ctrl+Q while a paste of large pictures is on its way, while a paste reads the
// clipboard, and on a paste's refusal.

#include "canvas/canvas_view.h"

#include "ui_test_support.h"
#include "../editor/held_writes.h"
#include "../support/flat_png.h"

#include "app/window_editor_ui.h"
#include "editor/files/document_io.h"
#include "editor/vector/clipboard_reading.h"

#include <QAction>
#include <QFile>
#include <QClipboard>
#include <QColorSpace>
#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeySequence>
#include <QMessageBox>
#include <QMimeData>
#include <QPromise>
#include <QScopeGuard>
#include <QThreadPool>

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

namespace {

// Raster layers as another program's copy puts them on the clipboard: each holds a picture of
// 8192 pixels square of its own colour, which takes a while to decode.
QByteArray largePictureLayers(int count)
{
    QJsonArray array;
    for (int i = 0; i < count; ++i) {
        Layer r(LayerKind::raster, QStringLiteral("Picture %1").arg(i));
        r->raster = RasterContent{*PixelImage::blank(1, 1)};
        r->outTime = 10;
        QJsonObject layer = JsonCodec<Layer>::encode(r).toObject();
        QJsonObject raster = layer.value(QStringLiteral("raster")).toObject();
        raster.insert(QStringLiteral("image"), QString::fromLatin1(flatPng(8192, 8192, qRgb(40 * i, 200 - 20 * i, 90)).toBase64()));
        layer.insert(QStringLiteral("raster"), raster);
        array.append(layer);
    }
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

}  // namespace

// Ctrl+Q given right after Ctrl+V of several layers of 8192² pictures: the paste is given up at
// once, whatever is under way beside it. Into an unedited document the window goes at once; beside
// a save under way the note that the quit waits shows while the save is still held, the paste
// lands nothing meanwhile, and once the save has landed the window goes without a question (the
// paste used to land during the wait and be asked about). Decoding stops early in both.
TEST_F(WindowPaste, CtrlQDuringAPasteOfLargePicturesGivesThePasteUpAndQuitsAtOnce)
{
    constexpr int pictures = 4;
    const QByteArray text = largePictureLayers(pictures);
    for (const bool saving : {false, true}) {
        SCOPED_TRACE(saving ? "beside a save" : "into an unedited document");
        if (!window) {
            TearDown();
            SetUp();
        }
        model().setImageBudget(quint64(pictures + 1) << 28);
        const QString file = path(QStringLiteral("mine.quorl"));
        if (saving) {
            model().addLayer(shape(QStringLiteral("Mine")));
            ASSERT_TRUE(QCoro::waitFor(model().write(file)));
            model().addLayer(shape(QStringLiteral("Edit")));
        }
        ASSERT_EQ(model().isDirty(), saving);
        const int layersBefore = int(model().document().layers().size());
        auto *copied = new QMimeData;
        copied->setData(EditorModel::pasteboardType(), text);
        QApplication::clipboard()->setMimeData(copied);
        WindowEditorUi own(window, false);
        model().setUi(&own);
        const SaveQuestionsCancelled questions;
        const QStringList &asked = questions.asked();
        QPointer<EditorModel> editor = &model();
        int landed = 0;
        QObject::connect(editor, &EditorModel::documentChanged, editor, [&] {
            landed = std::max(landed, int(editor->document().layers().size()) - layersBefore);
        });

        const Bitmap::DecodeTally before = Bitmap::decodings();
        canvas()->setFocus(Qt::MouseFocusReason);
        std::optional<HeldWrites> held;
        if (saving) {
            held.emplace();
            window->menus()->action({QStringLiteral("File"), QStringLiteral("Save")})->trigger();
            ASSERT_TRUE(model().isDirty());  // on its way still
        }
        QTest::keyClick(canvas(), Qt::Key_V, Qt::ControlModifier);
        QTest::keySequence(window, QKeySequence(QStringLiteral("Ctrl+Q")));
        if (saving) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return quitNote(window) != nullptr; }, patience)) << "the quit said nothing";
            // Whatever the paste was still to do is done or given up before the save may land.
            ASSERT_TRUE(QThreadPool::globalInstance()->waitForDone(patience));
            QCoreApplication::processEvents();
            EXPECT_TRUE(window && window->isVisible()) << "the quit did not wait for the save";
            held.reset();
        }
        EXPECT_TRUE(QTest::qWaitFor([&] { return !window; }, patience)) << "the window stayed";
        ASSERT_TRUE(QThreadPool::globalInstance()->waitForDone(patience));
        QCoreApplication::processEvents();
        EXPECT_EQ(landed, 0);
        EXPECT_TRUE(asked.isEmpty()) << asked.join(u'\n').toStdString();
        EXPECT_LT(Bitmap::decodings().images - before.images, quint64(pictures)) << "the paste was decoded to its end";
        if (saving) {
            QFile in(file);
            ASSERT_TRUE(in.open(QIODevice::ReadOnly));
            EXPECT_EQ(readDocument(in.readAll()).layers().size(), 2);
        }
    }
}

// Ctrl+Q given while a paste still reads the clipboard (the program that copied has not handed
// its layers over; here the read is held until the test lets it go), beside a save under way:
// the note that the quit waits shows while the read is still held, and once the save has landed
// the window goes without a question. The layers handed over afterwards land nowhere. Before,
// the window read the clipboard on its own thread and a key pressed meanwhile waited behind it.
TEST_F(WindowPaste, CtrlQWhileAPasteReadsTheClipboardShowsTheNoteBesideASave)
{
    QPromise<std::optional<QByteArray>> handedOver;
    handedOver.start();
    QStringList asked;
    ClipboardReading::install([&](const QMimeData &, const QString &type, const Bitmap::Abandoned &) {
        asked << type;
        return handedOver.future();
    });
    const auto reinstate = qScopeGuard([] { ClipboardReading::install({}); });
    auto *copied = new QMimeData;
    copied->setData(EditorModel::pasteboardType(), largePictureLayers(1));
    QApplication::clipboard()->setMimeData(copied);

    const QString file = path(QStringLiteral("mine.quorl"));
    model().addLayer(shape(QStringLiteral("Mine")));
    ASSERT_TRUE(QCoro::waitFor(model().write(file)));
    model().addLayer(shape(QStringLiteral("Edit")));
    const int layersBefore = int(model().document().layers().size());
    WindowEditorUi own(window, false);
    model().setUi(&own);
    const SaveQuestionsCancelled questions;
    std::optional<HeldWrites> held;
    held.emplace();
    window->menus()->action({QStringLiteral("File"), QStringLiteral("Save")})->trigger();
    canvas()->setFocus(Qt::MouseFocusReason);
    QTest::keyClick(canvas(), Qt::Key_V, Qt::ControlModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !asked.isEmpty(); }, patience));
    EXPECT_EQ(asked, QStringList{EditorModel::pasteboardType()});

    QTest::keySequence(window, QKeySequence(QStringLiteral("Ctrl+Q")));
    EXPECT_TRUE(QTest::qWaitFor([&] { return quitNote(window) != nullptr; }, patience)) << "the quit said nothing";
    EXPECT_FALSE(handedOver.future().isFinished());
    held.reset();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !window; }, patience)) << "the window stayed";
    EXPECT_TRUE(questions.asked().isEmpty()) << questions.asked().join(u'\n').toStdString();

    // Handed over once the window has gone: nothing is decoded, nothing lands anywhere.
    const Bitmap::DecodeTally before = Bitmap::decodings();
    handedOver.addResult(largePictureLayers(1));
    handedOver.finish();
    QCoreApplication::processEvents();
    ASSERT_TRUE(QThreadPool::globalInstance()->waitForDone(patience));
    EXPECT_EQ(Bitmap::decodings().images, before.images);
    QFile in(file);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    EXPECT_EQ(int(readDocument(in.readAll()).layers().size()), layersBefore);
}

// A paste refused at once shows its alert; Ctrl+Q given on the alert dismisses it and quits, as
// on a sheet: an unedited document's window goes, an edited one's asks about its changes first.
// Before, the alert kept the key from the window and nothing happened.
TEST_F(WindowPaste, CtrlQOnAPastesRefusalQuits)
{
    for (const bool edited : {false, true}) {
        SCOPED_TRACE(edited ? "an edited document" : "an unedited document");
        if (!window) {
            TearDown();
            SetUp();
        }
        if (edited)
            model().addLayer(shape(QStringLiteral("Edit")));
        // The picture takes more than the document may hold: refused before anything is decoded.
        model().setImageBudget(1 << 20);
        auto *copied = new QMimeData;
        copied->setData(EditorModel::pasteboardType(), largePictureLayers(1));
        QApplication::clipboard()->setMimeData(copied);
        WindowEditorUi own(window, false);
        model().setUi(&own);
        const SaveQuestionsCancelled questions;
        QStringList alerts;
        QPointer<QMessageBox> shown;
        // The alert holds the paste in its own event loop: the key is given from there, until
        // the alert has taken it (or, failing, it is answered at the end of the patience).
        const QDeadlineTimer patient(patience);
        QTimer keys;
        QObject::connect(&keys, &QTimer::timeout, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box || !box->isVisible() || !box->text().startsWith(QStringLiteral("Couldn\u2019t paste")))
                return;
            if (box != shown)
                alerts << box->text();
            shown = box;
            if (patient.hasExpired())
                box->accept();
            else
                QTest::keySequence(box, QKeySequence(QStringLiteral("Ctrl+Q")));
        });
        keys.start(10);
        window->menus()->action({QStringLiteral("Edit"), QStringLiteral("Paste")})->trigger();
        if (edited) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return !questions.asked().isEmpty(); }, patience)) << "nothing was asked";
            EXPECT_TRUE(window);  // the question was cancelled
        } else {
            EXPECT_TRUE(QTest::qWaitFor([&] { return !window; }, patience)) << "the window stayed";
        }
        ASSERT_EQ(alerts.size(), 1);
        EXPECT_TRUE(alerts.first().startsWith(QStringLiteral("Couldn\u2019t paste the layers: "))) << alerts.first().toStdString();
    }
}
}  // namespace
