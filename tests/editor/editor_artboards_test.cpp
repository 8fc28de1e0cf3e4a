/*
 * Checks the artboard commands of the editor model: adding, duplicating, renaming, selecting,
 * moving, deleting and placing in time. A test installs its artboards with setBoards, runs a
 * command, then reads the document back through names() and at(). The setup goes through
 * mutateDocument, which records no undo step and doesn't mark the document dirty, so steps() and
 * isDirty() reflect the commands alone. Tests that skip setBoards rely on the default document,
 * which has one artboard and lasts 10 seconds at 30 frames per second. Artboards with a span play
 * in sequence, and their layers carry document times, so changing the start of a span shifts the
 * content too.
 */
#include "editor/editor_model.h"
#include "editor_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace quorl;
using namespace quorl::test;

namespace {

Artboard board(const QString &name, std::optional<TimeSpan> span = std::nullopt, QList<Layer> layers = {})
{
    Artboard a;
    a.name = name;
    a.span = span;
    a.layers = std::move(layers);
    return a;
}

// A layer from `in` to `out` with an opacity keyframe at `key`, a child and an effect, so a
// shift or a new-id copy has something at every level to miss.
Layer timedLayer(const QString &name, double in, double out, double key)
{
    Layer child(LayerKind::shape, name + QStringLiteral(" child"));
    // The half second keeps the child's start distinct from its parent's, so a shift that skips
    // children shows up in the expected numbers.
    child->inTime = in + 0.5;
    child->outTime = out;
    child->opacity.keyframes = {{key, 0.5, Easing::linear}};
    Layer l(LayerKind::group, name);
    l->inTime = in;
    l->outTime = out;
    // Two keyframes, so that a shift reaching only the first one is noticed.
    l->opacity.keyframes = {{key, 0.0, Easing::linear}, {key + 1, 1.0, Easing::linear}};
    l->effects = {Effect(EffectKind::gaussianBlur)};
    l->children = {child};
    return l;
}

class EditorArtboardsTest : public EditorFixture {
protected:

    // The active index defaults to the first artboard; the index checks further down depend on
    // that.
    void setBoards(QList<Artboard> boards, qint64 active = 0)
    {
        model.mutateDocument([&](QuorlDocument &d) {
            d.artboards = std::move(boards);
            d.activeIndex = active;
        });
    }
    QStringList names() const
    {
        QStringList out;
        for (const Artboard &a : model.document().artboards)
            out << a.name;
        return out;
    }
    // The reference points into the model's current document, so fetch it again after a command
    // that changes the artboards instead of holding on to it.
    const Artboard &at(qsizetype i) const { return model.document().artboards[i]; }
    // Gives the active artboard a selected layer, to see whether a command clears the selection.
    QUuid selectSomething()
    {
        Layer l(LayerKind::shape, QStringLiteral("picked"));
        // The layer goes into whichever artboard is active, so call this after setBoards, which
        // would replace it.
        model.mutateDocument([&](QuorlDocument &d) { d.layers().append(l); });
        model.select(l->id);
        return l->id;
    }
};

}  // namespace

// ---- adding ------------------------------------------------------------------------------

TEST_F(EditorArtboardsTest, GeneratedNamesCountOnFromTheNumberOfArtboards)
{
    struct Case {
        QStringList existing;
        QString expected;
    };
    // The number starts at the count plus one and goes up until the name is free. With "Artboard
    // 1" and "Artboard 3" the count is 2, so 3 is tried first, found taken, and 4 is used. Other
    // names still count: three of them lead to "Artboard 4".
    const QList<Case> cases{
        {{"Artboard 1"}, "Artboard 2"},
        {{"Artboard 1", "Artboard 3"}, "Artboard 4"},  // 3 is taken, gaps are not filled
        {{"Artboard 2", "Artboard 3"}, "Artboard 4"},
        {{"Cover", "Back", "Inside"}, "Artboard 4"},
        {{"Artboard 2", "Artboard 3", "Artboard 4", "Artboard 5"}, "Artboard 6"},
    };
    for (const Case &c : cases) {
        QList<Artboard> boards;
        for (const QString &n : c.existing)
            boards << board(n);
        setBoards(boards);
        model.addArtboard();
        // The first artboard is active in each case, so the new one lands at index 1 however many
        // there are.
        EXPECT_EQ(at(1).name, c.expected) << c.existing.join(',').toStdString();
    }
}

