/*
 * Shows a child program's terminal as a Qt widget and carries the traffic both ways. Output from
 * process_ goes into screen_, whose callbacks schedule repaints, and paintEvent() reads the cells
 * back from it. Keys, committed input-method text and pastes go through screen_, which encodes
 * them and hands the bytes to process_ through onInput. Three row numberings meet here: view rows
 * in the widget, screen lines (view row minus scrollOffset_), and absolute lines (linesPushed()
 * plus the screen line). The selection is kept in absolute lines so that it stays on its text
 * while output scrolls.
 */
#include "terminal/terminal_view.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>
#include <QPaintEvent>
#include <QtMath>

namespace quorl {

namespace {

// Size of the screen until the widget has a real size of its own, and the basis of sizeHint().
constexpr int initialRows = 24;
constexpr int initialColumns = 80;
constexpr int wheelLines = 3;
const QRgb selectionBackground = qRgb(58, 84, 128);

// Moves each channel of a towards b by the fraction t and rounds to the nearest integer. With t =
// 0.45, a channel of 235 against 18 gives 235 − 97.65, so 137.
QRgb blend(QRgb a, QRgb b, double t)
{
    auto mix = [t](int x, int y) { return int(std::lround(x + (y - x) * t)); };
    return qRgb(mix(qRed(a), qRed(b)), mix(qGreen(a), qGreen(b)), mix(qBlue(a), qBlue(b)));
}

// Returns nullopt for keys that keyPressEvent() must send as a control character or as text.
std::optional<TerminalKey> specialKey(int key)
{
    switch (key) {
    case Qt::Key_Return: case Qt::Key_Enter: return TerminalKey::enter;
    // Qt reports Shift+Tab as Key_Backtab. Both become tab here, and keyPressEvent() adds the
    // Shift that tells them apart.
    case Qt::Key_Tab: case Qt::Key_Backtab: return TerminalKey::tab;
    case Qt::Key_Backspace: return TerminalKey::backspace;
    case Qt::Key_Escape: return TerminalKey::escape;
    case Qt::Key_Up: return TerminalKey::up;
    case Qt::Key_Down: return TerminalKey::down;
    case Qt::Key_Left: return TerminalKey::left;
    case Qt::Key_Right: return TerminalKey::right;
    case Qt::Key_Insert: return TerminalKey::insert;
    case Qt::Key_Delete: return TerminalKey::del;
    case Qt::Key_Home: return TerminalKey::home;
    case Qt::Key_End: return TerminalKey::end;
    case Qt::Key_PageUp: return TerminalKey::pageUp;
    case Qt::Key_PageDown: return TerminalKey::pageDown;
    default:
        // Works because F1 to F12 are consecutive in both enums: Key_F3 is 2 past Key_F1 and so
        // lands on f1 + 2, which is f3. Keep the order in TerminalKey.
        if (key >= Qt::Key_F1 && key <= Qt::Key_F12)
            return TerminalKey(int(TerminalKey::f1) + (key - Qt::Key_F1));
        return std::nullopt;
    }
}

// Ctrl with a key that has a C0 control character of its own, as xterm sends it.
std::optional<char> controlCharacter(int key)
{
    // Qt's letter key codes are the same with or without Shift, so Ctrl+C gives 'C' − 'A' + 1 = 3
    // in either case.
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
        return char(key - Qt::Key_A + 1);
    switch (key) {
    // NUL is a real result here, so callers must test whether the optional holds a value and not
    // the character itself.
    case Qt::Key_Space: case Qt::Key_At: case Qt::Key_2: return '\0';
    case Qt::Key_BracketLeft: case Qt::Key_3: return '\x1b';
    case Qt::Key_Backslash: case Qt::Key_4: return '\x1c';
    case Qt::Key_BracketRight: case Qt::Key_5: return '\x1d';
    case Qt::Key_AsciiCircum: case Qt::Key_6: return '\x1e';
    case Qt::Key_Underscore: case Qt::Key_Minus: case Qt::Key_7: return '\x1f';
    case Qt::Key_Question: case Qt::Key_8: return '\x7f';
    default: return std::nullopt;
    }
}

// Translates Qt's flags to the bits TerminalScreen takes; Ctrl+Alt becomes 4 + 2 = 6. Other
// modifiers are dropped.
int terminalModifiers(Qt::KeyboardModifiers m)
{
    int out = TerminalModifier::none;
    if (m & Qt::ShiftModifier)
        out |= TerminalModifier::shift;
    if (m & Qt::AltModifier)
        out |= TerminalModifier::alt;
    if (m & Qt::ControlModifier)
        out |= TerminalModifier::ctrl;
    return out;
}

// Looks only at the first UTF-16 unit of a cell's text. A blank cell has empty text and so ends a
// word, while "~/a.txt:12" counts as one word throughout.
bool isWordCharacter(const QString &text)
{
    if (text.isEmpty())
        return false;
    const QChar c = text.front();
    return c.isLetterOrNumber() || QStringLiteral("_-./~:@%+=").contains(c);
}

}  // namespace

TerminalView::TerminalView(QWidget *parent)
    : QWidget(parent), screen_(initialRows, initialColumns), process_(new TerminalProcess(this))
{
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled);
    // Qt no longer clears the background before a paint, so paintEvent() has to fill all of the
    // area it is given.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setCursor(Qt::IBeamCursor);
    setMouseTracking(false);

    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setFamily(QStringLiteral("DejaVu Sans Mono"));
    font.setPointSizeF(10);
    // This also calls fitScreenToSize(), which returns early because the widget is neither visible
    // nor resized yet, so the screen keeps its initial 24 by 80 cells.
    setTerminalFont(font);
    caret_ = QColor::fromRgb(screen_.defaultForeground());

