/*
 * Drives the inspector panel the way a user would and checks what reaches the document. A test
 * sets layers and a selection on the model, finds the panel's shown widgets by their text, clicks
 * or types into them, then reads the layer or document back and often compares the count of undo
 * steps. The model is the one state that test and panel share, so an edit made straight on it
 * shows in the widgets only after the panel has refreshed, which the lookup helpers do first. A
 * few tests grab pixels instead, where the rule concerns what is drawn.
 */
#include "../editor/editor_test_support.h"
#include "../support/child_process.h"
#include "../support/file_contents.h"
#include "../support/window_pointer.h"
#include "editor/files/format_preset.h"
#include "model/font_catalogue.h"
#include "panels/inspector/color_editor.h"
#include "panels/inspector/inspector_panel.h"
#include "panels/inspector/menu_button.h"
#include "panels/inspector/pathfinder_button.h"
#include "sound/lazy_library.h"
#include "widgets/buttons.h"
#include "widgets/caption.h"
#include "widgets/swatch.h"
#include "widgets/swiss_field.h"
#include "widgets/swiss_menu.h"
#include "widgets/swiss_slider.h"
#include "widgets/swiss_toggle.h"
#include "widgets/theme.h"

#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

#include <limits>
#include <tuple>

using namespace quorl;
using namespace quorl::test;

namespace {

// Holds one panel over the fixture's model, plus lookups by visible text. The lookups return bare
// pointers to widgets inside the panel, good only as long as the panel keeps them, so most tests
// look a widget up again after an edit.
class SectionsTest : public EditorFixture {
protected:
    void SetUp() override
    {
        // The model gets its ui before the panel is built and before a click can raise an alert,
        // which the fixture then records in ui.alerts.
        model.setUi(&ui);
        panel = std::make_unique<InspectorPanel>(model);
        panel->resize(280, 3000);
        panel->show();
    }
    // The panel works on the fixture's model, so it goes first, while the model is still there.
    void TearDown() override { panel.reset(); }

    // Collects the widgets of one type that the panel would show now. The refresh comes first so
    // that model edits made just before are already in the widgets; some tests call this for that
    // effect alone and drop the list. Sections that are hidden keep their widgets as children,
    // hence the visibility filter, which asks relative to the panel and not to the screen.
    template <class W>
    QList<W *> visible()
    {
        panel->refreshNow();
        QList<W *> out;
        for (W *w : panel->findChildren<W *>())
            if (w->isVisibleTo(panel.get()))
                out << w;
        return out;
    }
    // Fails the test when nothing matches, unlike button, toggle and slider, whose null result is
    // itself an answer: tests use those to show that a control is not offered.
    SwissField *field(const QString &label)
    {
        for (SwissField *f : visible<SwissField>())
            if (f->caption()->text() == label)
                return f;
        ADD_FAILURE() << "no field " << label.toStdString();
        return nullptr;
    }
    TextButton *button(const QString &title)
    {
        for (TextButton *b : visible<TextButton>())
            if (b->text() == title)
                return b;
        return nullptr;
    }
    SwissToggle *toggle(const QString &label)
    {
        for (SwissToggle *t : visible<SwissToggle>())
            if (t->text() == label)
                return t;
        return nullptr;
    }
    // A row carries its label in a Caption somewhere below it, so the match runs over the captions
    // inside each row and gives back the row, from which the value caption and the slider can be
    // reached.
    SliderRow *slider(const QString &label)
    {
        for (SliderRow *r : visible<SliderRow>())
            for (Caption *c : r->findChildren<Caption *>())
                if (c->text() == label)
                    return r;
        return nullptr;
    }
    QStringList captions()
    {
        QStringList out;
        for (Caption *c : visible<Caption>())
            out << c->text();
        return out;
    }
    // Replaces the whole text of the field and commits it with Return. Without the selection the
    // keys would be added to the value already there: 900 typed into a field reading 1080 would
    // not give 900.
    static void type(SwissField *f, const QString &text)
    {
        f->editor()->selectAll();
        QTest::keyClicks(f->editor(), text);
        QTest::keyClick(f->editor(), Qt::Key_Return);
    }
    // Runs the item of a menu with that text.
    static void choose(QMenu *menu, const QString &text)
    {
        for (QAction *a : menu->actions())
            if (a->text() == text) {
                // The menu belongs to this function and is deleted on both ways out. Triggering
                // runs the action's handlers before the delete, and the return keeps the loop off
                // actions that may have gone with the menu.
                a->trigger();
                delete menu;
                return;
            }
        ADD_FAILURE() << "no item " << text.toStdString();
        delete menu;
    }
    // Reads the first layer afresh from the document, so a call after an edit sees the edit. The
    // document must have at least one layer; with several, this is the first and not the selected
    // one.
    Layer only() const { return model.document().layers().first(); }

    std::unique_ptr<InspectorPanel> panel;
};

}  // namespace

// ---- effects --------------------------------------------------------------------------------

