#include "media_input.h"

#include "model/local_file.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>

extern "C" {
#include <libavformat/avformat.h>
}
#include "sound/ffmpeg_lazy.h"

namespace quorl::MediaInput {

namespace {

using Clock = std::chrono::steady_clock;

// FFmpeg copies the interrupt callback into every reader it opens for the context, so what the
// callback looks at must live as long as the context: the context itself, whose user field
// holds the deadline (milliseconds of the steady clock; zero once opening is over).
quintptr encode(Clock::time_point t)
{
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
    return quintptr(std::max<qint64>(ms, 1));
}

int interrupted(void *opaque)
{
    const auto *context = static_cast<const AVFormatContext *>(opaque);
    const quintptr deadline = quintptr(context->opaque);
    return deadline != 0 && encode(Clock::now()) >= deadline ? 1 : 0;
}

}  // namespace

Opened open(const QString &path, std::chrono::milliseconds deadline)
{
    Opened out;
    if (std::optional<QString> refusal = notRegularFile(path)) {
        out.status = AVERROR(EINVAL);
        out.refusal = std::move(refusal);
        return out;
    }
    AVFormatContext *context = avformat_alloc_context();
    if (!context) {
        out.status = AVERROR(ENOMEM);
        return out;
    }
    context->opaque = reinterpret_cast<void *>(encode(Clock::now() + deadline));
    context->interrupt_callback = {&interrupted, context};
    AVDictionary *options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    const QByteArray local = QFile::encodeName(QFileInfo(path).absoluteFilePath());
    int status = avformat_open_input(&context, local.constData(), nullptr, &options);  // frees it on failure
    av_dict_free(&options);
    if (status >= 0) {
        status = avformat_find_stream_info(context, nullptr);
        if (status < 0)
            avformat_close_input(&context);
    }
    if (status < 0) {
        out.status = status;
        if (status == AVERROR_EXIT)  // what FFmpeg says when the callback stopped it
            out.refusal = QStringLiteral("Reading \u201c%1\u201d took too long; it was given up.")
                              .arg(QFileInfo(path).fileName());
        return out;
    }
    // Opened: later reads are the caller's to bound.
    context->opaque = nullptr;
    out.context = context;
    return out;
}

}  // namespace quorl::MediaInput
