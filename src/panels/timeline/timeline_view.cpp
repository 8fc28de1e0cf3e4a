#include "panels/timeline/timeline_view.h"

#include "editor/editor_model.h"
#include "panels/timeline/layer_lane.h"
#include "panels/timeline/lanes.h"
#include "panels/timeline/timeline_header.h"
#include "widgets/schedule_once.h"
#include "widgets/theme.h"

#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>

namespace quorl {

namespace {

const QString titleWithLayers = QStringLiteral("Nothing moves yet.");
const QString titleWithout = QStringLiteral("Draw or place something to animate.");
const QString hintLine1 = QStringLiteral(
    "Select a layer, move the playhead, then drag a value in its rows (or the object itself) — each change "
    "records a keyframe and animates from the last one.");
const QString hintLine2 = QStringLiteral("Right-click a clip for In and Out transitions.");

// The red line of the playhead, 1 point wide over the whole timeline; clicks go through it.
class PlayheadLine : public QWidget {
public:
    PlayheadLine(const TimelineView &view, QWidget *parent) : QWidget(parent), view_(view)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
    }
    void moved()
    {
        const double x = view_.playheadX();
        if (x == shownX_)
            return;
        update(QRect(int(std::floor(shownX_)) - 1, 0, 3, height()));
        update(QRect(int(std::floor(x)) - 1, 0, 3, height()));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        shownX_ = view_.playheadX();
        painter.fillRect(QRectF(shownX_, 0, 1, height()), Swiss::red);
    }

private:
    const TimelineView &view_;
    double shownX_ = 0;
};

}  // namespace

// ---- hint ---------------------------------------------------------------------------------------------

MotionHint::MotionHint(QWidget *parent) : QWidget(parent) { setAttribute(Qt::WA_TransparentForMouseEvents); }

void MotionHint::setHasLayers(bool hasLayers)
{
    if (hasLayers == hasLayers_)
        return;
    hasLayers_ = hasLayers;
    updateGeometry();
    update();
}

QStringList MotionHint::lines() const
{
    return hasLayers_ ? QStringList{titleWithLayers, hintLine1, hintLine2} : QStringList{titleWithout};
}

QSize MotionHint::sizeHint() const
{
    const QFontMetrics title(Swiss::font(12, QFont::Medium));
    const QFontMetrics small(Swiss::font(11));
    int h = title.height();
    if (hasLayers_)
        h += 4 + 2 * small.height() + 2;
    return QSize(600, h);
}

void MotionHint::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QFont titleFont = Swiss::font(12, QFont::Medium);
    const QFont small = Swiss::font(11);
    painter.setFont(titleFont);
    painter.setPen(Swiss::ink);
    const QFontMetricsF tm(titleFont);
    double y = tm.ascent();
    painter.drawText(QPointF(16, y), hasLayers_ ? titleWithLayers : titleWithout);
    if (!hasLayers_)
        return;
    const QFontMetricsF sm(small);
    painter.setFont(small);
    painter.setPen(Swiss::sub);
    y = tm.height() + 4 + sm.ascent();
    const double room = width() - 32;
    painter.drawText(QPointF(16, y), sm.elidedText(hintLine1, Qt::ElideRight, room));
    painter.drawText(QPointF(16, y + sm.height() + 2), sm.elidedText(hintLine2, Qt::ElideRight, room));
}

// ---- view ---------------------------------------------------------------------------------------------

