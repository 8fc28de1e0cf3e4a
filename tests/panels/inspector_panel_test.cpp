/*
 * Drives a real InspectorPanel over an editor model and checks both directions: that selection,
 * mode and document changes reach the header, sections and rows, and that typing, dragging and
 * clicking reach the document with the right number of undo steps. The fixture builds the panel on
 * the model, and its helpers find controls by their visible caption after forcing a refresh, since
 * the panel otherwise gathers changes and refreshes from the event loop. Several tests compare
 * buildCount before and after a change to prove that the widgets were updated in place and not
 * built again. The agent tests change the model in the middle of typing or dragging, when the
 * panel has to stay with the layers the input began on.
 */
#include "../editor/editor_test_support.h"
#include "../support/window_pointer.h"
#include "panels/inspector/color_editor.h"
#include "panels/inspector/inspector_panel.h"
#include "panels/inspector/keyed_row.h"
#include "widgets/caption.h"
#include "widgets/popover.h"
#include "widgets/swatch.h"
#include "widgets/swiss_field.h"
#include "widgets/swiss_menu.h"
#include "widgets/swiss_slider.h"
#include "widgets/swiss_toggle.h"

#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

using namespace quorl;
using namespace quorl::test;

namespace {

// A rectangle drawn centred on its position.
Layer rectangle(const QString &name, QPointF position, QSizeF size)
{
    // Being centred matters for the numbers the tests expect: a position of (100, 100) with a size
    // of 200 by 100 has its left edge at 0 and its top at 50, which is what X and Y show.
    Layer l = shape(name, position);
    l->shape->edit().size.base = size;
    return l;
}

// Gives text, raster and video layers the content of their kind; another kind comes back as its
// constructor leaves it. The raster gets a small real image of 4 by 3 pixels.
Layer ofKind(const QString &name, LayerKind kind)
{
    Layer l(kind, name);
    l->outTime = 10;
    if (kind == LayerKind::text)
        l->text = TextContent();
    if (kind == LayerKind::raster)
        l->raster = RasterContent{PixelImage(QImage(4, 3, QImage::Format_RGBA8888_Premultiplied))};
    if (kind == LayerKind::video)
        l->video = VideoContent();
    return l;
}

// The panel belongs to the fixture and is destroyed in TearDown, while the model it was built on,
// which lives in the base class, still exists.
class InspectorTest : public EditorFixture {
protected:
    void SetUp() override
    {
        model.setUi(&ui);
        panel = std::make_unique<InspectorPanel>(model);
        panel->resize(280, 2400);
        panel->show();
    }
    void TearDown() override { panel.reset(); }

    QStringList sections()
    {
        // A model change reaches the widgets with the next refresh. Without this call the list
        // could still describe the state before the change a test has just made.
        panel->refreshNow();
        return panel->shownSections();
    }
    // Visible controls of the content, found by their caption.
    SwissField *field(const QString &label)
    {
        // Rows that do not apply may be hidden and still be in the widget tree, so a match on the
        // caption alone could return a control nobody sees. isVisibleTo asks whether the field
        // would show if the panel did, so the answer does not depend on the window being on
        // screen. When nothing matches, the failure is recorded and null is returned; the test
        // itself is not stopped here.
        panel->refreshNow();
        for (SwissField *f : panel->findChildren<SwissField *>())
            if (f->caption()->text() == label && f->isVisibleTo(panel.get()))
                return f;
        ADD_FAILURE() << "no field " << label.toStdString();
        return nullptr;
    }
    SliderRow *slider(const QString &label)
    {
        // A slider row holds more than one caption, such as its label and its value, so the
        // captions inside the row are searched and the row around the match is returned.
        panel->refreshNow();
        for (SliderRow *r : panel->findChildren<SliderRow *>())
            for (Caption *c : r->findChildren<Caption *>())
                if (c->text() == label && r->isVisibleTo(panel.get()))
                    return r;
        ADD_FAILURE() << "no slider " << label.toStdString();
        return nullptr;
    }
    // Labels of the visible labelled rows ("Fill", "To", …) in the content.
    QStringList rowLabels()
    {
        panel->refreshNow();
        QStringList out;
        // The search is by object name and starts at the content, which leaves out captions that
        // are not row labels. The labels come in the order of the widget tree, and the tests
        // compare the whole list, so the order in which rows are created counts.
        for (Caption *c : panel->content()->findChildren<Caption *>(QStringLiteral("rowLabel")))
            if (c->isVisibleTo(panel.get()))
                out << c->text();
        return out;
    }
    // Replaces the field's text the way a person would and commits it with Return. Text that is
    // typed without a commit stays pending, which the agent tests below make use of.
    static void type(SwissField *f, const QString &text)
    {
        f->editor()->selectAll();
        QTest::keyClicks(f->editor(), text);
        QTest::keyClick(f->editor(), Qt::Key_Return);
    }
    // Reads the document's first layer again at each call, so it reflects the latest edit. It is
    // meant for documents with a single layer.
    Layer only() const { return model.document().layers().first(); }

