#include "model/path_trim.h"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <limits>

namespace PathTrim = quorl::PathTrim;

namespace {

QPainterPath polyline(std::initializer_list<QPointF> points, bool closed = false)
{
    QPainterPath p;
    bool first = true;
    for (QPointF q : points) {
        if (first)
            p.moveTo(q);
        else
            p.lineTo(q);
        first = false;
    }
    if (closed)
        p.closeSubpath();
    return p;
}

QPainterPath square10() { return polyline({{0, 0}, {10, 0}, {10, 10}, {0, 10}}, true); }

// Each subpath's on-curve points (move, line and curve end points), in order.
QList<QList<QPointF>> vertices(const QPainterPath &p)
{
    QList<QList<QPointF>> out;
    for (int i = 0; i < p.elementCount(); ++i) {
        const QPainterPath::Element e = p.elementAt(i);
        if (e.isMoveTo())
            out.append(QList<QPointF>{e});
        else if (e.isLineTo())
            out.last().append(e);
        else if (e.isCurveTo()) {
            out.last().append(p.elementAt(i + 2));
            i += 2;
        }
    }
    return out;
}

void expectNear(QPointF actual, QPointF expected, double tol = 1e-9)
{
    EXPECT_NEAR(actual.x(), expected.x(), tol) << "expected (" << expected.x() << ", " << expected.y() << ")";
    EXPECT_NEAR(actual.y(), expected.y(), tol) << "expected (" << expected.x() << ", " << expected.y() << ")";
}

void expectVertices(const QPainterPath &p, const QList<QList<QPointF>> &expected)
{
    const auto actual = vertices(p);
    ASSERT_EQ(actual.size(), expected.size());
    for (qsizetype s = 0; s < actual.size(); ++s) {
        ASSERT_EQ(actual[s].size(), expected[s].size()) << "subpath " << s;
        for (qsizetype i = 0; i < actual[s].size(); ++i)
            expectNear(actual[s][i], expected[s][i]);
    }
}

// Arc length by many chords: slow, simple and independent of the code under test.
double chordLength(const QPainterPath &p)
{
    double total = 0;
    QPointF cur;
    for (int i = 0; i < p.elementCount(); ++i) {
        const QPainterPath::Element e = p.elementAt(i);
        if (e.isMoveTo()) {
            cur = e;
        } else if (e.isLineTo()) {
            total += std::hypot(e.x - cur.x(), e.y - cur.y());
            cur = e;
        } else if (e.isCurveTo()) {
            const QPointF p0 = cur, p1 = e, p2 = p.elementAt(i + 1), p3 = p.elementAt(i + 2);
            constexpr int n = 200000;
            QPointF prev = p0;
            for (int k = 1; k <= n; ++k) {
                const double t = double(k) / n, u = 1 - t;
                const QPointF q = u * u * u * p0 + 3 * u * u * t * p1 + 3 * u * t * t * p2 + t * t * t * p3;
                total += std::hypot(q.x() - prev.x(), q.y() - prev.y());
                prev = q;
            }
            cur = p3;
            i += 2;
        }
    }
    return total;
}

// Lines, a smooth curve, a curve with a cusp and a second subpath.
QPainterPath mixedPath()
{
    QPainterPath p;
    p.moveTo(0, 0);
    p.lineTo(40, 0);
    p.cubicTo(60, 0, 80, 30, 60, 50);
    p.cubicTo(100, 100, 0, 100, 40, 50);  // crosses its own handles: a cusp
    p.moveTo(-20, 0);
    p.cubicTo(-20, -30, -50, -30, -50, 0);
    p.lineTo(-20, 0);
    return p;
}

}  // namespace

TEST(PathTrimFlatten, SplitsCurvesIntoFixedStepsAndDropsLonePoints)
{
    QPainterPath p;
    p.moveTo(5, 5);  // a lone point: no polyline
    p.moveTo(0, 0);
    p.lineTo(10, 0);
    p.cubicTo(10, 10, 20, 10, 20, 0);
    p.addRect(QRectF(100, 100, 10, 10));
    const auto lines = PathTrim::flatten(p);
    ASSERT_EQ(lines.size(), 2);
    ASSERT_EQ(lines[0].size(), 2 + 24);
    expectNear(lines[0][13], {15, 7.5});  // the curve's midpoint, step 12 of 24
    expectNear(lines[0].last(), {20, 0});
    // A closed rectangle keeps its closing segment.
    EXPECT_EQ(lines[1].size(), 5);
    expectNear(lines[1].last(), {100, 100});
}

TEST(PathTrim, FractionsAreOrderedAndClamped)
{
    const QPainterPath sq = square10();
    const QList<QList<QPointF>> whole{{{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}}};
    const QList<QList<QPointF>> quarterToMiddle{{{5, 0}, {10, 0}, {10, 10}, {5, 10}}};
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        double from, to;
        QList<QList<QPointF>> expected;
    } cases[] = {
        {0, 1, whole},
        {-0.5, 2, whole},
        {0.125, 0.625, quarterToMiddle},
        {0.625, 0.125, quarterToMiddle},
        {0, 0.5, {{{0, 0}, {10, 0}, {10, 10}}}},
        {0.5, 0.5, {}},
        {1.2, 1.5, {}},
        {-1, 0, {}},
        {nan, 1, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "trim " << c.from << " … " << c.to);
        const QPainterPath r = PathTrim::trim(sq, c.from, c.to);
        expectVertices(r, c.expected);
        if (c.expected.isEmpty()) {
            EXPECT_EQ(r.elementCount(), 0);
        }
    }
}

