#include "sound_file.h"

#include "media_input.h"
#include "sound_memory.h"
#include "float_state.h"
#include "read_ahead.h"

#include "model/local_file.h"
#include "model/media_error.h"
#include "model/program_end.h"

#include <QFileInfo>
#include <QScopeGuard>
#include <QtEndian>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}
#include "sound/ffmpeg_lazy.h"

#include <cmath>
#include <cstring>
#include <cstdio>
#include <algorithm>
#include <atomic>
#include <memory>
#include <optional>
#include <semaphore>
#include <system_error>
#include <thread>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace quorl::AudioIO {
namespace {

QString avText(int err)
{
    char buf[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(err, buf, sizeof buf);
    return QString::fromUtf8(buf);
}

struct InputDeleter {
    void operator()(AVFormatContext *c) const { avformat_close_input(&c); }
};
struct CodecDeleter {
    void operator()(AVCodecContext *c) const { avcodec_free_context(&c); }
};
struct SwrDeleter {
    void operator()(SwrContext *c) const { swr_free(&c); }
};
struct FrameDeleter {
    void operator()(AVFrame *f) const { av_frame_free(&f); }
};
struct PacketDeleter {
    void operator()(AVPacket *p) const { av_packet_free(&p); }
};
using Input = std::unique_ptr<AVFormatContext, InputDeleter>;
using Codec = std::unique_ptr<AVCodecContext, CodecDeleter>;
using Swr = std::unique_ptr<SwrContext, SwrDeleter>;
using Frame = std::unique_ptr<AVFrame, FrameDeleter>;
using Packet = std::unique_ptr<AVPacket, PacketDeleter>;

// Only local regular files: a document must never make the decoder reach the network or wait
// on a FIFO.
Input openInput(const QString &path)
{
    MediaInput::Opened opened = MediaInput::open(path);
    if (opened.refusal)
        throw MediaError(*opened.refusal);
    if (!opened.context)
        throw MediaError(QStringLiteral("Couldn't open %1: %2").arg(QFileInfo(path).fileName(), avText(opened.status)));
    return Input(opened.context);
}

int firstAudioStream(AVFormatContext *fmt)
{
    for (unsigned i = 0; i < fmt->nb_streams; ++i)
        if (fmt->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO)
            return int(i);
    return -1;
}

}  // namespace

struct Reader::State {
    QString name;
    Input in;
    int si = -1;
    Codec cc;
    Swr swr;
    Frame frame{av_frame_alloc()};
    Packet pkt{av_packet_alloc()};
    int rate = 0;
    int channels = 0;
    AVChannelLayout outLayout{};
    QList<float> interleaved;
    bool inputDone = false;
    bool finished = false;

    MediaError failed(const QString &reason) const
    {
        return MediaError(QStringLiteral("Couldn't decode %1: %2").arg(name, reason));
    }