    std::unique_ptr<InspectorPanel> panel;
};

}  // namespace

// ---- what the panel describes -------------------------------------------------------------

TEST_F(InspectorTest, HeaderAndContentFollowTheSelection)
{
    EXPECT_EQ(panel->headerTitle(), QStringLiteral("Artboard 1"));
    EXPECT_EQ(panel->headerDetail(), QStringLiteral("1080 \u00d7 1350"));
    EXPECT_EQ(sections(), (QStringList{"01 Format", "02 Grid", "03 Time"}));

    // The header cuts the fraction, so 1920.9 reads 1920 and not 1921.
    model.mutateDocument([](QuorlDocument &d) { d.width = 1920.9; });
    panel->refreshNow();
    EXPECT_EQ(panel->headerDetail(), QStringLiteral("1920 \u00d7 1350"));

    setLayers({rectangle(QStringLiteral("Box"), {100, 100}, {200, 100}), shape(QStringLiteral("Other"))});
    select({QStringLiteral("Box")});
    EXPECT_EQ(sections(), (QStringList{"01 Align", "02 Transform", "03 Fill & Stroke", "04 Layer", "05 Effects", "06 Material"}));
    EXPECT_EQ(panel->headerTitle(), QStringLiteral("Box"));
    EXPECT_EQ(panel->headerDetail(), QStringLiteral("Rectangle"));

    select({QStringLiteral("Box"), QStringLiteral("Other")});
    panel->refreshNow();
    EXPECT_EQ(panel->headerTitle(), QStringLiteral("2 Objects"));
    EXPECT_EQ(panel->headerDetail(), QString());
    EXPECT_EQ(sections(), (QStringList{"01 Align", "02 Transform", "03 Pathfinder", "04 Arrange"}));
    model.setMode(WorkspaceMode::motion);
    EXPECT_EQ(sections(), (QStringList{"01 Animate", "02 Align", "03 Transform", "04 Pathfinder", "05 Arrange"}));
}

// Two ids are selected, but Inner lies inside G, so they count as one top-level layer. The
// sections are still those of a multiple selection, without Pathfinder even though Inner is a
// shape.
TEST_F(InspectorTest, AGroupWithItsOwnChildIsOneTopLevelLayer)
{
    setLayers({group(QStringLiteral("G"), {shape(QStringLiteral("Inner")), shape(QStringLiteral("Inner2"))})});
    select({QStringLiteral("G"), QStringLiteral("Inner")});
    EXPECT_EQ(sections(), (QStringList{"01 Align", "02 Transform", "03 Arrange"}));
    // One top-level layer: no "To artboard" toggle and no distribute row.
    for (SwissToggle *t : panel->findChildren<SwissToggle *>()) {
        if (t->text() == QStringLiteral("To artboard")) {
            EXPECT_FALSE(t->isVisibleTo(panel.get()));
        }
    }
}

// The three layers share one document, so the same panel has to swap its kind section, Type, Image
// or Video, as the selection moves from one to the next.
TEST_F(InspectorTest, KindsGetTheirSections)
{
    setLayers({ofKind(QStringLiteral("T"), LayerKind::text), ofKind(QStringLiteral("R"), LayerKind::raster),
               ofKind(QStringLiteral("V"), LayerKind::video)});
    struct Case {
        const char *name;
        QStringList sections;
    };
    for (const Case &c : QList<Case>{{"T", {"01 Align", "02 Transform", "03 Type", "04 Layer", "05 Effects", "06 Material"}},
                                     {"R", {"01 Align", "02 Transform", "03 Layer", "04 Image", "05 Effects", "06 Material"}},
                                     {"V", {"01 Align", "02 Transform", "03 Layer", "04 Video", "05 Effects", "06 Material"}}}) {
        select({QString::fromLatin1(c.name)});
        EXPECT_EQ(sections(), c.sections) << c.name;
    }
}

