#include "render/video_exporter.h"

#include "render/export_av_errors.h"

#include "model/local_file.h"
#include "model/program_end.h"
#include "render/export_sound_mix.h"
#include "render/memory_guard.h"
#include "render/renderer.h"
#include "render/video_frame_provider.h"

#include <QColorSpace>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QThread>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoroFuture>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}
#include "sound/ffmpeg_lazy.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <functional>
#include <map>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <future>
#include <limits>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace quorl {

QString exportCodecRawValue(ExportCodec codec)
{
    switch (codec) {
    case ExportCodec::h264: return QStringLiteral("H.264");
    case ExportCodec::hevc: return QStringLiteral("HEVC");
    case ExportCodec::prores: return QStringLiteral("ProRes 422");
    }
    return {};
}

std::optional<ExportCodec> exportCodecFromRawValue(const QString &raw)
{
    for (ExportCodec c : allExportCodecs())
        if (exportCodecRawValue(c) == raw)
            return c;
    return std::nullopt;
}

QList<ExportCodec> allExportCodecs() { return {ExportCodec::h264, ExportCodec::hevc, ExportCodec::prores}; }

QString exportCodecExtension(ExportCodec codec)
{
    return codec == ExportCodec::prores ? QStringLiteral("mov") : QStringLiteral("mp4");
}

namespace VideoExporter {

namespace {

// Frames wider or higher than this are refused: encoders and players stop well before it.
constexpr double maxExtent = 16384;
// libx265 refuses narrower or lower frames, with nothing better to say than "Invalid argument".
constexpr int minHevcExtent = 16;
// An hour at the highest frame rate a document may have; beyond, the count is refused.
constexpr double maxFrames = 3600.0 * 1000;

using exportav::avText;
using exportav::check;
using exportav::fail;

// An export stops as well when the program ends: nobody is left to take the movie.
bool isCancelled(const std::atomic<bool> *cancel)
{
    return (cancel && cancel->load(std::memory_order_relaxed)) || ProgramEnd::begun();
}

void throwIfCancelled(const std::atomic<bool> *cancel)
{
    if (isCancelled(cancel))
        throw ExportError::cancelled();
}

struct CodecSettings {
    const char *encoder;
    AVPixelFormat pixelFormat;
    const char *container;
};

CodecSettings settingsFor(ExportCodec codec)
{
    switch (codec) {
    case ExportCodec::h264: return {"libx264", AV_PIX_FMT_YUV420P, "mp4"};
    case ExportCodec::hevc: return {"libx265", AV_PIX_FMT_YUV420P, "mp4"};
    case ExportCodec::prores: return {"prores_ks", AV_PIX_FMT_YUV422P10LE, "mov"};
    }
    return {"libx264", AV_PIX_FMT_YUV420P, "mp4"};
}

// Studio-range BT.709, written on the stream and on every frame (prores_ks reads the frame's).
void tagColours(AVCodecContext *ctx)
{
    ctx->color_range = AVCOL_RANGE_MPEG;
    ctx->color_primaries = AVCOL_PRI_BT709;
    ctx->color_trc = AVCOL_TRC_BT709;
    ctx->colorspace = AVCOL_SPC_BT709;
}

void tagColours(AVFrame *frame)
{
    frame->color_range = AVCOL_RANGE_MPEG;
    frame->color_primaries = AVCOL_PRI_BT709;
    frame->color_trc = AVCOL_TRC_BT709;
    frame->colorspace = AVCOL_SPC_BT709;
}

struct FrameDeleter {
    void operator()(AVFrame *f) const { av_frame_free(&f); }
};
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;

// One video stream into one file: open, frames in order, finish. Everything it allocated is
// released by the destructor, whatever state it is left in.
class Encoder {
public:
    Encoder(ExportCodec codec, const Geometry &g, double fps) : codec_(codec), settings_(settingsFor(codec)), geometry_(g)
    {
        rate_ = av_d2q(fps, 1 << 20);
        if (rate_.num <= 0 || rate_.den <= 0)
            fail(QStringLiteral("the frame rate cannot be encoded"));
    }

    // Only what FFmpeg made: an encoder that found no FFmpeg to load has nothing to free.
    ~Encoder()
    {
        if (packet_)
            av_packet_free(&packet_);
        if (ctx_)
            avcodec_free_context(&ctx_);
        if (fmt_) {
            if (fmt_->pb)
                avio_closep(&fmt_->pb);
            avformat_free_context(fmt_);
        }
    }

