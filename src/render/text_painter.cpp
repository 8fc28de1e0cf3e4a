#include "render/text_painter.h"

#include "render/render_internal.h"

#include <QHash>
#include <QRawFont>

#include <cmath>

namespace quorl {

namespace {

// FreeType sizes glyphs in 64ths of a pixel; finer sizes would only make more font engines.
double quantisedPixelSize(double px)
{
    return std::round(px * 64) / 64;
}

struct SizedFontKey {
    QRawFont font;
    double pixelSize;
    friend bool operator==(const SizedFontKey &a, const SizedFontKey &b)
    {
        return a.pixelSize == b.pixelSize && a.font == b.font;
    }
    friend size_t qHash(const SizedFontKey &k, size_t seed = 0) { return qHashMulti(seed, k.font, k.pixelSize); }
};

// The run's font at another pixel size. Each size is a font engine with its own glyph cache,
// so they are kept (per thread, as font engines belong to one) and reused frame after frame.
QRawFont fontAtSize(const QRawFont &font, double pixelSize)
{
    thread_local QHash<SizedFontKey, QRawFont> sized;
    const SizedFontKey key{font, pixelSize};
    if (const auto it = sized.constFind(key); it != sized.cend())
        return *it;
    // An animated size or zoom makes a new size every frame: start again rather than grow.
    if (sized.size() >= 512)
        sized.clear();
    QRawFont out = font;
    out.setPixelSize(pixelSize);
    sized.insert(key, out);
    return out;
}

}  // namespace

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
        const QTransform toDevice = line.transform * saved;
        // Glyphs are drawn from a font at the size they reach on the device. Drawn at the
        // reference size through a scaling transform, every distinct size would be a scaled
        // glyph set of the reference font, and FreeType keeps only a handful of those.
        const double reference = TextLayout::referencePixelSize;
        const double px = toDevice.isAffine() ? quantisedPixelSize(reference * std::sqrt(std::abs(toDevice.determinant()))) : 0;
        if (!(px >= 1 && px <= 16384)) {
            painter.setWorldTransform(toDevice);
            for (const QGlyphRun &run : line.visibleGlyphRuns)
                painter.drawGlyphRun(QPointF(0, 0), run);
            continue;
        }
        const double f = px / reference;
        painter.setWorldTransform(QTransform::fromScale(1 / f, 1 / f) * toDevice);
        for (const QGlyphRun &run : line.visibleGlyphRuns) {
            QGlyphRun sized = run;
            sized.setRawFont(fontAtSize(run.rawFont(), px));
            QList<QPointF> positions = run.positions();
            for (QPointF &p : positions)
                p *= f;
            sized.setPositions(positions);
            const QRectF box = run.boundingRect();
            sized.setBoundingRect(QRectF(box.topLeft() * f, box.size() * f));
            painter.drawGlyphRun(QPointF(0, 0), sized);
        }
    }
    painter.setWorldTransform(saved);
    painter.setPen(savedPen);
}

}  // namespace quorl
