// Fill and stroke paint: the colour operators and how a paint becomes layer content.

#include "pdf_interpreter.h"

#include "pdf_objects.h"

#include <cmath>

namespace quorl {

// Keeps the current fill and stroke paint in step with the colour operators and turns a paint into
// layer content. Choosing a space resets the colour, and later components are read in the space
// stored then, so the space has to be set first. A pattern space takes a name instead and gets its
// paint from pattern(). Where only one colour fits, a gradient gives its first; an unknown paint
// comes out mid grey either way.
RGBA PDFInterpreter::Paint::solidColor() const
{
    switch (kind) {
    case Kind::color:
        return color;
    case Kind::gradient:
        return from;
    case Kind::unknown:
        break;
    }
    return {0.5, 0.5, 0.5, 1};
}

void PDFInterpreter::Paint::applyFill(ShapeContent &content) const
{
    switch (kind) {
    case Kind::color:
        content.fillType = PaintType::solid;
        content.fill = AnimatableColor(color);
        return;
    case Kind::gradient:
        content.fillType = radial ? PaintType::radial : PaintType::linear;
        content.fill = AnimatableColor(from);
        content.setFill2(AnimatableColor(to));
        // Only the direction of the gradient is kept, not its position or length: start (0, 0) and
        // end (0, 10) give 90 degrees.
        content.setGradientAngle(AnimatableDouble(std::atan2(end.y() - start.y(), end.x() - start.x()) * 180 / M_PI));
        return;
    case Kind::unknown:
        break;
    }
    content.fillType = PaintType::solid;
    content.fill = AnimatableColor(RGBA(0.5, 0.5, 0.5, 1));
}

void PDFInterpreter::setDevice(PDFScanner &scanner, PDFColorSpace space, bool stroke)
{
    // With operands missing, both the space and the colour stay as they were.
    const auto components = numbers(scanner, space.componentCount());
    if (!components)
        return;
    (stroke ? state.strokeSpace : state.fillSpace) = space;
    (stroke ? state.stroke : state.fill) = Paint::solid(space.rgba(*components));
}

void PDFInterpreter::setSpace(PDFScanner &scanner, bool stroke)
{
    const auto name = scanner.popName();
    if (!name)
        return;
    using K = PDFColorSpace::Kind;
    PDFColorSpace space;
    if (*name == u"DeviceGray" || *name == u"CalGray")
        space = K::gray;
    else if (*name == u"DeviceRGB" || *name == u"CalRGB")
        space = K::rgb;
    else if (*name == u"DeviceCMYK")
        space = K::cmyk;
    else if (*name == u"Pattern")
        space = K::pattern;
    else
        space = PDFColorSpace::make(resource("/ColorSpace", *name), colorSpaceLookup());
    // A pattern space has no colour of its own, so the paint stays unknown until setColor names a
    // pattern.
    const Paint paint = space.kind == K::pattern ? Paint::unknownPaint() : Paint::solid(space.rgba(space.initial()));
    (stroke ? state.strokeSpace : state.fillSpace) = space;
    (stroke ? state.stroke : state.fill) = paint;
}

void PDFInterpreter::setColor(PDFScanner &scanner, bool stroke)
{
    QList<PDFOperand> operands;
    // Operands pop last first; prepending restores the written order, so the pattern name ends up
    // last.
    while (auto o = scanner.popObject())
        operands.prepend(std::move(*o));
    const PDFColorSpace space = stroke ? state.strokeSpace : state.fillSpace;
    if (space.kind == PDFColorSpace::Kind::pattern) {
        // Components in front of the name (uncoloured tiling patterns) are not used.
        if (!operands.isEmpty() && operands.last().kind == PDFOperand::Kind::name)
            (stroke ? state.stroke : state.fill) = pattern(scanner, QString::fromUtf8(operands.last().bytes));
        return;
    }
    // Operands that are not numbers are skipped, so the list can be shorter than the space's
    // component count.
    QList<double> components;
    for (const PDFOperand &o : std::as_const(operands))
        if (const auto v = o.number())
            components.append(*v);
    (stroke ? state.stroke : state.fill) = Paint::solid(space.rgba(components));
}

}  // namespace quorl
