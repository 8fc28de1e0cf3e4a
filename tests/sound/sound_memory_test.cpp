// Sounds too long to hold in memory: refused with their length before anything is decoded, or as
// soon as the decoded samples pass the limit when the file does not say how long it is;
// operations that would make a sound too long, or that lack the memory they need, refuse too.

#include "model/media_error.h"
#include "model/soundtrack.h"
#include "sound/sound_chain.h"
#include "sound/sound_file.h"
#include "sound/sound_memory.h"
#include "sound/sound_renderer.h"
#include "sound/waveform.h"
#include "sound_test_support.h"

#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace quorl;

namespace {

QString messageOf(const std::function<void()> &f)
{
    try {
        f();
    } catch (const ModelError &e) {
        return e.message();
    } catch (const std::exception &e) {
        return QStringLiteral("other error: ") + QString::fromUtf8(e.what());
    }
    return QStringLiteral("no error");
}

class SoundMemoryTest : public ::testing::Test {
protected:
    void TearDown() override { SoundMemory::setSampleLimit(std::nullopt); }
    QTemporaryDir dir;
};

TEST_F(SoundMemoryTest, ALongSoundIsRefusedWithItsLengthBeforeAnythingIsDecoded)
{
    const struct {
        const char *name;
        int rate, channels;
        double seconds;
        const char *message;  // with a limit of one hour of 8 kHz mono
    } cases[] = {
        {"day.wav", 8000, 1, 86400, "day.wav is too long to process: it lasts 24:00:00, and at most 1:00:00 of it fits in memory."},
        // 4 GB, as large as a WAV says.
        {"big.wav", 44100, 2, 24347, "big.wav is too long to process: it lasts 6:45:47, and at most 0:05:26 of it fits in memory."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QString::fromUtf8(c.name));
        ASSERT_TRUE(test::silentWav(path, c.rate, c.channels, c.seconds));
        // The machine's own limit (2^29 samples at most) refuses them too, and at once: decoding
        // them would take minutes.
        EXPECT_TRUE(messageOf([&] { AudioIO::read(path); })
                        .startsWith(QString::fromUtf8(c.name) + QStringLiteral(" is too long to process: it lasts ")));
        SoundMemory::setSampleLimit(8000 * 3600);
        EXPECT_EQ(messageOf([&] { AudioIO::read(path); }), QString::fromUtf8(c.message));
        SoundMemory::setSampleLimit(std::nullopt);
    }
}

TEST_F(SoundMemoryTest, ASoundThatDoesNotSayItsLengthStopsWhereTheLimitIs)
{
    if (QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty())
        GTEST_SKIP() << "needs the ffmpeg program";
    // FLAC written to a pipe cannot go back to put its length in its header.
    const QString path = dir.filePath(QStringLiteral("piped.flac"));
    ASSERT_TRUE(test::pipedFlac({"-f", "lavfi", "-i", "sine=f=440:r=8000", "-t", "30"}, path));
    ASSERT_EQ(AudioIO::Reader(path).statedFrames(), 0);

    SoundMemory::setSampleLimit(8000 * 10);
    EXPECT_EQ(messageOf([&] { AudioIO::read(path); }),
              QStringLiteral("piped.flac is too long to process: at most 0:00:10 of it fits in memory."));
    // Its waveform needs only its peaks, whatever its length.
    const std::optional<Waveform> waveform = Waveform::load(path);
    ASSERT_TRUE(waveform);
    EXPECT_NEAR(double(waveform->peaks.size()), 3000, 1);
    SoundMemory::setSampleLimit(8000 * 60);
    EXPECT_EQ(AudioIO::read(path).frameCount(), 8000 * 30);
}

TEST_F(SoundMemoryTest, AnOperationThatWouldMakeTheSoundTooLongRefuses)
{
    // Checked for what each makes: longer, or stereo of mono (a pan of a mono sound at the limit
    // used to make it stereo unchecked, and the next operation was blamed).
    const struct {
        AudioOp op;
        double seconds;  // of the 8 kHz mono sound given
        const char *message;  // with a limit of three seconds of 8 kHz mono
    } cases[] = {
        {AudioOp(AudioOpKind::speed, true, {}, {}, {{"rate", 0.25}}), 1,
         "Speed would make the sound too long to process: it would last 0:00:04, and at most 0:00:03 fits in memory."},
        {AudioOp(AudioOpKind::timeStretch, true, {}, {}, {{"rate", 0.25}}), 1,
         "Time Stretch would make the sound too long to process: it would last 0:00:04, and at most 0:00:03 fits in "
         "memory."},
        {AudioOp(AudioOpKind::insertSilence, true, {}, {}, {{"at", 0}, {"duration", 30}}), 1,
         "Insert Silence would make the sound too long to process: it would last 0:00:31, and at most 0:00:03 fits in "
         "memory."},
        {AudioOp(AudioOpKind::pan, true, {}, {}, {{"pan", 0.5}}), 2,
         "Pan would make the sound too long to process: it would last 0:00:02, and at most 0:00:01 fits in memory."},
        {AudioOp(AudioOpKind::pan, true, 0.5, 1.0, {{"pan", -1}}), 2,
         "Pan would make the sound too long to process: it would last 0:00:02, and at most 0:00:01 fits in memory."},
        {AudioOp(AudioOpKind::reverb, true, {}, {}, {}), 2,
         "Reverb would make the sound too long to process: it would last 0:00:02, and at most 0:00:01 fits in memory."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(spec(c.op.kind).title.toStdString());
        const PCM sound = test::monoSine(c.seconds, 8000);
        SoundMemory::setSampleLimit(8000 * 3);
        EXPECT_EQ(messageOf([&] { AudioProcessor::apply(c.op, sound); }), QString::fromUtf8(c.message));
        // A result that passes the lowered limit but fits a larger one is made.
        SoundMemory::setSampleLimit(8000 * 60);
        const PCM made = AudioProcessor::apply(c.op, sound);
        EXPECT_GT(made.frameCount() * made.channelCount(), 8000 * 3);
    }
    // What an operation is given may be past the limit (a lowered one here): only what it makes
    // counts, so a sound can always be cut down.
    SoundMemory::setSampleLimit(8000 * 3);
    const PCM long_ = test::monoSine(10, 8000);
    EXPECT_EQ(AudioProcessor::apply(AudioOp(AudioOpKind::trim, true, 2.0, 4.0), long_).frameCount(), 8000 * 2);
    EXPECT_EQ(AudioProcessor::apply(AudioOp(AudioOpKind::cut, true, 0.0, 8.0), long_).frameCount(), 8000 * 2);
}

// A file longer than fits in memory can still be cut down: when its chain begins with a trim,
// only the trimmed range is kept while the file is decoded, and the result is the trim of the
// whole sound. The sound itself, not an operation, is blamed when it is not trimmed first. A
// file that does not say how long it is (FLAC written to a pipe) is refused or cut down the same
// way, by the length measured when it was loaded, or where only a document says how long it is,
// once its decoding passes the limit: that length may be wrong either way, and one that says 30
// days of a 20 s sound used to refuse it for lasting 720 hours.
TEST_F(SoundMemoryTest, ASoundTooLongToHoldCanBeTrimmedToOneThatFits)
{
    if (QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty())
        GTEST_SKIP() << "needs the ffmpeg program";
    const QString wav = dir.filePath(QStringLiteral("long.wav")), flac = dir.filePath(QStringLiteral("long.flac"));
    AudioIO::write(test::stereoSine(20, 8000), wav);
    ASSERT_TRUE(test::pipedFlac({"-i", wav}, flac));
    ASSERT_EQ(AudioIO::Reader(flac).statedFrames(), 0);
    const AudioOp gain(AudioOpKind::gain, true, {}, {}, {{"db", -6}});
    const auto trim = [](double from, double to) { return AudioOp(AudioOpKind::trim, true, from, to); };
    // Frames from … to of the file's whole sound, with the gain after them when asked.
    using Made = std::function<PCM(const PCM &whole)>;
    const auto range = [](qint64 from, qint64 to, const std::optional<AudioOp> &then = std::nullopt) -> Made {
        return [=](const PCM &whole) {
            const PCM kept = whole.slice(from, to);
            return then ? AudioProcessor::apply(*then, kept) : kept;
        };
    };
    const struct {
        QList<AudioOp> ops;
        Made made;
        // With a limit of five seconds of 8 kHz stereo; "%1" is the file's name. The second
        // message, when there is one, is where the length known is not the sound's own.
        const char *message;
        const char *unstated;
    } cases[] = {
        {{trim(3.25, 6.5), gain}, range(26000, 52000, gain), nullptr, nullptr},
        {{trim(3.25, 6.5)}, range(26000, 52000), nullptr, nullptr},
        {{trim(1, 2)}, range(8000, 16000), nullptr, nullptr},
        {{trim(15, 30)}, range(120000, 160000), nullptr, nullptr},
        {{trim(2, 12)}, nullptr,
         "Trim would make the sound too long to process: it would last 0:00:10, and at most 0:00:05 fits in memory.",
         "Trim would make the sound too long to process: at most 0:00:05 fits in memory."},
        {{trim(25, 30)}, nullptr, "Trim needs a range (start and end within the sound's 20.00 s).", nullptr},
        {{gain}, nullptr, "%1 is too long to process: it lasts 0:00:20, and at most 0:00:05 of it fits in memory.",
         "%1 is too long to process: at most 0:00:05 of it fits in memory."},
        {{AudioOp(AudioOpKind::trim, false, 1.0, 2.0), gain}, nullptr,
         "%1 is too long to process: it lasts 0:00:20, and at most 0:00:05 of it fits in memory.",
         "%1 is too long to process: at most 0:00:05 of it fits in memory."},
    };
    // The piped file as loaded, its length measured, and as a document may hold it with a length
    // that is not its own, too short or too long: then what the file decodes to decides, once it
    // passes the limit.
    const struct {
        QString path;
        double length;
        bool ownLength;
    } sounds[] = {{wav, 20, true}, {flac, 20, true}, {flac, 1, false}, {flac, 30 * 86400, false}};
    AudioRenderer &renderer = AudioRenderer::shared();
    for (const auto &[path, length, ownLength] : sounds) {
        const QString name = QFileInfo(path).fileName();
        SoundMemory::setSampleLimit(std::nullopt);
        const PCM whole = AudioIO::read(path);
        SoundMemory::setSampleLimit(2 * 8000 * 5);
        for (const auto &c : cases) {
            SCOPED_TRACE(name.toStdString() + " of " + std::to_string(length) + " s: "
                         + (c.message ? c.message : "made"));
            renderer.clearMemo();
            // Loading measures a file that does not say how long it is.
            if (ownLength)
                renderer.decodedLength(path);
            Soundtrack s;
            s.path = path;
            s.sourceDuration = length;
            s.ops = c.ops;
            if (c.made) {
                EXPECT_EQ(renderer.processed(s), c.made(whole));
                // Only the trimmed range was held, never the whole sound.
                EXPECT_FALSE(renderer.memoKeys().contains(AudioRenderer::key(path, {})));
            } else {
                const char *message = !ownLength && c.unstated ? c.unstated : c.message;
                EXPECT_EQ(messageOf([&] { renderer.processed(s); }),
                          QString::fromUtf8(message).replace(QStringLiteral("%1"), name));
            }
        }
    }
    renderer.clearMemo();
}

// What a file says it holds refuses a chain that would make the sound too long before anything
// is decoded: a Repeat past its hours used to be refused only after the whole sound was.
TEST_F(SoundMemoryTest, AChainIsRefusedFromTheLengthItsFileStatesBeforeDecoding)
{
    const QString path = dir.filePath(QStringLiteral("two hours.wav"));
    ASSERT_TRUE(test::silentWav(path, 1000, 1, 7200));
    const struct {
        QList<AudioOp> ops;
        const char *message;  // with a limit of three hours of 1 kHz mono
    } cases[] = {
        {{AudioOp(AudioOpKind::duplicate, true, 0.0, 4000.0)}, "Repeat would make the sound longer than 3 hours."},
        {{AudioOp(AudioOpKind::gain), AudioOp(AudioOpKind::speed, true, {}, {}, {{"rate", 0.5}})},
         "Speed would make the sound too long to process: it would last 4:00:00, and at most 3:00:00 fits in memory."},
        {{AudioOp(AudioOpKind::pan)},
         "Pan would make the sound too long to process: it would last 2:00:00, and at most 1:30:00 fits in memory."},
    };
    AudioRenderer &renderer = AudioRenderer::shared();
    SoundMemory::setSampleLimit(1000 * 3 * 3600);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.message);
        renderer.clearMemo();
        Soundtrack s;
        s.path = path;
        s.sourceDuration = 7200;
        s.ops = c.ops;
        EXPECT_EQ(messageOf([&] { renderer.processed(s); }), QString::fromUtf8(c.message));
        EXPECT_EQ(renderer.memoKeys(), QStringList());  // nothing was decoded
    }
    renderer.clearMemo();
}

