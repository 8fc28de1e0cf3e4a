// Editing in the whole window as a person does it: where the keyboard goes after a click on an
// artboard row, what a typed but unfinished colour applies to, pasting into text fields, and
// what the open panels tell.

#include "agent/agent_tools.h"
#include "app/window_editor_ui.h"
#include "canvas/canvas_view.h"
#include "panels/inspector/color_editor.h"
#include "panels/inspector/inspector_panel.h"
#include "panels/layers/artboards_section.h"

#include "ui_test_support.h"
#include "../support/shown_menu.h"
#include "../support/window_pointer.h"
#include "widgets/buttons.h"
#include "widgets/popover.h"
#include "widgets/swatch.h"
#include "widgets/theme.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QCoro/QCoroTask>
#include <QMenu>
#include <QFileDialog>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTimer>

#include <functional>

using namespace quorl;
using namespace quorl::test;

namespace {

class WindowEditing : public WindowFixture {
public:
    // A new document of two white artboards, the first active, nothing selected, the window
    // holding the keyboard.
    void SetUp() override
    {
        WindowFixture::SetUp();
        model().newDocument(formatPresets().first());
        model().addArtboard();
        model().selectArtboard(0);
        model().select(std::nullopt, false);
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        settle();
    }
    void settle()
    {
        for (int i = 0; i < 3; ++i)
            QApplication::processEvents();
    }
    CanvasView *canvas() const { return window->findChild<CanvasView *>(); }
    ArtboardRow *artboardRow(int index) const { return window->findChild<ArtboardRow *>(QStringLiteral("artboard-row-%1").arg(index + 1)); }
    template <class W>
    W *shown() const
    {
        for (W *w : window->findChildren<W *>())
            if (w->isVisible())
                return w;
        return nullptr;
    }
    static bool focus(QWidget *w)
    {
        w->setFocus(Qt::MouseFocusReason);
        return QTest::qWaitFor([w] { return QApplication::focusWidget() == w; }, patience);
    }
};

TEST_F(WindowEditing, AClickOnAnArtboardRowGivesTheKeyboardToTheCanvas)
{
    QLineEdit *hex = shown<ColorEditor>()->textField()->editor();
    ASSERT_TRUE(focus(hex));
    model().setTool(Tool::pen);
    QTest::mouseClick(artboardRow(0), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == canvas(); }, patience));

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_V);
    EXPECT_EQ(model().tool(), Tool::select);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    EXPECT_EQ(model().document().activeIndex, 1);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up);
    EXPECT_EQ(model().document().activeIndex, 0);
}

// A colour typed but not yet entered applies, when the editor closes, to the artboard it was
// typed for: whether another artboard's row is clicked or an agent makes another one active.
TEST_F(WindowEditing, AnUnfinishedBackgroundColourLandsOnTheArtboardItWasTypedFor)
{
    const std::function<void()> switches[] = {
        [&] { QTest::mouseClick(artboardRow(1), Qt::LeftButton); },
        [&] { model().selectArtboard(1); },
    };
    for (const auto &switchArtboard : switches) {
        model().selectArtboard(0);
        model().mutateDocument([](QuorlDocument &d) {
            for (Artboard &a : d.artboards)
                a.background = RGBA(1, 1, 1, 1);
        });
        settle();
        QLineEdit *hex = shown<ColorEditor>()->textField()->editor();
        ASSERT_TRUE(focus(hex));
        hex->selectAll();
        QTest::keyClicks(hex, QStringLiteral("#FF0000"));
        switchArtboard();
        settle();
        EXPECT_EQ(model().document().activeIndex, 1);
        EXPECT_EQ(model().document().artboards[0].background, RGBA(1, 0, 0, 1));
        EXPECT_EQ(model().document().artboards[1].background, RGBA(1, 1, 1, 1));
        // The new artboard's editor starts from its own colour.
        EXPECT_EQ(shown<ColorEditor>()->textField()->editor()->text(), QStringLiteral("#FFFFFF"));
    }
}