TEST_F(EditorArtboardsTest, AddInsertsAfterTheActiveOneWithItsBackground)
{
    Artboard second = board(QStringLiteral("B"));
    // Only the active artboard gets this red, so finding it on the new one shows where the
    // background was taken from.
    second.background = RGBA(1, 0, 0, 1);
    setBoards({board(QStringLiteral("A")), second, board(QStringLiteral("C"))}, 1);
    selectSomething();

    const QUuid id = model.addArtboard(QStringLiteral("  Given  "));

    EXPECT_EQ(names(), (QStringList{"A", "B", "  Given  ", "C"}));  // a given name is kept as is
    EXPECT_EQ(model.document().activeIndex, 2);
    EXPECT_EQ(at(2).id, id);
    EXPECT_EQ(at(2).background, RGBA(1, 0, 0, 1));
    EXPECT_TRUE(at(2).layers.isEmpty());
    EXPECT_FALSE(at(2).span);
    EXPECT_TRUE(model.selection().isEmpty());
    EXPECT_EQ(steps(), 1);
    EXPECT_TRUE(model.isDirty());

    model.undo();
    // Undo has to bring back the active index together with the list; index 2 would now mean C.
    EXPECT_EQ(names(), (QStringList{"A", "B", "C"}));
    EXPECT_EQ(model.document().activeIndex, 1);
}

// ---- duplicating -------------------------------------------------------------------------

TEST_F(EditorArtboardsTest, DuplicateLeavesTheSequenceWithNewIdsAndContentMovedBack)
{
    // The copy has no span, so its content moves back by the source's start of 4: the layer runs 0
    // to 2 instead of 4 to 6, its keyframes go from 5 and 6 to 1 and 2, and the child starts at
    // 0.5 instead of 4.5.
    const Layer original = timedLayer(QStringLiteral("Title"), 4, 6, 5);
    setBoards({board(QStringLiteral("Intro")), board(QStringLiteral("Main"), TimeSpan{4, 8}, {original})});
    // Intro is active, so the picked layer goes there and Main still holds nothing but the
    // original.
    selectSomething();

    const std::optional<QUuid> id = model.duplicateArtboard(1);

    // The id is dereferenced below, so the test has to stop here if there is none.
    ASSERT_TRUE(id);
    EXPECT_EQ(names(), (QStringList{"Intro", "Main", "Main copy"}));
    EXPECT_EQ(model.document().activeIndex, 2);
    EXPECT_TRUE(model.selection().isEmpty());
    EXPECT_EQ(steps(), 1);

    const Artboard &copy = at(2);
    EXPECT_EQ(copy.id, *id);
    EXPECT_NE(copy.id, at(1).id);
    EXPECT_FALSE(copy.span);
    ASSERT_EQ(copy.layers.size(), 1);
    const Layer &l = copy.layers[0];
    // Ids must be new at the layer, child and effect level; a copy sharing one would make lookups
    // by id ambiguous.
    EXPECT_NE(l->id, original->id);
    EXPECT_NE(l->children[0]->id, original->children[0]->id);
    EXPECT_NE(l->effects[0].id, original->effects[0].id);
    EXPECT_DOUBLE_EQ(l->inTime, 0);
    EXPECT_DOUBLE_EQ(l->outTime, 2);
    EXPECT_DOUBLE_EQ(l->opacity.keyframes[0].time, 1);
    EXPECT_DOUBLE_EQ(l->opacity.keyframes[1].time, 2);
    EXPECT_DOUBLE_EQ(l->children[0]->inTime, 0.5);
    EXPECT_DOUBLE_EQ(l->children[0]->opacity.keyframes[0].time, 1);

    // The source keeps its place in the sequence and its timing.
    EXPECT_EQ(at(1).span, (TimeSpan{4, 8}));
    EXPECT_EQ(at(1).layers[0], original);

    model.duplicateArtboard(2);
    // The suffix is simply added again, without a number.
    EXPECT_EQ(at(3).name, QStringLiteral("Main copy copy"));
}