// Selecting a layer also clears the sound selection in the model, so the two cannot compete for
// the panel afterwards.
TEST_F(InspectorTest, SoundtrackWinsOnlyWithNothingSelected)
{
    setLayers({shape(QStringLiteral("A"))});
    model.mutateDocument([](QuorlDocument &d) {
        Soundtrack s;
        s.name = QStringLiteral("Beat");
        d.soundtrack = s;
    });
    model.setSoundSelected(true);
    panel->refreshNow();
    EXPECT_EQ(panel->route(), inspector::Route::sound);
    EXPECT_EQ(panel->headerTitle(), QStringLiteral("Beat"));
    EXPECT_EQ(panel->headerDetail(), QStringLiteral("Sound"));

    select({QStringLiteral("A")});
    EXPECT_FALSE(model.soundSelected());
    panel->refreshNow();
    EXPECT_EQ(panel->route(), inspector::Route::layer);
}

// The id belongs to no layer. The header counts the selected ids, not the layers found, so it
// reads "1 Objects", and the panel takes the multiple route because there is no single layer to
// describe.
TEST_F(InspectorTest, ASelectionOutsideTheArtboardReadsAsObjects)
{
    setLayers({shape(QStringLiteral("A"))});
    model.setSelection({QUuid::createUuid()}, std::nullopt);
    panel->refreshNow();
    EXPECT_EQ(panel->headerTitle(), QStringLiteral("1 Objects"));
    EXPECT_EQ(panel->route(), inspector::Route::multi);
}

// ---- refreshing in place ------------------------------------------------------------------

TEST_F(InspectorTest, AnAgentEditKeepsTheFocusedFieldAndUpdatesTheOtherRows)
{
    setLayers({rectangle(QStringLiteral("Box"), {100, 100}, {200, 100})});
    select({QStringLiteral("Box")});
    panel->show();
    panel->activateWindow();
    // Qt gives a widget the keyboard focus only in the active window, so the hasFocus checks below
    // would fail without this wait.
    ASSERT_TRUE(QTest::qWaitForWindowActive(panel.get()));
    SwissField *x = field(QStringLiteral("X"));
    x->editor()->setFocus();
    ASSERT_TRUE(x->editor()->hasFocus());
    x->editor()->selectAll();
    QTest::keyClicks(x->editor(), QStringLiteral("12"));
    // The count rises when the sections are built anew. It must stay the same through the whole
    // test, since x is kept as a plain pointer and the focus and the typed text live in that very
    // widget.
    const int builds = panel->buildCount();

    // An agent tool moves the layer and changes its opacity while the person types.
    model.updateLayer(idOf(QStringLiteral("Box")), std::nullopt, true, [](Layer &l) {
        // The new centre (300, 300) with a height of 100 puts the top at 250, which Y shows below.
        // X would read 200 by the same sum, but its field is being typed in and keeps "12".
        l->transform.position.base = QPointF(300, 300);
        l->opacity.base = 0.25;
    });
    QApplication::processEvents();  // the coalesced refresh

    EXPECT_EQ(panel->buildCount(), builds);
    EXPECT_TRUE(x->editor()->hasFocus());
    EXPECT_EQ(x->editor()->text(), QStringLiteral("12"));
    EXPECT_EQ(field(QStringLiteral("Y"))->editor()->text(), QStringLiteral("250"));
    EXPECT_EQ(slider(QStringLiteral("Opacity"))->valueCaption()->text(), QStringLiteral("25%"));

    // Selecting another layer while the value is typed keeps the view on the layer typed for,
    // with what is typed; once it is given up the same sections show the other layer, the
    // focus gone.
    setLayers({model.document().layers().first(), shape(QStringLiteral("Other"))});
    // The existing layer itself was passed to setLayers above, so Box keeps its id and the pending
    // text still has a layer to go to.
    select({QStringLiteral("Other")});
    QApplication::processEvents();
    EXPECT_EQ(panel->headerTitle(), QStringLiteral("Box"));
    EXPECT_TRUE(x->editor()->hasFocus());
    EXPECT_EQ(x->editor()->text(), QStringLiteral("12"));
    // Escape drops the typed text without writing it. That is what lets the panel move on to the
    // selected layer.
    QTest::keyClick(x->editor(), Qt::Key_Escape);
    QApplication::processEvents();
    EXPECT_EQ(panel->headerTitle(), QStringLiteral("Other"));
    EXPECT_EQ(panel->shownLayer(), std::optional(idOf(QStringLiteral("Other"))));
    EXPECT_EQ(panel->buildCount(), builds);
    EXPECT_FALSE(x->editor()->hasFocus());
    // The same Y field now reads the other layer, so it is compared with the bounds of the current
    // selection and not with a fixed number.
    EXPECT_EQ(field(QStringLiteral("Y"))->value(), model.selectionBounds()->top());

    // A field that only holds the focus gives it up as the next layer is shown.
    SwissField *y = field(QStringLiteral("Y"));
    y->editor()->setFocus();
    ASSERT_TRUE(y->editor()->hasFocus());
    select({QStringLiteral("Box")});
    QApplication::processEvents();
    EXPECT_EQ(panel->headerTitle(), QStringLiteral("Box"));
    EXPECT_FALSE(y->editor()->hasFocus());
}

