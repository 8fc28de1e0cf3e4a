#include "canvas/canvas_painter.h"

#include "render/renderer.h"
#include "render/scene_damage.h"
#include "widgets/theme.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QtConcurrent/QtConcurrentRun>

#include <cmath>
#include <cstring>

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
                painter.fillRect(strip, c);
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

}  // namespace

CanvasPainter::CanvasPainter(const CanvasController &canvas) : canvas_(canvas)
{
    QObject::connect(&watcher_, &QFutureWatcher<QImage>::finished, &watcher_, [this] { finishJob(); });
}

void CanvasPainter::invalidate()
{
    valid_ = QRegion();
    // Kept, they would paint the frame they were made with over the one that came in.
    if (pictures_ && pictures_->video)
        pictures_.reset();
    if (job_)
        jobMissed(job_->area);
    owe(viewRect(canvas_));
}

void CanvasPainter::invalidate(const QRectF &area)
{
    if (!key_ || area.isNull()) {
        invalidate();
        return;
    }
    const QRect pixels = deviceRect(canvas_.view().toView(area), key_->dpr).adjusted(-2, -2, 2, 2);
    valid_ -= pixels;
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
    if (job_)
        job_->stale += pixels;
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
    return options;
}

std::optional<QRegion> CanvasPainter::followState(double dpr)
{
    const QuorlDocument &doc = canvas_.model().document();
    const Key key = keyNow(dpr);
    Key sameTime = key;
    if (key_)
        sameTime.time = key_->time;
    if (!key_ || !(*key_ == sameTime)) {
        key_ = key;
        drawn_ = doc;
        invalidate();
        return std::nullopt;
    }
    const bool timeMoved = !(*key_ == key);
    if (!timeMoved && doc == drawn_)
        return QRegion();
    // A new time makes stale only what draws otherwise then, as an edit does.
    RenderOptions before = renderOptions();
    before.time = key_->time;
    const std::optional<QList<QRectF>> boxes = Renderer::damage(drawn_, before, doc, renderOptions());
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

void CanvasPainter::follow(QList<OverlayItem> overlays, double dpr)
{
    const std::optional<QRegion> stale = followState(dpr);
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
    drewFromPictures_ = false;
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
}

bool CanvasPainter::paintArtboard(QPainter &painter, const QRegion &exposed, double dpr)
{
    const QuorlDocument &doc = canvas_.model().document();
    const QSize size = key_->size;
    if (size.isEmpty())
        return false;
    if (cache_.size() != size) {
        cache_ = QImage(size, QImage::Format_RGBA8888_Premultiplied);
        screen_ = QImage(size, QImage::Format_ARGB32_Premultiplied);
        valid_ = QRegion();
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
        followGesture(doc);
        if (pictures_ && picturesFit(doc)) {
            drewFromPictures_ = true;
            const GesturePictures &g = *pictures_;
            copyPixels(cache_, g.under, need);
            QuorlDocument edited = doc;
            edited.layers() = doc.layers().mid(g.first, g.count);
            renderArea(cache_, need, edited, Ground::keep, dpr);
            QPainter p(&cache_);
            for (const QRect &r : need)
                p.drawImage(r.topLeft(), g.over, r);
            valid_ += need;
        } else if (heavy(need, board, doc)) {
            // The paper shows until the picture comes in; a render already running brings its
            // own first, then this one starts.
            RenderOptions options = renderOptions();
            renderInto(cache_, QPoint(0, 0), need, shellOf(doc), Ground::paper, canvas_.view(), dpr, options);
            if (!job_)
                startJob(need, doc, dpr);
        } else {
            renderArea(cache_, need, doc, Ground::paper, dpr);
            valid_ += need;
        }
        showPixels(need);
    }
    for (const QRect &r : shown)
        painter.drawImage(QRectF(QPointF(r.topLeft()) / dpr, QSizeF(r.size()) / dpr), screen_, r);
    return true;
}

void CanvasPainter::showPixels(const QRegion &pixels)
{
    // The screen's own pixel order, so that showing the picture is a plain copy.
    for (const QRect &r : pixels) {
        const QRect inside = r.intersected(cache_.rect());
        for (int y = inside.top(); y <= inside.bottom(); ++y) {
            const uchar *from = cache_.constScanLine(y) + 4 * inside.left();
            auto *to = reinterpret_cast<QRgb *>(screen_.scanLine(y)) + inside.left();
            for (int x = 0; x < inside.width(); ++x, from += 4)
                to[x] = qRgba(from[0], from[1], from[2], from[3]);
        }
    }
}

void CanvasPainter::renderArea(QImage &target, const QRegion &area, const QuorlDocument &doc, Ground ground, double dpr)
{
    RenderOptions options = renderOptions();
    options.drawBackground = ground == Ground::paper;
    renderInto(target, QPoint(0, 0), area, doc, ground, canvas_.view(), dpr, options);
    countRendered(area);
}

void CanvasPainter::countRendered(const QRegion &area)
{
    for (const QRect &r : area)
        lastRendered_ += qint64(r.width()) * r.height();
    ++renderPasses_;
}

void CanvasPainter::renderInto(QImage &target, QPoint corner, const QRegion &area, const QuorlDocument &doc, Ground ground,
                               const ViewTransform &view, double dpr, const RenderOptions &options)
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
    p.setClipRect(QRectF(0, 0, w, h), Qt::IntersectClip);
    Renderer::render(doc, p, options);
}


