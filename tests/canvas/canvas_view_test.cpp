// The canvas widget driven offscreen with real mouse, key and wheel events, and a whole piece of
// work done through it.

#include "canvas_test_support.h"

#include "canvas/canvas_view.h"
#include "editor/files/format_preset.h"
#include "widgets/theme.h"

#include <QApplication>
#include <QCoroTask>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QTest>
#include <QTimer>

namespace quorl::test {
namespace {

class CanvasViewTest : public EditorFixture {
protected:
    CanvasViewTest()
    {
        model.setShowStart(false);
        view.resize(1208, 1478);  // fits a new document at zoom 1, with its corner at (64, 64)
        view.show();
        view.activateWindow();
        view.setFocus();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&view));
    }

    CanvasView view{&model};

    QPoint at(QPointF artboard) const { return view.controller()->view().toView(artboard).toPoint(); }
    void drag(QPointF from, QPointF to, Qt::KeyboardModifiers mods = {})
    {
        QTest::mousePress(&view, Qt::LeftButton, mods, at(from));
        const QPointF mid = (from + to) / 2;
        for (QPointF p : {mid, to}) {
            QMouseEvent move(QEvent::MouseMove, at(p), view.mapToGlobal(at(p)), Qt::NoButton, Qt::LeftButton, mods);
            QApplication::sendEvent(&view, &move);
        }
        QTest::mouseRelease(&view, Qt::LeftButton, mods, at(to));
    }
};

TEST_F(CanvasViewTest, RegistersItselfAndFitsOnItsFirstLayout)
{
    EXPECT_EQ(model.canvasView(), view.controller());
    EXPECT_DOUBLE_EQ(view.controller()->view().zoom, 1);
    EXPECT_EQ(view.controller()->view().origin, QPointF(64, 64));
    bool handled = true;
    ASSERT_TRUE(QMetaObject::invokeMethod(model.canvasView(), "selectAllText", Q_RETURN_ARG(bool, handled)));
    EXPECT_FALSE(handled);
}