    void convert(const AVFrame *f, QList<QList<float>> &into)
    {
        if (!swr) {
            SwrContext *s = nullptr;
            AVChannelLayout inLayout;
            if (f->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || f->ch_layout.nb_channels <= 0)
                av_channel_layout_default(&inLayout, std::max(f->ch_layout.nb_channels, 1));
            else
                av_channel_layout_copy(&inLayout, &f->ch_layout);
            const int inRate = f->sample_rate > 0 ? f->sample_rate : rate;
            const int e = swr_alloc_set_opts2(&s, &outLayout, AV_SAMPLE_FMT_FLT, rate, &inLayout,
                                              AVSampleFormat(f->format), inRate, 0, nullptr);
            av_channel_layout_uninit(&inLayout);
            if (e < 0 || swr_init(s) < 0) {
                swr_free(&s);
                throw failed(QStringLiteral("unsupported sample format"));
            }
            swr.reset(s);
        }
        const int cap = int(swr_get_out_samples(swr.get(), f ? f->nb_samples : 0));
        if (cap <= 0)
            return;
        interleaved.resize(qsizetype(cap) * channels);
        uint8_t *out[] = {reinterpret_cast<uint8_t *>(interleaved.data())};
        const int got = swr_convert(swr.get(), out, cap, f ? const_cast<const uint8_t **>(f->extended_data) : nullptr,
                                    f ? f->nb_samples : 0);
        if (got < 0)
            throw failed(avText(got));
        const float *d = interleaved.constData();
        for (int c = 0; c < channels; ++c) {
            QList<float> &ch = into[c];
            const qsizetype at = ch.size();
            ch.resize(at + got);
            float *dst = ch.data() + at;
            for (int i = 0; i < got; ++i)
                dst[i] = d[qsizetype(i) * channels + c];
        }
    }
};

Reader::Reader(const QString &path, std::optional<int> wantRate, std::optional<int> wantChannels) : d_(new State)
{
    State &d = *d_;
    d.name = QFileInfo(path).fileName();
    d.in = openInput(path);
    d.si = firstAudioStream(d.in.get());
    if (d.si < 0)
        throw MediaError(d.name + QStringLiteral(" has no audio."));
    AVStream *st = d.in->streams[d.si];
    const AVCodec *dec = avcodec_find_decoder(st->codecpar->codec_id);
    if (!dec)
        throw d.failed(QStringLiteral("no decoder for this format"));
    d.cc.reset(avcodec_alloc_context3(dec));
    avcodec_parameters_to_context(d.cc.get(), st->codecpar);
    d.cc->thread_count = 0;
    if (const int e = avcodec_open2(d.cc.get(), dec, nullptr); e < 0)
        throw d.failed(avText(e));
    const int srcRate = st->codecpar->sample_rate;
    d.rate = wantRate.value_or(srcRate > 0 ? srcRate : 48000);
    d.channels = wantChannels.value_or(st->codecpar->ch_layout.nb_channels == 1 ? 1 : 2);
    av_channel_layout_default(&d.outLayout, d.channels);
}

Reader::~Reader()
{
    av_channel_layout_uninit(&d_->outLayout);
}

int Reader::rate() const { return d_->rate; }

int Reader::channels() const { return d_->channels; }

const QString &Reader::name() const { return d_->name; }

qint64 Reader::statedFrames() const
{
    const AVStream *st = d_->in->streams[d_->si];
    double seconds = 0;
    if (st->duration != AV_NOPTS_VALUE && st->duration > 0)
        seconds = double(st->duration) * av_q2d(st->time_base);
    else if (d_->in->duration != AV_NOPTS_VALUE && d_->in->duration > 0)
        seconds = double(d_->in->duration) / AV_TIME_BASE;
    // Past any real length: the check that uses it takes it as "too long".
    return std::isfinite(seconds) ? qint64(std::min(seconds * d_->rate, 9e18)) : 0;
}

bool Reader::next(QList<QList<float>> &into)
{
    State &d = *d_;
    if (d.finished)
        return false;
    while (into.size() < d.channels)
        into.append(QList<float>());
    for (;;) {
        const int e = avcodec_receive_frame(d.cc.get(), d.frame.get());
        if (e == 0) {
            d.convert(d.frame.get(), into);
            av_frame_unref(d.frame.get());
            return true;
        }
        // Some decoders tell of a damaged packet only when its frame is asked for: it is skipped
        // the same way.
        if (e == AVERROR_INVALIDDATA)
            continue;
        if (e == AVERROR(EAGAIN) && !d.inputDone) {
            if (av_read_frame(d.in.get(), d.pkt.get()) < 0) {
                d.inputDone = true;
                avcodec_send_packet(d.cc.get(), nullptr);
                continue;
            }
            if (d.pkt->stream_index == d.si) {
                const int s = avcodec_send_packet(d.cc.get(), d.pkt.get());
                // A damaged packet is skipped; the rest of the sound still decodes.
                if (s < 0 && s != AVERROR(EAGAIN) && s != AVERROR_INVALIDDATA) {
                    av_packet_unref(d.pkt.get());
                    throw d.failed(avText(s));
                }
            }
            av_packet_unref(d.pkt.get());
            continue;
        }
        if (e < 0 && e != AVERROR(EAGAIN) && e != AVERROR_EOF)
            throw d.failed(avText(e));
        // The decoder is done: what the resampler still holds comes last.
        d.finished = true;
        if (d.swr)
            d.convert(nullptr, into);
        return true;
    }
}

bool readWhileFits(Reader &reader, PCM &pcm)
{
    const int channels = reader.channels();
    try {
        // Channels begun here have room for the length the file states, when that fits: decoded
        // into memory that is there already rather than grown (and faulted in) a piece at a time.
        const qint64 stated = reader.statedFrames();
        const qint64 room = stated > 0 && SoundMemory::fits(double(stated), channels) ? stated : 0;
        pcm.channels.resize(std::max<qsizetype>(pcm.channels.size(), channels));
        for (QList<float> &ch : pcm.channels)
            if (ch.capacity() == 0)
                ch = PCM::channelToFill(room);
        while (reader.next(pcm.channels)) {
            // Stopped at once: a sound that does not say how long it is may go on for days.
            if (!SoundMemory::fits(double(pcm.frameCount()), channels))
                return false;
        }
        // A file that stated more than it holds leaves no room unused in the memo.
        for (QList<float> &ch : pcm.channels)
            if (ch.capacity() - ch.size() > ch.size() / 4 + 4096)
                ch.squeeze();
        return true;
    } catch (const std::bad_alloc &) {
        throw SoundMemory::outOfMemory(QStringLiteral("decode ") + reader.name());
    }
}

PCM read(Reader &reader)
{
    const int channels = reader.channels();
    const double rate = reader.rate();
    SoundMemory::checkDecodedLength(reader.name(), reader.statedFrames(), channels, rate);
    PCM pcm = PCM::zeros(channels, 0, rate);
    if (!readWhileFits(reader, pcm))
        throw SoundMemory::tooLong(reader.name(), std::nullopt, channels, rate);
    return pcm;
}

qint64 countRest(Reader &reader)
{
    qint64 frames = 0;
    QList<QList<float>> piece;
    while (reader.next(piece)) {
        frames += piece.value(0).size();
        for (QList<float> &channel : piece)
            channel.clear();
    }
    return frames;
}

namespace {

struct OutputDeleter {
    void operator()(AVFormatContext *c) const
    {
        if (c->pb)
            avio_closep(&c->pb);
        avformat_free_context(c);
    }
};

struct Target {
    const char *muxer;
    AVCodecID codec;
    AVSampleFormat format;
};

Target targetFor(const QString &path)
{
    const QString ext = QFileInfo(path).suffix().toLower();
    if (ext == u"m4a")
        return {"ipod", AV_CODEC_ID_AAC, AV_SAMPLE_FMT_FLTP};
    if (ext == u"mp4")
        return {"mp4", AV_CODEC_ID_AAC, AV_SAMPLE_FMT_FLTP};
    if (ext == u"aac")
        return {"adts", AV_CODEC_ID_AAC, AV_SAMPLE_FMT_FLTP};
    if (ext == u"wav" || ext == u"wave")
        return {"wav", AV_CODEC_ID_PCM_S24LE, AV_SAMPLE_FMT_S32};
    if (ext == u"aif" || ext == u"aiff")
        return {"aiff", AV_CODEC_ID_PCM_S24BE, AV_SAMPLE_FMT_S32};
    return {"caf", AV_CODEC_ID_PCM_F32LE, AV_SAMPLE_FMT_FLT};
}

}  // namespace

int32_t pcm24(float sample)
{
    // Halves away from zero, as lround does, without a library call per sample: the scaled
    // sample and the added half are exact in double precision.
    const double v = std::clamp(double(sample), -1.0, 1.0) * 8388608.0;
    if (std::isnan(v))
        return 0;
    const int32_t m = int32_t(std::fabs(v) + 0.5);
    return v < 0 ? -m : std::min(m, 8388607);
}

void pcm24(const float *samples, qsizetype count, int32_t *out)
{
    qsizetype i = 0;
#ifdef __SSE2__
    // Four at a time, to the same integers: the scaled sample is a float within ±2^23, so its
    // whole part and the rest after it are exact, and a rest of a half or more moves it one away
    // from zero.
    const __m128 lower = _mm_set1_ps(-1.0f), upper = _mm_set1_ps(1.0f), scale = _mm_set1_ps(8388608.0f);
    const __m128 half = _mm_set1_ps(0.5f), minusHalf = _mm_set1_ps(-0.5f);
    const __m128i top = _mm_set1_epi32(8388607);
    for (; i + 4 <= count; i += 4) {
        if ((i & 15) == 0)
            readAhead(samples + i);
        __m128 x = _mm_loadu_ps(samples + i);
        x = _mm_and_ps(x, _mm_cmpord_ps(x, x));  // not a number: silence
        const __m128 v = _mm_mul_ps(_mm_min_ps(_mm_max_ps(x, lower), upper), scale);
        __m128i whole = _mm_cvttps_epi32(v);
        const __m128 rest = _mm_sub_ps(v, _mm_cvtepi32_ps(whole));
        // Comparisons give −1 where they hold.
        whole = _mm_sub_epi32(whole, _mm_castps_si128(_mm_cmpge_ps(rest, half)));
        whole = _mm_add_epi32(whole, _mm_castps_si128(_mm_cmple_ps(rest, minusHalf)));
        whole = _mm_add_epi32(whole, _mm_cmpgt_epi32(whole, top));  // 2^23 is one too many
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i), whole);
    }
