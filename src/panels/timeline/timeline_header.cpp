/*
 * Draws the timeline's header row and turns clicks in it into changes on the shared EditorModel.
 * Neither widget keeps transport state: a press calls the model, and painting reads the model's
 * current values again. While the playhead moves, the owner calls playheadMoved() on each widget,
 * which compares against what was last painted and invalidates just the stale strip; paintEvent
 * records the new value. The ruler needs setScale() for its points per second and width, and
 * refresh() when the document may have changed, and rebuilds its ticks lazily at the next use.
 */
#include "panels/timeline/timeline_header.h"

#include "editor/editor_model.h"
#include "editor/sound/timecode.h"
#include "panels/timeline/sync_link_panel.h"
#include "widgets/icons.h"
#include "widgets/popover.h"
#include "widgets/theme.h"

#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

namespace quorl {

// ---- transport -----------------------------------------------------------------------------------

TransportBar::TransportBar(EditorModel &model, QWidget *parent) : QWidget(parent), model_(model)
{
    setFixedSize(268, 34);
    // Playhead movement has no connection here; playheadMoved() handles it with a smaller repaint
    // than these full updates. qOverload picks the update() without arguments, which is one of
    // several overloads.
    connect(&model_, &EditorModel::isPlayingChanged, this, qOverload<>(&QWidget::update));
    connect(&model_, &EditorModel::autoKeyChanged, this, qOverload<>(&QWidget::update));
    connect(&model_, &EditorModel::loopPlaybackChanged, this, qOverload<>(&QWidget::update));
    connect(&model_.orvaneLink(), &OrvaneLink::stateChanged, this, qOverload<>(&QWidget::update));
}

Popover *TransportBar::linkPopover() const { return popover_; }

QString TransportBar::timecode() const { return Timecode::string(model_.playhead(), model_.document().fps); }

// Painting, hit testing and tooltips all take their rectangles from here, so a layout change moves
// them together. Link, loop and record are laid out from the right edge leftwards with gaps of 10,
// their widths following the measured text, while play is fixed at the left. Control::none gives
// an empty rectangle.
QRectF TransportBar::controlRect(Control control) const
{
    const double mid = height() / 2.0;
    const QFontMetricsF small(Swiss::font(11));
    const double linkWidth = 10 + 4 + small.horizontalAdvance(QStringLiteral("Orvane"));
    const double loopWidth = 14;
    const double recordWidth = 7 + 5 + small.horizontalAdvance(QStringLiteral("Record"));
    const double linkX = width() - linkWidth;
    const double loopX = linkX - 10 - loopWidth;
    const double recordX = loopX - 10 - recordWidth;
    switch (control) {
    case Control::play: return QRectF(0, mid - 8, 16, 16);
    case Control::record: return QRectF(recordX, mid - 10, recordWidth, 20);
    case Control::loop: return QRectF(loopX, mid - 10, loopWidth, 20);
    case Control::link: return QRectF(linkX, mid - 10, linkWidth, 20);
    case Control::none: break;
    }
    return {};
}

TransportBar::Control TransportBar::controlAt(QPointF p) const
{
    for (Control c : {Control::play, Control::record, Control::loop, Control::link})
        if (controlRect(c).contains(p))
            return c;
    return Control::none;
}

// Compares the formatted text rather than the time, so playhead steps that leave the text the same
// cost no repaint. shownTimecode_ is left for paintEvent to set, since only then is the new text
// on screen.
void TransportBar::playheadMoved()
{
    const QString now = timecode();
    if (now == shownTimecode_)
        return;
    // The strip between the play icon, which ends at 16, and the left edge of Record.
    update(QRect(16, 0, int(controlRect(Control::record).left()) - 16, height()));
}

void TransportBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    Icons::paint(painter, model_.isPlaying() ? u"pause.fill" : u"play.fill", controlRect(Control::play), 10, Swiss::ink);

    shownTimecode_ = timecode();
    painter.setFont(Swiss::font(13));
    painter.setPen(Swiss::ink);
    painter.drawText(QRectF(26, 0, 120, height()), Qt::AlignLeft | Qt::AlignVCenter, shownTimecode_);

