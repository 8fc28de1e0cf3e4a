#pragma once

// Painting raster layers in their own image pixels (origin at the top-left pixel corner, y
// down): the live brush or eraser stroke, the bucket fill and the mirror of an image. All
// bitmaps are 8-bit RGBA, premultiplied, sRGB (Bitmap::format).

#include "model/rgba.h"

#include <QColor>
#include <QImage>
#include <QPointF>
#include <QRect>
#include <QUuid>

#include <cmath>
#include <memory>
#include <optional>

class QPainter;

namespace quorl {

class EditorModel;

// One stroke in progress. Dabs collect in a transparent buffer of the image's size; the buffer
// is laid over the base once, at the stroke's opacity, so overlapping dabs never darken.
class BrushStroke {
public:
    // Nothing when the buffer cannot be made or the diameter or opacity is not finite.
    // Hardness 0.99 or more (or NaN) paints solid discs; less fades from hardness × radius.
    static std::unique_ptr<BrushStroke> create(const QUuid &layerID, const QImage &base, const RGBA &color,
                                               double diameter, double hardness, double opacity, bool erase);
    // A stroke on a raster layer from the editor's brush settings, its diameter divided by the
    // layer's on-artboard scale at the current time; nothing for a layer without pixels.
    static std::unique_ptr<BrushStroke> begin(const EditorModel &model, const QUuid &layerID);

    // Paints the dabs up to p, evenly spaced by 15 % of the radius (at least half a pixel);
    // the remainder carries into the next call. A point that is not finite is ignored. Returns
    // the pixels the new dabs touched (empty when none was painted).
    QRect add(QPointF p);
    // The base with the stroke applied; the stroke itself is unchanged.
    std::optional<QImage> composite() const;
    // The same for the pixels of `rect` only, written into `target` (an image of the base's
    // size and format, such as a composite made before): a live preview costs what the new
    // dabs cover, whatever the size of the layer.
    void compositeInto(QImage &target, const QRect &rect) const;

    // The stroke goes on from `p` (image pixels) rather than from its last dab, painting nothing
    // between: the layer moved under the pointer, and the last dab, where the pointer left it on the
    // canvas, now lies at `p` in the layer's pixels. Without a dab yet, nothing changes.
    void carryLast(QPointF p)
    {
        if (last_ && std::isfinite(p.x()) && std::isfinite(p.y()))
            last_ = p;
    }
    // Lays the stroke over the layer's image as it is now, when an edit made meanwhile changed
    // it (false when it is the image the stroke lies on already, or no bitmap can be made): a
    // stroke never undoes what was painted under it. On an image of another size the dabs keep
    // their place on the layer, whose pixels are centred on its origin.
    bool rebase(const QImage &image);

    const QUuid &layerID() const { return layerID_; }
    double radius() const { return radius_; }
    double spacing() const;
    const std::optional<QPointF> &last() const { return last_; }
    qint64 dabCount() const { return dabCount_; }

private:
    BrushStroke() = default;
    QRect dab(QPainter &painter, QPointF c) const;

    QUuid layerID_;
    QImage base_;
    qint64 baseKey_ = 0;  // of the layer's image the base came from
    QImage buffer_;
    double radius_ = 0.5;
    double opacity_ = 1;
    bool erase_ = false;
    QColor color_;
    double hardness_ = 1;
    bool soft_ = false;
    std::optional<QPointF> last_;
    qint64 dabCount_ = 0;
};

namespace PixelOps {
// 4-connected fill of the pixels within `tolerance` 8-bit steps of the start pixel, compared
// per channel (premultiplied). Tolerance is clamped to 0–255 and colour channels to 0–1;
// nothing when the start lies outside, a value is not finite or no bitmap can be made.
std::optional<QImage> floodFill(const QImage &image, qint64 x, qint64 y, const RGBA &color, double tolerance);
// Mirrored left-right (horizontal) or top-bottom; nothing when no bitmap can be made.
std::optional<QImage> flipped(const QImage &image, bool horizontal);
}  // namespace PixelOps

}  // namespace quorl
