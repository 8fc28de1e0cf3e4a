/*
 * Checks the menu bar of a live editor window: titles, shortcuts, enabling, check marks and the
 * commands behind the items. MenuBarTest::reset brings the document, selection, playhead and
 * recorded panels to a known state; a test then changes the model, has the menus refresh, finds an
 * action by its path of titles and triggers it. Results are read from the model, the clipboard,
 * the settings or the ui object that records panels and alerts. One table-driven test covers the
 * items row by row, and the others take what a row cannot express, such as text fields that take
 * over editing commands.
 */
#include "app/menu_bar.h"
#include "canvas/canvas_view.h"
#include "editor/files/recents.h"
#include "panels/layers/layer_row_menu.h"
#include "panels/sound/sound_filter_sheet.h"
#include "panels/timeline/lanes.h"

#include "../support/shown_menu.h"
#include "ui_test_support.h"

#include <QAction>
#include <QClipboard>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QSettings>

#include <functional>

using namespace quorl;
using namespace quorl::test;

namespace {

class MenuBarTest : public WindowFixture {
public:
    // Null until reset runs, which stores the ids of the shapes it has just made.
    QUuid a, b, c;

    // Three shapes A, B, C from the bottom up, one undo step behind, B selected, motion
    // workspace with the playhead at 2 s.
    void reset()
    {
        QuorlDocument doc;
        Layer la = shape(QStringLiteral("A"), 0, 10, {100, 100}), lb = shape(QStringLiteral("B"), 0, 10, {300, 200}),
              lc = shape(QStringLiteral("C"), 0, 10, {500, 300});
        a = la->id, b = lb->id, c = lc->id;
        model().setDocument(doc);
        model().resetState();
        // The checkpoint is taken while the document is still empty, before the shapes go in. One
        // undo therefore leads back to a document without layers, which is what the Undo row looks
        // for.
        model().checkpoint();
        model().mutateDocument([&](QuorlDocument &d) { d.layers() = {la, lb, lc}; });
        // Cleared after the shapes are in, so that a row which reads isDirty sees the effect of
        // its own command.
        model().setDirty(false);
        model().setMode(WorkspaceMode::motion);
        model().seek(2);
        model().select(b, false);
        // The records outlive a row. Without clearing them, a check for exactly one open panel
        // would also count panels from the rows before it.
        ui.alerts.clear();
        ui.savePanels.clear();
        ui.openPanels.clear();
        ui.saveQuestions.clear();
    }
    // Names of the top level only, from the bottom up. Once B is grouped it is missing here, while
    // layerB still finds it inside the group.
    QStringList order() const { return names(window->model()->document().layers()); }
    // Looks B up by id, so it follows B through renaming, reordering and grouping, and gives
    // nothing once B is deleted. The checks that dereference the result rely on their command
    // keeping B.
    std::optional<Layer> layerB() { return model().document().layer(b); }
    QAction *find(const QStringList &path) { return window->menus()->action(path); }
};

// When an item is enabled. Every item is, whatever the selection, the undo history or the
// canvas (without something to act on, its command does nothing), except the soundtrack's own.
enum class Enabled {
    always,
    withSound,  // while the document has a soundtrack
    withEdits,  // while the soundtrack has at least one operation
};
// Lets the table below name the three states without the enum's prefix.
constexpr Enabled always = Enabled::always, withSound = Enabled::withSound, withEdits = Enabled::withEdits;

struct Row {
    // One title per level from the top-level menu down, so an item in a submenu, such as File,
    // New, HD Video, has three.
    QStringList path;
    const char *shortcut;  // portable text; empty for none
    Enabled enabled;
    // Checks that choosing the item called its command (B selected); none when the command's
    // effect needs what the fixture does not have.
    std::function<bool(MenuBarTest &)> calls;
};

QStringList p(std::initializer_list<const char *> parts)
{
    QStringList out;
    for (const char *part : parts)
        out << QString::fromUtf8(part);
    return out;
}

}  // namespace

