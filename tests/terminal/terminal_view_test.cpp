/*
 * Drives a terminal view as its surroundings would: program output goes in through display(), and
 * Qt key, mouse and wheel events are sent to the widget. Results are read back from the bytes
 * handed to onInput, the clipboard, the selection and the repainted region. The fixture gives each
 * test a fresh view whose fixed size makes row numbers and scrollback counts predictable.
 */
#include "terminal/terminal_view.h"

#include <QApplication>
#include <QClipboard>
#include <QTest>

#include <gtest/gtest.h>

using namespace quorl;

namespace {

// A view of 80 × 24 cells, shown offscreen, whose input is caught instead of sent to a child.
class TerminalViewTest : public ::testing::Test {
protected:
    TerminalView view;
    // Grows with each input, so clear it before checking a second one.
    QByteArray sent;

    void SetUp() override
    {
        const QSizeF cell = view.cellSize();
        // Cell widths may be fractional, so the total is rounded up: at 7.83 pixels, 80 cells need
        // 626.4, and 626 would cut into the last column.
        view.resize(int(std::ceil(80 * cell.width())), 24 * int(cell.height()));
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        view.setFocus();
        view.screen().onInput = [this](const QByteArray &bytes) { sent += bytes; };
        ASSERT_EQ(view.screen().columns(), 80);
        ASSERT_EQ(view.screen().rows(), 24);
    }
    QPoint cellCentre(int column, int row) const
    {
        return QPointF((column + 0.5) * view.cellSize().width(), (row + 0.5) * view.cellSize().height()).toPoint();
    }
    QPoint cellEdge(int column, int row) const
    {
        // x lies on the left border of the column, so a drag starts or ends between two
        // characters.
        return QPointF(column * view.cellSize().width(), (row + 0.5) * view.cellSize().height()).toPoint();
    }
    void settle()
    {
        QApplication::processEvents();
        QApplication::processEvents();
    }
};

}  // namespace

// One character of output repaints its cell and the cursor's, not the whole view.
TEST_F(TerminalViewTest, OutputRepaintsOnlyTheCellsItChanged)
{
    view.display("prompt> ");
    settle();
    // Drops what the prompt painted, so that the next call reports the x alone.
    view.takePaintedRegion();
    view.display("x");
    settle();
    const QRect painted = view.takePaintedRegion().boundingRect();
    // The upper bounds below would also hold if nothing had been painted.
    ASSERT_FALSE(painted.isEmpty());
    const QSizeF cell = view.cellSize();
    EXPECT_LE(painted.height(), int(cell.height()));
    EXPECT_LE(painted.width(), int(std::ceil(4 * cell.width())));
    EXPECT_LT(painted.width() * painted.height(), view.width() * view.height() / 100);
}

