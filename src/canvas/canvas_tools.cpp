// The fifteen tools of the canvas: what a press does with each, and the cursor each shows.

#include "canvas/canvas_gestures.h"

#include <QtMath>

#include <array>
#include <cmath>

namespace quorl {

namespace {

// Both points must be in the same coordinates; the pen passes view ones, so its result is in
// screen units whatever the zoom.
double distance(QPointF a, QPointF b) { return std::hypot(a.x() - b.x(), a.y() - b.y()); }

// Tries the selection's handles first, then the layers under the pointer, then empty canvas.
// Handles come first because they lie over layers that would otherwise take the press.
class SelectTool : public CanvasTool {
public:
    Tool tool() const override { return Tool::select; }

    void press(CanvasController &c, const CanvasPointer &p) const override
    {
        EditorModel &model = c.model();
        if (const std::optional<int> h = c.hitHandle(p.view)) {
            // A handle hit without a selection frame falls through to the layer test below.
            if (const std::optional<SelectionFrame> frame = model.selectionFrame()) {
                QList<EditorModel::Snapshot> snaps = model.snapshots();
                if (*h == rotationZone) {
                    // The frame's rectangle is in its own coordinates, so its centre is mapped
                    // before it is compared with the press point. With y growing downwards, a
                    // centre of (100, 100) and a press at (100, 50) give a start angle of -90
                    // degrees, in radians.
                    const QPointF center = frame->transform.map(frame->rect.center());
                    const double a0 = std::atan2(p.point.y() - center.y(), p.point.x() - center.x());
                    c.startGesture(std::make_unique<RotateGesture>(c.model(), std::move(snaps), center, a0));
                } else {
                    c.startGesture(std::make_unique<ScaleGesture>(c.model(), std::move(snaps), *frame, *h));
                }
                return;
            }
        }
        const std::optional<LayerHit> hit = c.hitLayers(p.point);
        if (!hit) {
            // With shift held the selection stays, and the marquee is told of the shift too.
            if (!p.shift())
                model.select(std::nullopt, false);
            c.startGesture(std::make_unique<MarqueeGesture>(p.point, p.shift()));
            return;
        }
        // The command key reaches the innermost layer; without it a press on a grouped layer means
        // the outermost one.
        const Layer &chosen = p.command() ? hit->leaf : hit->top;
        if (p.clickCount == 2 && chosen->kind == LayerKind::text) {
            c.beginTextEditing(chosen->id, false);
            return;
        }
        // A double click on text inside a group lands here, not in the editor, unless command is
        // held: the chosen layer is then the group, so the leaf is only selected.
        if (p.clickCount == 2 && hit->top->kind == LayerKind::group) {
            model.select(hit->leaf->id, false);
        } else if (p.shift()) {
            model.select(chosen->id, true);
        } else if (!model.selection().contains(chosen->id)) {
            // A layer already selected leaves the selection as it is, so that a drag can start
            // from any member of a multiple selection without losing the others.
            model.select(chosen->id, false);
        }
        c.beginMove(p.point);
    }

    CanvasCursor cursor(const CanvasController &, std::optional<QPointF>) const override { return CanvasCursor::arrow; }
};

// Works on the nodes of the primary layer's path first, and on whole layers only when no anchor or
// handle is hit. Paths are fetched through ensurePath, and the press ends there if it yields none.
class DirectTool : public CanvasTool {
public:
    Tool tool() const override { return Tool::direct; }

