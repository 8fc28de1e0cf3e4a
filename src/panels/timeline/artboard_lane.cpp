/*
 * Draws a bar for each artboard that has a time span, and turns mouse actions on the bars into
 * selecting, moving and trimming. A press is merely recorded. Once the pointer has travelled far
 * enough, a SpanDrive is made and handed to the model as a gesture, stepped on further moves and
 * ended on release or when the lane is destroyed. One hit test serves pressing, the hover cursor,
 * the context menu and the tooltip, and its geometry has to agree with the painting.
 */
#include "panels/timeline/lanes.h"

#include "editor/editor_model.h"
#include "widgets/buttons.h"
#include "widgets/icons.h"
#include "widgets/theme.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>

namespace quorl {

namespace {

constexpr double spanBarHeight = 18;

struct SpanBox {
    QUuid id;
    double x = 0, w = 3;
};

// Positions are relative to the start of the track, at pps pixels per second. Widths have a floor
// of 3 so that a short span can still be seen and grabbed: at 20 pixels per second, a span from
// 1.0 to 1.1 s starts at 20 and would be 2 wide, but gets 3.
QList<SpanBox> spanBoxes(const QuorlDocument &d, double pps)
{
    QList<SpanBox> boxes;
    for (const Artboard &a : d.artboards)
        if (a.span)
            boxes.append({a.id, a.span->start * pps, std::max((a.span->end - a.span->start) * pps, 3.0)});
    return boxes;
}

// Decides between the two states of the lane: hint and Sequence button, or bars.
bool anySpan(const QuorlDocument &d)
{
    return std::any_of(d.artboards.begin(), d.artboards.end(), [](const Artboard &a) { return a.span.has_value(); });
}

}  // namespace

ArtboardLane::ArtboardLane(EditorModel &model, QWidget *parent) : TrackLane(model, parent)
{
    sequence_ = new TextButton(QStringLiteral("Sequence"), Swiss::sub, this);
    sequence_->setToolTip(QStringLiteral("Lay all artboards end to end in the motion"));
    // The constructor's parameter hides the method of the same name, hence the explicit this.
    connect(sequence_, &QAbstractButton::clicked, this, [this] { this->model().sequenceArtboards(); });
    refresh();
}

void ArtboardLane::refresh()
{
    sequence_->setVisible(!anySpan(model().document()));
    update();
}

void ArtboardLane::resizeEvent(QResizeEvent *)
{
    const QSize s = sequence_->sizeHint();
    // Set against the right edge of the header, 8 pixels before the track, and centred vertically.
    sequence_->setGeometry(int(header - 8 - s.width()), int(height - s.height()) / 2, s.width(), s.height());
}

// Looked up by id at each use, as an index kept from the press could point at another artboard
// after a change of the document.
std::optional<qsizetype> ArtboardLane::indexOf(const QUuid &id) const { return model().document().artboardIndex(id); }

// The ends are tested before the body and reach 3 pixels outside the bar and 5 inside. For a bar
// at 40, 100 wide, the start takes 37 to 45, the end 135 to 143 and the body what lies between. On
// a bar 3 wide the zones overlap and the end wins, leaving the start one pixel.
ArtboardLane::Hit ArtboardLane::hitTest(QPointF p) const
{
    if (!trackRect().contains(p))
        return {};
    const double x = p.x() - header;
    const double dy = std::abs(p.y() - height / 2);
    const QList<SpanBox> boxes = spanBoxes(model().document(), pps_);
    // Backwards, because later artboards are painted over earlier ones and the bar on top should
    // get the pointer.
    for (qsizetype i = boxes.size() - 1; i >= 0; --i) {
        const SpanBox &b = boxes[i];
        if (dy <= 10 && x >= b.x + b.w - 5 && x < b.x + b.w + 3)
            return {Part::trimEnd, b.id};
        if (dy <= 10 && x >= b.x - 3 && x < b.x + 5)
            return {Part::trimStart, b.id};
        if (dy <= spanBarHeight / 2 && x >= b.x && x < b.x + b.w)
            return {Part::body, b.id};
    }
    return {};
}

void ArtboardLane::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QuorlDocument &d = model().document();
    Icons::paint(painter, u"rectangle.on.rectangle", QRectF(16, 0, 12, height), 9, Swiss::quiet);
    painter.setFont(Swiss::font(12, QFont::Medium));
    painter.setPen(Swiss::ink);
    painter.drawText(QRectF(56, 0, 150, height), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Artboards"));

    painter.save();
    // The clip is set before the origin moves, as trackRect() is in widget coordinates. From the
    // translation on, x = 0 is time zero.
    painter.setClipRect(trackRect());
    painter.translate(header, 0);
    static const Swiss::SizedText caption(10.5);
    if (!anySpan(d)) {
        painter.setPen(Swiss::quiet);
        caption.draw(painter, QRectF(6, 0, 2000, height), Qt::AlignLeft | Qt::AlignVCenter,
                     QStringLiteral("Right-click an artboard in the right panel to place it here, or Sequence them all."));
    }
    const QUuid active = d.activeArtboard().id;
    for (const Artboard &a : d.artboards) {
        if (!a.span)
            continue;
        const double x = a.span->start * pps_;
        // The same floor as in spanBoxes(); change both together, or the bars will not match where
        // they can be grabbed.
        const double w = std::max((a.span->end - a.span->start) * pps_, 3.0);
        const QRectF body(x, (height - spanBarHeight) / 2, w, spanBarHeight);
        const bool isActive = a.id == active;
        painter.fillRect(body, isActive ? Swiss::ink : Swiss::rule);
        painter.save();
        // Intersecting keeps the track's clip in force, so a long name is cut both at its bar's
        // edge and at the track's.
        painter.setClipRect(body, Qt::IntersectClip);
        painter.setPen(isActive ? Swiss::paper : Swiss::ink);
        caption.draw(painter, body.adjusted(5, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, a.name);
        // A paper-coloured line on the right edge keeps bars that touch apart.
        painter.fillRect(QRectF(body.right() - 1, body.top(), 1, body.height()), Swiss::paper);
        painter.restore();
    }
    painter.restore();
    paintBottomRule(painter, Swiss::rule);
}

void ArtboardLane::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const Hit hit = hitTest(event->position());
    if (hit.part == Part::none)
        return;
    const std::optional<qsizetype> index = indexOf(hit.artboard);
    if (!index)
        return;
    // Nothing is selected yet: whether this is a click or a drag is settled by the moves that
    // follow.
    press_ = Press{hit.part, hit.artboard, event->position(), false};
}

void ArtboardLane::mouseMoveEvent(QMouseEvent *event)
{
    if (!press_) {
        const Part part = hitTest(event->position()).part;
        setResizeCursor(part == Part::trimStart || part == Part::trimEnd);
        return;
    }
    const QPointF travel = event->position() - press_->at;
    const double dx = travel.x();
    // The pointer's distance, in any direction, tells a drag from a click.
    if (!press_->started && std::hypot(travel.x(), travel.y()) < TimelineMath::dragThreshold)
        return;
    if (!press_->started) {
        // Set before the checks below. If the artboard or its span has gone since the press, no
        // drive is made, later moves do nothing, and the release does not count as a click.
        press_->started = true;
        const std::optional<qsizetype> index = indexOf(press_->artboard);
        if (!index || !model().document().artboards[*index].span)
            return;
        const auto mode = press_->part == Part::trimStart ? TimelineMath::ClipDragMode::trimStart
                          : press_->part == Part::trimEnd ? TimelineMath::ClipDragMode::trimEnd
                                                          : TimelineMath::ClipDragMode::move;
        // A move shows its artboard at the press, sequenced at the span's start where the playhead
        // goes with it.
        if (mode == TimelineMath::ClipDragMode::move && *index != model().document().activeIndex)
            model().selectArtboard(*index);
        // Shared with the model for the length of the gesture, and the pointer also identifies the
        // gesture when it is stepped and ended.
        drive_ = std::make_shared<SpanDrive>(model().document().artboards[*index], mode);
        model().beginGesture(drive_);
    }
    if (!drive_)
        return;
    const QuorlDocument &d = model().document();
    // The distance is the whole travel since the press, not since the last event, so errors of
    // single steps do not add up.
    drive_->travel(dx, pps_, d.fps, d.duration);
    if (!model().stepGesture(drive_.get()))
        return;
    if (press_->part == Part::body) {
        // The playhead goes to the span's start as every step left it, wherever playback, the
        // playhead keys or an agent sent it meanwhile: that shows the artboard again when another's
        // change showed another.
        const std::optional<qsizetype> index = indexOf(press_->artboard);
        if (const std::optional<TimeSpan> span = index ? d.artboards[*index].span : std::nullopt)
            model().seek(span->start);
    } else {
        model().followPlayhead();
    }
}

// A lane destroyed in the middle of a drag ends the gesture, which would otherwise stay open in
// the model.
ArtboardLane::~ArtboardLane()
{
    if (drive_)
        model().endGesture(drive_.get());
}

void ArtboardLane::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !press_)
        return;
    // Copied and cleared before the model is called, so anything that reaches the lane from those
    // calls finds no press in progress.
    const Press press = *press_;
    press_.reset();
    if (drive_)
        model().endGesture(drive_.get());
    drive_.reset();
    // The pointer stayed within the threshold, so this was a click and selects the artboard.
    if (!press.started)
        if (const std::optional<qsizetype> index = indexOf(press.artboard))
            model().selectArtboard(*index);
    model().audio().stopAll();
    if (model().isPlaying())
        model().tick();
}