TEST_F(EditorArtboardsTest, DuplicateOutOfRangeReturnsNothingAndTakesNoStep)
{
    // With one artboard, 1 is the first index past the end. The largest value would overflow if a
    // range check added to the index. The casts give the list a single element type.
    for (qsizetype index : {qsizetype(-1), qsizetype(1), std::numeric_limits<qsizetype>::max()}) {
        EXPECT_FALSE(model.duplicateArtboard(index));
    }
    EXPECT_EQ(steps(), 0);
    EXPECT_EQ(model.document().artboards.size(), 1);
}

TEST_F(EditorArtboardsTest, AtTheMostArtboardsNoneIsAddedOrCopied)
{
    // The test's ui object has to be attached for its beep count to be usable below.
    model.setUi(&ui);
    QList<Artboard> boards;
    for (qsizetype i = 0; i < QuorlDocument::maxArtboards; ++i)
        boards << board(QStringLiteral("B%1").arg(i));
    setBoards(boards);
    const qsizetype before = steps();

    // At the limit addArtboard returns a null id and duplicateArtboard an empty optional. Each
    // refusal beeps once and takes no step.
    EXPECT_TRUE(model.addArtboard().isNull());
    EXPECT_FALSE(model.duplicateArtboard(0));
    EXPECT_EQ(model.document().artboards.size(), QuorlDocument::maxArtboards);
    EXPECT_EQ(steps(), before);
    EXPECT_EQ(ui.beeps, 2);

    // One fewer, and there is room again.
    model.deleteArtboard(0);
    EXPECT_FALSE(model.addArtboard().isNull());
}

// ---- renaming ----------------------------------------------------------------------------

TEST_F(EditorArtboardsTest, RenameTrimsSpacesAndTabsButNotLineBreaks)
{
    struct Case {
        QString given;
        QString stored;
    };
    // QString::trimmed() would not do here, since it also strips the line break that the fourth
    // case keeps. Unicode spaces at the ends do go, and spaces inside the name stay.
    const QList<Case> cases{
        {"Cover", "Cover"},
        {"\t Back \t", "Back"},
        {QString::fromUtf8("\u00A0\u2003Wide\u3000"), "Wide"},  // no-break, em and ideographic spaces
        {"Line\n", "Line\n"},
        {"In ner", "In ner"},
    };
    for (const Case &c : cases) {
        setBoards({board(QStringLiteral("Old"))});
        model.renameArtboard(0, c.given);
        EXPECT_EQ(at(0).name, c.stored) << c.given.toStdString();
    }
}

TEST_F(EditorArtboardsTest, RenameTakesNoStepWhenNothingChanges)
{
    setBoards({board(QStringLiteral("Same"))});
    // A name that is blank after trimming is refused and the old one stays. The comparison with
    // the old name also comes after trimming, so " Same " counts as no change, and indexes outside
    // the list are ignored.
    model.renameArtboard(0, QStringLiteral("   "));
    model.renameArtboard(0, QString::fromUtf8("\u2003\t"));
    model.renameArtboard(0, QStringLiteral("Same"));
    model.renameArtboard(0, QStringLiteral(" Same "));
    model.renameArtboard(1, QStringLiteral("Other"));
    model.renameArtboard(-1, QStringLiteral("Other"));
    EXPECT_EQ(steps(), 0);
    EXPECT_FALSE(model.isDirty());

    // A real change does count, which shows that the zero above is not just a counter standing
    // still.
    model.renameArtboard(0, QStringLiteral("New"));
    EXPECT_EQ(steps(), 1);
}