    void press(CanvasController &c, const CanvasPointer &p) const override
    {
        EditorModel &model = c.model();
        const std::optional<QUuid> primary = model.primaryID();
        if (const std::optional<AnchorHit> a = c.hitAnchor(p.view); a && primary) {
            const std::optional<QList<Subpath>> path = c.ensurePath(*primary);
            if (!path)
                return;
            const QList<Subpath> &subpaths = *path;
            if (a->handle) {
                c.startGesture(std::make_unique<HandleGesture>(model, *primary, a->ref, a->isIn, subpaths));
                return;
            }
            QSet<AnchorRef> anchors = model.selectedAnchors();
            // Shift toggles: remove() returns false when the anchor was not in the set, and only
            // then is it inserted.
            if (p.shift()) {
                if (!anchors.remove(a->ref))
                    anchors.insert(a->ref);
            } else if (!anchors.contains(a->ref)) {
                // Only an unselected anchor replaces the set; pressing one of several selected
                // anchors keeps them all for the drag.
                anchors = {a->ref};
            }
            model.setSelectedAnchors(anchors);
            // Alt pulls new handles out of the node.
            if (p.alt())
                c.startGesture(std::make_unique<HandleGesture>(model, *primary, a->ref, false, subpaths));
            else
                c.startGesture(std::make_unique<AnchorsGesture>(model, *primary, subpaths, anchors, p.point));
            return;
        }
        const std::optional<LayerHit> hit = c.hitLayers(p.point);
        if (!hit) {
            if (!p.shift())
                model.setSelectedAnchors({});
            c.startGesture(std::make_unique<MarqueeGesture>(p.point, p.shift()));
            return;
        }
        const QUuid leaf = hit->leaf->id;
        // Selects again only if the leaf is not already both the sole selection and the primary
        // layer.
        if (!(model.selection() == QSet<QUuid>{leaf} && model.primaryID() == leaf))
            model.select(leaf, false);
        // An AnchorRef is just a pair of indices, meaningless on another path, so the old set is
        // dropped before the new layer's nodes are considered.
        model.setSelectedAnchors({});
        if (hit->leaf->kind != LayerKind::shape || !hit->leaf->shape) {
            c.beginMove(p.point);
            return;
        }
        // The body of a path moves its geometry, not its position: every node is selected.
        const std::optional<QList<Subpath>> subpaths = c.ensurePath(leaf);
        if (!subpaths)
            return;
        QSet<AnchorRef> all;
        // One reference for each node, as subpath index and node index: subpaths of 4 and 3 nodes
        // give seven, from {0, 0} to {1, 2}.
        for (qsizetype i = 0; i < subpaths->size(); ++i)
            for (qsizetype j = 0; j < (*subpaths)[i].nodes.size(); ++j)
                all.insert(AnchorRef{i, j});
        model.setSelectedAnchors(all);
        c.startGesture(std::make_unique<AnchorsGesture>(model, leaf, *subpaths, all, p.point));
    }

    CanvasCursor cursor(const CanvasController &, std::optional<QPointF>) const override { return CanvasCursor::arrow; }
};

// Builds a path over several presses. The nodes so far live in the controller's state, as the tool
// object is const and shared; an empty list means that no path is under way, and only then can a
// press edit the selected path instead.
class PenTool : public CanvasTool {
public:
    Tool tool() const override { return Tool::pen; }
    bool followsPointer() const override { return true; }

