// Typing on the canvas: the edited layer is left out of the artboard picture while a text editor
// styled like it lies over its place; every change goes into the layer at once, its aligned
// edge staying where it was. The whole edit is one undo step, taken when it ends (so opening and
// closing the editor without typing leaves no step) after whatever steps agents took meanwhile;
// a new layer's creation covers what is typed into it, and a new layer left blank is taken back
// with its creation.

#include "canvas/canvas_controller.h"
#include "canvas/text_drive.h"
#include "model/json_io.h"
#include "model/text_layout.h"

#include <cmath>

namespace quorl {

QString TextDrive::typedInto(const QString &text) const
{
    if (text == base_)
        return typed_;
    // What the keys put in place of what, between what they left before and after it.
    qsizetype p = 0;
    while (p < base_.size() && p < typed_.size() && base_[p] == typed_[p])
        ++p;
    qsizetype s = 0;
    while (s < base_.size() - p && s < typed_.size() - p && base_[base_.size() - 1 - s] == typed_[typed_.size() - 1 - s])
        ++s;
    const QString removed = base_.mid(p, base_.size() - p - s), added = typed_.mid(p, typed_.size() - p - s);
    // Before what followed it (the caret's side, where keys go in), or else after what led to it.
    if (text.endsWith(base_.right(s)) && text.size() >= s + removed.size()) {
        const qsizetype at = text.size() - s - removed.size();
        if (QStringView(text).mid(at, removed.size()) == removed)
            return text.left(at) + added + text.right(s);
    }
    if (text.startsWith(base_.left(p)) && QStringView(text).mid(p, removed.size()) == removed)
        return text.left(p) + added + text.mid(p + removed.size());
    return text + added;
}

void TextDrive::write(QuorlDocument &document, Values values)
{
    const std::optional<IndexPath> path = document.find(id_);
    if (!path)
        return;
    Layer copy = document.layerAt(*path);
    if (!copy->text)
        return;
    QString &text = copy->text->string;
    AnimatablePoint &place = copy->transform.position;
    const bool textHeld = !lifted_ && written_ && text == written_->first;
    const bool placeHeld = !lifted_ && written_ && place == written_->second;
    const QString underText = textHeld ? underText_ : text;
    const AnimatablePoint underPlace = placeHeld ? underPlace_ : place;
    if (values == Values::start) {
        if (textHeld || placeHeld) {
            text = underText;
            place = underPlace;
            document.modifyAt(*path, [&](Layer &l) { l = copy; });
        }
        return;
    }
    const double t = t_;
    // Text bounds are centred on the position: keep the aligned edge and the top edge where the
    // text without the typing has them.
    text = underText;
    const QRectF before = copy.localBounds(t).value_or(QRectF());
    text = typedInto(underText);
    const QRectF after = copy.localBounds(t).value_or(QRectF());
    const TextAlign align = copy->text->alignment;
    const double k = align == TextAlign::center ? 0 : align == TextAlign::right ? -0.5 : 0.5;
    const QPointF shift((after.width() - before.width()) * k, (after.height() - before.height()) * 0.5);
    const Transform2D &tr = copy->transform;
    const QPointF d = localTransform(QPointF(0, 0), tr.scale.value(t), tr.rotation.value(t)).map(shift);
    const QPointF position = underPlace.value(t) + d;
    place = underPlace;
    if (std::isfinite(position.x()) && std::isfinite(position.y()) && position != underPlace.value(t)) {
        if (!isDesignTime(t) && place.isAnimated())
            place.setKeyframe(position, t);
        else
            place.base = position;
    }
    document.modifyAt(*path, [&](Layer &l) { l = copy; });
    underText_ = underText;
    underPlace_ = underPlace;
    written_ = std::pair(text, place);
    lifted_ = false;
}

void CanvasController::beginTextEditing(const QUuid &id, bool isNew, const std::optional<QuorlDocument> &before,
                                        bool dirtyBefore)
{
    const std::optional<Layer> layer = model_->document().layer(id);
    if (!layer || !(*layer)->text)
        return;
    if (state_.editingTextID)
        endTextEditing();
    textIsNew_ = isNew;
    textBefore_ = isNew ? before : std::nullopt;
    textDirtyBefore_ = dirtyBefore;
    textDrive_ = std::make_shared<TextDrive>(*model_, id, (*layer)->text->string);
    // The creation's step covers what is typed into a new layer.
    model_->beginGesture(textDrive_, isNew);
    model_->select(id, false);
    state_.editingTextID = id;
    Q_EMIT textEditingStarted(!isNew);
    Q_EMIT repaint();
}

void CanvasController::endTextEditing()
{
    if (!state_.editingTextID)
        return;
    const QUuid id = *state_.editingTextID;
    state_.editingTextID.reset();
    Q_EMIT textEditingEnded();
    const quint64 steps = model_->nextUndoPosition();
    if (textDrive_)
        model_->endGesture(textDrive_.get());
    textDrive_.reset();
    const std::optional<Layer> layer = model_->document().layer(id);
    if (layer && (*layer)->text && (*layer)->text->string.trimmed().isEmpty()) {
        const QList<QuorlDocument> &undo = model_->undoStack();
        if (textIsNew_ && textBefore_ && !undo.isEmpty() && undo.constLast() == *textBefore_) {
            model_->revertStep();
            // Nothing of it is left, so neither is an edit: closing must not ask about it.
            if (!textDirtyBefore_)
                model_->setDirty(false);
        } else {
            // Erased by typing: the removal belongs to the typing's step.
            if (model_->nextUndoPosition() == steps)
                model_->checkpoint();
            model_->mutateDocument([&](QuorlDocument &doc) { doc.remove({id}); });
        }
        model_->select(std::nullopt, false);
    }
    textBefore_.reset();
    Q_EMIT focusRequested();
    Q_EMIT repaint();
}

void CanvasController::closeTextEditing()
{
    if (!state_.editingTextID)
        return;
    state_.editingTextID.reset();
    // The model ends the typing's gesture itself, its layer gone, keeping what it did.
    textDrive_.reset();
    textBefore_.reset();
    Q_EMIT textEditingEnded();
    Q_EMIT focusRequested();
    Q_EMIT repaint();
}

bool CanvasController::selectAllText()
{
    if (state_.editingTextID) {
        Q_EMIT textSelectAllRequested();
        return true;
    }
    if (model_->tool() != Tool::text)
        return false;
    QList<QUuid> selectedTexts;
    for (const Layer &l : model_->selectedLayers())
        if (l->kind == LayerKind::text)
            selectedTexts << l->id;
    if (selectedTexts.size() == 1) {
        beginTextEditing(selectedTexts.first(), false);
        return true;
    }
    QList<QUuid> all;
    for (const Layer &l : model_->document().allLayers())
        if (l->kind == LayerKind::text && !l->locked && l->visible)
            all << l->id;
    if (all.isEmpty())
        return false;
    model_->select(all, false);
    Q_EMIT repaint();
    return true;
}

void CanvasController::adjustLeading(double delta)
{
    QList<Layer> texts;
    for (const Layer &l : model_->selectedLayers())
        if (l->kind == LayerKind::text)
            texts << l;
    if (texts.isEmpty())
        return;
    QList<std::pair<QUuid, double>> changes;
    // One key press is one step however many layers it changes; its repeats join that step.
    QString undoKey = QStringLiteral("lead");
    for (const Layer &l : texts) {
        const double current = l->text ? l->text->lineHeight : 1.15;
        const double next = std::clamp(std::round((current + delta) * 100) / 100, 0.5, 4.0);
        if (!std::isfinite(next))
            continue;
        changes.append({l->id, next});
        undoKey += QLatin1Char('-') + uuidText(l->id);
    }
    if (!changes.isEmpty())
        model_->checkpoint(undoKey);
    for (const auto &[id, next] : changes)
        model_->updateLayer(id, std::nullopt, false, [next](Layer &target) {
            if (target->text)
                target->text->lineHeight = next;
        });
    Q_EMIT textEditorChanged();
    Q_EMIT repaint();
}

void CanvasController::editedText(const QString &text)
{
    if (!state_.editingTextID)
        return;
    const QUuid id = *state_.editingTextID;
    const std::optional<Layer> layer = model_->document().layer(id);
    if (!layer || !(*layer)->text || (*layer)->text->string == text)
        return;
    if (!textDrive_ || !model_->gestureOpen(textDrive_.get())) {
        // Another gesture ended the typing's meanwhile (a drag elsewhere): it goes on from here.
        textDrive_ = std::make_shared<TextDrive>(*model_, id, (*layer)->text->string);
        model_->beginGesture(textDrive_);
    }
    textDrive_->type(text);
    model_->stepGesture(textDrive_.get());
    Q_EMIT textEditorChanged();
}

std::optional<QString> CanvasController::editedLayerText() const
{
    const std::optional<Layer> layer = model_->document().layer(state_.editingTextID);
    if (!layer || !(*layer)->text)
        return std::nullopt;
    return (*layer)->text->string;
}

std::optional<TextEditorLook> CanvasController::textEditorLook() const
{
    const std::optional<Layer> layer = model_->document().layer(state_.editingTextID);
    if (!layer)
        return std::nullopt;
    const double t = time();
    const QTransform world = model_->document().worldTransform((*layer)->id, t);
    const QRectF r = view_.toView(mapBounds(world, layer->localBounds(t).value_or(QRectF())));
    const auto &text = (*layer)->text;
    const double fontSize = text ? text->fontSize.value(t) : 20;
    const double f = view_.zoom * fontSize;
    const double width = std::max(40.0, r.width() + 2 * f);
    const TextAlign align = text ? text->alignment : TextAlign::left;
    const double x = align == TextAlign::center ? r.center().x() - width / 2 : align == TextAlign::right ? r.right() - width : r.left();
    TextEditorLook look;
    look.frame = QRectF(x, r.top(), width, std::max(r.height(), f) + 4);
    const double s = std::max(std::sqrt(std::fabs(world.determinant())), 0.0001);
    look.pixelSize = fontSize * s * view_.zoom;
    // The layer's text box starts at its first line's ascent, whatever its line height.
    look.baseline = (text ? TextLayout(*text, t).ascent() : 0.8 * fontSize) * s * view_.zoom;
    if (text) {
        look.fontName = text->fontName;
        const RGBA c = text->color.value(t);
        look.color = std::isfinite(c.r + c.g + c.b + c.a) ? c.toColor() : QColor(Qt::black);
        look.letterSpacing = s * text->tracking.value(t) * view_.zoom;
        look.lineHeight = text->lineHeight * look.pixelSize;
        look.alignment = align == TextAlign::center ? Qt::AlignHCenter : align == TextAlign::right ? Qt::AlignRight : Qt::AlignLeft;
    } else {
        look.color = Qt::black;
        look.lineHeight = 1.15 * look.pixelSize;
    }
    return look;
}

void CanvasController::watchEditedText()
{
    const std::optional<Layer> layer = model_->document().layer(state_.editingTextID);
    if (!layer || !(*layer)->text)
        closeTextEditing();
    else
        Q_EMIT textEditorChanged();
}

std::optional<QString> CanvasController::textToShow() const
{
    // Lifted for another's edit, the document lacks the typing for a moment only.
    if (model_->gestureLifted())
        return std::nullopt;
    return editedLayerText();
}

void CanvasController::textEditorShowsDocument()
{
    if (textDrive_ && model_->gestureOpen(textDrive_.get()))
        textDrive_->rebase();
}

}  // namespace quorl
