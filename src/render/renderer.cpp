// The scene renderer: time windows, transitions, the mask rule, the direct and offscreen passes.
//
// QPainter has no transparency layers and cannot clip to an image, so both are done here with
// bitmaps. On a readable raster destination (an RGBA8888 premultiplied QImage) they work in
// device pixels: a layer drawn as one unit is painted into a bitmap over its device bounds and
// composited back; a rasterised mask snapshots the region it covers and, when its scope ends,
// keeps only the masked part of what was drawn since. On any other device (a PDF page) shapes,
// text and gradients stay vector; units and mask scopes become images at one pixel per
// artboard unit.

#include "render/renderer.h"

#include "model/text_layout.h"
#include "render/compositing.h"
#include "render/effects_processor.h"
#include "render/material_processor.h"
#include "render/render_internal.h"
#include "render/text_painter.h"

#include <QPaintEngine>
#include <QSemaphore>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <vector>

namespace quorl::Renderer {

namespace {

// Layers show from inTime up to outTime, both moved this much earlier.
constexpr double windowSlack = 1e-6;
// A rasterised mask never looks beyond this square of device space.
const QRect deviceLimit(-16384, -16384, 32768, 32768);

// The device rows each layer of the artboard can touch, in the order the tree is walked (a layer,
// then its children's subtrees), found once for all the bands of a frame.
struct BandPlan {
    struct Entry {
        int top = std::numeric_limits<int>::min();     // rows [top, bottom); top >= bottom: none
        int bottom = std::numeric_limits<int>::max();
        int size = 1;                                  // entries of the layer's subtree, its own included
    };
    std::vector<Entry> entries;
    // A line is stroked thinner than a device pixel: see renderFrameInBands.
    std::atomic<bool> thinLines = false;
};

struct Ctx {
    QPainter *p = nullptr;
    QImage *img = nullptr;   // readable raster destination; null for PDF pages and other devices
    QTransform base;         // artboard space → the painter's device
    QRectF clip;             // device-space bounds of what drawing may still change; empty: nothing
    bool blendModes = false; // the device composites Qt's separable blend modes itself
    bool cull = false;       // the clip leaves out much of the device: layers wholly outside it are skipped
    const QuorlDocument *doc = nullptr;
    const RenderOptions *opt = nullptr;
    double travel = 0;
    // Drawing one band: the layers whose rows miss [bandTop, bandBottom) are not even placed.
    const BandPlan *plan = nullptr;
    int bandTop = 0, bandBottom = 0;
};

void setHints(QPainter &p, const RenderOptions &options)
{
    p.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform, options.smoothImages);
}

QImage *rasterTarget(QPainter &p)
{
    QPaintDevice *device = p.device();
    if (!device || device->devType() != QInternal::Image)
        return nullptr;
    auto *image = static_cast<QImage *>(device);
    if (image->format() != QImage::Format_RGBA8888_Premultiplied || image->devicePixelRatio() != 1)
        return nullptr;
    return image;
}

Ctx makeCtx(QPainter &painter, const QuorlDocument &doc, const RenderOptions &options)
{
    Ctx c;
    c.p = &painter;
    c.img = rasterTarget(painter);
    c.base = painter.worldTransform();
    c.clip = c.img ? QRectF(c.img->rect()) : QRectF(-1e9, -1e9, 2e9, 2e9);
    if (painter.hasClipping())
        c.clip = c.clip.intersected(c.base.mapRect(painter.clipBoundingRect()));
    // A repaint of part of a picture: finding what lies outside costs less than drawing it.
    c.cull = c.img && c.clip.width() * c.clip.height() < 0.5 * double(c.img->width()) * double(c.img->height());
    c.blendModes = painter.paintEngine() && painter.paintEngine()->hasFeature(QPaintEngine::BlendModes);
    c.doc = &doc;
    c.opt = &options;
    c.travel = transitionTravel(doc);
    return c;
}

// A bitmap with its own painter and a context drawing into it. Not movable: the context points
// at the members.
struct Offscreen {
    QImage image;
    QPainter painter;
    Ctx ctx;

