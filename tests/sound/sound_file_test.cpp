#include "model/media_error.h"
#include "sound/sound_file.h"
#include "sound_test_support.h"
#include "../support/fifo.h"
#include "sound/media_input.h"

#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QtEndian>

#include <cmath>
#include <cstring>
#include <limits>

#include <gtest/gtest.h>

extern "C" {
#include <libavformat/avformat.h>
}
#include "sound/ffmpeg_lazy.h"

using namespace quorl;

namespace {

float maxDifference(const QList<float> &a, const QList<float> &b, qsizetype offset = 0)
{
    float m = 0;
    for (qsizetype i = 0; i + offset < a.size() && i < b.size(); ++i)
        m = std::max(m, std::fabs(a[i + offset] - b[i]));
    return m;
}

}  // namespace

// Every writable format reads back with its channels, rate and sound; PCM formats exactly
// (to their bit depth), AAC within the codec's error after its priming delay.
TEST(SoundFile, RoundTripsPerExtension)
{
    QTemporaryDir dir;
    struct Case { const char *name; int channels; float tolerance; bool lossy; };
    for (const Case c : {Case{"a.wav", 2, 2e-6f, false}, Case{"b.WAV", 1, 2e-6f, false}, Case{"c.aiff", 2, 2e-6f, false},
                         Case{"d.aif", 1, 2e-6f, false}, Case{"e.caf", 2, 0, false}, Case{"f.sound", 1, 0, false},
                         Case{"g.m4a", 2, 0.05f, true}, Case{"h.m4a", 1, 0.05f, true}}) {
        SCOPED_TRACE(c.name);
        const PCM in = c.channels == 2 ? test::stereoSine(0.5, 44100) : test::monoSine(0.5, 44100);
        const QString path = dir.filePath(QString::fromLatin1(c.name));
        AudioIO::write(in, path);
        const PCM out = AudioIO::read(path);
        EXPECT_EQ(out.channelCount(), c.channels);
        EXPECT_EQ(out.rate, 44100);
        if (!c.lossy) {
            EXPECT_EQ(out.frameCount(), in.frameCount());
            for (int ch = 0; ch < c.channels; ++ch)
                EXPECT_LE(maxDifference(out.channels[ch], in.channels[ch]), c.tolerance);
        } else {
            // The container's edit list removes the encoder's priming, so the sound lines up.
            EXPECT_NEAR(double(out.frameCount()), double(in.frameCount()), 1024);
            EXPECT_LE(maxDifference(out.channels[0], in.channels[0].mid(2048, 10000), 2048), c.tolerance);
        }
    }
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Hidden | QDir::Files).filter(QStringLiteral(".part")), QStringList());
}

TEST(SoundFile, HeadersFollowTheExtension)
{
    QTemporaryDir dir;
    const PCM in = test::stereoSine(0.1, 48000);
    AudioIO::write(in, dir.filePath(QStringLiteral("x.WAV")));
    QFile wav(dir.filePath(QStringLiteral("x.WAV")));
    ASSERT_TRUE(wav.open(QIODevice::ReadOnly));
    const QByteArray h = wav.read(64);
    EXPECT_EQ(h.left(4), "RIFF");
    EXPECT_EQ(h.mid(8, 4), "WAVE");
    EXPECT_EQ(quint8(h[34]), 24);  // bits per sample
    AudioIO::write(in, dir.filePath(QStringLiteral("x.caf")));
    QFile caf(dir.filePath(QStringLiteral("x.caf")));
    ASSERT_TRUE(caf.open(QIODevice::ReadOnly));
    EXPECT_EQ(caf.read(4), "caff");
    EXPECT_TRUE(caf.readAll().contains("lpcm"));
}

// A 24-bit mono WAV of an odd number of frames holds an odd number of sample bytes: the data
// chunk takes a pad byte, and the sizes in the header still add up to the file.
TEST(SoundFile, OddLengthWavIsPaddedAndWhole)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("odd.wav"));
    const PCM in({QList<float>{0.5f, -0.25f, 1.0f}}, 8000);
    AudioIO::write(in, path);
    QFile wav(path);
    ASSERT_TRUE(wav.open(QIODevice::ReadOnly));
    const QByteArray bytes = wav.readAll();
    const auto le32 = [&](qsizetype at) { return qFromLittleEndian<quint32>(bytes.constData() + at); };
    EXPECT_EQ(bytes.size() % 2, 0);
    EXPECT_EQ(le32(4), quint32(bytes.size() - 8));
    const qsizetype data = bytes.indexOf("data");
    ASSERT_GT(data, 0);
    EXPECT_EQ(le32(data + 4), 9u);
    const PCM out = AudioIO::read(path);
    ASSERT_EQ(out.frameCount(), 3);
    EXPECT_LE(maxDifference(out.channels[0], in.channels[0]), 2e-6f);
}

