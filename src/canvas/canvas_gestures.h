#pragma once

// The pointer gestures of the canvas, one class each, started by the tools' presses. Every
// gesture that edits the document recomputes from what it took at the press, so nothing
// accumulates rounding over a drag and one document update and one redraw suffice per event;
// what it drives is written through a GestureDrive, into the document as agents leave it.

#include "canvas/canvas_controller.h"
#include "editor/vector/selection_drive.h"

namespace quorl {

// Moving the selection: snapped to the document's lines, Shift keeps one axis, Alt (with the
// selection tool) moves copies instead, once per press.
class MoveGesture : public Gesture {
public:
    MoveGesture(const EditorModel &model, QList<EditorModel::Snapshot> snaps, QPointF start, std::optional<QRectF> bounds, Snapper snapper);
    Kind kind() const override { return Kind::move; }
    std::shared_ptr<GestureDrive> drive() const override { return drive_; }
    void move(CanvasController &c, const CanvasPointer &p) override;

    // Where the pointer's travel takes the layers: snapped from where they lie without the move to
    // the lines of the document as it stands, both taken again after another's change (as if
    // pressed there), even one that comes between the pointer's last movement and the release.
    struct Aim {
        Aim(const EditorModel &m, double time, std::optional<QRectF> b, Snapper s) : model(&m), t(time), bounds(b), snapper(std::move(s)) {}

        const EditorModel *model;
        // The layers it moves and the time it moves them at: the press's, wherever the playhead or
        // the selection goes meanwhile.
        QList<Layer> moved;
        QSet<QUuid> excluded;  // from the lines it snaps to: what it moves, and what it copied
        double t = 0;
        std::optional<QRectF> bounds;  // of the layers without the move
        Snapper snapper;
        QPointF travel;  // the pointer's, Shift's axis kept
        bool shift = false;
        bool snapping = false;
        double threshold = 0;
        std::optional<double> guideX, guideY;

        // The layers and the lines as `without` (the document without the move) holds them.
        void retake(const QuorlDocument &without);
        QPointF snapped();
    };

private:
    void aimDrive();

    std::shared_ptr<SelectionDrive> drive_;
    QPointF start_;
    std::shared_ptr<Aim> aim_;
};

// Resizing by one of the eight handles of the frame taken at the press, the handle under the
// pointer (in the layers' own frame once the history gives them back under it).
class ScaleGesture : public Gesture {
public:
    ScaleGesture(const EditorModel &model, QList<EditorModel::Snapshot> snaps, SelectionFrame frame, int handle)
        : drive_(std::make_shared<SelectionDrive>(model, std::move(snaps))), frame_(frame), handle_(handle)
    {
        drive_->pressesAgain();
    }
    Kind kind() const override { return Kind::scale; }
    std::shared_ptr<GestureDrive> drive() const override { return drive_; }
    void move(CanvasController &c, const CanvasPointer &p) override;

    // The factors a pointer in frame space gives: the active axes only, mirrored past the
    // anchor, proportional with `keepAspect`.
    static QPointF factors(const QRectF &rect, int handle, QPointF q, QPointF anchor, bool keepAspect);

private:
    std::shared_ptr<SelectionDrive> drive_;
    SelectionFrame frame_;  // at the press
    int handle_;
};

// Turning the selection about its frame's centre; Shift steps by 15 degrees. The angle is
// followed through the half turn, so a drag can turn the selection more than once around.
class RotateGesture : public Gesture {
public:
    RotateGesture(const EditorModel &model, QList<EditorModel::Snapshot> snaps, QPointF center, double startAngle)
        : drive_(std::make_shared<SelectionDrive>(model, std::move(snaps))), center_(center), lastAngle_(startAngle)
    {
        drive_->pressesAgain();
    }
    Kind kind() const override { return Kind::rotate; }
    std::shared_ptr<GestureDrive> drive() const override { return drive_; }
    void move(CanvasController &c, const CanvasPointer &p) override;

private:
    std::shared_ptr<SelectionDrive> drive_;
    QPointF center_;
    double lastAngle_;  // radians, of the latest event
    double turned_ = 0; // radians since the press
};

class MarqueeGesture : public Gesture {
public:
    MarqueeGesture(QPointF start, bool extend) : start_(start), extend_(extend) {}
    Kind kind() const override { return Kind::marquee; }
    void release(CanvasController &c, const CanvasPointer &p) override;
    void overlay(const CanvasController &c, QList<OverlayItem> &items) const override;
    QPointF start() const { return start_; }

private:
    QPointF start_;
    bool extend_;
};

class PanGesture : public Gesture {
public:
    PanGesture(QPointF startMouse, QPointF startOrigin) : startMouse_(startMouse), startOrigin_(startOrigin) {}
    Kind kind() const override { return Kind::pan; }
    bool waitsForDragDistance() const override { return false; }
    void move(CanvasController &c, const CanvasPointer &p) override;
    void release(CanvasController &c, const CanvasPointer &p) override;
    void cancel(CanvasController &c) override;

private:
    QPointF startMouse_;
    QPointF startOrigin_;
};

class ZoomBoxGesture : public Gesture {
public:
    explicit ZoomBoxGesture(QPointF start) : start_(start) {}
    Kind kind() const override { return Kind::zoomBox; }
    void release(CanvasController &c, const CanvasPointer &p) override;
    void overlay(const CanvasController &c, QList<OverlayItem> &items) const override;

private:
    QPointF start_;
};

// A new rectangle, ellipse, star or line from the press point; nothing reaches the document
// before the release, which commits exactly what was shown.
class CreateGesture : public Gesture {
public:
    CreateGesture(Tool tool, QPointF start, Snapper snapper) : tool_(tool), start_(start), snapper_(std::move(snapper)) {}
    Kind kind() const override { return Kind::create; }
    void move(CanvasController &c, const CanvasPointer &p) override;
    void release(CanvasController &c, const CanvasPointer &p) override;
    void overlay(const CanvasController &c, QList<OverlayItem> &items) const override;