    // Besides typed input, this carries the screen's answers to the child's queries, so
    // process_->write() can be called from within screen_.write() while output is being handled.
    screen_.onInput = [this](const QByteArray &bytes) { process_->write(bytes); };
    screen_.onDamage = [this](const QRect &cells) { updateScreenCells(cells); };
    screen_.onCursor = [this](QPoint from, QPoint to) {
        // Two cells wide, because the cursor covers both halves when it stands on a wide
        // character. Repainting the old place removes the cursor from there.
        updateScreenCells(QRect(from, QSize(2, 1)));
        updateScreenCells(QRect(to, QSize(2, 1)));
    };
    screen_.onScrollback = [this](int lines) {
        // Scrolled back, the view stays on the lines it shows while new ones arrive.
        if (scrollOffset_ > 0) {
            // At offset 10, three new lines give 13, which keeps the same text in view. The count
            // is negative when a resize takes lines back out, and the clamp keeps the offset
            // within the scrollback that exists. At offset 0 nothing is adjusted and the view
            // follows the output.
            scrollOffset_ = std::clamp(scrollOffset_ + lines, 0, screen_.scrollbackSize());
            update();
        }
    };
    screen_.onReset = [this] { update(); };

    process_->onOutput = [this](const char *bytes, qsizetype size) { screen_.write(bytes, size); };
    connect(process_, &TerminalProcess::finished, this, &TerminalView::finished);
}

TerminalView::~TerminalView() = default;

void TerminalView::setTerminalFont(const QFont &font)
{
    QFont regular = font;
    regular.setStyleHint(QFont::Monospace);
    regular.setFixedPitch(true);
    // Whole-pixel advances keep every glyph on the cell grid.
    regular.setHintingPreference(QFont::PreferFullHinting);
    regular.setKerning(false);
    // The index is 1 for bold plus 2 for italic, so 3 is both. paintRow() and paintCursor()
    // compute it the same way, so the order must not change.
    fonts_[0] = regular;
    fonts_[1] = regular;
    fonts_[1].setBold(true);
    fonts_[2] = regular;
    fonts_[2].setItalic(true);
    fonts_[3] = fonts_[1];
    fonts_[3].setItalic(true);
    const QFontMetricsF metrics(regular);
    // The regular font alone sets the grid for all four styles. The minimum of 1 here and for the
    // height keeps the divisions by cell size elsewhere from dividing by zero.
    cellWidth_ = std::max<qreal>(1, metrics.horizontalAdvance(QLatin1Char('M')));
    cellHeight_ = std::max(1, qCeil(metrics.height()));
    ascent_ = qCeil(metrics.ascent());
    setFont(regular);
    // New cell metrics change how many cells fit into the same pixels, so the screen and the
    // child's window size have to follow.
    fitScreenToSize();
    update();
}

