#include "editor/editor_model.h"

#include "render/video_exporter.h"

#include <QCoreApplication>
#include <QPointer>

namespace quorl {

QCoro::Task<> EditorModel::exportVideo(ExportCodec codec, double scale)
{
    const QString extension = exportCodecExtension(codec);
    const std::optional<QString> path = ui().chooseSaveFile(documentName() + u'.' + extension, {extension});
    if (!path)
        co_return;
    if (isPlaying_)
        togglePlay();
    const QuorlDocument doc = document_;
    setExportProgress(0.0);

    // A new export takes the handle; one still running keeps its own flag and runs on.
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    exportTask_ = cancel;

    const QPointer<EditorModel> self(this);
    // Called on the exporting thread: only schedules a step on the main thread, which drops
    // reports arriving after the export ended or was cancelled (progress already nil).
    VideoExporter::Progress progress = [self, hook = exportFrameHook_, cancel](double fraction) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, fraction] {
                if (self && self->exportProgress_)
                    self->setExportProgress(fraction);
            },
            Qt::QueuedConnection);
        if (hook)
            hook(fraction, *cancel);
    };

    QCoro::Task<ExportResult> job = VideoExporter::exportMovieAsync(doc, *path, codec, scale, std::move(progress), cancel);
    const ExportResult result = co_await job;
    if (!self)
        co_return;
    self->setExportProgress(std::nullopt);
    if (result.cancelled)
        co_return;
    if (!result.ok) {
        self->ui().alert(result.error);
        co_return;
    }
    if (self->showExport_)
        self->setShowExport(false);
    self->ui().reveal(*path);
}

void EditorModel::cancelExport()
{
    if (exportTask_)
        exportTask_->store(true);
    setExportProgress(std::nullopt);
}

}  // namespace quorl
