#include "canvas/canvas_painter.h"

#include "model/memory_reuse.h"
#include "model/program_end.h"
#include "render/parallel_rows.h"
#include "render/renderer.h"
#include "render/scene_damage.h"
#include "widgets/theme.h"

#include <QDeadlineTimer>
#include <QtEndian>
#include <QFontMetricsF>
#include <QMutex>
#include <QPainter>
#include <QSemaphore>
#include <QThread>
#include <QThreadPool>
#include <QWaitCondition>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <functional>
#include <limits>

#include <sys/mman.h>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace quorl {

namespace {

double usable(double side) { return std::isfinite(side) && side > 0 ? side : 0; }

// The whole view, in view points.
QRect viewRect(const CanvasController &c) { return QRect(QPoint(0, 0), QSizeF(c.viewSize()).toSize()); }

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

// The raster engine hands a translucent fill of more than about ninety rows to the pool's
// threads, a piece each, and waits for them all: for a strip a point wide the handing over
// costs far more than the fill, and on a busy machine each thread first waits for a core. In
// bands of fewer rows the painter fills them itself; neighbouring bands share their edge, so
// the rows filled are the strip's. Only the part inside the clip is banded: beside a very tall
// artboard the strip reaches far past the view, in more bands than could ever be filled (or,
// once a band is too small to move its top, in endless ones).
void fillInBands(QPainter &painter, const QRectF &strip, const QColor &colour)
{
    const QRectF shown = painter.hasClipping() ? strip & painter.clipBoundingRect() : strip;
    if (shown.isEmpty())
        return;
    const double rows = 64 / std::max(1.0, std::abs(painter.deviceTransform().m22()));
    for (double top = shown.top(); top < shown.bottom(); top += rows)
        painter.fillRect(QRectF(QPointF(shown.left(), top), QPointF(shown.right(), std::min(top + rows, shown.bottom()))),
                         colour);
}

// Runs work on a thread of the global pool and waits for it, where the raster engine fills a
// shape's rows itself instead of handing pieces of them to the pool's threads; here when no
// thread is free at once (work queued behind others could wait on this thread).
void onPoolThread(const std::function<void()> &work)
{
    QSemaphore done;
    std::exception_ptr failure;
    const bool started = QThreadPool::globalInstance()->tryStart([&] {
        try {
            work();
        } catch (...) {
            failure = std::current_exception();
        }
        done.release();
    });
    if (!started)
        return work();
    done.acquire();
    if (failure)
        std::rethrow_exception(failure);
}

// A soft shadow around the card, one point down, as rings of thin black; only the rings are
// filled, never the area the card covers. Each ring as the four strips around the card: a ring
// as one path makes the rasterizer walk all of the card, though none of it is filled.
void paintShadow(QPainter &painter, const QRectF &card)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    for (int i = 4; i >= 1; --i) {
        QColor c(0, 0, 0);
        c.setAlphaF(0.1f * float(5 - i) / 10.0f);
        const QRectF outer = card.adjusted(-i, -i + 1, i, i + 1);
        for (const QRectF &strip : {QRectF(QPointF(outer.left(), outer.top()), QPointF(outer.right(), card.top())),
                                    QRectF(QPointF(outer.left(), card.bottom()), QPointF(outer.right(), outer.bottom())),
                                    QRectF(QPointF(outer.left(), card.top()), QPointF(card.left(), card.bottom())),
                                    QRectF(QPointF(card.right(), card.top()), QPointF(outer.right(), card.bottom()))})
            if (!strip.isEmpty())
                fillInBands(painter, strip, c);
    }
    painter.restore();
}

// The document but for its active artboard's layers.
QuorlDocument shellOf(const QuorlDocument &doc)
{
    QuorlDocument shell = doc;
    shell.layers().clear();
    return shell;
}

bool containsAny(const Layer &layer, const QSet<QUuid> &ids)
{
    if (ids.contains(layer->id))
        return true;
    return std::any_of(layer->children.begin(), layer->children.end(), [&](const Layer &c) { return containsAny(c, ids); });
}

// Whether the layer and all it holds composite with plain "over", so that a picture of it on
// transparent pixels laid over a backdrop gives what drawing it there gives.
bool blendsPlainly(const Layer &layer)
{
    return layer->blendMode == BlendMode::normal
        && std::all_of(layer->children.begin(), layer->children.end(), blendsPlainly);
}

// A mask clips every later sibling: one among these layers reaches the layers over them.
bool anyMask(const QList<Layer> &layers, qsizetype from, qsizetype to)
{
    return std::any_of(layers.begin() + from, layers.begin() + to, [](const Layer &l) { return bool(l->mask); });
}

// Effects and materials are worked out on a bitmap of the artboard, cut at its edges.
bool anyBoardBound(const QList<Layer> &layers)
{
    return std::any_of(layers.begin(), layers.end(), [](const Layer &l) {
        return !l->effects.isEmpty() || l->material || anyBoardBound(l->children);
    });
}

bool anyVideo(const QList<Layer> &layers)
{
    return std::any_of(layers.begin(), layers.end(),
                       [](const Layer &l) { return l->kind == LayerKind::video || anyVideo(l->children); });
}

qint64 countLayers(const QList<Layer> &layers)
{
    qint64 n = layers.size();
    for (const Layer &l : layers)
        n += countLayers(l->children);
    return n;
}

// What drawing the layer and all it holds costs, counted in layers: a path counts each of its
// nodes as one, since the rasterizer's work grows with them faster than with its layers (a page's
// text set as outlines is a handful of paths of many thousand nodes); with `letters`, a text
// counts each of its letters too (a page of type placed from a PDF is a few hundred layers of
// two thousand letters).
qint64 drawingCost(const Layer &layer, bool letters)
{
    qint64 cost = 1;
    if (layer->kind == LayerKind::shape && layer->shape && layer->shape->type == ShapeType::path)
        for (const Subpath &s : layer->shape->subpaths)
            cost += s.nodes.size();
    if (letters && layer->kind == LayerKind::text && layer->text)
        cost += layer->text->string.size();
    for (const Layer &child : layer->children)
        cost += drawingCost(child, letters);
    return cost;
}

qint64 areaOf(const QRegion &region)
{
    qint64 area = 0;
    for (const QRect &r : region)
        area += qint64(r.width()) * r.height();
    return area;
}

// A picture the size of the view, its memory asked for in huge pages of its own: the first
// frame writes all of the view's picture and of its copy in the screen's order, and on a virtual
// machine a fault per 4 KiB page of the two (a couple of thousand) cost the launch more than
// drawing them. Pages the heap already touched would keep it to small pages, so the picture
// starts at a boundary of its own; where huge pages are off, the advice changes nothing.
QImage viewImage(QSize size, QImage::Format format)
{
    constexpr std::size_t huge = 2 << 20;
    const std::size_t line = 4 * std::size_t(std::max(0, size.width()));
    const std::size_t bytes = line * std::size_t(std::max(0, size.height()));
    if (bytes < huge || QImage::toPixelFormat(format).bitsPerPixel() != 32)
        return QImage(size, format);
    const std::size_t covered = (bytes + huge - 1) & ~(huge - 1);
    void *memory = std::aligned_alloc(huge, covered);
    if (!memory)
        return QImage(size, format);
    ::madvise(memory, covered, MADV_HUGEPAGE);
    return QImage(static_cast<uchar *>(memory), size.width(), size.height(), qsizetype(line), format,
                  [](void *block) { std::free(block); }, memory);
}

// Plain pixel loops rather than a painter: the painter hands large fills and conversions to
// worker threads, whose waking costs more than these copies (most of all on a busy machine).
void fillPixels(QImage &target, QPoint corner, const QRegion &area, quint32 value)
{
    for (const QRect &r : area) {
        const QRect inside = r.translated(-corner).intersected(target.rect());
        for (int y = inside.top(); y <= inside.bottom(); ++y)
            std::fill_n(reinterpret_cast<quint32 *>(target.scanLine(y)) + inside.left(), inside.width(), value);
    }
}

