#include "terminal/terminal_screen.h"

#include "../support/patience.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <variant>

#include <functional>

using namespace quorl;
using quorl::test::patience;

namespace {

QByteArray operator""_b(const char *s, size_t n) { return QByteArray(s, qsizetype(n)); }

struct EscapeCase {
    const char *name;
    QByteArray input;
    std::function<void(const TerminalScreen &)> check;
};

std::string text(const QString &s) { return s.toStdString(); }

}  // namespace

// What a child writes ends up on the screen state as an xterm would show it.
TEST(TerminalScreen, EscapeSequencesReachTheScreenState)
{
    const QRgb fg = qRgb(235, 235, 235);
    const EscapeCase cases[] = {
        {"line breaks", "one\r\ntwo"_b,
         [](const TerminalScreen &s) {
             EXPECT_EQ(text(s.screenText()), "one\ntwo");
             EXPECT_EQ(s.cursor(), QPoint(3, 1));
         }},
        {"basic colour", "\x1b[31;42mR\x1b[0mN"_b,
         [fg](const TerminalScreen &s) {
             const TerminalCell r = s.cell(0, 0);
             EXPECT_GT(qRed(r.foreground), 150);
             EXPECT_LT(qGreen(r.foreground), 60);
             EXPECT_FALSE(r.defaultBackground);
             EXPECT_GT(qGreen(r.background), 150);
             EXPECT_EQ(s.cell(0, 1).foreground, fg);  // reset
             EXPECT_TRUE(s.cell(0, 1).defaultBackground);
         }},
        {"256 colours", "\x1b[38;5;196;48;5;21mX"_b,
         [](const TerminalScreen &s) {
             EXPECT_EQ(s.cell(0, 0).foreground, qRgb(255, 0, 0));
             EXPECT_EQ(s.cell(0, 0).background, qRgb(0, 0, 255));
         }},
        {"true colour", "\x1b[38;2;12;34;56;48;2;200;100;2mX"_b,
         [](const TerminalScreen &s) {
             EXPECT_EQ(s.cell(0, 0).foreground, qRgb(12, 34, 56));
             EXPECT_EQ(s.cell(0, 0).background, qRgb(200, 100, 2));
             // The 2s inside colour arguments are no faint.
             EXPECT_FALSE(s.cell(0, 0).faint);
         }},
        {"attributes", "\x1b[1mB\x1b[3mI\x1b[4mU\x1b[7mR\x1b[9mS\x1b[0mN"_b,
         [](const TerminalScreen &s) {
             EXPECT_TRUE(s.cell(0, 0).bold);
             EXPECT_TRUE(s.cell(0, 1).italic);
             EXPECT_TRUE(s.cell(0, 2).underline);
             EXPECT_TRUE(s.cell(0, 3).reverse);
             EXPECT_TRUE(s.cell(0, 4).strike);
             const TerminalCell n = s.cell(0, 5);
             EXPECT_FALSE(n.bold || n.italic || n.underline || n.reverse || n.strike);
         }},
        {"faint and normal intensity", "\x1b[2mF\x1b[22mN\x1b[1;2mB\x1b[0mP"_b,
         [](const TerminalScreen &s) {
             EXPECT_TRUE(s.cell(0, 0).faint);
             EXPECT_FALSE(s.cell(0, 1).faint);
             EXPECT_TRUE(s.cell(0, 2).faint);
             EXPECT_TRUE(s.cell(0, 2).bold);
             EXPECT_FALSE(s.cell(0, 3).faint);
         }},
        {"cursor moves", "\x1b[3;5HX\x1b[2D\x1b[AY\x1b[HZ"_b,
         [](const TerminalScreen &s) {
             EXPECT_EQ(text(s.lineText(2)), "    X");
             EXPECT_EQ(text(s.lineText(1)), "   Y");
             EXPECT_EQ(text(s.lineText(0)), "Z");
             EXPECT_EQ(s.cursor(), QPoint(1, 0));
         }},
        {"erase in line and display", "abcdef\r\nghi\x1b[1;3H\x1b[K\x1b[2;1H\x1b[2K"_b,
         [](const TerminalScreen &s) {
             EXPECT_EQ(text(s.lineText(0)), "ab");
             EXPECT_EQ(text(s.lineText(1)), "");
         }},
        {"erase display", "abc\r\ndef\x1b[2J"_b, [](const TerminalScreen &s) { EXPECT_EQ(text(s.screenText()), ""); }},
        {"alternate screen", "main\x1b[?1049h\x1b[HALT"_b,
         [](const TerminalScreen &s) {
             EXPECT_TRUE(s.alternateScreen());
             EXPECT_EQ(text(s.lineText(0)), "ALT");
         }},
        {"alternate screen left", "main\x1b[?1049hALT\x1b[?1049l"_b,
         [](const TerminalScreen &s) {
             EXPECT_FALSE(s.alternateScreen());
             EXPECT_EQ(text(s.lineText(0)), "main");
         }},
        {"wide characters", "\xe4\xb8\xad" "a\xf0\x9f\x99\x82!"_b,
         [](const TerminalScreen &s) {
             EXPECT_EQ(s.cell(0, 0).width, 2);
             EXPECT_EQ(text(s.cell(0, 0).text), "\xe4\xb8\xad");
             EXPECT_EQ(s.cell(0, 1).width, 0);
             EXPECT_EQ(text(s.cell(0, 2).text), "a");
             EXPECT_EQ(s.cell(0, 3).width, 2);
             EXPECT_EQ(text(s.lineText(0)), "\xe4\xb8\xad" "a\xf0\x9f\x99\x82!");
             EXPECT_EQ(s.cursor(), QPoint(6, 0));
         }},
        {"combining mark stays in its cell", "e\xcc\x81x"_b,
         [](const TerminalScreen &s) {
             EXPECT_EQ(s.cell(0, 0).text, QString::fromUtf8("e\xcc\x81"));
             EXPECT_EQ(text(s.cell(0, 1).text), "x");
         }},
        {"hidden cursor", "\x1b[?25l"_b, [](const TerminalScreen &s) { EXPECT_FALSE(s.cursorVisible()); }},
        {"title", "\x1b]0;hello\x07"_b, [](const TerminalScreen &s) { EXPECT_EQ(text(s.title()), "hello"); }},
    };
    for (const EscapeCase &c : cases) {
        SCOPED_TRACE(c.name);
        TerminalScreen screen(6, 20);
        screen.write(c.input);
        c.check(screen);
    }
}