TEST_F(CanvasViewTest, MouseKeysAndWheelReachTheController)
{
    QTest::keyClick(&view, Qt::Key_M);
    EXPECT_EQ(model.tool(), Tool::rectangle);
    drag({100, 100}, {200, 150});
    ASSERT_EQ(topNames(), QStringList{"Rectangle 1"});
    EXPECT_EQ(named("Rectangle 1")->shape->size().base, QSizeF(100, 50));

    QTest::keyClick(&view, Qt::Key_V);
    EXPECT_EQ(model.tool(), Tool::select);
    // Over a corner handle the cursor is a resize cursor.
    QMouseEvent hover(QEvent::MouseMove, at({200, 150}), view.mapToGlobal(at({200, 150})), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&view, &hover);
    EXPECT_EQ(view.cursor().shape(), Qt::SizeFDiagCursor);

    // A wheel notch pans ten points; with Ctrl it zooms about the pointer.
    const QPointF origin = view.controller()->view().origin;
    QWheelEvent wheel(QPointF(300, 300), view.mapToGlobal(QPointF(300, 300)), QPoint(), QPoint(0, 120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&view, &wheel);
    EXPECT_EQ(view.controller()->view().origin, origin + QPointF(0, 10));
    QWheelEvent zoomWheel(QPointF(300, 300), view.mapToGlobal(QPointF(300, 300)), QPoint(), QPoint(0, 120), Qt::NoButton,
                          Qt::ControlModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&view, &zoomWheel);
    EXPECT_NEAR(model.zoom(), std::exp(0.1), 1e-9);

    // The canvas's plain keys are its even when a window shortcut names them; others are not.
    struct Case {
        int key;
        QString text;
        Qt::KeyboardModifiers mods;
        bool claimed;
    };
    for (const Case &c : {Case{Qt::Key_Delete, {}, {}, true}, {Qt::Key_V, "v", {}, true}, {Qt::Key_BracketLeft, "[", {}, true},
                          {Qt::Key_BracketLeft, "[", Qt::AltModifier, false}, {Qt::Key_Home, {}, {}, false},
                          {Qt::Key_Q, "q", {}, false}, {Qt::Key_Z, "z", Qt::ControlModifier, false}}) {
        QKeyEvent shortcut(QEvent::ShortcutOverride, c.key, c.mods, c.text);
        shortcut.ignore();
        QApplication::sendEvent(&view, &shortcut);
        EXPECT_EQ(shortcut.isAccepted(), c.claimed) << c.key;
    }
}

// The space bar's release goes wherever the keys went meanwhile: the canvas lets the key go when
// it loses them, so that a press afterwards works the tool instead of panning.
TEST_F(CanvasViewTest, TheSpaceBarIsLetGoWhenTheKeysGoElsewhere)
{
    setLayers({rect("A", {300, 300}, {100, 100})});
    QLineEdit field(&view);
    field.setGeometry(0, 0, 40, 20);
    field.show();
    struct Case {
        const char *where;
        std::function<void()> away;
        std::function<void()> back;
    };
    const Case cases[] = {
        {"another widget", [&] { field.setFocus(Qt::MouseFocusReason); }, [&] { view.setFocus(Qt::MouseFocusReason); }},
        {"another window",
         [&] {
             QFocusEvent out(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
             QApplication::sendEvent(&view, &out);
         },
         [] {}},
    };
    for (const Case &c : cases) {
        model.select(std::nullopt, false);
        view.setFocus(Qt::MouseFocusReason);
        QTest::keyPress(&view, Qt::Key_Space);
        ASSERT_EQ(view.cursor().shape(), Qt::OpenHandCursor) << c.where;
        c.away();
        QTest::keyRelease(&field, Qt::Key_Space);
        c.back();
        EXPECT_EQ(view.cursor().shape(), Qt::ArrowCursor) << c.where;
        const QPointF origin = view.controller()->view().origin;
        QTest::mouseClick(&view, Qt::LeftButton, {}, at({300, 300}));
        EXPECT_EQ(model.selection(), QSet<QUuid>{idOf("A")}) << c.where;
        EXPECT_EQ(view.controller()->view().origin, origin) << c.where;
    }
}

// Counts the paints a widget gets and keeps the last one's region.
class PaintWatch : public QObject {
public:
    int paints = 0;
    QRegion region;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            ++paints;
            region = static_cast<QPaintEvent *>(event)->region();
        }
        return false;
    }
};

TEST_F(CanvasViewTest, EditsOfOneTurnRepaintOnceAndOnlyWhereTheLayerWasAndIs)
{
    Layer a = shape("A", {300, 300});
    a->shape->setSize(QSizeF(100, 100));
    Layer b = shape("B", {900, 1100});
    // The paints that a change asks for: the first, however late a busy machine brings it, and
    // any that come in a few turns more.
    const auto painted = [this](const std::function<void()> &change) {
        auto watch = std::make_unique<PaintWatch>();
        view.installEventFilter(watch.get());
        change();
        EXPECT_TRUE(QTest::qWaitFor([&] { return watch->paints > 0; }, patience)) << "no paint came";
        QTest::qWait(30);
        view.removeEventFilter(watch.get());
        return watch;
    };
    painted([&] { setLayers({a, b}); });  // counted apart from the burst's
    // An agent's burst: fifty moves and a selection in one turn of the event loop.
    const std::unique_ptr<PaintWatch> watch = painted([&] {
        for (int i = 1; i <= 50; ++i)
            model.updateLayer(idOf("A"), std::nullopt, false, [i](Layer &l) { l->transform.position.base = QPointF(300 + i, 300); });
        select({"A"});
    });
    EXPECT_EQ(watch->paints, 1);
    // The old and the new place of the 100-point square (zoom 1, the artboard's corner at 64, 64),
    // its selection frame and handles, and no more than a little around them.
    const QRect area = watch->region.boundingRect();
    EXPECT_TRUE(area.contains(QRect(at({250, 250}), at({400, 350}))));
    EXPECT_TRUE(QRect(at({230, 230}), at({420, 370})).contains(area)) << area.x() << "," << area.y() << " "
                                                                      << area.width() << "x" << area.height();
}

