#include "render/export_sound_mix.h"

#include "render/export_av_errors.h"

#include "model/json_io.h"
#include "render/video_exporter.h"
#include "sound/media_input.h"
#include "sound/sound_file.h"
#include "sound/sound_renderer.h"

#include <QFile>
#include <QFileInfo>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
}
#include "sound/ffmpeg_lazy.h"

#include <algorithm>
#include <cmath>

namespace quorl::ExportSoundMix {

namespace {

// Below this the composition of the original adds nothing (and a tiny scale is not worth it).
constexpr double minimumClip = 0.01;
constexpr double speedTolerance = 0.001;
constexpr int aacFrame = 1024;
constexpr qint64 aacBitRate = 256000;  // stereo, 128 kbit/s a channel

using exportav::avText;
using exportav::check;
using exportav::fail;

qint64 toFrames(double seconds) { return qint64(std::llround(seconds * mixRate)); }

AVDictionary *localFilesOnly()
{
    AVDictionary *opts = nullptr;
    av_dict_set(&opts, "protocol_whitelist", "file", 0);
    return opts;
}

// The channel count of a local file's sound track, or none when it has none that tells its
// channels and rate; a file that cannot be opened is an error.
std::optional<int> audioChannels(const QString &path)
{
    MediaInput::Opened opened = MediaInput::open(path);
    if (opened.refusal)
        fail(*opened.refusal);
    check(opened.status, QStringLiteral("could not open “%1”").arg(QFileInfo(path).fileName()));
    AVFormatContext *fmt = opened.context;
    std::optional<int> channels;
    const int index = av_find_best_stream(fmt, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (index >= 0)
        channels = std::max(1, fmt->streams[index]->codecpar->ch_layout.nb_channels);
    avformat_close_input(&fmt);
    return channels;
}

// Whether a local file opens and holds no sound track. One that cannot be opened is not
// answered here: the reading that follows says why.
bool holdsNoSound(const QString &path)
{
    try {
        return !AudioIO::inspect(path).hasAudio;
    } catch (const ModelError &) {
        return false;
    }
}

// A source's frames at the mix rate, counted from the start of the part that is heard.
qint64 framesAtMixRate(const QString &path)
{
    const std::optional<AudioIO::Probe> p = AudioIO::probe(path);
    if (!p || p->rate <= 0 || p->frames <= 0)
        return -1;
    return qint64(std::llround(double(p->frames) * mixRate / p->rate));
}

}  // namespace

double ClipPlacement::documentLength() const { return rescaled ? sourceLength / speed : sourceLength; }

std::optional<ClipPlacement> placeClip(const Layer &layer, double rangeStart, double rangeEnd)
{
    if (!layer->video)
        return std::nullopt;
    const VideoContent &v = *layer->video;
    ClipPlacement p;
    p.speed = v.speed;
    p.start = std::max(rangeStart, layer->inTime);
    p.sourceStart = v.sourceStart + v.speed * (p.start - layer->inTime);
    p.sourceLength = std::min(v.speed * (std::min(rangeEnd, layer->outTime) - p.start), v.sourceDuration - p.sourceStart);
    if (!(p.sourceLength > minimumClip) || !std::isfinite(p.sourceLength) || !std::isfinite(p.sourceStart))
        return std::nullopt;
    p.rescaled = std::abs(v.speed - 1) > speedTolerance;
    return p;
}

// One placed source: its file decoded as the mix reaches it. A mono sound is heard the same on
// both sides, at its own level (a decoder's upmix would lower it by 3 dB).
struct Stream::Source {
    std::unique_ptr<AudioIO::Reader> reader;
    qint64 skip = 0;      // source frames before the part heard
    qint64 frames = 0;    // source frames heard
    qint64 at = 0;        // document frame where it starts
    qint64 length = 0;    // document frames it lasts (frames, unless played at another speed)
    std::function<float(qint64)> gain;  // by document frame
    // Decoded frames [base, base + size) of the part heard; older ones are let go as the mix
    // moves on.
    QList<QList<float>> buffer;
    qint64 base = 0;
    bool ended = false;

    qint64 buffered() const { return buffer.isEmpty() ? 0 : buffer[0].size(); }

