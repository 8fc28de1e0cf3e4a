/*
 * Turns the flat menu table into the menus of one editor window and keeps them in step with it.
 * The constructor walks the table once and remembers row and action pairs in actions_. From then
 * on state flows one way: context() samples the editor, the server and the settings,
 * menuItemState() judges a row, and refresh() writes the result to its action. A chosen row goes
 * the other way, through run(), which tries a focused text field, then the commands that need no
 * editor, and last runOnEditor().
 */
#include "app/menu_bar.h"

#include "agent/mcp_server.h"
#include "app/assistant_window.h"
#include "app/editor_window.h"
#include "editor/editor_model.h"
#include "editor/files/format_preset.h"
#include "editor/files/recents.h"
#include "model/json_io.h"
#include "panels/sound/sound_filter_menu.h"
#include "widgets/menu_text.h"

#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QSettings>
#include <QTextEdit>
#include <QTimer>

namespace quorl {

namespace {

// Each of these is a slot of every Qt text field.
const char *textSlot(MenuCommand command)
{
    // These strings are resolved by name at run time, so a misspelt one still compiles and the
    // field then ignores the command. Null marks a command without a text counterpart.
    switch (command) {
    case MenuCommand::undo: return "undo";
    case MenuCommand::redo: return "redo";
    case MenuCommand::cut: return "cut";
    case MenuCommand::copy: return "copy";
    case MenuCommand::paste: return "paste";
    case MenuCommand::selectAll: return "selectAll";
    default: return nullptr;
    }
}

// Read in context() and written in run(); changing the text would drop the choice users have
// already stored.
constexpr const char *startWithAssistantKey = "StartWithClaude";

}  // namespace

// Depends on the table's order: rows of one menu must stand together, because a changed menu name
// starts a new top-level menu, and each submenu row needs its endSubmenu row. For File the stack
// is [File], becomes [File, New] at the New row so that the presets land there, and is [File]
// again before Open.
MenuBar::MenuBar(EditorWindow *window, EditorModel *model)
    : QMenuBar(window), window_(window), model_(model), arguments_(QCoreApplication::arguments())
{
    QList<QMenu *> open;  // the menu being filled and the submenus around it
    QString current;
    for (const MenuItem &item : menuItems()) {
        if (item.menu != current) {
            current = item.menu;
            open = {addMenu(mnemonicFree(item.menu))};
            // Opening a menu also picks up what no signal connected below reports, such as the
            // assistant setting changed from another window.
            connect(open.first(), &QMenu::aboutToShow, this, &MenuBar::refresh);
        }
        QMenu *menu = open.last();
        switch (item.kind) {
        case MenuItemKind::divider:
            menu->addSeparator();
            break;
        case MenuItemKind::submenu: {
            QMenu *sub = addSubmenu(menu, item.title);
            // The row is recognized by its title, here and in refresh(), so renaming it in the
            // table means changing both places.
            if (item.title == QLatin1String("Open Recent"))
                connect(sub, &QMenu::aboutToShow, this, [this, sub] { fillRecentMenu(sub); });
            // The submenu's own action is stored too, so that refresh() can gray the submenu as a
            // whole.
            actions_.append({item, sub->menuAction()});
            open.append(sub);
            break;
        }
        case MenuItemKind::endSubmenu:
            open.removeLast();
            break;
        case MenuItemKind::action:
        case MenuItemKind::toggle: {
            QAction *action = addMenuItem(menu, item.title);
            action->setShortcut(item.shortcut);
            action->setCheckable(item.kind == MenuItemKind::toggle);
            // Unlike toggled, triggered is not emitted by setChecked(), so refresh() can set check
            // marks without running commands. The row is captured by value because the lambda
            // outlives the loop.
            connect(action, &QAction::triggered, this, [this, item] { run(item); });
            actions_.append({item, action});
            break;
        }
        }
    }

    // Enabled states, titles and check marks follow what they read of the editor; many changes
    // in one turn make one refresh.
    for (auto signal : {&EditorModel::isPlayingChanged, &EditorModel::autoKeyChanged, &EditorModel::loopPlaybackChanged,
                        &EditorModel::snappingChanged, &EditorModel::documentChanged})
        connect(model, signal, this, &MenuBar::scheduleRefresh);
    // The recorder has a signal of its own, and the title of the Record row depends on it.
    if (model)
        connect(&model->recorder(), &AudioRecorder::phaseChanged, this, &MenuBar::scheduleRefresh);
    // The server is shared by the whole process, so a switch made in one window's menu reaches the
    // bars of the others this way.
    connect(&MCPServer::shared(), &MCPServer::listeningChanged, this, &MenuBar::scheduleRefresh);
    refresh();
}

// Walks down one title at a time, comparing the text shown now, so {"Motion", "Play"} finds
// nothing while playback runs and the row reads Pause. A step that is missing, or that has no menu
// while titles remain, gives null.
QAction *MenuBar::action(const QStringList &path) const
{
    if (path.size() < 2)
        return nullptr;
    const QList<QAction *> tops = actions();
    const auto top = std::find_if(tops.begin(), tops.end(), [&](QAction *a) { return shownTitle(a->text()) == path.first(); });
    if (top == tops.end() || !(*top)->menu())
        return nullptr;
    QMenu *menu = (*top)->menu();
    for (qsizetype i = 1; i < path.size(); ++i) {
        QAction *found = nullptr;
        // There is no early exit, so among equal titles in one menu the last one wins.
        for (QAction *a : menu->actions())
            if (!a->isSeparator() && shownTitle(a->text()) == path[i])
                found = a;
        if (!found)
            return nullptr;
        if (i + 1 == path.size())
            return found;
        if (!found->menu())
            return nullptr;
        menu = found->menu();
    }
    return nullptr;
}

QObject *MenuBar::textTarget(QWidget *focus)
{
    if (!focus)
        return nullptr;
    // A spin box has no cut, paste or undo slot of its own; the line edit inside it does.
    if (auto *spin = qobject_cast<QAbstractSpinBox *>(focus))
        return spin->findChild<QLineEdit *>();
    if (qobject_cast<QLineEdit *>(focus) || qobject_cast<QTextEdit *>(focus) || qobject_cast<QPlainTextEdit *>(focus))
        return focus;
    return nullptr;
}

// Builds the snapshot afresh on each call. Without a model the editor's fields keep MenuContext's
// defaults, while the server and assistant fields are still filled in.
MenuContext MenuBar::context() const
{
    MenuContext c;
    c.agentServerListening = MCPServer::shared().listening();
    c.agentServerPort = c.agentServerListening ? MCPServer::shared().port() : MCPServer::configuredPort();
    c.startWithAssistant = arguments_.contains(QStringLiteral("--claude"))
        || QSettings().value(QLatin1String(startWithAssistantKey), false).toBool();
    if (!model_)
        return c;
    EditorModel &m = *model_;
    c.hasSoundtrack = m.document().soundtrack.has_value();
    // The order of the tests matters: the soundtrack is optional and its ops may be unset, so each
    // is checked before it is looked into. An empty list counts as no edits.
    c.hasSoundEdits = c.hasSoundtrack && m.document().soundtrack->ops && !m.document().soundtrack->ops->isEmpty();
    c.isPlaying = m.isPlaying();
    c.autoKey = m.autoKey();
    c.loopPlayback = m.loopPlayback();
    c.snapping = m.snapping();
    c.gridVisible = m.document().grid.visible;
    // A state other than off counts as on, which matches runOnEditor(), where only off leads to
    // switching the link on.
    c.companionLinkOn = m.orvaneLink().state() != OrvaneLink::State::off;
    c.recorderBusy = m.recorder().isRecording();
    return c;
}

void MenuBar::setLaunchArguments(const QStringList &arguments)
{
    arguments_ = arguments;
    refresh();
}

// A burst of signals costs one refresh: the first call starts a zero timer and the others return
// early until it fires. With the bar as the timer's context, a bar destroyed meanwhile gets no
// call.
void MenuBar::scheduleRefresh()
{
    if (refreshPending_)
        return;
    refreshPending_ = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before refreshing, so that a change arriving during the refresh can queue
        // another one.
        refreshPending_ = false;
        refresh();
    });
}

