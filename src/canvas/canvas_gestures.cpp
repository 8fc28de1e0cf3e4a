/*
 * Turns pointer events into edits and previews. Moving, scaling, rotating and node editing hand a
 * drive the whole change since the press, then call stepGesture(), so a step replaces the previous
 * one and does not add to it. Shape creation and the boxes work from the drag point in the
 * controller's state and act at the release. Pen, pencil and brush collect their nodes, points or
 * dabs in that same state. Snap guides and the measurement text are also left there by move().
 */
#include "canvas/canvas_gestures.h"

#include "canvas/canvas_overlays.h"

#include <QtMath>

#include <cmath>

namespace quorl {

namespace {

// Draws the box from the press to the current drag point, and nothing while there is no drag
// point. The rectangle is normalised because the drag may go up or to the left.
void boxOverlay(const CanvasController &c, QPointF start, QList<OverlayItem> &items)
{
    if (!c.state().dragPoint)
        return;
    const QRectF r = c.view().toView(QRectF(start, *c.state().dragPoint).normalized());
    QPainterPath path;
    // On pixel centres: sharp one-point lines.
    path.addRect(QRectF(QPointF(std::floor(r.left()) + 0.5, std::floor(r.top()) + 0.5),
                        QPointF(std::floor(r.right()) + 0.5, std::floor(r.bottom()) + 0.5)));
    OverlayItem box;
    box.role = OverlayItem::Role::marquee;
    box.path = path;
    box.stroke = overlayAccent();
    box.fill = overlayAccent(0.05);
    items.append(box);
}

}  // namespace

// ---- move ---------------------------------------------------------------------------------------

MoveGesture::MoveGesture(const EditorModel &model, QList<EditorModel::Snapshot> snaps, QPointF start, std::optional<QRectF> bounds,
                         Snapper snapper)
    : drive_(std::make_shared<SelectionDrive>(model, snaps)), start_(start), aim_(std::make_shared<Aim>(model, model.currentTime(), bounds, std::move(snapper)))
{
    // The layers are kept for measuring their bounds again, and their ids for leaving them out
    // when the snapper is rebuilt, so that they don't snap to themselves.
    for (const EditorModel::Snapshot &s : snaps) {
        aim_->moved.append(s.layer);
        aim_->excluded.insert(s.layer->id);
    }
    aimDrive();
}

void MoveGesture::aimDrive()
{
    drive_->pressesAgain();
    // The callback shares ownership of the aim and does not capture the gesture. It therefore
    // reads the travel and flags that the latest move() stored, and measures afresh in the
    // document it is given.
    drive_->moveAimed([aim = aim_](const QuorlDocument &without) {
        aim->retake(without);
        return aim->snapped();
    });
}

// Bounds and snapper are taken from the same document, so the two stay comparable. A move that
// began without bounds never snaps and has nothing to measure again.
void MoveGesture::Aim::retake(const QuorlDocument &without)
{
    if (!bounds)
        return;
    bounds = model->boundsOf(without, moved, t);
    snapper = Snapper(without, excluded, t);
}

// Starts from the raw travel on every call, so an earlier snap correction is never added twice and
// a guide disappears once its line is out of reach.
QPointF MoveGesture::Aim::snapped()
{
    QPointF d = travel;
    guideX.reset();
    guideY.reset();
    if (snapping && bounds) {
        const Snapper::Result r = snapper.snap(bounds->translated(d), threshold);
        // Under Shift one component of the travel is zero, and a correction across the travel
        // would push the layers off that axis. With a travel of (40, 0) the horizontal correction
        // applies and the vertical one is left out.
        if (!shift || d.y() == 0) {
            d.rx() += r.dx;
            guideX = r.guideX;
        }
        // Reads d after the horizontal correction: with Shift held and no travel yet, a nonzero
        // r.dx shuts out the vertical correction, so the move still keeps to one axis.
        if (!shift || d.x() == 0) {
            d.ry() += r.dy;
            guideY = r.guideY;
        }
    }
    return d;
}

void MoveGesture::move(CanvasController &c, const CanvasPointer &p)
{
    EditorModel &model = c.model();
    // didDuplicate limits this to one set of copies per drag, however often Alt is pressed again.
    if (p.alt() && !c.state().didDuplicate && drive_->present(model.document()) && model.tool() == Tool::select) {
        c.state().didDuplicate = true;
        // The originals go back where they were and copies of them follow the pointer: the copies
        // are the gesture's, taken in its one step at the release, and Escape takes them back.
        c.revertGesture(false);
        const EditorModel::Copies copies = model.duplicateForGesture();
        c.noteSelection();
        // The order counts: the snapshots are taken after the duplication, and the new drive gets
        // its aim before the gesture begins with it.
        drive_ = std::make_shared<SelectionDrive>(model, model.snapshots());
        aimDrive();
        model.beginGesture(drive_, copies);
        aim_->moved = model.topLevelSelection();
        // Adding to the set keeps the ids from the press, so the originals stay excluded as well.
        aim_->excluded += QSet<QUuid>(copies.keyBegin(), copies.keyEnd());
    }
    // The aim's fields must be filled before snapped() reads them. The travel is measured from the
    // press, not from the last event.
    aim_->travel = p.shift() ? constrainedToAxis(p.point - start_) : p.point - start_;
    aim_->shift = p.shift();
    aim_->snapping = model.snapping();
    // The tolerance is a distance on screen: 6 view points are 3 artboard units at zoom 2 and 12
    // at zoom 0.5.
    aim_->threshold = CanvasTolerance::snap / c.view().zoom;
    const QPointF d = aim_->snapped();
    c.state().guideX = aim_->guideX;
    c.state().guideY = aim_->guideY;
    drive_->move(d);
    c.stepGesture();
    if (aim_->bounds)
        c.state().measure = moveMeasure(aim_->bounds->topLeft() + d);
}

// ---- scale --------------------------------------------------------------------------------------

QPointF ScaleGesture::factors(const QRectF &rect, int h, QPointF q, QPointF a, bool keepAspect)
{
    // A factor is the pointer's distance from the anchor divided by the handle's. With the anchor
    // at 0 and the handle at 100, a pointer at 150 gives 1.5 and one at -50 gives -0.5, which
    // mirrors.
    const QPointF hp = frameHandle(rect, h);
    double sx = 1, sy = 1;
    // Handles 1 and 5 are the top and bottom middles and scale height alone; 3 and 7 are the side
    // middles and scale width alone.
    const bool xActive = h != 1 && h != 5;
    const bool yActive = h != 3 && h != 7;
    // A rectangle with almost no width would divide by nearly zero, so its factor stays 1. The
    // height is treated alike.
    if (xActive && std::fabs(hp.x() - a.x()) > 0.001)
        sx = (q.x() - a.x()) / (hp.x() - a.x());
    if (yActive && std::fabs(hp.y() - a.y()) > 0.001)
        sy = (q.y() - a.y()) / (hp.y() - a.y());
    if (keepAspect) {
        if (xActive && yActive) {
            // At a corner the larger change wins and each axis keeps its sign: (1.5, -0.8) becomes
            // (1.5, -1.5).
            const double m = std::max(std::fabs(sx), std::fabs(sy));
            sx = std::copysign(m, sx);
            sy = std::copysign(m, sy);
        } else if (xActive) {
            // The passive axis takes the size without the sign, so pulling a side past the anchor
            // mirrors one axis and not both.
            sy = std::fabs(sx);
        } else {
            sx = std::fabs(sy);
        }
    }
    return {sx, sy};
}

void ScaleGesture::move(CanvasController &c, const CanvasPointer &p)
{
    const int h = handle_;
    const QPointF point = p.point;
    const bool aboutCentre = p.alt(), keepAspect = p.shift() || c.model().lockAspect();
    // Measured in the frame the drive holds: the press's, or the layers' own once the history gave
    // them back under the resize.
    const bool aimed = drive_->scaleHeld(frame_, [=](const SelectionFrame &f) -> std::optional<SelectionDrive::Aim> {
        bool invertible = false;
        // Mapping the pointer into the frame's own coordinates makes a rotated frame scale along
        // its own sides. A frame flattened to no area has no inverse, and then there is no aim.
        const QPointF q = f.transform.inverted(&invertible).map(point);
        if (!invertible)
            return std::nullopt;
        // The opposite handle is four places on: 2, top-right, is held against 6, bottom-left.
        const QPointF anchor = aboutCentre ? f.rect.center() : frameHandle(f.rect, (h + 4) % 8);
        const QPointF s = factors(f.rect, h, q, anchor, keepAspect);
        if (!std::isfinite(s.x()) || !std::isfinite(s.y()))
            return std::nullopt;
        return SelectionDrive::Aim{anchor, s.x(), s.y()};
    });
    if (!aimed)
        return;
    c.stepGesture();
    // Frame and factors are read back from the drive after the step, so the label describes the
    // frame it held. Mirrored factors are negative, hence the absolute values.
    const QRectF &rect = drive_->scaleFrame().rect;
    const QPointF s = drive_->factors();
    c.state().measure = sizeMeasure(std::fabs(rect.width() * s.x()), std::fabs(rect.height() * s.y()));
}

// ---- rotate -------------------------------------------------------------------------------------

void RotateGesture::move(CanvasController &c, const CanvasPointer &p)
{
    const double angle = std::atan2(p.point.y() - center_.y(), p.point.x() - center_.x());
    // The change since the last event, taken the short way round.
    turned_ += std::remainder(angle - lastAngle_, 2 * M_PI);
    // atan2 jumps at half a turn: going from 179 to -179 degrees differs by -358, which the
    // remainder turns into +2. The sum can thus pass a full turn.
    lastAngle_ = angle;
    double deg = qRadiansToDegrees(turned_);
    // Only the value handed on is snapped. turned_ keeps the true angle, so letting go of Shift
    // returns to the pointer.
    if (p.shift())
        deg = snappedAngle(deg, 15);
    drive_->rotate(center_, deg);
    c.stepGesture();
    c.state().measure = angleMeasure(deg);
}

// ---- marquee, pan, zoom box ------------------------------------------------------------------------

void MarqueeGesture::release(CanvasController &c, const CanvasPointer &)
{
    // A press without a drag leaves the selection untouched here.
    if (c.state().dragMoved && c.state().dragPoint)
        c.marqueeSelect(QRectF(start_, *c.state().dragPoint).normalized(), extend_);
}

void MarqueeGesture::overlay(const CanvasController &c, QList<OverlayItem> &items) const { boxOverlay(c, start_, items); }

void PanGesture::move(CanvasController &c, const CanvasPointer &p)
{
    ViewTransform v = c.view();
    // Uses the view position because the artboard position under the pointer itself depends on the
    // origin being changed.
    v.origin = p.view - startMouse_ + startOrigin_;
    c.setView(v);
}

void PanGesture::release(CanvasController &c, const CanvasPointer &) { c.updateCursor(std::nullopt); }

// Only the origin goes back to its value at the press; the zoom stays as it is now.
void PanGesture::cancel(CanvasController &c)
{
    ViewTransform v = c.view();
    v.origin = startOrigin_;
    c.setView(v);
    c.updateCursor(std::nullopt);
}

void ZoomBoxGesture::release(CanvasController &c, const CanvasPointer &p)
{
    const QPointF end = c.state().dragPoint.value_or(QPointF(0, 0));
    const QRectF r = QRectF(start_, end).normalized();
    // A box more than 8 view points wide is fitted to the view. Anything narrower counts as a
    // click and doubles the zoom, or halves it with Alt.
    if (c.state().dragMoved && r.width() * c.view().zoom > 8) {
        c.setView(c.view().fittingBox(r, c.viewSize()));
        return;
    }
    c.setZoom(c.view().zoom * (p.alt() ? 0.5 : 2), p.view);
}

void ZoomBoxGesture::overlay(const CanvasController &c, QList<OverlayItem> &items) const { boxOverlay(c, start_, items); }

// ---- shapes and lines ----------------------------------------------------------------------------

QRectF CreateGesture::rect(QPointF end, Qt::KeyboardModifiers mods) const
{
    // Label, release and overlay all take their rectangle from here, which keeps the preview equal
    // to the shape created.
    return creationRect(start_, end, (mods & Qt::ShiftModifier) || tool_ == Tool::star, mods & Qt::AltModifier);
}

void CreateGesture::move(CanvasController &c, const CanvasPointer &p)
{
    // Kept for overlay(), which receives no pointer event; release() goes by the modifiers of its
    // own event.
    mods_ = p.modifiers;
    QPointF q = p.point;
    if (c.model().snapping()) {
        // A rectangle of no size makes the snapper treat the pointer as a single point.
        const Snapper::Result r = snapper_.snap(QRectF(p.point, QSizeF(0, 0)), CanvasTolerance::snap / c.view().zoom);
        q += QPointF(r.dx, r.dy);
        c.state().guideX = r.guideX;
        c.state().guideY = r.guideY;
    }
    c.state().dragPoint = q;
    if (tool_ == Tool::line) {
        const QPointF e = lineEnd(start_, q, p.shift());
        c.state().measure = lengthMeasure(std::hypot(e.x() - start_.x(), e.y() - start_.y()));
    } else {
        const QRectF r = rect(q, p.modifiers);
        c.state().measure = sizeMeasure(r.width(), r.height());
    }
}

void CreateGesture::release(CanvasController &c, const CanvasPointer &p)
{
    EditorModel &model = c.model();
    const QPointF end = c.state().dragPoint.value_or(start_);
    if (tool_ == Tool::line) {
        // A click, or a line no longer than one artboard unit, creates nothing, unlike the shapes
        // below.
        if (!c.state().dragMoved || std::hypot(end.x() - start_.x(), end.y() - start_.y()) <= 1)
            return;
        const QPointF e = lineEnd(start_, end, p.shift());
        model.addPath({Subpath{{PathNode::corner(start_), PathNode::corner(e)}, false}}, QStringLiteral("Line"), false);
        return;
    }
    QRectF r = rect(end, p.modifiers);
    // A click or a tiny drag places a default square with its top-left corner at the press: on a
    // 400 by 300 artboard its side is 60. A thin shape of 1 by 50 is kept as drawn.
    if (!c.state().dragMoved || (r.width() < 2 && r.height() < 2)) {
        const QuorlDocument &doc = model.document();
        const double side = std::round(0.2 * std::min(doc.width, doc.height));
        r = QRectF(start_, QSizeF(side, side));
    }
    const ShapeType type = tool_ == Tool::ellipse ? ShapeType::ellipse : tool_ == Tool::star ? ShapeType::star : ShapeType::rectangle;
    model.addShape(type, r);
}

void CreateGesture::overlay(const CanvasController &c, QList<OverlayItem> &items) const
{
    if (!c.state().dragPoint || !c.state().dragMoved)
        return;
    const QPointF end = *c.state().dragPoint;
    QPainterPath path;
    if (tool_ == Tool::line) {
        path.moveTo(c.view().toView(start_));
        path.lineTo(c.view().toView(lineEnd(start_, end, mods_ & Qt::ShiftModifier)));
    } else {
        const QRectF r = c.view().toView(rect(end, mods_));
        // A star is previewed by its bounding rectangle, as only the ellipse has an outline of its
        // own here.
        if (tool_ == Tool::ellipse)
            path.addEllipse(r);
        else
            path.addRect(r);
    }
    OverlayItem shape;
    shape.role = OverlayItem::Role::creation;
    shape.path = path;
    shape.stroke = overlayAccent();
    items.append(shape);
}

// ---- anchors and handles -------------------------------------------------------------------------

void NodesDrive::moveNodes(QSet<AnchorRef> nodes, QPointF canvasDelta)
{
    // Only records the request; the document changes in write().
    nodes_ = std::move(nodes);
    delta_ = canvasDelta;
}

// The pointer stays in canvas coordinates until write() maps it through the layer's transform as
// it is by then.
void NodesDrive::pullHandle(AnchorRef node, bool isIn, QPointF canvasPoint, bool broken)
{
    handleOf_ = node;
    isIn_ = isIn;
    pointer_ = canvasPoint;
    broken_ = broken;
}

bool NodesDrive::present(const QuorlDocument &document) const
{
    const std::optional<Layer> layer = document.layer(id_);
    if (!layer || !(*layer)->shape || (*layer)->shape->type != ShapeType::path)
        return false;
    const QList<Subpath> &now = (*layer)->shape->subpaths;
    if (now.size() != original_.size())
        return false;
    // Nodes are addressed by index, so the counts must match those of the original. Positions may
    // differ.
    for (qsizetype i = 0; i < now.size(); ++i)
        if (now[i].nodes.size() != original_[i].nodes.size())
            return false;
    return true;
}

void NodesDrive::write(QuorlDocument &document, Values values)
{
    const std::optional<IndexPath> path = document.find(id_);
    if (!path || !present(document))
        return;
    Layer layer = document.layerAt(*path);
    const QList<Subpath> &now = layer->shape->subpaths;
    // If the nodes are still those last written, work restarts from the ones beneath: travels of
    // 10 and then 12 move a node by 12, not 22. If they were changed elsewhere, the present nodes
    // become the new base.
    const bool held = !lifted_ && written_ && now == *written_;
    QList<Subpath> subpaths = held ? under_ : now;
    // Asking for the start values takes back this drive's own write and leaves nodes changed by
    // others alone.
    if (values == Values::start) {
        if (held) {
            layer->shape->subpaths = std::move(subpaths);
            document.modifyAt(*path, [&](Layer &l) { l = layer; });
        }
        return;
    }
    const QList<Subpath> under = subpaths;
    // Qt applies the left factor first: the layer's own transform, then its parents'.
    const QTransform world = layer->transform.at(t_) * document.parentTransform(*path, t_);
    const auto valid = [&](const AnchorRef &r) {
        return r.sub >= 0 && r.sub < under.size() && r.node >= 0 && r.node < under[r.sub].nodes.size();
    };
    bool invertible = false;
    const QTransform toLayer = world.inverted(&invertible);
    if (!invertible)
        return;
    // The pointer's travel as a vector in the layer's frame as it stands.
    const QPointF moved = toLayer.map(delta_) - toLayer.map(QPointF(0, 0));
    // Subtracting the mapped origin dropped the translation, so in a layer scaled by 2 a travel of
    // 10 is 5 here. Handles are absolute points and must move along with their node to keep the
    // curve's shape.
    for (const AnchorRef &ref : nodes_) {
        if (!valid(ref))
            continue;
        PathNode &n = subpaths[ref.sub].nodes[ref.node];
        n.point += moved;
        n.inHandle += moved;
        n.outHandle += moved;
    }
    if (handleOf_ && valid(*handleOf_)) {
        PathNode &n = subpaths[handleOf_->sub].nodes[handleOf_->node];
        // Must be read before the handle is overwritten through the reference below.
        const bool retracted = n.inHandle == n.point && n.outHandle == n.point;
        QPointF &pulled = isIn_ ? n.inHandle : n.outHandle;
        pulled = toLayer.map(pointer_);
        // The opposite handle mirrors the pulled one: node (10, 10) and handle (14, 10) put the
        // other at (6, 10). Breaking them apart needs a handle already pulled out; a node with
        // both retracted gets a symmetrical pair.
        if (!(broken_ && !retracted))
            (isIn_ ? n.outHandle : n.inHandle) = 2 * n.point - pulled;
    }
    // Leaves the document and the remembered nodes as they were if a coordinate overflowed.
    if (!allFinite(subpaths))
        return;
    layer->shape->subpaths = subpaths;
    document.modifyAt(*path, [&](Layer &l) { l = layer; });
    // Remembered together so that the next write can recognise its own result and undo it.
    under_ = under;
    written_ = std::move(subpaths);
    lifted_ = false;
}

void AnchorsGesture::move(CanvasController &c, const CanvasPointer &p)
{
    QPointF d = p.point - start_;
    if (p.shift())
        d = constrainedToAxis(d);
    drive_->moveNodes(nodes_, d);
    c.stepGesture();
}

void HandleGesture::move(CanvasController &c, const CanvasPointer &p)
{
    // Passes the pointer's position, not its travel, and Alt as the request to break the pair.
    drive_->pullHandle(ref_, isIn_, p.point, p.alt());
    c.stepGesture();
}

// ---- pen, pencil, brush ------------------------------------------------------------------------

void PenGesture::move(CanvasController &c, const CanvasPointer &p)
{
    // Dragging pulls a symmetrical pair of handles out of the newest node: node (10, 10) and
    // pointer (15, 12) put the incoming handle at (5, 8).
    QList<PathNode> &nodes = c.state().penNodes;
    if (nodes.isEmpty())
        return;
    PathNode &last = nodes.last();
    last.outHandle = p.point;
    last.inHandle = 2 * last.point - p.point;
}

// Points are gathered unfiltered; finishPencil() is called with the whole stroke at the release.
void PencilGesture::move(CanvasController &c, const CanvasPointer &p) { c.state().pencilPoints.append(p.point); }

void PencilGesture::release(CanvasController &c, const CanvasPointer &) { c.finishPencil(); }

void PencilGesture::cancel(CanvasController &c) { c.state().pencilPoints.clear(); }

void BrushGesture::move(CanvasController &c, const CanvasPointer &p)
{
    CanvasState &s = c.state();
    if (!s.brush)
        return;
    const QUuid id = s.brush->layerID();
    const std::optional<QTransform> toPixels = c.model().layerPixels(id, t_);
    if (!toPixels)
        return;
    const std::optional<QPointF> pixel = c.model().layerPixel(id, p.point, t_);
    if (!pixel)
        return;
    if (toPixels_ && s.brush->last() && !qFuzzyCompare(*toPixels, *toPixels_)) {
        // The layer moved under the stroke: the last dab, where it lies on the canvas, goes with
        // the pointer into the layer's pixels as they now lie.
        bool invertible = false;
        const QTransform back = toPixels_->inverted(&invertible);
        if (invertible)
            s.brush->carryLast(toPixels->map(back.map(*s.brush->last())));
    }
    // Stored after the comparison above, so the next event can tell whether the layer has moved
    // since this one.
    toPixels_ = toPixels;
    const QRect touched = s.brush->add(*pixel);
    if (touched.isEmpty() || !s.brushPreview)
        return;
    // Only the area the new dab touched is composited again and reported.
    s.brush->compositeInto(*s.brushPreview, touched);
    c.brushPainted(id, touched);
}

// The brush is tested after followBrushLayer() has run, and the stroke is committed once, as a
// whole image. State and preview are cleared even when there was nothing to commit.
void BrushGesture::release(CanvasController &c, const CanvasPointer &)
{
    CanvasState &s = c.state();
    c.followBrushLayer();
    if (s.brush)
        if (std::optional<QImage> image = s.brush->composite())
            c.model().commitRaster(s.brush->layerID(), *image);
    s.brush.reset();
    s.brushPreview.reset();
}

// Drops the stroke without a commit. The preview is cleared before brushPainted() is told, with a
// null id and an empty area.
void BrushGesture::cancel(CanvasController &c)
{
    CanvasState &s = c.state();
    s.brush.reset();
    s.brushPreview.reset();
    c.brushPainted(QUuid(), QRect());
}

}  // namespace quorl
