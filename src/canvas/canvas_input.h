#pragma once

// The canvas's input as plain values, so the controller and its tools run and are tested
// without a widget: one pointer event, one key event, and the cursor the canvas asks for.

#include <QPointF>
#include <QString>

#include <Qt>

namespace quorl {

struct CanvasPointer {
    QPointF view;   // view points
    QPointF point;  // artboard coordinates of the same place
    Qt::KeyboardModifiers modifiers;
    int clickCount = 1;

    bool shift() const { return modifiers & Qt::ShiftModifier; }
    bool alt() const { return modifiers & Qt::AltModifier; }
    // The command modifier: Ctrl.
    bool command() const { return modifiers & Qt::ControlModifier; }
};

struct CanvasKey {
    int key = 0;  // Qt::Key
    QString text;  // what the key types, with Shift applied
    Qt::KeyboardModifiers modifiers;
    bool autoRepeat = false;

    bool shift() const { return modifiers & Qt::ShiftModifier; }
    bool command() const { return modifiers & Qt::ControlModifier; }
};

enum class CanvasCursor {
    arrow,
    openHand,
    closedHand,
    iBeam,
    crosshair,
    rotate,
    // Resizing by the frame handles, in handle order.
    resizeTopLeft,
    resizeTop,
    resizeTopRight,
    resizeRight,
    resizeBottomRight,
    resizeBottom,
    resizeBottomLeft,
    resizeLeft,
};

}  // namespace quorl