// ---- transform ----------------------------------------------------------------------------

TEST_F(InspectorTest, TransformReadsTheSelectionGeometry)
{
    Layer box = rectangle(QStringLiteral("Box"), {100, 100}, {200, 100});
    setLayers({box});
    select({QStringLiteral("Box")});
    EXPECT_EQ(field(QStringLiteral("X"))->value(), 0);
    EXPECT_EQ(field(QStringLiteral("Y"))->value(), 50);
    EXPECT_EQ(field(QStringLiteral("W"))->value(), 200);
    EXPECT_EQ(field(QStringLiteral("H"))->value(), 100);
    EXPECT_EQ(field(QStringLiteral("R"))->value(), 0);
    EXPECT_TRUE(field(QStringLiteral("\u25dc")));

    // W with the lock off keeps H; with it on H follows.
    type(field(QStringLiteral("W")), QStringLiteral("300"));
    EXPECT_EQ(field(QStringLiteral("W"))->value(), 300);
    EXPECT_EQ(field(QStringLiteral("H"))->value(), 100);
    EXPECT_EQ(field(QStringLiteral("X"))->value(), 0);  // the left edge stays
    // The lock works from the present size: 300 by 100 narrowed to 150 halves the height to 50.
    model.setLockAspect(true);
    type(field(QStringLiteral("W")), QStringLiteral("150"));
    EXPECT_EQ(field(QStringLiteral("H"))->value(), 50);

    // X twice within a second is one step.
    const qsizetype before = steps();
    type(field(QStringLiteral("X")), QStringLiteral("10"));
    type(field(QStringLiteral("X")), QStringLiteral("20"));
    EXPECT_EQ(steps(), before + 1);
    EXPECT_EQ(field(QStringLiteral("X"))->value(), 20);

    type(field(QStringLiteral("R")), QStringLiteral("30"));
    EXPECT_DOUBLE_EQ(only()->transform.rotation->base, 30);
}

