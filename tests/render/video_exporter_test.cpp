/*
 * Exports small generated documents to real movie files and reads them back to check streams,
 * timing, colour, sound, progress and error messages. The `VideoExport` fixture gives each test
 * its own temporary folder and a list of progress reports; a test builds a document, exports it
 * into the folder, then probes the result and counts the files left. Tests of refusal and
 * cancelling first put known bytes at the destination and compare them afterwards. The tests at
 * the end call `ExportSoundMix` directly and look at single samples, without the blur of a lossy
 * codec. Sound files and clips are made on the spot, the clips with the ffmpeg tool, which must be
 * installed.
 */
#include "movie_probe.h"
#include "render_fixtures.h"
#include "render/export_sound_mix.h"
#include "render/video_exporter.h"
#include "sound/sound_file.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>

using namespace quorl;
using quorl::test::MovieProbe;

namespace {

// 0.9 × 255 is 229.5, hence 230. The colour check after the export reads these three values back.
const RGBA paper(0.2, 0.6, 0.9, 1);  // 51, 153, 230

// A red square crossing a blue frame: 64 × 48, 10 frames at 10 fps by default.
QuorlDocument movingSquare(double duration = 1, double fps = 10)
{
    QuorlDocument d = test::smallDoc(64, 48, paper);
    d.fps = fps;
    d.duration = duration;
    Layer l = test::rectLayer(QRectF(0, 16, 16, 16), RGBA(1, 0, 0, 1));
    // Positions are centres: the 16-pixel square goes from 0..16 to 48..64 across and stays in
    // rows 16..32, so the rows above and below show paper in every frame.
    l->transform.position.keyframes = {{0, QPointF(8, 24), Easing::linear}, {duration, QPointF(56, 24), Easing::linear}};
    d.layers().append(l);
    return d;
}

// Silence of `seconds` with one full-scale sample at `click` seconds, as a 48 kHz WAV.
void writeClick(const QString &path, double seconds, double click)
{
    // The length is cut to whole samples: 2.5 s gives 120000. `click` must be less than `seconds`,
    // so that its index falls inside.
    PCM pcm = PCM::zeros(2, qint64(seconds * 48000), 48000);
    // Rounded, since a product that comes out just under a whole number would otherwise put the
    // click one sample early.
    const qint64 at = qint64(std::llround(click * 48000));
    pcm.channels[0][at] = 0.9f;
    pcm.channels[1][at] = 0.9f;
    AudioIO::write(pcm, path);
}

// A movie of `seconds` of black 32 × 32 frames at 10 fps, with a sound track of silence and one
// click at `click` seconds, or without a sound track.
void writeMovie(const QString &path, int seconds, std::optional<int> click)
{
    const QString length = QString::number(seconds);
    QStringList args{QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-f"), QStringLiteral("lavfi"),
                     QStringLiteral("-i"), QStringLiteral("color=c=black:s=32x32:r=10:d=") + length};
    // The click is given by sample number: second 1 is n = 48000. The single quotes keep the
    // commas of the expression from being read as separators between filters. PCM keeps the click
    // on its exact sample, which a lossy codec would smear.
    if (click)
        args << QStringLiteral("-f") << QStringLiteral("lavfi") << QStringLiteral("-i")
             << QStringLiteral("aevalsrc='if(eq(n,%1),0.9,0)':s=48000:d=%2").arg(*click * 48000).arg(length)
             << QStringLiteral("-c:a") << QStringLiteral("pcm_s16le") << QStringLiteral("-shortest");
    // The output path has to come last: ffmpeg applies options to the next file named after them.
    args << QStringLiteral("-c:v") << QStringLiteral("mpeg4") << path;
    test::runTool(QStringLiteral("ffmpeg"), args);
}

// A video layer showing the movie from document time `in` for its `seconds`.
Layer clipLayer(const QString &path, double in, double seconds, bool hasAudio = true)
{
    // The length, size and presence of sound are written as the caller states them; nothing is
    // read from the file. A test can therefore describe a clip otherwise than it is, or change
    // speed and source length afterwards.
    Layer l(LayerKind::video, QStringLiteral("Clip"));
    l->inTime = in;
    l->outTime = in + seconds;
    VideoContent v;
    v.path = path;
    v.naturalSize = QSizeF(32, 32);
    v.sourceDuration = seconds;
    v.hasAudio = hasAudio;
    l->video = v;
    return l;
}

// A negative `start` puts the sound's beginning before the document's: with -0.5, document second
// 0 plays source second 0.5.
Soundtrack soundtrackOf(const QString &path, double sourceDuration, double start = 0)
{
    Soundtrack s;
    s.path = path;
    s.name = QStringLiteral("Sound");
    s.sourceDuration = sourceDuration;
    s.start = start;
    return s;
}

// GoogleTest builds a new fixture for each test, so the folder and the reports start empty; a test
// that exports several times clears the reports itself.
class VideoExport : public ::testing::Test {
protected:
    // The folder and what is in it are removed when the fixture is destroyed.
    QTemporaryDir dir;
    QList<double> reports;

