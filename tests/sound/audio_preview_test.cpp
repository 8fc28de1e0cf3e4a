/*
 * Checks the preview's scheduling decisions and the mixer's sample placement separately, without
 * audible playback. In the first half a preview gets its players from a factory that returns
 * fakes, so each sync of a document leaves a log of seeks, timed starts and pauses to compare. In
 * the second half real players feed a mixer whose blocks the tests render by hand at chosen host
 * times. Both halves read the time from a plain variable, so it moves only when a test changes it.
 */
#include "sound/audio_preview.h"
#include "sound/preview_mixer.h"
#include "sound/sound_file.h"
#include "sound_test_support.h"

#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using namespace quorl;

namespace {

// A player that only remembers what it was asked.
struct FakePlayer : PreviewPlayer {
    QString path;
    double playing = 0;
    bool ready = true;
    double position = 0;  // what currentTime() reports
    float volume = 1;
    int pauses = 0;
    QStringList calls;  // "seek 1.5", "at 1.5 @ 100.03", "pause"
    QList<double> *ratesAtEnd = nullptr;  // where it tells the rate it had when the preview let it go

    // By the time a test looks, the player is destroyed, so the last rate has to be written to a
    // list that outlives it. A player without such a list reports nothing.
    ~FakePlayer() override
    {
        if (ratesAtEnd)
            *ratesAtEnd << playing;
    }
    double rate() const override { return playing; }
    // Counted even at rate 0, so a repeated pause can be told from none. The position stays where
    // it was.
    void pause() override
    {
        ++pauses;
        playing = 0;
        calls << QStringLiteral("pause");
    }
    void setVolume(float v) override { volume = v; }
    bool isReady() const override { return ready; }
    double currentTime() const override { return position; }
    // Times are logged with four fixed decimals, so tests can compare whole strings: 1.999999 is
    // logged as 2.0000.
    void seekAndPlay(double item, float r) override
    {
        playing = r;
        position = item;
        calls << QStringLiteral("seek %1").arg(item, 0, 'f', 4);
    }
    void playAt(double item, double host, float r) override
    {
        playing = r;
        position = item;
        calls << QStringLiteral("at %1 @ %2").arg(item, 0, 'f', 4).arg(host, 0, 'f', 4);
    }
};

class AudioPreviewTest : public ::testing::Test {
protected:
    double now = 100;
    // Borrowed pointers: the preview owns the players, so an entry dangles once its player is
    // replaced or its preview is gone.
    QList<FakePlayer *> made;
    // Must be declared before the preview. Members are destroyed in reverse order, and players
    // that die with the preview still append here.
    QList<double> ratesAtEnd;
    AudioPreview preview{[this](const QString &path) {
                             auto p = std::make_unique<FakePlayer>();
                             p->path = path;
                             p->ratesAtEnd = &ratesAtEnd;
                             made << p.get();
                             return p;
                         },
                         [this] { return now; }};
    QuorlDocument doc;

    // The movie lasts 5 s while the layer by default shows for 10, so a layer can be visible at
    // times its source no longer covers.
    static Layer video(const QString &path, double in = 0, double out = 10, bool audio = true)
    {
        Layer l(LayerKind::video, path);
        VideoContent v;
        v.path = path;
        v.sourceDuration = 5;
        v.hasAudio = audio;
        l->video = v;
        l->inTime = in;
        l->outTime = out;
        return l;
    }
    // The cast holds because the fixture's factory makes nothing but FakePlayers; a null result
    // stays null.
    FakePlayer *layerPlayer(const Layer &l) const { return static_cast<FakePlayer *>(preview.layerPlayer(l->id)); }
    FakePlayer *track() const { return static_cast<FakePlayer *>(preview.soundtrackPlayer()); }
    // With 8 s of sound, a start of 2 puts the end at 10.
    void withSoundtrack(double start = 0)
    {
        Soundtrack s;
        s.path = QStringLiteral("/sounds/a.wav");
        s.sourceDuration = 8;
        s.start = start;
        doc.soundtrack = s;
    }
};

}  // namespace

