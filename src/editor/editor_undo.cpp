/*
 * Keeps the history as whole-document snapshots on two stacks. An edit must call checkpoint before
 * it changes the document, since the snapshot is the document as it stands; undo and redo then
 * swap the current document with the top of a stack.
 */
#include "editor_model.h"

namespace quorl {

void EditorModel::checkpoint(const std::optional<QString> &key)
{
    const double now = clocks_.wall();
    // A negative difference (the wall clock went back) counts as within the window.
    if (key && lastUndoKey_ && *key == *lastUndoKey_ && now - lastUndoDate_ < undoMergeWindow) {
        // Each merged edit restarts the window, so a steady run of edits with one key stays a
        // single step however long it lasts.
        lastUndoDate_ = now;
        setDirty(true);
        return;
    }
    lastUndoKey_ = key;
    lastUndoDate_ = now;
    undoStack_.append(document_);
    if (undoStack_.size() > undoLimit)
        undoStack_.removeFirst();
    Q_EMIT undoStackChanged();
    redoStack_.clear();
    Q_EMIT redoStackChanged();
    setDirty(true);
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
    // Otherwise an edit with the same key soon afterwards would merge and get no step of its own.
    lastUndoKey_.reset();
    validateSelection();
    soundChanged();
}

// Unlike undo, this puts nothing on the redo stack, so the state it drops cannot be redone.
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
