/*
 * Drives the number field, the slider, the toggle and the menu with synthetic pointer and key
 * events and checks what reaches the variable behind each binding. The bindings refer to local
 * variables: an edit shows in the variable at once, while a change made directly to the variable
 * is brought into a control with refresh(). Many tests count writes or signals besides comparing
 * values, because an edit that lands twice or too early can still end at the right number. Tests
 * that depend on keyboard focus first show and activate their window through Shown, since a widget
 * has focus only in the active window.
 */
#include "widgets/caption.h"
#include "widgets/panel_section.h"
#include "widgets/swiss_field.h"
#include "widgets/swiss_menu.h"
#include "widgets/swiss_slider.h"
#include "widgets/swiss_toggle.h"
#include "widgets/theme.h"

#include "pointer.h"
#include "../support/window_pointer.h"

#include <QAction>
#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <tuple>

using namespace quorl;
using quorl::test::drag;
using quorl::test::send;

namespace {

// Shows a widget and waits until its window is active; before that, hasFocus() is false even for
// the widget that would get the keys. It does not own the widget, so it is declared after it.
struct Shown {
    explicit Shown(QWidget *w) : widget(w)
    {
        widget->show();
        widget->activateWindow();
        // EXPECT, not ASSERT: a fatal assertion returns from its function with a value-less return
        // statement and cannot be used in a constructor.
        EXPECT_TRUE(QTest::qWaitForWindowActive(widget));
    }
    QWidget *widget;
};

}  // namespace

TEST(SwissField, ScrubbingWritesAtEveryMovementFromTheDragStart)
{
    double stored = 1.0;
    int writes = 0;
    // The numbers are 0.1 per pixel of travel, no range, one decimal, and a caption 14 px wide.
    SwissField field(QStringLiteral("X"), {[&] { return stored; }, [&](double v) { stored = v, ++writes; }},
                     QString(), 0.1, std::nullopt, 1, 14);
    Shown shown(&field);
    QSignalSpy started(&field, &SwissField::scrubStarted), finished(&field, &SwissField::scrubFinished);
    QWidget *caption = field.caption();

    send(caption, QEvent::MouseButtonPress, {5, 5}, Qt::LeftButton);
    // 20 px to the right at 0.1 each adds 2 to the starting 1.0.
    send(caption, QEvent::MouseMove, {25, 9}, Qt::LeftButton);  // vertical movement is ignored
    EXPECT_DOUBLE_EQ(stored, 3.0);
    EXPECT_EQ(field.dragStart(), std::optional<double>(1.0));
    // Measured from the press at x = 5, not from the last movement: 37 px give 3.7, so 4.7. Adding
    // up steps would collect rounding errors.
    send(caption, QEvent::MouseMove, {42, 5}, Qt::LeftButton);
    EXPECT_DOUBLE_EQ(stored, 4.7);
    EXPECT_EQ(field.editor()->text(), QStringLiteral("4.7"));
    // Back at the press position the starting value returns exactly.
    send(caption, QEvent::MouseMove, {5, 5}, Qt::LeftButton);
    EXPECT_DOUBLE_EQ(stored, 1.0);
    send(caption, QEvent::MouseButtonRelease, {5, 5}, Qt::NoButton);
    // One write for each of the three movements; neither the press nor the release writes.
    EXPECT_EQ(writes, 3);
    EXPECT_EQ(field.dragStart(), std::nullopt);
    EXPECT_EQ(started.count(), 1);
    EXPECT_EQ(finished.count(), 1);
    EXPECT_EQ(field.editor()->text(), QStringLiteral("1"));
}

