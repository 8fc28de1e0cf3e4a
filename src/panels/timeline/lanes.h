#pragma once

// The timeline's other rows: one animatable parameter of a layer (its header edits the value
// at the playhead; its track shows the keyframes and the easing between them), the artboards
// placed in time, and the soundtrack with its waveform.
// Each row is defined in a source of its own: param_lane.cpp (with its ScrubNumber),
// artboard_lane.cpp and soundtrack_lane.cpp.

#include "model/soundtrack.h"
#include "model/timeline_param.h"
#include "panels/timeline/track_lane.h"
#include "widgets/binding.h"

#include <QList>
#include <functional>
#include <optional>
#include <tuple>

class QLineEdit;
class QMenu;

namespace quorl {

class Swatch;
class SwissSlider;
class TextButton;
struct Soundtrack;
struct Waveform;

// Installed by the sound side once its sheets and commands exist; while a hook is empty, the
// control that would call it is disabled.
namespace TimelineHooks {
inline std::function<void(EditorModel &)> loadSound;       // "Add Sound…", "Replace Sound…", a double click
inline std::function<void(EditorModel &)> openRecorder;    // the record dot and "Record…"
inline std::function<void(EditorModel &)> openSoundEdits;  // "Edits & Filters"
inline std::function<void(EditorModel &, QMenu *)> fillFiltersMenu;  // the "Filters" submenu
}  // namespace TimelineHooks

// A number of a parameter row: the value at the playhead as underlined text that a sideways
// drag changes (Shift faster, Alt finer), or a text field after a double click. A drag, and
// typing from its first key to the commit, are each one gesture of the binding.
class ScrubNumber : public QWidget {
    Q_OBJECT
public:
    ScrubNumber(const TimelineParam::NumberField &field, Binding<double> value, QWidget *parent = nullptr);
    ~ScrubNumber() override;
    void setField(const TimelineParam::NumberField &field, Binding<double> value);
    // Takes the bound value again; repaints only when its text changes. True when its width may
    // have changed.
    bool refresh();
    QString text() const;
    bool isDragging() const { return dragStart_.has_value(); }
    bool isEditing() const { return editor_ != nullptr; }
    QLineEdit *editor() const { return editor_; }
    QSize sizeHint() const override;

Q_SIGNALS:
    // A drag was released or a typed value committed.
    void gestureEnded();

protected:
    void paintEvent(QPaintEvent *) override;
    void mousePressEvent(QMouseEvent *) override;
    void mouseMoveEvent(QMouseEvent *) override;
    void mouseReleaseEvent(QMouseEvent *) override;
    void mouseDoubleClickEvent(QMouseEvent *) override;

private:
    void commitText();
    // The label's width and the point after it; none without a label.
    double labelWidth() const;

    TimelineParam::NumberField field_;
    Binding<double> value_;
    double shown_ = 0;
    std::optional<QPointF> press_;  // in the window
    std::optional<double> dragStart_;
    // The scrub's travel so far and its factor (Alt and Shift), and its value from a start.
    std::pair<double, double> scrubbed_{0, 1};
    double scrubbedFrom(double start) const;
    QLineEdit *editor_ = nullptr;
    bool typing_ = false;  // the binding's gesture of a typed value is under way
};

class ParamLane : public TrackLane {
    Q_OBJECT
public:
    ParamLane(EditorModel &model, const Layer &layer, const TimelineParam &param, QWidget *parent = nullptr);
    // A keyframe drag under way when the row goes ends there, keeping what it did.
    ~ParamLane() override;
    void setRow(const Layer &layer, const TimelineParam &param);
    void playheadMoved() override;
    const TimelineParam &param() const { return param_; }
    QList<ScrubNumber *> fields() const { return fields_; }
    Swatch *swatch() const { return swatch_; }
    QUuid layerId() const { return layer_->id; }
    // A field is being dragged or typed into, or a keyframe dragged.
    bool holdsGesture() const;
    bool dragsKey() const override { return keyDrag_ && keyDrag_->dragging(); }