TEST_F(MenuBarTest, EveryItemHasItsTitleShortcutEnablingAndCommand)
{
    using T = MenuBarTest;
    const QString dots = QStringLiteral("\u2026");
    const std::vector<Row> rows = {
        // File
        {p({"File", "New", "HD Video"}), "", always,
         [](T &t) { return t.model().document().width == 1920 && t.model().mode() == WorkspaceMode::motion && !t.model().isDirty(); }},
        {p({"File", "New", "From Video or Image…"}), "", always,
         [](T &t) { return t.ui.openPanels.size() == 1 && t.ui.openTypes.contains(QStringLiteral("mp4")) && !t.ui.openMultiple; }},
        {p({"File", "Open…"}), "Ctrl+O", always,
         [](T &t) { return t.ui.openTypes == QStringList{QStringLiteral("quorl"), QStringLiteral("pdf"), QStringLiteral("ai")}; }},
        {p({"File", "Open Demo Poster"}), "", always,
         [](T &t) { return t.model().playhead() == 3 && t.model().mode() == WorkspaceMode::design && !t.model().document().layers().isEmpty(); }},
        {p({"File", "Save"}), "Ctrl+S", always, [](T &t) { return t.ui.suggestedName == QStringLiteral("Untitled.quorl"); }},
        {p({"File", "Save As…"}), "Ctrl+Shift+S", always, [](T &t) { return t.ui.saveTypes == QStringList{QStringLiteral("quorl")}; }},
        {p({"File", "Place…"}), "Ctrl+Shift+P", always, [](T &t) { return t.ui.openPanels.size() == 1 && t.ui.openMultiple; }},
        {p({"File", "Add Sound…"}), "", always, nullptr},
        {p({"File", "Export PNG…"}), "Ctrl+Shift+E", always, [](T &t) { return t.ui.suggestedName == QStringLiteral("Untitled.png"); }},
        {p({"File", "Export PDF…"}), "", always, [](T &t) { return t.ui.suggestedName == QStringLiteral("Untitled.pdf"); }},
        {p({"File", "Export Video…"}), "Ctrl+Alt+E", always, nullptr},
        {p({"File", "New Window"}), "Ctrl+N", always, [](T &t) {
             // The list is a copy, so deleting windows in the loop cannot disturb it. The result
             // is worked out first because it reads the model of the new window, which is then
             // deleted; left open, it would be counted by whatever looks at all windows later.
             const QList<EditorWindow *> all = EditorWindow::all();
             const bool opened = all.size() == 2 && all.last()->model()->showStart();
             for (EditorWindow *w : all)
                 if (w != t.window)
                     delete w;
             return opened;
         }},
        {p({"File", "Close Window"}), "Ctrl+W", always, nullptr},
        {p({"File", "Quit"}), "Ctrl+Q", always, nullptr},
        // Edit
        {p({"Edit", "Undo"}), "Ctrl+Z", always, [](T &t) { return t.model().document().layers().isEmpty(); }},
        {p({"Edit", "Redo"}), "Ctrl+Shift+Z", always, nullptr},
        {p({"Edit", "Cut"}), "Ctrl+X", always,
         [](T &t) { return t.order() == QStringList{"A", "C"} && QApplication::clipboard()->mimeData()->hasFormat(EditorModel::pasteboardType()); }},
        {p({"Edit", "Copy"}), "Ctrl+C", always,
         [](T &t) { return t.order().size() == 3 && QApplication::clipboard()->mimeData()->hasFormat(EditorModel::pasteboardType()); }},
        {p({"Edit", "Paste"}), "Ctrl+V", always, nullptr},
        {p({"Edit", "Paste in Place"}), "Ctrl+Shift+V", always, nullptr},
        {p({"Edit", "Duplicate"}), "Ctrl+D", always, [](T &t) { return t.order() == QStringList{"A", "B", "B copy", "C"}; }},
        {p({"Edit", "Select All"}), "Ctrl+A", always, [](T &t) { return t.model().selection().size() == 3; }},
        {p({"Edit", "Deselect"}), "Ctrl+Shift+A", always, [](T &t) { return t.model().selection().isEmpty(); }},
        // Object
        {p({"Object", "Group"}), "Ctrl+G", always, [](T &t) { return t.order().size() == 3 && !t.order().contains(QStringLiteral("B")) && t.layerB(); }},
        {p({"Object", "Ungroup"}), "Ctrl+Shift+G", always, nullptr},
        {p({"Object", "Bring to Front"}), "Ctrl+Shift+]", always, [](T &t) { return t.order() == QStringList{"A", "C", "B"}; }},
        {p({"Object", "Bring Forward"}), "Ctrl+]", always, [](T &t) { return t.order() == QStringList{"A", "C", "B"}; }},
        {p({"Object", "Send Backward"}), "Ctrl+[", always, [](T &t) { return t.order() == QStringList{"B", "A", "C"}; }},
        {p({"Object", "Send to Back"}), "Ctrl+Shift+[", always, [](T &t) { return t.order() == QStringList{"B", "A", "C"}; }},
        {p({"Object", "Pathfinder", "Unite"}), "", always, nullptr},
        {p({"Object", "Pathfinder", "Minus Front"}), "", always, nullptr},
        {p({"Object", "Pathfinder", "Intersect"}), "", always, nullptr},
        {p({"Object", "Pathfinder", "Exclude"}), "", always, nullptr},
        {p({"Object", "Align", "Left"}), "", always, nullptr},
        {p({"Object", "Align", "Horizontal Center"}), "", always, nullptr},
        {p({"Object", "Align", "Right"}), "", always, nullptr},
        {p({"Object", "Align", "Top"}), "", always, nullptr},
        {p({"Object", "Align", "Vertical Center"}), "", always, nullptr},
        {p({"Object", "Align", "Bottom"}), "", always, nullptr},
        {p({"Object", "Create Outlines"}), "Ctrl+Shift+O", always, nullptr},
        {p({"Object", "Rasterize"}), "", always,
         [](T &t) { return t.model().selectedLayer() && (*t.model().selectedLayer())->kind == LayerKind::raster; }},
        {p({"Object", "Apply Effects to Pixels"}), "", always, nullptr},
        {p({"Object", "New Layer"}), "Ctrl+L", always,
         [](T &t) { return t.model().selectedLayer() && (*t.model().selectedLayer())->kind == LayerKind::group; }},
        {p({"Object", "New Pixel Layer"}), "Ctrl+Shift+N", always,
         [](T &t) { return t.model().selectedLayer() && (*t.model().selectedLayer())->kind == LayerKind::raster; }},
        // Motion
        {p({"Motion", "Show Motion"}), "Ctrl+Shift+M", always, [](T &t) { return t.model().mode() == WorkspaceMode::design; }},
        {p({"Motion", "Play"}), "Ctrl+Return", always, [](T &t) {
             // Playback is switched off again after it has been read, so that no running playhead
             // is left to the rows that follow.
             const bool playing = t.model().isPlaying();
             t.model().togglePlay();
             return playing;
         }},
        {p({"Motion", "Go to Start"}), "Home", always, [](T &t) { return t.model().playhead() == 0; }},
        {p({"Motion", "Previous Keyframe"}), "Ctrl+Alt+Left", always, nullptr},
        {p({"Motion", "Next Keyframe"}), "Ctrl+Alt+Right", always, nullptr},
        {p({"Motion", "Split at Playhead"}), "Ctrl+Shift+K", always, [](T &t) { return t.order().size() == 4 && (*t.layerB())->outTime == 2; }},
        {p({"Motion", "Trim Start to Playhead"}), "Alt+[", always, [](T &t) { return (*t.layerB())->inTime == 2; }},
        {p({"Motion", "Trim End to Playhead"}), "Alt+]", always, [](T &t) { return (*t.layerB())->outTime == 2; }},
        {p({"Motion", "Key Transform at Playhead"}), "Ctrl+K", always,
         [](T &t) { return !(*t.layerB())->transform.position.keyframes.isEmpty(); }},
        {p({"Motion", "Clear Animation"}), "", always, nullptr},
        {p({"Motion", "Record Keyframes"}), "Ctrl+Alt+K", always, [](T &t) { return !t.model().autoKey(); }},
        {p({"Motion", "Loop Playback"}), "", always, [](T &t) { return !t.model().loopPlayback(); }},
        {p({"Motion", "Play in Sync with Orvane"}), "", always, nullptr},
        // Sound: the commands on a soundtrack wait for one. Record… opens its sheet (RecordWindowTest).
        {p({"Sound", "Add Sound…"}), "", always, nullptr},
        {p({"Sound", "Record…"}), "Ctrl+Alt+R", always, nullptr},
        {p({"Sound", "Levels", "Gain\u2026"}), "", withSound, nullptr},
        {p({"Sound", "Edits & Filters"}), "", withSound, nullptr},
        {p({"Sound", "Remove All Edits"}), "", withEdits, nullptr},
        {p({"Sound", "Export Sound…"}), "", withSound, nullptr},
        {p({"Sound", "Remove Sound"}), "", withSound, nullptr},
        // View: zooming acts on the canvas (ZoomItemsActOnTheCanvas).
        {p({"View", "Zoom In"}), "Ctrl+=", always, nullptr},
        {p({"View", "Zoom Out"}), "Ctrl+-", always, nullptr},
        {p({"View", "Fit Artboard"}), "Ctrl+0", always, nullptr},
        {p({"View", "Actual Size"}), "Ctrl+1", always, [](T &t) { return t.model().zoom() == 1; }},
        {p({"View", "Layout Grid"}), "Ctrl+'", always,
         [](T &t) { return t.model().document().grid.visible && t.model().undoStack().size() == 1 && !t.model().isDirty(); }},
        {p({"View", "Smart Guides"}), "Ctrl+U", always, [](T &t) { return !t.model().snapping(); }},
        {p({"View", "Claude"}), "Ctrl+Alt+C", always, nullptr},  // AssistantWindow* runs it
        {p({"View", "Start with Claude"}), "", always,
         [](T &t) { return QSettings().value(QStringLiteral("StartWithClaude")).toBool(); }},
    };

    // Enabling is read in five states: no soundtrack and nothing selected, a soundtrack without
    // operations, with one operation, with an emptied list, and finally B selected without a
    // soundtrack. A withSound item goes off, on, on, on, off; a withEdits item goes off, off, on,
    // off, off; the others stay on throughout.
    for (const Row &row : rows) {
        // Goes into the messages, since a failure in a loop would otherwise name only the line and
        // not the item.
        const std::string name = row.path.join(QStringLiteral(" › ")).toStdString();
        reset();
        QAction *action = find(row.path);
        // Fatal for the whole test, not just for this row, because the lines below dereference the
        // action.
        ASSERT_NE(action, nullptr) << name;
        // A row without a shortcut compares with an empty key sequence, so an item that gains a
        // shortcut fails until its row is updated.
        EXPECT_EQ(action->shortcut(), QKeySequence(QString::fromUtf8(row.shortcut))) << name;

        // Nothing selected, nothing to undo or redo, no canvas attached.
        QObject *canvas = model().canvasView();
        // Drops the selection and the undo step that reset has just made.
        model().resetState();
        // Detached for this one check; the saved pointer is put back right after it, so the
        // commands triggered further down run with the canvas in place.
        model().setCanvasView(nullptr);
        window->menus()->refresh();
        EXPECT_EQ(action->isEnabled(), row.enabled == always) << name << " with nothing selected, to undo or to redo, and no canvas";
        model().setCanvasView(canvas);
        // A soundtrack without edits, then with one.
        model().mutateDocument([](QuorlDocument &d) {
            // Nothing needs to exist at this path: the items depend on the document having a
            // soundtrack, not on a readable file.
            Soundtrack s;
            s.path = QStringLiteral("/nowhere/tone.wav");
            s.sourceDuration = 4;
            d.soundtrack = s;
        });
        window->menus()->refresh();
        EXPECT_EQ(action->isEnabled(), row.enabled != withEdits) << name << " with a soundtrack";
        model().mutateDocument([](QuorlDocument &d) { d.soundtrack->ops = QList<AudioOp>{AudioOp(AudioOpKind::gain)}; });
        window->menus()->refresh();
        EXPECT_TRUE(action->isEnabled()) << name << " with an edit of the soundtrack";
        // An empty list and a list that was never set are different values of ops but both mean no
        // edits, so a withEdits item must be off for each.
        model().mutateDocument([](QuorlDocument &d) { d.soundtrack->ops = QList<AudioOp>(); });
        window->menus()->refresh();
        EXPECT_EQ(action->isEnabled(), row.enabled != withEdits) << name << " with an empty chain of edits";

        reset();  // B selected, one step to undo
        window->menus()->refresh();
        // The second reset also took the soundtrack away, so the items that were on because of it
        // must go off again.
        EXPECT_EQ(action->isEnabled(), row.enabled == always) << name << " with a selection";
        // A row without a check is not triggered at all, so Quit and Close Window, for instance,
        // are tested for title, shortcut and enabling alone.
        if (row.calls) {
            action->trigger();
            EXPECT_TRUE(row.calls(*this)) << name << " did not run its command";
        }
    }
}

