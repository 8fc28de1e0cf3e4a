/*
 * Checks how SoundAudition works out what is heard, when its stop timer ends it, how one audition
 * replaces another, and where decoded sound is written, all without playing anything. The fixture
 * gives the shared audition a factory for fake players that write to one log. The tests hold that
 * log too, so the calls can be read whatever becomes of the player. Timers of 0 ms get their turn
 * when a test runs the event loop through settle().
 */
#include "sound/sound_audition.h"

#include "model/media_error.h"
#include "sound_test_support.h"
#include "sound/sound_file.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace quorl {
namespace {

// Plays nothing; remembers what it was asked. Every file lasts ten seconds, "bad" cannot open.
struct FakePlayer : SoundAudition::Player {
    struct Log {
        QStringList opened;
        QList<double> playedFrom;
        int stops = 0;
    };
    explicit FakePlayer(std::shared_ptr<Log> log) : log(std::move(log)) {}
    double open(const QString &path) override
    {
        // Thrown before the path is logged, so the log lists only files that did open.
        if (path.endsWith(u"bad"))
            throw MediaError(QStringLiteral("Couldn't open bad."));
        log->opened << path;
        return 10;
    }
    void play(double from) override { log->playedFrom << from; }
    void stop() override { ++log->stops; }
    std::shared_ptr<Log> log;
};

class Audition : public ::testing::Test {
protected:
    std::shared_ptr<FakePlayer::Log> log = std::make_shared<FakePlayer::Log>();
    SoundAudition &audition = SoundAudition::shared();

    void SetUp() override
    {
        // The lambda keeps its own shared pointer to the log, so it does not depend on the fixture
        // object.
        audition.setPlayerFactory([log = log] { return std::make_unique<FakePlayer>(log); });
    }
    void TearDown() override { audition.setPlayerFactory({}); }
    static void settle()
    {
        // processEvents() does not wait, so only timers already due can fire here.
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }
};

TEST_F(Audition, SecondsHeardAndWhereItStarts)
{
    // With ten seconds of sound, a start at 2 leaves 8: asking for 30 returns 8, yet the timer
    // keeps the full 30000 ms. Without a duration no timer is set.
    const struct {
        double start;
        std::optional<double> duration;
        double seconds;
        double from;
        std::optional<int> timerMs;
    } cases[] = {
        {2, 3, 3, 2, 3000},
        {2, 30, 8, 2, 30000},
        {2, std::nullopt, 8, 2, std::nullopt},
        {-4, std::nullopt, 10, 0, std::nullopt},
        {12, std::nullopt, 0, 10, std::nullopt},  // past the end: at the end, nothing heard
        {std::nan(""), 1, 1, 0, 1000},
        {0, -1, -1, 0, 0},                          // ends at once
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.start);
        EXPECT_EQ(audition.play(QStringLiteral("/sounds/a.caf"), c.start, c.duration), c.seconds);
        EXPECT_EQ(log->playedFrom.last(), c.from);
        EXPECT_EQ(audition.stopTimerInterval(), c.timerMs);
        EXPECT_TRUE(audition.isPlaying());
    }
    settle();  // the last one's timer of 0 ms ends it
    EXPECT_FALSE(audition.isPlaying());
}

TEST_F(Audition, ANewAuditionStopsTheOldOneAndItsTimer)
{
    // The 0 ms timer is still pending when the second audition starts.
    audition.play(QStringLiteral("/sounds/a.caf"), 0, 0.0);
    const int stopsBefore = log->stops;
    audition.play(QStringLiteral("/sounds/b.caf"), 0, std::nullopt);
    EXPECT_EQ(log->stops, stopsBefore + 1);
    settle();  // the first audition's timer is gone: it cannot end the second
    EXPECT_TRUE(audition.isPlaying());
    EXPECT_EQ(log->opened.last(), QStringLiteral("/sounds/b.caf"));

    // A file that cannot be opened still ends the audition before it.
    EXPECT_THROW(audition.play(QStringLiteral("/sounds/bad"), 0, std::nullopt), MediaError);
    EXPECT_FALSE(audition.isPlaying());

    audition.stop();
    audition.stop();  // harmless when idle
    EXPECT_FALSE(audition.isPlaying());
}

TEST_F(Audition, DecodedSoundGoesThroughAFileOnlyItsUserCanReach)
{
    const PCM tone = test::monoSine(0.25);
    EXPECT_EQ(audition.play(tone, 0, std::nullopt), 10);  // the fake's length
    const QString file = log->opened.last();
    EXPECT_EQ(file, SoundAudition::previewPath());
    EXPECT_EQ(QFileInfo(file).fileName(), QStringLiteral("quorl-preview.caf"));
    EXPECT_NEAR(AudioIO::read(file).duration(), 0.25, 0.01);

    // lstat() does not follow a symbolic link, so a link in the folder's place would fail the
    // directory check.
    struct stat folder {};
    ASSERT_EQ(::lstat(QFile::encodeName(QFileInfo(file).path()).constData(), &folder), 0);
    EXPECT_TRUE(S_ISDIR(folder.st_mode));
    EXPECT_EQ(folder.st_uid, ::getuid());
    EXPECT_EQ(folder.st_mode & 0777, 0700u);
    audition.stop();
}

}  // namespace
}  // namespace quorl
