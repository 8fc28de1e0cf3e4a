#pragma once

// What the editor window needs of its chrome on this desktop. The window manager draws the
// frame and its buttons; the window itself gets the white ground of the light appearance, and
// its header bar moves it: a drag on the bar's empty space (or its texts) hands the move to
// the window manager, and a double click maximises or restores the window.

#include <QObject>
#include <QPoint>
#include <QPointer>

class QWidget;

namespace quorl {

class WindowChrome : public QObject {
    Q_OBJECT
public:
    // Paints `window`'s ground white, whatever the desktop's colour scheme.
    static void apply(QWidget *window);
    // Makes `area` (a header bar) move its window. The chrome object lives as long as `area`.
    static WindowChrome *makeDragArea(QWidget *area);

    // Pixels the pointer travels before a press becomes a move, so double clicks still count.
    static constexpr int moveThreshold = 3;

    // True while a move runs that this object carries out itself, where the platform has no
    // system move (the window follows the pointer).
    bool isMovingByHand() const { return byHand_; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit WindowChrome(QWidget *area);

    QPointer<QWidget> area_;
    bool pressed_ = false;
    bool byHand_ = false;
    QPoint pressGlobal_;
    QPoint windowAtPress_;
};

}  // namespace quorl
