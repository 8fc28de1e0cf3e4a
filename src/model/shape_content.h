#pragma once

// The content of a shape layer: which outline, how it is filled, stroked and trimmed.

#include "animatable.h"
#include "bezier.h"

#include <algorithm>

namespace quorl {

enum class ShapeType : quint8 { rectangle, ellipse, star, polygon, path };
template <>
struct EnumNames<ShapeType> {
    static constexpr std::array<std::string_view, 5> raw{"rectangle", "ellipse", "star", "polygon", "path"};
};
// "Rectangle", "Ellipse", …: menus, panels and the name of a new shape layer.
QString shapeTypeLabel(ShapeType type);

enum class PaintType : quint8 { none, solid, linear, radial };
template <>
struct EnumNames<PaintType> {
    static constexpr std::array<std::string_view, 4> raw{"none", "solid", "linear", "radial"};
};

// Positions match Qt's and the platform's numbering order butt/round/square, miter/round/bevel.
enum class LineCap : quint8 { butt, round, square };
template <>
struct EnumNames<LineCap> {
    static constexpr std::array<std::string_view, 3> raw{"butt", "round", "square"};
};
enum class LineJoin : quint8 { miter, round, bevel };
template <>
struct EnumNames<LineJoin> {
    static constexpr std::array<std::string_view, 3> raw{"miter", "round", "bevel"};
};

// The first values of the properties held apart (as types: not every compiler takes a number as
// a template argument).
namespace shape_start {
struct zero { static constexpr double value() { return 0.0; } };
struct one { static constexpr double value() { return 1.0; } };
struct innerRatio { static constexpr double value() { return 0.45; } };
struct gradientAngle { static constexpr double value() { return 90.0; } };
struct white { static constexpr RGBA value() { return RGBA(1, 1, 1, 1); } };
}  // namespace shape_start

// The corner radius, inner radius, gradient and trim are held apart (RareAnimatable): a page of
// a few hundred thousand imported paths sets none of them.
//
// The type, switches and enumerations (a byte each) come first, together: spread among the
// properties, each took a word of its own.
struct ShapeContent {
    ShapeType type = ShapeType::rectangle;
    bool evenOdd = false;
    PaintType fillType = PaintType::solid;
    bool strokeEnabled = false;
    LineCap cap = LineCap::butt;
    LineJoin join = LineJoin::miter;
    AnimatableSize size{QSizeF(200, 200)};
    RareAnimatable<double, shape_start::zero> cornerRadius;
    qint64 points = 5;
    RareAnimatable<double, shape_start::innerRatio> innerRatio;
    QList<Subpath> subpaths;
    AnimatableColor fill{RGBA(0, 0, 0, 1)};
    RareAnimatable<RGBA, shape_start::white> fill2;
    RareAnimatable<double, shape_start::gradientAngle> gradientAngle;
    AnimatableColor stroke{RGBA(0, 0, 0, 1)};
    AnimatableDouble strokeWidth{1.0};
    double dash = 0;
    double gap = 0;
    RareAnimatable<double, shape_start::zero> trimStart;
    RareAnimatable<double, shape_start::one> trimEnd;

    // The points of a star or corners of a polygon that are drawn: more than a thousand look
    // like a circle anyway, and an unbounded count would stall every render.
    static constexpr qint64 minPoints = 3;
    static constexpr qint64 maxPoints = 1000;
    static qint64 clampPoints(qint64 n) { return std::clamp(n, minPoints, maxPoints); }

    friend bool operator==(const ShapeContent &, const ShapeContent &) = default;
};

// Its fields are described in shape_content.cpp.
extern template struct JsonCodec<ShapeContent>;

}  // namespace quorl
