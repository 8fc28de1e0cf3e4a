/*
 * Turns the canvas controller's state into a flat list of drawable items, paints that list, and
 * works out the region it covers. canvasOverlays reads the selection, tool, view and gesture and
 * appends items from bottom to top, since paintOverlays draws them in list order. Paths are mapped
 * through the view before they are stored, so stroke widths and handle sizes stay the same on
 * screen at different zooms. overlayArea takes the same list and has to allow for whatever
 * paintOverlays draws, so a change to pens or text placement in one concerns the other.
 */
#include "canvas/canvas_overlays.h"

#include "canvas/canvas_controller.h"
#include "widgets/theme.h"

#include <QFontMetricsF>
#include <QPainter>

#include <array>
#include <cmath>
#include <optional>

namespace quorl {

namespace {

using Role = OverlayItem::Role;

OverlayItem stroked(Role role, const QPainterPath &path, const QColor &color, double width = 1)
{
    OverlayItem item;
    item.role = role;
    item.path = path;
    item.stroke = color;
    item.width = width;
    return item;
}

// With the default stroke the colour is invalid, which paintOverlays and overlayArea both read as
// no outline at all.
OverlayItem filled(Role role, const QPainterPath &path, const QColor &fill, const QColor &stroke = QColor())
{
    OverlayItem item;
    item.role = role;
    item.path = path;
    item.stroke = stroke;
    item.fill = fill;
    return item;
}

// A point on a pixel's centre, where a one-point line is one pixel wide and sharp.
QPointF onPixelCentre(QPointF p) { return {std::floor(p.x()) + 0.5, std::floor(p.y()) + 0.5}; }

// A square whose outline lies on pixel centres, centred as near `center` as that allows.
QPainterPath square(QPointF center, double side)
{
    // An odd side needs its centre on a pixel edge, an even one on a pixel centre, for the corners
    // to land on .5. Side 7 around 10.2 centres on 10 and runs from 6.5 to 13.5; side 6 centres on
    // 10.5 and runs from 7.5 to 13.5. crisp depends on those halves.
    const double odd = std::fmod(side, 2) == 1 ? 0.5 : 0;
    const QPointF c = onPixelCentre(center - QPointF(odd, odd)) + QPointF(odd, odd);
    const QPointF corner = onPixelCentre(c - QPointF(side / 2, side / 2));
    QPainterPath p;
    p.addRect(QRectF(corner, QSizeF(side, side)));
    return p;
}

QPainterPath disc(QPointF center, double diameter)
{
    QPainterPath p;
    p.addEllipse(center, diameter / 2, diameter / 2);
    return p;
}

QPainterPath segment(QPointF a, QPointF b)
{
    QPainterPath p;
    p.moveTo(a);
    p.lineTo(b);
    return p;
}

double distance(QPointF a, QPointF b) { return std::hypot(a.x() - b.x(), a.y() - b.y()); }

// One line of text as a font sets it. Measuring shapes the text, and a label is measured each
// time the overlays are listed and their area found, a few times a pointer event: the last few
// are kept (by the font and the text, all that a pixel-sized font's measure reads).
QSizeF textSize(const QFont &font, const QString &text)
{
    struct Measured {
        QFont font;
        QString text;
        QSizeF size;
    };
    // One cache per thread, so no lock is needed. Slots are overwritten in turn, and a hit does
    // not renew its entry: the fifth different label replaces the first even if that one was just
    // used.
    thread_local std::array<std::optional<Measured>, 4> kept;
    thread_local size_t next = 0;
    for (const std::optional<Measured> &m : kept)
        if (m && m->text == text && m->font == font)
            return m->size;
    const QSizeF size = QFontMetricsF(font).size(Qt::TextSingleLine, text);
    kept[next] = Measured{font, text, size};
    next = (next + 1) % kept.size();
    return size;
}

// Shows the nodes of the primary layer's path, with handles only for the selected nodes. A layer
// without a shape adds nothing.
void anchors(const CanvasController &c, QList<OverlayItem> &items)
{
    const EditorModel &model = c.model();
    const QuorlDocument &doc = model.document();
    const std::optional<Layer> layer = doc.layer(model.primaryID());
    if (!layer || !(*layer)->shape)
        return;
    const double t = c.time();
    const QList<Subpath> subpaths = editableSubpaths(*(*layer)->shape, t);
    // Qt applies the left factor first: layer to artboard at the current time, then artboard to
    // view.
    const QTransform m = doc.worldTransform((*layer)->id, t) * c.view().matrix();
    const QSet<AnchorRef> &selected = model.selectedAnchors();
    for (qsizetype s = 0; s < subpaths.size(); ++s) {
        for (qsizetype n = 0; n < subpaths[s].nodes.size(); ++n) {
            const PathNode &node = subpaths[s].nodes[n];
            const QPointF p = m.map(node.point);
            // Selection is by subpath and node index, so these loops must count in the same order
            // as the list the selection was made from.
            const bool isSelected = selected.contains(AnchorRef{s, n});
            if (isSelected) {
                for (QPointF h : {m.map(node.inHandle), m.map(node.outHandle)}) {
                    // A handle lying on its node would only hide it. Written as a negated
                    // comparison so that a distance that is not a number is skipped too.
                    if (!(distance(h, p) > CanvasTolerance::handleApart))
                        continue;
                    items.append(stroked(Role::controlLine, segment(p, h), overlayAccent()));
                    items.append(filled(Role::controlHandle, disc(h, 6), overlayAccent()));
                }
            }
            // Appended after the node's own handles, so the square covers the inner ends of their
            // lines.
            items.append(filled(Role::anchor, square(p, 6), isSelected ? overlayAccent() : QColor(Qt::white), overlayAccent()));
        }
    }
}

// Layer outlines come first, then either the path's anchors (direct tool) or the common frame, and
// resize handles for the select tool alone. Nothing shows while a text is being edited on the
// canvas.
void selection(const CanvasController &c, QList<OverlayItem> &items)
{
    const EditorModel &model = c.model();
    if (model.selection().isEmpty() || c.state().editingTextID)
        return;
    const Tool tool = model.tool();
    const double t = c.time();
    // A single layer under the other tools gets no outline of its own here; the frame is enough to
    // mark it.
    if (model.selection().size() > 1 || tool == Tool::direct) {
        for (const Layer &l : model.selectedLayers())
            items.append(stroked(Role::outline, c.view().matrix().map(layerOutline(model.document(), l->id, t)), overlayAccent(0.7)));
    }
    if (tool == Tool::direct) {
        anchors(c, items);
        return;
    }
    const bool framed = tool == Tool::select || tool == Tool::line || tool == Tool::rectangle || tool == Tool::ellipse
        || tool == Tool::star || tool == Tool::text;
    if (!framed)
        return;
    const std::optional<SelectionFrame> frame = model.selectionFrame();
    if (!frame)
        return;
    // Handles run clockwise from the top left, so the even indices used for the outline are the
    // corners and the odd ones lie on the sides.
    const std::array<QPointF, 8> p = handlePoints(*frame, c.view());
    QPainterPath outline;
    // An upright frame lies on pixel centres, so its lines stay sharp.
    const bool upright = frame->transform.type() <= QTransform::TxScale;
    // A turned frame keeps its exact points: rounding each corner by itself would bend its slanted
    // edges.
    const auto at = [&](int i) { return upright ? onPixelCentre(p[size_t(i)]) : p[size_t(i)]; };
    outline.moveTo(at(0));
    outline.lineTo(at(2));
    outline.lineTo(at(4));
    outline.lineTo(at(6));
    outline.closeSubpath();
    items.append(stroked(Role::frame, outline, overlayAccent()));
    if (tool != Tool::select)
        return;
    // A locked layer keeps its frame, which shows it is selected, but offers no handles to resize
    // it by.
    if (const std::optional<Layer> one = model.selectedLayer(); one && (*one)->locked)
        return;
    for (int i = 0; i < 8; ++i)
        if (handleShown(*frame, c.view().zoom, i))
            items.append(filled(Role::handle, square(p[size_t(i)], 7), Qt::white, overlayAccent()));
}

// Draws the way a layer travels between its position keyframes, in motion mode only. With fewer
// than two keyframes there is no travel to show.
void motionPath(const CanvasController &c, QList<OverlayItem> &items)
{
    const EditorModel &model = c.model();
    if (model.mode() != WorkspaceMode::motion)
        return;
    const std::optional<Layer> layer = model.selectedLayer();
    if (!layer || (*layer)->transform.position.keyframes.size() < 2)
        return;
    const QuorlDocument &doc = model.document();
    // Positions are given in the parent's space, so the parent's transform is used; the layer's
    // own would apply its movement a second time.
    const QTransform m = doc.parentTransform((*layer)->id, c.time()) * c.view().matrix();
    const QList<QPointF> samples = motionPathSamples((*layer)->transform.position, doc.fps);
    if (samples.isEmpty())
        return;
    QPainterPath path;
    path.moveTo(m.map(samples.first()));
    for (qsizetype i = 1; i < samples.size(); ++i)
        path.lineTo(m.map(samples[i]));
    OverlayItem line = stroked(Role::motionPath, path, overlayAccent(0.6));
    line.dashed = true;
    items.append(line);
    for (const auto &k : (*layer)->transform.position.keyframes)
        items.append(filled(Role::motionKey, square(m.map(k.value), 5), overlayAccent()));
}

// Previews the path being drawn with the pen, which is held in the canvas state as loose nodes in
// artboard coordinates.
void pen(const CanvasController &c, QList<OverlayItem> &items)
{
    const QList<PathNode> &nodes = c.state().penNodes;
    if (nodes.isEmpty())
        return;
    const QTransform m = c.view().matrix();
    // The loose nodes are wrapped as one subpath so that points and handles are mapped together;
    // everything below is then in view points.
    const Subpath mapped = Bezier::transform({Subpath{nodes, false}}, m).constFirst();
    items.append(stroked(Role::penPath, Bezier::toPainterPath({mapped}), overlayAccent()));
    // The band previews the next segment. It is left out during a press, when the pointer is no
    // longer choosing where the next node goes.
    if (c.state().hoverPoint && !c.gesture()) {
        const QPointF h = m.map(*c.state().hoverPoint);
        QPainterPath band;
        band.moveTo(mapped.nodes.last().point);
        // The end point doubles as the second control point, so the curve leaves along the last
        // node's handle and arrives with no handle of its own.
        band.cubicTo(mapped.nodes.last().outHandle, h, h);
        items.append(stroked(Role::penBand, band, overlayAccent(0.4)));
    }
    for (qsizetype i = 0; i < mapped.nodes.size(); ++i) {
        const PathNode &n = mapped.nodes[i];
        if (n.outHandle != n.point) {
            items.append(stroked(Role::penHandleLine, segment(n.inHandle, n.outHandle), overlayAccent(0.6)));
            items.append(filled(Role::penHandle, disc(n.inHandle, 5), overlayAccent()));
            items.append(filled(Role::penHandle, disc(n.outHandle, 5), overlayAccent()));
        }
        // The first node is filled with the accent to tell the path's start from the white ones
        // after it.
        items.append(filled(Role::penNode, square(n.point, 6), i == 0 ? overlayAccent() : QColor(Qt::white), overlayAccent()));
    }
}

// Both guides share one item but start with their own moveTo, which lets overlayArea cover them as
// two thin strips.
void guides(const CanvasController &c, QList<OverlayItem> &items)
{
    const CanvasState &s = c.state();
    if (!s.guideX && !s.guideY)
        return;
    const ViewTransform &v = c.view();
    QPainterPath path;
    if (s.guideX) {
        const double x = guideViewPosition(*s.guideX, v.zoom, v.origin.x());
        path.moveTo(x, 0);
        path.lineTo(x, c.viewSize().height());
    }
    if (s.guideY) {
        const double y = guideViewPosition(*s.guideY, v.zoom, v.origin.y());
        path.moveTo(0, y);
        path.lineTo(c.viewSize().width(), y);
    }
    items.append(stroked(Role::guide, path, overlayAccent()));
}

// Shows the measure text beside the drag point, offset so that the pointer does not cover it.
void label(const CanvasController &c, QList<OverlayItem> &items)
{
    const CanvasState &s = c.state();
    if (!s.measure || !s.dragPoint)
        return;
    const QFont font = Swiss::nsFont(10, QFont::Normal);
    const QSizeF size = textSize(font, *s.measure);
    const QPointF at = c.view().toView(*s.dragPoint) + QPointF(14, 14);
    QPainterPath box;
    // The extra size is the padding on both sides of the text, 5 across and 2 down, and must match
    // textAt below: a text of 40 by 12 gets a box of 50 by 16.
    box.addRect(QRectF(at, QSizeF(size.width() + 10, size.height() + 4)));
    OverlayItem item = filled(Role::label, box, Swiss::nsInk);
    item.text = *s.measure;
    item.textAt = at + QPointF(5, 2);
    item.font = font;
    items.append(item);
}

void brushRing(const CanvasController &c, QList<OverlayItem> &items)
{
    const Tool tool = c.model().tool();
    if ((tool != Tool::brush && tool != Tool::eraser) || !c.state().hoverPoint)
        return;
    const QPointF center = c.view().toView(*c.state().hoverPoint);
    // Brush size is a diameter in artboard units: size 40 at zoom 2 gives a radius of 40 view
    // points.
    const double r = c.model().brushSize() * 0.5 * c.view().zoom;
    QPainterPath ring;
    ring.addEllipse(center, r, r);
    QColor halo(Qt::white);
    halo.setAlphaF(0.9);
    // The white ring is twice as wide as the dark one over it, so half a point shows on either
    // side and the ring can be seen on dark and light artwork.
    items.append(stroked(Role::brushRing, ring, halo, 2));
    items.append(stroked(Role::brushRing, ring, Swiss::nsInk, 1));
}

}  // namespace

// Replaces the alpha of a copy of the accent. Anything below 1 also makes crisp refuse the item,
// so it is drawn with anti-aliasing.
QColor overlayAccent(double alpha)
{
    QColor c = Swiss::nsRed;
    c.setAlphaF(float(alpha));
    return c;
}

// The order of the calls is the stacking order: the hover outline lies lowest, a running gesture's
// own items cover the selection, and guides, label and brush ring come on top.
QList<OverlayItem> canvasOverlays(const CanvasController &c)
{
    QList<OverlayItem> items;
    const CanvasState &s = c.state();
    const EditorModel &model = c.model();
    // A selected layer is already marked, and during a gesture the hover outline would only
    // distract from what is dragged.
    if (!c.gesture() && s.hoverID && !model.selection().contains(*s.hoverID)) {
        const QPainterPath outline = layerOutline(model.document(), *s.hoverID, c.time());
        if (!outline.isEmpty())
            items.append(stroked(Role::hover, c.view().matrix().map(outline), overlayAccent(), 1.5));
    }
    selection(c, items);
    motionPath(c, items);
    pen(c, items);
    if (s.pencilPoints.size() >= 2) {
        QPainterPath trail;
        trail.moveTo(c.view().toView(s.pencilPoints.first()));
        for (qsizetype i = 1; i < s.pencilPoints.size(); ++i)
            trail.lineTo(c.view().toView(s.pencilPoints[i]));
        items.append(stroked(Role::pencil, trail, overlayAccent()));
    }
    if (c.gesture())
        c.gesture()->overlay(c, items);
    guides(c, items);
    label(c, items);
    brushRing(c, items);
    return items;
}

namespace {

// Upright one-point lines on pixel centres, in one opaque colour (a frame, handles, guides):
// drawn without anti-aliasing they cover the same whole pixels, and cost a span a row rather than
// a blend a pixel. Only their corners differ, full where anti-aliasing left them partly covered.
bool crisp(const OverlayItem &item)
{
    if (!item.stroke.isValid() || item.stroke.alpha() != 255 || item.width != 1 || item.dashed || !item.text.isEmpty()
        || (item.fill.isValid() && item.fill.alpha() != 255) || item.path.isEmpty())
        return false;
    // The exact comparison works because onPixelCentre adds 0.5 to a whole number, which a double
    // holds without rounding at screen sizes: 12.5 passes, 12.25 does not.
    const auto centred = [](double v) { return v - std::floor(v) == 0.5; };
    // Guides run from edge to edge of the view: their ends lie beyond what shows.
    const bool throughout = item.role == OverlayItem::Role::guide;
    QPointF last;
    for (int i = 0; i < item.path.elementCount(); ++i) {
        const QPainterPath::Element e = item.path.elementAt(i);
        const QPointF p(e.x, e.y);
        if (e.isLineTo()) {
            const bool across = p.y() == last.y(), down = p.x() == last.x();
            // A level line needs its y on a pixel centre and an upright one its x. The ends must
            // be centred as well, except for guides, whose ends may fall anywhere.
            if (!(across && centred(p.y()) && (throughout || (centred(p.x()) && centred(last.x()))))
                && !(down && centred(p.x()) && (throughout || (centred(p.y()) && centred(last.y())))))
                return false;
        } else if (!e.isMoveTo()) {
            // Any curve ends the test, so discs and rings keep their smooth edges.
            return false;
        }
        last = p;
    }
    return true;
}

}  // namespace

// Paints each item as fill, then outline, then text, so the outline covers the fill's edge. The
// save and restore keep pen, font and render hint from leaking to the caller.
void paintOverlays(QPainter &painter, const QList<OverlayItem> &items)
{
    painter.save();
    for (const OverlayItem &item : items) {
        painter.setRenderHint(QPainter::Antialiasing, !crisp(item));
        if (item.fill.isValid())
            painter.fillPath(item.path, item.fill);
        if (item.stroke.isValid()) {
            QPen pen(item.stroke, item.width);
            // Dash lengths count in pen widths: at width 1 this is three points on, three off.
            if (item.dashed)
                pen.setDashPattern({3, 3});
            painter.strokePath(item.path, pen);
        }
        if (!item.text.isEmpty()) {
            painter.setFont(item.font);
            painter.setPen(Qt::white);
            const QFontMetricsF metrics(item.font);
            // drawText places the baseline, while textAt is the text's top left corner as
            // overlayArea takes it; the ascent bridges the two.
            painter.drawText(item.textAt + QPointF(0, metrics.ascent()), item.text);
        }
    }
    painter.restore();
}

namespace {

// The control-point boxes of a path's few subpaths; one box when it has many.
QList<QRectF> subpathBoxes(const QPainterPath &path)
{
    constexpr qsizetype fewSubpaths = 4;
    QList<QRectF> boxes;
    QPointF low, high;
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        // A new moveTo ends the subpath before it, whose box is stored now.
        if (e.isMoveTo() && i > 0) {
            if (boxes.size() == fewSubpaths)
                return {path.controlPointRect()};
            boxes.append(QRectF(low, high));
        }
        if (e.isMoveTo() || i == 0) {
            low = high = QPointF(e.x, e.y);
            continue;
        }
        // Control points are counted like ends. A Bezier curve stays within the hull of its
        // points, so the box may be too large but not too small.
        low = QPointF(std::min(low.x(), e.x), std::min(low.y(), e.y));
        high = QPointF(std::max(high.x(), e.x), std::max(high.y(), e.y));
    }
    // The last subpath has no moveTo after it, so it is stored here; an empty path gives no boxes.
    if (path.elementCount() > 0)
        boxes.append(QRectF(low, high));
    return boxes;
}

}  // namespace

