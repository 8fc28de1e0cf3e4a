#pragma once

// The motion timeline under the canvas: the header row (transport and ruler), a hairline, the
// scrolling rows (artboards, layer clips and their parameter tracks, the soundtrack), the hint
// while nothing moves, and the playhead line over everything.
//
// Rows are lanes kept by key and updated in place; changes of the editor state are gathered
// into one refresh per event-loop turn. A playhead move repaints only what depends on it: the
// line's old and new strips, the ruler's marker, the timecode and the lanes whose diamonds or
// values change.

#include "panels/timeline/timeline_rows.h"

#include <QHash>
#include <QTimer>
#include <QWidget>

class QScrollArea;

namespace quorl {

class EditorModel;
class RulerView;
class TrackLane;
class TransportBar;

class MotionHint : public QWidget {
    Q_OBJECT
public:
    explicit MotionHint(QWidget *parent = nullptr);
    void setHasLayers(bool hasLayers);
    bool hasLayers() const { return hasLayers_; }
    QStringList lines() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *) override;

private:
    bool hasLayers_ = false;
};

class TimelineView : public QWidget {
    Q_OBJECT
public:
    explicit TimelineView(EditorModel &model, QWidget *parent = nullptr);

    double trackWidth() const { return trackWidth_; }
    double pps() const { return pps_; }
    // Runs a pending refresh now (tests, snapshots).
    void flush();
    // The lanes in display order, and the one for a row key.
    QList<TrackLane *> lanes() const { return order_; }
    TrackLane *lane(const QString &key) const { return lanes_.value(key); }
    const TimelinePlan &plan() const { return plan_; }
    TransportBar *transport() const { return transport_; }
    RulerView *ruler() const { return ruler_; }
    MotionHint *hint() const { return hint_; }
    QWidget *playheadLine() const { return overlay_; }
    // x of the playhead line in the timeline's coordinates.
    double playheadX() const;

protected:
    void paintEvent(QPaintEvent *) override;
    void resizeEvent(QResizeEvent *) override;
    void showEvent(QShowEvent *event) override;

private:
    void scheduleRefresh();
    void refresh();
    void relayout();
    void playheadMoved();
    // Scrolls the rows the least that shows the selection's row whole: the primary layer's
    // clip row, or the soundtrack row while the soundtrack is selected.
    void revealSelection();
    TrackLane *makeLane(const TimelineRow &row);
    void updateLane(TrackLane *lane, const TimelineRow &row);

    EditorModel &model_;
    TransportBar *transport_;
    RulerView *ruler_;
    QScrollArea *scroll_;
    QWidget *rowsHost_;
    MotionHint *hint_;
    QWidget *overlay_;
    bool refreshPending_ = false;
    TimelinePlan plan_;
    QHash<QString, TrackLane *> lanes_;
    QList<TrackLane *> order_;
    double trackWidth_ = 100;
    double pps_ = 10;
    QSize laidOut_;
    bool revealPending_ = false;
};

}  // namespace quorl
