/*
 * Drives two panel sections, one for layer transitions and timing and one for artboards, through
 * their real widgets against a live editor model. A test sets up the document, acts through a
 * menu, field, button or mouse event, and then reads the result back from the model along with the
 * count of recorded steps. Sections don't always show a model change at once, so tests call
 * refresh() or let the event loop run before they look at rows and fields. Several tests change
 * the model between opening a menu or field and using it, to check that the action stays with the
 * layers or artboard it was opened for.
 */
#include "layers_test_support.h"
#include "../support/shown_menu.h"

#include "panels/layers/animate_section.h"
#include "panels/layers/artboards_section.h"
#include "widgets/buttons.h"
#include "widgets/swiss_field.h"
#include "widgets/swiss_menu.h"

#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>
#include <QTest>

using namespace quorl;
using namespace quorl::test;

namespace {

// Holds three layers whose lengths and positions are chosen for the tests: they last 10, 0.5 and
// 0.1 seconds, which gives three different default transition lengths, and their x order is B, C,
// A, which differs from their document order.
class AnimateSectionTest : public EditorFixture {
protected:
    void SetUp() override
    {
        model.setMode(WorkspaceMode::motion);
        setLayers({shape(QStringLiteral("A"), 0, 10, QPointF(300, 50)), shape(QStringLiteral("B"), 0, 0.5, QPointF(100, 50)),
                   shape(QStringLiteral("C"), 0, 0.1, QPointF(200, 50))});
        // The 1 is the number the section's header shows.
        section = std::make_unique<AnimateSection>(&model, 1);
        section->resize(280, 300);
        section->show();
    }
    // Selects layers by name and then refreshes by hand, so the fields and menus match the
    // selection when the next line reads them.
    void refreshFor(const QStringList &selection)
    {
        select(selection);
        section->refresh();
    }
    // Types into a field and presses Return, as a person would.
    static void type(SwissField *field, const QString &text)
    {
        // Selecting all first makes the typed text replace the shown value instead of being added
        // to it.
        field->editor()->selectAll();
        QTest::keyClicks(field->editor(), text);
        QTest::keyClick(field->editor(), Qt::Key_Return);
    }

    std::unique_ptr<AnimateSection> section;
};

}  // namespace

TEST_F(AnimateSectionTest, RowsFollowTheSelection)
{
    refreshFor({QStringLiteral("A")});
    EXPECT_EQ(section->header()->number(), 1);
    EXPECT_EQ(section->header()->title(), QStringLiteral("Animate"));
    // True stands for the way in and false for the way out, here and in the other tests. With no
    // transition there is no length to edit, so the duration field stays hidden.
    for (bool entering : {true, false}) {
        EXPECT_EQ(section->transitionMenu(entering)->faceText(), QStringLiteral("None"));
        EXPECT_TRUE(section->durationField(entering)->isHidden());
    }
    EXPECT_FALSE(section->timeRow()->isHidden());
    EXPECT_TRUE(section->staggerRow()->isHidden());
    EXPECT_EQ(section->startField()->value(), 0);
    EXPECT_EQ(section->endField()->value(), 10);

    // Tests choose items by their place in this list: 0 None, 1 Fade, 2 the slide left, 7 Pop.
    // Both lists keep the kinds in the same order, so an index means the same kind on the way in
    // and out. Inserting a title would shift those choices.
    EXPECT_EQ(section->transitionMenu(true)->titles(),
              (QStringList{"None", "Fade", "Slide from Left", "Slide from Right", "Slide from Below", "Slide from Above",
                           "Scale", "Pop", "Spin", "Write On"}));
    EXPECT_EQ(section->transitionMenu(false)->titles(),
              (QStringList{"None", "Fade", "Slide to Left", "Slide to Right", "Slide Down", "Slide Up", "Scale", "Pop",
                           "Spin", "Write Off"}));

    // Two layers: the bottom one's transitions show; no time row; the stagger row.
    model.updateLayer(idOf(QStringLiteral("A")), std::nullopt, false, [](Layer &l) { l->transitionIn = Transition{TransitionKind::spin, 1}; });
    // B is named first although A is the bottom layer. Showing A's Spin proves that the place in
    // the document decides, not the order in which the names are given.
    refreshFor({QStringLiteral("B"), QStringLiteral("A")});
    EXPECT_EQ(section->transitionMenu(true)->faceText(), QStringLiteral("Spin"));
    EXPECT_FALSE(section->durationField(true)->isHidden());
    EXPECT_EQ(section->durationField(true)->value(), 1);
    EXPECT_TRUE(section->timeRow()->isHidden());
    EXPECT_FALSE(section->staggerRow()->isHidden());

    // A group and its own child: two selected, one of them on top: neither row.
    setLayers({group(QStringLiteral("G"), {shape(QStringLiteral("K"))})});
    // K already lies inside G, so it doesn't count as a second layer to stagger, yet two selected
    // layers are too many for a single start and end.
    refreshFor({QStringLiteral("G"), QStringLiteral("K")});
    EXPECT_TRUE(section->timeRow()->isHidden());
    EXPECT_TRUE(section->staggerRow()->isHidden());
}

