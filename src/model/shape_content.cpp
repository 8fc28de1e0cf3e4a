#include "shape_content.h"

#include "json_fields.h"

#include <bit>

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

namespace {

// Bit for bit: a negative zero is written as one, so it is not the first value.
bool same(double a, double b) { return std::bit_cast<quint64>(a) == std::bit_cast<quint64>(b); }
bool same(const QSizeF &a, const QSizeF &b) { return same(a.width(), b.width()) && same(a.height(), b.height()); }
bool same(const RGBA &a, const RGBA &b) { return same(a.r, b.r) && same(a.g, b.g) && same(a.b, b.b) && same(a.a, b.a); }
template <class T>
bool same(const Animatable<T> &a, const Animatable<T> &b)
{
    return a.keyframes.isEmpty() && b.keyframes.isEmpty() && same(a.base, b.base);
}

}  // namespace

bool ShapeContent::Rare::isAsMade() const
{
    const Rare &m = SharedDefault<Rare>::made();
    return same(size, m.size) && same(cornerRadius, m.cornerRadius) && points == m.points
        && same(innerRatio, m.innerRatio) && same(fill2, m.fill2) && same(gradientAngle, m.gradientAngle)
        && same(dash, m.dash) && same(gap, m.gap) && same(trimStart, m.trimStart) && same(trimEnd, m.trimEnd);
}

template <>
struct JsonFields<ShapeContent> {
    static constexpr auto list = std::tuple{
        field("type", &ShapeContent::type),
        field("size", &ShapeContent::size, &ShapeContent::setSize),
        field("cornerRadius", &ShapeContent::cornerRadius, &ShapeContent::setCornerRadius),
        // Files from elsewhere may hold any count; the document keeps only what can be drawn.
        field("points", &ShapeContent::points, &ShapeContent::setPoints).adjusted(ShapeContent::clampPoints),
        field("innerRatio", &ShapeContent::innerRatio, &ShapeContent::setInnerRatio),
        field("subpaths", &ShapeContent::subpaths),
        field("evenOdd", &ShapeContent::evenOdd),
        field("fillType", &ShapeContent::fillType),
        field("fill", &ShapeContent::fill),
        field("fill2", &ShapeContent::fill2, &ShapeContent::setFill2),
        field("gradientAngle", &ShapeContent::gradientAngle, &ShapeContent::setGradientAngle),
        field("strokeEnabled", &ShapeContent::strokeEnabled),
        field("stroke", &ShapeContent::stroke),
        field("strokeWidth", &ShapeContent::strokeWidth),
        field("dash", &ShapeContent::dash, &ShapeContent::setDash),
        field("gap", &ShapeContent::gap, &ShapeContent::setGap),
        field("cap", &ShapeContent::cap),
        field("join", &ShapeContent::join),
        field("trimStart", &ShapeContent::trimStart, &ShapeContent::setTrimStart),
        field("trimEnd", &ShapeContent::trimEnd, &ShapeContent::setTrimEnd),
    };
};
template struct JsonCodec<ShapeContent>;

}  // namespace quorl
