#include "editor/editor_model.h"

#include "editor/agent_activity.h"
#include "editor/files/format_preset.h"
#include "editor/host_clock.h"
#include "model/memory_reuse.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QTextStream>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace quorl {

namespace {

// Ends a letting go (MemoryReuse::beginLettingGo) on a thread of Qt's pool.
void endLettingGo()
{
    QThreadPool::globalInstance()->start([] { MemoryReuse::endLettingGo(); });
}

// What a document that went took goes back to the system once nothing holds it any longer: once
// every view follows the document as it is now (each lets go of what it showed of the one before
// when it follows), or, should views keep following a playing document, after a second all the
// same.
// The wait outlives the window, whose closing lets go of the document all the same.
void endLettingGoOnceFollowed(int frames = 60)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app) {
        MemoryReuse::endLettingGo();
        return;
    }
    QTimer::singleShot(AgentActivity::frameMs, app, [frames] {
        if (AgentActivity::waiting() > 0 && frames > 0)
            endLettingGoOnceFollowed(frames - 1);
        else
            endLettingGo();
    });
}

// A holder the views do not know of (a picture still being made for a view, a reply being
// written) can outlive the end of a letting go, and what it frees afterwards would stay with the
// process: the heaps keep freed memory again by then. Given back again a little later, and later
// still. This reaches free blocks in every heap and the main heap's top, not the free top of a
// thread's own heap.
void giveBackLater()
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        return;
    for (const int ms : {2000, 10000, 30000})
        QTimer::singleShot(ms, app, [] { QThreadPool::globalInstance()->start([] { MemoryReuse::giveBack(); }); });
}

}  // namespace

void HeadlessEditorUi::alert(const QString &message)
{
    QTextStream(stderr) << message << '\n';
}

EditorClocks EditorClocks::system()
{
    return {[] { return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0; }, [] { return HostClock::now(); }};
}

EditorModel::EditorModel(EditorClocks clocks, QObject *parent)
    : QObject(parent)
    , clocks_(std::move(clocks))
    , audio_(std::make_unique<AudioPreview>())
    , orvaneLink_(new OrvaneLink(this))
    , recorder_(std::make_unique<AudioRecorder>())
{
}

EditorModel::~EditorModel()
{
    wakeThoseWaitingToConfirm();
    pastesAbandoned_->store(true);
    // A picture or a page on its way has nowhere to land: its read stops at its next step.
    cancelImportsUnderWay();
    // The window's document goes with it, and its memory on the turn after this one.
    MemoryReuse::beginLettingGo();
    if (QCoreApplication *app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, &endLettingGo, Qt::QueuedConnection);
    else
        MemoryReuse::endLettingGo();
}

void EditorModel::setDocument(const QuorlDocument &doc)
{
    measured_.clear();
    document_ = doc;
    document_.fps = clampFps(document_.fps);
    if (gesture_ && gesture_->lifted)
        gesture_->editedWhileLifted = true;
    Q_EMIT documentChanged();
}

void EditorModel::mutateDocument(const std::function<void(QuorlDocument &)> &change)
{
    measured_.clear();
    const double duration = document_.duration;
    change(document_);
    document_.fps = clampFps(document_.fps);
    // Whatever set it.
    if (document_.duration != duration)
        document_.duration = QuorlDocument::heldDuration(document_.duration);
    if (gesture_ && gesture_->lifted)
        gesture_->editedWhileLifted = true;
    // An edit that took away what a gesture drives ends it now, its step in the history before
    // the edit's, rather than whenever the gesture is next heard from.
    settleGesture();
    Q_EMIT documentChanged();
}

void EditorModel::setFileURL(const std::optional<QString> &path) { assign(fileURL_, path, &EditorModel::fileURLChanged); }
void EditorModel::setImportedName(const std::optional<QString> &name) { assign(importedName_, name, &EditorModel::importedNameChanged); }
void EditorModel::setDirty(bool dirty) { assign(isDirty_, dirty, &EditorModel::isDirtyChanged); }
void EditorModel::setShowStart(bool show) { assign(showStart_, show, &EditorModel::showStartChanged); }
void EditorModel::setTool(Tool tool) { assign(tool_, tool, &EditorModel::toolChanged); }
void EditorModel::setZoom(double zoom) { assign(zoom_, zoom, &EditorModel::zoomChanged); }
void EditorModel::setSnapping(bool on) { assign(snapping_, on, &EditorModel::snappingChanged); }
void EditorModel::setLockAspect(bool on) { assign(lockAspect_, on, &EditorModel::lockAspectChanged); }
void EditorModel::setAutoKey(bool on) { assign(autoKey_, on, &EditorModel::autoKeyChanged); }
void EditorModel::setFillColor(const std::optional<RGBA> &c) { assign(fillColor_, c, &EditorModel::fillColorChanged); }
void EditorModel::setStrokeColor(const std::optional<RGBA> &c) { assign(strokeColor_, c, &EditorModel::strokeColorChanged); }
void EditorModel::setStrokeWeight(double w) { assign(strokeWeight_, w, &EditorModel::strokeWeightChanged); }
void EditorModel::setBrushColor(const RGBA &c) { assign(brushColor_, c, &EditorModel::brushColorChanged); }
void EditorModel::setBrushSize(double s) { assign(brushSize_, s, &EditorModel::brushSizeChanged); }
void EditorModel::setBrushHardness(double h) { assign(brushHardness_, h, &EditorModel::brushHardnessChanged); }
void EditorModel::setBrushOpacity(double o) { assign(brushOpacity_, o, &EditorModel::brushOpacityChanged); }
void EditorModel::setBucketTolerance(double t) { assign(bucketTolerance_, t, &EditorModel::bucketToleranceChanged); }
void EditorModel::setExpandedLayers(const QSet<QUuid> &ids) { assign(expandedLayers_, ids, &EditorModel::expandedLayersChanged); }

