/*
 * Gives shape types their display names and describes how a shape's content is stored as JSON. The
 * field list is read by the codec instantiated at the end, which the header declares extern for
 * its other users.
 */
#include "shape_content.h"

#include "json_fields.h"

namespace quorl {

// There is no default case, so compilers can warn when a new type lacks a label; a value outside
// the enumeration gives a null string.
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

// Values kept in the shared Rare group are named by their accessors, the others by their data
// members. The point count goes through clampPoints, so 0 becomes 3 and 5000 becomes 1000.
template <>
struct JsonFields<ShapeContent> {
    static constexpr auto list = std::tuple{
        field("type", &ShapeContent::type),
        field("size", &ShapeContent::size),
        field("cornerRadius", &ShapeContent::cornerRadius),
        // Files from elsewhere may hold any count; the document keeps only what can be drawn.
        field("points", &ShapeContent::points).adjusted(ShapeContent::clampPoints),
        field("innerRatio", &ShapeContent::innerRatio),
        field("subpaths", &ShapeContent::subpaths),
        field("evenOdd", &ShapeContent::evenOdd),
        field("fillType", &ShapeContent::fillType),
        field("fill", &ShapeContent::fill),
        field("fill2", &ShapeContent::fill2),
        field("gradientAngle", &ShapeContent::gradientAngle),
        field("strokeEnabled", &ShapeContent::strokeEnabled),
        field("stroke", &ShapeContent::stroke),
        field("strokeWidth", &ShapeContent::strokeWidth),
        field("dash", &ShapeContent::dash),
        field("gap", &ShapeContent::gap),
        field("cap", &ShapeContent::cap),
        field("join", &ShapeContent::join),
        field("trimStart", &ShapeContent::trimStart),
        field("trimEnd", &ShapeContent::trimEnd),
    };
};
template struct JsonCodec<ShapeContent>;

}  // namespace quorl
