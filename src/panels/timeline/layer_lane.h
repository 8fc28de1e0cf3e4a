#pragma once

// The clip row of one layer: its number, depth, chevron and name in the header; in the track,
// the clip bar with its trim handles, its entry and exit ramps with their handles, and one
// diamond per keyframe time of the layer (all tracks at once).

#include "panels/timeline/track_lane.h"

#include <optional>

namespace quorl {

class LayerLane : public TrackLane {
    Q_OBJECT
public:
    LayerLane(EditorModel &model, const Layer &layer, int depth, int number, QWidget *parent = nullptr);
    // A drag under way when the row goes (the timeline rebuilt) ends there, keeping what it did.
    ~LayerLane() override;

    const Layer &layer() const { return layer_; }
    void setRow(const Layer &layer, int depth, int number);
    void playheadMoved() override;

    // What lies under a point, front first.
    enum class Part { none, header, chevron, diamond, trimEnd, trimStart, rampOut, rampIn, bar };
    struct Hit {
        Part part = Part::none;
        double time = 0;  // the diamond's keyframe time
    };
    Hit hitTest(QPointF p) const;
    QRectF chevronRect() const;
    bool dragging() const { return press_.has_value() || keyDrag_.has_value(); }
    // A clip's drag keeps its row too: an agent may put the layer in a collapsed group meanwhile.
    bool dragsKey() const override { return (keyDrag_ && keyDrag_->dragging()) || clipDrive_; }

Q_SIGNALS:
    // A keyframe or clip drag was released.
    void gestureEnded();

protected:
    void paintEvent(QPaintEvent *) override;
    void mousePressEvent(QMouseEvent *) override;
    void mouseMoveEvent(QMouseEvent *) override;
    void mouseReleaseEvent(QMouseEvent *) override;
    void contextMenuEvent(QContextMenuEvent *) override;
    void leaveEvent(QEvent *) override;
    QString toolTipAt(QPointF p) const override;

private:
    struct Press {
        Part part;
        QPointF at;
        bool started = false;
    };
    void dragTo(QPointF p);
    std::optional<qsizetype> diamondOnPlayhead() const;

    Layer layer_;
    int depth_ = 0;
    int number_ = 0;
    QList<double> keyTimes_;
    std::optional<Press> press_;
    std::shared_ptr<ClipDrive> clipDrive_;
    std::optional<KeyframeDrag> keyDrag_;
    std::optional<qsizetype> redDiamond_;
    // As the row was last asked to paint: selected, its tracks shown.
    bool shownSelected_ = false;
    bool shownOpen_ = false;
};

}  // namespace quorl
