/*
 * Checks the editor model as a whole: its properties and signals, the undo history, selection, the
 * playback clock and the reading of document files. The tests drive the model through its public
 * calls and read its state back, with spies counting signals. Wall time decides whether keyed
 * checkpoints merge, and host time moves the playhead at each tick; the tests set both by hand, so
 * merging and playback need no real waiting. A checkpoint stores the document as it stands, so it
 * has to come before the change it is meant to undo.
 */
#include "editor/files/document_io.h"
#include "editor/editor_model.h"
#include "editor/files/format_preset.h"
#include "editor_test_support.h"

#include <QCoroTask>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace quorl;
using namespace quorl::test;

namespace {

class EditorModelTest : public EditorFixture {
protected:
    // Changes the document without taking a step, so a test that wants the rename undoable calls
    // checkpoint first. The layer is looked up by its current name, which means a second rename
    // has to start from the new one.
    void rename(const QString &from, const QString &to)
    {
        model.mutateDocument([&](QuorlDocument &d) { d.update(idOf(from), [&](Layer &l) { l->name = to; }); });
    }
};

}  // namespace

// ---- state and observation --------------------------------------------------------------

TEST_F(EditorModelTest, NewModelDefaults)
{
    EXPECT_TRUE(model.showStart());
    EXPECT_EQ(model.mode(), WorkspaceMode::design);
    EXPECT_EQ(model.tool(), Tool::select);
    EXPECT_EQ(model.zoom(), 1);
    EXPECT_TRUE(model.snapping() && model.autoKey() && model.loopPlayback());
    EXPECT_FALSE(model.lockAspect());
    EXPECT_EQ(model.fillColor(), RGBA(20 / 255.0, 21 / 255.0, 19 / 255.0, 1));
    // No stroke colour is set at first, yet a weight is there for when one is chosen.
    EXPECT_FALSE(model.strokeColor());
    EXPECT_EQ(model.strokeWeight(), 2);
    EXPECT_EQ(model.brushColor(), RGBA(229 / 255.0, 53 / 255.0, 43 / 255.0, 1));
    EXPECT_EQ(model.brushSize(), 24);
    EXPECT_EQ(model.brushHardness(), 0.7);
    EXPECT_EQ(model.bucketTolerance(), 32);
    EXPECT_FALSE(model.canUndo() || model.canRedo());
    EXPECT_EQ(model.documentName(), QStringLiteral("Untitled"));
    EXPECT_EQ(model.orvaneLink().state(), OrvaneLink::State::off);
}

// Most setters here compare with the current value and stay silent when it is equal, as with
// setting the time to the 0 it already has. The document and the sound filter are announced even
// when the same value is set again. A listener must therefore expect documentChanged without any
// difference in the document.
TEST_F(EditorModelTest, SettersNotifyOnlyOnChangeExceptTheAlwaysNotifyingOnes)
{
    QSignalSpy playhead(&model, &EditorModel::playheadChanged);
    QSignalSpy zoom(&model, &EditorModel::zoomChanged);
    QSignalSpy document(&model, &EditorModel::documentChanged);
    QSignalSpy filter(&model, &EditorModel::soundFilterChanged);

    model.setCurrentTime(0);
    EXPECT_EQ(playhead.count(), 0);
    model.setCurrentTime(2.013);
    EXPECT_EQ(playhead.count(), 1);
    EXPECT_EQ(model.playhead(), 2.013);  // no snapping through currentTime

    model.setZoom(std::nan(""));
    model.setZoom(std::nan(""));  // NaN never equals itself: both notify
    EXPECT_EQ(zoom.count(), 2);

    model.setDocument(model.document());
    EXPECT_EQ(document.count(), 1);
    model.setSoundFilter(std::nullopt);
    EXPECT_EQ(filter.count(), 1);
}

// The name comes from the file with only its last suffix removed, so "My File.final.quorl" gives
// "My File.final"; without a file the imported name is used.
TEST_F(EditorModelTest, DocumentNameAndMode)
{
    model.setFileURL(QStringLiteral("/tmp/My File.final.quorl"));
    EXPECT_EQ(model.documentName(), QStringLiteral("My File.final"));
    model.setFileURL(std::nullopt);
    model.setImportedName(QStringLiteral("Brochure"));
    EXPECT_EQ(model.documentName(), QStringLiteral("Brochure"));

    // In design mode the current time reads as designTime, not as the playhead.
    EXPECT_EQ(model.currentTime(), designTime);
    model.setMode(WorkspaceMode::motion);
    model.togglePlay();
    // Setting the mode it already has must not stop playback; only the real change back to design
    // does, and that also removes the timer.
    model.setMode(WorkspaceMode::motion);
    EXPECT_TRUE(model.isPlaying());
    model.setMode(WorkspaceMode::design);
    EXPECT_FALSE(model.isPlaying());
    EXPECT_FALSE(model.hasPlayTimer());
}