TEST_F(MenuBarTest, ZoomItemsActOnTheCanvas)
{
    reset();
    window->menus()->refresh();
    // The canvas is reached as a QObject, so the zoom is set by method name; the assert catches a
    // name or argument type that no longer matches. Starting from 0.8 rather than 1 makes the
    // later step to actual size a visible change.
    ASSERT_TRUE(QMetaObject::invokeMethod(model().canvasView(), "setZoom", Q_ARG(double, 0.8)));
    find(p({"View", "Zoom In"}))->trigger();
    // One step multiplies or divides by 1.5: 0.8 goes up to 1.2, and two steps out bring it back
    // to 0.8 and then to about 0.533.
    EXPECT_DOUBLE_EQ(model().zoom(), 0.8 * 1.5);
    find(p({"View", "Zoom Out"}))->trigger();
    find(p({"View", "Zoom Out"}))->trigger();
    EXPECT_DOUBLE_EQ(model().zoom(), 0.8 / 1.5);
    find(p({"View", "Actual Size"}))->trigger();
    EXPECT_DOUBLE_EQ(model().zoom(), 1);
    find(p({"View", "Fit Artboard"}))->trigger();
    // The canvas is searched for under the parent of the timeline's place, so the size used below
    // is that of the canvas in this window.
    const QWidget *canvas = window->timelinePlace()->parentWidget()->findChild<CanvasView *>();
    ASSERT_NE(canvas, nullptr);
    const QuorlDocument &doc = model().document();
    // The expected zoom is computed from the current canvas size, so the check holds whatever size
    // the window has been given.
    EXPECT_DOUBLE_EQ(model().zoom(), ViewTransform::fitted(QSizeF(canvas->size()), doc.width, doc.height).zoom);
}

