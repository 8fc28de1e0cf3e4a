#include "canvas/canvas_painter.h"

#include "canvas/canvas_overlays.h"
#include "render/renderer.h"
#include "widgets/theme.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace quorl {

namespace {

double usable(double side) { return std::isfinite(side) && side > 0 ? side : 0; }

// The artboard in view points.
QRectF artboardRect(const CanvasController &c)
{
    const QuorlDocument &doc = c.model().document();
    return c.view().toView(QRectF(0, 0, usable(doc.width), usable(doc.height)));
}

QRect deviceRect(const QRectF &r, double dpr)
{
    return QRectF(r.topLeft() * dpr, r.size() * dpr).toAlignedRect();
}

// A soft shadow around the card, one point down, as rings of thin black; only the rings are
// filled, never the area the card covers.
void paintShadow(QPainter &painter, const QRectF &card)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(Qt::NoPen);
    for (int i = 4; i >= 1; --i) {
        QColor c(0, 0, 0);
        c.setAlphaF(0.1f * float(5 - i) / 10.0f);
        QPainterPath ring;
        ring.setFillRule(Qt::OddEvenFill);
        ring.addRect(card.adjusted(-i, -i + 1, i, i + 1));
        ring.addRect(card);
        painter.fillPath(ring, c);
    }
    painter.restore();
}

}  // namespace

void CanvasPainter::invalidate() { valid_ = QRegion(); }

void CanvasPainter::invalidate(const QRectF &area)
{
    if (!key_ || area.isNull()) {
        invalidate();
        return;
    }
    const QRectF view = canvas_.view().toView(area);
    valid_ -= deviceRect(view, key_->dpr).adjusted(-2, -2, 2, 2);
}

