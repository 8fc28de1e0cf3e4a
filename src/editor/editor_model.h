#pragma once

// The state of one editor window and the owner of its document. Views, the canvas, the menus
// and the agent tools all read it and act through its commands, on the main thread.
//
// Observation: every observed property has its own change signal, emitted only when the value
// changes — except `document`, `undoStack`, `redoStack` and `soundFilter`, whose writes always
// notify. Undo is whole-document: `checkpoint` keeps a copy, which costs reference counts only.
//
// Its commands are defined by concern beside this header: commands/ (selection, layers,
// artboards, arranging, motion, textures, undo), vector/ (paths and their editing), paint/,
// sound/ (the soundtrack and playback), files/ (documents, imports, exports) and companion/
// (the sync link). Each folder's files are members of this one class or helpers only it uses.

#include "editor/editor_ui.h"
#include "editor/companion/orvane_link.h"
#include "editor/gesture_drive.h"
#include "editor/layer_ref.h"
#include "editor/tool.h"
#include "model/document.h"
#include "sound/audio_preview.h"
#include "sound/audio_recorder.h"
#include "sound/pcm_buffer.h"
#include "sound/sound_filter_request.h"

#include <QCoroTask>
#include <QFuture>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QTimer>

#include <atomic>
#include <coroutine>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace quorl {

struct FormatPreset;
enum class ExportCodec;
class PDFImportProgress;
class PlaceRefusals;

// Time sources, injectable so tests never sleep.
struct EditorClocks {
    std::function<double()> wall;  // seconds, for merging undo steps
    std::function<double()> host;  // host seconds, for the playback clock
    static EditorClocks system();
};

// What confirmDiscardingChanges answers: true when the command may go on, and then the window's
// turn for commands that would discard the document, held until the last copy goes.
class DiscardTurn {
public:
    explicit operator bool() const { return bool(held_); }

private:
    friend class EditorModel;
    std::shared_ptr<void> held_;
};

// How a numbered take ended: the soundtrack it became, or the error.
struct TakeOutcome {
    quint64 take = 0;
    std::optional<Soundtrack> soundtrack;
    QString error;
};

class EditorModel : public QObject {
    Q_OBJECT
public:
    static constexpr int undoLimit = 200;
    static constexpr double undoMergeWindow = 1.0;
    static constexpr double companionLead = 0.15;

    explicit EditorModel(EditorClocks clocks = EditorClocks::system(), QObject *parent = nullptr);
    ~EditorModel() override;

    // Alerts and beeps go here; the model does not own it. Null means headless.
    void setUi(EditorUi *ui) { ui_ = ui; }
    EditorUi &ui() { return ui_ ? *ui_ : headlessUi_; }

    // ---- the document -------------------------------------------------------------------
    const QuorlDocument &document() const { return document_; }
    // Always notifies; takes no undo step and does not mark the document dirty.
    void setDocument(const QuorlDocument &doc);
    // One in-place change of the document (notifies once).
    void mutateDocument(const std::function<void(QuorlDocument &)> &change);

    const std::optional<QString> &fileURL() const { return fileURL_; }
    void setFileURL(const std::optional<QString> &path);
    const std::optional<QString> &importedName() const { return importedName_; }
    void setImportedName(const std::optional<QString> &name);
    bool isDirty() const { return isDirty_; }
    void setDirty(bool dirty);
    bool showStart() const { return showStart_; }
    void setShowStart(bool show);
    // "Poster" for Poster.quorl, else the imported name, else "Untitled".
    QString documentName() const;

    // ---- workspace, tools and paint settings ---------------------------------------------
    WorkspaceMode mode() const { return mode_; }
    // Switching to design stops playback.
    void setMode(WorkspaceMode mode);
    Tool tool() const { return tool_; }
    void setTool(Tool tool);
    double zoom() const { return zoom_; }
    void setZoom(double zoom);
    bool snapping() const { return snapping_; }
    void setSnapping(bool on);
    bool lockAspect() const { return lockAspect_; }
    void setLockAspect(bool on);
    bool autoKey() const { return autoKey_; }
    void setAutoKey(bool on);
    bool effectiveAutoKey() const { return autoKey_ && mode_ == WorkspaceMode::motion; }
    const std::optional<RGBA> &fillColor() const { return fillColor_; }
    void setFillColor(const std::optional<RGBA> &c);
    const std::optional<RGBA> &strokeColor() const { return strokeColor_; }
    void setStrokeColor(const std::optional<RGBA> &c);
    double strokeWeight() const { return strokeWeight_; }
    void setStrokeWeight(double w);
    RGBA brushColor() const { return brushColor_; }
    void setBrushColor(const RGBA &c);
    double brushSize() const { return brushSize_; }
    void setBrushSize(double s);
    double brushHardness() const { return brushHardness_; }
    void setBrushHardness(double h);
    double brushOpacity() const { return brushOpacity_; }
    void setBrushOpacity(double o);
    double bucketTolerance() const { return bucketTolerance_; }
    void setBucketTolerance(double t);

    // ---- panels and sheets ----------------------------------------------------------------
    const QSet<QUuid> &expandedLayers() const { return expandedLayers_; }
    void setExpandedLayers(const QSet<QUuid> &ids);
    // Opens the groups that hold the layer, so that a panel's row being edited stays shown when an
    // agent puts its layer into a closed group.
    void openGroupsAround(const QUuid &id);
    const QSet<QUuid> &collapsedTracks() const { return collapsedTracks_; }
    void setCollapsedTracks(const QSet<QUuid> &ids);
    const std::optional<QUuid> &renamingLayer() const { return renamingLayer_; }
    void setRenamingLayer(const std::optional<QUuid> &id);
    bool showExport() const { return showExport_; }
    void setShowExport(bool show);
    const std::optional<double> &exportProgress() const { return exportProgress_; }
    void setExportProgress(const std::optional<double> &p);
    bool soundSelected() const { return soundSelected_; }
    void setSoundSelected(bool on);
    bool soundProcessing() const { return soundProcessing_; }
    void setSoundProcessing(bool on);
    const std::optional<SoundFilterRequest> &soundFilter() const { return soundFilter_; }
    void setSoundFilter(const std::optional<SoundFilterRequest> &request);  // always notifies
    bool showRecorder() const { return showRecorder_; }
    void setShowRecorder(bool show);
    int pasteCount() const { return pasteCount_; }
    void setPasteCount(int n) { pasteCount_ = n; }

    // ---- per-document reset ---------------------------------------------------------------
    // Stops playback, clears dirty flag, history, selection, active container and imported
    // name, puts the playhead at 0, hides the start screen, and fits the canvas later.
    void resetState();
    // A new untitled document of a format preset.
    void newDocument(const FormatPreset &preset);
    void newDemo();
    // Still exports of the active artboard at the current time. A failure shows an alert.
    void exportPNG(double scale);
    void exportPDF();
    // Without a panel or an alert (agent tools); false with the reason when it fails.
    bool writePDF(const QString &path, QString *error = nullptr);

