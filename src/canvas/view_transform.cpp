/*
 * Works out where the artboard sits in the canvas and writes the numbers and the caption shown
 * with it. Zoom and origin are the whole state, so points, rectangles and the matrix all follow
 * from those two. The methods that choose a new mapping return another value and leave their own
 * object as it was.
 */
#include "canvas/view_transform.h"

#include "model/document.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace quorl {

QRectF ViewTransform::toView(const QRectF &artboard) const
{
    return QRectF(toView(artboard.topLeft()), artboard.size() * zoom);
}

QRectF ViewTransform::toArtboard(const QRectF &view) const
{
    return QRectF(toArtboard(view.topLeft()), view.size() / zoom);
}

QTransform ViewTransform::matrix() const
{
    return QTransform(zoom, 0, 0, zoom, origin.x(), origin.y());
}

ViewTransform ViewTransform::fitted(QSizeF view, double docWidth, double docHeight)
{
    const auto usable = [](double side) { return std::isfinite(side) && side > 0; };
    // Infinity stands for no limit yet, so the tighter side wins: a 1128 × 628 view and a 1000 ×
    // 1000 document give 1 across and 0.5 down, hence 0.5.
    double z = std::numeric_limits<double>::infinity();
    if (usable(docWidth))
        z = std::min(z, (view.width() - 2 * fitMargin) / docWidth);
    if (usable(docHeight))
        z = std::min(z, (view.height() - 2 * fitMargin) / docHeight);
    if (!std::isfinite(z))
        z = 1;
    // A view smaller than its two margins gives a negative zoom, which is lifted here.
    z = std::max(z, minZoom);
    const double w = usable(docWidth) ? docWidth : 0;
    const double h = usable(docHeight) ? docHeight : 0;
    ViewTransform v;
    v.zoom = z;
    v.origin = QPointF((view.width() - z * w) / 2, (view.height() - z * h) / 2);
    return v;
}

ViewTransform ViewTransform::zoomedAbout(double newZoom, QPointF anchor) const
{
    if (std::isnan(newZoom))
        return *this;
    ViewTransform v;
    v.zoom = std::clamp(newZoom, minZoom, maxZoom);
    // With origin 100, zoom 0.5 and anchor 200, the artboard point is 200; at zoom 1 the origin
    // becomes 0, and that point is still at 200.
    v.origin = anchor - v.zoom * ((anchor - origin) / zoom);
    return v;
}

ViewTransform ViewTransform::fittingBox(const QRectF &box, QSizeF view) const
{
    // A box of no height is fitted by its width alone (the division gives infinity).
    const double z = std::min(view.width() / box.width(), view.height() / box.height()) * 0.9;
    // Infinity passes this test, and the clamp below makes it maxZoom.
    if (std::isnan(z) || !std::isfinite(box.center().x()) || !std::isfinite(box.center().y()))
        return *this;
    ViewTransform v;
    v.zoom = std::clamp(z, minZoom, maxZoom);
    v.origin = QPointF(view.width() / 2 - v.zoom * box.center().x(), view.height() / 2 - v.zoom * box.center().y());
    return v;
}

QString wholeNumberText(double v)
{
    if (!std::isfinite(v))
        return QStringLiteral("\u2013");
    const double t = std::trunc(v);
    // Truncating -0.4 gives negative zero, which equals 0 and is replaced so that no "-0" is
    // shown.
    return QString::number(t == 0 ? 0.0 : t, 'f', 0);
}

QString roundedText(double v)
{
    if (!std::isfinite(v))
        return QStringLiteral("\u2013");
    const double r = std::round(v);
    return QString::number(r == 0 ? 0.0 : r, 'f', 0);
}

QString canvasCaption(const QuorlDocument &doc, const QString &documentName)
{
    QString text = documentName;
    if (doc.artboards.size() >= 2)
        text += QStringLiteral(" / ") + doc.activeArtboard().name;
    return text + QStringLiteral("    ") + wholeNumberText(doc.width) + QStringLiteral(" \u00d7 ")
        + wholeNumberText(doc.height);
}

}  // namespace quorl