// A long sound is laid out a piece at a time while the pieces before go to the file: every
// sample arrives, in its place, as the format holds it (out-of-range and odd values included).
TEST(SoundFile, ALongSoundIsWrittenWholeAndInOrder)
{
    QTemporaryDir dir;
    const qsizetype frames = 3 * 32768 + 123;
    QList<float> left(frames), right(frames);
    for (qsizetype i = 0; i < frames; ++i) {
        left[i] = float(i) / float(frames) * 2.5f - 1.25f;
        right[i] = i % 7 == 3 ? std::numeric_limits<float>::quiet_NaN() : -left[i] * 0.5f;
    }
    for (const PCM &in : {PCM({left, right}, 8000), PCM({left}, 8000)}) {
        for (const char *name : {"long.wav", "long.caf"}) {
            SCOPED_TRACE(std::string(name) + (in.channelCount() == 2 ? " stereo" : " mono"));
            const bool wav = QByteArray(name).endsWith(".wav");
            QByteArray expected;
            for (qsizetype i = 0; i < frames; ++i) {
                for (const QList<float> &channel : in.channels) {
                    if (wav) {
                        const quint32 v = quint32(AudioIO::pcm24(channel[i]));
                        expected.append(char(v)).append(char(v >> 8)).append(char(v >> 16));
                    } else {
                        expected.append(reinterpret_cast<const char *>(&channel[i]), 4);
                    }
                }
            }
            if (expected.size() % 2 != 0 && wav)
                expected.append('\0');
            const QString path = dir.filePath(QString::fromUtf8(name));
            AudioIO::write(in, path);
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            const QByteArray bytes = file.readAll();
            ASSERT_GT(bytes.size(), expected.size());
            EXPECT_TRUE(bytes.endsWith(expected));
            EXPECT_LT(bytes.size() - expected.size(), 100);  // only the header before them
        }
    }
}

TEST(SoundFile, RewritingReplacesAndFailuresLeaveTheOldFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("s.wav"));
    AudioIO::write(test::monoSine(1, 8000), path);
    AudioIO::write(test::monoSine(0.25, 8000), path);
    EXPECT_EQ(AudioIO::read(path).frameCount(), 2000);
    const auto probe = AudioIO::probe(path);
    ASSERT_TRUE(probe);
    EXPECT_EQ(probe->frames, 2000);
    EXPECT_EQ(probe->rate, 8000);
    EXPECT_THROW(AudioIO::write(test::monoSine(0.1, 8000), dir.filePath(QStringLiteral("missing/s.wav"))), MediaError);
    // A write that fails half-way (no encoder accepts a rate of 0) keeps the old file whole.
    EXPECT_THROW(AudioIO::write(PCM({QList<float>(100, 0.5f)}, 0), path), MediaError);
    EXPECT_EQ(AudioIO::read(path).frameCount(), 2000);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("s.wav")});
}

// AAC holds only the rates of its fixed table: a sound at any other rate is refused with a
// message that names the rate and the formats that take it, and leaves no file behind; a rate
// of the table, the odd 7350 among them, is written.
TEST(SoundFile, AacRefusesRatesOutsideItsTable)
{
    QTemporaryDir dir;
    struct Case { int rate; bool written; };
    for (const Case c : {Case{37800, false}, Case{192000, false}, Case{1000, false}, Case{7350, true},
                         Case{96000, true}}) {
        SCOPED_TRACE(c.rate);
        const QString path = dir.filePath(QStringLiteral("s%1.m4a").arg(c.rate));
        const PCM in = test::monoSine(0.25, c.rate);
        if (c.written) {
            AudioIO::write(in, path);
            EXPECT_EQ(AudioIO::read(path).rate, c.rate);
            continue;
        }
        try {
            AudioIO::write(in, path);
            ADD_FAILURE() << "written";
        } catch (const MediaError &e) {
            EXPECT_EQ(e.message().toStdString(), QStringLiteral("Couldn't write s%1.m4a: AAC can't hold sound at %1 "
                                                                "Hz. Export a .wav, .aif or .caf file instead.")
                                                     .arg(c.rate)
                                                     .toStdString());
        }
        EXPECT_FALSE(QFileInfo::exists(path));
    }
}

