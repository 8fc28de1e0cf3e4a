#pragma once

// The editing canvas without its widget: the view transform, the one pointer gesture in
// progress, hover, the pen and pencil in progress, the brush stroke, the space bar, keys,
// scrolling, drops and the in-place text edit, all turned into EditorModel commands.
//
// Each tool is a class behind one interface (press, key, cursor, overlay); a press may start a
// gesture, which owns its drag state and receives every later movement and the release. A
// press becomes a drag only past the drag distance. One gesture is one undo step: the gestures
// that edit the document as the pointer moves take their step at the first movement; Escape
// puts back the document and the selection of the press and takes the step back.
//
// The widget forwards events here and paints what the state says; the model reaches the canvas
// through `EditorModel::canvasView()`, which is this object (fit, setZoom, selectAllText).

#include "canvas/canvas_input.h"
#include "canvas/hit_test.h"
#include "editor/paint/brush_stroke.h"
#include "editor/vector/snapping.h"

#include <QElapsedTimer>
#include <QFont>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUrl>

#include <array>
#include <functional>
#include <memory>

namespace quorl {

class CanvasController;
class TextDrive;
struct OverlayItem;

// The one pointer gesture in progress. Created by a tool's press; gets the movements past the
// drag distance and the release; never outlives the press.
class Gesture {
public:
    enum class Kind { move, scale, rotate, marquee, pan, create, anchors, handle, zoomBox, pen, pencil, brush };

    virtual ~Gesture() = default;
    virtual Kind kind() const = 0;
    // What it drives, when it edits the document while the pointer moves: its first movement
    // opens the gesture in the model, which carries it across agents' edits and takes its undo
    // step at the release; Escape puts back what it drove.
    virtual std::shared_ptr<GestureDrive> drive() const { return nullptr; }
    // Whether small movements after the press are still a click.
    virtual bool waitsForDragDistance() const { return true; }
    virtual void move(CanvasController &, const CanvasPointer &) {}
    virtual void release(CanvasController &, const CanvasPointer &) {}
    // Escape: anything besides the document that the gesture must undo.
    virtual void cancel(CanvasController &) {}
    virtual void overlay(const CanvasController &, QList<OverlayItem> &) const {}
};

// One editing tool on the canvas.
class CanvasTool {
public:
    virtual ~CanvasTool() = default;
    virtual Tool tool() const = 0;
    virtual void press(CanvasController &c, const CanvasPointer &p) const = 0;
    // A key the tool handles before the canvas's own (true when used).
    virtual bool key(CanvasController &, const CanvasKey &) const { return false; }
    virtual CanvasCursor cursor(const CanvasController &, std::optional<QPointF> /*viewPoint*/) const
    {
        return CanvasCursor::crosshair;
    }
    // Whether the pointer's motion redraws the canvas (previews that follow it).
    virtual bool followsPointer() const { return false; }
    virtual void overlay(const CanvasController &, QList<OverlayItem> &) const {}
};

// The tool for each Tool value, made once.
const CanvasTool &canvasTool(Tool tool);

// The state every canvas part reads; the controller and its tools and gestures write it.
struct CanvasState {
    bool didInitialFit = false;
    bool dragMoved = false;     // the pointer went past the drag distance since the press
    bool didDuplicate = false;  // this press's move already duplicated the selection (Alt)
    std::optional<QPointF> dragPoint;  // latest pointer of the press, artboard coordinates
    std::optional<double> guideX;      // snap guides shown while dragging, artboard coordinates
    std::optional<double> guideY;
    std::optional<QString> measure;    // the label beside the pointer
    std::optional<QUuid> hoverID;      // the layer a click would pick, while no button is down
    std::optional<QPointF> hoverPoint; // the pointer over the canvas, artboard coordinates
    QList<PathNode> penNodes;          // the pen path in progress, artboard coordinates
    QList<QPointF> pencilPoints;       // the pencil stroke in progress
    std::unique_ptr<BrushStroke> brush;  // the brush or eraser stroke in progress
    std::optional<QImage> brushPreview;  // its layer's image with the stroke so far
    bool spaceDown = false;
    bool spacePanned = false;
    double spaceDownAt = 0;            // seconds on the controller's clock
    std::optional<QUuid> editingTextID;
};

// How the in-place text editor must look and where it lies, in view points.
struct TextEditorLook {
    QRectF frame;
    // The first line's base line below the frame's top, view points: the editor sets its
    // first line here, wherever its own layout would put it.
    double baseline = 0;
    QString fontName;      // the layer's font name, to resolve
    double pixelSize = 20;  // the on-screen size
    QColor color;
    double letterSpacing = 0;  // absolute, view points
    double lineHeight = 23;    // fixed line pitch, view points
    Qt::Alignment alignment = Qt::AlignLeft;
};

class CanvasController : public QObject {
    Q_OBJECT
public:
    // Leading steps of Ctrl-Up and Ctrl-Down (with Shift: the larger).
    static constexpr double leadingStep = 0.05;
    static constexpr double leadingStepShift = 0.25;
    // A shorter press of the space bar without a pan is a tap.
    static constexpr double spaceTap = 0.3;