TEST_F(AudioPreviewTest, NotPlayingOnlyPauses)
{
    withSoundtrack();
    doc.layers() = {video(QStringLiteral("a.mov"))};
    preview.sync(doc, 1, true, std::nullopt);
    // One player for the soundtrack and one for the layer. Without this check the loop below could
    // pass over an empty list.
    ASSERT_EQ(made.size(), 2);
    preview.sync(doc, 1, false, PlaybackAnchor{1, 100});
    for (FakePlayer *p : made)
        EXPECT_EQ(p->rate(), 0);
    // The soundtrack is paused even when it already was.
    const int before = track()->pauses;
    preview.stopAll();
    EXPECT_EQ(track()->pauses, before + 1);
}

TEST_F(AudioPreviewTest, OnlyAudibleTopLevelVideoLayersSound)
{
    Layer silent = video(QStringLiteral("silent.mov"), 0, 10, false);
    Layer noContent = video(QStringLiteral("none.mov"));
    noContent->video.reset();
    Layer hidden = video(QStringLiteral("hidden.mov"));
    hidden->visible = false;
    Layer late = video(QStringLiteral("late.mov"), 3, 10);
    Layer ending = video(QStringLiteral("ending.mov"), 0, 2);
    Layer inGroup(LayerKind::group, QStringLiteral("G"));
    inGroup->children = {video(QStringLiteral("grouped.mov"))};
    Layer heard = video(QStringLiteral("heard.mov"));
    doc.layers() = {silent, noContent, hidden, late, ending, inGroup, heard};

    preview.sync(doc, 2 - 1e-6, true, std::nullopt);
    EXPECT_EQ(preview.layerPlayer(silent->id), nullptr);
    EXPECT_EQ(preview.layerPlayer(noContent->id), nullptr);
    EXPECT_EQ(preview.layerPlayer(inGroup->id), nullptr);
    // Hidden and out-of-range layers do get a player, only a stopped one; layers without sound or
    // content, and groups, get none.
    EXPECT_EQ(layerPlayer(hidden)->rate(), 0);
    EXPECT_EQ(layerPlayer(late)->rate(), 0);
    EXPECT_EQ(layerPlayer(ending)->rate(), 0);  // at out − 1e-6 it is already outside
    EXPECT_EQ(layerPlayer(heard)->calls, QStringList{QStringLiteral("seek 2.0000")});

    // Later the late layer comes in and starts at the clock's position.
    preview.sync(doc, 3.5, true, PlaybackAnchor{3.5, 100.2});
    // Layer time 3.5 − 3 = 0.5. The anchor's host time is 0.2 s ahead of now, so the start keeps
    // it and needs no lead added.
    EXPECT_EQ(layerPlayer(late)->calls, QStringList{QStringLiteral("at 0.5000 @ 100.2000")});
    EXPECT_EQ(layerPlayer(heard)->calls.size(), 1);  // a playing player is left alone
}