// Works in two passes, because a submenu's state is derived from its rows and must see them
// already updated. The table nests submenus one level deep, so a single pass over them is enough.
void MenuBar::refresh()
{
    const MenuContext c = context();
    for (const auto &[item, action] : actions_) {
        if (item.kind == MenuItemKind::submenu) {
            // A submenu is usable when any of its items is.
            continue;
        }
        const MenuItemState state = menuItemState(item, c);
        action->setEnabled(state.enabled);
        // Qt reads a lone ampersand in an action's text as a mnemonic mark, and the table has
        // titles such as "Edits & Filters".
        action->setText(mnemonicFree(state.title));
        if (action->isCheckable())
            action->setChecked(state.checked);
    }
    for (const auto &[item, action] : actions_) {
        // Open Recent is left out because its rows exist only once it has been opened: judged
        // while empty it would be disabled, could not be opened and so would not be filled.
        if (item.kind != MenuItemKind::submenu || item.title == QLatin1String("Open Recent"))
            continue;
        const QList<QAction *> inside = action->menu()->actions();
        action->setEnabled(std::any_of(inside.begin(), inside.end(), [](QAction *a) { return !a->isSeparator() && a->isEnabled(); }));
    }
}

// Rebuilt at each opening, so the list is current. The rows stay out of actions_, since clear()
// removes them again while refresh() needs pointers that last.
void MenuBar::fillRecentMenu(QMenu *menu)
{
    menu->clear();
    const QStringList paths = Recents::paths();
    for (const QString &path : paths) {
        // Only the file name is shown, so a/x and b/x look alike; the tooltip and the load use the
        // full path.
        QAction *a = addMenuItem(menu, QFileInfo(path).fileName());
        a->setToolTip(path);
        connect(a, &QAction::triggered, this, [this, path] {
            if (EditorModel *m = model_)
                m->loadAfterConfirmingDiscard(path);
        });
    }
    if (paths.isEmpty())
        menu->addAction(QStringLiteral("No Recent Documents"))->setEnabled(false);
}