    QString path(const QString &name) const { return dir.filePath(name); }
    VideoExporter::Progress recorder()
    {
        // The callback holds `this`, so it must not be called once the test has ended.
        return [this](double v) { reports.append(v); };
    }
    // Hidden files are listed as well, so a leftover temporary file with a leading dot would be
    // counted. Folders are not.
    QStringList entries() const { return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot); }
    QByteArray bytes(const QString &file) const
    {
        // A file that cannot be opened gives an empty array, so a deleted export fails the
        // comparison with its former contents.
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
};

}  // namespace

TEST(ExportCodecNames, RawValuesAndExtensions)
{
    // The order counts: the loop below pairs the codecs with `raws` by index.
    EXPECT_EQ(allExportCodecs(), (QList<ExportCodec>{ExportCodec::h264, ExportCodec::hevc, ExportCodec::prores}));
    const QStringList raws = {QStringLiteral("H.264"), QStringLiteral("HEVC"), QStringLiteral("ProRes 422")};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(exportCodecRawValue(allExportCodecs()[i]), raws[i]);
        EXPECT_EQ(exportCodecFromRawValue(raws[i]), allExportCodecs()[i]);
    }
    // The text must match in full and in case; near misses give no codec.
    EXPECT_FALSE(exportCodecFromRawValue(QStringLiteral("h264")));
    EXPECT_FALSE(exportCodecFromRawValue(QStringLiteral("ProRes")));
    EXPECT_EQ(exportCodecExtension(ExportCodec::prores), QStringLiteral("mov"));
    EXPECT_EQ(exportCodecExtension(ExportCodec::hevc), QStringLiteral("mp4"));
    EXPECT_EQ(ExportError::writerFailed(QStringLiteral("unknown")).description(), QStringLiteral("Video export failed: unknown"));
}

TEST(ExportGeometry, EvenSizesAndWholeFrameCounts)
{
    struct Case {
        double width, height, scale, duration, fps;
        int w, h;
        qint64 frames;
    };
    const Case cases[] = {
        {1080, 1350, 1, 10, 30, 1080, 1350, 300},
        {1081, 1351, 1, 10, 30, 1080, 1350, 300},   // odd sizes lose a pixel
        {1080, 1350, 0.5, 5, 30, 540, 674, 150},    // 675 → 674
        {1080, 1350, 0.0001, 1, 30, 2, 2, 30},      // never below 2 × 2
        {64, 48, 1, 0.01, 30, 64, 48, 1},            // rounds to no frame: still one
        {64, 48, 1, 1.05, 10, 64, 48, 11},           // 10.5 rounds away from zero
    };
    for (const Case &c : cases) {
        QuorlDocument d;
        d.width = c.width;
        d.height = c.height;
        d.duration = c.duration;
        d.fps = c.fps;
        // The side is scaled and rounded first, then lowered to an even number: 1350 × 0.5 is 675,
        // which becomes 674. yuv420p shares one colour sample among 2 × 2 pixels, so an odd side
        // would leave a part pair.
        const VideoExporter::Geometry g = VideoExporter::geometry(d, c.scale);
        EXPECT_EQ(g.width, c.w) << c.width << "×" << c.scale;
        EXPECT_EQ(g.height, c.h) << c.height << "×" << c.scale;
        EXPECT_EQ(g.frameCount, c.frames) << c.duration;
    }
    // NaN compares false with everything, so a test such as `scale <= 0` alone would let it
    // through. Infinity and 1e9 are too large, and 0 leaves no picture.
    const double bad[] = {std::nan(""), std::numeric_limits<double>::infinity(), 1e9, 0};
    for (double scale : bad) {
        QuorlDocument d;
        EXPECT_THROW(VideoExporter::geometry(d, scale), ExportError) << scale;
    }

    // Within 16384 on a side, but more than an encoder can be opened for: refused in words,
    // before anything is written.
    const struct {
        double width, height;
        const char *message;  // empty: accepted
    } large[] = {
        {16384, 16000, ""},
        {16000, 16384, ""},
        {16384, 16384, "frames of 16384 \u00d7 16384 pixels are too large to encode"},
        {16383, 16383, "frames of 16382 \u00d7 16382 pixels are too large to encode"},
    };
    // The product of the sides decides here, either way round: 16384 × 16000 is 262,144,000 pixels
    // and is accepted, 16382 × 16382 is 268,369,924 and is refused. The message for 16383 names
    // 16382, as the size is made even before it is judged.
    for (const auto &c : large) {
        QuorlDocument d;
        d.width = c.width;
        d.height = c.height;
        const QString expected = QString::fromUtf8(c.message);
        try {
            const VideoExporter::Geometry g = VideoExporter::geometry(d, 1);
            // Reached only when nothing was thrown, so a case that expects a message fails here.
            EXPECT_TRUE(expected.isEmpty()) << c.width << "×" << c.height << " accepted";
            EXPECT_EQ(g.width, int(c.width));
        } catch (const ExportError &e) {
            EXPECT_EQ(e.message().toStdString(), expected.toStdString());
        }
    }
}

