// The canvas's free-form drawing and its pixel tools: committing pen paths and pencil strokes,
// brush and eraser strokes, the bucket and the eyedropper.

#include "canvas/canvas_gestures.h"

#include "render/renderer.h"
#include "render/scene_damage.h"

#include <cmath>

namespace quorl {

// ---- pen and pencil ---------------------------------------------------------------------------

void CanvasController::finishPen(bool closed)
{
    // A path needs two nodes to draw a segment. A lone node is dropped, yet the clean-up below
    // still runs.
    if (state_.penNodes.size() > 1) {
        model_->addPath({Subpath{state_.penNodes, closed}}, QStringLiteral("Path"), false);
        if (model_->tool() != Tool::pen)
            model_->setTool(Tool::pen);
    }
    state_.penNodes.clear();
    // Only a pen gesture ends here; one of another kind stays under way.
    if (gesture_ && gesture_->kind() == Gesture::Kind::pen)
        gesture_.reset();
    Q_EMIT repaint();
}

void CanvasController::finishPencil()
{
    if (state_.pencilPoints.size() > 2) {
        // The tolerance is divided by the zoom so that it stays the same on screen: at zoom 3 it
        // is 0.5 artboard units, at zoom 0.5 it is 3.
        QList<QPointF> pts = Bezier::simplify(state_.pencilPoints, 1.5 / view_.zoom);
        // A stroke whose ends nearly meet becomes a closed outline. Its last point is then
        // removed, as it would double the first, so more than three points are asked for to leave
        // at least three.
        const bool closed = pts.size() > 3
            && std::hypot(pts.first().x() - pts.last().x(), pts.first().y() - pts.last().y()) < CanvasTolerance::pencilClose / view_.zoom;
        if (closed)
            pts.removeLast();
        model_->addPath({Subpath{Bezier::smoothNodes(pts, closed), closed}}, QStringLiteral("Pencil"), true);
    }
    state_.pencilPoints.clear();
    Q_EMIT repaint();
}

// ---- brush, eraser, bucket ----------------------------------------------------------------------

std::optional<Layer> CanvasController::targetRasterLayer(bool *created)
{
    if (created)
        *created = false;
    // A selected layer that is locked, hidden or not of pixels is passed over, and a new pixel
    // layer is added instead.
    if (const std::optional<Layer> one = model_->selectedLayer();
        one && (*one)->kind == LayerKind::raster && !(*one)->locked && (*one)->visible)
        return one;
    const std::optional<QUuid> id = model_->addPixelLayer();
    if (!id)
        return std::nullopt;
    if (created)
        *created = true;
    return model_->document().layer(id);
}

void CanvasController::beginBrush(QPointF p)
{
    auto gesture = std::make_unique<BrushGesture>(time());
    // Ownership moves into startGesture, so this pointer serves below only after a check that the
    // same gesture is still the current one.
    BrushGesture *stroke = gesture.get();
    startGesture(std::move(gesture));
    bool created = false;
    const std::optional<Layer> layer = targetRasterLayer(&created);
    // The new layer is a step of its own, before the stroke's; Escape takes it back with the stroke.
    if (created)
        notePressStep();
    if (!layer || !(*layer)->raster)
        return;
    state_.brush = BrushStroke::begin(*model_, (*layer)->id);
    if (!state_.brush)
        return;
    // The press itself lays the first dab, so a click without movement paints too.
    if (const std::optional<QPointF> pixel = model_->layerPixel((*layer)->id, p))
        state_.brush->add(*pixel);
    if (const std::optional<QTransform> toPixels = model_->layerPixels((*layer)->id, time()); toPixels && gesture_.get() == stroke)
        stroke->began(*toPixels);
    state_.brushPreview = state_.brush->composite();
    // No pixel bounds are given, so brushPainted signals a null rectangle instead of working out
    // an area.
    brushPainted((*layer)->id, QRect());
}

void CanvasController::brushPainted(const QUuid &layerID, const QRect &pixels)
{
    const std::optional<Layer> layer = model_->document().layer(layerID);
    if (!layer || pixels.isEmpty()) {
        Q_EMIT artboardChanged(QRectF());
        return;
    }
    const QuorlDocument &doc = model_->document();
    RenderOptions options;
    options.time = time();
    // Dabs are counted from the image's corner, the damage from the layer's local origin: with
    // bounds starting at (40, 20), dabs at (5, 5) lie at (45, 25).
    const QPointF offset = layer->localBounds(options.time).value_or(QRectF()).topLeft();
    // Where the layer is drawn, which in mid-transition is not where the dabs land; and what its
    // effects, and its groups', make of them: a shadow or a blur reaches beyond the dabs.
    if (const std::optional<QRectF> area = Renderer::contentDamage(doc, layerID, QRectF(pixels).translated(offset), options))
        Q_EMIT artboardChanged(*area);
}

// Carries a stroke under way over to the pixels its layer holds now, then renews the preview. The
// whole image is reported, since the new pixels may differ anywhere, not only under the dabs.
void CanvasController::followBrushLayer()
{
    if (!state_.brush)
        return;
    const QUuid id = state_.brush->layerID();
    const std::optional<Layer> layer = model_->document().layer(id);
    // A layer gone, or no longer of pixels, takes nothing at the release.
    if (!layer || !(*layer)->raster || !state_.brush->rebase((*layer)->raster->image.image()))
        return;
    state_.brushPreview = state_.brush->composite();
    brushPainted(id, QRect(QPoint(0, 0), (*layer)->raster->image.image().size()));
}

// Holds at most one entry, the layer under the brush, with the stroke's composite to show in place
// of its stored image.
QHash<QUuid, QImage> CanvasController::rasterOverrides() const
{
    QHash<QUuid, QImage> out;
    if (state_.brush && state_.brushPreview)
        out.insert(state_.brush->layerID(), *state_.brushPreview);
    return out;
}

void CanvasController::bucketFill(QPointF p)
{
    const std::optional<Layer> layer = targetRasterLayer();
    if (!layer || !(*layer)->raster)
        return;
    model_->bucketFill((*layer)->id, p);
}

// ---- eyedropper ----------------------------------------------------------------------------------

void CanvasController::sampleColor(QPointF p)
{
    const QuorlDocument &doc = model_->document();
    // Written as a negated conjunction so that a NaN coordinate is turned away too. The right and
    // bottom edges lie outside.
    if (!(p.x() >= 0 && p.y() >= 0 && p.x() < doc.width && p.y() < doc.height))
        return;
    QImage pixel(1, 1, Bitmap::format);
    // A new QImage holds undefined memory, and what the layers leave uncovered must read as alpha
    // 0.
    pixel.fill(Qt::transparent);
    {
        QPainter painter(&pixel);
        // Moves the artboard pixel holding the point onto the image's only pixel: (12.7, 3.2)
        // shifts the drawing by (-12, -3).
        painter.translate(-std::floor(p.x()), -std::floor(p.y()));
        RenderOptions options;
        options.time = time();
        options.frames = &VideoFrameProvider::preview();
        Renderer::render(doc, painter, options);
    }
    const uchar *bytes = pixel.constBits();
    const double a = bytes[3] / 255.0;
    // Nothing is drawn here, so the colours stay as they are; this also keeps the division below
    // from dividing by zero.
    if (bytes[3] == 0)
        return;
    // The colour is divided by its alpha and made opaque: a byte of 64 at alpha 128 gives 0.5. The
    // cap holds back rounding above 1.
    const RGBA c(std::min(1.0, bytes[0] / 255.0 / a), std::min(1.0, bytes[1] / 255.0 / a), std::min(1.0, bytes[2] / 255.0 / a), 1);
    model_->setBrushColor(c);
    model_->setFillColor(c);
    const double t = time();
    for (const Layer &l : model_->selectedLayers()) {
        if (l->kind != LayerKind::shape || !l->shape)
            continue;
        model_->updateLayer(l->id, QStringLiteral("eyedropper"), true, [&](Layer &target) {
            if (!target->shape)
                return;
            ShapeContent &shape = *target->shape;
            // Away from design time an animated fill gets a key at the playhead, keeping its other
            // keys; otherwise the base colour changes.
            if (!isDesignTime(t) && shape.fill.isAnimated())
                shape.fill.setKeyframe(c, t);
            else
                shape.fill.base = c;
            shape.fillType = PaintType::solid;
        });
    }
}

}  // namespace quorl