// Under a limit on its address space (a smaller machine, or a limit the user set), an operation
// that needs more than is left is refused before it allocates: an allocation that failed half way
// used to crash the program.
TEST_F(SoundMemoryTest, AnOperationWithoutTheMemoryItNeedsRefusesInsteadOfCrashing)
{
    const PCM sound({QList<float>(qsizetype(64) << 20, 0.25f)}, 48000);  // 256 MiB
    // Its length fits; only the memory to process it is missing.
    SoundMemory::setSampleLimit(qint64(1) << 29);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Only system calls and the operation itself here: the child has one thread.
        long pages = 0;
        if (FILE *statm = std::fopen("/proc/self/statm", "r")) {
            if (std::fscanf(statm, "%ld", &pages) != 1)
                pages = 0;
            std::fclose(statm);
        }
        const rlim_t room = rlim_t(pages) * rlim_t(::sysconf(_SC_PAGESIZE)) + (rlim_t(128) << 20);
        const rlimit limit{room, room};
        ::setrlimit(RLIMIT_AS, &limit);
        const AudioOp gain(AudioOpKind::gain, true, {}, {}, {{QStringLiteral("db"), -6}});
        const QString message = messageOf([&] { AudioProcessor::apply(gain, sound); });
        ::_exit(message == u"There isn't enough memory to apply Gain to the sound." ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status)) << "the child died of signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 0);
}

}  // namespace