void TerminalView::setColors(const QColor &background, const QColor &foreground, const QColor &caret)
{
    // setDefaultColors() takes the foreground first, the reverse of this method's parameter order.
    screen_.setDefaultColors(foreground, background);
    caret_ = caret;
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, background);
    palette.setColor(QPalette::Base, background);
    palette.setColor(QPalette::Text, foreground);
    setPalette(palette);
    update();
}

// Returns columns as the width and rows as the height. A cell that fits only partly is not
// counted: 100 pixels at a cell width of 8 give 12 columns. Even a tiny widget yields one cell
// each way.
QSize TerminalView::cellsForSize(const QSize &pixels) const
{
    return {std::max(1, int(pixels.width() / cellWidth_)), std::max(1, pixels.height() / cellHeight_)};
}

QSize TerminalView::sizeHint() const
{
    return {qCeil(initialColumns * cellWidth_), initialRows * cellHeight_};
}

bool TerminalView::start(const QString &program, const QStringList &arguments, const QStringList &environment,
                         const QString &workingFolder)
{
    // Fitting first lets the child start with the grid the widget really has. If the widget was
    // never shown or resized, it starts with the screen's present size.
    fitScreenToSize();
    return process_->start(program, arguments, environment, workingFolder, QSize(screen_.columns(), screen_.rows()));
}

// Draws bytes on the screen that did not come from the child process.
void TerminalView::display(const QByteArray &bytes)
{
    screen_.write(bytes);
}

void TerminalView::fitScreenToSize()
{
    // Before the widget is shown or explicitly resized, size() is only Qt's placeholder, and
    // fitting to it would reshape the screen for nothing.
    if (!isVisible() && !testAttribute(Qt::WA_Resized))
        return;
    const QSize cells = cellsForSize(size());
    // A resize of a few pixels often leaves the cell count alone; then neither the screen nor the
    // child is told.
    if (cells == QSize(screen_.columns(), screen_.rows()))
        return;
    // The screen takes rows before columns, hence height before width.
    screen_.resize(cells.height(), cells.width());
    // Resizing can move lines out of the scrollback, so the offset is limited again afterwards;
    // otherwise the view could point above the oldest line.
    scrollOffset_ = std::min(scrollOffset_, screen_.scrollbackSize());
    process_->setWindowSize(cells, size());
}

void TerminalView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    fitScreenToSize();
}

// Rounds outwards so that fractional cell widths leave no unpainted edge. At a width of 8.4,
// columns 1 to 2 span 8.4 to 25.2 and give pixels 8 to 25. The −1 terms are there because QRect's
// corner points are inclusive.
QRect TerminalView::pixelRect(const QRect &viewCells) const
{
    const qreal left = viewCells.left() * cellWidth_;
    const qreal right = (viewCells.right() + 1) * cellWidth_;
    return QRect(QPoint(int(std::floor(left)), viewCells.top() * cellHeight_),
                 QPoint(int(std::ceil(right)) - 1, (viewCells.bottom() + 1) * cellHeight_ - 1));
}

void TerminalView::updateScreenCells(const QRect &screenCells)
{
    if (screenCells.isEmpty())
        return;
    // Scrolled back by 3, screen row 0 is shown at view row 3. Rows pushed below the widget fall
    // away in the intersection with rect().
    QRect cells = screenCells.translated(0, scrollOffset_);
    // The last column's cell reaches the widget's edge: the strip beyond the grid goes with it.
    if (cells.right() >= screen_.columns() - 1)
        cells.setRight(cells.right() + 1);
    update(pixelRect(cells).intersected(rect()));
}

// Positive counts go back into the scrollback, negative ones towards the newest output. On the
// alternate screen the upper limit is 0, so any offset left over is reset.
void TerminalView::scrollBy(int lines)
{
    const int offset = std::clamp(scrollOffset_ + lines, 0, screen_.alternateScreen() ? 0 : screen_.scrollbackSize());
    if (offset == scrollOffset_)
        return;
    scrollOffset_ = offset;
    update();
}

// Hands over the region painted since the last call and empties it, so each painted area is
// reported once.
QRegion TerminalView::takePaintedRegion()
{
    return std::exchange(painted_, QRegion());
}

