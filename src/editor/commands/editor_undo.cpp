#include "editor/editor_model.h"

#include <QScopeGuard>

#include <algorithm>

namespace quorl {

void EditorModel::checkpoint(const std::optional<QString> &key)
{
    settleGesture();
    if (gesture_) {
        gesture_->othersStepped = true;
        // The edit that follows acts on the document without the gesture, which comes back over
        // what it left once it is done.
        liftGestureForTurn();
    }
    const double now = clocks_.wall();
    // A negative difference (the wall clock went back) counts as within the window.
    if (key && lastUndoKey_ && *key == *lastUndoKey_ && now - lastUndoDate_ < undoMergeWindow) {
        lastUndoDate_ = now;
        setDirty(true);
        return;
    }
    if (!gesture_) {
        takeStep(document_, key, now);
        return;
    }
    gesture_->beforeOthers = gesture_->liftedFrom.value_or(document_);
    const QuorlDocument before = withoutGesture();
    // An edit the gesture wrote over (an arrow key during a move) left the document without the
    // gesture as the step taken during it before holds it: that step stands for this one too; so
    // does the step before an edit of the layers the gesture made alone.
    const bool repeats = repeatsStepDuringGesture(before, gesture_->stepsFrom)
        || (gesture_->ownsMade && !undoStack_.isEmpty() && undoStack_.constLast() == before);
    gesture_->othersStepAt = nextUndoPosition() - (repeats ? 1 : 0);
    takeStep(before, key, now, !repeats);
}

void EditorModel::takeStep(const QuorlDocument &before, const std::optional<QString> &key, double now, bool append)
{
    lastUndoKey_ = key;
    lastUndoDate_ = now;
    // Kept steps from here on were undone, and their redo goes now.
    const quint64 at = nextUndoPosition();
    keptUndoSteps_.removeIf([at](quint64 p) { return p >= at; });
    if (append) {
        dirtyBeforeStep_ = isDirty_;
        appendUndoStep(before);
    }
    redoStack_.clear();
    Q_EMIT redoStackChanged();
    setDirty(true);
}

void EditorModel::removeUndoStep(quint64 position)
{
    if (position < undoDropped_ || position >= nextUndoPosition())
        return;
    undoStack_.removeAt(qsizetype(position - undoDropped_));
    keptUndoSteps_.removeAll(position);
    for (quint64 &p : keptUndoSteps_)
        if (p > position)
            --p;
    Q_EMIT undoStackChanged();
}

void EditorModel::appendUndoStep(const QuorlDocument &document)
{
    undoStack_.append(document);
    if (undoStack_.size() > undoLimit)
        dropOldestStep();
    Q_EMIT undoStackChanged();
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
    settleGesture();
    if (undoStack_.isEmpty())
        return;
    holdLiftedGesture();
    // The newest step is the gesture's own: typing in place, whose step stands from where the
    // typing began, or the press's step it is folded into (a new text layer's). It ends there as
    // its release would, and the undo takes that step back whole: a redo gives it as it was.
    if (gesture_ && gesture_->changed && (gesture_->drive->endsAtSave() || (gesture_->fold && !gesture_->othersStepped)))
        endGesture(gesture_->drive.get());
    // Otherwise it is an edit like another's: it acts on the document without the gesture, which
    // goes on over what it gives.
    QuorlDocument restored = undoStack_.takeLast();
    Q_EMIT undoStackChanged();
    const QuorlDocument before = document_;
    if (gesture_ && gesture_->ownsMade)
        putMade(restored, startValues());
    redoStack_.append(withoutGesture());
    Q_EMIT redoStackChanged();
    setDocument(restored);
    lastUndoKey_.reset();
    carryGesture(before, HistoryMove::undo);
    validateSelection();
    soundChanged();
}

void EditorModel::revertStep()
{
    settleGesture();
    if (undoStack_.isEmpty())
        return;
    QuorlDocument restored = undoStack_.takeLast();
    Q_EMIT undoStackChanged();
    const QuorlDocument before = document_;
    setDocument(restored);
    lastUndoKey_.reset();
    carryGesture(before, HistoryMove::revert);
    validateSelection();
    soundChanged();
}

void EditorModel::redo()
{
    settleGesture();
    if (redoStack_.isEmpty())
        return;
    holdLiftedGesture();
    QuorlDocument restored = redoStack_.takeLast();
    Q_EMIT redoStackChanged();
    const QuorlDocument before = document_;
    if (gesture_ && gesture_->ownsMade)
        putMade(restored, startValues());
    undoStack_.append(withoutGesture());
    Q_EMIT undoStackChanged();
    setDocument(restored);
    lastUndoKey_.reset();
    carryGesture(before, HistoryMove::redo);
    validateSelection();
    soundChanged();
}

// ---- a gesture across the others' steps ------------------------------------------------------------

const GestureDrive *EditorModel::openGesture()
{
    return gesture_ && settleGesture() ? gesture_->drive.get() : nullptr;
}

void EditorModel::beginGesture(std::shared_ptr<GestureDrive> drive, bool foldIntoLastStep)
{
    if (gesture_)
        endGesture(gesture_->drive.get());
    OpenGesture g;
    g.drive = std::move(drive);
    g.resets = resets_;
    g.fold = foldIntoLastStep && !undoStack_.isEmpty();
    g.stepsFrom = nextUndoPosition();
    g.dirtyBefore = g.fold ? dirtyBeforeStep_ : isDirty_;
    if (g.fold) {
        // What the press made: the layers its step does not hold.
        QSet<QUuid> held;
        for (const Layer &l : undoStack_.constLast().allLayers())
            held.insert(l->id);
        for (const Layer &l : document_.allLayers())
            if (!held.contains(l->id))
                g.made.insert(l->id);
    }
    gesture_ = std::move(g);
    // As a step taken at the press would: a keyed edit after it is never merged with one before.
    lastUndoKey_.reset();
}

namespace {

// The ids a copy gave its original's layers and effects, at any depth: original's → copy's.
void noteCopyIDs(const Layer &original, const Layer &copy, QHash<QUuid, QUuid> &ids)
{
    ids.insert(original->id, copy->id);
    for (qsizetype i = 0; i < std::min(original->effects.size(), copy->effects.size()); ++i)
        ids.insert(original->effects[i].id, copy->effects[i].id);
    for (qsizetype i = 0; i < std::min(original->children.size(), copy->children.size()); ++i)
        noteCopyIDs(original->children[i], copy->children[i], ids);
}

// A copy of the layer with the ids `ids` gives its layers and effects; those it has none for yet
// (joined the original since) get new ones, noted there, so that every copy made of it agrees.
Layer copyWithIDs(const Layer &original, QHash<QUuid, QUuid> &ids)
{
    const auto idOf = [&ids](const QUuid &id) {
        auto it = ids.constFind(id);
        if (it == ids.cend())
            it = ids.insert(id, QUuid::createUuid());
        return *it;
    };
    Layer copy = original;
    LayerData *c = copy.operator->();
    c->id = idOf(original->id);
    for (Layer &child : c->children)
        child = copyWithIDs(child, ids);
    for (Effect &e : c->effects)
        e.id = idOf(e.id);
    return copy;
}

}  // namespace

void EditorModel::beginGesture(std::shared_ptr<GestureDrive> drive, const Copies &made)
{
    beginGesture(std::move(drive));
    for (auto it = made.cbegin(); it != made.cend(); ++it) {
        gesture_->made.insert(it.key());
        const std::optional<Layer> copy = document_.layer(it.key()), original = document_.layer(it.value());
        if (copy && original) {
            gesture_->madeFrom.insert(it.key(), it.value());
            noteCopyIDs(*original, *copy, gesture_->copyIDs);
        }
    }
    gesture_->ownsMade = !gesture_->made.isEmpty();
}

void EditorModel::putMade(QuorlDocument &to, const QuorlDocument &from)
{
    if (!gesture_ || to.activeIndex != from.activeIndex)
        return;
    for (const QUuid &id : gesture_->made) {
        if (to.find(id))
            continue;
        // A copy is of its original as it stands, whatever another did to that meanwhile: made
        // again from it, right above it, as a press there would make it.
        if (const std::optional<IndexPath> at = gesture_->madeFrom.contains(id) ? to.find(gesture_->madeFrom.value(id)) : std::nullopt) {
            const Layer original = to.layerAt(*at);
            Layer copy = copyWithIDs(original, gesture_->copyIDs);
            copy->name = original->name + QStringLiteral(" copy");
            IndexPath parent = *at;
            const int index = parent.takeLast();
            to.modifySiblings(parent, [&](QList<Layer> &siblings) { siblings.insert(index + 1, copy); });
            continue;
        }
        const std::optional<IndexPath> path = from.find(id);
        if (!path)
            continue;
        IndexPath parent = *path;
        const int index = parent.takeLast();
        // Within another it made, it comes with that one.
        if (!parent.isEmpty() && gesture_->made.contains(from.layerAt(parent)->id))
            continue;
        const QList<Layer> &siblings = parent.isEmpty() ? from.layers() : from.layerAt(parent)->children.list();
        const std::optional<QUuid> below = index > 0 ? std::optional(siblings[index - 1]->id) : std::nullopt;
        IndexPath into;
        if (!parent.isEmpty()) {
            std::optional<IndexPath> there = to.find(from.layerAt(parent)->id);
            // Its parent is gone (ungrouped): it goes with the layer it lay above, as that one went.
            if (!there && below)
                if (const std::optional<IndexPath> beside = to.find(*below)) {
                    there = *beside;
                    there->takeLast();
                }
            if (!there)
                continue;
            into = *there;
        }
        const Layer layer = from.layerAt(*path);
        to.modifySiblings(into, [&](QList<Layer> &list) {
            qsizetype at = std::min<qsizetype>(index, list.size());
            if (below)
                for (qsizetype i = 0; i < list.size(); ++i)
                    if (list[i]->id == *below)
                        at = i + 1;
            list.insert(at, layer);
        });
    }
}

bool EditorModel::gestureOpen(const GestureDrive *drive)
{
    return gesture_ && gesture_->drive.get() == drive && settleGesture();
}

bool EditorModel::stepGesture(const GestureDrive *drive)
{
    if (!gestureOpen(drive))
        return false;
    gesture_->changed = true;
    gesture_->lifted = false;
    gesture_->liftedFrom.reset();
    mutateDocument([this](QuorlDocument &d) { gesture_->drive->write(d, GestureDrive::Values::latest); });
    setDirty(true);
    return true;
}

bool EditorModel::liftGesture()
{
    if (!gesture_ || !settleGesture() || gesture_->lifted || !gesture_->changed)
        return false;
    // Nobody hears of it: whatever edits the document next says so, and a hold with no edit between
    // gives back the very document it lifted.
    gesture_->liftedFrom = document_;
    gesture_->drive->write(document_, GestureDrive::Values::start);
    // The layers it made are its own: the edit meets the document without them.
    if (gesture_->ownsMade) {
        gesture_->madeAside = document_;
        document_.remove(gesture_->made);
    }
    gesture_->drive->lifted();
    measured_.clear();
    gesture_->lifted = true;
    gesture_->editedWhileLifted = false;
    return true;
}

void EditorModel::liftGestureForTurn()
{
    if (liftGesture())
        QMetaObject::invokeMethod(this, [this] { holdGesture(); }, Qt::QueuedConnection);
}

void EditorModel::holdGesture()
{
    if (!gesture_ || !gesture_->lifted)
        return;
    gesture_->lifted = false;
    const std::optional<QuorlDocument> from = std::move(gesture_->liftedFrom);
    gesture_->liftedFrom.reset();
    QuorlDocument held = document_;
    const std::optional<QuorlDocument> aside = std::move(gesture_->madeAside);
    gesture_->madeAside.reset();
    if (aside && gesture_->resets == resets_) {
        // They come back as the lift took them away, without the gesture's change: the latest
        // values are laid over them below, as over every layer it drives.
        putMade(held, *aside);
        document_ = held;
    }
    if (!settleGesture())
        return;
    gesture_->drive->write(held, GestureDrive::Values::latest);
    if (!gesture_->editedWhileLifted && from && held == *from) {
        measured_.clear();
        document_ = *from;
        return;
    }
    mutateDocument([&held](QuorlDocument &d) { d = std::move(held); });
}

void EditorModel::holdLiftedGesture()
{
    // The history moves under the gesture as it stands: lifted, the document lacks what it did,
    // which would have no state to go to if the move took its layer away (an agent's undo of the
    // text being typed into).
    if (gesture_ && gesture_->lifted)
        holdGesture();
}

void EditorModel::endGesture(const GestureDrive *drive)
{
    if (!gestureOpen(drive))
        return;
    // It ends holding its latest values, over whatever another edit left.
    holdGesture();
    if (!gestureOpen(drive))
        return;
    const QuorlDocument before = withoutGesture();
    const OpenGesture g = std::move(*gesture_);
    gesture_.reset();
    const auto closed = qScopeGuard([this] { Q_EMIT gestureClosed(); });
    if (!g.changed)
        return;
    if (g.fold && !g.othersStepped)
        return;  // the press's step holds the document before it already
    // Its change came to nothing (a span that could not move, or another's edit meanwhile took
    // away what it drives): a step would change nothing.
    if (before == document_) {
        restoreDirty(g);
        return;
    }
    takeStep(before, std::nullopt, clocks_.wall(), !repeatsStepDuringGesture(before, g.stepsFrom));
}

void EditorModel::cancelGesture(const GestureDrive *drive)
{
    if (!gestureOpen(drive))
        return;
    const OpenGesture g = std::move(*gesture_);
    gesture_.reset();
    const auto closed = qScopeGuard([this] { Q_EMIT gestureClosed(); });
    if (g.fold && !g.othersStepped) {
        // The press's step is still the newest and holds the document before the press.
        revertStep();
    } else {
        if (g.changed && !g.lifted)
            mutateDocument([&g](QuorlDocument &d) { g.drive->write(d, GestureDrive::Values::start); });
        if (g.fold)
            takeBackPress(g);
        if (g.ownsMade)
            mutateDocument([&g](QuorlDocument &d) { d.remove(g.made); });
        // A step taken meanwhile whose edit the gesture wrote over (an agent setting what it drives)
        // now changes nothing: it goes.
        if (nextUndoPosition() > g.stepsFrom && undoStack_.constLast() == document_)
            removeUndoStep(nextUndoPosition() - 1);
    }
    restoreDirty(g);
}

void EditorModel::interruptGesture()
{
    if (gesture_)
        endGesture(gesture_->drive.get());
    Q_EMIT gestureInterrupted();
}

void EditorModel::leaveArtboard()
{
    // Those holding a press or an edit end theirs (ending its gesture); a gesture nobody holds
    // there (a panel's) ends here, but for a value being typed, which goes on where it began.
    Q_EMIT leavingArtboard();
    if (gesture_ && !gesture_->drive->outlivesArtboard())
        endGesture(gesture_->drive.get());
}

void EditorModel::restoreDirty(const OpenGesture &g)
{
    // Unedited only when the document is what its file holds: after a save during the gesture,
    // the flag it found at its start says nothing of the file.
    if (g.saved)
        setDirty(!(document_ == *g.saved));
    else if (!g.othersStepped)
        setDirty(g.dirtyBefore);
}

void EditorModel::takeBackPress(const OpenGesture &g)
{
    if (g.made.isEmpty())
        return;
    mutateDocument([&g](QuorlDocument &d) { d.remove(g.made); });
    // The steps taken since the press hold what it made; without it, the first of them holds
    // what the press's own step holds, which therefore goes.
    const quint64 press = g.stepsFrom - 1;
    for (qsizetype i = 0; i < undoStack_.size(); ++i)
        if (undoDropped_ + quint64(i) > press)
            undoStack_[i].remove(g.made);
    for (QuorlDocument &d : redoStack_)
        d.remove(g.made);
    removeUndoStep(press);
    // A step taken since that only changed what the press made now changes nothing: it goes too.
    for (quint64 p = nextUndoPosition(); p-- > std::max(press, undoDropped_);) {
        const qsizetype i = qsizetype(p - undoDropped_);
        const QuorlDocument &after = i + 1 < undoStack_.size() ? undoStack_[i + 1] : document_;
        if (undoStack_[i] == after)
            removeUndoStep(p);
    }
    Q_EMIT undoStackChanged();
    Q_EMIT redoStackChanged();
}

bool EditorModel::repeatsStepDuringGesture(const QuorlDocument &before, quint64 stepsFrom) const
{
    return nextUndoPosition() > stepsFrom && !undoStack_.isEmpty() && undoStack_.constLast() == before;
}

QuorlDocument EditorModel::startValues() const
{
    QuorlDocument copy = document_;
    if (gesture_ && gesture_->changed && !gesture_->lifted)
        gesture_->drive->write(copy, GestureDrive::Values::start);
    return copy;
}

QuorlDocument EditorModel::withoutGesture() const
{
    QuorlDocument copy = startValues();
    if (gesture_ && gesture_->ownsMade)
        copy.remove(gesture_->made);
    return copy;
}

bool EditorModel::settleGesture()
{
    if (!gesture_)
        return false;
    if (gesture_->resets != resets_) {
        gesture_.reset();
        return false;
    }
    // Lifted, it holds the layers it made aside: they are not gone.
    if (gesture_->drive->present(document_) || (gesture_->lifted && gesture_->ownsMade))
        return true;
    // Another's edit took away what the gesture drives: it ends as its release would over the
    // document without it, which holds nothing of it, so the history keeps no state of it half-way.
    // Typing in place is the exception: what it wrote stood as it went, so it stays a step of its
    // own, before that edit's.
    const OpenGesture g = std::move(*gesture_);
    gesture_.reset();
    if (g.drive->endsAtSave() && g.changed && g.beforeOthers && g.othersStepAt + 1 == nextUndoPosition()
        && !(undoStack_.constLast() == *g.beforeOthers))
        appendUndoStep(*g.beforeOthers);
    return false;
}

void EditorModel::carryGesture(const QuorlDocument &before, HistoryMove move)
{
    if (!gesture_)
        return;
    gesture_->othersStepped = true;
    gesture_->beforeOthers.reset();
    gesture_->lifted = false;
    gesture_->liftedFrom.reset();
    // The document came back without the gesture, as an edit made while it was lifted leaves it:
    // it goes on over it, if it can.
    gesture_->drive->lifted();
    if (gesture_->drive->present(document_)) {
        if (gesture_->changed)
            mutateDocument([this](QuorlDocument &d) { gesture_->drive->write(d, GestureDrive::Values::latest); });
        return;
    }
    // What the gesture drives is not in the document that came back: what it did stays a step of
    // its own, next to the one left behind.
    const bool changed = gesture_->changed;
    gesture_.reset();
    if (!changed)
        return;
    if (move == HistoryMove::undo && !redoStack_.isEmpty() && !(redoStack_.constLast() == before)) {
        redoStack_.insert(redoStack_.size() - 1, before);
        Q_EMIT redoStackChanged();
    } else if (move == HistoryMove::redo && !undoStack_.isEmpty() && !(undoStack_.constLast() == before)) {
        appendUndoStep(before);
    }
}

bool EditorModel::continuesLastStep(const QString &undoKey) const
{
    // As checkpoint() merges; a negative difference (the wall clock went back) counts as within.
    return !undoStack_.isEmpty() && lastUndoKey_ == undoKey && clocks_.wall() - lastUndoDate_ < undoMergeWindow;
}

void EditorModel::keyLastStep(const QString &undoKey, double at)
{
    lastUndoKey_ = undoKey;
    lastUndoDate_ = at;
}

}  // namespace quorl
