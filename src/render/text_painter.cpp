#include "render/text_painter.h"

#include "render/render_internal.h"

#include <QHash>
#include <QPaintEngine>
#include <QRawFont>

#include <array>
#include <cmath>
#include <cstring>
#include <unordered_map>

namespace quorl {

namespace {

// FreeType sizes glyphs in 64ths of a pixel; finer sizes would only make more font engines.
double quantisedPixelSize(double px)
{
    return std::round(px * 64) / 64;
}

// Glyphs the raster engine draws from its glyph cache up to this size (device pixels); larger
// ones are filled as outlines, which blend plainly.
constexpr double largestCachedGlyph = 64;

// The run's font at another pixel size. Each size is a font engine with its own glyph cache,
// so they are kept (per thread, as font engines belong to one) and reused frame after frame. An
// animated size or zoom makes a new size every frame: past 512, start again rather than grow.
//
// Glyphs filled as outlines use no glyph cache, and a kept engine fills them a little apart once
// the same face (which the engines share) has been drawn at other sizes or turns meanwhile: the
// same frame drawn again, or a still title in a movie, came out different at its edges. They get
// a new font each time, which costs less than filling the outlines.
QRawFont fontAtSize(const QRawFont &font, double pixelSize)
{
    const auto make = [&] {
        QRawFont out = font;
        out.setPixelSize(pixelSize);
        return out;
    };
    if (pixelSize >= largestCachedGlyph)
        return make();
    return Renderer::keptForFont(font, pixelSize, 512, make);
}

// ---- glyph edges laid over with plain "over" --------------------------------------------------
//
// The raster engine blends the edges of glyphs from CFF outlines (whose stems FreeType darkens)
// into opaque pixels with a gamma correction, and into pixels that are not opaque without: type
// drawn onto a transparent picture (a group composited as one, a picture the canvas keeps) and
// laid over the page shows heavier than the same type drawn on the page, and on the page its
// weight hangs on what lies under it (half coverage of red shows 67 % of it on black, 34 % on
// white). Such glyphs are drawn here as their coverage, each level turned into the text's colour
// at an alpha and laid over with plain "over", as grey-scale type is commonly laid: the same
// pixels whether laid on the page at once or through any number of clear pictures, and the same
// weight on any ground. Other glyphs the raster engine already blends plainly.
//
// The alpha is the coverage through a curve picked by the type's colour alone. The raster engine's
// blend depends on the ground: on black it shows every colour at coverage^(1/gamma), on white
// each channel at its own share, from 1 - (1 - coverage)^(1/gamma) for black to the coverage
// itself for a colour near white. Light type is read on dark grounds and dark type on light
// ones, so the curve is the one the raster engine gives the colour on black for light colours,
// on white for dark ones, and a mean of the two weighed by the colour's luma between: either
// polarity keeps the weight the raster engine gives it on white and black paper, a colour a
// level lighter weighs the same within a fraction of a percent, and what lies under the type
// still never matters.

// The raster engine's text gamma on this platform.
constexpr double textGamma = 1.7;
// A colour darker than the first luma is taken for type on light paper, one lighter than the
// second for type on dark paper, and one between for either by degrees.
constexpr double darkColourLuma = 0.25, lightColourLuma = 0.75;

// Of coded sRGB components (0–1), as type's ink is seen.
double luma(double r, double g, double b)
{
    return 0.2126 * r + 0.7152 * g + 0.0722 * b;
}

bool blendsWithGamma(const QRawFont &font)
{
    thread_local QHash<QRawFont, bool> known;
    if (const auto it = known.constFind(font); it != known.cend())
        return *it;
    const bool cff = !font.fontTable("CFF ").isEmpty() || !font.fontTable("CFF2").isEmpty();
    if (known.size() >= 256)
        known.clear();
    known.insert(font, cff);
    return cff;
}

// A glyph pixel's coverage (0–255) as the premultiplied colour to lay over (ARGB32).
using CoverageTable = std::array<quint32, 256>;

const CoverageTable &coverageTable(QRgb colour)
{
    thread_local std::unordered_map<QRgb, CoverageTable> tables;
    if (const auto it = tables.find(colour); it != tables.end())
        return it->second;
    if (tables.size() >= 256)
        tables.clear();
    const QColor opaque = QColor::fromRgb(qRed(colour), qGreen(colour), qBlue(colour));
    const double alpha = qAlpha(colour) / 255.0;
    const auto byte = [](double v) { return int(std::clamp(std::lround(v * 255), 0L, 255L)); };
    CoverageTable &table = tables[colour];
    table[0] = 0;
    for (int i = 1; i < 256; ++i) {
        const double a = alpha * glyphAlpha(i / 255.0, opaque);
        table[i] = qRgba(byte(a * qRed(colour) / 255.0), byte(a * qGreen(colour) / 255.0), byte(a * qBlue(colour) / 255.0),
                         byte(a));
    }
    return table;
}

struct PlacedRun {
    QTransform toDevice;
    QGlyphRun run;
    double pixelSize;
};

// Whether glyphs may be drawn through their coverage on this painter: a raster image of one
// pixel per device pixel, laid over with plain "over".
bool drawsCoverage(const QPainter &painter)
{
    const QPaintDevice *device = painter.device();
    if (!device || device->devType() != QInternal::Image || !painter.paintEngine()
        || painter.paintEngine()->type() != QPaintEngine::Raster)
        return false;
    return static_cast<const QImage *>(device)->devicePixelRatio() == 1
        && painter.compositionMode() == QPainter::CompositionMode_SourceOver;
}

// The glyphs over `band` (device pixels) in white on the clear pixels of `picture`, whose
// top-left pixel is the band's: there the raster engine blends plainly, and each pixel's alpha
// is its coverage. Then each covered pixel becomes the colour the table gives. Returns the boxes
// of those (in the picture), one for each run of rows that holds some, such as a line of type.
QList<QRect> colouredGlyphs(QImage &picture, const QRect &band, const QList<PlacedRun> &runs, const CoverageTable &table)
{
    {
        QPainter p(&picture);
        p.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
        p.setClipRect(QRect(QPoint(0, 0), band.size()));
        p.setPen(QPen(Qt::white));
        const QTransform toBand = QTransform::fromTranslate(-band.left(), -band.top());
        for (const PlacedRun &r : runs) {
            p.setWorldTransform(r.toDevice * toBand);
            p.drawGlyphRun(QPointF(0, 0), r.run);
        }
    }
    // Most of the box lies between glyphs: it is passed over four clear pixels at a time.
    const qsizetype line = picture.bytesPerLine();
    uchar *bits = picture.bits();
    const int width = band.width();
    QList<QRect> boxes;
    QRect box;
    for (int y = 0; y < band.height(); ++y) {
        auto *row = reinterpret_cast<quint32 *>(bits + y * line);
        int first = -1, last = -1;
        const auto colour = [&](int from, int to) {
            for (int x = from; x < to; ++x) {
                if (!row[x])
                    continue;
                row[x] = table[qAlpha(row[x])];
                if (first < 0)
                    first = x;
                last = x;
            }
        };
        int x = 0;
        for (; x + 4 <= width; x += 4) {
            quint64 pair[2];
            std::memcpy(pair, row + x, 16);
            if (pair[0] | pair[1])
                colour(x, x + 4);
        }
        colour(x, width);
        if (first < 0) {
            if (!box.isNull())
                boxes.append(std::exchange(box, QRect()));
            continue;
        }
        box |= QRect(first, y, last - first + 1, 1);
    }
    if (!box.isNull())
        boxes.append(box);
    return boxes;
}

void drawThroughCoverage(QPainter &painter, const QList<PlacedRun> &runs, const QColor &colour)
{
    // The painter's opacity counts as the colour's alpha, so that one table lays the glyphs.
    QColor seen = colour;
    seen.setAlphaF(float(colour.alphaF() * painter.opacity()));
    if (seen.alpha() == 0)
        return;
    const auto *device = static_cast<const QImage *>(painter.device());
    QRectF box;
    for (const PlacedRun &r : runs) {
        // Accents and overhangs reach beyond the run's box: half an em around it holds them.
        const double margin = r.pixelSize / 2 + 2;
        box |= r.toDevice.mapRect(r.run.boundingRect()).adjusted(-margin, -margin, margin, margin);
    }
    if (!Renderer::isFinite(box))
        return;
    QRect area = box.intersected(QRectF(device->rect())).toAlignedRect().intersected(device->rect());
    if (painter.hasClipping())
        area &= painter.worldTransform().mapRect(painter.clipBoundingRect()).toAlignedRect().adjusted(-1, -1, 1, 1);
    if (area.isEmpty())
        return;

    // In bands of a picture this thread keeps clear between uses, with the raster engine it
    // keeps: a fresh one for each text costs more than its glyphs, and a large text needs no
    // large picture. Cleared by hand where drawn: the painter hands large fills to other threads.
    constexpr qint64 bandPixels = 1 << 20;
    const int rows = int(std::clamp<qint64>(bandPixels / area.width(), 1, area.height()));
    thread_local QImage picture;
    if (picture.width() < area.width() || picture.height() < rows) {
        picture = QImage(std::max(picture.width(), area.width()), std::max(picture.height(), rows),
                         QImage::Format_ARGB32_Premultiplied);
        if (picture.isNull())
            return;
        std::memset(picture.bits(), 0, size_t(picture.sizeInBytes()));
    }
    const CoverageTable &table = coverageTable(seen.rgba());
    const QTransform saved = painter.worldTransform();
    const qreal savedOpacity = painter.opacity();
    painter.setWorldTransform(QTransform());
    painter.setOpacity(1);
    for (int top = area.top(); top <= area.bottom(); top += rows) {
        const QRect band(area.left(), top, area.width(), std::min(rows, area.bottom() + 1 - top));
        for (const QRect &inked : colouredGlyphs(picture, band, runs, table)) {
            painter.drawImage(band.topLeft() + inked.topLeft(), picture, inked);
            for (int y = inked.top(); y <= inked.bottom(); ++y)
                std::memset(picture.scanLine(y) + 4 * inked.left(), 0, 4 * size_t(inked.width()));
        }
    }
    painter.setOpacity(savedOpacity);
    painter.setWorldTransform(saved);
}

}  // namespace

double glyphAlpha(double coverage, const QColor &colour)
{
    const double k = std::clamp(coverage, 0.0, 1.0);
    const double r = colour.redF(), g = colour.greenF(), b = colour.blueF();
    const double y = luma(r, g, b);
    const double onBlack = std::pow(k, 1 / textGamma);
    const double t = std::clamp((y - darkColourLuma) / (lightColourLuma - darkColourLuma), 0.0, 1.0);
    const double light = t * t * (3 - 2 * t);
    if (light >= 1)
        return onBlack;
    // Each channel blended in gamma space over white, the channels weighed together as luma.
    const auto overWhite = [&](double c) { return std::pow(1 - k + k * std::pow(c, textGamma), 1 / textGamma); };
    const double onWhite = (1 - luma(overWhite(r), overWhite(g), overWhite(b))) / (1 - y);
    return (1 - light) * onWhite + light * onBlack;
}

void drawText(const TextLayout &layout, QPainter &painter)
{
    const QColor colour = layout.color().toColor();
    if (colour.alpha() == 0)
        return;
    const QTransform saved = painter.worldTransform();
    const QPen savedPen = painter.pen();
    painter.setPen(QPen(colour));
    const bool coverage = drawsCoverage(painter);
    QList<PlacedRun> throughCoverage;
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
        const QTransform sizedToDevice = QTransform::fromScale(1 / f, 1 / f) * toDevice;
        painter.setWorldTransform(sizedToDevice);
        for (const QGlyphRun &run : line.visibleGlyphRuns) {
            QGlyphRun sized = run;
            sized.setRawFont(fontAtSize(run.rawFont(), px));
            QList<QPointF> positions = run.positions();
            for (QPointF &p : positions)
                p *= f;
            sized.setPositions(positions);
            const QRectF box = run.boundingRect();
            sized.setBoundingRect(QRectF(box.topLeft() * f, box.size() * f));
            if (coverage && px < largestCachedGlyph && blendsWithGamma(run.rawFont()))
                throughCoverage.append({sizedToDevice, sized, px});
            else
                painter.drawGlyphRun(QPointF(0, 0), sized);
        }
    }
    painter.setWorldTransform(saved);
    if (!throughCoverage.isEmpty())
        drawThroughCoverage(painter, throughCoverage, colour);
    painter.setPen(savedPen);
}

}  // namespace quorl