    // ---- video export (editor_video_export.cpp) ----------------------------------------------
    // The save panel for the codec's movie ("mov" for ProRes, else "mp4"), then the whole document
    // exported in the background from a copy: exportProgress follows it, success closes the
    // export sheet and reveals the file, a failure shows one alert, a cancellation shows nothing.
    // The task may be dropped; the export runs on.
    QCoro::Task<> exportVideo(ExportCodec codec, double scale);
    // The running video export stops at its next frame, leaving no file; progress hides at once.
    void cancelExport();
    // The last video export's cancel flag (kept after it ends, replaced by the next export); null
    // before the first.
    const std::shared_ptr<std::atomic<bool>> &exportTask() const { return exportTask_; }
    // Called on the exporting thread after each progress report, with that export's cancel flag,
    // for the window's video exports and the agents' alike. Tests hold the exporter there so that
    // a cancel lands at a known frame however loaded the machine is; unset in the program.
    using ExportFrameHook = std::function<void(double fraction, const std::atomic<bool> &cancel)>;
    void setExportFrameHook(ExportFrameHook hook) { exportFrameHook_ = std::move(hook); }
    const ExportFrameHook &exportFrameHook() const { return exportFrameHook_; }

    // ---- undo -----------------------------------------------------------------------------
    // Keeps a copy of the document before a change. The same non-empty key within a second of
    // the last checkpoint merges into its step (and restarts the second).
    void checkpoint(const std::optional<QString> &key = std::nullopt);
    void undo();
    void redo();
    // Puts back the newest undo step and drops it without a redo step: a gesture cancelled
    // before it ended leaves no trace in the history. Nothing without undo steps.
    void revertStep();
    // Where the next checkpoint goes in the whole history, steps dropped past the limit
    // included.
    quint64 nextUndoPosition() const { return undoDropped_ + quint64(undoStack_.size()); }
    // Keeps the step at that position (the state before it) through the history limit: the
    // limit drops older steps, and then newer ones that are not kept, first. A script's first
    // step is kept, so that undo can revert the script however many steps it took.
    void keepUndoStep(quint64 position);
    bool canUndo() const { return !undoStack_.isEmpty(); }
    // ---- a person's gesture that edits as it goes (gesture_drive.h) ----------------------------
    // Opens the gesture: from now on the steps others take hold the document with its start
    // values, and its own step waits for its end. One is open at a time: beginning another ends
    // the one open, keeping what it did. With `foldIntoLastStep` the step its press just took (a
    // duplicate, a new text layer) covers the gesture too, unless another step comes between.
    void beginGesture(std::shared_ptr<GestureDrive> drive, bool foldIntoLastStep = false);
    // Each copy's id, and its original's.
    using Copies = QHash<QUuid, QUuid>;
    // Opens a gesture whose press made these copies (an Alt-copy's) without a step: they are the
    // gesture's, as what it drives is, so that no state of the history holds them before it ends,
    // and an undo or a redo during it never takes them back alone. Each is a copy of its original
    // as the document holds it: after another's edit, an undo or a redo during the gesture it is
    // made again from its original as that left it, keeping its ids, and the gesture goes on over it.
    void beginGesture(std::shared_ptr<GestureDrive> drive, const Copies &made);
    // Copies of the selection's top-level layers, each right above its original and selected, with
    // no step of their own: for a gesture that makes them (beginGesture with `made`).
    Copies duplicateForGesture();
    // Whether the open gesture is lifted for another's edit: the document lacks what it did.
    bool gestureLifted() const { return gesture_ && gesture_->lifted; }
    // Whether this drive's gesture is still open: it ends by itself once what it drives is gone
    // or the document is replaced.
    bool gestureOpen(const GestureDrive *drive);
    // The drive of the gesture open now, the canvas's or a panel control's; null when none is. Views
    // that follow the document as it goes draw a panel control's steps from the pictures the canvas
    // keeps for its own drags.
    const GestureDrive *openGesture();
    // The same as it stands, without settling it first: for watching which gesture is under way.
    const GestureDrive *gestureUnderWay() const { return gesture_ ? gesture_->drive.get() : nullptr; }
    // Writes the drive's latest values (no undo step); false, writing nothing, once it has ended.
    bool stepGesture(const GestureDrive *drive);
    // The release: the gesture becomes one undo step, after those taken during it, holding the
    // document as it was then without the gesture; none when it took no step.
    void endGesture(const GestureDrive *drive);
    // Escape: what the gesture drove goes back to its start values, everything else stays; no step.
    // A gesture folded into its press's step takes back what the press made too (a duplicate's
    // copies), and that step with it, keeping the steps others took meanwhile.
    void cancelGesture(const GestureDrive *drive);
    // A gesture carried under an undo key (a panel control's scrub, drag or typed value), so that
    // a run of edits of one property within a second stays one step as keyed checkpoints make it:
    // whether it would continue the last step, as a checkpoint with that key would now (begin it
    // folded into that step); and, after it ended having taken or folded its step, the key that
    // step carries on, as of the gesture's last write (`at`, wall seconds).
    bool continuesLastStep(const QString &undoKey) const;
    void keyLastStep(const QString &undoKey, double at);
    // Now on the clock that merges undo steps (wall seconds).
    double wallTime() const { return clocks_.wall(); }
    // Another's edit during the open gesture (an agent's tool call, a command) acts on the document
    // without it: lifting puts the gesture's start values back for that edit, which then reads and
    // changes the document as its history holds it, and holding writes the gesture's latest values
    // again, into the document as that edit left it. Lifting is true only when it lifted (a gesture
    // open, written and not lifted already). A checkpoint during a gesture lifts it and holds it on
    // the next turn of the event loop, unless a step, the end or a hold came first.
    bool liftGesture();
    void holdGesture();
    // Lifts the open gesture for the rest of this turn of the event loop, holding it on the next
    // (unless a step, the end or a hold came first): a command resumed after a wait (a file read,
    // a probe) reads and edits the document without the gesture, as it did before its wait.
    void liftGestureForTurn();
    // Something outside its owner ends the open gesture (a modal question takes the pointer and
    // the keys away): what it did stays, as its own step, as at its release, and whoever holds a
    // press hears gestureInterrupted and ends it there. Nothing is written after that.
    void interruptGesture();
    bool canRedo() const { return !redoStack_.isEmpty(); }
    const QList<QuorlDocument> &undoStack() const { return undoStack_; }
    const QList<QuorlDocument> &redoStack() const { return redoStack_; }
    const std::optional<QString> &lastUndoKey() const { return lastUndoKey_; }