// The wanted movie time is sourceStart + time × speed, and a timed start adds 0.03 s × speed
// because it is set 0.03 s ahead of now. For example 1 × 2 + 0.03 × 2 = 2.06. The result is held
// between 0 and 4.999, a millisecond short of the 5 s movie: 2 + 4 + 0.03 = 6.03 becomes 4.999,
// and −2.97 becomes 0. Clamping moves the movie time only; the host time stays 100.03.
TEST_F(AudioPreviewTest, VideoStartsAreClampedToTheMovie)
{
    struct Case {
        double time;
        double sourceStart;
        double speed;
        bool ready;
        QString call;
    };
    const QList<Case> cases{
        {1, 0, 1, true, QStringLiteral("at 1.0300 @ 100.0300")},   // the start lead
        {1, 0, 2, true, QStringLiteral("at 2.0600 @ 100.0300")},
        {4, 2, 1, true, QStringLiteral("at 4.9990 @ 100.0300")},   // past the movie's end
        {0, -3, 1, true, QStringLiteral("at 0.0000 @ 100.0300")},  // before its start
        {1, 0, 1, false, QStringLiteral("seek 1.0000")},            // not ready: seek at once
    };
    for (const Case &c : cases) {
        // The previous case's preview took its players with it, so the old pointers must go and
        // made[0] be this case's player.
        made.clear();
        AudioPreview fresh([this](const QString &) {
            auto p = std::make_unique<FakePlayer>();
            made << p.get();
            return p;
        }, [this] { return now; });
        Layer v = video(QStringLiteral("m.mov"));
        v->video->sourceStart = c.sourceStart;
        v->video->speed = c.speed;
        doc.layers() = {v};
        // The first sync makes the player; it is told how ready it is before it starts.
        fresh.sync(doc, c.time, true, std::nullopt);
        // A player that is still running would be left alone by the next sync; stopping it forces
        // a new start. Clearing the log then drops the first seek and this pause.
        fresh.stopAll();
        made[0]->calls.clear();
        made[0]->ready = c.ready;
        fresh.sync(doc, c.time, true, PlaybackAnchor{c.time, 100});
        EXPECT_EQ(made[0]->calls, QStringList{c.call}) << c.time << " " << c.sourceStart << " " << c.speed;
    }
}

TEST_F(AudioPreviewTest, SwitchingArtboardsSilencesThePreviousOnes)
{
    Layer a = video(QStringLiteral("a.mov"));
    doc.layers() = {a};
    doc.artboards.append(Artboard());
    preview.sync(doc, 1, true, std::nullopt);
    ASSERT_NE(layerPlayer(a)->rate(), 0);
    doc.activeIndex = 1;
    preview.sync(doc, 1, true, std::nullopt);
    // The layer is no longer on the active artboard, yet its player is kept and can still be
    // looked up; it is only stopped.
    EXPECT_EQ(layerPlayer(a)->rate(), 0);
}

TEST_F(AudioPreviewTest, SoundtrackFollowsItsRangeMuteAndPath)
{
    withSoundtrack(2);
    doc.soundtrack->fadeIn = 1;
    struct Case {
        double time;
        bool plays;
        float volume;
    };
    // Audible from 2 to 10 (the document's end), both bounds inside.
    for (const Case &c : {Case{1.99, false, 1}, Case{2, true, 0}, Case{2.5, true, 0.5}, Case{10, true, 1}}) {
        // Each case has to begin from a stopped player, or the one already running would carry on
        // and the last logged call would not be this case's seek.
        preview.stopAll();
        preview.sync(doc, c.time, true, std::nullopt);
        EXPECT_EQ(track()->rate() != 0, c.plays) << c.time;
        if (c.plays) {
            // The fade-in gives (time − start) / fadeIn: 0 at 2 s, where the player already runs
            // though silent, and (2.5 − 2) / 1 = 0.5 at 2.5 s.
            EXPECT_FLOAT_EQ(track()->volume, c.volume) << c.time;
        }
    }
    EXPECT_EQ(track()->calls.last(), QStringLiteral("seek 8.0000"));  // item time = time − start

    doc.soundtrack->muted = true;
    preview.sync(doc, 3, true, std::nullopt);
    EXPECT_EQ(track()->rate(), 0);
    doc.soundtrack->muted = false;

    // A new file to play (a finished rendering, another source) makes a new player.
    FakePlayer *old = track();
    doc.soundtrack->path = QStringLiteral("/sounds/b.wav");
    preview.sync(doc, 3, true, std::nullopt);
    // The old pointer is only compared, not followed, since its player has been destroyed; what it
    // last did is read from ratesAtEnd.
    EXPECT_NE(track(), old);
    EXPECT_EQ(track()->path, QStringLiteral("/sounds/b.wav"));
    // The old player is gone; it was paused before it went.
    ASSERT_EQ(ratesAtEnd.size(), 1);
    EXPECT_EQ(ratesAtEnd.last(), 0);
    EXPECT_EQ(preview.soundtrackPath(), QStringLiteral("/sounds/b.wav"));
}