TimelineView::TimelineView(EditorModel &model, QWidget *parent) : QWidget(parent), model_(model)
{
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, Swiss::paper);
    setPalette(p);

    transport_ = new TransportBar(model_, this);
    ruler_ = new RulerView(model_, this);
    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setWidgetResizable(false);
    rowsHost_ = new QWidget;
    rowsHost_->setAutoFillBackground(true);
    rowsHost_->setPalette(p);
    scroll_->setWidget(rowsHost_);
    scroll_->viewport()->setAutoFillBackground(true);
    scroll_->viewport()->setPalette(p);
    hint_ = new MotionHint(rowsHost_);
    overlay_ = new PlayheadLine(*this, this);

    for (auto signal : {&EditorModel::documentChanged, &EditorModel::expandedLayersChanged,
                        &EditorModel::collapsedTracksChanged, &EditorModel::selectionChanged,
                        &EditorModel::soundSelectedChanged})
        connect(&model_, signal, this, &TimelineView::scheduleRefresh);
    connect(&model_, &EditorModel::playheadChanged, this, &TimelineView::playheadMoved);
    // A row chosen anywhere (its own click, the canvas, the layers panel, a menu) comes into
    // view whole, also the one the timeline's bottom edge cuts.
    for (auto signal : {&EditorModel::primaryIDChanged, &EditorModel::soundSelectedChanged})
        connect(&model_, signal, this, [this] {
            revealPending_ = true;
            scheduleRefresh();
        });
    refresh();
}

double TimelineView::playheadX() const { return TimelineMath::headerWidth + pps_ * model_.playhead(); }

void TimelineView::scheduleRefresh()
{
    scheduleOnce(this, refreshPending_, [this] {
        // Hidden (outside motion) it stays pending until shown: a drag on the canvas would else
        // lay out a lane per layer at every step.
        if (!isHidden() || !testAttribute(Qt::WA_WState_ExplicitShowHide))
            refresh();
    });
}

void TimelineView::flush()
{
    if (refreshPending_) {
        refresh();
    } else if (size() != laidOut_) {
        relayout();  // a hidden widget gets its resize event only when shown
    }
}

TrackLane *TimelineView::makeLane(const TimelineRow &row)
{
    switch (row.kind) {
    case TimelineRowKind::layer: {
        auto *lane = new LayerLane(model_, row.layer, row.depth, row.number, rowsHost_);
        connect(lane, &LayerLane::gestureEnded, this, &TimelineView::scheduleRefresh);
        return lane;
    }
    case TimelineRowKind::param: {
        auto *lane = new ParamLane(model_, row.layer, *row.param, rowsHost_);
        connect(lane, &ParamLane::gestureEnded, this, &TimelineView::scheduleRefresh);
        return lane;
    }
    case TimelineRowKind::artboards: return new ArtboardLane(model_, rowsHost_);
    case TimelineRowKind::soundtrack: return new SoundtrackLane(model_, rowsHost_);
    }
    return nullptr;
}

void TimelineView::updateLane(TrackLane *lane, const TimelineRow &row)
{
    switch (row.kind) {
    case TimelineRowKind::layer: static_cast<LayerLane *>(lane)->setRow(row.layer, row.depth, row.number); break;
    case TimelineRowKind::param: static_cast<ParamLane *>(lane)->setRow(row.layer, *row.param); break;
    case TimelineRowKind::artboards:
    case TimelineRowKind::soundtrack: lane->refresh(); break;
    }
}

void TimelineView::refresh()
{
    refreshPending_ = false;
    // A parameter row being scrubbed, typed into or whose key is dragged stays until that ends,
    // even when its layer is no longer selected (an agent selected another): the gesture goes on
    // with its layer.
    QSet<QUuid> held;
    for (TrackLane *lane : std::as_const(lanes_))
        if (const auto *row = dynamic_cast<const ParamLane *>(lane); row && row->holdsGesture())
            held.insert(row->layerId());
    // Its groups open too, should an agent have put its layer into a closed one: a row that went
    // would take the typed field, and what was typed so far would be written as it lost the keyboard.
    for (const QUuid &id : std::as_const(held))
        model_.openGroupsAround(id);
    plan_ = TimelineRows::plan(model_, held);
    QHash<QString, TrackLane *> kept;
    QList<TrackLane *> order;
    for (const TimelineRow &row : plan_.rows) {
        TrackLane *lane = lanes_.take(row.key);
        if (lane)
            updateLane(lane, row);
        else
            lane = makeLane(row);
        kept.insert(row.key, lane);
        order.append(lane);
    }
    // A row whose keyframe is being dragged stays in its place until the release, though its
    // layer is gone (an agent deleted it): the drag writes nothing more but the playhead follows.
    // So does a row being scrubbed or typed into whose layer is no longer shown (an agent showed
    // another artboard): going, it would take the typed field, and what was typed so far would be
    // written as it lost the keyboard.
    for (auto it = lanes_.begin(); it != lanes_.end();) {
        const auto *param = dynamic_cast<const ParamLane *>(it.value());
        if (!it.value()->dragsKey() && !(param && param->holdsGesture())) {
            ++it;
            continue;
        }
        kept.insert(it.key(), it.value());
        order.insert(std::clamp(order_.indexOf(it.value()), qsizetype(0), order.size()), it.value());
        it = lanes_.erase(it);
    }
    // A lane may be the one whose event is being handled (a layer deleted mid-drag).
    for (TrackLane *gone : std::as_const(lanes_)) {
        gone->hide();
        gone->deleteLater();
    }
    lanes_ = kept;
    order_ = order;
    hint_->setHasLayers(plan_.hasLayers);
    hint_->setVisible(plan_.showsHint);
    ruler_->refresh();
    transport_->update();
    relayout();
    // Its line is drawn again where it moves (a new length of the document changes the scale);
    // all of it over all the rows would repaint the whole timeline at every edit.
    static_cast<PlayheadLine *>(overlay_)->moved();
    if (revealPending_) {
        revealPending_ = false;
        revealSelection();
    }
}