// A field whose row relays out as its value changes moves under the pointer while it is
// dragged (here the value's text stands before it and widens): the value follows the pointer's
// travel in the window, not the pointer's place in the moving caption.
TEST(SwissField, ScrubbingFollowsThePointerWhileTheFieldMoves)
{
    // The setter below changes the label's text, the wider label pushes the field to the right,
    // and the caption under the pointer shifts in the middle of the drag.
    QWidget row;
    auto *line = new QHBoxLayout(&row);
    line->setContentsMargins(0, 0, 0, 0);
    auto *shownValue = new QLabel(QStringLiteral("0"), &row);
    shownValue->setFont(Swiss::font(24));
    double stored = 0;
    auto *field = new SwissField(QStringLiteral("X"), {[&] { return stored; },
                                                       [&](double v) {
                                                           stored = v;
                                                           shownValue->setText(formatNumber(v, 1));
                                                       }},
                                 QString(), 0.5, std::nullopt, 1, 14, &row);
    // The width is fixed so that only the field's position changes with the label.
    field->setFixedWidth(90);
    line->addWidget(shownValue);
    line->addWidget(field);
    line->addStretch(1);
    row.resize(400, 40);
    Shown shown(&row);
    test::WindowPointer pointer(&row);

    const double before = field->x();
    // 30 px at 0.5 each make 15. Measured inside the caption, the field's own shift to the right
    // would be taken off the travel and the value would fall short.
    pointer.drag(pointer.at(field->caption()), QPoint(30, 0));
    EXPECT_DOUBLE_EQ(stored, 15);
    EXPECT_GT(field->x(), before + 10) << "the field moved right under the pointer";
    // at() is asked again because the caption has moved since the first drag. The way back takes
    // the same 15 off.
    pointer.drag(pointer.at(field->caption()), QPoint(-30, 0));
    EXPECT_DOUBLE_EQ(stored, 0);
}

TEST(SwissField, DragsClampToTheRangeAndRound)
{
    // The first two rows run past the range: 0.9 + 50 × 0.01 = 1.4 is held at 1, and 0.9 - 200 ×
    // 0.01 = -1.1 is held at 0. The last two have no range and land on a tie at one decimal, which
    // rounds outwards on both sides of zero. The stored value is the rounded one, not just the
    // text shown.
    const struct {
        double start, step;
        std::optional<ValueRange> range;
        int decimals;
        double dx, written;
        const char *shown;
    } cases[] = {
        {0.9, 0.01, ValueRange{0, 1}, 2, 50, 1.0, "1"},
        {0.9, 0.01, ValueRange{0, 1}, 2, -200, 0, "0"},
        {0.0, 0.05, std::nullopt, 1, 5, 0.3, "0.3"},  // 0.25 rounds away from zero
        {0.0, 0.05, std::nullopt, 1, -5, -0.3, "-0.3"},
    };
    for (const auto &c : cases) {
        double stored = c.start;
        SwissField field(QStringLiteral("W"), bindingTo(stored), QString(), c.step, c.range, c.decimals, 14);
        // The events go straight to the caption, so the field need not be shown or active.
        drag(field.caption(), {4, 4}, {{4 + c.dx, 4}});
        EXPECT_DOUBLE_EQ(stored, c.written) << c.start << " dx " << c.dx;
        EXPECT_EQ(field.editor()->text(), QLatin1String(c.shown));
    }
}

