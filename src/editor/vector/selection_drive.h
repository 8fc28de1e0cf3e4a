#pragma once

// A move, resize or turn of the selection, measured from the moment it began (the snapshots), and
// written at each step into the document as it is then. Each step writes the gesture's own change
// alone, computed from what was grabbed and the pointer's travel: the key at the press's time (or
// the value, where the track has no keys) of the place, the turn, the size, in the layer's parent
// as it was at the press, so a group moved, scaled or turned meanwhile carries it. Keys at other
// times and whatever else others set stay as they left them; the start values take back that
// change alone. When the layer changes parent meanwhile (an agent groups, ungroups or moves it),
// what it grabbed follows it there as the agent's edit moved the layer itself; when a resized
// shape changes kind or a resized group gains a layer, that part is taken up as it is and resized
// only by the steps that follow.

#include "editor/editor_model.h"
#include "editor/parent_frame.h"

#include <QHash>

#include <functional>
#include <optional>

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
    // A resize held by a handle: `aim` gives, in a frame of the layers, the anchor and the factors
    // that put the handle under the pointer (none for a pointer it cannot follow, which changes
    // nothing: false). The frame is the press's, until the history gives the layers back under the
    // gesture (an undo or a redo): the resize goes on from them as they came back, in their own
    // frame, the handle still under the pointer.
    struct Aim {
        QPointF anchor;
        double sx = 1, sy = 1;
    };
    using Aiming = std::function<std::optional<Aim>(const EditorModel::SelectionFrame &)>;
    bool scaleHeld(const EditorModel::SelectionFrame &pressFrame, Aiming aim);
    // A move whose travel depends on the document (snapped to its lines): once another's change left
    // the layers as the document holds them (without the move), `aim` gives the travel over that
    // document, asked before the move is laid over it again, as a press there would measure it.
    using MoveAiming = std::function<QPointF(const QuorlDocument &)>;
    void moveAimed(MoveAiming aim) { moveAiming_ = std::move(aim); }
    // The frame a resize measures in now, and its factors.
    const EditorModel::SelectionFrame &scaleFrame() const { return frame_; }
    QPointF factors() const { return {sx_, sy_}; }
    // Drives one axis alone, as a panel's X, Y, W or H field does: the place and size along the
    // other axis stay as the document holds them at each step, whoever set them. Layers turned
    // against the artboard (their axes are not the artboard's) are driven whole.
    void driveAxisOnly(Qt::Orientation axis) { axis_ = axis; }
    // The first write puts back what the snapshots hold of what it drives before it writes, as
    // the editor's apply calls do: their callers repeat them with the same snapshots, each measured
    // from those alone.
    void fromSnapshots() { fromSnapshots_ = true; }

    void write(QuorlDocument &document, Values values) override;
    bool present(const QuorlDocument &document) const override;
    DriveKind kind() const override
    {
        return kind_ == Kind::scale ? DriveKind::selectionResize : kind_ == Kind::rotate ? DriveKind::selectionTurn : DriveKind::selectionMove;
    }
    // The layers as another's change leaves them are the others'. A gesture that presses again
    // takes them up from there, as if pressed on them anew; any other keeps what it grabbed, and
    // lays its change over them.
    void lifted() override;
    // Taken up again after another's change: a pointer's own change is its travel, a turn's angle
    // about the selection's centre, or a resize's handle under the pointer, and a panel's field
    // sets its value, each laid over the layers as they stand after each change of another's.
    void pressesAgain() { pressesAgain_ = true; }
    // A pause ended its step there (a panel's scrub): the layers as the document holds them now
    // are the layers without it, into which the next step writes the change from the press.
    void rebased()
    {
        for (Entry &e : entries_) {
            e.written.reset();
            e.lifted = false;
        }
    }

protected:
    // The time it keys at: the press's.
    double pressTime() const { return time_.first; }

private:
    enum class Kind { move, scale, rotate };
    // What a resize scales a part from, and the factors the document held for it then.
    struct Base {
        Layer layer;
        double sx = 1, sy = 1;
    };
    struct Entry {
        EditorModel::Snapshot snapshot;  // its layer follows the layer to wherever it lies
        ParentFrame frame;               // where the gesture's change is expressed
        double sx = 1, sy = 1;           // for a resize: the factors its layer was taken up at
        // The layer without the gesture and as the last step wrote it: what differs from the
        // second since is another's.
        Layer under;
        std::optional<Layer> written;
        bool retake = false;             // take the layer up again as the document holds it
        // Lifted since the last step: the document holds the layer without the gesture, whoever
        // set what.
        bool lifted = false;
        // As the press found it: auto-key starts the animation only of what was not animated then,
        // and a track another cleared since stays cleared.
        Layer pressed;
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
    void resizeFrom(Layer &now, const Base &base, double sx, double sy, const Step &step, QSizeF keep = {1, 1});
    // What a part of a resized group is resized from: its place in its snapshot, or as it was when
    // it came into the group or changed kind, in the group as it is now (`inside`).
    Base baseOf(const Layer &now, const Layer &parentBase, qsizetype place, double psx, double psy, QSizeF inside);

    // Where it keys, and whether: as the model stood when the drive was made (at the press),
    // whatever the playhead and the workspace do meanwhile.
    std::pair<double, bool> time_;
    std::optional<Qt::Orientation> axis_;
    bool fromSnapshots_ = false;
    QList<Entry> entries_;
    Kind kind_ = Kind::move;
    QPointF delta_;
    EditorModel::SelectionFrame frame_;
    QPointF anchor_;
    double sx_ = 1, sy_ = 1;
    Aiming aiming_;  // of a resize held by a handle
    MoveAiming moveAiming_;
    std::optional<EditorModel::SelectionFrame> heldFrame_;
    QPointF center_;
    std::optional<QPointF> heldCenter_;  // a turn's centre, once the layers were taken up again
    double degrees_ = 0;
    bool pressesAgain_ = false;
    // The factors the document holds (those of the last step), and the parts of resized groups that
    // joined them or changed kind during the gesture.
    double heldSx_ = 1, heldSy_ = 1;
    QHash<QUuid, Base> joined_;
};

}  // namespace quorl