// An edit can leave no sound at all (a cut of the whole): its file in every format still holds
// a sound stream of no frames at the sound's rate, rather than a container with nothing in it.
TEST(SoundFile, AnEmptySoundStillMakesASoundFile)
{
    QTemporaryDir dir;
    for (const char *name : {"e.wav", "e.aif", "e.caf", "e.m4a"}) {
        SCOPED_TRACE(name);
        const QString path = dir.filePath(QString::fromLatin1(name));
        AudioIO::write(PCM({QList<float>{}, QList<float>{}}, 48000), path);
        const auto probe = AudioIO::probe(path);
        ASSERT_TRUE(probe);
        EXPECT_EQ(probe->rate, 48000);
        EXPECT_EQ(probe->frames, 0);
    }
}

TEST(SoundFile, DecodingErrorsNameTheFile)
{
    QTemporaryDir dir;
    const QString text = dir.filePath(QStringLiteral("notes.txt"));
    QFile f(text);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("not a sound");
    f.close();
    try {
        AudioIO::read(text);
        FAIL();
    } catch (const MediaError &e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("notes.txt"))) << e.message().toStdString();
    }
    EXPECT_THROW(AudioIO::read(dir.filePath(QStringLiteral("gone.wav"))), MediaError);
    EXPECT_FALSE(AudioIO::probe(text));
    // A picture opens as a stream without sound.
    const QString png = dir.filePath(QStringLiteral("still.png"));
    QImage(4, 4, QImage::Format_RGB32).save(png);
    try {
        AudioIO::read(png);
        FAIL();
    } catch (const MediaError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("still.png has no audio."));
    }
}

// A file with damaged frames still gives the rest of its sound, whichever side of the decoder
// tells of the damage.
TEST(SoundFile, DamagedFramesAreSkipped)
{
    QTemporaryDir dir;
    const QString clean = dir.filePath(QStringLiteral("clean.flac"));
    ASSERT_TRUE(test::pipedFlac({"-f", "lavfi", "-i", "sine=f=440:r=8000", "-t", "2"}, clean));
    QFile in(clean);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    const QByteArray bytes = in.readAll();
    for (const int step : {97, 293, 500}) {
        QByteArray damaged = bytes;
        for (qsizetype i = 1000; i < damaged.size(); i += step)
            damaged[i] = char(~damaged[i]);
        const QString path = dir.filePath(QStringLiteral("damaged-%1.flac").arg(step));
        QFile out(path);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly) && out.write(damaged) == damaged.size());
        out.close();
        try {
            const PCM pcm = AudioIO::read(path);
            EXPECT_GT(pcm.duration(), 1.0) << "one byte in " << step << " damaged";
        } catch (const MediaError &e) {
            ADD_FAILURE() << "one byte in " << step << " damaged: " << e.message().toStdString();
        }
    }
}

TEST(SoundFile, APipeOrAFolderIsRefusedWithoutWaiting)
{
    // A soundtrack (or a movie's sound) named by a document may be anything: opening a pipe
    // would wait for a writer for good.
    QTemporaryDir dir;
    const test::Fifo fifo(dir.filePath(QStringLiteral("track.wav")));
    ASSERT_TRUE(fifo.made());
    for (const QString &path : {fifo.path(), dir.path()}) {
        SCOPED_TRACE(path.toStdString());
        try {
            AudioIO::read(path);
            ADD_FAILURE() << "read";
        } catch (const MediaError &e) {
            EXPECT_EQ(e.message(), QStringLiteral("\u201c%1\u201d is not a regular file.").arg(QFileInfo(path).fileName()));
        }
        EXPECT_FALSE(AudioIO::probe(path));
    }
    EXPECT_FALSE(fifo.readerWasBlocked());
}

TEST(SoundFile, OpeningGivesUpAtItsDeadline)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("tone.wav"));
    AudioIO::write(test::monoSine(0.1, 8000), path);
    const MediaInput::Opened late = MediaInput::open(path, std::chrono::milliseconds(0));
    EXPECT_FALSE(late.context);
    EXPECT_EQ(late.refusal, QStringLiteral("Reading \u201ctone.wav\u201d took too long; it was given up."));
    MediaInput::Opened inTime = MediaInput::open(path);
    ASSERT_TRUE(inTime.context);
    EXPECT_FALSE(inTime.refusal);
    avformat_close_input(&inTime.context);
}