    const bool on = model_.autoKey();
    const QRectF record = controlRect(Control::record);
    // The dot takes the first 7 points of the record rectangle and the text starts at 12, matching
    // the 7 + 5 in controlRect(); change these together.
    const QRectF dot(record.left() + 0.5, record.center().y() - 3, 6, 6);
    painter.setPen(QPen(on ? Swiss::red : Swiss::quiet, 1));
    painter.setBrush(on ? QBrush(Swiss::red) : Qt::NoBrush);
    painter.drawEllipse(dot);
    painter.setFont(Swiss::font(11));
    painter.setPen(on ? Swiss::red : Swiss::sub);
    painter.drawText(record.adjusted(12, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Record"));

    Icons::paint(painter, u"repeat", controlRect(Control::loop), 10, model_.loopPlayback() ? Swiss::ink : Swiss::quiet);

    const QRectF link = controlRect(Control::link);
    const QColor linkColor = SyncLink::buttonColor(model_.orvaneLink().state());
    // The icon takes 10 points and the text starts at 14, matching the 10 + 4 that controlRect()
    // reserves.
    Icons::paint(painter, u"link", QRectF(link.left(), link.top(), 10, link.height()), 9, linkColor);
    painter.setPen(linkColor);
    painter.drawText(link.adjusted(14, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Orvane"));
}

void TransportBar::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    switch (controlAt(event->position())) {
    case Control::play: model_.togglePlay(); break;
    case Control::record: model_.setAutoKey(!model_.autoKey()); break;
    case Control::loop: model_.setLoopPlayback(!model_.loopPlayback()); break;
    case Control::link: openLinkPanel(); break;
    case Control::none: break;
    }
}

void TransportBar::openLinkPanel()
{
    // A second press on the button closes the open panel. Closing deletes the popover through
    // WA_DeleteOnClose, and the QPointer then turns null by itself, so the next press builds a new
    // one.
    if (popover_) {
        popover_->close();
        return;
    }
    auto *panel = new SyncLinkPanel(model_);
    panel->setContentsMargins(2, 2, 2, 2);
    popover_ = new Popover(panel, this);
    popover_->setAttribute(Qt::WA_DeleteOnClose);
    popover_->showAt(this, controlRect(Control::link).toAlignedRect());
}

bool TransportBar::event(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(event);
        QString text;
        switch (controlAt(help->pos())) {
        case Control::play: text = QStringLiteral("Play / Pause   Space"); break;
        case Control::record:
            text = QStringLiteral("On: every change you make records a keyframe at the playhead. Off: changes apply to the whole clip.");
            break;
        case Control::loop: text = QStringLiteral("Loop"); break;
        case Control::link: text = QStringLiteral("Play in sync with Orvane"); break;
        case Control::none: break;
        }
        // Moving onto a gap between controls hides a tip left over from the previous control.
        if (text.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), text, this);
        return true;
    }
    return QWidget::event(event);
}

// ---- ruler ------------------------------------------------------------------------------------------

RulerView::RulerView(EditorModel &model, QWidget *parent) : QWidget(parent), model_(model)
{
    setFixedHeight(34);
}

// Ticks depend on both values, so either change drops the cached list. The widget width is rounded
// up so that a fractional track width still fits.
void RulerView::setScale(double pps, double width)
{
    if (pps == pps_ && width == width_)
        return;
    pps_ = pps;
    width_ = width;
    ticksValid_ = false;
    setFixedWidth(int(std::ceil(width)));
    update();
}

void RulerView::refresh()
{
    // The ticks follow the document's rate and length only: an edit of a layer leaves them.
    const QuorlDocument &d = model_.document();
    const std::pair<double, double> shown(d.fps, d.duration);
    if (ticksValid_ && shown == tickedFor_)
        return;
    tickedFor_ = shown;
    ticksValid_ = false;
    update();
}

// Rebuilds the list only when it was invalidated, and notes the rate and length used so that
// refresh() can tell whether they changed. The returned reference is to the cache, whose contents
// change at the next rebuild.
const QList<TimelineMath::RulerTick> &RulerView::ticks() const
{
    if (!ticksValid_) {
        const QuorlDocument &d = model_.document();
        ticks_ = TimelineMath::rulerTicks(pps_, d.fps, d.duration, width_);
        tickedFor_ = {d.fps, d.duration};
        ticksValid_ = true;
    }
    return ticks_;
}

// Covers the marker that paintEvent draws, widened to whole pixels and by one more on each side
// for antialiased edges. At 50 points per second and 2.01 s the marker spans 96.5 to 104.5, and
// the rectangle 95 to 106.
QRect RulerView::markerRect(double playhead) const
{
    return QRectF(pps_ * playhead - 4, height() - 8, 8, 8).toAlignedRect().adjusted(-1, 0, 1, 0);
}

void RulerView::playheadMoved()
{
    const double now = model_.playhead();
    if (now == shownPlayhead_)
        return;
    // Both places need repainting: the old one to erase the marker, the new one to draw it.
    update(markerRect(shownPlayhead_));
    update(markerRect(now));
}

void RulerView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const double h = height();
    const TimelineMath::RulerScale scale = TimelineMath::rulerScale(pps_, model_.document().fps);
    static const Swiss::SizedText label(9.5);
    for (const TimelineMath::RulerTick &tick : ticks()) {
        painter.fillRect(QRectF(tick.x, h - (tick.major ? 8 : 3), 1, tick.major ? 8 : 3),
                         tick.major ? Swiss::sub : Swiss::rule2);
        if (tick.major) {
            painter.setPen(Swiss::sub);
            // Half of ascent minus descent below y = 11 is the baseline that centres the label on
            // that height.
            label.draw(painter, QPointF(tick.x + 3, 11 + (label.ascent() - label.descent()) / 2),
                       TimelineMath::rulerLabel(tick.t, scale));
        }
    }
    // Remembered so that the next playheadMoved() knows which marker to erase.
    shownPlayhead_ = model_.playhead();
    painter.fillRect(QRectF(pps_ * shownPlayhead_ - 4, h - 8, 8, 8), Swiss::red);
}

void RulerView::mousePressEvent(QMouseEvent *event)
{
    // The check on pps_ guards the division, as pointsPerSecond() gives 0 for an infinite
    // duration.
    if (event->button() == Qt::LeftButton && pps_ > 0)
        model_.seek(event->position().x() / pps_);
}

void RulerView::mouseMoveEvent(QMouseEvent *event)
{
    // A move event reports held buttons in buttons(). Qt keeps sending moves to the pressed widget
    // outside its bounds, so the time passed on can be negative or beyond the ruler.
    if (event->buttons() & Qt::LeftButton && pps_ > 0)
        model_.seek(event->position().x() / pps_);
}

}  // namespace quorl
