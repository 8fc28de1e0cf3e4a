// The canvas's keys, the space bar as a temporary hand, scrolling and pinching, and drops.

#include "canvas/canvas_controller.h"

#include "widgets/paint_widget.h"

#include <cmath>
#include <utility>

namespace quorl {

bool CanvasController::keyPress(const CanvasKey &key)
{
    const int k = key.key;
    if (key.command()) {
        if ((k == Qt::Key_Up || k == Qt::Key_Down)) {
            for (const Layer &l : model_->selectedLayers())
                if (l->kind == LayerKind::text) {
                    const double step = key.shift() ? leadingStepShift : leadingStep;
                    adjustLeading(k == Qt::Key_Up ? step : -step);
                    return true;
                }
        }
        // Hover follows Ctrl at once (it picks the innermost layer).
        if (k == Qt::Key_Control && state_.hoverPoint)
            hover(view_.toView(*state_.hoverPoint), key.modifiers);
        return false;
    }
    const int s = key.shift() ? 10 : 1;
    switch (k) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (!state_.penNodes.isEmpty())
            finishPen(false);
        break;
    case Qt::Key_Escape:
        if (gesture_ && !gestureCancelled_ && gesture_->kind() != Gesture::Kind::pen) {
            // Escape puts back what the press changed; the rest of the press is ignored.
            gestureCancelled_ = true;
            gesture_->cancel(*this);
            revertGesture();
            state_.guideX.reset();
            state_.guideY.reset();
            state_.measure.reset();
        } else if (!state_.penNodes.isEmpty()) {
            finishPen(false);
        } else {
            model_->select(std::nullopt, false);
        }
        break;
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
        if (model_->tool() == Tool::direct && !model_->selectedAnchors().isEmpty())
            model_->deleteSelectedAnchors();
        else
            model_->deleteSelection();
        break;
    case Qt::Key_Space:
        // A held key repeats (on X11 as release and press pairs): only the first press counts.
        if (key.autoRepeat)
            return true;
        state_.spaceDown = true;
        state_.spacePanned = false;
        state_.spaceDownAt = now();
        updateCursor(std::nullopt);
        return true;
    case Qt::Key_Left:
    case Qt::Key_Right:
        if (!model_->selection().isEmpty())
            nudge(QPointF(k == Qt::Key_Left ? -s : s, 0));
        else
            model_->step(k == Qt::Key_Left ? -s : s);
        break;
    case Qt::Key_Up:
    case Qt::Key_Down:
        if (!model_->selection().isEmpty())
            nudge(QPointF(0, k == Qt::Key_Up ? -s : s));
        else
            model_->selectArtboard(model_->document().activeIndex + (k == Qt::Key_Up ? -1 : 1));
        break;
    default:
        return characterKey(key);
    }
    Q_EMIT repaint();
    return true;
}

void CanvasController::nudge(QPointF delta)
{
    // A press that drives the document would only write over the arrows' move.
    if (gesture_ && gesture_->drive() && !gestureCancelled_)
        return;
    if (model_->snapshots().isEmpty())
        return;
    model_->checkpoint(QStringLiteral("nudge"));
    // Taken after the step: a gesture under way elsewhere (a panel's) is lifted from the document
    // by then, so the arrows move what the history holds.
    model_->applyMove(model_->snapshots(), delta);
}

bool CanvasController::characterKey(const CanvasKey &key)
{
    const QString text = key.text.toLower();
    if (text.isEmpty() || !text.at(0).isPrint())
        return false;
    const QChar c = text.at(0);
    if (const std::optional<Tool> tool = toolForShortcut(c)) {
        if (*tool != Tool::pen && !state_.penNodes.isEmpty())
            finishPen(false);
        model_->setTool(*tool);
        updateCursor(std::nullopt);
        Q_EMIT repaint();
        return true;
    }
    if (c == QLatin1Char('x'))
        swapPaint(*model_);
    else if (c == QLatin1Char('d'))
        applyDefaultPaint(*model_);
    else if (c == QLatin1Char(','))
        model_->step(-1);
    else if (c == QLatin1Char('.'))
        model_->step(1);
    else if (c == QLatin1Char('['))
        model_->setBrushSize(std::max(model_->brushSize() / 1.25, 1.0));
    else if (c == QLatin1Char(']'))
        model_->setBrushSize(std::min(model_->brushSize() * 1.25, 1000.0));
    else if (c == QLatin1Char('k'))
        model_->jumpToKeyframe(!key.shift());
    else
        return false;
    Q_EMIT repaint();
    return true;
}

bool CanvasController::claimsKey(const CanvasKey &key)
{
    if (key.modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return false;
    switch (key.key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
    case Qt::Key_Space:
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
        return true;
    default:
        break;
    }
    const QString text = key.text.toLower();
    if (text.isEmpty())
        return false;
    return toolForShortcut(text.at(0)) || QStringLiteral("xd,.[]k").contains(text.at(0));
}

bool CanvasController::keyRelease(const CanvasKey &key)
{
    if (key.key == Qt::Key_Control && state_.hoverPoint)
        hover(view_.toView(*state_.hoverPoint), key.modifiers);
    if (key.key != Qt::Key_Space || key.autoRepeat)
        return key.key == Qt::Key_Space;
    // Only a press the canvas heard makes a tap: the release of a space typed into the text on the
    // canvas comes up here too.
    const bool heard = std::exchange(state_.spaceDown, false);
    if (heard && !state_.spacePanned && now() - state_.spaceDownAt < spaceTap && model_->mode() == WorkspaceMode::motion)
        model_->togglePlay();
    updateCursor(std::nullopt);
    return true;
}

void CanvasController::keysLost()
{
    // Its release will not come here: the space bar would stay down, and every press would pan.
    // No tap: the key may still be held.
    if (!std::exchange(state_.spaceDown, false))
        return;
    updateCursor(std::nullopt);
}

void CanvasController::scroll(QPointF v, QPointF delta, bool precise, Qt::KeyboardModifiers mods)
{
    const double factor = precise ? 1 : 10;
    if (mods & (Qt::ControlModifier | Qt::AltModifier)) {
        // Some window systems turn a vertical wheel into a horizontal one while Alt is held.
        const double dy = delta.y() != 0 ? delta.y() : delta.x();
        setZoom(view_.zoom * std::exp(dy * factor * 0.01), v);
        return;
    }
    panBy(delta * factor);
}

void CanvasController::magnify(double magnification, QPointF v)
{
    if (std::isfinite(magnification))
        setZoom(view_.zoom * (1 + magnification), v);
}

bool CanvasController::acceptsDrop(const QList<QUrl> &urls)
{
    for (const QUrl &url : urls)
        if (url.isLocalFile())
            return true;
    return false;
}

bool CanvasController::drop(const QList<QUrl> &urls)
{
    QStringList files;
    for (const QUrl &url : urls)
        if (url.isLocalFile())
            files << url.toLocalFile();
    if (files.isEmpty())
        return false;
    // Runs on by itself: each file is placed or opened by its kind, in the dropped order.
    model_->importFiles(files);
    return true;
}

}  // namespace quorl
