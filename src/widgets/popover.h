#pragma once

// A small floating panel attached to a control, its arrow pointing at the control: below the
// control when it fits there on the screen, above it (the arrow flipped) when it does not. A
// click outside it with any button, or Escape, closes it, and it emits `closed`; it leaves the
// rest of the application its keys and presses (its window's shortcuts, a pan that a press of
// another button during a drag in it starts on the canvas). While it
// shows, it grows and shrinks with its content (a line that wraps to more lines), its arrow
// staying at the control; it changes side only when it no longer fits where it is.

#include <QPainterPath>
#include <QPointer>
#include <QWidget>

namespace quorl {

class Popover : public QWidget {
    Q_OBJECT
public:
    explicit Popover(QWidget *content, QWidget *parent = nullptr);

    QWidget *content() const { return content_; }
    // Shows the popover at `anchor` (or at `area`, a rectangle of it), centred on it and kept
    // on the anchor's screen.
    void showAt(QWidget *anchor);
    void showAt(QWidget *anchor, const QRect &area);

    static constexpr int arrowHeight = 7;
    static constexpr int padding = 12;

Q_SIGNALS:
    void closed();

protected:
    bool event(QEvent *) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *) override;
    void paintEvent(QPaintEvent *) override;
    void showEvent(QShowEvent *) override;
    void hideEvent(QHideEvent *) override;

private:
    enum class Side { below, above };
    // The body and its arrow, for a popover of `size`.
    QPainterPath outline(QSize size) const;
    // Where the desktop shows no see-through windows, the window is cut to its outline.
    void fitMask(QSize size);
    // Sets the frame for a height of `height` at the anchor; `keepSide` holds the current side
    // while the popover still fits there.
    void place(int height, bool keepSide);
    void setSide(Side side);
    // Whether `widget` is part of the popover, or of a window opened from within it.
    bool holds(const QWidget *widget) const;

    QWidget *content_;
    QPointer<QWidget> anchor_;
    QRect area_;
    Side side_ = Side::below;
    int arrowX_ = 0;
    bool cut_ = false;  // shaped by a mask instead of by its transparent ground
    bool held_ = false;  // a press made in it is still held (a drag)
};

}  // namespace quorl