    explicit CanvasController(EditorModel *model, QObject *parent = nullptr);
    ~CanvasController() override;

    EditorModel &model() const { return *model_; }
    CanvasState &state() { return state_; }
    const CanvasState &state() const { return state_; }
    // Seconds; the space-bar tap is timed with it. Tests set their own.
    void setClock(std::function<double()> clock) { clock_ = std::move(clock); }
    double now() const { return clock_(); }

    // ---- view -----------------------------------------------------------------------------
    const ViewTransform &view() const { return view_; }
    QSizeF viewSize() const { return viewSize_; }
    // The first size larger than 10 × 10 fits the document once; later sizes change nothing.
    void setViewSize(QSizeF size);
    Q_INVOKABLE void fit();
    Q_INVOKABLE void setZoom(double zoom);
    Q_INVOKABLE void setZoom(double zoom, QPointF anchor);
    void setView(const ViewTransform &view);
    void panBy(QPointF delta);
    // Makes the canvas take the keyboard (its widget listens).
    Q_INVOKABLE void focusCanvas();

    // ---- pointer ----------------------------------------------------------------------------
    CanvasPointer pointer(QPointF viewPoint, Qt::KeyboardModifiers mods = {}, int clicks = 1) const;
    void press(const CanvasPointer &p);
    void move(const CanvasPointer &p);
    void release(const CanvasPointer &p);
    // The pointer moving with no button down, and leaving the canvas.
    void hover(QPointF viewPoint, Qt::KeyboardModifiers mods);
    void leave();
    // Any button but the left and right: a pan from press to release, unless a press of the left
    // button holds the pointer (its gesture goes on, the other button does nothing).
    void otherPress(QPointF viewPoint);
    void otherRelease();

    Gesture *gesture() const { return gesture_.get(); }
    void startGesture(std::unique_ptr<Gesture> gesture);
    // The press took an undo step of its own (a new pixel layer, a duplicate): Escape takes it
    // back while it is still the last one.
    void notePressStep();
    // Writes the gesture's latest values; when it can go no further (what it drives is gone,
    // the document replaced), the rest of the press is ignored.
    void stepGesture();
    // Puts back what the gesture drove and the press's own step, and with `selection` the
    // selection and anchors from before the press too, unless another chose a selection since.
    void revertGesture(bool selection = true);
    // The press (or its Alt-copy) chose this selection: Escape may put back the one before it.
    void noteSelection();
    // Something took the pointer away mid-press (a modal question): the press ends as its
    // release would, where the pointer was last.
    void interrupt();
    // Another artboard is about to be shown: the press, the text being typed and the path being
    // drawn end on the one they began on, as the release, the end of typing and Return would.
    void leaveArtboard();

    // ---- queries ----------------------------------------------------------------------------
    double time() const;
    std::optional<LayerHit> hitLayers(QPointF artboardPoint) const;
    // Handles of the selection frame, only with the selection tool and an unlocked selection.
    std::optional<int> hitHandle(QPointF viewPoint) const;
    std::optional<AnchorHit> hitAnchor(QPointF viewPoint) const;
    // Snapped to the document's lines (setting the guides) while snapping is on.
    QPointF snapPoint(QPointF p, const QSet<QUuid> &excluding);
    // Starts moving the selection from the point.
    void beginMove(QPointF p);
    // The subpaths of a shape layer about to have its anchors edited. A rectangle, ellipse,
    // star or polygon first becomes a path of the same outline, in an undo step of its own;
    // none when the layer is gone or is no shape.
    std::optional<QList<Subpath>> ensurePath(const QUuid &id);
    // Selects what a rubber band covers: anchors of the primary path with the direct tool,
    // else layers.
    void marqueeSelect(const QRectF &rect, bool extend);
    CanvasCursor cursor() const { return cursor_; }
    void updateCursor(std::optional<QPointF> viewPoint);

    // ---- pen and pencil ----------------------------------------------------------------------
    void finishPen(bool closed);
    void finishPencil();

