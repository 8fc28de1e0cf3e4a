/*
 * Shows one layer as a timeline row, with number, chevron and name in the header and bar, ramps
 * and keyframe diamonds on the track. setRow keeps a copy of the layer and its keyframe times,
 * from which painting and hit testing work. Presses, hover, menus and tooltips go through hitTest,
 * so they agree on what lies under the pointer. A press on a diamond starts keyDrag_; one on the
 * clip waits in press_ until dragTo has it pass a threshold and opens clipDrive_ as a gesture of
 * the model. Release or the destructor ends whichever is under way.
 */
#include "panels/timeline/layer_lane.h"

#include "editor/editor_model.h"
#include "widgets/icons.h"
#include "widgets/menu_text.h"
#include "widgets/theme.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>

namespace quorl {

namespace {

constexpr double barHeight = 14;
// Handles are taller than the 14-point bar, so they can be grabbed 2 points above and below it.
constexpr double handleWidth = 8, handleHeight = 18;
constexpr double diamondBox = 12;

}  // namespace

LayerLane::LayerLane(EditorModel &model, const Layer &layer, int depth, int number, QWidget *parent)
    : TrackLane(model, parent)
{
    setRow(layer, depth, number);
}

LayerLane::~LayerLane()
{
    // The row can go in the middle of a drag. The model was handed the clip drive too, so its
    // gesture has to be closed here, as no release will reach this row any more.
    if (keyDrag_ && keyDrag_->dragging())
        keyDrag_->finish();
    if (clipDrive_)
        model().endGesture(clipDrive_.get());
}

void LayerLane::setRow(const Layer &layer, int depth, int number)
{
    // Only a row that looks otherwise now is painted again: a refresh reaches every row, and
    // each repaint asked for costs the window's bookkeeping a walk over all the rows.
    const bool selected = model().selection().contains(layer->id);
    const bool open = model().showsTracks(layer);
    // Selection and open state live in the model, not in the layer, so an unchanged layer can
    // still need a repaint.
    const bool sameLook = selected == shownSelected_ && open == shownOpen_;
    shownSelected_ = selected;
    shownOpen_ = open;
    if (layer == layer_ && depth == depth_ && number == number_) {
        if (!sameLook)
            update();
        return;
    }
    layer_ = layer;
    depth_ = depth;
    number_ = number;
    keyTimes_ = layer.allKeyframeTimes();
    // redDiamond_ is an index into keyTimes_ and has to be taken again whenever that list is
    // replaced, or playheadMoved would look up a stale position.
    redDiamond_ = diamondOnPlayhead();
    update();
}

// Index of the first keyframe time nearer to the playhead than keyframeTolerance, or nullopt. The
// comparison is the one paintEvent colours diamonds by.
std::optional<qsizetype> LayerLane::diamondOnPlayhead() const
{
    const double playhead = model().playhead();
    for (qsizetype i = 0; i < keyTimes_.size(); ++i)
        if (std::abs(playhead - keyTimes_[i]) < keyframeTolerance)
            return i;
    return std::nullopt;
}

void LayerLane::playheadMoved()
{
    const std::optional<qsizetype> now = diamondOnPlayhead();
    if (now == redDiamond_)
        return;
    // Repaints just the diamond that loses the mark and the one that gains it. The strip is 14
    // points wide, one more on either side than the 12-point diamond box.
    for (const std::optional<qsizetype> &i : {redDiamond_, now})
        if (i)
            update(QRectF(xOf(keyTimes_[*i]) - 7, 0, 14, height).toAlignedRect());
    redDiamond_ = now;
}

// The chevron follows the number column, which ends at 16 + 28 = 44, and moves 12 points per
// level: at depth 2 it spans 68 to 80, and the name starts at 80.
QRectF LayerLane::chevronRect() const { return QRectF(16 + 28 + depth_ * 12, 3, 12, 20); }

LayerLane::Hit LayerLane::hitTest(QPointF p) const
{
    if (p.x() < header)
        return {chevronRect().contains(p) ? Part::chevron : Part::header, 0};
    if (!trackRect().contains(p))
        return {};
    const double x = p.x() - header;
    const double y = p.y();
    // Runs backwards because paintEvent draws forwards, so of overlapping diamonds the topmost is
    // hit. At 100 points per second, keys at 1.00 and 1.05 s sit at 100 and 105; x = 103 is within
    // 6 of both and gives 1.05. Diamonds come before handles and bar because they are drawn over
    // them.
    for (qsizetype i = keyTimes_.size() - 1; i >= 0; --i) {
        const double cx = keyTimes_[i] * pps_;
        if (std::abs(x - cx) <= diamondBox / 2 && std::abs(y - height / 2) <= diamondBox / 2)
            return {Part::diamond, keyTimes_[i]};
    }
    const TimelineMath::ClipGeometry g = TimelineMath::clipGeometry(layer_, pps_);
    const auto inHandle = [&](double left) {
        return x >= left && x < left + handleWidth && std::abs(y - height / 2) <= handleHeight / 2;
    };
    // The order settles overlaps: on a short clip the end handle wins over the start handle, both
    // win over the ramp handles, and the bar gets what is left.
    if (inHandle(g.trimEndX))
        return {Part::trimEnd, 0};
    if (inHandle(g.trimStartX))
        return {Part::trimStart, 0};
    // Subtracting half the handle width centres it on its position: a ramp handle at 50 takes 46
    // up to, but not including, 54.
    if (g.rampOutHandle && inHandle(*g.rampOutHandle - 4))
        return {Part::rampOut, 0};
    if (g.rampInHandle && inHandle(*g.rampInHandle - 4))
        return {Part::rampIn, 0};
    if (x >= g.barX && x < g.barX + g.barWidth && std::abs(y - height / 2) <= barHeight / 2)
        return {Part::bar, 0};
    return {};
}

void LayerLane::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    const bool selected = model().selection().contains(layer_->id);