TEST(SoundFile, ResamplesAndMixesOnRequest)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("r.wav"));
    AudioIO::write(test::stereoSine(1, 48000), path);
    const PCM low = AudioIO::read(path, 8000, 1);
    EXPECT_EQ(low.channelCount(), 1);
    EXPECT_EQ(low.rate, 8000);
    EXPECT_NEAR(double(low.frameCount()), 8000, 16);
}

// Read a piece at a time, a long file comes in small pieces that add up to what read() gives,
// resampled and mixed down the same way.
TEST(SoundFile, ReaderGivesTheFileInSmallPieces)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("long.wav"));
    AudioIO::write(test::stereoSine(20, 44100, 330, 0.4), path);
    for (auto [rate, channels] : {std::pair{44100, 2}, {48000, 2}, {8000, 1}}) {
        const PCM whole = AudioIO::read(path, rate, channels);
        AudioIO::Reader reader(path, rate, channels);
        EXPECT_EQ(reader.rate(), rate);
        EXPECT_EQ(reader.channels(), channels);
        QList<QList<float>> pieces;
        qsizetype largest = 0;
        for (qsizetype before = 0; reader.next(pieces); before = pieces[0].size())
            largest = std::max(largest, pieces[0].size() - before);
        EXPECT_FALSE(reader.next(pieces));  // and stays done
        ASSERT_EQ(pieces.size(), channels);
        EXPECT_EQ(pieces, whole.channels) << rate;
        EXPECT_LT(largest, rate / 2) << rate;  // far less than the file's 20 s
    }
    EXPECT_THROW(AudioIO::Reader(dir.filePath(QStringLiteral("missing.wav"))), MediaError);
}

// A 24-bit sample is the float scaled by 2^23 and rounded half away from zero, clamped to the
// format's range; the halves are where rounding to even would differ.
TEST(SoundFile, TwentyFourBitSamples)
{
    const double lsb = 1.0 / 8388608;
    const struct {
        double in;
        int32_t out;
    } cases[] = {
        {0, 0},           {0.5 * lsb, 1},        {-0.5 * lsb, -1},      {1.5 * lsb, 2},   {2.5 * lsb, 3},
        {-2.5 * lsb, -3}, {0.49 * lsb, 0},       {0.25, 2097152},       {-0.25, -2097152}, {1, 8388607},
        {-1, -8388608},   {1 - 0.5 * lsb, 8388607}, {3, 8388607},       {-7, -8388608},   {1e-30, 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(AudioIO::pcm24(float(c.in)), c.out) << c.in;
    EXPECT_EQ(AudioIO::pcm24(std::numeric_limits<float>::quiet_NaN()), 0);
    EXPECT_EQ(AudioIO::pcm24(std::numeric_limits<float>::infinity()), 8388607);
    EXPECT_EQ(AudioIO::pcm24(-std::numeric_limits<float>::infinity()), -8388608);

    // The conversion of a whole run gives the same integers: the cases above, the float just
    // below each half, and a sweep through every binade, in runs of every length up to a few
    // blocks of four.
    QList<float> samples;
    for (const auto &c : cases) {
        samples << float(c.in) << std::nextafter(float(c.in), -2.0f) << std::nextafter(float(c.in), 2.0f);
        samples << std::nextafter(float((c.in >= 0 ? 0.5 : -0.5) * lsb + c.in), 0.0f);
    }
    samples << std::numeric_limits<float>::quiet_NaN() << -std::numeric_limits<float>::quiet_NaN()
            << std::numeric_limits<float>::infinity() << -std::numeric_limits<float>::infinity()
            << std::numeric_limits<float>::denorm_min() << -0.0f;
    for (quint32 bits = 0; bits < 0x80000000u; bits += 0x00012345u) {
        float f;
        std::memcpy(&f, &bits, sizeof f);
        samples << f << -f;
    }
    for (qsizetype length : {qsizetype(0), qsizetype(1), qsizetype(3), qsizetype(4), qsizetype(7), samples.size()}) {
        QList<int32_t> block(length + 1, 12345);  // one more: nothing is written past the run
        AudioIO::pcm24(samples.constData(), length, block.data());
        for (qsizetype i = 0; i < length; ++i)
            ASSERT_EQ(block[i], AudioIO::pcm24(samples[i])) << samples[i] << " in a run of " << length;
        EXPECT_EQ(block[length], 12345);
    }
}