TEST_F(SectionsTest, EffectsAreAddedSwitchedAndRemovedByTheirIds)
{
    setLayers({shape(QStringLiteral("A"))});
    select({QStringLiteral("A")});
    EXPECT_TRUE(captions().contains(QStringLiteral("None")));
    // The later counts are relative to this: 3 for the additions, 4 after the two toggles, 5 after
    // the removal.
    const qsizetype start = steps();
    model.addEffect(EffectKind::hue);
    model.addEffect(EffectKind::saturation);
    model.addEffect(EffectKind::hue);
    EXPECT_EQ(steps(), start + 3);  // each addition is its own step
    EXPECT_FALSE(captions().contains(QStringLiteral("None")));
    // A copy taken before any removal, so that the ids can be compared with what is left
    // afterwards.
    const QList<Effect> effects = only()->effects;
    ASSERT_EQ(effects.size(), 3);
    // The two kinds start from different amounts, 90 and 0, which lets the amount row at the end
    // show whose value it reads.
    EXPECT_EQ(effects[0].amount.base, 90);
    EXPECT_EQ(effects[1].amount.base, 0);

    // Gathered in the panel's order, which has to follow the order of the effects: toggles[0] and
    // toggles[1] are expected to switch effects 0 and 1 below.
    QList<SwissToggle *> toggles;
    for (SwissToggle *t : visible<SwissToggle>())
        if (t->text() == QStringLiteral("Hue Shift") || t->text() == QStringLiteral("Saturation"))
            toggles << t;
    ASSERT_EQ(toggles.size(), 3);
    // The widget that holds the third effect's controls. The same pointer is used again after the
    // middle effect is gone, so the panel has to keep this block and not build a new one in its
    // place.
    QWidget *lastBlock = toggles[2]->parentWidget();

    // Two quick toggles are one step; they switch only their own effect.
    toggles[0]->click();
    toggles[1]->click();
    EXPECT_EQ(steps(), start + 4);
    EXPECT_FALSE(only()->effects[0].enabled);
    EXPECT_FALSE(only()->effects[1].enabled);
    EXPECT_TRUE(only()->effects[2].enabled);

    // Removing the middle one keeps the others, their order and the last one's block.
    QList<IconButton *> removes;
    // An effect's cross has no tool tip, while the material's reads "Remove material"; the empty
    // tip picks out the effects' alone.
    for (IconButton *b : visible<IconButton>())
        if (b->symbol() == QStringLiteral("xmark") && b->toolTip().isEmpty())
            removes << b;
    ASSERT_EQ(removes.size(), 3);
    removes[1]->click();
    EXPECT_EQ(steps(), start + 5);
    ASSERT_EQ(only()->effects.size(), 2);
    EXPECT_EQ(only()->effects[0].id, effects[0].id);
    EXPECT_EQ(only()->effects[1].id, effects[2].id);
    // Called for its refresh only, so that the block is looked at after the removal has reached
    // the panel.
    visible<SwissToggle>();
    EXPECT_TRUE(lastBlock->isVisibleTo(panel.get()));

    // The amount row of the block writes its own effect.
    SliderRow *amount = nullptr;
    // The row sits in a container inside the block, so the block is its grandparent. 90 is the
    // amount of the second hue effect; a row left bound to the old middle position would read the
    // removed saturation's 0.
    for (SliderRow *r : visible<SliderRow>())
        if (r->parentWidget() && r->parentWidget()->parentWidget() == lastBlock)
            amount = r;
    ASSERT_TRUE(amount);
    EXPECT_EQ(amount->valueCaption()->text(), QStringLiteral("90"));
    // The removal was the last step, so one undo brings the effect back and the count returns to
    // 3.
    model.undo();
    EXPECT_EQ(only()->effects.size(), 3);
}

// The button to bake effects depends on the list of effects and not on whether they are switched
// on: one disabled effect is enough to offer it, and baking empties the list all the same.
TEST_F(SectionsTest, ImageSectionOffersBakingOnlyWithEffects)
{
    Layer r(LayerKind::raster, QStringLiteral("R"));
    r->outTime = 10;
    QImage image(3, 2, QImage::Format_RGBA8888_Premultiplied);
    image.fill(Qt::red);
    r->raster = RasterContent{PixelImage(image)};
    setLayers({r});
    select({QStringLiteral("R")});
    EXPECT_TRUE(captions().contains(QStringLiteral("3 \u00d7 2 px")));
    EXPECT_FALSE(button(QStringLiteral("Apply effects to pixels")));
    model.addEffect(EffectKind::sepia);
    // Switches the only effect off through the model, so the button asked for next is offered for
    // a disabled effect.
    model.updateLayer(idOf(QStringLiteral("R")), std::nullopt, false, [](Layer &l) { l->effects[0].enabled = false; });
    ASSERT_TRUE(button(QStringLiteral("Apply effects to pixels")));
    button(QStringLiteral("Apply effects to pixels"))->click();
    EXPECT_TRUE(only()->effects.isEmpty());
    EXPECT_FALSE(button(QStringLiteral("Apply effects to pixels")));

    const qsizetype before = steps();
    // Two flips in a row stay two steps, unlike quick clicks on a toggle, which merge into one.
    // Flipping twice also brings the picture back to where it began.
    button(QString::fromUtf8("Flip \u2194"))->click();
    button(QString::fromUtf8("Flip \u2194"))->click();
    EXPECT_EQ(steps(), before + 2);
    EXPECT_EQ(only()->raster->image.image().pixelColor(0, 0), image.pixelColor(0, 0));
}