// A scrub goes on with the layers it began on, to the release, when an agent selects other layers
// meanwhile (here as move_layers does, selecting what it moved): the view waits for the release
// to follow the selection, and the history holds the agent's step, then the scrub's.
TEST_F(InspectorTest, AScrubGoesOnWithItsLayersWhenAnAgentSelectsOthers)
{
    // One scrub with a model change in the middle. The label names the field to drag, scrubbed the
    // layers selected at the press, and agent the change made halfway. The value is read from the
    // document, not from the field, because the field shows another layer once the scrub is over.
    struct Case {
        const char *label;
        QStringList scrubbed;
        std::function<void()> agent;
        std::function<double()> value;  // what the field drives
        double start;
        int steps;  // the scrub's and the agent's
    };
    const auto moveIntoH = [&] { model.moveLayers({idOf(QStringLiteral("M"))}, idOf(QStringLiteral("H")), std::nullopt); };
    // The returned function keeps its own copy of the name and looks the bounds up at each call,
    // so it gives the current left edge, not the one from when the table was made.
    const auto left = [&](const QString &name) { return [this, name] { return model.document().worldBounds(idOf(name), 0, false)->left(); }; };
    const Case cases[] = {
        // The agent's step, then the scrub's: two steps in order.
        {"X", {"L"}, moveIntoH, left(QStringLiteral("L")), 100, 2},
        {"W", {"G"}, moveIntoH, [&] { return model.document().worldBounds(idOf(QStringLiteral("G")), 0, false)->width(); }, 200, 2},
        // A selection alone is no step: the scrub stays one.
        {"X", {"L", "N"}, [&] { select({QStringLiteral("M")}); }, left(QStringLiteral("N")), 600, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.label) + " of " + c.scrubbed.join(QLatin1Char(',')).toStdString());
        // The layers are made anew for each row, so a row does not start from what the one before
        // it moved. L begins at 200 - 100 = 100 and N at 700 - 100 = 600, and G is as wide as its
        // child K, 200, which are the start values in the table.
        setLayers({rectangle(QStringLiteral("L"), {200, 200}, {200, 100}), rectangle(QStringLiteral("N"), {700, 200}, {200, 100}),
                   rectangle(QStringLiteral("M"), {500, 500}, {100, 100}),
                   group(QStringLiteral("G"), {rectangle(QStringLiteral("K"), {100, 0}, {200, 100})}), group(QStringLiteral("H"), {})});
        select(c.scrubbed);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(panel.get()));
        SwissField *f = field(QString::fromLatin1(c.label));
        ASSERT_TRUE(f);
        ASSERT_DOUBLE_EQ(c.value(), c.start);
        // M is what the agent selects halfway through the scrub. Its place is noted here to show
        // later that the rest of the drag did not move it.
        const QPointF m = model.document().worldBounds(idOf(QStringLiteral("M")), 0, false)->topLeft();
        const int builds = panel->buildCount();
        const qsizetype before = steps();
        WindowPointer pointer(panel.get());
        const QPoint at = pointer.at(f->caption());
        pointer.press(at);
        // The drag comes in two halves of 10 pixels, one before the agent's change and one after
        // it, in steps of 2 as a hand would make them.
        for (int dx = 2; dx <= 10; dx += 2)
            pointer.moveTo(at + QPoint(dx, 0));
        c.agent();
        QApplication::processEvents();
        for (int dx = 12; dx <= 20; dx += 2)
            pointer.moveTo(at + QPoint(dx, 0));
        EXPECT_EQ(panel->buildCount(), builds) << "the scrubbed view stays until the release";
        pointer.release();
        QApplication::processEvents();
        // The full 20 pixels must arrive, one unit for each pixel. A scrub that stopped at the
        // agent's change would end at 10, and one that went over to the new selection would have
        // moved M.
        EXPECT_DOUBLE_EQ(c.value(), c.start + 20);
        EXPECT_EQ(model.document().worldBounds(idOf(QStringLiteral("M")), 0, false)->topLeft(), m);
        EXPECT_EQ(panel->shownLayer(), std::optional(idOf(QStringLiteral("M")))) << "then it follows the selection";
        EXPECT_EQ(model.selection(), QSet<QUuid>{idOf(QStringLiteral("M"))});
        // Where the agent moved a layer, its step and the scrub's are counted apart. Where it only
        // selected one, the scrub adds a single step although it was interrupted.
        EXPECT_EQ(steps(), before + c.steps);
    }
}

TEST_F(InspectorTest, TransformOfAnEllipseHasNoCornerAndSeveralLayersNoRotation)
{
    Layer e = shape(QStringLiteral("E"), {0, 0});
    e->shape->type = ShapeType::ellipse;
    setLayers({e, shape(QStringLiteral("F"), {500, 500})});
    select({QStringLiteral("E")});
    // The corner field can exist without being shown, so the loop checks each match for visibility
    // and does not ask that none be found.
    panel->refreshNow();
    for (SwissField *f : panel->findChildren<SwissField *>()) {
        if (f->caption()->text() == QStringLiteral("\u25dc")) {
            EXPECT_FALSE(f->isVisibleTo(panel.get()));
        }
    }

    select({QStringLiteral("E"), QStringLiteral("F")});
    panel->refreshNow();
    QStringList labels;
    for (SwissField *f : panel->content()->findChildren<SwissField *>())
        if (f->isVisibleTo(panel.get()))
            labels << f->caption()->text();
    EXPECT_EQ(labels, (QStringList{"X", "Y", "W", "H"}));
    // X is the left edge of the bounds around both layers: E is centred on 0 and 200 wide, so it
    // reads -100. Typing 0 shifts the whole selection by 100 and keeps the layers' distance, E
    // going to 100 and F from 500 to 600.
    EXPECT_EQ(field(QStringLiteral("X"))->value(), -100);
    type(field(QStringLiteral("X")), QStringLiteral("0"));
    EXPECT_EQ(named(QStringLiteral("E"))->transform.position.base, QPointF(100, 0));
    EXPECT_EQ(named(QStringLiteral("F"))->transform.position.base, QPointF(600, 500));
}

