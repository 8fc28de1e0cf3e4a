// Axial and radial shadings reduced to two-colour gradients: as pattern fills and under sh.

#include "pdf_interpreter.h"

#include "pdf_function.h"

#include <cmath>

namespace quorl {

namespace {

// Reduces a shading to two colours and two points in document coordinates. Both ways in, a pattern
// chosen as a colour and a shading painted directly, look up a resource and meet in gradient();
// they differ in the matrix they pass. A shading that cannot be read becomes an unknown paint,
// which shade() skips and a pattern fill shows as grey.
std::optional<PDFDict> dictOf(QPDFObjectHandle o)
{
    if (o.isDictionary())
        return PDFDict{o};
    if (o.isStream())
        return PDFStream{o}.dict();
    return std::nullopt;
}

}  // namespace

PDFInterpreter::Paint PDFInterpreter::gradient(const PDFDict &shading, const QTransform &toDocument)
{
    const auto type = shading.intValue("/ShadingType");
    if (!type || (*type != 2 && *type != 3))
        return Paint::unknownPaint();
    const auto coordsArray = shading.array("/Coords");
    if (!coordsArray)
        return Paint::unknownPaint();
    const QList<double> coords = coordsArray->numbers();
    QPDFObjectHandle fnObject = shading.object("/Function");
    if (fnObject.isNull())
        return Paint::unknownPaint();
    const auto function = PDFFunction::make(fnObject);
    if (!function)
        return Paint::unknownPaint();
    QPDFObjectHandle csObject = shading.object("/ColorSpace");
    const PDFColorSpace space =
        PDFColorSpace::make(csObject.isNull() ? std::nullopt : std::optional(csObject), colorSpaceLookup());
    QList<double> domain = {0, 1};
    if (const auto d = shading.array("/Domain"))
        domain = d->numbers();
    // A short array is filled from the default: [0.5] gives 0.5 to 1. Only these two ends are
    // sampled, so colours between them are lost.
    const double t0 = domain.isEmpty() ? 0 : domain[0];
    const double t1 = domain.size() < 2 ? 1 : domain[1];

    Paint paint;
    paint.kind = Paint::Kind::gradient;
    paint.from = space.rgba(function->eval({t0}));
    paint.to = space.rgba(function->eval({t1}));
    if (*type == 2) {
        if (coords.size() < 4)
            return Paint::unknownPaint();
        paint.start = toDocument.map(QPointF(coords[0], coords[1]));
        paint.end = toDocument.map(QPointF(coords[2], coords[3]));
        paint.radial = false;
    } else {
        if (coords.size() < 6)
            return Paint::unknownPaint();
        // The centre of the second circle and the point at its radius along the x axis.
        paint.start = toDocument.map(QPointF(coords[3], coords[4]));
        // Coordinates 0 0 0 50 50 20 give (50, 50) and (70, 50) before mapping; the first circle
        // is ignored.
        paint.end = toDocument.map(QPointF(coords[3] + coords[5], coords[4]));
        paint.radial = true;
    }
    // Huge coordinates can overflow in the mapping, and the angle and layer are computed from
    // these points.
    auto finite = [](QPointF p) { return std::isfinite(p.x()) && std::isfinite(p.y()); };
    if (!finite(paint.start) || !finite(paint.end))
        return Paint::unknownPaint();
    return paint;
}

PDFInterpreter::Paint PDFInterpreter::pattern(PDFScanner &, const QString &name)
{
    auto object = resource("/Pattern", name);
    if (!object)
        return Paint::unknownPaint();
    const auto dict = dictOf(*object);
    // A missing type also compares unequal to 2, so it is rejected here as well.
    if (!dict || dict->intValue("/PatternType") != 2)
        return Paint::unknownPaint();
    const auto shading = dict->dict("/Shading");
    if (!shading)
        return Paint::unknownPaint();
    QTransform matrix;
    if (const auto m = dict->array("/Matrix")) {
        const QList<double> v = m->numbers();
        if (v.size() >= 6)
            matrix = QTransform(v[0], v[1], v[2], v[3], v[4], v[5]);
    }
    // Qt applies the left matrix first. The current ctm plays no part, so a pattern does not move
    // with later changes to it.
    return gradient(*shading, matrix * patternBase * pageToDoc);
}

void PDFInterpreter::shade(PDFScanner &, const QString &name)
{
    auto object = resource("/Shading", name);
    if (!object)
        return;
    const auto dict = dictOf(*object);
    if (!dict)
        return;
    const Paint paint = gradient(*dict, state.ctm * pageToDoc);
    if (paint.kind == Paint::Kind::unknown)
        return;
    // Earlier text has to become layers first to lie below the shading. Waiting until the paint is
    // known leaves the runs pending when nothing is drawn.
    flushText();
    QPainterPath area;
    if (state.clip) {
        area = *state.clip;
    } else {
        // Without a clip the shading covers the whole page.
        area.addRect(QRectF(QPointF(0, 0), size));
    }
    auto made = shapeLayer(QStringLiteral("Gradient"), Bezier::areaSubpaths(area), area);
    if (!made)
        return;
    auto &[layer, content] = *made;
    // shapeLayer() returns content with no fill, so the paint goes in before the content is stored
    // in the layer.
    paint.applyFill(content);
    layer->opacity.base = state.groupAlpha * state.fillAlpha;
    layer->blendMode = state.blend != BlendMode::normal ? state.blend : state.groupBlend;
    layer->shape = content;
    emit(layer);
}

}  // namespace quorl
