#include "render/video_frame_provider.h"

#include "render/memory_guard.h"
#include "sound/media_input.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QSet>
#include <QThread>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include <malloc.h>
#include <pthread.h>
#include <sys/mman.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}
#include "sound/ffmpeg_lazy.h"

namespace quorl {

namespace {

// Keys and steps beyond this (some 500 years of movie) could overflow once steps are added.
constexpr double maxKeyMagnitude = 1e15;
constexpr int previewMaxSide = 2560;
constexpr qint64 smallPicture = 640 * 360;
constexpr qint64 cacheBytesCap = 1'500'000'000;
// Open decoders kept at once, each with its demuxer, codec state and threads; scrubbing through
// more clips than this closes the least recently used.
constexpr int defaultDecoderLimit = 8;
// Files asked for within this many of the latest requests are on screen together (each paint
// asks for every clip it shows) and keep their decoders past the limit: closing one there would
// only open it again for the next frame, and with more clips shown than the limit, every clip
// would be opened and sought again at every frame. A paint that asks for more clips widens it.
constexpr qint64 defaultOnScreenAsks = 64;
// Without a keyframe index, a target this close ahead is reached by decoding on, not seeking.
constexpr double forwardSeconds = 1.0;
// Fewer retries than this reach back 31 s before the target when its keyframe lies after it.
constexpr int seekRetries = 5;

struct PacketFree {
    void operator()(AVPacket *p) const { av_packet_free(&p); }
};
struct FrameFree {
    void operator()(AVFrame *f) const { av_frame_free(&f); }
};

// The display matrix, when it only turns or mirrors the picture by quarter turns: anything
// else is ignored rather than drawn as a slanted frame.
std::optional<QTransform> orientation(const AVStream *stream)
{
    size_t size = 0;
    const uint8_t *side = av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, &size);
    if (!side || size < 9 * sizeof(int32_t))
        return std::nullopt;
    const auto *m = reinterpret_cast<const int32_t *>(side);
    // x' = a·x + c·y, y' = b·x + d·y, in 16.16 fixed point.
    double e[4] = {m[0] / 65536.0, m[1] / 65536.0, m[3] / 65536.0, m[4] / 65536.0};
    const double scale = std::max({std::abs(e[0]), std::abs(e[1]), std::abs(e[2]), std::abs(e[3])});
    if (!(scale > 0))
        return std::nullopt;
    for (double &v : e) {
        const double r = std::round(v / scale);
        if (std::abs(v / scale - r) > 0.01)
            return std::nullopt;
        v = r;
    }
    if (std::abs(e[0] * e[3] - e[1] * e[2]) != 1)
        return std::nullopt;
    const QTransform t(e[0], e[1], e[2], e[3], 0, 0);
    if (t.isIdentity())
        return std::nullopt;
    return t;
}

// One open movie: demuxer, decoder and converter, positioned wherever the last request left
// them, so that requests moving forward decode on instead of seeking again.
class Decoder {
public:
    static std::unique_ptr<Decoder> open(const QString &path, bool preview);
    ~Decoder();
    Decoder(const Decoder &) = delete;
    Decoder &operator=(const Decoder &) = delete;

    // The frame shown at key ÷ 60 s: the last one starting at or before that time (the first
    // one before the movie starts, the last one after it ends). `spare`, an evicted frame no
    // one else holds, is written over when it has the right size.
    std::optional<QImage> frameAt(qint64 key, QImage spare);

private:
    enum class Got { frame, end, failed };

    Decoder() = default;
    bool continues(int64_t target) const;
    bool seek(int64_t ts);
    Got receive(AVFrame *into);
    std::optional<QImage> convert(const AVFrame *frame, int64_t pts, QImage &spare);

    AVFormatContext *format_ = nullptr;
    AVCodecContext *codec_ = nullptr;
    SwsContext *sws_ = nullptr;
    std::unique_ptr<AVPacket, PacketFree> packet_;
    std::unique_ptr<AVFrame, FrameFree> current_, next_;
    AVStream *stream_ = nullptr;
    int streamIndex = -1;
    bool preview_ = false;
    std::optional<QTransform> orientation_;
    int64_t offset_ = 0;     // stream timestamp of movie time 0
    int64_t start_ = 0;      // earliest timestamp of the stream
    int64_t slack_ = 0;      // how far after the target a frame may start (preview only)
    int64_t forward_ = 0;    // forwardSeconds in the stream's time base

    // Where decoding stands. `current` is the latest frame starting at or before the last
    // target; `next` the frame decoded after it, if any.
    bool positioned_ = false;
    bool hasCurrent_ = false, hasNext_ = false;
    int64_t currentPts_ = 0, nextPts_ = 0;
    int64_t lastDts_ = AV_NOPTS_VALUE;  // of the latest packet fed to the decoder
    bool draining_ = false, ended_ = false;
    bool atStart_ = false;  // freshly opened, nothing read yet

    // The converted form of one frame, asked for again when two keys fall into it.
    int64_t convertedPts_ = AV_NOPTS_VALUE;
    QImage converted_;