// The fitted length is what is left of the source divided by the speed, counted from the layer's
// in time. Here (10 - 2) / 2 = 4 seconds from 1 gives an out time of 5.
TEST_F(SectionsTest, VideoFitsItsLength)
{
    Layer v(LayerKind::video, QStringLiteral("V"));
    v->inTime = 1;
    v->outTime = 3;
    VideoContent c;
    c.path = QStringLiteral("/films/clip.mp4");
    c.naturalSize = QSizeF(1920, 1080);
    c.sourceDuration = 10;
    c.sourceStart = 2;
    c.speed = 2;
    v->video = c;
    setLayers({v});
    select({QStringLiteral("V")});
    EXPECT_TRUE(captions().contains(QStringLiteral("clip.mp4")));
    button(QStringLiteral("Fit length to clip"))->click();
    EXPECT_DOUBLE_EQ(only()->outTime, 5);
    type(field(QStringLiteral("Speed")), QStringLiteral("0"));
    EXPECT_EQ(only()->video->speed, 0);  // typed values are stored as typed
    button(QStringLiteral("Fit length to clip"))->click();
    // With a stored speed of 0 the division uses 0.01 instead: the 8 seconds left become 800, and
    // from an in time of 1 the layer ends at 801. The field keeps the 0; only the length is
    // computed with the floor.
    EXPECT_DOUBLE_EQ(only()->outTime, 1 + 100 * 8);
}

// The frozen frame needs FFmpeg: when it cannot be loaded the button says why, and the layer
// stays a video.
TEST_F(SectionsTest, FreezingAFrameWithoutFFmpegAlertsTheReason)
{
    // The body runs only where this call answers true. The failure forced below is set for the
    // whole process and not for one object, so it is kept away from the other tests.
    if (!inFreshProcess())
        return;
    QTemporaryDir dir;
    // The file does exist, so the alert expected below can only come from loading the library and
    // not from a missing clip.
    put(dir.filePath(QStringLiteral("clip.mp4")), "not read");
    setLayers({videoLayer(QStringLiteral("V"), dir.filePath(QStringLiteral("clip.mp4")))});
    select({QStringLiteral("V")});
    LazyLibrary::failLoadsForTesting("libvpx.so.7: failed to map segment from shared object");
    button(QStringLiteral("Freeze frame"))->click();
    // The reason is handed in without a full stop and the alert ends with one, so the sentence is
    // closed by the code that builds the message.
    EXPECT_EQ(ui.alerts, QStringList{QStringLiteral("Quorl could not load FFmpeg: libvpx.so.7: failed to map segment from shared object.")});
    EXPECT_EQ(only()->kind, LayerKind::video);
    // Zero and not a difference: setting up the layers and selecting takes no step either, and the
    // failed freeze must not leave one for undo to find.
    EXPECT_EQ(steps(), 0);
    LazyLibrary::failLoadsForTesting({});
}