    // ---- selection --------------------------------------------------------------------------
    const QSet<QUuid> &selection() const { return selection_; }
    const std::optional<QUuid> &primaryID() const { return primaryID_; }
    const QSet<AnchorRef> &selectedAnchors() const { return selectedAnchors_; }
    void setSelectedAnchors(const QSet<AnchorRef> &anchors);
    const std::optional<QUuid> &activeLayerID() const { return activeLayerID_; }
    void setActiveLayerID(const std::optional<QUuid> &id);

    // One layer: select, toggle (extend) or, with no id and no extend, clear.
    void select(const std::optional<QUuid> &id, bool extend = false);
    // A list: replace the selection, or add to it (extend never toggles).
    void select(const QList<QUuid> &ids, bool extend);
    // Replaces the selection without running the active-container bookkeeping; for commands
    // that set the selection to what they just created.
    void setSelection(const QSet<QUuid> &ids, const std::optional<QUuid> &primary);
    void selectAll();
    // The primary layer when exactly one layer is selected.
    std::optional<Layer> selectedLayer() const;
    QList<Layer> selectedLayers() const;
    QList<Layer> topLevelSelection() const;
    // Drops ids that are not in the active artboard.
    void validateSelection();
    // The layer now, else as last seen in the history, else a placeholder with another id.
    Layer lastKnownLayer(const QUuid &id) const;

    // ---- playback clock ---------------------------------------------------------------------
    double playhead() const { return playhead_; }
    bool isPlaying() const { return isPlaying_; }
    bool loopPlayback() const { return loopPlayback_; }
    void setLoopPlayback(bool on);
    double playStartTime() const { return playStartTime_; }
    double playStartHost() const { return playStartHost_; }
    // The follower of the companion sets the anchor itself.
    void setPlayAnchor(double time, double host);
    // The playhead in motion mode, design time in design mode. Writing sets the playhead as is.
    double currentTime() const;
    void setCurrentTime(double t);

    // The document's frame rate, made safe to divide by.
    double fps() const;
    // t to the nearest frame, halves away from zero.
    double snapToFrame(double t) const;

    void togglePlay();
    void seek(double t);
    void step(int frames);
    void startPlayback();
    void startClock(double t);
    void stopPlayback(bool propagate);
    void tick();
    void followPlayhead();
    bool hasPlayTimer() const { return playTimer_ != nullptr; }

    // ---- building and changing layers (editor_layers_core.cpp) -----------------------------
    // A fresh layer, not inserted: numbered name, identity transform, from 0 to the duration.
    Layer newLayer(const QString &baseName, LayerKind kind) const;
    // "Base N" for the first N no layer of the active artboard is named.
    QString uniqueName(const QString &baseName) const;
    // The visible, unlocked container group that receives new layers; none is the top level.
    std::optional<QUuid> activeContainer() const;
    // One undo step: inserts into the active container (keeping the artboard position) or on
    // top of the artboard, and selects the layer.
    void addLayer(Layer layer);
    // Changes one layer of the active artboard in place; nothing (no undo step) when absent.
    // With a key, the step merges per key and layer: "key-<LAYER UUID>".
    void updateLayer(const QUuid &id, const std::optional<QString> &undoKey, bool takeCheckpoint,
                     const std::function<void(Layer &)> &edit);
    std::optional<Layer> layer(const QUuid &id) const { return document_.layer(id); }
    // The name trimmed as artboard names are, on whichever artboard holds the layer; a blank or
    // unchanged name, or a layer that is in no artboard, takes no step.
    void renameLayer(const QUuid &id, const QString &name);
    // ---- layer property bindings (layer_bindings.h) -------------------------------------------
    // A control's two-way binding to one property of one layer, named by a path from its record
    // (`&LayerData::opacity`, or a callable returning a pointer). `binding` is for an
    // Animatable<T> and gives a Binding<T>: it reads the value at the current time and writes
    // through the keying rule; `plainBinding` gives a Binding of the property's own type. Each
    // write is one edit under "key-<LAYER UUID>"; a layer that is gone reads as last known and
    // takes no write.
    template <class Path>
    auto binding(const LayerRef &layer, Path path, const QString &key);
    template <class Path>
    auto plainBinding(const LayerRef &layer, Path path, const QString &key);
    // Runs the edit on every top-level selected layer as one undo step; false, with no step,
    // when nothing is selected.
    bool editTopLevelSelection(const std::function<void(Layer &)> &edit, const std::optional<QString> &undoKey = std::nullopt);

