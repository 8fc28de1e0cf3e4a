/*
 * Checks the outline that shapePath draws for a shape at a given time. Rectangles, ellipses, stars
 * and polygons are centred on the origin and fill the absolute value of their size, while path
 * shapes draw their own nodes and disregard it. The tests build a shape with the helper, override
 * the parameters they need and compare points of the resulting path. They fix the starting point
 * too, and for rectangles, stars and polygons the direction, not just the filled area.
 */
#include "model/shape_path.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using quorl::ShapeContent;
using quorl::ShapeType;

namespace {

// Sets just the type and the unanimated size. Other parameters keep the defaults of ShapeContent,
// so a test must set whatever else it depends on.
ShapeContent shape(ShapeType type, QSizeF size)
{
    ShapeContent s;
    s.type = type;
    s.edit().size.base = size;
    return s;
}

// A failure prints the whole expected point, since a single coordinate would not tell which vertex
// is off.
void expectClose(QPointF actual, QPointF expected, double tol = 1e-9)
{
    EXPECT_NEAR(actual.x(), expected.x(), tol) << "expected (" << expected.x() << ", " << expected.y() << ")";
    EXPECT_NEAR(actual.y(), expected.y(), tol) << "expected (" << expected.x() << ", " << expected.y() << ")";
}

void expectRectClose(const QRectF &actual, const QRectF &expected, double tol = 1e-9)
{
    expectClose(actual.topLeft(), expected.topLeft(), tol);
    expectClose(actual.bottomRight(), expected.bottomRight(), tol);
}

// The straight-edged vertices of a star or polygon, without the closing repeat.
QList<QPointF> cornerPoints(const QPainterPath &p)
{
    // Takes each path element as a vertex, which holds for straight edges only: a curve would add
    // its control points.
    QList<QPointF> out;
    for (int i = 0; i < p.elementCount(); ++i)
        out.append(p.elementAt(i));
    // Closing the outline ends it on its first point again, which would count that vertex twice.
    if (out.size() > 1 && out.first() == out.last())
        out.removeLast();
    return out;
}

// Angles start at the right and, with y pointing down, grow clockwise, so -90 is the top. Separate
// radii let the same angle serve for a stretched shape.
QPointF vertex(double angleDegrees, double rx, double ry)
{
    const double a = angleDegrees * std::numbers::pi / 180;
    return {rx * std::cos(a), ry * std::sin(a)};
}

}  // namespace

TEST(ShapePath, RectangleCornerRadiusIsClamped)
{
    const struct {
        QSizeF size;
        double radius;
        double expectedRadius;
    } cases[] = {
        {{100, 40}, 50, 20},   // half the short side
        {{-100, 50}, 40, 25},  // a negative size draws by its absolute value
        {{100, 50}, 10, 10},
        {{100, 50}, -5, 0},    // square corners
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.size.width() << " × " << c.size.height() << " r " << c.radius);
        ShapeContent s = shape(ShapeType::rectangle, c.size);
        s.edit().cornerRadius.base = c.radius;
        const QPainterPath p = quorl::shapePath(s, 0);
        const double w = std::fabs(c.size.width()), h = std::fabs(c.size.height()), r = c.expectedRadius;
        // Uses the absolute width and height, so the -100 by 50 case must cover the same box as a
        // positive size.
        expectRectClose(p.boundingRect(), QRectF(-w / 2, -h / 2, w, h));
        // Starts on the top edge where the top-left rounding ends, heading right.
        expectClose(p.elementAt(0), {-w / 2 + r, -h / 2});
        EXPECT_GT(p.elementAt(1).x, p.elementAt(0).x);
        // The corner is rounded by exactly r: the outline passes through the midpoint of the
        // quarter circle of radius r (or the corner itself when r is 0).
        const double toArc = r - r / std::sqrt(2.0);
        // A step of 0.05 to either side of the arc must be inside and outside, so a radius that is
        // clearly too large or too small fails.
        const QPointF mid(-w / 2 + toArc, -h / 2 + toArc), d(0.05, 0.05);
        EXPECT_TRUE(p.contains(mid + d));
        EXPECT_FALSE(p.contains(mid - d));
    }
}