    // The shape's frame for a pointer (snapped) with these modifiers.
    QRectF rect(QPointF end, Qt::KeyboardModifiers mods) const;

private:
    Tool tool_;
    QPointF start_;
    Snapper snapper_;
    Qt::KeyboardModifiers mods_;  // of the latest event, for the preview
};

// What a pull of nodes drives: the nodes selected at the press (or one node's handles) of one
// path; the path's other nodes stay as the document holds them, and the start values take back the
// pulled ones alone. The pull can go on only while the path keeps the subpaths and nodes it had.
// Its own change is the pointer's travel, mapped into the layer's frame as it stands at the press's
// time, added to each pulled node as the document holds it without the pull; a pulled handle lies
// under the pointer, in that frame, its node as the document holds it. Whatever another did to the
// path or its layer meanwhile (an edit, an undo or a redo alike), the pull goes on over it as if
// pressed there.
class NodesDrive : public GestureDrive {
public:
    NodesDrive(const EditorModel &model, QUuid id, QList<Subpath> original)
        : id_(id), original_(std::move(original)), t_(model.currentTime())
    {
    }
    // Moves these nodes, handles and all, by an offset on the canvas.
    void moveNodes(QSet<AnchorRef> nodes, QPointF canvasDelta);
    // Puts one node's handle at a point on the canvas; the other mirrors it unless `broken`.
    void pullHandle(AnchorRef node, bool isIn, QPointF canvasPoint, bool broken);

    void write(QuorlDocument &document, Values values) override;
    bool present(const QuorlDocument &document) const override;
    DriveKind kind() const override { return handleOf_ ? DriveKind::handlePull : DriveKind::nodePull; }
    // The path as another's change leaves it is the others'.
    void lifted() override { lifted_ = written_.has_value(); }

private:
    QUuid id_;
    QList<Subpath> original_;  // at the press: the shape the path must keep
    double t_;
    // The path without the pull, and as the last step wrote it: a path that differs from the
    // second since is another's.
    QList<Subpath> under_;
    std::optional<QList<Subpath>> written_;
    bool lifted_ = false;  // since the last step: the document holds the path without the pull
    QSet<AnchorRef> nodes_;
    QPointF delta_;
    std::optional<AnchorRef> handleOf_;
    QPointF pointer_;  // where the pulled handle is, on the canvas
    bool isIn_ = false;
    bool broken_ = false;
};

// Moving the selected anchors of a path layer by the pointer's offset in the layer's space, held
// by one of them or by the outline's body.
class AnchorsGesture : public Gesture {
public:
    AnchorsGesture(const EditorModel &model, QUuid id, QList<Subpath> original, QSet<AnchorRef> nodes, QPointF start)
        : drive_(std::make_shared<NodesDrive>(model, id, std::move(original))), nodes_(std::move(nodes)), start_(start)
    {
    }
    Kind kind() const override { return Kind::anchors; }
    std::shared_ptr<GestureDrive> drive() const override { return drive_; }
    void move(CanvasController &c, const CanvasPointer &p) override;

private:
    std::shared_ptr<NodesDrive> drive_;
    QSet<AnchorRef> nodes_;  // those selected at the press
    QPointF start_;
};

// Pulling one control handle, which lies under the pointer wherever on it the press took it; the
// other mirrors it unless Alt breaks a smooth node.
class HandleGesture : public Gesture {
public:
    HandleGesture(const EditorModel &model, QUuid id, AnchorRef ref, bool isIn, QList<Subpath> original)
        : drive_(std::make_shared<NodesDrive>(model, id, std::move(original))), ref_(ref), isIn_(isIn)
    {
    }
    Kind kind() const override { return Kind::handle; }
    std::shared_ptr<GestureDrive> drive() const override { return drive_; }
    void move(CanvasController &c, const CanvasPointer &p) override;

private:
    std::shared_ptr<NodesDrive> drive_;
    AnchorRef ref_;
    bool isIn_;
};

// A pen press: dragging pulls the last node's handles out, mirrored.
class PenGesture : public Gesture {
public:
    Kind kind() const override { return Kind::pen; }
    void move(CanvasController &c, const CanvasPointer &p) override;
};

class PencilGesture : public Gesture {
public:
    Kind kind() const override { return Kind::pencil; }
    bool waitsForDragDistance() const override { return false; }
    void move(CanvasController &c, const CanvasPointer &p) override;
    void release(CanvasController &c, const CanvasPointer &p) override;
    void cancel(CanvasController &c) override;
};

// A brush or eraser stroke: painted off the document, committed as one step at the release. The
// pointer lands in the layer as it lies at the press's time. Paint laid stays on the pixels it was
// laid on; when another moves, turns or scales the layer meanwhile, the stroke goes on from under
// the pointer, with nothing between the two.
class BrushGesture : public Gesture {
public:
    explicit BrushGesture(double t) : t_(t) {}
    // Where the press put the stroke's first dab: the map from the canvas into the layer's pixels.
    void began(const QTransform &toPixels) { toPixels_ = toPixels; }
    Kind kind() const override { return Kind::brush; }
    bool waitsForDragDistance() const override { return false; }
    void move(CanvasController &c, const CanvasPointer &p) override;
    void release(CanvasController &c, const CanvasPointer &p) override;
    void cancel(CanvasController &c) override;

private:
    double t_;
    std::optional<QTransform> toPixels_;  // as the last movement mapped the pointer
};

}  // namespace quorl