    // ---- file commands (editor_files.cpp) -----------------------------------------------------
    // The open panel for one document, PDF or Illustrator file, then `load`. True when a document
    // was loaded; a cancelled panel does nothing.
    QCoro::Task<bool> open();
    // Replaces the document with the file's content, read and decoded off the main thread, and
    // resets the window. A failure shows an alert and leaves document, file, history and dirty
    // flag as they were. True when the document was replaced. Any file that is not PDF or
    // Illustrator (by extension, any case) is read as a document, whatever its extension.
    QCoro::Task<bool> load(QString path);
    // Before a person's command replaces or closes an edited document: waits for the saves
    // already under way, then asks whether to save what they left unsaved (edits made since one
    // began, or the whole when one failed), and saves when told to. True when the command may go
    // on (a clean document, Don't Save, or saved); false on Cancel, when the save was cancelled
    // or failed, and when the model went meanwhile. Such commands take turns, in the order they
    // were given: one that comes while another holds the turn waits until that one's answer is
    // let go (its command done), then asks its own question if one is needed. Only a save or
    // another command makes it wait: otherwise it is done before it returns. A quit that must
    // wait says so at once through the window (EditorUi::showQuitWaiting), which lets the person
    // give it up: it then answers false without asking anything.
    QCoro::Task<DiscardTurn> confirmDiscardingChanges(bool quitting = false);
    // Runs `command` once confirmDiscardingChanges lets it, unless the model is gone by then.
    QCoro::Task<> afterConfirmingDiscard(std::function<void()> command);
    // `load` once confirmDiscardingChanges lets it, holding the turn until the file is in.
    QCoro::Task<bool> loadAfterConfirmingDiscard(QString path);
    // Writes to the document's file, or asks for one when there is none. True when written.
    QCoro::Task<bool> save();
    // The save panel (suggesting the file's name or "<document name>.quorl"), then `write`.
    QCoro::Task<bool> saveAs();
    // Writes the document atomically; on success the file becomes the document's file and the
    // document is clean. A failure shows an alert and changes nothing, on disk or here. The
    // document as it is now (without a gesture under way, which is in it only once it ends) is
    // encoded and written on a worker thread, so the window goes on meanwhile; edits made before
    // the write ends leave the document edited, and a document that replaced this one by then
    // keeps its own file.
    QCoro::Task<bool> write(QString path);
    // `write` without the alert (agent tools): nothing when written, else the alert's text.
    QCoro::Task<std::optional<QString>> writeWithoutAlert(QString path);
    // The open panel for several media, PDF and Illustrator files, then `importFiles`.
    QCoro::Task<> importWithPanel();
    // Imports each file by its kind, in order: a document replaces the current one (awaited, so
    // the files after it go into the new document), pictures are decoded off the main thread and
    // placed in turn, movies start their own import. Failures show in alerts, the pictures not
    // placed together in one at the end; files of other kinds are skipped silently.
    QCoro::Task<> importFiles(QStringList paths);
    // File name extensions (without dots, lower case) the import panel offers.
    static QStringList importExtensions();
    // ---- layer creation and placing media (editor_create.cpp) ---------------------------------
    // A shape that fills the frame (artboard coordinates), styled by the paint settings. A
    // frame that is not finite adds nothing.
    void addShape(ShapeType type, const QRectF &frame);
    // A square, 0.3 of the shorter document side, in the middle of the document.
    void addShapeAtCenter(ShapeType type);
    // A path shape centred on its outline's box, numbered after `name`. Open subpaths are
    // stroked and not filled; `stroked` strokes closed ones too. Points that are not finite
    // add nothing.
    void addPath(const QList<Subpath> &subpaths, const QString &name, bool stroked);
    // A "Type N" layer. With a point, the block's left edge is at its x and its first base
    // line near its y; without one (or with one that is not finite) it is centred.
    QUuid addText(const std::optional<QPointF> &at, const QString &string);
    // An empty painted-pixel layer of the document's size, centred. Nothing when the bitmap
    // cannot be made or the document is larger than an image may be; `why` gets the reason.
    std::optional<QUuid> addPixelLayer(QString *why = nullptr);
    // A container group ("Layer N", or `name` when not empty) put in front of the active
    // container, as its sibling, and selected: layers added next go into it.
    QUuid addContainerLayer(const std::optional<QString> &name = std::nullopt);
    // A picture file as a raster layer named after the file, shrunk to fit the document and
    // centred. The file is decoded off the main thread, its progress in importProgress; after
    // cancelImport (or the program's end) nothing is placed and the id is null. Throws MediaError
    // when the file cannot be read, or when the document's images would pass imageBudget() with
    // it (judged from the size its header tells before it is decoded, and again as it lands):
    // every document saved must open again. Nothing changes then. `beforePlacing` is called with
    // the picture's size just before the layer is built, from the state as it is then.
    QCoro::Task<QUuid> placeImage(QString path, std::function<void(QSize)> beforePlacing = {});
    // placeImage with a failure shown in an alert, or kept among `refusals` to be said with
    // others.
    QCoro::Task<> importImage(QString path, PlaceRefusals *refusals = nullptr);
    // A picture decoded already, placed as placeImage places it, at once; the same MediaError
    // when the document's images would pass imageBudget() with it.
    QUuid placeLoadedImage(const QString &path, const QImage &image, const std::function<void(QSize)> &beforePlacing = {});
    // What placing a movie came to: the layer's id, or the message of the failure.
    struct VideoPlacement {
        std::optional<QUuid> id;
        QString error;
    };
    // A movie file as a video layer from the playhead; the document grows to its end. With
    // `fitDocument`, the document first takes the movie's size and length and the result is
    // a clean document without history. The file is probed off the main thread; the layer is
    // built from the state at the end. Nothing changes on failure. Never throws.
    QCoro::Task<VideoPlacement> placeVideo(QString path, bool fitDocument);
    // placeVideo with a failure shown in an alert. Runs on by itself when the task is dropped.
    QCoro::Task<> importVideo(QString path, bool fitDocument);

private:
    // Fill, stroke and stroke width from the paint settings, on base values only.
    void styled(ShapeContent &content) const;
    // The scale that shrinks media of that size into the document; 1 for media that fit.
    double fitScale(QSizeF size) const;

public:
    // ---- layer edits and keyframes (editor_edits.cpp) -----------------------------------------
    // Reaches one animatable value of a layer, of any of the four value types, e.g.
    // `[](Layer &l) { return &l->opacity; }`. A function rather than a track id, so callers name
    // the value with the compiler's help and the toggle works on values outside the track list.
    using AnimatableKeyPath = std::function<TrackRef::Pointer(Layer &)>;
    // Adds or removes the keyframe of that value at the current time (one undo step; in the
    // design workspace the step is taken but nothing changes).
    void toggleKeyframe(const QUuid &id, const AnimatableKeyPath &keyPath);
    // Seeks to the next or previous keyframe of the selected layers (all layers when none).
    void jumpToKeyframe(bool next);
    // Appends an effect of that kind to the primary selected layer.
    void addEffect(EffectKind kind);
    // Moves the in or out point of the one selected layer to the playhead (at least a frame long).
    void trimSelection(bool inPoint);
    // Cuts the one selected layer at the playhead; the second half goes in front and is selected.
    void splitSelection();
    // Turns the one selected shape, text or video layer into a raster layer of its content.
    void rasterizeSelection();
    // Applies the enabled effects of the one selected raster layer to its pixels and drops them all.
    void bakeEffects();
    // Copies the top-level selection, each copy in front of its original, and selects the copies.
    void duplicateSelection();
    // Removes every selected layer with its children.
    void deleteSelection();
    // ---- tree moves and arrangement (editor_arrange.cpp) --------------------------------------
    // Moves layers into a group (or the top level) at an index, keeping their artboard place.
    // Of a layer named together with one of its descendants only the topmost moves. Throws
    // ToolError when the group is among the layers or inside one of them.
    void moveLayers(const QList<QUuid> &ids, const std::optional<QUuid> &into, std::optional<qint64> index);
    // Puts a layer directly in front of another (at the back of the top level without one).
    void moveLayer(const QUuid &id, const std::optional<QUuid> &above);
    // Moves layers to the front of a container group and makes it the active container.
    void moveToContainer(const QList<QUuid> &ids, const QUuid &container);
    // Moves each top-level selected layer by `step` places within its siblings (positive is
    // towards the front); a selected layer never passes another.
    void arrange(qint64 step);
    // The selected layers to the front or the back of their siblings, in their order.
    void arrangeToEdge(bool front);
    // ---- artboard commands (editor_artboards.cpp) ---------------------------------------------
    // Every change below is one undo step, taken after the guards pass; a command that finds
    // nothing to do takes none. Indices out of range do nothing.
    // An empty artboard after the active one, with its background, made active. Without a name
    // it is "Artboard N", N counting on from the number of artboards past any name in use. A
    // document of `QuorlDocument::maxArtboards` gets none: a beep and a null id.
    QUuid addArtboard(const std::optional<QString> &name = std::nullopt);
    // A copy with new ids and without span (content moved back by the source's span start),
    // named "<name> copy", after the source and made active. Nothing (and a beep) at the most
    // artboards a document holds.
    std::optional<QUuid> duplicateArtboard(qsizetype index);
    // Trims spaces and tabs (not line breaks); ignores blank and unchanged names.
    void renameArtboard(qsizetype index, const QString &name);
    // Spaces of every kind and tabs off both ends of a name typed for a layer or an artboard.
    static QString trimmedName(const QString &name);
    // No undo step. Makes it active (clearing selection and renaming when it changes) and seeks
    // to its span start when the playhead is outside its span.
    void selectArtboard(qsizetype index);
    // Swaps with the artboard `offset` places away; the active artboard stays active.
    void moveArtboard(qsizetype index, qsizetype offset);
    // Never removes the last artboard; deleting the active one activates the one before it.
    void deleteArtboard(qsizetype index);
    // Sets the frame-snapped span (at least a frame, from 0 or later; the document grows to its
    // end) or clears it; the content moves with the span start.
    void setArtboardSpan(qsizetype index, const std::optional<TimeSpan> &span);
    // A span from the playhead to the next span start after it (or the document's end), two
    // seconds long when that is less than half a second away.
    void placeArtboardAtPlayhead(qsizetype index);
    // All artboards end to end in equal whole-frame spans; the last ends with the document.
    void sequenceArtboards();
    // A copy with that span whose top-level layers (clip times and keyframes) move by the
    // change of span start (no span counts as a start of 0).
    static Artboard placed(const Artboard &artboard, const std::optional<TimeSpan> &span);
    // A copy with a new id for the artboard and for every layer and effect in it.
    static Artboard withNewIDs(const Artboard &artboard);
    // ---- textures and materials (editor_textures.cpp) -----------------------------------------
    // Reads an image file into a new texture asset (longer side at most maxTextureSide) named
    // after the file unless a name is given; one undo step, taken only once the image is read.
    // Throws MediaError when the file is not a readable image.
    static constexpr int maxTextureSide = 2048;
    TextureAsset loadTexture(const QString &path, const std::optional<QString> &name = std::nullopt);
    // Asks for an image, loads it and gives it to the selected layers; errors show in an alert.
    void loadTextureWithPanel();
    // Gives the selected layers the texture reference (a built-in raw value or an asset id in
    // upper-case text); existing materials keep their settings. Not validated.
    void applyTexture(const QString &texture);
    void removeMaterial();
    // Removes the asset and every material naming it, on every artboard; always one undo step.
    void deleteTexture(const QUuid &id);
    // ---- motion commands (editor_motion.cpp) --------------------------------------------------
    // ---- vector and layer-tree editing (editor_vector*.cpp) -----------------------------------
    // A top-level selected layer as a gesture began; every later apply starts again from it, so
    // nothing drifts over a drag.
    struct Snapshot {
        Layer layer;
        QTransform parent;  // parent space → canvas
        QTransform world;   // layer space → canvas
    };
    // The frame of the selection handles: `transform` (frame → canvas) holds only a
    // translation and a rotation; `rect` is the selection's box in frame space.
    struct SelectionFrame {
        QTransform transform;
        QRectF rect;
    };
    std::optional<SelectionFrame> selectionFrame() const;
    // Canvas box of the top-level selection without strokes; nothing when nothing is selected.
    std::optional<QRectF> selectionBounds() const;
    QList<Snapshot> snapshots() const;
    // The same of given top-level layers rather than the selection: a panel's gesture keeps
    // acting on the layers it began on when an agent changes the selection meanwhile.
    std::optional<SelectionFrame> frameOf(const QList<Layer> &top) const;
    std::optional<QRectF> boundsOf(const QList<Layer> &top) const;
    // The same at time t, whatever the playhead shows.
    std::optional<QRectF> boundsOf(const QList<Layer> &top, double t) const;
    // The same as `document` holds them at time t: one a gesture is about to write into.
    std::optional<QRectF> boundsOf(const QuorlDocument &document, const QList<Layer> &top, double t) const;
    std::optional<SelectionFrame> frameOf(const QuorlDocument &document, const QList<Layer> &top, double t) const;
    QList<Snapshot> snapshotsOf(const QList<Layer> &top) const;
    // None of the applies takes an undo step: their callers do. Each writes through the keying
    // rule and replaces each snapshot's layer whole (one notification per layer): the layer as
    // it is now, with what the apply drives (place, size, turn) recomputed from the snapshot.
    void applyMove(const QList<Snapshot> &snapshots, QPointF delta);
    void applyScale(const QList<Snapshot> &snapshots, const SelectionFrame &frame, QPointF anchor, double sx, double sy);
    Layer resized(Layer layer, double sx, double sy) const;
    void applyRotation(const QList<Snapshot> &snapshots, QPointF center, double degrees);
    void setRotation(double degrees);
    void setFrameSize(std::optional<double> width, std::optional<double> height);
    // Of given top-level layers; the rotation read from `reference`.
    void setRotation(const QList<Layer> &top, const QUuid &reference, double degrees);
    void setFrameSize(const QList<Layer> &top, std::optional<double> width, std::optional<double> height);
    // Shapes and type become path shapes; one undo step (when asked) only if something converts.
    void convertToPath(const QUuid &id, bool checkpointing);
    void deleteSelectedAnchors();
    // No undo step; always notifies. A body leaving a point that is not finite changes nothing.
    void updateSubpaths(const QUuid &id, const std::function<void(QList<Subpath> &)> &body);
    // Layer clipboard (editor_vector_clipboard.cpp). Our own MIME type holds the layers as
    // document JSON; a PNG of the artboard goes beside it for other programs.
    static QString pasteboardType();
    // The top-level selection, positions in canvas space, plus the artboard picture; resets
    // pasteCount. Nothing selected: the clipboard is left alone.
    void copySelection();
    // Our layers (strictly validated; a bad paste falls through), else file URLs, else an image.
    // Images are held to the document's image budget, from the sizes their headers tell, before
    // any is decoded (an alert when they would not fit), and decoded off the main thread, with
    // the text of large layers; small layers without images to decode, and copies of pixels this
    // program copied, land at once. A clipboard that cannot be read, or an image that does not
    // decode, is said in an alert. Pastes land in the order given: one given while another is
    // under way waits for it.
    QCoro::Task<> paste(bool inPlace = false);
    // What the document may take, in bytes, its decoded images and its layers (LayerMemory)
    // together: the memory guard's share for a document beside what this one holds
    // (MemoryGuard::documentBudget, which counts what the whole process holds), unless set
    // (tests set less: for the images, beside the layers the document holds).
    quint64 imageBudget() const;
    void setImageBudget(std::optional<quint64> bytes) { imageBudget_ = bytes; }
    // What the document holds as that budget counts it: its images, each once, and its layers.
    quint64 documentHolds() const;
    quint64 documentLayerBytes() const;
    // Whether the document, with the images `more` adds to the tally and `layers` more bytes of
    // layers, stays within it.
    bool imagesFit(const std::function<void(ImageTally &)> &more, quint64 layers = 0) const;
    // Group and ungroup (editor_vector_group.cpp). Grouping beeps unless the top-level
    // selection is non-empty siblings; ungrouping bakes the group's values at the current time.
    void groupSelection();
    void ungroupSelection();
    // Align and distribute (editor_vector_align.cpp), by world visual bounds at the current time.
    enum class AlignEdge { left, center, right, top, middle, bottom };
    void align(AlignEdge edge, bool toArtboard);
    void distribute(bool horizontal);
    // Path booleans (editor_vector_boolean.cpp). Throws ToolError when the result is empty;
    // beeps when fewer than two shapes can take part.
    void pathfinder(PathfinderOp op);
    void outlineSelection();
    // ---- painting: brush strokes and flood fill (editor_paint.cpp) ----------------------------
    // ---- PDF documents and placing pages (editor_pdf.cpp) ----
    // Runs openPDFDocument; a failure, or what the import left out, shows an alert. True when
    // the document was replaced.
    QCoro::Task<bool> openPDF(QString path);
    // Places page 1 with placePDF; a failure, or what the import left out, shows an alert.
    QCoro::Task<> importPDF(QString path);
    // Imports the file off the main thread and makes it the document (no file, no history,
    // design workspace, listed among the recent documents). Throws MediaError, also when its
    // images would take more than imageBudget(); then nothing changes.
    // When the import had to leave layers or pages out, `notice` (which outlives the call) gets
    // the sentence that says so; otherwise it is emptied.
    QCoro::Task<> openPDFDocument(QString path, QString *notice = nullptr);
    // One page (1-based, clamped to the file's pages) as a group named after the file, shrunk
    // to fit and centred, added with one undo step. Throws MediaError, also when the page's
    // images would take more than imageBudget(); then nothing changes.
    // A cancelled import places nothing and gives the null id. `notice` as above.
    QCoro::Task<QUuid> placePDF(QString path, int page, QString *notice = nullptr);
    // The running PDF import's progress (0–1, polled ten times a second), nothing when none runs;
    // cancelImport stops it at its next check and nothing is opened or placed.
    const std::optional<double> &importProgress() const { return importProgress_; }
    void cancelImport();
    // The program is ending: the window's video export and every PDF import under way stop at
    // their next check, and the imports and the pastes being decoded place nothing.
    void abandonWork();
    // Each commit is its own undo step; only a layer that has raster content takes the image.
    void commitRaster(const QUuid &id, const QImage &image);
    // A canvas point in the layer's image pixels at a time (the current one by default); nothing
    // when the layer is missing, its world transform is singular or the point is not finite.
    std::optional<QPointF> layerPixel(const QUuid &id, QPointF canvasPoint, std::optional<double> at = std::nullopt) const;
    // The map from canvas points to the layer's image pixels at a time; nothing when the layer is
    // missing or its world transform is singular.
    std::optional<QTransform> layerPixels(const QUuid &id, double t) const;
    // Bucket fill with brushColor and bucketTolerance at a canvas point; true when committed.
    bool bucketFill(const QUuid &id, QPointF canvasPoint);
    void flipRaster(bool horizontal);
    void clearRaster();
    // Entrances of the selected layers one step (seconds) apart in reading order; at least two
    // layers. A layer's end stays; its start never comes within a frame of it.
    void staggerSelection(double step);
    // Pins position, scale, rotation and opacity of the selected layers at the playhead.
    void keyTransformAtPlayhead();
    // Bakes every track of the selected layers at the playhead and removes their transitions.
    void clearAnimation();
    // Sets (or with no kind removes) the entry or exit transition of the selected layers.
    void setTransition(bool entering, std::optional<TransitionKind> kind);
    // The transition as setTransition gives it to one layer.
    static void fitTransition(Layer &layer, bool entering, std::optional<TransitionKind> kind);
    // Changes the duration of the selected layers' existing entry or exit transitions; repeated
    // calls on the same layers within the undo merge window make one step.
    void setTransitionDuration(bool entering, double duration);
    // The duration as setTransitionDuration gives it to one layer (within its length), when it has
    // that transition.
    static void fitTransitionDuration(Layer &layer, bool entering, double duration);
    // Whether the timeline opens the layer's parameter tracks.
    bool showsTracks(const Layer &layer) const;
    // Whether anything on the active artboard has keyframes or a transition.
    bool documentHasMotion() const;
    // Asks for a movie or a picture and replaces the document with a black one of its size
    // (and, for a movie, length) holding it; history starts anew. Cancelling changes nothing.
    void newFromMedia();

