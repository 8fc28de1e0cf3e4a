#include "widgets/color_panel_bridge.h"
#include "widgets/popover.h"
#include "widgets/swatch.h"
#include "widgets/theme.h"

#include <QAction>
#include <QColorDialog>
#include <QLabel>
#include <QMenu>
#include <QTest>

#include <gtest/gtest.h>

using namespace quorl;

namespace {

ColorPanelBridge &bridge() { return ColorPanelBridge::shared(); }

// Each test starts with the shared panel closed and no colour editor installed.
class SwatchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        bridge().panel()->hide();
        Swatch::setColorEditorFactory(nullptr);
    }
    void TearDown() override { Swatch::setColorEditorFactory(nullptr); }

    // What the person does in the panel: move to a colour.
    static void panelPicks(const QColor &c) { bridge().panel()->setCurrentColor(c); }
};

QImage shot(QWidget &w)
{
    QImage img(w.size(), QImage::Format_ARGB32);
    img.fill(Qt::white);
    w.render(&img);
    return img;
}

}  // namespace

TEST_F(SwatchTest, Looks)
{
    OptionalColor colour;
    Swatch swatch(bindingTo(colour), 20, true);
    // No colour: paper crossed by a red line from bottom-left to top-right.
    QImage img = shot(swatch);
    EXPECT_GT(qRed(img.pixel(9, 10)), 200);
    EXPECT_LT(qGreen(img.pixel(9, 10)), 150);
    EXPECT_EQ(img.pixelColor(4, 4).rgb(), Swiss::paper.rgb());
    EXPECT_EQ(img.pixelColor(15, 15).rgb(), Swiss::paper.rgb());
    EXPECT_EQ(img.pixelColor(0, 10).rgb(), Swiss::rule2.rgb());

    // Translucent: the checkerboard shows through, so two neighbouring cells differ.
    colour = RGBA(0, 0, 1, 0.5);
    swatch.refresh();
    img = shot(swatch);
    EXPECT_NE(img.pixel(2, 2), img.pixel(6, 2));
    // Opaque: one flat colour.
    colour = RGBA(0, 0, 1, 1);
    swatch.refresh();
    img = shot(swatch);
    EXPECT_EQ(img.pixel(2, 2), img.pixel(6, 2));
    EXPECT_EQ(img.pixelColor(6, 6).rgb(), QColor(0, 0, 255).rgb());
}

TEST_F(SwatchTest, PresetMenu)
{
    const auto titles = [](bool allowsNone) {
        QStringList out;
        for (const SwatchPreset &p : Swatch::presets(allowsNone))
            out.append(p.title);
        return out;
    };
    EXPECT_EQ(titles(true), (QStringList{"None", "Black", "White", "Quorl Red"}));
    EXPECT_EQ(titles(false), (QStringList{"Black", "White", "Quorl Red"}));

    OptionalColor colour = RGBA(1, 1, 1, 1);
    Swatch swatch(bindingTo(colour), 20, true);
    std::unique_ptr<QMenu> menu(swatch.buildContextMenu(nullptr));
    const struct {
        int item;
        OptionalColor written;
    } cases[] = {
        {1, RGBA(20 / 255.0, 21 / 255.0, 19 / 255.0, 1)},  // the ink, not pure black
        {0, std::nullopt},
        {3, RGBA(229 / 255.0, 53 / 255.0, 43 / 255.0, 1)},
        {2, RGBA(1, 1, 1, 1)},
    };
    for (const auto &c : cases) {
        menu->actions()[c.item]->trigger();
        EXPECT_EQ(colour, c.written) << c.item;
        EXPECT_EQ(swatch.color(), c.written) << c.item;
    }
}

TEST_F(SwatchTest, TheLastOpenerWinsAndAGoneOwnerHearsNothing)
{
    OptionalColor a = RGBA(1, 0, 0, 1), b;
    Swatch swatchA(bindingTo(a), 20, true);
    auto *swatchB = new Swatch(bindingTo(b), 20, true);

    swatchA.openSystemPicker();
    EXPECT_TRUE(bridge().isPanelVisible());
    EXPECT_EQ(bridge().owner(), &swatchA);
    EXPECT_EQ(bridge().panel()->currentColor().rgb(), QColor(255, 0, 0).rgb());
    panelPicks(QColor(0, 255, 0));
    EXPECT_EQ(a, OptionalColor(RGBA(0, 1, 0, 1)));

    // B opens: the panel shows B's colour (black, since B has none) without telling A.
    swatchB->openSystemPicker();
    EXPECT_EQ(a, OptionalColor(RGBA(0, 1, 0, 1)));
    EXPECT_EQ(bridge().panel()->currentColor().rgb(), QColor(0, 0, 0).rgb());
    EXPECT_EQ(b, std::nullopt);  // opening alone writes nothing
    panelPicks(QColor(0, 0, 255, 128));
    EXPECT_EQ(a, OptionalColor(RGBA(0, 1, 0, 1)));
    ASSERT_TRUE(b.has_value());
    EXPECT_NEAR(b->a, 128 / 255.0, 1e-6);
    EXPECT_EQ(swatchB->color(), b);

    // B goes away: the panel stays, and its changes reach nobody.
    delete swatchB;
    EXPECT_EQ(bridge().owner(), nullptr);
    EXPECT_FALSE(bridge().hasListener());
    const OptionalColor lastB = b;
    panelPicks(QColor(9, 9, 9));
    EXPECT_EQ(b, lastB);
    EXPECT_EQ(a, OptionalColor(RGBA(0, 1, 0, 1)));
}

