#include "canvas/canvas_view.h"

#include "model/font_resolver.h"
#include "render/video_frame_provider.h"
#include "widgets/schedule_once.h"
#include "widgets/theme.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QPixmap>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <QtMath>

#include <algorithm>
#include <cmath>
#include <utility>

namespace quorl {

// ---- the text editor ------------------------------------------------------------------------------

CanvasTextEdit::CanvasTextEdit(QWidget *parent) : PlainTextPaste(parent)
{
    setFrameStyle(QFrame::NoFrame);
    setAcceptRichText(false);
    setLineWrapMode(QTextEdit::NoWrap);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setUndoRedoEnabled(false);
    setCursorWidth(0);
    document()->setDocumentMargin(0);
    // Unrounded advances, as the layer is laid out: rounded ones drift along a line.
    document()->setUseDesignMetrics(true);
    QTextOption option = document()->defaultTextOption();
    option.setFlags(option.flags() | QTextOption::IncludeTrailingSpaces);
    document()->setDefaultTextOption(option);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    QPalette pal = palette();
    pal.setColor(QPalette::Base, Qt::transparent);
    pal.setColor(QPalette::Window, Qt::transparent);
    setPalette(pal);
    // Moving the caret or typing shows it at once, as a blink would hide it mid-word.
    connect(this, &QTextEdit::cursorPositionChanged, this, &CanvasTextEdit::showCaret);
    connect(this, &QTextEdit::selectionChanged, this, [this] { viewport()->update(); });
    connect(document(), &QTextDocument::contentsChanged, this, &CanvasTextEdit::noteTyping);
}

void CanvasTextEdit::restartHistory()
{
    undone_.clear();
    redone_.clear();
    seen_ = toPlainText();
    run_ = Run::none;
}

void CanvasTextEdit::undo() { stepHistory(undone_, redone_); }

void CanvasTextEdit::redo() { stepHistory(redone_, undone_); }

QMenu *CanvasTextEdit::typingMenu(const QPoint &position)
{
    QMenu *menu = createStandardContextMenu(position);
    // Qt's Undo and Redo step the text document's own history, which is off: these take their
    // place and step the typing's, as the keys do.
    for (QAction *given : menu->actions()) {
        const bool undoing = given->objectName() == QLatin1String("edit-undo");
        if (!undoing && given->objectName() != QLatin1String("edit-redo"))
            continue;
        auto *own = new QAction(given->icon(), given->text(), menu);
        own->setObjectName(given->objectName());
        own->setEnabled(!(undoing ? undone_ : redone_).isEmpty());
        connect(own, &QAction::triggered, this, undoing ? &CanvasTextEdit::undo : &CanvasTextEdit::redo);
        menu->insertAction(given, own);
        menu->removeAction(given);
        given->deleteLater();
    }
    return menu;
}

void CanvasTextEdit::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu *menu = typingMenu(event->pos());
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

void CanvasTextEdit::noteTyping()
{
    const QString now = toPlainText();
    if (restoring_ || now == seen_)
        return;  // a restyle changes no text
    const QString before = std::exchange(seen_, now);
    // The change read at the caret, as keys make them: an insertion ends there, a removal
    // (backward or forward) begins there; anything else replaced a selection.
    const qsizetype caret = textCursor().position();
    const qsizetype grown = now.size() - before.size();
    const QStringView was(before), is(now);
    const bool inserted = grown > 0 && caret >= grown && caret <= now.size()
        && is.first(caret - grown) == was.first(caret - grown) && is.sliced(caret) == was.sliced(caret - grown);
    const bool removed = grown < 0 && caret <= now.size() && caret - grown <= before.size() && is.first(caret) == was.first(caret)
        && is.sliced(caret) == was.sliced(caret - grown);
    // As a text field groups typing: keys that go on where the last one left off are one step.
    const bool goesOn = (inserted && run_ == Run::typing && caret - grown == runEnd_)
        || (removed && run_ == Run::deleting && (caret - grown == runStart_ || caret == runStart_));
    if (!goesOn) {
        undone_.append(before);
        redone_.clear();
    }
    // Typing over a selection starts a run that the keys after it go on with.
    run_ = removed ? Run::deleting : Run::typing;
    runStart_ = runEnd_ = caret;
}

void CanvasTextEdit::stepHistory(QStringList &from, QStringList &to)
{
    if (from.isEmpty())
        return;
    const QString target = from.takeLast();
    const QString current = toPlainText();
    to.append(current);
    run_ = Run::none;
    // Only what differs is written, so that the rest keeps its look; the caret ends it.
    const qsizetype shorter = std::min(current.size(), target.size());
    qsizetype head = 0;
    while (head < shorter && current[head] == target[head])
        ++head;
    qsizetype tail = 0;
    while (tail < shorter - head && current[current.size() - 1 - tail] == target[target.size() - 1 - tail])
        ++tail;
    QTextCursor cursor(document());
    cursor.setPosition(int(head));
    cursor.setPosition(int(current.size() - tail), QTextCursor::KeepAnchor);
    restoring_ = true;
    cursor.insertText(target.sliced(head, target.size() - tail - head));
    restoring_ = false;
    seen_ = toPlainText();
    setTextCursor(cursor);
}

QRect CanvasTextEdit::caretRect() const
{
    // As tall as the letters of the font at the caret, on the line's baseline: a fixed line
    // height may be taller or shorter than the font.
    const QRect r = cursorRect();
    const QTextCursor cursor = textCursor();
    const QTextLayout *layout = cursor.block().layout();
    const QTextLine line = layout ? layout->lineForTextPosition(cursor.positionInBlock()) : QTextLine();
    if (!line.isValid())
        return QRect(r.left(), r.top(), 1, r.height());
    const QFontMetricsF metrics(cursor.charFormat().font());
    const double baseline = layout->position().y() + line.y() + line.ascent() - verticalScrollBar()->value();
    return QRectF(r.left(), baseline - metrics.ascent(), 1, metrics.ascent() + metrics.descent()).toAlignedRect();
}

void CanvasTextEdit::showCaret()
{
    caretOn_ = hasFocus();
    const int flash = QApplication::cursorFlashTime();
    if (caretOn_ && flash >= 2)
        blink_.start(flash / 2, this);
    else
        blink_.stop();
    viewport()->update();
}

void CanvasTextEdit::focusInEvent(QFocusEvent *event)
{
    PlainTextPaste::focusInEvent(event);
    showCaret();
}

void CanvasTextEdit::focusOutEvent(QFocusEvent *event)
{
    PlainTextPaste::focusOutEvent(event);
    showCaret();
}

void CanvasTextEdit::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != blink_.timerId()) {
        PlainTextPaste::timerEvent(event);
        return;
    }
    caretOn_ = !caretOn_ && hasFocus();
    viewport()->update(caretRect());
}