TEST_F(CanvasViewTest, DropsOfLocalFilesOnlyAreAccepted)
{
    QMimeData remote;
    remote.setUrls({QUrl(QStringLiteral("https://example.com/a.png"))});
    QDragEnterEvent enter(QPoint(100, 100), Qt::CopyAction, &remote, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&view, &enter);
    EXPECT_FALSE(enter.isAccepted());
    QDropEvent drop(QPointF(100, 100), Qt::CopyAction, &remote, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&view, &drop);
    EXPECT_FALSE(drop.isAccepted());

    QMimeData local;
    local.setUrls({QUrl::fromLocalFile(QStringLiteral("/nonexistent/picture.png"))});
    QDragEnterEvent enterLocal(QPoint(100, 100), Qt::CopyAction, &local, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&view, &enterLocal);
    EXPECT_TRUE(enterLocal.isAccepted());
}

TEST_F(CanvasViewTest, TypingIntoTheInPlaceEditor)
{
    QTest::keyClick(&view, Qt::Key_T);
    QTest::mouseClick(&view, Qt::LeftButton, {}, at({300, 300}));
    CanvasTextEdit *edit = view.textEditor();
    ASSERT_TRUE(edit);
    EXPECT_TRUE(edit->isVisible());
    QTest::keyClicks(edit, QStringLiteral("Hello"));
    ASSERT_EQ(topNames(), QStringList{"Type 1"});
    EXPECT_EQ(named("Type 1")->text->string, QStringLiteral("Hello"));
    // The editor follows the layer as it grows.
    EXPECT_GE(edit->width(), int(view.controller()->textEditorLook()->frame.width()) - 1);
    QTest::keyClick(edit, Qt::Key_Up, Qt::ControlModifier);
    EXPECT_DOUBLE_EQ(named("Type 1")->text->lineHeight, 1.2);
    QTest::keyClick(edit, Qt::Key_Escape);
    EXPECT_FALSE(view.textEditor());
    EXPECT_FALSE(view.controller()->state().editingTextID);
    EXPECT_EQ(named("Type 1")->text->string, QStringLiteral("Hello"));
}

// Ctrl-Z and Ctrl-Shift-Z in the editor take back and bring back the typing as a text field
// does, a run of keys at a press (the layer's look given again after each key takes no press of
// its own), and the layer follows; the whole edit is still one step of the document's.
TEST_F(CanvasViewTest, UndoAndRedoWhileTypingTakeBackAndBringBackTheTyping)
{
    Layer layer(LayerKind::text, QStringLiteral("Words"));
    TextContent text;
    text.string = QStringLiteral("Quorl");
    text.fontSize = AnimatableDouble(40.0);
    layer->text = text;
    layer->transform.position.base = QPointF(500, 600);
    setLayers({layer});
    const qsizetype before = model.undoStack().size();
    view.controller()->beginTextEditing(layer->id, false);  // as a double-click: all the text selected
    CanvasTextEdit *edit = view.textEditor();
    ASSERT_TRUE(edit);
    QTest::keyClicks(edit, QStringLiteral("Abc"));
    const Qt::KeyboardModifiers undo = Qt::ControlModifier, redo = Qt::ControlModifier | Qt::ShiftModifier;
    const struct {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        const char *text;
    } presses[] = {
        {Qt::Key_Backspace, {}, "Ab"},
        {Qt::Key_Backspace, {}, "A"},
        {Qt::Key_Z, undo, "Abc"},    // both deletions
        {Qt::Key_Z, undo, "Quorl"},  // the typing over the selection
        {Qt::Key_Z, undo, "Quorl"},  // nothing earlier
        {Qt::Key_Z, redo, "Abc"},
        {Qt::Key_Z, redo, "A"},
        {Qt::Key_Z, redo, "A"},
        {Qt::Key_Z, undo, "Abc"},
        {Qt::Key_X, {}, "Abcx"},
        {Qt::Key_Z, redo, "Abcx"},  // typing after an undo leaves nothing to redo
        {Qt::Key_Z, undo, "Abc"},
    };
    ASSERT_EQ(edit->toPlainText(), QStringLiteral("Abc"));
    int n = 0;
    for (const auto &press : presses) {
        SCOPED_TRACE(testing::Message() << "press " << ++n);
        QTest::keyClick(edit, press.key, press.modifiers);
        EXPECT_EQ(edit->toPlainText(), QString::fromLatin1(press.text));
        EXPECT_EQ(named("Words")->text->string, QString::fromLatin1(press.text));
    }
    // The Edit menu's Undo and Redo call the editor's own, by name, while it has the keyboard.
    ASSERT_TRUE(QMetaObject::invokeMethod(edit, "undo"));
    EXPECT_EQ(named("Words")->text->string, QStringLiteral("Quorl"));
    ASSERT_TRUE(QMetaObject::invokeMethod(edit, "redo"));
    EXPECT_EQ(named("Words")->text->string, QStringLiteral("Abc"));
    QTest::keyClick(edit, Qt::Key_Escape);
    ASSERT_FALSE(view.textEditor());
    EXPECT_EQ(model.undoStack().size(), before + 1);
    model.undo();
    EXPECT_EQ(named("Words")->text->string, QStringLiteral("Quorl"));
}