    struct SwsKey {
        int width = 0, height = 0, format = -1, outWidth = 0, outHeight = 0, colorspace = -1, fullRange = -1;
        bool operator==(const SwsKey &) const = default;
    } swsKey_;
};

std::unique_ptr<Decoder> Decoder::open(const QString &path, bool preview)
{
    std::unique_ptr<Decoder> d(new Decoder);
    d->preview_ = preview;
    // Local regular files only, within the opening deadline.
    d->format_ = MediaInput::open(path).context;
    if (!d->format_)
        return nullptr;
    for (unsigned i = 0; i < d->format_->nb_streams; ++i) {
        AVStream *s = d->format_->streams[i];
        // Cover art of a sound file is a one-picture "video" stream; it is no movie.
        if (d->streamIndex < 0 && s->codecpar->codec_type == AVMEDIA_TYPE_VIDEO
            && !(s->disposition & AV_DISPOSITION_ATTACHED_PIC)) {
            d->streamIndex = int(i);
            d->stream_ = s;
        } else {
            s->discard = AVDISCARD_ALL;  // the demuxer skips sound and the rest cheaply
        }
    }
    if (!d->stream_)
        return nullptr;
    const AVCodec *decoder = avcodec_find_decoder(d->stream_->codecpar->codec_id);
    if (!decoder)
        return nullptr;
    d->codec_ = avcodec_alloc_context3(decoder);
    if (!d->codec_ || avcodec_parameters_to_context(d->codec_, d->stream_->codecpar) < 0)
        return nullptr;
    // Threads pay for themselves on large pictures; on small ones their start-up and the
    // flush at every seek cost more than they save.
    const bool small = qint64(d->codec_->width) * d->codec_->height < smallPicture;
    d->codec_->thread_count = small ? 1 : 0;
    d->codec_->pkt_timebase = d->stream_->time_base;
    if (avcodec_open2(d->codec_, decoder, nullptr) < 0)
        return nullptr;
    d->packet_.reset(av_packet_alloc());
    d->current_.reset(av_frame_alloc());
    d->next_.reset(av_frame_alloc());
    if (!d->packet_ || !d->current_ || !d->next_)
        return nullptr;

    const AVRational tb = d->stream_->time_base;
    if (tb.num <= 0 || tb.den <= 0)
        return nullptr;
    d->start_ = d->stream_->start_time != AV_NOPTS_VALUE ? d->stream_->start_time : 0;
    // QuickTime and MPEG-4 timestamps already follow the movie's timeline (edit lists
    // applied); other containers may start their clocks anywhere.
    const bool quickTime = std::strstr(d->format_->iformat->name, "mov") != nullptr;
    d->offset_ = quickTime ? 0 : d->start_;
    d->slack_ = preview ? av_rescale_q(1, AVRational{1, 120}, tb) : 0;
    d->forward_ = av_rescale_q(int64_t(forwardSeconds * 1000), AVRational{1, 1000}, tb);
    d->orientation_ = orientation(d->stream_);
    d->positioned_ = d->atStart_ = true;
    return d;
}

// Only what FFmpeg made: a decoder whose opening found no FFmpeg to load has nothing to free.
Decoder::~Decoder()
{
    if (sws_)
        sws_freeContext(sws_);
    if (codec_)
        avcodec_free_context(&codec_);
    if (format_)
        avformat_close_input(&format_);
}

// Whether decoding on from where the decoder stands reaches `target` no slower than seeking.
bool Decoder::continues(int64_t target) const
{
    if (!positioned_)
        return false;
    if (!hasCurrent_)
        return atStart_ && target - start_ <= forward_;
    if (currentPts_ > target)
        return false;
    if (ended_ || (hasNext_ && nextPts_ > target))
        return true;  // the answer is at hand
    if (avformat_index_get_entries_count(stream_) > 0 && lastDts_ != AV_NOPTS_VALUE) {
        // Seeking would land on the keyframe before the target; when the decoder has passed
        // it already, going on decodes fewer frames.
        const int i = av_index_search_timestamp(stream_, target, AVSEEK_FLAG_BACKWARD);
        if (i >= 0) {
            const AVIndexEntry *e = avformat_index_get_entry(stream_, i);
            if (e)
                return e->timestamp <= lastDts_;
        }
    }
    return target - currentPts_ <= forward_;
}

bool Decoder::seek(int64_t ts)
{
    avcodec_flush_buffers(codec_);
    av_frame_unref(current_.get());
    av_frame_unref(next_.get());
    hasCurrent_ = hasNext_ = false;
    draining_ = ended_ = atStart_ = false;
    lastDts_ = AV_NOPTS_VALUE;
    // At or before the stream's start the file is read from its very beginning: demuxers that
    // search for timestamps without an index (MPEG transport streams) land on the keyframe
    // after the first when asked for the first one's own time.
    if (ts <= start_ && avformat_seek_file(format_, -1, INT64_MIN, INT64_MIN, INT64_MIN, 0) >= 0)
        return positioned_ = true;
    positioned_ = av_seek_frame(format_, streamIndex, ts, AVSEEK_FLAG_BACKWARD) >= 0
        // Before the first keyframe some demuxers find nothing: start from the beginning.
        || av_seek_frame(format_, streamIndex, start_, AVSEEK_FLAG_BACKWARD) >= 0
        || avformat_seek_file(format_, streamIndex, INT64_MIN, start_, start_, 0) >= 0;
    return positioned_;
}

Decoder::Got Decoder::receive(AVFrame *into)
{
    for (;;) {
        const int r = avcodec_receive_frame(codec_, into);
        if (r == 0) {
            int64_t pts = into->best_effort_timestamp;
            if (pts == AV_NOPTS_VALUE)
                pts = into->pts;
            if (pts == AV_NOPTS_VALUE) {
                av_frame_unref(into);  // a frame without a time cannot answer any request
                continue;
            }
            into->pts = pts;
            return Got::frame;
        }
        if (r == AVERROR_EOF)
            return Got::end;
        if (r != AVERROR(EAGAIN) || draining_)
            return Got::failed;
        atStart_ = false;
        const int read = av_read_frame(format_, packet_.get());
        if (read < 0) {
            // The end of the file, or a read error: either way, drain what is buffered.
            draining_ = true;
            if (avcodec_send_packet(codec_, nullptr) < 0)
                return Got::end;
            continue;
        }
        if (packet_->stream_index != streamIndex) {
            av_packet_unref(packet_.get());
            continue;
        }
        if (packet_->dts != AV_NOPTS_VALUE)
            lastDts_ = packet_->dts;
        const int sent = avcodec_send_packet(codec_, packet_.get());
        av_packet_unref(packet_.get());
        // A damaged packet is skipped; the frames after it may still decode.
        if (sent < 0 && sent != AVERROR_INVALIDDATA && sent != AVERROR(EAGAIN))
            return Got::failed;
    }
}

std::optional<QImage> Decoder::frameAt(qint64 key, QImage spare)
{
    // Containers that keep times in whole milliseconds (Matroska, WebM) store a frame due at
    // 166.67 ms as 167 ms: at the time it is due the frame before would still show, and a clip
    // played at its own rate would drop every third frame. Their times are taken half a
    // millisecond later, which their rounding may have moved a frame by.
    static_assert(VideoFrameProvider::keyRate == 60);
    const bool milliseconds = av_cmp_q(stream_->time_base, AVRational{1, 1000}) == 0;
    int64_t target = milliseconds
        ? av_rescale_q_rnd(key * 100 + 3, AVRational{1, 6000}, stream_->time_base,
                           AVRounding(AV_ROUND_DOWN | AV_ROUND_PASS_MINMAX))
        : av_rescale_q_rnd(key, AVRational{1, int(VideoFrameProvider::keyRate)}, stream_->time_base,
                           AVRounding(AV_ROUND_DOWN | AV_ROUND_PASS_MINMAX));
    if (target == INT64_MIN || target == INT64_MAX || target > INT64_MAX - offset_ || target < INT64_MIN / 2)
        return std::nullopt;
    target += offset_;

    int64_t seekTs = target;
    int retries = 0;
    bool seeked = false;
    if (!continues(target)) {
        if (!seek(seekTs))
            return std::nullopt;
        seeked = true;
    }
    // Seeks again from further back than `from`, the last time from the start.
    const auto retreat = [&](int64_t from) {
        const int64_t back = av_rescale_q(int64_t(1) << retries, AVRational{1, 1}, stream_->time_base);
        seekTs = from - std::max<int64_t>(back, 1);
        seekTs = retries + 1 == seekRetries ? start_ : std::max(seekTs, start_);
        ++retries;
        return seek(seekTs);
    };
    for (;;) {
        if (hasCurrent_ && currentPts_ > target) {
            // Only just after a seek: the keyframe found starts after the target (frames
            // reordered around it), so the frame shown then lies further back.
            if (seeked && currentPts_ > target + slack_ && seekTs > start_ && retries < seekRetries) {
                if (!retreat(std::min(seekTs, currentPts_)))
                    return std::nullopt;
                continue;
            }
            return convert(current_.get(), currentPts_, spare);  // before the first frame: the first
        }
        if (hasCurrent_ && (ended_ || (hasNext_ && nextPts_ > target)))
            return convert(current_.get(), currentPts_, spare);
        if (hasNext_) {
            av_frame_unref(current_.get());
            av_frame_move_ref(current_.get(), next_.get());
            currentPts_ = nextPts_;
            hasNext_ = false;
            continue;
        }
        AVFrame *into = hasCurrent_ ? next_.get() : current_.get();
        switch (receive(into)) {
        case Got::frame:
            if (hasCurrent_) {
                nextPts_ = into->pts;
                hasNext_ = true;
            } else {
                currentPts_ = into->pts;
                hasCurrent_ = true;
            }
            break;
        case Got::end:
            ended_ = true;
            if (!hasCurrent_) {
                // A seek that landed past the last keyframe (a demuxer searching the file for
                // timestamps may) decodes nothing up to the end: that keyframe lies further back.
                if (seeked && seekTs > start_ && retries < seekRetries) {
                    if (!retreat(seekTs))
                        return std::nullopt;
                    continue;
                }
                return std::nullopt;
            }
            break;
        case Got::failed:
            positioned_ = false;
            return std::nullopt;
        }
    }
}

// A frame's pixels. Large frames get memory the kernel may back with huge pages: filling
// thousands of fresh small pages one fault at a time costs more than decoding the frame.
QImage newFrameImage(int w, int h, QImage::Format format)
{
    const qsizetype stride = qsizetype(w) * 4;
    const size_t bytes = size_t(stride) * size_t(h);
    constexpr size_t hugePage = 2u << 20;
    if (bytes < hugePage)
        return QImage(w, h, format);
    // Whole huge pages when that wastes little; otherwise whole small pages, the aligned
    // middle of which the kernel may still back with huge ones.
    const size_t huge = (bytes + hugePage - 1) / hugePage * hugePage;
    const size_t mapped = huge - bytes <= bytes / 16 ? huge : (bytes + 4095) / 4096 * 4096;
    void *memory = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED)
        return QImage(w, h, format);
    madvise(memory, mapped, MADV_HUGEPAGE);
    struct Mapping {
        void *address;
        size_t length;
    };
    QImage image(static_cast<uchar *>(memory), w, h, stride, format,
                 [](void *info) {
                     const auto *m = static_cast<Mapping *>(info);
                     munmap(m->address, m->length);
                     delete m;
                 },
                 new Mapping{memory, mapped});
    return image;
}

