#include "headless_render.h"

#include "app/launch_options.h"
#include "editor/demo_scene.h"
#include "editor/files/document_io.h"
#include "model/media_error.h"
#include "pdf/pdf_import.h"
#include "model/document.h"
#include "model/local_file.h"
#include "model/memory_reuse.h"
#include "render/memory_guard.h"
#include "render/renderer.h"
#include "render/video_exporter.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImageWriter>
#include <QTextStream>
#include <QtConcurrent/QtConcurrentRun>

#include <cmath>

namespace quorl::HeadlessRender {

namespace {

// The document of the run (reachable, so that leak checkers do not count it).
QuorlDocument *leftAtExit = nullptr;

// Whole-pixel frames this large cannot be allocated on any machine we run on.
constexpr qint64 maxFramePixels = qint64(16384) * 16384;

void report(const QString &line)
{
    QTextStream(stderr) << line << '\n';
}

int failedToWrite(const QString &path, const QString &failure)
{
    report(QStringLiteral("Couldn’t save “%1”: %2.").arg(QFileInfo(path).fileName(), failure));
    return 1;
}

// The whole output or none of it, and the system's reason when it cannot be written.
int writeOutput(const QString &path, const QByteArray &bytes)
{
    QString failure;
    if (writeFileAtomically(path, bytes, &failure))
        return 0;
    return failedToWrite(path, failure);
}

int renderPng(const QuorlDocument &doc, double time, const QString &output)
{
    const double w = std::round(doc.width);
    const double h = std::round(doc.height);
    if (!std::isfinite(w) || !std::isfinite(h) || std::max(w, 1.0) * std::max(h, 1.0) > double(maxFramePixels)) {
        report(QStringLiteral("The document is too large to render as one image."));
        return 1;
    }
    VideoFrameProvider frames(true);  // exact frames of video layers
    std::optional<QImage> frame;
    try {
        frame = Renderer::renderFrame(doc, time, &frames, 1.0);
    } catch (const ModelError &e) {  // the video layers' frames need FFmpeg, which could not be loaded
        report(e.message());
        return 1;
    }
    if (!frame)
        return 1;
    // The lowest zlib level (quality 80 in Qt's PNG writer): a frame rendered from the command
    // line is written in about half the time, and a page of text comes out no larger.
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    writer.setQuality(80);
    if (!writer.write(*frame) || png.isEmpty())
        return 1;
    return writeOutput(output, png);
}

// The document's motion as H.264 in MPEG-4 at half its size, whatever the extension says: the
// same file the editor and the agents make for that codec and scale.
int renderMovie(const QuorlDocument &doc, const QString &output)
{
    try {
        VideoExporter::exportMovie(doc, output, ExportCodec::h264, 0.5);
    } catch (const ExportError &e) {
        report(QStringLiteral("Export failed: ") + e.description());
        return 1;
    } catch (const std::exception &e) {
        report(QStringLiteral("Export failed: ") + QString::fromUtf8(e.what()));
        return 1;
    }
    return 0;
}

}  // namespace

bool importsPdf(const QStringList &arguments)
{
    const qsizetype at = arguments.indexOf(QStringLiteral("--render"));
    return at >= 0 && at + 3 < arguments.size() && PDFImport::isImportable(arguments[at + 3]);
}

namespace {

// The run of `--render` whose switch is at `at`, its output and time read.
int run(const QStringList &arguments, qsizetype at, const QString &output, double time)
{
    // Never freed: the process ends after the output, and the system takes a large imported
    // document back far sooner than freeing its layers one by one would.
    QuorlDocument &doc = *(leftAtExit = new QuorlDocument);
    if (at + 3 >= arguments.size()) {
        doc = DemoScene::make();
    } else {
        const QString input = arguments[at + 3];
        const QString extension = QFileInfo(input).suffix().toLower();
        if (PDFImport::fileExtensions().contains(extension)) {
            try {
                QString notice;
                doc = PDFImport::makeDocument(input, MemoryGuard::documentPixelBudget(), nullptr, &notice);
                // What was left out is said, and the rest is rendered.
                if (!notice.isEmpty())
                    report(notice);
            } catch (const MediaError &e) {
                report(e.message());
                return 1;
            }
            if (at + 4 < arguments.size()) {
                if (const std::optional<qint64> page = LaunchOptions::integer(arguments[at + 4]);
                    page && *page >= 1 && *page <= doc.artboards.size())
                    doc.activeIndex = *page - 1;
            }
        } else {
        // An input that cannot be read must not quietly become the demo: the caller would take
        // the demo's frame for its own document.
        DocumentRead read = readDocumentFileNow(input);
        if (!read) {
            report(read.error);
            return 1;
        }
        doc = std::move(*read.document);
        }
    }

    const QString kind = QFileInfo(output).suffix().toLower();
    if (kind == QLatin1String("quorl")) {
        try {
            QString failure;
            return writeDocumentFile(doc, output, &failure) ? 0 : failedToWrite(output, failure);
        } catch (const EncodeError &e) {
            report(QStringLiteral("Couldn\u2019t save the document: %1").arg(e.message()));
            return 1;
        }
    }
    if (kind == QLatin1String("png"))
        return renderPng(doc, time, output);
    return renderMovie(doc, output);
}

}  // namespace

std::optional<int> runIfRequested(const QStringList &arguments)
{
    const qsizetype at = arguments.indexOf(QStringLiteral("--render"));
    if (at < 0 || at + 1 >= arguments.size())
        return std::nullopt;
    const QString output = arguments[at + 1];
    double time = 3;
    if (at + 2 < arguments.size()) {
        time = LaunchOptions::number(arguments[at + 2]).value_or(0);
        if (std::isnan(time))
            time = 0;
    }
    // A picture is drawn on a thread of Qt's pool, as the canvas draws: from any other thread Qt's
    // raster engine hands each fill of more than about a hundred spans to that pool and waits for
    // it, which for a page of many strokes cost more than the drawing itself. Its document is read
    // on the same thread, so that the text shaped for the first page is found again when drawn.
    if (QFileInfo(output).suffix().toLower() == QLatin1String("png")) {
        QFuture<int> job = QtConcurrent::run([&] {
            MemoryReuse::reserveThreadHeap(24 << 20);
            return run(arguments, at, output, time);
        });
        return job.result();
    }
    return run(arguments, at, output, time);
}

}  // namespace quorl::HeadlessRender
