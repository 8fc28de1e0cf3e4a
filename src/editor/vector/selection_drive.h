#pragma once

// A move, resize or turn of the selection, measured from the moment it began (the snapshots), and
// written at each step into the document as it is then. What the gesture drives is recomputed
// from the snapshot alone: the place (from the layer's place on the artboard at the start, into
// whichever group holds it now), the turn, the size. When the layer changes parent meanwhile (an
// agent groups, ungroups or moves it), the snapshot follows it there as the agent's edit moved
// the layer itself; when a resized shape changes kind or a resized group gains a layer, that part
// is taken up as it is and resized only by the steps that follow.

#include "editor/editor_model.h"

#include <QHash>

namespace quorl {

class SelectionDrive : public GestureDrive {
public:
    SelectionDrive(const EditorModel &model, QList<EditorModel::Snapshot> snapshots);
    // A copy of the layer made sx × sy larger along its own axes, as a resize makes it.
    static Layer resized(const EditorModel &model, const Layer &layer, double sx, double sy);

    // The gesture now, from its start.
    void move(QPointF delta);
    void scale(const EditorModel::SelectionFrame &frame, QPointF anchor, double sx, double sy);
    void rotate(QPointF center, double degrees);
    // Keys at time t, with auto-key as given, whatever the playhead does meanwhile: a panel's scrub
    // keys where it began.
    void keepTime(double t, bool autoKey) { time_ = std::pair(t, autoKey); }
    // Drives one axis alone, as a panel's X, Y, W or H field does: the place and size along the
    // other axis stay as the document holds them at each step, whoever set them. Layers turned
    // against the artboard (their axes are not the artboard's) are driven whole.
    void driveAxisOnly(Qt::Orientation axis) { axis_ = axis; }

    void write(QuorlDocument &document, Values values) override;
    bool present(const QuorlDocument &document) const override;
    void restarted() override;

private:
    enum class Kind { move, scale, rotate };
    // What a resize scales a part from, and the factors the document held for it then.
    struct Base {
        Layer layer;
        double sx = 1, sy = 1;
    };
    struct Entry {
        EditorModel::Snapshot snapshot;  // its layer and parent follow the layer to wherever it lies
        double sx = 1, sy = 1;           // for a resize: the factors its layer was taken up at
        // The turn and scale the last step wrote, at its time: what an agent's regrouping of the
        // layer changed of them since is what the snapshot takes on.
        std::optional<std::pair<double, QSizeF>> written;
        bool retake = false;             // take the layer up again as the document holds it
    };
    struct Step {
        double t;
        bool autoKey;
        QPointF delta;
        double sx, sy;
        double degrees;
    };
    void writeEntry(QuorlDocument &document, Entry &entry, const Step &step, bool latest);
    // The driven parts of `now` put back from `base` and resized by the factors over those it was
    // taken at; children of a group resized by their places take part the same way. `keep` makes
    // up for the scale an agent gave the groups around it since they were taken.
    void resizeFrom(Layer &now, const Base &base, double sx, double sy, const Step &step, bool latest, QSizeF keep = {1, 1});
    // What a part of a resized group is resized from: its place in its snapshot, or as it was when
    // it came into the group or changed kind, in the group as it is now (`inside`).
    Base baseOf(const Layer &now, const Layer &parentBase, qsizetype place, double psx, double psy, QSizeF inside);

    const EditorModel *model_;
    std::optional<std::pair<double, bool>> time_;
    std::optional<Qt::Orientation> axis_;
    QList<Entry> entries_;
    Kind kind_ = Kind::move;
    QPointF delta_;
    EditorModel::SelectionFrame frame_;
    QPointF anchor_;
    double sx_ = 1, sy_ = 1;
    QPointF center_;
    double degrees_ = 0;
    // The factors the document holds (those of the last step), and the parts of resized groups that
    // joined them or changed kind during the gesture.
    double heldSx_ = 1, heldSy_ = 1;
    QHash<QUuid, Base> joined_;
};

}  // namespace quorl