    // `base` maps artboard space to the bitmap's pixels. False when the bitmap is missing.
    bool begin(const Ctx &parent, QImage bitmap, const QTransform &base)
    {
        image = std::move(bitmap);
        if (image.isNull() || !painter.begin(&image))
            return false;
        setHints(painter, *parent.opt);
        ctx = parent;
        ctx.p = &painter;
        ctx.img = &image;
        ctx.base = base;
        ctx.clip = QRectF(image.rect());
        ctx.blendModes = true;
        ctx.cull = false;
        ctx.plan = nullptr;
        return true;
    }
    QImage finish()
    {
        painter.end();
        return image;
    }
};

std::optional<QPainter::CompositionMode> qtMode(BlendMode mode)
{
    switch (mode) {
    case BlendMode::normal: return QPainter::CompositionMode_SourceOver;
    case BlendMode::multiply: return QPainter::CompositionMode_Multiply;
    case BlendMode::screen: return QPainter::CompositionMode_Screen;
    case BlendMode::overlay: return QPainter::CompositionMode_Overlay;
    case BlendMode::darken: return QPainter::CompositionMode_Darken;
    case BlendMode::lighten: return QPainter::CompositionMode_Lighten;
    case BlendMode::colorDodge: return QPainter::CompositionMode_ColorDodge;
    case BlendMode::colorBurn: return QPainter::CompositionMode_ColorBurn;
    case BlendMode::softLight: return QPainter::CompositionMode_SoftLight;
    case BlendMode::hardLight: return QPainter::CompositionMode_HardLight;
    case BlendMode::difference: return QPainter::CompositionMode_Difference;
    case BlendMode::exclusion: return QPainter::CompositionMode_Exclusion;
    default: return std::nullopt;  // hue, saturation, color, luminosity
    }
}

bool shows(const Ctx &c, const Layer &layer) { return showsAt(layer, *c.opt); }

// `at`: the layer's place in the band plan, when there is one.
void drawLayer(Ctx &c, const Layer &layer, const QTransform &parent, qsizetype at = 0);
void drawSiblings(Ctx &c, const QList<Layer> &layers, const QTransform &parent, qsizetype first = 0);

// Section 4: the layer's own content. The painter's world transform is already combined × base;
// `combined` maps layer space to artboard space and is the parent of group children.
void drawContent(Ctx &c, const Layer &layer, const QTransform &combined, double reveal, qsizetype at = 0)
{
    const double t = c.opt->time;
    QPainter &p = *c.p;
    switch (layer->kind) {
    case LayerKind::text:
        if (layer->text)
            drawText(TextLayout(*layer->text, t, reveal), p);
        break;
    case LayerKind::shape:
        if (layer->shape)
            drawShape(*layer->shape, p, t, reveal);
        break;
    case LayerKind::group:
        drawSiblings(c, layer->children, combined, at + 1);
        break;
    case LayerKind::raster: {
        const auto override = c.opt->rasterOverrides.constFind(layer->id);
        const QImage image = override != c.opt->rasterOverrides.constEnd() ? *override
            : layer->raster                                                ? layer->raster->image.image()
                                                                           : QImage();
        if (image.isNull())
            break;
        const std::optional<QRectF> bounds = layer.localBounds(t);
        if (bounds && !bounds->isEmpty() && isFinite(*bounds))
            p.drawImage(*bounds, image);
        break;
    }
    case LayerKind::video: {
        if (!layer->video)
            break;
        const VideoContent &v = *layer->video;
        const std::optional<QRectF> bounds = layer.localBounds(t);
        if (!bounds || bounds->isEmpty() || !isFinite(*bounds))
            break;
        // Held at the first frame before the start (and at design time) and 1 ms before the end.
        double source = (t - layer->inTime) * v.speed + v.sourceStart;
        source = std::isnan(source) ? 0.0 : std::max(source, 0.0);
        source = std::min(std::max(v.sourceDuration - 0.001, 0.0), source);
        if (!std::isfinite(source))
            source = 0;
        std::optional<QImage> frame;
        if (c.opt->frames)
            frame = c.opt->frames->frame(v.path, source, c.doc->fps, v.speed);
        if (frame && !frame->isNull())
            p.drawImage(*bounds, *frame);
        else
            p.fillRect(*bounds, QColor::fromRgbF(0.9f, 0.9f, 0.9f));
        break;
    }
    }
}

// Whether the content is one painting operation, so that drawing it at an alpha equals
// compositing it as one unit at that alpha.
bool isSingleOperation(const Layer &layer, double t)
{
    switch (layer->kind) {
    case LayerKind::group: return false;
    case LayerKind::shape:
        return !layer->shape || layer->shape->fillType == PaintType::none || !strokeVisible(*layer->shape, t);
    default: return true;
    }
}

// A generous layer-space box of a leaf layer's ink; nothing for groups (their children may
// reach anywhere).
std::optional<QRectF> inkBounds(const Layer &layer, double t, double reveal)
{
    switch (layer->kind) {
    case LayerKind::shape: {
        if (!layer->shape)
            return QRectF();
        QRectF r = shapePath(*layer->shape, t).controlPointRect();
        if (strokeVisible(*layer->shape, t)) {
            // Miters reach up to five widths from their join.
            const double m = 5 * layer->shape->strokeWidth.value(t) + 1;
            r.adjust(-m, -m, m, m);
        }
        return r;
    }
    case LayerKind::text: {
        if (!layer->text)
            return QRectF();
        const TextLayout layout(*layer->text, t, reveal);
        const QSizeF s = layout.size();
        const double m = 0.5 * layout.fontSize();  // overhanging glyphs
        QRectF r(-s.width() / 2 - m, -s.height() / 2 - m, s.width() + 2 * m, s.height() + 2 * m);
        // Glyphs of unusual fonts can reach beyond any margin of the block: add their own boxes.
        for (const TextLayout::Line &line : layout.lines())
            for (const QGlyphRun &run : line.visibleGlyphRuns)
                if (const QRectF g = line.transform.mapRect(run.boundingRect()); isFinite(g))
                    r |= g;
        return r;
    }
    case LayerKind::group: return std::nullopt;
    default: return layer.localBounds(t);
    }
}

// Draws `draw` (given a context to draw into) as one unit composited with the blend mode and
// alpha. `deviceHint` bounds the ink in the destination's device space.
template <class Draw>
void drawAsUnit(Ctx &c, BlendMode mode, double alpha, std::optional<QRectF> deviceHint, Draw &&draw)
{
    QPainter &p = *c.p;
    // Beyond the offscreen cap: draw straight through at the alpha rather than allocate.
    const auto drawThrough = [&] {
        const qreal saved = p.opacity();
        p.setOpacity(saved * alpha);
        draw(c);
        p.setOpacity(saved);
    };
    if (c.img) {
        QRectF area = c.clip;
        if (deviceHint)
            area = area.intersected(deviceHint->adjusted(-2, -2, 2, 2));
        const QRect rect = area.toAlignedRect().intersected(c.img->rect());
        if (rect.isEmpty())
            return;
        Offscreen off;
        if (!off.begin(c, Compositing::offscreen(rect.width(), rect.height()),
                       c.base * QTransform::fromTranslate(-rect.x(), -rect.y()))) {
            drawThrough();
            return;
        }
        draw(off.ctx);
        const QImage unit = off.finish();
        p.save();
        p.setWorldTransform(QTransform());
        if (mode == BlendMode::normal) {
            p.setOpacity(alpha);
            p.drawImage(rect.topLeft(), unit);
        } else {
            // Blend against what is there, then write the result through the painter so that
            // its clip still applies.
            QImage result = c.img->copy(rect);
            Compositing::blend(result, unit, mode, alpha);
            p.setCompositionMode(QPainter::CompositionMode_Source);
            p.drawImage(rect.topLeft(), result);
        }
        p.restore();
        return;
    }

    // Other devices: the unit becomes an image at one pixel per artboard unit.
    QRectF area(0, 0, std::floor(c.doc->width), std::floor(c.doc->height));
    bool invertible = false;
    const QTransform toArtboard = c.base.inverted(&invertible);
    if (deviceHint && invertible)
        area = area.intersected(toArtboard.mapRect(*deviceHint).adjusted(-2, -2, 2, 2));
    const QRect rect = area.toAlignedRect();
    if (rect.isEmpty())
        return;
    Offscreen off;
    if (!off.begin(c, Compositing::offscreen(rect.width(), rect.height()),
                   QTransform::fromTranslate(-rect.x(), -rect.y()))) {
        drawThrough();
        return;
    }
    draw(off.ctx);
    const QImage unit = off.finish();
    p.save();
    p.setWorldTransform(c.base);
    p.setOpacity(alpha);
    if (const auto m = qtMode(mode); m && c.blendModes)
        p.setCompositionMode(*m);
    p.drawImage(QRectF(rect), unit);
    p.restore();
}

// An artboard-space box holding every pixel drawLayer can paint for the layer with `combined` as
// its transform: its ink, its children's, grown by its effects' reach. Nothing when unknown.
std::optional<QRectF> drawnExtent(const Ctx &c, const Layer &layer, const QTransform &combined, double reveal)
{
    const double t = c.opt->time;
    QRectF box;
    if (layer->kind == LayerKind::group) {
        for (const Layer &child : layer->children) {
            // Mask layers only take away from their siblings; hidden layers draw nothing.
            if (child->mask || !shows(c, child))
                continue;
            const TransitionState state = child.transitionState(t, c.travel);
            const QTransform childCombined = child.renderTransform(t, state) * combined;
            if (!isUsable(childCombined))
                continue;
            const std::optional<QRectF> e = drawnExtent(c, child, childCombined, state.reveal);
            if (!e)
                return std::nullopt;
            box |= *e;
        }
    } else {
        const std::optional<QRectF> ink = inkBounds(layer, t, reveal);
        if (!ink || !isFinite(*ink))
            return std::nullopt;
        if (ink->isNull())
            return QRectF();
        // Anti-aliasing and smooth image sampling touch a pixel beyond the geometry.
        box = combined.mapRect(*ink).adjusted(-2, -2, 2, 2);
    }
    if (box.isNull() || !isFinite(box))
        return isFinite(box) ? std::optional<QRectF>(box) : std::nullopt;
    const QList<Effect> effects = enabledEffects(layer);
    if (!effects.isEmpty()) {
        const QMargins m = EffectsProcessor::reach(effects, t);
        box.adjust(-m.left(), -m.top(), m.right(), m.bottom());
    }
    return box;
}

// Step 8: effects and materials work on a bitmap of the artboard at one pixel per unit. Only the
// part of it the layer can reach is made and processed: the rest stays transparent through every
// effect and material, and the processors are told where the part lies in the whole.
void drawOffscreenPass(Ctx &c, const Layer &layer, const QTransform &combined, double reveal, double alpha,
                       const QList<Effect> &effects)
{
    const QuorlDocument &doc = *c.doc;
    const double t = c.opt->time;
    if (!std::isfinite(doc.width) || !std::isfinite(doc.height))
        return;
    const qint64 w = std::max<qint64>(1, qint64(std::min(doc.width, 1e9)));
    const qint64 h = std::max<qint64>(1, qint64(std::min(doc.height, 1e9)));
    // Only the part the layer reaches is allocated (and refused below when that part is too
    // large): on an artboard too large for one bitmap a small layer still keeps its effects.
    const QRect full(0, 0, int(w), int(h));
    QRect region = full;
    if (const std::optional<QRectF> extent = drawnExtent(c, layer, combined, reveal)) {
        // Clamped before rounding: a far-away layer must not overflow the integer rectangle.
        const QRectF clamped = extent->intersected(QRectF(-1, -1, double(w) + 2, double(h) + 2));
        region = clamped.isEmpty() ? QRect() : clamped.toAlignedRect().intersected(full);
    }
    if (region.isEmpty())
        return;  // nothing of the layer lands on the artboard
    Offscreen off;
    if (!off.begin(c, Compositing::offscreen(region.width(), region.height()),
                   QTransform::fromTranslate(-region.x(), -region.y())))
        return;
    off.painter.setWorldTransform(combined * off.ctx.base);
    drawContent(off.ctx, layer, combined, reveal);
    QImage image = off.finish();
    if (!effects.isEmpty())
        if (std::optional<QImage> r = EffectsProcessor::apply(effects, image, t, region.topLeft(), full.size());
            r && !r->isNull())
            image = std::move(*r);
    if (layer->material)
        if (std::optional<QImage> r =
                MaterialProcessor::apply(*layer->material, image, combined, doc, t, region.topLeft());
            r && !r->isNull())
            image = std::move(*r);

    // The whole bitmap is drawn over (0, 0, document width, document height); its part lands on
    // the same share of that rectangle.
    const double sx = doc.width / double(w), sy = doc.height / double(h);
    const QRectF target(region.x() * sx, region.y() * sy, region.width() * sx, region.height() * sy);
    const BlendMode mode = layer->blendMode;
    if (mode == BlendMode::normal || !c.img) {
        QPainter &p = *c.p;
        p.save();
        p.setWorldTransform(c.base);
        p.setOpacity(alpha);
        if (const auto m = qtMode(mode); m && c.blendModes)
            p.setCompositionMode(*m);
        p.drawImage(target, image);
        p.restore();
        return;
    }
    drawAsUnit(c, mode, alpha, c.base.mapRect(target), [&](Ctx &sub) {
        sub.p->setWorldTransform(sub.base);
        sub.p->drawImage(target, image);
    });
}

// Section 3.
void drawLayer(Ctx &c, const Layer &layer, const QTransform &parent, qsizetype at)
{
    if (c.clip.isEmpty() || (c.opt->abandoned && c.opt->abandoned()))
        return;
    if (c.plan) {
        const BandPlan::Entry &rows = c.plan->entries[std::size_t(at)];
        if (rows.bottom <= c.bandTop || rows.top >= c.bandBottom)
            return;
    }
    const std::optional<Placed> placed = place(layer, parent, *c.opt, c.travel);
    if (!placed)
        return;
    const TransitionState &state = placed->state;
    const double alpha = placed->alpha;
    const QTransform &combined = placed->combined;
    const double t = c.opt->time;
    if (c.cull)
        if (const std::optional<QRectF> extent = drawnExtent(c, layer, combined, state.reveal);
            extent && !c.base.mapRect(*extent).intersects(c.clip))
            return;

    const QList<Effect> effects = enabledEffects(layer);
    if (!effects.isEmpty() || layer->material) {
        drawOffscreenPass(c, layer, combined, state.reveal, alpha, effects);
        return;
    }

    QPainter &p = *c.p;
    const BlendMode mode = layer->blendMode;
    if (alpha >= 0.999 && mode == BlendMode::normal) {
        p.setWorldTransform(combined * c.base);
        drawContent(c, layer, combined, state.reveal, at);
        return;
    }
    if (mode == BlendMode::normal && isSingleOperation(layer, t)) {
        const qreal saved = p.opacity();
        p.setOpacity(saved * alpha);
        p.setWorldTransform(combined * c.base);
        drawContent(c, layer, combined, state.reveal);
        p.setOpacity(saved);
        return;
    }
    // A layer with a blend mode is composited as one unit, so that a stroke over its own fill
    // blends with what lies beneath the layer, not with the fill.
    std::optional<QRectF> hint;
    if (const std::optional<QRectF> ink = inkBounds(layer, t, state.reveal); ink && isFinite(*ink))
        hint = (combined * c.base).mapRect(*ink);
    drawAsUnit(c, mode, alpha, hint, [&](Ctx &sub) {
        sub.p->setWorldTransform(combined * sub.base);
        drawContent(sub, layer, combined, state.reveal);
    });
}

// ---- masks --------------------------------------------------------------------------------

struct MaskScope {
    bool open = false;
    QRectF savedClip;
    // Raster destination: the device region the mask covers, its pixels before the masked
    // siblings drew, and the mask itself.
    QRect rect;
    QImage before;
    QImage mask;
    // Other devices: the masked siblings draw into this artboard-sized bitmap instead.
    std::unique_ptr<Offscreen> redirect;
};

void clipToNothing(Ctx &c)
{
    c.p->setClipRect(QRect(0, 0, 0, 0), Qt::IntersectClip);
    c.clip = QRectF();
}

bool clipsByOutline(const Ctx &c, const Layer &m, const TransitionState &state)
{
    const double t = c.opt->time;
    if (*m->mask != MaskMode::alpha || m->kind != LayerKind::shape || !m->shape)
        return false;
    const ShapeContent &s = *m->shape;
    if (s.fillType != PaintType::solid || s.strokeEnabled || !(s.fill.value(t).a > 0.999))
        return false;
    if (!(m->opacity.value(t) * state.opacity > 0.999))
        return false;
    if (!(s.trimStart().value(t) <= 0) || !(s.trimEnd().value(t) >= 1) || !(state.reveal >= 1))
        return false;
    if (m->material)
        return false;
    return std::none_of(m->effects.begin(), m->effects.end(), [](const Effect &e) { return e.enabled; });
}

// The mask layer drawn alone into a bitmap, reduced to one channel. `base` maps artboard space
// to the bitmap.
QImage renderMask(Ctx &c, const Layer &m, const QTransform &parent, QSize size, const QTransform &base)
{
    QImage bitmap = Compositing::offscreen(size.width(), size.height());
    if (bitmap.isNull())
        return {};
    if (*m->mask == MaskMode::luminance)
        bitmap.fill(Qt::black);  // transparent parts of the mask layer hide
    Offscreen off;
    if (!off.begin(c, std::move(bitmap), base))
        return {};
    // The mask layer's whole appearance (opacity, transition, blend, effects, children) masks.
    Layer bare = m;
    bare->mask.reset();
    drawLayer(off.ctx, bare, parent);
    return Compositing::maskFromImage(off.finish(), *m->mask);
}

void openScope(Ctx &c, const Layer &m, const QTransform &parent, MaskScope &scope, Ctx *&drawTo)
{
    c.p->save();
    scope.open = true;
    scope.savedClip = c.clip;
    const double t = c.opt->time;
    const TransitionState state = m.transitionState(t, c.travel);

    if (clipsByOutline(c, m, state)) {
        const QTransform world = m.renderTransform(t, state) * parent * c.base;
        QPainterPath outline = shapePath(*m->shape, t);
        if (!isUsable(world) || !isFinite(outline.controlPointRect())) {
            clipToNothing(c);
            return;
        }
        outline.setFillRule(m->shape->evenOdd ? Qt::OddEvenFill : Qt::WindingFill);
        c.p->setWorldTransform(world);
        c.p->setClipPath(outline, Qt::IntersectClip);
        c.clip = c.clip.intersected(world.mapRect(outline.controlPointRect()).adjusted(-1, -1, 1, 1));
        return;
    }

    if (c.img) {
        // Exactly the destination's device pixels inside the current clip.
        const QRect rect = c.clip.toAlignedRect().intersected(deviceLimit).intersected(c.img->rect());
        if (rect.isEmpty() || !Compositing::fitsOffscreen(rect.width(), rect.height())) {
            clipToNothing(c);
            return;
        }
        scope.mask = renderMask(c, m, parent, rect.size(), c.base * QTransform::fromTranslate(-rect.x(), -rect.y()));
        if (scope.mask.isNull()) {
            clipToNothing(c);
            return;
        }
        scope.rect = rect;
        scope.before = c.img->copy(rect);
        if (scope.before.isNull())
            scope.mask = QImage();  // no snapshot, no clip
        c.clip = c.clip.intersected(QRectF(rect));
        return;
    }

    // Other devices: the mask and the masked siblings at one pixel per artboard unit.
    const qint64 w = std::isfinite(c.doc->width) ? qint64(std::clamp(c.doc->width, 0.0, 1e9)) : 0;
    const qint64 h = std::isfinite(c.doc->height) ? qint64(std::clamp(c.doc->height, 0.0, 1e9)) : 0;
    if (!Compositing::fitsOffscreen(w, h)) {
        clipToNothing(c);
        return;
    }
    scope.mask = renderMask(c, m, parent, QSize(int(w), int(h)), QTransform());
    auto redirect = std::make_unique<Offscreen>();
    if (scope.mask.isNull() || !redirect->begin(c, Compositing::offscreen(int(w), int(h)), QTransform())) {
        clipToNothing(c);
        return;
    }
    scope.rect = QRect(0, 0, int(w), int(h));
    scope.redirect = std::move(redirect);
    drawTo = &scope.redirect->ctx;
}

void closeScope(Ctx &c, MaskScope &scope)
{
    if (!scope.open)
        return;
    if (scope.redirect) {
        QImage content = scope.redirect->finish();
        Compositing::multiplyByMask(content, scope.mask);
        c.p->setWorldTransform(c.base);
        c.p->drawImage(QRectF(scope.rect), content);
    } else if (!scope.before.isNull() && !scope.mask.isNull()) {
        // Works on the destination's own memory: the painter draws into that same buffer.
        const QRect r = scope.rect;
        uchar *origin = const_cast<uchar *>(c.img->constScanLine(r.y())) + 4 * r.x();
        QImage region(origin, r.width(), r.height(), c.img->bytesPerLine(), QImage::Format_RGBA8888_Premultiplied);
        Compositing::lerpByMask(region, scope.before, scope.mask);
    }
    c.p->restore();
    c.clip = scope.savedClip;
    scope = MaskScope();
}

// Section 2: a mask layer clips the siblings after it up to the next mask layer or the end of
// the list; masks never combine and never reach beyond their own siblings.
void drawSiblings(Ctx &c, const QList<Layer> &layers, const QTransform &parent, qsizetype first)
{
    MaskScope scope;
    Ctx *drawTo = &c;
    qsizetype at = first;
    for (const Layer &layer : layers) {
        const qsizetype here = at;
        if (c.plan)
            at += c.plan->entries[std::size_t(here)].size;
        if (!layer->mask) {
            drawLayer(*drawTo, layer, parent, here);
            continue;
        }
        closeScope(c, scope);
        drawTo = &c;
        if (shows(c, layer))
            openScope(c, layer, parent, scope, drawTo);
    }
    closeScope(c, scope);
}

// Draws the active artboard; with a plan, only what reaches the device rows of `band` (which the
// painter is clipped to).
void drawArtboard(const QuorlDocument &doc, QPainter &painter, const RenderOptions &options, const BandPlan *plan,
                  const QRect &band)
{
    if (!painter.isActive() || doc.artboards.isEmpty())
        return;
    const Artboard &artboard = activeArtboard(doc);
    painter.save();
    setHints(painter, options);
    Ctx c = makeCtx(painter, doc, options);
    if (plan) {
        c.plan = plan;
        c.bandTop = band.top();
        c.bandBottom = band.bottom() + 1;
        c.clip = QRectF(band);
        c.cull = false;  // the plan already knows which layers reach the band
    }
    if (isUsable(c.base)) {
        const QRectF page(0, 0, doc.width, doc.height);
        if (options.drawBackground && isFinite(page))
            painter.fillRect(page, artboard.background.toColor());
        drawSiblings(c, artboard.layers, QTransform());
    }
    painter.restore();
}

}  // namespace