void TerminalView::paintEvent(QPaintEvent *event)
{
    painted_ += event->region();
    QPainter painter(this);
    const QRect r = event->rect();
    painter.fillRect(r, QColor::fromRgb(screen_.defaultBackground()));
    // Only the cells touched by the bounding rectangle are visited, with the last row and column
    // limited to the grid, since the widget may extend beyond it.
    const int firstRow = std::max(0, r.top() / cellHeight_);
    const int lastRow = std::min(screen_.rows() - 1, r.bottom() / cellHeight_);
    const int firstColumn = std::max(0, int(std::floor(r.left() / cellWidth_)));
    const int lastColumn = std::min(screen_.columns() - 1, int(std::floor(r.right() / cellWidth_)));
    for (int row = firstRow; row <= lastRow; ++row)
        paintRow(painter, row, firstColumn, lastColumn);
    // Drawn after the rows because a row painted later would cover the cursor.
    paintCursor(painter);
}

// Paints one row from left to right in runs of equal style. The columns are inclusive, and both
// ends may be adjusted outwards so that a wide character is drawn whole.
void TerminalView::paintRow(QPainter &painter, int viewRow, int firstColumn, int lastColumn)
{
    // With an offset of 5, view row 0 shows line −5, the fifth newest line of the scrollback.
    const int line = viewRow - scrollOffset_;
    const qint64 absolute = screen_.linesPushed() + line;
    const int top = viewRow * cellHeight_;
    int column = firstColumn;
    if (column > 0 && screen_.cell(line, column).width == 0)
        --column;  // the left half of a wide character draws it

    struct Style {
        QRgb fg, bg;
        bool fillBackground;
        int font;
        bool underline, strike;
        bool operator==(const Style &) const = default;
    };
    // The order matters: reverse swaps the colours first, selection then replaces the resulting
    // background, and faint comes last so that the text fades towards the background it is really
    // drawn on.
    auto styleOf = [&](const TerminalCell &cell, int col) {
        QRgb fg = cell.foreground;
        QRgb bg = cell.background;
        bool fill = !cell.defaultBackground;
        if (cell.reverse) {
            std::swap(fg, bg);
            // defaultBackground describes the cell before the swap. Without this, a reversed cell
            // on the default background would not get its fill.
            fill = true;
        }
        if (selected(absolute, col)) {
            bg = selectionBackground;
            fill = true;
        }
        if (cell.faint)
            fg = blend(fg, bg, 0.45);
        return Style{fg, bg, fill, (cell.bold ? 1 : 0) + (cell.italic ? 2 : 0), cell.underline, cell.strike};
    };

    while (column <= lastColumn) {
        const TerminalCell first = screen_.cell(line, column);
        if (first.width == 0) {
            ++column;
            continue;
        }
        const Style style = styleOf(first, column);
        // A blank cell becomes a space, so that later characters of the run keep their columns.
        QString text = first.text.isEmpty() ? QStringLiteral(" ") : first.text;
        int span = std::max(first.width, 1);
        // Narrow cells of one style go out as one run; a wide character stands alone so that it
        // takes exactly its two cells.
        if (first.width == 1) {
            while (column + span <= lastColumn) {
                const TerminalCell next = screen_.cell(line, column + span);
                if (next.width != 1 || !(styleOf(next, column + span) == style))
                    break;
                text += next.text.isEmpty() ? QStringLiteral(" ") : next.text;
                ++span;
            }
        }
        const QRectF area(column * cellWidth_, top, span * cellWidth_, cellHeight_);
        if (style.fillBackground)
            painter.fillRect(area.toAlignedRect(), QColor::fromRgb(style.bg));
        // Runs of blanks skip the text drawing but still get their fill above and their underline
        // or strike below.
        if (!text.trimmed().isEmpty()) {
            painter.setFont(fonts_[size_t(style.font)]);
            painter.setPen(QColor::fromRgb(style.fg));
            painter.drawText(QPointF(area.left(), top + ascent_), text);
        }
        if (style.underline || style.strike) {
            painter.setPen(QColor::fromRgb(style.fg));
            if (style.underline)
                painter.drawLine(QLineF(area.left(), top + ascent_ + 1.5, area.right(), top + ascent_ + 1.5));
            if (style.strike)
                painter.drawLine(QLineF(area.left(), top + cellHeight_ / 2.0, area.right(), top + cellHeight_ / 2.0));
        }
        column += span;
    }
}

