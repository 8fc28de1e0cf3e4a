#pragma once

// Cubic Bezier outlines of path shapes, kept as our own values (node = point with absolute
// in and out handles); QPainterPath is only the form they take to be drawn or measured.

#include "json_io.h"

#include <QList>
#include <QPainterPath>
#include <QPointF>
#include <QTransform>

#include <optional>

namespace quorl {

struct PathNode {
    QPointF point;
    QPointF inHandle;
    QPointF outHandle;

    static PathNode corner(QPointF p) { return {p, p, p}; }
    bool isCorner() const;
    // Exact comparison of all six coordinates (QPointF's own == is fuzzy).
    friend bool operator==(const PathNode &a, const PathNode &b);
};

struct Subpath {
    QList<PathNode> nodes;
    bool closed = false;

    // Open: nodes − 1 segments; closed: one per node, the last running back to node 0.
    qsizetype segmentCount() const;
    friend bool operator==(const Subpath &a, const Subpath &b) = default;
};

struct NearestSegment {
    qsizetype sub = 0;
    qsizetype seg = 0;
    double t = 0;
    double dist = 0;
};

// Whether every point and handle is a finite number: outlines from outside are checked with it
// before they reach a document.
bool allFinite(const QList<Subpath> &subpaths);

namespace Bezier {
// Reads any QPainterPath back into subpaths (lines and quadratics become cubics).
QList<Subpath> subpaths(const QPainterPath &path);
// Move-to, cubic-to and close elements only; straight segments are cubics too.
QPainterPath toPainterPath(const QList<Subpath> &subpaths);
QList<Subpath> transform(const QList<Subpath> &subpaths, const QTransform &m);
// Ramer–Douglas–Peucker thinning of a freehand stroke.
QList<QPointF> simplify(const QList<QPointF> &points, double epsilon);
// Catmull-Rom style handles through the points; open ends are corners.
QList<PathNode> smoothNodes(const QList<QPointF> &points, bool closed);
std::optional<NearestSegment> nearestSegment(const QList<Subpath> &subpaths, QPointF p);
// Splits a segment at t by de Casteljau; returns the new node's index. Arguments must name
// an existing segment (as nearestSegment returns them).
qsizetype insertNode(QList<Subpath> &subpaths, qsizetype sub, qsizetype seg, double t);
}  // namespace Bezier

template <>
struct JsonCodec<PathNode> {
    static QJsonValue encode(const PathNode &n);
    static PathNode decode(const QJsonValue &v, const JsonPath &p);
};
template <>
struct JsonCodec<Subpath> {
    static QJsonValue encode(const Subpath &s);
    static Subpath decode(const QJsonValue &v, const JsonPath &p);
};

}  // namespace quorl