// ---- layer appearance and fill & stroke ---------------------------------------------------------

TEST_F(InspectorTest, OpacityDragIsOneStepAndReadsRounded)
{
    setLayers({shape(QStringLiteral("A"))});
    select({QStringLiteral("A")});
    SwissSlider *opacity = slider(QStringLiteral("Opacity"))->slider();
    // The mouse positions below are fractions of the width, so the slider must have been laid out
    // first.
    ASSERT_GT(opacity->width(), 20);
    const qsizetype before = steps();
    // Press, move and release can each change the value, but the gesture has to end up as one undo
    // step.
    QTest::mousePress(opacity, Qt::LeftButton, {}, QPoint(opacity->width() / 4, 8));
    QTest::mouseMove(opacity, QPoint(opacity->width() / 2, 8));
    QTest::mouseRelease(opacity, Qt::LeftButton, {}, QPoint(opacity->width() / 2, 8));
    EXPECT_EQ(steps(), before + 1);
    // The release in the middle gives about one half. The loose limit leaves room for the margins
    // of the track.
    EXPECT_LT(only()->opacity.base, 0.6);

    // These values are set through the model because a drag could not hit them exactly. The label
    // rounds, so 0.005, half a percent, reads 1% and not 0%, and neither write adds to the step
    // count.
    model.binding(idOf(QStringLiteral("A")), &LayerData::opacity, QStringLiteral("opacity")).set(0.333);
    EXPECT_EQ(slider(QStringLiteral("Opacity"))->valueCaption()->text(), QStringLiteral("33%"));
    model.binding(idOf(QStringLiteral("A")), &LayerData::opacity, QStringLiteral("opacity")).set(0.005);
    EXPECT_EQ(slider(QStringLiteral("Opacity"))->valueCaption()->text(), QStringLiteral("1%"));
    EXPECT_EQ(steps(), before + 1);
}

TEST_F(InspectorTest, FillAndStrokeRowsComeAndGo)
{
    setLayers({shape(QStringLiteral("A"))});
    select({QStringLiteral("A")});
    EXPECT_EQ(rowLabels(), (QStringList{"Fill", "Stroke", "Blend", "Mask"}));

    const QUuid id = idOf(QStringLiteral("A"));
    // Wraps a change to the shape in updateLayer, so that it passes through the model and the next
    // refresh shows or hides the rows that depend on it.
    const auto set = [&](auto change) { model.updateLayer(id, std::nullopt, false, [&](Layer &l) { change(*l->shape); }); };
    set([](ShapeContent &s) { s.fillType = PaintType::linear; });
    // A gradient adds its second colour, "To", and a linear one its angle as well. Going to radial
    // keeps the first and hides the second, while enabling the stroke brings in Dash and Ends
    // together.
    EXPECT_EQ(rowLabels(), (QStringList{"Fill", "To", "Stroke", "Blend", "Mask"}));
    EXPECT_TRUE(field(QStringLiteral("\u2220")));
    set([](ShapeContent &s) {
        s.fillType = PaintType::radial;
        s.strokeEnabled = true;
    });
    EXPECT_EQ(rowLabels(), (QStringList{"Fill", "To", "Stroke", "Dash", "Ends", "Blend", "Mask"}));
    for (SwissField *f : panel->findChildren<SwissField *>()) {
        if (f->caption()->text() == QStringLiteral("\u2220")) {
            EXPECT_FALSE(f->isVisibleTo(panel.get()));
        }
    }

    model.setMode(WorkspaceMode::motion);
    EXPECT_TRUE(slider(QStringLiteral("Trim start")));
    EXPECT_TRUE(slider(QStringLiteral("Trim end")));
}

