/*
 * Checks the geometry, painting and input handling of panel sections, their headers, icon and text
 * buttons, and the cutting of checkerboard squares. Widgets are built on the stack, sized by hand
 * or shown, then read back in two ways: through their getters and geometry, and by drawing them
 * into an image and examining its pixels. Pointer entry and exit are sent with the shared hover
 * helper, while clicks come from QTest and are counted with signal spies.
 */
#include "widgets/buttons.h"
#include "widgets/checker.h"
#include "widgets/panel_section.h"
#include "widgets/theme.h"

#include "pointer.h"

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace quorl;
using quorl::test::hover;

TEST(PanelSection, SectionNumbers)
{
    const std::pair<int, const char *> cases[] = {{3, "03"}, {12, "12"}, {123, "123"}, {0, "00"}};
    // Numbers are padded to at least two digits and longer ones stay whole: 3 gives "03", 123
    // gives "123".
    for (const auto &[n, text] : cases)
        EXPECT_EQ(SectionHeader::numberText(n), QLatin1String(text));
}

TEST(PanelSection, ContentLinesUpUnderTheTitleAndTheRuleSpansTheWidth)
{
    PanelSection section(2, QStringLiteral("Transform"));
    auto *control = new QLabel(QStringLiteral("X"));
    section.addWidget(control);
    auto *second = new QLabel(QStringLiteral("Y"));
    section.addWidget(second);
    section.resize(280, section.sizeHint().height());
    section.show();
    // Applies the layout at once, so the positions read below are settled without running the
    // event loop.
    section.layout()->activate();

    EXPECT_EQ(control->x(), 42);
    EXPECT_EQ(control->width(), 280 - 42 - 16);
    // y plus height is the first row past a widget, so the difference counts the free rows between
    // the two.
    EXPECT_EQ(second->y() - (control->y() + control->height()), 8);
    // The search also reaches nested children, so a single result rules out a second line deeper
    // down. The size is asserted because the checks after it index the list.
    const auto rules = section.findChildren<Hairline *>();
    ASSERT_EQ(rules.size(), 1);
    EXPECT_EQ(rules[0]->geometry(), QRect(0, section.height() - 1, 280, 1));
    EXPECT_EQ(rules[0]->color(), Swiss::rule);
    EXPECT_EQ(rules[0]->y() - (second->y() + second->height()), 14);

    // The header: the number's ink in the 26-px box at 16 px, the title's from 42 px.
    QImage shot(section.header()->size(), QImage::Format_ARGB32);
    shot.fill(Qt::white);
    // DrawChildren alone leaves out the window background, so the image stays white where nothing
    // was painted.
    section.header()->render(&shot, QPoint(), QRegion(), QWidget::DrawChildren);
    // Gives the leftmost column in [from, to) with a pixel that is not white, or -1 if there is
    // none. Since -1 would pass an upper bound, the checks pair it with a lower one.
    auto inkColumns = [&](int from, int to) {
        int first = -1;
        for (int x = from; x < to && first < 0; ++x)
            for (int y = 0; y < shot.height(); ++y)
                if (shot.pixelColor(x, y) != QColor(Qt::white)) {
                    first = x;
                    break;
                }
        return first;
    };
    EXPECT_GE(inkColumns(0, 42), 16);
    EXPECT_LT(inkColumns(0, 42), 20);
    // The scan starts at 36, not 42, so a title beginning too far left is caught: ink in columns
    // 36 to 41 gives a result below 42.
    EXPECT_GE(inkColumns(36, 60), 42);
    EXPECT_LT(inkColumns(36, 60), 45);
}

TEST(PanelSection, TrailingControlSitsAtTheRightInset)
{
    SectionHeader header(1, QStringLiteral("Material"), new QLabel(QStringLiteral("x")));
    header.resize(280, header.sizeHint().height());
    header.show();
    QWidget *t = header.trailing();
    ASSERT_TRUE(t);
    // QRect::right() is the last column inside the rectangle, so adding 1 gives the outer edge,
    // 264 of 280.
    EXPECT_EQ(t->geometry().right() + 1, 280 - 16);
    header.setTrailing(nullptr);
    EXPECT_EQ(header.trailing(), nullptr);
}