// Without this the resize cursor could remain after the pointer left from a bar's end.
void ArtboardLane::leaveEvent(QEvent *) { setResizeCursor(false); }

void ArtboardLane::contextMenuEvent(QContextMenuEvent *event)
{
    // The other button pressed while a span is dragged: a menu then would take the rest of the drag.
    if (press_)
        return;
    const Hit hit = hitTest(event->pos());
    if (hit.part != Part::body)
        return;
    auto *menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // popup() returns at once and the document may change while the menu is open, so the action
    // holds a weak pointer and the id, and looks the index up when triggered. Clearing the span
    // takes the bar away but leaves the artboard.
    QPointer<EditorModel> m(&model());
    const QUuid id = hit.artboard;
    connect(menu->addAction(QStringLiteral("Remove from Timeline")), &QAction::triggered, menu, [m, id] {
        if (!m)
            return;
        if (const std::optional<qsizetype> index = m->document().artboardIndex(id))
            m->setArtboardSpan(*index, std::nullopt);
    });
    menu->popup(event->globalPos());
}

// Empty where there is no bar. On a bar the text begins with the artboard's name, which helps
// where a narrow bar cuts it off.
QString ArtboardLane::toolTipAt(QPointF p) const
{
    const Hit hit = hitTest(p);
    if (hit.part == Part::none)
        return {};
    const std::optional<qsizetype> index = indexOf(hit.artboard);
    return index ? model().document().artboards[*index].name + QStringLiteral(": drag to move it and its animation, drag the ends to trim")
                 : QString();
}

}  // namespace quorl
