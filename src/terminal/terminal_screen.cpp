#include "terminal/terminal_screen.h"

#include <vterm.h>

#include <algorithm>
#include <cstring>

namespace quorl {

namespace {

constexpr char32_t continuation = 0xFFFFFFFF;  // libvterm's mark for the right half of a wide character

// libvterm writes through a null pointer when a wide character meets a screen one column wide:
// however narrow the view, the screen keeps room for one.
constexpr int minimumColumns = 2;

std::uint32_t packColor(const VTermColor &c)
{
    std::uint32_t v = 0;
    static_assert(sizeof(VTermColor) == sizeof v);
    std::memcpy(&v, &c, sizeof v);
    return v;
}

VTermColor unpackColor(std::uint32_t v)
{
    VTermColor c;
    std::memcpy(&c, &v, sizeof v);
    return c;
}

std::uint16_t packAttrs(const VTermScreenCellAttrs &a)
{
    return std::uint16_t(a.bold | (a.underline << 1) | (a.italic << 3) | (a.reverse << 4) | (a.strike << 5) | (a.font << 6));
}

VTermScreenCellAttrs unpackAttrs(std::uint16_t v)
{
    VTermScreenCellAttrs a = {};
    a.bold = v & 1;
    a.underline = (v >> 1) & 3;
    a.italic = (v >> 3) & 1;
    a.reverse = (v >> 4) & 1;
    a.strike = (v >> 5) & 1;
    a.font = (v >> 6) & 15;
    return a;
}

VTermKey vtermKey(TerminalKey key)
{
    switch (key) {
    case TerminalKey::enter: return VTERM_KEY_ENTER;
    case TerminalKey::tab: return VTERM_KEY_TAB;
    case TerminalKey::backspace: return VTERM_KEY_BACKSPACE;
    case TerminalKey::escape: return VTERM_KEY_ESCAPE;
    case TerminalKey::up: return VTERM_KEY_UP;
    case TerminalKey::down: return VTERM_KEY_DOWN;
    case TerminalKey::left: return VTERM_KEY_LEFT;
    case TerminalKey::right: return VTERM_KEY_RIGHT;
    case TerminalKey::insert: return VTERM_KEY_INS;
    case TerminalKey::del: return VTERM_KEY_DEL;
    case TerminalKey::home: return VTERM_KEY_HOME;
    case TerminalKey::end: return VTERM_KEY_END;
    case TerminalKey::pageUp: return VTERM_KEY_PAGEUP;
    case TerminalKey::pageDown: return VTERM_KEY_PAGEDOWN;
    default: return VTermKey(VTERM_KEY_FUNCTION(int(key) - int(TerminalKey::f1) + 1));
    }
}

bool isColorIntroducer(const QByteArray &p) { return p == "38" || p == "48" || p == "58"; }

// One SGR parameter list with faint and normal intensity rewritten; colour arguments skipped.
QByteArray rewriteSgrParameters(const QByteArray &parameters)
{
    const QList<QByteArray> list = parameters.split(';');
    QList<QByteArray> out;
    out.reserve(list.size() + 1);
    for (qsizetype i = 0; i < list.size(); ++i) {
        const QByteArray &p = list[i];
        if (isColorIntroducer(p) && i + 1 < list.size()) {
            const qsizetype extra = list[i + 1] == "5" ? 2 : list[i + 1] == "2" ? 4 : 1;
            for (qsizetype k = 0; k <= extra && i + k < list.size(); ++k)
                out << list[i + k];
            i += extra;
        } else if (p == "2") {
            out << "11";
        } else if (p == "22") {
            out << "22" << "10";
        } else {
            out << p;
        }
    }
    return out.join(';');
}

// How many bytes at the end of `bytes` begin a UTF-8 sequence that the next write must finish.
qsizetype unfinishedUtf8Tail(const char *bytes, qsizetype size)
{
    for (qsizetype back = 1; back <= std::min<qsizetype>(3, size); ++back) {
        const auto byte = static_cast<unsigned char>(bytes[size - back]);
        if ((byte & 0xC0) == 0x80)
            continue;  // a continuation byte: its lead lies further back
        const qsizetype length = byte >= 0xF8 ? 1 : byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
        return length > back ? back : 0;
    }
    return 0;
}

}  // namespace

QByteArray rewriteFaint(const char *bytes, qsizetype size, QByteArray &pending)
{
    QByteArray joined;
    const char *p = bytes;
    qsizetype n = size;
    if (!pending.isEmpty()) {
        joined = pending + QByteArray(bytes, size);
        pending.clear();
        p = joined.constData();
        n = joined.size();
    }
    if (!std::memchr(p, 0x1b, size_t(n)))
        return QByteArray(p, n);

    QByteArray out;
    out.reserve(n + 16);
    qsizetype i = 0;
    while (i < n) {
        const void *found = std::memchr(p + i, 0x1b, size_t(n - i));
        if (!found) {
            out.append(p + i, n - i);
            break;
        }
        const qsizetype esc = static_cast<const char *>(found) - p;
        out.append(p + i, esc - i);
        if (esc + 1 >= n) {
            pending = QByteArray(p + esc, n - esc);
            break;
        }
        if (p[esc + 1] != '[') {
            out.append(p[esc]);
            i = esc + 1;
            continue;
        }
        qsizetype k = esc + 2;
        while (k < n && p[k] >= 0x30 && p[k] <= 0x3F)
            ++k;
        const qsizetype parametersEnd = k;
        while (k < n && p[k] >= 0x20 && p[k] <= 0x2F)
            ++k;
        if (k >= n) {
            // Cut by the end of this write: wait for the rest, unless it is no sane sequence.
            if (n - esc < 64) {
                pending = QByteArray(p + esc, n - esc);
                break;
            }
            out.append(p + esc, n - esc);
            break;
        }
        const QByteArray parameters(p + esc + 2, parametersEnd - esc - 2);
        const bool plainSgr = p[k] == 'm' && parametersEnd == k
            && std::all_of(parameters.begin(), parameters.end(), [](char c) { return (c >= '0' && c <= '9') || c == ';'; });
        if (plainSgr && (parameters.contains('2'))) {
            out.append("\x1b[");
            out.append(rewriteSgrParameters(parameters));
            out.append('m');
        } else {
            out.append(p + esc, k + 1 - esc);
        }
        i = k + 1;
    }
    return out;
}

struct TerminalScreenCallbacks {
    static TerminalScreen &self(void *user) { return *static_cast<TerminalScreen *>(user); }