int swsColorspace(AVColorSpace space, int width, int height)
{
    switch (space) {
    case AVCOL_SPC_BT709: return SWS_CS_ITU709;
    case AVCOL_SPC_FCC: return SWS_CS_FCC;
    case AVCOL_SPC_BT470BG:
    case AVCOL_SPC_SMPTE170M: return SWS_CS_ITU601;
    case AVCOL_SPC_SMPTE240M: return SWS_CS_SMPTE240M;
    case AVCOL_SPC_BT2020_NCL:
    case AVCOL_SPC_BT2020_CL: return SWS_CS_BT2020;
    default:
        // Untagged: what such sources almost always are, HD in BT.709 and SD in BT.601.
        return width >= 1280 || height > 576 ? SWS_CS_ITU709 : SWS_CS_ITU601;
    }
}

// The pixel format without the "full range" variants swscale no longer wants; the range is
// passed on its own.
AVPixelFormat unJpeg(AVPixelFormat f, bool *full)
{
    switch (f) {
    case AV_PIX_FMT_YUVJ420P: *full = true; return AV_PIX_FMT_YUV420P;
    case AV_PIX_FMT_YUVJ422P: *full = true; return AV_PIX_FMT_YUV422P;
    case AV_PIX_FMT_YUVJ444P: *full = true; return AV_PIX_FMT_YUV444P;
    case AV_PIX_FMT_YUVJ440P: *full = true; return AV_PIX_FMT_YUV440P;
    case AV_PIX_FMT_YUVJ411P: *full = true; return AV_PIX_FMT_YUV411P;
    default: return f;
    }
}