#endif
    for (; i < count; ++i)
        out[i] = pcm24(samples[i]);
}

namespace {

void encodeTo(const PCM &pcm, const QString &tempPath, const Target &t, const QString &name)
{
    const auto failed = [&](const QString &why) {
        return MediaError(QStringLiteral("Couldn't write %1: %2").arg(name, why));
    };
    const int channels = std::max(pcm.channelCount(), 1);
    const int rate = int(std::lround(pcm.rate));
    // CAF in this FFmpeg cannot carry AAC: refuse the pairing rather than leave a broken file.
    if (qstrcmp(t.muxer, "caf") == 0 && t.codec == AV_CODEC_ID_AAC)
        throw failed(QStringLiteral("a CAF file cannot hold AAC sound."));
    // AAC has a fixed table of rates; the encoder refuses any other with a bare "Invalid
    // argument", which tells the person nothing about what to do instead.
    static constexpr int aacRates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                       22050, 16000, 12000, 11025, 8000, 7350};
    if (t.codec == AV_CODEC_ID_AAC && std::find(std::begin(aacRates), std::end(aacRates), rate) == std::end(aacRates))
        throw failed(QStringLiteral("AAC can't hold sound at %1 Hz. Export a .wav, .aif or .caf file instead.")
                         .arg(rate));