    // ---- sound (editor_sound.cpp) -------------------------------------------------------------
    // Chain edits render the edited soundtrack first and commit it, with one undo step, only
    // when the render succeeded and the soundtrack still plays the same file; a refused or
    // failed edit leaves the document and the history as they were. Errors are MediaError
    // (no soundtrack, replaced meanwhile, decoding) or ToolError (an operation's range, a
    // value that is not a finite number).
    using SoundtrackEdit = std::function<void(Soundtrack &)>;
    QCoro::Task<Soundtrack> editSound(SoundtrackEdit mutation);
    // Appends to the chain (absent counts as empty).
    QCoro::Task<> addSoundOps(QList<AudioOp> ops);
    // Drops the operations with those ids (unknown ids are ignored); none empties the chain.
    QCoro::Task<> removeSoundOps(std::optional<QSet<QUuid>> ids);
    // Changes one operation; throws MediaError "No sound op <UUID>." when it is not in the chain.
    QCoro::Task<> updateSoundOp(QUuid id, std::function<void(AudioOp &)> change);
    // Moves one operation by `offset` places, kept within the chain.
    QCoro::Task<> moveSoundOp(QUuid id, int offset);
    // Makes the file the soundtrack (one undo step): a given start is snapped to frames; a
    // replaced soundtrack hands on its start (when none is given), volume, fades and mute, and
    // its chain is dropped. Throws MediaError for a file without sound or without a length.
    QCoro::Task<Soundtrack> loadSoundtrack(QString path, std::optional<double> start = std::nullopt);
    // One undo step, only when there is a soundtrack.
    void removeSoundtrack();
    // Settings outside the chain, without rendering; nothing without a soundtrack. The undo key
    // becomes "soundtrack-<key>". A change leaving a value that is not finite is refused
    // (ToolError) and takes no step.
    void updateSoundtrack(const std::optional<QString> &undoKey, bool takeCheckpoint, const SoundtrackEdit &change);
    // After undo, redo, opening or importing a document: restarts the preview and renders a
    // missing cache file of the chain in the background (no undo step, not dirty).
    void soundChanged();
    // Records a take and loads it as the soundtrack at the playhead (one undo step), with no
    // fades and not muted, selects the sound and shows the motion workspace. Throws the
    // recorder's error when it cannot start. With play along, the motion plays from the
    // playhead while the take records, the old soundtrack silent. The completion gets the
    // loaded soundtrack or the error; without one an error shows in an alert.
    using RecordingCompletion = std::function<void(const std::optional<Soundtrack> &, const QString &error)>;
    void startRecording(const AudioRecorder::Settings &settings, bool playAlong, RecordingCompletion completion = {});
    // Takes are numbered as they start; after a take's completion has run, takeFinished tells
    // anyone who stops it (the recording sheet or the agent) how it ended.
    quint64 lastTake() const { return lastTake_; }
    // Writes the processed sound; mixed applies volume, mute and fades (never trimmed to the
    // document). Throws MediaError "There's no sound to export." without a soundtrack.
    QCoro::Task<> exportSound(QString path, bool mixed);
    // The processed sound with the soundtrack's volume, mute and fades applied frame by frame.
    static PCM mixedForExport(PCM pcm, const Soundtrack &soundtrack);
    // Loads a chosen or dropped sound file and shows the motion workspace; errors in an alert.
    // The task may be dropped; the load runs on.
    QCoro::Task<> importSound(QString path);
    // Runs a sound command from a button; its error shows in an alert. May be dropped too.
    QCoro::Task<> runSoundEdit(std::function<QCoro::Task<>()> operation);
    void loadSoundtrackWithPanel();
    // Nothing without a soundtrack; else the save panel for "<name>.wav", then a mixed export.
    void exportSoundWithPanel();
    // Tests replace the microphone recorder with their own.
    void setRecorder(std::unique_ptr<AudioRecorder> recorder);
    // File name extensions (lower case, without dots) of sound and movie files.
    static QStringList soundExtensions();

