#pragma once

// Paints the canvas: the ground, the caption above the artboard, the card and its shadow, the
// artboard as the scene renderer draws it, its frame, the layout grid and the overlays.
//
// The artboard picture is kept between paints, at the device's pixel size, together with the
// part of it that is still true. A paint renders only what it exposes of the rest, in one
// renderer pass clipped to it; while only overlays change (hover, selection, marquee, guides)
// nothing is rendered again. A change of the document, time, zoom, position or size makes
// the whole picture stale; the brush preview makes stale only the pixels its dabs touched.

#include "canvas/canvas_controller.h"

#include <QImage>
#include <QRegion>

namespace quorl {

class CanvasPainter {
public:
    explicit CanvasPainter(const CanvasController &canvas) : canvas_(canvas) {}

    // Draws everything within `exposed` (view points) for a device of that pixel ratio.
    void paint(QPainter &painter, const QRect &exposed, double devicePixelRatio = 1);
    // The whole picture is stale (a video frame came in).
    void invalidate();
    // This part of the artboard (artboard coordinates) is stale.
    void invalidate(const QRectF &artboardArea);

    // What the last paint rendered, in device pixels: tests and the benchmark read it.
    qint64 lastRenderedPixels() const { return lastRendered_; }
    int renderPasses() const { return renderPasses_; }

    // The transparency checkerboard's squares: 12 view points, from the artboard's corner.
    static constexpr double checkerCell = 12;

private:
    struct Key {
        ViewTransform view;
        QSize size;
        double dpr = 1;
        double time = 0;
        std::optional<QUuid> hidden;
        friend bool operator==(const Key &, const Key &) = default;
    };

    void paintArtboard(QPainter &painter, const QRect &exposed, double dpr);
    void drawGrid(QPainter &painter) const;

    const CanvasController &canvas_;
    QImage cache_;          // the artboard picture, device pixels, the view's size
    QRegion valid_;         // device pixels of cache_ that are true
    std::optional<Key> key_;
    QuorlDocument drawn_;   // the document the valid pixels show (shares its data)
    qint64 lastRendered_ = 0;
    int renderPasses_ = 0;
};

}  // namespace quorl