    AVFormatContext *raw = nullptr;
    if (avformat_alloc_output_context2(&raw, nullptr, t.muxer, nullptr) < 0 || !raw)
        throw failed(QStringLiteral("no writer for this format"));
    std::unique_ptr<AVFormatContext, OutputDeleter> out(raw);
    const AVCodec *enc = avcodec_find_encoder(t.codec);
    if (!enc)
        throw failed(QStringLiteral("no encoder for this format"));
    Codec cc(avcodec_alloc_context3(enc));
    cc->sample_rate = rate;
    cc->sample_fmt = t.format;
    av_channel_layout_default(&cc->ch_layout, channels);
    cc->time_base = AVRational{1, rate};
    cc->thread_count = 0;
    if (t.codec == AV_CODEC_ID_AAC)
        cc->bit_rate = 128000LL * channels;
    if (t.codec == AV_CODEC_ID_PCM_S24LE || t.codec == AV_CODEC_ID_PCM_S24BE)
        cc->bits_per_raw_sample = 24;
    if (out->oformat->flags & AVFMT_GLOBALHEADER)
        cc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (const int e = avcodec_open2(cc.get(), enc, nullptr); e < 0)
        throw failed(avText(e));
    AVStream *st = avformat_new_stream(out.get(), nullptr);
    avcodec_parameters_from_context(st->codecpar, cc.get());
    st->time_base = cc->time_base;
    if (const int e = avio_open(&out->pb, QFile::encodeName(tempPath).constData(), AVIO_FLAG_WRITE); e < 0)
        throw failed(avText(e));
    // The MPEG-4 writer leaves out a track that got no packets, so an empty sound would make a
    // file with no sound track at all; a track described up front stays, with no samples.
    AVDictionary *options = nullptr;
    if (pcm.frameCount() == 0 && (qstrcmp(t.muxer, "ipod") == 0 || qstrcmp(t.muxer, "mp4") == 0))
        av_dict_set(&options, "movflags", "+empty_moov", 0);
    const int header = avformat_write_header(out.get(), &options);
    av_dict_free(&options);
    if (header < 0)
        throw failed(avText(header));

