// Sounds too long to hold in memory: refused with their length before anything is decoded, or as
// soon as the decoded samples pass the limit when the file does not say how long it is;
// operations that would make a sound too long, or that lack the memory they need, refuse too.

#include "model/media_error.h"
#include "model/soundtrack.h"
#include "sound/sound_chain.h"
#include "sound/sound_file.h"
#include "sound/sound_memory.h"
#include "sound/waveform.h"
#include "sound_test_support.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace quorl;

namespace {

QString messageOf(const std::function<void()> &f)
{
    try {
        f();
    } catch (const MediaError &e) {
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
    QProcess ffmpeg;
    ffmpeg.setStandardOutputFile(path);
    ffmpeg.start(QStringLiteral("ffmpeg"), {"-v", "error", "-f", "lavfi", "-i", "sine=f=440:r=8000", "-t", "30", "-c:a",
                                            "flac", "-f", "flac", "-"});
    ASSERT_TRUE(ffmpeg.waitForFinished(60000) && ffmpeg.exitCode() == 0);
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
    SoundMemory::setSampleLimit(8000 * 3);
    const PCM second = test::monoSine(1, 8000);
    const struct {
        AudioOp op;
        const char *message;
    } cases[] = {
        {AudioOp(AudioOpKind::speed, true, {}, {}, {{"rate", 0.25}}),
         "Speed would make the sound too long to process: it would last 0:00:04, and at most 0:00:03 fits in memory."},
        {AudioOp(AudioOpKind::timeStretch, true, {}, {}, {{"rate", 0.25}}),
         "Time Stretch would make the sound too long to process: it would last 0:00:04, and at most 0:00:03 fits in "
         "memory."},
        {AudioOp(AudioOpKind::insertSilence, true, {}, {}, {{"at", 0}, {"duration", 30}}),
         "Insert Silence would make the sound too long to process: it would last 0:00:31, and at most 0:00:03 fits in "
         "memory."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(spec(c.op.kind).title.toStdString());
        EXPECT_EQ(messageOf([&] { AudioProcessor::apply(c.op, second); }), QString::fromUtf8(c.message));
        // A longer result that still fits is made.
        SoundMemory::setSampleLimit(8000 * 60);
        EXPECT_GT(AudioProcessor::apply(c.op, second).frameCount(), 8000 * 3);
        SoundMemory::setSampleLimit(8000 * 3);
    }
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