TEST_F(MenuBarTest, TitlesAndCheckMarksFollowTheEditor)
{
    reset();
    // The pointer is kept across the changes, so it is one and the same action that switches its
    // title to Pause and back.
    QAction *play = find(p({"Motion", "Play"}));
    ASSERT_NE(play, nullptr);
    model().togglePlay();
    window->menus()->refresh();
    EXPECT_EQ(play->text(), QStringLiteral("Pause"));
    model().togglePlay();
    window->menus()->refresh();
    EXPECT_EQ(play->text(), QStringLiteral("Play"));

    // These are the marks for the state reset leaves: recording, looping and guides are on, the
    // grid and synchronised playback are off.
    for (const auto &[path, checked] : std::initializer_list<std::pair<QStringList, bool>>{
             {p({"Motion", "Record Keyframes"}), true}, {p({"Motion", "Loop Playback"}), true}, {p({"View", "Smart Guides"}), true},
             {p({"View", "Layout Grid"}), false}, {p({"Motion", "Play in Sync with Orvane"}), false}}) {
        ASSERT_NE(find(path), nullptr) << path.join(u'/').toStdString();
        EXPECT_TRUE(find(path)->isCheckable());
        EXPECT_EQ(find(path)->isChecked(), checked) << path.join(u'/').toStdString();
    }
    // The menu is reached as the parent of one of its own actions; the cast gives null if that
    // parent is not a widget.
    const QWidget *viewMenu = qobject_cast<QWidget *>(find(p({"View", "Claude"}))->parent());
    ASSERT_NE(viewMenu, nullptr);
    const QList<QAction *> view = viewMenu->actions();
    // The title ends in a port number, so the item is found by how it begins and not by an exact
    // path. The assert after it keeps the end iterator from being dereferenced.
    const auto server = std::find_if(view.begin(), view.end(), [](QAction *a) { return a->text().startsWith(QStringLiteral("Agent Server (MCP) on 127.0.0.1:")); });
    ASSERT_NE(server, view.end());
    EXPECT_TRUE((*server)->isCheckable());
}