// The order decides who gets a command: the focused text field, then what works without an editor,
// then the editor. The first two groups return before the closing refresh, so the cases there that
// change a check mark refresh by themselves.
void MenuBar::run(const MenuItem &item)
{
    if (!menuCommandAvailable(item.command))
        return;
    if (const char *slot = textSlot(item.command)) {
        QWidget *focus = QApplication::focusWidget();
        // The focus may be in another of the program's windows, whose text this bar must leave
        // alone.
        if (focus && focus->window() == window_)
            if (QObject *target = textTarget(focus)) {
                // Called by name because the field classes share no base that declares these
                // slots. The document is not tried afterwards, even when the field had nothing to
                // undo or copy.
                QMetaObject::invokeMethod(target, slot);
                return;
            }
    }
    switch (item.command) {
    case MenuCommand::newWindow:
        EditorWindow::openNew();
        return;
    case MenuCommand::closeWindow:
        if (window_)
            window_->close();
        return;
    case MenuCommand::quit:
        EditorWindow::quitAfterAsking();
        return;
    case MenuCommand::assistant:
        ClaudeWindow::shared().toggle();
        return;
    case MenuCommand::startWithAssistant: {
        // The check mark showed the launch switch or the stored value; choosing the item flips
        // what it showed, and that is what the next launch reads.
        QSettings().setValue(QLatin1String(startWithAssistantKey), !context().startWithAssistant);
        refresh();
        return;
    }
    case MenuCommand::agentServer: {
        const bool on = !MCPServer::shared().listening();
        QSettings().setValue(QStringLiteral("AgentServerEnabled"), on);
        if (on)
            MCPServer::shared().start();
        else
            MCPServer::shared().stop();
        // Reads listening() again, so the mark follows the server and not the click.
        refresh();
        return;
    }
    default:
        break;
    }
    if (!model_)
        return;
    // A command's own failure is shown the way the editor shows its failures.
    try {
        runOnEditor(item);
    } catch (const ModelError &e) {
        model_->ui().alert(e.message());
    }
    // Also reached after a ModelError: Qt flips a toggle's mark on the click, and the refresh sets
    // it back to what the editor says.
    scheduleRefresh();
}