// `from` holds the pixels of `to` from `corner` on.
void copyPixels(QImage &to, const QImage &from, const QRegion &area, QPoint corner = {})
{
    for (const QRect &r : area) {
        const QRect inside = r.intersected(to.rect()).intersected(from.rect().translated(corner));
        for (int y = inside.top(); y <= inside.bottom(); ++y)
            std::memcpy(to.scanLine(y) + 4 * inside.left(),
                        from.constScanLine(y - corner.y()) + 4 * (inside.left() - corner.x()), 4 * size_t(inside.width()));
    }
}

// `from` laid over `to` ("source over", premultiplied), from `corner` on, within `area`: the
// painter's arithmetic, to the level.
void blendPixels(QImage &to, const QImage &from, const QRegion &area, QPoint corner = {})
{
    // Each of the four channels times a / 255, rounded as the painter rounds it.
    const auto times = [](quint32 x, quint32 a) {
        quint32 t = (x & 0xff00ff) * a;
        t = ((t + ((t >> 8) & 0xff00ff) + 0x800080) >> 8) & 0xff00ff;
        x = ((x >> 8) & 0xff00ff) * a;
        x = (x + ((x >> 8) & 0xff00ff) + 0x800080) & 0xff00ff00;
        return x | t;
    };
    for (const QRect &r : area) {
        const QRect inside = r.intersected(to.rect()).intersected(from.rect().translated(corner));
        for (int y = inside.top(); y <= inside.bottom(); ++y) {
            auto *d = reinterpret_cast<quint32 *>(to.scanLine(y)) + inside.left();
            const auto *s = reinterpret_cast<const quint32 *>(from.constScanLine(y - corner.y())) + inside.left() - corner.x();
            for (int x = 0; x < inside.width(); ++x) {
                // The alpha is the high byte in either order of the colour channels.
                if (s[x] >= 0xff000000u)
                    d[x] = s[x];
                else if (s[x] != 0)
                    d[x] = s[x] + times(d[x], 255 - (s[x] >> 24));
            }
        }
    }
}

}  // namespace

CanvasPainter::CanvasPainter(const CanvasController &canvas) : canvas_(canvas)
{
    QObject::connect(&watcher_, &QFutureWatcher<QImage>::finished, &watcher_, [this] { finishJob(); });
    prepareTimer_.setSingleShot(true);
    prepareTimer_.setInterval(100);
    QObject::connect(&prepareTimer_, &QTimer::timeout, &prepareTimer_, [this] { prepare(); });
}

void CanvasPainter::invalidate()
{
    valid_ = QRegion();
    moved_ = QRegion();
    // Kept, they would paint the frame they were made with over the one that came in.
    if (pictures_ && pictures_->video)
        pictures_.reset();
    if (making_ && making_->pictures->video)
        making_.reset();
    if (job_)
        jobMissed(job_->area);
    owe(viewRect(canvas_));
}

void CanvasPainter::forgetDocument()
{
    drawn_ = QuorlDocument();
    key_.reset();
    reaches_.clear();
    pictures_.reset();
    making_.reset();
    // A render of it under way stops at its next layer, letting go of its copy; the letting go
    // of the document goes on until it has.
    if (job_) {
        *job_->dropped = true;
        MemoryReuse::beginLettingGo();
        int running = Job::running;
        if (!job_->state->compare_exchange_strong(running, Job::replaced))
            MemoryReuse::endLettingGo();
    }
    invalidate();
}

void CanvasPainter::invalidate(const QRectF &area)
{
    if (!key_ || area.isNull()) {
        invalidate();
        return;
    }
    const QRect pixels = deviceRect(canvas_.view().toView(area), key_->dpr).adjusted(-2, -2, 2, 2);
    valid_ -= pixels;
    moved_ -= pixels;
    jobMissed(pixels);
    owe(canvas_.view().toView(area).toAlignedRect().adjusted(-2, -2, 2, 2));
}

void CanvasPainter::owe(const QRegion &area)
{
    const QRegion stale = area.intersected(viewRect(canvas_));
    owed_ += stale;
    unasked_ += stale;
}

void CanvasPainter::jobMissed(const QRegion &pixels)
{
    if (!job_)
        return;
    job_->stale += pixels;
    // Nothing it brings would be taken: it need not go on.
    if ((job_->area - job_->stale).isEmpty())
        *job_->dropped = true;
}

CanvasPainter::Key CanvasPainter::keyNow(double dpr) const
{
    const QSize size(int(std::ceil(canvas_.viewSize().width() * dpr)), int(std::ceil(canvas_.viewSize().height() * dpr)));
    return Key{canvas_.view(), size, dpr, canvas_.model().currentTime(), canvas_.state().editingTextID};
}

RenderOptions CanvasPainter::renderOptions() const
{
    RenderOptions options;
    options.time = canvas_.model().currentTime();
    options.frames = &VideoFrameProvider::preview();
    options.rasterOverrides = canvas_.rasterOverrides();
    if (canvas_.state().editingTextID)
        options.hidden.insert(*canvas_.state().editingTextID);
    options.smoothImages = canvas_.view().zoom < 3;
    // Once the program's end has begun nothing will show the picture: a render under way stops
    // at its next layer, so that the end does not wait for it.
    options.abandoned = [] { return ProgramEnd::begun(); };
    return options;
}

std::optional<QRegion> CanvasPainter::followState(double dpr)
{
    const QuorlDocument &doc = canvas_.model().document();
    const Key key = keyNow(dpr);
    // Another artboard's picture is not kept in place of this one's.
    if (const QUuid board = doc.activeArtboard().id; board != heldBoard_) {
        heldBoard_ = board;
        held_ = QRegion();
        keptView_.held = QRegion();
    }
    Key sameTime = key;
    if (key_)
        sameTime.time = key_->time;
    if (!key_ || !(*key_ == sameTime)) {
        keepShown();
        key_ = key;
        drawn_ = doc;
        invalidate();
        return std::nullopt;
    }
    const bool timeMoved = !(*key_ == key);
    if (!timeMoved && doc == drawn_)
        return QRegion();
    // A new time makes stale only what draws otherwise then, as an edit does. Layers a gesture
    // moves alike, all else as it was, make stale where they were and where they are, as the
    // scene's damage would find measuring them again.
    std::optional<QList<QRectF>> boxes = timeMoved ? std::nullopt : movedDamage(doc);
    if (!boxes) {
        RenderOptions before = renderOptions();
        before.time = key_->time;
        boxes = Renderer::damage(drawn_, before, doc, renderOptions());
    }
    drawn_ = doc;
    const Key previous = *std::exchange(key_, key);
    if (!boxes) {
        invalidate();
        return std::nullopt;
    }
    // What a render in the background brings is true at the new time but where it is stale.
    if (job_ && job_->key == previous)
        job_->key = key;
    QRegion stale;
    for (const QRectF &box : *boxes) {
        const QRect pixels = deviceRect(canvas_.view().toView(box), dpr).adjusted(-1, -1, 1, 1);
        valid_ -= pixels;
        jobMissed(pixels);
        stale += QRectF(QPointF(pixels.topLeft()) / dpr, QSizeF(pixels.size()) / dpr).toAlignedRect();
    }
    return stale;
}

CanvasPainter::Surround CanvasPainter::surroundNow(QList<OverlayItem> overlays) const
{
    const EditorModel &model = canvas_.model();
    const QuorlDocument &doc = model.document();
    Surround s;
    s.caption = canvasCaption(doc, model.documentName());
    s.card = artboardRect(canvas_);
    if (doc.grid.visible)
        s.grid = doc.grid;
    s.overlayArea = overlayArea(overlays);
    s.overlays = std::move(overlays);
    return s;
}

