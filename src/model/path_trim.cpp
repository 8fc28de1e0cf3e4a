#include "path_trim.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace quorl::PathTrim {

namespace {

QPointF lerp(QPointF a, QPointF b, double t)
{
    return {a.x() + (b.x() - a.x()) * t, a.y() + (b.y() - a.y()) * t};
}

struct Cubic {
    QPointF p0, p1, p2, p3;

    QPointF at(double t) const
    {
        const double u = 1 - t;
        const double a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
        return {a * p0.x() + b * p1.x() + c * p2.x() + d * p3.x(), a * p0.y() + b * p1.y() + c * p2.y() + d * p3.y()};
    }

    double speed(double t) const
    {
        const double u = 1 - t;
        const double a = 3 * u * u, b = 6 * u * t, c = 3 * t * t;
        const double dx = a * (p1.x() - p0.x()) + b * (p2.x() - p1.x()) + c * (p3.x() - p2.x());
        const double dy = a * (p1.y() - p0.y()) + b * (p2.y() - p1.y()) + c * (p3.y() - p2.y());
        return std::sqrt(dx * dx + dy * dy);
    }

    // Blossom f(u1, u2, u3): the control points of the section over [a, b] are f(a,a,a),
    // f(a,a,b), f(a,b,b), f(b,b,b).
    QPointF blossom(double u1, double u2, double u3) const
    {
        const QPointF a = lerp(p0, p1, u1), b = lerp(p1, p2, u1), c = lerp(p2, p3, u1);
        return lerp(lerp(a, b, u2), lerp(b, c, u2), u3);
    }

    Cubic section(double a, double b) const
    {
        return {a == 0 ? p0 : blossom(a, a, a), blossom(a, a, b), blossom(a, b, b), b == 1 ? p3 : blossom(b, b, b)};
    }
};

// Arc length by 3-point Gauss–Legendre on four equal parameter steps, each halved until the
// halves agree with the whole. A quarter circle of radius 100 costs 36 speed evaluations and
// is off by 3e-8; the kink of the speed at a cusp, which defeats any fixed rule, costs a few
// more halvings (worst of 2000 random curves: 6e-4 px, against 0.45 px for 24 chords).
constexpr int kSteps = 4;
constexpr int kMaxDepth = 8;
constexpr double kRelativeTolerance = 1e-6;
constexpr std::array<double, 3> kNodes{-0.7745966692414834, 0.0, 0.7745966692414834};
constexpr std::array<double, 3> kWeights{5.0 / 9.0, 8.0 / 9.0, 5.0 / 9.0};

double gauss3(const Cubic &c, double a, double b)
{
    const double half = (b - a) / 2, mid = (a + b) / 2;
    double sum = 0;
    for (int i = 0; i < 3; ++i)
        sum += kWeights[i] * c.speed(mid + half * kNodes[i]);
    return sum * half;
}

double refine(const Cubic &c, double a, double b, double whole, double tolerance, int depth)
{
    const double m = (a + b) / 2;
    const double left = gauss3(c, a, m), right = gauss3(c, m, b);
    if (depth == 0 || std::fabs(left + right - whole) <= tolerance)
        return left + right;
    return refine(c, a, m, left, tolerance / 2, depth - 1) + refine(c, m, b, right, tolerance / 2, depth - 1);
}

// The tolerance of one step: a fraction of the control polygon, the curve's length bound.
double stepTolerance(const Cubic &c)
{
    const double poly = std::hypot(c.p1.x() - c.p0.x(), c.p1.y() - c.p0.y())
        + std::hypot(c.p2.x() - c.p1.x(), c.p2.y() - c.p1.y()) + std::hypot(c.p3.x() - c.p2.x(), c.p3.y() - c.p2.y());
    return kRelativeTolerance * poly / kSteps + 1e-12;
}

double arcLength(const Cubic &c, double a, double b, double tolerance)
{
    return refine(c, a, b, gauss3(c, a, b), tolerance, kMaxDepth);
}

std::array<double, kSteps + 1> cumulativeLengths(const Cubic &c)
{
    const double tol = stepTolerance(c);
    std::array<double, kSteps + 1> cum{};
    for (int i = 0; i < kSteps; ++i)
        cum[i + 1] = cum[i] + arcLength(c, double(i) / kSteps, double(i + 1) / kSteps, tol);
    return cum;
}

// The parameter at arc length `len` from the start (0 < len < total length), by Newton steps
// inside the step that holds it.
double parameterAt(const Cubic &c, double len)
{
    const auto cum = cumulativeLengths(c);
    const double tol = stepTolerance(c);
    int i = 0;
    while (i < kSteps - 1 && cum[i + 1] < len)
        ++i;
    const double ta = double(i) / kSteps, tb = double(i + 1) / kSteps;
    const double span = cum[i + 1] - cum[i];
    if (!(span > 0))
        return ta;
    double t = ta + (tb - ta) * (len - cum[i]) / span;
    for (int iter = 0; iter < 8; ++iter) {
        const double err = cum[i] + arcLength(c, ta, t, tol) - len;
        const double v = c.speed(t);
        if (std::fabs(err) <= 1e-9 * (1 + len) || !(v > 0))
            break;
        t = std::clamp(t - err / v, ta, tb);
    }
    return t;
}

struct Segment {
    Cubic c;  // a line keeps its ends in p0 and p3
    bool curve = false;
    int subpath = 0;
    double length = 0;
};

QList<Segment> segments(const QPainterPath &path)
{
    QList<Segment> out;
    out.reserve(path.elementCount());
    QPointF current;
    int subpath = -1;
    const int n = path.elementCount();
    for (int i = 0; i < n; ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        switch (e.type) {
        case QPainterPath::MoveToElement:
            current = e;
            ++subpath;
            break;
        case QPainterPath::LineToElement: {
            Segment s;
            s.c = {current, current, QPointF(e), QPointF(e)};
            s.subpath = std::max(subpath, 0);
            s.length = std::hypot(e.x - current.x(), e.y - current.y());
            out.append(s);
            current = e;
            break;
        }
        case QPainterPath::CurveToElement: {
            if (i + 2 >= n)
                return out;
            Segment s;
            s.c = {current, QPointF(e), QPointF(path.elementAt(i + 1)), QPointF(path.elementAt(i + 2))};
            s.curve = true;
            s.subpath = std::max(subpath, 0);
            s.length = cumulativeLengths(s.c)[kSteps];
            out.append(s);
            current = s.c.p3;
            i += 2;
            break;
        }
        case QPainterPath::CurveToDataElement:
            break;  // consumed with its curve
        }
    }
    return out;
}

// The segments of a path shape's own outline, as toPainterPath draws them, but keeping the
// segments of no length that a repeated node makes (QPainterPath drops them).
QList<Segment> segments(const QList<Subpath> &subpaths)
{
    QList<Segment> out;
    int index = 0;
    for (const Subpath &sub : subpaths) {
        const qsizetype n = sub.nodes.size();
        if (n == 0)
            continue;
        const qsizetype count = sub.closed && n >= 2 ? n : n - 1;
        for (qsizetype k = 0; k < count; ++k) {
            const PathNode &a = sub.nodes[k];
            const PathNode &b = sub.nodes[(k + 1) % n];
            Segment s;
            s.c = {a.point, a.outHandle, b.inHandle, b.point};
            s.curve = true;
            s.subpath = index;
            s.length = cumulativeLengths(s.c)[kSteps];
            out.append(s);
        }
        ++index;
    }
    return out;
}

QPainterPath trimSegments(const QList<Segment> &segs, double from, double to)
{
    QPainterPath out;
    if (std::isnan(from) || std::isnan(to))
        return out;
    const double lo = std::clamp(std::min(from, to), 0.0, 1.0);
    const double hi = std::clamp(std::max(from, to), 0.0, 1.0);
    if (!(hi > lo))
        return out;
    double total = 0;
    for (const Segment &s : segs)
        total += s.length;
    if (!(total > 0) || !std::isfinite(total))
        return out;

    const double a = lo * total, b = hi * total;
    double s = 0;
    int openSubpath = -1;  // the subpath whose stretch is being continued
    for (const Segment &seg : segs) {
        const double s0 = s, d = seg.length;
        s += d;
        if (s0 >= b)
            break;
        // A segment of no length (a repeated point) ends the stroke there: the stretch goes on
        // as a new subpath, so the point gets caps rather than a join.
        if (!(d > 0)) {
            openSubpath = -1;
            continue;
        }
        if (s <= a)
            continue;
        double u0 = std::max(a - s0, 0.0) / d, u1 = std::min(b - s0, d) / d;
        // Summation order can leave a cut a rounding error away from a segment's end.
        if (u0 < 1e-12)
            u0 = 0;
        if (u1 > 1 - 1e-12)
            u1 = 1;
        if (!(u1 > u0))
            continue;
        if (!seg.curve) {
            const QPointF p = u0 == 0 ? seg.c.p0 : lerp(seg.c.p0, seg.c.p3, u0);
            const QPointF q = u1 == 1 ? seg.c.p3 : lerp(seg.c.p0, seg.c.p3, u1);
            if (openSubpath != seg.subpath)
                out.moveTo(p);
            out.lineTo(q);
        } else {
            const double t0 = u0 == 0 ? 0 : parameterAt(seg.c, u0 * d);
            const double t1 = u1 == 1 ? 1 : parameterAt(seg.c, u1 * d);
            const Cubic c = seg.c.section(t0, t1);
            if (openSubpath != seg.subpath)
                out.moveTo(c.p0);
            out.cubicTo(c.p1, c.p2, c.p3);
        }
        openSubpath = seg.subpath;
    }
    return out;
}

}  // namespace