TEST(SwissField, AClickOrATinyDragChangesNothing)
{
    double stored = 2;
    SwissField field(QStringLiteral("X"), bindingTo(stored), QString(), 1, std::nullopt, 1, 14);
    Shown shown(&field);
    field.editor()->clearFocus();  // the window's activation gave it the focus
    QSignalSpy edits(&field, &SwissField::valueEdited);
    // At a step of 1 this travel of 0.6 px would give 2.6 if it counted as a drag; it must stay
    // below the threshold and write nothing.
    drag(field.caption(), {5, 5}, {{5.6, 5.6}});
    QTest::mouseClick(field.caption(), Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(edits.count(), 0);
    EXPECT_DOUBLE_EQ(stored, 2);
    // Pressing the caption does not put the keyboard into the editor.
    EXPECT_FALSE(field.editor()->hasFocus());
    EXPECT_EQ(field.caption()->cursor().shape(), Qt::SizeHorCursor);
}

TEST(SwissField, TypedValuesAreStoredAsTyped)
{
    // Each case starts from 40, so 40 in the stored column means the text was turned down. 1e999
    // is too large for a double and is refused like inf. The range 0 to 100 holds for drags only,
    // which is why 150 and -5 are kept.
    const struct {
        const char *typed;
        double stored;
        const char *shown;
    } cases[] = {
        {"150", 150, "150"},       // beyond the range: typing is not clamped
        {"12.345", 12.345, "12.3"},  // nor rounded; the display shows one digit
        {"abc", 40, "40"},         // not a number: the value stays
        {"nan", 40, "40"},
        {"inf", 40, "40"},
        {"1e999", 40, "40"},
        {"-5", -5, "-5"},
    };
    for (const auto &c : cases) {
        double stored = 40;
        SwissField field(QStringLiteral("Size"), bindingTo(stored), QStringLiteral("px"), 1, ValueRange{0, 100}, 1, 40);
        Shown shown(&field);
        field.editor()->setFocus();
        // Selecting everything makes the typed keys replace the old number instead of being
        // inserted into it.
        field.editor()->selectAll();
        QTest::keyClicks(field.editor(), QString::fromUtf8(c.typed));
        QTest::keyClick(field.editor(), Qt::Key_Return);
        EXPECT_DOUBLE_EQ(stored, c.stored) << c.typed;
        EXPECT_EQ(field.editor()->text(), QLatin1String(c.shown)) << c.typed;
    }
}

TEST(SwissField, FocusTurnsTheUnderlineInkAndEscapeGivesUp)
{
    double stored = 3;
    int writes = 0;
    QWidget window;
    auto *field = new SwissField(QStringLiteral("R"), {[&] { return stored; }, [&](double v) { stored = v, ++writes; }},
                                 QStringLiteral("°"), 0.5, std::nullopt, 1, 14, &window);
    auto *other = new QLineEdit(&window);
    other->move(0, 40);
    Shown shown(&window);
    // Activating the window may hand the focus to the field, so it is moved away to start from the
    // unfocused look.
    other->setFocus();
    EXPECT_TRUE(field->unitCaption()->isVisible());
    EXPECT_EQ(field->underline()->color(), Swiss::rule);

    field->editor()->setFocus();
    EXPECT_EQ(field->underline()->color(), Swiss::ink);
    // Leaving without typing writes nothing (no undo step for a look at the field).
    other->setFocus();
    EXPECT_EQ(field->underline()->color(), Swiss::rule);
    EXPECT_EQ(writes, 0);

    field->editor()->setFocus();
    field->editor()->selectAll();
    QTest::keyClicks(field->editor(), QStringLiteral("90"));
    // Escape takes the focus from the editor, and losing focus normally commits. The typed 90 must
    // be dropped before that happens, or the 3 would be overwritten.
    QTest::keyClick(field->editor(), Qt::Key_Escape);
    EXPECT_EQ(writes, 0);
    EXPECT_EQ(field->editor()->text(), QStringLiteral("3"));
    EXPECT_FALSE(field->editor()->hasFocus());

    // Typed with its unit, committed by leaving the field.
    field->editor()->setFocus();
    field->editor()->selectAll();
    // The unit is accepted at the end of the text and left out of the number.
    QTest::keyClicks(field->editor(), QStringLiteral("45°"));
    other->setFocus();
    EXPECT_DOUBLE_EQ(stored, 45);
    // The count covers the whole test: the look without typing and the Escape added nothing.
    EXPECT_EQ(writes, 1);
}

// A number typed and left for another window (a new one, a dialog) lands as the keys leave its
// field, whole and once, as when they go to another field: the person who comes back finds it
// stored and shown, with nothing waiting in the field to be dropped by Escape.
TEST(SwissField, ATypedNumberLandsWholeWhenAnotherWindowTakesTheKeys)
{
    // Both kinds of window are tried because a modal one also blocks input to the field's window
    // while it is open.
    const struct {
        const char *what;
        bool modal;
    } cases[] = {{"a new window", false}, {"a dialog", true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        double stored = 300;
        // A list rather than a counter, so that a partial 1 written before the 18 would show up.
        QList<double> writes;
        int begun = 0, ended = 0;
        QWidget window;
        // The third and fourth functions of the binding bracket an edit; each must run once for
        // the single commit.
        auto *field = new SwissField(QStringLiteral("X"),
                                     {[&] { return stored; }, [&](double v) { stored = v, writes << v; }, [&] { ++begun; }, [&] { ++ended; }},
                                     QString(), 1, std::nullopt, 2, 14, &window);
        Shown shown(&window);
        field->editor()->setFocus();
        field->editor()->selectAll();
        QTest::keyClicks(field->editor(), QStringLiteral("18"));
        EXPECT_TRUE(writes.isEmpty()) << "nothing lands before the keys leave";

        QWidget other;
        // Modality is set before the window is shown, since changing it on a visible window has no
        // effect until it is shown again.
        other.setWindowModality(c.modal ? Qt::ApplicationModal : Qt::NonModal);
        other.resize(100, 60);
        // Activating the second window is what takes the keys away; no key is pressed to commit.
        Shown away(&other);
        EXPECT_EQ(writes, QList<double>{18});
        EXPECT_EQ(begun, 1);
        EXPECT_EQ(ended, 1);

        other.close();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        EXPECT_TRUE(field->editor()->hasFocus());
        // The number was committed on leaving, so Escape has nothing left to drop: it neither
        // brings 300 back nor writes again.
        QTest::keyClick(field->editor(), Qt::Key_Escape);
        EXPECT_DOUBLE_EQ(stored, 18);
        EXPECT_EQ(field->editor()->text(), QStringLiteral("18"));
        EXPECT_EQ(writes.size(), 1);
    }
}

TEST(SwissField, DisplayAndUnit)
{
    double stored = 2.567;
    SwissField field(QStringLiteral("X"), bindingTo(stored), QString(), 1, std::nullopt, 2, 14);
    field.show();
    EXPECT_EQ(field.editor()->text(), QStringLiteral("2.57"));
    // With an empty unit the unit's caption is hidden.
    EXPECT_FALSE(field.unitCaption()->isVisible());
    stored = 0;
    // The variable was changed behind the field's back, so the field has to be told to read it
    // again.
    field.refresh();
    EXPECT_EQ(field.editor()->text(), QStringLiteral("0"));
    field.setDecimals(0);
    // 2.5 shown without decimals is 3: a tie rounds away from zero, not to the even 2.
    field.setValue(2.5);
    EXPECT_EQ(field.editor()->text(), QStringLiteral("3"));
    // The caption's box is the width asked for; the number starts 6 px after it.
    field.resize(120, field.sizeHint().height());
    field.layout()->activate();
    EXPECT_EQ(field.caption()->width(), 14);
    EXPECT_EQ(field.editor()->x(), 20);
}

TEST(SwissField, ShowsAndReadsTheDecimalSeparatorOfThePersonsLocale)
{
    // A decimal comma; a point typed out of habit reads the same.
    struct DefaultLocale {
        // Initialised before the constructor's body runs, so it holds the default locale from
        // before the change; the destructor puts that back however the test ends.
        QLocale before;
        DefaultLocale() { QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany)); }
        ~DefaultLocale() { QLocale::setDefault(before); }
    } german;
    double stored = 0.5;
    SwissField field(QStringLiteral("Opacity"), bindingTo(stored), QString(), 0.01, ValueRange{0, 1}, 2, 40);
    Shown shown(&field);
    EXPECT_EQ(field.editor()->text(), QStringLiteral("0,5"));
    // The last case joins a decimal comma with an exponent: 1.5 × 10 = 15. It lies beyond the
    // range 0 to 1 and is kept, as typing is not clamped.
    for (const auto &[typed, value, text] : {std::tuple{"0,25", 0.25, "0,25"}, std::tuple{"0.75", 0.75, "0,75"}, std::tuple{"1,5e1", 15.0, "15"}}) {
        field.editor()->setFocus();
        field.editor()->selectAll();
        QTest::keyClicks(field.editor(), QString::fromUtf8(typed));
        QTest::keyClick(field.editor(), Qt::Key_Return);
        EXPECT_DOUBLE_EQ(stored, value) << typed;
        EXPECT_EQ(field.editor()->text(), QString::fromUtf8(text)) << typed;
    }
    // A drag writes rounded values and shows them with the comma too.
    stored = 0.5;
    field.refresh();
    // 12 px at 0.01 each add 0.12 to 0.5.
    drag(field.caption(), QPoint(2, 5), {QPoint(14, 5)});
    EXPECT_DOUBLE_EQ(stored, 0.62);
    EXPECT_EQ(field.editor()->text(), QStringLiteral("0,62"));
}