    Packet pkt(av_packet_alloc());
    const auto pump = [&](const AVFrame *f) {
        if (const int e = avcodec_send_frame(cc.get(), f); e < 0)
            throw failed(avText(e));
        for (;;) {
            const int e = avcodec_receive_packet(cc.get(), pkt.get());
            if (e == AVERROR(EAGAIN) || e == AVERROR_EOF)
                return;
            if (e < 0)
                throw failed(avText(e));
            av_packet_rescale_ts(pkt.get(), cc->time_base, st->time_base);
            pkt->stream_index = st->index;
            if (const int w = av_interleaved_write_frame(out.get(), pkt.get()); w < 0)
                throw failed(avText(w));
        }
    };

    const qint64 frames = pcm.frameCount();
    // AAC takes fixed frames of 1024; PCM codecs take any size, so use big chunks. One frame
    // buffer serves every chunk: the encoder is done with it once its packets are out.
    const int chunk = cc->frame_size > 0 ? cc->frame_size : 65536;
    Frame f(av_frame_alloc());
    f->nb_samples = int(std::min<qint64>(chunk, std::max<qint64>(frames, 1)));
    f->format = t.format;
    f->sample_rate = rate;
    av_channel_layout_default(&f->ch_layout, channels);
    if (const int e = av_frame_get_buffer(f.get(), 0); e < 0)
        throw failed(avText(e));
    for (qint64 p = 0; p < frames; p += chunk) {
        // A long encode stops with the program, as a plain write stops with its file writes.
        if (ProgramEnd::begun() || fileWritesStopped())
            throw failed(stoppedWriteReason());
        const int n = int(std::min<qint64>(chunk, frames - p));
        if (const int e = av_frame_make_writable(f.get()); e < 0)
            throw failed(avText(e));
        f->nb_samples = n;
        f->pts = p;
        for (int c = 0; c < channels; ++c) {
            const float *src = pcm.channels[std::min(c, pcm.channelCount() - 1)].constData() + p;
            if (t.format == AV_SAMPLE_FMT_FLTP) {
                std::copy(src, src + n, reinterpret_cast<float *>(f->extended_data[c]));
            } else if (t.format == AV_SAMPLE_FMT_FLT) {
                float *d = reinterpret_cast<float *>(f->data[0]);
                for (int i = 0; i < n; ++i)
                    d[qsizetype(i) * channels + c] = src[i];
            } else {
                int32_t *d = reinterpret_cast<int32_t *>(f->data[0]);
                for (int i = 0; i < n; ++i)
                    d[qsizetype(i) * channels + c] = pcm24(src[i]) * 256;
            }
        }
        pump(f.get());
    }
    pump(nullptr);
    if (const int e = av_write_trailer(out.get()); e < 0)
        throw failed(avText(e));
}