// Needs a live model, which run() has checked. Rows with variants carry a number in item.argument,
// which must be read here with the meaning the table gave it.
void MenuBar::runOnEditor(const MenuItem &item)
{
    EditorModel &m = *model_;
    switch (item.command) {
    case MenuCommand::newDocument:
        // The preset is looked up now and captured by value. Argument 2 picks the third preset;
        // value() returns a default-built one for an index out of range.
        m.afterConfirmingDiscard([&m, preset = formatPresets().value(item.argument)] { m.newDocument(preset); });
        break;
    case MenuCommand::newFromMedia: m.newFromMedia(); break;
    case MenuCommand::open: m.open(); break;
    case MenuCommand::newDemo:
        m.afterConfirmingDiscard([&m] { m.newDemo(); });
        break;
    case MenuCommand::save: m.save(); break;
    case MenuCommand::saveAs: m.saveAs(); break;
    case MenuCommand::place: m.importWithPanel(); break;
    case MenuCommand::exportPNG: m.exportPNG(2); break;
    case MenuCommand::exportPDF: m.exportPDF(); break;
    case MenuCommand::exportVideo: m.setShowExport(true); break;

    case MenuCommand::undo: m.undo(); break;
    case MenuCommand::redo: m.redo(); break;
    case MenuCommand::cut:
        // Copying comes first, since deleting takes away the selection it reads.
        m.copySelection();
        m.deleteSelection();
        break;
    case MenuCommand::copy: m.copySelection(); break;
    case MenuCommand::paste: m.paste(false); break;
    case MenuCommand::pasteInPlace: m.paste(true); break;
    case MenuCommand::duplicate: m.duplicateSelection(); break;
    case MenuCommand::selectAll: {
        // Stays false without a canvas or when the canvas declines, and then the editor's own
        // selectAll() runs.
        bool handled = false;
        if (QObject *canvas = m.canvasView())
            QMetaObject::invokeMethod(canvas, "selectAllText", Q_RETURN_ARG(bool, handled));
        if (!handled)
            m.selectAll();
        break;
    }
    case MenuCommand::deselect: m.select(std::nullopt, false); break;

    case MenuCommand::group: m.groupSelection(); break;
    case MenuCommand::ungroup: m.ungroupSelection(); break;
    case MenuCommand::bringToFront: m.arrange(100000); break;
    case MenuCommand::bringForward: m.arrange(1); break;
    case MenuCommand::sendBackward: m.arrange(-1); break;
    case MenuCommand::sendToBack: m.arrange(-100000); break;
    case MenuCommand::pathfinder: m.pathfinder(static_cast<PathfinderOp>(item.argument)); break;
    case MenuCommand::align: m.align(static_cast<EditorModel::AlignEdge>(item.argument), false); break;
    case MenuCommand::createOutlines: m.outlineSelection(); break;
    case MenuCommand::rasterize: m.rasterizeSelection(); break;
    case MenuCommand::applyEffects: m.bakeEffects(); break;
    case MenuCommand::newLayer: m.addContainerLayer(); break;
    case MenuCommand::newPixelLayer: m.addPixelLayer(); break;

    case MenuCommand::toggleMode:
        m.setMode(m.mode() == WorkspaceMode::motion ? WorkspaceMode::design : WorkspaceMode::motion);
        break;
    case MenuCommand::togglePlay: m.togglePlay(); break;
    case MenuCommand::goToStart: m.seek(0); break;
    case MenuCommand::previousKeyframe: m.jumpToKeyframe(false); break;
    case MenuCommand::nextKeyframe: m.jumpToKeyframe(true); break;
    case MenuCommand::splitAtPlayhead: m.splitSelection(); break;
    case MenuCommand::trimStart: m.trimSelection(true); break;
    case MenuCommand::trimEnd: m.trimSelection(false); break;
    case MenuCommand::keyTransform: m.keyTransformAtPlayhead(); break;
    case MenuCommand::clearAnimation: m.clearAnimation(); break;
    case MenuCommand::recordKeyframes: m.setAutoKey(!m.autoKey()); break;
    case MenuCommand::loopPlayback: m.setLoopPlayback(!m.loopPlayback()); break;
    case MenuCommand::syncWithCompanion: m.setOrvaneLink(m.orvaneLink().state() == OrvaneLink::State::off); break;

    case MenuCommand::addSound: m.loadSoundtrackWithPanel(); break;
    case MenuCommand::record:
        // While a take runs the same item ends it; otherwise it opens the recording sheet.
        if (m.recorder().isRecording())
            m.recorder().stop();
        else
            m.setShowRecorder(true);
        break;
    case MenuCommand::soundOperation: SoundFilterMenu(m).pick(static_cast<AudioOpKind>(item.argument)); break;
    case MenuCommand::editsAndFilters:
        // The soundtrack becomes the selection, so the inspector shows its chain.
        m.select(std::nullopt, false);
        m.setSoundSelected(true);
        break;
    case MenuCommand::removeAllEdits:
        m.runSoundEdit([&m]() { return m.removeSoundOps(std::nullopt); });
        break;
    case MenuCommand::exportSound: m.exportSoundWithPanel(); break;
    case MenuCommand::removeSound: m.removeSoundtrack(); break;

    case MenuCommand::zoomIn:
    case MenuCommand::zoomOut:
    case MenuCommand::actualSize:
        if (QObject *canvas = m.canvasView()) {
            // Zoom In and Zoom Out undo each other: 2.0 goes to 3.0 and back to 2.0.
            const double zoom = item.command == MenuCommand::zoomIn ? m.zoom() * 1.5
                : item.command == MenuCommand::zoomOut             ? m.zoom() / 1.5
                                                                   : 1.0;
            QMetaObject::invokeMethod(canvas, "setZoom", Q_ARG(double, zoom));
        }
        break;
    case MenuCommand::fitArtboard:
        if (QObject *canvas = m.canvasView())
            QMetaObject::invokeMethod(canvas, "fit");
        break;
    case MenuCommand::layoutGrid:
        // Shown or hidden without an undo step and without marking the document edited.
        m.mutateDocument([](QuorlDocument &d) { d.grid.visible = !d.grid.visible; });
        break;
    case MenuCommand::smartGuides: m.setSnapping(!m.snapping()); break;
    default:
        break;
    }
}

}  // namespace quorl