void TerminalView::paintCursor(QPainter &painter)
{
    if (!screen_.cursorVisible())
        return;
    const QPoint at = screen_.cursor();
    // Scrolling back moves the cursor down with its line: row 20 at offset 5 lands on view row 25,
    // outside a 24-row view, and is not drawn.
    const int viewRow = at.y() + scrollOffset_;
    if (viewRow < 0 || viewRow >= screen_.rows())
        return;
    const TerminalCell cell = screen_.cell(at.y(), at.x());
    const QRectF box(at.x() * cellWidth_, viewRow * cellHeight_, std::max(cell.width, 1) * cellWidth_, cellHeight_);
    painter.setClipping(false);
    // Without focus the cursor is an outline whatever shape the child chose. The half-pixel inset
    // keeps the line inside the cell.
    if (!hasFocus()) {
        painter.setPen(caret_);
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(box.adjusted(0.5, 0.5, -0.5, -0.5));
        return;
    }
    switch (screen_.cursorShape()) {
    case 2:  // underline
        painter.fillRect(QRectF(box.left(), box.bottom() - 2, box.width(), 2), caret_);
        return;
    case 3:  // bar
        painter.fillRect(QRectF(box.left(), box.top(), 2, box.height()), caret_);
        return;
    default:
        painter.fillRect(box, caret_);
        // The block has just covered the character, so it is drawn again in the default background
        // colour to stand out from the caret colour.
        if (!cell.text.isEmpty()) {
            painter.setFont(fonts_[size_t((cell.bold ? 1 : 0) + (cell.italic ? 2 : 0))]);
            painter.setPen(QColor::fromRgb(screen_.defaultBackground()));
            painter.drawText(QPointF(box.left(), box.top() + ascent_), cell.text);
        }
    }
}

bool TerminalView::event(QEvent *event)
{
    // Every key is the child's: no shortcut of the window may take it first.
    if (event->type() == QEvent::ShortcutOverride) {
        // Accepting the override makes Qt deliver the key as an ordinary key press, which then
        // reaches keyPressEvent().
        event->accept();
        return true;
    }
    return QWidget::event(event);
}

bool TerminalView::focusNextPrevChild(bool)
{
    return false;  // Tab goes to the child
}

// Tries the view's own shortcuts first, then special keys, then control characters, and finally
// plain text. The first match ends the handling, so the order decides who gets a key.
void TerminalView::keyPressEvent(QKeyEvent *event)
{
    // Flags such as the keypad's are masked out, because the comparisons below need exact
    // equality.
    const Qt::KeyboardModifiers mods = event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
    const int key = event->key();
    const bool ctrlShift = mods == (Qt::ControlModifier | Qt::ShiftModifier);
    // Must come before the control characters, or Ctrl+Shift+C would be sent to the child as byte
    // 3. Plain Ctrl+C does go there.
    if (ctrlShift && key == Qt::Key_C) {
        copySelection();
        return;
    }
    if ((ctrlShift && key == Qt::Key_V) || (mods == Qt::ShiftModifier && key == Qt::Key_Insert)) {
        pasteClipboard();
        return;
    }
    if (mods == Qt::ShiftModifier && (key == Qt::Key_PageUp || key == Qt::Key_PageDown)) {
        // One line less than a full page, so a 24-row view moves by 23 and keeps one line for
        // orientation.
        scrollBy((key == Qt::Key_PageUp ? 1 : -1) * std::max(1, screen_.rows() - 1));
        return;
    }
    switch (key) {
    // Modifier keys on their own stop here, before the selection is cleared. Otherwise pressing
    // Ctrl on the way to Ctrl+Shift+C would drop the text to be copied.
    case Qt::Key_Shift: case Qt::Key_Control: case Qt::Key_Alt: case Qt::Key_Meta: case Qt::Key_AltGr:
    case Qt::Key_CapsLock: case Qt::Key_NumLock: case Qt::Key_Super_L: case Qt::Key_Super_R:
        return;
    default:
        break;
    }

    const int modifiers = terminalModifiers(mods);
    scrollToBottom();
    clearSelection();
    if (const auto special = specialKey(key)) {
        int m = modifiers;
        if (key == Qt::Key_Backtab)
            m |= TerminalModifier::shift;
        screen_.sendKey(*special, m);
        return;
    }
    if (modifiers & TerminalModifier::ctrl) {
        if (const auto control = controlCharacter(key)) {
            // Built with an explicit length so that a NUL byte survives. Alt puts ESC in front:
            // Ctrl+Alt+C is sent as 1b 03.
            QByteArray bytes(1, *control);
            if (modifiers & TerminalModifier::alt)
                bytes.prepend('\x1b');
            screen_.sendBytes(bytes);
            return;
        }
    }
    const QString text = event->text();
    if (text.isEmpty())
        return;
    // The text already carries Shift; Alt is sent as an ESC prefix.
    screen_.sendText(text, modifiers & ~(TerminalModifier::shift | TerminalModifier::ctrl));
}

