#pragma once

// The state of one editor window and the owner of its document. Views, the canvas, the menus
// and the agent tools all read it and act through its commands, on the main thread.
//
// Observation: every observed property has its own change signal, emitted only when the value
// changes — except `document`, `undoStack`, `redoStack` and `soundFilter`, whose writes always
// notify. Undo is whole-document: `checkpoint` keeps a copy, which costs reference counts only.

#include "editor/editor_ui.h"
#include "editor/orvane_link.h"
#include "editor/tool.h"
#include "model/document.h"
#include "sound/audio_preview.h"
#include "sound/audio_recorder.h"
#include "sound/sound_filter_request.h"

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

namespace quorl {

struct FormatPreset;

// Time sources, injectable so tests never sleep.
struct EditorClocks {
    std::function<double()> wall;  // seconds, for merging undo steps
    std::function<double()> host;  // host seconds, for the playback clock
    static EditorClocks system();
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

    // ---- undo -----------------------------------------------------------------------------
    // Keeps a copy of the document before a change. The same non-empty key within a second of
    // the last checkpoint merges into its step (and restarts the second).
    void checkpoint(const std::optional<QString> &key = std::nullopt);
    void undo();
    void redo();
    bool canUndo() const { return !undoStack_.isEmpty(); }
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

    // ---- file commands (editor_files.cpp) -----------------------------------------------------
    // ---- layer creation and placing media (editor_create.cpp) ---------------------------------
    // ---- layer edits and keyframes (editor_edits.cpp) -----------------------------------------
    // ---- tree moves and arrangement (editor_arrange.cpp) --------------------------------------
    // ---- artboard commands (editor_artboards.cpp) ---------------------------------------------
    // ---- textures and materials (editor_textures.cpp) -----------------------------------------
    // ---- motion commands (editor_motion.cpp) --------------------------------------------------

    // ---- sound ------------------------------------------------------------------------------
    // After the soundtrack or the sound of layers changed: restart the preview in step.
    void soundChanged();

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
    void undoStackChanged();
    void redoStackChanged();
    void soundSelectedChanged();
    void soundProcessingChanged();
    void soundFilterChanged();
    void showRecorderChanged();

private:
    template <class T>
    void assign(T &field, const T &value, void (EditorModel::*signal)());
    void setSelectionState(const QSet<QUuid> &selection, const std::optional<QUuid> &primary);
    void setPlayhead(double t);
    void setPlaying(bool playing);
    void noteActiveLayer();
    std::optional<QUuid> firstMember(const QSet<QUuid> &set) const;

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
    QList<QuorlDocument> undoStack_;
    QList<QuorlDocument> redoStack_;
    QPointer<QObject> canvasView_;
    std::optional<QString> lastUndoKey_;
    double lastUndoDate_ = -std::numeric_limits<double>::infinity();
    QTimer *playTimer_ = nullptr;  // a child: it dies with the model
    double playStartHost_ = 0;
    double playStartTime_ = 0;
    std::unique_ptr<AudioPreview> audio_;
    OrvaneLink *orvaneLink_ = nullptr;  // a child
    std::unique_ptr<AudioRecorder> recorder_;
    bool soundSelected_ = false;
    bool soundProcessing_ = false;
    std::optional<SoundFilterRequest> soundFilter_;
    bool showRecorder_ = false;
    int pasteCount_ = 0;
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