void render(const QuorlDocument &doc, QPainter &painter, const RenderOptions &options)
{
    drawArtboard(doc, painter, options, nullptr, QRect());
}

namespace {

Ctx measuringCtx(const QuorlDocument &doc, const RenderOptions &options)
{
    Ctx c;
    c.doc = &doc;
    c.opt = &options;
    c.travel = transitionTravel(doc);
    return c;
}

}  // namespace

double transitionTravel(const QuorlDocument &doc)
{
    const double travel = 0.14 * std::min(doc.width, doc.height);
    return std::isfinite(travel) ? travel : 0;
}

bool showsAt(const Layer &layer, const RenderOptions &options)
{
    const double t = options.time;
    if (!layer->visible || options.hidden.contains(layer->id))
        return false;
    return isDesignTime(t) || (layer->inTime - windowSlack <= t && t < layer->outTime - windowSlack);
}

std::optional<Placed> place(const Layer &layer, const QTransform &parent, const RenderOptions &options, double travel)
{
    if (!showsAt(layer, options))
        return std::nullopt;
    const double t = options.time;
    Placed placed;
    placed.state = layer.transitionState(t, travel);
    const double opacity = std::clamp(layer->opacity.value(t), 0.0, 1.0);
    placed.alpha = std::clamp(placed.state.opacity * opacity, 0.0, 1.0);
    if (!(placed.alpha > 0.001))
        return std::nullopt;
    // A collapsed parent or layer shows nothing; it is skipped, never inverted.
    if (!isUsable(parent))
        return std::nullopt;
    placed.combined = layer.renderTransform(t, placed.state) * parent;
    if (!isUsable(placed.combined))
        return std::nullopt;
    return placed;
}