    enum class Part { none, previous, toggle, next, segment, diamond };
    struct Hit {
        Part part = Part::none;
        qsizetype index = 0;  // the segment's or diamond's keyframe index
    };
    Hit hitTest(QPointF p) const;
    QRectF partRect(Part part) const;
    QString toolTipAt(QPointF p) const override;
    // The easings of the span from keyframe `index` to the next, its current one checked.
    QMenu *easingMenu(qsizetype index);

Q_SIGNALS:
    void gestureEnded();

protected:
    void paintEvent(QPaintEvent *) override;
    void mousePressEvent(QMouseEvent *) override;
    void mouseMoveEvent(QMouseEvent *) override;
    void mouseReleaseEvent(QMouseEvent *) override;
    void contextMenuEvent(QContextMenuEvent *) override;
    void leaveEvent(QEvent *) override;
    void resizeEvent(QResizeEvent *) override;

private:
    void buildEditor();
    void layoutEditor();
    // One edit of the value at the playhead, one undo step per parameter and layer.
    void edit(const std::function<void(Layer &, double t)> &change);
    Easing segmentEasing(qsizetype index) const;
    // The segment under a point of the row, if any, and the one drawn lit.
    std::optional<qsizetype> segmentAt(QPointF p) const;
    void setHoverSegment(std::optional<qsizetype> segment);
    // What of the row depends on the playhead: neighbours, the red diamond.
    QString playheadState() const;

    Layer layer_;
    TimelineParam param_;
    QList<ScrubNumber *> fields_;
    Swatch *swatch_ = nullptr;
    std::optional<KeyframeDrag> keyDrag_;
    std::optional<qsizetype> hoverSegment_;
    QString shownState_;
};

class ArtboardLane : public TrackLane {
    Q_OBJECT
public:
    explicit ArtboardLane(EditorModel &model, QWidget *parent = nullptr);
    ~ArtboardLane() override;
    void refresh() override;

    enum class Part { none, body, trimStart, trimEnd };
    struct Hit {
        Part part = Part::none;
        QUuid artboard;
    };
    Hit hitTest(QPointF p) const;
    TextButton *sequenceButton() const { return sequence_; }

protected:
    void paintEvent(QPaintEvent *) override;
    void mousePressEvent(QMouseEvent *) override;
    void mouseMoveEvent(QMouseEvent *) override;
    void mouseReleaseEvent(QMouseEvent *) override;
    void contextMenuEvent(QContextMenuEvent *) override;
    void leaveEvent(QEvent *) override;
    void resizeEvent(QResizeEvent *) override;
    QString toolTipAt(QPointF p) const override;

private:
    struct Press {
        Part part;
        QUuid artboard;
        QPointF at;
        bool started = false;
    };
    std::optional<qsizetype> indexOf(const QUuid &id) const;
    std::optional<Press> press_;
    std::shared_ptr<SpanDrive> drive_;
    TextButton *sequence_;
};

// The soundtrack's clip as the row draws it: a band, the waveform shaped by volume and fades, a
// veil past the document's end and an outline while selected. Columns every 1.5 points.
void paintSoundtrackBar(QPainter &painter, QSizeF size, const Soundtrack &sound, double duration, double pps,
                        const Waveform *waveform, bool selected);

class SoundtrackLane : public TrackLane {
    Q_OBJECT
public:
    explicit SoundtrackLane(EditorModel &model, QWidget *parent = nullptr);
    ~SoundtrackLane() override;
    void refresh() override;

    enum class Part { none, mute, record, clip, emptyTrack };
    Part hitTest(QPointF p) const;
    QRectF partRect(Part part) const;
    QMenu *clipMenu();
    SwissSlider *volumeSlider() const { return volume_; }
    TextButton *addButton() const { return add_; }
    // While the window's recorder prepares, counts in or records.
    bool recordDotFilled() const;

protected:
    void paintEvent(QPaintEvent *) override;
    void mousePressEvent(QMouseEvent *) override;
    void mouseMoveEvent(QMouseEvent *) override;
    void mouseReleaseEvent(QMouseEvent *) override;
    void mouseDoubleClickEvent(QMouseEvent *) override;
    void contextMenuEvent(QContextMenuEvent *) override;
    void resizeEvent(QResizeEvent *) override;
    QString toolTipAt(QPointF p) const override;

private:
    void layoutHeader();
    bool selected() const;

    SwissSlider *volume_;
    TextButton *add_;
    std::optional<QPointF> press_;
    std::optional<double> dragStart_;
    std::shared_ptr<SoundtrackDrive> drive_;
    // What the row showed when last asked to paint: the soundtrack, selected, the length and the
    // file whose waveform it draws (the rendering of the chain once that is written, which may
    // come with no other change to the soundtrack).
    using Look = std::tuple<std::optional<Soundtrack>, bool, double, QString>;
    std::optional<Look> shown_;
    bool pressOnClip_ = false;
};

}  // namespace quorl