TEST_F(VideoExport, EachCodecWritesEveryFrameWithItsTags)
{
    struct Case {
        ExportCodec codec;
        const char *codecName;
        const char *pixelFormat;
        const char *brand;  // MPEG-4 or QuickTime
        const char *tag;
    };
    // The last two columns are four-character codes, which is why the QuickTime brand ends in two
    // spaces. They come from the file itself and tell players how to read it, so a change of
    // container or tag shows here even when the picture is right.
    const Case cases[] = {
        {ExportCodec::h264, "h264", "yuv420p", "isom", "avc1"},
        {ExportCodec::hevc, "hevc", "yuv420p", "isom", "hvc1"},
        {ExportCodec::prores, "prores", "yuv422p10le", "qt  ", "apcn"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.codecName);
        // The loop runs within one fixture, so the reports of the codec before would be counted
        // again.
        reports.clear();
        const QString out = path(QStringLiteral("out-%1.%2").arg(QLatin1String(c.codecName), exportCodecExtension(c.codec)));
        VideoExporter::exportMovie(movingSquare(), out, c.codec, 1, recorder());

        const MovieProbe probe = test::probeMovie(out);
        EXPECT_EQ(probe.brand, QLatin1String(c.brand));
        // Fatal, because the next line takes the first stream.
        ASSERT_EQ(probe.streams.size(), 1);  // no sound: no sound track
        const test::StreamProbe v = probe.streams[0];
        EXPECT_EQ(v.type, AVMEDIA_TYPE_VIDEO);
        EXPECT_EQ(v.codec, QLatin1String(c.codecName));
        EXPECT_EQ(v.tag, QLatin1String(c.tag));
        EXPECT_EQ(v.pixelFormat, QLatin1String(c.pixelFormat));
        EXPECT_EQ(v.width, 64);
        EXPECT_EQ(v.height, 48);
        EXPECT_EQ(v.frames, 10);
        // Ten frames at 10 fps; a last frame without its length would make this 0.9.
        EXPECT_DOUBLE_EQ(v.duration, 1.0);
        EXPECT_EQ(v.colorSpace, QStringLiteral("bt709"));
        EXPECT_EQ(v.primaries, QStringLiteral("bt709"));
        EXPECT_EQ(v.transfer, QStringLiteral("bt709"));
        EXPECT_EQ(v.range, QStringLiteral("tv"));

        // The paper's colour comes back through BT.709 studio range.
        const QColor corner = probe.firstFrame.pixelColor(60, 4);  // the square never gets there
        EXPECT_NEAR(corner.red(), 51, 4);
        EXPECT_NEAR(corner.green(), 153, 4);
        EXPECT_NEAR(corner.blue(), 230, 4);

        // One report for each frame, the first at 1/10. Without sound there is no mixing step, so
        // the last frame itself brings the progress to exactly 1.
        ASSERT_EQ(reports.size(), 10);
        EXPECT_DOUBLE_EQ(reports.first(), 0.1);
        EXPECT_EQ(reports.last(), 1.0);
        EXPECT_TRUE(std::is_sorted(reports.begin(), reports.end()));
    }
    EXPECT_EQ(entries().size(), 3) << entries().join(u' ').toStdString();  // no temporary files left
}

TEST_F(VideoExport, ShortDocumentsAndTinyScalesStillMakeAFrame)
{
    // 0.01 s at 30 fps rounds to no frame; the movie still holds one, 1/30 s long, 2 × 2.
    const QString out = path(QStringLiteral("one.mp4"));
    // 64 × 0.001 is 0.064 pixels, so both sides are raised to the least size of 2. H.264 takes
    // such a frame; the HEVC test below shows the codec that does not.
    VideoExporter::exportMovie(movingSquare(0.01, 30), out, ExportCodec::h264, 0.001);
    const test::StreamProbe v = *test::probeMovie(out).stream(AVMEDIA_TYPE_VIDEO);
    EXPECT_EQ(v.frames, 1);
    EXPECT_NEAR(v.duration, 1.0 / 30, 1e-5);
    EXPECT_EQ(v.width, 2);
    EXPECT_EQ(v.height, 2);
}