    void press(CanvasController &c, const CanvasPointer &p) const override
    {
        EditorModel &model = c.model();
        QList<PathNode> &nodes = c.state().penNodes;
        if (!nodes.isEmpty()) {
            // Measured in view coordinates so that the closing distance feels the same at any
            // zoom. It is tested before the double click, so a double click on the first node
            // closes the path rather than leaving it open.
            if (nodes.size() >= 2 && distance(p.view, c.view().toView(nodes.first().point)) < CanvasTolerance::penClose) {
                c.finishPen(true);
                return;
            }
            // The first press of a double click arrives with a count of 1 and has already added
            // its node, so the second one only finishes the path.
            if (p.clickCount == 2) {
                c.finishPen(false);
                return;
            }
            // Shift constrains the node relative to the last one through lineEnd; otherwise the
            // raw point is used. Only the first node of a path goes through snapPoint.
            const QPointF q = p.shift() ? lineEnd(nodes.last().point, p.point, true) : p.point;
            nodes.append(PathNode::corner(q));
            c.startGesture(std::make_unique<PenGesture>());
            return;
        }
        if (editSelectedPath(c, p))
            return;
        model.select(std::nullopt, false);
        nodes = {PathNode::corner(c.snapPoint(p.point, {}))};
        c.startGesture(std::make_unique<PenGesture>());
    }

private:
    // Before a new path starts, a click on the one selected path deletes the anchor under it or
    // adds a node on the segment near it.
    static bool editSelectedPath(CanvasController &c, const CanvasPointer &p)
    {
        // Returns true when the press was used up, and the caller then starts neither a path nor a
        // gesture. False leaves the document untouched.
        EditorModel &model = c.model();
        if (model.selection().size() != 1 || !model.primaryID())
            return false;
        const QUuid id = *model.primaryID();
        const std::optional<Layer> layer = model.document().layer(id);
        if (!layer || !(*layer)->shape || (*layer)->shape->type != ShapeType::path)
            return false;
        // A hit on a handle does not delete anything; it goes on to the segment test.
        if (const std::optional<AnchorHit> a = c.hitAnchor(p.view); a && !a->handle) {
            // The deletion works on the selected anchors, so the one under the pointer must become
            // the whole selection first.
            model.setSelectedAnchors({a->ref});
            model.deleteSelectedAnchors();
            return true;
        }
        const QList<Subpath> &own = (*layer)->shape->subpaths;
        // QTransform products apply the left factor first: layer to document, then document to
        // view. The tolerance below is thus in view units.
        const QTransform toView = model.document().worldTransform(id, c.time()) * c.view().matrix();
        // The search runs on a transformed copy, but its segment and parameter t hold for the
        // untransformed path too, since an affine map keeps a curve's parameter.
        const std::optional<NearestSegment> near = Bezier::nearestSegment(Bezier::transform(own, toView), p.view);
        // Written as a negated "less than" so that a NaN distance is refused as well.
        if (!near || !(near->dist < CanvasTolerance::handle))
            return false;
        // Taken before the path changes, so that undo returns to the path without the new node.
        model.checkpoint();
        QList<Subpath> edited = own;
        const qsizetype node = Bezier::insertNode(edited, near->sub, near->seg, near->t);
        model.updateSubpaths(id, [&](QList<Subpath> &subpaths) { subpaths = edited; });
        model.setSelectedAnchors({AnchorRef{near->sub, node}});
        return true;
    }
};

class PencilTool : public CanvasTool {
public:
    Tool tool() const override { return Tool::pencil; }
    void press(CanvasController &c, const CanvasPointer &p) const override
    {
        // Replaces whatever points an earlier stroke left, so each stroke starts at its own press.
        c.state().pencilPoints = {p.point};
        c.startGesture(std::make_unique<PencilGesture>());
    }
};

// Line, rectangle, ellipse and star.
class ShapeTool : public CanvasTool {
public:
    explicit ShapeTool(Tool tool) : tool_(tool) {}
    Tool tool() const override { return tool_; }
    void press(CanvasController &c, const CanvasPointer &p) const override
    {
        EditorModel &model = c.model();
        model.select(std::nullopt, false);
        const QPointF start = c.snapPoint(p.point, {});
        // The new shape starts from the snapped point, and the gesture gets a Snapper built from
        // the document as it is at the press.
        c.startGesture(std::make_unique<CreateGesture>(tool_, start, Snapper(model.document(), {}, c.time())));
    }

private:
    Tool tool_;
};

// Opens the text under the pointer, or adds an empty one there and opens that. It looks at the
// innermost layer, so text inside a group opens with a single press.
class TextTool : public CanvasTool {
public:
    Tool tool() const override { return Tool::text; }
    void press(CanvasController &c, const CanvasPointer &p) const override
    {
        EditorModel &model = c.model();
        if (const std::optional<LayerHit> hit = c.hitLayers(p.point); hit && hit->leaf->kind == LayerKind::text) {
            c.beginTextEditing(hit->leaf->id, false);
            return;
        }
        // Both copies must be taken before addText changes the model. If the text is left blank,
        // endTextEditing compares this document with the last undo entry to know that the creation
        // can be reverted, and clears the dirty flag only if it was clear here.
        const QuorlDocument before = model.document();
        const bool dirty = model.isDirty();
        const QUuid id = model.addText(p.point, QString());
        c.beginTextEditing(id, true, before, dirty);
    }
    CanvasCursor cursor(const CanvasController &, std::optional<QPointF>) const override { return CanvasCursor::iBeam; }
};

// Brush and eraser.
class BrushTool : public CanvasTool {
public:
    explicit BrushTool(Tool tool) : tool_(tool) {}
    Tool tool() const override { return tool_; }
    bool followsPointer() const override { return true; }
    void press(CanvasController &c, const CanvasPointer &p) const override { c.beginBrush(p.point); }

private:
    Tool tool_;
};

class BucketTool : public CanvasTool {
public:
    Tool tool() const override { return Tool::bucket; }
    void press(CanvasController &c, const CanvasPointer &p) const override { c.bucketFill(p.point); }
};

class EyedropperTool : public CanvasTool {
public:
    Tool tool() const override { return Tool::eyedropper; }
    void press(CanvasController &c, const CanvasPointer &p) const override { c.sampleColor(p.point); }
};

// Its press pans, before any tool is asked.
class HandTool : public CanvasTool {
public:
    Tool tool() const override { return Tool::hand; }
    void press(CanvasController &, const CanvasPointer &) const override {}
    CanvasCursor cursor(const CanvasController &, std::optional<QPointF>) const override { return CanvasCursor::openHand; }
};

class ZoomTool : public CanvasTool {
public:
    Tool tool() const override { return Tool::zoom; }
    void press(CanvasController &c, const CanvasPointer &p) const override
    {
        c.startGesture(std::make_unique<ZoomBoxGesture>(p.point));
    }
};

}  // namespace

// Hands out one shared, const object per tool, built on the first call and kept until the program
// ends. Anything a press has to remember therefore belongs in the controller's state or in the
// gesture it starts.
const CanvasTool &canvasTool(Tool tool)
{
    static const std::array<std::unique_ptr<CanvasTool>, 15> tools = [] {
        // Indexed by the enum's value. A new tool needs both a larger size here and its own entry
        // below: an unfilled slot stays null and would be dereferenced at the return.
        std::array<std::unique_ptr<CanvasTool>, 15> t;
        t[size_t(Tool::select)] = std::make_unique<SelectTool>();
        t[size_t(Tool::direct)] = std::make_unique<DirectTool>();
        t[size_t(Tool::pen)] = std::make_unique<PenTool>();
        t[size_t(Tool::pencil)] = std::make_unique<PencilTool>();
        for (Tool shape : {Tool::line, Tool::rectangle, Tool::ellipse, Tool::star})
            t[size_t(shape)] = std::make_unique<ShapeTool>(shape);
        t[size_t(Tool::text)] = std::make_unique<TextTool>();
        t[size_t(Tool::brush)] = std::make_unique<BrushTool>(Tool::brush);
        t[size_t(Tool::eraser)] = std::make_unique<BrushTool>(Tool::eraser);
        t[size_t(Tool::bucket)] = std::make_unique<BucketTool>();
        t[size_t(Tool::eyedropper)] = std::make_unique<EyedropperTool>();
        t[size_t(Tool::hand)] = std::make_unique<HandTool>();
        t[size_t(Tool::zoom)] = std::make_unique<ZoomTool>();
        return t;
    }();
    // Keeps the index inside the table: a value of 20 gives slot 14, the last one.
    return *tools[std::clamp<size_t>(size_t(tool), 0, tools.size() - 1)];
}

}  // namespace quorl