    void open(const QString &path)
    {
        if (codec_ == ExportCodec::hevc && (geometry_.width < minHevcExtent || geometry_.height < minHevcExtent))
            fail(QStringLiteral("HEVC needs frames of at least %1 pixels on a side; these are %2 × %3")
                     .arg(minHevcExtent).arg(geometry_.width).arg(geometry_.height));
        const AVCodec *enc = avcodec_find_encoder_by_name(settings_.encoder);
        if (!enc)
            fail(QStringLiteral("the %1 encoder is not available").arg(exportCodecRawValue(codec_)));
        check(avformat_alloc_output_context2(&fmt_, nullptr, settings_.container, nullptr),
              QStringLiteral("could not create the movie container"));
        ctx_ = avcodec_alloc_context3(enc);
        packet_ = av_packet_alloc();
        if (!ctx_ || !packet_)
            fail(QStringLiteral("could not allocate frame"));

        ctx_->width = geometry_.width;
        ctx_->height = geometry_.height;
        ctx_->pix_fmt = settings_.pixelFormat;
        ctx_->time_base = av_inv_q(rate_);
        ctx_->framerate = rate_;
        ctx_->sample_aspect_ratio = {1, 1};
        ctx_->thread_count = 0;
        tagColours(ctx_);
        if (fmt_->oformat->flags & AVFMT_GLOBALHEADER)
            ctx_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;

        AVDictionary *opts = nullptr;
        switch (codec_) {
        case ExportCodec::h264:
            break;
        case ExportCodec::hevc:
            av_dict_set(&opts, "x265-params", "log-level=error", 0);
            break;
        case ExportCodec::prores:
            av_dict_set(&opts, "profile", "standard", 0);  // ProRes 422
            av_dict_set(&opts, "vendor", "apl0", 0);
            break;
        }
        const int opened = avcodec_open2(ctx_, enc, &opts);
        av_dict_free(&opts);
        check(opened, QStringLiteral("could not start the %1 encoder").arg(exportCodecRawValue(codec_)));

        stream_ = avformat_new_stream(fmt_, nullptr);
        if (!stream_)
            fail(QStringLiteral("could not create the video track"));
        stream_->time_base = ctx_->time_base;
        stream_->avg_frame_rate = rate_;
        check(avcodec_parameters_from_context(stream_->codecpar, ctx_), QStringLiteral("could not create the video track"));
        if (codec_ == ExportCodec::hevc)
            stream_->codecpar->codec_tag = MKTAG('h', 'v', 'c', '1');  // what QuickTime and browsers play

        AVDictionary *whitelist = nullptr;
        av_dict_set(&whitelist, "protocol_whitelist", "file", 0);
        const int io = avio_open2(&fmt_->pb, QFile::encodeName(path).constData(), AVIO_FLAG_WRITE, nullptr, &whitelist);
        av_dict_free(&whitelist);
        check(io, QStringLiteral("could not create the movie file"));
        check(avformat_write_header(fmt_, nullptr), QStringLiteral("could not start writing the movie"));

    }

    struct SwsFree {
        void operator()(SwsContext *c) const { sws_freeContext(c); }
    };
    using Converter = std::unique_ptr<SwsContext, SwsFree>;

    // One per thread that converts: a converter is not thread-safe with itself.
    Converter converter() const
    {
        Converter sws(sws_getContext(geometry_.width, geometry_.height, AV_PIX_FMT_RGBA, geometry_.width, geometry_.height,
                                     settings_.pixelFormat, SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INP, nullptr,
                                     nullptr, nullptr));
        if (!sws)
            fail(QStringLiteral("could not allocate frame"));
        // RGB in full range to BT.709 studio range; without this swscale uses BT.601.
        sws_setColorspaceDetails(sws.get(), sws_getCoefficients(SWS_CS_ITU709), 1, sws_getCoefficients(SWS_CS_ITU709), 0,
                                 0, 1 << 16, 1 << 16);
        return sws;
    }

    // May run on other threads than encode(), each with its own converter: they share nothing
    // but the read-only settings.
    FramePtr convert(const QImage &image, qint64 index, SwsContext *sws) const
    {
        FramePtr frame(av_frame_alloc());
        if (!frame)
            fail(QStringLiteral("could not allocate frame"));
        frame->format = settings_.pixelFormat;
        frame->width = geometry_.width;
        frame->height = geometry_.height;
        check(av_frame_get_buffer(frame.get(), 0), QStringLiteral("could not allocate frame"));
        const uint8_t *src[4] = {image.constBits(), nullptr, nullptr, nullptr};
        const int stride[4] = {int(image.bytesPerLine()), 0, 0, 0};
        sws_scale(sws, src, stride, 0, geometry_.height, frame->data, frame->linesize);
        frame->pts = index;
        tagColours(frame.get());
        return frame;
    }