TEST_F(SwatchTest, ReleaseDropsOnlyTheCurrentOpener)
{
    QObject first, second;
    int heardFirst = 0, heardSecond = 0;
    bridge().open(&first, RGBA(), [&](const RGBA &) { ++heardFirst; });
    bridge().open(&second, RGBA(), [&](const RGBA &) { ++heardSecond; });
    bridge().release(&first);  // not the opener any more: nothing changes
    panelPicks(Qt::gray);
    EXPECT_EQ(heardFirst, 0);
    EXPECT_EQ(heardSecond, 1);
    bridge().release(&second);
    panelPicks(Qt::darkGray);
    EXPECT_EQ(heardSecond, 1);
}

TEST_F(SwatchTest, ClickOpensTheEditorPopover)
{
    std::optional<ColorEditorRequest> asked;
    Swatch::setColorEditorFactory([&](const ColorEditorRequest &r) {
        asked = r;
        return new QLabel(QStringLiteral("editor"));
    });
    OptionalColor colour;
    QWidget window;
    auto *swatch = new Swatch(bindingTo(colour), 20, false, &window);
    window.resize(100, 100);
    window.show();
    QObject elsewhere;
    bridge().open(&elsewhere, RGBA(), [](const RGBA &) {});
    bridge().panel()->hide();

    // Panel hidden: only the popover opens.
    QTest::mouseClick(swatch, Qt::LeftButton);
    ASSERT_TRUE(asked);
    EXPECT_TRUE(swatch->isEditing());
    EXPECT_FALSE(asked->allowsNone);
    EXPECT_EQ(asked->draft, RGBA(0, 0, 0, 1));
    EXPECT_EQ(bridge().owner(), &elsewhere);
    // The editor writes straight into the swatch's colour.
    asked->color.set(RGBA(0.5, 0.5, 0.5, 1));
    EXPECT_EQ(colour, OptionalColor(RGBA(0.5, 0.5, 0.5, 1)));
    EXPECT_EQ(asked->color.get(), colour);

    // The editor's button for the panel closes the popover and ties the panel to the swatch.
    asked->openSystemPicker();
    EXPECT_FALSE(swatch->isEditing());
    EXPECT_EQ(bridge().owner(), swatch);
    EXPECT_TRUE(bridge().isPanelVisible());
    EXPECT_EQ(bridge().panel()->currentColor().rgb(), QColor(128, 128, 128).rgb());
    panelPicks(QColor(255, 0, 0));
    EXPECT_EQ(colour, OptionalColor(RGBA(1, 0, 0, 1)));

    // Panel open: a click on another swatch moves the panel to it and opens its popover too.
    OptionalColor other = RGBA(0, 0, 1, 1);
    auto *second = new Swatch(bindingTo(other), 20, true, &window);
    second->move(40, 0);
    QTest::mouseClick(second, Qt::LeftButton);
    EXPECT_EQ(bridge().owner(), second);
    EXPECT_TRUE(second->isEditing());
    EXPECT_TRUE(asked->allowsNone);
    EXPECT_EQ(asked->draft, RGBA(0, 0, 1, 1));
    second->popover()->close();
    EXPECT_FALSE(second->isEditing());
}

TEST_F(SwatchTest, WithoutAnEditorAClickOpensThePanel)
{
    OptionalColor colour = RGBA(0, 1, 0, 1);
    Swatch swatch(bindingTo(colour), 16, false);
    swatch.show();
    QTest::mouseClick(&swatch, Qt::LeftButton);
    EXPECT_FALSE(swatch.isEditing());
    EXPECT_EQ(bridge().owner(), &swatch);
    EXPECT_EQ(bridge().panel()->currentColor().rgb(), QColor(0, 255, 0).rgb());
}