// Gives the whole pixels the items may touch, rounded outwards, in view coordinates.
QRegion overlayArea(const QList<OverlayItem> &items)
{
    // Many items (outlines of a large selection) are kept as one box: a region of thousands of
    // rectangles costs more to build than the pixels it saves.
    constexpr qsizetype manyItems = 64;
    QRegion area;
    QRectF all;
    for (const OverlayItem &item : items) {
        // Joins and anti-aliasing reach beyond the stroke's half width.
        const double reach = item.stroke.isValid() ? 2 * item.width + 2 : 2;
        // With a stroke of width 1 the reach is 4 points on each side, with the brush ring's halo
        // of width 2 it is 6.
        QRectF r = item.path.controlPointRect().adjusted(-reach, -reach, reach, reach);
        // Text is measured apart from the path, since it may stick out of its box or have none.
        if (!item.text.isEmpty())
            r |= QRectF(item.textAt, textSize(item.font, item.text)).adjusted(-2, -2, 2, 2);
        // Up to 64 items add their own rectangles to the region; from 65 on only this running
        // union is used.
        if (items.size() > manyItems)
            all |= r;
        else if (const QList<QRectF> parts = subpathBoxes(item.path); parts.size() > 1 && item.text.isEmpty())
            // Apart, as the two guide lines across the view: their common box would be all of it.
            for (const QRectF &part : parts)
                area += part.adjusted(-reach, -reach, reach, reach).toAlignedRect();
        else
            area += r.toAlignedRect();
    }
    return items.size() > manyItems ? QRegion(all.toAlignedRect()) : area;
}

}  // namespace quorl
