#pragma once

// The screen of a terminal: what a child program's output has drawn, kept by libvterm, plus the
// lines that scrolled off the top. It also turns keys and pasted text into the bytes the child
// expects (xterm conventions, bracketed paste when the child turned it on). No widgets here: the
// view paints from it, and tests read it cell by cell.

#include <QByteArray>
#include <QColor>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

struct VTerm;
struct VTermScreen;
struct VTermState;

namespace quorl {

enum class TerminalKey {
    enter, tab, backspace, escape, up, down, left, right, insert, del, home, end, pageUp, pageDown,
    f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12,
};

namespace TerminalModifier {
inline constexpr int none = 0, shift = 1, alt = 2, ctrl = 4;
}

// One cell, colours resolved to RGB.
struct TerminalCell {
    QString text;  // empty for a blank cell and for the right half of a wide character
    int width = 1; // 2 for the left half of a wide character, 0 for its right half
    QRgb foreground = 0;
    QRgb background = 0;
    bool defaultBackground = true;  // no colour asked for: the view leaves its own background
    bool bold = false;
    bool faint = false;
    bool italic = false;
    bool underline = false;
    bool reverse = false;
    bool strike = false;
};

class TerminalScreen {
public:
    static constexpr int defaultScrollbackLimit = 5000;

    TerminalScreen(int rows, int columns);
    ~TerminalScreen();
    TerminalScreen(const TerminalScreen &) = delete;
    TerminalScreen &operator=(const TerminalScreen &) = delete;

    // Output of the child (or text for the display): parsed at once, damage reported before return.
    void write(const char *bytes, qsizetype size);
    void write(const QByteArray &bytes) { write(bytes.constData(), bytes.size()); }

    void resize(int rows, int columns);
    int rows() const { return rows_; }
    int columns() const { return columns_; }

    // Lines are numbered from the top of the screen: 0 … rows−1 on screen, −1 the newest line
    // of the scrollback, −scrollbackSize() the oldest.
    TerminalCell cell(int line, int column) const;
    // A line's text without trailing blanks; the right halves of wide characters are skipped.
    QString lineText(int line) const;
    // Every line, oldest scrollback line first, with the blank lines at the screen's foot dropped.
    QStringList allLines() const;
    // The screen's lines joined by line feeds, blank lines at its foot dropped.
    QString screenText() const;

    int scrollbackSize() const { return int(scrollback_.size()); }
    void setScrollbackLimit(int lines);
    // How many lines ever went into the scrollback: a line keeps its number
    // (pushed − scrollbackSize() + index) however many come after it.
    qint64 linesPushed() const { return pushed_; }

    QPoint cursor() const;  // column, row
    bool cursorVisible() const { return cursorVisible_; }
    int cursorShape() const { return cursorShape_; }  // 1 block, 2 underline, 3 bar
    bool alternateScreen() const { return altScreen_; }
    QString title() const { return title_; }

    void setDefaultColors(QColor foreground, QColor background);
    QRgb defaultForeground() const { return defaultForeground_; }
    QRgb defaultBackground() const { return defaultBackground_; }

    // Keyboard and paste: the bytes go to onInput.
    void sendKey(TerminalKey key, int modifiers);
    void sendText(const QString &text, int modifiers);
    // Bytes the keyboard layer has no name for (control characters), sent as they are.
    void sendBytes(const QByteArray &bytes);
    // Line feeds become carriage returns as a typed Return would; control characters other than
    // tab and line breaks are dropped, so pasted text cannot end a bracketed paste early or send
    // its own escape sequences.
    void paste(const QString &text);

    // Bytes for the child: typed keys, pasted text and answers to the child's queries.
    std::function<void(const QByteArray &)> onInput;
    // Cells that changed (screen rows), after each write or resize.
    std::function<void(const QRect &)> onDamage;
    // The cursor moved or changed visibility: its old and new cell.
    std::function<void(QPoint from, QPoint to)> onCursor;
    // Lines went into the scrollback (count), or came back out of it (negative) on a resize.
    std::function<void(int)> onScrollback;
    // The alternate screen was entered or left, the title changed, or something else that
    // needs the whole view repainted.
    std::function<void()> onReset;

private:
    struct StoredCell {
        char32_t ch = 0;
        std::uint32_t fg = 0, bg = 0;  // VTermColor bytes
        std::uint16_t attrs = 0;
        std::int8_t width = 1;
    };
    using StoredLine = std::vector<StoredCell>;

    friend struct TerminalScreenCallbacks;

    TerminalCell resolveStored(const StoredCell &cell) const;
    QByteArray expandRepeats(const QByteArray &bytes);
    void feed(const char *bytes, size_t size);
    void trimScrollback();

    VTerm *vt_ = nullptr;
    VTermScreen *screen_ = nullptr;
    VTermState *state_ = nullptr;
    int rows_ = 0;
    int columns_ = 0;
    std::deque<StoredLine> scrollback_;
    int scrollbackLimit_ = defaultScrollbackLimit;
    qint64 pushed_ = 0;
    bool cursorVisible_ = true;
    int cursorShape_ = 1;
    bool altScreen_ = false;
    QString title_;
    QRgb defaultForeground_ = qRgb(235, 235, 235);
    QRgb defaultBackground_ = qRgb(18, 18, 18);
    // An SGR sequence cut by the end of a write, kept for the next one.
    QByteArray pendingEscape_;
    QByteArray pendingUtf8_;  // the unfinished character at the end of the last write
    // Where expandRepeats() stands in the child's output: the last character printed (its
    // bytes), an escape or control sequence begun and not yet ended, and what it is in.
    struct Repeats {
        enum class In : quint8 { text, escape, sequence, string, stringEscape };
        QByteArray last;
        QByteArray held;
        In in = In::text;
    } repeats_;
};

// libvterm 0.1 knows no faint (SGR 2): the filter rewrites it to alternative font 1 (SGR 11),
// which the screen reports as `faint`, and normal intensity (SGR 22) to 22 and primary font (10).
// Colour parameters (38;2;r;g;b, 38;5;n) and private sequences pass unchanged. `pending` holds an
// unfinished sequence across calls. Exposed for tests.
QByteArray rewriteFaint(const char *bytes, qsizetype size, QByteArray &pending);

}  // namespace quorl
