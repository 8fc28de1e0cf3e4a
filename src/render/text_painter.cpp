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

// ---- glyph edges laid over with plain "over" --------------------------------------------------
//
// The raster engine blends the edges of glyphs from CFF outlines (whose stems FreeType darkens)
// into opaque pixels with a gamma correction, and into pixels that are not opaque without: type
// drawn onto a transparent picture (a group composited as one, a picture the canvas keeps) and
// laid over the page shows heavier than the same type drawn on the page. Such glyphs are drawn
// here as their coverage, turned by a table into premultiplied colour and laid over with plain
// "over", which gives the same pixels whether laid on the page at once or through any number
// of clear pictures. The table is the gamma-corrected blend over the ground that contrasts with
// the colour (white paper under dark type, black under light), so that type looks there as the
// raster engine draws it. Other glyphs the raster engine already blends plainly.

// The raster engine's text gamma on this platform.
constexpr double textGamma = 1.7;
// Glyphs the raster engine draws from its glyph cache up to this size (device pixels); larger
// ones are filled as outlines, which blend plainly.
constexpr double largestCachedGlyph = 64;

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
    const std::array<double, 3> c{qRed(colour) / 255.0, qGreen(colour) / 255.0, qBlue(colour) / 255.0};
    const double alpha = qAlpha(colour) / 255.0;
    const double luminance = 0.299 * c[0] + 0.587 * c[1] + 0.114 * c[2];
    const double ground = luminance < 0.5 ? 1.0 : 0.0;
    const auto blended = [&](double k, double over) {
        return std::pow((1 - k) * std::pow(ground, textGamma) + k * std::pow(over, textGamma), 1 / textGamma);
    };
    const auto byte = [](double v) { return uchar(std::clamp(std::lround(v * 255), 0L, 255L)); };
    CoverageTable &table = tables[colour];
    for (int i = 0; i < 256; ++i) {
        const double k = i / 255.0;
        // The coverage that blends the colour's luminance as the gamma-corrected blend does,
        // and each channel within it as that blend gives the channel over the ground.
        const double a = std::clamp((blended(k, luminance) - ground) / (luminance - ground), 0.0, 1.0);
        std::array<uchar, 3> rgb;
        for (int ch = 0; ch < 3; ++ch)
            rgb[ch] = byte(alpha * std::clamp(blended(k, c[ch]) - ground * (1 - a), 0.0, a));
        table[i] = qRgba(rgb[0], rgb[1], rgb[2], byte(alpha * a));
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
    const CoverageTable &table = coverageTable(colour.rgba());
    const QTransform saved = painter.worldTransform();
    painter.setWorldTransform(QTransform());
    for (int top = area.top(); top <= area.bottom(); top += rows) {
        const QRect band(area.left(), top, area.width(), std::min(rows, area.bottom() + 1 - top));
        for (const QRect &inked : colouredGlyphs(picture, band, runs, table)) {
            painter.drawImage(band.topLeft() + inked.topLeft(), picture, inked);
            for (int y = inked.top(); y <= inked.bottom(); ++y)
                std::memset(picture.scanLine(y) + 4 * inked.left(), 0, 4 * size_t(inked.width()));
        }
    }
    painter.setWorldTransform(saved);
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
