#pragma once

// A small floating panel attached below a control, its arrow pointing at the control's bottom
// edge. A click outside it or Escape closes it (it is a popup window), and it emits `closed`.
// While it shows, it grows and shrinks with its content (a line that wraps to more lines),
// its top and arrow staying where they are.

#include <QWidget>

namespace quorl {

class Popover : public QWidget {
    Q_OBJECT
public:
    explicit Popover(QWidget *content, QWidget *parent = nullptr);

    QWidget *content() const { return content_; }
    // Shows the popover under `anchor` (or under `area`, a rectangle of it), centred on it and
    // kept on the anchor's screen.
    void showBelow(QWidget *anchor);
    void showBelow(QWidget *anchor, const QRect &area);

    static constexpr int arrowHeight = 7;
    static constexpr int padding = 12;

Q_SIGNALS:
    void closed();

protected:
    bool event(QEvent *) override;
    void paintEvent(QPaintEvent *) override;
    void hideEvent(QHideEvent *) override;

private:
    QWidget *content_;
    int arrowX_ = 0;
};

}  // namespace quorl