// What belongs to the document goes: history, dirty flag, selection, active layer, imported name
// and playhead. The tool and the mode belong to the person's way of working and stay, so each is
// set to something other than its default first.
TEST_F(EditorModelTest, ResetStateClearsPerDocumentStateOnly)
{
    setLayers({shape("A")});
    model.setTool(Tool::pen);
    model.setMode(WorkspaceMode::motion);
    model.checkpoint();
    model.select(idOf("A"));
    model.setActiveLayerID(idOf("A"));
    model.setCurrentTime(3);
    model.setImportedName(QStringLiteral("x"));
    model.resetState();
    EXPECT_FALSE(model.isDirty() || model.canUndo() || model.canRedo() || model.showStart());
    EXPECT_TRUE(model.selection().isEmpty());
    EXPECT_FALSE(model.activeLayerID() || model.importedName());
    EXPECT_EQ(model.playhead(), 0);
    EXPECT_EQ(model.tool(), Tool::pen);
    EXPECT_EQ(model.mode(), WorkspaceMode::motion);
}

TEST_F(EditorModelTest, NewDocumentFromPresets)
{
    struct Case {
        const char *preset;
        qint64 columns;
        double gutter;
        double margin;
        WorkspaceMode mode;
    };
    const Case cases[] = {
        {"Story", 6, 22, 65, WorkspaceMode::design},
        {"A4 Portrait", 6, 12, 36, WorkspaceMode::design},
        {"HD Video", 12, 22, 65, WorkspaceMode::motion},
    };
    for (const Case &c : cases) {
        // Set anew for each preset, so that the check below shows newDocument clearing the old
        // path. Otherwise a save of the new document could land on the previous file.
        model.setFileURL(QStringLiteral("/tmp/old.quorl"));
        model.newDocument(*formatPresetNamed(QString::fromLatin1(c.preset)));
        const QuorlDocument &d = model.document();
        EXPECT_EQ(d.grid.columns, c.columns) << c.preset;
        EXPECT_EQ(d.grid.gutter, c.gutter) << c.preset;
        EXPECT_EQ(d.grid.margin, c.margin) << c.preset;
        EXPECT_FALSE(d.grid.visible);
        EXPECT_EQ(model.mode(), c.mode) << c.preset;
        EXPECT_FALSE(model.fileURL());
        EXPECT_FALSE(model.showStart());
    }
}

// The frame rate is corrected as the mutation is applied, so the document never keeps the bad
// value and code that divides by it needs no check of its own. Zero, negative, infinite and NaN
// rates all become defaultFps.
TEST_F(EditorModelTest, NonPositiveOrNonFiniteFpsNeverReachesADivision)
{
    for (double bad : {0.0, -24.0, std::numeric_limits<double>::infinity(), std::nan("")}) {
        model.mutateDocument([&](QuorlDocument &d) { d.fps = bad; });
        EXPECT_EQ(model.document().fps, defaultFps) << bad;
        model.seek(1.01);
        EXPECT_TRUE(std::isfinite(model.playhead())) << bad;
    }
}

// ---- undo -------------------------------------------------------------------------------

