/*
 * Decodes the first audio stream of a media file piece by piece and hands it out as interleaved
 * stereo floats at the rate the caller chose. The constructor opens the file and its decoder;
 * reading pulls packets through decoder and resampler into a queue and takes from its front, while
 * seeking empties these stages and refills the queue from the asked time. Both use the same
 * decoder state and queue without a lock, so calls on one object must not overlap.
 */
#include "sound_stream.h"

#include "media_input.h"

#include "model/media_error.h"

#include <QFileInfo>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}
#include "sound/ffmpeg_lazy.h"

#include <algorithm>
#include <cmath>

namespace quorl {

struct SoundStream::Impl {
    AVFormatContext *format = nullptr;
    AVCodecContext *codec = nullptr;
    SwrContext *swr = nullptr;
    AVFrame *frame = nullptr;
    AVPacket *packet = nullptr;
    int stream = -1;
    int rate = 48000;
    int channels = 2;  // decoded as 1 or 2, always handed out as stereo
    // Set when the decoder is drained or fails, or the resampler can't be set up. Frames may still
    // be pending then.
    bool ended = false;
    // Converted frames not yet read, and how many leading frames to drop after a seek.
    std::vector<float> pending;
    std::vector<float> converted;

    // Only what FFmpeg made: a stream whose opening found no FFmpeg to load has nothing to free.
    ~Impl()
    {
        if (swr)
            swr_free(&swr);
        if (frame)
            av_frame_free(&frame);
        if (packet)
            av_packet_free(&packet);
        if (codec)
            avcodec_free_context(&codec);
        if (format)
            avformat_close_input(&format);
    }

    // Leaves swr null, so the next convert() builds a new one. Samples the old one still held
    // would otherwise sound after the jump.
    void resetResampler()
    {
        swr_free(&swr);
    }

    void convert(const AVFrame *f)
    {
        if (!swr) {
            AVChannelLayout out;
            av_channel_layout_default(&out, channels);
            AVChannelLayout in;
            // A frame may give a channel count without a layout, which the resampler needs: the
            // default for that count stands in, mono for a count of 0.
            if (f->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || f->ch_layout.nb_channels <= 0)
                av_channel_layout_default(&in, std::max(f->ch_layout.nb_channels, 1));
            else
                av_channel_layout_copy(&in, &f->ch_layout);
            const int inRate = f->sample_rate > 0 ? f->sample_rate : rate;
            const int e = swr_alloc_set_opts2(&swr, &out, AV_SAMPLE_FMT_FLT, rate, &in, AVSampleFormat(f->format), inRate, 0, nullptr);
            av_channel_layout_uninit(&in);
            av_channel_layout_uninit(&out);
            if (e < 0 || swr_init(swr) < 0) {
                swr_free(&swr);
                ended = true;
                return;
            }
        }
        // An upper bound that includes samples held back from earlier calls. 1024 frames at 44100
        // Hz become about 1115 at 48000 Hz, so the input's count would be too small.
        const int cap = swr_get_out_samples(swr, f->nb_samples);
        if (cap <= 0)
            return;
        converted.resize(size_t(cap) * size_t(channels));
        uint8_t *outData[] = {reinterpret_cast<uint8_t *>(converted.data())};
        // A negative result is an error: it counts as no frames, and decoding goes on with the
        // next frame.
        const int got = std::max(0, swr_convert(swr, outData, cap, const_cast<const uint8_t **>(f->extended_data), f->nb_samples));
        // A mono source sounds the same on both sides.
        for (int i = 0; i < got; ++i) {
            const float l = converted[size_t(i) * size_t(channels)];
            pending.push_back(l);
            pending.push_back(channels == 2 ? converted[size_t(i) * 2 + 1] : l);
        }
    }