std::optional<QImage> Decoder::convert(const AVFrame *frame, int64_t pts, QImage &spare)
{
    if (pts == convertedPts_ && !converted_.isNull())
        return converted_;
    const int w = frame->width, h = frame->height;
    if (w <= 0 || h <= 0)
        return std::nullopt;
    int ow = w, oh = h;
    if (preview_ && std::max(w, h) > previewMaxSide) {
        const double s = double(previewMaxSide) / std::max(w, h);
        ow = std::clamp(int(std::lround(w * s)), 1, previewMaxSide);
        oh = std::clamp(int(std::lround(h * s)), 1, previewMaxSide);
    }
    bool full = frame->color_range == AVCOL_RANGE_JPEG;
    const AVPixelFormat source = unJpeg(AVPixelFormat(frame->format), &full);
    const AVPixFmtDescriptor *desc = av_pix_fmt_desc_get(source);
    if (!desc)
        return std::nullopt;
    const bool alpha = desc->flags & AV_PIX_FMT_FLAG_ALPHA;
    const SwsKey key{w, h, int(source), ow, oh, swsColorspace(frame->colorspace, w, h), full ? 1 : 0};
    if (!sws_ || !(key == swsKey_)) {
        sws_freeContext(sws_);
        swsKey_ = SwsKey{};
        sws_ = sws_alloc_context();
        if (!sws_)
            return std::nullopt;
        av_opt_set_int(sws_, "srcw", w, 0);
        av_opt_set_int(sws_, "srch", h, 0);
        av_opt_set_int(sws_, "src_format", source, 0);
        av_opt_set_int(sws_, "dstw", ow, 0);
        av_opt_set_int(sws_, "dsth", oh, 0);
        av_opt_set_int(sws_, "dst_format", AV_PIX_FMT_RGBA, 0);
        av_opt_set_int(sws_, "sws_flags", SWS_BICUBIC, 0);
        // Slices converted in parallel: one thread alone converts 1080p slower than it decodes.
        av_opt_set_int(sws_, "threads", qint64(ow) * oh < smallPicture ? 1 : 0, 0);
        if (sws_init_context(sws_, nullptr, nullptr) < 0) {
            sws_freeContext(sws_);
            sws_ = nullptr;
            return std::nullopt;
        }
        sws_setColorspaceDetails(sws_, sws_getCoefficients(key.colorspace), key.fullRange,
                                 sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);
        swsKey_ = key;
    }
    // Opaque sources give the same bytes straight or premultiplied; others are premultiplied
    // after conversion.
    const QImage::Format format = alpha ? QImage::Format_RGBA8888 : QImage::Format_RGBA8888_Premultiplied;
    // Memory fresh from the system costs more to fill than the conversion itself.
    QImage image = spare.size() == QSize(ow, oh) && spare.format() == format && spare.isDetached()
        ? std::move(spare)
        : newFrameImage(ow, oh, format);
    if (image.isNull())
        return std::nullopt;
    // The scaler writes straight into the image: a buffer it does not own.
    AVBufferRef *pixels = av_buffer_create(image.bits(), size_t(image.sizeInBytes()), [](void *, uint8_t *) {},
                                           nullptr, 0);
    std::unique_ptr<AVFrame, FrameFree> out(av_frame_alloc());
    if (!pixels || !out) {
        av_buffer_unref(&pixels);
        return std::nullopt;
    }
    out->buf[0] = pixels;
    out->data[0] = image.bits();
    out->linesize[0] = int(image.bytesPerLine());
    out->width = ow;
    out->height = oh;
    out->format = AV_PIX_FMT_RGBA;
    if (sws_scale_frame(sws_, out.get(), frame) < 0)
        return std::nullopt;
    out.reset();
    if (alpha)
        image.convertTo(QImage::Format_RGBA8888_Premultiplied);
    if (orientation_)
        image = image.transformed(*orientation_);  // quarter turns and mirrors copy pixels exactly
    if (image.isNull())
        return std::nullopt;
    convertedPts_ = pts;
    converted_ = image;
    return image;
}

