#include "editor/files/media_probe.h"

#include "model/media_error.h"
#include "sound/media_input.h"

#include <QFileInfo>

#include <cmath>
#include <memory>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/display.h>
}
#include "sound/ffmpeg_lazy.h"

namespace quorl {

namespace {

struct InputCloser {
    void operator()(AVFormatContext *ctx) const { avformat_close_input(&ctx); }
};

// The stream's pixel size as shown: the sample aspect stretches the width, and the display
// matrix (a movie recorded turned) maps the size; both components are made non-negative.
QSizeF displayedSize(const AVStream *stream)
{
    const AVCodecParameters *par = stream->codecpar;
    double w = par->width;
    double h = par->height;
    AVRational sar = stream->sample_aspect_ratio.num > 0 ? stream->sample_aspect_ratio : par->sample_aspect_ratio;
    if (sar.num > 0 && sar.den > 0)
        w *= av_q2d(sar);
    size_t sideSize = 0;
    const uint8_t *side = av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, &sideSize);
    if (side && sideSize >= 9 * sizeof(int32_t)) {
        const auto *m = reinterpret_cast<const int32_t *>(side);
        // Row vector times matrix: x' = a·x + c·y, y' = b·x + d·y, in 16.16 fixed point.
        const double a = m[0] / 65536.0, b = m[1] / 65536.0, c = m[3] / 65536.0, d = m[4] / 65536.0;
        const double tw = a * w + c * h;
        const double th = b * w + d * h;
        w = tw;
        h = th;
    }
    return {std::abs(w), std::abs(h)};
}

}  // namespace

MediaProbe probeMedia(const QString &path)
{
    const QString name = QFileInfo(path).fileName();
    // Worded like the picture's failure; FFmpeg itself logs the technical reason.
    auto unreadable = [&] { return MediaProbe{std::nullopt, QStringLiteral("Couldn't read movie %1.").arg(name)}; };

    MediaInput::Opened opened;
    try {
        opened = MediaInput::open(path);
    } catch (const MediaError &e) {  // FFmpeg could not be loaded
        return MediaProbe{std::nullopt, e.message()};
    }
    if (opened.refusal)
        return MediaProbe{std::nullopt, *opened.refusal};
    if (!opened.context)
        return unreadable();
    std::unique_ptr<AVFormatContext, InputCloser> ctx(opened.context);

    MediaInfo info;
    for (unsigned i = 0; i < ctx->nb_streams; ++i) {
        const AVStream *s = ctx->streams[i];
        const AVMediaType type = s->codecpar->codec_type;
        if (type == AVMEDIA_TYPE_AUDIO)
            info.hasAudio = true;
        // Cover art of a sound file is a one-picture "video" stream; it is no movie.
        if (type == AVMEDIA_TYPE_VIDEO && !(s->disposition & AV_DISPOSITION_ATTACHED_PIC) && !info.hasVideo) {
            info.hasVideo = true;
            info.size = displayedSize(s);
        }
    }
    if (!info.hasVideo)
        return {info, QString()};

    double seconds = ctx->duration != AV_NOPTS_VALUE ? double(ctx->duration) / AV_TIME_BASE : NAN;
    if (!(seconds > 0)) {
        // Some containers know only their streams' lengths.
        seconds = 0;
        for (unsigned i = 0; i < ctx->nb_streams; ++i) {
            const AVStream *s = ctx->streams[i];
            if (s->duration != AV_NOPTS_VALUE && s->duration > 0)
                seconds = std::max(seconds, s->duration * av_q2d(s->time_base));
        }
    }
    if (!std::isfinite(seconds) || seconds <= 0)
        return unreadable();
    if (!std::isfinite(info.size.width()) || !std::isfinite(info.size.height()) || info.size.width() < 1
        || info.size.height() < 1)
        return unreadable();
    info.duration = seconds;
    return {info, QString()};
}

}  // namespace quorl