void CanvasPainter::followPanel(const QuorlDocument &doc)
{
    const GestureDrive *open = canvas_.gesture() ? nullptr : canvas_.model().openGesture();
    if (open != seenGesture_) {
        seenGesture_ = open;
        // One under way before the view was first drawn is not followed: what it changed is
        // not known.
        panelGesture_ = key_ ? open : nullptr;
        panelEdited_.clear();
        panelTimeMoved_ = false;
    }
    if (!panelGesture_ || !key_)
        return;
    if (key_->time != canvas_.model().currentTime())
        panelTimeMoved_ = true;
    const QList<Layer> &now = doc.layers(), &then = drawn_.layers();
    if (now.size() == then.size()) {
        for (qsizetype i = 0; i < now.size(); ++i)
            if (!now[i].sharesDataWith(then[i]))
                panelEdited_.insert(now[i]->id);
        return;
    }
    QHash<QUuid, Layer> before;
    for (const Layer &l : then)
        before.insert(l->id, l);
    for (const Layer &l : now)
        if (const auto it = before.constFind(l->id); it == before.constEnd() || !l.sharesDataWith(*it))
            panelEdited_.insert(l->id);
}

std::pair<qsizetype, qsizetype> CanvasPainter::panelRange(const QuorlDocument &doc) const
{
    return panelEdited_.isEmpty() ? selectedRange(doc) : rangeOf(doc, panelEdited_);
}

void CanvasPainter::follow(QList<OverlayItem> overlays, double dpr)
{
    const QuorlDocument &doc = canvas_.model().document();
    followPanel(doc);
    const std::optional<QRegion> stale = followState(dpr);
    followGesture(doc);
    if (!moved_.isEmpty() && !(picturedGesture_ && pictures_ && picturesFit(*pictures_, doc) && movedBy(doc)))
        retireMoved();
    const std::optional<Surround> before = std::exchange(shown_, surroundNow(std::move(overlays)));
    const Surround &now = *shown_;
    if (!before || !stale || before->caption != now.caption || before->card != now.card || before->grid != now.grid)
        owe(viewRect(canvas_));
    else if (before->overlays != now.overlays)
        owe(*stale + before->overlayArea + now.overlayArea);
    else
        owe(*stale);
}

QRegion CanvasPainter::changedArea(double dpr)
{
    follow(canvasOverlays(canvas_), dpr);
    unasked_ = QRegion();
    return owed_;
}

