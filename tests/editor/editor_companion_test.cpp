#include "editor/editor_model.h"
#include "editor_test_support.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <cmath>

using namespace quorl;
using namespace quorl::test;

namespace {

// The follower on a 10 s document at 30 fps, fed clocks by hand at 120 bpm with beat 0 at
// document time 0.
class FollowCompanionTest : public EditorFixture {
protected:
    void SetUp() override { model.setMode(WorkspaceMode::motion); }

    // A playing clock that puts the companion at document time `at` now (anchored now).
    OrvaneClock at(double documentTime) const
    {
        OrvaneClock k;
        k.playing = true;
        k.tempo = 120;
        k.anchorHost = time.host;
        k.anchorBeat = documentTime * 2;
        return k;
    }
    static OrvaneClock stopped()
    {
        return {};
    }
    // Reports the clock with the one before, as the link's poll does.
    void report(const OrvaneClock &clock)
    {
        model.followOrvane(clock, last);
        last = clock;
    }
    std::optional<OrvaneClock> last;
};

}  // namespace

TEST_F(FollowCompanionTest, ADesignWorkspaceAtRestIgnoresTheCompanion)
{
    model.setMode(WorkspaceMode::design);
    report(at(2));
    EXPECT_FALSE(model.isPlaying());
}

TEST_F(FollowCompanionTest, StartsWithTheCompanionAndToleratesSmallDrift)
{
    report(at(2));
    ASSERT_TRUE(model.isPlaying());
    EXPECT_EQ(model.playStartTime(), 2);
    EXPECT_EQ(model.playStartHost(), time.host);
    EXPECT_EQ(model.playhead(), 2);

    struct Case {
        double drift;  // how far the companion is ahead of the editor
        bool reanchors;
    };
    for (const Case &c : {Case{0.02, false}, Case{0.04, true}, Case{-0.04, true}, Case{0.0, false}}) {
        time.host += 1;
        const double local = model.playStartTime() + (time.host - model.playStartHost());
        const double startHost = model.playStartHost();
        // Same mapping moved on by one second, plus the drift.
        OrvaneClock k = *last;
        k.anchorHost = time.host;
        k.anchorBeat = (local + c.drift) * 2;
        report(k);
        EXPECT_EQ(model.playStartHost() != startHost, c.reanchors) << c.drift;
        if (c.reanchors) {
            EXPECT_DOUBLE_EQ(model.playStartTime(), local + c.drift);
        }
    }
}

TEST_F(FollowCompanionTest, ACountInHoldsThePlayheadAtZero)
{
    model.seek(3);
    report(at(-2));
    ASSERT_TRUE(model.isPlaying());
    EXPECT_EQ(model.playhead(), 0);
    EXPECT_EQ(model.playStartTime(), 0);
    EXPECT_EQ(model.playStartHost(), time.host + 2);
    time.host += 2.5;
    model.tick();
    EXPECT_DOUBLE_EQ(model.playhead(), 0.5);
}

TEST_F(FollowCompanionTest, AStopInTheEditorHoldsUntilTheCompanionJumps)
{
    report(at(2));
    model.togglePlay();
    ASSERT_FALSE(model.isPlaying());
    time.host += 1;
    OrvaneClock same = *last;  // the same mapping, polled later
    report(same);
    EXPECT_FALSE(model.isPlaying());

    OrvaneClock seeked = same;
    seeked.anchorHost = time.host;
    seeked.anchorBeat = 12;  // document time 6, far from where the mapping had it
    report(seeked);
    EXPECT_TRUE(model.isPlaying());
    EXPECT_EQ(model.playStartTime(), 6);
}

TEST_F(FollowCompanionTest, TheCompanionStoppingStopsTheEditorWithoutTellingIt)
{
    model.orvaneLink().setState(OrvaneLink::State::connected);
    QSignalSpy stops(&model.orvaneLink(), &OrvaneLink::stopRequested);
    report(at(2));
    ASSERT_TRUE(model.isPlaying());
    report(stopped());
    EXPECT_FALSE(model.isPlaying());
    EXPECT_EQ(stops.count(), 0);
}

TEST_F(FollowCompanionTest, PastTheEndLoopsOrIsIgnored)
{
    report(at(12.5));
    ASSERT_TRUE(model.isPlaying());
    EXPECT_DOUBLE_EQ(model.playStartTime(), 2.5);

    model.togglePlay();
    last.reset();
    model.setLoopPlayback(false);
    report(at(12.5));
    EXPECT_FALSE(model.isPlaying());
}

TEST_F(FollowCompanionTest, AnEmptyDocumentIsNeverStartedButStillStopped)
{
    model.mutateDocument([](QuorlDocument &d) { d.duration = 0; });
    report(at(1));
    EXPECT_FALSE(model.isPlaying());

    model.mutateDocument([](QuorlDocument &d) { d.duration = 10; });
    last.reset();
    report(at(1));
    ASSERT_TRUE(model.isPlaying());
    model.mutateDocument([](QuorlDocument &d) { d.duration = 0; });
    report(stopped());
    EXPECT_FALSE(model.isPlaying());
}

// A companion's numbers are each finite, but far enough apart that the time they give is not: the
// playhead must not take it (looped into the document it was NaN), whether at rest or playing.
TEST_F(FollowCompanionTest, AClockBeyondAnyFiniteTimeLeavesThePlayheadAlone)
{
    struct Case {
        const char *what;
        double tempo, anchorHost, anchorBeat;
    };
    const Case cases[] = {
        {"a beat near the largest double", 120, time.host, 1.7e308},
        {"a beat near the lowest double", 1, time.host, -1.7e308},
        {"a huge tempo anchored a while ago", 1e308, time.host - 100, 0},
        {"an anchor at the far past", 120, -1.7e308, 0},
    };
    for (const bool playing : {false, true}) {
        for (const Case &c : cases) {
            if (model.isPlaying())
                model.togglePlay();
            last.reset();
            model.seek(3);
            if (playing)
                report(at(2));
            const double startTime = model.playStartTime();
            OrvaneClock k;
            k.playing = true;
            k.tempo = c.tempo;
            k.anchorHost = c.anchorHost;
            k.anchorBeat = c.anchorBeat;
            EXPECT_FALSE(model.orvaneLink().quorlTime(time.host, k).has_value()) << c.what;
            report(k);
            model.tick();
            EXPECT_EQ(model.isPlaying(), playing) << c.what;
            EXPECT_EQ(model.playhead(), playing ? 2 : 3) << c.what;
            EXPECT_EQ(model.playStartTime(), startTime) << c.what;
            EXPECT_TRUE(std::isfinite(model.playStartHost())) << c.what;
        }
    }
}
