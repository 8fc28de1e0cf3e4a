/*
 * Holds what the timeline's lanes share: the painting of diamonds, ramps and ease curves, the
 * press on a keyframe, its menu, and the base widget with scale, cursor and tooltips. A
 * KeyframeDrag lives from press to release: moveTo takes the pointer's positions and finish
 * settles whether it was a click or a drag. A drag writes through a gesture of the model, while a
 * menu choice goes through updateLayer on the layer as it then stands.
 */
#include "panels/timeline/track_lane.h"

#include "editor/editor_model.h"
#include "panels/timeline/key_mark.h"
#include "widgets/menu_text.h"
#include "widgets/theme.h"

#include <QHelpEvent>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>

namespace quorl {

void paintDiamond(QPainter &painter, QPointF centre, const QColor &color)
{
    // A 7-point square turned 45° reaches 7/√2 ≈ 4.95 points from its centre.
    const double r = 7 / std::sqrt(2.0);
    // Filled with the painter's current render hints, so smooth edges are up to the caller.
    QPainterPath path;
    path.moveTo(centre.x(), centre.y() - r);
    path.lineTo(centre.x() + r, centre.y());
    path.lineTo(centre.x(), centre.y() + r);
    path.lineTo(centre.x() - r, centre.y());
    path.closeSubpath();
    painter.fillPath(path, color);
}

QColor diamondColor(bool onPlayhead, bool onDark)
{
    // The playhead's red wins over the choice by background.
    return onPlayhead ? Swiss::red : onDark ? Swiss::paper : Swiss::ink;
}

void paintRamp(QPainter &painter, const QRectF &box, bool entering, bool onDark)
{
    QPainterPath path;
    // Both triangles share the box's top edge. Entering adds the bottom left corner, so the
    // uncovered part grows taller from left to right; leaving mirrors this.
    path.moveTo(box.topLeft());
    path.lineTo(box.topRight());
    path.lineTo(entering ? box.bottomLeft() : box.bottomRight());
    path.closeSubpath();
    QColor fill = onDark ? QColor(255, 255, 255) : Swiss::paper;
    fill.setAlphaF(onDark ? 0.28 : 0.85);
    painter.fillPath(path, fill);
}

void paintEaseCurve(QPainter &painter, const QRectF &box, Easing easing, const QColor &color)
{
    const QList<QPointF> points = TimelineMath::easeCurvePoints(easing, box.width(), box.height());
    QPainterPath path;
    for (qsizetype i = 0; i < points.size(); ++i) {
        // The points are relative to the box, hence the shift. A box 40 wide gives 21 of them, one
        // 10 wide the minimum of 9.
        const QPointF p = points[i] + box.topLeft();
        i == 0 ? path.moveTo(p) : path.lineTo(p);
    }
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(color, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(path);
    painter.restore();
}

// ---- keyframe drag ------------------------------------------------------------------------------

KeyframeDrag::KeyframeDrag(EditorModel &model, const Layer &layer, double time, std::optional<QString> trackId,
                           double pressX)
    : model_(&model), layer_(layer->id), time_(time), trackId_(std::move(trackId)), pressX_(pressX)
{
}

void KeyframeDrag::moveTo(double x, double pps)
{
    if (!model_)
        return;
    const double dx = x - pressX_;
    if (!drive_) {
        // Tested only until the drag begins: a pointer that later comes back within the slop moves
        // the key back instead of turning the press into a click.
        if (!TimelineMath::keyDragBegins(dx))
            return;
        drive_ = std::make_shared<KeyframeDrive>(layer_, trackId_, time_);
        model_->beginGesture(drive_);
    }
    // Reckoned from the key's time at the press: 1 s dragged 50 points at 100 points per second
    // gives 1.5 s, and 150 points to the left stops at 0.
    const double to = TimelineMath::keyframeDragTime(time_, dx, pps, model_->document().fps);
    drive_->moveTo(to);
    // The playhead follows the key after every step, as a key pressed where it now stands would
    // carry it, whatever moved the playhead meanwhile (the playhead keys, playback, the agent).
    // Once its layer or key is gone the drag writes nothing, but the playhead still follows it.
    model_->stepGesture(drive_.get());
    model_->seek(to);
}

void KeyframeDrag::finish()
{
    // No drive means the pointer never left the slop, so the press was a click: go to the key and
    // select its layer.
    if (model_ && !drive_) {
        model_->seek(time_);
        model_->select(layer_, false);
    }
    if (model_ && drive_)
        model_->endGesture(drive_.get());
    // Call finish once per press: with the drive gone, another call would count as a click.
    drive_.reset();
}

QMenu *keyframeMenu(EditorModel &model, const Layer &layer, double time, const std::optional<QString> &trackId,
                    QWidget *parent)
{
    auto *menu = new QMenu(parent);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // Without an easing here, the comparison below is false for every choice.
    const std::optional<Easing> current = layer.easing(time, trackId);
    const QUuid id = layer->id;
    QPointer<EditorModel> m(&model);
    // The keys the diamond stood for, found again when a choice is made.
    QList<KeyMark> keys;
    // Without a track the diamond stands for the keys of all tracks at this time, otherwise for
    // the one key of its track.
    if (!trackId)
        keys = KeyMark::allAt(layer, time);
    else if (std::optional<KeyMark> key = KeyMark::at(layer, *trackId, time))
        keys.append(*key);
    // Captures by value, because it runs after this function has returned; the layer is looked up
    // by id and may be gone by then.
    const auto act = [m, id, keys](const std::function<TrackOp(double)> &op) {
        const std::optional<Layer> live = m ? m->layer(id) : std::nullopt;
        if (!live)
            return;
        QList<std::pair<QString, double>> found;
        for (const KeyMark &key : keys)
            if (const std::optional<double> t = key.findIn(*live))
                found.append({key.track(), *t});
        // Keys no longer found are left out, and with none left the layer is not touched. The
        // others change together in one update.
        if (!found.isEmpty())
            m->updateLayer(id, std::nullopt, true, [&](Layer &l) {
                for (const auto &[track, t] : found)
                    l.apply(op(t), track);
            });
    };
    // Relies on the easings having the values 0 to 6 without gaps; a new one needs a higher bound.
    for (int i = 0; i < 7; ++i) {
        const auto e = Easing(i);
        QAction *a = addChoiceItem(menu, TimelineMath::easingName(e), current == e);
        QObject::connect(a, &QAction::triggered, menu, [act, e] { act([e](double t) { return TrackOp::setEasing(t, e); }); });
    }
    menu->addSeparator();
    QObject::connect(menu->addAction(QStringLiteral("Delete Keyframe")), &QAction::triggered, menu,
                     [act] { act([](double t) { return TrackOp::remove(t); }); });
    return menu;
}

// ---- lane -------------------------------------------------------------------------------------------

TrackLane::TrackLane(EditorModel &model, QWidget *parent) : QWidget(parent), model_(&model)
{
    setFixedHeight(int(height));
    // Brings move events without a pressed button too, so a lane can react to hovering.
    setMouseTracking(true);
}

void TrackLane::setScale(double pps, double trackWidth)
{
    // Each relayout of the view calls this on every lane; an unchanged scale must not repaint them
    // all.
    if (pps == pps_ && trackWidth == trackWidth_)
        return;
    pps_ = pps;
    trackWidth_ = trackWidth;
    updateGeometry();
    update();
}

QSize TrackLane::sizeHint() const { return QSize(int(header + trackWidth_), int(height)); }

void TrackLane::paintBottomRule(QPainter &painter, const QColor &color, double opacity) const
{
    painter.save();
    painter.setOpacity(opacity);
    painter.fillRect(QRectF(0, height - 1, width(), 1), color);
    painter.restore();
}

void TrackLane::setResizeCursor(bool on)
{
    if (on)
        setCursor(Qt::SizeHorCursor);
    else
        unsetCursor();
}

bool TrackLane::event(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(event);
        const QString text = toolTipAt(help->pos());
        // Hides a text still shown from another spot of the lane, and ignores the event so that
        // the parent may answer it.
        if (text.isEmpty()) {
            QToolTip::hideText();
            event->ignore();
        } else {
            QToolTip::showText(help->globalPos(), text, this);
        }
        return true;
    }
    return QWidget::event(event);
}

}  // namespace quorl