    // Frame i (from the start of the part heard) of side c, silence past the file's end.
    void fill(qint64 i)
    {
        while (!ended && i >= base + buffered()) {
            if (buffered() > 0 && i - base > 2 * 65536) {
                const qsizetype drop = qsizetype(i - base - 1);
                for (QList<float> &ch : buffer)
                    ch.remove(0, drop);
                base += drop;
            }
            try {
                QList<QList<float>> piece;
                if (!reader->next(piece)) {
                    ended = true;
                    break;
                }
                qsizetype from = 0;
                const qsizetype got = piece.isEmpty() ? 0 : piece[0].size();
                if (skip > 0) {
                    from = qsizetype(std::min<qint64>(skip, got));
                    skip -= from;
                }
                for (int c = 0; c < 2; ++c) {
                    if (buffer.size() <= c)
                        buffer.append(QList<float>());
                    const QList<float> &src = piece[std::min<qsizetype>(c, piece.size() - 1)];
                    buffer[c].append(src.mid(from));
                }
            } catch (const ModelError &e) {
                fail(e.message());
            }
        }
    }
    float sample(int c, qint64 i)
    {
        if (i < 0 || i >= frames)
            return 0;
        fill(i);
        if (i < base || i >= base + buffered())
            return 0;
        return buffer[c][qsizetype(i - base)];
    }
};

Stream::~Stream() = default;

qint64 Stream::length() const { return length_; }

qint64 Stream::bufferedFrames() const
{
    qint64 n = 0;
    for (const std::unique_ptr<Source> &s : sources_)
        n += s->buffered();
    return n;
}

void Stream::read(float *left, float *right, qint64 count)
{
    std::fill(left, left + count, 0.0f);
    std::fill(right, right + count, 0.0f);
    const qint64 from = position_, to = std::min(position_ + count, length_);
    position_ += count;
    for (const std::unique_ptr<Source> &src : sources_) {
        Source &s = *src;
        const qint64 a = std::max(from, s.at), b = std::min(to, s.at + s.length);
        if (a >= b)
            continue;
        // The stretch played at a new length: the picture and the sound stay in step, the
        // pitch moves with the speed as in a varispeed.
        const bool rescaled = s.length != s.frames;
        const double step = rescaled && s.length > 1 ? double(s.frames - 1) / double(s.length - 1) : 0;
        for (qint64 d = a; d < b; ++d) {
            const qint64 k = d - s.at;
            const float g = s.gain(d);
            float l, r;
            if (!rescaled) {
                l = s.sample(0, k);
                r = s.sample(1, k);
            } else {
                const double x = double(k) * step;
                const qint64 i = std::min(qint64(x), s.frames - 1);
                const double f = x - double(i);
                if (i + 1 < s.frames) {
                    l = float(s.sample(0, i) * (1 - f) + s.sample(0, i + 1) * f);
                    r = float(s.sample(1, i) * (1 - f) + s.sample(1, i + 1) * f);
                } else {
                    l = s.sample(0, i);
                    r = s.sample(1, i);
                }
            }
            left[d - from] += l * g;
            right[d - from] += r * g;
        }
    }
}

std::unique_ptr<Stream> open(const QList<AudibleVideoLayer> &layers, const std::optional<Soundtrack> &soundtrack,
                             const QuorlDocument &doc, const Cancelled &cancelled)
{
    const auto stopIfAsked = [&] {
        if (cancelled && cancelled())
            throw ExportError::cancelled();
    };
    std::unique_ptr<Stream> stream(new Stream);
    // The part of a file from `from` lasting `wanted` frames, as far as the file reaches.
    const auto place = [&](const QString &path, int channels, qint64 from, qint64 wanted) {
        auto s = std::make_unique<Stream::Source>();
        try {
            s->reader = std::make_unique<AudioIO::Reader>(path, mixRate, std::min(channels, 2));
        } catch (const ModelError &e) {
            fail(e.message());
        }
        const qint64 available = framesAtMixRate(path);
        s->skip = std::max<qint64>(from, 0);
        s->frames = available >= 0 ? std::clamp<qint64>(available - s->skip, 0, wanted) : wanted;
        s->length = s->frames;
        return s;
    };

    for (const AudibleVideoLayer &entry : layers) {
        stopIfAsked();
        const std::optional<ClipPlacement> p = placeClip(entry.layer, entry.start, entry.end);
        if (!p)
            continue;
        const QString path = entry.layer->video->path;
        const std::optional<int> channels = audioChannels(path);
        if (!channels)
            continue;
        std::unique_ptr<Stream::Source> s = place(path, *channels, toFrames(p->sourceStart), toFrames(p->sourceLength));
        if (s->frames <= 0)
            continue;
        if (p->rescaled)
            s->length = std::max<qint64>(toFrames(double(s->frames) / mixRate / p->speed), 0);
        s->at = toFrames(p->start);
        s->gain = [](qint64) { return 1.0f; };
        stream->sources_.push_back(std::move(s));
    }

    if (soundtrack && !soundtrack->muted) {
        stopIfAsked();
        const std::optional<AudioRange> range = soundtrack->audibleRange(doc.duration);
        // A file without a sound track adds nothing, whatever its chain would do to it: the
        // movie keeps the other sources' sound, or has none.
        if (range && !holdsNoSound(soundtrack->path)) {
            AudioRenderer::Rendered rendered;
            try {
                rendered = AudioRenderer::shared().render(*soundtrack, cancelled);
            } catch (const SoundRenderCancelled &) {
                throw ExportError::cancelled();
            } catch (const ModelError &e) {
                fail(e.message());
            }
            stopIfAsked();
            // The file holds a sound track (looked at above): one that tells no channels or
            // rate cannot be read, which is what to say, not that there is no sound.
            const std::optional<int> channels = audioChannels(rendered.path);
            if (!channels)
                fail(QStringLiteral("could not read the soundtrack “%1”").arg(QFileInfo(soundtrack->path).fileName()));
            // The rendered file begins at the soundtrack's start.
            const qint64 from = toFrames(range->lower - soundtrack->start);
            std::unique_ptr<Stream::Source> s = place(rendered.path, *channels, from, toFrames(range->length()));
            if (s->frames > 0) {
                const Soundtrack track = *soundtrack;
                const double duration = doc.duration;
                s->at = toFrames(range->lower);
                s->gain = [track, duration](qint64 frame) { return float(track.gain(double(frame) / mixRate, duration)); };
                stream->sources_.push_back(std::move(s));
            }
        }
    }

    if (stream->sources_.empty())
        return nullptr;
    stopIfAsked();
    qint64 end = 0;
    for (const std::unique_ptr<Stream::Source> &s : stream->sources_)
        end = std::max(end, s->at + s->length);
    // The mix never runs past the document's end.
    end = std::min(end, toFrames(std::max(doc.duration, 0.0)));
    if (end <= 0)
        return nullptr;
    stream->length_ = end;
    return stream;
}

std::optional<PCM> mix(const QList<AudibleVideoLayer> &layers, const std::optional<Soundtrack> &soundtrack,
                       const QuorlDocument &doc, const Cancelled &cancelled)
{
    const std::unique_ptr<Stream> stream = open(layers, soundtrack, doc, cancelled);
    if (!stream)
        return std::nullopt;
    PCM out = PCM::zeros(2, stream->length(), mixRate);
    stream->read(out.channels[0].data(), out.channels[1].data(), stream->length());
    return out;
}

namespace {

struct MuxState {
    AVFormatContext *in = nullptr;
    AVFormatContext *out = nullptr;
    AVCodecContext *aac = nullptr;
    AVFrame *frame = nullptr;
    AVPacket *packet = nullptr;
    // Only what FFmpeg made: a mux that found no FFmpeg to load has nothing to free.
    ~MuxState()
    {
        if (packet)
            av_packet_free(&packet);
        if (frame)
            av_frame_free(&frame);
        if (aac)
            avcodec_free_context(&aac);
        if (in)
            avformat_close_input(&in);
        if (out) {
            if (out->pb)
                avio_closep(&out->pb);
            avformat_free_context(out);
        }
    }
};

}  // namespace

void mux(const QString &videoPath, Stream &sound, const QString &outputPath, const char *format)
{
    MuxState m;
    MediaInput::Opened opened = MediaInput::open(videoPath);
    m.in = opened.context;
    check(opened.status, QStringLiteral("could not read the silent movie"));
    const int videoIndex = av_find_best_stream(m.in, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    check(videoIndex, QStringLiteral("the silent movie has no video"));
    AVStream *inVideo = m.in->streams[videoIndex];

    // The movie's length: the sound never runs past its last frame.
    double videoDuration = 0;
    if (inVideo->duration > 0)
        videoDuration = double(inVideo->duration) * av_q2d(inVideo->time_base);
    else if (m.in->duration > 0)
        videoDuration = double(m.in->duration) / AV_TIME_BASE;

    check(avformat_alloc_output_context2(&m.out, nullptr, format, nullptr), QStringLiteral("could not create the movie container"));
    AVStream *outVideo = avformat_new_stream(m.out, nullptr);
    if (!outVideo)
        fail(QStringLiteral("could not create audio export session"));
    check(avcodec_parameters_copy(outVideo->codecpar, inVideo->codecpar), QStringLiteral("could not copy the video"));
    outVideo->time_base = inVideo->time_base;
    outVideo->avg_frame_rate = inVideo->avg_frame_rate;

    const AVCodec *enc = avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (!enc)
        fail(QStringLiteral("could not create audio mix session"));
    m.aac = avcodec_alloc_context3(enc);
    m.frame = av_frame_alloc();
    m.packet = av_packet_alloc();
    if (!m.aac || !m.frame || !m.packet)
        fail(QStringLiteral("could not create audio mix session"));
    m.aac->sample_fmt = AV_SAMPLE_FMT_FLTP;
    m.aac->sample_rate = mixRate;
    const AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
    check(av_channel_layout_copy(&m.aac->ch_layout, &stereo), QStringLiteral("could not create audio mix session"));
    m.aac->bit_rate = aacBitRate;
    m.aac->time_base = {1, mixRate};
    if (m.out->oformat->flags & AVFMT_GLOBALHEADER)
        m.aac->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    check(avcodec_open2(m.aac, enc, nullptr), QStringLiteral("could not create audio mix session"));
    AVStream *outAudio = avformat_new_stream(m.out, nullptr);
    if (!outAudio)
        fail(QStringLiteral("could not create audio export session"));
    check(avcodec_parameters_from_context(outAudio->codecpar, m.aac), QStringLiteral("could not create audio export session"));
    outAudio->time_base = m.aac->time_base;

    AVDictionary *whitelist = localFilesOnly();
    const int io = avio_open2(&m.out->pb, QFile::encodeName(outputPath).constData(), AVIO_FLAG_WRITE, nullptr, &whitelist);
    av_dict_free(&whitelist);
    check(io, QStringLiteral("could not create “%1”").arg(QFileInfo(outputPath).fileName()));
    check(avformat_write_header(m.out, nullptr), QStringLiteral("could not start writing the movie"));

    const qint64 total = std::min(sound.length(), qint64(std::floor(videoDuration * mixRate + 1e-6)));
    qint64 fed = 0;
    bool flushed = false;
    const auto writeAudioPackets = [&] {
        for (;;) {
            const int r = avcodec_receive_packet(m.aac, m.packet);
            if (r == AVERROR(EAGAIN) || r == AVERROR_EOF)
                return;
            check(r, QStringLiteral("the sound encoder failed"));
            // The last frame is padded to a whole AAC frame; its packet ends with the sound.
            if (m.packet->pts != AV_NOPTS_VALUE && m.packet->pts + m.packet->duration > total)
                m.packet->duration = std::max<int64_t>(total - m.packet->pts, 0);
            av_packet_rescale_ts(m.packet, m.aac->time_base, outAudio->time_base);
            m.packet->stream_index = outAudio->index;
            const int w = av_interleaved_write_frame(m.out, m.packet);
            av_packet_unref(m.packet);
            check(w, QStringLiteral("could not write the movie"));
        }
    };
    // Encodes the sound up to `until` (frames), a whole AAC frame at a time.
    const auto feedAudio = [&](qint64 until) {
        until = std::min(until, total);
        while (fed < until) {
            const int n = int(std::min<qint64>(aacFrame, total - fed));
            av_frame_unref(m.frame);
            m.frame->format = AV_SAMPLE_FMT_FLTP;
            m.frame->sample_rate = mixRate;
            m.frame->nb_samples = n;
            check(av_channel_layout_copy(&m.frame->ch_layout, &stereo), QStringLiteral("could not allocate frame"));
            check(av_frame_get_buffer(m.frame, 0), QStringLiteral("could not allocate frame"));
            sound.read(reinterpret_cast<float *>(m.frame->data[0]), reinterpret_cast<float *>(m.frame->data[1]), n);
            m.frame->pts = fed;
            check(avcodec_send_frame(m.aac, m.frame), QStringLiteral("the sound encoder refused a frame"));
            fed += n;
            writeAudioPackets();
        }
        if (fed >= total && !flushed) {
            flushed = true;
            check(avcodec_send_frame(m.aac, nullptr), QStringLiteral("the sound encoder could not finish"));
            writeAudioPackets();
        }
    };

    // Video packets copied as they are, the sound kept about a second ahead of them so that
    // the interleaver holds little.
    for (;;) {
        const int r = av_read_frame(m.in, m.packet);
        if (r == AVERROR_EOF)
            break;
        check(r, QStringLiteral("could not read the silent movie"));
        if (m.packet->stream_index != videoIndex) {
            av_packet_unref(m.packet);
            continue;
        }
        const int64_t ts = m.packet->dts != AV_NOPTS_VALUE ? m.packet->dts : m.packet->pts;
        const double seconds = ts == AV_NOPTS_VALUE ? 0 : double(ts) * av_q2d(inVideo->time_base);
        av_packet_rescale_ts(m.packet, inVideo->time_base, outVideo->time_base);
        m.packet->stream_index = outVideo->index;
        m.packet->pos = -1;
        const int w = av_interleaved_write_frame(m.out, m.packet);
        av_packet_unref(m.packet);
        check(w, QStringLiteral("could not write the movie"));
        feedAudio(toFrames(seconds + 1.0));
    }
    feedAudio(total);
    if (!flushed) {
        flushed = true;
        check(avcodec_send_frame(m.aac, nullptr), QStringLiteral("the sound encoder could not finish"));
        writeAudioPackets();
    }
    check(av_write_trailer(m.out), QStringLiteral("could not finish the movie"));
    check(avio_closep(&m.out->pb), QStringLiteral("could not finish the movie"));
}

}  // namespace quorl::ExportSoundMix