TEST_F(InspectorTest, SwatchesTurnPaintOffWithNoneAndOnWithAColour)
{
    setLayers({shape(QStringLiteral("A"))});
    select({QStringLiteral("A")});
    panel->refreshNow();
    QList<Swatch *> swatches;
    // The visible swatches come in the order of the widget tree, which puts the fill before the
    // stroke. The size check guards the two indexes below.
    for (Swatch *s : panel->content()->findChildren<Swatch *>())
        if (s->isVisibleTo(panel.get()))
            swatches << s;
    ASSERT_EQ(swatches.size(), 2);  // fill, stroke
    Swatch *fill = swatches[0];
    Swatch *stroke = swatches[1];
    // A stroke that is off shows no colour in its swatch, whatever colour the layer has stored for
    // it.
    EXPECT_FALSE(stroke->color());

    // None hides the fill and keeps its colour; a colour brings it back as one step.
    const RGBA kept = only()->shape->fill.base;
    // The menu entries are picked by position: None first, Black at 1 and Quorl Red at 3. A change
    // to the order of the menu has to be followed here.
    fill->buildContextMenu(fill)->actions().first()->trigger();  // "None"
    EXPECT_EQ(only()->shape->fillType, PaintType::none);
    // None changes the paint type alone. The colour stays in the layer, so turning the fill off
    // loses nothing.
    EXPECT_EQ(only()->shape->fill.base, kept);
    panel->refreshNow();
    EXPECT_FALSE(fill->color());
    // Edits that follow each other closely can join into one step, so the clock is moved on by
    // hand. Otherwise the new colour could merge with the None and the count below would not rise.
    time.wall += 2;  // a later edit, not part of the None
    const qsizetype before = steps();
    fill->buildContextMenu(fill)->actions().at(3)->trigger();  // "Quorl Red"
    EXPECT_EQ(only()->shape->fillType, PaintType::solid);
    EXPECT_EQ(only()->shape->fill.base, quorlRed);
    EXPECT_EQ(steps(), before + 1);

    // A stroke colour turns the stroke on; None turns it off and keeps dash and colour.
    stroke->buildContextMenu(stroke)->actions().at(1)->trigger();  // "Black"
    // Choosing a colour also switches the stroke on, so Dash and Ends appear with no further
    // action.
    EXPECT_TRUE(only()->shape->strokeEnabled);
    EXPECT_EQ(rowLabels(), (QStringList{"Fill", "Stroke", "Dash", "Ends", "Blend", "Mask"}));
    stroke->buildContextMenu(stroke)->actions().first()->trigger();
    EXPECT_FALSE(only()->shape->strokeEnabled);
    EXPECT_EQ(only()->shape->stroke.base, inkColor);
}

// An agent changes the selection while a swatch's colour editor holds typed text: the panel keeps
// the swatch and its editor for the layer the text was typed for, Return writes the colour there
// as one step, and then the panel follows the selection, the swatch going with its closing editor,
// which writes nothing more.
TEST_F(InspectorTest, AColourTypedForALayerGoesToItWhenTheSelectionChanges)
{
    setLayers({shape(QStringLiteral("A"))});
    select({QStringLiteral("A")});
    panel->refreshNow();
    // A QPointer becomes null when the swatch is deleted. The test outlives the swatch and waits
    // for just that at the end, which a plain pointer could not tell.
    QPointer<Swatch> fill;
    for (Swatch *s : panel->content()->findChildren<Swatch *>())
        if (s->isVisibleTo(panel.get()) && !fill)
            fill = s;
    ASSERT_TRUE(fill);
    fill->click();
    ASSERT_TRUE(fill->isEditing());
    auto *editor = qobject_cast<ColorEditor *>(fill->popover()->content());
    ASSERT_TRUE(editor);
    QLineEdit *hex = editor->textField()->editor();
    hex->selectAll();
    QTest::keyClicks(hex, QStringLiteral("#00FF00"));
    // Counted after the typing, since the hex field writes when it is committed and not at each
    // key. The Return below then has to account for exactly one step.
    const qsizetype steps0 = steps();

    // Clears the selection, so the panel would normally change to the artboard at the next
    // refresh. The pending text has to hold it back.
    model.select(std::nullopt, false);
    panel->refreshNow();
    ASSERT_TRUE(fill && fill->isEditing()) << "the editor stays while its text is typed";
    EXPECT_EQ(hex->text(), QStringLiteral("#00FF00"));
    QTest::keyClick(hex, Qt::Key_Return);
    EXPECT_EQ(only()->shape->fill.base, RGBA(0, 1, 0, 1));
    EXPECT_EQ(steps(), steps0 + 1);
    panel->refreshNow();
    // The swatch goes with its closing editor, which takes some turns of the event loop, so the
    // test waits for the pointer to become null and does not check at once.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !fill; }, patience));
    // An editor that closes with uncommitted text applies it. Here Return has committed it
    // already, so the colour and the step count must be the same as before the closing.
    EXPECT_EQ(only()->shape->fill.base, RGBA(0, 1, 0, 1));
    EXPECT_EQ(steps(), steps0 + 1);
    EXPECT_EQ(panel->route(), inspector::Route::artboard);
}