// The case in the window: three artboards, AB2's row right-clicked, the agent deletes AB1
// while the menu is open, and Delete is chosen: AB2 goes, AB3 and its layer stay.
TEST_F(WindowEditing, AnArtboardRowsMenuDeletesItsOwnArtboardAfterAnAgentsDelete)
{
    model().mutateDocument([](QuorlDocument &d) {
        d.artboards.resize(3);
        for (int i = 0; i < 3; ++i) {
            d.artboards[i].id = QUuid::createUuid();
            d.artboards[i].name = QStringLiteral("AB%1").arg(i + 1);
            d.artboards[i].layers = {shape(QStringLiteral("On AB%1").arg(i + 1))};
        }
    });
    settle();
    ArtboardRow *row = artboardRow(1);
    ASSERT_TRUE(row);
    const QPoint at(row->width() / 2, row->height() / 2);
    QContextMenuEvent right(QContextMenuEvent::Mouse, at, row->mapToGlobal(at));
    QApplication::sendEvent(row, &right);
    auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
    ASSERT_TRUE(menu);

    ASSERT_EQ(AgentTools::model(), &model());  // the window is the agents' target
    const QJsonObject reply = QCoro::waitFor(AgentTools::call(QStringLiteral("delete_artboard"), QJsonObject{{QStringLiteral("artboard"), QStringLiteral("AB1")}}));
    ASSERT_FALSE(reply.value(QStringLiteral("isError")).toBool());
    settle();

    QAction *remove = shownAction(menu, {QStringLiteral("Delete")});
    ASSERT_TRUE(remove);
    remove->trigger();
    menu->close();
    ASSERT_EQ(model().document().artboards.size(), 1);
    EXPECT_EQ(model().document().artboards[0].name, QStringLiteral("AB3"));
    EXPECT_EQ(model().document().artboards[0].layers.size(), 1);
    EXPECT_EQ(model().document().artboards[0].layers[0]->name, QStringLiteral("On AB3"));
}

// The eyedropper of a swatch's popover: showing the picker closes the popover (and its editor),
// and the colour picked still lands in the layer's fill. The same pick from the artboard's
// background editor, which stays in the panel, lands in the background.
TEST_F(WindowEditing, APickThroughASwatchsEyedropperLandsInTheLayersColour)
{
    Layer rect = shape(QStringLiteral("Box"), 0, 10, {300, 300});
    rect->shape->fill.base = RGBA(1, 0, 0, 128 / 255.0);
    model().mutateDocument([&](QuorlDocument &d) { d.layers() = {rect}; });
    model().select(rect->id, false);
    settle();

    // A point of the canvas's ground, away from the artboard, and the colour there.
    CanvasView *view = canvas();
    ASSERT_TRUE(view);
    const QPoint ground = view->mapToGlobal(QPoint(6, 6));
    ASSERT_TRUE(view->screen()->geometry().contains(ground));
    ASSERT_EQ(view->screen()->grabWindow(0).toImage().pixelColor(ground - view->screen()->geometry().topLeft()), Swiss::nsCanvas);
    const auto pick = [&](QWidget *eyedropper) {
        WindowPointer(eyedropper->window()).click(WindowPointer(eyedropper->window()).at(eyedropper));
        settle();
        QWidget *picker = nullptr;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->isVisible() && w->cursor().shape() == Qt::CrossCursor && w != window)
                picker = w;
        if (!picker)
            return false;
        WindowPointer(picker).click(ground - picker->geometry().topLeft());
        settle();
        return true;
    };

    Swatch *fill = nullptr;
    for (Swatch *s : window->findChild<InspectorPanel *>()->findChildren<Swatch *>())
        if (s->isVisible() && !fill)
            fill = s;
    ASSERT_TRUE(fill);
    WindowPointer(window).click(WindowPointer(window).at(fill));
    settle();
    ASSERT_TRUE(fill->isEditing());
    const qsizetype steps = model().undoStack().size();
    auto *editor = qobject_cast<ColorEditor *>(fill->popover()->content());
    ASSERT_TRUE(editor);
    ASSERT_TRUE(pick(editor->eyedropper()));
    const QString groundColour = RGBA(237 / 255.0, 239 / 255.0, 236 / 255.0, 1).hexString();
    EXPECT_EQ((*model().document().layer(rect->id))->shape->fill.base.hexString().toStdString(), groundColour.toStdString());
    EXPECT_EQ(model().undoStack().size(), steps + 1);

    // The background editor, in the panel with nothing selected.
    model().select(std::nullopt, false);
    settle();
    ColorEditor *background = shown<ColorEditor>();
    ASSERT_TRUE(background);
    ASSERT_TRUE(pick(background->eyedropper()));
    EXPECT_EQ(model().document().artboards[0].background.hexString().toStdString(), groundColour.toStdString());
}