// The editor's right-click menu offers Undo and Redo as its typing history has them, and they
// take back and bring back the typing as Ctrl-Z and Ctrl-Shift-Z do, the layer following.
TEST_F(CanvasViewTest, TheEditorsMenuUndoesAndRedoesTheTyping)
{
    QTest::keyClick(&view, Qt::Key_T);
    QTest::mouseClick(&view, Qt::LeftButton, {}, at({300, 300}));
    CanvasTextEdit *edit = view.textEditor();
    ASSERT_TRUE(edit);
    // Right-clicks the editor and reads its menu as it shows, choosing an item when told.
    const auto rightClick = [&](const QString &choose) {
        QString offered;  // "undo redo" for the items enabled
        bool shown = false;
        QTimer::singleShot(0, edit, [&] {
            auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            if (!menu)
                return;
            shown = true;
            QAction *chosen = nullptr;
            QStringList enabled;
            for (QAction *a : menu->actions()) {
                const QString name = a->objectName() == QLatin1String("edit-undo")   ? QStringLiteral("undo")
                                     : a->objectName() == QLatin1String("edit-redo") ? QStringLiteral("redo")
                                                                                     : QString();
                if (name.isEmpty())
                    continue;
                if (a->isEnabled())
                    enabled << name;
                if (name == choose)
                    chosen = a;
            }
            offered = enabled.join(u' ');
            if (chosen && chosen->isEnabled())
                chosen->trigger();
            menu->close();
        });
        const QPoint p(4, 4);
        QContextMenuEvent event(QContextMenuEvent::Mouse, p, edit->viewport()->mapToGlobal(p));
        QApplication::sendEvent(edit->viewport(), &event);
        EXPECT_TRUE(QTest::qWaitFor([&] { return shown; }, patience)) << "no menu";
        return offered;
    };
    EXPECT_EQ(rightClick({}).toStdString(), "");
    QTest::keyClicks(edit, QStringLiteral("Abc"));
    const struct {
        const char *choose;
        const char *text;     // after the choice
        const char *offered;  // then
    } steps[] = {
        {"", "Abc", "undo"},
        {"undo", "", "redo"},
        {"redo", "Abc", "undo"},
        {"redo", "Abc", "undo"},  // nothing to redo: greyed, and chosen it would do nothing
        {"undo", "", "redo"},
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(step.choose);
        rightClick(QString::fromLatin1(step.choose));
        EXPECT_EQ(edit->toPlainText().toStdString(), step.text);
        EXPECT_EQ(named("Type 1")->text->string.toStdString(), step.text);
        EXPECT_EQ(rightClick({}).toStdString(), step.offered);
    }
    // Typing goes on from the menu's undo, as from the keys'.
    QTest::keyClicks(edit, QStringLiteral("Hi"));
    EXPECT_EQ(named("Type 1")->text->string.toStdString(), "Hi");
    EXPECT_EQ(rightClick({}).toStdString(), "undo");
    QTest::keyClick(edit, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(named("Type 1")->text->string.toStdString(), "");
}

TEST_F(CanvasViewTest, TheCaretIsTheAccentRedAndTheTextKeepsItsColour)
{
    const int flash = QApplication::cursorFlashTime();
    QApplication::setCursorFlashTime(0);  // a caret that stays on
    QTest::keyClick(&view, Qt::Key_T);
    QTest::mouseClick(&view, Qt::LeftButton, {}, at({300, 300}));
    CanvasTextEdit *edit = view.textEditor();
    ASSERT_TRUE(edit);
    QTest::keyClicks(edit, QStringLiteral("Hi"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return edit->hasFocus(); }, patience));
    const QImage shot = edit->grab().toImage();
    QApplication::setCursorFlashTime(flash);
    int red = 0, ink = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x) {
            const QColor c = QColor::fromRgba(shot.pixel(x, y));
            if (c.alpha() < 255)
                continue;
            red += c.rgb() == Swiss::red.rgb();
            ink += c.red() < 80 && c.green() < 80 && c.blue() < 80;
        }
    EXPECT_GT(red, 10) << "a caret as tall as the line";
    EXPECT_GT(ink, 10) << "the letters in the layer's colour";
}