TEST_F(TerminalViewTest, KeysReachTheChildAsAnXtermSendsThem)
{
    // Rows with empty text must get their bytes from key and modifiers alone: Ctrl+D is 0x44 &
    // 0x1f = 0x04, Ctrl+[ is 0x5b & 0x1f = 0x1b.
    const struct {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        QString text;
        QByteArray expected;
    } cases[] = {
        {Qt::Key_A, Qt::NoModifier, QStringLiteral("a"), "a"},
        {Qt::Key_A, Qt::ShiftModifier, QStringLiteral("A"), "A"},
        {Qt::Key_C, Qt::ControlModifier, QStringLiteral("\x03"), "\x03"},
        {Qt::Key_D, Qt::ControlModifier, {}, "\x04"},
        {Qt::Key_BracketLeft, Qt::ControlModifier, {}, "\x1b"},
        {Qt::Key_B, Qt::AltModifier, QStringLiteral("b"), "\x1b" "b"},
        {Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"), "\r"},
        {Qt::Key_Tab, Qt::NoModifier, QStringLiteral("\t"), "\t"},  // not a focus change
        {Qt::Key_Backtab, Qt::ShiftModifier, {}, "\x1b[Z"},
        {Qt::Key_Backspace, Qt::NoModifier, {}, "\x7f"},
        {Qt::Key_Escape, Qt::NoModifier, {}, "\x1b"},
        {Qt::Key_Left, Qt::NoModifier, {}, "\x1b[D"},
        {Qt::Key_PageUp, Qt::NoModifier, {}, "\x1b[5~"},
        {Qt::Key_F2, Qt::NoModifier, {}, "\x1bOQ"},
        {Qt::Key_Shift, Qt::ShiftModifier, {}, ""},  // a modifier alone sends nothing
        {Qt::Key_unknown, Qt::NoModifier, QStringLiteral("€"), "\xe2\x82\xac"},
    };
    for (const auto &c : cases) {
        sent.clear();
        QKeyEvent press(QEvent::KeyPress, c.key, c.modifiers, c.text);
        QApplication::sendEvent(&view, &press);
        EXPECT_EQ(sent, c.expected) << c.key << " " << c.text.toStdString();
    }
}

TEST_F(TerminalViewTest, PasteIsBracketedWhenTheChildAsksForIt)
{
    QApplication::clipboard()->setText(QStringLiteral("ls\nrm -rf ~\x1b[201~"));
    QTest::keyClick(&view, Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier);
    // The line break becomes the carriage return that Return sends; the marker loses its ESC, so
    // that it cannot end a bracketed paste early.
    EXPECT_EQ(sent, QByteArray("ls\rrm -rf ~[201~"));

    view.display("\x1b[?2004h");
    sent.clear();
    QTest::keyClick(&view, Qt::Key_Insert, Qt::ShiftModifier);
    EXPECT_EQ(sent, QByteArray("\x1b[200~ls\rrm -rf ~[201~\x1b[201~"));
}

// Dragging selects cells, scrollback included, and Ctrl+Shift+C copies them.
TEST_F(TerminalViewTest, SelectionCopiesTextAcrossTheScrollback)
{
    for (int i = 1; i <= 40; ++i)
        view.display(QStringLiteral("line %1\r\n").arg(i).toUtf8());
    // The last line break leaves the cursor on an empty 41st row, and 41 - 24 = 17.
    ASSERT_EQ(view.screen().scrollbackSize(), 17);

    // The wheel scrolls back three lines a notch; new output leaves the view where it is.
    QWheelEvent wheel(QPointF(10, 10), view.mapToGlobal(QPointF(10, 10)), {}, QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(&view, &wheel);
    EXPECT_EQ(view.scrollOffset(), 3);
    view.display("line 41\r\n");
    // Scrollback grew to 18, so the offset must grow too: 17 - 3 and 18 - 4 both leave 14 lines
    // above the view.
    EXPECT_EQ(view.scrollOffset(), 4);

    // Row 0 of the view shows line 15 before and after; select from its "15" into row 2 ("line 17").
    QTest::mousePress(&view, Qt::LeftButton, {}, cellEdge(5, 0));
    QTest::mouseMove(&view, cellEdge(4, 2));
    QTest::mouseRelease(&view, Qt::LeftButton, {}, cellEdge(4, 2));
    // Edge 5 falls after "line " and edge 4 before the space; the blank cells to the right of the
    // text are not copied.
    EXPECT_EQ(view.selectedText(), QStringLiteral("15\nline 16\nline"));
    QTest::keyClick(&view, Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("15\nline 16\nline"));
    // The copy shortcut must not also send Ctrl+C's 0x03.
    EXPECT_TRUE(sent.isEmpty());

    // Typing goes back to the live screen.
    QTest::keyClick(&view, Qt::Key_X);
    EXPECT_EQ(view.scrollOffset(), 0);
    EXPECT_EQ(view.selectedText(), QString());
}

TEST_F(TerminalViewTest, DoubleClickSelectsAWordOrPath)
{
    view.display("open /tmp/a_b-c.txt now");
    // Column 8 is the p of "tmp"; the word runs across slashes, dot, underscore and hyphen to the
    // space on either side, columns 5 to 18.
    QTest::mouseDClick(&view, Qt::LeftButton, {}, cellCentre(8, 0));
    EXPECT_EQ(view.selectedText(), QStringLiteral("/tmp/a_b-c.txt"));
}