// ---- selecting ---------------------------------------------------------------------------

TEST_F(EditorArtboardsTest, SelectActivatesClearsSelectionAndSeeksIntoTheSpan)
{
    setBoards({board(QStringLiteral("A")), board(QStringLiteral("B"), TimeSpan{4, 6})});
    selectSomething();
    // This id belongs to no layer; the test only needs to see the value survive the switch.
    const QUuid renamed = QUuid::createUuid();
    model.setRenamingLayer(renamed);
    // 1 lies outside the span from 4 to 6, so selecting B has to move the playhead to 4.
    model.setCurrentTime(1);

    model.selectArtboard(1);

    EXPECT_EQ(model.document().activeIndex, 1);
    EXPECT_TRUE(model.selection().isEmpty());
    EXPECT_EQ(model.renamingLayer(), renamed) << "a layer's rename goes on, for the layer it began on";
    EXPECT_DOUBLE_EQ(model.playhead(), 4);
    // The active index is part of the document, yet changing it this way is neither undoable nor
    // an unsaved change.
    EXPECT_EQ(steps(), 0);
    EXPECT_FALSE(model.isDirty());
}

TEST_F(EditorArtboardsTest, SelectingTheActiveArtboardOnlySeeks)
{
    setBoards({board(QStringLiteral("A"), TimeSpan{2, 4}), board(QStringLiteral("B"))});
    const QUuid picked = selectSomething();

    model.setCurrentTime(3);  // inside: stays
    model.selectArtboard(0);
    EXPECT_DOUBLE_EQ(model.playhead(), 3);

    // A span includes its start but not its end: at 3 the playhead stays, at 4 it goes back to 2.
    model.setCurrentTime(4);  // the end is outside
    model.selectArtboard(0);
    EXPECT_DOUBLE_EQ(model.playhead(), 2);
    // The selection is cleared only when another artboard becomes active.
    EXPECT_EQ(model.selection(), QSet<QUuid>{picked});

    model.selectArtboard(2);
    model.selectArtboard(-1);
    EXPECT_EQ(model.document().activeIndex, 0);
}

// ---- moving ------------------------------------------------------------------------------

TEST_F(EditorArtboardsTest, MoveSwapsAndTheActiveArtboardStaysActive)
{
    setBoards({board("1"), board("2"), board("3"), board("4"), board("5")}, 0);

    // Index 0 with offset 2 exchanges "1" and "3". Taking "1" out and inserting it again would
    // have given 2, 3, 1, 4, 5. The active index follows "1" to place 2.
    model.moveArtboard(0, 2);
    EXPECT_EQ(names(), (QStringList{"3", "2", "1", "4", "5"}));  // a swap, not a re-insertion
    EXPECT_EQ(model.document().activeIndex, 2);
    EXPECT_EQ(steps(), 1);

    model.moveArtboard(3, -1);  // moving another artboard onto the active one's place
    // "4" trades places with the active "1", whose index goes from 2 to 3 although the command
    // named the other artboard.
    EXPECT_EQ(names(), (QStringList{"3", "2", "4", "1", "5"}));
    EXPECT_EQ(model.document().activeIndex, 3);
    EXPECT_EQ(steps(), 2);
}

TEST_F(EditorArtboardsTest, MoveOutsideTheArrayOrOntoItselfDoesNothing)
{
    setBoards({board("1"), board("2"), board("3")}, 1);
    const struct {
        qsizetype index;
        // Both ends of the swap must be in range. {-1, 1} and {3, -1} have a valid destination but
        // no valid source, {0, 3} is the reverse, and {1, 0} is a swap with itself.
        qsizetype offset;
    } cases[] = {{0, -1}, {2, 1}, {0, 3}, {-1, 1}, {3, -1}, {1, 0}};
    for (const auto &c : cases)
        model.moveArtboard(c.index, c.offset);
    EXPECT_EQ(names(), (QStringList{"1", "2", "3"}));
    EXPECT_EQ(steps(), 0);
    EXPECT_FALSE(model.isDirty());
}

