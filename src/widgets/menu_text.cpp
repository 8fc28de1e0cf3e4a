/*
 * Converts plain text to Qt menu titles and back, and builds menu entries whose titles have been
 * through that conversion.
 */
#include "menu_text.h"

#include "icons.h"
#include "theme.h"

#include <QMenu>

namespace quorl {

QString mnemonicFree(const QString &text)
{
    QString title = text;
    title.replace(u'&', QStringLiteral("&&"));
    return title;
}

QString shownTitle(const QString &title)
{
    QString shown;
    shown.reserve(title.size());
    for (qsizetype i = 0; i < title.size(); ++i) {
        // An "&" at the very end has no letter to mark, so it is kept. "&File" gives "File" and
        // "A&&B" gives "A&B".
        if (title[i] == u'&' && i + 1 < title.size())
            ++i;  // the mark itself; of "&&" the second one shows
        shown.append(title[i]);
    }
    return shown;
}

QAction *addMenuItem(QMenu *menu, const QString &text) { return menu->addAction(mnemonicFree(text)); }

QMenu *addSubmenu(QMenu *menu, const QString &text) { return menu->addMenu(mnemonicFree(text)); }

QAction *addChoiceItem(QMenu *menu, const QString &text, bool current)
{
    QAction *a = addMenuItem(menu, text);
    if (current)
        a->setIcon(Icons::icon(u"checkmark", 10, Swiss::ink));
    return a;
}

}  // namespace quorl