struct Source {
    explicit Source(const QString &p) : path(p) {}
    const QString path;
    // Guarded by the provider's lock.
    std::map<qint64, QImage> cache;
    std::deque<qint64> order;  // cached keys, oldest stored first
    QSet<qint64> pending;
    qint64 bytes = 0;
    std::optional<QImage> lastFrame;
    // The bytes of `lastFrame` when no cached frame shares its pixels (0 when one does).
    qint64 lastHeld = 0;
    qint64 latestRequested = 0;
    QImage spare;  // an evicted frame held by no one else, for the next decode to fill
    // Guarded by decodeLock: one decode at a time. The provider's lock may be taken inside
    // it, never the other way round.
    std::mutex decodeLock;
    std::unique_ptr<Decoder> decoder;
    // Guarded by the provider's lock: whether `decoder` is open, and the provider's use count
    // when this file was last asked for (the least recently used open one closes first).
    bool open = false;
    qint64 lastUse = 0;
    qint64 lastGap = 0;  // requests between its two latest ones; 0 before its second
    bool openFailed = false;
    QDateTime failedModified;
    qint64 failedSize = -1;
};

struct Task {
    Source *source;
    qint64 key;
    qint64 step;
};

qint64 imageBytes(const QImage &image) { return qint64(image.bytesPerLine()) * image.height(); }

}  // namespace

struct VideoFrameProvider::State : std::enable_shared_from_this<State> {
    explicit State(bool b) : blocking(b) {}

    // Lock held: before the first file is asked for, the byte limit is read (unless one was
    // set) and the memory guard learns of the provider. Until then it holds nothing, and a
    // window that shows no movie (the launch's first frame among them) reads no memory groups
    // and starts no guard for it.
    void begin();
    Source &source(const QString &path);  // lock held
    void asked(Source &s);                // lock held: counts a request of the file
    // Lock held: a file asked for within this many of the latest requests is on screen.
    qint64 onScreenWithin() const;
    void store(Source &s, qint64 key, const QImage &image);  // lock held
    // Lock held. `keepSpare`: the file is decoding, its next decode may fill the frame.
    void evictOldest(Source &s, bool keepSpare);
    // Lock held: `image`, a frame in the file's cache, becomes the one it shows.
    void showLast(Source &s, const QImage &image);
    // Lock held: counts the file's last frame again once a cached frame is gone or replaced.
    void recountLast(Source &s);
    void dropLast(Source &s);  // lock held
    void closeLeastRecentlyUsed(const Source &keep);  // keep's decodeLock held, lock not held
    std::optional<QImage> decode(Source &s, qint64 key);  // lock not held
    void decodeQueued(const Task &task);  // on the worker
    void run();
    void purge();

    const bool blocking;
    qint64 cacheBytesLimit = -1;  // all files' frames together; below 0, not yet read
    bool begun = false;
    int decoderLimit = defaultDecoderLimit;
    qint64 onScreenAsks = defaultOnScreenAsks;
    std::mutex lock;  // guards everything below
    qint64 bytes = 0;     // all files' cached frames
    // All files' last frames that no cached frame shares; within the byte limit beside `bytes`.
    qint64 lastBytes = 0;
    qint64 useCount = 0;
    // The requests a paint makes, as the files it shows tell by coming back at every paint: the
    // longest period seen in the latest stretch of requests and in the one before it.
    qint64 periodNow = 0, periodBefore = 0, stretchFrom = 0;
    std::map<QString, std::unique_ptr<Source>> sources;  // never removed: tasks point at them
    std::deque<Task> tasks;
    std::condition_variable wake, idle;
    bool stopping = false, held = false, busy = false;
    int decodes = 0;
    std::thread worker;  // started by the first queued decode
};

void VideoFrameProvider::State::begin()
{
    if (std::exchange(begun, true))
        return;
    if (cacheBytesLimit < 0) {
        // Of the memory the process may take: a container's limit binds as the machine's would.
        const quint64 sixteenth = ProcessMemory::limit(ProcessMemory::read()) / 16;
        cacheBytesLimit = qint64(std::min<quint64>(sixteenth, cacheBytesCap));
    }
    // Separate allocations: the guard's weak hold keeps only the control block alive. The guard
    // calls its purgers without its own lock held, so taking it under this one cannot deadlock.
    MemoryGuard::shared().onPurge([weak = weak_from_this()] {
        const std::shared_ptr<State> state = weak.lock();
        if (!state)
            return false;
        state->purge();
        return true;
    });
}

Source &VideoFrameProvider::State::source(const QString &path)
{
    begin();
    auto it = sources.find(path);
    if (it == sources.end())
        it = sources.emplace(path, std::make_unique<Source>(path)).first;
    return *it->second;
}

