#pragma once

// The terminal widget: paints the screen cell by cell (only what changed), turns keys, pastes
// and the wheel into input for the child, keeps the child's window size in step with its own, and
// lets the person select and copy text, scrollback included.
//
// Keys of its own: Ctrl+Shift+C copies, Ctrl+Shift+V and Shift+Insert paste, Shift+PageUp and
// Shift+PageDown scroll back and forth; a middle click pastes the primary selection.

#include "terminal/terminal_process.h"
#include "terminal/terminal_screen.h"

#include <QClipboard>
#include <QFont>
#include <QRegion>
#include <QWidget>

#include <array>
#include <optional>

namespace quorl {

class TerminalView : public QWidget {
    Q_OBJECT
public:
    explicit TerminalView(QWidget *parent = nullptr);
    ~TerminalView() override;

    TerminalScreen &screen() { return screen_; }
    const TerminalScreen &screen() const { return screen_; }
    TerminalProcess &process() { return *process_; }

    // Runs a program on this terminal at the view's current size (see TerminalProcess::start).
    bool start(const QString &program, const QStringList &arguments, const QStringList &environment,
               const QString &workingFolder);
    // Text for the screen itself, not for the child.
    void display(const QByteArray &bytes);

    void setTerminalFont(const QFont &font);
    QFont terminalFont() const { return fonts_[0]; }
    void setColors(const QColor &background, const QColor &foreground, const QColor &caret);
    QColor backgroundColor() const { return QColor::fromRgb(screen_.defaultBackground()); }
    QSizeF cellSize() const { return {cellWidth_, qreal(cellHeight_)}; }
    // The size in cells the view has room for.
    QSize cellsForSize(const QSize &pixels) const;

    // Lines scrolled back into the scrollback; 0 shows the live screen.
    int scrollOffset() const { return scrollOffset_; }
    void scrollBy(int lines);
    void scrollToBottom() { scrollBy(-scrollOffset_); }

    QString selectedText() const;
    void copySelection(QClipboard::Mode mode = QClipboard::Clipboard);
    void pasteClipboard(QClipboard::Mode mode = QClipboard::Clipboard);

    // Everything painted since the last call: lets tests see that output repaints only the
    // cells it changed.
    QRegion takePaintedRegion();

    QSize sizeHint() const override;

Q_SIGNALS:
    void finished(int exitCode);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    bool focusNextPrevChild(bool next) override;

private:
    struct CellPoint {
        qint64 line = 0;  // absolute: TerminalScreen::linesPushed() + screen line
        int column = 0;
        auto operator<=>(const CellPoint &) const = default;
    };

    QRect pixelRect(const QRect &viewCells) const;
    void updateScreenCells(const QRect &screenCells);
    void fitScreenToSize();
    CellPoint cellAt(const QPointF &position) const;
    bool selected(qint64 line, int column) const;
    void clearSelection();
    void paintRow(QPainter &painter, int viewRow, int firstColumn, int lastColumn);
    void paintCursor(QPainter &painter);

    TerminalScreen screen_;
    TerminalProcess *process_;
    std::array<QFont, 4> fonts_;  // regular, bold, italic, bold italic
    qreal cellWidth_ = 8;
    int cellHeight_ = 16;
    int ascent_ = 12;
    QColor caret_;
    int scrollOffset_ = 0;
    std::optional<CellPoint> anchor_;
    std::optional<CellPoint> head_;
    bool selecting_ = false;
    QRegion painted_;
};

}  // namespace quorl