// ---- deleting ----------------------------------------------------------------------------

TEST_F(EditorArtboardsTest, DeleteKeepsAValidActiveArtboard)
{
    struct Case {
        qint64 active;
        qsizetype removed;
        QStringList left;
        QString activeName;
    };
    // One rule fits all the rows: removing an artboard at or before the active one lowers the
    // active index by one, but not below 0. So deleting the active middle one activates the one
    // before it, not the one after.
    const QList<Case> cases{
        {0, 0, {"2", "3"}, "2"},  // the first, while active: the former second one
        {1, 2, {"1", "2"}, "2"},  // after the active one: no change
        {2, 2, {"1", "2"}, "2"},  // the active last one: the one before it
        {2, 0, {"2", "3"}, "3"},  // before the active one: the index follows it
        {1, 1, {"1", "3"}, "1"},
    };
    for (const Case &c : cases) {
        setBoards({board("1"), board("2"), board("3")}, c.active);
        model.deleteArtboard(c.removed);
        EXPECT_EQ(names(), c.left) << c.active << " " << c.removed;
        EXPECT_EQ(model.document().activeArtboard().name, c.activeName) << c.active << " " << c.removed;
    }
}

TEST_F(EditorArtboardsTest, DeleteNeverRemovesTheLastArtboard)
{
    // The only artboard stays, and since nothing happens the selection must not be cleared either.
    const QUuid picked = selectSomething();
    model.deleteArtboard(0);
    EXPECT_EQ(model.document().artboards.size(), 1);
    EXPECT_EQ(steps(), 0);
    EXPECT_EQ(model.selection(), QSet<QUuid>{picked});

    setBoards({board("1"), board("2")});
    model.deleteArtboard(2);
    model.deleteArtboard(-1);
    EXPECT_EQ(steps(), 0);
    model.deleteArtboard(1);
    EXPECT_EQ(steps(), 1);
    model.undo();
    EXPECT_EQ(names(), (QStringList{"1", "2"}));
}

// ---- spans -------------------------------------------------------------------------------

TEST_F(EditorArtboardsTest, SpansAreSnappedAtLeastAFrameAndNeverNegative)
{
    struct Case {
        double start, end;
        double expectedStart, expectedEnd;
    };
    const double frame = 1.0 / 30;
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::nan("");
    // Both times are rounded to frames: 1.01 is 30.3 frames, so it becomes 30, or 1 second. The
    // start is then at least 0 and the end at least one frame after it, so 0.01, which rounds to
    // 0, ends up at 1/30. A start that is not finite becomes 0, and such an end becomes one frame
    // past the start.
    const QList<Case> cases{
        {-0.3, 0.01, 0, frame},
        {1.01, 2.01, 1, 2},
        {3, 3, 3, 3 + frame},
        {5, 2, 5, 5 + frame},
        {nan, 1, 0, 1},
        {1, nan, 1, 1 + frame},
        {1, inf, 1, 1 + frame},  // would make the document endless
        {inf, 2, 0, 2},
    };
    for (const Case &c : cases) {
        setBoards({board("A")});
        model.setArtboardSpan(0, TimeSpan{c.start, c.end});
        // Reading the span below needs it to exist, so its absence ends the test here.
        ASSERT_TRUE(at(0).span);
        EXPECT_DOUBLE_EQ(at(0).span->start, c.expectedStart) << c.start << " " << c.end;
        EXPECT_DOUBLE_EQ(at(0).span->end, c.expectedEnd) << c.start << " " << c.end;
        EXPECT_DOUBLE_EQ(model.document().duration, 10);
    }
}