// A sequence cut between two reads of the child's output means the same as in one piece.
TEST(TerminalScreen, SequencesSplitAcrossWritesStillApply)
{
    const QByteArray whole = "\x1b[2;38;2;1;2;3mA\x1b[22mB\x1b[?1049hC"_b;
    for (qsizetype cut = 1; cut < whole.size(); ++cut) {
        SCOPED_TRACE(cut);
        TerminalScreen screen(4, 10);
        screen.write(whole.left(cut));
        screen.write(whole.mid(cut));
        ASSERT_TRUE(screen.alternateScreen());
        screen.write("\x1b[?1049l"_b);
        EXPECT_TRUE(screen.cell(0, 0).faint);
        EXPECT_EQ(screen.cell(0, 0).foreground, qRgb(1, 2, 3));
        EXPECT_FALSE(screen.cell(0, 1).faint);
    }
}

TEST(TerminalScreen, FaintRewriteLeavesOtherSequencesAlone)
{
    const struct {
        QByteArray in, out;
    } cases[] = {
        {"\x1b[2m"_b, "\x1b[11m"_b},
        {"\x1b[22m"_b, "\x1b[22;10m"_b},
        {"\x1b[0;2;31m"_b, "\x1b[0;11;31m"_b},
        {"\x1b[38;5;2m"_b, "\x1b[38;5;2m"_b},
        {"\x1b[48;2;2;2;2;2m"_b, "\x1b[48;2;2;2;2;11m"_b},
        {"\x1b[>4;2m"_b, "\x1b[>4;2m"_b},  // modifyOtherKeys, not SGR
        {"\x1b[2J\x1b[2K"_b, "\x1b[2J\x1b[2K"_b},
        {"plain 2m"_b, "plain 2m"_b},
    };
    for (const auto &c : cases) {
        QByteArray pending;
        EXPECT_EQ(rewriteFaint(c.in.constData(), c.in.size(), pending), c.out) << c.in.toStdString();
        EXPECT_TRUE(pending.isEmpty());
    }
}

