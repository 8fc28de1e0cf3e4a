/*
 * Holds the interface's symbols as vector figures on a 16-unit grid, keyed by name, and draws them
 * in a given colour, size and line weight. Small helpers produce paths, and the table builder
 * combines them into figures once, on the first lookup; after that the table is only read.
 * Painting looks a figure up, maps its paths from the grid to the painter's coordinates, and draws
 * the hidden-behind part, the strokes and the fill in that order. Icons come from the same
 * painting code, run once for each of two pixel densities.
 */
#include "icons.h"

#include <QHash>
#include <QIcon>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QStringList>
#include <QTransform>

#include <cmath>
#include <functional>

namespace quorl::Icons {

namespace {

// One figure on the 16 × 16 grid (y down). `stroke` and `fill` are drawn as they are;
// `behind` is stroked only outside `cover`, for one shape standing behind another, and is
// dashed when `dashedBehind` is set.
struct Figure {
    QPainterPath stroke;
    QPainterPath fill;
    QPainterPath behind;
    // Read only when `behind` has something in it. It is a region, not a line: whatever lies
    // inside it is kept free of `behind`, so it normally repeats the outline of the front shape.
    QPainterPath cover;
    bool dashedBehind = false;
};

QPainterPath polyline(std::initializer_list<QPointF> points, bool closed = false)
{
    QPainterPath p;
    bool first = true;
    for (const QPointF &pt : points) {
        // The first point has to be a moveTo: a lineTo on an empty path would start with a stray
        // line from (0, 0).
        if (first)
            p.moveTo(pt);
        else
            p.lineTo(pt);
        first = false;
    }
    if (closed)
        p.closeSubpath();
    return p;
}

QPainterPath line(double x1, double y1, double x2, double y2) { return polyline({{x1, y1}, {x2, y2}}); }

QPainterPath circle(double cx, double cy, double r)
{
    QPainterPath p;
    p.addEllipse(QPointF(cx, cy), r, r);
    return p;
}

QPainterPath rect(double x, double y, double w, double h, double radius = 0)
{
    QPainterPath p;
    if (radius > 0)
        p.addRoundedRect(QRectF(x, y, w, h), radius, radius);
    else
        p.addRect(QRectF(x, y, w, h));
    return p;
}

// QTransform calls take effect on the path in reverse order: `about` is moved to the origin, the
// path is turned there, then moved back. With y pointing down, positive degrees turn clockwise on
// screen.
QPainterPath rotated(const QPainterPath &path, double degrees, QPointF about)
{
    QTransform t;
    t.translate(about.x(), about.y());
    t.rotate(degrees);
    t.translate(-about.x(), -about.y());
    return t.map(path);
}

// The parts stay separate subpaths and are not merged, so lines that cross or overlap are all
// stroked. Use united() instead, as hand() does, where inner edges must vanish.
QPainterPath joined(std::initializer_list<QPainterPath> parts)
{
    QPainterPath out;
    for (const QPainterPath &p : parts)
        out.addPath(p);
    return out;
}

QPainterPath star(QPointF c, double outer, double inner)
{
    QPainterPath p;
    // Ten corners, 36° apart, alternate between the outer and the inner radius. Corner 0 lies at
    // -90°, which is straight up with y down: for centre (8, 8.6) and outer radius 6.8 it is (8,
    // 1.8).
    for (int i = 0; i < 10; ++i) {
        const double r = i % 2 ? inner : outer;
        const double a = (-90 + i * 36) * M_PI / 180;
        const QPointF pt(c.x() + r * std::cos(a), c.y() + r * std::sin(a));
        if (i == 0)
            p.moveTo(pt);
        else
            p.lineTo(pt);
    }
    p.closeSubpath();
    return p;
}

// The shape ends at x = 8, which leaves the right half of the grid free for the sound waves.
QPainterPath speaker() { return polyline({{2, 6}, {4.5, 6}, {8, 3}, {8, 13}, {4.5, 10}, {2, 10}}, true); }

// Angles follow Qt's arcs: 0° is at three o'clock and positive values run counter-clockwise, the
// opposite sense to rotated() and chevron(). So -50 with a sweep of 100 starts at the lower right
// and ends at the upper right, bulging to the right.
QPainterPath arc(QPointF c, double r, double fromDeg, double sweepDeg)
{
    const QRectF box(c.x() - r, c.y() - r, 2 * r, 2 * r);
    QPainterPath p;
    // Puts the pen on the arc's first point; otherwise arcTo would draw a line to it from the
    // origin.
    p.arcMoveTo(box, fromDeg);
    p.arcTo(box, fromDeg, sweepDeg);
    return p;
}

// A chevron through the grid's centre, pointing along `degrees` (0 = right, 90 = down).
QPainterPath chevron(double degrees)
{
    // The tip sits 2.5 units right of the centre, so at 90° it moves from (10.5, 8) to (8, 10.5)
    // and points down.
    return rotated(polyline({{6, 3.5}, {10.5, 8}, {6, 12.5}}), degrees, {8, 8});
}

// Three alignment marks: a reference line and two bars, for the horizontal edge `where`
// (0 leading, 1 centre, 2 trailing); the vertical ones are this figure turned.
Figure alignHorizontal(int where)
{
    const double x = where == 0 ? 2.5 : where == 1 ? 8 : 13.5;
    Figure f;
    f.stroke = line(x, 1.5, x, 14.5);
    const double longW = 9, shortW = 6;
    // Each bar touches the reference line with the edge that `where` names, or is centred on it.
    // The bar 9 units long runs from 2.5 to 11.5 for leading, 3.5 to 12.5 for centre and 4.5 to
    // 13.5 for trailing.
    auto bar = [&](double y, double w) {
        const double left = where == 0 ? x : where == 1 ? x - w / 2 : x - w;
        return rect(left, y, w, 3.5);
    };
    f.stroke.addPath(bar(3.5, longW));
    f.stroke.addPath(bar(9, shortW));
    return f;
}

// The matrix swaps x and y, so the vertical line at x = 2.5 becomes a horizontal one at y = 2.5,
// and leading turns into top. Only `stroke` and `fill` are mapped, which suits the figures of
// alignHorizontal(), as they leave `behind` and `cover` empty.
Figure turned(Figure f)
{
    // Turn a left/centre/right figure into a top/middle/bottom one: mirror across the diagonal.
    const QTransform t(0, 1, 1, 0, 0, 0);
    f.stroke = t.map(f.stroke);
    f.fill = t.map(f.fill);
    return f;
}

Figure textAlign(int where)
{
    Figure f;
    const double widths[] = {12, 8, 12, 6};
    for (int i = 0; i < 4; ++i) {
        const double w = widths[i];
        // Lines keep to the margins at x = 2 and x = 14. The second one, 8 wide, runs from 2 to
        // 10, from 4 to 12 or from 6 to 14.
        const double x = where == 0 ? 2 : where == 1 ? 8 - w / 2 : 14 - w;
        f.stroke.addPath(line(x, 3 + i * 3.3, x + w, 3 + i * 3.3));
    }
    return f;
}

Figure hand()
{
    // Four fingers, a palm and a thumb as one outline.
    QPainterPath shape = rect(3.5, 4, 2.2, 7, 1.1);
    // The fingers all end at y = 11 while the palm starts at y = 8, so the shapes overlap and
    // united() can dissolve the edges between them. Between neighbouring fingers a gap of 0.2
    // units remains, which keeps them apart above the palm.
    shape = shape.united(rect(5.9, 2, 2.2, 9, 1.1));
    shape = shape.united(rect(8.3, 2.6, 2.2, 8.4, 1.1));
    shape = shape.united(rect(10.7, 4.2, 2.2, 6.8, 1.1));
    shape = shape.united(rect(3.5, 8, 9.4, 6.5, 3));
    shape = shape.united(rotated(rect(11, 9.2, 5, 2.2, 1.1), -40, {12, 10.3}));
    Figure f;
    f.stroke = shape.simplified();
    return f;
}

using Table = QHash<QString, Figure>;

Table makeTable()
{
    Table t;
    // For figures that are nothing but lines; fill, behind and cover stay empty and paint() skips
    // them.
    auto strokeOnly = [](QPainterPath p) {
        Figure f;
        f.stroke = std::move(p);
        return f;
    };

    // Tools.
    {
        Figure f;
        f.stroke = polyline({{8, 14.5}, {4, 7.5}, {6, 2}, {10, 2}, {12, 7.5}}, true);
        // The slit stops at y = 9.6, the lowest point of the small circle added next (8.4 + 1.2),
        // so it meets the ring without entering it.
        f.stroke.addPath(line(8, 14.5, 8, 9.6));
        f.stroke.addPath(circle(8, 8.4, 1.2));
        t.insert(QStringLiteral("pencil.tip"), f);
    }
    {
        Figure f;
        f.stroke = polyline({{2, 14}, {3, 10.2}, {11, 2.2}, {13.8, 5}, {5.8, 13}}, true);
        f.stroke.addPath(line(3, 10.2, 5.8, 13));
        f.stroke.addPath(line(9.6, 3.6, 12.4, 6.4));
        t.insert(QStringLiteral("pencil"), f);
    }
    t.insert(QStringLiteral("line.diagonal"), strokeOnly(line(3, 13, 13, 3)));
    t.insert(QStringLiteral("square"), strokeOnly(rect(2.5, 2.5, 11, 11)));
    t.insert(QStringLiteral("circle"), strokeOnly(circle(8, 8, 6)));
    // The centre is set below the grid's because a five-pointed star reaches further up than down:
    // 6.8 above the centre but about 5.5 below it. From 8.6 it spans roughly 1.8 to 14.1, which
    // looks centred.
    t.insert(QStringLiteral("star"), strokeOnly(star({8, 8.6}, 6.8, 2.8)));
    {
        Figure f;
        QPainterPath head;
        head.moveTo(6.4, 7.2);
        head.lineTo(8.8, 9.6);
        head.cubicTo(8.8, 12.6, 5.8, 14.4, 1.8, 14.2);
        head.cubicTo(2.2, 10.2, 3.6, 7.4, 6.4, 7.2);
        head.closeSubpath();
        f.stroke = head;
        // The handle: a slim shaft from the ferrule up to the top-right corner.
        f.stroke.addPath(polyline({{7.2, 8.0}, {13.4, 1.8}, {14.2, 2.6}, {8.0, 8.8}}));
        t.insert(QStringLiteral("paintbrush.pointed"), f);
    }
    {
        Figure f;
        f.stroke = polyline({{2.5, 10.5}, {9, 4}, {14, 9}, {9, 14}, {6, 14}}, true);
        f.stroke.addPath(line(5.5, 7.5, 10.8, 12.8));
        t.insert(QStringLiteral("eraser"), f);
    }
    {
        QPainterPath drop;
        drop.moveTo(8, 1.8);
        drop.cubicTo(6, 4.6, 3.5, 7.6, 3.5, 10);
        // Half a circle from the left (3.5, 10) through the bottom to the right (12.5, 10). The
        // curves before and after it end and begin at just these points, so no connecting line
        // shows.
        drop.arcTo(QRectF(3.5, 5.5, 9, 9), 180, 180);
        drop.cubicTo(12.5, 7.6, 10, 4.6, 8, 1.8);
        drop.closeSubpath();
        t.insert(QStringLiteral("drop"), strokeOnly(drop));
    }
    {
        Figure f;
        f.stroke = polyline({{9.3, 5.2}, {3.8, 10.7}, {3.2, 12.8}, {5.3, 12.2}, {10.8, 6.7}});
        f.stroke.addPath(line(3.2, 12.8, 2, 14));
        f.stroke.addPath(line(8.2, 4.1, 11.9, 7.8));
        // A corner radius of half the height makes this a pill. It is turned about its own centre,
        // (11.8, 3.2), so it tilts without shifting.
        QPainterPath bulb = rect(9.4, 1.6, 4.8, 3.2, 1.6);
        f.stroke.addPath(rotated(bulb, 45, {11.8, 3.2}));
        t.insert(QStringLiteral("eyedropper"), f);
    }
    t.insert(QStringLiteral("hand.raised"), hand());
    {
        Figure f;
        f.stroke = circle(6.8, 6.8, 4.6);
        // The handle starts on the lens's rim at 45°: 6.8 + 4.6 × 0.707 is about 10.1.
        f.stroke.addPath(line(10.1, 10.1, 14, 14));
        t.insert(QStringLiteral("magnifyingglass"), f);
    }

    // Arrows and marks.
    {
        Figure f;
        f.stroke = joined({line(3, 5.5, 13, 5.5), polyline({{5.5, 3}, {3, 5.5}, {5.5, 8}}),
                           line(3, 10.5, 13, 10.5), polyline({{10.5, 8}, {13, 10.5}, {10.5, 13}})});
        t.insert(QStringLiteral("arrow.left.arrow.right"), f);
    }
    t.insert(QStringLiteral("chevron.right"), strokeOnly(chevron(0)));
    t.insert(QStringLiteral("chevron.down"), strokeOnly(chevron(90)));
    t.insert(QStringLiteral("chevron.left"), strokeOnly(chevron(180)));
    t.insert(QStringLiteral("chevron.up"), strokeOnly(chevron(270)));
    t.insert(QStringLiteral("checkmark"), strokeOnly(polyline({{3, 8.6}, {6.4, 12}, {13, 4.4}})));
    t.insert(QStringLiteral("plus"), strokeOnly(joined({line(8, 2.5, 8, 13.5), line(2.5, 8, 13.5, 8)})));
    t.insert(QStringLiteral("xmark"), strokeOnly(joined({line(3.5, 3.5, 12.5, 12.5), line(12.5, 3.5, 3.5, 12.5)})));
    {
        Figure f;
        f.stroke = joined({line(2.5, 4, 13.5, 4), polyline({{6, 4}, {6, 2.2}, {10, 2.2}, {10, 4}}),
                           polyline({{3.8, 4}, {4.7, 14}, {11.3, 14}, {12.2, 4}}), line(6.6, 6.5, 6.8, 11.5),
                           line(9.4, 6.5, 9.2, 11.5)});
        t.insert(QStringLiteral("trash"), f);
    }
    {
        // Two links of a chain, interlocked along the diagonal.
        Figure f;
        // Before the turn the links span x = 1.2 to 9.4 and 6.6 to 14.8, an overlap of 2.8 units
        // that is symmetric about the centre. Both turn about (8, 8), so they stay in line with
        // each other.
        f.stroke = joined({rotated(rect(1.2, 6, 8.2, 4, 2), -45, {8, 8}), rotated(rect(6.6, 6, 8.2, 4, 2), -45, {8, 8})});
        t.insert(QStringLiteral("link"), f);
    }
    {
        QPainterPath eye;
        eye.moveTo(1.5, 8);
        eye.quadTo(8, 1, 14.5, 8);
        eye.quadTo(8, 15, 1.5, 8);
        eye.closeSubpath();
        Figure f;
        f.stroke = eye;
        f.stroke.addPath(circle(8, 8, 2.3));
        t.insert(QStringLiteral("eye"), f);
        // The table already holds its own copy of the plain eye, so adding the slash to `f` now
        // affects only the second entry.
        f.stroke.addPath(line(2.5, 2.5, 13.5, 13.5));
        t.insert(QStringLiteral("eye.slash"), f);
    }
    {
        Figure closed;
        closed.fill = rect(3.5, 7.5, 9, 7, 1.2);
        closed.stroke = polyline({{5.5, 7.5}, {5.5, 5.2}});
        // The shackle goes on from (5.5, 5.2), clockwise over the top to (10.5, 5.2); the negative
        // sweep is what takes it over the top rather than below.
        closed.stroke.arcTo(QRectF(5.5, 2.7, 5, 5), 180, -180);
        closed.stroke.lineTo(10.5, 7.5);
        t.insert(QStringLiteral("lock.fill"), closed);
        Figure open;
        open.stroke = rect(2.5, 7.5, 9, 7, 1.2);
        open.stroke.addPath(polyline({{9, 7.5}, {9, 5.2}}));
        open.stroke.arcTo(QRectF(9, 2.7, 5, 5), 180, -180);
        // The free end stops at y = 6, short of the body's top at 7.5, and at x = 14 it stands to
        // the right of the body, which ends at 11.5. Both make the lock read as open.
        open.stroke.lineTo(14, 6);
        t.insert(QStringLiteral("lock.open"), open);
    }

    // Playback and sound.
    {
        Figure f;
        f.fill = polyline({{4.5, 2.5}, {13.5, 8}, {4.5, 13.5}}, true);
        t.insert(QStringLiteral("play.fill"), f);
    }
    {
        Figure f;
        f.fill = joined({rect(4, 3, 2.8, 10), rect(9.2, 3, 2.8, 10)});
        t.insert(QStringLiteral("pause.fill"), f);
    }
    {
        QPainterPath top;
        top.moveTo(2.5, 7.5);
        top.lineTo(2.5, 6.5);
        top.quadTo(2.5, 4.5, 4.5, 4.5);
        top.lineTo(13, 4.5);
        // This is `top` given a half turn about the centre, each (x, y) becoming (16 - x, 16 - y),
        // and the two arrowheads below match in the same way. Change one half and the other has to
        // follow.
        QPainterPath bottom;
        bottom.moveTo(13.5, 8.5);
        bottom.lineTo(13.5, 9.5);
        bottom.quadTo(13.5, 11.5, 11.5, 11.5);
        bottom.lineTo(3, 11.5);
        t.insert(QStringLiteral("repeat"),
                 strokeOnly(joined({top, polyline({{11, 2.5}, {13, 4.5}, {11, 6.5}}), bottom,
                                    polyline({{5, 9.5}, {3, 11.5}, {5, 13.5}})})));
    }
    t.insert(QStringLiteral("speaker.slash"), strokeOnly(joined({speaker(), line(2, 2, 14, 14)})));
    t.insert(QStringLiteral("speaker.wave.2"),
             strokeOnly(joined({speaker(), arc({8.5, 8}, 2.8, -50, 100), arc({8.5, 8}, 5.4, -50, 100)})));
    {
        const double heights[] = {3, 7, 11, 6, 9, 4, 2};
        QPainterPath bars;
        // Bars stand at x = 2, 4 … 14, each centred on y = 8; the tallest, 11 units, runs from 2.5
        // to 13.5.
        for (int i = 0; i < 7; ++i)
            bars.addPath(line(2 + i * 2, 8 - heights[i] / 2, 2 + i * 2, 8 + heights[i] / 2));
        t.insert(QStringLiteral("waveform"), strokeOnly(bars));
    }

    // Layers and objects.
    {
        Figure f;
        f.stroke = rect(1.5, 3, 13, 10, 1.2);
        f.stroke.addPath(polyline({{1.5, 11.5}, {5.5, 7.5}, {9, 11}, {10.8, 9.2}, {14.5, 12.6}}));
        f.stroke.addPath(circle(10.8, 6, 1.3));
        t.insert(QStringLiteral("photo"), f);
    }
    {
        Figure f;
        f.stroke = rect(1.5, 5.5, 9, 8);
        f.behind = rect(5.5, 2.5, 9, 8);
        // The same rectangle as the front sheet, so the corner of the back sheet that it overlaps,
        // from (5.5, 5.5) to (10.5, 10.5), is left out.
        f.cover = rect(1.5, 5.5, 9, 8);
        t.insert(QStringLiteral("rectangle.on.rectangle"), f);
    }
    {
        Figure f;
        f.stroke = rect(1.5, 6.5, 8, 8);
        f.behind = circle(10, 6, 4.5);
        f.cover = rect(1.5, 6.5, 8, 8);
        t.insert(QStringLiteral("square.on.circle"), f);
    }
    {
        Figure f;
        f.stroke = rect(1.5, 5.5, 9, 9);
        f.behind = rect(5.5, 1.5, 9, 9);
        f.cover = rect(1.5, 5.5, 9, 9);
        f.dashedBehind = true;
        t.insert(QStringLiteral("square.on.square.dashed"), f);
    }
    {
        Figure f;
        f.stroke = joined({rect(1.5, 5.5, 9, 9), line(6, 7.8, 6, 12.2), line(3.8, 10, 8.2, 10)});
        f.behind = rect(5.5, 1.5, 9, 9);
        f.cover = rect(1.5, 5.5, 9, 9);
        t.insert(QStringLiteral("plus.square.on.square"), f);
    }

    // Alignment.
    t.insert(QStringLiteral("text.alignleft"), textAlign(0));
    t.insert(QStringLiteral("text.aligncenter"), textAlign(1));
    t.insert(QStringLiteral("text.alignright"), textAlign(2));
    t.insert(QStringLiteral("align.horizontal.left"), alignHorizontal(0));
    t.insert(QStringLiteral("align.horizontal.center"), alignHorizontal(1));
    t.insert(QStringLiteral("align.horizontal.right"), alignHorizontal(2));
    t.insert(QStringLiteral("align.vertical.top"), turned(alignHorizontal(0)));
    t.insert(QStringLiteral("align.vertical.center"), turned(alignHorizontal(1)));
    t.insert(QStringLiteral("align.vertical.bottom"), turned(alignHorizontal(2)));
    return t;
}

const Table &table()
{
    // Built on the first call and never changed afterwards, so references into it, such as the
    // figure paint() holds, stay valid.
    static const Table t = makeTable();
    return t;
}

// The 16-unit grid spans a little more than the point size, as a symbol set in a font does.
constexpr double gridPerPoint = 1.15 / 16;

}  // namespace

bool has(QStringView symbol) { return table().contains(symbol.toString()); }

QStringList names()
{
    // QHash gives its keys in no dependable order; sorting makes the list the same from run to
    // run.
    QStringList out = table().keys();
    out.sort();
    return out;
}

void paint(QPainter &painter, QStringView symbol, const QRectF &box, double size, const QColor &color, double weight)
{
    const auto it = table().constFind(symbol.toString());
    // An unknown name or a size of zero or less returns before the painter is touched.
    if (it == table().cend() || size <= 0)
        return;
    const Figure &f = *it;
    QTransform t;
    // The grid's centre on a pixel's centre, so the lines through it (a plus, a cross) are sharp.
    t.translate(std::floor(box.center().x()) + 0.5, std::floor(box.center().y()) + 0.5);
    // One grid unit becomes size × 1.15 / 16 units of the painter: at size 10 that is 0.71875, and
    // the whole grid spans 11.5. The translate after it applies first, bringing grid point (8, 8)
    // to the origin so that scaling happens about the centre.
    t.scale(size * gridPerPoint, size * gridPerPoint);
    t.translate(-8, -8);

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // Cosmetic: the line weight stays the same at every size.
    QPen pen(color, weight, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    pen.setCosmetic(true);
    painter.setBrush(Qt::NoBrush);
    if (!f.behind.isEmpty()) {
        // The inner save and restore confine the clip to `behind`; without them the strokes and
        // the fill below would be cut away inside `cover` too.
        painter.save();
        QPainterPath outside;
        outside.addRect(QRectF(-64, -64, 144, 144));
        // The clip is a rectangle far larger than the grid with `cover` cut out of it.
        // Intersecting keeps any clip the caller has already set in force.
        painter.setClipPath(t.map(outside.subtracted(f.cover)), Qt::IntersectClip);
        QPen back = pen;
        // Dash lengths count in pen widths, and the round caps add half a width at each end: at
        // weight 1 a dash looks about 2.6 long and the gap 0.6.
        if (f.dashedBehind)
            back.setDashPattern({1.6, 1.6});
        painter.setPen(back);
        painter.drawPath(t.map(f.behind));
        painter.restore();
    }
    if (!f.stroke.isEmpty()) {
        painter.setPen(pen);
        // The path is mapped rather than the painter scaled, so the caller's coordinates and
        // transform stay as they were.
        painter.drawPath(t.map(f.stroke));
    }
    // Filled without an outline, so `weight` has no effect on this part.
    if (!f.fill.isEmpty())
        painter.fillPath(t.map(f.fill), color);
    painter.restore();
}

QIcon icon(QStringView symbol, double size, const QColor &color, double weight)
{
    QIcon out;
    // Room for the full grid, rounded up: size 10 needs 11.5 and gets 12. The minimum of 1 keeps
    // the pixmap from being null when the size is zero or less; the icon is then blank.
    const int side = std::max(1, int(std::ceil(size * 16 * gridPerPoint)));
    for (const qreal dpr : {1.0, 2.0}) {
        QPixmap pm(QSize(side, side) * dpr);
        // Set before painting so that the painter works in the same logical units at both
        // densities: the box is `side` wide in both, while the second pixmap has twice the pixels
        // each way.
        pm.setDevicePixelRatio(dpr);
        // A new pixmap's contents are undefined until it is filled.
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        paint(p, symbol, QRectF(0, 0, side, side), size, color, weight);
        p.end();
        out.addPixmap(pm);
    }
    return out;
}

}  // namespace quorl::Icons
