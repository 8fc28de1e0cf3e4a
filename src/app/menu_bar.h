#pragma once

// The menu bar of one editor window, built from the menu table (menu_commands.h). Every item
// acts on this window's editor; titles, check marks and enabled states follow the editor,
// refreshed once per turn of the event loop after a change and again when a menu opens. Undo,
// Redo, Cut, Copy, Paste and Select All go to a focused text field first.

#include "app/menu_commands.h"

#include <QList>
#include <QMenuBar>
#include <QPointer>

class QAction;
class QMenu;

namespace quorl {

class EditorModel;
class EditorWindow;

class MenuBar : public QMenuBar {
    Q_OBJECT
public:
    MenuBar(EditorWindow *window, EditorModel *model);

    // The action of a row of the menu table, found by its menu and title path as the menus
    // show them, e.g. {"Object", "Pathfinder", "Unite"}; null when there is none.
    QAction *action(const QStringList &path) const;
    // The state the rules give now.
    MenuContext context() const;
    // Applies the rules to every item now.
    void refresh();
    // Runs a row's command as choosing it would.
    void run(const MenuItem &item);
    // The program's arguments ("--claude" marks "Start with Claude"); the process's own
    // unless set.
    void setLaunchArguments(const QStringList &arguments);

    // The widget a standard editing command goes to instead of the document: a focused text
    // field (line edit, text editor, or the field inside a spin box); null otherwise.
    static QObject *textTarget(QWidget *focus);

private:
    void scheduleRefresh();
    void fillRecentMenu(QMenu *menu);
    void runOnEditor(const MenuItem &item);

    QPointer<EditorWindow> window_;
    QPointer<EditorModel> model_;
    QList<std::pair<MenuItem, QAction *>> actions_;
    QStringList arguments_;
    bool refreshPending_ = false;
};

}  // namespace quorl
