#pragma once

// What a menu or a menu bar shows for its items, read the way assistive technology reads them
// off the screen: Qt's own reading of each title, with the mnemonic marks taken out ("&&"
// shows as "&"; a lone "&" underlines the next letter and does not show). Tests of menus
// compare these texts, not QAction::text(), which still holds the marks.

#include <QAccessible>
#include <QAction>
#include <QMenu>
#include <QStringList>
#include <QWidget>

namespace quorl::test {

struct ShownItem {
    QString text;
    QAction *action = nullptr;
    QMenu *menu() const { return action ? action->menu() : nullptr; }
};

// Each item that is no separator, in menu order.
inline QList<ShownItem> shownItems(QWidget *menu)
{
    QList<ShownItem> out;
    QAccessibleInterface *face = menu ? QAccessible::queryAccessibleInterface(menu) : nullptr;
    const QList<QAction *> actions = menu ? menu->actions() : QList<QAction *>();
    for (int i = 0; face && i < face->childCount() && i < actions.size(); ++i)
        if (!actions[i]->isSeparator())
            out.append({face->child(i)->text(QAccessible::Name), actions[i]});
    return out;
}

// The action shown as `path` (each step a shown title) under `menu`; null when a step is not
// shown.
inline QAction *shownAction(QWidget *menu, const QStringList &path)
{
    QAction *found = nullptr;
    for (const QString &step : path) {
        QWidget *in = found ? found->menu() : menu;
        found = nullptr;
        for (const ShownItem &item : shownItems(in))
            if (item.text == step)
                found = item.action;
        if (!found)
            return nullptr;
    }
    return found;
}

}  // namespace quorl::test
