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

void prune()
{
    std::erase_if(entries(), [](const QPointer<QWidget> &w) { return w.isNull(); });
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
    const auto at = std::find(entries().cbegin(), entries().cend(), control);
    if (at == entries().cend())
        return;
    entries().erase(at);
    Q_EMIT notifier().ended();
}

bool TypedEntry::within(const QWidget *widget)
{
    if (!widget)
        return false;
    // Through window boundaries too: a colour editor's popover belongs to its swatch.
    for (const QPointer<QWidget> &entry : entries())
        for (const QWidget *w = entry; w; w = w->parentWidget())
            if (w == widget)
                return true;
    return false;
}

void TypedEntry::setShown(QWidget *widget, bool shown)
{
    if (widget && (shown || !within(widget)))
        widget->setVisible(shown);
}

}  // namespace quorl
