#include "app/artboard_view.h"

#include "editor/editor_model.h"
#include "render/renderer.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace quorl {

namespace {
constexpr int margin = 24;
const QColor surround(0xE6, 0xE5, 0xE0);
}  // namespace

ArtboardView::ArtboardView(EditorModel *model, QWidget *parent) : QWidget(parent), model_(model)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    connect(model, &EditorModel::documentChanged, this, qOverload<>(&QWidget::update));
    connect(model, &EditorModel::playheadChanged, this, qOverload<>(&QWidget::update));
}

void ArtboardView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), surround);
    if (!model_)
        return;
    const QuorlDocument &doc = model_->document();
    const QRectF room = QRectF(rect()).adjusted(margin, margin, -margin, -margin);
    if (room.isEmpty() || !(doc.width > 0) || !(doc.height > 0))
        return;
    // Rendered at the device's pixel size, so the picture stays sharp on dense screens.
    const double fit = std::min(room.width() / doc.width, room.height() / doc.height);
    const double ratio = devicePixelRatioF();
    const std::optional<QImage> frame = Renderer::renderFrame(doc, model_->currentTime(), nullptr, fit * ratio);
    if (!frame)
        return;
    QImage image = *frame;
    image.setDevicePixelRatio(ratio);
    const QSizeF shown(image.width() / ratio, image.height() / ratio);
    const QPointF origin(room.center().x() - shown.width() / 2, room.center().y() - shown.height() / 2);
    painter.drawImage(origin, image);
}

}  // namespace quorl