    // Header; while playing only thin strips of the track are repainted.
    if (event->rect().left() < header) {
        if (selected)
            painter.fillRect(QRectF(0, 0, header, height), Swiss::mist);
        painter.setFont(Swiss::font(10));
        painter.setPen(Swiss::quiet);
        painter.drawText(QRectF(16, 0, 28, height), Qt::AlignLeft | Qt::AlignVCenter,
                         QString::asprintf("%02d", number_));
        const QRectF chevron = chevronRect();
        Icons::paint(painter, model().showsTracks(layer_) ? u"chevron.down" : u"chevron.right", chevron, 7, Swiss::ink, 1.5);
        painter.setFont(Swiss::font(12));
        painter.setPen(Swiss::ink);
        const QRectF nameBox(chevron.right(), 0, header - chevron.right() - 8, height);
        painter.drawText(nameBox, Qt::AlignLeft | Qt::AlignVCenter,
                         painter.fontMetrics().elidedText(layer_->name, Qt::ElideRight, int(nameBox.width())));
    }

    // Track.
    painter.save();
    // The clip is set in row coordinates before the origin moves to the header's edge. From there
    // on x is time times pps_, and a bar scrolled or drawn past the edge cannot cover the header.
    painter.setClipRect(trackRect());
    painter.translate(header, 0);
    const TimelineMath::ClipGeometry g = TimelineMath::clipGeometry(layer_, pps_);
    const double top = (height - barHeight) / 2;
    painter.fillRect(QRectF(g.barX, top, g.barWidth, barHeight), selected ? Swiss::ink : Swiss::rule);
    painter.setRenderHint(QPainter::Antialiasing);
    if (g.rampInWidth)
        paintRamp(painter, QRectF(g.barX, top, *g.rampInWidth, barHeight), true, selected);
    // The out ramp is measured back from the clip's end: with outTime 4, 50 points per second and
    // a width of 20 it covers 180 to 200.
    if (g.rampOutWidth)
        paintRamp(painter, QRectF(layer_->outTime * pps_ - *g.rampOutWidth, top, *g.rampOutWidth, barHeight), false,
                  selected);
    const double playhead = model().playhead();
    for (double t : keyTimes_)
        paintDiamond(painter, QPointF(t * pps_, height / 2),
                     diamondColor(std::abs(playhead - t) < keyframeTolerance, selected));
    painter.restore();

    // Drawn after restore, so the track's clip and shifted origin no longer apply.
    paintBottomRule(painter, Swiss::rule);
}

void LayerLane::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    const Hit hit = hitTest(event->position());
    switch (hit.part) {
    case Part::none:
        return;
    case Part::chevron: {
        QSet<QUuid> expanded = model().expandedLayers();
        QSet<QUuid> collapsed = model().collapsedTracks();
        const QUuid id = layer_->id;
        // Both sets are updated together, so the layer ends up in exactly one of them whichever
        // way it is toggled.
        if (model().showsTracks(layer_)) {
            expanded.remove(id);
            collapsed.insert(id);
        } else {
            expanded.insert(id);
            collapsed.remove(id);
        }
        model().setCollapsedTracks(collapsed);
        model().setExpandedLayers(expanded);
        return;
    }
    case Part::header:
        model().select(layer_->id, event->modifiers().testFlag(Qt::ShiftModifier));
        return;
    case Part::diamond:
        // The drag object exists from the press on, but may never start dragging; finish() is
        // called on release in either case.
        keyDrag_.emplace(model(), layer_, hit.time, std::nullopt, event->position().x());
        return;
    default:
        // Only remembered here. Whether this is a click or a drag is decided by dragTo and the
        // release.
        press_ = Press{hit.part, event->position()};
        return;
    }
}