    // ---- following the companion's transport (editor_companion.cpp) ---------------------------
    // On: installs the follower as the link's status callback and switches the link on; off:
    // switches it off.
    void setOrvaneLink(bool on);
    // Switches the link on when it was left on ("OrvaneLink.on").
    void restoreOrvaneLink();
    // The link's status callback: starts, re-anchors or stops playback to match the companion.
    void followOrvane(const OrvaneClock &clock, const std::optional<OrvaneClock> &previous);
    // The document time the companion implies at a host time: negative before the start,
    // wrapped with loop playback past the end, else none past the end.
    std::optional<double> orvaneTarget(const OrvaneClock &clock, double host) const;

    // ---- services ---------------------------------------------------------------------------
    AudioPreview &audio() { return *audio_; }
    OrvaneLink &orvaneLink() { return *orvaneLink_; }
    AudioRecorder &recorder() { return *recorder_; }
    // The canvas registers itself; it is held weakly and asked to `fit()` after a reset.
    void setCanvasView(QObject *view) { canvasView_ = view; }
    QObject *canvasView() const { return canvasView_; }

Q_SIGNALS:
    void documentChanged();
    void fileURLChanged();
    void importedNameChanged();
    void isDirtyChanged();
    void showStartChanged();
    void modeChanged();
    void selectionChanged();
    void primaryIDChanged();
    void selectedAnchorsChanged();
    void playheadChanged();
    void isPlayingChanged();
    void loopPlaybackChanged();
    void autoKeyChanged();
    void toolChanged();
    void zoomChanged();
    void snappingChanged();
    void lockAspectChanged();
    void fillColorChanged();
    void strokeColorChanged();
    void strokeWeightChanged();
    void brushColorChanged();
    void brushSizeChanged();
    void brushHardnessChanged();
    void brushOpacityChanged();
    void bucketToleranceChanged();
    void expandedLayersChanged();
    void activeLayerIDChanged();
    void collapsedTracksChanged();
    void renamingLayerChanged();
    void showExportChanged();
    void exportProgressChanged();
    void importProgressChanged();
    void undoStackChanged();
    void redoStackChanged();
    void soundSelectedChanged();
    void soundProcessingChanged();
    void soundFilterChanged();
    void showRecorderChanged();
    void takeFinished(const quorl::TakeOutcome &outcome);
    // The last save under way has ended (and shown its alert when it failed).
    void writesEnded();
    // interruptGesture: the press under way ends where it is.
    void gestureInterrupted();
    // endGesture, cancelGesture: the gesture open has closed, whether or not the document changed
    // at its close; what a view drew of its steps only nearly is owed a true drawing now.
    void gestureClosed();
    // Another artboard is about to become the active one: what a person holds on the one shown (a
    // press, text being typed, a path being drawn) ends there as its release would, keeping what it
    // did on the artboard it began on.
    void leavingArtboard();
    // resetState: another document came; what was under way in the one before (a path being
    // drawn, text being typed) goes with it.
    void documentReplaced();

private:
    template <class T>
    void assign(T &field, const T &value, void (EditorModel::*signal)());
    void setSelectionState(const QSet<QUuid> &selection, const std::optional<QUuid> &primary);
    void setPlayhead(double t);
    void setPlaying(bool playing);
    // Before another artboard becomes the active one: a gesture on the one shown ends first, as its
    // own step, so that the history never holds it half-way or on another artboard.
    void leaveArtboard();
    void noteActiveLayer();
    std::optional<QUuid> firstMember(const QSet<QUuid> &set) const;
    // Stops every preview player and, while playing, runs a step so that the new sound starts.
    void refreshSoundPreview();
    QCoro::Task<> renderMissingCache(Soundtrack soundtrack);
    QCoro::Task<> loadTake(QString path, double start, RecordingCompletion completion);
    // newFromMedia once the file is chosen and the document may go.
    void replaceWithMedia(const QString &path);
    // Every PDF import and picture read under way stops at its next check, placing nothing.
    void cancelImportsUnderWay();
    // A layer's local bounds, as measured last for the same layer at the same time: the frame and
    // the bounds of the selection are asked for several times a refresh (the inspector's fields,
    // the canvas's overlays), and a group of many layers (a placed page) takes long to measure.
    std::optional<QRectF> measuredBounds(const Layer &layer, double t) const;

