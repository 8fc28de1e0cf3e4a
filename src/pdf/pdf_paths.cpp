// Path construction, painted paths as path layers, and clipping as clip containers.

#include "pdf_interpreter.h"

#include <cmath>

namespace quorl {

namespace {

// Coordinates beyond this are damage, not drawing; keeping them out keeps the path operations
// and every later bounds computation finite.
constexpr double maxCoordinate = 1e9;


QPainterPath rectPath(const QRectF &r)
{
    QPainterPath p;
    p.addRect(r);
    return p;
}

QRectF grown(const QRectF &r, double d) { return r.adjusted(-d, -d, d, d); }

}  // namespace

std::optional<QPointF> PDFInterpreter::toDocument(double x, double y) const
{
    const QPointF p = (state.ctm * pageToDoc).map(QPointF(x, y));
    if (!(std::fabs(p.x()) <= maxCoordinate && std::fabs(p.y()) <= maxCoordinate))
        return std::nullopt;
    return p;
}

std::optional<std::pair<Layer, ShapeContent>> PDFInterpreter::shapeLayer(const QString &base,
                                                                         const QList<Subpath> &subpaths,
                                                                         const QPainterPath &drawn)
{
    if (drawn.elementCount() == 0)
        return std::nullopt;
    return shapeLayer(base, subpaths, drawn.boundingRect());
}

std::optional<std::pair<Layer, ShapeContent>> PDFInterpreter::shapeLayer(const QString &base, QList<Subpath> subpaths,
                                                                         const QRectF &b)
{
    if (!std::isfinite(b.width()) || !std::isfinite(b.height()))
        return std::nullopt;
    const QPointF centre = b.center();
    const QString name = nextName(base);
    if (subpaths.isEmpty())
        return std::nullopt;

    ShapeContent content;
    content.type = ShapeType::path;
    content.size = AnimatableSize(QSizeF(200, 200));
    // Moved to the centre in place: the outline is ours alone here.
    for (Subpath &s : subpaths)
        for (PathNode &node : s.nodes) {
            node.point -= centre;
            node.inHandle -= centre;
            node.outHandle -= centre;
        }
    content.subpaths = std::move(subpaths);
    content.evenOdd = false;
    content.fillType = PaintType::none;

    Layer layer(LayerKind::shape, name);
    layer->transform.position.base = centre;
    layer->inTime = 0;
    layer->outTime = duration;
    return std::make_pair(layer, content);
}

void PDFInterpreter::paintPath(bool fill, bool stroke, bool evenOdd, bool close)
{
    if (close && !pathIsEmpty())
        path.close();
    if ((fill || stroke) && !pathIsEmpty() && spend(path.painterPath().elementCount() / 4)) {
        flushText();
        if (auto made = shapeLayer(QStringLiteral("Path"), path.subpaths(), path.painterPath())) {
            auto &[layer, content] = *made;
            content.evenOdd = evenOdd;
            if (fill)
                state.fill.applyFill(content);
            if (stroke) {
                content.strokeEnabled = true;
                content.stroke = AnimatableColor(state.stroke.solidColor());
                const QTransform m = state.ctm * pageToDoc;
                const double s = std::sqrt(std::fabs(m.m11() * m.m22() - m.m12() * m.m21()));
                double width = state.lineWidth == 0 ? 1 : state.lineWidth * s;
                // A width the model cannot keep becomes the hairline a zero width asks for.
                if (!std::isfinite(width) || width < 0)
                    width = 1;
                content.strokeWidth = AnimatableDouble(width);
                content.cap = state.cap;
                content.join = state.join;
                if (!state.dash.isEmpty() && state.dash[0] > 0) {
                    const double dash = state.dash[0] * s;
                    const double gap = (state.dash.size() > 1 ? state.dash[1] : state.dash[0]) * s;
                    if (std::isfinite(dash) && std::isfinite(gap) && gap >= 0) {
                        content.dash = dash;
                        content.gap = gap;
                    }
                }
            }
            layer->opacity.base = state.groupAlpha * (fill ? state.fillAlpha : state.strokeAlpha);
            layer->blendMode = state.blend != BlendMode::normal ? state.blend : state.groupBlend;
            layer->shape = content;
            emit(layer);
        }
    }
    if (pendingClip) {
        const Qt::FillRule rule = *pendingClip;
        pendingClip.reset();
        QPainterPath clip = path.painterPath();
        clip.setFillRule(rule);
        applyClip(clip, rule);
    }
    // A fresh path has no elements; Qt would add a move-to (0, 0) on any change.
    path = Bezier::PathBuilder();
}

void PDFInterpreter::applyClip(const QPainterPath &clip, Qt::FillRule rule)
{
    if (clip.elementCount() == 0)
        return;
    const QPainterPath region = state.clip ? *state.clip : rectPath(QRectF(QPointF(0, 0), size));
    const QRectF clipBox = clip.boundingRect();
    // Path booleans cost about their element count; they are charged to the page, and skipped
    // (the new outline stands alone) when too large or when the budget is spent.
    const qint64 booleanCost = (clip.elementCount() + region.elementCount()) * booleanCostPerElement;
    const bool complex = clip.elementCount() > maxExactElements || region.elementCount() > maxExactElements;
    if (grown(clipBox, 0.5).contains(region.boundingRect())) {
        if (isRectangle(clip))
            return;
        if (!complex && spend(booleanCost)) {
            const QRectF cut = region.subtracted(clip).boundingRect();
            if (cut.isNull() || cut.width() * cut.height() < 1)
                return;
        }
    }
    // Clips nested past the limit are dropped: the content shows unclipped rather than the
    // layer tree growing deeper than anything downstream can walk.
    if (qsizetype(containers.size()) >= maxContainers)
        return;
    if (!state.clip || state.clip->boundingRect().contains(clipBox) || complex || !spend(booleanCost)) {
        state.clip = clip;
    } else {
        QPainterPath narrowed = clip.intersected(*state.clip);
        narrowed.setFillRule(rule);
        state.clip = narrowed;
    }
    flushText();
    Container c;
    c.kind = Container::Clip{clip, rule};
    c.depth = qsizetype(saved.size());
    containers.push_back(std::move(c));
}

}  // namespace quorl