void TimelineView::revealSelection()
{
    const std::optional<QUuid> primary = model_.primaryID();
    for (const TimelineRow &row : std::as_const(plan_.rows)) {
        const bool chosen = model_.soundSelected() ? row.kind == TimelineRowKind::soundtrack
                                                   : row.kind == TimelineRowKind::layer && primary && row.layer->id == *primary;
        const QWidget *lane = lanes_.value(row.key);
        if (!chosen || !lane)
            continue;
        // Up and down only: at narrow widths the rows run past the right edge, and the
        // names at their left must stay in view.
        QScrollBar *bar = scroll_->verticalScrollBar();
        const int shown = scroll_->viewport()->height();
        if (lane->y() < bar->value())
            bar->setValue(lane->y());
        else if (lane->y() + lane->height() > bar->value() + shown)
            bar->setValue(lane->y() + lane->height() - shown);
        return;
    }
}

void TimelineView::relayout()
{
    const QuorlDocument &d = model_.document();
    trackWidth_ = TimelineMath::trackWidth(width());
    pps_ = TimelineMath::pointsPerSecond(trackWidth_, d.duration);
    const int header = int(TimelineMath::headerRowHeight);
    transport_->move(16, 0);
    ruler_->move(int(TimelineMath::headerWidth), 0);
    ruler_->setScale(pps_, trackWidth_);
    scroll_->setGeometry(0, header + 1, width(), std::max(0, height() - header - 1));
    const int rowsWidth = std::max(width(), int(std::ceil(TimelineMath::headerWidth + trackWidth_ + TimelineMath::rightMargin)));
    int y = 0;
    for (TrackLane *lane : std::as_const(order_)) {
        lane->setScale(pps_, trackWidth_);
        lane->setGeometry(0, y, rowsWidth, int(TimelineMath::rowHeight));
        lane->show();
        y += int(TimelineMath::rowHeight);
    }
    if (plan_.showsHint) {
        const int h = hint_->sizeHint().height();
        hint_->setGeometry(int(TimelineMath::headerWidth), y + 16, std::max(0, width() - int(TimelineMath::headerWidth)), h);
        y += 16 + h + 16;
    }
    rowsHost_->resize(rowsWidth, y);
    laidOut_ = size();
    overlay_->setGeometry(rect());
    overlay_->raise();
}

void TimelineView::playheadMoved()
{
    static_cast<PlayheadLine *>(overlay_)->moved();
    transport_->playheadMoved();
    ruler_->playheadMoved();
    for (TrackLane *lane : std::as_const(order_))
        lane->playheadMoved();
}

void TimelineView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), Swiss::paper);
    painter.fillRect(QRectF(0, TimelineMath::headerRowHeight, width(), 1), Swiss::ink);
}

void TimelineView::resizeEvent(QResizeEvent *) { relayout(); }

void TimelineView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (refreshPending_)
        refresh();
}

}  // namespace quorl
