// render and export: one frame back to the agent as a PNG, or the document written to a PNG,
// a one-page PDF or a movie. Both draw from a copy of the document and never change it.

#include "agent/agent_tools.h"
#include "editor/editor_model.h"
#include "editor/files/still_export.h"
#include "model/local_file.h"
#include "model/program_end.h"
#include "model/pixel_image.h"
#include "render/memory_guard.h"
#include "render/video_exporter.h"
#include "render/video_frame_provider.h"

#include <QFileInfo>

#include <atomic>
#include <cmath>
#include <memory>

namespace quorl {

namespace {

QString absolutePath(const QString &path) { return QFileInfo(path).absoluteFilePath(); }

// A picture of the document at `scale`: refused when its size is not a number a bitmap can have
// (the caller's wording), "Render failed." when it would not fit in memory or cannot be drawn.
QImage drawStill(const QuorlDocument &doc, double time, double scale, const QString &scaleKey)
{
    const double w = std::round(doc.width * scale), h = std::round(doc.height * scale);
    if (!std::isfinite(w) || !std::isfinite(h) || w > double(1 << 30) || h > double(1 << 30))
        throw ToolError(QStringLiteral("%1 gives a picture too large to have a size.").arg(scaleKey));
    // Past half the memory the allocation may succeed and the machine start swapping or the
    // process be killed; such a picture counts as one that cannot be made.
    const double bytes = std::max(1.0, w) * std::max(1.0, h) * 4;
    if (bytes > double(MemoryGuard::softLimit()))
        throw ToolError(QStringLiteral("Render failed."));
    VideoFrameProvider frames(true);
    std::optional<QImage> image = renderStill(doc, time, scale, &frames);
    if (!image || image->isNull())
        throw ToolError(QStringLiteral("Render failed."));
    return *image;
}

QByteArray encodePng(const QImage &image)
{
    QByteArray png = Bitmap::pngData(image);
    if (png.isEmpty())
        throw ToolError(QStringLiteral("Render failed."));
    return png;
}

// Replaces the file whole or not at all.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QString reason;
    if (!writeFileAtomically(path, bytes, &reason))
        throw ToolError(QStringLiteral("“%1” could not be saved: %2").arg(QFileInfo(path).fileName(), reason));
}

QString wholeNumber(double v) { return std::isfinite(v) ? QString::number(qint64(std::trunc(v))) : QStringLiteral("0"); }

ToolResult renderTool(const ToolCall &c)
{
    const EditorModel &model = *c.model;
    const double t = AgentTools::optNum(c.args, QStringLiteral("time")).value_or(c.time);
    const double maxSize = AgentTools::optNum(c.args, QStringLiteral("max_size")).value_or(1024);
    const QuorlDocument &current = model.document();
    // The longer side gets max_size pixels, but never more than four times the canvas; a
    // max_size of 0 or less draws at that scale into a picture of one pixel.
    const double scale = std::min(4.0, maxSize / std::max(current.width, current.height));

    QuorlDocument doc = current;
    const QJsonValue artboard = c.args.value(QStringLiteral("artboard"));
    if (c.args.value(QStringLiteral("as_exported")) == QJsonValue(true))
        doc = doc.frame(t);
    else if (artboard.isString())
        doc.activeIndex = AgentTools::artboardIndex(artboard.toString(), model);

    const QImage image = drawStill(doc, t, scale, QStringLiteral("max_size"));
    const QByteArray png = encodePng(image);
    if (const QJsonValue saveTo = c.args.value(QStringLiteral("save_to")); saveTo.isString())
        writeFile(absolutePath(saveTo.toString()), png);

    const QString when = isDesignTime(t) ? QStringLiteral("as designed, before motion")
                                         : QStringLiteral("at t=%1s").arg(t, 0, 'f', 2);
    const QString note = QStringLiteral("%1×%2 px %3 (%4, %5×%6)")
                             .arg(image.width())
                             .arg(image.height())
                             .arg(when, doc.activeArtboard().name, wholeNumber(current.width),
                                  wholeNumber(current.height));
    return ImageResult{png, note};
}

QJsonValue exported(const QString &path) { return QJsonObject{{QStringLiteral("exported"), path}}; }

QCoro::Task<ToolResult> exportTool(ToolCall c)
{
    const QString path = absolutePath(AgentTools::str(c.args, QStringLiteral("path")));
    const double t = AgentTools::optNum(c.args, QStringLiteral("time")).value_or(c.time);
    const QString ext = QFileInfo(path).suffix().toLower();

    if (ext == u"png") {
        // A scale of 0 or less draws at that scale into a picture of one pixel, as render does.
        const double scale = AgentTools::optNum(c.args, QStringLiteral("scale")).value_or(2);
        const QuorlDocument doc = c.model->document();
        writeFile(path, encodePng(drawStill(doc, t, scale, QStringLiteral("scale"))));
        co_return exported(path);
    }

    if (ext == u"pdf") {
        // The PDF shows what the window would show with the playhead at t: in the design
        // workspace that is the design, whatever t says. Drawing at that time directly leaves
        // the playhead (and everything watching it) untouched, even for a moment.
        const QuorlDocument doc = c.model->document();
        const double when = c.model->mode() == WorkspaceMode::motion ? t : designTime;
        VideoFrameProvider frames(true);
        if (!writePdfFile(doc, when, path, nullptr, &frames))
            throw ToolError(QStringLiteral("Couldn't write ") + path);
        co_return exported(path);
    }

    if (ext == u"mp4" || ext == u"m4v" || ext == u"mov") {
        const QJsonValue codecArg = c.args.value(QStringLiteral("codec"));
        ExportCodec codec = ext == u"mov" ? ExportCodec::prores : ExportCodec::h264;
        if (c.args.contains(QStringLiteral("codec"))) {
            // Exact names only; any other value given, null included, means H.264: only a codec
            // left out lets the extension choose.
            if (codecArg == QJsonValue(QStringLiteral("hevc")))
                codec = ExportCodec::hevc;
            else if (codecArg == QJsonValue(QStringLiteral("prores")))
                codec = ExportCodec::prores;
            else
                codec = ExportCodec::h264;
        }
        const double scale = AgentTools::optNum(c.args, QStringLiteral("scale")).value_or(1);
        // A copy: later edits in the window do not reach the movie being written.
        QuorlDocument doc = c.model->document();
        // A script's export ends with the script, as the export sheet's cancel ends the window's:
        // at its next frame, leaving no file.
        auto cancel = std::make_shared<std::atomic<bool>>(false);
        if (c.script)
            c.script->onLeave([cancel] { cancel->store(true); });
        VideoExporter::Progress progress;
        if (const EditorModel::ExportFrameHook &hook = c.model->exportFrameHook())
            progress = [hook, cancel](double fraction) { hook(fraction, *cancel); };
        QCoro::Task<ExportResult> task =
            VideoExporter::exportMovieAsync(std::move(doc), path, codec, scale, std::move(progress), cancel);
        ExportResult result = co_await task;
        if (result.cancelled && ProgramEnd::begun())
            throw ToolError(AgentTools::quitBeforeTheCallEnded());
        if (result.cancelled)
            throw ToolError(QStringLiteral("The export stopped with the script that started it."));
        if (!result.ok)
            throw ToolError(result.error.isEmpty() ? QStringLiteral("Video export failed.") : result.error);
        co_return exported(path);
    }

    throw ToolError(QStringLiteral("Use a .png, .pdf, .mp4 or .mov path."));
}

}  // namespace

void addRenderExportTools(ToolTable &table)
{
    table.insert(QStringLiteral("render"), {&renderTool, nullptr});
    table.insert(QStringLiteral("export"), {nullptr, &exportTool});
}

}  // namespace quorl