// The remove buttons of an effect and of the material are plain: the cross in the caption
// colour, with no ground under it, whether the pointer is over the button or not. Read off the
// panel as it is shown: the darkest pixel of the cross is the caption colour laid over the
// ground at some coverage, never a darker ink.
TEST_F(SectionsTest, RemoveButtonsDrawAPlainCrossInTheCaptionColour)
{
    setLayers({shape(QStringLiteral("A"))});
    select({QStringLiteral("A")});
    model.addEffect(EffectKind::sepia);
    model.applyTexture(QStringLiteral("grain"));
    // Pointer moves and hover need a window that is really on screen, so nothing is measured
    // before it is exposed.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel.get()));
    test::WindowPointer pointer(panel.get());

    struct Case {
        const char *help;  // the effect's has none
    };
    for (const Case &c : {Case{""}, Case{"Remove material"}}) {
        IconButton *remove = nullptr;
        for (IconButton *b : visible<IconButton>())
            if (b->symbol() == QStringLiteral("xmark") && b->toolTip() == QLatin1String(c.help))
                remove = b;
        ASSERT_TRUE(remove) << c.help;
        // Lets pending events run first, so that a repaint caused by entering or leaving the
        // button is done, then grabs the button's rectangle from the panel. Grabbing the panel and
        // not the button brings in the ground that lies behind it.
        const auto seen = [&] {
            QApplication::processEvents();
            return panel->grab(QRect(remove->mapTo(panel.get(), QPoint(0, 0)), remove->size())).toImage();
        };
        // The ground under the button at rest, in its corner, away from the cross.
        pointer.moveTo(pointer.at(remove, QPointF(-20, remove->height() / 2.0)));
        // Taken with the pointer 20 pixels left of the button, so it is the resting colour that
        // both passes below are compared with.
        const QColor ground = seen().pixelColor(0, 0);
        // The order matters: the first pass relies on the pointer still being away from the
        // button, and only the second moves it on. The assertion on underMouse makes sure each
        // pass measures the state it names.
        for (const bool hovered : {false, true}) {
            if (hovered)
                pointer.moveTo(pointer.at(remove));
            ASSERT_EQ(remove->underMouse(), hovered) << c.help;
            const QImage image = seen();
            // Two opposite corners lie clear of the cross, so a ground filled in on hover would
            // show there as a change of colour.
            for (const QPoint corner : {QPoint(0, 0), QPoint(image.width() - 1, image.height() - 1)})
                EXPECT_EQ(image.pixelColor(corner).name().toStdString(), ground.name().toStdString()) << c.help << " hovered " << hovered << ": no fill";
            // Starting from the ground means that a button with no cross leaves darkest equal to
            // it; the coverage is then 0 and the check against 0.4 fails.
            QColor darkest = ground;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x) {
                    const QColor px = image.pixelColor(x, y);
                    if (px.red() + px.green() + px.blue() < darkest.red() + darkest.green() + darkest.blue())
                        darkest = px;
                }
            // The coverage that puts sub over the ground at the darkest pixel's green, and the
            // colour that coverage gives in every channel.
            const double a = double(ground.green() - darkest.green()) / (ground.green() - Swiss::sub.green());
            // The strokes may be smoothed and need not reach full coverage, so 0.4 is enough to
            // count as drawn. Above 1 the pixel would be darker than sub itself; the extra 0.02
            // leaves room for rounding.
            EXPECT_GT(a, 0.4) << c.help << " hovered " << hovered << ": the cross is drawn";
            EXPECT_LE(a, 1.02) << c.help << " hovered " << hovered << ": darker than sub, " << darkest.red() << ","
                               << darkest.green() << "," << darkest.blue();
            // Green gave the coverage and would agree by construction, so only red and blue are
            // tested. A cross in another hue can match in green but misses in one of these by more
            // than 3.
            for (const auto &[channel, under, mark] : {std::tuple{darkest.red(), ground.red(), Swiss::sub.red()},
                                                       std::tuple{darkest.blue(), ground.blue(), Swiss::sub.blue()}})
                EXPECT_NEAR(channel, a * mark + (1 - a) * under, 3) << c.help << " hovered " << hovered;
        }
        // Takes the pointer off again, so that the next button starts without hover.
        pointer.moveTo(pointer.at(remove, QPointF(-20, remove->height() / 2.0)));
    }
}

// ---- material -------------------------------------------------------------------------------

TEST_F(SectionsTest, MaterialQuickTexturesModeAndVary)
{
    setLayers({shape(QStringLiteral("A"))});
    select({QStringLiteral("A")});
    // The quick textures are offered only while the layer has no material: they are gone once one
    // is applied and back after it is removed.
    for (const char *t : {"Grain", "Grunge", "Halftone"})
        EXPECT_TRUE(button(QString::fromLatin1(t))) << t;
    button(QStringLiteral("Grunge"))->click();
    ASSERT_TRUE(only()->material);
    EXPECT_EQ(only()->material->mode, MaterialMode::distress);
    // The stored fraction is shown as a percentage, so 0.3 here is the 30% that the Wear row reads
    // next.
    EXPECT_EQ(only()->material->threshold, 0.3);
    EXPECT_EQ(slider(QStringLiteral("Wear"))->valueCaption()->text(), QStringLiteral("30%"));
    EXPECT_EQ(slider(QStringLiteral("Amount"))->valueCaption()->text(), QStringLiteral("100%"));
    EXPECT_EQ(slider(QStringLiteral("Scale"))->valueCaption()->text(), QStringLiteral("1.0\u00d7"));
    EXPECT_FALSE(button(QStringLiteral("Grain")));

    const QUuid id = idOf(QStringLiteral("A"));
    model.updateLayer(id, std::nullopt, false, [](Layer &l) { l->material->mode = MaterialMode::multiply; });
    // Wear and Softness go with the distress mode; after the change to multiply neither row may
    // stay in view.
    EXPECT_FALSE(slider(QStringLiteral("Wear")));
    EXPECT_FALSE(slider(QStringLiteral("Softness")));

    // Vary: one more each click, one step each, and past the largest seed it wraps.
    const qsizetype before = steps();
    button(QStringLiteral("Vary"))->click();
    button(QStringLiteral("Vary"))->click();
    EXPECT_EQ(only()->material->seed, 2);
    EXPECT_EQ(steps(), before + 2);
    model.updateLayer(id, std::nullopt, false, [](Layer &l) { l->material->seed = std::numeric_limits<qint64>::max(); });
    button(QStringLiteral("Vary"))->click();
    // One past the largest qint64 is expected to be the smallest. Signed overflow is undefined in
    // C++, so an ordinary increment of the seed could not be relied on for this.
    EXPECT_EQ(only()->material->seed, std::numeric_limits<qint64>::min());

    // A loaded texture: no Vary; a missing one reads "Missing texture".
    model.updateLayer(id, std::nullopt, false, [](Layer &l) { l->material->texture = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(); });
    // The texture is now a fresh random id that no loaded asset carries. It is not a built-in
    // name, so there is nothing to vary, and looking it up finds nothing, so the menu button says
    // the texture is missing.
    EXPECT_FALSE(button(QStringLiteral("Vary")));
    bool missing = false;
    for (MenuButton *m : visible<MenuButton>())
        missing = missing || m->label() == QStringLiteral("Missing texture");
    EXPECT_TRUE(missing);

    // The remove button takes the material away.
    for (IconButton *b : visible<IconButton>())
        if (b->toolTip() == QStringLiteral("Remove material")) {
            b->click();
            // One click is enough. The list was gathered while the material was still there, so
            // the loop does not go on through it once the panel has changed.
            break;
        }
    EXPECT_FALSE(only()->material);
    EXPECT_TRUE(button(QStringLiteral("Grain")));
}

