#include "render/text_painter.h"

#include "render/render_internal.h"

namespace quorl {

void drawText(const TextLayout &layout, QPainter &painter)
{
    const QColor colour = layout.color().toColor();
    if (colour.alpha() == 0)
        return;
    const QTransform saved = painter.worldTransform();
    const QPen savedPen = painter.pen();
    painter.setPen(QPen(colour));
    for (const TextLayout::Line &line : layout.lines()) {
        if (line.visibleGlyphRuns.isEmpty() || !Renderer::isUsable(line.transform))
            continue;
        // Runs are at the reference size with the base line at y = 0; the line's transform
        // scales them to the font size and places them.
        painter.setWorldTransform(line.transform * saved);
        for (const QGlyphRun &run : line.visibleGlyphRuns)
            painter.drawGlyphRun(QPointF(0, 0), run);
    }
    painter.setWorldTransform(saved);
    painter.setPen(savedPen);
}

}  // namespace quorl
