// Painting a shape in layer space: fill (solid or gradient), then stroke, trimmed by arc length
// and revealed progressively by a write-on transition.

#include "model/path_trim.h"
#include "render/renderer.h"
#include "render/render_internal.h"

#include <QLinearGradient>
#include <QRadialGradient>

#include <cmath>

namespace quorl::Renderer {

namespace {

QColor faded(const RGBA &c, double k)
{
    QColor colour = c.toColor();
    if (k < 1)
        colour.setAlphaF(float(colour.alphaF() * std::clamp(k, 0.0, 1.0)));
    return colour;
}

double finiteOr(double v, double fallback) { return std::isfinite(v) ? v : fallback; }

}  // namespace

bool strokeVisible(const ShapeContent &shape, double t)
{
    const double width = shape.strokeWidth.value(t);
    return shape.strokeEnabled && width > 0 && std::isfinite(width);
}

void drawShape(const ShapeContent &shape, QPainter &painter, double t, double reveal)
{
    const QPainterPath path = shapePath(shape, t);
    if (path.isEmpty() || !isFinite(path.controlPointRect()))
        return;
    const double ts = finiteOr(shape.trimStart().value(t), 0);
    double te = finiteOr(shape.trimEnd().value(t), 1);
    const bool revealing = reveal < 0.9999;  // a reveal that is not a number shows everything
    if (revealing)
        te = ts + (te - ts) * std::max(reveal, 0.0);

    const bool stroked = strokeVisible(shape, t);
    // A path shape is trimmed over its own nodes, where a repeated node splits the stroke.
    QPainterPath trimmed = path;
    if (ts > 1e-4 || te < 0.9999)
        trimmed = shape.type == ShapeType::path ? PathTrim::trim(shape.subpaths, ts, te) : PathTrim::trim(path, ts, te);

    // While a stroke writes on, the whole fill fades in over the last 40 % of the reveal.
    QPainterPath fillPath = trimmed;
    double k = 1;
    if (stroked && revealing) {
        fillPath = path;
        k = (reveal - 0.6) / 0.4;
    }
    fillPath.setFillRule(shape.evenOdd ? Qt::OddEvenFill : Qt::WindingFill);

    if (k > 0 && shape.fillType != PaintType::none && !fillPath.isEmpty()) {
        if (shape.fillType == PaintType::solid) {
            painter.fillPath(fillPath, faded(shape.fill.value(t), k));
        } else {
            const QRectF box = fillPath.boundingRect();
            if (!box.isEmpty()) {
                const QColor c0 = faded(shape.fill.value(t), k);
                const QColor c1 = faded(shape.fill2().value(t), k);
                const QPointF mid = box.center();
                if (shape.fillType == PaintType::linear) {
                    const double theta = finiteOr(shape.gradientAngle().value(t), 0) * M_PI / 180;
                    const double c = std::cos(theta), s = std::sin(theta);
                    // Half-length that makes the gradient span the box exactly along its direction.
                    const double half = std::fabs(c) * box.width() / 2 + std::fabs(s) * box.height() / 2;
                    QLinearGradient g(mid - QPointF(half * c, half * s), mid + QPointF(half * c, half * s));
                    g.setSpread(QGradient::PadSpread);
                    g.setColorAt(0, c0);
                    g.setColorAt(1, c1);
                    painter.fillPath(fillPath, g);
                } else {
                    QRadialGradient g(mid, std::max(box.width(), box.height()) / 2);
                    g.setSpread(QGradient::PadSpread);
                    g.setColorAt(0, c0);
                    g.setColorAt(1, c1);
                    painter.fillPath(fillPath, g);
                }
            }
        }
    }

    if (stroked && !trimmed.isEmpty()) {
        const double width = shape.strokeWidth.value(t);
        static constexpr Qt::PenCapStyle caps[] = {Qt::FlatCap, Qt::RoundCap, Qt::SquareCap};
        static constexpr Qt::PenJoinStyle joins[] = {Qt::MiterJoin, Qt::RoundJoin, Qt::BevelJoin};
        QPen pen(QBrush(shape.stroke.value(t).toColor()), width, Qt::SolidLine,
                 caps[int(shape.cap)], joins[int(shape.join)]);
        // Qt measures the miter from the join point in widths; this matches a limit of 10 measured
        // across the whole stroke.
        pen.setMiterLimit(5);
        if (shape.dash() > 0 && std::isfinite(shape.dash())) {
            const double gap = shape.gap() > 0 && std::isfinite(shape.gap()) ? shape.gap() : shape.dash();
            // Qt's dash lengths are in stroke widths.
            pen.setDashPattern({shape.dash() / width, gap / width});
            pen.setDashOffset(0);
        }
        painter.strokePath(trimmed, pen);
    }
}

}  // namespace quorl::Renderer