// An empty clipboard (on X11: one no program owns) or a picture alone pastes nothing into the
// canvas's text editor or the inspector's text box, by key or from Edit › Paste; text still
// pastes.
TEST_F(WindowEditing, PastingAClipboardWithoutTextIntoATextFieldInsertsNothing)
{
    Layer title(LayerKind::text, QStringLiteral("Title"));
    title->text = TextContent();
    title->text->string = QStringLiteral("Quorl");
    title->outTime = 10;
    title->transform.position.base = QPointF(300, 300);
    model().addLayer(title);
    canvas()->controller()->beginTextEditing(title->id, false);
    settle();
    CanvasTextEdit *onCanvas = canvas()->textEditor();
    auto *inInspector = shown<QPlainTextEdit>();
    ASSERT_TRUE(onCanvas);
    ASSERT_TRUE(inInspector);
    ASSERT_EQ(inInspector->toPlainText(), QStringLiteral("Quorl"));

    const std::function<QMimeData *()> clipboards[] = {
        [] { return new QMimeData; },
        [] {
            auto *picture = new QMimeData;
            QImage image(8, 8, QImage::Format_RGB32);
            image.fill(Qt::red);
            picture->setImageData(image);
            return picture;
        },
    };
    const qsizetype layers = model().document().layers().size();
    for (QWidget *field : {static_cast<QWidget *>(onCanvas), static_cast<QWidget *>(inInspector)}) {
        for (const auto &clipboard : clipboards) {
            for (const bool byKey : {true, false}) {
                QApplication::clipboard()->setMimeData(clipboard());
                ASSERT_TRUE(focus(field));
                if (byKey) {
                    QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
                } else {
                    window->menus()->refresh();
                    window->menus()->action({QStringLiteral("Edit"), QStringLiteral("Paste")})->trigger();
                }
                settle();
                EXPECT_EQ(model().document().layer(title->id).value()->text->string, QStringLiteral("Quorl")) << byKey;
                EXPECT_EQ(model().document().layers().size(), layers);
            }
        }
    }
    QApplication::clipboard()->setText(QStringLiteral(" Poster"));
    ASSERT_TRUE(focus(onCanvas));
    onCanvas->moveCursor(QTextCursor::End);
    QTest::keyClick(onCanvas, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(model().document().layer(title->id).value()->text->string, QStringLiteral("Quorl Poster"));
}

// The open panel for a texture tells what to choose: the platform's dialogs have no message
// line, so the message is the dialog's title.
TEST_F(WindowEditing, TheTexturePanelTellsWhatToChoose)
{
    WindowEditorUi panels(window, false);
    model().setUi(&panels);
    QString title;
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, window, [&] {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *dialog = qobject_cast<QFileDialog *>(w); dialog && dialog->isVisible()) {
                title = dialog->windowTitle();
                dialog->reject();
                look.stop();
            }
    });
    look.start(10);
    model().loadTextureWithPanel();
    model().setUi(&ui);
    EXPECT_EQ(title, QStringLiteral("Choose a texture image \u2014 paper, grunge, halftone, a scan of a worn print\u2026"));
    EXPECT_TRUE(model().document().textures().isEmpty());
}

}  // namespace