void CanvasTextEdit::paintEvent(QPaintEvent *event)
{
    PlainTextPaste::paintEvent(event);
    if (!caretOn_ || !hasFocus() || textCursor().hasSelection())
        return;
    QPainter painter(viewport());
    painter.fillRect(caretRect(), Swiss::red);
}

void CanvasTextEdit::keyPressEvent(QKeyEvent *event)
{
    const bool command = event->modifiers() & Qt::ControlModifier;
    if (command && (event->key() == Qt::Key_Up || event->key() == Qt::Key_Down) && onLeading) {
        const double step = (event->modifiers() & Qt::ShiftModifier) ? CanvasController::leadingStepShift
                                                                      : CanvasController::leadingStep;
        onLeading(event->key() == Qt::Key_Up ? step : -step);
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_Escape && onEscape) {
        onEscape();
        event->accept();
        return;
    }
    if (event->matches(QKeySequence::Undo) || event->matches(QKeySequence::Redo)) {
        if (event->matches(QKeySequence::Undo))
            undo();
        else
            redo();
        event->accept();
        return;
    }
    PlainTextPaste::keyPressEvent(event);
}

// ---- cursors --------------------------------------------------------------------------------------

namespace {

QCursor rotateCursor()
{
    QPixmap pixmap(22, 22);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath arc;
    for (int a = 200; a <= 340; a += 4) {
        const QPointF pt(11 + 7 * std::cos(qDegreesToRadians(double(a))), 11 + 7 * std::sin(qDegreesToRadians(double(a))));
        if (a == 200)
            arc.moveTo(pt);
        else
            arc.lineTo(pt);
    }
    QPainterPath head;
    head.moveTo(15.5, 3);
    head.lineTo(18.5, 8.5);
    head.lineTo(13, 9);
    for (const auto &[color, width] : {std::pair{QColor(Qt::white), 4.0}, std::pair{QColor(Qt::black), 1.5}}) {
        QPen pen(color, width);
        pen.setJoinStyle(Qt::RoundJoin);
        pen.setCapStyle(Qt::RoundCap);
        p.strokePath(arc, pen);
        p.strokePath(head, pen);
    }
    p.end();
    return QCursor(pixmap, 11, 11);
}

}  // namespace