TEST_F(EditorArtboardsTest, SpanMovesContentWithItsStartAndCanLengthenTheDocument)
{
    const Layer original = timedLayer(QStringLiteral("L"), 0, 2, 1);
    setBoards({board("A", std::nullopt, {original})});

    // No span counts as a start of 0, so the content moves by 9: the layer runs 9 to 11, its first
    // keyframe goes from 1 to 10 and the child starts at 9.5. The end at 12 stretches the 10
    // second document.
    model.setArtboardSpan(0, TimeSpan{9, 12});
    EXPECT_EQ(at(0).span, (TimeSpan{9, 12}));
    EXPECT_DOUBLE_EQ(model.document().duration, 12);
    EXPECT_DOUBLE_EQ(at(0).layers[0]->inTime, 9);
    EXPECT_DOUBLE_EQ(at(0).layers[0]->outTime, 11);
    EXPECT_DOUBLE_EQ(at(0).layers[0]->opacity.keyframes[0].time, 10);
    EXPECT_DOUBLE_EQ(at(0).layers[0]->children[0]->inTime, 9.5);

    model.setArtboardSpan(0, TimeSpan{7, 8});  // moves by the change of start only
    // The start goes from 9 to 7, so the content moves back by 2. The shorter span has no effect
    // on it.
    EXPECT_DOUBLE_EQ(at(0).layers[0]->inTime, 7);
    EXPECT_DOUBLE_EQ(model.document().duration, 12);  // never shortened

    // Removing the span takes the content back by its start of 7, to where it began.
    model.setArtboardSpan(0, std::nullopt);
    EXPECT_FALSE(at(0).span);
    EXPECT_DOUBLE_EQ(at(0).layers[0]->inTime, 0);
    EXPECT_DOUBLE_EQ(at(0).layers[0]->opacity.keyframes[0].time, 1);
    // A shift keeps the ids, unlike a duplicate.
    EXPECT_EQ(at(0).layers[0]->id, original->id);

    EXPECT_EQ(steps(), 3);
    model.setArtboardSpan(1, TimeSpan{0, 1});
    EXPECT_EQ(steps(), 3);
    model.undo();
    model.undo();
    model.undo();
    // Undo restores the duration as well, although the span commands themselves don't shorten it.
    EXPECT_DOUBLE_EQ(model.document().duration, 10);
    EXPECT_EQ(at(0).layers[0], original);
}

TEST_F(EditorArtboardsTest, PlacedLeavesContentAloneForTheSameStart)
{
    const Layer l = timedLayer(QStringLiteral("L"), 1, 2, 1.5);
    const Artboard a = board("A", TimeSpan{3, 4}, {l});
    // The start differs by far less than a frame, so the layers must not be touched, while the new
    // span is still stored.
    const Artboard same = EditorModel::placed(a, TimeSpan{3 + 1e-12, 9});
    EXPECT_EQ(same.layers[0], l);
    EXPECT_EQ(same.span, (TimeSpan{3 + 1e-12, 9}));
    EXPECT_EQ(same.id, a.id);

    // Only ids change here. Dropping the span and adding " copy" to the name belong to
    // duplicateArtboard.
    const Artboard renewed = EditorModel::withNewIDs(a);
    EXPECT_NE(renewed.id, a.id);
    EXPECT_EQ(renewed.name, a.name);
    EXPECT_EQ(renewed.span, a.span);
    EXPECT_NE(renewed.layers[0]->id, l->id);
}

