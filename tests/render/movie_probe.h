/*
 * Turns a movie file into plain values a test can compare. probeMovie first copies what the
 * container says about each stream into a StreamProbe, then decodes the packets to count frames
 * and keep the first picture, so a stream can be described correctly and still show zero frames.
 * MovieProbe::streams and the decoder list share the demuxer's stream index, which is how a packet
 * finds its counter. The sound helpers read samples through AudioIO instead, and runTool starts an
 * outside program and hands back its output.
 */
#pragma once

// Reads back exported movies with FFmpeg's own demuxers and decoders (in-process: the
// command-line tools take half a second just to start), and runs the ffmpeg tool where a
// fixture is easier to make with it.

#include "sound/sound_file.h"

#include <QFile>
#include <QImage>
#include <QProcess>
#include <QStringList>

#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}
#include "sound/ffmpeg_lazy.h"

#include <cmath>
#include <optional>

namespace quorl::test {

struct StreamProbe {
    AVMediaType type = AVMEDIA_TYPE_UNKNOWN;
    QString codec, tag, pixelFormat, colorSpace, primaries, transfer, range;
    int width = 0, height = 0, sampleRate = 0, channels = 0;
    qint64 frames = 0;  // decoded
    // In seconds; 0 when the container gives the stream no duration.
    double duration = 0;
};

struct MovieProbe {
    QString brand;  // "isom" for MPEG-4, "qt  " for QuickTime
    QList<StreamProbe> streams;
    QImage firstFrame;  // the first picture, back to RGB through BT.709 studio range