TEST(SwissSlider, DrawsAndSetsFromThePointer)
{
    double stored = 0.25;
    SwissSlider slider(bindingTo(stored), ValueRange{0, 1});
    // The knob is 9 px wide, so a width of 109 leaves exactly 100 px of travel and each pixel is
    // worth 0.01.
    slider.resize(109, 16);
    slider.show();
    EXPECT_DOUBLE_EQ(slider.knobX(), 25);
    // The fill ends under the knob, 4 px past its left edge at 25.
    EXPECT_DOUBLE_EQ(slider.fillWidth(), 29);
    const QImage shot = slider.grab().toImage();
    // At this height ink covers columns 25 to 33 and stops on either side, which pins down the
    // knob's place and width.
    EXPECT_EQ(shot.pixelColor(25, 4).rgb(), Swiss::ink.rgb());
    EXPECT_EQ(shot.pixelColor(33, 4).rgb(), Swiss::ink.rgb());
    EXPECT_NE(shot.pixelColor(24, 4).rgb(), Swiss::ink.rgb());
    EXPECT_NE(shot.pixelColor(34, 4).rgb(), Swiss::ink.rgb());
    EXPECT_EQ(shot.pixelColor(60, 7).rgb(), Swiss::rule2.rgb());

    // The knob centres on the pointer, so half its width comes off first: (54.5 - 4.5) / 100 =
    // 0.5. Presses at 0 and 200 fall outside the travel and are held at the ends.
    const std::pair<double, double> presses[] = {{54.5, 0.5}, {0, 0}, {200, 1}};
    for (const auto &[x, v] : presses) {
        send(&slider, QEvent::MouseButtonPress, {x, 8}, Qt::LeftButton);
        EXPECT_DOUBLE_EQ(stored, v) << x;
        send(&slider, QEvent::MouseButtonRelease, {x, 8}, Qt::NoButton);
    }
    // Every movement of a drag writes.
    QSignalSpy edits(&slider, &SwissSlider::valueEdited);
    drag(&slider, {4.5, 8}, {{29.5, 8}, {79.5, 8}});
    // The press counts too: it writes 0 at 4.5, then the two movements write 0.25 and 0.75.
    EXPECT_EQ(edits.count(), 3);
    EXPECT_DOUBLE_EQ(stored, 0.75);
}

