#include "editor/files/still_export.h"

#include "editor/editor_model.h"
#include "model/json_io.h"
#include "model/local_file.h"
#include "model/pixel_image.h"
#include "render/renderer.h"
#include "render/video_frame_provider.h"

#include <QColorSpace>
#include <QFileInfo>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

#include <cmath>
#include <limits>

namespace quorl {

namespace {

// Round half away from zero to at least 1; anything not finite or beyond what QImage can hold
// becomes 0 so that allocation fails cleanly instead of overflowing.
int pixelExtent(double length)
{
    const double v = std::round(length);
    if (!std::isfinite(v))
        return 0;
    if (v >= double(std::numeric_limits<int>::max()))
        return 0;
    return std::max(1, int(v));
}

void setError(QString *error, const QString &message)
{
    if (error)
        *error = message;
}

QString displayName(const QString &path) { return QFileInfo(path).fileName(); }

RenderOptions stillOptions(double time, VideoFrameProvider *frames)
{
    RenderOptions options;
    options.time = time;
    options.frames = frames;
    options.drawBackground = true;
    return options;
}

}  // namespace

QSize stillPixelSize(const QuorlDocument &doc, double scale)
{
    return {pixelExtent(doc.width * scale), pixelExtent(doc.height * scale)};
}

std::optional<QImage> renderStill(const QuorlDocument &doc, double time, double scale, VideoFrameProvider *frames)
{
    const QSize size = stillPixelSize(doc, scale);
    if (size.isEmpty())
        return std::nullopt;
    QImage image(size, Bitmap::format);
    if (image.isNull())
        return std::nullopt;
    image.setColorSpace(QColorSpace::SRgb);
    image.fill(Qt::transparent);

    // An export shows the real frames of video layers, so it waits for their decoding.
    std::optional<VideoFrameProvider> ownFrames;
    if (!frames)
        frames = &ownFrames.emplace(true);
    QPainter painter(&image);
    if (!painter.isActive())
        return std::nullopt;
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform | QPainter::TextAntialiasing);
    painter.scale(scale, scale);
    Renderer::render(doc, painter, stillOptions(time, frames));
    painter.end();
    return image;
}

bool writePngFile(const QImage &image, const QString &path, QString *error)
{
    const QByteArray png = Bitmap::pngData(image);
    if (png.isEmpty()) {
        setError(error, QStringLiteral("The image could not be encoded as PNG."));
        return false;
    }
    QString failure;
    if (!writeFileAtomically(path, png, &failure)) {
        setError(error, QStringLiteral("“%1” could not be saved: %2").arg(displayName(path), failure));
        return false;
    }
    return true;
}

bool writePdfFile(const QuorlDocument &doc, double time, const QString &path, QString *reason,
                  VideoFrameProvider *frames)
{
    if (!(doc.width > 0 && doc.height > 0 && std::isfinite(doc.width) && std::isfinite(doc.height))) {
        setError(reason, QStringLiteral("the document has no area"));
        return false;
    }
    AtomicFile file(path);
    if (!file.open()) {
        setError(reason, file.failure());
        return false;
    }

    bool painted = false;
    {
        QPdfWriter writer(&file);
        writer.setCreator(QStringLiteral("Quorl"));
        writer.setTitle(QFileInfo(path).completeBaseName());
        // QPdfWriter starts at 1200 dpi with 10 pt margins; at 72 dpi with none, a device unit
        // is a point and the painter's user space is artboard space.
        writer.setResolution(72);
        // An exact match: a size close to a standard paper must not snap to it.
        const QPageSize page(QSizeF(doc.width, doc.height), QPageSize::Point, QString(), QPageSize::ExactMatch);
        writer.setPageLayout(QPageLayout(page, QPageLayout::Portrait, QMarginsF(0, 0, 0, 0), QPageLayout::Point));

        QPainter painter;
        if (painter.begin(&writer)) {
            painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform | QPainter::TextAntialiasing);
            std::optional<VideoFrameProvider> ownFrames;
            if (!frames)
                frames = &ownFrames.emplace(true);
            // A ModelError (the video layers' frames need FFmpeg, which could not be loaded) goes
            // to the caller; the file, never committed, goes with it.
            Renderer::render(doc, painter, stillOptions(time, frames));
            painted = painter.end();
        }
    }  // the writer finishes the file on destruction
    // A write the PDF engine saw fail (a full disk) leaves the file cut short: say why and keep
    // the old one, whatever the painter reported.
    if (!file.failure().isEmpty()) {
        setError(reason, file.failure());
        return false;
    }
    if (!painted) {
        file.discard();
        setError(reason, QStringLiteral("the PDF could not be created"));
        return false;
    }
    if (!file.commit()) {
        setError(reason, file.failure());
        return false;
    }
    return true;
}

// ---- the editor's commands ------------------------------------------------------------------

void EditorModel::exportPNG(double scale)
{
    const auto path = ui().chooseSaveFile(documentName() + QStringLiteral(".png"), {QStringLiteral("png")});
    if (!path)
        return;
    const QuorlDocument doc = document_;
    std::optional<QImage> image;
    try {
        image = renderStill(doc, currentTime(), scale);
    } catch (const ModelError &e) {  // the video layers' frames need FFmpeg, which could not be loaded
        ui().alert(e.message());
        return;
    }
    if (!image) {
        ui().alert(QStringLiteral("“%1” could not be saved: the image could not be made at this size.").arg(QFileInfo(*path).fileName()));
        return;
    }
    QString error;
    if (!writePngFile(*image, *path, &error))
        ui().alert(error);
}

void EditorModel::exportPDF()
{
    const auto path = ui().chooseSaveFile(documentName() + QStringLiteral(".pdf"), {QStringLiteral("pdf")});
    if (!path)
        return;
    QString error;
    if (!writePDF(*path, &error))
        ui().alert(error);
}

bool EditorModel::writePDF(const QString &path, QString *error)
{
    const QuorlDocument doc = document_;
    QString reason;
    try {
        if (writePdfFile(doc, currentTime(), path, &reason))
            return true;
    } catch (const ModelError &e) {
        // A part of this sentence.
        reason = e.message();
        if (reason.endsWith(u'.'))
            reason.chop(1);
    }
    setError(error, QStringLiteral("“%1” could not be saved: %2.").arg(displayName(path), reason));
    return false;
}

}  // namespace quorl