TEST(TerminalScreen, LinesScrolledOffTheTopStayInTheScrollback)
{
    TerminalScreen screen(3, 10);
    int pushed = 0;
    screen.onScrollback = [&](int n) { pushed += n; };
    screen.write("\x1b[31ml1\x1b[0m\r\nl2\r\nl3\r\nl4\r\nl5"_b);
    EXPECT_EQ(pushed, 2);
    ASSERT_EQ(screen.scrollbackSize(), 2);
    EXPECT_EQ(text(screen.lineText(-2)), "l1");
    EXPECT_GT(qRed(screen.cell(-2, 0).foreground), 150);  // colours survive the scrollback
    EXPECT_EQ(screen.allLines(), QStringList({"l1", "l2", "l3", "l4", "l5"}));

    // A taller screen takes lines back; the limit drops the oldest.
    screen.resize(5, 10);
    EXPECT_EQ(screen.scrollbackSize(), 0);
    EXPECT_EQ(text(screen.lineText(0)), "l1");
    screen.resize(2, 10);
    screen.setScrollbackLimit(1);
    EXPECT_EQ(screen.scrollbackSize(), 1);
    EXPECT_EQ(screen.allLines().first(), QStringLiteral("l3"));

    // Nothing goes to the scrollback from the alternate screen.
    screen.write("\x1b[?1049h\r\n\r\n\r\n\r\n"_b);
    EXPECT_EQ(pushed, 3);
}

// A child's output reaches the screen in pieces cut wherever its reads end, also inside a
// character: every cut of every UTF-8 length, after text and before more, shows the same line.
TEST(TerminalScreen, ACharacterCutBetweenWritesIsShownWhole)
{
    const QByteArray characters[] = {"\xc3\xa9"_b, "\xe4\xb8\xad"_b, "\xf0\x9f\x98\x80"_b};
    for (const QByteArray &character : characters) {
        const QByteArray whole = "ab" + character + "cd";
        for (qsizetype cut = 3; cut < 2 + character.size(); ++cut) {
            SCOPED_TRACE(whole.toHex(' ').toStdString() + " cut at " + std::to_string(cut));
            TerminalScreen screen(2, 20);
            screen.write(whole.left(cut));
            screen.write(whole.mid(cut));
            EXPECT_EQ(screen.lineText(0), QString::fromUtf8(whole));
        }
    }
}

// A request to repeat the last character before any was printed (a fresh screen, or output
// that only moved the cursor) shows nothing and leaves the screen working.
TEST(TerminalScreen, ARepeatBeforeAnyCharacterIsHarmless)
{
    const QByteArray outputs[] = {"\x1b[b"_b, "\x1b[5b"_b, "\r\n\x1b[3b"_b, "\x1b[?1049h\x1b[b\x1b[?1049l"_b};
    for (const QByteArray &output : outputs) {
        SCOPED_TRACE(output.toHex(' ').toStdString());
        auto screen = std::make_shared<TerminalScreen>(3, 10);
        auto done = std::make_shared<std::atomic<bool>>(false);
        // On a thread of its own, so that a write that never returns fails the test instead of
        // hanging it.
        std::thread([screen, done, output] {
            screen->write(output);
            screen->write("ok"_b);
            *done = true;
        }).detach();
        QElapsedTimer waited;
        waited.start();
        while (!*done && waited.elapsed() < patience)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_TRUE(*done);
        EXPECT_EQ(screen->allLines().join(QString()).remove(u' '), QStringLiteral("ok")) << text(screen->allLines().join(u'|'));
    }
}

