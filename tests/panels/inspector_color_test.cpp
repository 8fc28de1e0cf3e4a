#include "../editor/editor_test_support.h"
#include "panels/inspector/color_editor.h"
#include "widgets/buttons.h"
#include "widgets/caption.h"
#include "widgets/swiss_slider.h"

#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

using namespace quorl;
using namespace quorl::color;

namespace {

bool near(const RGBA &a, const RGBA &b, double eps = 1e-9)
{
    return std::fabs(a.r - b.r) <= eps && std::fabs(a.g - b.g) <= eps && std::fabs(a.b - b.b) <= eps && std::fabs(a.a - b.a) <= eps;
}

}  // namespace

TEST(ColorChannelText, ParsesTheWholeTextInTheCLocale)
{
    struct Case {
        const char *text;
        std::optional<double> value;  // in a 0…255 row
    };
    const QList<Case> cases = {
        {"12", 12},      {"12.5", 13},    {"12.4", 12},  {"-3", 0},       {"+7", 7},     {"1e2", 100},
        {"300", 255},    {" 42\t", 42},   {"", {}},      {"-", {}},       {"abc", {}},   {"12a", {}},
        {"1,5", {}},     {"\n12", {}},    {"12\n", {}},  {"inf", {}},     {"nan", {}},   {"1e999", {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(parseChannel(QString::fromLatin1(c.text), 0, 255), c.value) << c.text;
    EXPECT_EQ(parseChannel(u"-12.5", -100, 100), -13);  // halves away from zero
}

TEST(ColorChannelText, TypedTextStaysUntilCommitted)
{
    ChannelText row(0, 255);
    row.show(10);
    EXPECT_EQ(row.text(), QStringLiteral("10"));

    // 300 applies 255 at once; the field keeps what was typed while the editor echoes it.
    EXPECT_EQ(row.edited(QStringLiteral("300")), 255);
    row.valueChanged(255);
    EXPECT_EQ(row.text(), QStringLiteral("300"));
    EXPECT_EQ(row.commit(255), 255);
    EXPECT_EQ(row.text(), QStringLiteral("255"));

    // Text that is no number applies nothing; the commit brings back the value.
    EXPECT_EQ(row.edited(QStringLiteral("ab")), std::nullopt);
    EXPECT_EQ(row.text(), QStringLiteral("ab"));
    EXPECT_EQ(row.commit(255), std::nullopt);
    EXPECT_EQ(row.text(), QStringLiteral("255"));

    // A change from elsewhere (the slider) replaces typed text it does not echo.
    row.edited(QStringLiteral("12.4"));
    row.valueChanged(12.3);
    EXPECT_EQ(row.text(), QStringLiteral("12.4"));
    row.valueChanged(40);
    EXPECT_EQ(row.text(), QStringLiteral("40"));
}

TEST(ColorEditorState, HueAndSaturationSurviveGreysAndBlack)
{
    EditorState s(std::nullopt);
    EXPECT_TRUE(near(s.draft(), RGBA(0, 0, 0, 1)));
    EXPECT_EQ(s.hue(), 0);

    // At S 0 a hue changes nothing visible, but raising S gives that hue, not red.
    s.writeHSB(std::nullopt, std::nullopt, 1);
    const RGBA grey = s.writeHSB(120, std::nullopt, std::nullopt);
    EXPECT_TRUE(near(grey, RGBA(1, 1, 1, 1)));
    EXPECT_EQ(s.hue(), 120);
    const RGBA green = s.writeHSB(std::nullopt, 1, std::nullopt);
    EXPECT_TRUE(near(green, RGBA(0, 1, 0, 1)));

    // At B 0 the colour is black; raising B restores hue and saturation.
    EXPECT_TRUE(near(s.writeHSB(std::nullopt, std::nullopt, 0), RGBA(0, 0, 0, 1)));
    s.writeHSB(200, 0.5, std::nullopt);
    EXPECT_EQ(s.hue(), 200);
    EXPECT_EQ(s.saturation(), 0.5);
    const RGBA back = s.writeHSB(std::nullopt, std::nullopt, 1);
    EXPECT_TRUE(near(back, RGBA(0.5, 0.8333333333333333, 1, 1), 1e-9));

    // An RGB edit to a grey keeps the hue; to black keeps the saturation too.
    EditorState blue(RGBA(0, 0, 1, 1));
    blue.setRGB(0, 255);  // magenta
    EXPECT_EQ(blue.hue(), 300);
    blue.setRGB(1, 255);  // white: a grey
    EXPECT_EQ(blue.hue(), 300);
    EXPECT_EQ(blue.saturation(), 0);
    EditorState teal(RGBA(0, 1, 0, 1));
    const double tealHue = teal.hue(), tealSaturation = teal.saturation();
    teal.setRGB(1, 0);  // black
    EXPECT_EQ(teal.hue(), tealHue);
    EXPECT_EQ(teal.saturation(), tealSaturation);
    EXPECT_EQ(teal.brightness(), 0);

    // H 360 is H 0.
    EditorState a(RGBA(1, 0, 0, 1)), b(RGBA(1, 0, 0, 1));
    EXPECT_TRUE(near(a.writeHSB(360, 1, 1), b.writeHSB(0, 1, 1)));
}

TEST(ColorEditorState, AlphaRules)
{
    // A fully transparent colour turns opaque when a colour channel moves…
    EditorState rgb(RGBA(0.2, 0.3, 0.4, 0));
    EXPECT_EQ(rgb.setRGB(0, 128).a, 1);
    EditorState hsb(RGBA(0.2, 0.3, 0.4, 0));
    EXPECT_EQ(hsb.writeHSB(10, std::nullopt, std::nullopt).a, 1);
    // …but keeps the alpha it is given by the alpha row, the text or the eyedropper.
    EditorState alpha(RGBA(0.2, 0.3, 0.4, 0));
    EXPECT_EQ(alpha.setAlpha(0).a, 0);
    EXPECT_EQ(alpha.setColor(RGBA(1, 0, 0, 0)).a, 0);
    EXPECT_DOUBLE_EQ(alpha.setAlpha(50).a, 0.5);
}

TEST(ColorEditorState, FollowsTheBoundColourButNotNone)
{
    EditorState s(RGBA(1, 0, 0, 1));
    EXPECT_FALSE(s.follow(std::nullopt));
    EXPECT_TRUE(near(s.draft(), RGBA(1, 0, 0, 1)));
    EXPECT_FALSE(s.follow(RGBA(1, 0, 0, 1)));
    EXPECT_TRUE(s.follow(RGBA(0, 0, 1, 1)));
    EXPECT_EQ(s.hue(), 240);

    // A colour within 0.0005 of what the kept HSB values describe leaves them alone.
    s.writeHSB(240.2, 1, 1);
    EXPECT_TRUE(s.follow(RGBA(0.0036, 0, 1, 1)));  // the kept values give r = 0.00333
    EXPECT_EQ(s.hue(), 240.2);
}

TEST(ColorStringCommit, AppliesNewColoursAndRevertsText)
{
    const RGBA red(1, 0, 0, 1);
    struct Case {
        const char *text;
        std::optional<RGBA> apply;
        bool revert;
    };
    const QList<Case> cases = {
        {"abc", RGBA(0xaa / 255.0, 0xbb / 255.0, 0xcc / 255.0, 1), false},
        {"#ff000080", RGBA(1, 0, 0, 128 / 255.0), false},
        {"rgb(255 0 0 / 50%)", RGBA(1, 0, 0, 0.5), false},
        {"rgb(255, 0, 0)", std::nullopt, false},  // the same colour: the text stays as typed
        {"no colour", std::nullopt, true},
    };
    for (const Case &c : cases) {
        const StringCommit r = commitColorText(QString::fromLatin1(c.text), red);
        EXPECT_EQ(r.revert, c.revert) << c.text;
        ASSERT_EQ(r.apply.has_value(), c.apply.has_value()) << c.text;
        if (c.apply) {
            EXPECT_TRUE(near(*r.apply, *c.apply, 1e-6)) << c.text;
        }
    }
    const StringCommit hue = commitColorText(QStringLiteral("hsb(480, 100, 100)"), red);
    ASSERT_TRUE(hue.apply);
    EXPECT_EQ(hue.apply->hexString(), QStringLiteral("#00FF00"));
}

class ColorEditorWidget : public ::testing::Test {
protected:
    static void SetUpTestSuite() { test::PrivateSettings::redirect(); }
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(settings.begin(QStringLiteral("inspector-color"))); }
    void TearDown() override { settings.end(); }

    test::PrivateSettings settings;
    OptionalColor bound;
    int writes = 0;
    Binding<OptionalColor> binding()
    {
        return {[this] { return bound; }, [this](const OptionalColor &c) {
                    bound = c;
                    ++writes;
                }};
    }
};

TEST_F(ColorEditorWidget, OpensOnNoneAndWritesOnlyWhenUsed)
{
    ColorEditor editor(binding(), true, false, {});
    EXPECT_TRUE(near(editor.state().draft(), RGBA(0, 0, 0, 1)));
    QList<ColorChannelRow *> rows = editor.rows();
    ASSERT_EQ(rows.size(), 4);
    EXPECT_EQ(rows[3]->editor()->text(), QStringLiteral("100"));
    EXPECT_EQ(writes, 0);
    EXPECT_FALSE(bound);
    EXPECT_EQ(editor.width(), 212);  // a popover's rows: 236 with its margins

    // Typing in the R row applies at once.
    rows[0]->editor()->selectAll();
    QTest::keyClicks(rows[0]->editor(), QStringLiteral("255"));
    ASSERT_TRUE(bound);
    EXPECT_EQ(bound->r, 1);

    // "None" clears the bound colour; the rows keep the last colour.
    editor.noneButton()->click();
    EXPECT_FALSE(bound);
    editor.refresh();
    EXPECT_EQ(editor.rows()[0]->editor()->text(), QStringLiteral("255"));
    EXPECT_EQ(editor.textField()->editor()->text(), QStringLiteral("#FF0000"));
}

TEST_F(ColorEditorWidget, ModeIsSharedAndRemembered)
{
    {
        ColorEditor first(binding(), false, true, {});
        EXPECT_EQ(first.mode(), Mode::rgb);
        EXPECT_EQ(first.noneButton(), nullptr);
        // Opening an editor writes nothing: the settings are written (and synced) only once a
        // mode is chosen.
        EXPECT_FALSE(QSettings().contains(QStringLiteral("colorEditorMode")));
        first.setMode(Mode::hsb);
    }
    ColorEditor next(binding(), false, true, {});
    EXPECT_EQ(next.mode(), Mode::hsb);
    EXPECT_EQ(next.rows()[0]->unitCaption()->text(), QStringLiteral("\u00b0"));
    QSettings().setValue(QStringLiteral("colorEditorMode"), QStringLiteral("CMYK"));
    EXPECT_EQ(storedMode(), Mode::rgb);
}

// The background's editor stays open beside a swatch's popover (the brush colour with nothing
// selected): a mode chosen in one shows in the other at once.
TEST_F(ColorEditorWidget, AModeChosenInOneEditorShowsInEveryOpenOne)
{
    ColorEditor background(binding(), true, true, {});
    ColorEditor popover(binding(), false, false, {});
    ASSERT_EQ(background.mode(), Mode::rgb);
    popover.setMode(Mode::hsb);
    EXPECT_EQ(background.mode(), Mode::hsb);
    EXPECT_EQ(background.rows()[0]->unitCaption()->text(), QStringLiteral("\u00b0"));
    EXPECT_TRUE(background.rows()[0]->isVisibleTo(&background));
    background.setMode(Mode::rgb);
    EXPECT_EQ(popover.mode(), Mode::rgb);
    EXPECT_TRUE(popover.rows()[0]->unitCaption()->text().isEmpty());
}

TEST_F(ColorEditorWidget, FollowsOutsideChangesAndEchoesNoWrite)
{
    bound = RGBA(1, 0, 0, 1);
    ColorEditor editor(binding(), false, true, {});
    bound = RGBA(0, 0, 1, 0.5);  // an agent, undo or the colour panel
    editor.refresh();
    EXPECT_EQ(editor.textField()->editor()->text(), QStringLiteral("#0000FF80"));
    EXPECT_EQ(editor.rows()[3]->editor()->text(), QStringLiteral("50"));
    EXPECT_EQ(writes, 0);
}

TEST_F(ColorEditorWidget, TextFieldCommitsOnReturnAndWhenItGoes)
{
    bound = RGBA(1, 0, 0, 1);
    {
        ColorEditor editor(binding(), false, true, {});
        QLineEdit *text = editor.textField()->editor();
        text->selectAll();
        QTest::keyClicks(text, QStringLiteral("junk"));
        QTest::keyClick(text, Qt::Key_Return);
        EXPECT_EQ(text->text(), QStringLiteral("#FF0000"));
        EXPECT_EQ(writes, 0);
        text->selectAll();
        QTest::keyClicks(text, QStringLiteral("#00ff00"));
        EXPECT_EQ(writes, 0);
    }
    // The editor went away (its popover closed) with a new colour typed: it is applied.
    ASSERT_TRUE(bound);
    EXPECT_EQ(bound->hexString(), QStringLiteral("#00FF00"));
}

// Once a typed colour is applied the field reads as that colour's hexadecimal text, whatever form
// it was typed in; a text that spells the colour already shown stays as typed.
TEST_F(ColorEditorWidget, TextFieldShowsTheHexOfTheColourItApplied)
{
    const struct {
        const char *typed;
        const char *shown;
        const char *stored;
    } cases[] = {
        {"abc", "#AABBCC", "#AABBCC"},
        {"  #ff000080 ", "#FF000080", "#FF000080"},
        {"rgb(0 0 255 / 50%)", "#0000FF80", "#0000FF80"},
        {"HSB(480, 100, 100)", "#00FF00", "#00FF00"},
        {"rgb(255, 0, 0)", "rgb(255, 0, 0)", "#FF0000"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.typed);
        bound = RGBA(1, 0, 0, 1);
        writes = 0;
        ColorEditor editor(binding(), false, true, {});
        QLineEdit *text = editor.textField()->editor();
        text->selectAll();
        QTest::keyClicks(text, QString::fromUtf8(c.typed));
        QTest::keyClick(text, Qt::Key_Return);
        ASSERT_TRUE(bound);
        EXPECT_EQ(bound->hexString().toStdString(), c.stored);
        EXPECT_EQ(text->text().toStdString(), c.shown);
        EXPECT_EQ(writes, std::string(c.stored) == "#FF0000" ? 0 : 1);
    }
}

// A channel's number passed through without a key (the window giving it the keys as the editor
// opens, Tab, Return) writes nothing: no step, and the colour keeps what whole numbers cannot hold.
TEST_F(ColorEditorWidget, ChannelNumberWritesOnlyWhatIsTyped)
{
    const RGBA start(0.7, 0.2, 0.5, 1);  // R reads 178.5
    bound = start;
    ColorEditor editor(binding(), false, true, {});
    editor.show();
    editor.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&editor));
    QLineEdit *red = editor.rows()[0]->editor();
    QLineEdit *text = editor.textField()->editor();

    red->setFocus(Qt::TabFocusReason);
    QTest::keyClick(red, Qt::Key_Return);
    text->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(writes, 0);
    ASSERT_TRUE(bound);
    EXPECT_EQ(*bound, start) << "R " << bound->r * 255;

    red->setFocus(Qt::MouseFocusReason);
    red->selectAll();
    QTest::keyClicks(red, QStringLiteral("200"));
    text->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(bound);
    EXPECT_NEAR(bound->r * 255, 200, 1e-9);
    EXPECT_EQ(red->text(), QStringLiteral("200"));
}

