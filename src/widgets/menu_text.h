#pragma once

// Qt reads an "&" in the title of a menu, menu item or button as the mark of a keyboard
// mnemonic: it hides the "&" and underlines the next letter. Our titles carry no mnemonics
// (document and layer names, "Edits & Filters", "Time & Pitch"), so each "&" is doubled
// wherever a plain text becomes such a title, and shows as itself.

#include <QString>

class QAction;
class QMenu;

namespace quorl {

// `text` as a title that shows exactly `text`.
QString mnemonicFree(const QString &text);
// The text a title shows: a single "&" dropped, "&&" shown as "&".
QString shownTitle(const QString &title);

// An item or a submenu titled with the plain `text`.
QAction *addMenuItem(QMenu *menu, const QString &text);
QMenu *addSubmenu(QMenu *menu, const QString &text);
// One choice of a menu that marks the current one: that item shows a small check mark in ink,
// the others their title alone. Checkable items would draw an empty box beside every other.
QAction *addChoiceItem(QMenu *menu, const QString &text, bool current);

}  // namespace quorl
