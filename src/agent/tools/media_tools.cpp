// place_media: one local file into the open document, by what the file holds: a picture as a
// raster layer, a movie as a video layer, a PDF or Illustrator page as a group, a sound as the
// soundtrack. The placed layer is then scaled and moved as the arguments ask.

#include "agent/agent_tools.h"

#include "editor/editor_model.h"
#include "editor/files/media_probe.h"
#include "model/media_error.h"
#include "model/pixel_image.h"

#include <QFileInfo>
#include <QFuture>
#include <QMimeDatabase>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoroFuture>

#include <cmath>
#include <limits>

namespace quorl {

namespace {

bool conformsTo(const QMimeType &type, QLatin1StringView prefix)
{
    if (type.name().startsWith(prefix))
        return true;
    const QStringList ancestors = type.allAncestors();
    for (const QString &a : ancestors)
        if (a.startsWith(prefix))
            return true;
    return false;
}

bool isAudioOrVideo(const QMimeType &type)
{
    return conformsTo(type, QLatin1StringView("audio/")) || conformsTo(type, QLatin1StringView("video/"));
}

enum class Route { sound, pdf, video, image };

struct Kind {
    Route route = Route::image;
    std::optional<MediaInfo> media;  // what probing found, for sound and video
};

// The route by the file's bytes. Names only decide where the bytes say nothing: a PDF or
// Illustrator file by its extension, sound and movie formats the type registry cannot sniff.
// Sound and video are told apart by FFmpeg: an MP4 holding only sound is a sound.
QCoro::Task<Kind> kindOf(QString path)
{
    const QMimeDatabase types;
    const QMimeType content = types.mimeTypeForFile(path, QMimeDatabase::MatchContent);
    const QMimeType byName = types.mimeTypeForFile(path, QMimeDatabase::MatchExtension);
    const QString suffix = QFileInfo(path).suffix().toLower();

    if (conformsTo(content, QLatin1StringView("image/")))
        co_return Kind{Route::image, std::nullopt};
    // An empty file's type says only that it is empty.
    const bool unknownBytes = content.isDefault() || content.name() == u"text/plain"
                              || content.name() == u"application/x-zerosize";
    // Bytes that only tell their container (Matroska) leave it to the name to say what it holds.
    const bool containerOnly = !content.isDefault() && byName.inherits(content.name());
    if (isAudioOrVideo(content) || ((unknownBytes || containerOnly) && isAudioOrVideo(byName))) {
        QFuture<MediaProbe> job = QtConcurrent::run(probeMedia, path);
        const MediaProbe probe = co_await job;
        if (probe.info && probe.info->hasVideo)
            co_return Kind{Route::video, probe.info};
        if (probe.info && probe.info->hasAudio)
            co_return Kind{Route::sound, probe.info};
        // Unreadable: the command of the kind the file claims to be says what is wrong.
        const bool sound = conformsTo(content, QLatin1StringView("audio/"))
                           || ((unknownBytes || containerOnly) && conformsTo(byName, QLatin1StringView("audio/")));
        co_return Kind{sound ? Route::sound : Route::video, std::nullopt};
    }
    if (conformsTo(content, QLatin1StringView("application/pdf")) || suffix == u"pdf" || suffix == u"ai")
        co_return Kind{Route::pdf, std::nullopt};
    co_return Kind{Route::image, std::nullopt};
}

// A placement stopped from the window (its Cancel) or by the program's end.
ToolError cancelled(const QString &path)
{
    return ToolError(QStringLiteral("The import of %1 was cancelled.").arg(QFileInfo(path).fileName()));
}

// A page number as the import takes it: truncated, and kept inside what an int holds.
int pageNumber(double page)
{
    return int(std::clamp(std::trunc(page), double(std::numeric_limits<int>::min()), double(std::numeric_limits<int>::max())));
}

// The document takes the movie's size and length before the movie is placed, under an undo
// step of its own, so that undoing the placement and then the resize gives the document back.
void fitDocumentToMovie(EditorModel &model, const MediaInfo &info)
{
    if (!(info.size.width() > 0 && info.size.height() > 0) || info.size.width() > Bitmap::maxSide
        || info.size.height() > Bitmap::maxSide)
        return;  // the placement refuses such a movie and says why
    model.checkpoint();
    const double fps = model.fps();
    model.mutateDocument([&](QuorlDocument &d) {
        d.width = std::round(info.size.width());
        d.height = std::round(info.size.height());
        d.duration = std::max(std::floor(info.duration * fps + 1e-9) / fps, 1.0);
    });
    model.setCurrentTime(0);
}

// The document takes the picture's size once it is read, under an undo step of its own.
void fitDocumentToImage(EditorModel &model, QSize size)
{
    model.checkpoint();
    model.mutateDocument([&](QuorlDocument &d) {
        d.width = size.width();
        d.height = size.height();
    });
}

// A sound file becomes the soundtrack; the layer arguments do not apply to it.
QCoro::Task<ToolResult> placeSound(ToolCall c, QString path)
{
    const std::optional<double> start = AgentTools::optNum(c.args, QStringLiteral("start"));
    QCoro::Task<Soundtrack> loading = c.model->loadSoundtrack(path, start);
    co_await loading;
    co_return QJsonValue(
        QJsonObject{{QStringLiteral("soundtrack"), AgentTools::soundtrackInfo(c.model->document().soundtrack)}});
}

QCoro::Task<ToolResult> placeMediaTool(ToolCall c)
{
    EditorModel *model = c.model;
    const QString path = QFileInfo(AgentTools::str(c.args, QStringLiteral("path"))).absoluteFilePath();
    if (!QFileInfo::exists(path))
        throw ToolError(QStringLiteral("No file at ") + path);
    if (const std::optional<double> start = AgentTools::optNum(c.args, QStringLiteral("start")))
        model->setCurrentTime(std::max(0.0, *start));
    const bool fit = c.args.value(QStringLiteral("fit_document")) == QJsonValue(true);

    QCoro::Task<Kind> sniff = kindOf(path);
    const Kind kind = co_await sniff;

    QUuid id;
    QString notice;  // what the import left out of the page past its bounds
    switch (kind.route) {
    case Route::sound: {
        QCoro::Task<ToolResult> sound = placeSound(c, path);
        ToolResult result = co_await sound;
        co_return result;
    }
    case Route::pdf: {
        const int page = pageNumber(AgentTools::optNum(c.args, QStringLiteral("page")).value_or(1));
        QCoro::Task<QUuid> placing = model->placePDF(path, page, &notice);
        id = co_await placing;
        if (id.isNull())
            throw cancelled(path);
        break;
    }
    case Route::video: {
        if (fit && kind.media)
            fitDocumentToMovie(*model, *kind.media);
        QCoro::Task<EditorModel::VideoPlacement> placing = model->placeVideo(path, false);
        const EditorModel::VideoPlacement placed = co_await placing;
        if (!placed.id)
            throw ToolError(placed.error);
        id = *placed.id;
        break;
    }
    case Route::image: {
        std::function<void(QSize)> fitting;
        if (fit)
            fitting = [model](QSize size) { fitDocumentToImage(*model, size); };
        QCoro::Task<QUuid> placing = model->placeImage(path, fitting);
        id = co_await placing;
        if (id.isNull())
            throw cancelled(path);
        break;
    }
    }

    // Width first, so that the position is taken from the scaled bounds.
    if (const std::optional<double> width = AgentTools::optNum(c.args, QStringLiteral("width"))) {
        if (const std::optional<Layer> layer = model->layer(id)) {
            const std::optional<QRectF> own = layer->localBounds(model->currentTime());
            if (own && own->width() > 0) {
                const double scale = *width / own->width();
                model->updateLayer(id, std::nullopt, false,
                                   [&](Layer &l) { l->transform.scale.edit().base = QSizeF(scale, scale); });
            }
        }
    }
    if (c.args.contains(QStringLiteral("x")) || c.args.contains(QStringLiteral("y"))) {
        const std::optional<double> x = AgentTools::optNum(c.args, QStringLiteral("x"));
        const std::optional<double> y = AgentTools::optNum(c.args, QStringLiteral("y"));
        if (const std::optional<QRectF> bounds = model->document().worldBounds(id, model->currentTime(), false)) {
            const QPointF shift(x ? *x - bounds->left() : 0, y ? *y - bounds->top() : 0);
            model->updateLayer(id, std::nullopt, false, [&](Layer &l) { l->transform.position.base += shift; });
        }
    }
    if (fit && model->canvasView())
        QMetaObject::invokeMethod(model->canvasView(), "fit", Qt::DirectConnection);
    QJsonObject result = AgentTools::created(id, *model);
    if (!notice.isEmpty())
        result.insert(QStringLiteral("notice"), notice);
    co_return QJsonValue(result);
}

}  // namespace

void addMediaTools(ToolTable &table)
{
    table.insert(QStringLiteral("place_media"), {nullptr, &placeMediaTool});
}

}  // namespace quorl