// A request to repeat the last character prints it again as the character itself would be: a
// wide one reaching the last column wraps to the next line, the last is the last printed (not
// the text of a title), and a count past the screen fills it and no more.
TEST(TerminalScreen, ARepeatPrintsTheLastCharacterAsItselfWouldBe)
{
    const struct {
        const char *name;
        int columns;
        QList<QByteArray> writes;
        QStringList lines;
    } cases[] = {
        {"letters", 10, {"ab\x1b[3b"_b}, {QStringLiteral("abbbb")}},
        {"no count is one", 10, {"ab\x1b[b\x1b[0b"_b}, {QStringLiteral("abbb")}},
        {"across writes", 10, {"x"_b, "\x1b[2b"_b}, {QStringLiteral("xxx")}},
        {"after a title", 10, {"a\x1b]0;title\x07\x1b[2b"_b, "\x1b]2;t\x1b\\\x1b[b"_b}, {QStringLiteral("aaaa")}},
        {"after moves", 10, {"q\x1b[5G\x1b[2b"_b}, {QStringLiteral("q   qq")}},
        {"wide into the last column", 80, {"\x1b[78G\xe4\xb8\xad\x1b[1b"_b},
         {QString(77, u' ') + QStringLiteral(u"\u4e2d"), QStringLiteral(u"\u4e2d")}},
        {"wide past the line", 6, {"\xf0\x9f\x98\x80\x1b[4b"_b},
         {QStringLiteral(u"\U0001F600\U0001F600\U0001F600"), QStringLiteral(u"\U0001F600\U0001F600")}},
        {"more than the screen", 4, {"z\x1b[99999999999999999999b"_b},
         {QStringLiteral("zzzz"), QStringLiteral("zzzz"), QStringLiteral("zzzz"), QStringLiteral("z")}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TerminalScreen screen(3, c.columns);
        for (const QByteArray &bytes : c.writes)
            screen.write(bytes);
        EXPECT_EQ(screen.allLines().mid(screen.allLines().size() - c.lines.size()), c.lines)
            << text(screen.allLines().join(u'|'));
    }
}

// However narrow the view makes the screen, a wide character the child prints is shown, whether
// the screen was made that narrow or resized to it.
TEST(TerminalScreen, AWideCharacterOnTheNarrowestScreenIsShown)
{
    const struct {
        const char *name;
        int columns;        // made with
        int resizedTo;      // then resized to, when not 0
        QByteArray output;
        QString shown;
    } cases[] = {
        {"made one column wide", 1, 0, "\xe4\xb8\xad"_b, QStringLiteral(u"\u4e2d")},
        {"resized to one column", 10, 1, "a\xf0\x9f\x98\x80"_b, QStringLiteral(u"\U0001F600")},
        {"resized to no columns", 10, -3, "\xe4\xb8\xad\xe4\xb8\xad"_b, QStringLiteral(u"\u4e2d")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TerminalScreen screen(4, c.columns);
        if (c.resizedTo != 0)
            screen.resize(4, c.resizedTo);
        screen.write(c.output);
        EXPECT_TRUE(screen.allLines().join(u'\n').contains(c.shown)) << text(screen.allLines().join(u'|'));
    }
}

// Whatever the child set and wrote before, a screen resized smaller or larger keeps working: the
// cursor on the screen, a scrolling region set for the larger size, wide characters of the scrollback cut
// by a narrower screen, and what comes next is shown.
TEST(TerminalScreen, AResizedScreenKeepsWorking)
{
    const struct {
        const char *name;
        int rows, columns;
        QList<std::variant<QByteArray, QSize>> steps;  // writes, and resizes (columns × rows)
    } cases[] = {
        {"cursor above the top", 23, 77, {QSize(117, 41), "\x80\x1b[31;T"_b, QSize(132, 15), "\x1b[X"_b}},
        {"scrolling margins below the bottom", 23, 93,
         {"\x1b[13;19r\x1b[15;1H"_b, QSize(15, 4), "\x1b" "D\x1b" "M\x1b[3L\x1b[3M\r\n\r\n"_b}},
        {"wide characters back from the scrollback", 8, 27,
         {QByteArray("\xf0\x9f\x98\x80").repeated(160), QSize(3, 45)}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TerminalScreen screen(c.rows, c.columns);
        for (const auto &step : c.steps) {
            if (const QSize *size = std::get_if<QSize>(&step))
                screen.resize(size->height(), size->width());
            else
                screen.write(std::get<QByteArray>(step));
        }
        screen.write("\r\nok"_b);
        const QPoint cursor = screen.cursor();
        EXPECT_TRUE(cursor.x() >= 0 && cursor.x() < screen.columns() && cursor.y() >= 0 && cursor.y() < screen.rows());
        EXPECT_TRUE(screen.screenText().contains(QStringLiteral("ok"))) << text(screen.screenText());
    }
}

// Keys become the bytes an xterm sends, in the modes the child set.
TEST(TerminalScreen, KeysAndPastesBecomeXtermInput)
{
    using K = TerminalKey;
    namespace M = TerminalModifier;
    const struct {
        const char *name;
        QByteArray modes;
        std::function<void(TerminalScreen &)> act;
        QByteArray expected;
    } cases[] = {
        {"enter", {}, [](TerminalScreen &s) { s.sendKey(K::enter, M::none); }, "\r"_b},
        {"backspace", {}, [](TerminalScreen &s) { s.sendKey(K::backspace, M::none); }, "\x7f"_b},
        {"shift tab", {}, [](TerminalScreen &s) { s.sendKey(K::tab, M::shift); }, "\x1b[Z"_b},
        {"arrow", {}, [](TerminalScreen &s) { s.sendKey(K::up, M::none); }, "\x1b[A"_b},
        {"arrow in application mode", "\x1b[?1h"_b, [](TerminalScreen &s) { s.sendKey(K::up, M::none); }, "\x1bOA"_b},
        {"ctrl arrow", {}, [](TerminalScreen &s) { s.sendKey(K::right, M::ctrl); }, "\x1b[1;5C"_b},
        {"f1", {}, [](TerminalScreen &s) { s.sendKey(K::f1, M::none); }, "\x1bOP"_b},
        {"f5", {}, [](TerminalScreen &s) { s.sendKey(K::f5, M::none); }, "\x1b[15~"_b},
        {"delete", {}, [](TerminalScreen &s) { s.sendKey(K::del, M::none); }, "\x1b[3~"_b},
        {"alt letter", {}, [](TerminalScreen &s) { s.sendText(QStringLiteral("b"), M::alt); }, "\x1b" "b"_b},
        {"unicode text", {}, [](TerminalScreen &s) { s.sendText(QStringLiteral("é中"), M::none); }, "\xc3\xa9\xe4\xb8\xad"_b},
        {"paste", {}, [](TerminalScreen &s) { s.paste(QStringLiteral("a\nb\r\nc")); }, "a\rb\rc"_b},
        {"bracketed paste", "\x1b[?2004h"_b, [](TerminalScreen &s) { s.paste(QStringLiteral("x\ny")); },
         "\x1b[200~x\ry\x1b[201~"_b},
        {"paste cannot end the bracket itself", "\x1b[?2004h"_b,
         [](TerminalScreen &s) { s.paste(QStringLiteral("a\x1b[201~\x03rm\tb")); }, "\x1b[200~a[201~rm\tb\x1b[201~"_b},
        {"device attributes query is answered", {}, [](TerminalScreen &s) { s.write("\x1b[c"_b); }, "\x1b[?1;2c"_b},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TerminalScreen screen(4, 20);
        screen.write(c.modes);
        QByteArray sent;
        screen.onInput = [&](const QByteArray &bytes) { sent += bytes; };
        c.act(screen);
        EXPECT_EQ(sent, c.expected);
    }
}

// Damage names only the cells that changed, so the view repaints no more than that.
TEST(TerminalScreen, DamageCoversOnlyChangedCells)
{
    TerminalScreen screen(24, 80);
    screen.write("prompt> "_b);
    QRect damaged;
    screen.onDamage = [&](const QRect &r) { damaged |= r; };
    screen.write("x"_b);
    EXPECT_EQ(damaged, QRect(8, 0, 1, 1));

    damaged = {};
    screen.write("\x1b[10;1Hline"_b);
    EXPECT_EQ(damaged, QRect(0, 9, 4, 1));
}