// Only committed text is sent to the child; text still being composed is not drawn.
void TerminalView::inputMethodEvent(QInputMethodEvent *event)
{
    if (!event->commitString().isEmpty()) {
        scrollToBottom();
        screen_.sendText(event->commitString(), TerminalModifier::none);
    }
    event->accept();
}

QVariant TerminalView::inputMethodQuery(Qt::InputMethodQuery query) const
{
    if (query == Qt::ImCursorRectangle) {
        const QPoint at = screen_.cursor();
        // In widget pixels, including the scroll offset, so the input method can place its window
        // beside the cursor as displayed.
        return QRectF(at.x() * cellWidth_, (at.y() + scrollOffset_) * cellHeight_, cellWidth_, cellHeight_).toRect();
    }
    if (query == Qt::ImFont)
        return fonts_[0];
    return QWidget::inputMethodQuery(query);
}

// Finds the boundary between cells nearest to the pointer, not the cell under it. At a cell width
// of 8, x = 11 gives column 1 and x = 12 gives column 2. The column may equal columns(), the end
// of the line, and clamping keeps drags outside the widget on the grid.
TerminalView::CellPoint TerminalView::cellAt(const QPointF &position) const
{
    const int row = std::clamp(int(position.y() / cellHeight_), 0, screen_.rows() - 1);
    const int column = std::clamp(int(std::lround(position.x() / cellWidth_)), 0, screen_.columns());
    return {screen_.linesPushed() + row - scrollOffset_, column};
}

// Takes an absolute line. The end is exclusive: dragging from column 3 to 6 on one line selects 3,
// 4 and 5. minmax() lets the drag run in either direction.
bool TerminalView::selected(qint64 line, int column) const
{
    if (!anchor_ || !head_ || *anchor_ == *head_)
        return false;
    const auto [from, to] = std::minmax(*anchor_, *head_);
    const CellPoint here{line, column};
    return !(here < from) && here < to;
}

void TerminalView::clearSelection()
{
    if (!anchor_)
        return;
    anchor_.reset();
    head_.reset();
    update();
}

QString TerminalView::selectedText() const
{
    if (!anchor_ || !head_ || *anchor_ == *head_)
        return {};
    const auto [from, to] = std::minmax(*anchor_, *head_);
    QStringList lines;
    for (qint64 absolute = from.line; absolute <= to.line; ++absolute) {
        const int line = int(absolute - screen_.linesPushed());
        // Selected lines may meanwhile have dropped out of the scrollback; they are left out of
        // the text.
        if (line < -screen_.scrollbackSize() || line >= screen_.rows())
            continue;
        const int begin = absolute == from.line ? from.column : 0;
        // The first line starts at the selection's start, the last stops at its end, and lines
        // between are taken in full width.
        const int end = absolute == to.line ? to.column : screen_.columns();
        QString text;
        for (int column = begin; column < end; ++column) {
            const TerminalCell cell = screen_.cell(line, column);
            if (cell.width != 0)
                text += cell.text.isEmpty() ? QStringLiteral(" ") : cell.text;
        }
        // Blank cells were turned into spaces above, so the unused rest of a line is cut off here;
        // spaces between words stay.
        while (text.endsWith(u' '))
            text.chop(1);
        lines << text;
    }
    return lines.join(u'\n');
}