bool CanvasPainter::heavy(const QRegion &area, const QRect &board, const QuorlDocument &doc)
{
    double share = 0;
    for (const QRect &r : area)
        share += double(r.width()) * r.height();
    share /= std::max(1.0, double(board.width()) * board.height());
    return double(countLayers(doc.layers())) * share > double(backgroundLayers);
}

void CanvasPainter::startJob(const QRegion &area, const QuorlDocument &doc, double dpr)
{
    job_ = Job{*key_, area, QRegion()};
    const QRect box = area.boundingRect();
    const RenderOptions options = renderOptions();
    const ViewTransform view = canvas_.view();
    countRendered(area);
    watcher_.setFuture(QtConcurrent::run([doc, area, box, view, dpr, options] {
        QImage image(box.size(), QImage::Format_RGBA8888_Premultiplied);
        if (!image.isNull())
            renderInto(image, box.topLeft(), area, doc, Ground::paper, view, dpr, options);
        return image;
    }));
}

void CanvasPainter::finishJob()
{
    if (!job_)
        return;
    const Job job = *std::exchange(job_, std::nullopt);
    const QImage image = watcher_.result();
    // A picture for another view, or of pixels edited since, is dropped.
    if (key_ && job.key == *key_ && cache_.size() == key_->size && !image.isNull()) {
        const QRegion fresh = job.area - job.stale;
        copyPixels(cache_, image, fresh, job.area.boundingRect().topLeft());
        valid_ += fresh;
        showPixels(fresh);
    }
    if (pictureReady_)
        pictureReady_();
}

bool CanvasPainter::picturesFit(const QuorlDocument &doc) const
{
    const GesturePictures &g = *pictures_;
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

void CanvasPainter::followGesture(const QuorlDocument &doc)
{
    const Gesture *gesture = canvas_.gesture();
    const bool editing = gesture && gesture->drive() && canvas_.state().dragMoved;
    if (!editing || gesture != picturedGesture_) {
        pictures_.reset();
        picturedGesture_ = editing ? gesture : nullptr;
        picturesMade_ = 0;
        if (!editing)
            return;
    }
    if (pictures_ && picturesFit(doc))
        return;
    pictures_.reset();
    // Made at most twice a gesture (its first edit, and once more when it duplicated layers):
    // edits that keep reaching other layers render as any other edit. Making them is a whole
    // render: a document too large for that renders only what the gesture changes.
    if (picturesMade_ >= 2)
        return;
    const QList<Layer> &layers = doc.layers();
    if (countLayers(layers) > backgroundLayers)
        return;
    const QSet<QUuid> &selection = canvas_.model().selection();
    qsizetype first = layers.size(), last = -1;
    for (qsizetype i = 0; i < layers.size(); ++i)
        if (containsAny(layers[i], selection)) {
            first = std::min(first, i);
            last = i;
        }
    if (last < 0 || (first == 0 && last == layers.size() - 1))
        return;
    // One under or among the edited layers reaches across.
    if (anyMask(layers, 0, last + 1))
        return;
    for (qsizetype i = last + 1; i < layers.size(); ++i)
        if (!blendsPlainly(layers[i]))
            return;
    ++picturesMade_;
    GesturePictures g;
    g.gesture = gesture;
    g.key = *key_;
    g.shell = shellOf(doc);
    g.first = first;
    g.count = last - first + 1;
    g.below = layers.mid(0, first);
    g.above = layers.mid(last + 1);
    g.video = anyVideo(g.below) || anyVideo(g.above);
    g.under = QImage(cache_.size(), QImage::Format_RGBA8888_Premultiplied);
    g.over = QImage(cache_.size(), QImage::Format_RGBA8888_Premultiplied);
    if (g.under.isNull() || g.over.isNull())
        return;
    const double dpr = key_->dpr;
    const QRegion board(deviceRect(artboardRect(canvas_), dpr).intersected(cache_.rect()));
    QuorlDocument under = doc, over = doc;
    under.layers() = g.below;
    over.layers() = g.above;
    // Side by side, the one over on a worker: together they cost about a full frame, which the
    // step that makes them would else wait for twice as long.
    RenderOptions overOptions = renderOptions();
    overOptions.drawBackground = false;
    const ViewTransform view = canvas_.view();
    QFuture<void> overDone = QtConcurrent::run(
        [&] { renderInto(g.over, QPoint(0, 0), board, over, Ground::clear, view, dpr, overOptions); });
    renderArea(g.under, board, under, Ground::paper, dpr);
    overDone.waitForFinished();
    countRendered(board);
    pictures_ = std::move(g);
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