// WAV (24-bit) and CAF (32-bit float) are plain headers before the samples: laid out here a
// piece at a time into one reused buffer and written in large blocks, in one pass over the
// sound, where the encoder would convert and copy every sample twice more. False when the
// format is not one of these two, or a WAV would outgrow its 32-bit sizes.
bool writePlainPCM(const PCM &pcm, AtomicFile &file, const Target &t, const QString &name)
{
    const bool wav = t.codec == AV_CODEC_ID_PCM_S24LE;
    if (!wav && t.codec != AV_CODEC_ID_PCM_F32LE)
        return false;
    const int channels = std::max(pcm.channelCount(), 1);
    const int bytesPerSample = wav ? 3 : 4;
    const qint64 frames = pcm.frameCount();
    const quint64 dataBytes = quint64(frames) * quint64(channels) * quint64(bytesPerSample);
    if (wav && dataBytes > 0xFFFFFF00u)
        return false;
    const long rate = std::lround(pcm.rate);
    if (!(rate > 0 && rate <= INT32_MAX))
        throw MediaError(QStringLiteral("Couldn't write %1: %2").arg(name, avText(AVERROR(EINVAL))));

    QByteArray header;
    const auto le16 = [&](quint16 v) { header.append(char(v)).append(char(v >> 8)); };
    const auto le32 = [&](quint32 v) { le16(quint16(v)); le16(quint16(v >> 16)); };
    const auto be32 = [&](quint32 v) {
        for (int shift = 24; shift >= 0; shift -= 8)
            header.append(char(v >> shift));
    };
    const auto be64 = [&](quint64 v) { be32(quint32(v >> 32)); be32(quint32(v)); };
    if (wav) {
        // WAVE_FORMAT_EXTENSIBLE, as a 24-bit file must be, with the PCM sub-format.
        const bool pad = dataBytes % 2 != 0;
        header.append("RIFF");
        le32(quint32(4 + 8 + 40 + 8 + dataBytes + (pad ? 1 : 0)));
        header.append("WAVEfmt ");
        le32(40);
        le16(0xFFFE);
        le16(quint16(channels));
        le32(quint32(rate));
        le32(quint32(rate * channels * 3));
        le16(quint16(channels * 3));
        le16(24);
        le16(22);
        le16(24);
        le32(channels == 1 ? 0x4 : 0x3);  // front centre; front left and right
        header.append("\x01\x00\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71", 16);
        header.append("data");
        le32(quint32(dataBytes));
    } else {
        header.append("caff\x00\x01\x00\x00", 8);
        header.append("desc");
        be64(32);
        double r = double(rate);
        quint64 bits;
        std::memcpy(&bits, &r, sizeof bits);
        be64(bits);
        header.append("lpcm");
        be32(1 | 2);  // float, little-endian
        be32(quint32(4 * channels));
        be32(1);
        be32(quint32(channels));
        be32(32);
        header.append("data");
        be64(4 + dataBytes);
        be32(0);  // edit count
    }
    const auto put = [&](const char *bytes, qint64 size) {
        if (file.write(bytes, size) != size)
            throw MediaError(QStringLiteral("Couldn't write %1: %2.").arg(name, file.failure()));
    };
    put(header.constData(), header.size());

    // In frames. Each hand-over between the two threads below waits for the other to be scheduled,
    // and on a busy machine that wait, not the work, was what a long sound's write cost (some five
    // hundred hand-overs for three minutes of stereo): a long sound goes in about eight large
    // pieces, a short one in pieces still small enough to overlap laying out and writing.
    const qint64 piece = std::clamp<qint64>(frames / 8, 32768, qint64(1) << 20);
    const auto channel = [&](int c) { return pcm.channels[std::min(c, pcm.channelCount() - 1)].constData(); };
    struct Slot {
        std::vector<char> bytes;
        std::vector<int32_t> samples;
    };
    // The piece at frame p laid out in the slot; its size in bytes. It cannot fail.
    const auto layOut = [&](Slot &slot, qint64 p) {
        const qint64 n = std::min(piece, frames - p);
        char *out = slot.bytes.data();
        if (wav) {
            // Converted a channel at a time, then interleaved and packed in one pass.
            for (int c = 0; c < channels; ++c)
                pcm24(channel(c) + p, n, slot.samples.data() + c * n);
            char *d = out;
            for (qint64 i = 0; i < n; ++i) {
                for (int c = 0; c < channels; ++c, d += 3) {
                    const uint32_t v = qToLittleEndian(uint32_t(slot.samples[size_t(c * n + i)]));
                    std::memcpy(d, &v, 4);
                }
            }
        } else if (channels == 1) {
            std::memcpy(out, channel(0) + p, size_t(n) * 4);
        } else {
            for (int c = 0; c < channels; ++c) {
                const float *src = channel(c) + p;
                for (qint64 i = 0; i < n; ++i) {
                    if ((i & 15) == 0)
                        readAhead(src + i);
                    std::memcpy(out + (i * channels + c) * 4, src + i, 4);
                }
            }
        }
        return n * channels * bytesPerSample;
    };
    Slot slots[2];
    for (Slot &slot : slots) {
        // One more byte: each 24-bit sample is stored as the low three bytes of a 32-bit store.
        slot.bytes.resize(size_t(piece * channels * bytesPerSample + 1));
        slot.samples.resize(wav ? size_t(piece * channels) : 0);
    }
    // While one piece goes to the file, a thread of its own lays out the next in the other slot:
    // a long sound takes about as long as the larger of the two instead of their sum.
    qint64 sizes[2] = {};
    std::counting_semaphore<> emptySlots(2), fullSlots(0);
    std::atomic<bool> stop{false};
    std::optional<std::thread> layingOut;
    if (frames > 2 * piece) {
        try {
            layingOut.emplace([&] {
                // The conversion is vector code: it runs in the kernels' state (see float_state.h).
                const SoundFloatState floatState;
                for (qint64 p = 0, k = 0; p < frames; p += piece, k ^= 1) {
                    emptySlots.acquire();
                    if (stop)
                        return;
                    sizes[k] = layOut(slots[k], p);
                    fullSlots.release();
                }
            });
        } catch (const std::system_error &) {
            // No thread to be had: one piece after the other.
        }
    }
    if (!layingOut) {
        const SoundFloatState floatState;
        for (qint64 p = 0; p < frames; p += piece)
            put(slots[0].bytes.data(), layOut(slots[0], p));
    } else {
        const auto joined = qScopeGuard([&] {
            stop = true;
            emptySlots.release();
            layingOut->join();
        });
        for (qint64 p = 0, k = 0; p < frames; p += piece, k ^= 1) {
            fullSlots.acquire();
            put(slots[k].bytes.data(), sizes[k]);
            emptySlots.release();
        }
    }
    if (wav && dataBytes % 2 != 0)
        put("", 1);
    return true;
}

}  // namespace