    static int damage(VTermRect rect, void *user)
    {
        TerminalScreen &s = self(user);
        if (s.onDamage)
            s.onDamage(QRect(rect.start_col, rect.start_row, rect.end_col - rect.start_col, rect.end_row - rect.start_row));
        return 1;
    }

    static int moveCursor(VTermPos pos, VTermPos old, int visible, void *user)
    {
        TerminalScreen &s = self(user);
        s.cursorVisible_ = visible;
        if (s.onCursor)
            s.onCursor(QPoint(old.col, old.row), QPoint(pos.col, pos.row));
        return 1;
    }

    static int setProp(VTermProp prop, VTermValue *value, void *user)
    {
        TerminalScreen &s = self(user);
        switch (prop) {
        case VTERM_PROP_CURSORVISIBLE: {
            s.cursorVisible_ = value->boolean;
            const QPoint at = s.cursor();
            if (s.onCursor)
                s.onCursor(at, at);
            break;
        }
        case VTERM_PROP_CURSORSHAPE:
            s.cursorShape_ = value->number;
            if (s.onCursor)
                s.onCursor(s.cursor(), s.cursor());
            break;
        case VTERM_PROP_ALTSCREEN:
            s.altScreen_ = value->boolean;
            if (s.onReset)
                s.onReset();
            break;
        case VTERM_PROP_TITLE:
            s.title_ = QString::fromUtf8(value->string);
            break;
        default:
            break;
        }
        return 1;
    }