TEST_F(SectionsTest, TextureMenuListsBuiltInAndLoadedTextures)
{
    TextureAsset asset;
    // Named like a built-in on purpose: both entries read "Grain", so a check mark placed by title
    // would land on both.
    asset.name = QStringLiteral("Grain");
    asset.image = PixelImage(QImage(2, 2, QImage::Format_RGBA8888_Premultiplied));
    model.mutateDocument([&](QuorlDocument &d) { d.textureAssets = QList<TextureAsset>{asset}; });
    setLayers({shape(QStringLiteral("A"))});
    select({QStringLiteral("A")});
    model.applyTexture(QStringLiteral("grain"));
    MenuButton *menuButton = nullptr;
    for (MenuButton *m : visible<MenuButton>())
        if (m->label() == QStringLiteral("Grain"))
            menuButton = m;
    ASSERT_TRUE(menuButton);
    // Built without a parent, so the test owns the menu and deletes it through the pointer.
    std::unique_ptr<QMenu> menu(menuButton->buildMenu(nullptr));
    // The one in use shows the check mark; the others their title alone, with no empty box.
    QStringList items, marked, checkable;
    for (QAction *a : menu->actions()) {
        // Writes the menu as one list of strings: a bare separator becomes "-", a titled one its
        // title in brackets, an item its text. Order and grouping are then checked in a single
        // comparison.
        items << (a->isSeparator() ? (a->text().isEmpty() ? QStringLiteral("-") : QStringLiteral("[%1]").arg(a->text())) : a->text());
        if (!a->icon().isNull())
            marked << a->text();
        if (a->isCheckable())
            checkable << a->text();
    }
    EXPECT_EQ(items, (QStringList{"[Built-in]", "Grain", "Speckle", "Grunge", "Halftone", "Paper", "Scratches", "[Loaded]", "Grain", "-",
                                  QString::fromUtf8("Load Texture\u2026")}));
    EXPECT_EQ(marked, QStringList{"Grain"});
    // Counting from 0 with the headings included, the built-in Grain is at 1, "[Loaded]" at 7 and
    // the loaded Grain at 8. The marked list holds titles only and could not tell which of the two
    // has the icon.
    EXPECT_TRUE(menu->actions().at(8)->icon().isNull());  // the loaded one of the same name
    EXPECT_EQ(checkable, QStringList());
}

// ---- type -----------------------------------------------------------------------------------

TEST_F(SectionsTest, TypeFamilyChangeKeepsTheStyleAndAlignmentTakesAStepPerClick)
{
    // Two installed families with a face of one style each: the change keeps that style.
    QString fromFamily, toFamily, style, fromFace;
    // The fonts differ from machine to machine, so the pair is searched for and not named. The
    // test for an empty toFamily keeps the first pair found, even though the inner loops run on to
    // their end.
    const QStringList families = FontCatalogue::families();
    for (const QString &a : families) {
        for (const FontFace &fa : FontCatalogue::faces(a)) {
            if (fa.style != QStringLiteral("Bold"))
                continue;
            for (const QString &b : families)
                if (b != a)
                    for (const FontFace &fb : FontCatalogue::faces(b))
                        if (fb.style == fa.style && toFamily.isEmpty()) {
                            fromFamily = a;
                            toFamily = b;
                            style = fa.style;
                            fromFace = fa.postScriptName;
                        }
        }
        if (!toFamily.isEmpty())
            break;
    }
    // Needs two installed families that both have a face whose style is exactly "Bold"; without
    // them the test fails here and does not pass unseen.
    ASSERT_FALSE(toFamily.isEmpty()) << "no two families with a bold face";

    Layer t(LayerKind::text, QStringLiteral("T"));
    t->outTime = 10;
    t->text = TextContent();
    t->text->fontName = fromFace;
    setLayers({t});
    select({QStringLiteral("T")});
    SwissMenu *familyMenu = nullptr;
    // The family menu is recognised by the family it shows, which also proves that the panel
    // worked out the family from the face's PostScript name.
    for (SwissMenu *m : visible<SwissMenu>())
        if (m->faceText() == fromFamily)
            familyMenu = m;
    ASSERT_TRUE(familyMenu);
    const qsizetype before = steps();
    // The index comes from the catalogue's list, so the menu has to offer the families in that
    // same order, with nothing put before them.
    familyMenu->choose(int(families.indexOf(toFamily)));
    EXPECT_EQ(steps(), before + 1);
    const QString now = only()->text->fontName;
    bool sameStyle = false;
    // The new font must be a face of the new family and also have the old style; a change that
    // fell back to the family's first face would fail unless that face is bold.
    for (const FontFace &f : FontCatalogue::faces(toFamily))
        sameStyle = sameStyle || (f.postScriptName == now && f.style == style);
    EXPECT_TRUE(sameStyle) << now.toStdString();

    QList<IconButton *> aligns;
    for (IconButton *b : visible<IconButton>())
        if (b->symbol().startsWith(QStringLiteral("text.align")))
            aligns << b;
    ASSERT_EQ(aligns.size(), 3);
    EXPECT_TRUE(aligns[0]->isActive());
    aligns[1]->click();
    aligns[1]->click();  // the active one still takes a step
    // One step for the family and two for the clicks on the same button: alignment clicks are not
    // merged, and a click that changes nothing still counts.
    EXPECT_EQ(steps(), before + 3);
    EXPECT_EQ(only()->text->alignment, TextAlign::center);
    // Refreshes the panel, since the button's active state follows the model only then.
    visible<IconButton>();
    EXPECT_TRUE(aligns[1]->isActive());
}