PCM read(const QString &path)
{
    Reader reader(path);
    return read(reader);
}

PCM read(const QString &path, int rate, int channels)
{
    Reader reader(path, rate, channels);
    return read(reader);
}

void write(const PCM &pcm, const QString &path, Durability durability)
{
    const QFileInfo info(path);
    // Replaced in one step once complete: readers see the old file or the new one, and a killed
    // write leaves nothing behind.
    AtomicFile file(path);
    if (durability == Durability::remadeOnDemand)
        file.skipFlushToDisk();
    if (!file.open())
        throw MediaError(QStringLiteral("Couldn't write %1: %2.").arg(info.fileName(), file.failure()));
    const Target target = targetFor(path);
    if (!writePlainPCM(pcm, file, target, info.fileName()))
        encodeTo(pcm, file.writablePath(), target, info.fileName());
    if (!file.commit())
        throw MediaError(QStringLiteral("Couldn't write %1: %2.").arg(info.fileName(), file.failure()));
}

std::optional<Probe> probe(const QString &path)
{
    try {
        Input in = openInput(path);
        const int si = firstAudioStream(in.get());
        if (si < 0)
            return std::nullopt;
        const AVStream *st = in->streams[si];
        const double rate = st->codecpar->sample_rate;
        if (rate <= 0)
            return std::nullopt;
        qint64 frames = 0;
        // A CAF file's length is what its header says; the stream's duration is only a guess
        // from the file's size there.
        if (qstrcmp(in->iformat->name, "caf") == 0 && st->nb_frames > 0)
            frames = st->nb_frames;
        else if (st->duration != AV_NOPTS_VALUE && st->duration > 0)
            frames = av_rescale_q(st->duration, st->time_base, AVRational{1, int(rate)});
        else if (in->duration > 0)
            frames = qint64(double(in->duration) / AV_TIME_BASE * rate + 0.5);
        // Uncompressed samples shorter than the header says were cut off (a cache file a crash
        // caught before it reached the disk): such a file is not readable as what it claims.
        if (const int bits = av_get_bits_per_sample(st->codecpar->codec_id); bits > 0 && in->pb) {
            const int64_t size = avio_size(in->pb);
            const double needed = double(frames) * st->codecpar->ch_layout.nb_channels * bits / 8;
            if (size >= 0 && double(size) < needed)
                return std::nullopt;
        }
        return Probe{frames, rate};
    } catch (const MediaError &) {
        return std::nullopt;
    }
}

Contents inspect(const QString &path)
{
    Input in = openInput(path);
    Contents c;
    const int si = firstAudioStream(in.get());
    c.hasAudio = si >= 0;
    c.duration = in->duration != AV_NOPTS_VALUE ? double(in->duration) / AV_TIME_BASE : NAN;
    if (!(c.duration > 0) && si >= 0) {
        // Some containers know only their streams' lengths.
        const AVStream *st = in->streams[si];
        if (st->duration != AV_NOPTS_VALUE)
            c.duration = double(st->duration) * av_q2d(st->time_base);
    }
    return c;
}

}  // namespace quorl::AudioIO