// HEVC's encoder takes no frame under 16 pixels on a side: such an export says so, in words,
// and keeps the file that was there; from 16 on it is written.
TEST_F(VideoExport, HevcRefusesFramesTooSmallForItAndSaysWhy)
{
    const QString out = path(QStringLiteral("small.mp4"));
    struct Case {
        double scale;  // of the 64 × 48 document
        const char *message;  // empty: written
    };
    // Both sides must reach 16: a scale of 0.25 gives 16 × 12, and the height is refused. 0.33
    // gives 21.12 × 15.84, rounded to 21 × 16 and made even as 20 × 16, which just passes. 0.3
    // gives 19.2 × 14.4, hence 18 × 14.
    const Case cases[] = {
        {0.001, "HEVC needs frames of at least 16 pixels on a side; these are 2 \u00d7 2"},
        {0.25, "HEVC needs frames of at least 16 pixels on a side; these are 16 \u00d7 12"},
        {0.3, "HEVC needs frames of at least 16 pixels on a side; these are 18 \u00d7 14"},
        {0.33, ""},  // 20 × 16
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.scale);
        {
            // The block closes the file, so its bytes are written before the export looks at the
            // destination. It is written anew for each case, so every refusal has a former file to
            // keep.
            QFile f(out);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("the previous export");
        }
        const QString expected = QString::fromUtf8(c.message);
        try {
            VideoExporter::exportMovie(movingSquare(0.3), out, ExportCodec::hevc, c.scale);
            EXPECT_TRUE(expected.isEmpty()) << "no error";
        } catch (const ExportError &e) {
            EXPECT_EQ(e.message().toStdString(), expected.toStdString());
        }
        if (expected.isEmpty()) {
            const test::StreamProbe v = *test::probeMovie(out).stream(AVMEDIA_TYPE_VIDEO);
            EXPECT_EQ(v.codec, QLatin1String("hevc"));
            EXPECT_GE(std::min(v.width, v.height), 16);
        } else {
            EXPECT_EQ(bytes(out), QByteArray("the previous export"));
        }
        // Holds for refused and written cases alike: one file, and nothing temporary beside it.
        EXPECT_EQ(entries(), QStringList{QStringLiteral("small.mp4")});
    }
}

TEST_F(VideoExport, SoundtrackClickLandsOnTime)
{
    // The click is 1.5 s into the sound, which starts half a second before the document.
    writeClick(path(QStringLiteral("click.wav")), 2.5, 1.5);
    QuorlDocument doc = movingSquare(2);
    // The click at source second 1.5 falls on document second 1, which is sample 48000 in the
    // check below. The sound plays from 0.5 to 2.5 and so covers all two seconds of the document.
    doc.soundtrack = soundtrackOf(path(QStringLiteral("click.wav")), 2.5, -0.5);
    const QString out = path(QStringLiteral("sound.mp4"));
    VideoExporter::exportMovie(doc, out, ExportCodec::h264, 1, recorder());

    const MovieProbe probe = test::probeMovie(out);
    const std::optional<test::StreamProbe> a = probe.stream(AVMEDIA_TYPE_AUDIO);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->codec, QStringLiteral("aac"));
    EXPECT_EQ(a->sampleRate, 48000);
    EXPECT_EQ(a->channels, 2);
    const test::StreamProbe v = *probe.stream(AVMEDIA_TYPE_VIDEO);
    EXPECT_EQ(v.frames, 20);  // the video is copied whole
    EXPECT_DOUBLE_EQ(v.duration, 2.0);
    EXPECT_EQ(v.colorSpace, QStringLiteral("bt709"));
    // Sound that outlasts the frames would make the movie longer than the document.
    EXPECT_LE(a->duration, 2.0 + 1e-6);

    const QList<float> sound = test::decodeSound(out);
    // AAC codes 1024 samples at a time, so the click may be off by up to one such block, about 21
    // ms.
    EXPECT_NEAR(double(test::loudest(sound)), 48000.0, 1024.0);
    EXPECT_GT(sound.size(), 2 * 48000 - 1024);

    // The frames take the first 95 %, the mix the rest.
    ASSERT_EQ(reports.size(), 21);
    // The twentieth frame ends the share of the frames; in an export without sound the last frame
    // would report 1.
    EXPECT_DOUBLE_EQ(reports[19], 0.95);
    EXPECT_EQ(reports.last(), 1.0);
    EXPECT_EQ(entries().size(), 2) << entries().join(u' ').toStdString();
}

TEST_F(VideoExport, NothingAudibleGivesASilentMovie)
{
    // The sound starts after the document's end: there is nothing to mix, which is no failure.
    writeClick(path(QStringLiteral("late.wav")), 1, 0.5);
    QuorlDocument doc = movingSquare(1);
    // Start 5 in a document of 1 second. The file is there and readable, so only its place makes
    // it silent.
    doc.soundtrack = soundtrackOf(path(QStringLiteral("late.wav")), 1, 5);
    const QString out = path(QStringLiteral("silent.mov"));
    VideoExporter::exportMovie(doc, out, ExportCodec::prores, 1, recorder());
    const MovieProbe probe = test::probeMovie(out);
    // No empty sound track is written either.
    EXPECT_EQ(probe.streams.size(), 1);
    EXPECT_TRUE(probe.stream(AVMEDIA_TYPE_VIDEO));
    EXPECT_EQ(reports.last(), 1.0);
    EXPECT_EQ(entries().size(), 2);
}

