/*
 * Paints on raster layers and stores the result in the document. A stroke gathers dabs in a buffer
 * as add() is called, and compositing lays that buffer over the base without changing either, so a
 * preview can be redrawn at will; rebase() swaps the base while the stroke runs. The bucket, flip
 * and clear commands instead compute a whole new image and hand it to commitRaster. Canvas points
 * reach image pixels through layerPixels, which needs a world transform that can be inverted.
 */
#include "editor/paint/brush_stroke.h"
#include "editor/editor_model.h"

#include "model/pixel_image.h"

#include <QPainter>
#include <QRadialGradient>

#include <algorithm>
#include <cmath>

namespace quorl {

namespace {

// A side of zero becomes one pixel. The result is null when the bitmap can't be allocated, so
// callers test it; the fill is needed because a new QImage holds uninitialised pixels.
QImage blankBitmap(int width, int height)
{
    QImage image(std::max(1, width), std::max(1, height), Bitmap::format);
    if (!image.isNull())
        image.fill(Qt::transparent);
    return image;
}

bool isFinite(const RGBA &c)
{
    return std::isfinite(c.r) && std::isfinite(c.g) && std::isfinite(c.b) && std::isfinite(c.a);
}

// The layer's on-artboard scale, when its world transform can be inverted at all.
std::optional<QTransform> invertibleWorld(const QuorlDocument &doc, const QUuid &id, double t)
{
    const QTransform w = doc.worldTransform(id, t);
    // The determinant is the area scale: a layer shrunk to 0.000001 on both axes sits at the 1e-12
    // limit, and a smaller one is refused because its inverse would be uselessly large.
    const double det = w.determinant();
    if (!std::isfinite(det) || !std::isfinite(w.dx()) || !std::isfinite(w.dy()) || std::fabs(det) < 1e-12)
        return std::nullopt;
    return w;
}

}  // namespace

// ---- brush stroke ---------------------------------------------------------------------------

std::unique_ptr<BrushStroke> BrushStroke::create(const QUuid &layerID, const QImage &base, const RGBA &color,
                                                 double diameter, double hardness, double opacity, bool erase)
{
    if (!std::isfinite(diameter) || !std::isfinite(opacity) || !isFinite(color))
        return nullptr;
    std::unique_ptr<BrushStroke> s(new BrushStroke);
    s->buffer_ = blankBitmap(base.width(), base.height());
    if (s->buffer_.isNull())
        return nullptr;
    s->layerID_ = layerID;
    s->base_ = base;
    // The key identifies the image content, which lets rebase() tell a changed layer image from
    // the same one without comparing pixels.
    s->baseKey_ = base.cacheKey();
    s->radius_ = std::max(diameter / 2, 0.5);
    s->opacity_ = std::clamp(opacity, 0.0, 1.0);
    s->erase_ = erase;
    // The colour's own alpha is not used: the stroke's opacity is applied once, when compositing.
    s->color_ = erase ? QColor(Qt::black) : RGBA(color.r, color.g, color.b, 1).toColor();
    s->soft_ = hardness < 0.99;  // false for NaN: a solid disc
    s->hardness_ = std::max(hardness, 0.0);
    return s;
}

std::unique_ptr<BrushStroke> BrushStroke::begin(const EditorModel &model, const QUuid &layerID)
{
    const std::optional<Layer> layer = model.document().layer(layerID);
    if (!layer || !(*layer)->raster)
        return nullptr;
    const std::optional<QTransform> w = invertibleWorld(model.document(), layerID, model.currentTime());
    if (!w)
        return nullptr;
    // The square root of the area scale is one average for both axes: a layer scaled by 4 and 1
    // gives 2, so a brush of 40 becomes 20 image pixels wide. The floor of 1e-4 caps the
    // enlargement on tiny layers at 10000 times.
    const double scale = std::max(std::sqrt(std::fabs(w->determinant())), 1e-4);
    return create(layerID, (*layer)->raster->image.image(), model.brushColor(), model.brushSize() / scale,
                  model.brushHardness(), model.brushOpacity(), model.tool() == Tool::eraser);
}

double BrushStroke::spacing() const
{
    // The half-pixel minimum takes over for radii below about 3.3 pixels and keeps the divisor in
    // add() above zero.
    const double s = 0.15 * radius_;
    return s >= 0.5 ? s : 0.5;
}

QRect BrushStroke::dab(QPainter &painter, QPointF c) const
{
    if (soft_) {
        QRadialGradient g(c, radius_);
        QColor clear = color_;
        clear.setAlphaF(0);
        g.setColorAt(0, color_);
        // At hardness 0 the stop at the centre already holds the full colour, and the fade starts
        // there.
        if (hardness_ > 0)
            g.setColorAt(hardness_, color_);
        g.setColorAt(1, clear);
        painter.setBrush(g);
    } else {
        painter.setBrush(color_);
    }
    painter.drawEllipse(c, radius_, radius_);
    // Antialiasing reaches a pixel beyond the circle.
    return QRectF(c.x() - radius_, c.y() - radius_, 2 * radius_, 2 * radius_).toAlignedRect().adjusted(-1, -1, 1, 1);
}

QRect BrushStroke::add(QPointF p)
{
    if (!std::isfinite(p.x()) || !std::isfinite(p.y()))
        return {};
    QPainter painter(&buffer_);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const QRect image = buffer_.rect();
    // The first point paints at once, so a click without any movement leaves one dab.
    if (!last_) {
        const QRect touched = dab(painter, p);
        ++dabCount_;
        last_ = p;
        return touched.intersected(image);
    }
    const QPointF from = *last_;
    const double d = std::hypot(p.x() - from.x(), p.y() - from.y());
    const double s = spacing();
    if (!(d >= s))
        return {};  // short moves accumulate
    // With radius 20 the spacing is 3: a move of 10 pixels paints three dabs, at 3, 6 and 9 pixels
    // from the last one.
    const qint64 n = std::max<qint64>(1, qint64(d / s));
    QRect touched;
    for (qint64 i = 1; i <= n; ++i)
        touched |= dab(painter, from + (double(i) * s / d) * (p - from));
    dabCount_ += n;
    // The position of the last dab is kept, not p. In a straight move of 10 pixels with spacing 3,
    // the pixel left over counts towards the next call's distance.
    last_ = from + (double(n) * s / d) * (p - from);
    return touched.intersected(image);
}

std::optional<QImage> BrushStroke::composite() const
{
    QImage out = blankBitmap(base_.width(), base_.height());
    if (out.isNull() || buffer_.isNull())
        return std::nullopt;
    compositeInto(out, out.rect());
    return out;
}

void BrushStroke::compositeInto(QImage &target, const QRect &rect) const
{
    // Clipped to both images, since the caller's rectangle may reach past either.
    const QRect r = rect.intersected(buffer_.rect()).intersected(target.rect());
    if (r.isEmpty() || buffer_.isNull())
        return;
    QPainter painter(&target);
    // Source mode replaces the target's pixels with the base first. Without it, repeated previews
    // of the same rectangle would stack the stroke on its own earlier result.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(r.topLeft(), base_, r);
    // Erasing uses only the buffer's alpha: a solid dab at opacity 0.25 leaves three quarters of
    // the base's alpha. The opacity applies to the finished buffer, not to single dabs.
    painter.setCompositionMode(erase_ ? QPainter::CompositionMode_DestinationOut : QPainter::CompositionMode_SourceOver);
    painter.setOpacity(opacity_);
    painter.drawImage(r.topLeft(), buffer_, r);
}

bool BrushStroke::rebase(const QImage &image)
{
    if (image.cacheKey() == baseKey_ || image.isNull())
        return false;
    const QImage base = image.format() == Bitmap::format ? image : image.convertToFormat(Bitmap::format);
    if (base.isNull())
        return false;
    if (base.size() != base_.size()) {
        QImage moved = blankBitmap(base.width(), base.height());
        if (moved.isNull())
            return false;
        // Half the size difference keeps the centres together: from 100 to 120 pixels wide the
        // dabs move right by 10, from 100 to 80 they move left by 10 and what falls outside is cut
        // off. Whole pixels avoid resampling the buffer.
        const QPoint shift((base.width() - base_.width()) / 2, (base.height() - base_.height()) / 2);
        QPainter painter(&moved);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.drawImage(shift, buffer_);
        // Ended before the assignment, because copying a QImage that is still being painted on
        // makes a deep copy.
        painter.end();
        buffer_ = moved;
        // The last dab moves with the buffer, otherwise the next add() would draw a line from the
        // wrong place.
        if (last_)
            last_ = *last_ + QPointF(shift);
    }
    base_ = base;
    // The key comes from the image passed in, not the converted copy, whose key differs; the next
    // call with the same image then returns early.
    baseKey_ = image.cacheKey();
    return true;
}

// ---- pixel operations ------------------------------------------------------------------------

std::optional<QImage> PixelOps::floodFill(const QImage &image, qint64 x, qint64 y, const RGBA &color, double tolerance)
{
    const qint64 w = image.width(), h = image.height();
    if (x < 0 || y < 0 || x >= w || y >= h)
        return std::nullopt;
    if (!std::isfinite(tolerance) || !isFinite(color))
        return std::nullopt;
    QImage bitmap = image.convertToFormat(Bitmap::format);
    if (bitmap.isNull())
        return std::nullopt;
    // The fraction is dropped, so 12.9 compares as 12.
    const int t = int(std::clamp(tolerance, 0.0, 255.0));
    const double a = std::clamp(color.a, 0.0, 1.0);
    auto byte = [](double v) { return uchar(std::min(255.0, std::clamp(v, 0.0, 1.0) * 255.0)); };
    // Colour channels are multiplied by alpha to match the premultiplied bitmap: full red at alpha
    // 0.5 is stored as 127, 0, 0, 127.
    const std::array<uchar, 4> fill{byte(std::clamp(color.r, 0.0, 1.0) * a), byte(std::clamp(color.g, 0.0, 1.0) * a),
                                    byte(std::clamp(color.b, 0.0, 1.0) * a), byte(a)};

    const qsizetype stride = bitmap.bytesPerLine();
    // The bitmap may still share its pixels with the source image; bits() detaches it, so the fill
    // never writes into the caller's image.
    uchar *bits = bitmap.bits();
    auto at = [&](qint64 px, qint64 py) { return bits + py * stride + 4 * px; };
    // A copy, because the start pixel itself is overwritten in the first round.
    std::array<uchar, 4> start;
    std::copy_n(at(x, y), 4, start.begin());
    auto matches = [&](const uchar *p) {
        // Each pixel is compared with the start, not with its neighbour, so a fill can't creep
        // along a gradient: from 100 with tolerance 10 it takes 110 and stops at 111.
        for (int c = 0; c < 4; ++c)
            if (std::abs(int(p[c]) - int(start[c])) > t)
                return false;
        return true;
    };

    // Pixels are marked when first reached, before they are compared. Each is tested and stacked
    // at most once, and one already filled is not compared again, which also ends the loop when
    // the fill colour matches the start. An explicit stack avoids deep recursion on large areas.
    std::vector<bool> visited(size_t(w * h), false);
    std::vector<std::pair<qint64, qint64>> stack;
    visited[size_t(y * w + x)] = true;
    stack.emplace_back(x, y);
    while (!stack.empty()) {
        const auto [px, py] = stack.back();
        stack.pop_back();
        std::copy(fill.begin(), fill.end(), at(px, py));
        const std::array<std::pair<qint64, qint64>, 4> around{{{px - 1, py}, {px + 1, py}, {px, py - 1}, {px, py + 1}}};
        for (const auto &[nx, ny] : around) {
            if (nx < 0 || ny < 0 || nx >= w || ny >= h || visited[size_t(ny * w + nx)])
                continue;
            visited[size_t(ny * w + nx)] = true;
            if (matches(at(nx, ny)))
                stack.emplace_back(nx, ny);
        }
    }
    return bitmap;
}

std::optional<QImage> PixelOps::flipped(const QImage &image, bool horizontal)
{
    // Exactly one of the two mirror flags is set.
    QImage out = image.convertToFormat(Bitmap::format).mirrored(horizontal, !horizontal);
    if (out.isNull())
        return std::nullopt;
    return out;
}

// ---- editor commands -------------------------------------------------------------------------

void EditorModel::commitRaster(const QUuid &id, const QImage &image)
{
    const std::optional<Layer> layer = document_.layer(id);
    if (!layer || !(*layer)->raster || image.isNull())
        return;
    // Stored pixels are brought to the common bitmap format here, whichever command made them.
    const QImage normal = image.format() == Bitmap::format ? image : image.convertToFormat(Bitmap::format);
    if (normal.isNull())
        return;
    updateLayer(id, std::nullopt, true, [&](Layer &l) {
        if (l->raster)
            l->raster->image = PixelImage(normal);
    });
}

std::optional<QPointF> EditorModel::layerPixel(const QUuid &id, QPointF canvasPoint, std::optional<double> at) const
{
    if (!std::isfinite(canvasPoint.x()) || !std::isfinite(canvasPoint.y()))
        return std::nullopt;
    const std::optional<QTransform> m = layerPixels(id, at.value_or(currentTime()));
    if (!m)
        return std::nullopt;
    const QPointF p = m->map(canvasPoint);
    if (!std::isfinite(p.x()) || !std::isfinite(p.y()))
        return std::nullopt;
    return p;
}

std::optional<QTransform> EditorModel::layerPixels(const QUuid &id, double t) const
{
    const std::optional<Layer> layer = document_.layer(id);
    if (!layer)
        return std::nullopt;
    const std::optional<QTransform> w = invertibleWorld(document_, id, t);
    if (!w)
        return std::nullopt;
    const QRectF bounds = layer->localBounds(t).value_or(QRectF());
    // Qt applies the left factor first: canvas to layer space, then a shift that puts the top-left
    // of the layer's bounds at 0, 0. With bounds starting at -50, a local x of 10 becomes pixel
    // 60. Without bounds there is no shift.
    return w->inverted() * QTransform::fromTranslate(-bounds.left(), -bounds.top());
}

bool EditorModel::bucketFill(const QUuid &id, QPointF canvasPoint)
{
    const std::optional<Layer> layer = document_.layer(id);
    if (!layer || !(*layer)->raster)
        return false;
    const std::optional<QPointF> p = layerPixel(id, canvasPoint);
    // Truncated towards zero: a click less than a pixel left of or above the image still fills
    // from its first column or row.
    if (!p || std::fabs(p->x()) > 1e9 || std::fabs(p->y()) > 1e9)
        return false;
    const std::optional<QImage> filled = PixelOps::floodFill((*layer)->raster->image.image(), qint64(std::trunc(p->x())),
                                                              qint64(std::trunc(p->y())), brushColor_, bucketTolerance_);
    // A point outside the image ends here, and the document stays untouched.
    if (!filled)
        return false;
    commitRaster(id, *filled);
    return true;
}

void EditorModel::flipRaster(bool horizontal)
{
    const std::optional<Layer> layer = selectedLayer();
    if (!layer || !(*layer)->raster)
        return;
    if (const std::optional<QImage> image = PixelOps::flipped((*layer)->raster->image.image(), horizontal))
        commitRaster((*layer)->id, *image);
}

void EditorModel::clearRaster()
{
    const std::optional<Layer> layer = selectedLayer();
    if (!layer || !(*layer)->raster)
        return;
    const PixelImage &image = (*layer)->raster->image;
    // Same size as the old image, so the layer keeps its dimensions and only loses its content.
    const QImage blank = blankBitmap(image.width(), image.height());
    if (!blank.isNull())
        commitRaster((*layer)->id, blank);
}

}  // namespace quorl
