#pragma once

// Values being typed. A control that holds a value a person is typing (from the first key to
// Return, Tab, a click elsewhere or Escape) says so here, so that the panel around it neither
// rebuilds nor hides it meanwhile: an agent's change of the selection or of the artboard never
// cuts the value short, and the commit writes it whole to what it was typed for.

#include <QObject>

class QWidget;

namespace quorl {

class TypedEntry : public QObject {
    Q_OBJECT
public:
    // `control` holds a value being typed / no longer does (committed or given up). Calls are
    // idempotent; a control that goes away ends its entry.
    static void begin(QWidget *control);
    static void end(QWidget *control);
    // Whether `widget` is such a control or holds one (in a popover of its own included).
    static bool within(const QWidget *widget);
    // Every value being typed within `window` (its popovers included) was meant for a document
    // another has replaced: until it ends, its commit writes nothing.
    static void dropWithin(const QWidget *window);
    static bool dropped(const QWidget *control);
    // Shows or hides `widget`, except that one holding a value being typed stays shown until the
    // value is committed or given up.
    static void setShown(QWidget *widget, bool shown);

    // Emits ended() after each entry is over, for panels that waited.
    static TypedEntry &notifier();

Q_SIGNALS:
    void ended();

private:
    TypedEntry() = default;
};

}  // namespace quorl