// The box of the strongly inked blue pixels: the test text is pure blue, which nothing else on
// the canvas is (the caret and the overlays are red, the ground grey and white).
QRect blueInk(const QImage &image)
{
    QRect box;
    for (int y = 0; y < image.height(); ++y) {
        const QRgb *row = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x)
            if (qBlue(row[x]) > 200 && qRed(row[x]) < 128 && qGreen(row[x]) < 128)
                box |= QRect(x, y, 1, 1);
    }
    return box;
}

// Double-clicking a text layer opens the editor over it: its letters lie where the layer's were,
// at any zoom, alignment and layer scale, so nothing jumps when editing starts.
TEST_F(CanvasViewTest, TheEditorsLettersLieWhereTheLayersWere)
{
    struct Case {
        double zoom;
        TextAlign align;
        double scale;
        double lineHeight;
    };
    const Case cases[] = {
        {1, TextAlign::left, 1, 1.15},   {0.5, TextAlign::center, 1, 1.15}, {2, TextAlign::right, 1, 1.15},
        {0.3, TextAlign::left, 1, 1.6},  {1.5, TextAlign::center, 1, 0.9}, {0.5, TextAlign::right, 2, 1.3},
        {1.25, TextAlign::left, 0.7, 2},
    };
    struct SteadyCaret {
        int flash = QApplication::cursorFlashTime();
        SteadyCaret() { QApplication::setCursorFlashTime(0); }
        ~SteadyCaret() { QApplication::setCursorFlashTime(flash); }
    } steady;
    const QPointF centre(500, 600);
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "zoom " << c.zoom << ", alignment " << int(c.align) << ", scale "
                                        << c.scale << ", line height " << c.lineHeight);
        Layer layer(LayerKind::text, QStringLiteral("Words"));
        TextContent text;
        text.string = QStringLiteral("Quorl types\nall the way");
        text.fontName = QStringLiteral("HelveticaNeue");
        text.fontSize = AnimatableDouble(40.0);
        text.color = AnimatableColor(RGBA(0, 0, 1, 1));
        text.tracking = AnimatableDouble(1.5);
        text.lineHeight = c.lineHeight;
        text.alignment = c.align;
        layer->text = text;
        layer->transform.position.base = centre;
        layer->transform.scale.edit().base = QSizeF(c.scale, c.scale);
        setLayers({layer});
        model.setTool(Tool::select);
        model.select(std::nullopt, false);
        const QSizeF size(view.width(), view.height());
        view.controller()->setView(ViewTransform{c.zoom, QPointF(size.width() / 2, size.height() / 2) - c.zoom * centre});

        const QRect layerInk = blueInk(view.grab().toImage());
        ASSERT_GT(layerInk.height(), int(40 * c.scale * c.zoom));

        QTest::mouseDClick(&view, Qt::LeftButton, {}, layerInk.center() - QPoint(0, layerInk.height() / 4));
        CanvasTextEdit *edit = view.textEditor();
        ASSERT_TRUE(edit);
        QTest::keyClick(edit, Qt::Key_End, Qt::ControlModifier);  // no selection drawn over the letters
        ASSERT_FALSE(edit->textCursor().hasSelection());
        const QRect editorInk = blueInk(view.grab().toImage());

        EXPECT_NEAR(editorInk.left(), layerInk.left(), 1.5);
        EXPECT_NEAR(editorInk.right(), layerInk.right(), 1.5);
        EXPECT_NEAR(editorInk.top(), layerInk.top(), 1.5);
        EXPECT_NEAR(editorInk.bottom(), layerInk.bottom(), 1.5);
        QTest::keyClick(edit, Qt::Key_Escape);
        ASSERT_FALSE(view.textEditor());
    }
}

