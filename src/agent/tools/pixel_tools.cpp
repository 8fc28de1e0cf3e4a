// Painted pixels and clip timing: add_pixel_layer, paint, fill_pixels, rasterize, apply_effects
// and split_layer. Painting happens in the layer's image pixels; artboard points are mapped
// there once per call with the layer's geometry at the call's evaluation time.

#include "agent/tools/edit_tool_support.h"
#include "editor/paint/brush_stroke.h"
#include "model/pixel_image.h"

#include <cmath>

namespace quorl {

namespace {

using namespace AgentTools;

// Artboard points to image pixels: through the inverse of the layer's world transform, then
// from the image's top-left corner (a pixel layer's bounds are centred on its origin).
struct PixelMapping {
    QTransform inverse;
    QPointF origin;
    double scale = 1;  // artboard pixels per image pixel, for brush sizes

    QPointF map(QPointF p) const { return inverse.map(p) - origin; }
};

PixelMapping pixelMapping(const EditorModel &m, const Layer &l, double t)
{
    const QTransform w = m.document().worldTransform(l->id, t);
    const double det = w.determinant();
    if (!std::isfinite(det) || std::fabs(det) < 1e-12 || !std::isfinite(w.dx()) || !std::isfinite(w.dy()))
        throw ToolError(QStringLiteral("The layer is scaled to nothing on the artboard; it has no pixels to reach."));
    PixelMapping mapping;
    mapping.inverse = w.inverted();
    mapping.origin = l.localBounds(t).value_or(QRectF()).topLeft();
    mapping.scale = std::max(0.0001, (std::hypot(w.m11(), w.m12()) + std::hypot(w.m21(), w.m22())) / 2);
    return mapping;
}

ToolResult addPixelLayerTool(const ToolCall &c)
{
    EditorModel &m = *c.model;
    const double width = m.document().width, height = m.document().height;
    // A size from a damaged file must decide neither the conversion nor the memory asked for.
    if (!std::isfinite(width) || !std::isfinite(height) || width >= Bitmap::maxSide + 1.0
        || height >= Bitmap::maxSide + 1.0)
        throw ToolError(QStringLiteral("A pixel layer can be at most %1 × %1 pixels; this document is %2 × %3.")
                            .arg(Bitmap::maxSide)
                            .arg(formatDouble(width), formatDouble(height)));
    const std::optional<PixelImage> image = PixelImage::blank(int(width), int(height));
    if (!image)
        throw ToolError(QStringLiteral("Couldn't allocate pixels."));
    Layer l = m.newLayer(QStringLiteral("Pixels"), LayerKind::raster);
    if (const QJsonValue name = c.args.value(QStringLiteral("name")); name.isString())
        l->name = name.toString();
    l->transform.position.base = m.document().center();
    l->raster = RasterContent{*image};
    return QJsonValue(insert(l, c.args, m));
}

// One stroke, read and checked in full before anything is painted.
struct StrokeSpec {
    RGBA color;
    double diameter = 1;
    double hardness = 1;
    double opacity = 1;
    bool erase = false;
    QList<QPointF> points;  // image pixels
};

// More dabs than this in one call would keep the editor busy for minutes (a point far off the
// layer with a small brush); such calls are refused instead.
constexpr double maxDabs = 1'000'000;

StrokeSpec readStroke(const QJsonObject &stroke, const EditorModel &m, const PixelMapping &mapping)
{
    const QJsonValue pointsArg = stroke.value(QStringLiteral("points"));
    bool wellFormed = pointsArg.isArray() && !pointsArg.toArray().isEmpty();
    if (wellFormed)
        for (const QJsonValue &p : pointsArg.toArray())
            wellFormed = wellFormed && p.isArray();
    if (!wellFormed)
        throw ToolError(QStringLiteral("Each stroke needs points [[x, y], …]."));
    StrokeSpec s;
    s.color = stroke.contains(QStringLiteral("color"))
                  ? parseColor(stroke.value(QStringLiteral("color"))).value_or(m.brushColor())
                  : m.brushColor();
    s.diameter = optNum(stroke, QStringLiteral("size")).value_or(m.brushSize()) / mapping.scale;
    s.hardness = std::clamp(optNum(stroke, QStringLiteral("hardness")).value_or(m.brushHardness()), 0.0, 1.0);
    s.opacity = std::clamp(optNum(stroke, QStringLiteral("opacity")).value_or(m.brushOpacity()), 0.0, 1.0);
    const QJsonValue erase = stroke.value(QStringLiteral("erase"));
    s.erase = erase.isBool() && erase.toBool();
    for (const QJsonValue &p : pointsArg.toArray()) {
        const QJsonArray xy = p.toArray();
        if (xy.size() < 2 || !xy[0].isDouble() || !xy[1].isDouble())
            throw ToolError(QStringLiteral("Points are [x, y] numbers."));
        s.points.append(mapping.map(QPointF(xy[0].toDouble(), xy[1].toDouble())));
    }
    return s;
}

// Dabs the brush lays along the stroke, as the brush spaces them.
double dabEstimate(const StrokeSpec &s)
{
    const double radius = std::max(s.diameter / 2, 0.5);
    const double spacing = std::max(0.15 * radius, 0.5);
    double dabs = 1;
    for (qsizetype i = 1; i < s.points.size(); ++i)
        dabs += std::hypot(s.points[i].x() - s.points[i - 1].x(), s.points[i].y() - s.points[i - 1].y()) / spacing;
    return std::isfinite(dabs) ? dabs : maxDabs + 1;
}

ToolResult paintTool(const ToolCall &c)
{
    EditorModel &m = *c.model;
    const Layer target = layer(c.args, m);
    if (!target->raster)
        throw ToolError(QStringLiteral("Not a pixel layer; use add_pixel_layer or rasterize."));
    const QJsonValue strokesArg = c.args.value(QStringLiteral("strokes"));
    bool wellFormed = strokesArg.isArray() && !strokesArg.toArray().isEmpty();
    if (wellFormed)
        for (const QJsonValue &s : strokesArg.toArray())
            wellFormed = wellFormed && s.isObject();
    if (!wellFormed)
        throw ToolError(QStringLiteral("strokes must be a non-empty array."));

    const PixelMapping mapping = pixelMapping(m, target, c.time);
    QList<StrokeSpec> strokes;
    double dabs = 0;
    for (const QJsonValue &s : strokesArg.toArray()) {
        strokes.append(readStroke(s.toObject(), m, mapping));
        dabs += dabEstimate(strokes.constLast());
    }
    if (!(dabs <= maxDabs))
        throw ToolError(QStringLiteral("The strokes are too long to paint; keep their points near the layer."));

    // Each stroke composites onto the ones before it; nothing is stored until all have.
    QImage working = target->raster->image.image();
    for (const StrokeSpec &s : strokes) {
        std::unique_ptr<BrushStroke> brush =
            BrushStroke::create(target->id, working, s.color, s.diameter, s.hardness, s.opacity, s.erase);
        if (!brush)
            throw ToolError(QStringLiteral("Couldn't start a stroke."));
        for (const QPointF &p : s.points)
            brush->add(p);
        std::optional<QImage> painted = brush->composite();
        if (!painted)
            throw ToolError(QStringLiteral("Painting failed."));
        working = *painted;
    }
    const std::optional<QImage> normal = Bitmap::normalized(working);
    if (!normal)
        throw ToolError(QStringLiteral("Painting failed."));
    m.updateLayer(target->id, std::nullopt, true, [&](Layer &l) {
        if (l->raster)
            l->raster->image = PixelImage(*normal);
    });
    return QJsonValue(created(target->id, m));
}

ToolResult fillPixelsTool(const ToolCall &c)
{
    EditorModel &m = *c.model;
    const Layer target = layer(c.args, m);
    if (!target->raster)
        throw ToolError(QStringLiteral("Not a pixel layer."));
    const std::optional<RGBA> color = parseColor(c.args.value(QStringLiteral("color")));
    if (!color)
        throw ToolError(QStringLiteral("color is required."));
    const double x = num(c.args, QStringLiteral("x"));
    const double y = num(c.args, QStringLiteral("y"));
    const QPointF p = pixelMapping(m, target, c.time).map(QPointF(x, y));
    // The pixel under the point: a point just left of or above the image lies outside it, and
    // one too far off to count in integers certainly does.
    if (!std::isfinite(p.x()) || !std::isfinite(p.y()) || std::fabs(p.x()) > 1e15 || std::fabs(p.y()) > 1e15)
        throw ToolError(QStringLiteral("The point is outside the layer."));
    // Agents give the tolerance from 0 to 1; the fill compares 8-bit channel steps.
    const double tolerance = std::clamp(optNum(c.args, QStringLiteral("tolerance")).value_or(0.1), 0.0, 1.0);
    const std::optional<QImage> filled = PixelOps::floodFill(target->raster->image.image(), qint64(std::floor(p.x())),
                                                              qint64(std::floor(p.y())), *color,
                                                              std::round(tolerance * 255.0));
    if (!filled)
        throw ToolError(QStringLiteral("The point is outside the layer."));
    m.updateLayer(target->id, std::nullopt, true, [&](Layer &l) {
        if (l->raster)
            l->raster->image = PixelImage(*filled);
    });
    return QJsonValue(created(target->id, m));
}

// rasterize and apply_effects: one command per layer, each its own undo step when it changes
// something.
ToolResult convertTool(const ToolCall &c, void (EditorModel::*command)())
{
    EditorModel &m = *c.model;
    const QList<Layer> listed = layers(c.args, m);
    for (const Layer &l : listed) {
        m.select(std::optional<QUuid>(l->id), false);
        (m.*command)();
    }
    return QJsonValue(EditTools::summaries(listed, m));
}

ToolResult rasterizeTool(const ToolCall &c) { return convertTool(c, &EditorModel::rasterizeSelection); }
ToolResult applyEffectsTool(const ToolCall &c) { return convertTool(c, &EditorModel::bakeEffects); }

// Seconds as the shortest text that reads back, always with a digit after the point.
QString seconds(double v)
{
    QString text = formatDouble(v);
    bool plain = true;
    for (const QChar ch : text)
        plain = plain && (ch.isDigit() || ch == u'-');
    if (plain)
        text += QStringLiteral(".0");
    return text;
}

ToolResult splitLayerTool(const ToolCall &c)
{
    EditorModel &m = *c.model;
    const Layer target = layer(c.args, m);
    const double time = num(c.args, QStringLiteral("time"));
    if (!(target->inTime < time && time < target->outTime))
        throw ToolError(QStringLiteral("time must be inside the layer's clip (") + seconds(target->inTime) + QChar(0x2013)
                        + seconds(target->outTime) + QStringLiteral("s)."));
    m.seek(time);
    m.select(std::optional<QUuid>(target->id), false);
    m.splitSelection();
    const std::optional<QUuid> second = m.primaryID();
    if (!second || *second == target->id)
        throw ToolError(QStringLiteral("Couldn't split."));
    return QJsonValue(QJsonObject{{QStringLiteral("first"), created(target->id, m)},
                                  {QStringLiteral("second"), created(*second, m)}});
}

}  // namespace

void addPixelTools(ToolTable &table)
{
    table.insert(QStringLiteral("add_pixel_layer"), {&addPixelLayerTool, nullptr});
    table.insert(QStringLiteral("paint"), {&paintTool, nullptr});
    table.insert(QStringLiteral("fill_pixels"), {&fillPixelsTool, nullptr});
    table.insert(QStringLiteral("rasterize"), {&rasterizeTool, nullptr});
    table.insert(QStringLiteral("apply_effects"), {&applyEffectsTool, nullptr});
    table.insert(QStringLiteral("split_layer"), {&splitLayerTool, nullptr});
}

}  // namespace quorl