void VideoFrameProvider::State::asked(Source &s)
{
    const qint64 now = ++useCount;
    if (now - stretchFrom >= defaultOnScreenAsks) {
        periodBefore = std::exchange(periodNow, 0);
        stretchFrom = now;
    }
    if (s.lastUse > 0) {
        const qint64 gap = now - s.lastUse;
        // A clip shown at every paint comes back after as many requests each time; one scrubbed
        // past and shown again comes back once after many, which says nothing of a paint.
        if (s.lastGap > 0)
            periodNow = std::max(periodNow, std::min(gap, s.lastGap));
        s.lastGap = gap;
    }
    s.lastUse = now;
}

qint64 VideoFrameProvider::State::onScreenWithin() const
{
    // The first clips a paint asks for are a whole paint old when its last ones open: shown
    // together, however many there are, none closes for another.
    return onScreenAsks > 0 ? std::max(onScreenAsks, 2 * std::max(periodNow, periodBefore)) : 0;
}

void VideoFrameProvider::State::evictOldest(Source &s, bool keepSpare)
{
    const auto oldest = s.cache.find(s.order.front());
    s.order.pop_front();
    if (oldest != s.cache.end()) {
        s.bytes -= imageBytes(oldest->second);
        bytes -= imageBytes(oldest->second);
        const bool shown = s.lastFrame && s.lastFrame->cacheKey() == oldest->second.cacheKey();
        if (keepSpare && oldest->second.isDetached())
            s.spare = std::move(oldest->second);
        s.cache.erase(oldest);
        // The frame the file shows outlives its place in the cache.
        if (shown)
            recountLast(s);
    }
}

void VideoFrameProvider::State::showLast(Source &s, const QImage &image)
{
    s.lastFrame = image;
    lastBytes -= std::exchange(s.lastHeld, 0);
}

void VideoFrameProvider::State::recountLast(Source &s)
{
    qint64 held = 0;
    if (s.lastFrame) {
        const qint64 key = s.lastFrame->cacheKey();
        // One decoded frame may be cached under several keys.
        const bool cached = std::any_of(s.cache.begin(), s.cache.end(), [&](const auto &entry) { return entry.second.cacheKey() == key; });
        held = cached ? 0 : imageBytes(*s.lastFrame);
    }
    lastBytes += held - std::exchange(s.lastHeld, held);
}

void VideoFrameProvider::State::dropLast(Source &s)
{
    s.lastFrame.reset();
    lastBytes -= std::exchange(s.lastHeld, 0);
}

void VideoFrameProvider::State::store(Source &s, qint64 key, const QImage &image)
{
    bool replaced = false;
    if (auto it = s.cache.find(key); it != s.cache.end()) {
        s.bytes -= imageBytes(it->second);  // keeps its place in the order
        bytes -= imageBytes(it->second);
        replaced = true;
    } else {
        s.order.push_back(key);
    }
    s.cache[key] = image;
    s.bytes += imageBytes(image);
    bytes += imageBytes(image);
    if (replaced)
        recountLast(s);
    while (s.order.size() >= 2 && qint64(s.order.size()) > cacheLimit)
        evictOldest(s, true);
    // The file least recently asked for other than this one.
    const auto leastRecent = [&](auto &&eligible) {
        Source *found = nullptr;
        for (auto &[path, other] : sources)
            if (other.get() != &s && eligible(*other) && (!found || other->lastUse < found->lastUse))
                found = other.get();
        return found;
    };
    const auto showsAlone = [](const Source &o) { return o.lastHeld > 0; };
    for (;;) {
        // Every file keeps the frame it showed last, whatever becomes of its cached frames
        // (shown again, it gives that until its new frame is decoded). Those frames take at most
        // half the byte limit, so that the clips playing keep room to fetch ahead: past it, the
        // files asked for least recently give theirs up.
        if (lastBytes > cacheBytesLimit / 2)
            if (Source *victim = leastRecent(showsAlone)) {
                dropLast(*victim);
                continue;
            }
        // The byte limit holds for every file's frames together, last frames among them: the
        // least recently used file gives up its oldest frames first, and last frames go only
        // once no other cached frame is left. The newest frame always stays, even alone over it.
        if (bytes + lastBytes <= cacheBytesLimit)
            break;
        if (Source *victim = leastRecent([](const Source &o) { return !o.order.empty(); }))
            evictOldest(*victim, false);
        else if (s.order.size() >= 2)
            evictOldest(s, true);
        else if (Source *victim = leastRecent(showsAlone))
            dropLast(*victim);
        else
            break;
    }
}

void VideoFrameProvider::State::closeLeastRecentlyUsed(const Source &keep)
{
    bool closed = false;
    for (;;) {
        Source *victim = nullptr;
        {
            std::lock_guard guard(lock);
            std::vector<Source *> others;
            const qint64 shown = onScreenWithin();
            int open = 0;
            for (auto &[path, other] : sources) {
                if (!other->open)
                    continue;
                ++open;
                if (other.get() != &keep && useCount - other->lastUse >= shown)
                    others.push_back(other.get());
            }
            if (open <= decoderLimit)
                break;
            std::sort(others.begin(), others.end(), [](const Source *a, const Source *b) { return a->lastUse < b->lastUse; });
            // One that is decoding right now is skipped (its lock is only tried, so the lock
            // order stays: decode lock, then provider lock).
            for (Source *other : others)
                if (other->decodeLock.try_lock()) {
                    victim = other;
                    victim->open = false;
                    victim->spare = QImage();
                    // It goes on showing its last frame until a new one is decoded (it may be
                    // on screen beside more files than there are decoders, or shown again
                    // later); the byte limit bounds those frames (see store).
                    break;
                }
            if (!victim)
                break;
        }
        std::unique_ptr<Decoder> closing = std::move(victim->decoder);
        victim->decodeLock.unlock();
        closing.reset();  // joins the codec's threads: outside every lock
        closed = true;
    }
    // The codec's threads each allocated from their own malloc arena; once they are gone the
    // allocator keeps those arenas' freed pages resident, so every clip scrubbed past would
    // leave some tens of megabytes behind. Hand them back, once per close.
    if (closed)
        malloc_trim(0);
}