TEST(SwissSlider, RowShowsTheFormattedValue)
{
    double opacity = 0.5;
    SliderRow row(QStringLiteral("Opacity"), bindingTo(opacity), ValueRange{0, 1},
                  [](double v) { return QString::number(qRound(v * 100)) + u'%'; });
    row.resize(222, 20);
    row.show();
    row.layout()->activate();
    EXPECT_EQ(row.valueCaption()->text(), QStringLiteral("50%"));
    EXPECT_EQ(row.valueCaption()->width(), 36);
    // QRect::right() is the last column inside the rectangle, hence the + 1. The value's box ends
    // flush with the row, in columns 186 to 221.
    EXPECT_EQ(row.valueCaption()->geometry().right() + 1, 222);
    EXPECT_EQ(row.slider()->x(), 58 + 10);
    send(row.slider(), QEvent::MouseButtonPress, {4.5, 8}, Qt::LeftButton);
    EXPECT_DOUBLE_EQ(opacity, 0);
    // The caption follows the press itself, without a release or a refresh() from the owner.
    EXPECT_EQ(row.valueCaption()->text(), QStringLiteral("0%"));
}

// The owner may hide a control while it is held (the strip turns its page when the selection
// empties) and then give it another layer's binding; the release never reaches a hidden widget.
// The hold ends with the hiding, so the next press writes to the new binding.
TEST(ValueControls, HidingAHeldControlEndsTheHold)
{
    // Each control has one variable for the binding it is held with and one for the binding it
    // gets afterwards, so a write to the wrong one is visible.
    double sliderWas = 0.25, sliderNow = 0.25, fieldWas = 0.25, fieldNow = 0.25;
    QWidget page;
    auto *line = new QVBoxLayout(&page);
    auto *slider = new SwissSlider(bindingTo(sliderWas), ValueRange{0, 1}, &page);
    slider->setFixedWidth(109);
    auto *field = new SwissField(QStringLiteral("X"), bindingTo(fieldWas), QString(), 0.01, std::nullopt, 2, 14, &page);
    line->addWidget(slider);
    line->addWidget(field);
    page.show();
    QSignalSpy dragged(slider, &SwissSlider::dragFinished), scrubbed(field, &SwissField::scrubFinished);

    // Both controls are pressed and get no release before the page is hidden. The slider jumps to
    // (54.5 - 4.5) / 100 = 0.5, and the field adds 20 × 0.01 to reach 0.45.
    send(slider, QEvent::MouseButtonPress, {54.5, 8});
    send(field->caption(), QEvent::MouseButtonPress, {5, 5});
    send(field->caption(), QEvent::MouseMove, {25, 5});
    EXPECT_DOUBLE_EQ(sliderWas, 0.5);
    EXPECT_DOUBLE_EQ(fieldWas, 0.45);
    page.hide();
    // Hiding stands in for the release: each control reports its end once, so an owner that opened
    // an edit at the start can close it.
    EXPECT_EQ(dragged.count(), 1);
    EXPECT_EQ(scrubbed.count(), 1);
    slider->setBinding(bindingTo(sliderNow));
    field->setBinding(bindingTo(fieldNow));
    page.show();

    // A press and release without movement is enough for the slider. The field starts afresh from
    // its new variable: 0.25 + 10 × 0.01 = 0.35, with nothing left over from the earlier drag.
    drag(slider, {79.5, 8}, {});
    drag(field->caption(), {5, 5}, {{15, 5}});
    EXPECT_DOUBLE_EQ(sliderNow, 0.75);
    EXPECT_DOUBLE_EQ(fieldNow, 0.35);
    EXPECT_DOUBLE_EQ(sliderWas, 0.5);
    EXPECT_DOUBLE_EQ(fieldWas, 0.45);
}