    void encode(const AVFrame *frame)
    {
        check(avcodec_send_frame(ctx_, frame), QStringLiteral("the encoder refused a frame"));
        drain();
    }

    void finish()
    {
        check(avcodec_send_frame(ctx_, nullptr), QStringLiteral("the encoder could not finish"));
        drain();
        check(av_write_trailer(fmt_), QStringLiteral("could not finish the movie"));
        check(avio_closep(&fmt_->pb), QStringLiteral("could not finish the movie"));
    }

private:
    void drain()
    {
        for (;;) {
            const int r = avcodec_receive_packet(ctx_, packet_);
            if (r == AVERROR(EAGAIN) || r == AVERROR_EOF)
                return;
            check(r, QStringLiteral("the encoder failed"));
            // Every packet is one frame; without a duration the last frame would last nothing.
            packet_->duration = 1;
            av_packet_rescale_ts(packet_, ctx_->time_base, stream_->time_base);
            packet_->stream_index = stream_->index;
            const int w = av_interleaved_write_frame(fmt_, packet_);
            av_packet_unref(packet_);
            check(w, QStringLiteral("could not write the movie"));
        }
    }

    ExportCodec codec_;
    CodecSettings settings_;
    Geometry geometry_;
    AVRational rate_{};
    AVFormatContext *fmt_ = nullptr;
    AVCodecContext *ctx_ = nullptr;
    AVStream *stream_ = nullptr;
    AVPacket *packet_ = nullptr;
};

// Files made next to the destination, written by FFmpeg through their paths. Each is dropped
// when the export ends unless it was put in place of the destination first; a killed export
// leaves none behind (see AtomicFile).
class TempFiles {
public:
    explicit TempFiles(const QString &destination) : destination_(destination) {}
    QString make()
    {
        files_.push_back(std::make_unique<AtomicFile>(destination_));
        AtomicFile &file = *files_.back();
        if (!file.open())
            fail(QStringLiteral("could not create “%1” (%2)").arg(QFileInfo(destination_).fileName(), file.failure()));
        return file.writablePath();
    }
    // Flushes the file to the disk and replaces the destination at once, so no reader sees
    // half a file and a full disk is caught here at the latest.
    void commit(const QString &temp)
    {
        for (const std::unique_ptr<AtomicFile> &file : files_) {
            if (file->writablePath() != temp)
                continue;
            if (!file->commit())
                fail(QStringLiteral("could not save “%1” (%2)").arg(QFileInfo(destination_).fileName(), file->failure()));
            return;
        }
    }

private:
    QString destination_;
    std::vector<std::unique_ptr<AtomicFile>> files_;
};

// When memory is tight, give caches back and wait out critical pressure (at most 5 s).
void waitForMemory()
{
    MemoryGuard &guard = MemoryGuard::shared();
    if (!guard.isTight())
        return;
    guard.purge();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    for (int sleeps = 1; guard.critical() && sleeps < 50; ++sleeps)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

QImage renderImage(const QuorlDocument &doc, const Geometry &g, double time, VideoFrameProvider *frames)
{
    QImage image(g.width, g.height, QImage::Format_RGBA8888_Premultiplied);
    if (image.isNull())
        fail(QStringLiteral("could not allocate frame"));
    image.setColorSpace(QColorSpace::SRgb);
    // Transparent stays black in the movie: the encoders see premultiplied colour.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform | QPainter::TextAntialiasing);
    // The document fills the whole frame, even when making the size even stretched it a little.
    painter.scale(g.width / doc.width, g.height / doc.height);
    RenderOptions options;
    options.time = time;
    options.frames = frames;
    options.drawBackground = true;
    Renderer::render(doc.frame(time), painter, options);
    painter.end();
    return image;
}

}  // namespace

namespace {

// What a render worker keeps for the whole export: its converter and its own video decoders.
// A decoder shared by workers rendering different frames would seek back and forth between
// them; one each only ever moves forward. Each frame is asked for about once, so little is
// cached.
struct RenderWorker {
    Encoder::Converter sws;
    VideoFrameProvider frames{true};
    RenderWorker() { frames.setCacheByteLimit(64'000'000); }
};

// Renders frames 0 … count − 1 on worker threads, handing them out in order.
class FramePipeline {
public:
    using Make = std::function<FramePtr(qint64, RenderWorker &)>;
    using MakeConverter = std::function<Encoder::Converter()>;

