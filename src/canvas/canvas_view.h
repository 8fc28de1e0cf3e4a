#pragma once

// The editing canvas widget: it forwards pointer, key, wheel, pinch and drop events to its
// CanvasController, paints through its CanvasPainter, shows the cursor the controller asks
// for, and hosts the in-place text editor while a text layer is typed on the canvas.

#include "canvas/canvas_controller.h"
#include "canvas/canvas_painter.h"
#include "widgets/plain_text_paste.h"

#include <QBasicTimer>
#include <QCursor>
#include <QPointer>
#include <QTextEdit>
#include <QWidget>

namespace quorl {

// The text editor laid over a text layer: no frame, transparent, the layer's look with the
// accent red caret; Ctrl-Up and Ctrl-Down change the leading, Escape ends the edit; a paste
// takes plain text only; Ctrl-Z and Ctrl-Shift-Z undo and redo the typing, a run at a press, and
// so do the Undo and Redo of its right-click menu.
class CanvasTextEdit : public PlainTextPaste<QTextEdit> {
    Q_OBJECT
public:
    explicit CanvasTextEdit(QWidget *parent = nullptr);
    std::function<void(double)> onLeading;
    std::function<void()> onEscape;
    // The typing history starts from the text shown now (once it is set from outside).
    void restartHistory();
    // The right-click menu for a point of the editor (the caller owns it).
    QMenu *typingMenu(const QPoint &position);

public Q_SLOTS:
    // In place of QTextEdit's, which would step the document's own history (it keeps none):
    // the keys and the Edit menu's Undo and Redo both come here.
    void undo();
    void redo();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void timerEvent(QTimerEvent *event) override;

private:
    // Qt draws its caret by inverting what lies under it, in no colour of ours: this one is
    // drawn over the text instead, blinking at the desktop's pace.
    QRect caretRect() const;
    void showCaret();

    QBasicTimer blink_;
    bool caretOn_ = false;

    // The typing's own history, as texts. The document keeps none: the layer's look is given to
    // its text again after every key, and each of those restyles would be a step of its own.
    enum class Run { none, typing, deleting };
    void noteTyping();
    void stepHistory(QStringList &from, QStringList &to);
    QStringList undone_;  // the text before each step, the latest last
    QStringList redone_;
    QString seen_;        // the text as last seen
    Run run_ = Run::none;
    qsizetype runStart_ = 0;  // where the deleting run's removals begin
    qsizetype runEnd_ = 0;    // where the typing run's insertions end
    bool restoring_ = false;
};

// The cursor for a canvas cursor kind; the rotation cursor is drawn once and shared.
QCursor canvasCursorShape(CanvasCursor cursor);

class CanvasView : public QWidget {
    Q_OBJECT
public:
    explicit CanvasView(EditorModel *model, QWidget *parent = nullptr);
    ~CanvasView() override;

    CanvasController *controller() const { return controller_; }
    CanvasPainter &painter() { return painter_; }
    // The in-place text editor while a text layer is edited, else null.
    CanvasTextEdit *textEditor() const { return textEdit_; }

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    // Repaints what differs from what is shown, once per turn of the event loop.
    void scheduleRefresh();
    void refresh();
    void startTextEditor(bool selectAll);
    // Text being typed keeps the keys through a press of another button than the left.
    void keepKeysWithText(Qt::MouseButton button);
    void endTextEditor();
    void styleTextEditor();
    // The text as the document holds it, once another changed it under the typing.
    void showDocumentText();

    CanvasController *controller_;
    CanvasPainter painter_;
    QPointer<CanvasTextEdit> textEdit_;
    bool styling_ = false;
    bool refreshPending_ = false;
};

}  // namespace quorl
