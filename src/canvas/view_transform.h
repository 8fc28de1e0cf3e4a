#pragma once

// Where the artboard sits in the canvas: view point = origin + zoom × artboard point, both
// with y down, so the mapping is a scale and an offset. Overlays are drawn in view points, so
// their sizes never change with the zoom.

#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QTransform>

namespace quorl {

class QuorlDocument;

struct ViewTransform {
    static constexpr double minZoom = 0.02;
    static constexpr double maxZoom = 64;
    // Room left around the artboard by a fit, on every side, in view points.
    static constexpr double fitMargin = 64;

    double zoom = 0.5;     // view points per artboard pixel
    QPointF origin{0, 0};  // the artboard's top-left corner, in view points

    QPointF toView(QPointF artboard) const { return origin + zoom * artboard; }
    QPointF toArtboard(QPointF view) const { return (view - origin) / zoom; }
    QRectF toView(const QRectF &artboard) const;
    QRectF toArtboard(const QRectF &view) const;
    // Artboard → view.
    QTransform matrix() const;

    // The whole document inside the view with fitMargin around it, centred. No upper bound on
    // the zoom (a tiny document in a big view may go past maxZoom); at least minZoom. A side
    // that is zero, negative or not finite leaves the decision to the other side, and with no
    // usable side the zoom is 1.
    static ViewTransform fitted(QSizeF view, double docWidth, double docHeight);
    // The zoom clamped to minZoom…maxZoom with the artboard point under `anchor` (view points)
    // kept there. A zoom that is not a number changes nothing.
    ViewTransform zoomedAbout(double newZoom, QPointF anchor) const;
    // A box (artboard units) filling 0.9 of the view, centred: the zoom tool's rectangle.
    ViewTransform fittingBox(const QRectF &box, QSizeF view) const;

    friend bool operator==(const ViewTransform &, const ViewTransform &) = default;
};

// A number as the caption shows it: truncated toward zero, no decimals; "–" when not finite.
QString wholeNumberText(double v);
// Rounded half away from zero and written as a plain integer ("-3", "12").
QString roundedText(double v);

// The line above the artboard: the document name (and " / " and the artboard's name when there
// are two or more artboards), four spaces, then "width × height".
QString canvasCaption(const QuorlDocument &doc, const QString &documentName);

}  // namespace quorl