QCursor canvasCursorShape(CanvasCursor cursor)
{
    switch (cursor) {
    case CanvasCursor::arrow: return Qt::ArrowCursor;
    case CanvasCursor::openHand: return Qt::OpenHandCursor;
    case CanvasCursor::closedHand: return Qt::ClosedHandCursor;
    case CanvasCursor::iBeam: return Qt::IBeamCursor;
    case CanvasCursor::crosshair: return Qt::CrossCursor;
    case CanvasCursor::rotate: {
        static const QCursor shared = rotateCursor();
        return shared;
    }
    case CanvasCursor::resizeTopLeft:
    case CanvasCursor::resizeBottomRight: return Qt::SizeFDiagCursor;
    case CanvasCursor::resizeTopRight:
    case CanvasCursor::resizeBottomLeft: return Qt::SizeBDiagCursor;
    case CanvasCursor::resizeTop:
    case CanvasCursor::resizeBottom: return Qt::SizeVerCursor;
    case CanvasCursor::resizeLeft:
    case CanvasCursor::resizeRight: return Qt::SizeHorCursor;
    }
    return Qt::ArrowCursor;
}

// ---- the canvas ------------------------------------------------------------------------------------

CanvasView::CanvasView(EditorModel *model, QWidget *parent)
    : QWidget(parent), controller_(new CanvasController(model, this)), painter_(*controller_)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);
    setFocusPolicy(Qt::ClickFocus);
    setAcceptDrops(true);
    setMinimumWidth(240);

    painter_.setPictureReady([this] { update(); });
    connect(controller_, &CanvasController::repaint, this, &CanvasView::scheduleRefresh);
    connect(controller_, &CanvasController::viewChanged, this, &CanvasView::scheduleRefresh);
    connect(controller_, &CanvasController::artboardChanged, this, [this](const QRectF &area) {
        painter_.invalidate(area);
        if (area.isNull())
            update();
        else
            update(controller_->view().toView(area).toAlignedRect().adjusted(-2, -2, 2, 2));
    });
    connect(controller_, &CanvasController::cursorChanged, this, [this] { setCursor(canvasCursorShape(controller_->cursor())); });
    connect(controller_, &CanvasController::focusRequested, this, [this] { setFocus(Qt::MouseFocusReason); });
    connect(controller_, &CanvasController::textEditingStarted, this, &CanvasView::startTextEditor);
    connect(controller_, &CanvasController::textEditingEnded, this, &CanvasView::endTextEditor);
    connect(controller_, &CanvasController::textEditorChanged, this, &CanvasView::styleTextEditor);
    connect(controller_, &CanvasController::textSelectAllRequested, this, [this] {
        if (textEdit_) {
            textEdit_->setFocus(Qt::OtherFocusReason);
            textEdit_->selectAll();
        }
    });
    // Whatever the last paint showed of the editor state.
    for (auto signal : {&EditorModel::documentChanged, &EditorModel::selectionChanged, &EditorModel::primaryIDChanged,
                        &EditorModel::selectedAnchorsChanged, &EditorModel::toolChanged, &EditorModel::brushSizeChanged,
                        &EditorModel::modeChanged, &EditorModel::fileURLChanged, &EditorModel::importedNameChanged,
                        &EditorModel::gestureClosed})
        connect(model, signal, this, &CanvasView::scheduleRefresh);
    connect(model, &EditorModel::playheadChanged, this, [this, model] {
        if (model->mode() == WorkspaceMode::motion)
            scheduleRefresh();
    });
    if (auto *frames = qobject_cast<VideoFrameNotifier *>(VideoFrameProvider::frameReadyNotifier()))
        connect(frames, &VideoFrameNotifier::frameReady, this, [this] {
            painter_.invalidate();
            update();
        });
    connect(model, &EditorModel::toolChanged, this, [this] { controller_->updateCursor(std::nullopt); });
    connect(model, &EditorModel::documentReplaced, this, [this] {
        painter_.forgetDocument();
        scheduleRefresh();
    });
    setCursor(canvasCursorShape(controller_->cursor()));
}