    FramePipeline(qint64 count, Make make, MakeConverter converter) : count_(count), make_(std::move(make))
    {
        const int cores = std::max(1, QThread::idealThreadCount());
        // The encoders use every core as well; a few renderers keep them fed without taking
        // the machine from them, and bound the frames held to a handful.
        workers_ = int(std::clamp<qint64>(std::min<qint64>(cores / 2, count), 1, 4));
        ahead_ = 2 * workers_;
        try {
            for (int w = 0; w < workers_; ++w)
                threads_.emplace_back([this, w, converter] { run(w, converter); });
        } catch (const std::system_error &) {
            // No room for another thread (a tight address-space limit): the export ends here.
            stop();
            fail(QStringLiteral("could not start its workers"));
        }
    }

    ~FramePipeline() { stop(); }

    // Frame i, once made; throws what making it threw.
    FramePtr take(qint64 i)
    {
        std::unique_lock guard(lock_);
        changed_.wait(guard, [&] { return error_ || ready_.count(i); });
        if (error_)
            std::rethrow_exception(error_);
        FramePtr frame = std::move(ready_[i]);
        ready_.erase(i);
        taken_ = i + 1;
        guard.unlock();
        changed_.notify_all();
        return frame;
    }

private:
    // Stops the workers started and waits for them.
    void stop()
    {
        {
            std::lock_guard guard(lock_);
            stopping_ = true;
        }
        changed_.notify_all();
        for (std::thread &t : threads_)
            t.join();
    }

    void run(int w, const MakeConverter &makeConverter)
    {
        try {
            RenderWorker worker;
            worker.sws = makeConverter();
            for (qint64 i = w; i < count_; i += workers_) {
                {
                    std::unique_lock guard(lock_);
                    changed_.wait(guard, [&] { return stopping_ || i < taken_ + ahead_; });
                    if (stopping_)
                        return;
                }
                waitForMemory();
                FramePtr frame = make_(i, worker);
                {
                    std::lock_guard guard(lock_);
                    ready_.emplace(i, std::move(frame));
                }
                changed_.notify_all();
            }
        } catch (...) {
            {
                std::lock_guard guard(lock_);
                if (!error_)
                    error_ = std::current_exception();
            }
            changed_.notify_all();
        }
    }