TEST(ShapePath, EllipseIsInscribedInTheBox)
{
    const QPainterPath p = quorl::shapePath(shape(ShapeType::ellipse, {-120, 60}), 0);
    expectRectClose(p.boundingRect(), QRectF(-60, -30, 120, 60), 1e-6);
    for (double f = 0; f < 1; f += 1.0 / 16) {
        const QPointF q = p.pointAtPercent(f);
        // Dividing by the half axes 60 and 30 maps the ellipse to the unit circle, where the
        // distance from the centre should be 1.
        EXPECT_NEAR(std::hypot(q.x() / 60, q.y() / 30), 1, 3e-4) << f;  // the cubic circle's error
    }
    // The outline starts at the rightmost point.
    expectClose(p.elementAt(0), {60, 0});
}

// Vertices start at the top and go clockwise, in steps of 360 / n for a polygon and 180 / n for a
// star, whose outer and inner points alternate. The five-pointed star therefore goes -90, -54, -18
// degrees, with inner radius 0.5 * 50 = 25. Fewer than 3 points count as 3, so a star of 2 has 6
// vertices.
TEST(ShapePath, StarsAndPolygonsPlaceTheirVertices)
{
    const struct {
        const char *name;
        ShapeType type;
        qint64 points;
        QSizeF size;
        // Ratio of the inner to the outer radius. The polygon cases carry it too, and their
        // vertices must not be affected.
        double inner;
        int vertexCount;
        QList<QPointF> firstVertices;
    } cases[] = {
        {"five-pointed star", ShapeType::star, 5, {100, 100}, 0.5, 10, {{0, -50}, vertex(-54, 25, 25), vertex(-18, 50, 50)}},
        {"star of 2 points has 3", ShapeType::star, 2, {100, 100}, 0.5, 6, {{0, -50}, vertex(-30, 25, 25)}},
        {"polygon of 0 points is a triangle", ShapeType::polygon, 0, {100, 100}, 0.5, 3, {{0, -50}, vertex(30, 50, 50)}},
        {"hexagon stretched by the size", ShapeType::polygon, 6, {-200, 100}, 0.5, 6, {{0, -50}, vertex(-30, 100, 50)}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ShapeContent s = shape(c.type, c.size);
        s.setPoints(c.points);
        s.edit().innerRatio.base = c.inner;
        const QPainterPath p = quorl::shapePath(s, 0);
        const QList<QPointF> v = cornerPoints(p);
        // The count has to be right before the loop indexes into the list.
        ASSERT_EQ(v.size(), c.vertexCount);
        for (qsizetype i = 0; i < c.firstVertices.size(); ++i)
            expectClose(v[i], c.firstVertices[i]);
        // Closed: the outline runs back to the first vertex.
        expectClose(p.currentPosition(), v.first());
    }
}

TEST(ShapePath, AnimatedParametersAreReadAtTheTime)
{
    ShapeContent s = shape(ShapeType::star, {100, 100});
    // Halfway between the linear keys the size is 200 × 100 and the ratio 0.4, so the inner radii
    // are 0.4 * 100 and 0.4 * 50. At designTime the keys are disregarded: the base size of 100 ×
    // 100 applies, with the untouched default ratio 0.45.
    s.edit().size.keyframes = {{0, QSizeF(100, 100), quorl::Easing::linear}, {1, QSizeF(300, 100), quorl::Easing::linear}};
    s.edit().innerRatio.keyframes = {{0, 0.2, quorl::Easing::linear}, {1, 0.6, quorl::Easing::linear}};
    const QList<QPointF> v = cornerPoints(quorl::shapePath(s, 0.5));
    expectClose(v[0], {0, -50});
    expectClose(v[1], vertex(-54, 0.4 * 100, 0.4 * 50));
    // The design view shows the base values.
    expectClose(cornerPoints(quorl::shapePath(s, quorl::designTime))[1], vertex(-54, 0.45 * 50, 0.45 * 50));
}

TEST(ShapePath, PathShapesIgnoreTheSize)
{
    ShapeContent s = shape(ShapeType::path, {10, 10});
    quorl::Subpath sub;
    // The nodes span 300 × 200 from the origin, far from the 10 × 10 size. Scaling to the size or
    // centring the nodes would change the bounds.
    sub.nodes = {quorl::PathNode::corner({0, 0}), quorl::PathNode::corner({300, 0}), quorl::PathNode::corner({300, 200})};
    sub.closed = true;
    s.subpaths = {sub};
    const QPainterPath p = quorl::shapePath(s, 0);
    expectRectClose(p.boundingRect(), QRectF(0, 0, 300, 200));
    // Without subpaths nothing is drawn, not even a box of the given size.
    EXPECT_TRUE(quorl::shapePath(shape(ShapeType::path, {10, 10}), 0).isEmpty());
}