TEST_F(EditorModelTest, CheckpointMerging)
{
    // A checkpoint merges when its key equals the last one and less than a second has passed since
    // the last call with it. Each call moves that window on, so gaps of 0.9 s keep merging however
    // long the run lasts, while a gap of exactly 1 s starts a new step. An empty key is still a
    // key, unlike a missing one. A clock set back gives a negative gap, which is below a second
    // and merges.
    struct Call {
        double at;       // wall seconds after the first call
        const char *key;  // null: no key
    };
    struct Case {
        const char *what;
        QList<Call> calls;
        qsizetype snapshots;
    };
    const Case cases[] = {
        {"same key 0.5 s apart", {{0, "drag"}, {0.5, "drag"}, {1.0, "drag"}}, 1},
        {"window slides", {{0, "k"}, {0.9, "k"}, {1.8, "k"}, {2.7, "k"}, {3.6, "k"}, {4.5, "k"}, {5.0, "k"}}, 1},
        {"pause of a second", {{0, "k"}, {0.5, "k"}, {1.5, "k"}}, 2},
        {"no key never merges", {{0, nullptr}, {0, nullptr}}, 2},
        {"only the last key counts", {{0, "A"}, {0.1, "B"}, {0.2, "A"}}, 3},
        {"empty key merges", {{0, ""}, {0.2, ""}}, 1},
        {"a clock that went back merges", {{0, "k"}, {-5, "k"}}, 1},
    };
    for (const Case &c : cases) {
        // A model for each case, so that no key or step carries over from the case before.
        EditorModel m(time.clocks());
        const double start = time.wall;
        for (const Call &call : c.calls) {
            time.wall = start + call.at;
            m.checkpoint(call.key ? std::optional<QString>(QString::fromLatin1(call.key)) : std::nullopt);
        }
        EXPECT_EQ(m.undoStack().size(), c.snapshots) << c.what;
        EXPECT_TRUE(m.isDirty()) << c.what;
        time.wall = start + 100;
    }
}

// Step i stores the document before rename i, so the 201 steps hold v0 to v200. The limit drops
// the oldest, v0, and undoing everything stops at v1. Undo moves the steps to the redo stack,
// which then holds all 200.
TEST_F(EditorModelTest, HistoryIsCappedAtTwoHundredSteps)
{
    setLayers({shape("v0")});
    QString previous = QStringLiteral("v0");
    for (int i = 1; i <= 201; ++i) {
        model.checkpoint();
        const QString next = QStringLiteral("v%1").arg(i);
        rename(previous, next);
        previous = next;
    }
    ASSERT_EQ(model.undoStack().size(), 200);
    while (model.canUndo())
        model.undo();
    // The document before the very first checkpoint is gone; the oldest kept is after it.
    EXPECT_EQ(model.document().layers()[0]->name, QStringLiteral("v1"));
    EXPECT_EQ(model.redoStack().size(), 200);
}

// A kept step (the state before a script's first change) outlasts the limit: older steps go
// first, then newer ones that are not kept; undo and redo across it keep it, and a change made
// after undoing past it lets it go.
TEST_F(EditorModelTest, AKeptStepOutlastsTheCap)
{
    setLayers({shape("v0")});
    const auto name = [&] { return model.document().layers()[0]->name; };
    const auto edit = [&](int from, int to) {
        for (int i = from; i <= to; ++i) {
            model.checkpoint();
            rename(name(), QStringLiteral("v%1").arg(i));
        }
    };
    const auto undoAll = [&] {
        while (model.canUndo())
            model.undo();
        return name();
    };
    edit(1, 10);
    // The position is read before the step is taken, because it names the step that the next
    // checkpoint will make. That step stores v10, the state before the rename to v11.
    const quint64 eleventh = model.nextUndoPosition();
    edit(11, 11);
    model.keepUndoStep(eleventh);  // back to v10
    model.keepUndoStep(model.nextUndoPosition() + 5);  // not taken yet: nothing to keep
    // By now 400 steps have been taken, storing v0 to v399. Of the 200 that remain, one is the
    // kept v10 and the others are the newest 199, v201 to v399. So 199 undos reach v201 and the
    // last one jumps straight to v10.
    edit(12, 400);
    ASSERT_EQ(model.undoStack().size(), 200);
    for (int i = 0; i < 199; ++i)
        model.undo();  // one step at a time
    EXPECT_EQ(name(), QStringLiteral("v201"));
    EXPECT_EQ(undoAll(), QStringLiteral("v10"));
    // Redone to the end and undone again, the same.
    while (model.canRedo())
        model.redo();
    EXPECT_EQ(undoAll(), QStringLiteral("v10"));

    // Undone past it, a new change ends its redo and it is kept no more.
    edit(1000, 1400);
    EXPECT_EQ(undoAll(), QStringLiteral("v1200"));
}