QList<Effect> enabledEffects(const Layer &layer)
{
    QList<Effect> effects;
    for (const Effect &e : layer->effects)
        if (e.enabled)
            effects.append(e);
    return effects;
}

std::optional<QRectF> drawnBounds(const QuorlDocument &doc, const Layer &layer, const QTransform &parent,
                                  const RenderOptions &options)
{
    const Ctx c = measuringCtx(doc, options);
    const std::optional<Placed> placed = place(layer, parent, *c.opt, c.travel);
    if (!placed)
        return QRectF();
    return drawnExtent(c, layer, placed->combined, placed->state.reveal);
}

std::optional<QTransform> placedTransform(const QuorlDocument &doc, const Layer &layer, const QTransform &parent,
                                          const RenderOptions &options)
{
    const std::optional<Placed> placed = place(layer, parent, options, transitionTravel(doc));
    return placed ? std::optional<QTransform>(placed->combined) : std::nullopt;
}

namespace {

// Whether every layer of the tree draws itself with one stroke or fill of a solid colour on the
// destination, whatever it is: nothing is composited from a bitmap of its own (a mask, effects, a
// material, a blend mode, a group or a shape drawn at an opacity as one unit), and nothing draws
// text, pictures, movies or gradients, whose drawing the destination's pixel order may change.
bool drawsStraight(const QList<Layer> &layers)
{
    for (const Layer &layer : layers) {
        const LayerData &d = layer.data();
        if ((d.kind != LayerKind::shape && d.kind != LayerKind::group) || d.mask || !d.effects.isEmpty() || d.material
            || d.blendMode != BlendMode::normal || d.opacity.base != 1 || !d.opacity.keyframes.isEmpty() || d.transitionIn
            || d.transitionOut)
            return false;
        if (d.shape && d.shape->fillType != PaintType::none && d.shape->fillType != PaintType::solid)
            return false;
        if (!drawsStraight(d.children))
            return false;
    }
    return true;
}

}  // namespace