    static int pushLine(int cols, const VTermScreenCell *cells, void *user)
    {
        TerminalScreen &s = self(user);
        int used = cols;
        // Trailing blanks in the default background cost memory and show nothing.
        while (used > 0) {
            const VTermScreenCell &c = cells[used - 1];
            const bool blank = (c.chars[0] == 0 || c.chars[0] == ' ') && VTERM_COLOR_IS_DEFAULT_BG(&c.bg) && !c.attrs.reverse
                && !c.attrs.underline && !c.attrs.strike;
            if (!blank)
                break;
            --used;
        }
        TerminalScreen::StoredLine line(static_cast<size_t>(used));
        for (int i = 0; i < used; ++i) {
            const VTermScreenCell &c = cells[i];
            TerminalScreen::StoredCell &d = line[size_t(i)];
            d.ch = c.chars[0];
            d.fg = packColor(c.fg);
            d.bg = packColor(c.bg);
            d.attrs = packAttrs(c.attrs);
            d.width = std::int8_t(c.width);
        }
        s.scrollback_.push_back(std::move(line));
        ++s.pushed_;
        s.trimScrollback();
        if (s.onScrollback)
            s.onScrollback(1);
        return 1;
    }

    static int popLine(int cols, VTermScreenCell *cells, void *user)
    {
        TerminalScreen &s = self(user);
        if (s.scrollback_.empty())
            return 0;
        const TerminalScreen::StoredLine line = std::move(s.scrollback_.back());
        s.scrollback_.pop_back();
        --s.pushed_;
        VTermColor fg, bg;
        vterm_state_get_default_colors(s.state_, &fg, &bg);
        for (int i = 0; i < cols; ++i) {
            VTermScreenCell &c = cells[i];
            c = VTermScreenCell{};
            // A wide character cut by a screen now narrower than its line would reach past the
            // line's end: blank instead, as the rest of what no longer fits.
            if (size_t(i) < line.size() && i + std::max<int>(line[size_t(i)].width, 1) <= cols) {
                const TerminalScreen::StoredCell &d = line[size_t(i)];
                c.chars[0] = d.ch;
                c.fg = unpackColor(d.fg);
                c.bg = unpackColor(d.bg);
                c.attrs = unpackAttrs(d.attrs);
                c.width = char(d.width);
            } else {
                c.fg = fg;
                c.bg = bg;
                c.width = 1;
            }
        }
        if (s.onScrollback)
            s.onScrollback(-1);
        return 1;
    }

    static void output(const char *bytes, size_t size, void *user)
    {
        TerminalScreen &s = self(user);
        if (s.onInput)
            s.onInput(QByteArray(bytes, qsizetype(size)));
    }