TEST_F(MenuBarTest, StandardEditingGoesToAFocusedTextFieldFirst)
{
    reset();
    model().select(std::nullopt, false);
    // Becomes a child of the window, which deletes it along with itself.
    auto *field = new QLineEdit(window);
    field->setText(QStringLiteral("hello"));
    field->show();
    // A widget gets keyboard focus only in an active window, and activation comes through the
    // event loop, so the test waits for the focus before it relies on it.
    window->activateWindow();
    field->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return field->hasFocus(); }, patience));
    window->menus()->refresh();

    // Copy with no layer selected is enabled and copies the text, not layers.
    QAction *selectAll = find(p({"Edit", "Select All"}));
    QAction *copy = find(p({"Edit", "Copy"}));
    EXPECT_TRUE(copy->isEnabled());
    selectAll->trigger();
    EXPECT_EQ(field->selectedText(), QStringLiteral("hello"));
    // Had Select All gone on to the document after the field, A, B and C would be selected now.
    EXPECT_TRUE(model().selection().isEmpty());
    copy->trigger();
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("hello"));

    // Duplicate skips the text check and acts on the document.
    model().select(b, false);
    // Selecting B changed the model, so the actions are brought up to date before the next one is
    // triggered. The field still has the focus here, which is what makes Duplicate acting on the
    // layers worth checking.
    window->menus()->refresh();
    find(p({"Edit", "Duplicate"}))->trigger();
    EXPECT_EQ(order(), (QStringList{"A", "B", "B copy", "C"}));
    // Undo goes to the field: the document keeps its copy.
    field->insert(QStringLiteral("!"));
    // Both sides have a step to undo at this point: the field its insertion, the document its
    // duplicate. An undo that went past the field would leave three layers instead of four.
    find(p({"Edit", "Undo"}))->trigger();
    EXPECT_EQ(field->text(), QStringLiteral("hello"));
    EXPECT_EQ(order().size(), 4);
}

