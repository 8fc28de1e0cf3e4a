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

// The run's font at another pixel size. Each size is a font engine with its own glyph cache,
// so they are kept (per thread, as font engines belong to one) and reused frame after frame. An
// animated size or zoom makes a new size every frame: past 512, start again rather than grow.
QRawFont fontAtSize(const QRawFont &font, double pixelSize)
{
    return Renderer::keptForFont(font, pixelSize, 512, [&] {
        QRawFont out = font;
        out.setPixelSize(pixelSize);
        return out;
    });
}

// ---- glyph edges laid over with plain "over" --------------------------------------------------
//
// The raster engine blends the edges of glyphs from CFF outlines (whose stems FreeType darkens)
// into opaque pixels with a gamma correction, and into pixels that are not opaque without: type
// drawn onto a transparent picture (a group composited as one, a picture the canvas keeps) and
// laid over the page shows heavier than the same type drawn on the page. Such glyphs are drawn
// here as their coverage, each level turned into the text's colour at an alpha and laid over
// with plain "over", which gives the same pixels whether laid on the page at once or through
// any number of clear pictures. Other glyphs the raster engine already blends plainly.
//
// No one alpha gives what the gamma-corrected blend gives on every ground: an edge shows more of
// the colour on grounds darker than the colour than on lighter ones (half coverage of mid grey
// shows 67 % of it on black, 44 % on white; of red, 67 % on black, 34 % on white). So the alpha
// follows from what every way of drawing the type knows alike, the colour and its ground: the
// opaque colour the document lays under the type where it tells one, else the page (the
// artboard's background):
// - type that shows on its ground gets the share the blend gives it there: on that ground it
//   weighs as the raster engine draws it there, in any colour;
// - type in about its ground's colour shows only on other layers: it gets the share that errs
//   least, in proportion, against the blend's on the greys from black to white it shows on;
// and between them a mean weighted by how far the colour stands from the ground's, so that the
// weight changes smoothly with both. The colour keeps its hue, so type on a ground of its own
// colour vanishes there, as under the blend.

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

using Rgb = std::array<double, 3>;
// Something for each coverage level, 0–255.
template <class T>
using PerCoverage = std::array<T, 256>;

double ramp(double v, double from, double to)
{
    return std::clamp((v - from) / (to - from), 0.0, 1.0);
}

// For each coverage level, the logarithm of the share of the colour's difference from `ground`
// that the gamma-corrected blend shows there, summed over the channels: the alpha that, laid
// over with plain "over", gives the same ink on that ground. A colour that is not opaque is
// first laid over the ground plainly, as the raster engine does.
PerCoverage<double> logShares(const Rgb &colour, double alpha, const Rgb &ground)
{
    Rgb under, over, full;
    double difference = 0;
    for (int ch = 0; ch < 3; ++ch) {
        under[ch] = std::pow(ground[ch], textGamma);
        over[ch] = std::pow(alpha * colour[ch] + (1 - alpha) * ground[ch], textGamma);
        full[ch] = alpha * std::abs(colour[ch] - ground[ch]);
        difference += full[ch];
    }
    PerCoverage<double> out{};
    for (int i = 1; i < 256; ++i) {
        const double k = i / 255.0;
        // Where the colour is the ground's, any edge shows nothing; in the limit, the coverage.
        if (difference < 1e-6) {
            out[i] = std::log(k);
            continue;
        }
        double shown = 0;
        for (int ch = 0; ch < 3; ++ch)
            if (full[ch] > 0)
                shown += std::abs(std::pow((1 - k) * under[ch] + k * over[ch], 1 / textGamma) - ground[ch]);
        out[i] = std::log(std::max(shown / difference, 1e-9));
    }
    return out;
}

