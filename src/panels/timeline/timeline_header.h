#pragma once

// The timeline's header row: the transport (play, timecode, Record, Loop and the sync-link
// button) in the header column, and the time ruler over the track area.

#include "panels/timeline/timeline_math.h"

#include <QPointer>
#include <QWidget>

namespace quorl {

class EditorModel;
class Popover;

class TransportBar : public QWidget {
    Q_OBJECT
public:
    explicit TransportBar(EditorModel &model, QWidget *parent = nullptr);

    enum class Control { none, play, record, loop, link };
    Control controlAt(QPointF p) const;
    QRectF controlRect(Control control) const;
    QString timecode() const;
    Popover *linkPopover() const;
    // Repaints only the timecode (while playing).
    void playheadMoved();

    QSize sizeHint() const override { return {268, 34}; }

protected:
    void paintEvent(QPaintEvent *) override;
    void mousePressEvent(QMouseEvent *) override;
    bool event(QEvent *) override;

private:
    void openLinkPanel();

    EditorModel &model_;
    QPointer<Popover> popover_;
    QString shownTimecode_;
};

class RulerView : public QWidget {
    Q_OBJECT
public:
    explicit RulerView(EditorModel &model, QWidget *parent = nullptr);
    void setScale(double pps, double width);
    double pps() const { return pps_; }
    // The ticks as drawn now.
    const QList<TimelineMath::RulerTick> &ticks() const;
    void playheadMoved();
    void refresh();

    QSize sizeHint() const override { return {int(width_), 34}; }

protected:
    void paintEvent(QPaintEvent *) override;
    void mousePressEvent(QMouseEvent *) override;
    void mouseMoveEvent(QMouseEvent *) override;

private:
    QRect markerRect(double playhead) const;

    EditorModel &model_;
    double pps_ = 1;
    double width_ = TimelineMath::minTrackWidth;
    mutable QList<TimelineMath::RulerTick> ticks_;
    mutable bool ticksValid_ = false;
    mutable std::pair<double, double> tickedFor_;  // the rate and length the ticks were made for
    double shownPlayhead_ = 0;
};

}  // namespace quorl
