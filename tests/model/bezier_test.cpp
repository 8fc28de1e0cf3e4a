/*
 * Checks the curve functions and the path builder of the Bezier namespace against results worked
 * out by hand. Paths come in through a QPainterPath or a PathBuilder, turn into lists of Subpath
 * nodes, and go back out as painter paths or JSON; the tests compare either end or send one value
 * all the way round. The later tests work on points and node lists directly: mapping, thinning,
 * smoothing, finding the nearest segment and splitting one. The helpers up front build expected
 * subpaths and evaluate cubics without calling the functions under test, and no test leaves state
 * for another.
 */
#include "model/bezier.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>

using quorl::PathNode;
using quorl::Subpath;
namespace Bezier = quorl::Bezier;

namespace {

// Exact comparison: QPointF's own == is fuzzy.
void expectPoint(QPointF actual, QPointF expected)
{
    EXPECT_EQ(actual.x(), expected.x());
    EXPECT_EQ(actual.y(), expected.y());
}

// For points that went through several interpolation steps on one side and a different formula on
// the other, where rounding makes exact equality too strict.
void expectNearPoint(QPointF actual, QPointF expected, double tol = 1e-9)
{
    EXPECT_NEAR(actual.x(), expected.x(), tol);
    EXPECT_NEAR(actual.y(), expected.y(), tol);
}

// Each point becomes a node whose two handles lie on the point itself, which is how a straight
// side is stored. An empty list gives a subpath without nodes.
Subpath corners(std::initializer_list<QPointF> points, bool closed)
{
    Subpath s;
    for (QPointF p : points)
        s.nodes.append(PathNode::corner(p));
    s.closed = closed;
    return s;
}

// The cubic in Bernstein form, weights u³, 3u²t, 3ut² and t³. It is the independent reference for
// node insertion: t = 0 gives p0 and t = 1 gives p3.
QPointF cubicAt(QPointF p0, QPointF p1, QPointF p2, QPointF p3, double t)
{
    const double u = 1 - t;
    return u * u * u * p0 + 3 * u * u * t * p1 + 3 * u * t * t * p2 + t * t * t * p3;
}

// A curved closed subpath with handles that differ from their points everywhere.
Subpath curvyTriangle()
{
    // The order within a node is point, in handle, out handle: the first node lies at (0, 0), is
    // entered from (-3, 4) and left towards (3, -4). A swapped or dropped handle therefore shows
    // in a comparison.
    return {{{{0, 0}, {-3, 4}, {3, -4}}, {{20, 0}, {16, -5}, {24, 5}}, {{10, 15}, {18, 17}, {2, 13}}}, true};
}

}  // namespace

