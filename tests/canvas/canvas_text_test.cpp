// Typing on the canvas: where the text editor lies and how it looks, how the layer grows, the
// leading keys, Select All, the undo steps of an edit, and a save in the middle of one.

#include "canvas_test_support.h"

#include "editor/files/document_io.h"

#include <QCoroTask>
#include <QSignalSpy>
#include <QTemporaryDir>

namespace quorl::test {
namespace {

// These tests drive the canvas controller directly, with no widget. A click or beginTextEditing
// opens an edit, editedText hands over the whole string as the editor would after a keystroke, and
// endTextEditing or a press elsewhere closes it. The outcome is read back from the model as
// layers, undo steps and the edited mark, while the controller's editingTextID tells whether an
// edit is open. An edit's undo step is settled when it ends, or at a save, so the order of these
// calls decides the step counts.
class CanvasTextTest : public CanvasFixture {
protected:
    QRectF worldBox(const QString &name) const
    {
        // The box is taken at the playhead. A layer without bounds gives an empty rectangle, so a
        // comparison fails instead of the test reading an empty optional.
        return model.document().worldBounds(idOf(name), model.currentTime(), false).value_or(QRectF());
    }
};

TEST_F(CanvasTextTest, ANewLayerLeftBlankLeavesNothingBehind)
{
    model.setTool(Tool::text);
    QSignalSpy started(&canvas, &CanvasController::textEditingStarted);
    click({300, 400});
    ASSERT_EQ(topNames(), QStringList{"Type 1"});
    EXPECT_EQ(canvas.state().editingTextID, idOf("Type 1"));
    ASSERT_EQ(started.count(), 1);
    EXPECT_FALSE(started.at(0).at(0).toBool());  // a new layer: the caret, nothing selected
    // The click has already made the layer and its step, before anything is typed.
    EXPECT_EQ(steps(), 1);
    canvas.endTextEditing();  // what Escape in the editor does
    EXPECT_TRUE(topNames().isEmpty());
    EXPECT_EQ(steps(), 0);
    // The creation step is dropped, not undone: an ordinary undo would leave a redo that brings
    // the blank layer back.
    EXPECT_FALSE(model.canRedo());
}

TEST_F(CanvasTextTest, TheAlignedEdgeAndTheTopStayWhileTyping)
{
    struct Case {
        TextAlign align;
        double (*edge)(const QRectF &);
    };
    // Each alignment names the x that must hold still as the text widens: its left edge, its right
    // edge or its middle. The lambdas capture nothing, so they convert to plain function pointers.
    const Case cases[] = {
        {TextAlign::left, [](const QRectF &r) { return r.left(); }},
        {TextAlign::right, [](const QRectF &r) { return r.right(); }},
        {TextAlign::center, [](const QRectF &r) { return r.center().x(); }},
    };
    for (const Case &c : cases) {
        setLayers({textLayer("T", {400, 400}, "Hi", c.align)});
        model.setTool(Tool::text);
        click({400, 400});
        ASSERT_EQ(canvas.state().editingTextID, idOf("T"));
        const QRectF before = worldBox("T");
        canvas.editedText(QStringLiteral("Hi there\nand more"));
        const QRectF after = worldBox("T");
        // The margins are loose because the exact size depends on the font. They still prove
        // growth: a second line of 40-point text adds far more than 20.
        EXPECT_GT(after.width(), before.width() + 50);
        EXPECT_GT(after.height(), before.height() + 20);
        EXPECT_NEAR(c.edge(after), c.edge(before), 1e-6) << int(c.align);
        EXPECT_NEAR(after.top(), before.top(), 1e-6) << int(c.align);
        EXPECT_EQ(named("T")->text->string, QStringLiteral("Hi there\nand more"));
        canvas.endTextEditing();
    }
}

// Position is the layer's centre, so holding the left edge while the text widens means moving the
// position to the right. On an animated layer that move has to become a keyframe; on a still one
// it changes the base value.
TEST_F(CanvasTextTest, TypingKeysThePositionAtThePlayheadWhenItIsAnimated)
{
    Layer t = textLayer("T", {400, 400}, "Hi");
    // Both keyframes hold the same point, so the layer stands still until the typing at 2 seconds
    // adds a third between them.
    t->transform.position.keyframes = {{0, QPointF(400, 400), Easing::linear}, {4, QPointF(400, 400), Easing::linear}};
    setLayers({t, textLayer("Still", {400, 800}, "Hi")});
    model.setMode(WorkspaceMode::motion);
    // With auto-key off, the new keyframe can come only from the position being animated already.
    model.setAutoKey(false);
    model.seek(2);
    canvas.beginTextEditing(idOf("T"), false);
    canvas.editedText(QStringLiteral("Hi there"));
    EXPECT_EQ(named("T")->transform.position.keyframes.size(), 3);
    // The edit of T is still open here; beginning another moves the editing to this layer.
    canvas.beginTextEditing(idOf("Still"), false);
    canvas.editedText(QStringLiteral("Hi there"));
    EXPECT_TRUE(named("Still")->transform.position.keyframes.isEmpty());
    EXPECT_GT(named("Still")->transform.position.base.x(), 400);
}

TEST_F(CanvasTextTest, TheEditorTakesTheLayersLookAtTheZoom)
{
    Layer t = textLayer("T", {400, 400}, "Hello");
    t->text->fontSize = 48.0;
    t->text->tracking = 3.0;
    t->text->lineHeight = 1.5;
    t->text->color = RGBA(0, 0, 1, 1);
    // The scale of 2 and the zoom of 0.5 cancel out, so leaving either one out of the look would
    // double or halve its sizes.
    t->transform.scale.edit().base = QSizeF(2, 2);
    setLayers({t, textLayer("Tiny", {100, 100}, "i")});
    canvas.setView(ViewTransform{0.5, QPointF(10, 20)});
    canvas.beginTextEditing(idOf("T"), false);
    std::optional<TextEditorLook> look = canvas.textEditorLook();
    ASSERT_TRUE(look);
    // 48 × 2 × 0.5 = 48 for the letters, 3 × 2 × 0.5 = 3 for the spacing, and 48 × 1.5 = 72 for
    // the line.
    EXPECT_DOUBLE_EQ(look->pixelSize, 48);
    EXPECT_DOUBLE_EQ(look->letterSpacing, 3);
    EXPECT_DOUBLE_EQ(look->lineHeight, 72);
    EXPECT_EQ(look->color, QColor(0, 0, 255));
    const QRectF box = canvas.view().toView(worldBox("T"));
    EXPECT_NEAR(look->frame.left(), box.left(), 1e-9);
    EXPECT_NEAR(look->frame.top(), box.top(), 1e-9);
    // The left edge matches the layer's box, so for this left-aligned text the 48 extra pixels lie
    // on the right.
    EXPECT_NEAR(look->frame.width(), box.width() + 2 * 24, 1e-9);

    canvas.setZoom(0.1, QPointF(0, 0));
    canvas.beginTextEditing(idOf("Tiny"), false);
    look = canvas.textEditorLook();
    ASSERT_TRUE(look);
    // At zoom 0.1 the 40-point letter is drawn at 4 pixels, yet the frame does not shrink with it
    // and stays 40 wide.
    EXPECT_DOUBLE_EQ(look->frame.width(), 40);
}

TEST_F(CanvasTextTest, LeadingStepsAreClampedAndMergeIntoOneStep)
{
    setLayers({textLayer("T", {400, 400}, "Hi")});
    select({"T"});
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(key(Qt::Key_Up, {}, Qt::ControlModifier));
    // Each press adds 0.05 to the starting 1.15, so five give 1.4.
    EXPECT_DOUBLE_EQ(named("T")->text->lineHeight, 1.4);
    EXPECT_EQ(steps(), 1);
    struct Case {
        double from;
        int key;
        double to;
    };
    // With Shift a press is worth 0.25. 0.6 would fall to 0.35 and stops at 0.5, 3.9 would rise to
    // 4.15 and stops at 4, and 1.0 reaches 0.75 unclamped.
    for (const Case &c : {Case{0.6, Qt::Key_Down, 0.5}, {3.9, Qt::Key_Up, 4}, {1.0, Qt::Key_Down, 0.75}}) {
        model.updateLayer(idOf("T"), std::nullopt, false, [&](Layer &l) { l->text->lineHeight = c.from; });
        key(c.key, {}, Qt::ControlModifier | Qt::ShiftModifier);
        EXPECT_DOUBLE_EQ(named("T")->text->lineHeight, c.to) << c.from;
    }
    // Without a text layer selected, Ctrl-Up belongs to the window.
    model.select(std::nullopt, false);
    EXPECT_FALSE(key(Qt::Key_Up, {}, Qt::ControlModifier));
}

// Each press changes every selected text layer, and one undo takes the whole press back.
TEST_F(CanvasTextTest, ALeadingKeyOverManyTextsIsOneStep)
{
    // The rectangle is selected too, to show that a layer without text neither blocks the key nor
    // is changed by it.
    setLayers({textLayer("A", {100, 100}, "a"), textLayer("B", {100, 300}, "b"), rect("R", {500, 500}, {10, 10})});
    select({"A", "B", "R"});
    const QuorlDocument before = model.document();
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(key(Qt::Key_Up, {}, Qt::ControlModifier));
    EXPECT_DOUBLE_EQ(named("A")->text->lineHeight, 1.3);
    EXPECT_DOUBLE_EQ(named("B")->text->lineHeight, 1.3);
    EXPECT_EQ(steps(), 1);
    model.undo();
    // Comparing whole documents shows that one undo restores both texts and has touched nothing
    // else.
    EXPECT_TRUE(model.document() == before);
}

TEST_F(CanvasTextTest, SelectAllEditsOneTextOrSelectsEveryText)
{
    Layer hidden = textLayer("Hidden", {100, 500}, "x");
    hidden->visible = false;
    setLayers({textLayer("A", {100, 100}, "a"), textLayer("B", {100, 300}, "b"), hidden, rect("R", {500, 500}, {10, 10})});
    EXPECT_FALSE(canvas.selectAllText());  // another tool: the menu selects all layers
    model.setTool(Tool::text);
    select({"A", "R"});
    EXPECT_TRUE(canvas.selectAllText());
    EXPECT_EQ(canvas.state().editingTextID, idOf("A"));
    // The spy is made after the edit has begun, so it counts the second call alone.
    QSignalSpy all(&canvas, &CanvasController::textSelectAllRequested);
    EXPECT_TRUE(canvas.selectAllText());  // while editing: all of its text
    EXPECT_EQ(all.count(), 1);
    // The edit must end first; while it is open, Select All asks for the editor's text and leaves
    // the layer selection alone.
    canvas.endTextEditing();
    select({"A", "B"});
    EXPECT_TRUE(canvas.selectAllText());
    EXPECT_FALSE(canvas.state().editingTextID);
    // The hidden text and the rectangle stay out of the selection.
    EXPECT_EQ(model.selection(), (QSet<QUuid>{idOf("A"), idOf("B")}));
}

TEST_F(CanvasTextTest, ADoubleClickIntoTextTakesAStepOnlyOnceTyped)
{
    setLayers({textLayer("T", {400, 400}, "Hi")});
    press({400, 400});
    release({400, 400});
    // The click count of 2 makes this press open the edit; the first press and release just
    // select.
    press({400, 400}, {}, 2);
    release({400, 400});
    EXPECT_EQ(canvas.state().editingTextID, idOf("T"));
    EXPECT_EQ(steps(), 0);
    canvas.editedText(QStringLiteral("Hi!"));
    canvas.editedText(QStringLiteral("Hi!!"));
    EXPECT_EQ(steps(), 0) << "the typing's step comes when it ends";
    // Spaces only: the next press anywhere ends the edit and takes the layer away.
    canvas.editedText(QStringLiteral("  \n "));
    click({50, 50});
    EXPECT_TRUE(topNames().isEmpty());
    // The typing and the layer's removal make one step, so the undo below returns to "Hi" and not
    // to the spaces or "Hi!!".
    EXPECT_EQ(steps(), 1);
    model.undo();
    EXPECT_EQ(named("T")->text->string, QStringLiteral("Hi"));
}

// A new text layer left blank leaves nothing behind, so the edited mark is as it was before the
// click; a save meanwhile wrote the layer, and then its going is an edit.
TEST_F(CanvasTextTest, ANewLayerLeftBlankLeavesTheEditedMarkAsItWas)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    model.setUi(&ui);
    struct Case {
        const char *what;
        bool editedBefore;
        bool savedWhileTyping;
        bool editedAfter;
    };
    for (const Case &c : {Case{"unedited", false, false, false}, Case{"edited", true, false, true},
                          Case{"saved while typing", false, true, true}}) {
        SCOPED_TRACE(c.what);
        setLayers({});
        // Sets the mark outright, so that each case starts from a known value whatever replacing
        // the layers did to it.
        model.setDirty(c.editedBefore);
        model.setTool(Tool::text);
        click({300, 400});
        ASSERT_TRUE(canvas.state().editingTextID);
        canvas.editedText(QStringLiteral("Hi"));
        if (c.savedWhileTyping) {
            // The file now holds a layer saying "Hi". Taking that layer away later makes the
            // document differ from the file, hence the edited mark in this case.
            ASSERT_TRUE(QCoro::waitFor(model.write(dir.filePath(QStringLiteral("doc.quorl")))));
        }
        canvas.editedText(QString());
        canvas.endTextEditing();
        EXPECT_TRUE(topNames().isEmpty());
        EXPECT_EQ(model.isDirty(), c.editedAfter);
    }
    model.setUi(nullptr);
}

// File ▸ Save while typing in place writes what the window shows: the typing so far ends there
// as its own step (a new layer's creation covers it) and goes on after the save as the next, the
// edited mark saying whether the document is what the file holds.
TEST_F(CanvasTextTest, ASaveWhileTypingWritesWhatIsTypedAndTheTypingGoesOn)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("doc.quorl"));
    model.setUi(&ui);
    struct Case {
        const char *what;
        bool isNew;
    };
    for (const Case &c : {Case{"a new layer", true}, Case{"a layer typed into again", false}}) {
        SCOPED_TRACE(c.what);
        setLayers({textLayer("T", {400, 400}, "Hi")});
        // The first write gives the document its path and clears the mark, so the later save goes
        // to the same file and any edited mark comes from the typing.
        ASSERT_TRUE(QCoro::waitFor(model.write(path)));
        ASSERT_FALSE(model.isDirty());
        model.setTool(Tool::text);
        // The first point is well clear of T and makes a new layer; the second lands on T and
        // edits it.
        click(c.isNew ? QPointF(300, 900) : QPointF(400, 400));
        ASSERT_TRUE(canvas.state().editingTextID);
        const QUuid id = *canvas.state().editingTextID;
        // Taken after the click, so a new layer is already in it, still blank. The last check
        // therefore uses this copy for T alone.
        const std::optional<Layer> before = model.document().layer(id);
        canvas.editedText(QStringLiteral("Hello"));
        EXPECT_TRUE(model.isDirty());

        ASSERT_TRUE(QCoro::waitFor(model.save()));
        const DocumentRead file = readDocumentFileNow(path);
        ASSERT_TRUE(file.document);
        const std::optional<Layer> saved = file.document->layer(id);
        ASSERT_TRUE(saved && (*saved)->text);
        EXPECT_EQ((*saved)->text->string, QStringLiteral("Hello"));
        EXPECT_FALSE(model.isDirty());
        EXPECT_EQ(canvas.state().editingTextID, id) << "the typing goes on";

        canvas.editedText(QStringLiteral("Hello!"));
        EXPECT_TRUE(model.isDirty());
        canvas.endTextEditing();
        EXPECT_EQ(model.document().layer(id).value()->text->string, QStringLiteral("Hello!"));
        // The first undo takes back what was typed after the save, from "Hello!" to "Hello". The
        // second takes back what came before it: T returns to "Hi", while a new layer goes
        // altogether, its creation being part of that step.
        model.undo();
        EXPECT_EQ(model.document().layer(id).value()->text->string, QStringLiteral("Hello"));
        model.undo();
        EXPECT_EQ(model.document().layer(id), c.isNew ? std::optional<Layer>() : before);
    }
    model.setUi(nullptr);
}

}  // namespace
}  // namespace quorl::test
