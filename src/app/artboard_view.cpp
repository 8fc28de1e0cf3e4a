/*
 * Paints the editor's document centred in the widget and keeps the editor's zoom in step with the
 * fit. Document changes and resizes both go through mirrorZoom, while painting works out the same
 * fit for itself with fitZoom, so header and picture agree.
 */
#include "app/artboard_view.h"

#include "widgets/theme.h"
#include "editor/editor_model.h"
#include "render/renderer.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace quorl {

ArtboardView::ArtboardView(EditorModel *model, QWidget *parent) : QWidget(parent), model_(model)
{
    // Qt then skips erasing the background, so paintEvent must fill the whole widget before any
    // early return.
    setAttribute(Qt::WA_OpaquePaintEvent);
    connect(model, &EditorModel::documentChanged, this, [this] {
        mirrorZoom();
        update();
    });
    connect(model, &EditorModel::playheadChanged, this, qOverload<>(&QWidget::update));
    connect(model, &EditorModel::modeChanged, this, qOverload<>(&QWidget::update));
}

double ArtboardView::fitZoom(QSizeF view, QSizeF document)
{
    // The tighter side decides: a 1128 x 928 view and a 1000 x 1000 document give min(1.0, 0.8) =
    // 0.8.
    const double z = std::min((view.width() - 2 * margin) / document.width(), (view.height() - 2 * margin) / document.height());
    // A view smaller than its margins gives a negative zoom, raised to 0.02; a 0 x 0 document in a
    // roomy view gives infinity, replaced by 1.
    return std::isfinite(z) ? std::max(z, 0.02) : 1.0;
}

void ArtboardView::mirrorZoom()
{
    if (model_ && !size().isEmpty())
        model_->setZoom(fitZoom(size(), QSizeF(model_->document().width, model_->document().height)));
}

void ArtboardView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    mirrorZoom();
}

void ArtboardView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), Swiss::nsCanvas);
    if (!model_)
        return;
    const QuorlDocument &doc = model_->document();
    if (!(doc.width > 0) || !(doc.height > 0))
        return;
    const double zoom = fitZoom(size(), QSizeF(doc.width, doc.height));
    // Rendered at the device's pixel size, so the picture stays sharp on dense screens.
    const double ratio = devicePixelRatioF();
    const std::optional<QImage> frame = Renderer::renderFrame(doc, model_->currentTime(), nullptr, zoom * ratio);
    if (!frame)
        return;
    QImage image = *frame;
    image.setDevicePixelRatio(ratio);
    // Image pixels divided by the ratio give widget units, which the centring needs.
    const QSizeF shown(image.width() / ratio, image.height() / ratio);
    const QPointF origin((width() - shown.width()) / 2, (height() - shown.height()) / 2);
    painter.drawImage(origin, image);
}

}  // namespace quorl