// A last point within 0.01 of the start is merged into node 0, one further away stays. Ending at
// (0, 0.005) gives four nodes, ending at (0, 0.02) gives five with a short closing side.
TEST(BezierSubpaths, RectangleClosesIntoCornerNodes)
{
    const struct {
        const char *name;
        bool fourthLine;
        QPointF lastLineEnd;
        int expectedNodes;
        QPointF firstInHandle;  // a dropped near-duplicate hands its in handle to node 0
    } cases[] = {
        {"close only", false, {}, 4, {0, 0}},
        {"fourth line to the start", true, {0, 0}, 4, {0, 0}},
        {"fourth line 0.005 short", true, {0, 0.005}, 4, {0, 0.005}},
        {"fourth line 0.02 short", true, {0, 0.02}, 5, {0, 0}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QPainterPath path;
        path.moveTo(0, 0);
        path.lineTo(10, 0);
        path.lineTo(10, 10);
        path.lineTo(0, 10);
        if (c.fourthLine)
            path.lineTo(c.lastLineEnd);
        // Where the last point is not on the start, QPainterPath itself adds a line back to it, so
        // the "close only" case also reads as four sides and must not gain a fifth node.
        path.closeSubpath();

        const QList<Subpath> subs = Bezier::areaSubpaths(path);
        ASSERT_EQ(subs.size(), 1);
        EXPECT_TRUE(subs[0].closed);
        // An ASSERT and not an EXPECT, because the lines below index into the list and would run
        // past its end if the count were wrong.
        ASSERT_EQ(subs[0].nodes.size(), c.expectedNodes);
        EXPECT_EQ(subs[0].nodes[0], (PathNode{{0, 0}, c.firstInHandle, {0, 0}}));
        // Node 0 is left out here: after a merge its in handle may lie off its point, as the line
        // above has checked.
        for (qsizetype i = 1; i < subs[0].nodes.size(); ++i)
            EXPECT_TRUE(subs[0].nodes[i].isCorner());
        EXPECT_EQ(subs[0].nodes[3].point, QPointF(0, 10));
    }
}

// The closing cubic ends on the start, so its end gets no node of its own. Its first control (12,
// 8) becomes the out handle of node 1 and its second control (-4, 6) the in handle of node 0. The
// other handles stay on their points, since lines meet there.
TEST(BezierSubpaths, ClosingCurveHandsItsSecondControlToTheFirstNode)
{
    QPainterPath path;
    path.moveTo(0, 0);
    path.lineTo(10, 0);
    path.cubicTo({12, 8}, {-4, 6}, {0, 0});
    path.closeSubpath();

    const QList<Subpath> subs = Bezier::areaSubpaths(path);
    ASSERT_EQ(subs.size(), 1);
    EXPECT_TRUE(subs[0].closed);
    ASSERT_EQ(subs[0].nodes.size(), 2);
    EXPECT_EQ(subs[0].nodes[0], (PathNode{{0, 0}, {-4, 6}, {0, 0}}));
    EXPECT_EQ(subs[0].nodes[1], (PathNode{{10, 0}, {10, 0}, {12, 8}}));
}

// A quadratic with control c equals the cubic whose controls lie two thirds of the way from either
// end to c. From (0, 0) towards (30, 30) that is (20, 20); from (60, 0) towards (30, 30) it is
// (40, 20).
TEST(BezierSubpaths, QuadraticBecomesItsExactCubic)
{
    Bezier::PathBuilder path;
    path.moveTo({0, 0});
    path.quadTo({30, 30}, {60, 0});

    const QList<Subpath> subs = path.subpaths();
    ASSERT_EQ(subs.size(), 1);
    EXPECT_FALSE(subs[0].closed);
    ASSERT_EQ(subs[0].nodes.size(), 2);
    EXPECT_EQ(subs[0].nodes[0], (PathNode{{0, 0}, {0, 0}, {20, 20}}));
    EXPECT_EQ(subs[0].nodes[1], (PathNode{{60, 0}, {40, 20}, {60, 0}}));
    // The drawn form is the same curve.
    QPainterPath qt;
    qt.moveTo(0, 0);
    qt.quadTo({30, 30}, {60, 0});
    EXPECT_EQ(path.painterPath(), qt);
}

TEST(BezierSubpaths, SplitsAtMovesAndDropsLonePoints)
{
    Bezier::PathBuilder lone;
    lone.moveTo({3, 4});
    // A subpath needs somewhere to go: a move alone, a builder that was never used and an empty
    // painter path give no subpaths rather than empty ones.
    EXPECT_TRUE(lone.subpaths().isEmpty());
    EXPECT_TRUE(Bezier::PathBuilder().subpaths().isEmpty());
    EXPECT_TRUE(Bezier::areaSubpaths(QPainterPath()).isEmpty());

    Bezier::PathBuilder two;
    two.moveTo({0, 0});
    two.lineTo({1, 0});
    two.moveTo({5, 5});
    two.lineTo({6, 5});
    two.lineTo({6, 5});  // no extent: QPainterPath drops it, the nodes keep it
    two.moveTo({7, 7});
    two.lineTo({7, 7});  // a subpath that never leaves its point is a lone point
    two.moveTo({9, 9});  // trailing lone move
    const QList<Subpath> subs = two.subpaths();
    // Four moves, two subpaths: the one at (7, 7) and the trailing move at (9, 9) are dropped,
    // while the repeated (6, 5) stays because its subpath has extent.
    ASSERT_EQ(subs.size(), 2);
    EXPECT_EQ(subs[0], corners({{0, 0}, {1, 0}}, false));
    EXPECT_EQ(subs[1], corners({{5, 5}, {6, 5}, {6, 5}}, false));
}

// Closing puts the current point back on (1, 1). A line without a move in between must open a new
// subpath there, not extend the closed one or start from (10, 10).
TEST(BezierSubpaths, LineAfterCloseStartsAgainAtTheClosedStart)
{
    Bezier::PathBuilder path;
    path.moveTo({1, 1});
    path.lineTo({10, 1});
    path.lineTo({10, 10});
    path.close();
    path.lineTo({5, 5});

    const QList<Subpath> subs = path.subpaths();
    ASSERT_EQ(subs.size(), 2);
    EXPECT_EQ(subs[0], corners({{1, 1}, {10, 1}, {10, 10}}, true));
    EXPECT_EQ(subs[1], corners({{1, 1}, {5, 5}}, false));
    // The second subpath is open, so only the closed first one is compared when the drawn path is
    // read as areas.
    EXPECT_EQ(Bezier::areaSubpaths(path.painterPath()).first(), subs[0]);
}

TEST(BezierSubpaths, OpenPathEndingOnItsStartStaysOpen)
{
    // Only a close closes: the same points with and without it.
    const struct {
        const char *name;
        bool close;
        Subpath expected;
    } cases[] = {
        {"open", false, corners({{0, 0}, {10, 0}, {10, 10}, {0, 0}}, false)},
        {"closed", true, corners({{0, 0}, {10, 0}, {10, 10}}, true)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Bezier::PathBuilder path;
        path.moveTo({0, 0});
        path.lineTo({10, 0});
        path.lineTo({10, 10});
        path.lineTo({0, 0});
        // The close makes the fourth point, which repeats the start, merge into node 0: three
        // nodes and a closed flag. Without it all four points stay.
        if (c.close)
            path.close();
        ASSERT_EQ(path.subpaths().size(), 1);
        EXPECT_EQ(path.subpaths().first(), c.expected);
        // Drawn and read back from the file form, the openness survives.
        const Subpath stored = c.expected;
        const Subpath back = quorl::JsonCodec<Subpath>::decode(quorl::JsonCodec<Subpath>::encode(stored), {});
        EXPECT_EQ(back.closed, c.close);
    }
}

// The curve starts and ends at (0, 0), so its end looks like a duplicate of its start. Merging the
// two would leave one node, which draws nothing, and the loop would vanish; this holds with and
// without a close.
TEST(BezierSubpaths, SingleCurveLoopKeepsTwoNodesSoItStillDraws)
{
    for (const bool close : {false, true}) {
        SCOPED_TRACE(close);
        Bezier::PathBuilder path;
        path.moveTo({0, 0});
        path.cubicTo({10, -10}, {10, 10}, {0, 0});
        if (close)
            path.close();
        const QList<Subpath> subs = path.subpaths();
        ASSERT_EQ(subs.size(), 1);
        EXPECT_EQ(subs[0].closed, close);
        ASSERT_EQ(subs[0].nodes.size(), 2);
        EXPECT_FALSE(Bezier::toPainterPath(subs).isEmpty());
    }
}

// Closed onto its start, a lone curve that never strays a hair's breadth (0.01) from it is one
// node and draws nothing, as a line that short is; one that leaves that neighbourhood keeps its
// two nodes and draws, wherever it ends.
TEST(BezierSubpaths, ALoneCurveClosedOntoItsStartMergesOnlyWhereItStaysAHairFromIt)
{
    // The test of closeness has to look at the control points as well as the end. In the last case
    // the end is 0.005 away, but the control (200.5, 100.5) is about 0.7 away, so the curve bulges
    // visibly and both nodes must stay.
    const QPointF start(200, 100);
    const struct {
        const char *name;
        std::function<void(Bezier::PathBuilder &)> curve;
        qsizetype nodes;
    } cases[] = {
        {"a hair-long cubic", [](Bezier::PathBuilder &p) { p.cubicTo({200.002, 100}, {200.004, 100}, {200.005, 100}); }, 1},
        {"a hair-long quadratic", [](Bezier::PathBuilder &p) { p.quadTo({200.003, 100}, {200.005, 100}); }, 1},
        {"a loop back onto the start", [](Bezier::PathBuilder &p) { p.cubicTo({300, 200}, {100, 200}, {200, 100}); }, 2},
        {"a loop ending a hair off", [](Bezier::PathBuilder &p) { p.cubicTo({300, 200}, {100, 200}, {200.005, 100}); }, 2},
        {"a hair-long end with a handle that strays", [](Bezier::PathBuilder &p) { p.cubicTo({200.5, 100.5}, {200.004, 100}, {200.005, 100}); }, 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Bezier::PathBuilder path;
        path.moveTo(start);
        c.curve(path);
        path.close();
        const QList<Subpath> subs = path.subpaths();
        ASSERT_EQ(subs.size(), 1);
        EXPECT_TRUE(subs[0].closed);
        ASSERT_EQ(subs[0].nodes.size(), c.nodes);
        // The node keeps the start itself even when the merged curve ended at (200.005, 100), so
        // closing does not shift the shape.
        expectPoint(subs[0].nodes[0].point, start);
        // A painter path counts as empty when it holds nothing but a move, which is what a single
        // closed node turns into.
        EXPECT_EQ(Bezier::toPainterPath(subs).isEmpty(), c.nodes == 1);
    }
}

TEST(BezierPainterPath, ClosedSubpathsRoundTripAsAreas)
{
    // Straight sides are drawn as cubics too, so this also checks that such cubics read back as
    // corner nodes and that no closing point is added to either subpath.
    const QList<Subpath> original{corners({{0, 0}, {10, 0}, {10, 10}}, true), curvyTriangle()};
    EXPECT_EQ(Bezier::areaSubpaths(Bezier::toPainterPath(original)), original);
}

TEST(BezierPainterPath, EmitsOnlyMovesAndCubics)
{
    const QPainterPath path = Bezier::toPainterPath({corners({{0, 0}, {10, 0}, {10, 10}}, true)});
    // Move, then three cubics (two segments and the closing one) of three elements each.
    ASSERT_EQ(path.elementCount(), 1 + 3 * 3);
    EXPECT_EQ(path.elementAt(0).type, QPainterPath::MoveToElement);
    // A cubic takes three elements, its first control and two data elements, so the steps land on
    // 1, 4 and 7.
    for (int i = 1; i < path.elementCount(); i += 3) {
        EXPECT_EQ(path.elementAt(i).type, QPainterPath::CurveToElement);
        EXPECT_EQ(path.elementAt(i + 1).type, QPainterPath::CurveToDataElement);
        EXPECT_EQ(path.elementAt(i + 2).type, QPainterPath::CurveToDataElement);
    }
    // Index 9 is the end of the closing cubic, which must lie exactly on the start.
    expectPoint(path.elementAt(9), {0, 0});

    // A single node gives a move and no cubic, even when the subpath is closed; without nodes
    // there is not even a move, whatever the closed flag says.
    const QPainterPath single = Bezier::toPainterPath({corners({{4, 5}}, true)});
    ASSERT_EQ(single.elementCount(), 1);
    EXPECT_EQ(single.elementAt(0).type, QPainterPath::MoveToElement);
    expectPoint(single.elementAt(0), {4, 5});

    EXPECT_EQ(Bezier::toPainterPath({Subpath{}, Subpath{{}, true}}).elementCount(), 0);
}

TEST(Bezier, TransformMapsEveryPointAndKeepsShape)
{
    const QList<Subpath> original{curvyTriangle(), corners({{1, 2}}, false)};
    const QTransform m(2, 0.5, -1, 3, 10, 20);  // x' = 2x − y + 10, y' = 0.5x + 3y + 20
    const QList<Subpath> mapped = Bezier::transform(original, m);
    ASSERT_EQ(mapped.size(), 2);
    for (qsizetype s = 0; s < 2; ++s) {
        EXPECT_EQ(mapped[s].closed, original[s].closed);
        ASSERT_EQ(mapped[s].nodes.size(), original[s].nodes.size());
    }
    // Handles are mapped as positions, translation included, like the point. For (20, 0): x' = 40
    // - 0 + 10 = 50 and y' = 10 + 0 + 20 = 30. For (16, -5): x' = 32 + 5 + 10 = 47 and y' = 8 - 15
    // + 20 = 13.
    const PathNode &n = mapped[0].nodes[1];  // point (20, 0), in (16, −5), out (24, 5)
    expectPoint(n.point, {50, 30});
    expectPoint(n.inHandle, {47, 13});
    expectPoint(n.outHandle, {53, 47});
    expectPoint(mapped[1].nodes[0].point, {10, 26.5});
}

// The point farthest from the chord between the ends is kept if its distance exceeds epsilon, and
// both halves are treated the same way; otherwise everything between the ends goes. The comparison
// is strict, so (5, 3) at distance 3 is dropped for an epsilon of 3. The two ends stay in every
// case here.
TEST(BezierSimplify, ThinsByPerpendicularDistance)
{
    // In "first maximum wins", (1, 1) and (2, 1) both lie 1 from the chord. The split at (1, 1)
    // leaves (2, 1) at 1/√5, about 0.45, from the chord to (3, 0), which is below 0.5, so it goes;
    // splitting at the second would have kept the other point.
    const struct {
        const char *name;
        QList<QPointF> points;
        double epsilon;
        QList<QPointF> expected;
    } cases[] = {
        {"two points", {{0, 0}, {5, 5}}, 1, {{0, 0}, {5, 5}}},
        {"collinear", {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}}, 0.1, {{0, 0}, {4, 4}}},
        {"above epsilon", {{0, 0}, {5, 3}, {10, 0}}, 2, {{0, 0}, {5, 3}, {10, 0}}},
        {"equal to epsilon is dropped", {{0, 0}, {5, 3}, {10, 0}}, 3, {{0, 0}, {10, 0}}},
        // Ends coincide: distances are measured to that point, so (3, 4) at 5 is kept.
        {"closed loop", {{0, 0}, {3, 4}, {1, 1}, {0, 0}}, 2, {{0, 0}, {3, 4}, {0, 0}}},
        // Equal maxima: the first one splits, and the second then lies close to the new chord.
        {"first maximum wins", {{0, 0}, {1, 1}, {2, 1}, {3, 0}}, 0.5, {{0, 0}, {1, 1}, {3, 0}}},
        // Both halves are reduced again after the split.
        {"recursive",
         {{0, 0}, {1, 0.1}, {2, 0}, {3, 5}, {4, 0}, {5, -0.1}, {6, 0}, {7, -2}, {8, 0}},
         0.5,
         {{0, 0}, {2, 0}, {3, 5}, {4, 0}, {6, 0}, {7, -2}, {8, 0}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Bezier::simplify(c.points, c.epsilon), c.expected);
    }
}

TEST(BezierSmoothNodes, HandlesFollowTheNeighbourChord)
{
    const QList<QPointF> pts{{0, 0}, {6, 0}, {12, 6}};

    // The offset is a sixth of the chord between the two neighbours. For (6, 0) that is ((12, 6) -
    // (0, 0)) / 6 = (2, 1), giving handles (4, -1) and (8, 1). The ends of an open run have one
    // neighbour and stay corners.
    const QList<PathNode> open = Bezier::smoothNodes(pts, false);
    ASSERT_EQ(open.size(), 3);
    EXPECT_EQ(open[0], PathNode::corner({0, 0}));
    EXPECT_EQ(open[1], (PathNode{{6, 0}, {4, -1}, {8, 1}}));
    EXPECT_EQ(open[2], PathNode::corner({12, 6}));

    // When closed, the neighbours wrap round: node 0 lies between (12, 6) and (6, 0), so its
    // offset is (-6, -6) / 6 = (-1, -1).
    const QList<PathNode> closed = Bezier::smoothNodes(pts, true);
    ASSERT_EQ(closed.size(), 3);
    EXPECT_EQ(closed[0], (PathNode{{0, 0}, {1, 1}, {-1, -1}}));
    EXPECT_EQ(closed[1], open[1]);
    EXPECT_EQ(closed[2], (PathNode{{12, 6}, {13, 6}, {11, 6}}));  // offset ((0,0) − (6,0)) / 6

    EXPECT_TRUE(Bezier::smoothNodes({}, true).isEmpty());
    // With two closed points the previous and the next neighbour are the same point, so the chord
    // has no length and the handles fall on the node.
    EXPECT_EQ(Bezier::smoothNodes({{1, 1}, {2, 3}}, true),
              (QList<PathNode>{PathNode::corner({1, 1}), PathNode::corner({2, 3})}));
}

TEST(BezierNearestSegment, SamplesFortyStepsPerSegment)
{
    // The result is the best of the samples at t = i/40, without refinement between them. Here
    // x(13/40) is about 9.93 and the distance √(0.07² + 5²), about 5.0005, not the exact 5.
    const auto hit = Bezier::nearestSegment({corners({{0, 0}, {40, 0}}, false)}, {10, 5});
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->sub, 0);
    EXPECT_EQ(hit->seg, 0);
    // Corner handles make the straight segment non-uniform: x(t) = 40(3t² − 2t³).
    EXPECT_EQ(hit->t, 13 / 40.0);
    EXPECT_NEAR(hit->dist, 5.0005, 1e-4);
}

TEST(BezierNearestSegment, FindsClosingSegmentsAndPrefersTheEarliestOnTies)
{
    const Subpath triangle = corners({{0, 0}, {40, 0}, {40, 40}}, true);

    // (20, 21) lies about 0.7 from the diagonal that closes the triangle. That segment is number
    // 2, after the two between stored nodes, and the far-off open subpath in front makes the
    // subpath index 1.
    const auto closing = Bezier::nearestSegment({corners({{100, 100}, {101, 100}}, false), triangle}, {20, 21});
    ASSERT_TRUE(closing);
    EXPECT_EQ(closing->sub, 1);
    EXPECT_EQ(closing->seg, 2);

    // Node (40, 0) ends segment 0 and starts segment 1: the earlier sample wins.
    const auto shared = Bezier::nearestSegment({triangle, triangle}, {40, 0});
    ASSERT_TRUE(shared);
    // The triangle is given twice and two of its segments meet at the node, so several samples are
    // at distance 0. A later one replaces the best only when it is strictly nearer.
    EXPECT_EQ(shared->sub, 0);
    EXPECT_EQ(shared->seg, 0);
    EXPECT_EQ(shared->t, 1.0);
    EXPECT_EQ(shared->dist, 0.0);

    // A closed single node has one segment, from the node back to itself.
    const auto loop = Bezier::nearestSegment({corners({{3, 4}}, true)}, {0, 0});
    ASSERT_TRUE(loop);
    // All four points of that segment coincide at (3, 4), so every sample is 5 from the origin and
    // the first one stands.
    EXPECT_EQ(loop->seg, 0);
    EXPECT_NEAR(loop->dist, 5, 1e-9);
}

TEST(BezierNearestSegment, NoneWithoutSegments)
{
    // An open subpath of one node has no segment, unlike the closed one above, so there is nothing
    // to hit and the result is empty.
    EXPECT_FALSE(Bezier::nearestSegment({}, {0, 0}));
    EXPECT_FALSE(Bezier::nearestSegment({corners({{1, 1}}, false), corners({{2, 2}}, false), Subpath{}}, {0, 0}));
}

// Inserting changes the list in place and returns the index of the new node. Halving the controls
// 0, 0, 30, 30 along x gives 0, 15, 30, then 7.5 and 22.5, then 15: the new node and its two
// handles. The outer handles stay on their nodes, so both ends remain corners.
TEST(BezierInsertNode, SplitsAStraightSegment)
{
    QList<Subpath> subs{corners({{0, 0}, {30, 0}}, false)};
    EXPECT_EQ(Bezier::insertNode(subs, 0, 0, 0.5), 1);
    ASSERT_EQ(subs[0].nodes.size(), 3);
    EXPECT_FALSE(subs[0].closed);
    EXPECT_EQ(subs[0].nodes[0], PathNode::corner({0, 0}));
    EXPECT_EQ(subs[0].nodes[1], (PathNode{{15, 0}, {7.5, 0}, {22.5, 0}}));
    EXPECT_EQ(subs[0].nodes[2], PathNode::corner({30, 0}));
}

TEST(BezierInsertNode, KeepsTheCurveOfTheSplitSegment)
{
    // Segment 2 of the closed curvy triangle is the closing one, back to node 0.
    for (const qsizetype seg : {qsizetype(0), qsizetype(2)}) {
        SCOPED_TRACE(seg);
        const Subpath before = curvyTriangle();
        // The end node wraps, so segment 2 runs from node 2 to node 0. Its new node is appended at
        // index 3, and no existing index shifts.
        const qsizetype end = (seg + 1) % 3;
        const QPointF p0 = before.nodes[seg].point, p1 = before.nodes[seg].outHandle;
        const QPointF p2 = before.nodes[end].inHandle, p3 = before.nodes[end].point;

        QList<Subpath> subs{before};
        const double t = 0.3;
        const qsizetype at = Bezier::insertNode(subs, 0, seg, t);
        EXPECT_EQ(at, seg + 1);
        const Subpath &after = subs[0];
        ASSERT_EQ(after.nodes.size(), 4);
        EXPECT_TRUE(after.closed);
        const PathNode &a = after.nodes[seg];
        const PathNode &m = after.nodes[at];
        // After the insertion there are four nodes, so the wrap is taken modulo 4: for a new node
        // at 3 the next one is node 0.
        const PathNode &b = after.nodes[(at + 1) % 4];
        // Of the neighbours only the handles facing the split may change; their points and far
        // handles belong to the other segments too.
        expectPoint(a.point, before.nodes[seg].point);
        expectPoint(a.inHandle, before.nodes[seg].inHandle);
        expectPoint(b.point, before.nodes[end].point);
        expectPoint(b.outHandle, before.nodes[end].outHandle);
        // The first part has to retrace the old curve over 0 to 0.3 and the second over 0.3 to 1.
        // For s = 0.25 that compares with the old curve at 0.075 and at 0.475.
        for (double s : {0.0, 0.25, 0.5, 0.75, 1.0}) {
            expectNearPoint(cubicAt(a.point, a.outHandle, m.inHandle, m.point, s), cubicAt(p0, p1, p2, p3, s * t));
            expectNearPoint(cubicAt(m.point, m.outHandle, b.inHandle, b.point, s),
                            cubicAt(p0, p1, p2, p3, t + s * (1 - t)));
        }
    }
}

TEST(BezierJson, RoundTripsAndRequiresEveryKey)
{
    const Subpath s = curvyTriangle();
    const QJsonValue v = quorl::JsonCodec<Subpath>::encode(s);
    // Goes through real JSON text, so what is decoded has been printed and parsed as it would be
    // in a file.
    const QJsonObject text = QJsonDocument::fromJson(QJsonDocument(v.toObject()).toJson()).object();
    EXPECT_EQ(quorl::JsonCodec<Subpath>::decode(text, {}), s);
    // A point is stored as an array of x and y; node 1 of the triangle has its in handle at (16,
    // -5).
    const QJsonArray inHandle = text["nodes"].toArray()[1].toObject()["inHandle"].toArray();
    ASSERT_EQ(inHandle.size(), 2);
    EXPECT_EQ(inHandle[0].toDouble(), 16);
    EXPECT_EQ(inHandle[1].toDouble(), -5);

    const auto readNode = [](const char *json) {
        return quorl::JsonCodec<PathNode>::decode(QJsonDocument::fromJson(json).object(), {});
    };
    EXPECT_EQ(readNode(R"({"point":[1,2],"inHandle":[1,2],"outHandle":[1,2]})"), PathNode::corner({1, 2}));
    // Refused in turn: a missing handle, a point of three numbers and a point written as an
    // object. A handle is not filled in from its point.
    for (const char *bad : {R"({"point":[1,2],"outHandle":[1,2]})", R"({"point":[1,2,3],"inHandle":[1,2],"outHandle":[1,2]})",
                            R"({"point":{"x":1,"y":2},"inHandle":[1,2],"outHandle":[1,2]})"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(readNode(bad), quorl::DecodeError);
    }

    const auto readSubpath = [](const char *json) {
        return quorl::JsonCodec<Subpath>::decode(QJsonDocument::fromJson(json).object(), {});
    };
    // An empty node list is valid as long as both keys are there.
    EXPECT_EQ(readSubpath(R"({"nodes":[],"closed":true})"), (Subpath{{}, true}));
    for (const char *bad : {R"({"nodes":[]})", R"({"closed":false})", R"({"nodes":[],"closed":"yes"})",
                            R"({"nodes":[{"point":[0,0]}],"closed":false})"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(readSubpath(bad), quorl::DecodeError);
    }
}