// Needs press_ to be set. Travel is measured from the press, not from the last move, so each step
// passes the whole distance and the part below the threshold is not lost.
void LayerLane::dragTo(QPointF p)
{
    const QPointF travel = p - press_->at;
    const bool ramp = press_->part == Part::rampIn || press_->part == Part::rampOut;
    if (!press_->started) {
        const double threshold = ramp ? TimelineMath::rampDragThreshold : TimelineMath::dragThreshold;
        if (std::hypot(travel.x(), travel.y()) < threshold)
            return;
        // Set before the lookup: if the layer is gone from the document, no drive is made, later
        // moves stop at the check below, and the release does not count as a click.
        press_->started = true;
        // From the layer as the document holds it when the drag begins (the row may lag a turn).
        const std::optional<Layer> now = model().document().layer(layer_->id);
        if (!now)
            return;
        const ClipDrive::Part part = press_->part == Part::rampIn    ? ClipDrive::Part::rampIn
                                     : press_->part == Part::rampOut ? ClipDrive::Part::rampOut
                                     : press_->part == Part::trimStart ? ClipDrive::Part::trimStart
                                     : press_->part == Part::trimEnd   ? ClipDrive::Part::trimEnd
                                                                       : ClipDrive::Part::move;
        clipDrive_ = std::make_shared<ClipDrive>(*now, part);
        model().beginGesture(clipDrive_);
        // Dragging a ramp leaves the selection as it is; moving or trimming selects the layer.
        if (!ramp)
            model().select(layer_->id, false);
    }
    if (!clipDrive_)
        return;
    clipDrive_->travel(travel.x(), pps_, model().document().fps);
    model().stepGesture(clipDrive_.get());
}

void LayerLane::mouseMoveEvent(QMouseEvent *event)
{
    if (keyDrag_) {
        keyDrag_->moveTo(event->position().x(), pps_);
        return;
    }
    if (press_) {
        dragTo(event->position());
        return;
    }
    const Part part = hitTest(event->position()).part;
    setResizeCursor(part == Part::trimStart || part == Part::trimEnd || part == Part::rampIn || part == Part::rampOut);
}

void LayerLane::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    if (keyDrag_) {
        // The member is emptied before finish(), so whatever that sets off finds no key drag in
        // the row. dragging() is read first, while the drag is still open.
        KeyframeDrag drag = *keyDrag_;
        keyDrag_.reset();
        const bool dragged = drag.dragging();
        drag.finish();
        if (dragged)
            Q_EMIT gestureEnded();
        return;
    }
    if (press_) {
        const Press press = *press_;
        press_.reset();
        const bool dragged = clipDrive_ != nullptr;
        if (clipDrive_)
            model().endGesture(clipDrive_.get());
        clipDrive_.reset();
        if (dragged)
            Q_EMIT gestureEnded();
        // A press that never passed the threshold selects the layer if it was on the bar; on a
        // handle it does nothing.
        if (!press.started && press.part == Part::bar)
            model().select(layer_->id, false);
    }
}

void LayerLane::leaveEvent(QEvent *) { setResizeCursor(false); }

void LayerLane::contextMenuEvent(QContextMenuEvent *event)
{
    // The other button pressed while the clip or a key is dragged: a menu then would take the rest
    // of the drag.
    if (dragging())
        return;
    const Hit hit = hitTest(event->pos());
    QMenu *menu = nullptr;
    // The menus outlive the row: the layer may go elsewhere in the tree (an agent grouped it) and
    // its row with it, while the menu acts on the layer wherever it lies when an item is chosen.
    if (hit.part == Part::diamond) {
        menu = keyframeMenu(model(), layer_, hit.time, std::nullopt, window());
    } else if (hit.part == Part::bar) {
        menu = new QMenu(window());
        menu->setAttribute(Qt::WA_DeleteOnClose);
        // The menu's actions hold a guarded model pointer and the layer's id, not the row, and
        // look both up again when chosen.
        QPointer<EditorModel> m(&model());
        const QUuid id = layer_->id;
        for (const bool entering : {true, false}) {
            QMenu *sub = menu->addMenu(entering ? QStringLiteral("In Transition") : QStringLiteral("Out Transition"));
            const auto &current = entering ? layer_->transitionIn : layer_->transitionOut;
            const auto add = [&](const QString &title, std::optional<TransitionKind> kind) {
                // No current transition compares equal to the nullopt of "None", so that item is
                // checked; otherwise the item of the same kind is.
                QAction *a = addChoiceItem(sub, title, (current ? std::optional<TransitionKind>(current->kind) : std::nullopt) == kind);
                connect(a, &QAction::triggered, menu, [m, id, entering, kind] {
                    if (!m || !m->layer(id))
                        return;
                    // setTransition is given no layer, so the row's layer is selected first.
                    m->select(id, false);
                    m->setTransition(entering, kind);
                });
            };
            add(QStringLiteral("None"), std::nullopt);
            sub->addSeparator();
            // Relies on the transition kinds having the values 0 to 8; a kind added after them
            // appears here only once the bound is raised.
            for (int k = 0; k < 9; ++k)
                add(transitionName(TransitionKind(k), entering), TransitionKind(k));
        }
    }
    if (menu)
        menu->popup(event->globalPos());
}

QString LayerLane::toolTipAt(QPointF p) const
{
    switch (hitTest(p).part) {
    case Part::diamond: return QStringLiteral("Click to jump · drag to retime · right-click for easing");
    case Part::rampIn: return QStringLiteral("Drag to change the In transition's length");
    case Part::rampOut: return QStringLiteral("Drag to change the Out transition's length");
    default: return {};
    }
}

}  // namespace quorl