TEST_F(MenuBarTest, CommandFailuresShowInAnAlert)
{
    reset();
    // Two shapes that do not meet intersect to nothing.
    model().select(QList<QUuid>{a, c}, false);
    window->menus()->refresh();
    find(p({"Object", "Pathfinder", "Intersect"}))->trigger();
    EXPECT_EQ(ui.alerts.size(), 1);
    // A failed command must leave its input shapes as they were: none is removed and their order
    // stays the same.
    EXPECT_EQ(order(), (QStringList{"A", "B", "C"}));
}

TEST_F(MenuBarTest, SoundItemsOpenTheOperationSheetAndTheSoundtrackPanel)
{
    reset();
    model().mutateDocument([](QuorlDocument &d) {
        Soundtrack s;
        s.path = QStringLiteral("/nowhere/tone.wav");
        s.name = QStringLiteral("tone");
        s.sourceDuration = 4;
        d.soundtrack = s;
    });
    // The item is a withSound one, so without this refresh after adding the soundtrack it could
    // still be disabled, and a disabled action ignores trigger.
    window->menus()->refresh();
    QAction *gain = find(p({"Sound", "Levels", "Gain\u2026"}));
    ASSERT_NE(gain, nullptr);
    EXPECT_TRUE(gain->isEnabled());
    gain->trigger();
    // Fatal, because the lines below read through the optional request.
    ASSERT_TRUE(model().soundFilter());
    EXPECT_EQ(model().soundFilter()->kind, AudioOpKind::gain);
    EXPECT_FALSE(model().soundFilter()->editing);
    // The window presents the sheet for the request and drops the request when it closes.
    QApplication::processEvents();
    auto *sheet = window->findChild<SoundFilterSheet *>();
    ASSERT_NE(sheet, nullptr);
    // Equal ids tie the sheet to this very request and not to one left over from before.
    EXPECT_EQ(sheet->request().id, model().soundFilter()->id);
    sheet->cancel();
    // The request is dropped when the event loop turns, just as the sheet needed a turn to appear.
    // The sheet pointer is not used after cancel, since closing may delete it.
    QApplication::processEvents();
    EXPECT_FALSE(model().soundFilter());

    // Makes sure that B is still selected, so that the empty selection afterwards is a real
    // change.
    ASSERT_FALSE(model().selection().isEmpty());
    find(p({"Sound", "Edits & Filters"}))->trigger();
    EXPECT_TRUE(model().selection().isEmpty());
    EXPECT_TRUE(model().soundSelected());

    // The soundtrack row reaches the same places through its hooks.
    model().setSoundSelected(false);
    // Takes back what the menu item did: the sound is deselected and B selected, so the hook has
    // to do both changes itself.
    model().select(b, false);
    // Calling a hook that was never set would fail, so both are tested before either is used.
    ASSERT_TRUE(TimelineHooks::openSoundEdits && TimelineHooks::fillFiltersMenu);
    TimelineHooks::openSoundEdits(model());
    EXPECT_TRUE(model().soundSelected() && model().selection().isEmpty());
    QMenu filters;
    TimelineHooks::fillFiltersMenu(model(), &filters);
    // actions() counts the entries of this level alone, with a submenu or a divider as one each.
    // Adding an operation inside a submenu leaves the number as it is; a new group changes it.
    EXPECT_EQ(filters.actions().size(), 8);
}