void CanvasPainter::paint(QPainter &painter, const QRect &exposed, double dpr)
{
    lastRendered_ = 0;
    const EditorModel &model = canvas_.model();
    const QuorlDocument &doc = model.document();
    painter.save();
    painter.setClipRect(exposed, Qt::IntersectClip);
    painter.fillRect(exposed, Swiss::nsCanvas);

    const QRectF card = artboardRect(canvas_);
    const QFont captionFont = Swiss::nsFont(10.5, QFont::Normal);
    painter.setFont(captionFont);
    painter.setPen(Swiss::nsSub);
    painter.drawText(QPointF(card.left(), card.top() - 20 + QFontMetricsF(captionFont).ascent()),
                     canvasCaption(doc, model.documentName()));

    if (!card.isEmpty()) {
        paintShadow(painter, card);
        paintArtboard(painter, exposed, dpr);
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.setPen(QPen(Swiss::nsRule, 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(card.adjusted(-1, -1, 0, 0));
        painter.restore();
    }
    if (doc.grid.visible)
        drawGrid(painter);
    paintOverlays(painter, canvasOverlays(canvas_));
    painter.restore();
}

void CanvasPainter::paintArtboard(QPainter &painter, const QRect &exposed, double dpr)
{
    const EditorModel &model = canvas_.model();
    const QuorlDocument &doc = model.document();
    const ViewTransform &view = canvas_.view();
    const QSize size(int(std::ceil(canvas_.viewSize().width() * dpr)), int(std::ceil(canvas_.viewSize().height() * dpr)));
    if (size.isEmpty())
        return;
    const Key key{view, size, dpr, model.currentTime(), canvas_.state().editingTextID};
    if (!key_ || !(*key_ == key) || cache_.size() != size) {
        key_ = key;
        valid_ = QRegion();
        if (cache_.size() != size)
            cache_ = QImage(size, QImage::Format_RGBA8888_Premultiplied);
        if (cache_.isNull())
            return;
    }
    if (!(doc == drawn_)) {
        drawn_ = doc;
        valid_ = QRegion();
    }

    const QRect board = deviceRect(artboardRect(canvas_), dpr).intersected(cache_.rect());
    const QRect shown = deviceRect(QRectF(exposed), dpr).intersected(board);
    if (shown.isEmpty())
        return;
    const QRegion need = QRegion(shown) - valid_;
    if (!need.isEmpty()) {
        QPainter p(&cache_);
        p.setClipRegion(need);
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.fillRect(need.boundingRect(), Qt::white);
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        const double w = usable(doc.width), h = usable(doc.height);
        if (doc.background().a < 1) {
            // Only the squares under the pixels being rendered.
            const double cell = checkerCell * dpr;
            const QPointF corner = view.origin * dpr;
            const QRect area = need.boundingRect();
            const qint64 i0 = std::max<qint64>(0, qint64(std::floor((area.top() - corner.y()) / cell)));
            const qint64 j0 = std::max<qint64>(0, qint64(std::floor((area.left() - corner.x()) / cell)));
            const QRectF whole(corner, QSizeF(w * view.zoom * dpr, h * view.zoom * dpr));
            const QColor grey = QColor::fromRgbF(0.93f, 0.93f, 0.93f);
            for (qint64 i = i0; corner.y() + i * cell < std::min<double>(area.bottom() + 1, whole.bottom()); ++i)
                for (qint64 j = j0 + ((i + j0) % 2); corner.x() + j * cell < std::min<double>(area.right() + 1, whole.right()); j += 2)
                    p.fillRect(QRectF(corner.x() + j * cell, corner.y() + i * cell, cell, cell).intersected(whole), grey);
        }
        p.setTransform(QTransform(view.zoom * dpr, 0, 0, view.zoom * dpr, view.origin.x() * dpr, view.origin.y() * dpr));
        p.setClipRect(QRectF(0, 0, w, h), Qt::IntersectClip);
        RenderOptions options;
        options.time = model.currentTime();
        options.frames = &VideoFrameProvider::preview();
        options.rasterOverrides = canvas_.rasterOverrides();
        if (canvas_.state().editingTextID)
            options.hidden.insert(*canvas_.state().editingTextID);
        options.smoothImages = view.zoom < 3;
        Renderer::render(doc, p, options);
        p.end();
        valid_ += need;
        for (const QRect &r : need)
            lastRendered_ += qint64(r.width()) * r.height();
        ++renderPasses_;
    }
    for (const QRect &r : QRegion(shown))
        painter.drawImage(QRectF(QPointF(r.topLeft()) / dpr, QSizeF(r.size()) / dpr), cache_, r);
}

void CanvasPainter::drawGrid(QPainter &painter) const
{
    const QuorlDocument &doc = canvas_.model().document();
    const LayoutGrid &grid = doc.grid;
    const ViewTransform &view = canvas_.view();
    const double w = usable(doc.width), h = usable(doc.height);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    for (const QRectF &column : grid.columnRects(QSizeF(w, h))) {
        const QRectF r = view.toView(column);
        painter.fillRect(r, overlayAccent(0.06));
        painter.setPen(QPen(overlayAccent(0.35), 0.5));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(r);
    }
    if (grid.baseline > 1 && std::isfinite(grid.baseline) && std::isfinite(grid.margin)) {
        // Only the lines inside the view: a fine baseline on a tall document stays cheap.
        const double top = std::max(grid.margin, (0 - view.origin.y()) / view.zoom);
        const double bottom = std::min(h - grid.margin, (canvas_.viewSize().height() - view.origin.y()) / view.zoom);
        QPainterPath lines;
        const double first = std::ceil((top - grid.margin) / grid.baseline);
        for (double k = std::max(first, 0.0);; ++k) {
            const double y = grid.margin + k * grid.baseline;
            if (!(y <= bottom))
                break;
            lines.moveTo(view.toView(QPointF(grid.margin, y)));
            lines.lineTo(view.toView(QPointF(w - grid.margin, y)));
        }
        painter.strokePath(lines, QPen(overlayAccent(0.18), 0.5));
    }
    painter.restore();
}

}  // namespace quorl