namespace {

// Calls work(i) for every i in [0, jobs), on this thread and on up to `helpers` of the pool's
// threads that are idle now, and returns when all are done. Only idle threads are taken, so the
// wait cannot deadlock whichever thread calls, a pool thread included. What a job throws stops
// the jobs not yet begun and is thrown here, as if all had run on this thread.
void shareOut(int jobs, int helpers, const std::function<void(int)> &work)
{
    std::atomic<int> next = 0;
    std::exception_ptr failure;
    std::mutex failureLock;
    const auto drain = [&] {
        try {
            for (int i = next++; i < jobs; i = next++)
                work(i);
        } catch (...) {
            next = jobs;
            const std::lock_guard lock(failureLock);
            if (!failure)
                failure = std::current_exception();
        }
    };
    QSemaphore done;
    int started = 0;
    while (started < std::min(helpers, jobs - 1)
           && QThreadPool::globalInstance()->tryStart([&] {
                  drain();
                  done.release();
              }))
        ++started;
    drain();
    done.acquire(started);
    if (failure)
        std::rethrow_exception(failure);
}

int helperThreads()
{
    return std::max(0, QThread::idealThreadCount() - 1);
}

// The scale the raster engine takes a transform to stretch pens by (as Qt works it out).
double penScale(const QTransform &m)
{
    const QTransform::TransformationType type = m.type();
    if (type <= QTransform::TxTranslate)
        return 1;
    if (type == QTransform::TxScale)
        return std::max(std::abs(m.m11()), std::abs(m.m22()));
    const double xScale1 = m.m11() * m.m11() + m.m21() * m.m21(), yScale1 = m.m12() * m.m12() + m.m22() * m.m22();
    const double xScale2 = m.m11() * m.m11() + m.m12() * m.m12(), yScale2 = m.m21() * m.m21() + m.m22() * m.m22();
    return std::abs(xScale1 - yScale1) > std::abs(xScale2 - yScale2) ? std::sqrt(std::max(xScale1, yScale1))
                                                                     : std::sqrt(std::max(xScale2, yScale2));
}

// Whether the raster engine may take the shape's stroke for a line thinner than a pixel.
bool strokesThin(const ShapeContent &shape, const QTransform &device, double t)
{
    if (!strokeVisible(shape, t))
        return false;
    const double width = shape.strokeWidth.value(t) * penScale(device);
    // Where the scale is not exact, a width within a hair of one pixel counts as thinner.
    return device.type() <= QTransform::TxTranslate ? width < 1 : !(width >= 1 + 1e-6);
}

// Whether a band draws each layer of the tree onto its rows exactly as the whole frame does. The
// raster engine clips a band's pixels, never its geometry, so what is drawn straight onto the
// frame lands row for row on the same bytes. Not so for what is composited through a bitmap of its
// own (a mask, effects, a material, a blend mode): that bitmap is cut to the band and drawn at
// another offset. Text is shaped and movie frames decoded on one thread, whose caches other
// threads do not share.
bool bandsDrawAlike(const QList<Layer> &layers)
{
    for (const Layer &layer : layers) {
        const LayerData &d = layer.data();
        if (!d.visible)
            continue;
        if (d.mask || d.material || d.blendMode != BlendMode::normal || d.kind == LayerKind::text
            || d.kind == LayerKind::video)
            return false;
        if (std::any_of(d.effects.begin(), d.effects.end(), [](const Effect &e) { return e.enabled; }))
            return false;
        if (d.kind == LayerKind::group && !bandsDrawAlike(d.children))
            return false;
    }
    return true;
}

// One plan entry per layer, in the order drawSiblings walks them; rows are filled in later.
void countLayers(const QList<Layer> &layers, std::vector<BandPlan::Entry> &entries)
{
    for (const Layer &layer : layers) {
        const std::size_t at = entries.size();
        entries.emplace_back();
        if (layer->kind == LayerKind::group)
            countLayers(layer->children, entries);
        entries[at].size = int(entries.size() - at);
    }
}

bool planSiblings(const Ctx &c, const QList<Layer> &layers, const QTransform &parent, std::size_t first, BandPlan &plan,
                  BandPlan::Entry &rows);

// Fills in the rows of the layer at `at` and of its subtree. False when the layer is drawn at an
// alpha as one unit, through a bitmap of its own.
bool planLayer(const Ctx &c, const Layer &layer, const QTransform &parent, std::size_t at, BandPlan &plan)
{
    BandPlan::Entry &e = plan.entries[at];
    e.top = e.bottom = 0;  // nothing, unless found otherwise
    if (layer->mask)
        return true;  // a hidden mask: drawn by nobody
    const std::optional<Placed> placed = place(layer, parent, *c.opt, c.travel);
    if (!placed)
        return true;
    if (!(placed->alpha >= 0.999) && !isSingleOperation(layer, c.opt->time))
        return false;
    if (layer->kind == LayerKind::group)
        return planSiblings(c, layer->children, placed->combined, at + 1, plan, e);
    if (layer->kind == LayerKind::shape && layer->shape
        && strokesThin(*layer->shape, placed->combined * c.base, c.opt->time))
        plan.thinLines = true;
    const std::optional<QRectF> extent = drawnExtent(c, layer, placed->combined, placed->state.reveal);
    if (!extent) {
        e.top = std::numeric_limits<int>::min();
        e.bottom = std::numeric_limits<int>::max();
        return true;
    }
    const QRectF device = c.base.mapRect(*extent);
    if (!isFinite(device)) {
        e.top = std::numeric_limits<int>::min();
        e.bottom = std::numeric_limits<int>::max();
    } else if (!device.isEmpty()) {
        e.top = int(std::floor(std::clamp(device.top(), -1e9, 1e9)));
        e.bottom = int(std::ceil(std::clamp(device.bottom(), -1e9, 1e9)));
    }
    return true;
}

// Plans the list whose first layer is at `first` (a large list on several threads) and sets
// `rows` to the rows any of them reaches.
bool planSiblings(const Ctx &c, const QList<Layer> &layers, const QTransform &parent, std::size_t first, BandPlan &plan,
                  BandPlan::Entry &rows)
{
    std::atomic<bool> alike = true;
    // Layers [from, to), the first at entry `at`.
    const auto planRange = [&](int from, int to, std::size_t at) {
        for (int i = from; i < to && alike.load(std::memory_order_relaxed); ++i) {
            if (!planLayer(c, layers[i], parent, at, plan))
                alike = false;
            at += std::size_t(plan.entries[at].size);
        }
    };
    const int n = int(layers.size());
    const int helpers = helperThreads();
    if (n < 1024 || helpers == 0) {
        planRange(0, n, first);
    } else {
        // A few chunks per thread even out layers of unequal cost.
        const int chunks = 4 * (helpers + 1);
        std::vector<std::size_t> starts;
        starts.reserve(std::size_t(chunks));
        std::size_t at = first;
        for (int i = 0, k = 0; k < chunks; ++i) {
            while (k < chunks && i == int(qint64(n) * k / chunks)) {
                starts.push_back(at);
                ++k;
            }
            if (i < n)
                at += std::size_t(plan.entries[at].size);
        }
        shareOut(chunks, helpers, [&](int k) {
            planRange(int(qint64(n) * k / chunks), int(qint64(n) * (k + 1) / chunks), starts[std::size_t(k)]);
        });
    }
    int top = std::numeric_limits<int>::max(), bottom = std::numeric_limits<int>::min();
    for (std::size_t i = 0, at = first; i < std::size_t(n); ++i, at += std::size_t(plan.entries[at].size)) {
        const BandPlan::Entry &e = plan.entries[at];
        if (e.top < e.bottom) {
            top = std::min(top, e.top);
            bottom = std::max(bottom, e.bottom);
        }
    }
    rows.top = top < bottom ? top : 0;
    rows.bottom = top < bottom ? bottom : 0;
    return alike;
}

// Below this many layers a frame is drawn whole: a band's share of the layers would not pay for
// the threads.
constexpr std::size_t fewestLayersForBands = 256;

// The bands a frame of `size` pixels is drawn in, and what each layer reaches: `requested` bands,
// or as many as pay when 0. Nothing where bands would not draw the same bytes as the whole frame
// or would not pay.
struct Bands {
    BandPlan plan;
    std::vector<QRect> rects;
};
std::unique_ptr<Bands> planBands(const QuorlDocument &doc, const RenderOptions &options, double scale, QSize size,
                                 int requested)
{
    const QList<Layer> &layers = activeArtboard(doc).layers;
    if (!bandsDrawAlike(layers))
        return nullptr;
    const int threads = helperThreads() + 1;
    auto made = std::make_unique<Bands>();
    Bands &bands = *made;
    countLayers(layers, bands.plan.entries);
    if (requested == 0 && (threads < 2 || bands.plan.entries.size() < fewestLayersForBands))
        return nullptr;
    // A few bands per thread even out bands of unequal cost.
    const int count = std::min(requested > 0 ? requested : 2 * threads, size.height());
    if (count < 2)
        return nullptr;
    Ctx measuring = measuringCtx(doc, options);
    measuring.base = QTransform::fromScale(scale, scale);
    if (!isUsable(measuring.base))
        return nullptr;
    BandPlan::Entry all;
    if (!planSiblings(measuring, layers, QTransform(), 0, bands.plan, all))
        return nullptr;
    bands.rects.reserve(std::size_t(count));
    for (int b = 0; b < count; ++b) {
        const int top = int(qint64(size.height()) * b / count), bottom = int(qint64(size.height()) * (b + 1) / count);
        bands.rects.emplace_back(0, top, size.width(), bottom - top);
    }
    if (requested == 0) {
        // Each band draws every layer reaching into it whole, clipped: layers spanning most bands
        // would be drawn over and over for nothing.
        std::size_t leaves = 0, drawn = 0;
        for (const BandPlan::Entry &e : bands.plan.entries) {
            if (e.size != 1 || e.top >= e.bottom)
                continue;
            ++leaves;
            for (const QRect &band : bands.rects)
                drawn += e.bottom > band.top() && e.top <= band.bottom();
        }
        // What the threads share is each band's drawing: worth it while that comes to clearly
        // less than the whole frame's on one thread.
        if (leaves < fewestLayersForBands || double(drawn) > 0.75 * double(std::min(threads, count)) * double(leaves))
            return nullptr;
    }
    return made;
}

// Draws the bands onto the cleared frame at once.
void drawBands(const QuorlDocument &doc, QImage &image, const RenderOptions &options, double scale, const Bands &bands)
{
    // Every band paints through a header of its own over the whole frame's memory (a paint device
    // takes one painter at a time), clipped to its rows. A picture of the band's rows alone would
    // not do: the raster engine cuts lines to the device before it steps along them, so a line
    // crossing the band's edge would land on other pixels. The rows do not overlap, and nothing
    // drawn reads beyond its own.
    uchar *const bits = image.bits();
    const int width = image.width(), height = image.height();
    const qsizetype stride = image.bytesPerLine();
    const QImage::Format format = image.format();
    // On the pool's threads (and the caller's, on the pool's itself when drawing a headless
    // frame): from any other the raster engine would hand its large fills to that pool and wait.
    shareOut(int(bands.rects.size()), helperThreads(), [&](int b) {
        const QRect &band = bands.rects[std::size_t(b)];
        QImage frame(bits, width, height, stride, format);
        QPainter painter(&frame);
        painter.setClipRect(band);
        painter.scale(scale, scale);
        drawArtboard(doc, painter, options, &bands.plan, band);
    });
}

}  // namespace