    // Gives a copy of the first stream of that type. The empty optional lets a test tell a missing
    // stream from one whose fields are all zero.
    std::optional<StreamProbe> stream(AVMediaType type) const
    {
        for (const StreamProbe &s : streams)
            if (s.type == type)
                return s;
        return std::nullopt;
    }
};

// FFmpeg's name functions return null for values they don't know, which becomes an empty string
// here.
inline QString avName(const char *s) { return s ? QString::fromLatin1(s) : QString(); }

// A file that can't be opened marks the test as failed but does not stop it: the caller gets a
// probe with no streams and a null firstFrame, so check before indexing.
inline MovieProbe probeMovie(const QString &path)
{
    MovieProbe out;
    AVFormatContext *fmt = nullptr;
    if (avformat_open_input(&fmt, QFile::encodeName(path).constData(), nullptr, nullptr) < 0) {
        ADD_FAILURE() << "cannot open " << path.toStdString();
        return out;
    }
    avformat_find_stream_info(fmt, nullptr);
    if (const AVDictionaryEntry *e = av_dict_get(fmt->metadata, "major_brand", nullptr, 0))
        out.brand = QString::fromLatin1(e->value);
    QList<AVCodecContext *> decoders;
    for (unsigned i = 0; i < fmt->nb_streams; ++i) {
        const AVStream *st = fmt->streams[i];
        const AVCodecParameters *p = st->codecpar;
        StreamProbe s;
        s.type = p->codec_type;
        s.codec = avName(avcodec_get_name(p->codec_id));
        char tag[AV_FOURCC_MAX_STRING_SIZE] = {};
        s.tag = avName(av_fourcc_make_string(tag, p->codec_tag));
        if (s.type == AVMEDIA_TYPE_VIDEO)
            s.pixelFormat = avName(av_get_pix_fmt_name(AVPixelFormat(p->format)));
        s.colorSpace = avName(av_color_space_name(p->color_space));
        s.primaries = avName(av_color_primaries_name(p->color_primaries));
        s.transfer = avName(av_color_transfer_name(p->color_trc));
        s.range = avName(av_color_range_name(p->color_range));
        s.width = p->width;
        s.height = p->height;
        s.sampleRate = p->sample_rate;
        s.channels = p->ch_layout.nb_channels;
        // FFmpeg marks an unknown duration with a negative value, hence the test. Otherwise ticks
        // times the time base give seconds: 96000 ticks at 1/48000 are 2.0.
        s.duration = st->duration > 0 ? double(st->duration) * av_q2d(st->time_base) : 0;
        out.streams.append(s);
        AVCodecContext *dec = nullptr;
        if (const AVCodec *codec = avcodec_find_decoder(p->codec_id)) {
            dec = avcodec_alloc_context3(codec);
            avcodec_parameters_to_context(dec, p);
            // Freeing also sets dec to null, so a decoder that won't open is treated like one that
            // doesn't exist: the stream stays listed with 0 frames.
            if (avcodec_open2(dec, codec, nullptr) < 0)
                avcodec_free_context(&dec);
        }
        // Appended even when null, because decoders[i] must belong to out.streams[i].
        decoders.append(dec);
    }
    AVPacket *packet = av_packet_alloc();
    AVFrame *frame = av_frame_alloc();
    const auto receive = [&](int index) {
        // One packet may yield no frame or several, so this loops until the decoder reports that
        // it needs more input or has ended.
        while (avcodec_receive_frame(decoders[index], frame) >= 0) {
            StreamProbe &s = out.streams[index];
            ++s.frames;
            if (s.type == AVMEDIA_TYPE_VIDEO && out.firstFrame.isNull()) {
                QImage rgb(frame->width, frame->height, QImage::Format_RGB888);
                SwsContext *sws = sws_getContext(frame->width, frame->height, AVPixelFormat(frame->format), frame->width,
                                                 frame->height, AV_PIX_FMT_RGB24, SWS_BICUBIC | SWS_ACCURATE_RND, nullptr, nullptr, nullptr);
                // The source matrix is set to BT.709 with studio range (0) and the output to full
                // range (1), whatever the stream's own colour tags say. 1 << 16 is 1.0 in 16.16
                // fixed point, for neutral contrast and saturation.
                sws_setColorspaceDetails(sws, sws_getCoefficients(SWS_CS_ITU709), 0, sws_getCoefficients(SWS_CS_ITU709), 1, 0,
                                         1 << 16, 1 << 16);
                uint8_t *dst[4] = {rgb.bits(), nullptr, nullptr, nullptr};
                // QImage pads rows to four bytes, so the stride is not always width * 3: a
                // 33-pixel row holds 99 bytes but takes 100.
                const int stride[4] = {int(rgb.bytesPerLine()), 0, 0, 0};
                sws_scale(sws, frame->data, frame->linesize, 0, frame->height, dst, stride);
                sws_freeContext(sws);
                out.firstFrame = rgb;
            }
            av_frame_unref(frame);
        }
    };
    while (av_read_frame(fmt, packet) >= 0) {
        const int index = packet->stream_index;
        if (index >= 0 && index < decoders.size() && decoders[index]) {
            // Emptying the decoder after each packet keeps it ready to accept the next one.
            avcodec_send_packet(decoders[index], packet);
            receive(index);
        }
        // av_read_frame hands over a new reference each time, so it is dropped here for skipped
        // streams too.
        av_packet_unref(packet);
    }
    for (int i = 0; i < decoders.size(); ++i)
        if (decoders[i]) {
            // A null packet starts draining. Codecs that reorder pictures hold some back, and
            // without this step the frame count would come out short.
            avcodec_send_packet(decoders[i], nullptr);
            receive(i);
            avcodec_free_context(&decoders[i]);
        }
    av_frame_free(&frame);
    av_packet_free(&packet);
    avformat_close_input(&fmt);
    return out;
}

// The arguments go to the program as a list, with no shell, so spaces in paths need no quoting.
// The checks are EXPECT because gtest's fatal ones can't be used in a function that returns a
// value; output is returned even after a failure.
inline QByteArray runTool(const QString &tool, const QStringList &arguments)
{
    QProcess p;
    p.start(tool, arguments);
    EXPECT_TRUE(p.waitForFinished(60000)) << tool.toStdString();
    EXPECT_EQ(p.exitCode(), 0) << tool.toStdString() << ": " << p.readAllStandardError().toStdString();
    return p.readAllStandardOutput();
}

// The movie's sound, mono at 48 kHz, as the demuxer presents it (encoder delay removed).
inline QList<float> decodeSound(const QString &path) { return AudioIO::read(path, 48000, 1).channels.value(0); }

// Index of the loudest sample.
inline qsizetype loudest(const QList<float> &samples)
{
    // Stays -1 for an empty list. As peak starts below zero, silence gives index 0, and among
    // equal peaks the first wins.
    qsizetype best = -1;
    float peak = -1;
    for (qsizetype i = 0; i < samples.size(); ++i)
        if (std::abs(samples[i]) > peak) {
            peak = std::abs(samples[i]);
            best = i;
        }
    return best;
}

}  // namespace quorl::test