void EditorModel::openGroupsAround(const QUuid &id)
{
    const QuorlDocument &doc = document();
    const std::optional<IndexPath> path = doc.find(id);
    if (!path || path->size() < 2)
        return;
    QSet<QUuid> open = expandedLayers_;
    IndexPath prefix;
    for (qsizetype k = 0; k + 1 < path->size(); ++k) {
        prefix.append((*path)[k]);
        open.insert(doc.layerAt(prefix)->id);
    }
    setExpandedLayers(open);
}
void EditorModel::setCollapsedTracks(const QSet<QUuid> &ids) { assign(collapsedTracks_, ids, &EditorModel::collapsedTracksChanged); }
void EditorModel::setRenamingLayer(const std::optional<QUuid> &id) { assign(renamingLayer_, id, &EditorModel::renamingLayerChanged); }
void EditorModel::setShowExport(bool show) { assign(showExport_, show, &EditorModel::showExportChanged); }
void EditorModel::setExportProgress(const std::optional<double> &p) { assign(exportProgress_, p, &EditorModel::exportProgressChanged); }
void EditorModel::setSoundSelected(bool on) { assign(soundSelected_, on, &EditorModel::soundSelectedChanged); }
void EditorModel::setSoundProcessing(bool on) { assign(soundProcessing_, on, &EditorModel::soundProcessingChanged); }
void EditorModel::setShowRecorder(bool show) { assign(showRecorder_, show, &EditorModel::showRecorderChanged); }
void EditorModel::setLoopPlayback(bool on) { assign(loopPlayback_, on, &EditorModel::loopPlaybackChanged); }
void EditorModel::setSelectedAnchors(const QSet<AnchorRef> &anchors) { assign(selectedAnchors_, anchors, &EditorModel::selectedAnchorsChanged); }
void EditorModel::setActiveLayerID(const std::optional<QUuid> &id) { assign(activeLayerID_, id, &EditorModel::activeLayerIDChanged); }
void EditorModel::setPlayhead(double t) { assign(playhead_, t, &EditorModel::playheadChanged); }
void EditorModel::setPlaying(bool playing) { assign(isPlaying_, playing, &EditorModel::isPlayingChanged); }

void EditorModel::setSoundFilter(const std::optional<SoundFilterRequest> &request)
{
    soundFilter_ = request;
    Q_EMIT soundFilterChanged();
}

void EditorModel::setMode(WorkspaceMode mode)
{
    assign(mode_, mode, &EditorModel::modeChanged);
    // Runs on every assignment, also of the same value: design never keeps the clock running.
    if (mode_ == WorkspaceMode::design && isPlaying_)
        togglePlay();
}

QString EditorModel::documentName() const
{
    if (fileURL_) {
        const QFileInfo info(*fileURL_);
        const QString name = info.fileName();
        const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
        return dot > 0 ? name.left(dot) : name;
    }
    if (importedName_)
        return *importedName_;
    return QStringLiteral("Untitled");
}

void EditorModel::resetState()
{
    // What held the document before (its history, the views) lets go of it from here on.
    MemoryReuse::beginLettingGo();
    ++resets_;
    gesture_.reset();  // a gesture in the document that went applies nothing more
    if (isPlaying_)
        togglePlay();
    setDirty(false);
    undoStack_.clear();
    Q_EMIT undoStackChanged();
    redoStack_.clear();
    Q_EMIT redoStackChanged();
    // A keyed edit of the new document would otherwise merge into the last step of the old
    // one, which went with its history: no step at all, and nothing to undo.
    lastUndoKey_.reset();
    select(std::nullopt, false);
    setActiveLayerID(std::nullopt);
    setPlayhead(0);
    setShowStart(false);
    setImportedName(std::nullopt);
    // The view may still be laying itself out for the new document: fit on a later turn.
    QMetaObject::invokeMethod(this, [view = canvasView_] {
        if (view)
            QMetaObject::invokeMethod(view, "fit");
    }, Qt::QueuedConnection);
    Q_EMIT documentReplaced();
    endLettingGoOnceFollowed();
    giveBackLater();
}

void EditorModel::newDocument(const FormatPreset &preset)
{
    QuorlDocument doc;
    doc.width = preset.width;
    doc.height = preset.height;
    const PresetLayout layout = presetLayout(preset);
    layout.applyTo(doc.grid);
    setDocument(doc);
    setFileURL(std::nullopt);
    resetState();
    setMode(layout.workspace);
}

}  // namespace quorl
