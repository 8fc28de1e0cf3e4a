#include "editor/editor_model.h"

namespace quorl {

void EditorModel::checkpoint(const std::optional<QString> &key)
{
    const double now = clocks_.wall();
    // A negative difference (the wall clock went back) counts as within the window.
    if (key && lastUndoKey_ && *key == *lastUndoKey_ && now - lastUndoDate_ < undoMergeWindow) {
        lastUndoDate_ = now;
        setDirty(true);
        return;
    }
    lastUndoKey_ = key;
    lastUndoDate_ = now;
    // Kept steps from here on were undone, and their redo goes now.
    const quint64 at = nextUndoPosition();
    keptUndoSteps_.removeIf([at](quint64 p) { return p >= at; });
    undoStack_.append(document_);
    if (undoStack_.size() > undoLimit)
        dropOldestStep();
    Q_EMIT undoStackChanged();
    redoStack_.clear();
    Q_EMIT redoStackChanged();
    setDirty(true);
}

void EditorModel::keepUndoStep(quint64 position)
{
    if (position >= undoDropped_ && position < nextUndoPosition() && !keptUndoSteps_.contains(position))
        keptUndoSteps_.append(position);
}

void EditorModel::dropOldestStep()
{
    qsizetype i = 0;
    while (i < undoStack_.size() && keptUndoSteps_.contains(undoDropped_ + quint64(i)))
        ++i;
    if (i == undoStack_.size())
        i = 0;  // every step is kept: the oldest goes all the same
    const quint64 dropped = undoDropped_ + quint64(i);
    undoStack_.removeAt(i);
    keptUndoSteps_.removeAll(dropped);
    // The steps after it keep their positions; the kept ones before it move up into its place.
    ++undoDropped_;
    for (quint64 &p : keptUndoSteps_)
        if (p < dropped)
            ++p;
}

void EditorModel::undo()
{
    if (undoStack_.isEmpty())
        return;
    QuorlDocument restored = undoStack_.takeLast();
    Q_EMIT undoStackChanged();
    redoStack_.append(document_);
    Q_EMIT redoStackChanged();
    setDocument(restored);
    lastUndoKey_.reset();
    validateSelection();
    soundChanged();
}

void EditorModel::revertStep()
{
    if (undoStack_.isEmpty())
        return;
    QuorlDocument restored = undoStack_.takeLast();
    Q_EMIT undoStackChanged();
    setDocument(restored);
    lastUndoKey_.reset();
    validateSelection();
    soundChanged();
}

void EditorModel::redo()
{
    if (redoStack_.isEmpty())
        return;
    QuorlDocument restored = redoStack_.takeLast();
    Q_EMIT redoStackChanged();
    undoStack_.append(document_);
    Q_EMIT undoStackChanged();
    setDocument(restored);
    lastUndoKey_.reset();
    validateSelection();
    soundChanged();
}

}  // namespace quorl