TEST_F(AnimateSectionTest, AFadeTakesItsLengthFromTheLayer)
{
    // A lasts 10 seconds and gets 0.6. B lasts 0.5 and gets half of that, 0.25. C lasts 0.1 and
    // gets 0.1, not the 0.05 that halving would give.
    const std::pair<const char *, double> cases[] = {{"A", 0.6}, {"B", 0.25}, {"C", 0.1}};
    for (const auto &[name, duration] : cases) {
        SCOPED_TRACE(name);
        refreshFor({QString::fromLatin1(name)});
        const qsizetype before = steps();
        section->transitionMenu(true)->choose(1);
        EXPECT_EQ(named(QString::fromLatin1(name))->transitionIn, (Transition{TransitionKind::fade, duration}));
        EXPECT_EQ(steps(), before + 1);
        // The duration field appears once the section has been refreshed with the new transition.
        section->refresh();
        EXPECT_FALSE(section->durationField(true)->isHidden());
    }
    // Choosing it for several gives each its own length.
    model.mutateDocument([&](QuorlDocument &d) {
        for (Layer &l : d.layers())
            l->transitionOut.reset();
    });
    refreshFor({QStringLiteral("A"), QStringLiteral("B")});
    // Item 2 on the way out is "Slide to Left". One choice covers both layers, but the lengths
    // differ: 0.6 for A and 0.25 for B, as in the table above.
    section->transitionMenu(false)->choose(2);
    EXPECT_EQ(named(QStringLiteral("A"))->transitionOut, (Transition{TransitionKind::left, 0.6}));
    EXPECT_EQ(named(QStringLiteral("B"))->transitionOut, (Transition{TransitionKind::left, 0.25}));
    // None removes the transition altogether, leaving the optional empty, instead of storing a
    // kind that does nothing.
    section->transitionMenu(false)->choose(0);
    EXPECT_EQ(named(QStringLiteral("A"))->transitionOut, std::nullopt);
}

TEST_F(AnimateSectionTest, TypedDurationsAndTimesAreKeptWithinTheCommandsLimits)
{
    // The layer needs a transition first, since the duration field is hidden without one.
    model.updateLayer(idOf(QStringLiteral("A")), std::nullopt, false, [](Layer &l) { l->transitionIn = Transition{TransitionKind::fade, 2}; });
    refreshFor({QStringLiteral("A")});
    // Durations are held between 0.05 and 10 seconds: 0.01 is raised to 0.05, and 12 further down
    // is lowered to 10.
    type(section->durationField(true), QStringLiteral("0.01"));
    EXPECT_EQ(named(QStringLiteral("A"))->transitionIn->duration, 0.05);
    type(section->durationField(true), QStringLiteral("12"));
    EXPECT_EQ(named(QStringLiteral("A"))->transitionIn->duration, 10);

    // Start after End is taken as typed.
    type(section->startField(), QStringLiteral("12"));
    EXPECT_EQ(named(QStringLiteral("A"))->inTime, 12);
    // The key names both the edited value and the layer, so it tells this edit apart from the same
    // edit on another layer.
    EXPECT_EQ(model.lastUndoKey(), QStringLiteral("in-") + uuidText(idOf(QStringLiteral("A"))));
}

