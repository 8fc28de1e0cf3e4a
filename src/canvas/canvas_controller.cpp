/*
 * Turns view points and pointer events into calls on the model, and keeps the view transform and
 * the state that the canvas paints from. A press stores what Escape may have to put back, then
 * lets the current tool act and perhaps start a gesture. Movements open the gesture's drive in the
 * model once they count as a drag, and the release closes it. Between press and release the model
 * can cut in through signals: it may end the gesture, or leave it in place but ignored. View
 * changes pass through setView and cursor changes through a comparison with the current cursor, so
 * listeners hear of them by signal.
 */
#include "canvas/canvas_controller.h"

#include "canvas/canvas_gestures.h"
#include "canvas/text_drive.h"

#include <QMetaObject>

#include <algorithm>
#include <cmath>

namespace quorl {

namespace {

// Seconds by which both ends of a layer's time window are moved earlier in marqueeSelect. With
// inTime 2 and outTime 5, a playhead at 5 no longer takes the layer, but does take one that starts
// at 5; a playhead a rounding error below 2 still takes the first.
constexpr double windowSlack = 1e-6;

double distance(QPointF a, QPointF b) { return std::hypot(a.x() - b.x(), a.y() - b.y()); }

}  // namespace

CanvasController::CanvasController(EditorModel *model, QObject *parent) : QObject(parent), model_(model)
{
    elapsed_.start();
    // now() calls this clock, so it has to be set, and the timer started, before spaceDownAt is
    // read from it.
    clock_ = [this] { return double(elapsed_.nsecsElapsed()) / 1e9; };
    state_.spaceDownAt = now();
    model_->setCanvasView(this);
    // The layer under edit follows document, workspace and playhead changes.
    for (auto signal : {&EditorModel::documentChanged, &EditorModel::modeChanged, &EditorModel::playheadChanged})
        connect(model_, signal, this, [this] {
            if (state_.editingTextID)
                watchEditedText();
        });
    // A stroke held while its layer is painted otherwise (an agent's edit, an undo) lies over
    // the layer as it is now.
    connect(model_, &EditorModel::documentChanged, this, [this] { followBrushLayer(); });
    connect(model_, &EditorModel::gestureInterrupted, this, &CanvasController::interrupt);
    connect(model_, &EditorModel::leavingArtboard, this, &CanvasController::leaveArtboard);
    connect(model_, &EditorModel::documentReplaced, this, &CanvasController::dropDocumentWork);
    // Saved while a press's layer or a new text layer is there, the file holds the layer: taking
    // it away afterwards is an edit.
    connect(model_, &EditorModel::isDirtyChanged, this, [this] {
        if (!model_->isDirty()) {
            pressDirty_ = true;
            textDirtyBefore_ = true;
        }
    });
}

// model_ is a guarded pointer, so it is null here if the model was destroyed first. The gesture's
// own release is not called: the model closes the drive with the values last written.
CanvasController::~CanvasController()
{
    // A canvas that goes mid-gesture (its window closing) leaves what the gesture did as its step.
    if (!model_)
        return;
    if (gesture_)
        if (const std::shared_ptr<GestureDrive> drive = gesture_->drive())
            model_->endGesture(drive.get());
    if (textDrive_)
        model_->endGesture(textDrive_.get());
}

// ---- view ---------------------------------------------------------------------------------------

void CanvasController::setViewSize(QSizeF size)
{
    // Stored before the fit, which reads it. A size such as 0 × 0 during layout is kept but leaves
    // didInitialFit unset, so the first usable size still fits the document.
    viewSize_ = size;
    if (!state_.didInitialFit && size.width() > 10 && size.height() > 10) {
        state_.didInitialFit = true;
        fit();
    }
}

void CanvasController::fit()
{
    const QuorlDocument &doc = model_->document();
    setView(ViewTransform::fitted(viewSize_, doc.width, doc.height));
}

void CanvasController::setZoom(double zoom)
{
    setZoom(zoom, QPointF(viewSize_.width() / 2, viewSize_.height() / 2));
}

void CanvasController::setZoom(double zoom, QPointF anchor)
{
    setView(view_.zoomedAbout(zoom, anchor));
}

void CanvasController::setView(const ViewTransform &view)
{
    // A zoom that is zero, negative, infinite or not a number leaves the old view in place, as
    // does an origin that is not finite. Other code here relies on this: snapPoint divides by the
    // zoom. The negated comparison also catches a NaN.
    if (!std::isfinite(view.zoom) || !(view.zoom > 0) || !std::isfinite(view.origin.x()) || !std::isfinite(view.origin.y()))
        return;
    view_ = view;
    // The new view is stored before the model and the listeners hear of it, so whatever they read
    // back is already current. An open text editor is told too, because its frame and font size
    // are in view points.
    model_->setZoom(view.zoom);
    Q_EMIT viewChanged();
    if (state_.editingTextID)
        Q_EMIT textEditorChanged();
    Q_EMIT repaint();
}

void CanvasController::panBy(QPointF delta)
{
    // Goes through setView rather than changing the origin in place, so that the check and the
    // signals apply to a pan as well.
    ViewTransform v = view_;
    v.origin += delta;
    setView(v);
}

void CanvasController::focusCanvas() { Q_EMIT focusRequested(); }

// ---- pointer ------------------------------------------------------------------------------------

CanvasPointer CanvasController::pointer(QPointF viewPoint, Qt::KeyboardModifiers mods, int clicks) const
{
    return CanvasPointer{viewPoint, view_.toArtboard(viewPoint), mods, clicks};
}

void CanvasController::resetPress(const CanvasPointer &p)
{
    state_.dragMoved = false;
    state_.didDuplicate = false;
    // The press point stands in as the latest drag point, so an interrupt before any movement ends
    // the gesture where it began.
    state_.dragPoint = p.point;
    state_.guideX.reset();
    state_.guideY.reset();
    state_.measure.reset();
    gestureCancelled_ = false;
    pressView_ = p.view;
    pressStep_.reset();
    // Taken before the tool acts on the press, since the tool may change the selection, the
    // anchors and the dirty flag. revertGesture puts these values back.
    pressSelection_ = model_->selection();
    pressPrimary_ = model_->primaryID();
    pressAnchors_ = model_->selectedAnchors();
    pressDirty_ = model_->isDirty();
}

void CanvasController::press(const CanvasPointer &p)
{
    // Typing ends before resetPress, so that the remembered selection and dirty flag are those
    // left after the text edit closed, not those from the middle of it.
    if (state_.editingTextID)
        endTextEditing();
    Q_EMIT focusRequested();
    resetPress(p);
    gesture_.reset();
    otherButtonPan_ = false;
    if (state_.spaceDown || model_->tool() == Tool::hand) {
        // The pan starts from the origin at the press. Marking the space bar as panned keeps its
        // release from counting as a tap.
        gesture_ = std::make_unique<PanGesture>(p.view, view_.origin);
        state_.spacePanned = true;
        if (cursor_ != CanvasCursor::closedHand) {
            cursor_ = CanvasCursor::closedHand;
            Q_EMIT cursorChanged();
        }
        return;
    }
    // The tool may call startGesture here. If it does not, gesture_ stays null, and later
    // movements do no more than update the hover point.
    canvasTool(model_->tool()).press(*this, p);
    noteSelection();
    Q_EMIT repaint();
}

// Remembers the selection as the press left it. revertGesture compares it with the current one to
// tell whether something else has chosen since.
void CanvasController::noteSelection()
{
    chosenSelection_ = model_->selection();
    chosenPrimary_ = model_->primaryID();
}

void CanvasController::startGesture(std::unique_ptr<Gesture> gesture) { gesture_ = std::move(gesture); }

void CanvasController::move(const CanvasPointer &p)
{
    state_.hoverPoint = p.point;
    if (!gesture_ || gestureCancelled_)
        return;
    if (!state_.dragMoved) {
        // Measured in view points from the press, so the threshold feels the same at every zoom.
        // Once passed, dragMoved stays true: coming back to the start does not turn the drag into
        // a click again.
        if (gesture_->waitsForDragDistance() && distance(p.view, pressView_) < CanvasTolerance::dragDistance)
            return;
        state_.dragMoved = true;
        // Opened once per press and before the gesture's first move, so that the model has the
        // drive before any edit reaches the document.
        if (const std::shared_ptr<GestureDrive> drive = gesture_->drive())
            model_->beginGesture(drive);
    }
    // Cleared before each move; the gesture sets them again if it still snaps, otherwise an old
    // guide would stay on screen.
    state_.guideX.reset();
    state_.guideY.reset();
    state_.dragPoint = p.point;
    gesture_->move(*this, p);
    Q_EMIT repaint();
}

void CanvasController::release(const CanvasPointer &p)
{
    // Runs without a drag too, so a gesture can treat a plain click in its release. A cancelled
    // gesture is skipped here, but its drive is still closed below.
    if (gesture_ && !gestureCancelled_)
        gesture_->release(*this, p);
    // Comes after the gesture's release, so the last values it writes still belong to the same
    // undo step.
    if (gesture_)
        if (const std::shared_ptr<GestureDrive> drive = gesture_->drive())
            model_->endGesture(drive.get());
    gesture_.reset();
    gestureCancelled_ = false;
    otherButtonPan_ = false;
    state_.dragPoint.reset();
    state_.guideX.reset();
    state_.guideY.reset();
    state_.measure.reset();
    Q_EMIT repaint();
}

void CanvasController::interrupt()
{
    // The drag point is in artboard coordinates and pointer() expects a view point, so it is
    // mapped back through the current view. The release made this way carries no modifier keys.
    if (gesture_)
        release(pointer(state_.dragPoint ? view_.toView(*state_.dragPoint) : pressView_));
}

void CanvasController::leaveArtboard()
{
    // The press ends first because its release may still change the text or the pen path, which
    // are then finished in their turn.
    interrupt();
    if (state_.editingTextID)
        endTextEditing();
    if (!state_.penNodes.isEmpty())
        finishPen(false);
}

void CanvasController::dropDocumentWork()
{
    // A press, a path being drawn and text being typed belong to the document that went: none
    // of them reaches the new one.
    if (gesture_ && !gestureCancelled_ && gesture_->kind() != Gesture::Kind::pan) {
        // The gesture object stays until the button is let go, and the flag makes later movements
        // and the release pass it by. A pan is left running, as it holds nothing of the document.
        gestureCancelled_ = true;
        gesture_->cancel(*this);
        state_.guideX.reset();
        state_.guideY.reset();
        state_.measure.reset();
    }
    state_.penNodes.clear();
    state_.pencilPoints.clear();
    closeTextEditing();
    Q_EMIT repaint();
}

void CanvasController::notePressStep()
{
    // Must be called right after the step is taken, while it is on top of the undo stack. The copy
    // later identifies that step by comparing whole documents.
    const QList<QuorlDocument> &undo = model_->undoStack();
    pressStep_ = undo.isEmpty() ? std::nullopt : std::optional<QuorlDocument>(undo.constLast());
}

void CanvasController::stepGesture()
{
    if (!gesture_)
        return;
    // A false answer from the model cancels the rest of the press. A gesture without a drive has
    // nothing to write and carries on.
    if (const std::shared_ptr<GestureDrive> drive = gesture_->drive(); drive && !model_->stepGesture(drive.get()))
        gestureCancelled_ = true;
}

void CanvasController::revertGesture(bool selection)
{
    // The selection the press chose goes back with it, unless another chose one since.
    selection = selection && model_->selection() == chosenSelection_ && model_->primaryID() == chosenPrimary_;
    // The drive is cancelled before the press's own step is looked at. After an Alt-drag, the move
    // lies above the duplicate, and the duplicate must be last again to be recognised.
    if (gesture_)
        if (const std::shared_ptr<GestureDrive> drive = gesture_->drive())
            model_->cancelGesture(drive.get());
    // Any step taken since by something else makes the top differ, and the press's step then
    // stays. The dirty flag goes back to its value at the press, or to true if the document was
    // saved meanwhile.
    if (pressStep_ && !model_->undoStack().isEmpty() && model_->undoStack().constLast() == *pressStep_) {
        model_->revertStep();
        model_->setDirty(pressDirty_);
    }
    pressStep_.reset();
    if (!selection)
        return;
    model_->setSelection(pressSelection_, pressPrimary_);
    model_->setSelectedAnchors(pressAnchors_);
}

void CanvasController::hover(QPointF v, Qt::KeyboardModifiers mods)
{
    hoverModifiers_ = mods;
    state_.hoverPoint = view_.toArtboard(v);
    const Tool tool = model_->tool();
    if (tool == Tool::select || tool == Tool::direct) {
        std::optional<QUuid> next;
        // Over a handle no layer is highlighted, because a press there would take the handle.
        // Elsewhere a plain hover picks the topmost parent of the hit, while Ctrl or the direct
        // tool picks the leaf itself.
        if (!hitHandle(v)) {
            if (const std::optional<LayerHit> hit = hitLayers(*state_.hoverPoint))
                next = (tool == Tool::direct || (mods & Qt::ControlModifier)) ? hit->leaf->id : hit->top->id;
        }
        if (next != state_.hoverID) {
            state_.hoverID = next;
            Q_EMIT repaint();
        }
    } else if (state_.hoverID) {
        state_.hoverID.reset();
        Q_EMIT repaint();
    }
    if (canvasTool(tool).followsPointer())
        Q_EMIT repaint();
    updateCursor(v);
}

void CanvasController::leave()
{
    state_.hoverPoint.reset();
    state_.hoverID.reset();
    Q_EMIT repaint();
}

void CanvasController::otherPress(QPointF v)
{
    // A left-button gesture blocks this. Another such button pressed during its pan starts the pan
    // afresh from the new point.
    if (gesture_ && !otherButtonPan_)
        return;
    gesture_ = std::make_unique<PanGesture>(v, view_.origin);
    otherButtonPan_ = true;
    gestureCancelled_ = false;
    state_.dragMoved = false;
    pressView_ = v;
}

void CanvasController::otherRelease()
{
    // The gesture is dropped without its release being called. With two such buttons down, the
    // first one let go ends the pan.
    if (gesture_ && otherButtonPan_)
        gesture_.reset();
    otherButtonPan_ = false;
}

// ---- queries --------------------------------------------------------------------------------------

double CanvasController::time() const { return model_->currentTime(); }

std::optional<LayerHit> CanvasController::hitLayers(QPointF p) const
{
    return CanvasHit::layers(model_->document(), time(), view_.zoom, p);
}

std::optional<int> CanvasController::hitHandle(QPointF v) const
{
    if (model_->tool() != Tool::select || model_->selection().isEmpty())
        return std::nullopt;
    if (const std::optional<Layer> one = model_->selectedLayer(); one && (*one)->locked)
        return std::nullopt;
    const std::optional<SelectionFrame> frame = model_->selectionFrame();
    if (!frame)
        return std::nullopt;
    return CanvasHit::handle(*frame, view_, v);
}

std::optional<AnchorHit> CanvasController::hitAnchor(QPointF v) const
{
    return CanvasHit::anchor(model_->document(), time(), model_->primaryID(), model_->selectedAnchors(), view_, v);
}

QPointF CanvasController::snapPoint(QPointF p, const QSet<QUuid> &excluding)
{
    if (!model_->snapping())
        return p;
    // The point is snapped as a rectangle of no size. Dividing by the zoom keeps the reach
    // constant on screen: at zoom 4 it covers a quarter of the artboard units it covers at zoom 1.
    const Snapper snapper(model_->document(), excluding, time());
    const Snapper::Result r = snapper.snap(QRectF(p, QSizeF(0, 0)), CanvasTolerance::snap / view_.zoom);
    state_.guideX = r.guideX;
    state_.guideY = r.guideY;
    return p + QPointF(r.dx, r.dy);
}

void CanvasController::beginMove(QPointF p)
{
    QList<EditorModel::Snapshot> snaps = model_->snapshots();
    // The moving layers are left out of the snapper, or they would snap to their own lines. Their
    // ids are collected before the snapshots are moved into the gesture.
    QSet<QUuid> excluded;
    for (const EditorModel::Snapshot &s : snaps)
        excluded.insert(s.layer->id);
    startGesture(std::make_unique<MoveGesture>(*model_, std::move(snaps), p, model_->selectionBounds(),
                                               Snapper(model_->document(), excluded, time())));
}

std::optional<QList<Subpath>> CanvasController::ensurePath(const QUuid &id)
{
    std::optional<Layer> layer = model_->document().layer(id);
    if (!layer || (*layer)->kind != LayerKind::shape || !(*layer)->shape)
        return std::nullopt;
    if ((*layer)->shape->type != ShapeType::path) {
        // Escape then puts back the path: the conversion stays, undone by its own step.
        model_->convertToPath(id, true);
        // Fetched again because the layer in hand was read before the conversion. If it is still
        // no path, the caller gets none rather than the old shape's subpaths.
        layer = model_->document().layer(id);
        if (!layer || !(*layer)->shape || (*layer)->shape->type != ShapeType::path)
            return std::nullopt;
    }
    return (*layer)->shape->subpaths;
}

// The rectangle is in artboard coordinates and must be normalized, with left not beyond right and
// top not below bottom, or the overlap test for layers fails.
void CanvasController::marqueeSelect(const QRectF &rect, bool extend)
{
    const QuorlDocument &doc = model_->document();
    const double t = time();
    // Anchors of the primary path with the direct-selection tool.
    if (model_->tool() == Tool::direct) {
        const std::optional<Layer> primary = doc.layer(model_->primaryID());
        if (primary && (*primary)->shape && (*primary)->shape->type == ShapeType::path) {
            // Nodes are stored in the layer's own coordinates, so each is mapped to the artboard
            // before the test. Without extend the set starts empty, and a band that covers no
            // anchor clears the selected ones.
            const QTransform world = doc.worldTransform((*primary)->id, t);
            QSet<AnchorRef> anchors = extend ? model_->selectedAnchors() : QSet<AnchorRef>();
            const QList<Subpath> &subpaths = (*primary)->shape->subpaths;
            for (qsizetype i = 0; i < subpaths.size(); ++i)
                for (qsizetype j = 0; j < subpaths[i].nodes.size(); ++j)
                    if (rect.contains(world.map(subpaths[i].nodes[j].point)))
                        anchors.insert(AnchorRef{i, j});
            model_->setSelectedAnchors(anchors);
            return;
        }
    }
    QList<QUuid> taken;
    for (const Layer &l : doc.pickableLayers()) {
        if (!l->visible || l->locked)
            continue;
        // At the design time the layers' time windows do not count, and every visible, unlocked
        // pickable layer can be taken.
        if (!isDesignTime(t) && !(l->inTime - windowSlack <= t && t < l->outTime - windowSlack))
            continue;
        const std::optional<QRectF> found = doc.worldBounds(l->id, t, false);
        if (!found)
            continue;
        const QRectF box = *found;
        // Touching counts: the layer need not lie inside.
        if (box.left() <= rect.right() && rect.left() <= box.right() && box.top() <= rect.bottom() && rect.top() <= box.bottom())
            taken.append(l->id);
    }
    model_->select(taken, extend);
}

void CanvasController::updateCursor(std::optional<QPointF> v)
{
    // The hand comes first, then a handle under the pointer, then the tool's own cursor. A
    // handle's index is added to resizeTopLeft, so index 0 gives that cursor and index 2 the
    // second after it: the resize cursors must stay in the order of the handles. Without a point,
    // no handle is looked up.
    CanvasCursor next;
    const Tool tool = model_->tool();
    if (state_.spaceDown || tool == Tool::hand)
        next = CanvasCursor::openHand;
    else if (const std::optional<int> h = v && tool == Tool::select ? hitHandle(*v) : std::nullopt)
        next = *h == rotationZone ? CanvasCursor::rotate : CanvasCursor(int(CanvasCursor::resizeTopLeft) + *h);
    else
        next = canvasTool(tool).cursor(*this, v);
    if (next != cursor_) {
        cursor_ = next;
        Q_EMIT cursorChanged();
    }
}

}  // namespace quorl