CanvasView::~CanvasView() = default;

bool CanvasView::event(QEvent *event)
{
    switch (event->type()) {
    case QEvent::ShortcutOverride: {
        // The canvas's own plain keys are its while it has the keyboard, before any shortcut.
        auto *key = static_cast<QKeyEvent *>(event);
        if (CanvasController::claimsKey(CanvasKey{key->key(), key->text(), key->modifiers(), key->isAutoRepeat()})) {
            event->accept();
            return true;
        }
        break;
    }
    case QEvent::WindowBlocked:
        // A modal window over this one takes the pointer and the keys: the release of a press
        // under way would never come here.
        controller_->model().interruptGesture();
        break;
    case QEvent::NativeGesture: {
        auto *gesture = static_cast<QNativeGestureEvent *>(event);
        if (gesture->gestureType() == Qt::ZoomNativeGesture) {
            controller_->magnify(gesture->value(), gesture->position());
            return true;
        }
        break;
    }
    default:
        break;
    }
    return QWidget::event(event);
}

void CanvasView::scheduleRefresh()
{
    // Any number of changes in one turn of the event loop make one look at what changed.
    scheduleOnce(this, refreshPending_, [this] { refresh(); });
}

void CanvasView::refresh()
{
    refreshPending_ = false;
    const QRegion area = painter_.changedArea(devicePixelRatioF());
    if (!area.isEmpty())
        update(area);
}

void CanvasView::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    painter_.paint(painter, event->region(), devicePixelRatioF());
    // A paint may come upon changes before their refresh has looked at them, or after it did,
    // and draw only part of what they made stale: the rest is asked for by a refresh to come.
    if (painter_.owesUnasked())
        scheduleRefresh();
}

void CanvasView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    controller_->setViewSize(QSizeF(size()));
}

void CanvasView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The tool keys work from the start: the canvas takes the keyboard unless another part of
    // the window has it.
    if (!window()->focusWidget())
        setFocus(Qt::OtherFocusReason);
}

void CanvasView::mousePressEvent(QMouseEvent *event)
{
    const QPointF at = event->position();
    if (event->button() == Qt::LeftButton)
        controller_->press(controller_->pointer(at, event->modifiers(), 1));
    else if (event->button() != Qt::RightButton)
        controller_->otherPress(at);
    keepKeysWithText(event->button());
    event->accept();
}

void CanvasView::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        controller_->press(controller_->pointer(event->position(), event->modifiers(), 2));
    else if (event->button() != Qt::RightButton)
        controller_->otherPress(event->position());
    keepKeysWithText(event->button());
    event->accept();
}

void CanvasView::keepKeysWithText(Qt::MouseButton button)
{
    // The press of any button gave the canvas the keys; only the left one ends the typing.
    if (button != Qt::LeftButton && textEdit_)
        textEdit_->setFocus(Qt::OtherFocusReason);
}