// Undo and redo give back equal documents and move one step between the two stacks.
TEST_F(EditorModelTest, UndoRedoRoundTripAndForgetTheKey)
{
    setLayers({shape("A")});
    const QuorlDocument before = model.document();
    model.checkpoint(QStringLiteral("k"));
    rename("A", "B");
    const QuorlDocument after = model.document();
    // Cleared by hand so that a change of the flag by undo would show.
    model.setDirty(false);

    model.undo();
    EXPECT_EQ(model.document(), before);
    EXPECT_FALSE(model.isDirty());  // undo leaves the flag alone
    model.redo();
    EXPECT_EQ(model.document(), after);
    EXPECT_EQ(model.undoStack().size(), 1);

    model.undo();
    // Were the key remembered, this checkpoint would merge into a step that is no longer on the
    // stack, and the next change could not be undone. As a new step it also empties the redo
    // stack.
    model.checkpoint(QStringLiteral("k"));  // at once, same key: the undo forgot it
    EXPECT_EQ(model.undoStack().size(), 1);
    EXPECT_FALSE(model.canRedo());

    // With no history undo does nothing at all: no signal is sent and the flag stays clear.
    EditorModel empty(time.clocks());
    QSignalSpy redo(&empty, &EditorModel::redoStackChanged);
    empty.undo();
    EXPECT_EQ(redo.count(), 0);
    EXPECT_FALSE(empty.isDirty());
}

// A new document starts a history of its own: its first keyed edit is a step even when the same key
// was used on the document before it a moment ago.
TEST_F(EditorModelTest, AKeyedEditOfANewDocumentIsAStepOfItsOwn)
{
    // The clock does not move between the two checkpoints, so the time alone would let them merge.
    // Had the key outlived the old document, the second would store nothing and the background
    // change could not be undone.
    setLayers({shape("A")});
    model.checkpoint(QStringLiteral("doc-bg"));
    model.mutateDocument([](QuorlDocument &d) { d.setBackground(RGBA(0, 0, 1, 1)); });

    model.newDocument(formatPresets().constFirst());
    const QuorlDocument fresh = model.document();
    model.checkpoint(QStringLiteral("doc-bg"));
    model.mutateDocument([](QuorlDocument &d) { d.setBackground(RGBA(1, 0, 0, 1)); });
    ASSERT_EQ(model.undoStack().size(), 1);
    model.undo();
    EXPECT_EQ(model.document(), fresh);
}

// A snapshot is a copy that shares its layers with the live document until one is written to.
// Renaming A detaches only that record, which keeps a long history cheap in memory.
TEST_F(EditorModelTest, SnapshotsStayIndependentOfLaterEdits)
{
    setLayers({shape("A"), shape("B")});
    model.checkpoint();
    rename("A", "Z");
    const QuorlDocument &snapshot = model.undoStack().constLast();
    EXPECT_EQ(snapshot.layers()[0]->name, QStringLiteral("A"));
    // The untouched sibling is one record in both documents.
    EXPECT_TRUE(snapshot.layers()[1].sharesDataWith(model.document().layers()[1]));
}

// B is the primary at first, being last in the list. The undo removes it from the document, so it
// leaves the selection and the primary passes to A; the selected anchors are dropped too.
TEST_F(EditorModelTest, UndoValidatesTheSelection)
{
    setLayers({shape("A")});
    model.checkpoint();
    model.mutateDocument([&](QuorlDocument &d) { d.layers().append(shape("B")); });
    model.select(QList<QUuid>{idOf("A"), idOf("B")}, false);
    model.setSelectedAnchors({AnchorRef{0, 1}});
    // Read before the undo, since the document no longer has a layer named B afterwards.
    const QUuid b = idOf("B");
    model.undo();
    EXPECT_EQ(model.selection(), (QSet<QUuid>{idOf("A")}));
    EXPECT_EQ(model.primaryID(), idOf("A"));
    EXPECT_TRUE(model.selectedAnchors().isEmpty());
    EXPECT_EQ(model.lastKnownLayer(b)->name, QStringLiteral("B"));  // found in the redo entry
    // An id found nowhere gives a placeholder with an empty name and an out time of 1, so a caller
    // always gets a layer to read.
    const Layer placeholder = model.lastKnownLayer(QUuid::createUuid());
    EXPECT_TRUE(placeholder->name.isEmpty());
    EXPECT_EQ(placeholder->outTime, 1);
}

// ---- selection --------------------------------------------------------------------------