std::optional<QImage> VideoFrameProvider::State::decode(Source &s, qint64 key)
{
    std::lock_guard guard(s.decodeLock);
    QImage spare;
    {
        std::lock_guard cacheGuard(lock);
        spare = std::exchange(s.spare, QImage());
    }
    if (!s.decoder) {
        const QFileInfo info(s.path);
        // A file that failed to open is tried again only once it has changed.
        if (s.openFailed && info.lastModified() == s.failedModified && info.size() == s.failedSize)
            return std::nullopt;
        s.decoder = Decoder::open(s.path, !blocking);
        if (!s.decoder) {
            s.openFailed = true;
            s.failedModified = info.lastModified();
            s.failedSize = info.size();
            return std::nullopt;
        }
        s.openFailed = false;
        {
            std::lock_guard cacheGuard(lock);
            s.open = true;
        }
        closeLeastRecentlyUsed(s);
    }
    return s.decoder->frameAt(key, std::move(spare));
}

void VideoFrameProvider::State::decodeQueued(const Task &task)
{
    Source &s = *task.source;
    {
        std::lock_guard guard(lock);
        const qint64 latest = s.latestRequested;
        if (task.key < latest || task.key > latest + 3 * task.step) {
            // Playback has moved on (or jumped back): not worth decoding or announcing.
            s.pending.remove(task.key);
            return;
        }
    }
    std::optional<QImage> image;
    try {
        image = decode(s, task.key);
    } catch (const std::exception &) {
        // FFmpeg could not be loaded: the preview goes on without the frame, and the next
        // request tries again.
    }
    {
        std::lock_guard guard(lock);
        s.pending.remove(task.key);
        ++decodes;
        if (image) {
            store(s, task.key, *image);
            if (task.key == s.latestRequested)
                showLast(s, *image);
        }
    }
    // Also after a failed decode: whoever waits on the frame learns that the queue moved.
    auto *notifier = static_cast<VideoFrameNotifier *>(frameReadyNotifier());
    QMetaObject::invokeMethod(notifier, &VideoFrameNotifier::frameReady, Qt::QueuedConnection);
}

void VideoFrameProvider::State::run()
{
    pthread_setname_np(pthread_self(), "video.decode");
    std::unique_lock guard(lock);
    for (;;) {
        wake.wait(guard, [&] { return stopping || (!held && !tasks.empty()); });
        if (stopping)
            return;
        const Task task = tasks.front();
        tasks.pop_front();
        busy = true;
        guard.unlock();
        decodeQueued(task);
        guard.lock();
        busy = false;
        idle.notify_all();
    }
}

void VideoFrameProvider::State::purge()
{
    std::lock_guard guard(lock);
    for (auto &[path, s] : sources) {
        s->spare = QImage();
        s->cache.clear();
        s->order.clear();
        s->bytes = 0;
        recountLast(*s);  // the last frames stay
    }
    bytes = 0;
}

VideoFrameProvider::VideoFrameProvider(bool blocking) : d_(new State(blocking)) {}

VideoFrameProvider::~VideoFrameProvider()
{
    // Queued decodes are dropped; a running one finishes before the sources go away.
    {
        std::lock_guard guard(d_->lock);
        d_->stopping = true;
        d_->tasks.clear();
    }
    d_->wake.notify_all();
    if (d_->worker.joinable())
        d_->worker.join();
}

std::optional<qint64> VideoFrameProvider::keyFor(double time)
{
    const double k = std::round(time * keyRate);  // halves away from zero
    if (!std::isfinite(k) || std::abs(k) > maxKeyMagnitude)
        return std::nullopt;
    return qint64(k);
}

std::optional<qint64> VideoFrameProvider::stepFor(double fps, double speed)
{
    if (!std::isfinite(fps) || !std::isfinite(speed) || !(fps > 0))
        return std::nullopt;
    const double s = std::round(keyRate / fps * speed);
    if (std::isnan(s) || s > maxKeyMagnitude)
        return std::nullopt;
    return s < 1 ? qint64(1) : qint64(s);
}

