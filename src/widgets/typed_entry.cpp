/*
 * Keeps one application-wide list of the controls being typed in, and a second list marking those
 * whose value must not be written. Panels ask within() before they hide or rebuild, and wait for
 * ended() if it says yes. The lists have no lock, so calls belong on the GUI thread.
 */
#include "widgets/typed_entry.h"

#include <QPointer>
#include <QWidget>

#include <algorithm>
#include <vector>

namespace quorl {

namespace {

// Few at a time: a list is quicker than a set.
std::vector<QPointer<QWidget>> &entries()
{
    static std::vector<QPointer<QWidget>> e;
    return e;
}

// Entries whose value goes nowhere.
std::vector<QPointer<QWidget>> &droppedEntries()
{
    static std::vector<QPointer<QWidget>> e;
    return e;
}

void prune()
{
    std::erase_if(entries(), [](const QPointer<QWidget> &w) { return w.isNull(); });
    std::erase_if(droppedEntries(), [](const QPointer<QWidget> &w) { return w.isNull(); });
}

// Climbs from the inner widget through its parents, and a widget holds itself. A null inner widget
// gives false, so entries whose control was destroyed match nothing even before prune() removes
// them.
bool holds(const QWidget *outer, const QWidget *inner)
{
    for (const QWidget *w = inner; w; w = w->parentWidget())
        if (w == outer)
            return true;
    return false;
}

}  // namespace

TypedEntry &TypedEntry::notifier()
{
    static TypedEntry n;
    return n;
}

void TypedEntry::begin(QWidget *control)
{
    if (!control)
        return;
    prune();
    if (std::find(entries().cbegin(), entries().cend(), control) == entries().cend())
        entries().emplace_back(control);
}

void TypedEntry::end(QWidget *control)
{
    prune();
    // The mark goes with the entry, so a commit has to ask dropped() before it calls end().
    std::erase(droppedEntries(), control);
    const auto at = std::find(entries().cbegin(), entries().cend(), control);
    if (at == entries().cend())
        return;
    entries().erase(at);
    // Sent after the removal, so a slot that calls within() no longer finds this control; a
    // repeated end() returns earlier and sends nothing.
    Q_EMIT notifier().ended();
}

bool TypedEntry::within(const QWidget *widget)
{
    if (!widget)
        return false;
    // Through window boundaries too: a colour editor's popover belongs to its swatch.
    return std::any_of(entries().cbegin(), entries().cend(), [widget](const QPointer<QWidget> &entry) { return holds(widget, entry); });
}

void TypedEntry::dropWithin(const QWidget *window)
{
    prune();
    for (const QPointer<QWidget> &entry : entries())
        if (holds(window, entry) && std::find(droppedEntries().cbegin(), droppedEntries().cend(), entry) == droppedEntries().cend())
            droppedEntries().push_back(entry);
}

bool TypedEntry::dropped(const QWidget *control)
{
    return control && std::find(droppedEntries().cbegin(), droppedEntries().cend(), control) != droppedEntries().cend();
}

void TypedEntry::setShown(QWidget *widget, bool shown)
{
    // Showing always goes through; only hiding is held back, and it is not remembered, so the
    // caller must ask again after ended().
    if (widget && (shown || !within(widget)))
        widget->setVisible(shown);
}

}  // namespace quorl
