// Libraries loaded at their first use (FFmpeg, FFTW, Rubber Band) that cannot be loaded: the
// operation that needed one fails with the system's reason, the program goes on, and the next
// use loads the library. Each test runs in a process of its own, where none is loaded yet.

#include "../support/child_process.h"
#include "sound_test_support.h"

#include "model/media_error.h"
#include "sound/lazy_library.h"
#include "sound/preview_mixer.h"
#include "sound/sound_chain.h"
#include "sound/sound_file.h"
#include "sound/sound_stream.h"

#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

using namespace quorl;

namespace {

const char *const mapFailure = "libexample.so.1: failed to map segment from shared object";

QString refusedLoad(const char *library)
{
    return QStringLiteral("Quorl could not load %1: %2.").arg(QString::fromLatin1(library), QString::fromLatin1(mapFailure));
}

// What the operation threw; empty when it went through.
QString messageThrownBy(const std::function<void()> &operation)
{
    try {
        operation();
    } catch (const MediaError &e) {
        return e.message();
    }
    return {};
}

class LibraryLoad : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // Written without FFmpeg: a WAV is plain samples behind a header.
        AudioIO::write(test::stereoSine(1), wav);
    }
    void TearDown() override { LazyLibrary::failLoadsForTesting({}); }

    QTemporaryDir dir;
    const QString wav = dir.filePath(QStringLiteral("tone.wav"));
};

}  // namespace

TEST_F(LibraryLoad, EachOperationFailsWithTheReasonUntilItsLibraryLoads)
{
    if (!test::inFreshProcess())
        return;
    const PCM sound = test::stereoSine(1);
    const struct {
        const char *name;
        const char *library;
        std::function<void()> operation;
    } cases[] = {
        {"decoding", "FFmpeg", [&] { EXPECT_GT(AudioIO::read(wav).frameCount(), 0); }},
        {"streaming for playback", "FFmpeg", [&] { SoundStream stream(wav, 48000); }},
        {"noise reduction", "FFTW", [&] { AudioProcessor::apply(AudioOp(AudioOpKind::noiseReduction), sound); }},
        {"pitch shift", "Rubber Band",
         [&] { AudioProcessor::apply(AudioOp(AudioOpKind::pitchShift, true, {}, {}, {{QStringLiteral("semitones"), 3}}), sound); }},
    };

    LazyLibrary::failLoadsForTesting(mapFailure);
    for (const auto &c : cases)
        EXPECT_EQ(messageThrownBy(c.operation), refusedLoad(c.library)) << c.name;
    // Each failure is tried again at the next use: once loading works, everything goes through.
    LazyLibrary::failLoadsForTesting({});
    for (const auto &c : cases)
        EXPECT_EQ(messageThrownBy(c.operation), QString()) << c.name;
}

TEST_F(LibraryLoad, APlaybackVoiceThatCannotOpenItsFileTriesAgainAtItsNextStart)
{
    if (!test::inFreshProcess())
        return;
    const auto mixer = std::make_shared<PreviewMixer>([] { return 0.0; }, false);
    LazyLibrary::failLoadsForTesting(mapFailure);
    const std::unique_ptr<PreviewPlayer> player = mixer->player(wav);
    player->seekAndPlay(0, 1);
    // Its decoder thread ends with the failure instead of taking the program down.
    ASSERT_TRUE(QTest::qWaitFor([&] { return mixer->failedVoiceCount() == 1; }, 60000));
    EXPECT_FALSE(player->isReady());

    LazyLibrary::failLoadsForTesting({});
    player->seekAndPlay(0, 1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return player->isReady() && mixer->bufferedFrames() > 0; }, 60000));
    EXPECT_EQ(mixer->failedVoiceCount(), 0);
}