void CanvasPainter::paint(QPainter &painter, const QRegion &exposed, double dpr)
{
    lastRendered_ = 0;
    lastPictured_ = 0;
    drewFromPictures_ = false;
    drewMoved_ = false;
    const QuorlDocument &doc = canvas_.model().document();
    follow(canvasOverlays(canvas_), dpr);
    painter.save();
    painter.setClipRegion(exposed, Qt::IntersectClip);
    const QRectF card = shown_->card;
    // The ground only around the artboard, whose picture is opaque, and only where exposed: the
    // box around a few thin rectangles (guide lines across the view) would be all of it.
    const QRect inside(QPoint(int(std::ceil(card.left())), int(std::ceil(card.top()))),
                       QPoint(int(std::floor(card.right())) - 1, int(std::floor(card.bottom())) - 1));
    for (const QRect &r : card.isEmpty() ? exposed : exposed - inside)
        painter.fillRect(r, Swiss::nsCanvas);

    static const Swiss::SizedText caption(10.5);
    painter.setPen(Swiss::nsSub);
    caption.draw(painter, QPointF(card.left(), card.top() - 20 + caption.ascent()), shown_->caption);

    if (!card.isEmpty()) {
        paintShadow(painter, card);
        if (!paintArtboard(painter, exposed, dpr))
            for (const QRect &r : exposed & inside)
                painter.fillRect(r, Swiss::nsCanvas);
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.setPen(QPen(Swiss::nsRule, 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(card.adjusted(-1, -1, 0, 0));
        painter.restore();
    }
    if (doc.grid.visible)
        drawGrid(painter);
    paintOverlays(painter, shown_->overlays);
    painter.restore();
    // Only what was drawn is paid: whatever else the changes this paint came upon made stale
    // stays owed.
    owed_ -= exposed;
    unasked_ -= exposed;
    painted_ = true;
}

bool CanvasPainter::paintArtboard(QPainter &painter, const QRegion &exposed, double dpr)
{
    const QuorlDocument &doc = canvas_.model().document();
    const QSize size = key_->size;
    if (size.isEmpty())
        return false;
    if (cache_.size() != size) {
        cache_ = viewImage(size, QImage::Format_RGBA8888_Premultiplied);
        valid_ = QRegion();
    }
    // The screen's copy traded places with the kept one, which may be of another size: one too
    // small would leave the rest of the view unpainted, showing whatever lay there before.
    if (screen_.size() != size) {
        screen_ = viewImage(size, QImage::Format_ARGB32_Premultiplied);
        valid_ = QRegion();
        held_ = QRegion();
        jobMissed(QRect(QPoint(0, 0), size));
    }
    if (cache_.isNull() || screen_.isNull())
        return false;

    const QRect board = deviceRect(artboardRect(canvas_), dpr).intersected(cache_.rect());
    QRegion shown;
    for (const QRect &r : exposed)
        shown += deviceRect(QRectF(r), dpr).intersected(board);
    if (shown.isEmpty())
        return true;
    QRegion need = shown - valid_;
    if (job_)
        need -= job_->area - job_->stale;  // on its way from the worker
    if (!need.isEmpty()) {
        // Whatever the moving picture showed there is drawn again now.
        moved_ -= need;
        // Reaching beyond what has come in of the pictures, many layers moved as one wait for the
        // rest; other edits render as any edit until it is in.
        const bool pictured = picturedGesture_ && pictures_ && picturesFit(*pictures_, doc);
        if (pictured && !pictures_->whole && !(need - pictures_->made).isEmpty())
            takeMade(pictures_->moving.isNull() ? Wait::none : Wait::all);
        if (pictured && (pictures_->whole || (need - pictures_->made).isEmpty())) {
            drewFromPictures_ = true;
            lastPictured_ += areaOf(need);
            const GesturePictures &g = *pictures_;
            copyPixels(cache_, g.under, need);
            if (const std::optional<Moved> moved = movedBy(doc)) {
                drewMoved_ = true;
                const QRect at = g.movingRect.translated(moved->by);
                blendPixels(cache_, g.moving, need & at, at.topLeft());
                // Where it was drawn it shows what a render there shows; moved, only nearly (moved
                // by less than a pixel, it lies where it was drawn all the same).
                if (!moved->inPlace)
                    moved_ += need & at;
            } else {
                QuorlDocument edited = doc;
                edited.layers() = doc.layers().mid(g.first, g.count);
                renderArea(cache_, need, edited, Ground::keep, dpr);
            }
            if (!g.over.isNull())
                blendPixels(cache_, g.over, need);
            valid_ += need;
            showPixels(need);
        } else if (QRegion bare = need - held_; heavy(need, board, doc) || slowAfterViewChange(need, bare, board, doc)) {
            // What the view showed stays on the screen until the picture comes in (the kept view's
            // picture scaled onto it where this view shows nothing yet), the paper only where it
            // showed nothing; a render already running brings its own first, then this one starts,
            // unless all that one brings went stale (a view changed again meanwhile).
            bare -= showKept(bare);
            if (!bare.isEmpty()) {
                renderInto(cache_, QPoint(0, 0), bare, shellOf(doc), Ground::paper, canvas_.view(), dpr, renderOptions());
                showPixels(bare);
            }
            if (!job_ || *job_->dropped)
                startJob(need, doc, dpr);
        } else {
            renderArea(cache_, need, doc, Ground::paper, dpr);
            valid_ += need;
            showPixels(need);
        }
        held_ += need;
    }
    // A rectangle at a time, clipped to it alone: within a clip of many rectangles the painter
    // hands the rows to pool threads, whose waking costs more than the copy (most of all on a
    // busy machine). Each lies within the exposed area.
    painter.save();
    for (const QRect &r : shown) {
        const QRectF at(QPointF(r.topLeft()) / dpr, QSizeF(r.size()) / dpr);
        painter.setClipRect(at, Qt::ReplaceClip);
        painter.drawImage(at, screen_, r);
    }
    painter.restore();
    return true;
}

void CanvasPainter::keepShown()
{
    // Views in a row with no paint between them: the one painted last is the one to keep. What
    // the screen's copy shows is what the view showed, in the pixel order Qt scales fastest.
    if (key_ && !held_.isEmpty() && !screen_.isNull()) {
        std::swap(screen_, kept_);
        keptView_ = Kept{key_->view, key_->dpr, held_};
    }
    held_ = QRegion();
}

std::optional<std::pair<QRegion, QTransform>> CanvasPainter::keptReach() const
{
    if (kept_.isNull() || keptView_.held.isEmpty() || !key_)
        return std::nullopt;
    // Device pixels of the old view to those of this one.
    const ViewTransform &from = keptView_.view, &to = key_->view;
    const double scale = to.zoom * key_->dpr / (from.zoom * keptView_.dpr);
    const QPointF shift = to.origin * key_->dpr - scale * from.origin * keptView_.dpr;
    if (!std::isfinite(scale) || !(scale > 0) || !std::isfinite(shift.x()) || !std::isfinite(shift.y()))
        return std::nullopt;
    const QTransform move(scale, 0, 0, scale, shift.x(), shift.y());
    // Only the pixels it covers whole: one it covers in part would show the old picture's
    // neighbour, which may be anything.
    QRegion reach;
    for (const QRect &r : keptView_.held) {
        const QRectF f = move.mapRect(QRectF(r));
        const QRect inner(QPoint(int(std::ceil(f.left())), int(std::ceil(f.top()))),
                          QPoint(int(std::floor(f.right())) - 1, int(std::floor(f.bottom())) - 1));
        if (inner.isValid())
            reach += inner;
    }
    return std::pair{reach, move};
}

bool CanvasPainter::slowAfterViewChange(const QRegion &need, const QRegion &bare, const QRect &board, const QuorlDocument &doc)
{
    if (bare.isEmpty())
        return false;
    const std::optional<std::pair<QRegion, QTransform>> kept = keptReach();
    // Most of what it would show is the kept picture: else the paper would show there meanwhile.
    if (!kept || 2 * areaOf(bare & kept->first) < areaOf(bare & board))
        return false;
    return heavy(need, board, doc, viewChangeLayers, true);
}

QRegion CanvasPainter::showKept(const QRegion &area)
{
    const std::optional<std::pair<QRegion, QTransform>> kept = keptReach();
    if (area.isEmpty() || !kept)
        return QRegion();
    const auto &[reach, move] = *kept;
    const QRegion drawn = area & reach;
    if (drawn.isEmpty())
        return drawn;
    QPainter p(&screen_);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.setClipRegion(drawn);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.setTransform(move);
    p.drawImage(QPointF(0, 0), kept_);
    return drawn;
}

void CanvasPainter::showPixels(const QRegion &pixels)
{
    // The screen's own pixel order, so that showing the picture is a plain copy: red and blue
    // trade places. The compiler leaves the loop a pixel at a time at the optimisation the
    // project builds with, which a whole view (the first frame's) feels; four go at once here.
    for (const QRect &r : pixels) {
        const QRect inside = r.intersected(cache_.rect());
        for (int y = inside.top(); y <= inside.bottom(); ++y) {
            const auto *from = reinterpret_cast<const quint32 *>(cache_.constScanLine(y)) + inside.left();
            auto *to = reinterpret_cast<quint32 *>(screen_.scanLine(y)) + inside.left();
            int x = 0;
#ifdef __SSE2__
            const __m128i kept = _mm_set1_epi32(int(0xff00ff00u)), low = _mm_set1_epi32(0xff);
            for (; x + 4 <= inside.width(); x += 4) {
                const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i *>(from + x));
                const __m128i swapped = _mm_or_si128(_mm_and_si128(c, kept),
                                                     _mm_or_si128(_mm_slli_epi32(_mm_and_si128(c, low), 16),
                                                                  _mm_and_si128(_mm_srli_epi32(c, 16), low)));
                _mm_storeu_si128(reinterpret_cast<__m128i *>(to + x), swapped);
            }
#endif
            for (; x < inside.width(); ++x) {
                const quint32 c = qFromLittleEndian(from[x]);
                to[x] = (c & 0xff00ff00u) | ((c & 0xffu) << 16) | ((c >> 16) & 0xffu);
            }
        }
    }
}

void CanvasPainter::renderArea(QImage &target, const QRegion &area, const QuorlDocument &doc, Ground ground, double dpr)
{
    RenderOptions options = renderOptions();
    options.drawBackground = ground == Ground::paper;
    const ViewTransform view = canvas_.view();
    const auto render = [&] { renderInto(target, QPoint(0, 0), area, doc, ground, view, dpr, options); };
    // At launch the pool has no threads: the first picture's tall shapes would start one for each
    // piece of their rows, and wake and wait for each, before the window shows. One thread draws
    // it all instead, the shapes' rows filled there.
    if (painted_)
        render();
    else
        onPoolThread(render);
    countRendered(area);
}

void CanvasPainter::countRendered(const QRegion &area)
{
    for (const QRect &r : area)
        lastRendered_ += qint64(r.width()) * r.height();
    ++renderPasses_;
}

void CanvasPainter::renderInto(QImage &target, QPoint corner, const QRegion &area, const QuorlDocument &doc, Ground ground,
                               const ViewTransform &view, double dpr, const RenderOptions &options, bool clipToArtboard)
{
    if (ground != Ground::keep)
        fillPixels(target, corner, area, ground == Ground::paper ? 0xffffffffu : 0u);
    QPainter p(&target);
    p.translate(-corner);
    p.setClipRegion(area);
    const QRect box = area.boundingRect();
    const double w = usable(doc.width), h = usable(doc.height);
    if (ground == Ground::paper && doc.background().a < 1) {
        // Only the squares under the pixels being rendered.
        const double cell = checkerCell * dpr;
        const QPointF origin = view.origin * dpr;
        const qint64 i0 = std::max<qint64>(0, qint64(std::floor((box.top() - origin.y()) / cell)));
        const qint64 j0 = std::max<qint64>(0, qint64(std::floor((box.left() - origin.x()) / cell)));
        const QRectF whole(origin, QSizeF(w * view.zoom * dpr, h * view.zoom * dpr));
        const QColor grey = QColor::fromRgbF(0.93f, 0.93f, 0.93f);
        for (qint64 i = i0; origin.y() + i * cell < std::min<double>(box.bottom() + 1, whole.bottom()); ++i)
            for (qint64 j = j0 + ((i + j0) % 2); origin.x() + j * cell < std::min<double>(box.right() + 1, whole.right()); j += 2)
                p.fillRect(QRectF(origin.x() + j * cell, origin.y() + i * cell, cell, cell).intersected(whole), grey);
    }
    p.setTransform(QTransform(view.zoom * dpr, 0, 0, view.zoom * dpr, view.origin.x() * dpr - corner.x(),
                              view.origin.y() * dpr - corner.y()));
    if (clipToArtboard)
        p.setClipRect(QRectF(0, 0, w, h), Qt::IntersectClip);
    Renderer::render(doc, p, options);
}


bool CanvasPainter::heavy(const QRegion &area, const QRect &board, const QuorlDocument &doc, qint64 limit, bool letters)
{
    QList<qint64> costs;
    qint64 total = 0;
    for (const Layer &layer : doc.layers())
        total += costs.emplace_back(drawingCost(layer, letters));
    // Layers spread over the artboard: as many as the area's share of it.
    double share = 0;
    for (const QRect &r : area)
        share += double(r.width()) * r.height();
    share /= std::max(1.0, double(board.width()) * board.height());
    if (double(total) * share > double(limit))
        return true;
    // A layer of many (a page placed from a PDF, or a path of many nodes) may lie wholly within a
    // small area: it counts whole wherever it reaches the area.
    const QRect box = area.boundingRect();
    qint64 within = 0;
    for (qsizetype i = 0; i < costs.size(); ++i) {
        if (costs[i] >= crowdedGroup) {
            const std::optional<QRect> reach = groupReach(doc.layers()[i]);
            if (!reach || reach->intersects(box))
                within += costs[i];
        }
    }
    return within > limit;
}

std::optional<QRect> CanvasPainter::groupReach(const Layer &layer)
{
    const RenderOptions options = renderOptions();
    const auto it = reaches_.constFind(layer->id);
    if (it != reaches_.cend() && it->layer.sharesDataWith(layer) && it->key == *key_)
        return it->pixels;
    Reach reach{layer, *key_, std::nullopt};
    const std::optional<QRectF> box = Renderer::drawnBounds(canvas_.model().document(), layer, QTransform(), options);
    if (box && std::isfinite(box->width()) && std::isfinite(box->height()))
        reach.pixels = box->isEmpty() ? QRect() : deviceRect(canvas_.view().toView(*box), key_->dpr).adjusted(-1, -1, 1, 1);
    // Only the groups of the document as it is now are kept.
    if (reaches_.size() > 64)
        reaches_.clear();
    reaches_.insert(layer->id, reach);
    return reach.pixels;
}

void CanvasPainter::startJob(const QRegion &area, const QuorlDocument &doc, double dpr)
{
    auto dropped = std::make_shared<std::atomic<bool>>(false);
    job_ = Job{*key_, area, QRegion(), dropped, std::make_shared<std::atomic<int>>(Job::running)};
    const QRect box = area.boundingRect();
    RenderOptions options = renderOptions();
    options.abandoned = [dropped, end = std::move(options.abandoned)] { return *dropped || (end && end()); };
    const ViewTransform view = canvas_.view();
    countRendered(area);
    watcher_.setFuture(QtConcurrent::run([held = std::optional<QuorlDocument>(doc), area, box, view, dpr, options,
                                          state = job_->state]() mutable {
        QImage image(box.size(), QImage::Format_RGBA8888_Premultiplied);
        if (!image.isNull())
            renderInto(image, box.topLeft(), area, *held, Ground::paper, view, dpr, options);
        // It may be the last to hold a document another replaced meanwhile: the letting go of
        // that one ends only once it let go too.
        held.reset();
        if (state->exchange(Job::finished) == Job::replaced)
            MemoryReuse::endLettingGo();
        return image;
    }));
}

void CanvasPainter::finishJob()
{
    // The future watched now: one that another took the place of tells nothing.
    if (!job_ || !watcher_.isFinished())
        return;
    const Job job = *std::exchange(job_, std::nullopt);
    const QImage image = watcher_.result();
    // A picture for another view, or of pixels edited since, is dropped.
    if (key_ && job.key == *key_ && cache_.size() == key_->size && !image.isNull() && !*job.dropped) {
        const QRegion fresh = job.area - job.stale;
        copyPixels(cache_, image, fresh, job.area.boundingRect().topLeft());
        valid_ += fresh;
        showPixels(fresh);
    }
    if (pictureReady_)
        pictureReady_();
}

namespace {

bool allFinished(const QList<QFuture<void>> &parts)
{
    return std::all_of(parts.begin(), parts.end(), [](const QFuture<void> &f) { return f.isFinished(); });
}

// This thread takes the parts not yet begun.
void waitFor(QList<QFuture<void>> &parts)
{
    for (QFuture<void> &part : parts)
        part.waitForFinished();
}

}  // namespace

bool CanvasPainter::picturesFit(const GesturePictures &g, const QuorlDocument &doc) const
{
    if (!key_ || !(g.key == *key_))
        return false;
    const QList<Layer> &layers = doc.layers();
    if (layers.size() != g.below.size() + g.count + g.above.size())
        return false;
    for (qsizetype i = 0; i < g.below.size(); ++i)
        if (!layers[i].sharesDataWith(g.below[i]))
            return false;
    for (qsizetype i = 0; i < g.above.size(); ++i)
        if (!layers[g.first + g.count + i].sharesDataWith(g.above[i]))
            return false;
    // The layers between the edited ones are drawn afresh at every paint, but one of them that
    // became a mask would clip what the picture over them shows unclipped.
    if (anyMask(layers, g.first, g.first + g.count))
        return false;
    return shellOf(doc) == g.shell;
}

bool CanvasPainter::followAround(GesturePictures &g, const QuorlDocument &doc)
{
    const QList<Layer> &layers = doc.layers();
    const qsizetype last = g.first + g.count - 1;
    if (!key_ || !(g.key == *key_) || !g.whole || layers.size() != g.below.size() + g.count + g.above.size()
        || anyMask(layers, g.first, last + 1) || !picturable(doc, g.first, last))
        return false;
    const QList<Layer> below = layers.mid(0, g.first), above = layers.mid(last + 1);
    if (anyVideo(below) || anyVideo(above))
        return false;
    const QuorlDocument shell = shellOf(doc);
    const auto with = [](QuorlDocument d, const QList<Layer> &l) {
        d.layers() = l;
        return d;
    };
    const QuorlDocument underWas = with(g.shell, g.below), underNow = with(shell, below);
    const QuorlDocument overWas = with(g.shell, g.above), overNow = with(shell, above);
    const RenderOptions options = renderOptions();
    RenderOptions clearOptions = options;
    clearOptions.drawBackground = false;
    const std::optional<QList<QRectF>> underBoxes = Renderer::damage(underWas, options, underNow, options);
    const std::optional<QList<QRectF>> overBoxes =
        g.over.isNull() ? std::optional<QList<QRectF>>(QList<QRectF>()) : Renderer::damage(overWas, clearOptions, overNow, clearOptions);
    if (!underBoxes || !overBoxes)
        return false;
    const ViewTransform &view = canvas_.view();
    const double dpr = key_->dpr;
    const QRegion board(deviceRect(artboardRect(canvas_), dpr).intersected(QRect(QPoint(0, 0), key_->size)));
    const auto pixels = [&](const QList<QRectF> &boxes) {
        QRegion out;
        for (const QRectF &box : boxes)
            out += deviceRect(view.toView(box), dpr).adjusted(-1, -1, 1, 1);
        return out & board;
    };
    const QRegion underArea = pixels(*underBoxes), overArea = pixels(*overBoxes);
    if (!underArea.isEmpty()) {
        renderInto(g.under, QPoint(0, 0), underArea, underNow, Ground::paper, view, dpr, options);
        countRendered(underArea);
    }
    if (!overArea.isEmpty()) {
        renderInto(g.over, QPoint(0, 0), overArea, overNow, Ground::clear, view, dpr, clearOptions);
        countRendered(overArea);
    }
    g.shell = shell;
    g.below = below;
    g.above = above;
    return true;
}

std::optional<CanvasPainter::Moved> CanvasPainter::movedBy(const GesturePictures &g, const QuorlDocument &doc) const
{
    if (g.moving.isNull() || !key_)
        return std::nullopt;
    const std::optional<QPointF> shift = shiftOf(g, doc);
    if (!shift)
        return std::nullopt;
    // Moved alike, they draw what they drew, as far shifted.
    if (g.boardBound && !shift->isNull() && !onBoard(doc, g.editedBox ? g.editedBox->translated(*shift) : g.editedBox))
        return std::nullopt;
    const QPointF device = *shift * key_->view.zoom * key_->dpr;
    if (!std::isfinite(device.x()) || !std::isfinite(device.y()) || std::abs(device.x()) > 1e6 || std::abs(device.y()) > 1e6)
        return std::nullopt;
    return Moved{QPoint(int(std::lround(device.x())), int(std::lround(device.y()))), shift->isNull()};
}

std::optional<QPointF> CanvasPainter::shiftOf(const GesturePictures &g, const QuorlDocument &doc) const
{
    // Pictures outlive their layers: a delete and the next press can both come before a paint.
    if (g.first < 0 || g.first + g.count > doc.layers().size())
        return std::nullopt;
    const double t = canvas_.model().currentTime();
    std::optional<QPointF> shift;
    for (qsizetype i = 0; i < g.count; ++i) {
        const Layer &then = g.edited[i];
        const Layer &now = doc.layers()[g.first + i];
        QPointF by;
        if (!now.sharesDataWith(then)) {
            // Alike but for their place: a top-level layer's place is the last of its transform
            // (after its scale, turn and transitions), so it draws the same shifted.
            Layer placed = then;
            placed->transform.position = now->transform.position;
            if (!(placed == now))
                return std::nullopt;
            by = now->transform.position.value(t) - then->transform.position.value(t);
        }
        // Moved alike, but for the rounding of each one's own sum.
        if (shift && (std::abs(shift->x() - by.x()) > 1e-6 || std::abs(shift->y() - by.y()) > 1e-6))
            return std::nullopt;
        shift = by;
    }
    return shift;
}

std::optional<QList<QRectF>> CanvasPainter::movedDamage(const QuorlDocument &doc) const
{
    const GesturePictures *g = pictures_ ? &*pictures_ : making_ ? making_->pictures.get() : nullptr;
    if (!g || !g->editedBox || !picturesFit(*g, drawn_) || !picturesFit(*g, doc))
        return std::nullopt;
    const std::optional<QPointF> was = shiftOf(*g, drawn_), is = shiftOf(*g, doc);
    if (!was || !is)
        return std::nullopt;
    const QRectF before = g->editedBox->translated(*was), after = g->editedBox->translated(*is);
    // Effects are cut at the artboard's edges: only wholly on it do they draw the same shifted.
    if (g->boardBound && !(onBoard(doc, *g->editedBox) && onBoard(doc, before) && onBoard(doc, after)))
        return std::nullopt;
    if (g->editedBox->isEmpty())
        return QList<QRectF>();
    return QList<QRectF>{before, after};
}

bool CanvasPainter::onBoard(const QuorlDocument &doc, const std::optional<QRectF> &box)
{
    return box && (box->isEmpty() || QRectF(0, 0, usable(doc.width), usable(doc.height)).contains(*box));
}

std::optional<QRectF> CanvasPainter::drawnBox(const QuorlDocument &doc, const QList<Layer> &layers, const RenderOptions &options)
{
    QRectF all;
    for (const Layer &l : layers) {
        const std::optional<QRectF> box = Renderer::drawnBounds(doc, l, QTransform(), options);
        if (!box || !std::isfinite(box->width()) || !std::isfinite(box->height()))
            return std::nullopt;
        if (!box->isEmpty())
            all = all.isEmpty() ? *box : all.united(*box);
    }
    return all;
}

void CanvasPainter::retireMoved()
{
    const QRegion pixels = std::exchange(moved_, QRegion());
    valid_ -= pixels;
    if (!job_ && key_) {
        startJob(pixels, canvas_.model().document(), key_->dpr);
        return;
    }
    const double dpr = key_ ? key_->dpr : 1;
    QRegion points;
    for (const QRect &r : pixels)
        points += QRectF(QPointF(r.topLeft()) / dpr, QSizeF(r.size()) / dpr).toAlignedRect();
    owe(points);
}

void CanvasPainter::takeMade(Wait wait)
{
    if (!making_)
        return;
    if (wait != Wait::none)
        waitFor(making_->near);
    if (wait == Wait::all)
        waitFor(making_->far);
    if (!allFinished(making_->near))
        return;
    const bool whole = allFinished(making_->far);
    pictures_ = *making_->pictures;
    pictures_->whole = whole;
    pictures_->made = whole ? QRegion() : making_->nearArea;
    if (whole)
        making_.reset();
}

void CanvasPainter::followGesture(const QuorlDocument &doc)
{
    const Gesture *gesture = canvas_.gesture();
    const void *underWay = gesture && gesture->drive() ? static_cast<const void *>(gesture)
                           : panelTimeMoved_           ? nullptr
                                                       : panelGesture_;
    const bool driving = underWay != nullptr;
    const bool started = driving && underWay != picturedGesture_;
    if (!driving || underWay != picturedGesture_) {
        picturedGesture_ = underWay;
        picturesMade_ = 0;
    }
    // Kept beyond their gesture while they fit, for the next one.
    if (making_ && !picturesFit(*making_->pictures, doc))
        making_.reset();
    if (!driving || !key_) {
        takeMade(Wait::none);
        if (pictures_ && !picturesFit(*pictures_, doc))
            pictures_.reset();
        // A selection that stays, or a layer the pointer rests on that a press would pick, has
        // its pictures made ahead of its drag (a moment later: not for every frame of a playback,
        // nor for every selection or layer passed through).
        const auto [first, last] = dragRange(doc, true);
        if (!driving && key_ && last >= 0 && !picturesAround(doc, first, last)) {
            restPoint_ = canvas_.state().hoverPoint;
            prepareTimer_.start();
        }
        return;
    }
    prepareTimer_.stop();
    const auto [first, last] = gesture ? selectedRange(doc) : panelRange(doc);
    const auto around = [&](const GesturePictures &g) { return g.first == first && g.count == last - first + 1; };
    // Many layers moved as one that changed since their picture was drawn: what lies around them
    // stays, they are drawn again.
    const auto stale = [&](const GesturePictures &g) { return started && !g.moving.isNull() && !movedBy(g, doc); };
    if (making_ && !around(*making_->pictures))
        making_.reset();
    if (making_ && stale(*making_->pictures)) {
        const Making before = *std::exchange(making_, std::nullopt);
        ++picturesMade_;
        ++picturesStarted_;
        startMaking(doc, first, last, before.pictures.get(), &before);
        pictures_.reset();
    } else if (pictures_ && stale(*pictures_)) {
        if (pictures_->whole && around(*pictures_) && picturesFit(*pictures_, doc)) {
            ++picturesMade_;
            ++picturesStarted_;
            startMaking(doc, first, last, &*pictures_);
        }
        pictures_.reset();
    }
    // Once the gesture edits, the pictures on their way are the quickest way to the frames of
    // many layers moved as one: whatever lies around them is drawn at most once, on every thread
    // (this one takes the parts not yet begun), the parts near them first.
    const auto takeIn = [&] {
        const bool moving = making_ && !making_->pictures->moving.isNull();
        // A panel's gesture is followed from its first step on.
        const bool moved = !gesture || canvas_.state().dragMoved;
        takeMade(moved && moving ? Wait::near : Wait::none);
    };
    takeIn();
    if (pictures_ && around(*pictures_) && (picturesFit(*pictures_, doc) || followAround(*pictures_, doc)))
        return;
    pictures_.reset();
    if (making_)
        return;
    // Made at most twice a gesture (from its press, and once more when it duplicated layers):
    // edits that keep reaching other layers render as any other edit. Making them is a whole
    // render: a document too large for that renders only what the gesture changes. Pictures an
    // earlier gesture left unfinished are waited for, not piled on.
    if (picturesMade_ >= 2)
        return;
    if (std::any_of(lastParts_.begin(), lastParts_.end(), [](const QFuture<void> &f) { return !f.isFinished(); }))
        return;
    if (!picturable(doc, first, last))
        return;
    ++picturesMade_;
    ++picturesStarted_;
    startMaking(doc, first, last);
    takeIn();
}

std::pair<qsizetype, qsizetype> CanvasPainter::rangeOf(const QuorlDocument &doc, const QSet<QUuid> &ids) const
{
    const QList<Layer> &layers = doc.layers();
    qsizetype first = layers.size(), last = -1;
    if (ids.isEmpty())
        return {first, last};
    for (qsizetype i = 0; i < layers.size(); ++i)
        if (containsAny(layers[i], ids)) {
            first = std::min(first, i);
            last = i;
        }
    return {first, last};
}

std::pair<qsizetype, qsizetype> CanvasPainter::selectedRange(const QuorlDocument &doc) const
{
    return rangeOf(doc, canvas_.model().selection());
}

std::optional<QUuid> CanvasPainter::pressPick() const
{
    const EditorModel &model = canvas_.model();
    const std::optional<QUuid> &hover = canvas_.state().hoverID;
    if (canvas_.gesture() || model.tool() != Tool::select || !hover || model.selection().contains(*hover))
        return std::nullopt;
    return hover;
}

std::pair<qsizetype, qsizetype> CanvasPainter::dragRange(const QuorlDocument &doc, bool rested) const
{
    if (const std::optional<QUuid> pick = pressPick(); pick && rested) {
        const auto [first, last] = rangeOf(doc, {*pick});
        if (picturable(doc, first, last))
            return {first, last};
    }
    return selectedRange(doc);
}

bool CanvasPainter::picturable(const QuorlDocument &doc, qsizetype first, qsizetype last) const
{
    const QList<Layer> &layers = doc.layers();
    if (countLayers(layers) > backgroundLayers)
        return false;
    if (last < 0 || (first == 0 && last == layers.size() - 1))
        return false;
    // One under or among the edited layers reaches across.
    if (anyMask(layers, 0, last + 1))
        return false;
    for (qsizetype i = last + 1; i < layers.size(); ++i)
        if (!blendsPlainly(layers[i]))
            return false;
    return true;
}

bool CanvasPainter::picturesAround(const QuorlDocument &doc, qsizetype first, qsizetype last) const
{
    const auto around = [&](const GesturePictures &g) {
        return g.first == first && g.count == last - first + 1 && picturesFit(g, doc);
    };
    return (making_ && around(*making_->pictures)) || (pictures_ && around(*pictures_));
}

void CanvasPainter::prepare()
{
    const QuorlDocument &doc = canvas_.model().document();
    if (canvas_.gesture() || canvas_.model().openGesture() || !key_ || !(keyNow(key_->dpr) == *key_) || !(doc == drawn_))
        return;
    // A pointer still travelling over a layer is looked at again a moment later; meanwhile the
    // selection's pictures are made.
    bool rested = true;
    if (pressPick() && canvas_.state().hoverPoint != restPoint_) {
        restPoint_ = canvas_.state().hoverPoint;
        prepareTimer_.start();
        rested = false;
    }
    const auto [first, last] = dragRange(doc, rested);
    if (last < 0 || picturesAround(doc, first, last) || !picturable(doc, first, last))
        return;
    // Those of an earlier selection still on their way are waited for, not piled on.
    if (std::any_of(lastParts_.begin(), lastParts_.end(), [](const QFuture<void> &f) { return !f.isFinished(); })) {
        prepareTimer_.start();
        return;
    }
    pictures_.reset();
    making_.reset();
    ++picturesStarted_;
    startMaking(doc, first, last);
}

namespace {

// `area` cut into about `parts` bands across, for as many threads.
QList<QRegion> bands(const QRegion &area, int parts)
{
    const QRect box = area.boundingRect();
    QList<QRegion> out;
    parts = std::max(1, std::min(parts, box.height() / 32));
    for (int i = 0; i < parts; ++i) {
        const int top = box.top() + box.height() * i / parts;
        const int bottom = box.top() + box.height() * (i + 1) / parts;
        const QRegion band = area & QRect(box.left(), top, box.width(), bottom - top);
        if (!band.isEmpty())
            out.append(band);
    }
    return out;
}

// A picture of the same pixels for one thread to paint its own band of: painters of several
// threads never share one image.
QImage sharedPixels(QImage &image)
{
    return QImage(image.bits(), image.width(), image.height(), image.bytesPerLine(), image.format());
}

struct PicturesHold {
    std::atomic<bool> held = false;
    QMutex mutex;
    QWaitCondition released;
};

PicturesHold &picturesHold()
{
    static PicturesHold hold;
    return hold;
}

void waitWhileHeld()
{
    PicturesHold &hold = picturesHold();
    if (!hold.held)
        return;
    QMutexLocker lock(&hold.mutex);
    const QDeadlineTimer deadline(5000);
    while (hold.held && hold.released.wait(&hold.mutex, deadline)) {
    }
}

// The threads the gesture pictures are drawn on: a pool of their own, so that a render in the
// background waits for none of them, and whose threads (with the texts each has shaped) stay
// for minutes between gestures rather than the shared pool's seconds. Two at the least, also on
// two cores: what lies under the layers and the layers themselves are drawn side by side while
// the pointer rests (the main thread idle), so that the press that picks them finds them made.
QThreadPool *picturesPool()
{
    static QThreadPool *pool = [] {
        auto *p = new QThreadPool;
        p->setMaxThreadCount(std::max(2, QThread::idealThreadCount() - 1));
        p->setExpiryTimeout(5 * 60 * 1000);
        return p;
    }();
    return pool;
}

// The squares of 32 device pixels within `within` that the layers may draw on, as far as the
// renderer bounds what they draw; all of `within` when it cannot tell.
QRegion reachOf(const QuorlDocument &doc, const QList<Layer> &layers, const RenderOptions &options, const ViewTransform &view,
                double dpr, const QRect &within)
{
    constexpr int tile = 32;
    if (within.isEmpty())
        return QRegion();
    const int cols = (within.width() + tile - 1) / tile, rows = (within.height() + tile - 1) / tile;
    std::vector<char> marked(size_t(cols) * size_t(rows), 0);
    for (const Layer &layer : layers) {
        const std::optional<QRectF> box = Renderer::drawnBounds(doc, layer, QTransform(), options);
        if (!box || !std::isfinite(box->width()) || !std::isfinite(box->height()))
            return within;
        if (box->isEmpty())
            continue;
        const QRect r = deviceRect(view.toView(*box), dpr).adjusted(-1, -1, 1, 1).intersected(within).translated(-within.topLeft());
        if (r.isEmpty())
            continue;
        for (int y = r.top() / tile; y <= r.bottom() / tile; ++y)
            std::fill_n(marked.begin() + qsizetype(y) * cols + r.left() / tile, r.right() / tile - r.left() / tile + 1, 1);
    }
    QRegion out;
    for (int y = 0; y < rows; ++y) {
        QRegion row;
        for (int x = 0; x < cols;) {
            if (!marked[size_t(y) * size_t(cols) + size_t(x)]) {
                ++x;
                continue;
            }
            const int from = x;
            while (x < cols && marked[size_t(y) * size_t(cols) + size_t(x)])
                ++x;
            row += QRect(within.left() + from * tile, within.top() + y * tile, (x - from) * tile, tile);
        }
        out += row;
    }
    return out & within;
}

}  // namespace

void CanvasPainter::startMaking(const QuorlDocument &doc, qsizetype first, qsizetype last, const GesturePictures *around,
                                 const Making *inFlight)
{
    const QList<Layer> &layers = doc.layers();
    const double dpr = key_->dpr;
    const ViewTransform view = canvas_.view();
    auto g = std::make_shared<GesturePictures>();
    g->key = *key_;
    g->shell = shellOf(doc);
    g->first = first;
    g->count = last - first + 1;
    g->below = layers.mid(0, first);
    g->edited = layers.mid(first, g->count);
    g->above = layers.mid(last + 1);
    g->video = anyVideo(g->below) || anyVideo(g->above);
    if (around) {
        g->under = around->under;
        g->over = around->over;
    } else {
        g->under = QImage(key_->size, QImage::Format_RGBA8888_Premultiplied);
        if (!g->above.isEmpty())
            g->over = QImage(key_->size, QImage::Format_RGBA8888_Premultiplied);
    }
    if (g->under.isNull() || (!g->above.isEmpty() && g->over.isNull()))
        return;
    const QRegion board(deviceRect(artboardRect(canvas_), dpr).intersected(QRect(QPoint(0, 0), key_->size)));
    RenderOptions underOptions = renderOptions();
    RenderOptions clearOptions = underOptions;
    clearOptions.drawBackground = false;

    // Many layers that keep together and blend plainly are drawn once, over all they reach.
    const bool plain = std::all_of(g->edited.begin(), g->edited.end(), blendsPlainly);
    g->boardBound = anyBoardBound(g->edited);
    g->editedBox = drawnBox(doc, g->edited, underOptions);
    if (plain && !anyVideo(g->edited) && countLayers(g->edited) >= movingLayers
        && !(g->boardBound && !onBoard(doc, g->editedBox))) {
        const QRect rect =
            g->editedBox && !g->editedBox->isEmpty() ? deviceRect(view.toView(*g->editedBox), dpr).adjusted(-1, -1, 1, 1) : QRect();
        // No larger than a few views: farther than that it is drawn afresh.
        const qint64 view4 = 4 * qint64(key_->size.width()) * key_->size.height();
        if (!rect.isEmpty() && qint64(rect.width()) * rect.height() <= view4) {
            g->moving = QImage(rect.size(), QImage::Format_RGBA8888_Premultiplied);
            g->movingRect = g->moving.isNull() ? QRect() : rect;
        }
    }

    // Where neither the edited layers nor those over them draw, the picture under them is the
    // one shown, where that is true; the one over them is clear where they draw nothing.
    const QRect boardRect = board.boundingRect();
    const QRegion editedReach = reachOf(doc, g->edited, underOptions, view, dpr, boardRect);
    const QRegion overArea =
        g->over.isNull() || around ? QRegion() : reachOf(doc, g->above, underOptions, view, dpr, boardRect) & board;
    QRegion underArea = around ? QRegion() : board;
    if (cache_.size() == key_->size && !around) {
        const QRegion kept = board - overArea - editedReach - (board - valid_) - moved_;
        copyPixels(g->under, cache_, kept);
        underArea -= kept;
    }

    // On worker threads, side by side, each a band of one picture: together they cost up to a
    // full frame, which the first movement would else wait for on this thread alone. First what
    // lies near the edited layers (as far as a few movements take them), where the first
    // movements will need them.
    const int reach = std::max(key_->size.width(), key_->size.height()) / 24;
    const QRegion nearArea =
        editedReach.isEmpty() ? QRegion() : board & editedReach.boundingRect().adjusted(-reach, -reach, reach, reach);
    Making making;
    making.pictures = g;
    making.nearArea = nearArea;
    // What lies around them, on its way still, is waited for as it was.
    if (inFlight) {
        making.near = inFlight->near;
        making.far = inFlight->far;
        making.nearArea = inFlight->nearArea;
    }
    const int threads = picturesPool()->maxThreadCount();
    QuorlDocument under = doc, over = doc, moving = doc;
    under.layers() = g->below;
    over.layers() = g->above;
    moving.layers() = g->edited;
    const auto draw = [&](QList<QFuture<void>> &parts, QImage &picture, QPoint corner, const QRegion &area,
                          const QuorlDocument &part, Ground ground, const RenderOptions &options, bool clip, int count) {
        for (const QRegion &band : bands(area, count)) {
            parts.append(QtConcurrent::run(picturesPool(), [g, target = sharedPixels(picture), corner, band, part, ground,
                                                            view, dpr, options, clip]() mutable {
                waitWhileHeld();
                const RowsOnThisThread alone;
                renderInto(target, corner, band, part, ground, view, dpr, options, clip);
            }));
        }
    };
    // Each part gets threads by its pixels.
    const auto share = [&](const QList<qint64> &pixels, qint64 mine) {
        qint64 all = 0;
        for (qint64 p : pixels)
            all += p;
        return mine ? std::max(1, int(threads * mine / std::max<qint64>(1, all))) : 0;
    };
    const qint64 movingPixels = g->moving.isNull() ? 0 : qint64(g->movingRect.width()) * g->movingRect.height();
    const QRegion underNear = underArea & nearArea, overNear = overArea & nearArea;
    const QList<qint64> nearPixels{movingPixels, areaOf(underNear), areaOf(overNear)};
    if (!g->moving.isNull())
        draw(making.near, g->moving, g->movingRect.topLeft(), QRegion(g->movingRect), moving, Ground::clear, clearOptions,
             false, share(nearPixels, nearPixels[0]));
    draw(making.near, g->under, QPoint(0, 0), underNear, under, Ground::paper, underOptions, true,
         share(nearPixels, nearPixels[1]));
    draw(making.near, g->over, QPoint(0, 0), overNear, over, Ground::clear, clearOptions, true, share(nearPixels, nearPixels[2]));
    const QRegion underFar = underArea - nearArea, overFar = overArea - nearArea;
    const QList<qint64> farPixels{areaOf(underFar), areaOf(overFar)};
    draw(making.far, g->under, QPoint(0, 0), underFar, under, Ground::paper, underOptions, true, share(farPixels, farPixels[0]));
    draw(making.far, g->over, QPoint(0, 0), overFar, over, Ground::clear, clearOptions, true, share(farPixels, farPixels[1]));
    if (!g->over.isNull() && !around) {
        const QRegion clear = board - overArea;
        for (auto [parts, area] : {std::pair{&making.near, clear & nearArea}, std::pair{&making.far, clear - nearArea}})
            parts->append(QtConcurrent::run(picturesPool(), [g, target = sharedPixels(g->over), area]() mutable {
                waitWhileHeld();
                fillPixels(target, QPoint(0, 0), area, 0u);
            }));
    }
    lastParts_ = making.near + making.far;
    making_ = std::move(making);
}

void CanvasPainterTesting::holdPictures(bool held)
{
    PicturesHold &hold = picturesHold();
    QMutexLocker lock(&hold.mutex);
    hold.held = held;
    hold.released.wakeAll();
}

bool CanvasPainterTesting::picturesComing(const CanvasPainter &painter)
{
    return painter.making_ && !(allFinished(painter.making_->near) && allFinished(painter.making_->far));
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
        // A margin far outside the document puts the view's lines where a step of the baseline
        // no longer moves them (nor the count past its last digit): the lines end there.
        double previous = -std::numeric_limits<double>::infinity();
        for (double k = std::max(first, 0.0);; ++k) {
            const double y = grid.margin + k * grid.baseline;
            if (!(y <= bottom) || !(y > previous))
                break;
            previous = y;
            lines.moveTo(view.toView(QPointF(grid.margin, y)));
            lines.lineTo(view.toView(QPointF(w - grid.margin, y)));
        }
        painter.strokePath(lines, QPen(overlayAccent(0.18), 0.5));
    }
    painter.restore();
}

}  // namespace quorl
