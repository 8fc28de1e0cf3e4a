#pragma once

// The pointer gestures of the canvas, one class each, started by the tools' presses. Every
// gesture that edits the document recomputes from what it took at the press, so nothing
// accumulates rounding over a drag and one document update and one redraw suffice per event.

#include "canvas/canvas_controller.h"

namespace quorl {

// Moving the selection: snapped to the document's lines, Shift keeps one axis, Alt (with the
// selection tool) moves copies instead, once per press.
class MoveGesture : public Gesture {
public:
    MoveGesture(QList<EditorModel::Snapshot> snaps, QPointF start, std::optional<QRectF> bounds, Snapper snapper)
        : snaps_(std::move(snaps)), start_(start), bounds_(bounds), snapper_(std::move(snapper))
    {
    }
    Kind kind() const override { return Kind::move; }
    bool editsLive() const override { return true; }
    void move(CanvasController &c, const CanvasPointer &p) override;

private:
    QList<EditorModel::Snapshot> snaps_;
    QPointF start_;
    std::optional<QRectF> bounds_;
    Snapper snapper_;
};

// Resizing by one of the eight handles of the frame taken at the press.
class ScaleGesture : public Gesture {
public:
    ScaleGesture(QList<EditorModel::Snapshot> snaps, SelectionFrame frame, int handle)
        : snaps_(std::move(snaps)), frame_(frame), handle_(handle)
    {
    }
    Kind kind() const override { return Kind::scale; }
    bool editsLive() const override { return true; }
    void move(CanvasController &c, const CanvasPointer &p) override;

    // The factors a pointer in frame space gives: the active axes only, mirrored past the
    // anchor, proportional with `keepAspect`.
    static QPointF factors(const QRectF &rect, int handle, QPointF q, QPointF anchor, bool keepAspect);

private:
    QList<EditorModel::Snapshot> snaps_;
    SelectionFrame frame_;
    int handle_;
};

// Turning the selection about its frame's centre; Shift steps by 15 degrees. The angle is
// followed through the half turn, so a drag can turn the selection more than once around.
class RotateGesture : public Gesture {
public:
    RotateGesture(QList<EditorModel::Snapshot> snaps, QPointF center, double startAngle)
        : snaps_(std::move(snaps)), center_(center), lastAngle_(startAngle)
    {
    }
    Kind kind() const override { return Kind::rotate; }
    bool editsLive() const override { return true; }
    void move(CanvasController &c, const CanvasPointer &p) override;

private:
    QList<EditorModel::Snapshot> snaps_;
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

// Moving the selected anchors of a path layer by the pointer's offset in the layer's space.
class AnchorsGesture : public Gesture {
public:
    AnchorsGesture(QUuid id, QList<Subpath> original, QPointF start) : id_(id), original_(std::move(original)), start_(start) {}
    Kind kind() const override { return Kind::anchors; }
    bool editsLive() const override { return true; }
    void move(CanvasController &c, const CanvasPointer &p) override;

private:
    QUuid id_;
    QList<Subpath> original_;
    QPointF start_;
};

// Pulling one control handle; the other mirrors it unless Alt breaks a smooth node.
class HandleGesture : public Gesture {
public:
    HandleGesture(QUuid id, AnchorRef ref, bool isIn, QList<Subpath> original)
        : id_(id), ref_(ref), isIn_(isIn), original_(std::move(original))
    {
    }
    Kind kind() const override { return Kind::handle; }
    bool editsLive() const override { return true; }
    void move(CanvasController &c, const CanvasPointer &p) override;

private:
    QUuid id_;
    AnchorRef ref_;
    bool isIn_;
    QList<Subpath> original_;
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

// A brush or eraser stroke: painted off the document, committed as one step at the release.
class BrushGesture : public Gesture {
public:
    Kind kind() const override { return Kind::brush; }
    bool waitsForDragDistance() const override { return false; }
    void move(CanvasController &c, const CanvasPointer &p) override;
    void release(CanvasController &c, const CanvasPointer &p) override;
    void cancel(CanvasController &c) override;
};

}  // namespace quorl