TEST(Buttons, IconButtonLooks)
{
    IconButton button(QStringLiteral("plus"), QStringLiteral("New Layer   Ctrl+L"), 12);
    button.show();
    EXPECT_EQ(button.size(), QSize(26, 24));
    EXPECT_EQ(button.toolTip(), QStringLiteral("New Layer   Ctrl+L"));

    const struct {
        bool active, hovered;
        QColor ground, glyph;
    } cases[] = {
        {false, false, Qt::transparent, Swiss::ink},
        {false, true, Swiss::mist, Swiss::ink},
        {true, false, Swiss::ink, Swiss::paper},
        {true, true, Swiss::ink, Swiss::paper},
    };
    // One button goes through all the cases, so both flags are set each round. Active outranks
    // hovered: the last two cases expect the same colours.
    for (const auto &c : cases) {
        button.setActive(c.active);
        hover(&button, c.hovered);
        EXPECT_EQ(button.groundColor(), c.ground) << c.active << c.hovered;
        EXPECT_EQ(button.glyphColor(), c.glyph) << c.active << c.hovered;
        QImage shot(button.size(), QImage::Format_ARGB32_Premultiplied);
        shot.fill(Qt::transparent);
        button.render(&shot, QPoint(), QRegion(), QWidget::DrawChildren);
        // The corner shows the ground; somewhere the glyph's own colour.
        const QColor corner = shot.pixelColor(0, 0);
        if (c.ground.alpha() == 0)
            EXPECT_EQ(corner.alpha(), 0);
        else
            EXPECT_EQ(corner.rgb(), c.ground.rgb());
        // One fully opaque pixel of the exact colour is needed; blended edge pixels do not count.
        bool glyphDrawn = false;
        for (int y = 0; y < shot.height() && !glyphDrawn; ++y)
            for (int x = 0; x < shot.width() && !glyphDrawn; ++x)
                glyphDrawn = shot.pixelColor(x, y).alpha() == 255 && shot.pixelColor(x, y).rgb() == c.glyph.rgb();
        EXPECT_TRUE(glyphDrawn) << c.active << c.hovered;
    }

    QSignalSpy clicks(&button, &QAbstractButton::clicked);
    QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(1, 1));  // the corner is in the hit area
    EXPECT_EQ(clicks.count(), 1);
}

TEST(Buttons, TextButtonUnderlinesOnlyWhileHovered)
{
    TextButton button(QStringLiteral("Open…"), Swiss::red);
    button.show();
    EXPECT_FALSE(button.isUnderlined());
    auto underlineRow = [&] {
        // Below the baseline every red pixel belongs to the underline.
        const QImage shot = button.grab().toImage();
        const int base = QFontMetrics(button.font()).ascent();
        int red = 0;
        for (int y = base + 1; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x)
                if (qRed(shot.pixel(x, y)) > 200 && qGreen(shot.pixel(x, y)) < 120)
                    ++red;
        return red;
    };
    // The "p" reaches below the baseline, so this count can be above zero without an underline.
    // The underline is therefore judged by the increase, which must exceed half the button's
    // width.
    const int plain = underlineRow();
    hover(&button, true);
    EXPECT_TRUE(button.isUnderlined());
    EXPECT_GT(underlineRow(), plain + button.width() / 2);
    hover(&button, false);
    EXPECT_FALSE(button.isUnderlined());

    QSignalSpy clicks(&button, &QAbstractButton::clicked);
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_EQ(clicks.count(), 1);
    EXPECT_EQ(button.focusPolicy(), Qt::NoFocus);
}

TEST(Checker, SquaresAreCutAtTheBounds)
{
    const QList<QRectF> squares = checkerSquares(QSizeF(10, 6));
    // Squares are 4 px wide and alternate by row. The one at x = 8 is cut to 2 px wide by the 10
    // px bound, the one at y = 4 to 2 px high by the 6 px bound. Order counts in the comparison.
    const QList<QRectF> expected{QRectF(0, 0, 4, 4), QRectF(8, 0, 2, 4), QRectF(4, 4, 4, 2)};
    EXPECT_EQ(squares, expected);
    EXPECT_TRUE(checkerSquares(QSizeF(10, 0)).isEmpty());
    EXPECT_TRUE(checkerSquares(QSizeF(-3, 8)).isEmpty());
}
