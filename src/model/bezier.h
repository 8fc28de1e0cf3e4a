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

// Builds an outline element by element, as path data and PDF content say it, in both forms:
// subpaths that keep each one's openness as said (only close() closes one; an open subpath
// that happens to end where it began stays open), and the same outline as a QPainterPath.
// Like QPainterPath, it starts a line or a curve after close() at the closed subpath's start
// (as path data and PDF content draw it) and lets a move after a lone move replace it. Unlike
// QPainterPath, the subpaths keep a line or curve of no extent (a repeated node: a trimmed
// stroke splits there) unless the whole subpath is one point.
class PathBuilder {
public:
    void moveTo(QPointF p);
    void lineTo(QPointF p);
    void quadTo(QPointF c, QPointF p);
    void cubicTo(QPointF c1, QPointF c2, QPointF p);
    void close();

    bool isEmpty() const { return path_.elementCount() == 0; }
    QPointF currentPosition() const { return path_.currentPosition(); }
    const QPainterPath &painterPath() const { return path_; }
    // Lines and quadratics become cubics; open subpaths of a single point are dropped.
    QList<Subpath> subpaths() const;

private:
    void startIfNeeded();
    void finishOpen();

    QPainterPath path_;
    QList<Subpath> done_;
    QList<PathNode> nodes_;  // the subpath being built
    QPointF start_;          // where the last closed subpath began
    bool lastIsLine_ = false;
    bool afterClose_ = false;
};

// The subpaths of the outline of an area (a shape's outline, glyphs, the result of a set
// operation), all of them closed: a final line back to the start is the closing segment itself.
// Outlines that may hold open subpaths are built with PathBuilder instead.
QList<Subpath> areaSubpaths(const QPainterPath &path);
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

// Their fields are described in bezier.cpp.
extern template struct JsonCodec<PathNode>;
extern template struct JsonCodec<Subpath>;

}  // namespace quorl
