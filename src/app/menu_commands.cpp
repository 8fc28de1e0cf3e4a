/*
 * Describes the menus as data and decides how a row looks, without touching a widget or the
 * editor. buildMenuItems() lays out one flat list in display order, in which submenu and
 * endSubmenu rows act as brackets, and menuItems() keeps that list for the life of the program.
 * menuItemState() combines a row with a MenuContext snapshot into a title, a check mark and an
 * enabled state. The rows themselves stay constant; what changes while the program runs, such as
 * Play turning into Pause, is worked out from the snapshot on each call.
 */
#include "app/menu_commands.h"

#include "editor/files/format_preset.h"
#include "editor/tool.h"
#include "model/audio_op_kind.h"
#include "panels/sound/sound_filter_logic.h"

namespace quorl {

namespace {

using K = MenuItemKind;
using C = MenuCommand;

// The argument tells apart rows that share a command: a preset index, a pathfinder operation, an
// edge or a sound operation. 0 is both the default and a real choice (the first preset, the left
// edge), so only the command tells whether the number means something.
MenuItem item(const QString &menu, const QString &title, const QKeySequence &shortcut, C command, int argument = 0)
{
    return {menu, K::action, title, shortcut, command, argument};
}

// Makes a checkable row. Its mark comes from menuItemState(), so a new toggle also needs a case
// there, or its mark stays at the default whatever the editor does.
MenuItem toggle(const QString &menu, const QString &title, const QKeySequence &shortcut, C command)
{
    return {menu, K::toggle, title, shortcut, command, 0};
}

MenuItem divider(const QString &menu) { return {menu, K::divider, {}, {}, C::none, 0}; }
// The rows that follow belong to this submenu until endSubmenu(). They still carry the top-level
// menu's name, because the menu bar starts a new top-level menu whenever that name changes.
MenuItem submenu(const QString &menu, const QString &title) { return {menu, K::submenu, title, {}, C::none, 0}; }
MenuItem endSubmenu(const QString &menu) { return {menu, K::endSubmenu, {}, {}, C::none, 0}; }

// Each shortcut should appear once in the table: when two enabled actions in a window share a key,
// Qt treats it as ambiguous and triggers neither. Rows without a shortcut pass an empty sequence
// instead of calling this.
QKeySequence keys(const char *text) { return QKeySequence(QString::fromLatin1(text)); }

// The order of the appends is the order on screen. Rows of one top-level menu must stay together,
// and each submenu must be closed before the next menu begins.
QList<MenuItem> buildMenuItems()
{
    const QString file = QStringLiteral("File"), edit = QStringLiteral("Edit"), object = QStringLiteral("Object"),
                  motion = QStringLiteral("Motion"), sound = QStringLiteral("Sound"), view = QStringLiteral("View");
    QList<MenuItem> items;

    items << item(file, QStringLiteral("New Window"), keys("Ctrl+N"), C::newWindow);
    items << submenu(file, QStringLiteral("New"));
    // The row's argument is the index in formatPresets(), and runOnEditor() looks the preset up in
    // the same list. It counts from 0, whereas the "--new=" switch counts from 1, so "--new=3" and
    // the row with argument 2 mean the same preset.
    for (qsizetype i = 0; i < formatPresets().size(); ++i)
        items << item(file, formatPresets()[i].name, {}, C::newDocument, int(i));
    items << divider(file) << item(file, QStringLiteral("From Video or Image\u2026"), {}, C::newFromMedia) << endSubmenu(file);
    items << item(file, QStringLiteral("Open\u2026"), keys("Ctrl+O"), C::open);
    // Left empty on purpose: the menu bar finds this submenu by its title and fills it from the
    // recent files when it opens.
    items << submenu(file, QStringLiteral("Open Recent")) << endSubmenu(file);
    items << item(file, QStringLiteral("Open Demo Poster"), {}, C::newDemo);
    items << divider(file);
    items << item(file, QStringLiteral("Save"), keys("Ctrl+S"), C::save);
    items << item(file, QStringLiteral("Save As\u2026"), keys("Ctrl+Shift+S"), C::saveAs);
    items << divider(file);
    items << item(file, QStringLiteral("Place\u2026"), keys("Ctrl+Shift+P"), C::place);
    items << item(file, QStringLiteral("Add Sound\u2026"), {}, C::addSound);
    items << divider(file);
    items << item(file, QStringLiteral("Export PNG\u2026"), keys("Ctrl+Shift+E"), C::exportPNG);
    items << item(file, QStringLiteral("Export PDF\u2026"), {}, C::exportPDF);
    items << item(file, QStringLiteral("Export Video\u2026"), keys("Ctrl+Alt+E"), C::exportVideo);
    items << divider(file);
    items << item(file, QStringLiteral("Close Window"), keys("Ctrl+W"), C::closeWindow);
    items << item(file, QStringLiteral("Quit"), keys("Ctrl+Q"), C::quit);

    items << item(edit, QStringLiteral("Undo"), keys("Ctrl+Z"), C::undo);
    items << item(edit, QStringLiteral("Redo"), keys("Ctrl+Shift+Z"), C::redo);
    items << divider(edit);
    items << item(edit, QStringLiteral("Cut"), keys("Ctrl+X"), C::cut);
    items << item(edit, QStringLiteral("Copy"), keys("Ctrl+C"), C::copy);
    items << item(edit, QStringLiteral("Paste"), keys("Ctrl+V"), C::paste);
    items << item(edit, QStringLiteral("Paste in Place"), keys("Ctrl+Shift+V"), C::pasteInPlace);
    items << item(edit, QStringLiteral("Duplicate"), keys("Ctrl+D"), C::duplicate);
    items << divider(edit);
    items << item(edit, QStringLiteral("Select All"), keys("Ctrl+A"), C::selectAll);
    items << item(edit, QStringLiteral("Deselect"), keys("Ctrl+Shift+A"), C::deselect);

    items << item(object, QStringLiteral("Group"), keys("Ctrl+G"), C::group);
    items << item(object, QStringLiteral("Ungroup"), keys("Ctrl+Shift+G"), C::ungroup);
    items << divider(object);
    items << item(object, QStringLiteral("Bring to Front"), keys("Ctrl+Shift+]"), C::bringToFront);
    items << item(object, QStringLiteral("Bring Forward"), keys("Ctrl+]"), C::bringForward);
    items << item(object, QStringLiteral("Send Backward"), keys("Ctrl+["), C::sendBackward);
    items << item(object, QStringLiteral("Send to Back"), keys("Ctrl+Shift+["), C::sendToBack);
    items << divider(object);
    items << submenu(object, QStringLiteral("Pathfinder"));
    // The enum value travels as an int and is cast back to PathfinderOp when the row runs, so the
    // rows follow the enum's cases without a list kept here.
    for (const PathfinderOp op : enumCases<PathfinderOp>())
        items << item(object, pathfinderOpName(op), {}, C::pathfinder, int(op));
    items << endSubmenu(object);
    items << submenu(object, QStringLiteral("Align"));
    // The arguments are EditorModel::AlignEdge: left, center, right, top, middle, bottom.
    items << item(object, QStringLiteral("Left"), {}, C::align, 0);
    items << item(object, QStringLiteral("Horizontal Center"), {}, C::align, 1);
    items << item(object, QStringLiteral("Right"), {}, C::align, 2);
    items << divider(object);
    // The numbering runs on across the divider, which takes no number of its own: 0 to 2 align
    // horizontally, 3 to 5 vertically.
    items << item(object, QStringLiteral("Top"), {}, C::align, 3);
    items << item(object, QStringLiteral("Vertical Center"), {}, C::align, 4);
    items << item(object, QStringLiteral("Bottom"), {}, C::align, 5);
    items << endSubmenu(object);
    items << divider(object);
    items << item(object, QStringLiteral("Create Outlines"), keys("Ctrl+Shift+O"), C::createOutlines);
    items << item(object, QStringLiteral("Rasterize"), {}, C::rasterize);
    items << item(object, QStringLiteral("Apply Effects to Pixels"), {}, C::applyEffects);
    items << divider(object);
    items << item(object, QStringLiteral("New Layer"), keys("Ctrl+L"), C::newLayer);
    items << item(object, QStringLiteral("New Pixel Layer"), keys("Ctrl+Shift+N"), C::newPixelLayer);

    // A plain row, although the command switches both ways: runOnEditor() flips the mode, and
    // neither title nor check mark tells which mode is on.
    items << item(motion, QStringLiteral("Show Motion"), keys("Ctrl+Shift+M"), C::toggleMode);
    items << divider(motion);
    // The title for a stopped editor; menuItemState() puts Pause in its place during playback. The
    // Record row in the Sound menu works the same way.
    items << item(motion, QStringLiteral("Play"), keys("Ctrl+Return"), C::togglePlay);
    items << item(motion, QStringLiteral("Go to Start"), keys("Home"), C::goToStart);
    items << item(motion, QStringLiteral("Previous Keyframe"), keys("Ctrl+Alt+Left"), C::previousKeyframe);
    items << item(motion, QStringLiteral("Next Keyframe"), keys("Ctrl+Alt+Right"), C::nextKeyframe);
    items << divider(motion);
    items << item(motion, QStringLiteral("Split at Playhead"), keys("Ctrl+Shift+K"), C::splitAtPlayhead);
    items << item(motion, QStringLiteral("Trim Start to Playhead"), keys("Alt+["), C::trimStart);
    items << item(motion, QStringLiteral("Trim End to Playhead"), keys("Alt+]"), C::trimEnd);
    items << divider(motion);
    items << item(motion, QStringLiteral("Key Transform at Playhead"), keys("Ctrl+K"), C::keyTransform);
    items << item(motion, QStringLiteral("Clear Animation"), {}, C::clearAnimation);
    items << toggle(motion, QStringLiteral("Record Keyframes"), keys("Ctrl+Alt+K"), C::recordKeyframes);
    items << toggle(motion, QStringLiteral("Loop Playback"), {}, C::loopPlayback);
    items << toggle(motion, QStringLiteral("Play in Sync with Orvane"), {}, C::syncWithCompanion);

    // The same command as in the File menu, so both rows run the same code and get the same state.
    items << item(sound, QStringLiteral("Add Sound\u2026"), {}, C::addSound);
    items << item(sound, QStringLiteral("Record\u2026"), keys("Ctrl+Alt+R"), C::record);
    items << divider(sound);
    // One submenu for each category, titled with the category's raw value. The inner loop goes
    // through the full list of kinds each time and keeps those of this category, so a kind lands
    // in one submenu only and keeps its place in the list's order. A new kind gets its row here
    // without a change to the table.
    for (const AudioOpCategory category : allAudioOpCategories()) {
        items << submenu(sound, rawValue(category));
        for (const AudioOpKind kind : allAudioOpKinds())
            if (spec(kind).category == category)
                items << item(sound, soundfilter::menuLabel(kind), {}, C::soundOperation, int(kind));
        items << endSubmenu(sound);
    }
    items << divider(sound);
    items << item(sound, QStringLiteral("Edits & Filters"), {}, C::editsAndFilters);
    // Waits for at least one edit, not just for a soundtrack as its neighbours do.
    items << item(sound, QStringLiteral("Remove All Edits"), {}, C::removeAllEdits);
    items << item(sound, QStringLiteral("Export Sound\u2026"), {}, C::exportSound);
    items << divider(sound);
    items << item(sound, QStringLiteral("Remove Sound"), {}, C::removeSound);

    items << item(view, QStringLiteral("Zoom In"), keys("Ctrl+="), C::zoomIn);
    items << item(view, QStringLiteral("Zoom Out"), keys("Ctrl+-"), C::zoomOut);
    items << item(view, QStringLiteral("Fit Artboard"), keys("Ctrl+0"), C::fitArtboard);
    items << item(view, QStringLiteral("Actual Size"), keys("Ctrl+1"), C::actualSize);
    items << divider(view);
    items << toggle(view, QStringLiteral("Layout Grid"), keys("Ctrl+'"), C::layoutGrid);
    items << toggle(view, QStringLiteral("Smart Guides"), keys("Ctrl+U"), C::smartGuides);
    items << divider(view);
    items << item(view, QStringLiteral("Claude"), keys("Ctrl+Alt+C"), C::assistant);
    items << toggle(view, QStringLiteral("Start with Claude"), {}, C::startWithAssistant);
    // The port written here is only the starting text; menuItemState() replaces the title with the
    // port found in the context.
    items << toggle(view, QStringLiteral("Agent Server (MCP) on 127.0.0.1:4051"), {}, C::agentServer);
    return items;
}

}  // namespace

// Built on the first call and not changed after it, so the reference stays valid and the presets
// are read just once.
const QList<MenuItem> &menuItems()
{
    static const QList<MenuItem> items = buildMenuItems();
    return items;
}

// Kept by hand beside the table: a new or renamed top-level menu has to be entered here as well as
// in buildMenuItems(), in the same order.
QStringList menuTitles()
{
    return {QStringLiteral("File"), QStringLiteral("Edit"), QStringLiteral("Object"), QStringLiteral("Motion"),
            QStringLiteral("Sound"), QStringLiteral("View")};
}

// The one gate for switching a command off: false here would gray its rows through menuItemState()
// and also make MenuBar::run() return before doing anything.
bool menuCommandAvailable(MenuCommand)
{
    // Every command's sheet or panel exists.
    return true;
}

// Depends on nothing but its two arguments, so the rules can be checked without a window. Whatever
// the code below leaves alone keeps the defaults of MenuItemState. For example, with hasSoundtrack
// true and hasSoundEdits false, Export Sound is enabled and Remove All Edits is not.
MenuItemState menuItemState(const MenuItem &item, const MenuContext &c)
{
    MenuItemState state;
    state.title = item.title;
    const C command = item.command;
    // Items are enabled whatever the selection, the undo history or the canvas: without
    // something to act on a command does nothing (or beeps). Only the soundtrack's own items
    // wait for a soundtrack, and removing its edits for an edit.
    if (!menuCommandAvailable(command))
        state.enabled = false;
    else if (command == C::soundOperation || command == C::editsAndFilters || command == C::exportSound
             || command == C::removeSound)
        state.enabled = c.hasSoundtrack;
    else if (command == C::removeAllEdits)
        state.enabled = c.hasSoundEdits;

    // Separate from the enabling rules above, so a command can be subject to both. Rows not listed
    // here keep the table's title and the default mark.
    switch (command) {
    case C::togglePlay:
        state.title = c.isPlaying ? QStringLiteral("Pause") : QStringLiteral("Play");
        break;
    case C::record:
        state.title = c.recorderBusy ? QStringLiteral("Stop Recording") : QStringLiteral("Record\u2026");
        break;
    case C::recordKeyframes: state.checked = c.autoKey; break;
    case C::loopPlayback: state.checked = c.loopPlayback; break;
    case C::syncWithCompanion: state.checked = c.companionLinkOn; break;
    case C::layoutGrid: state.checked = c.gridVisible; break;
    case C::smartGuides: state.checked = c.snapping; break;
    case C::startWithAssistant: state.checked = c.startWithAssistant; break;
    // The port is shown whether or not the server listens; the check mark alone tells the two
    // apart. With port 5000 in the context the title ends in 5000.
    case C::agentServer:
        state.checked = c.agentServerListening;
        state.title = QStringLiteral("Agent Server (MCP) on 127.0.0.1:") + QString::number(c.agentServerPort);
        break;
    default:
        break;
    }
    return state;
}

}  // namespace quorl