// A soundtrack whose file has no sound track (a document can hold one: opened from elsewhere, or
// its file replaced) adds nothing, chain or none: the movie is written with the sound of a clip
// beside it, or with no sound at all.
TEST_F(VideoExport, ASoundtrackWithoutSoundAddsNothing)
{
    // Two seconds of picture without any sound stream, which the soundtrack will name; the other
    // clip has its click at second 1.
    writeMovie(path(QStringLiteral("silent.mp4")), 2, std::nullopt);
    writeMovie(path(QStringLiteral("clip.mov")), 2, 1);
    const struct {
        const char *name;
        bool clip;
        bool chain;
    } cases[] = {
        {"beside a sounding clip", true, false},
        {"with a chain, beside a sounding clip", true, true},
        {"alone", false, false},
        {"with a chain, alone", false, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QuorlDocument doc = movingSquare(2);
        doc.soundtrack = soundtrackOf(path(QStringLiteral("silent.mp4")), 2);
        // A gain of 6 dB has nothing to work on here; the case checks that having a chain does not
        // turn a file without sound into a failure.
        if (c.chain)
            doc.soundtrack->ops = QList<AudioOp>{AudioOp(AudioOpKind::gain, true, std::nullopt, std::nullopt, {{QStringLiteral("db"), 6}})};
        if (c.clip)
            doc.layers().append(clipLayer(path(QStringLiteral("clip.mov")), 0, 2));
        const QString out = path(QStringLiteral("movie.mp4"));
        // Removed so that the movie of the case before cannot pass for this one's.
        QFile::remove(out);
        reports.clear();
        try {
            VideoExporter::exportMovie(doc, out, ExportCodec::h264, 1, recorder());
        } catch (const ExportError &e) {
            ADD_FAILURE() << e.description().toStdString();
            // `ADD_FAILURE` does not leave the test, and without a movie there is nothing to
            // probe.
            continue;
        }
        const MovieProbe probe = test::probeMovie(out);
        EXPECT_TRUE(probe.stream(AVMEDIA_TYPE_VIDEO));
        // The movie has a sound track exactly when the clip is there.
        EXPECT_EQ(bool(probe.stream(AVMEDIA_TYPE_AUDIO)), c.clip);
        if (c.clip) {
            // The clip's click, a second in, at its full level.
            const QList<float> sound = test::decodeSound(out);
            const qsizetype at = test::loudest(sound);
            // Fatal, as `at` is used as an index below.
            ASSERT_GE(at, 0);
            EXPECT_NEAR(double(at), 48000.0, 1024.0);
            // The click was written at 0.9. A single sample loses height in AAC, so 0.3 tells it
            // from silence or a much weakened mix without asking for the exact level.
            EXPECT_GT(std::abs(sound[at]), 0.3f);
        }
        EXPECT_EQ(reports.last(), 1.0);
    }
    // The two sources and the movie.
    EXPECT_EQ(entries().size(), 3) << entries().join(u' ').toStdString();  // no temporary files left
}

TEST_F(VideoExport, CancellingKeepsThePreviousFile)
{
    const QString out = path(QStringLiteral("keep.mp4"));
    {
        QFile f(out);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("the previous export");
    }
    // Atomic, since the exporter takes a pointer to such a flag and may be asked to stop from
    // another thread.
    std::atomic<bool> cancel = false;
    int frames = 0;
    // Cancelled while frame 3 is reported: that frame completes, no fourth one is made.
    const VideoExporter::Progress progress = [&](double) {
        if (++frames == 3)
            cancel = true;
    };
    try {
        VideoExporter::exportMovie(movingSquare(), out, ExportCodec::h264, 1, progress, &cancel);
        // `FAIL` records the failure and returns; it does not throw, so the handler below cannot
        // swallow it.
        FAIL() << "the export was not cancelled";
    } catch (const ExportError &e) {
        EXPECT_TRUE(e.isCancelled());
    }
    // A fourth report would mean that the flag was not looked at before the next frame.
    EXPECT_EQ(frames, 3);
    EXPECT_EQ(bytes(out), QByteArray("the previous export"));
    EXPECT_EQ(entries(), QStringList{QStringLiteral("keep.mp4")});
}

TEST_F(VideoExport, FailuresKeepThePreviousFileAndSayWhy)
{
    const QString out = path(QStringLiteral("keep.mp4"));
    {
        QFile f(out);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("the previous export");
        // It starts with the marks of a WAV file and then holds no valid header, so it fails while
        // being read, not for being absent.
        QFile damaged(path(QStringLiteral("damaged.wav")));
        ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
        damaged.write("RIFF....WAVEfmt nothing of the kind");
    }
    // A Matroska sound track that says it has no channels: it is there, and cannot be read.
    // FFmpeg writes none such, so the Channels element (id 9F, one byte long) of a mono one is
    // set to 0.
    const QString zero = path(QStringLiteral("zero.mka"));
    test::runTool(QStringLiteral("ffmpeg"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-f"), QStringLiteral("lavfi"),
                                             QStringLiteral("-i"), QStringLiteral("sine=frequency=440:duration=1"), QStringLiteral("-ac"),
                                             QStringLiteral("1"), QStringLiteral("-c:a"), QStringLiteral("pcm_s16le"), zero});
    {
        QByteArray mka = bytes(zero);
        const QByteArray oneChannel("\x9f\x81\x01", 3);
        const qsizetype at = mka.indexOf(oneChannel);
        // The pattern must occur exactly once. If the same three bytes stood in the sound data as
        // well, the wrong place might be changed and the case would test something else.
        ASSERT_GE(at, 0);
        ASSERT_EQ(mka.indexOf(oneChannel, at + 1), -1);
        // Only the value byte changes. The file keeps its length, so the sizes and positions
        // stored elsewhere in it stay true.
        mka[at + 2] = 0;
        QFile f(zero);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(mka);
    }
    struct Case {
        const char *name;
        QString soundPath;
        QString message;  // empty: any
    };
    const Case cases[] = {
        {"missing sound file", path(QStringLiteral("missing.wav")), {}},
        {"damaged sound file", path(QStringLiteral("damaged.wav")), {}},
        {"a sound track without channels", zero, QStringLiteral("could not read the soundtrack \u201czero.mka\u201d")},
    };
    // The former export is written once, before the loop: each failure has to leave it for the
    // next case.
    for (const Case &c : cases) {
        QuorlDocument doc = movingSquare(0.5);
        doc.soundtrack = soundtrackOf(c.soundPath, 1);
        try {
            VideoExporter::exportMovie(doc, out, ExportCodec::h264, 1);
            ADD_FAILURE() << c.name << ": no error";
        } catch (const ExportError &e) {
            EXPECT_FALSE(e.isCancelled()) << c.name;
            EXPECT_TRUE(e.description().startsWith(QStringLiteral("Video export failed: "))) << c.name;
            // Where the wording comes from elsewhere, only some text is asked for, not a certain
            // one.
            EXPECT_GT(e.message().size(), 5) << c.name;
            if (!c.message.isEmpty()) {
                EXPECT_EQ(e.message(), c.message) << c.name;
            }
        }
        EXPECT_EQ(bytes(out), QByteArray("the previous export")) << c.name;
        // `keep.mp4`, `damaged.wav` and `zero.mka`; a fourth would be a leftover of the failed
        // export.
        EXPECT_EQ(entries().size(), 3) << c.name << entries().join(u' ').toStdString();
    }

    try {
        VideoExporter::exportMovie(movingSquare(0.5), path(QStringLiteral("no-such-folder/x.mp4")), ExportCodec::h264, 1);
        ADD_FAILURE() << "no error for a missing folder";
    } catch (const ExportError &e) {
        // The message has to name the destination, so that the user can tell which export it is
        // about.
        EXPECT_TRUE(e.message().contains(QStringLiteral("x.mp4"))) << e.message().toStdString();
    }

    // A destination written with a closing slash is still named by its last part.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("folder")));
    // After the last slash the name is empty, so taking it plainly would give messages with
    // nothing between the quotes.
    const struct {
        QString destination;
        QString message;
    } slashed[] = {
        {path(QStringLiteral("folder/")), QStringLiteral("\u201cfolder\u201d is a folder")},
        {path(QStringLiteral("no-such-folder/x/")), QStringLiteral("the folder of \u201cx\u201d does not exist")},
    };
    for (const auto &c : slashed) {
        try {
            VideoExporter::exportMovie(movingSquare(0.5), c.destination, ExportCodec::h264, 1);
            ADD_FAILURE() << "no error for " << c.destination.toStdString();
        } catch (const ExportError &e) {
            EXPECT_EQ(e.message(), c.message);
        }
    }
}

TEST_F(VideoExport, TheCoroutineFormReportsInsteadOfThrowing)
{
    // Set before the export begins, so it must end as cancelled without any frame being needed.
    // The flag is shared, so it lives as long as either the caller or the task holds it.
    const auto cancel = std::make_shared<std::atomic<bool>>(true);
    QCoro::Task<ExportResult> cancelled =
        VideoExporter::exportMovieAsync(movingSquare(), path(QStringLiteral("c.mp4")), ExportCodec::h264, 1, {}, cancel);
    // Runs an event loop until the task is done, so the test can go on as plain code.
    const ExportResult r1 = QCoro::waitFor(cancelled);
    // Cancelling is told apart from failing: neither is `ok`, but only a cancelled result sets
    // `cancelled`.
    EXPECT_TRUE(r1.cancelled);
    EXPECT_FALSE(r1.ok);

    QCoro::Task<ExportResult> failing =
        VideoExporter::exportMovieAsync(movingSquare(), path(QStringLiteral("none/c.mp4")), ExportCodec::h264, 1);
    const ExportResult r2 = QCoro::waitFor(failing);
    EXPECT_FALSE(r2.ok || r2.cancelled);
    // The result carries the full description with its prefix, the text that the throwing form
    // gives through `description()`.
    EXPECT_TRUE(r2.error.startsWith(QStringLiteral("Video export failed: ")));

    QCoro::Task<ExportResult> working =
        VideoExporter::exportMovieAsync(movingSquare(0.3), path(QStringLiteral("ok.mp4")), ExportCodec::h264, 1);
    EXPECT_TRUE(QCoro::waitFor(working).ok);
    EXPECT_TRUE(QFile::exists(path(QStringLiteral("ok.mp4"))));
}

// ---- the sound mix ------------------------------------------------------------------------

TEST(ExportSoundPlacement, ClipsAreCutToTheScreenAndTheirSource)
{
    struct Case {
        const char *name;
        double in, out, sourceStart, sourceDuration, speed, rangeStart, rangeEnd;
        std::optional<ExportSoundMix::ClipPlacement> expected;
    };
    using P = ExportSoundMix::ClipPlacement;
    // The fields of `P` are start, source start, source length, speed and whether it is rescaled;
    // start is document time, not time within the range. In the range cut, the layer begins at 1
    // and the range at 3, so two seconds are skipped: the source starts at 2 + 2 = 4 and gives 3
    // seconds, up to 6. In the last but one, 0.005 s of source is left, too little to place.
    const Case cases[] = {
        // Three document seconds at speed 2 take six of the source, played back in three.
        {"double speed", 1, 4, 0, 10, 2, 0, 10, P{1, 0, 6, 2, true}},
        {"source ends first", 1, 4, 0, 5, 2, 0, 10, P{1, 0, 5, 2, true}},
        {"near 1 is not rescaled", 0, 2, 0, 10, 1.0005, 0, 10, P{0, 0, 2.001, 1.0005, false}},
        {"1.002 is rescaled", 0, 2, 0, 10, 1.002, 0, 10, P{0, 0, 2.004, 1.002, true}},
        {"cut at the range start", 1, 8, 2, 20, 1, 3, 6, P{3, 4, 3, 1, false}},
        {"too little source left", 0, 5, 9.995, 10, 1, 0, 10, std::nullopt},
        {"off screen", 0, 5, 0, 10, 1, 6, 9, std::nullopt},
    };
    for (const Case &c : cases) {
        Layer l(LayerKind::video, QStringLiteral("Clip"));
        l->inTime = c.in;
        l->outTime = c.out;
        VideoContent v;
        // Placement is worked out from the layer's numbers alone; no file is needed.
        v.path = QStringLiteral("/nowhere.mov");
        v.sourceStart = c.sourceStart;
        v.sourceDuration = c.sourceDuration;
        v.speed = c.speed;
        v.hasAudio = true;
        l->video = v;
        const auto p = ExportSoundMix::placeClip(l, c.rangeStart, c.rangeEnd);
        // Fatal on a mismatch, so that below, whenever `p` holds a value, the expected one does
        // too.
        ASSERT_EQ(bool(p), bool(c.expected)) << c.name;
        if (!p)
            continue;
        EXPECT_NEAR(p->start, c.expected->start, 1e-9) << c.name;
        EXPECT_NEAR(p->sourceStart, c.expected->sourceStart, 1e-9) << c.name;
        EXPECT_NEAR(p->sourceLength, c.expected->sourceLength, 1e-9) << c.name;
        EXPECT_EQ(p->rescaled, c.expected->rescaled) << c.name;
    }
}

TEST(ExportSoundMixing, VideoSoundFollowsTheLayersSpeed)
{
    QTemporaryDir dir;
    // Four seconds of movie with a click two seconds in.
    const QString clip = dir.filePath(QStringLiteral("clip.mov"));
    writeMovie(clip, 4, 2);
    QuorlDocument doc;
    doc.duration = 4;
    // On screen from 1 to 4. The helper also sets the source length to 3, which the next line puts
    // right to the file's 4.
    Layer l = clipLayer(clip, 1, 3);
    l->video->sourceDuration = 4;
    l->video->speed = 2;

    const std::optional<PCM> mixed = ExportSoundMix::mix({{l, 0, 4}}, std::nullopt, doc);
    ASSERT_TRUE(mixed);
    // Four source seconds played in two from document second 1: the click is at 1 + 2 ÷ 2.
    EXPECT_EQ(mixed->frameCount(), 3 * 48000);
    // No codec lies between, so a few samples are allowed for the change of speed and not a whole
    // block.
    EXPECT_NEAR(double(test::loudest(mixed->channels[0])), 2.0 * 48000, 4);
    EXPECT_EQ(mixed->channelCount(), 2);
}

TEST(ExportSoundMixing, SoundtrackVolumeAndFades)
{
    QTemporaryDir dir;
    const QString tone = dir.filePath(QStringLiteral("level.wav"));
    AudioIO::write(PCM({QList<float>(3 * 48000, 0.5f)}, 48000), tone);
    QuorlDocument doc;
    doc.duration = 10;
    // Three seconds from document second 1: the sound ends at 4, and its fade-out runs from 3 to
    // 4.
    Soundtrack s = soundtrackOf(tone, 3, 1);
    s.volume = 0.8;
    s.fadeIn = 1;
    s.fadeOut = 1;
    const std::optional<PCM> mixed = ExportSoundMix::mix({}, s, doc);
    ASSERT_TRUE(mixed);
    // Silence until the sound's start, then up to 0.5 × 0.8 over a second and down over the last.
    EXPECT_EQ(mixed->frameCount(), 4 * 48000);
    // Reads the second channel although the file has one: a mono sound must reach both sides.
    const auto at = [&](double t) { return mixed->channels[1][qsizetype(t * 48000)]; };
    EXPECT_NEAR(at(0.5), 0, 1e-6);
    EXPECT_NEAR(at(1.0), 0, 1e-3);
    // Halfway through the fade-in: 0.5 × 0.8 × 0.5 = 0.2. At 3.5 s the fade-out is halfway down
    // and gives the same.
    EXPECT_NEAR(at(1.5), 0.2, 1e-3);
    EXPECT_NEAR(at(2.5), 0.4, 1e-3);
    EXPECT_NEAR(at(3.5), 0.2, 1e-3);

    s.fadeIn = 0;
    const std::optional<PCM> unfaded = ExportSoundMix::mix({}, s, doc);
    EXPECT_NEAR(unfaded->channels[0][48000], 0.4, 1e-3);  // full volume from its first sample

    // Muted, or wholly after the document: nothing to mix.
    s.muted = true;
    EXPECT_FALSE(ExportSoundMix::mix({}, s, doc));
    s.muted = false;
    // The document is 10 seconds long, so this start lies beyond its end.
    s.start = 11;
    EXPECT_FALSE(ExportSoundMix::mix({}, s, doc));
}

// The mix read in encoder-sized pieces equals the whole mix, and however long the source, only
// a few seconds of it are held at any moment.
TEST(ExportSoundMixing, TheMixStreamsItsSources)
{
    QTemporaryDir dir;
    const QString tone = dir.filePath(QStringLiteral("long.wav"));
    // The rate differs from the mix's on purpose of the check: resampling in pieces has to carry
    // its state over from one read to the next.
    QList<float> sine(60 * 8000);  // a minute at 8 kHz, upsampled by the mix
    for (qsizetype i = 0; i < sine.size(); ++i)
        sine[i] = float(0.5 * std::sin(i * 0.157));
    AudioIO::write(PCM({sine, sine}, 8000), tone);
    QuorlDocument doc;
    doc.duration = 70;
    Soundtrack s = soundtrackOf(tone, 60, 2);
    s.fadeIn = 1;
    s.fadeOut = 3;
    const std::optional<PCM> whole = ExportSoundMix::mix({}, s, doc);
    ASSERT_TRUE(whole);
    // Opened with the same arguments as the whole mix above, so the two can differ only in how
    // they are read.
    const std::unique_ptr<ExportSoundMix::Stream> stream = ExportSoundMix::open({}, s, doc);
    ASSERT_TRUE(stream);
    ASSERT_EQ(stream->length(), whole->frameCount());
    std::vector<float> left(1024), right(1024);
    qint64 heldAtMost = 0;
    for (qint64 at = 0; at < stream->length(); at += 1024) {
        stream->read(left.data(), right.data(), 1024);
        // The last piece may be shorter than 1024; what lies beyond the end has no counterpart in
        // `whole`.
        const qint64 n = std::min<qint64>(1024, stream->length() - at);
        // Compared for equality, not nearness: the size of the pieces must not change a single
        // sample, at their seams least of all.
        ASSERT_TRUE(std::equal(left.begin(), left.begin() + n, whole->channels[0].begin() + at)) << at;
        ASSERT_TRUE(std::equal(right.begin(), right.begin() + n, whole->channels[1].begin() + at)) << at;
        heldAtMost = std::max(heldAtMost, stream->bufferedFrames());
    }
    // Guards the limit below, which a counter stuck at 0 would pass as well.
    EXPECT_GT(heldAtMost, 0);
    EXPECT_LT(heldAtMost, 5 * ExportSoundMix::mixRate);  // of a minute
    // Past the end: silence.
    stream->read(left.data(), right.data(), 1024);
    EXPECT_EQ(*std::max_element(left.begin(), left.end()), 0.0f);
}