// On no colour the rows read black: the number they show, typed and committed, is a use of the
// control like any other and makes the colour black.
TEST_F(ColorEditorWidget, TheShownNumberTypedOnNoColourMakesItAColour)
{
    ColorEditor editor(binding(), true, true, {});
    QLineEdit *red = editor.rows()[0]->editor();
    red->selectAll();
    QTest::keyClicks(red, QStringLiteral("0"));
    QTest::keyClick(red, Qt::Key_Return);
    ASSERT_TRUE(bound);
    EXPECT_EQ(*bound, RGBA(0, 0, 0, 1));
}

TEST_F(ColorEditorWidget, SliderHandsOnlyWholeNumbers)
{
    bound = RGBA(0, 0, 0, 1);
    ColorEditor editor(binding(), false, true, {});
    editor.resize(300, editor.sizeHint().height());
    editor.show();
    SwissSlider *slider = editor.rows()[0]->slider();
    QTest::mouseClick(slider, Qt::LeftButton, {}, QPoint(slider->width() / 3, 8));
    ASSERT_TRUE(bound);
    const double v255 = bound->r * 255;
    EXPECT_NEAR(v255, std::round(v255), 1e-9);
}

// A channel dragged sets its part of the colour it grabbed at the press: an outside change in the
// middle (an agent's) is written over as a whole, not mixed into the channels the drag leaves.
TEST_F(ColorEditorWidget, AChannelDragWritesOverAnOutsideChangeWhole)
{
    bound = RGBA(0, 0, 1, 1);
    ColorEditor editor(binding(), false, true, {});
    editor.resize(300, editor.sizeHint().height());
    editor.show();
    SwissSlider *slider = editor.rows()[0]->slider();
    const int y = slider->height() / 2;
    QTest::mousePress(slider, Qt::LeftButton, {}, QPoint(slider->width() / 3, y));
    QTest::mouseMove(slider, QPoint(slider->width() / 2, y));
    bound = RGBA(0, 1, 0, 1);  // the agent's
    editor.refresh();
    QTest::mouseMove(slider, QPoint(slider->width() * 2 / 3, y));
    QTest::mouseRelease(slider, Qt::LeftButton, {}, QPoint(slider->width() * 2 / 3, y));
    ASSERT_TRUE(bound);
    EXPECT_GT(bound->r, 0.5);
    EXPECT_EQ(bound->g, 0) << bound->hexString().toStdString();
    EXPECT_EQ(bound->b, 1) << bound->hexString().toStdString();
    // Once it ends, the editor follows outside changes again.
    bound = RGBA(0, 1, 0, 1);
    editor.refresh();
    EXPECT_EQ(editor.textField()->editor()->text(), QStringLiteral("#00FF00"));
}
