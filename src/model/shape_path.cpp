/*
 * Builds a shape's outline at a given time, centred on the origin. shapePath evaluates the
 * animated size and corner radius and brings them into range, then leaves the drawing to a helper
 * or to Qt; the helpers rely on those ranges. Path shapes skip all of this and are converted from
 * their subpaths directly.
 */
#include "shape_path.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace quorl {

namespace {

// Handle length of a quarter-circle cubic, as a fraction of the radius.
constexpr double kQuarterArc = 0.5522847498307936;

// Expects w and h not negative and r no more than half the shorter side, or the straight edges
// would run backwards.
QPainterPath roundedRect(double w, double h, double r)
{
    const double x0 = -w / 2, x1 = w / 2, y0 = -h / 2, y1 = h / 2;
    QPainterPath p;
    if (!(r > 0)) {
        p.moveTo(x0, y0);
        p.lineTo(x1, y0);
        p.lineTo(x1, y1);
        p.lineTo(x0, y1);
        p.closeSubpath();
        return p;
    }
    // Starting just after the top-left corner keeps the start point continuous as an animated
    // radius grows from 0; Qt drops the straight edges that a radius of half a side empties.
    const double k = r * (1 - kQuarterArc);
    // k is how far a handle stays from the corner: for r = 10 it is about 4.48, so the handle
    // reaches 5.52 from the curve's end.
    p.moveTo(x0 + r, y0);
    p.lineTo(x1 - r, y0);
    p.cubicTo(x1 - k, y0, x1, y0 + k, x1, y0 + r);
    p.lineTo(x1, y1 - r);
    p.cubicTo(x1, y1 - k, x1 - k, y1, x1 - r, y1);
    p.lineTo(x0 + r, y1);
    p.cubicTo(x0 + k, y1, x0, y1 - k, x0, y1 - r);
    p.lineTo(x0, y0 + r);
    p.cubicTo(x0, y0 + k, x0 + k, y0, x0 + r, y0);
    p.closeSubpath();
    return p;
}

QPainterPath starOrPolygon(const ShapeContent &shape, double w, double h, double t)
{
    const bool star = shape.type == ShapeType::star;
    const qint64 n = ShapeContent::clampPoints(shape.points());
    // A star alternates outer and inner vertices: 5 points make 10 vertices, 36° apart, while a
    // 5-sided polygon has 5, 72° apart.
    const qint64 count = star ? 2 * n : n;
    const double inner = star ? shape.innerRatio().value(t) : 1.0;
    QPainterPath p;
    for (qint64 i = 0; i < count; ++i) {
        // The quarter turn back puts vertex 0 at the top; with y down, growing angles run
        // clockwise.
        const double a = double(i) * 2 * std::numbers::pi / double(count) - std::numbers::pi / 2;
        const double k = (star && i % 2 == 1) ? inner : 1.0;
        // Width and height scale separately, so an uneven size stretches the figure.
        const QPointF v(k * std::cos(a) * w / 2, k * std::sin(a) * h / 2);
        if (i == 0)
            p.moveTo(v);
        else
            p.lineTo(v);
    }
    p.closeSubpath();
    return p;
}

}  // namespace

QPainterPath shapePath(const ShapeContent &shape, double t)
{
    // Returns before the size is read: neither size nor t affects a path shape.
    if (shape.type == ShapeType::path)
        return Bezier::toPainterPath(shape.subpaths);
    const QSizeF size = shape.size().value(t);
    // A negative size draws like its positive counterpart and keeps the halves below from turning
    // negative.
    const double w = std::fabs(size.width()), h = std::fabs(size.height());
    switch (shape.type) {
    case ShapeType::rectangle: {
        // A 100 × 40 rectangle with radius 30 gets 20; a negative radius gets 0 and square
        // corners.
        const double r = std::max(0.0, std::min({h / 2, w / 2, shape.cornerRadius().value(t)}));
        return roundedRect(w, h, r);
    }
    case ShapeType::ellipse: {
        QPainterPath p;
        p.addEllipse(QRectF(-w / 2, -h / 2, w, h));
        return p;
    }
    case ShapeType::star:
    case ShapeType::polygon:
        return starOrPolygon(shape, w, h, t);
    // Already handled above; listed so that the switch covers every type.
    case ShapeType::path:
        break;
    }
    return {};
}

}  // namespace quorl