// A whole piece of work through the canvas: draw, move, type, undo twice, save and reopen.
TEST_F(CanvasViewTest, TheUndrawnEdgeHandlesOfASmallFrameResizeIt)
{
    // A 40 × 20 frame at zoom 1 is too small for its edge middles to be drawn; a press on one
    // resizes all the same, along that edge only, the opposite edge staying put.
    struct Case {
        const char *edge;
        QPointF handle;
        QPointF by;
        QSizeF size;
        QPointF position;
    };
    const Case cases[] = {
        {"top", {300, 290}, {0, -50}, {40, 70}, {300, 275}},
        {"right", {320, 300}, {30, 0}, {70, 20}, {315, 300}},
        {"bottom", {300, 310}, {0, 30}, {40, 50}, {300, 315}},
        {"left", {280, 300}, {-30, 0}, {70, 20}, {285, 300}},
    };
    for (const Case &c : cases) {
        setLayers({shape("Small", {300, 300})});
        model.updateLayer(idOf("Small"), std::nullopt, false, [](Layer &l) { l->shape->setSize(QSizeF(40, 20)); });
        QTest::mouseClick(&view, Qt::LeftButton, {}, at({300, 300}));
        ASSERT_EQ(model.selection(), QSet<QUuid>{idOf("Small")}) << c.edge;
        drag(c.handle, c.handle + c.by);
        EXPECT_EQ(named("Small")->shape->size().base, c.size) << c.edge;
        EXPECT_EQ(named("Small")->transform.position.base, c.position) << c.edge;
    }
}

TEST_F(CanvasViewTest, AWholePieceOfWork)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    model.setUi(&ui);

    QTest::keyClick(&view, Qt::Key_M);
    drag({100, 100}, {300, 200});
    ASSERT_EQ(topNames(), QStringList{"Rectangle 1"});
    QTest::keyClick(&view, Qt::Key_V);
    drag({200, 150}, {260, 190});
    EXPECT_EQ(named("Rectangle 1")->transform.position.base, QPointF(260, 190));

    QTest::keyClick(&view, Qt::Key_T);
    QTest::mouseClick(&view, Qt::LeftButton, {}, at({500, 700}));
    ASSERT_TRUE(view.textEditor());
    QTest::keyClicks(view.textEditor(), QStringLiteral("Quorl"));
    QTest::keyClick(view.textEditor(), Qt::Key_Escape);
    EXPECT_EQ(topNames(), (QStringList{"Rectangle 1", "Type 1"}));
    EXPECT_EQ(steps(), 3);  // the rectangle, its move, the text

    model.undo();
    model.undo();
    EXPECT_EQ(topNames(), QStringList{"Rectangle 1"});
    EXPECT_EQ(named("Rectangle 1")->transform.position.base, QPointF(200, 150));

    const QString file = dir.filePath(QStringLiteral("Work.quorl"));
    ASSERT_TRUE(QCoro::waitFor(model.write(file)));
    const QuorlDocument saved = model.document();
    model.newDocument(formatPresets().constFirst());
    ASSERT_TRUE(QCoro::waitFor(model.load(file)));
    EXPECT_EQ(model.document(), saved);
    EXPECT_EQ(topNames(), QStringList{"Rectangle 1"});
    EXPECT_TRUE(ui.alerts.isEmpty());
}

}  // namespace
}  // namespace quorl::test