TEST_F(EditorModelTest, SelectingOneLayer)
{
    // With the second argument true a layer is toggled: added and made primary if absent, removed
    // if present. Without it the layer replaces the whole selection.
    setLayers({shape("A"), shape("B"), shape("C")});
    const QUuid a = idOf("A"), b = idOf("B"), c = idOf("C");
    model.select(a);
    model.select(b, true);
    EXPECT_EQ(model.selection(), (QSet<QUuid>{a, b}));
    EXPECT_EQ(model.primaryID(), b);
    model.select(a, true);  // toggling off a non-primary keeps the primary
    EXPECT_EQ(model.primaryID(), b);
    model.select(b, true);
    EXPECT_TRUE(model.selection().isEmpty());
    EXPECT_FALSE(model.primaryID());

    model.select(QList<QUuid>{a, b, c}, false);
    model.select(b, true);  // the primary leaves: the frontmost remaining one takes over
    EXPECT_EQ(model.primaryID(), c);

    model.setSelectedAnchors({AnchorRef{0, 0}});
    // Adding nothing keeps the selected layers and clears only the anchors, while choosing nothing
    // without extending clears the layers as well.
    model.select(std::nullopt, true);
    EXPECT_TRUE(model.selectedAnchors().isEmpty());
    EXPECT_EQ(model.selection().size(), 2);
    model.select(std::nullopt, false);
    EXPECT_TRUE(model.selection().isEmpty());
}

// The last id of a list becomes the primary. Extending by an empty list changes nothing, and
// extending by a layer already selected keeps it and makes it the primary, where the single-layer
// call would have removed it.
TEST_F(EditorModelTest, SelectingLists)
{
    setLayers({shape("A"), shape("B"), shape("C")});
    const QUuid a = idOf("A"), b = idOf("B"), c = idOf("C");
    model.select(QList<QUuid>{a, b, c}, false);
    EXPECT_EQ(model.primaryID(), c);
    model.select(QList<QUuid>{}, true);
    EXPECT_EQ(model.primaryID(), c);
    EXPECT_EQ(model.selection().size(), 3);
    model.select(QList<QUuid>{a}, true);  // lists never toggle
    EXPECT_TRUE(model.selection().contains(a));
    EXPECT_EQ(model.primaryID(), a);
    model.select(QList<QUuid>{}, false);
    EXPECT_TRUE(model.selection().isEmpty());
    EXPECT_FALSE(model.primaryID());
}

// Only Box is a container, so it becomes the active layer when something inside it is selected.
// Both ancestors are expanded, though, container or not.
TEST_F(EditorModelTest, ActiveContainerAndExpandedAncestors)
{
    setLayers({group("Outer", {group("Box", {shape("Inside")}, true)}), shape("Top")});
    model.select(idOf("Inside"));
    EXPECT_EQ(model.activeLayerID(), idOf("Box"));
    EXPECT_EQ(model.expandedLayers(), (QSet<QUuid>{idOf("Outer"), idOf("Box")}));
    model.select(idOf("Top"));
    EXPECT_EQ(model.activeLayerID(), idOf("Box"));  // a layer outside containers keeps it
}

// Select all goes into a container and takes its children, X and Y, but takes the plain group G
// whole. Hidden and locked layers are left out, and a locked container hides its content from it
// too, so Z is missing.
TEST_F(EditorModelTest, SelectAllAndSelectionReaders)
{
    Layer hidden = shape("Hidden");
    hidden->visible = false;
    Layer locked = shape("Locked");
    locked->locked = true;
    Layer lockedBox = group("LockedBox", {shape("Z")}, true);
    lockedBox->locked = true;
    setLayers({shape("S"), group("Box", {shape("X"), shape("Y")}, true), lockedBox, group("G", {shape("W")}), hidden, locked});
    model.selectAll();
    EXPECT_EQ(names(model.selectedLayers()), (QStringList{"S", "X", "Y", "G"}));
    EXPECT_EQ(model.primaryID(), idOf("G"));
    // The single-layer reader answers only when exactly one layer is selected.
    EXPECT_FALSE(model.selectedLayer());

    // The readers follow the order of the document, not that of the selection: G comes before its
    // child W. The top-level reader also drops W because its ancestor G is selected, so an
    // operation on the group does not reach W twice.
    model.select(QList<QUuid>{idOf("W"), idOf("G")}, false);
    EXPECT_EQ(names(model.selectedLayers()), (QStringList{"G", "W"}));
    EXPECT_EQ(names(model.topLevelSelection()), (QStringList{"G"}));
    model.select(idOf("W"));
    EXPECT_EQ(model.selectedLayer().value()->name, QStringLiteral("W"));
}