TEST_F(AnimateSectionTest, StaggerSpreadsTheStartsInReadingOrder)
{
    // The starts are 1, 2 and 3 for A, B and C. Since A has the earliest start but the rightmost
    // place, the result shows whether the spread follows position or the old times.
    model.mutateDocument([&](QuorlDocument &d) {
        const double ins[] = {1, 2, 3};
        for (int i = 0; i < 3; ++i) {
            d.layers()[i]->inTime = ins[i];
            d.layers()[i]->outTime = 10;
        }
    });
    refreshFor({QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")});
    EXPECT_EQ(section->stagger(), 0.15);
    const qsizetype before = steps();
    section->applyButton()->click();
    EXPECT_EQ(steps(), before + 1);
    // The spread begins at the earliest start of the selection, 1, and adds 0.15 for each layer
    // from left to right. B therefore moves from 2 to 1, and A, last in line, ends up at 1.3.
    EXPECT_DOUBLE_EQ(named(QStringLiteral("B"))->inTime, 1);     // x 100
    EXPECT_DOUBLE_EQ(named(QStringLiteral("C"))->inTime, 1.15);  // x 200
    EXPECT_DOUBLE_EQ(named(QStringLiteral("A"))->inTime, 1.3);   // x 300

    // The step is the section's own: typing it records nothing; beyond the scrub range it is
    // used as typed, and the end still bounds every start.
    type(section->staggerField(), QStringLiteral("7"));
    EXPECT_EQ(section->stagger(), 7);
    EXPECT_EQ(steps(), before + 1);
    section->applyButton()->click();
    // Starts are counted from 1 again with a step of 7: C gets 8, while A would get 15. A ends at
    // 10, so its start is held a thirtieth of a second before that.
    EXPECT_DOUBLE_EQ(named(QStringLiteral("C"))->inTime, 8);
    EXPECT_DOUBLE_EQ(named(QStringLiteral("A"))->inTime, 10 - 1.0 / 30);
}

// Apply spreads the starts by the step the field shows, also when it was typed and not yet
// entered: the button takes no keyboard focus, so the field would otherwise still hold it.
TEST_F(AnimateSectionTest, ApplyUsesAStepTypedButNotYetEntered)
{
    // Equal starts make the arithmetic plain: whatever differs after Apply comes from the step
    // alone.
    model.mutateDocument([&](QuorlDocument &d) {
        for (Layer &l : d.layers()) {
            l->inTime = 1;
            l->outTime = 10;
        }
    });
    refreshFor({QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")});
    QLineEdit *edit = section->staggerField()->editor();
    edit->selectAll();
    QTest::keyClicks(edit, QStringLiteral("0.5"));
    // A real mouse click is sent, with no Return before it, so the text is still only in the
    // editor when the button is pressed.
    QTest::mouseClick(section->applyButton(), Qt::LeftButton);
    EXPECT_EQ(section->stagger(), 0.5);
    EXPECT_DOUBLE_EQ(named(QStringLiteral("B"))->inTime, 1);    // x 100
    EXPECT_DOUBLE_EQ(named(QStringLiteral("C"))->inTime, 1.5);  // x 200
    EXPECT_DOUBLE_EQ(named(QStringLiteral("A"))->inTime, 2);    // x 300
}

TEST_F(AnimateSectionTest, KeyTransformAndClearAreOneStepEach)
{
    refreshFor({QStringLiteral("A")});
    EXPECT_TRUE(section->keyButton()->toolTip().endsWith(QStringLiteral("   Ctrl+K")));
    // The time is set before the steps are counted, so the two counts below cover just the
    // buttons.
    model.setCurrentTime(1);
    const qsizetype before = steps();
    section->keyButton()->click();
    EXPECT_EQ(steps(), before + 1);
    // Opacity stands in for the keyed values: one keyframe after the first button, none after the
    // second.
    EXPECT_EQ(named(QStringLiteral("A"))->opacity.keyframes.size(), 1);
    section->clearButton()->click();
    EXPECT_EQ(steps(), before + 2);
    EXPECT_TRUE(named(QStringLiteral("A"))->opacity.keyframes.isEmpty());
}

// A transition menu opened for some layers sets their transitions, whatever an agent selects
// while it is open; a choice whose layers have all gone does nothing.
TEST_F(AnimateSectionTest, AnOpenTransitionMenuActsOnTheLayersItWasOpenedFor)
{
    // Each case gives the layers the menu is built for, the selection made while it is open, and
    // the layers expected to change. The last two differ in every case, so a menu that followed
    // the current selection would fail.
    const struct {
        const char *name;
        QStringList openedFor, selectedMeanwhile, changed;
    } cases[] = {
        {"one layer, then another", {"A"}, {"B"}, {"A"}},
        {"two layers, then a third", {"A", "B"}, {"C"}, {"A", "B"}},
        {"one layer, then none", {"B"}, {}, {"B"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        model.mutateDocument([&](QuorlDocument &d) {
            for (Layer &l : d.layers())
                l->transitionIn.reset();
        });
        for (bool entering : {true, false}) {
            refreshFor(c.openedFor);
            // The menu is built while openedFor is selected; the selection changes before an item
            // is triggered. That order is what the test is about.
            std::unique_ptr<QMenu> menu(section->transitionMenu(entering)->buildMenu(nullptr));
            refreshFor(c.selectedMeanwhile);
            const qsizetype before = steps();
            menu->actions()[7]->trigger();  // Pop
            // One choice is one step, also when it changes two layers.
            EXPECT_EQ(steps(), before + 1);
            for (const QString &name : {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")}) {
                const std::optional<Transition> t = entering ? named(name)->transitionIn : named(name)->transitionOut;
                // Compares for every layer, so it fails both when an expected layer was missed and
                // when another one was touched.
                EXPECT_EQ(t.has_value() && t->kind == TransitionKind::pop, c.changed.contains(name)) << name.toStdString();
            }
            // Taking the step back leaves the layers without the Pop before the other direction is
            // tried.
            model.undo();
        }
    }

    refreshFor({QStringLiteral("A")});
    std::unique_ptr<QMenu> menu(section->transitionMenu(true)->buildMenu(nullptr));
    // Removes A, the first layer in the document and the only one this menu was opened for. B is
    // selected next, so a menu that fell back on the selection would give B a fade.
    model.mutateDocument([&](QuorlDocument &d) { d.layers().removeFirst(); });
    refreshFor({QStringLiteral("B")});
    const qsizetype before = steps();
    menu->actions()[1]->trigger();
    EXPECT_EQ(steps(), before);
    EXPECT_FALSE(named(QStringLiteral("B"))->transitionIn.has_value());
}

// ---- artboards ------------------------------------------------------------------------------

TEST(ArtboardSeconds, WholeSecondsWithoutDecimals)
{
    // The value is rounded to two decimals first and only then checked for being whole: 4.996
    // becomes 5.00 and reads 5s, 12.004 reads 12s, but 4.994 becomes 4.99 and keeps its decimals.
    // A fraction shows both digits, so 2.5 reads 2.50s.
    const std::pair<double, const char *> cases[] = {
        {3, "3s"}, {0.999, "1s"}, {2.5, "2.50s"}, {1.25, "1.25s"}, {0, "0s"}, {4.996, "5s"}, {4.994, "4.99s"}, {12.004, "12s"}};
    for (const auto &[x, text] : cases) {
        SCOPED_TRACE(x);
        EXPECT_EQ(ArtboardRow::seconds(x), QString::fromUtf8(text));
    }
}

namespace {

// Turns a menu into a list of texts, with a dash for a separator and " (off)" after a disabled
// item, so one comparison covers the wording, order and state of the whole menu.
QStringList menuItems(QMenu *menu)
{
    QStringList out;
    for (QAction *a : menu->actions())
        out << (a->isSeparator() ? QStringLiteral("—") : a->text() + (a->isEnabled() ? QString() : QStringLiteral(" (off)")));
    return out;
}

// Sets up the artboards Cover, Middle and Back, of which only Middle has a place in the motion,
// from 2 to 4.5 seconds, plus one layer A to select.
class ArtboardsSectionTest : public EditorFixture {
protected:
    void SetUp() override
    {
        model.mutateDocument([](QuorlDocument &d) {
            for (const char *name : {"Cover", "Middle", "Back"}) {
                Artboard a;
                a.name = QString::fromLatin1(name);
                d.artboards.append(a);
            }
            // The new document comes with an artboard of its own. It goes only after the others
            // are added, so the list is not empty at any point.
            d.artboards.removeFirst();
            d.artboards[1].span = TimeSpan{2, 4.5};
        });
        setLayers({shape(QStringLiteral("A"))});
        section = std::make_unique<ArtboardsSection>(&model);
        section->resize(280, 200);
        section->show();
    }
    ArtboardRow *row(int i) const { return section->rows()[i]; }
    // The three artboards again, on a fresh document and section.
    void reset()
    {
        // The section is destroyed before its document is replaced, so no row of the old one has
        // to cope with the change. SetUp then builds both again.
        section.reset();
        model.setDocument(QuorlDocument());
        SetUp();
    }
    void mouseOn(ArtboardRow *r, QEvent::Type type)
    {
        const QPointF at(r->width() / 2.0, 13);
        // The last but one argument is the set of buttons still held after the event, which is
        // none once the button is released.
        QMouseEvent e(type, at, r->mapToGlobal(at), Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(r, &e);
    }
    // Rows follow the model through the event loop. Several rounds are run so that work posted
    // during one round is also done before the test looks.
    void settle()
    {
        for (int i = 0; i < 3; ++i)
            QApplication::processEvents();
    }

    std::unique_ptr<ArtboardsSection> section;
};

}  // namespace

TEST_F(ArtboardsSectionTest, RowsShowNumberSpanAndTheirMenus)
{
    EXPECT_EQ(section->countText(), QStringLiteral("3"));
    EXPECT_FALSE(section->sequenceButton()->isHidden());
    EXPECT_EQ(section->addButton()->toolTip(), QStringLiteral("New artboard"));
    ASSERT_EQ(section->rows().size(), 3);
    // Numbers are padded to two digits; the hundredth row below shows that three digits are not
    // cut.
    EXPECT_EQ(row(0)->numberText(), QStringLiteral("01"));
    EXPECT_TRUE(row(0)->isActive());
    EXPECT_EQ(row(0)->spanText(), QStringLiteral("\u2014"));
    EXPECT_TRUE(row(0)->toolTip().endsWith(QStringLiteral("right-click to place it in the motion")));
    EXPECT_EQ(row(1)->spanText(), QStringLiteral("2s\u20134.50s"));
    EXPECT_EQ(row(1)->toolTip(), QStringLiteral("Click to edit, \u2191 \u2193 for the others \u00b7 plays in the motion at 2s\u20134.50s"));

    // Two things shape a row's menu. The span decides between the one "Place" item and the pair
    // "Move to Playhead" and "Remove from Timeline"; the position switches off Move Up for the
    // first row and Move Down for the last.
    const QList<QStringList> menus{
        {"Rename", "Duplicate", "—", "Place in Timeline at Playhead", "—", "Move Up (off)", "Move Down", "—", "Delete"},
        {"Rename", "Duplicate", "—", "Move to Playhead", "Remove from Timeline", "—", "Move Up", "Move Down", "—", "Delete"},
        {"Rename", "Duplicate", "—", "Place in Timeline at Playhead", "—", "Move Up", "Move Down (off)", "—", "Delete"},
    };
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        std::unique_ptr<QMenu> menu(row(i)->buildMenu(nullptr));
        EXPECT_EQ(menuItems(menu.get()), menus[i]);
    }

    // One artboard: no Sequence, and nothing to move or delete.
    model.mutateDocument([](QuorlDocument &d) { d.artboards.resize(1); });
    section->refresh();
    EXPECT_EQ(section->countText(), QStringLiteral("1"));
    EXPECT_TRUE(section->sequenceButton()->isHidden());
    std::unique_ptr<QMenu> only(row(0)->buildMenu(nullptr));
    EXPECT_EQ(menuItems(only.get()),
              (QStringList{"Rename", "Duplicate", "—", "Place in Timeline at Playhead", "—", "Move Up (off)", "Move Down (off)", "—", "Delete (off)"}));

    // A hundred: the last reads 100; rows are kept by id, not rebuilt.
    ArtboardRow *first = row(0);
    model.mutateDocument([](QuorlDocument &d) {
        // One artboard is left from the step above, so 99 more make a hundred.
        for (int i = 1; i < 100; ++i)
            d.artboards.append(Artboard());
    });
    section->refresh();
    EXPECT_EQ(row(99)->numberText(), QStringLiteral("100"));
    // Compares the pointers: the row widget itself has to survive the refresh, which keeps
    // whatever it holds, such as an open rename field.
    EXPECT_EQ(row(0), first);
}

TEST_F(ArtboardsSectionTest, MoveToPlayheadKeepsTheSpansLength)
{
    model.mutateDocument([](QuorlDocument &d) { d.artboards[1].span = TimeSpan{2, 5}; });
    section->refresh();
    model.setMode(WorkspaceMode::motion);
    // The span 2 to 5 is 3 seconds long, so with the playhead at 7 it has to become 7 to 10.
    model.seek(7);
    std::unique_ptr<QMenu> menu(row(1)->buildMenu(nullptr));
    const qsizetype before = steps();
    for (QAction *a : menu->actions())
        if (a->text() == QStringLiteral("Move to Playhead"))
            a->trigger();
    EXPECT_EQ(model.document().artboards[1].span, (TimeSpan{7, 10}));
    EXPECT_EQ(steps(), before + 1);
}

TEST_F(ArtboardsSectionTest, AClickActivatesAndEmptiesTheLayerSelection)
{
    select({QStringLiteral("A")});
    mouseOn(row(0), QEvent::MouseButtonPress);  // the active one: the selection still empties
    EXPECT_TRUE(model.selection().isEmpty());
    // Clicking the artboard that is already active empties the selection but records nothing.
    EXPECT_EQ(steps(), 0);
    mouseOn(row(2), QEvent::MouseButtonPress);
    EXPECT_EQ(model.document().activeIndex, 2);
    // The model's active index changes with the press itself; the rows are checked after the event
    // loop has run.
    settle();
    EXPECT_TRUE(row(2)->isActive());
    EXPECT_FALSE(row(0)->isActive());
}

TEST_F(ArtboardsSectionTest, RenamingInPlace)
{
    // A double click makes the artboard active and opens the field with its name.
    mouseOn(row(2), QEvent::MouseButtonPress);
    mouseOn(row(2), QEvent::MouseButtonRelease);
    // A real double click arrives as press, release and then this event, so the press has already
    // made the row active.
    mouseOn(row(2), QEvent::MouseButtonDblClick);
    EXPECT_EQ(model.document().activeIndex, 2);
    QLineEdit *field = row(2)->renameField();
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->text(), QStringLiteral("Back"));

    const qsizetype before = steps();
    // Spaces and tabs around a name are dropped: this is stored as "Back cover", with the space
    // inside kept.
    field->setText(QStringLiteral("  Back cover \t"));
    QTest::keyClick(field, Qt::Key_Return);
    settle();
    EXPECT_EQ(model.document().artboards[2].name, QStringLiteral("Back cover"));
    EXPECT_EQ(steps(), before + 1);
    EXPECT_EQ(row(2)->renameField(), nullptr);
    EXPECT_EQ(section->renaming(), std::nullopt);

    // Blank or unchanged: nothing recorded, the field closes.
    for (const QString &typed : {QStringLiteral("  "), QStringLiteral("Back cover")}) {
        SCOPED_TRACE(typed.toStdString());
        section->setRenaming(row(2)->id());
        ASSERT_EQ(section->renaming(), row(2)->id());
        ASSERT_NE(row(2)->renameField(), nullptr);
        row(2)->renameField()->setText(typed);
        // commit() is called directly here. The count stays at before + 1, the step of the rename
        // above, so neither try added one.
        row(2)->commit();
        EXPECT_EQ(steps(), before + 1);
        EXPECT_EQ(row(2)->renameField(), nullptr);
    }

    // "Rename" from the menu of an inactive row edits that row without activating it.
    std::unique_ptr<QMenu> menu(row(0)->buildMenu(nullptr));
    menu->actions().first()->trigger();
    // Back was made active by the double click and must stay so while Cover is being renamed.
    EXPECT_EQ(model.document().activeIndex, 2);
    ASSERT_NE(row(0)->renameField(), nullptr);
    row(0)->renameField()->setText(QStringLiteral("Front"));
    row(0)->commit();
    EXPECT_EQ(model.document().artboards[0].name, QStringLiteral("Front"));
    EXPECT_EQ(model.document().artboards[2].name, QStringLiteral("Back cover"));
}

TEST_F(ArtboardsSectionTest, SequenceAndAddRunTheirCommands)
{
    const qsizetype before = steps();
    section->sequenceButton()->click();
    // Placing all the artboards in the motion is a single step, not one for each.
    EXPECT_EQ(steps(), before + 1);
    for (const Artboard &a : model.document().artboards)
        EXPECT_TRUE(a.span.has_value());
    section->addButton()->click();
    settle();
    EXPECT_EQ(section->rows().size(), 4);
    EXPECT_EQ(steps(), before + 2);
}

namespace {

// The artboards as "Name start–end", or the name alone without a span.
QStringList artboardList(const EditorModel &model)
{
    QStringList out;
    for (const Artboard &a : model.document().artboards)
        out << (a.span ? QStringLiteral("%1 %2-%3").arg(a.name).arg(a.span->start).arg(a.span->end) : a.name);
    return out;
}

}  // namespace

// A right-clicked row's menu acts on its artboard, found by its id when the item is chosen,
// whatever an agent did to the order or the span meanwhile; once the artboard is gone, on nothing.
TEST_F(ArtboardsSectionTest, AMenuActsOnTheArtboardItWasOpenedFor)
{
    // Two single moves take Back from index 2 to 0, giving Back, Cover, Middle. Middle is now at 2
    // and Cover at 1, so a menu that remembered an index would act on the wrong artboard.
    const auto backFirst = [](EditorModel &m) {  // as update_artboard {index: 0} moves it
        m.moveArtboard(2, -1);
        m.moveArtboard(1, -1);
    };
    struct Case {
        const char *row;
        const char *item;
        std::function<void(EditorModel &)> agent;
        QStringList after;
        // Steps the chosen item should record, not counting the agent's own. It is 0 for Move
        // Down, which was enabled when the menu opened but has nowhere to go once Middle is last.
        int steps = 1;
    };
    // The span is read when the item is chosen. Middle is 2.5 seconds long and moves to 6-8.5;
    // after the agent shortens it to 2-3 it moves to 6-7. Cover has no span and is placed with a
    // length of 4, as 6-10.
    const Case cases[] = {
        {"Middle", "Delete", backFirst, {"Back", "Cover"}},
        {"Middle", "Move Up", backFirst, {"Back", "Middle 2-4.5", "Cover"}},
        {"Middle", "Move Down", backFirst, {"Back", "Cover", "Middle 2-4.5"}, 0},  // the last one now
        {"Middle", "Duplicate", backFirst, {"Back", "Cover", "Middle 2-4.5", "Middle copy"}},
        {"Middle", "Move to Playhead", backFirst, {"Back", "Cover", "Middle 6-8.5"}},
        {"Middle", "Move to Playhead", [](EditorModel &m) { m.setArtboardSpan(1, TimeSpan{2, 3}); }, {"Cover", "Middle 6-7", "Back"}},
        {"Middle", "Remove from Timeline", backFirst, {"Back", "Cover", "Middle"}},
        {"Cover", "Place in Timeline at Playhead", backFirst, {"Back", "Cover 6-10", "Middle 2-4.5"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.row) + " › " + c.item);
        reset();
        model.seek(6);
        qsizetype at = 0;
        while (model.document().artboards[at].name != QString::fromLatin1(c.row))
            ++at;
        ArtboardRow *row = section->rows()[at];
        QContextMenuEvent right(QContextMenuEvent::Mouse, QPoint(40, 13), row->mapToGlobal(QPoint(40, 13)));
        QApplication::sendEvent(row, &right);
        // The event is sent and returns with the menu still open, so the row must show it without
        // waiting for a choice; otherwise the agent's change could not come in between.
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        ASSERT_TRUE(menu);
        c.agent(model);
        // The rows are rearranged while the menu is open, and the menu has to come through that
        // with its items working.
        settle();
        QAction *item = shownAction(menu, {QString::fromLatin1(c.item)});
        ASSERT_TRUE(item);
        // Counted after the agent's change, so only the chosen item is measured.
        const qsizetype before = steps();
        item->trigger();
        menu->close();
        EXPECT_EQ(artboardList(model), c.after);
        EXPECT_EQ(steps(), before + c.steps);
        settle();
    }

    // Renamed from the menu: the name typed lands on that artboard, also when an agent moved the
    // artboards in the same turn as the Return.
    reset();
    std::unique_ptr<QMenu> menu(row(1)->buildMenu(nullptr));
    shownAction(menu.get(), {QStringLiteral("Rename")})->trigger();
    QLineEdit *field = row(1)->renameField();
    ASSERT_TRUE(field);
    field->setText(QStringLiteral("Centre"));
    // There is no settle() after this, so the Return reaches a row that still stands in the old
    // order. The name must find its artboard by id, now at index 2.
    backFirst(model);
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(artboardList(model), (QStringList{"Back", "Cover", "Centre 2-4.5"}));
}

TEST_F(ArtboardsSectionTest, AMenuWhoseArtboardIsGoneDoesNothing)
{
    // These are the items a row with a span offers, apart from Rename; "Place in Timeline at
    // Playhead" is missing since Middle already has a span.
    for (const char *item : {"Delete", "Move Up", "Move Down", "Duplicate", "Move to Playhead", "Remove from Timeline"}) {
        SCOPED_TRACE(item);
        reset();
        std::unique_ptr<QMenu> menu(row(1)->buildMenu(nullptr));
        model.deleteArtboard(1);  // an agent's delete_artboard, before the rows are refreshed
        // Taken after the deletion, as the state the chosen item must leave untouched.
        const QStringList left = artboardList(model);
        const qsizetype before = steps();
        shownAction(menu.get(), {QString::fromLatin1(item)})->trigger();
        EXPECT_EQ(artboardList(model), left);
        EXPECT_EQ(steps(), before);
    }
}

// An artboard deleted (by an agent) while its name is edited takes the edit with it: undoing the
// delete brings the artboard back with its name showing, not a field that opened by itself and
// took the keys. An edit whose artboard stays is left open.
TEST_F(ArtboardsSectionTest, ARenameEndsWithItsArtboard)
{
    // The id is kept because the row's index can't identify the artboard once others are deleted
    // and it is brought back.
    const QUuid middle = row(1)->id();
    section->setRenaming(middle);
    ASSERT_NE(row(1)->renameField(), nullptr);
    // Deletes Back, not the artboard being renamed. The refresh that follows must leave the open
    // field alone.
    model.deleteArtboard(2);
    settle();
    ASSERT_NE(row(1)->renameField(), nullptr);
    EXPECT_EQ(section->renaming(), middle);

    model.deleteArtboard(1);
    settle();
    // The section forgets the rename when its artboard goes. If it kept the id, the undo below
    // would bring back an artboard matching it and the field would open again.
    EXPECT_EQ(section->renaming(), std::nullopt);
    model.undo();
    settle();
    // Undo restores the artboard with the same id, which is what makes the next check meaningful.
    ASSERT_EQ(row(1)->id(), middle);
    EXPECT_EQ(row(1)->renameField(), nullptr);
    EXPECT_EQ(model.document().artboards[1].name, QStringLiteral("Middle"));
}