// ---- several layers -------------------------------------------------------------------------

TEST_F(SectionsTest, AlignOffersTheToggleFromTwoAndDistributionFromThree)
{
    setLayers({shape(QStringLiteral("A"), {0, 0}), shape(QStringLiteral("B"), {300, 0}), shape(QStringLiteral("C"), {900, 0})});
    select({QStringLiteral("A"), QStringLiteral("B")});
    EXPECT_TRUE(toggle(QStringLiteral("To artboard")));
    EXPECT_FALSE(button(QString::fromUtf8("Distribute \u2194")));
    select({QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")});
    EXPECT_TRUE(button(QString::fromUtf8("Distribute \u2194")));
    // The toggle keeps its value while the selection stays several layers.
    toggle(QStringLiteral("To artboard"))->click();
    // Goes from three layers to two without passing through a single one, which is the case in
    // which the toggle must keep its value.
    select({QStringLiteral("A"), QStringLiteral("C")});
    EXPECT_TRUE(toggle(QStringLiteral("To artboard"))->isOn());

    QStringList ops;
    for (PathfinderButton *b : visible<PathfinderButton>())
        ops << pathfinderOpName(b->op());
    // Two layers are selected at this point, and the four operations must come in this order.
    EXPECT_EQ(ops, (QStringList{"Unite", "Minus Front", "Intersect", "Exclude"}));
}

TEST_F(SectionsTest, PathfinderIconsShowWhatEachOperationKeeps)
{
    // Pixels at the back square's own corner, the overlap and the front square's own corner.
    struct Case {
        PathfinderOp op;
        bool back, overlap, front;
    };
    for (const Case &c : QList<Case>{{PathfinderOp::unite, true, true, true},
                                     {PathfinderOp::minusFront, true, false, false},
                                     {PathfinderOp::intersect, false, true, false},
                                     {PathfinderOp::exclude, true, false, true}}) {
        // Paints each icon on a transparent ground and samples three points along the diagonal: 4
        // lies in the back square alone, 12 in the overlap, 20 in the front square alone. For
        // minusFront only the first may be inked.
        QImage image(25, 25, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter p(&image);
        paintPathfinderIcon(p, c.op);
        p.end();
        // Counts a pixel as kept only when it is nearly opaque and dark, so pale or faint marks
        // that merely hint at a dropped part do not count.
        const auto inked = [&](int x, int y) { return image.pixelColor(x, y).alpha() > 200 && image.pixelColor(x, y).red() < 60; };
        EXPECT_EQ(inked(4, 4), c.back) << pathfinderOpName(c.op).toStdString();
        EXPECT_EQ(inked(12, 12), c.overlap) << pathfinderOpName(c.op).toStdString();
        EXPECT_EQ(inked(20, 20), c.front) << pathfinderOpName(c.op).toStdString();
    }
}

// ---- the artboard ---------------------------------------------------------------------------

TEST_F(SectionsTest, ArtboardSizeGridAndTime)
{
    // No layer is set or selected here, so the panel shows the artboard's own fields.
    const qsizetype start = steps();
    // A size or duration that is not a positive number is refused.
    for (const char *bad : {"0", "-5", "nan", "inf"}) {
        // "nan" and "inf" are there because a test for zero or less does not catch them: every
        // ordering comparison with NaN is false, and infinity is greater than 0. A refused entry
        // must leave both the value and the step count alone.
        type(field(QStringLiteral("W")), QString::fromLatin1(bad));
        type(field(QStringLiteral("Dur")), QString::fromLatin1(bad));
    }
    EXPECT_EQ(model.document().width, 1080);
    EXPECT_EQ(model.document().duration, 10);
    EXPECT_EQ(steps(), start);

    type(field(QStringLiteral("H")), QStringLiteral("900"));
    EXPECT_EQ(model.document().height, 900);

    struct Case {
        const char *typed;
        qint64 columns;
    };
    // Columns are held between 1 and 48, so 0 gives 1 and 100 gives 48. A fraction is cut and not
    // rounded: 5.9 gives 5.
    for (const Case &c : QList<Case>{{"0", 1}, {"100", 48}, {"5.9", 5}}) {
        type(field(QStringLiteral("Col")), QString::fromLatin1(c.typed));
        EXPECT_EQ(model.document().grid.columns, c.columns) << c.typed;
    }

    // Showing the grid twice within a second is one step.
    const qsizetype before = steps();
    // The second click puts the grid back as it was, yet the pair still counts as one step and
    // does not cancel out to none.
    toggle(QStringLiteral("Show"))->click();
    toggle(QStringLiteral("Show"))->click();
    EXPECT_EQ(steps(), before + 1);

    // A preset is one step of its own.
    MenuButton *presets = nullptr;
    for (MenuButton *m : visible<MenuButton>())
        if (m->label() == QStringLiteral("Presets"))
            presets = m;
    ASSERT_TRUE(presets);
    // The last preset is the 3840 by 2160 one checked below; adding a preset after it changes what
    // this test expects.
    choose(presets->buildMenu(nullptr), inspector::presetTitle(formatPresets().last()));
    EXPECT_EQ(model.document().width, 3840);
    EXPECT_EQ(model.document().height, 2160);
    // One undo has to bring back width and height together. The height returns to the 900 typed
    // earlier and not to the document's first value.
    model.undo();
    EXPECT_EQ(model.document().width, 1080);
    EXPECT_EQ(model.document().height, 900);

    // A frame rate outside the list reads through the same format, with nothing checked.
    model.mutateDocument([](QuorlDocument &d) { d.fps = 29.97; });
    bool found = false;
    for (SwissMenu *m : visible<SwissMenu>())
        if (m->faceText() == QStringLiteral("29.97 fps")) {
            found = true;
            // -1 stands for no entry, as 29.97 is not in the list; the face still shows the rate.
            // Entry 2 is then chosen and must be 25.
            EXPECT_EQ(m->currentIndex(), -1);
            m->choose(2);
        }
    EXPECT_TRUE(found);
    EXPECT_EQ(model.document().fps, 25);
}

// A duration typed past the longest the document keeps is stored as that longest, as one step
// that undo takes back to the duration before.
TEST_F(SectionsTest, ADurationPastTheLongestIsHeldThereAsOneStep)
{
    // "1e9" also shows that exponents are read as numbers, and 86401 is the value closest to the
    // limit.
    for (const char *typed : {"1e9", "86401", "90000"}) {
        SCOPED_TRACE(typed);
        ASSERT_EQ(model.document().duration, 10);
        // Moves the test's clock on, so that this edit cannot merge with an earlier one made close
        // to it in time. The count of one step per round depends on that.
        time.wall += 5;
        const qsizetype before = steps();
        type(field(QStringLiteral("Dur")), QString::fromLatin1(typed));
        EXPECT_EQ(model.document().duration, QuorlDocument::maxDuration);
        EXPECT_EQ(steps(), before + 1);
        model.undo();
        EXPECT_EQ(model.document().duration, 10);
    }
}

TEST_F(SectionsTest, PresetsShowsItsLabelAlone)
{
    MenuButton *presets = nullptr;
    for (MenuButton *m : visible<MenuButton>())
        if (m->label() == QStringLiteral("Presets"))
            presets = m;
    ASSERT_TRUE(presets);
    // Nothing is drawn past the label's text: no chevron.
    const QImage face = presets->grab().toImage();
    // Finds the rightmost column with any paint in it. It starts at -1, so a button that draws
    // nothing fails the first check and does not slip through the second as short enough.
    int right = -1;
    for (int y = 0; y < face.height(); ++y)
        for (int x = 0; x < face.width(); ++x)
            if (qAlpha(face.pixel(x, y)) > 0)
                right = std::max(right, x);
    EXPECT_GE(right, 0);
    // The limit is the width of the word in the 11 point size of the theme font, plus one pixel
    // for smoothed edges. If the button's font changes, this one has to change with it.
    EXPECT_LE(right, QFontMetrics(Swiss::font(11)).horizontalAdvance(QStringLiteral("Presets")) + 1);
}

TEST_F(SectionsTest, BackgroundEditorFollowsTheActiveArtboard)
{
    model.addArtboard();
    // The second artboard becomes red so that the two differ; with equal colours an editor stuck
    // on the first would go unnoticed.
    model.mutateDocument([](QuorlDocument &d) { d.artboards[1].background = RGBA(1, 0, 0, 1); });
    model.selectArtboard(0);
    QList<ColorEditor *> editors = visible<ColorEditor>();
    // Exactly one editor is in view, whichever artboard is active: it changes its target and is
    // not repeated per artboard.
    ASSERT_EQ(editors.size(), 1);
    EXPECT_EQ(editors[0]->textField()->editor()->text(), QStringLiteral("#FFFFFF"));
    model.selectArtboard(1);
    editors = visible<ColorEditor>();
    ASSERT_EQ(editors.size(), 1);
    EXPECT_EQ(editors[0]->textField()->editor()->text(), QStringLiteral("#FF0000"));
    editors[0]->noneButton()->click();
    // None writes a fully transparent colour to the active artboard, here the second.
    EXPECT_EQ(model.document().artboards[1].background, RGBA(0, 0, 0, 0));
}

// ---- tool options ---------------------------------------------------------------------------

TEST_F(SectionsTest, ToolOptionsFollowTheTool)
{
    struct Case {
        Tool tool;
        QStringList sections;  // the tool's own, when it has one
    };
    for (const Case &c : QList<Case>{{Tool::hand, {}}, {Tool::zoom, {}}, {Tool::brush, {"00 Brush"}}, {Tool::eraser, {"00 Eraser"}},
                                     {Tool::bucket, {"00 Fill"}}, {Tool::direct, {"00 Direct Selection"}}, {Tool::pen, {"00 Pen"}}}) {
        model.setTool(c.tool);
        panel->refreshNow();
        // For a tool without sections of its own this compares two empty lists and always holds,
        // so the branch below checks separately that the first section does not start with "00".
        EXPECT_EQ(panel->shownSections().mid(0, c.sections.size()), c.sections) << rawValue(c.tool).toStdString();
        if (c.sections.isEmpty()) {
            EXPECT_FALSE(panel->shownSections().first().startsWith(QStringLiteral("00")));
        }
    }

    model.setTool(Tool::eraser);
    EXPECT_TRUE(slider(QStringLiteral("Hardness")));
    // The eraser has a hardness but no colour, so no caption may read "Color" while it is the
    // tool.
    int colorRows = 0;
    for (Caption *c : visible<Caption>())
        colorRows += c->text() == QStringLiteral("Color") ? 1 : 0;
    EXPECT_EQ(colorRows, 0);

    model.setTool(Tool::brush);
    model.setBrushHardness(0.29);
    model.setBrushOpacity(0.01);
    model.setBrushSize(900);  // the bracket keys go past the slider's end
    // The percentage is cut and not rounded: 0.29 * 100 in double arithmetic comes out just under
    // 29, so the caption reads 28%.
    EXPECT_EQ(slider(QStringLiteral("Hardness"))->valueCaption()->text(), QStringLiteral("28%"));
    EXPECT_EQ(slider(QStringLiteral("Opacity"))->valueCaption()->text(), QStringLiteral("1%"));
    // The caption gives the real size even where the slider's handle can go no further.
    EXPECT_EQ(slider(QStringLiteral("Size"))->valueCaption()->text(), QStringLiteral("900"));
    const qsizetype before = steps();
    SwissSlider *size = slider(QStringLiteral("Size"))->slider();
    // A click at the middle of the track sets the size from the slider's own range, which brings
    // 900 back below 400.
    QTest::mouseClick(size, Qt::LeftButton, {}, QPoint(size->width() / 2, 8));
    EXPECT_LT(model.brushSize(), 400);
    EXPECT_EQ(steps(), before);  // settings take no undo step

    model.setTool(Tool::bucket);
    // Tolerance belongs to the bucket and Size does not, so the rows of the brush must be gone
    // after the change of tool.
    EXPECT_TRUE(slider(QStringLiteral("Tolerance")));
    EXPECT_FALSE(slider(QStringLiteral("Size")));
}

// The same sections show each layer the selection moves to. A menu opened for one layer and
// still open when an agent selects another would put its choice on the new layer, under the
// values of the old one: the menu goes with the layer it was opened for.
TEST_F(SectionsTest, MenusOpenForOneLayerCloseWhenTheSelectionMoves)
{
    // Both layers get a stroke and, below, the same material, so every menu in the table is
    // offered for either one and reads the same on both.
    Layer a = shape(QStringLiteral("A"));
    a->shape->strokeEnabled = true;
    Layer b = shape(QStringLiteral("B"));
    b->shape->strokeEnabled = true;
    setLayers({a, b});
    select({QStringLiteral("A"), QStringLiteral("B")});
    model.applyTexture(QStringLiteral("grain"));

    struct Case {
        const char *face;  // the menu as it reads for both layers
        const char *item;  // what is chosen once the selection moved
    };
    for (const Case c : {Case{"Normal", "Multiply"}, Case{"Solid", "Radial"}, Case{"Butt", "Square"}, Case{"Distress", "Screen"}}) {
        select({QStringLiteral("A")});
        SwissMenu *opened = nullptr;
        for (SwissMenu *m : visible<SwissMenu>())
            if (m->faceText() == QLatin1String(c.face))
                opened = m;
        ASSERT_TRUE(opened) << c.face;
        opened->click();
        // The guarded pointer turns null if the menu is deleted, so the checks below accept a menu
        // that was destroyed as well as one that was only hidden.
        QPointer<QMenu> menu = opened->findChild<QMenu *>();
        ASSERT_TRUE(menu && menu->isVisible()) << c.face;

        // Taken before the selection moves. The comparison at the end must find the two equal, so
        // selecting another layer may not alter the document either.
        const QuorlDocument before = model.document();
        select({QStringLiteral("B")});
        panel->refreshNow();
        QApplication::processEvents();
        // Only a menu that is still open gets its item triggered, as a late click by the user
        // would do. The comparison with the earlier document then shows whether that choice landed
        // on a layer.
        if (menu && menu->isVisible())
            for (QAction *item : menu->actions())
                if (item->text() == QLatin1String(c.item))
                    item->trigger();
        EXPECT_TRUE(!menu || !menu->isVisible()) << c.face;
        EXPECT_TRUE(model.document() == before) << c.face << ": " << c.item << " reached a layer";
    }
}