// ---- playback clock ---------------------------------------------------------------------

TEST_F(EditorModelTest, SeekSnapsAndClamps)
{
    // The document lasts 10 s at 30 frames a second, so its last frame starts at 299/30 and not at
    // 10. A time goes to the nearest frame: 1.01 s is 30.3 frames and gives frame 30, while half a
    // frame rounds up to the first. NaN goes to 0.
    const std::pair<double, double> cases[] = {
        {-5, 0}, {100, 299.0 / 30}, {1.01, 1.0}, {1.0 / 60, 1.0 / 30}, {-1.0 / 60, 0}, {std::nan(""), 0}};
    for (auto [to, expected] : cases) {
        model.seek(to);
        EXPECT_DOUBLE_EQ(model.playhead(), expected) << to;
    }
    // Shorter than one frame, so the duration less a frame is negative; the playhead must still
    // stop at 0.
    model.mutateDocument([](QuorlDocument &d) { d.duration = 0.01; });
    model.seek(5);
    EXPECT_EQ(model.playhead(), 0);
}

TEST_F(EditorModelTest, StepAndToggleFromTheEnd)
{
    model.mutateDocument([](QuorlDocument &d) { d.fps = 25; });
    model.seek(2);
    model.step(1);
    EXPECT_DOUBLE_EQ(model.playhead(), 2.04);
    model.seek(0);
    model.step(-1);
    EXPECT_EQ(model.playhead(), 0);

    model.mutateDocument([](QuorlDocument &d) { d.fps = 30; });
    // 9.96 s is 298.8 frames and rounds to 299, the last, so playing starts over from 0. 9.94 s
    // rounds to 298 and playing goes on from there. The time is set directly because seek would
    // snap it first.
    model.setCurrentTime(9.96);
    model.togglePlay();
    EXPECT_EQ(model.playhead(), 0);
    model.togglePlay();
    model.setCurrentTime(9.94);
    model.togglePlay();
    EXPECT_DOUBLE_EQ(model.playhead(), std::round(9.94 * 30) / 30);

    QSignalSpy stop(&model.orvaneLink(), &OrvaneLink::stopRequested);
    model.orvaneLink().setState(OrvaneLink::State::connected);
    model.step(1);  // stepping stops playback and tells the companion
    EXPECT_FALSE(model.isPlaying());
    EXPECT_EQ(stop.count(), 1);
}

// The playhead is worked out from the host time passed since playing began, not by adding a frame
// per tick, so late or missed ticks cause no drift.
TEST_F(EditorModelTest, TickFollowsTheHostClockAndLoopsWithCarry)
{
    model.togglePlay();
    EXPECT_TRUE(model.hasPlayTimer());
    time.host += 1.0;
    model.tick();
    EXPECT_DOUBLE_EQ(model.playhead(), 1.0);

    QSignalSpy playhead(&model, &EditorModel::playheadChanged);
    const int syncs = model.audio().syncCount();
    time.host += 0.001;  // same frame: nothing written, sound still synced
    model.tick();
    EXPECT_EQ(playhead.count(), 0);
    EXPECT_EQ(model.audio().syncCount(), syncs + 1);

    // Past the end by 0.02 s, which looping carries over: 0.02 s is 0.6 frames and rounds to frame
    // 1. Starting again at exactly 0 would lose a little time on every round.
    time.host += 9.02 - 0.001;  // the clock reads 10.02 s
    model.tick();
    EXPECT_DOUBLE_EQ(model.playhead(), 1.0 / 30);
    EXPECT_EQ(model.playStartTime(), 0);
    EXPECT_TRUE(model.isPlaying());

    // Without looping the same overrun stops on the last frame and removes the timer.
    model.setLoopPlayback(false);
    time.host += 20;
    model.tick();
    EXPECT_DOUBLE_EQ(model.playhead(), 299.0 / 30);
    EXPECT_FALSE(model.isPlaying());
    EXPECT_FALSE(model.hasPlayTimer());
}