std::optional<QImage> renderFrame(const QuorlDocument &doc, double time, VideoFrameProvider *frames, double scale)
{
    return renderFrameInBands(doc, time, frames, scale, 0);
}

std::optional<QImage> renderFrameInBands(const QuorlDocument &doc, double time, VideoFrameProvider *frames, double scale,
                                         int bands, bool *banded)
{
    if (banded)
        *banded = false;
    const double w = doc.width * scale, h = doc.height * scale;
    if (!std::isfinite(w) || !std::isfinite(h) || w > 1 << 20 || h > 1 << 20)
        return std::nullopt;
    const int pw = std::max(1, int(std::lround(w)));
    const int ph = std::max(1, int(std::lround(h)));
    RenderOptions options;
    options.time = time;
    options.frames = frames;
    std::unique_ptr<Bands> inBands;
    if (bands != 1 && !doc.artboards.isEmpty())
        inBands = planBands(doc, options, scale, QSize(pw, ph), bands);
    // Qt's raster engine writes its own pixel order directly, and ours through a conversion of
    // every span there and back; a thin line is a span a pixel, and a page of a few hundred
    // thousand of them spent a third of its drawing on that. Where only solid strokes and fills
    // are drawn, each lands on the same bytes either way: they are drawn in Qt's order and the
    // frame is put in ours once, in place.
    // Bands are drawn clipped, and a clip (even one around the whole device) makes the raster
    // engine round lines thinner than a pixel otherwise in its own order, though never in ours.
    const bool straight = (!inBands || !inBands->plan.thinLines)
        && (doc.artboards.isEmpty() || drawsStraight(activeArtboard(doc).layers));
    QImage image(pw, ph, straight ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGBA8888_Premultiplied);
    if (image.isNull())
        return std::nullopt;
    image.fill(Qt::transparent);
    if (inBands) {
        drawBands(doc, image, options, scale, *inBands);
        if (banded)
            *banded = true;
    } else {
        QPainter painter(&image);
        painter.scale(scale, scale);
        render(doc, painter, options);
        painter.end();
    }
    if (straight)
        image.convertTo(QImage::Format_RGBA8888_Premultiplied);
    return image;
}

