/*
 * Drives the compositing strip and the add-object menu through synthetic mouse events and
 * triggered menu actions, then checks what reached the document, the selection and the undo steps.
 * Both fixtures build on EditorFixture, whose model, hand-moved clock and recording `ui` the tests
 * share. Input goes from a widget into the model, and the tests read it back by layer name or from
 * the end of the layer list. The strip is brought up to date by an explicit refresh() or by
 * running the event loop, so a test that changes the selection has to do one of these before it
 * reads the strip.
 */
#include "layers_test_support.h"

#include "panels/layers/add_object_menu.h"
#include "panels/layers/compositing_strip.h"
#include "widgets/swiss_menu.h"
#include "widgets/swiss_slider.h"

#include <QMenu>

#include <cmath>
#include <functional>

using namespace quorl;
using namespace quorl::test;

namespace {

// The strip works on the fixture's model through a pointer. As a member of the derived class it is
// destroyed before the model in the base.
class CompositingStripTest : public EditorFixture {
protected:
    void SetUp() override
    {
        setLayers({shape(QStringLiteral("A")), shape(QStringLiteral("B"))});
        strip = std::make_unique<CompositingStrip>(&model);
        // The slider's width comes from this layout, and the drag helpers turn fractions into
        // pixels with it.
        strip->resize(280, 28);
        strip->show();
    }
    // Writes the opacity straight into the document, past the slider, and refreshes at once so
    // that callers need not run the event loop.
    void setOpacity(const QString &name, const AnimatableDouble &o)
    {
        model.mutateDocument([&](QuorlDocument &d) { d.update(idOf(name), [&](Layer &l) { l->opacity = o; }); });
        strip->refresh();
    }
    // A press on the slider at a fraction of its track, moves to the others, a release;
    // `meanwhile` after the first move.
    void slide(std::initializer_list<double> fractions, const std::function<void()> &meanwhile = {})
    {
        // Needs at least one fraction, because the press takes the first and the release the last.
        // With a single fraction there is no move, so `meanwhile` is not run.
        SwissSlider *s = strip->opacitySlider();
        const auto at = [&](double f) { return QPointF(f * s->width(), 8); };
        QList<double> all(fractions);
        const auto send = [&](QEvent::Type type, double f) {
            // Qt reports a move with no causing button but with the left one still held, and a
            // release the other way round; the slider sees a drag as it would from a real mouse.
            QMouseEvent e(type, at(f), s->mapToGlobal(at(f)), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                          type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(s, &e);
            // Each event moves the wall clock on by 0.05, so four fractions make five events (a
            // press, three moves, a release) spread over 0.25.
            time.wall += 0.05;
        };
        send(QEvent::MouseButtonPress, all.first());
        for (qsizetype i = 1; i < all.size(); ++i) {
            send(QEvent::MouseMove, all[i]);
            if (i == 1 && meanwhile)
                meanwhile();
        }
        send(QEvent::MouseButtonRelease, all.last());
    }

    std::unique_ptr<CompositingStrip> strip;
};

}  // namespace

TEST_F(CompositingStripTest, WithoutOneSelectedLayerItShowsTheQuietPlaceholder)
{
    // A gets values other than the defaults, so "Normal 100%" in the loop below cannot have been
    // read from A.
    AnimatableDouble half(0.5);
    setOpacity(QStringLiteral("A"), half);
    model.updateLayer(idOf(QStringLiteral("A")), std::nullopt, false, [](Layer &l) { l->blendMode = BlendMode::screen; });
    for (const QStringList &selection : {QStringList{}, QStringList{"A", "B"}}) {
        SCOPED_TRACE(selection.join(QLatin1Char(',')).toStdString());
        select(selection);
        strip->refresh();
        EXPECT_TRUE(strip->showsPlaceholder());
        EXPECT_EQ(strip->placeholderText(), QStringLiteral("Normal 100%"));
    }
    select({QStringLiteral("A")});
    strip->refresh();
    EXPECT_FALSE(strip->showsPlaceholder());
    EXPECT_EQ(strip->blendMenu()->faceText(), QStringLiteral("Screen"));
    EXPECT_EQ(strip->percentText(), QStringLiteral("50%"));
    EXPECT_EQ(strip->blendMenu()->titles().size(), 16);
    EXPECT_EQ(strip->blendMenu()->titles().first(), QStringLiteral("Normal"));
    // Positions matter as well as names: other tests choose Multiply by its index, 1.
    EXPECT_EQ(strip->blendMenu()->titles()[6], QStringLiteral("Color Dodge"));
    EXPECT_EQ(strip->blendMenu()->titles().last(), QStringLiteral("Luminosity"));
}

TEST_F(CompositingStripTest, TheSliderAndPercentageFollowTheWorkspace)
{
    AnimatableDouble keyed(0.8);
    // The keys run linearly from 0 at time 0 to 1 at time 1, so time 0.5 gives 50%. The base of
    // 0.8 lies off that value, which shows which of the two the strip is reading.
    keyed.keyframes = {{0, 0, Easing::linear}, {1, 1, Easing::linear}};
    setOpacity(QStringLiteral("A"), keyed);
    select({QStringLiteral("A")});
    strip->refresh();
    EXPECT_EQ(strip->percentText(), QStringLiteral("80%"));  // design: the base value
    EXPECT_DOUBLE_EQ(strip->opacitySlider()->value(), 0.8);

    model.setMode(WorkspaceMode::motion);
    model.setCurrentTime(0.5);
    QApplication::processEvents();  // the strip follows by itself
    EXPECT_EQ(strip->percentText(), QStringLiteral("50%"));
    EXPECT_DOUBLE_EQ(strip->opacitySlider()->value(), 0.5);

    // Design workspace: moving the slider changes the base only.
    model.setMode(WorkspaceMode::design);
    strip->refresh();
    // One fraction is a plain press and release at a quarter of the width. The check below allows
    // 0.05 either way for the mapping from pixels to value.
    slide({0.25});
    EXPECT_EQ(named(QStringLiteral("A"))->opacity.keyframes, keyed.keyframes);
    EXPECT_NEAR(named(QStringLiteral("A"))->opacity.base, 0.25, 0.05);
}

TEST_F(CompositingStripTest, ADragIsOneStepAndABlendChoiceAnother)
{
    select({QStringLiteral("A")});
    strip->refresh();
    // Counts are compared with this starting point, so steps made while setting up do not matter.
    const qsizetype before = steps();
    slide({0.9, 0.7, 0.5, 0.3});
    EXPECT_EQ(steps(), before + 1);
    EXPECT_LT(named(QStringLiteral("A"))->opacity.base, 0.4);
    strip->blendMenu()->choose(1);
    EXPECT_EQ(named(QStringLiteral("A"))->blendMode, BlendMode::multiply);
    EXPECT_EQ(steps(), before + 2);
    // The same mode again is still an edit, keyed "blend".
    time.wall += 2;
    // Cleared here so that the dirty flag checked below can only come from the second choice,
    // which leaves the blend mode as it was.
    model.setDirty(false);
    strip->blendMenu()->choose(1);
    EXPECT_EQ(steps(), before + 3);
    EXPECT_TRUE(model.isDirty());
    EXPECT_TRUE(model.lastUndoKey()->startsWith(QStringLiteral("blend-")));
}

// The strip follows the selection, but a blend menu left open and a slider held stay with the
// layer they were opened or pressed on when an agent selects another meanwhile.
TEST_F(CompositingStripTest, AnOpenMenuAndAHeldSliderStayWithTheirLayer)
{
    select({QStringLiteral("A")});
    strip->refresh();
    // Built while A is selected and without a parent, so the test owns the menu and it outlives
    // the change of selection.
    std::unique_ptr<QMenu> menu(strip->blendMenu()->buildMenu(nullptr));
    select({QStringLiteral("B")});
    strip->refresh();
    menu->actions()[1]->trigger();  // Multiply
    EXPECT_EQ(named(QStringLiteral("A"))->blendMode, BlendMode::multiply);
    EXPECT_EQ(named(QStringLiteral("B"))->blendMode, BlendMode::normal);

    select({QStringLiteral("A")});
    strip->refresh();
    SwissSlider *s = strip->opacitySlider();
    // Sends the same events as slide() but leaves the clock alone, and lets the selection change
    // between two moves.
    const auto send = [&](QEvent::Type type, double f) {
        const QPointF at(f * s->width(), 8);
        QMouseEvent e(type, at, s->mapToGlobal(at), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(s, &e);
    };
    send(QEvent::MouseButtonPress, 0.9);
    send(QEvent::MouseMove, 0.7);
    select({QStringLiteral("B")});
    strip->refresh();
    send(QEvent::MouseMove, 0.3);
    send(QEvent::MouseButtonRelease, 0.3);
    EXPECT_LT(named(QStringLiteral("A"))->opacity.base, 0.4);
    EXPECT_EQ(named(QStringLiteral("B"))->opacity.base, 1);
    // After the release the slider is B's.
    EXPECT_EQ(s->value(), 1);
}

// An opacity that is not a number (from a file or an agent) shows as 0 % with the knob at the
// start, and showing it writes nothing back.
TEST_F(CompositingStripTest, ANonFiniteOpacityShowsAsNoneAndIsNotWrittenBack)
{
    model.mutateDocument([&](QuorlDocument &d) {
        d.update(idOf(QStringLiteral("A")), [](Layer &l) { l->opacity = AnimatableDouble(std::nan("")); });
    });
    select({QStringLiteral("A")});
    // The flag and the step count are taken after the document was changed, so only what refresh()
    // does is measured.
    model.setDirty(false);
    const qsizetype before = steps();
    strip->refresh();
    EXPECT_EQ(strip->percentText(), QStringLiteral("0%"));
    EXPECT_EQ(strip->opacitySlider()->value(), 0);
    // NaN is unequal even to itself, so an equality check could not show that the value was kept.
    EXPECT_TRUE(std::isnan(named(QStringLiteral("A"))->opacity.base));
    EXPECT_EQ(steps(), before);
    EXPECT_FALSE(model.isDirty());
}

namespace {

class AddObjectMenuTest : public EditorFixture {
protected:
    void SetUp() override { model.setUi(&ui); }
    // Builds a new button and menu for each choice and triggers the action while both are alive. A
    // title that is not found fails the test but does not stop it.
    void choose(const QString &title)
    {
        AddObjectMenu button(&model);
        std::unique_ptr<QMenu> menu(button.buildMenu(nullptr));
        for (QAction *a : menu->actions())
            if (a->text() == title)
                return a->trigger();
        ADD_FAILURE() << "no item " << title.toStdString();
    }
};

}  // namespace

TEST_F(AddObjectMenuTest, ListsItsItemsUnderTheGlyph)
{
    AddObjectMenu button(&model);
    EXPECT_EQ(button.symbol(), QStringLiteral("square.on.circle"));
    EXPECT_EQ(button.toolTip(), QStringLiteral("Add Object"));
    EXPECT_EQ(button.sizeHint(), QSize(26, 24));
    std::unique_ptr<QMenu> menu(button.buildMenu(nullptr));
    QStringList titles;
    // Separators become a dash in the list, so their place is checked along with the order of the
    // items.
    for (QAction *a : menu->actions())
        titles << (a->isSeparator() ? QStringLiteral("—") : a->text());
    EXPECT_EQ(titles, (QStringList{"Rectangle", "Ellipse", "Star", "Polygon", "Type", "—", "Pixel Layer", "Place Image or Video\u2026"}));
}

TEST_F(AddObjectMenuTest, EachShapeIsOneStepCentredOnTheCanvas)
{
    struct Case {
        double width, height;
        QRectF frame;
    };
    // The expected side is 0.3 of the canvas's shorter side: 0.3 × 1080 = 324, placed at (1080 −
    // 324) / 2 = 378 and (1350 − 324) / 2 = 513.
    const Case canvases[] = {{1080, 1350, QRectF(378, 513, 324, 324)}, {1000, 1000, QRectF(350, 350, 300, 300)}};
    const std::pair<const char *, ShapeType> shapes[] = {
        {"Rectangle", ShapeType::rectangle}, {"Ellipse", ShapeType::ellipse}, {"Star", ShapeType::star}, {"Polygon", ShapeType::polygon}};
    for (const Case &c : canvases) {
        model.mutateDocument([&](QuorlDocument &d) {
            d.width = c.width;
            d.height = c.height;
            d.layers().clear();
        });
        for (const auto &[title, type] : shapes) {
            SCOPED_TRACE(title);
            const qsizetype before = steps();
            choose(QString::fromLatin1(title));
            EXPECT_EQ(steps(), before + 1);
            const Layer added = model.document().layers().last();
            EXPECT_EQ(added->shape->type, type);
            EXPECT_EQ(model.selection(), QSet<QUuid>{added->id});
            // The position is the shape's centre, not its corner: (540, 675) on the first canvas.
            EXPECT_EQ(added->transform.position.base, c.frame.center());
            EXPECT_EQ(added->shape->size().base, c.frame.size());
            model.undo();
            EXPECT_FALSE(model.document().layer(added->id));
            // Puts the shape back after the undo, so layers pile up within one canvas and the next
            // shape has to be found with last().
            model.redo();
        }
    }
}

TEST_F(AddObjectMenuTest, TypePixelsAndPlacing)
{
    choose(QStringLiteral("Type"));
    choose(QStringLiteral("Type"));
    const QList<Layer> layers = model.document().layers();
    ASSERT_EQ(layers.size(), 2);
    for (const Layer &l : layers)
        EXPECT_EQ(l->text->string, QStringLiteral("Text"));
    // Both text layers carry the same string, so only the id shows that the newer one replaced the
    // older in the selection.
    EXPECT_EQ(model.selection(), QSet<QUuid>{layers.last()->id});

    const qsizetype before = steps();
    choose(QStringLiteral("Pixel Layer"));
    EXPECT_EQ(steps(), before + 1);
    const Layer pixels = model.document().layers().last();
    EXPECT_EQ(pixels->kind, LayerKind::raster);
    EXPECT_EQ(pixels->raster->image.image().size(), QSize(1080, 1350));

    // The open panel comes up; cancelling it places nothing.
    choose(QStringLiteral("Place Image or Video\u2026"));
    QApplication::processEvents();
    EXPECT_EQ(ui.openPanels.size(), 1);
    EXPECT_TRUE(ui.openMultiple);
    // Still the single step made by the pixel layer.
    EXPECT_EQ(steps(), before + 1);
}

// The slider held goes on with its layer when an agent selects another, both or none meanwhile;
// the strip follows the selection once it is let go.
TEST_F(CompositingStripTest, AHeldSliderGoesOnWithItsLayerWhateverIsSelectedMeanwhile)
{
    for (const QStringList &agents : {QStringList{}, QStringList{"B"}, QStringList{"A", "B"}}) {
        SCOPED_TRACE(agents.join(QLatin1Char(',')).toStdString());
        // Each pass starts both layers at 1 again, since the drag before it left A below 0.4.
        setOpacity(QStringLiteral("A"), AnimatableDouble(1.0));
        setOpacity(QStringLiteral("B"), AnimatableDouble(1.0));
        select({QStringLiteral("A")});
        strip->refresh();
        // The selection changes after the move to 0.7. A drag cut off there would leave A near
        // 0.7, above the 0.4 limit checked below.
        slide({0.9, 0.7, 0.5, 0.3}, [&] {
            select(agents);
            strip->refresh();
        });
        EXPECT_LT(named(QStringLiteral("A"))->opacity.base, 0.4) << "the drag went on to its end";
        EXPECT_DOUBLE_EQ(named(QStringLiteral("B"))->opacity.base, 1.0);
        QApplication::processEvents();
        // Only the pass that selects B alone binds a layer; with none or two selected the strip is
        // bound to nothing.
        EXPECT_EQ(strip->boundLayer(), agents.size() == 1 ? std::optional(idOf(QStringLiteral("B"))) : std::nullopt);
    }
}