QList<Polyline> flatten(const QPainterPath &path)
{
    constexpr int steps = 24;
    QList<Polyline> out;
    Polyline current;
    const int n = path.elementCount();
    for (int i = 0; i < n; ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        switch (e.type) {
        case QPainterPath::MoveToElement:
            if (current.size() > 1)
                out.append(current);
            current = {QPointF(e)};
            break;
        case QPainterPath::LineToElement:
            current.append(e);
            break;
        case QPainterPath::CurveToElement: {
            if (i + 2 >= n || current.isEmpty())
                break;
            const Cubic c{current.constLast(), QPointF(e), QPointF(path.elementAt(i + 1)), QPointF(path.elementAt(i + 2))};
            for (int k = 1; k <= steps; ++k)
                current.append(k == steps ? c.p3 : c.at(double(k) / steps));
            i += 2;
            break;
        }
        case QPainterPath::CurveToDataElement:
            break;
        }
    }
    if (current.size() > 1)
        out.append(current);
    return out;
}

double length(const QPainterPath &path)
{
    double total = 0;
    for (const Segment &s : segments(path))
        total += s.length;
    return total;
}

QPainterPath trim(const QPainterPath &path, double from, double to)
{
    QPainterPath out = trimSegments(segments(path), from, to);
    // Only now: setting it on an empty path would give it a stray move to the origin.
    if (!out.isEmpty())
        out.setFillRule(path.fillRule());
    return out;
}

QPainterPath trim(const QList<Subpath> &subpaths, double from, double to)
{
    return trimSegments(segments(subpaths), from, to);
}

}  // namespace quorl::PathTrim