    // ---- painting tools ----------------------------------------------------------------------
    // The selected visible, unlocked pixel layer, else a new one (none when it cannot be made).
    std::optional<Layer> targetRasterLayer(bool *created = nullptr);
    void beginBrush(QPointF p);
    void bucketFill(QPointF p);
    void sampleColor(QPointF p);
    // What the artboard drawing puts in place of raster layers (the stroke in progress).
    QHash<QUuid, QImage> rasterOverrides() const;
    // The stroke changed these pixels of its layer (none: the stroke is gone).
    void brushPainted(const QUuid &layerID, const QRect &pixels);
    // Lays the stroke in progress over its layer's image as the document now holds it.
    void followBrushLayer();

    // ---- keys, scrolling, pinching, drops -----------------------------------------------------
    // False when the canvas has no use for the key (it goes on to the window).
    bool keyPress(const CanvasKey &key);
    bool keyRelease(const CanvasKey &key);
    // The keys went elsewhere (another widget or window took them): a key held now is let go
    // where the canvas never hears it.
    void keysLost();
    // Whether the canvas takes the key before any window shortcut: its own plain keys (no Ctrl
    // or Alt), so that a panel's shortcut never steals Delete or a tool letter from it.
    static bool claimsKey(const CanvasKey &key);
    // A wheel or trackpad scroll: `delta` in lines for a wheel, in points when `precise`.
    void scroll(QPointF viewPoint, QPointF delta, bool precise, Qt::KeyboardModifiers mods);
    void magnify(double magnification, QPointF viewPoint);
    // Imports the local files among the dropped URLs; false (refused) when there is none.
    bool drop(const QList<QUrl> &urls);
    static bool acceptsDrop(const QList<QUrl> &urls);

    // ---- in-place text editing -----------------------------------------------------------------
    // `before` is the document before the press created the layer (isNew only): a new layer
    // left blank takes its creation back with it.
    void beginTextEditing(const QUuid &id, bool isNew, const std::optional<QuorlDocument> &before = std::nullopt,
                          bool dirtyBefore = true);
    void endTextEditing();
    // The layer being typed into went (an agent's delete, another document): the editor closes
    // and the keys come back to the canvas; what was typed stays as the model kept it.
    void closeTextEditing();
    Q_INVOKABLE bool selectAllText();
    void adjustLeading(double delta);
    // The editor's text changed: the layer takes it, its aligned edge staying put.
    void editedText(const QString &text);
    std::optional<TextEditorLook> textEditorLook() const;
    std::optional<QString> editedLayerText() const;
    // The text the editor over the canvas is to show: the layer's as the document holds it, none
    // while the document lacks the typing for another's edit. Once another changed it under the
    // typing (an undo, a redo), the editor shows it and says so (textEditorShowsDocument): the
    // keys go on into that text.
    std::optional<QString> textToShow() const;
    void textEditorShowsDocument();

Q_SIGNALS:
    // View-local state changed: the canvas repaints.
    void repaint();
    // Zoom or origin changed.
    void viewChanged();
    // The artboard's picture changed within this rectangle (artboard coordinates) without a
    // change of the document: the brush preview.
    void artboardChanged(const QRectF &area);
    void cursorChanged();
    void focusRequested();
    // In-place text editing: the widget makes, restyles and removes its text editor.
    void textEditingStarted(bool selectAll);
    void textEditingEnded();
    void textEditorChanged();
    void textSelectAllRequested();

private:
    void resetPress(const CanvasPointer &p);
    void dropDocumentWork();
    void nudge(QPointF delta);
    bool characterKey(const CanvasKey &key);
    void watchEditedText();

    QPointer<EditorModel> model_;
    ViewTransform view_;
    QSizeF viewSize_;
    CanvasState state_;
    std::unique_ptr<Gesture> gesture_;
    bool gestureCancelled_ = false;
    bool otherButtonPan_ = false;  // gesture_ is the pan of a button other than the left
    QPointF pressView_;
    // The document the press's own step holds, while that step is the last one.
    std::optional<QuorlDocument> pressStep_;
    QSet<QUuid> pressSelection_;
    std::optional<QUuid> pressPrimary_;
    QSet<QUuid> chosenSelection_;  // as the press left it
    std::optional<QUuid> chosenPrimary_;
    QSet<AnchorRef> pressAnchors_;
    bool pressDirty_ = false;
    CanvasCursor cursor_ = CanvasCursor::arrow;
    Qt::KeyboardModifiers hoverModifiers_;
    QElapsedTimer elapsed_;
    std::function<double()> clock_;

    // The in-place edit: what typing drives, and the document before the layer was made (a new
    // layer).
    std::shared_ptr<TextDrive> textDrive_;
    bool textIsNew_ = false;
    std::optional<QuorlDocument> textBefore_;
    // Whether the document was edited before the new layer came; a save meanwhile makes it so.
    bool textDirtyBefore_ = true;
};

}  // namespace quorl