    const qint64 count_;
    const Make make_;
    int workers_ = 1;
    qint64 ahead_ = 2;
    std::vector<std::thread> threads_;
    std::mutex lock_;
    std::condition_variable changed_;
    std::map<qint64, FramePtr> ready_;
    qint64 taken_ = 0;
    bool stopping_ = false;
    std::exception_ptr error_;
};

}  // namespace

Geometry geometry(const QuorlDocument &doc, double scale)
{
    if (!(scale > 0) || !std::isfinite(scale))
        fail(QStringLiteral("the scale is not valid"));
    const double w = std::round(doc.width * scale);
    const double h = std::round(doc.height * scale);
    if (!std::isfinite(w) || !std::isfinite(h) || !(doc.width > 0) || !(doc.height > 0))
        fail(QStringLiteral("the document has no valid size"));
    if (w > maxExtent || h > maxExtent)
        fail(QStringLiteral("frames of %1 × %2 pixels are larger than %3 pixels on a side")
                 .arg(QString::number(w, 'f', 0), QString::number(h, 'f', 0)).arg(qint64(maxExtent)));
    const double fps = doc.fps;
    const double count = std::round(doc.duration * fps);
    if (!std::isfinite(fps) || !(fps > 0) || !std::isfinite(count) || count > maxFrames)
        fail(QStringLiteral("the document's length or frame rate is not valid"));
    Geometry g;
    // Chroma subsampling needs even sizes; the smallest frame is 2 × 2.
    g.width = std::max(2, int(w) & ~1);
    g.height = std::max(2, int(h) & ~1);
    g.frameCount = std::max<qint64>(1, qint64(count));
    // FFmpeg opens no encoder for a frame it cannot address with its padding (8 bytes a pixel
    // over (width + 128) × (height + 128) must stay below 2^31), and says only "Invalid argument".
    if (8 * (qint64(g.width) + 128) * (qint64(g.height) + 128) >= qint64(std::numeric_limits<int>::max()))
        fail(QStringLiteral("frames of %1 × %2 pixels are too large to encode").arg(g.width).arg(g.height));
    return g;
}

void exportMovie(const QuorlDocument &doc, const QString &path, ExportCodec codec, double scale, const Progress &progress,
                 const std::atomic<bool> *cancel)
{
    // The encoders' notes ("using SAR=1/1", statistics) are not the user's concern; FFmpeg's
    // default level lets them onto standard error. Done once FFmpeg is loaded: when it cannot
    // be, the export fails here and the next one tries again.
    static const bool quiet = [] {
        if (av_log_get_level() == AV_LOG_INFO)
            av_log_set_level(AV_LOG_ERROR);
        return true;
    }();
    (void)quiet;

    const Geometry g = geometry(doc, scale);
    // Cleaned, so that a path ending in a slash still has a name to say.
    const QFileInfo destination(QDir::cleanPath(path));
    if (path.isEmpty() || !destination.absoluteDir().exists())
        fail(QStringLiteral("the folder of “%1” does not exist").arg(destination.fileName()));
    if (destination.isDir())
        fail(QStringLiteral("“%1” is a folder").arg(destination.fileName()));

    const QList<AudibleVideoLayer> audible = doc.audibleVideoLayers();
    std::optional<Soundtrack> soundtrack = doc.soundtrack;
    if (soundtrack && soundtrack->muted)
        soundtrack.reset();
    const bool hasSound = soundtrack || !audible.isEmpty();
    const double share = hasSound ? 0.95 : 1.0;
    const auto report = [&](double v) {
        if (progress)
            progress(v);
    };

    TempFiles temps(path);
    const QString videoPath = temps.make();
    {
        Encoder encoder(codec, g, doc.fps);
        encoder.open(videoPath);
        throwIfCancelled(cancel);

        // Frames are rendered and converted by a few workers, each a thread of its own for the
        // whole export (the text layout cache is kept per thread), while this thread encodes
        // them in order. A worker runs at most `ahead` frames in front of the encoder.
        FramePipeline pipeline(g.frameCount, [&](qint64 i, RenderWorker &worker) {
            QImage image = renderImage(doc, g, double(i) / doc.fps, &worker.frames);
            return encoder.convert(image, i, worker.sws.get());
        }, [&] { return encoder.converter(); });
        for (qint64 i = 0; i < g.frameCount; ++i) {
            FramePtr frame = pipeline.take(i);
            encoder.encode(frame.get());
            frame.reset();
            report(double(i + 1) / double(g.frameCount) * share);
            if (i + 1 < g.frameCount && isCancelled(cancel))
                throw ExportError::cancelled();  // the pipeline stops its workers on the way out
        }
        encoder.finish();
    }

    if (!hasSound) {
        temps.commit(videoPath);
        return;
    }

    const ExportSoundMix::Cancelled cancelled = [cancel] { return isCancelled(cancel); };
    const std::unique_ptr<ExportSoundMix::Stream> sound = ExportSoundMix::open(audible, soundtrack, doc, cancelled);
    throwIfCancelled(cancel);
    if (!sound) {
        // Nothing audible after all: the silent movie is the export.
        temps.commit(videoPath);
        report(1);
        return;
    }
    const QString finalPath = temps.make();
    ExportSoundMix::mux(videoPath, *sound, finalPath, settingsFor(codec).container);
    throwIfCancelled(cancel);
    temps.commit(finalPath);
    report(1);
}

QCoro::Task<ExportResult> exportMovieAsync(QuorlDocument doc, QString path, ExportCodec codec, double scale,
                                           Progress progress, std::shared_ptr<std::atomic<bool>> cancel)
{
    QFuture<ExportResult> future = QtConcurrent::run([doc, path, codec, scale, progress, cancel]() {
        ExportResult result;
        try {
            exportMovie(doc, path, codec, scale, progress, cancel.get());
            result.ok = true;
        } catch (const ExportError &e) {
            result.cancelled = e.isCancelled();
            if (!result.cancelled)
                result.error = e.description();
        } catch (const std::exception &e) {
            result.error = ExportError::writerFailed(QString::fromUtf8(e.what())).description();
        }
        return result;
    });
    ExportResult result = co_await future;
    co_return result;
}

}  // namespace VideoExporter

}  // namespace quorl
