#pragma once

// The menu bar as data: every item's place, title, shortcut and command, and the rules that
// enable, check and retitle items from the state of the window's editor. The widgets that show
// it live in menu_bar.h; everything here is plain values, so tests read it as tables.

#include <QKeySequence>
#include <QList>
#include <QString>

namespace quorl {

enum class MenuCommand {
    none,  // dividers and submenu titles
    // File
    newWindow, newDocument, newFromMedia, open, openRecent, newDemo, save, saveAs, place, addSound,
    exportPNG, exportPDF, exportVideo, closeWindow, quit,
    // Edit
    undo, redo, cut, copy, paste, pasteInPlace, duplicate, selectAll, deselect,
    // Object
    group, ungroup, bringToFront, bringForward, sendBackward, sendToBack, pathfinder, align,
    createOutlines, rasterize, applyEffects, newLayer, newPixelLayer,
    // Motion
    toggleMode, togglePlay, goToStart, previousKeyframe, nextKeyframe, splitAtPlayhead, trimStart,
    trimEnd, keyTransform, clearAnimation, recordKeyframes, loopPlayback, syncWithCompanion,
    // Sound
    record, soundOperation, editsAndFilters, removeAllEdits, exportSound, removeSound,
    // View
    zoomIn, zoomOut, fitArtboard, actualSize, layoutGrid, smartGuides, assistant, startWithAssistant,
    agentServer,
};

enum class MenuItemKind { action, toggle, divider, submenu, endSubmenu };

struct MenuItem {
    QString menu;  // the top-level menu: "File", "Edit", "Object", "Motion", "Sound", "View"
    MenuItemKind kind = MenuItemKind::action;
    QString title;  // for toggles with a changing title, the title with no editor
    QKeySequence shortcut;
    MenuCommand command = MenuCommand::none;
    int argument = 0;  // format preset, path operation, alignment edge, operation kind
};

// The whole menu bar in order. Submenus are opened by a `submenu` row and closed by an
// `endSubmenu` row; the items of "Open Recent" are made when the menu opens.
const QList<MenuItem> &menuItems();
// The top-level menus in order.
QStringList menuTitles();

// What the rules read from the window when a menu opens or the editor changes.
struct MenuContext {
    bool hasSoundtrack = false;
    bool hasSoundEdits = false;
    bool isPlaying = false;
    bool autoKey = true;
    bool loopPlayback = true;
    bool snapping = true;
    bool gridVisible = false;
    bool companionLinkOn = false;
    bool recorderBusy = false;
    bool agentServerListening = false;
    quint16 agentServerPort = 4051;
    bool startWithAssistant = false;
};

struct MenuItemState {
    bool enabled = true;
    bool checked = false;
    QString title;
};

// The item's enabled state, check mark and title in that context.
MenuItemState menuItemState(const MenuItem &item, const MenuContext &context);

// Whether the program can carry out the command at all: commands whose panels or services are
// not built yet stay in the menu, disabled.
bool menuCommandAvailable(MenuCommand command);

}  // namespace quorl
