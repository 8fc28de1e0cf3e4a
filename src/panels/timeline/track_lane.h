#pragma once

// One row of the timeline: a 300-point header and a track area where time t lies at
// x = t × pps. A lane paints everything of its row itself (bars, ramps, easing curves,
// diamonds), hit-tests it and keeps the drag under way across the redraws the drag causes, so
// the timeline needs no widget per diamond. Lanes are kept by their row's key and updated in
// place.

#include "model/layer.h"
#include "panels/timeline/timeline_drives.h"
#include "panels/timeline/timeline_math.h"

#include <QColor>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>

class QMenu;

namespace quorl {

class EditorModel;

// The keyframe glyph: a 7-point square turned 45° about `centre`.
void paintDiamond(QPainter &painter, QPointF centre, const QColor &color);
// red on the playhead, else paper on a dark ground, else ink.
QColor diamondColor(bool onPlayhead, bool onDark);
// A triangle of a transition ramp in `box`: full height at the clip's outer end.
void paintRamp(QPainter &painter, const QRectF &box, bool entering, bool onDark);
// The easing curve, stroked 1 point wide, into `box`.
void paintEaseCurve(QPainter &painter, const QRectF &box, Easing easing, const QColor &color);

// A press on a keyframe diamond: a click until it travels more than 2 points, then a drag that
// retimes the keyframe (on one track, or on every track of the layer) in whole frames, the
// playhead on it after every step.
class KeyframeDrag {
public:
    KeyframeDrag(EditorModel &model, const Layer &layer, double time, std::optional<QString> trackId, double pressX);
    // One step of the pointer at x (the lane's coordinates); pps of the drawing.
    void moveTo(double x, double pps);
    // The end of the press: a click seeks and selects the layer; a drag becomes its undo step.
    void finish();
    bool dragging() const { return drive_ != nullptr; }
    double time() const { return time_; }
    const std::optional<QString> &trackId() const { return trackId_; }

private:
    QPointer<EditorModel> model_;
    QUuid layer_;
    double time_;
    std::optional<QString> trackId_;
    double pressX_;
    std::shared_ptr<KeyframeDrive> drive_;
};

// The diamond menu: the seven easings (the current one checked) and "Delete Keyframe". Each
// action is one undo step and does nothing once the layer has left the active artboard.
QMenu *keyframeMenu(EditorModel &model, const Layer &layer, double time, const std::optional<QString> &trackId,
                    QWidget *parent);

class TrackLane : public QWidget {
    Q_OBJECT
public:
    TrackLane(EditorModel &model, QWidget *parent = nullptr);

    double pps() const { return pps_; }
    double trackWidth() const { return trackWidth_; }
    void setScale(double pps, double trackWidth);
    // The playhead moved: repaint only when something this lane shows depends on it.
    virtual void playheadMoved() {}
    // The document or the selection changed: take the row's values again.
    virtual void refresh() { update(); }
    // A keyframe of the row is being dragged: the row stays until the release, though its layer
    // is gone.
    virtual bool dragsKey() const { return false; }

    QSize sizeHint() const override;

    static constexpr double header = TimelineMath::headerWidth;
    static constexpr double height = TimelineMath::rowHeight;
    // x of a time in the lane's coordinates.
    double xOf(double t) const { return header + t * pps_; }

protected:
    EditorModel &model() const { return *model_; }
    // The track area's rectangle in the lane's coordinates.
    QRectF trackRect() const { return QRectF(header, 0, trackWidth_, height); }
    void paintBottomRule(QPainter &painter, const QColor &color, double opacity = 1) const;
    // Hovering a handle shows the left-right resize cursor; elsewhere the arrow.
    void setResizeCursor(bool on);
    bool event(QEvent *event) override;
    // The help text at a point, or empty for none.
    virtual QString toolTipAt(QPointF) const { return {}; }

    EditorModel *model_;  // the window's; it outlives the window's views
    double pps_ = 1;
    double trackWidth_ = TimelineMath::minTrackWidth;
};

}  // namespace quorl