TEST(SwissToggle, ClickWritesTheNegation)
{
    bool on = false;
    SwissToggle toggle(QStringLiteral("Snap"), bindingTo(on));
    toggle.show();
    // Two pixels from the right edge, away from the box, so the title belongs to the hit area as
    // well.
    QTest::mouseClick(&toggle, Qt::LeftButton, {}, QPoint(toggle.width() - 2, toggle.height() / 2));
    EXPECT_TRUE(on);
    EXPECT_TRUE(toggle.isOn());
    // The owner changed it meanwhile: a click negates what the binding holds now.
    on = false;
    QTest::mouseClick(&toggle, Qt::LeftButton, {}, QPoint(3, toggle.height() / 2));
    EXPECT_TRUE(on);

    // Without a title the toggle is as wide as its box, 11 px.
    SwissToggle bare(QString(), bindingTo(on));
    EXPECT_EQ(bare.sizeHint().width(), 11);
    // On: the 7-px mark fills the box's middle; off: it is white inside the outline.
    bare.resize(bare.sizeHint());
    // The box is centred in the height; its middle pixel is 5 in from the left and from the top.
    const int top = (bare.height() - 11) / 2;
    EXPECT_EQ(bare.grab().toImage().pixelColor(5, top + 5).rgb(), Swiss::ink.rgb());
    on = false;
    bare.refresh();
    QImage off(bare.size(), QImage::Format_ARGB32);
    off.fill(Qt::white);
    // DrawChildren alone leaves out the window background, which would otherwise be painted over
    // the white the image was filled with.
    bare.render(&off, QPoint(), QRegion(), QWidget::DrawChildren);
    EXPECT_EQ(off.pixelColor(5, top + 5).rgb(), QColor(Qt::white).rgb());
    EXPECT_EQ(off.pixelColor(0, top + 5).rgb(), Swiss::ink.rgb());
}