// In the last half frame the clock rounds to the end itself: a time past the last frame, which
// no movie has and where every clip lasting the whole document is gone. Playing shows the last
// frame there, looping or not.
TEST_F(EditorModelTest, PlayingShowsTheLastFrameInItsLastHalfFrame)
{
    for (const bool loop : {true, false}) {
        model.setLoopPlayback(loop);
        // 9.9 s is frame 297, early enough that playing does not start over. The clock then reads
        // 299.7 frames, which would round to 300, or 10 s, and has to be held at 299. As 9.99 s is
        // still before the end, playback goes on.
        model.seek(9.9);
        model.togglePlay();
        time.host += 0.09;  // the clock reads 9.99 s of a 10 s document
        model.tick();
        EXPECT_DOUBLE_EQ(model.playhead(), 299.0 / 30) << (loop ? "looping" : "once");
        EXPECT_TRUE(model.isPlaying());
        model.togglePlay();
    }
}

// The companion is asked to start 0.15 s ahead on the host clock, and the model waits for the same
// moment so both begin together. After 0.1 s the playhead is still at 3; after 0.2 s only 0.05 s
// of it has played.
TEST_F(EditorModelTest, CompanionLeadAndPlayRequests)
{
    model.orvaneLink().setState(OrvaneLink::State::connected);
    QSignalSpy play(&model.orvaneLink(), &OrvaneLink::playRequested);
    model.seek(3);
    model.togglePlay();
    ASSERT_EQ(play.count(), 1);
    EXPECT_EQ(play[0][0].toDouble(), 3);
    EXPECT_DOUBLE_EQ(play[0][1].toDouble(), time.host + 0.15);
    time.host += 0.1;
    model.tick();
    EXPECT_EQ(model.playhead(), 3);  // held until the lead has passed
    time.host += 0.1;
    model.tick();
    EXPECT_DOUBLE_EQ(model.playhead(), std::round(3.05 * 30) / 30);

    model.seek(5);  // seeking while playing restarts the companion from there
    EXPECT_EQ(play.count(), 2);
    EXPECT_TRUE(model.isPlaying());
    // Starting while already playing must leave the timer in place.
    model.startPlayback();
    EXPECT_TRUE(model.hasPlayTimer());
}

// The first artboard has no span, so only the other two can be chosen by time. A playhead outside
// both spans leaves the active artboard as it was.
TEST_F(EditorModelTest, SequencedArtboardsFollowThePlayhead)
{
    model.mutateDocument([](QuorlDocument &d) {
        Artboard second;
        second.name = QStringLiteral("Two");
        second.span = TimeSpan{2, 4};
        Artboard third;
        third.span = TimeSpan{3, 5};
        d.artboards << second << third;
    });
    model.seek(2.5);
    EXPECT_EQ(model.document().activeIndex, 1);
    model.seek(3.5);
    EXPECT_EQ(model.document().activeIndex, 2);  // the later artboard wins an overlap
    model.seek(8);
    EXPECT_EQ(model.document().activeIndex, 2);  // no span: unchanged
}

// ---- reading documents in the background ------------------------------------------------


TEST(EditorDocumentIO, ReadsOffTheMainThreadAndReportsFailures)
{
    QTemporaryDir dir;
    QuorlDocument doc;
    doc.width = 640;
    const QString good = dir.filePath(QStringLiteral("good.quorl"));
    {
        // The block closes the file, which writes out what is buffered before it is read back.
        QFile f(good);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(writeDocument(doc));
    }
    const QString bad = dir.filePath(QStringLiteral("bad.quorl"));
    {
        QFile f(bad);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Valid JSON but without a height, so the failure comes from the content; the message
        // names both the file and the missing field.
        f.write("{\"width\": 1}");
    }
    // waitFor runs an event loop until the task ends, which lets the result of the background read
    // come back to this thread.
    const DocumentRead read = QCoro::waitFor(readDocumentFile(good));
    ASSERT_TRUE(read);
    EXPECT_EQ(read.document->width, 640);
    const DocumentRead failed = QCoro::waitFor(readDocumentFile(bad));
    EXPECT_FALSE(failed);
    EXPECT_TRUE(failed.error.startsWith(QStringLiteral("Couldn\u2019t open \u201cbad.quorl\u201d"))) << failed.error.toStdString();
    EXPECT_TRUE(failed.error.contains(QStringLiteral("height"))) << failed.error.toStdString();
    EXPECT_FALSE(readDocumentFileNow(dir.filePath(QStringLiteral("missing.quorl"))));
}
