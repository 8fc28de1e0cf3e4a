#pragma once

// The content of a shape layer: which outline, how it is filled, stroked and trimmed.

#include "animatable.h"
#include "bezier.h"
#include "shared_default.h"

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

// A page of a few hundred thousand imported paths leaves the size, corner and inner radius, points,
// gradient end and angle, dash and trim of every one as made: held inline they took 96 bytes of each
// path, held together out of line (SharedDefault) they take one pointer until one is set.
//
// Read them through their accessors (`size()`, `trimEnd()`, …: never a copy, never a record made);
// write one with its setter, which gives the room back once all are at their first values again,
// or several in place through `edit()`.
//
// The type, switches and enumerations (a byte each) come first, together: spread among the
// properties, each took a word of its own.
struct ShapeContent {
    struct Rare {
        AnimatableSize size{QSizeF(200, 200)};
        AnimatableDouble cornerRadius{0.0};
        qint64 points = 5;
        AnimatableDouble innerRatio{0.45};
        AnimatableColor fill2{RGBA(1, 1, 1, 1)};
        AnimatableDouble gradientAngle{90.0};
        double dash = 0;
        double gap = 0;
        AnimatableDouble trimStart{0.0};
        AnimatableDouble trimEnd{1.0};

        // Exactly as made, down to the sign of a zero: only then may the group go without
        // changing what a file holds.
        bool isAsMade() const;
        friend bool operator==(const Rare &, const Rare &) = default;
    };

    ShapeType type = ShapeType::rectangle;
    bool evenOdd = false;
    PaintType fillType = PaintType::solid;
    bool strokeEnabled = false;
    LineCap cap = LineCap::butt;
    LineJoin join = LineJoin::miter;
    QList<Subpath> subpaths;
    AnimatableColor fill{RGBA(0, 0, 0, 1)};
    AnimatableColor stroke{RGBA(0, 0, 0, 1)};
    AnimatableDouble strokeWidth{1.0};

    const AnimatableSize &size() const { return rare_.get().size; }
    const AnimatableDouble &cornerRadius() const { return rare_.get().cornerRadius; }
    const qint64 &points() const { return rare_.get().points; }
    const AnimatableDouble &innerRatio() const { return rare_.get().innerRatio; }
    const AnimatableColor &fill2() const { return rare_.get().fill2; }
    const AnimatableDouble &gradientAngle() const { return rare_.get().gradientAngle; }
    const double &dash() const { return rare_.get().dash; }
    const double &gap() const { return rare_.get().gap; }
    const AnimatableDouble &trimStart() const { return rare_.get().trimStart; }
    const AnimatableDouble &trimEnd() const { return rare_.get().trimEnd; }

    void setSize(const AnimatableSize &v) { rare_.set(&Rare::size, v); }
    void setCornerRadius(const AnimatableDouble &v) { rare_.set(&Rare::cornerRadius, v); }
    void setPoints(qint64 v) { rare_.set(&Rare::points, v); }
    void setInnerRatio(const AnimatableDouble &v) { rare_.set(&Rare::innerRatio, v); }
    void setFill2(const AnimatableColor &v) { rare_.set(&Rare::fill2, v); }
    void setGradientAngle(const AnimatableDouble &v) { rare_.set(&Rare::gradientAngle, v); }
    void setDash(double v) { rare_.set(&Rare::dash, v); }
    void setGap(double v) { rare_.set(&Rare::gap, v); }
    void setTrimStart(const AnimatableDouble &v) { rare_.set(&Rare::trimStart, v); }
    void setTrimEnd(const AnimatableDouble &v) { rare_.set(&Rare::trimEnd, v); }
    // Any one of them, named by its member.
    template <class M>
    void set(M Rare::*member, const M &v)
    {
        rare_.set(member, v);
    }

    // All of them together: to read, and to write in place (made when there is none, copied
    // first while another shape shares it).
    const Rare &rare() const { return rare_.get(); }
    Rare &edit() { return rare_.edit(); }
    // Whether they take room of their own.
    bool holdsRare() const { return rare_.isHeld(); }
    bool sharesRareWith(const ShapeContent &o) const { return rare_.sharesWith(o.rare_); }

    // The points of a star or corners of a polygon that are drawn: more than a thousand look
    // like a circle anyway, and an unbounded count would stall every render.
    static constexpr qint64 minPoints = 3;
    static constexpr qint64 maxPoints = 1000;
    static qint64 clampPoints(qint64 n) { return std::clamp(n, minPoints, maxPoints); }

    friend bool operator==(const ShapeContent &, const ShapeContent &) = default;

private:
    SharedDefault<Rare> rare_;
};

// The property a path reaches, as the holder lets it be reached: read where the shape is held
// const, written (the group made when there is none) where it is not.
template <class M>
const M *propertyOf(const ShapeContent &s, M ShapeContent::Rare::*member)
{
    return &(s.rare().*member);
}
template <class M>
M *propertyOf(ShapeContent &s, M ShapeContent::Rare::*member)
{
    return &(s.edit().*member);
}

// Its fields are described in shape_content.cpp.
extern template struct JsonCodec<ShapeContent>;

}  // namespace quorl