TEST(PathTrim, PathsWithoutLengthGiveNothing)
{
    QPainterPath movesOnly;
    movesOnly.moveTo(1, 1);
    movesOnly.moveTo(5, 5);
    for (const QPainterPath &p : {QPainterPath(), movesOnly, polyline({{3, 3}})}) {
        EXPECT_EQ(PathTrim::trim(p, 0, 1).elementCount(), 0);
        EXPECT_EQ(PathTrim::length(p), 0);
    }
}

TEST(PathTrim, KeepsTheFillRule)
{
    QPainterPath p = square10();
    p.setFillRule(Qt::WindingFill);
    EXPECT_EQ(PathTrim::trim(p, 0, 0.5).fillRule(), Qt::WindingFill);
}

TEST(PathTrim, LengthRunsOnAcrossSubpaths)
{
    // Lengths 10 and 30; 0.2 … 0.5 of 40 is 8 … 20: the last 2 units of the first and the
    // first 10 of the second, as two subpaths.
    QPainterPath p = polyline({{0, 0}, {10, 0}});
    p.addPath(polyline({{0, 10}, {0, 40}}));
    expectVertices(PathTrim::trim(p, 0.2, 0.5), {{{8, 0}, {10, 0}}, {{0, 10}, {0, 20}}});
    // A stretch ending exactly where a subpath ends leaves no dot at the next one's start.
    expectVertices(PathTrim::trim(p, 0, 0.25), {{{0, 0}, {10, 0}}});
}

TEST(PathTrim, RepeatedPointSplitsTheStretch)
{
    // Qt drops a line to the current point, so make the duplicate by moving one.
    QPainterPath p = polyline({{0, 0}, {5, 0}, {6, 0}, {5, 5}});
    p.setElementPositionAt(2, 5, 0);
    expectVertices(PathTrim::trim(p, 0, 1), {{{0, 0}, {5, 0}}, {{5, 0}, {5, 5}}});
    // Cut on both sides of the repeat: still two pieces, each cut where the length says.
    expectVertices(PathTrim::trim(p, 0.2, 0.8), {{{2, 0}, {5, 0}}, {{5, 0}, {5, 3}}});
    // A repeat outside the stretch changes nothing.
    expectVertices(PathTrim::trim(p, 0.6, 1), {{{5, 1}, {5, 5}}});
}

TEST(PathTrim, MeasuresCurvesAsCurves)
{
    const double k = 0.5522847498307936 * 100;
    const struct {
        const char *name;
        QPointF p0, p1, p2, p3;
    } cubics[] = {
        {"quarter arc", {100, 0}, {100, k}, {k, 100}, {0, 100}},
        {"cusp", {0, 0}, {100, 100}, {0, 100}, {100, 0}},
        {"loop", {0, 0}, {150, 100}, {-50, 100}, {100, 0}},
        {"doubling back on a line", {0, 0}, {100, 0}, {0, 0}, {100, 0}},
        {"handles on the ends", {0, 0}, {0, 0}, {80, 60}, {80, 60}},
    };
    for (const auto &c : cubics) {
        SCOPED_TRACE(c.name);
        QPainterPath p;
        p.moveTo(c.p0);
        p.cubicTo(c.p1, c.p2, c.p3);
        const double reference = chordLength(p);
        EXPECT_NEAR(PathTrim::length(p), reference, 1e-3);
    }
}

TEST(PathTrim, CutsCurvesOnTheCurve)
{
    QPainterPath circle;
    circle.addEllipse(QRectF(-100, -100, 200, 200));  // starts at (100, 0), turns clockwise on screen
    const double total = PathTrim::length(circle);
    const QPainterPath eighth = PathTrim::trim(circle, 0, 0.125);
    ASSERT_EQ(vertices(eighth).size(), 1);
    EXPECT_TRUE(eighth.elementAt(1).isCurveTo()) << "curves stay curves";
    const QPointF end = vertices(eighth).first().last();
    // Qt's four-cubic circle is symmetric about the diagonal, so its 1/8 point lies on it.
    EXPECT_NEAR(end.x(), end.y(), 1e-6);
    EXPECT_NEAR(std::hypot(end.x(), end.y()), 100, 0.03);
    EXPECT_NEAR(PathTrim::length(eighth), total / 8, 1e-6);
    // A stretch cut from inside one cubic follows that cubic.
    const QPainterPath inner = PathTrim::trim(circle, 0.05, 0.2);
    for (double f = 0; f <= 1; f += 0.125)
        EXPECT_NEAR(QLineF(QPointF(), inner.pointAtPercent(f)).length(), 100, 0.03) << f;
}

TEST(PathTrim, NeighbouringStretchesMeetAndAddUp)
{
    const QPainterPath p = mixedPath();
    const double total = PathTrim::length(p);
    EXPECT_NEAR(total, chordLength(p), 1e-3);
    const double cuts[] = {0, 0.03, 0.2, 0.31, 0.5, 0.62, 0.77, 0.9, 1};
    double sum = 0;
    for (size_t i = 0; i + 1 < std::size(cuts); ++i) {
        SCOPED_TRACE(testing::Message() << cuts[i] << " … " << cuts[i + 1]);
        const QPainterPath part = PathTrim::trim(p, cuts[i], cuts[i + 1]);
        const double len = PathTrim::length(part);
        EXPECT_NEAR(len, (cuts[i + 1] - cuts[i]) * total, 1e-6 * total);
        sum += len;
        if (i + 2 < std::size(cuts)) {
            const QPainterPath next = PathTrim::trim(p, cuts[i + 1], cuts[i + 2]);
            expectNear(vertices(part).last().last(), vertices(next).first().first(), 1e-6);
        }
    }
    EXPECT_NEAR(sum, total, 1e-6 * total);
}
