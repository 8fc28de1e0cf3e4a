#pragma once

// The outline of a shape content at a time: the geometry the renderer fills and strokes, the
// canvas hit-tests, path conversion and boolean operations start from, and bounds measure.

#include "shape_content.h"

#include <QPainterPath>

namespace quorl {

// In layer coordinates (centred on the origin, y down), untrimmed and undashed. Rectangles,
// ellipses, stars and polygons use the absolute size at t; a path shape is its subpaths as
// drawn, unscaled. Where trimming starts: a rectangle at its top-left corner (just after its
// rounding), a star or polygon at its top vertex, an ellipse at its right end; all run
// clockwise on screen.
QPainterPath shapePath(const ShapeContent &shape, double t);

}  // namespace quorl