    static TerminalCell resolve(const TerminalScreen &s, const VTermScreenCell &cell)
    {
        TerminalCell out;
        if (cell.chars[0] == continuation) {
            out.width = 0;
        } else {
            int count = 0;
            while (count < VTERM_MAX_CHARS_PER_CELL && cell.chars[count])
                ++count;
            out.text = QString::fromUcs4(reinterpret_cast<const char32_t *>(cell.chars), count);
            out.width = cell.width;
        }
        VTermColor fg = cell.fg;
        VTermColor bg = cell.bg;
        if (VTERM_COLOR_IS_DEFAULT_FG(&fg)) {
            out.foreground = s.defaultForeground_;
        } else {
            vterm_screen_convert_color_to_rgb(s.screen_, &fg);
            out.foreground = qRgb(fg.rgb.red, fg.rgb.green, fg.rgb.blue);
        }
        if (VTERM_COLOR_IS_DEFAULT_BG(&bg)) {
            out.background = s.defaultBackground_;
        } else {
            vterm_screen_convert_color_to_rgb(s.screen_, &bg);
            out.background = qRgb(bg.rgb.red, bg.rgb.green, bg.rgb.blue);
            out.defaultBackground = false;
        }
        out.bold = cell.attrs.bold;
        out.faint = cell.attrs.font == 1;
        out.italic = cell.attrs.italic;
        out.underline = cell.attrs.underline != 0;
        out.reverse = cell.attrs.reverse;
        out.strike = cell.attrs.strike;
        return out;
    }
};

TerminalScreen::TerminalScreen(int rows, int columns)
    : rows_(std::max(rows, 1)), columns_(std::max(columns, minimumColumns))
{
    vt_ = vterm_new(rows_, columns_);
    vterm_set_utf8(vt_, 1);
    screen_ = vterm_obtain_screen(vt_);
    state_ = vterm_obtain_state(vt_);
    vterm_output_set_callback(vt_, &TerminalScreenCallbacks::output, this);

    static const VTermScreenCallbacks callbacks = {
        &TerminalScreenCallbacks::damage,
        nullptr,  // moves are reported as damage: the view repaints rather than blits
        &TerminalScreenCallbacks::moveCursor,
        &TerminalScreenCallbacks::setProp,
        nullptr,
        nullptr,
        &TerminalScreenCallbacks::pushLine,
        &TerminalScreenCallbacks::popLine,
    };
    vterm_screen_set_callbacks(screen_, &callbacks, this);
    // Damage is gathered over a whole write and reported once, scrolls included.
    vterm_screen_set_damage_merge(screen_, VTERM_DAMAGE_SCROLL);
    vterm_screen_enable_altscreen(screen_, 1);
    setDefaultColors(QColor::fromRgb(defaultForeground_), QColor::fromRgb(defaultBackground_));
    vterm_screen_reset(screen_, 1);
    // libvterm repeats the last character printed for REP (CSI b) and loops for ever when none
    // was: a blank printed and erased at once gives it one, and leaves the screen as it was.
    static constexpr char prime[] = " \r\x1b[K";
    vterm_input_write(vt_, prime, sizeof prime - 1);
    vterm_screen_flush_damage(screen_);
}

TerminalScreen::~TerminalScreen()
{
    vterm_free(vt_);
}

void TerminalScreen::setDefaultColors(QColor foreground, QColor background)
{
    defaultForeground_ = foreground.rgb();
    defaultBackground_ = background.rgb();
    VTermColor fg, bg;
    vterm_color_rgb(&fg, uint8_t(foreground.red()), uint8_t(foreground.green()), uint8_t(foreground.blue()));
    vterm_color_rgb(&bg, uint8_t(background.red()), uint8_t(background.green()), uint8_t(background.blue()));
    vterm_state_set_default_colors(state_, &fg, &bg);
}

void TerminalScreen::write(const char *bytes, qsizetype size)
{
    if (size <= 0)
        return;
    // libvterm shows a character whose bytes are split between two writes as U+FFFD when text
    // comes before it in the first: the unfinished end of a write waits for the next one.
    QByteArray joined;
    if (!pendingUtf8_.isEmpty()) {
        joined = pendingUtf8_ + QByteArray(bytes, size);
        pendingUtf8_.clear();
        bytes = joined.constData();
        size = joined.size();
    }
    const qsizetype complete = size - unfinishedUtf8Tail(bytes, size);
    if (complete < size)
        pendingUtf8_ = QByteArray(bytes + complete, size - complete);
    if (complete == 0)
        return;
    const QByteArray filtered = expandRepeats(rewriteFaint(bytes, complete, pendingEscape_));
    feed(filtered.constData(), size_t(filtered.size()));
}

QByteArray TerminalScreen::expandRepeats(const QByteArray &bytes)
{
    // libvterm repeats the last character (REP, CSI Pn b) by a path of its own that neither
    // wraps nor keeps to the margin: a wide character repeated into the last column writes past
    // its line and ends the program. The repeats are written out here as the character itself,
    // which it prints like any other.
    using In = Repeats::In;
    Repeats &r = repeats_;
    const qsizetype n = bytes.size();
    const auto byte = [&](qsizetype i) { return static_cast<unsigned char>(bytes[i]); };
    const auto lastCharacter = [&](qsizetype from, qsizetype to) {
        for (qsizetype i = to; i-- > from;) {
            const unsigned char b = byte(i);
            if (b < 0x20 || b == 0x7f || (b & 0xC0) == 0x80)
                continue;
            qsizetype end = i + 1;
            while (end < to && (byte(end) & 0xC0) == 0x80)
                ++end;
            r.last = bytes.mid(i, end - i);
            return;
        }
    };
    // Plain text, the most of any output: only its last character is noted.
    if (r.in == In::text && !bytes.contains('\x1b')) {
        lastCharacter(0, n);
        return bytes;
    }
    QByteArray out;
    out.reserve(n);
    qsizetype textFrom = 0;  // where the run of text being copied began
    for (qsizetype i = 0; i < n; ++i) {
        const unsigned char b = byte(i);
        switch (r.in) {
        case In::text:
            if (b != 0x1b)
                continue;
            lastCharacter(textFrom, i);
            out.append(bytes.constData() + textFrom, i - textFrom);
            r.held = QByteArray(1, '\x1b');
            r.in = In::escape;
            break;
        case In::escape:
            r.held.append(char(b));
            if (b == '[') {
                r.in = In::sequence;
                break;
            }
            out += r.held;
            r.held.clear();
            // Intermediates (ESC ( B) come before the final byte; strings end at BEL or ST.
            r.in = (b >= 0x20 && b <= 0x2f) ? In::escape
                 : (b == ']' || b == 'P' || b == 'X' || b == '^' || b == '_') ? In::string
                                                                              : In::text;
            break;
        case In::sequence: {
            if (b == 0x1b) {  // a sequence cut short by another
                out += r.held;
                r.held = QByteArray(1, '\x1b');
                r.in = In::escape;
                break;
            }
            r.held.append(char(b));
            if (b < 0x40 || b > 0x7e) {
                if (r.held.size() > 512) {  // no sane sequence: let the terminal make of it what it does
                    out += r.held;
                    r.held.clear();
                    r.in = In::text;
                }
                break;
            }
            const QByteArray parameters = r.held.mid(2, r.held.size() - 3);
            const bool repeat = b == 'b' && std::all_of(parameters.begin(), parameters.end(), [](char c) {
                                    return (c >= '0' && c <= '9') || c == ';';
                                });
            if (repeat) {
                // As many as fill the screen at most: more would only scroll the same away.
                const qint64 most = qint64(rows_) * columns_;
                qint64 count = 0;
                for (const char c : parameters.split(';').value(0))
                    count = std::min<qint64>(count * 10 + (c - '0'), most);
                count = std::clamp<qint64>(count, 1, most);
                if (!r.last.isEmpty())
                    out += r.last.repeated(count);
            } else {
                out += r.held;
            }
            r.held.clear();
            r.in = In::text;
            break;
        }
        case In::string:
            if (b == 0x1b) {
                r.in = In::stringEscape;
                break;
            }
            out.append(char(b));
            if (b == 0x07)
                r.in = In::text;
            break;
        case In::stringEscape:
            if (b == '\\') {
                out.append("\x1b\\");
                r.in = In::text;
            } else {  // the escape ends the string and begins a sequence of its own
                r.held = QByteArray(1, '\x1b');
                r.in = In::escape;
                --i;
            }
            break;
        }
        if (r.in == In::text && (i + 1 < n))
            textFrom = i + 1;
        else if (r.in != In::text)
            textFrom = n;
    }
    if (r.in == In::text && textFrom < n) {
        lastCharacter(textFrom, n);
        out.append(bytes.constData() + textFrom, n - textFrom);
    }
    return out;
}

void TerminalScreen::feed(const char *bytes, size_t size)
{
    if (size)
        vterm_input_write(vt_, bytes, size);
    vterm_screen_flush_damage(screen_);
}

void TerminalScreen::resize(int rows, int columns)
{
    rows = std::max(rows, 1);
    columns = std::max(columns, minimumColumns);
    if (rows == rows_ && columns == columns_)
        return;
    const bool smaller = rows < rows_ || columns < columns_;
    rows_ = rows;
    columns_ = columns;
    vterm_set_size(vt_, rows, columns);
    // libvterm keeps the scrolling region the child set and the cursor where they were, past the
    // foot of a smaller screen (the cursor even up past its top, by the lines it gave the
    // scrollback), and the next line feed or erase there writes outside its lines and ends the
    // program. As a terminal does when it is resized, the region becomes the whole screen again
    // (the child sets its own anew when told of the size), and the cursor stays on the nearest
    // cell.
    VTermPos at;
    vterm_state_get_cursorpos(state_, &at);
    if (smaller || at.row < 0 || at.row >= rows || at.col < 0 || at.col >= columns) {
        const QByteArray reset = "\x1b[r\x1b["
                                 + QByteArray::number(std::clamp(at.row, 0, rows - 1) + 1) + ';'
                                 + QByteArray::number(std::clamp(at.col, 0, columns - 1) + 1) + 'H';
        vterm_input_write(vt_, reset.constData(), size_t(reset.size()));
    }
    vterm_screen_flush_damage(screen_);
    if (onReset)
        onReset();
}

void TerminalScreen::setScrollbackLimit(int lines)
{
    scrollbackLimit_ = std::max(lines, 0);
    trimScrollback();
}

void TerminalScreen::trimScrollback()
{
    while (int(scrollback_.size()) > scrollbackLimit_)
        scrollback_.pop_front();
}

TerminalCell TerminalScreen::resolveStored(const StoredCell &stored) const
{
    VTermScreenCell cell = {};
    cell.chars[0] = stored.ch;
    cell.width = char(stored.width);
    cell.attrs = unpackAttrs(stored.attrs);
    cell.fg = unpackColor(stored.fg);
    cell.bg = unpackColor(stored.bg);
    return TerminalScreenCallbacks::resolve(*this, cell);
}

TerminalCell TerminalScreen::cell(int line, int column) const
{
    if (column < 0 || column >= columns_ || line >= rows_ || line < -scrollbackSize()) {
        TerminalCell blank;
        blank.foreground = defaultForeground_;
        blank.background = defaultBackground_;
        return blank;
    }
    if (line < 0) {
        const StoredLine &stored = scrollback_[scrollback_.size() - size_t(-line)];
        if (size_t(column) < stored.size())
            return resolveStored(stored[size_t(column)]);
        TerminalCell blank;
        blank.foreground = defaultForeground_;
        blank.background = defaultBackground_;
        return blank;
    }
    VTermScreenCell c;
    vterm_screen_get_cell(screen_, VTermPos{line, column}, &c);
    return TerminalScreenCallbacks::resolve(*this, c);
}

QString TerminalScreen::lineText(int line) const
{
    QString text;
    for (int col = 0; col < columns_; ++col) {
        const TerminalCell c = cell(line, col);
        if (c.width == 0)
            continue;
        text += c.text.isEmpty() ? QStringLiteral(" ") : c.text;
    }
    while (text.endsWith(u' '))
        text.chop(1);
    return text;
}

QStringList TerminalScreen::allLines() const
{
    QStringList lines;
    for (int line = -scrollbackSize(); line < rows_; ++line)
        lines << lineText(line);
    while (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

QString TerminalScreen::screenText() const
{
    QStringList lines;
    for (int line = 0; line < rows_; ++line)
        lines << lineText(line);
    while (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines.join(u'\n');
}

QPoint TerminalScreen::cursor() const
{
    VTermPos pos;
    vterm_state_get_cursorpos(state_, &pos);
    return QPoint(pos.col, pos.row);
}

void TerminalScreen::sendKey(TerminalKey key, int modifiers)
{
    vterm_keyboard_key(vt_, vtermKey(key), VTermModifier(modifiers));
}

void TerminalScreen::sendText(const QString &text, int modifiers)
{
    for (const char32_t c : text.toUcs4())
        vterm_keyboard_unichar(vt_, c, VTermModifier(modifiers));
}

void TerminalScreen::sendBytes(const QByteArray &bytes)
{
    if (onInput && !bytes.isEmpty())
        onInput(bytes);
}

void TerminalScreen::paste(const QString &text)
{
    QString clean;
    clean.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'\r') {
            clean += u'\r';
            if (i + 1 < text.size() && text[i + 1] == u'\n')
                ++i;
        } else if (c == u'\n') {
            clean += u'\r';
        } else if (c == u'\t' || (c.unicode() >= 0x20 && c.unicode() != 0x7f && !(c.unicode() >= 0x80 && c.unicode() < 0xa0))) {
            clean += c;
        }
    }
    vterm_keyboard_start_paste(vt_);
    if (onInput && !clean.isEmpty())
        onInput(clean.toUtf8());
    vterm_keyboard_end_paste(vt_);
}

}  // namespace quorl