    // Decodes until some frames are pending or the file ends.
    void decodeMore()
    {
        // Loops because a frame may convert to nothing. Frames are taken out until the decoder
        // answers EAGAIN, and only then is it fed another packet.
        while (pending.empty() && !ended) {
            const int r = avcodec_receive_frame(codec, frame);
            if (r == 0) {
                convert(frame);
                av_frame_unref(frame);
                continue;
            }
            if (r == AVERROR_EOF) {
                ended = true;
                return;
            }
            if (r != AVERROR(EAGAIN)) {
                ended = true;
                return;
            }
            if (av_read_frame(format, packet) < 0) {
                // The null packet starts draining: the decoder gives out the frames it held back,
                // then AVERROR_EOF ends the loop.
                avcodec_send_packet(codec, nullptr);
                continue;
            }
            if (packet->stream_index == stream)
                avcodec_send_packet(codec, packet);  // a damaged packet is skipped
            av_packet_unref(packet);
        }
    }
};

SoundStream::SoundStream(const QString &path, int rate) : d(std::make_unique<Impl>())
{
    d->rate = rate;
    const QString name = QFileInfo(path).fileName();
    MediaInput::Opened opened = MediaInput::open(path);
    if (opened.refusal)
        throw MediaError(*opened.refusal);
    if (!opened.context)
        throw MediaError(QStringLiteral("Couldn't open %1.").arg(name));
    // Owned by Impl from here on, so a throw further down still closes the file, though
    // ~SoundStream() does not run then.
    d->format = opened.context;
    for (unsigned i = 0; i < d->format->nb_streams; ++i) {
        if (d->format->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
            d->stream = int(i);
            break;
        }
    }
    if (d->stream < 0)
        throw MediaError(name + QStringLiteral(" has no audio."));
    const AVStream *st = d->format->streams[d->stream];
    const AVCodec *dec = avcodec_find_decoder(st->codecpar->codec_id);
    if (!dec)
        throw MediaError(QStringLiteral("Couldn't decode %1.").arg(name));
    d->codec = avcodec_alloc_context3(dec);
    avcodec_parameters_to_context(d->codec, st->codecpar);
    d->codec->thread_count = 1;
    // Anything but mono is converted to two channels, so six are mixed down by the resampler.
    d->channels = st->codecpar->ch_layout.nb_channels == 1 ? 1 : 2;
    if (avcodec_open2(d->codec, dec, nullptr) < 0)
        throw MediaError(QStringLiteral("Couldn't decode %1.").arg(name));
    d->frame = av_frame_alloc();
    d->packet = av_packet_alloc();
}

SoundStream::~SoundStream() = default;

int SoundStream::rate() const
{
    return d->rate;
}

// Turns true only after a read or seek has run into the end, not as soon as the last frame is
// taken.
bool SoundStream::atEnd() const
{
    return d->ended && d->pending.empty();
}

void SoundStream::seek(double seconds)
{
    if (!std::isfinite(seconds) || seconds < 0)
        seconds = 0;
    const AVStream *st = d->format->streams[d->stream];
    const int64_t target = av_rescale_q(int64_t(seconds * AV_TIME_BASE), AVRational{1, AV_TIME_BASE}, st->time_base);
    av_seek_frame(d->format, d->stream, target, AVSEEK_FLAG_BACKWARD);
    // Also lets a decoder already drained to the end accept packets again.
    avcodec_flush_buffers(d->codec);
    d->resetResampler();
    d->pending.clear();
    d->ended = false;
    // Decode from the key frame before and drop what comes before the asked frame.
    for (;;) {
        const int r = avcodec_receive_frame(d->codec, d->frame);
        if (r == 0) {
            const int64_t pts = d->frame->best_effort_timestamp;
            const double start = pts == AV_NOPTS_VALUE ? seconds : double(pts) * av_q2d(st->time_base);
            // Worked out anew for each frame: for 10 s asked and a frame starting at 9.99 s, 480
            // frames go at 48000 Hz. Without a timestamp, or with a later start, nothing is
            // dropped.
            const qint64 drop = std::llround((seconds - start) * d->rate);
            d->convert(d->frame);
            av_frame_unref(d->frame);
            const qint64 have = qint64(d->pending.size() / 2);
            if (drop >= have) {
                d->pending.clear();
                continue;
            }
            if (drop > 0)
                d->pending.erase(d->pending.begin(), d->pending.begin() + drop * 2);
            return;
        }
        if (r != AVERROR(EAGAIN)) {
            d->ended = true;
            return;
        }
        if (av_read_frame(d->format, d->packet) < 0) {
            avcodec_send_packet(d->codec, nullptr);
            continue;
        }
        if (d->packet->stream_index == d->stream)
            avcodec_send_packet(d->codec, d->packet);
        av_packet_unref(d->packet);
    }
}

// Appends to what `out` already holds. Fewer frames than asked come back only when the stream has
// ended.
qint64 SoundStream::read(std::vector<float> &out, qint64 frames)
{
    qint64 done = 0;
    while (done < frames) {
        d->decodeMore();
        if (d->pending.empty())
            break;
        // With 1000 asked and 600 pending, this takes 600, then 400 from what is decoded next; the
        // rest waits for the next call.
        const qint64 take = std::min<qint64>(frames - done, qint64(d->pending.size() / 2));
        out.insert(out.end(), d->pending.begin(), d->pending.begin() + take * 2);
        d->pending.erase(d->pending.begin(), d->pending.begin() + take * 2);
        done += take;
    }
    return done;
}

}  // namespace quorl