void CanvasView::mouseMoveEvent(QMouseEvent *event)
{
    const Qt::MouseButtons held = event->buttons() & ~Qt::RightButton;
    if (held)
        controller_->move(controller_->pointer(event->position(), event->modifiers()));
    else
        controller_->hover(event->position(), event->modifiers());
}

void CanvasView::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        controller_->release(controller_->pointer(event->position(), event->modifiers()));
    else if (event->button() != Qt::RightButton)
        controller_->otherRelease();
}

void CanvasView::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    controller_->leave();
}

void CanvasView::wheelEvent(QWheelEvent *event)
{
    const bool precise = !event->pixelDelta().isNull();
    const QPointF delta = precise ? QPointF(event->pixelDelta()) : QPointF(event->angleDelta()) / 120.0;
    controller_->scroll(event->position(), delta, precise, event->modifiers());
    event->accept();
}

void CanvasView::keyPressEvent(QKeyEvent *event)
{
    if (controller_->keyPress(CanvasKey{event->key(), event->text(), event->modifiers(), event->isAutoRepeat()}))
        event->accept();
    else
        QWidget::keyPressEvent(event);
}

void CanvasView::keyReleaseEvent(QKeyEvent *event)
{
    if (controller_->keyRelease(CanvasKey{event->key(), event->text(), event->modifiers(), event->isAutoRepeat()}))
        event->accept();
    else
        QWidget::keyReleaseEvent(event);
}

void CanvasView::focusOutEvent(QFocusEvent *event)
{
    QWidget::focusOutEvent(event);
    controller_->keysLost();
}