TEST_F(AudioPreviewTest, SuppressedSoundtrackStaysSilentWhileVideosSound)
{
    withSoundtrack();
    Layer v = video(QStringLiteral("v.mov"));
    doc.layers() = {v};
    preview.suppressSoundtrack = true;
    preview.sync(doc, 1, true, std::nullopt);
    EXPECT_NE(layerPlayer(v)->rate(), 0);
    // Either outcome will do: no soundtrack player made at all, or one that stands still.
    ASSERT_TRUE(track() == nullptr || track()->rate() == 0);
}

// The expected position is now − 100 + 1. At now = 102 that is 3, so a player at 3.04 is
// restarted, while one at 2.03 when 2 was expected is left alone. The tolerance thus lies between
// 0.03 and 0.04 s, and running behind counts like running ahead. The third and fourth cases share
// a drift of 0.2: 0.3 s after the last check it goes unmeasured, at 0.6 s it is acted on.
TEST_F(AudioPreviewTest, DriftBeyondToleranceRestartsOnTheClock)
{
    withSoundtrack();
    const PlaybackAnchor clock{1, 100};
    preview.sync(doc, 1, true, clock);
    ASSERT_EQ(track()->calls, QStringList{QStringLiteral("at 1.0300 @ 100.0300")});

    struct Case {
        double advance;  // seconds since the last step
        double drift;    // actual minus expected
        bool restarts;
    };
    const QList<Case> cases{
        {1.0, 0.03, false},
        {1.0, 0.04, true},
        {0.3, 0.2, false},  // measured no sooner than half a second after the last check
        {0.3, 0.2, true},
        {1.0, -0.04, true},
    };
    for (const Case &c : cases) {
        now += c.advance;
        track()->calls.clear();
        track()->position = now - clock.host + clock.time + c.drift;
        preview.sync(doc, now - clock.host + clock.time, true, clock);
        EXPECT_EQ(!track()->calls.isEmpty(), c.restarts) << c.drift;
        if (c.restarts) {
            // The restart pauses first and ends in a timed start, not a plain seek, so that the
            // player is tied to the clock again.
            EXPECT_EQ(track()->calls.first(), QStringLiteral("pause"));
            EXPECT_TRUE(track()->calls.last().startsWith(QStringLiteral("at "))) << track()->calls.last().toStdString();
        }
    }
}

// ---- the mixer -----------------------------------------------------------------------------------

class PreviewMixerTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    double now = 10;
    std::shared_ptr<PreviewMixer> mixer = std::make_shared<PreviewMixer>([this] { return now; }, false);

    // 2 s of mono 48 kHz whose sample i is i / 96000.
    QString rampFile()
    {
        const QString path = dir.filePath(QStringLiteral("ramp.wav"));
        // On a ramp each sample's value names its frame: 0.25 is frame 24000, half a second in. A
        // misplaced voice therefore shows up as a wrong value.
        AudioIO::write(test::ramp(96000, 48000), path);
        return path;
    }
    void waitForBuffer()
    {
        // Waits up to a minute for one second of sound at 48 kHz. A failed ASSERT leaves only this
        // helper, which is why callers wrap it in ASSERT_NO_FATAL_FAILURE.
        ASSERT_TRUE(QTest::qWaitFor([&] { return mixer->bufferedFrames() >= 48000; }, 60000));
    }
};

