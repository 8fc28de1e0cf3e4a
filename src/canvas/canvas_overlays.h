#pragma once

// Everything drawn over the artboard that is not the document: hover and selection outlines,
// the selection frame and its handles, anchors and control handles, the motion path, the pen
// and pencil previews, the shape being drawn, marquee and zoom boxes, snap guides, the
// measurement label and the brush ring. A pure function of the canvas state and the editor
// state, as a list of items in view points, so tests read what would be drawn.

#include <QColor>
#include <QFont>
#include <QList>
#include <QPainterPath>
#include <QRegion>
#include <QString>

class QPainter;

namespace quorl {

class CanvasController;

struct OverlayItem {
    enum class Role {
        hover,
        outline,
        frame,
        handle,
        anchor,
        controlLine,
        controlHandle,
        motionPath,
        motionKey,
        penPath,
        penBand,
        penHandleLine,
        penHandle,
        penNode,
        pencil,
        creation,
        marquee,
        guide,
        label,
        brushRing,
    };
    Role role = Role::hover;
    QPainterPath path;     // view points
    QColor stroke;         // invalid: not stroked
    QColor fill;           // invalid: not filled
    double width = 1;
    bool dashed = false;
    // A label: its text drawn from `textAt` (top-left) in `font`.
    QString text;
    QPointF textAt;
    QFont font;

    friend bool operator==(const OverlayItem &, const OverlayItem &) = default;
};

// The overlays, in drawing order.
QList<OverlayItem> canvasOverlays(const CanvasController &canvas);
void paintOverlays(QPainter &painter, const QList<OverlayItem> &items);
// The view points the items paint (a little more, never less).
QRegion overlayArea(const QList<OverlayItem> &items);

// The accent of every overlay.
QColor overlayAccent(double alpha = 1);

}  // namespace quorl