namespace {

// Only drops that carry a local file are taken.
void answerDrag(QDropEvent *event)
{
    if (event->mimeData()->hasUrls() && CanvasController::acceptsDrop(event->mimeData()->urls())) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

}  // namespace

void CanvasView::dragEnterEvent(QDragEnterEvent *event) { answerDrag(event); }

void CanvasView::dragMoveEvent(QDragMoveEvent *event) { answerDrag(event); }

void CanvasView::dropEvent(QDropEvent *event)
{
    if (event->mimeData()->hasUrls() && controller_->drop(event->mimeData()->urls())) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

// ---- in-place text -------------------------------------------------------------------------------

void CanvasView::startTextEditor(bool selectAll)
{
    endTextEditor();
    auto *edit = new CanvasTextEdit(this);
    textEdit_ = edit;
    const QPointer<CanvasController> controller(controller_);
    edit->onLeading = [controller](double delta) {
        if (controller)
            controller->adjustLeading(delta);
    };
    edit->onEscape = [controller] {
        if (controller)
            controller->endTextEditing();
    };
    styling_ = true;
    edit->setPlainText(controller_->editedLayerText().value_or(QString()));
    edit->restartHistory();
    styling_ = false;
    connect(edit, &QTextEdit::textChanged, this, [this, edit] {
        if (!styling_ && edit == textEdit_)
            controller_->editedText(edit->toPlainText());
    });
    styleTextEditor();
    edit->show();
    edit->setFocus(Qt::OtherFocusReason);
    if (selectAll)
        edit->selectAll();
    else
        edit->moveCursor(QTextCursor::End);
}

void CanvasView::showDocumentText()
{
    const std::optional<QString> text = controller_->textToShow();
    const QString shown = textEdit_->toPlainText();
    if (!text || *text == shown)
        return;
    // Another changed the text under the typing: the caret keeps its place from the end.
    const qsizetype fromEnd = shown.size() - textEdit_->textCursor().position();
    styling_ = true;
    textEdit_->setPlainText(*text);
    textEdit_->restartHistory();
    styling_ = false;
    QTextCursor caret = textEdit_->textCursor();
    caret.setPosition(int(std::clamp<qsizetype>(text->size() - fromEnd, 0, text->size())));
    textEdit_->setTextCursor(caret);
    controller_->textEditorShowsDocument();
}

void CanvasView::endTextEditor()
{
    if (!textEdit_)
        return;
    CanvasTextEdit *edit = textEdit_;
    textEdit_ = nullptr;
    edit->hide();
    // It may be in the middle of its own key handler.
    edit->deleteLater();
}

namespace {

// Where the editor's laid-out lines sit in its document, and the font's reach above and below.
struct LineExtent {
    double firstBaseline = 0;
    double lastBaseline = 0;
    double ascent = 0;
    double descent = 0;
};

LineExtent lineExtent(QTextDocument *doc)
{
    doc->documentLayout()->documentSize();  // lays the document out
    LineExtent out;
    bool first = true;
    for (QTextBlock block = doc->firstBlock(); block.isValid(); block = block.next()) {
        const QTextLayout *layout = block.layout();
        for (int i = 0; layout && i < layout->lineCount(); ++i) {
            const QTextLine line = layout->lineAt(i);
            const double baseline = layout->position().y() + line.y() + line.ascent();
            if (first)
                out.firstBaseline = baseline;
            first = false;
            out.lastBaseline = baseline;
            out.ascent = std::max(out.ascent, line.ascent());
            out.descent = std::max(out.descent, line.descent());
        }
    }
    return out;
}

}  // namespace

void CanvasView::styleTextEditor()
{
    if (!textEdit_)
        return;
    showDocumentText();
    const std::optional<TextEditorLook> look = controller_->textEditorLook();
    if (!look)
        return;
    styling_ = true;
    QFont font = FontResolver::resolve(look->fontName).font(std::max(1, int(std::lround(look->pixelSize))));
    font.setPointSizeF(std::max(0.1, look->pixelSize * 72.0 / std::max(1, logicalDpiY())));
    font.setHintingPreference(QFont::PreferNoHinting);
    font.setLetterSpacing(QFont::AbsoluteSpacing, look->letterSpacing);
    QTextCharFormat chars;
    chars.setFont(font);
    chars.setForeground(look->color);
    QTextBlockFormat block;
    block.setAlignment(look->alignment);
    block.setLineHeight(look->lineHeight, QTextBlockFormat::FixedHeight);
    QTextCursor all(textEdit_->document());
    all.select(QTextCursor::Document);
    all.mergeCharFormat(chars);
    all.mergeBlockFormat(block);
    textEdit_->setCurrentCharFormat(chars);
    textEdit_->document()->setDefaultFont(font);
    QPalette pal = textEdit_->palette();
    pal.setColor(QPalette::Text, look->color);
    textEdit_->setPalette(pal);
    // A fixed line height puts Qt's first base line at four fifths of the line, not at the
    // font's ascent as the layer has it: move the editor so that the two base lines meet.
    // A line height below the font's own would cut the first line's tops off at the editor's
    // edge: the document's top margin makes room for them.
    QTextDocument *doc = textEdit_->document();
    QTextFrameFormat root = doc->rootFrame()->frameFormat();
    LineExtent lines = lineExtent(doc);
    const double room = std::ceil(std::max(0.0, lines.ascent - (lines.firstBaseline - root.topMargin())));
    if (room != root.topMargin()) {
        root.setTopMargin(room);
        doc->rootFrame()->setFrameFormat(root);
        lines = lineExtent(doc);
    }
    const QRectF &frame = look->frame;
    const int left = int(std::lround(frame.left()));
    const int right = std::max(left + 1, int(std::lround(frame.right())));
    const int top = int(std::lround(frame.top() + look->baseline - lines.firstBaseline));
    // Tall enough for the last line's descent, and never scrolling its lines out of place.
    const double used = std::max(doc->documentLayout()->documentSize().height(), lines.lastBaseline + lines.descent);
    const int bottom = std::max(int(std::ceil(frame.bottom())), top + int(std::ceil(used)) + 1);
    textEdit_->setGeometry(QRect(left, top, right - left, bottom - top));
    styling_ = false;
}

}  // namespace quorl