void TerminalView::copySelection(QClipboard::Mode mode)
{
    const QString text = selectedText();
    // An empty selection leaves the clipboard alone, so a plain click does not wipe what was
    // copied before.
    if (!text.isEmpty())
        QGuiApplication::clipboard()->setText(text, mode);
}

void TerminalView::pasteClipboard(QClipboard::Mode mode)
{
    const QString text = QGuiApplication::clipboard()->text(mode);
    if (text.isEmpty())
        return;
    scrollToBottom();
    screen_.paste(text);
}

void TerminalView::mousePressEvent(QMouseEvent *event)
{
    setFocus(Qt::MouseFocusReason);
    if (event->button() == Qt::MiddleButton) {
        // Uses the mouse selection on platforms that have one, such as X11, and the ordinary
        // clipboard elsewhere.
        pasteClipboard(QGuiApplication::clipboard()->supportsSelection() ? QClipboard::Selection : QClipboard::Clipboard);
        return;
    }
    if (event->button() != Qt::LeftButton)
        return;
    clearSelection();
    // Equal ends mean an empty selection, so a click without a drag highlights and copies nothing.
    anchor_ = head_ = cellAt(event->position());
    selecting_ = true;
}

void TerminalView::mouseMoveEvent(QMouseEvent *event)
{
    if (!selecting_)
        return;
    head_ = cellAt(event->position());
    update();
}

void TerminalView::mouseReleaseEvent(QMouseEvent *event)
{
    if (!selecting_ || event->button() != Qt::LeftButton)
        return;
    selecting_ = false;
    head_ = cellAt(event->position());
    update();
    if (QGuiApplication::clipboard()->supportsSelection())
        copySelection(QClipboard::Selection);
}

void TerminalView::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // The word under the pointer: letters, digits and the characters of paths and addresses.
    const int row = std::clamp(int(event->position().y() / cellHeight_), 0, screen_.rows() - 1);
    // Found by truncation, unlike cellAt(): at a cell width of 8, x = 15 is in cell 1, though its
    // nearest boundary is 2.
    const int line = row - scrollOffset_;
    const int column = std::clamp(int(event->position().x() / cellWidth_), 0, screen_.columns() - 1);
    if (!isWordCharacter(screen_.cell(line, column).text))
        return;
    int begin = column, end = column + 1;
    while (begin > 0 && isWordCharacter(screen_.cell(line, begin - 1).text))
        --begin;
    while (end < screen_.columns() && isWordCharacter(screen_.cell(line, end).text))
        ++end;
    const qint64 absolute = screen_.linesPushed() + line;
    anchor_ = CellPoint{absolute, begin};
    head_ = CellPoint{absolute, end};
    // The button release that follows a double click must not move head_ to the pointer; with this
    // false, mouseReleaseEvent() ignores it.
    selecting_ = false;
    update();
    if (QGuiApplication::clipboard()->supportsSelection())
        copySelection(QClipboard::Selection);
}

void TerminalView::wheelEvent(QWheelEvent *event)
{
    // Qt reports 120 units for one notch of a common wheel, so 240 gives 2 steps, which means 6
    // lines or 6 arrow keys.
    const int steps = event->angleDelta().y() / 120;
    if (steps == 0)
        return;
    if (screen_.alternateScreen()) {
        // Full-screen programs scroll themselves: the wheel becomes arrow keys.
        for (int i = 0; i < std::abs(steps) * wheelLines; ++i)
            screen_.sendKey(steps > 0 ? TerminalKey::up : TerminalKey::down, TerminalModifier::none);
        return;
    }
    scrollBy(steps * wheelLines);
}

void TerminalView::focusInEvent(QFocusEvent *event)
{
    QWidget::focusInEvent(event);
    // The cursor switches between outline and its full shape with the focus, so its cells need a
    // repaint here and in focusOutEvent().
    updateScreenCells(QRect(screen_.cursor(), QSize(2, 1)));
}

void TerminalView::focusOutEvent(QFocusEvent *event)
{
    QWidget::focusOutEvent(event);
    updateScreenCells(QRect(screen_.cursor(), QSize(2, 1)));
}

}  // namespace quorl