// The logarithm of the share for type that shows on other layers than its ground: over the greys
// from black to white, each counted as far as the colour stands from it (not at all within a
// fifth of the range, fully from half of it), the share whose largest counted error is least.
PerCoverage<double> balancedLogShares(const Rgb &colour, double alpha)
{
    constexpr int grounds = 11;
    std::array<PerCoverage<double>, grounds> shares;
    std::array<double, grounds> counted;
    for (int j = 0; j < grounds; ++j) {
        const double grey = j / double(grounds - 1);
        shares[j] = logShares(colour, alpha, {grey, grey, grey});
        const double apart = (std::abs(colour[0] - grey) + std::abs(colour[1] - grey) + std::abs(colour[2] - grey)) / 3;
        counted[j] = ramp(apart, 0.2, 0.5);
    }
    PerCoverage<double> out{};
    for (int i = 1; i < 256; ++i) {
        // The least largest weighted distance to points on a line is the largest, over pairs,
        // of their distance times the product of their weights over the sum, reached at their
        // weighted mean. A colour stands at least half the way from black or from white.
        double worst = -1;
        for (int a = 0; a < grounds; ++a) {
            for (int b = a; b < grounds; ++b) {
                const double wa = counted[a], wb = counted[b];
                if (wa <= 0 || wb <= 0)
                    continue;
                const double error = wa * wb * std::abs(shares[a][i] - shares[b][i]) / (wa + wb);
                if (error > worst) {
                    worst = error;
                    out[i] = (wa * shares[a][i] + wb * shares[b][i]) / (wa + wb);
                }
            }
        }
    }
    return out;
}

// A glyph pixel's coverage (0–255) as the premultiplied colour to lay over (ARGB32).
using CoverageTable = PerCoverage<quint32>;

const CoverageTable &coverageTable(QRgb colour, QRgb ground)
{
    thread_local std::unordered_map<quint64, CoverageTable> tables;
    const quint64 key = quint64(colour) << 32 | ground;
    if (const auto it = tables.find(key); it != tables.end())
        return it->second;
    if (tables.size() >= 256)
        tables.clear();
    const Rgb c{qRed(colour) / 255.0, qGreen(colour) / 255.0, qBlue(colour) / 255.0};
    const Rgb under{qRed(ground) / 255.0, qGreen(ground) / 255.0, qBlue(ground) / 255.0};
    const double alpha = qAlpha(colour) / 255.0;
    // How far the type shows on its ground: by the channel that stands farthest from the ground's.
    double apart = 0;
    for (int ch = 0; ch < 3; ++ch)
        apart = std::max(apart, std::abs(c[ch] - under[ch]));
    const double onGround = qAlpha(ground) / 255.0 * ramp(apart, 0.05, 0.25);
    PerCoverage<double> share{};
    if (onGround > 0)
        share = logShares(c, alpha, under);
    if (onGround < 1) {
        const PerCoverage<double> elsewhere = balancedLogShares(c, alpha);
        for (int i = 1; i < 256; ++i)
            share[i] = onGround * share[i] + (1 - onGround) * elsewhere[i];
    }
    const auto byte = [](double v) { return int(std::clamp(std::lround(v * 255), 0L, 255L)); };
    CoverageTable &table = tables[key];
    table[0] = 0;
    for (int i = 1; i < 256; ++i) {
        const double a = alpha * std::min(std::exp(share[i]), 1.0);
        table[i] = qRgba(byte(a * c[0]), byte(a * c[1]), byte(a * c[2]), byte(a));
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

void drawThroughCoverage(QPainter &painter, const QList<PlacedRun> &runs, const QColor &colour, const QColor &ground)
{
    // The painter's opacity counts as the colour's alpha, on which the blend's share depends.
    // (Under a painter's opacity the raster engine drops the gamma correction: type fading in
    // would change its weight as it reached full opacity.)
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
    const CoverageTable &table = coverageTable(seen.rgba(), ground.rgba());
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

void drawText(const TextLayout &layout, QPainter &painter, const QColor &ground)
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
        drawThroughCoverage(painter, throughCoverage, colour, ground);
    painter.setPen(savedPen);
}

}  // namespace quorl
