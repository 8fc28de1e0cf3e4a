#include "bezier.h"

#include "json_fields.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

namespace quorl {

namespace {

bool samePoint(QPointF a, QPointF b) { return a.x() == b.x() && a.y() == b.y(); }

double distance(QPointF a, QPointF b) { return std::hypot(a.x() - b.x(), a.y() - b.y()); }

QPointF lerp(QPointF a, QPointF b, double t) { return a + t * (b - a); }

// Control points of segment k: node k to node k + 1, or back to node 0 for the closing one.
std::array<QPointF, 4> segmentPoints(const Subpath &s, qsizetype k)
{
    const PathNode &from = s.nodes[k];
    const PathNode &to = s.nodes[(k + 1) % s.nodes.size()];
    return {from.point, from.outHandle, to.inHandle, to.point};
}

QPointF cubicAt(const std::array<QPointF, 4> &p, double t)
{
    const double u = 1 - t;
    return u * u * u * p[0] + 3 * u * u * t * p[1] + 3 * u * t * t * p[2] + t * t * t * p[3];
}

// How near the start a last node must lie to be the closing segment's end.
constexpr double closeEnough = 0.01;

// Makes the nodes of a subpath being closed into its closed form, keeping at least `keep` of
// them. A last node on the start, or a hair off it, is the closing segment's end: it goes, and
// hands its in handle to node 0, so a closing segment too short to see does not leave a kink.
void mergeNearStart(QList<PathNode> &nodes, qsizetype keep)
{
    if (nodes.size() > keep && distance(nodes.last().point, nodes.first().point) < closeEnough) {
        nodes.first().inHandle = nodes.last().inHandle;
        nodes.removeLast();
    }
}

// Whether the curve from the first node to the second (of two) strays no farther from the first
// node's point than a closing segment may, sampled as finely as the nearest segment is found.
bool staysAtStart(const QList<PathNode> &nodes)
{
    if (nodes.size() != 2)
        return false;
    const std::array<QPointF, 4> curve{nodes[0].point, nodes[0].outHandle, nodes[1].inHandle, nodes[1].point};
    constexpr int steps = 40;
    for (int j = 1; j <= steps; ++j)
        if (distance(cubicAt(curve, double(j) / steps), curve[0]) >= closeEnough)
            return false;
    return true;
}

}  // namespace

bool PathNode::isCorner() const
{
    return samePoint(inHandle, point) && samePoint(outHandle, point);
}

bool operator==(const PathNode &a, const PathNode &b)
{
    return samePoint(a.point, b.point) && samePoint(a.inHandle, b.inHandle) && samePoint(a.outHandle, b.outHandle);
}

qsizetype Subpath::segmentCount() const
{
    if (closed)
        return nodes.size();
    return nodes.isEmpty() ? 0 : nodes.size() - 1;
}

namespace Bezier {

QList<Subpath> areaSubpaths(const QPainterPath &path)
{
    QList<Subpath> out;
    QList<PathNode> nodes;
    bool lastIsLine = false;
    auto flush = [&] {
        // QPainterPath closes a subpath with a line back to its start: that line is the close.
        if (nodes.size() >= 2 && samePoint(nodes.last().point, nodes.first().point) && lastIsLine)
            nodes.removeLast();
        // At least two nodes, so that a lone curve looping back to its start still draws.
        mergeNearStart(nodes, 2);
        if (!nodes.isEmpty())
            out.append(Subpath{nodes, true});
        nodes.clear();
        lastIsLine = false;
    };
    const int n = path.elementCount();
    for (int i = 0; i < n; ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        switch (e.type) {
        case QPainterPath::MoveToElement:
            flush();
            nodes = {PathNode::corner(e)};
            break;
        case QPainterPath::LineToElement:
            if (nodes.isEmpty())
                break;  // QPainterPath always opens with a move-to
            nodes.append(PathNode::corner(e));
            lastIsLine = true;
            break;
        case QPainterPath::CurveToElement:
            // A curve-to is always followed by its two data elements (second control, end).
            if (i + 2 < n && !nodes.isEmpty()) {
                nodes.last().outHandle = e;
                const QPointF end = path.elementAt(i + 2);
                nodes.append({end, path.elementAt(i + 1), end});
                lastIsLine = false;
            }
            i += 2;
            break;
        case QPainterPath::CurveToDataElement:
            break;
        }
    }
    flush();
    // A lone point encloses nothing.
    out.removeIf([](const Subpath &s) { return s.nodes.size() < 2; });
    return out;
}

void PathBuilder::startIfNeeded()
{
    if (!nodes_.isEmpty())
        return;
    // As QPainterPath: after a close, the next segment starts where the closed subpath began;
    // on an empty path, at the origin.
    const QPointF from = afterClose_ ? start_ : QPointF(0, 0);
    if (path_.elementCount() == 0)
        path_.moveTo(from);
    nodes_ = {PathNode::corner(from)};
    afterClose_ = false;
}

void PathBuilder::finishOpen()
{
    if (nodes_.size() >= 2)
        done_.append(Subpath{nodes_, false});
    nodes_.clear();
}

void PathBuilder::moveTo(QPointF p)
{
    finishOpen();
    path_.moveTo(p);
    nodes_ = {PathNode::corner(p)};
    afterClose_ = false;
}

void PathBuilder::lineTo(QPointF p)
{
    startIfNeeded();
    // QPainterPath drops a line to the same point; the nodes keep it, as a trimmed stroke
    // splits there.
    path_.lineTo(p);
    nodes_.append(PathNode::corner(p));
    lastIsLine_ = true;
}

void PathBuilder::quadTo(QPointF c, QPointF p)
{
    startIfNeeded();
    // The cubic that is exactly this quadratic, computed as QPainterPath does.
    const QPointF a = nodes_.last().point;
    cubicTo(QPointF((a.x() + 2 * c.x()) / 3, (a.y() + 2 * c.y()) / 3),
            QPointF((p.x() + 2 * c.x()) / 3, (p.y() + 2 * c.y()) / 3), p);
}

void PathBuilder::cubicTo(QPointF c1, QPointF c2, QPointF p)
{
    startIfNeeded();
    path_.cubicTo(c1, c2, p);
    nodes_.last().outHandle = c1;
    nodes_.append({p, c2, p});
    lastIsLine_ = false;
}

void PathBuilder::close()
{
    if (nodes_.isEmpty())
        return;
    path_.closeSubpath();
    start_ = nodes_.first().point;
    // After a curve two nodes stay, so that a lone curve looping back to its start still draws;
    // a line a hair long encloses nothing, and goes like any other, and so does a curve that
    // never leaves the hair's breadth around the start.
    mergeNearStart(nodes_, lastIsLine_ || staysAtStart(nodes_) ? 1 : 2);
    done_.append(Subpath{nodes_, true});
    nodes_.clear();
    lastIsLine_ = false;
    afterClose_ = true;
}

QList<Subpath> PathBuilder::subpaths() const
{
    QList<Subpath> out = done_;
    if (nodes_.size() >= 2)
        out.append(Subpath{nodes_, false});
    // An open subpath that never leaves its point draws nothing: a lone point.
    out.removeIf([](const Subpath &s) {
        return !s.closed && std::all_of(s.nodes.begin(), s.nodes.end(), [&](const PathNode &n) {
            return samePoint(n.point, s.nodes[0].point) && samePoint(n.inHandle, n.point) && samePoint(n.outHandle, n.point);
        });
    });
    return out;
}

QPainterPath toPainterPath(const QList<Subpath> &subpaths)
{
    QPainterPath path;
    for (const Subpath &s : subpaths) {
        const qsizetype n = s.nodes.size();
        if (n == 0)
            continue;
        path.moveTo(s.nodes[0].point);
        for (qsizetype k = 1; k < n; ++k)
            path.cubicTo(s.nodes[k - 1].outHandle, s.nodes[k].inHandle, s.nodes[k].point);
        if (s.closed && n >= 2) {
            path.cubicTo(s.nodes[n - 1].outHandle, s.nodes[0].inHandle, s.nodes[0].point);
            path.closeSubpath();
        }
    }
    return path;
}

QList<Subpath> transform(const QList<Subpath> &subpaths, const QTransform &m)
{
    QList<Subpath> out = subpaths;
    for (Subpath &s : out) {
        for (PathNode &node : s.nodes) {
            node.point = m.map(node.point);
            node.inHandle = m.map(node.inHandle);
            node.outHandle = m.map(node.outHandle);
        }
    }
    return out;
}

QList<QPointF> simplify(const QList<QPointF> &points, double epsilon)
{
    const qsizetype n = points.size();
    if (n < 3)
        return points;
    // The recursive reduction keeps exactly the split points and the ends; marking them with
    // an explicit stack gives the same result without deep recursion on long strokes.
    QList<bool> keep(n, false);
    keep[0] = keep[n - 1] = true;
    QList<std::pair<qsizetype, qsizetype>> ranges{{0, n - 1}};
    while (!ranges.isEmpty()) {
        const auto [lo, hi] = ranges.takeLast();
        if (hi - lo < 2)
            continue;
        const QPointF a = points[lo];
        const QPointF b = points[hi];
        const double len = distance(a, b);
        double best = -1;
        qsizetype bestIndex = lo;
        for (qsizetype i = lo + 1; i < hi; ++i) {
            const QPointF p = points[i];
            const double d = len > 0
                ? std::fabs((b.y() - a.y()) * p.x() - (b.x() - a.x()) * p.y() + b.x() * a.y() - b.y() * a.x()) / len
                : distance(p, a);
            if (d > best) {
                best = d;
                bestIndex = i;
            }
        }
        if (best > epsilon) {
            keep[bestIndex] = true;
            ranges.append({lo, bestIndex});
            ranges.append({bestIndex, hi});
        }
    }
    QList<QPointF> out;
    for (qsizetype i = 0; i < n; ++i)
        if (keep[i])
            out.append(points[i]);
    return out;
}

QList<PathNode> smoothNodes(const QList<QPointF> &points, bool closed)
{
    const qsizetype n = points.size();
    QList<PathNode> out;
    out.reserve(n);
    for (qsizetype k = 0; k < n; ++k) {
        const QPointF p = points[k];
        if (n >= 3 && (closed || (k > 0 && k < n - 1))) {
            const QPointF o = (points[(k + 1) % n] - points[(k - 1 + n) % n]) / 6;
            out.append({p, p - o, p + o});
        } else {
            out.append(PathNode::corner(p));
        }
    }
    return out;
}

std::optional<NearestSegment> nearestSegment(const QList<Subpath> &subpaths, QPointF p)
{
    std::optional<NearestSegment> best;
    for (qsizetype s = 0; s < subpaths.size(); ++s) {
        const Subpath &sub = subpaths[s];
        const qsizetype segments = sub.segmentCount();
        for (qsizetype k = 0; k < segments; ++k) {
            const auto ctrl = segmentPoints(sub, k);
            for (int j = 0; j <= 40; ++j) {
                const double t = j / 40.0;
                const double d = distance(cubicAt(ctrl, t), p);
                if (!best || d < best->dist)
                    best = NearestSegment{s, k, t, d};
            }
        }
    }
    return best;
}

qsizetype insertNode(QList<Subpath> &subpaths, qsizetype sub, qsizetype seg, double t)
{
    Q_ASSERT(sub >= 0 && sub < subpaths.size());
    Subpath &s = subpaths[sub];
    const qsizetype n = s.nodes.size();
    Q_ASSERT(seg >= 0 && seg < n);
    const qsizetype e = (seg + 1) % n;
    const QPointF p0 = s.nodes[seg].point;
    const QPointF p1 = s.nodes[seg].outHandle;
    const QPointF p2 = s.nodes[e].inHandle;
    const QPointF p3 = s.nodes[e].point;
    const QPointF p01 = lerp(p0, p1, t);
    const QPointF p12 = lerp(p1, p2, t);
    const QPointF p23 = lerp(p2, p3, t);
    const QPointF p012 = lerp(p01, p12, t);
    const QPointF p123 = lerp(p12, p23, t);
    const QPointF split = lerp(p012, p123, t);
    s.nodes[seg].outHandle = p01;
    s.nodes[e].inHandle = p23;
    s.nodes.insert(seg + 1, PathNode{split, p012, p123});
    return seg + 1;
}

}  // namespace Bezier

template <>
struct JsonFields<PathNode> {
    static constexpr auto list = std::tuple{
        field("point", &PathNode::point),
        field("inHandle", &PathNode::inHandle),
        field("outHandle", &PathNode::outHandle),
    };
};
template struct JsonCodec<PathNode>;

template <>
struct JsonFields<Subpath> {
    static constexpr auto list = std::tuple{
        field("nodes", &Subpath::nodes),
        field("closed", &Subpath::closed),
    };
};
template struct JsonCodec<Subpath>;

bool allFinite(const QList<Subpath> &subpaths)
{
    const auto finite = [](QPointF p) { return std::isfinite(p.x()) && std::isfinite(p.y()); };
    for (const Subpath &s : subpaths)
        for (const PathNode &n : s.nodes)
            if (!finite(n.point) || !finite(n.inHandle) || !finite(n.outHandle))
                return false;
    return true;
}

}  // namespace quorl