    EditorClocks clocks_;
    EditorUi *ui_ = nullptr;
    HeadlessEditorUi headlessUi_;

    QuorlDocument document_;
    std::optional<QString> fileURL_;
    std::optional<QString> importedName_;
    bool isDirty_ = false;
    bool showStart_ = true;
    WorkspaceMode mode_ = WorkspaceMode::design;
    QSet<QUuid> selection_;
    std::optional<QUuid> primaryID_;
    QSet<AnchorRef> selectedAnchors_;
    double playhead_ = 0;
    bool isPlaying_ = false;
    bool loopPlayback_ = true;
    bool autoKey_ = true;
    Tool tool_ = Tool::select;
    double zoom_ = 1;
    bool snapping_ = true;
    bool lockAspect_ = false;
    std::optional<RGBA> fillColor_ = RGBA(20 / 255.0, 21 / 255.0, 19 / 255.0, 1);
    std::optional<RGBA> strokeColor_;
    double strokeWeight_ = 2;
    RGBA brushColor_{229 / 255.0, 53 / 255.0, 43 / 255.0, 1};
    double brushSize_ = 24;
    double brushHardness_ = 0.7;
    double brushOpacity_ = 1;
    double bucketTolerance_ = 32;
    QSet<QUuid> expandedLayers_;
    std::optional<QUuid> activeLayerID_;
    QSet<QUuid> collapsedTracks_;
    std::optional<QUuid> renamingLayer_;
    bool showExport_ = false;
    std::optional<double> exportProgress_;
    std::optional<double> importProgress_;
    std::shared_ptr<PDFImportProgress> importTask_;
    std::vector<std::weak_ptr<PDFImportProgress>> importsUnderWay_;  // the newest is importTask_
    struct MeasuredLayer {
        Layer layer;  // as it was measured
        double time = 0;
        std::optional<QRectF> bounds;
    };
    // Emptied as the document changes, so that it holds no layer the document has let go.
    mutable QHash<QUuid, MeasuredLayer> measured_;
    QList<QuorlDocument> undoStack_;
    QList<QuorlDocument> redoStack_;
    quint64 undoDropped_ = 0;
    QList<quint64> keptUndoSteps_;  // positions
    void dropOldestStep();
    void appendUndoStep(const QuorlDocument &document);
    // A new step holding `before`, taken at `now` (wall seconds): the redo steps go, and the
    // document is edited. Without `append` the step before it holds `before` already.
    void takeStep(const QuorlDocument &before, const std::optional<QString> &key, double now, bool append = true);
    // Takes the step at that position out of the history; the later ones move up into its place.
    void removeUndoStep(quint64 position);
    // Whether the dirty flag was set before the newest step was taken.
    bool dirtyBeforeStep_ = false;
    // The gesture open, and what the history needs of it.
    struct OpenGesture {
        std::shared_ptr<GestureDrive> drive;
        quint64 resets = 0;  // resetState() runs at its start
        bool dirtyBefore = false;  // at its start, or before its press's step when folded into it
        bool fold = false;
        quint64 stepsFrom = 0;  // the position of the first step taken during it
        QSet<QUuid> made;  // folded, or its own: the layers its press made, which the press's step does not hold
        // Of its own copies: each one's original, and the ids the copies give the originals' layers
        // and effects (an original's id → its copy's, at any depth).
        Copies madeFrom;
        QHash<QUuid, QUuid> copyIDs;
        bool ownsMade = false;  // the layers its press made are the gesture's: no state holds them before its end
        // Lifted, those layers as they were without its change, held aside for its hold to put back.
        std::optional<QuorlDocument> madeAside;
        bool changed = false;  // a step has written
        bool othersStepped = false;  // another took a step, an undo or a redo during it
        // What a save that ended during it wrote: the file holds the document without the gesture.
        std::optional<QuorlDocument> saved;
        // The document with the gesture just before the last step another took during it, and
        // that step's place: when that edit takes the gesture's layers away, what the gesture did
        // goes into the history right before it.
        std::optional<QuorlDocument> beforeOthers;
        quint64 othersStepAt = 0;
        // Lifted for another's edit: the document holds the start values, and `liftedFrom` is the
        // document as the gesture held it then; whether anything edited the document since.
        bool lifted = false;
        std::optional<QuorlDocument> liftedFrom;
        bool editedWhileLifted = false;
    };
    std::optional<OpenGesture> gesture_;
    // The document with the open gesture's start values (the document itself without one).
    QuorlDocument startValues() const;
    // The same without the layers the gesture made, if they are its own: the document without it.
    QuorlDocument withoutGesture() const;
    // `to` (a state without the gesture) with the layers the gesture made: a copy made again from its
    // original as `to` holds it, right above it; any other as `from` holds it, in its parent after
    // the layer before it there.
    void putMade(QuorlDocument &to, const QuorlDocument &from);
    // Before an undo or a redo: a gesture lifted for the call that asks for it comes back first.
    void holdLiftedGesture();
    // Whether the newest step was taken during the gesture whose steps began at `stepsFrom` and
    // holds `before`: an edit the gesture wrote over since left nothing for another step to change.
    bool repeatsStepDuringGesture(const QuorlDocument &before, quint64 stepsFrom) const;
    // Escape of a gesture folded into its press's step after others stepped: the layers the press
    // made leave the document and every step since, and the press's step goes.
    void takeBackPress(const OpenGesture &gesture);
    // The dirty flag once Escape put back what the gesture drove.
    void restoreDirty(const OpenGesture &gesture);
    // Ends the gesture once the document was replaced or what it drives is gone; true while it
    // stays open.
    bool settleGesture();
    enum class HistoryMove { undo, redo, revert };
    // After an undo, redo or revert during the gesture, from the document `before` it: the gesture
    // goes on over the document that came back, or, when what it drives is not there, ends.
    void carryGesture(const QuorlDocument &before, HistoryMove move);
    QPointer<QObject> canvasView_;
    std::optional<QString> lastUndoKey_;
    double lastUndoDate_ = -std::numeric_limits<double>::infinity();
    QTimer *playTimer_ = nullptr;  // a child: it dies with the model
    double playStartHost_ = 0;
    double playStartTime_ = 0;
    std::unique_ptr<AudioPreview> audio_;
    OrvaneLink *orvaneLink_ = nullptr;  // a child
    std::unique_ptr<AudioRecorder> recorder_;
    quint64 lastTake_ = 0;
    bool soundSelected_ = false;
    bool soundProcessing_ = false;
    std::optional<SoundFilterRequest> soundFilter_;
    bool showRecorder_ = false;
    int pasteCount_ = 0;
    QFuture<void> lastPaste_;  // the latest paste's end, which the next one waits for
    // Set as the editor goes: what its pastes still decode would be taken by nobody.
    std::shared_ptr<std::atomic<bool>> pastesAbandoned_ = std::make_shared<std::atomic<bool>>(false);
    std::optional<quint64> imageBudget_;
    // What the document, holding `held` bytes (documentHolds()), may hold with what comes in.
    quint64 budgetBeside(quint64 held) const;
    // How many times resetState() has run: a save that ends after another document came keeps
    // its file to itself.
    quint64 resets_ = 0;
    int writesUnderWay_ = 0;
    void writeEnded();
    // The turn of confirmDiscardingChanges: whether a command holds it, and those waiting for
    // it, first come first.
    bool confirming_ = false;
    std::deque<std::coroutine_handle<>> waitingToConfirm_;
    struct ConfirmTurn;
    struct ConfirmTurnHeld;
    void passConfirmTurn();
    void wakeThoseWaitingToConfirm();
    std::shared_ptr<std::atomic<bool>> exportTask_;  // video export (editor_video_export.cpp)
    ExportFrameHook exportFrameHook_;
};

// Observers see a change only when the value differs; NaN never equals itself, so writing it
// always notifies.
template <class T>
void EditorModel::assign(T &field, const T &value, void (EditorModel::*signal)())
{
    if (field == value)
        return;
    field = value;
    Q_EMIT(this->*signal)();
}

}  // namespace quorl

#include "editor/layer_bindings.h"