TEST_F(InspectorTest, PolygonPointsAreClampedAndTheStarHasItsInnerRadius)
{
    Layer star = shape(QStringLiteral("S"));
    star->shape->type = ShapeType::star;
    setLayers({star});
    select({QStringLiteral("S")});
    EXPECT_TRUE(sections().contains(QStringLiteral("05 Star")));
    // The inner radius is stored as a ratio and shown as a percentage: 0.45 reads 45, and typing
    // 60 below stores 0.6.
    EXPECT_EQ(field(QStringLiteral("Inner"))->value(), 45);
    struct Case {
        const char *typed;
        qint64 stored;
    };
    // The typed text goes through the same limits as in the function's own test, 3 to 64 with the
    // fraction cut, but is checked here in the stored layer.
    for (const Case &c : QList<Case>{{"2", 3}, {"100", 64}, {"12.6", 12}, {"1e300", 64}, {"-2", 3}}) {
        type(field(QStringLiteral("Pts")), QString::fromLatin1(c.typed));
        EXPECT_EQ(only()->shape->points(), c.stored) << c.typed;
    }
    type(field(QStringLiteral("Inner")), QStringLiteral("60"));
    EXPECT_DOUBLE_EQ(only()->shape->innerRatio().base, 0.6);

    // Changing the type in place renames the section and keeps its number. The inner radius
    // belongs to the star, so its field must be gone from view.
    model.updateLayer(idOf(QStringLiteral("S")), std::nullopt, false, [](Layer &l) { l->shape->type = ShapeType::polygon; });
    EXPECT_TRUE(sections().contains(QStringLiteral("05 Polygon")));
    for (SwissField *f : panel->findChildren<SwissField *>()) {
        if (f->caption()->text() == QStringLiteral("Inner")) {
            EXPECT_FALSE(f->isVisibleTo(panel.get()));
        }
    }
}

// ---- keyframe diamonds ----------------------------------------------------------------------

TEST_F(InspectorTest, DiamondsShowTheKeyStateAndTakeOneStepPerClick)
{
    setLayers({shape(QStringLiteral("A"))});
    select({QStringLiteral("A")});
    panel->show();
    // Finds the diamond again at each call, after a refresh, so the checks neither read an old
    // state nor hold a widget that a change of mode has replaced. The diamond belongs to the
    // KeyedRow around the slider row; a row with another parent gives null.
    const auto opacityDiamond = [&]() -> KeyDiamond * {
        panel->refreshNow();
        SliderRow *row = slider(QStringLiteral("Opacity"));
        auto *keyed = qobject_cast<KeyedRow *>(row->parentWidget());
        return keyed ? keyed->diamond() : nullptr;
    };
    ASSERT_TRUE(opacityDiamond());
    // In the design workspace the diamond exists but is hidden, so its state is checked as well as
    // its visibility.
    EXPECT_EQ(opacityDiamond()->state(), inspector::DiamondState::none);  // design workspace
    EXPECT_FALSE(opacityDiamond()->isVisible());

    model.setMode(WorkspaceMode::motion);
    model.setAutoKey(false);
    model.setCurrentTime(1);
    EXPECT_EQ(opacityDiamond()->state(), inspector::DiamondState::hollow);
    EXPECT_TRUE(opacityDiamond()->isVisible());

    const qsizetype before = steps();
    // With the playhead at 1 the first click sets a key there, and the hollow diamond becomes a
    // key.
    opacityDiamond()->click();
    EXPECT_EQ(steps(), before + 1);
    EXPECT_EQ(opacityDiamond()->state(), inspector::DiamondState::key);
    model.setCurrentTime(2);
    // At 2 the opacity has a key elsewhere but none under the playhead, which is the third state.
    EXPECT_EQ(opacityDiamond()->state(), inspector::DiamondState::animated);
    model.setCurrentTime(1);
    // Back on the key, a click removes it. It was the only one, so the opacity is no longer
    // animated and the diamond is hollow again, at the cost of one more step.
    opacityDiamond()->click();
    EXPECT_EQ(steps(), before + 2);
    EXPECT_EQ(opacityDiamond()->state(), inspector::DiamondState::hollow);
    EXPECT_FALSE(only()->opacity.isAnimated());
}