std::optional<QImage> VideoFrameProvider::frame(const QString &path, double time, double fps, double speed)
{
    const std::optional<qint64> key = keyFor(time);
    const std::optional<qint64> step = stepFor(fps, speed);
    if (!key || !step)
        return std::nullopt;
    State &d = *d_;
    std::unique_lock guard(d.lock);
    Source &s = d.source(path);
    d.asked(s);
    // Queues the decodes of these keys that are neither cached nor already waiting.
    auto fetch = [&](std::initializer_list<qint64> keys) {
        bool queued = false;
        for (qint64 k : keys) {
            if (s.cache.count(k) || s.pending.contains(k))
                continue;
            s.pending.insert(k);
            d.tasks.push_back({&s, k, *step});
            queued = true;
        }
        // Also with nothing new queued while the worker could not start: it is tried again.
        if ((queued || !d.worker.joinable()) && !d.tasks.empty() && !d.stopping) {
            if (!d.worker.joinable()) {
                try {
                    d.worker = std::thread([state = &d] { state->run(); });
                } catch (const std::system_error &) {
                    // No room for the thread (a tight address-space limit): the decodes wait
                    // in the queue, and the next request tries to start it again.
                }
            }
            d.wake.notify_one();
        }
    };
    if (const auto hit = s.cache.find(*key); hit != s.cache.end()) {
        d.showLast(s, hit->second);
        // Playback lands on cached frames two times out of three; keep fetching ahead on those
        // too, or every third frame would miss and show the previous one.
        if (!d.blocking) {
            s.latestRequested = *key;
            fetch({*key + *step, *key + 2 * *step});
        }
        return hit->second;
    }
    if (d.blocking) {
        guard.unlock();
        std::optional<QImage> image = d.decode(s, *key);
        guard.lock();
        if (image)
            d.store(s, *key, *image);
        return image;
    }
    s.latestRequested = *key;
    fetch({*key, *key + *step, *key + 2 * *step});
    return s.lastFrame;
}

void VideoFrameProvider::purge() { d_->purge(); }

bool VideoFrameProvider::blocking() const { return d_->blocking; }

void VideoFrameProvider::setCacheByteLimit(qint64 bytes)
{
    std::lock_guard guard(d_->lock);
    d_->cacheBytesLimit = bytes;
}

VideoFrameProvider &VideoFrameProvider::preview()
{
    static VideoFrameProvider provider(false);
    return provider;
}

QObject *VideoFrameProvider::frameReadyNotifier()
{
    // Never deleted: a decode finishing while the process ends may still post to it.
    static VideoFrameNotifier *const notifier = [] {
        auto *n = new VideoFrameNotifier;
        if (QCoreApplication *app = QCoreApplication::instance(); app && n->thread() != app->thread())
            n->moveToThread(app->thread());
        return n;
    }();
    return notifier;
}

void VideoFrameProviderTesting::store(VideoFrameProvider &p, const QString &path, qint64 key, const QImage &image)
{
    std::lock_guard guard(p.d_->lock);
    Source &s = p.d_->source(path);
    p.d_->asked(s);
    p.d_->store(s, key, image);
}

QList<qint64> VideoFrameProviderTesting::cachedKeys(VideoFrameProvider &p, const QString &path)
{
    std::lock_guard guard(p.d_->lock);
    const Source &s = p.d_->source(path);
    return QList<qint64>(s.order.begin(), s.order.end());
}

qint64 VideoFrameProviderTesting::cachedBytes(VideoFrameProvider &p, const QString &path)
{
    std::lock_guard guard(p.d_->lock);
    return p.d_->source(path).bytes;
}

void VideoFrameProviderTesting::setByteLimit(VideoFrameProvider &p, qint64 bytes)
{
    std::lock_guard guard(p.d_->lock);
    p.d_->cacheBytesLimit = bytes;
}

void VideoFrameProviderTesting::holdQueue(VideoFrameProvider &p, bool held)
{
    {
        std::lock_guard guard(p.d_->lock);
        p.d_->held = held;
    }
    p.d_->wake.notify_all();
}

bool VideoFrameProviderTesting::decodeNext(VideoFrameProvider &p)
{
    Task task{};
    {
        std::unique_lock guard(p.d_->lock);
        p.d_->idle.wait(guard, [&] { return !p.d_->busy; });
        if (p.d_->tasks.empty())
            return false;
        task = p.d_->tasks.front();
        p.d_->tasks.pop_front();
        p.d_->busy = true;
    }
    p.d_->decodeQueued(task);
    {
        std::lock_guard guard(p.d_->lock);
        p.d_->busy = false;
    }
    p.d_->idle.notify_all();
    return true;
}

void VideoFrameProviderTesting::waitForQueue(VideoFrameProvider &p)
{
    std::unique_lock guard(p.d_->lock);
    p.d_->idle.wait(guard, [&] { return p.d_->tasks.empty() && !p.d_->busy; });
}

void VideoFrameProviderTesting::setDecoderLimit(VideoFrameProvider &p, int decoders)
{
    std::lock_guard guard(p.d_->lock);
    p.d_->decoderLimit = decoders;
}

void VideoFrameProviderTesting::setOnScreenAsks(VideoFrameProvider &p, qint64 asks)
{
    std::lock_guard guard(p.d_->lock);
    p.d_->onScreenAsks = asks;
}

QStringList VideoFrameProviderTesting::openFiles(VideoFrameProvider &p)
{
    std::lock_guard guard(p.d_->lock);
    QStringList open;
    for (const auto &[path, s] : p.d_->sources)
        if (s->open)
            open.append(path);
    return open;
}

qint64 VideoFrameProviderTesting::allCachedBytes(VideoFrameProvider &p)
{
    std::lock_guard guard(p.d_->lock);
    return p.d_->bytes;
}

qint64 VideoFrameProviderTesting::lastFrameBytes(VideoFrameProvider &p)
{
    std::lock_guard guard(p.d_->lock);
    return p.d_->lastBytes;
}

int VideoFrameProviderTesting::decodesRun(VideoFrameProvider &p)
{
    std::lock_guard guard(p.d_->lock);
    return p.d_->decodes;
}

}  // namespace quorl