namespace {
// A small enum of the test's own. The menu is offered only the first two values, which leaves
// screen as a selection outside the options.
enum class Blend { normal, multiply, screen };
QString blendTitle(const Blend &b)
{
    switch (b) {
    case Blend::normal:
        return QStringLiteral("Normal");
    case Blend::multiply:
        return QStringLiteral("Multiply");
    case Blend::screen:
        return QStringLiteral("Screen");
    }
    // Reached only by a value that is none of the enumerators; the switch has no default.
    return {};
}
}  // namespace

TEST(SwissMenu, ItemsFaceAndChoice)
{
    Blend blend = Blend::multiply;
    SwissMenu menu;
    menu.setOptions<Blend>({Blend::normal, Blend::multiply}, bindingTo(blend), blendTitle);
    EXPECT_EQ(menu.faceText(), QStringLiteral("Multiply"));
    EXPECT_EQ(menu.titles(), (QStringList{QStringLiteral("Normal"), QStringLiteral("Multiply")}));
    EXPECT_EQ(menu.currentIndex(), 1);
    // Built without a parent, so the unique_ptr has to delete it.
    std::unique_ptr<QMenu> list(menu.buildMenu(nullptr));
    ASSERT_EQ(list->actions().size(), 2);
    // The current choice is marked by an icon on its item, so a null icon means not chosen.
    EXPECT_TRUE(list->actions()[0]->icon().isNull());
    EXPECT_FALSE(list->actions()[1]->icon().isNull());

    // Triggering an item writes through the binding and updates the face at once, with no
    // refresh() needed.
    list->actions()[0]->trigger();
    EXPECT_EQ(blend, Blend::normal);
    EXPECT_EQ(menu.faceText(), QStringLiteral("Normal"));

    // A selection outside the options: its title on the face, no item checked.
    blend = Blend::screen;
    menu.refresh();
    EXPECT_EQ(menu.faceText(), QStringLiteral("Screen"));
    EXPECT_EQ(menu.currentIndex(), -1);
    // A new list is built because the marks of the first one belong to the earlier selection.
    list.reset(menu.buildMenu(nullptr));
    for (QAction *a : list->actions())
        EXPECT_TRUE(a->icon().isNull()) << a->text().toStdString();

    // Sized to its face: the title, two spaces and the chevron, never truncated.
    const QFontMetrics fm(Swiss::font(12));
    // A lower bound, not an exact width, so the padding may change without breaking the test.
    EXPECT_GE(menu.sizeHint().width(), fm.horizontalAdvance(QStringLiteral("Screen  ")) + 6);
}