// Qt takes a single ampersand in an action's text as the mark of a keyboard mnemonic and does not
// draw it, so it must be doubled to appear. The lookups here go by the title as shown, so Edits &
// Filters is found only if its ampersand survives.
TEST_F(MenuBarTest, TitlesShowTheirAmpersandsAsWritten)
{
    reset();
    // Only rows with a title of their own: the switching titles are checked elsewhere.
    QStringList menu;
    QString top;
    // The items form one flat list, and menu holds the titles that lead to the current place. A
    // new top-level menu starts it afresh, a submenu adds its title and endSubmenu takes it off.
    // For Gain it holds Sound and Levels, so the item is looked up as Sound, Levels, Gain.
    for (const MenuItem &item : menuItems()) {
        if (item.menu != top)
            top = item.menu, menu = {top};
        if (item.kind == MenuItemKind::endSubmenu) {
            // Only an inner level is removed: the top title was put there by the change of menu
            // above, and each endSubmenu answers one submenu entry.
            menu.removeLast();
            continue;
        }
        if (item.kind == MenuItemKind::divider || item.command == MenuCommand::togglePlay || item.command == MenuCommand::record
            || item.command == MenuCommand::agentServer)
            continue;
        const QStringList at = menu + QStringList{item.title};
        EXPECT_TRUE(shownAction(window->menus(), at)) << at.join(u'/').toStdString() << " is not shown as written";
        // Added only after the lookup; done earlier, a submenu would have its own title in its
        // path twice.
        if (item.kind == MenuItemKind::submenu)
            menu << item.title;
    }
    EXPECT_TRUE(shownAction(window->menus(), p({"Sound", "Time & Pitch", "Speed\u2026"})));
    EXPECT_TRUE(shownAction(window->menus(), p({"Sound", "Edits & Filters"})));

    // Names from the user: a recent file and a layer.
    QFile file(path(QStringLiteral("Notes & Sketches.quorl")));
    // Opening for writing creates the file, so the recent entry points to something that exists.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    Recents::add(file.fileName());
    QAction *recent = shownAction(window->menus(), p({"File", "Open Recent"}));
    ASSERT_TRUE(recent && recent->menu());
    // Stands in for the user opening the submenu, since the recent files are listed at that moment
    // and the test never shows the menu.
    Q_EMIT recent->menu()->aboutToShow();
    EXPECT_TRUE(shownAction(recent->menu(), {QStringLiteral("Notes & Sketches.quorl")}));

    // The group has to be in the document before the row menu is built, because its name is
    // offered there as a place to move A to.
    model().mutateDocument([&](QuorlDocument &d) { d.layers() << containerGroup(QStringLiteral("Salt & Pepper")); });
    // The test owns the menu and frees it at the end of the scope.
    std::unique_ptr<QMenu> rowMenu(buildLayerRowMenu(model(), a, nullptr));
    EXPECT_TRUE(shownAction(rowMenu.get(), p({"Move to Layer", "Salt & Pepper"})));

    // The soundtrack row's menu.
    model().mutateDocument([](QuorlDocument &d) {
        Soundtrack s;
        s.path = QStringLiteral("/nowhere/tone.wav");
        s.sourceDuration = 4;
        d.soundtrack = s;
    });
    auto *lane = window->findChild<SoundtrackLane *>();
    ASSERT_NE(lane, nullptr);
    // Ownership of the menu passes to the test here as well. The assert covers a null result,
    // since the raw pointer is handed on below.
    std::unique_ptr<QMenu> clip(lane->clipMenu());
    ASSERT_TRUE(clip);
    EXPECT_TRUE(shownAction(clip.get(), p({"Edits & Filters"})));
    EXPECT_TRUE(shownAction(clip.get(), p({"Filters", "Time & Pitch", "Pitch Shift\u2026"})));
}