TEST_F(PreviewMixerTest, VoicesArePlacedByTheHostClock)
{
    std::unique_ptr<PreviewPlayer> player = mixer->player(rampFile());
    player->playAt(0.5, 10.25, 1);
    ASSERT_NO_FATAL_FAILURE(waitForBuffer());
    std::vector<float> out(2 * 4800);
    mixer->render(out.data(), 4800, 10.2);  // 50 ms of silence, then the voice
    EXPECT_EQ(out[0], 0.0f);
    EXPECT_EQ(out[2 * 2399], 0.0f);
    // The voice starts 10.25 − 10.2 = 0.05 s into the block, at frame 2400, with file frame 0.5 ×
    // 48000 = 24000. Output is interleaved stereo, and the mono file sounds equally in both
    // channels.
    for (qint64 j : {2400, 3000, 4799}) {
        const float expected = float(24000 + (j - 2400)) / 96000;
        EXPECT_NEAR(out[2 * j], expected, 2e-4) << j;
        EXPECT_NEAR(out[2 * j + 1], expected, 2e-4) << j;
    }
    EXPECT_DOUBLE_EQ(player->currentTime(), 0.5);  // the clock has not reached the start yet
    now = 10.5;
    // The position follows the clock, not the frames rendered: 0.5 + (10.5 − 10.25), though only
    // 0.05 s of the voice has been mixed.
    EXPECT_DOUBLE_EQ(player->currentTime(), 0.75);

    // A lower volume is reached over one block, without a step.
    player->setVolume(0.5f);
    mixer->render(out.data(), 4800, 10.3);
    // This block opens 0.05 s after the voice's start, at file frame 24000 + 2400 = 26400, still
    // at full volume; its last frame has reached half.
    EXPECT_NEAR(out[0], float(26400) / 96000, 2e-4);
    EXPECT_NEAR(out[2 * 4799], 0.5f * float(26400 + 4799) / 96000, 2e-4);

    player->pause();
    EXPECT_EQ(player->rate(), 0);
    mixer->render(out.data(), 4800, 10.4);
    // The ramp has no negative samples, so a maximum of 0 means silence throughout. The buffer
    // still held the previous block, so render must overwrite it.
    EXPECT_EQ(*std::max_element(out.begin(), out.end()), 0.0f);
}

// A start is heard at the voice's own volume from its first frame, whatever it played at
// before: a faded-in soundtrack begins in silence, not with a blip at the old level.
TEST_F(PreviewMixerTest, AVoiceStartsAtItsOwnVolume)
{
    for (const bool playedBefore : {false, true}) {
        SCOPED_TRACE(playedBefore ? "restarted after playing at full volume" : "a new voice");
        std::unique_ptr<PreviewPlayer> player = mixer->player(rampFile());
        std::vector<float> out(2 * 4800);
        if (playedBefore) {
            player->playAt(0, 10, 1);
            ASSERT_NO_FATAL_FAILURE(waitForBuffer());
            mixer->render(out.data(), 4800, 10.1);
            player->pause();
        }
        // Set while the voice is not playing, so the new volume applies at once instead of gliding
        // over a block as it does for a running voice.
        player->setVolume(0.25f);
        player->playAt(0.5, 10.25, 1);
        ASSERT_NO_FATAL_FAILURE(waitForBuffer());
        mixer->render(out.data(), 4800, 10.2);
        // The first two frames are where a leftover level would show: frame 2400 must be 0.25 ×
        // 0.25 = 0.0625, whereas the old full volume would give 0.25.
        for (qint64 j : {2400, 2401, 3000, 4799})
            EXPECT_NEAR(out[2 * j], 0.25f * float(24000 + (j - 2400)) / 96000, 2e-4) << j;
    }
}

TEST_F(PreviewMixerTest, APlayerThatGoesTakesItsVoice)
{
    std::unique_ptr<PreviewPlayer> missing = mixer->player(dir.filePath(QStringLiteral("none.wav")));
    // The voice exists as soon as the player does, even when its file cannot be opened.
    EXPECT_EQ(mixer->voiceCount(), 1);
    missing->seekAndPlay(0, 1);
    // Filled with ones, so the silence below has to come from render and not from a fresh buffer.
    std::vector<float> out(2 * 480, 1.0f);
    mixer->render(out.data(), 480, 10);
    EXPECT_EQ(*std::max_element(out.begin(), out.end()), 0.0f);  // a file that cannot open is silent
    missing.reset();
    EXPECT_EQ(mixer->voiceCount(), 0);
}
