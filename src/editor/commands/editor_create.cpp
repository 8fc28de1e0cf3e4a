#include "editor/editor_model.h"
#include "model/media_error.h"
#include "editor/files/import_watch.h"
#include "editor/files/media_probe.h"
#include "editor/files/place_refusals.h"

#include "model/layer_memory.h"
#include "model/text_layout.h"
#include "render/memory_guard.h"

#include <QCoroFuture>
#include <QFileInfo>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cmath>

namespace quorl {

namespace {

const RGBA opaqueBlack(0, 0, 0, 1);

// Frame counts computed from seconds carry rounding noise (13.1 × 30 = 393.00000000000006);
// this much of a frame is noise, not a frame.
constexpr double frameNoise = 1e-9;

bool isFinite(QPointF p) { return std::isfinite(p.x()) && std::isfinite(p.y()); }



// The content a new shape or path starts from, before the paint settings.
ShapeContent freshShape(ShapeType type, QSizeF size)
{
    ShapeContent c;
    c.type = type;
    c.setSize(AnimatableSize(size));
    return c;
}

}  // namespace

void EditorModel::styled(ShapeContent &content) const
{
    content.fillType = fillColor_ ? PaintType::solid : PaintType::none;
    content.fill.base = fillColor_.value_or(opaqueBlack);
    content.strokeEnabled = strokeColor_.has_value();
    content.stroke.base = strokeColor_.value_or(opaqueBlack);
    // The setting takes any number; only a finite one may enter the document.
    if (std::isfinite(strokeWeight_))
        content.strokeWidth.base = strokeWeight_;
}

double EditorModel::fitScale(QSizeF size) const
{
    const double w = size.width(), h = size.height();
    if (!(w > 0) || !(h > 0))
        return 1;
    const double scale = std::min({1.0, document_.width / w, document_.height / h});
    return std::isfinite(scale) ? scale : 1;
}

void EditorModel::addShape(ShapeType type, const QRectF &frame)
{
    if (!isFinite(frame.topLeft()) || !std::isfinite(frame.width()) || !std::isfinite(frame.height()))
        return;
    Layer layer = newLayer(shapeTypeLabel(type), LayerKind::shape);
    layer->transform.position.base = frame.center();
    ShapeContent content = freshShape(type, frame.size());
    styled(content);
    // Drawn with neither colour set, a shape would be invisible: give it an outline.
    if (content.fillType == PaintType::none && !content.strokeEnabled)
        content.strokeEnabled = true;
    layer->shape = content;
    addLayer(layer);
}

void EditorModel::addShapeAtCenter(ShapeType type)
{
    const double side = std::round(0.3 * std::min(document_.width, document_.height));
    addShape(type, QRectF(document_.width / 2 - side / 2, document_.height / 2 - side / 2, side, side));
}

void EditorModel::addPath(const QList<Subpath> &subpaths, const QString &name, bool stroked)
{
    if (!allFinite(subpaths))
        return;
    const QPointF c = Bezier::toPainterPath(subpaths).boundingRect().center();
    Layer layer = newLayer(name, LayerKind::shape);
    layer->transform.position.base = c;
    ShapeContent content = freshShape(ShapeType::path, QSizeF(200, 200));
    content.subpaths = Bezier::transform(subpaths, QTransform::fromTranslate(-c.x(), -c.y()));
    styled(content);
    const RGBA lineColor = strokeColor_.value_or(fillColor_.value_or(opaqueBlack));
    const bool anyOpen = std::any_of(subpaths.cbegin(), subpaths.cend(), [](const Subpath &s) { return !s.closed; });
    if (anyOpen) {
        // An open outline has no inside to fill: it is a line.
        content.fillType = PaintType::none;
        content.strokeEnabled = true;
        content.stroke.base = lineColor;
    } else if (stroked) {
        content.strokeEnabled = true;
        content.stroke.base = lineColor;
    }
    layer->shape = content;
    addLayer(layer);
}

QUuid EditorModel::addText(const std::optional<QPointF> &at, const QString &string)
{
    Layer layer = newLayer(QStringLiteral("Type"), LayerKind::text);
    TextContent text;
    text.string = string;
    text.fontName = QStringLiteral("HelveticaNeue-Medium");
    const double fontSize = std::round(std::min(document_.width, document_.height) / 14);
    text.fontSize = AnimatableDouble(fontSize);
    text.color = AnimatableColor(fillColor_.value_or(opaqueBlack));
    text.tracking = AnimatableDouble(0.0);
    text.lineHeight = 1.15;
    text.alignment = TextAlign::left;
    if (at && isFinite(*at)) {
        const QSizeF size = TextLayout(text, currentTime(), 1.0).size();
        layer->transform.position.base =
            QPointF(at->x() + size.width() / 2, at->y() + size.height() / 2 - 0.75 * fontSize);
    } else {
        layer->transform.position.base = document_.center();
    }
    layer->text = text;
    addLayer(layer);
    return layer->id;
}

std::optional<QUuid> EditorModel::addPixelLayer(QString *why)
{
    const double width = document_.width, height = document_.height;
    // A size read from a damaged file must not decide how much memory is asked for.
    if (!std::isfinite(width) || !std::isfinite(height) || width >= Bitmap::maxSide + 1.0
        || height >= Bitmap::maxSide + 1.0) {
        if (why)
            *why = QStringLiteral("A pixel layer can be at most %1 × %1 pixels; this document is %2 × %3.")
                       .arg(Bitmap::maxSide)
                       .arg(width)
                       .arg(height);
        return std::nullopt;
    }
    const int w = std::max(1, int(width));
    const int h = std::max(1, int(height));
    std::optional<PixelImage> image = PixelImage::blank(w, h);
    if (!image) {
        if (why)
            *why = QStringLiteral("There is not enough memory for a %1 × %2 pixel layer.").arg(w).arg(h);
        return std::nullopt;
    }
    Layer layer = newLayer(QStringLiteral("Pixels"), LayerKind::raster);
    layer->raster = RasterContent{*image};
    layer->transform.position.base = document_.center();
    addLayer(layer);
    return layer->id;
}

QUuid EditorModel::addContainerLayer(const std::optional<QString> &name)
{
    checkpoint();
    Layer group = newLayer(QStringLiteral("Layer"), LayerKind::group);
    if (name && !name->isEmpty())
        group->name = *name;
    group->container = true;
    const std::optional<QUuid> container = activeContainer();
    const std::optional<IndexPath> path = container ? document_.find(*container) : std::nullopt;
    mutateDocument([&](QuorlDocument &d) {
        if (!path) {
            d.layers().append(group);
            return;
        }
        // In front of the current container, as its sibling: never inside it.
        IndexPath parent = *path;
        const int index = parent.takeLast();
        d.modifySiblings(parent, [&](QList<Layer> &siblings) { siblings.insert(index + 1, group); });
    });
    select(group->id, false);
    QSet<QUuid> expanded = expandedLayers_;
    expanded.insert(group->id);
    setExpandedLayers(expanded);
    return group->id;
}

namespace {

// Why a picture is not placed: the document's images would then take more than a document may.
PlaceRefused beyondBudget(const QString &path, quint64 budget)
{
    return PlaceRefused(QFileInfo(path).fileName(), PixelBudget::exceededMessage(budget));
}

// A picture read for placing, on a worker: the image, or why there is none.
struct PictureRead {
    std::optional<QImage> image;
    QString error;         // the file's own reason (not a regular file, an SVG past a limit)
    bool beyond = false;   // its header told a size past what the budget leaves
};

// Reads the picture, unless its header tells a size that does not fit beside the `held` bytes.
PictureRead readPicture(const QString &path, quint64 budget, quint64 held, PDFImportProgress *progress)
{
    PictureRead read;
    progress->setPageCount(1);
    Bitmap::ReadWatch watch;
    watch.abandoned = [progress] { return progress->isCancelled(); };
    watch.progress = [progress](double share) { progress->setPageFraction(share); };
    watch.admit = [&](QSize size, const Bitmap::Alongside &alongside) {
        PixelBudget room(budget);
        room.hold(held);
        // What the read decodes or holds beside the picture passes through memory too.
        for (const Bitmap::Claim &c : alongside.pictures)
            read.beyond = read.beyond || !room.take(c.size, c.format);
        if (alongside.bytes > 0)
            read.beyond = read.beyond || !room.takeBytes(alongside.bytes);
        if (size.isValid())
            read.beyond = read.beyond || !room.take(size);  // else judged once decoded
        return !read.beyond;
    };
    try {
        read.image = Bitmap::loadImage(path, watch);
    } catch (const MediaError &e) {
        read.error = e.message();
    } catch (const std::exception &) {
        // Only exhaustion gets here; it must not leave the worker.
        read.image.reset();
        read.error = QStringLiteral("there is not enough memory to read it");
    }
    return read;
}

}  // namespace

quint64 EditorModel::documentHolds() const
{
    ImageTally images;
    document_.tallyImages(images);
    return images.bytes() + documentLayerBytes();
}

quint64 EditorModel::documentLayerBytes() const
{
    quint64 bytes = 0;
    for (const Artboard &artboard : document_.artboards)
        bytes += LayerMemory::of(artboard.layers);
    return bytes;
}

quint64 EditorModel::imageBudget() const
{
    return imageBudget_ ? *imageBudget_ : MemoryGuard::documentBudget(documentHolds());
}

quint64 EditorModel::budgetBeside(quint64 held) const
{
    // A budget set for the images alone leaves the layers beside them.
    return imageBudget_ ? *imageBudget_ + documentLayerBytes() : MemoryGuard::documentBudget(held);
}

bool EditorModel::imagesFit(const std::function<void(ImageTally &)> &more, quint64 layers) const
{
    ImageTally tally;
    document_.tallyImages(tally);
    const quint64 images = tally.bytes();
    more(tally);
    if (imageBudget_)
        return tally.bytes() <= *imageBudget_;
    // What lands is in memory already: the process has that much more left than it shows.
    const quint64 held = images + documentLayerBytes(), landing = tally.bytes() - images + layers;
    return held + landing <= MemoryGuard::documentBudget(held, landing);
}

QUuid EditorModel::placeLoadedImage(const QString &path, const QImage &image, const std::function<void(QSize)> &beforePlacing)
{
    const PixelImage pixels(image);
    if (!imagesFit([&](ImageTally &tally) { tally.add(pixels); }))
        throw beyondBudget(path, imageBudget());
    if (beforePlacing)
        beforePlacing(image.size());
    Layer layer = newLayer(QStringLiteral("Image"), LayerKind::raster);
    layer->name = QFileInfo(path).completeBaseName();
    layer->raster = RasterContent{pixels};
    const double scale = fitScale(QSizeF(image.size()));
    layer->transform.scale = QSizeF(scale, scale);
    layer->transform.position.base = document_.center();
    addLayer(layer);
    return layer->id;
}

QCoro::Task<QUuid> EditorModel::placeImage(QString path, std::function<void(QSize)> beforePlacing)
{
    const QPointer<EditorModel> self(this);
    ImportWatch watch(
        this, [this](std::optional<double> p) { assign(importProgress_, p, &EditorModel::importProgressChanged); },
        importTask_, importsUnderWay_);
    const quint64 held = documentHolds();
    const quint64 budget = budgetBeside(held);
    // A picture far larger than the screen takes a minute to decode: the window and the agents
    // go on meanwhile.
    QFuture<PictureRead> job = QtConcurrent::run(readPicture, path, budget, held, watch.progress.get());
    const PictureRead read = co_await job;
    if (!self)
        co_return QUuid();
    // The picture lands on the document as its history holds it, without a gesture under way.
    liftGestureForTurn();
    watch.finish();
    if (watch.progress->isCancelled())
        co_return QUuid();
    if (!read.error.isEmpty())
        throw unreadableImage(path, read.error);
    if (read.beyond)
        throw beyondBudget(path, budget);
    if (!read.image)
        throw unreadableImage(path);
    // The document may have taken images of its own meanwhile: judged again as it lands.
    co_return placeLoadedImage(path, *read.image, beforePlacing);
}

QCoro::Task<> EditorModel::importImage(QString path, PlaceRefusals *refusals)
{
    const QPointer<EditorModel> self(this);
    const auto refuse = [&](const MediaError &e) {
        if (!self)
            return;
        if (refusals)
            refusals->add(e);
        else
            ui().alert(e.message());
    };
    try {
        QCoro::Task<QUuid> placing = placeImage(path);
        co_await placing;
    } catch (const MediaError &e) {
        refuse(e);
    } catch (const std::exception &e) {
        refuse(MediaError(QStringLiteral("\u201c%1\u201d can\u2019t be placed: %2").arg(QFileInfo(path).fileName(), QString::fromLocal8Bit(e.what()))));
    }
}

QCoro::Task<EditorModel::VideoPlacement> EditorModel::placeVideo(QString path, bool fitDocument)
{
    const QString fileName = QFileInfo(path).fileName();
    const QPointer<EditorModel> self(this);
    MediaProbe probe;
    try {
        // GCC 12 can destroy temporaries of a co_await expression twice: await a named future.
        QFuture<MediaProbe> job = QtConcurrent::run(probeMedia, path);
        probe = co_await job;
    } catch (...) {
        probe = {std::nullopt, QStringLiteral("Couldn't read movie %1.").arg(fileName)};
    }
    if (!self)  // the window closed meanwhile: there is nothing to place into
        co_return VideoPlacement{std::nullopt, QString()};
    // The movie lands on the document as its history holds it, without a gesture under way.
    liftGestureForTurn();
    if (!probe.info)
        co_return VideoPlacement{std::nullopt, probe.error};
    const MediaInfo info = *probe.info;
    if (!info.hasVideo)
        co_return VideoPlacement{std::nullopt, QStringLiteral("%1 has no video track.").arg(fileName)};
    // Larger movies would become documents, and frames, beyond what an image may be.
    if (info.size.width() > Bitmap::maxSide || info.size.height() > Bitmap::maxSide)
        co_return VideoPlacement{
            std::nullopt, QStringLiteral("Couldn't place movie %1: its picture is larger than %2 × %2 pixels.")
                              .arg(fileName)
                              .arg(Bitmap::maxSide)};

    // From here on the state is read as it is now, after the wait.
    std::optional<QUuid> placed;
    try {
        const double d = info.duration;
        if (fitDocument) {
            mutateDocument([&](QuorlDocument &doc) {
                doc.width = std::round(info.size.width());
                doc.height = std::round(info.size.height());
                doc.duration = std::max(std::floor(d * fps() + frameNoise) / fps(), 1.0);
            });
            setPlayhead(0);
        }
        Layer layer = newLayer(QStringLiteral("Video"), LayerKind::video);
        layer->name = fileName;
        VideoContent video;
        video.path = QFileInfo(path).absoluteFilePath();
        video.naturalSize = info.size;
        video.sourceDuration = d;
        video.sourceStart = 0;
        video.speed = 1;
        video.hasAudio = info.hasAudio;
        layer->video = video;
        layer->inTime = playhead_;
        layer->outTime = playhead_ + d;
        const double scale = fitScale(info.size);
        layer->transform.scale = QSizeF(scale, scale);
        layer->transform.position.base = document_.center();
        addLayer(layer);
        // Part of the insertion's step: the document grows to the layer's end in whole frames.
        if (layer->outTime > document_.duration) {
            const double end = std::ceil(layer->outTime * fps() - frameNoise) / fps();
            mutateDocument([&](QuorlDocument &doc) { doc.duration = end; });
        }
        if (fitDocument) {
            // The first step of a document made from a movie: nothing to undo, nothing to save.
            undoStack_.clear();
            Q_EMIT undoStackChanged();
            redoStack_.clear();
            Q_EMIT redoStackChanged();
            setDirty(false);
            QMetaObject::invokeMethod(this, [view = canvasView_] {
                if (view)
                    QMetaObject::invokeMethod(view, "fit");
            }, Qt::QueuedConnection);
        }
        if (info.hasAudio)
            soundChanged();
        placed = layer->id;
    } catch (...) {
        co_return VideoPlacement{std::nullopt, QStringLiteral("Couldn't place movie %1.").arg(fileName)};
    }
    co_return VideoPlacement{placed, QString()};
}

QCoro::Task<> EditorModel::importVideo(QString path, bool fitDocument)
{
    const QPointer<EditorModel> self(this);
    QCoro::Task<VideoPlacement> placing = placeVideo(std::move(path), fitDocument);
    const VideoPlacement result = co_await placing;
    if (self && !result.id && !result.error.isEmpty())
        self->ui().alert(result.error);
}

}  // namespace quorl
