#include "shape_content.h"

namespace quorl {

QString shapeTypeLabel(ShapeType type)
{
    switch (type) {
    case ShapeType::rectangle: return QStringLiteral("Rectangle");
    case ShapeType::ellipse: return QStringLiteral("Ellipse");
    case ShapeType::star: return QStringLiteral("Star");
    case ShapeType::polygon: return QStringLiteral("Polygon");
    case ShapeType::path: return QStringLiteral("Path");
    }
    return {};
}

QJsonValue JsonCodec<ShapeContent>::encode(const ShapeContent &s)
{
    QJsonObject o;
    o.insert(QLatin1String("type"), rawValue(s.type));
    o.insert(QLatin1String("size"), JsonCodec<AnimatableSize>::encode(s.size));
    o.insert(QLatin1String("cornerRadius"), JsonCodec<AnimatableDouble>::encode(s.cornerRadius));
    o.insert(QLatin1String("points"), QJsonValue(s.points));
    o.insert(QLatin1String("innerRatio"), JsonCodec<AnimatableDouble>::encode(s.innerRatio));
    o.insert(QLatin1String("subpaths"), encodeList(s.subpaths));
    o.insert(QLatin1String("evenOdd"), s.evenOdd);
    o.insert(QLatin1String("fillType"), rawValue(s.fillType));
    o.insert(QLatin1String("fill"), JsonCodec<AnimatableColor>::encode(s.fill));
    o.insert(QLatin1String("fill2"), JsonCodec<AnimatableColor>::encode(s.fill2));
    o.insert(QLatin1String("gradientAngle"), JsonCodec<AnimatableDouble>::encode(s.gradientAngle));
    o.insert(QLatin1String("strokeEnabled"), s.strokeEnabled);
    o.insert(QLatin1String("stroke"), JsonCodec<AnimatableColor>::encode(s.stroke));
    o.insert(QLatin1String("strokeWidth"), JsonCodec<AnimatableDouble>::encode(s.strokeWidth));
    o.insert(QLatin1String("dash"), encodeNumber(s.dash));
    o.insert(QLatin1String("gap"), encodeNumber(s.gap));
    o.insert(QLatin1String("cap"), rawValue(s.cap));
    o.insert(QLatin1String("join"), rawValue(s.join));
    o.insert(QLatin1String("trimStart"), JsonCodec<AnimatableDouble>::encode(s.trimStart));
    o.insert(QLatin1String("trimEnd"), JsonCodec<AnimatableDouble>::encode(s.trimEnd));
    return o;
}

ShapeContent JsonCodec<ShapeContent>::decode(const QJsonValue &v, const JsonPath &p)
{
    ObjectReader r(v, p);
    ShapeContent s;
    s.type = r.enumeration<ShapeType>("type");
    s.size = r.get<AnimatableSize>("size");
    s.cornerRadius = r.get<AnimatableDouble>("cornerRadius");
    // Files from elsewhere may hold any count; the document keeps only what can be drawn.
    s.points = ShapeContent::clampPoints(r.integer("points"));
    s.innerRatio = r.get<AnimatableDouble>("innerRatio");
    s.subpaths = r.list<Subpath>("subpaths");
    s.evenOdd = r.boolean("evenOdd");
    s.fillType = r.enumeration<PaintType>("fillType");
    s.fill = r.get<AnimatableColor>("fill");
    s.fill2 = r.get<AnimatableColor>("fill2");
    s.gradientAngle = r.get<AnimatableDouble>("gradientAngle");
    s.strokeEnabled = r.boolean("strokeEnabled");
    s.stroke = r.get<AnimatableColor>("stroke");
    s.strokeWidth = r.get<AnimatableDouble>("strokeWidth");
    s.dash = r.number("dash");
    s.gap = r.number("gap");
    s.cap = r.enumeration<LineCap>("cap");
    s.join = r.enumeration<LineJoin>("join");
    s.trimStart = r.get<AnimatableDouble>("trimStart");
    s.trimEnd = r.get<AnimatableDouble>("trimEnd");
    return s;
}

}  // namespace quorl