TEST_F(MenuBarTest, StartWithClaudeStoresWhatItsCheckMarkNowShows)
{
    const QString key = QStringLiteral("StartWithClaude");
    QAction *item = find(p({"View", "Start with Claude"}));
    ASSERT_NE(item, nullptr);
    // shown is the mark before one trigger and shownAfter the mark after it. The mark is on if the
    // program was launched with the switch or the setting is stored as true, and a trigger stores
    // the opposite of the mark. Launched with the switch and false stored, the mark is on, the
    // trigger stores false, and the mark stays on because of the switch.
    const struct {
        bool launchedWithClaude;
        std::optional<bool> stored;
        bool shown, storedAfter, shownAfter;
    } cases[] = {
        {false, std::nullopt, false, true, true},
        {false, true, true, false, false},
        {true, std::nullopt, true, false, true},  // the switch keeps the mark; the next launch starts without
        {true, false, true, false, true},
        {true, true, true, false, true},
    };
    for (const auto &c : cases) {
        const std::string name = std::string(c.launchedWithClaude ? "--claude, " : "") + "stored " + (c.stored ? (*c.stored ? "true" : "false") : "nothing");
        // No stored value means that the key is removed, which also clears what the case before
        // wrote.
        if (c.stored)
            QSettings().setValue(key, *c.stored);
        else
            QSettings().remove(key);
        window->menus()->setLaunchArguments(c.launchedWithClaude ? p({"quorl", "--claude"}) : p({"quorl"}));
        // Read without a refresh in between, so setLaunchArguments has to bring the mark up to
        // date itself.
        EXPECT_EQ(item->isChecked(), c.shown) << name;
        // Triggering a checkable action flips its mark before the command runs, so the command can
        // store the mark as it then stands.
        item->trigger();
        EXPECT_EQ(QSettings().value(key).toBool(), c.storedAfter) << name;
        // The trigger may have turned the mark off; refresh works it out again from the launch
        // arguments and the setting, which turns it back on in the cases launched with the switch.
        window->menus()->refresh();
        EXPECT_EQ(item->isChecked(), c.shownAfter) << name;
    }
}
