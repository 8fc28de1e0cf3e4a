// Views give way to an agent at work: a refresh asked for while tool calls keep coming waits for
// a quiet moment, and never longer than the longest wait, so the window still follows.

#include "editor/agent_activity.h"
#include "../support/patience.h"

#include <QCoreApplication>
#include <QTest>

#include <vector>

#include <gtest/gtest.h>

namespace quorl {
namespace {

class AgentActivityTest : public ::testing::Test {
protected:
    AgentActivityTest() { AgentActivity::setClock([this] { return now; }); }
    ~AgentActivityTest() override { AgentActivity::setClock({}); }

    qint64 now = 1000;  // the steady clock, moved by hand; the timers run in real time
    QObject context;
    int runs = 0;

    void ask() { AgentActivity::whenQuiet(&context, [this] { ++runs; }); }
    void ask(std::function<void()> refresh) { AgentActivity::whenQuiet(&context, std::move(refresh)); }
    // A few turns of the event loop, time for a refresh that is wrongly due to run. The timers
    // are due within a few milliseconds; on a busy machine they may come later, and then a check
    // that nothing ran is only weaker, never wrong.
    static void turns() { QTest::qWait(15); }
    // Whether the refreshes asked for so far come to `count`: it waits for them to run (however
    // late a busy machine turns the loop), then for a few turns more, for one too many.
    bool ranTimes(int count)
    {
        (void)QTest::qWaitFor([&] { return runs >= count; }, test::patience);
        turns();
        return runs == count;
    }
};

TEST_F(AgentActivityTest, WithoutAnAgentARefreshRunsOnTheNextTurn)
{
    ask();
    EXPECT_EQ(runs, 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(runs, 1);
}

TEST_F(AgentActivityTest, ARefreshWaitsForAQuietMomentButNoLongerThanTheLongestWait)
{
    AgentActivity::note();
    ask();
    turns();
    EXPECT_EQ(runs, 0) << "ran while the agent was just heard";
    now += AgentActivity::quietMs;
    EXPECT_TRUE(ranTimes(1));

    // Calls every two milliseconds: never quiet, so the refresh comes at the longest wait.
    const qint64 asked = now;
    AgentActivity::note();
    ask();
    while (now < asked + AgentActivity::longestWaitMs - 2) {
        now += 2;
        AgentActivity::note();
        turns();
        ASSERT_EQ(runs, 1) << "ran " << now - asked << " ms after it was asked for";
    }
    now += 4;
    AgentActivity::note();
    EXPECT_TRUE(ranTimes(2)) << runs;
}

// A view that follows the document as an agent's calls change it, a few milliseconds apart: it
// follows at most once a frame, and still follows as the calls go on.
TEST_F(AgentActivityTest, DuringCallsAViewFollowsAtMostOnceAFrame)
{
    for (const int gap : {2, 6, 10, 20}) {
        SCOPED_TRACE(gap);
        std::vector<qint64> followed;  // when, on the hand-moved clock
        bool pending = false;
        const qint64 begin = now;
        while (now < begin + 400) {
            AgentActivity::note();  // a call begins, changes the document and ends a moment later
            if (!pending) {
                pending = true;
                ask([&] {
                    pending = false;
                    followed.push_back(now);
                });
            }
            now += 1;
            AgentActivity::note();
            now += gap;  // quiet until the next call
            turns();
        }
        now += AgentActivity::longestWaitMs;
        (void)QTest::qWaitFor([&] { return !pending; }, test::patience);
        ASSERT_FALSE(pending);
        EXPECT_GE(followed.size(), 400u / AgentActivity::longestWaitMs);
        for (size_t i = 1; i < followed.size(); ++i)
            EXPECT_GE(followed[i] - followed[i - 1], AgentActivity::frameMs) << "followed twice within a frame";
        now += 1000;
    }
}

TEST_F(AgentActivityTest, NothingRunsOnceItsContextIsGone)
{
    auto *gone = new QObject;
    AgentActivity::note();
    AgentActivity::whenQuiet(gone, [this] { ++runs; });
    EXPECT_EQ(AgentActivity::waiting(), 1);
    delete gone;
    now += AgentActivity::quietMs;
    // The timer that held it goes when it is due, which a busy machine may make late: wait for
    // that, not for a fixed few turns.
    EXPECT_TRUE(QTest::qWaitFor([] { return AgentActivity::waiting() == 0; }, test::patience))
        << "a refresh that went with its context waits no more";
    turns();
    EXPECT_EQ(runs, 0);
}

// What a caller waits on to act on what the views show: every refresh asked for and not yet run,
// whether it waits for the next turn or for the agent to fall quiet.
TEST_F(AgentActivityTest, WaitingCountsTheRefreshesNotYetRun)
{
    ASSERT_EQ(AgentActivity::waiting(), 0);
    ask();
    AgentActivity::note();
    ask();
    EXPECT_EQ(AgentActivity::waiting(), 2);
    QCoreApplication::processEvents();
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(AgentActivity::waiting(), 1) << "the one waiting for a quiet moment";
    now += AgentActivity::longestWaitMs;
    EXPECT_TRUE(ranTimes(2));
    EXPECT_EQ(AgentActivity::waiting(), 0);
}

}  // namespace
}  // namespace quorl