std::optional<QImage> rasterizeContent(const Layer &layer, const QuorlDocument &doc, double time, VideoFrameProvider *frames)
{
    std::optional<QRectF> b = layer.localBounds(time);
    if (!b)
        return std::nullopt;
    if (layer->kind == LayerKind::shape && layer->shape && layer->shape->strokeEnabled) {
        const double half = layer->shape->strokeWidth.value(time) / 2;
        b = b->adjusted(-half, -half, half, half);
    }
    if (!isFinite(*b))
        return std::nullopt;
    const double x = std::ceil(std::max(std::fabs(b->left()), std::fabs(b->right())));
    const double y = std::ceil(std::max(std::fabs(b->top()), std::fabs(b->bottom())));
    if (!(x >= 1) || !(y >= 1) || !Compositing::fitsOffscreen(qint64(std::min(2 * x, 1e9)), qint64(std::min(2 * y, 1e9))))
        return std::nullopt;
    QImage image = Compositing::offscreen(int(2 * x), int(2 * y));
    if (image.isNull())
        return std::nullopt;
    RenderOptions options;
    options.time = time;
    options.frames = frames;
    QPainter painter(&image);
    setHints(painter, options);
    Ctx c = makeCtx(painter, doc, options);
    // The layer's origin at the bitmap's centre; only its content, fully revealed.
    const QTransform parent = QTransform::fromTranslate(x, y);
    painter.setWorldTransform(parent);
    drawContent(c, layer, parent, 1.0);
    painter.end();
    return image;
}

}  // namespace quorl::Renderer