TEST_F(EditorArtboardsTest, PlaceAtPlayheadRunsToTheNextSpanStart)
{
    struct Case {
        double playhead;
        std::optional<TimeSpan> other;
        std::optional<TimeSpan> own;
        TimeSpan expected;
    };
    // The end is the nearest later start of another artboard, or else the document's end. In the
    // first row that start is only 0.2 seconds away, so the span gets 3 + 2 = 5 instead. 3.01 is
    // 90.3 frames and snaps to 3.
    const QList<Case> cases{
        {3.0, TimeSpan{3.2, 4}, std::nullopt, {3, 5}},   // the next start is too close: two seconds
        {3.0, std::nullopt, std::nullopt, {3, 10}},      // none later: the document's end
        {3.0, TimeSpan{6, 7}, std::nullopt, {3, 6}},
        {3.0, TimeSpan{1, 7}, std::nullopt, {3, 10}},    // starts earlier: not a next start
        {3.0, std::nullopt, TimeSpan{5, 6}, {3, 10}},    // its own span does not count
        {3.01, TimeSpan{6, 7}, std::nullopt, {3, 6}},    // snapped to a frame
    };
    for (const Case &c : cases) {
        setBoards({board("A", c.own), board("B", c.other)});
        model.setCurrentTime(c.playhead);
        model.placeArtboardAtPlayhead(0);
        ASSERT_TRUE(at(0).span);
        EXPECT_NEAR(at(0).span->start, c.expected.start, 1e-9) << c.playhead;
        EXPECT_NEAR(at(0).span->end, c.expected.end, 1e-9) << c.playhead;
    }
    const qsizetype before = steps();
    model.placeArtboardAtPlayhead(5);
    EXPECT_EQ(steps(), before);
}

TEST_F(EditorArtboardsTest, PlaceAtTheLastFrameLengthensTheDocument)
{
    // Only 0.1 seconds remain before the end at 10, so the two second length applies here too: 9.9
    // + 2 = 11.9, and the document grows to hold it.
    model.setCurrentTime(9.9);
    model.placeArtboardAtPlayhead(0);
    EXPECT_NEAR(at(0).span->end, 11.9, 1e-9);
    EXPECT_NEAR(model.document().duration, 11.9, 1e-9);
}

// ---- sequencing --------------------------------------------------------------------------

TEST_F(EditorArtboardsTest, SequenceLaysArtboardsEndToEndInWholeFrames)
{
    const Layer l = timedLayer(QStringLiteral("L"), 0, 1, 0.5);
    // B starts with a span at 8, away from its new place, so sequencing must move its layer as
    // well as replace the span.
    setBoards({board("A"), board("B", TimeSpan{8, 9}, {l}), board("C")});
    model.setCurrentTime(5);

    model.sequenceArtboards();

    // 10 seconds are 300 frames, or 100 for each of the three artboards.
    const double per = 100.0 / 30;
    EXPECT_EQ(at(0).span, (TimeSpan{0, per}));
    EXPECT_EQ(at(1).span, (TimeSpan{per, 2 * per}));
    EXPECT_EQ(at(2).span, (TimeSpan{2 * per, 10}));
    // B moves from 8 to about 3.33, which takes its layer's start to about -4.67; negative layer
    // times are allowed.
    EXPECT_DOUBLE_EQ(at(1).layers[0]->inTime, per - 8);  // moved with its start
    // The playhead at 5 falls within B's new span, about 3.33 to 6.67, so B takes over from A as
    // the active artboard.
    EXPECT_EQ(model.document().activeIndex, 1);  // the artboard under the playhead
    EXPECT_EQ(steps(), 1);
    EXPECT_DOUBLE_EQ(model.document().duration, 10);
}

TEST_F(EditorArtboardsTest, SequenceOfMoreArtboardsThanFramesKeepsTheDuration)
{
    model.mutateDocument([](QuorlDocument &d) {
        d.duration = 0.1;  // three frames
        d.artboards = {board("1"), board("2"), board("3"), board("4"), board("5")};
    });
    model.sequenceArtboards();
    const double frame = 1.0 / 30;
    // Three frames can't be shared among five artboards, so each gets one and the last ends at
    // 5/30, past the document's end at 0.1. Unlike the commands that place a single artboard, this
    // one leaves the duration as it is.
    for (int i = 0; i < 5; ++i) {
        EXPECT_NEAR(at(i).span->start, i * frame, 1e-12);
        EXPECT_NEAR(at(i).span->end, (i + 1) * frame, 1e-12);  // at least a frame, also the last
    }
    EXPECT_DOUBLE_EQ(model.document().duration, 0.1);
}
