#include "sound/stream_clock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace quorl;

namespace {

constexpr int rate = 48000;

// A sound server's output as seen by a pull-mode sink: it keeps `queue` seconds written ahead,
// asked for in blocks of 2048 frames in bursts of `burst`, and reports its played position off by
// up to `jitter` seconds. Once `stallAt` seconds are played, it plays nothing for `stallFor`.
// From `offAt` seconds on, for `offFor`, it reports its position `off` seconds ahead.
struct Output {
    int burst = 3;
    double queue = 0.2;
    double jitter = 0.012;
    double stallAt = -1;
    double stallFor = 0;
    double speed = 1;  // the device's clock against the host's
    double offAt = -1;
    double offFor = 0;
    double off = 0;
};

struct Block {
    double host;  // what the clock said
    double truth;  // when the block really sounds
};

std::vector<Block> play(const Output &o, double seconds, double moveAt = OutputClock::drift)
{
    OutputClock clock(rate, moveAt);
    std::vector<Block> blocks;
    const qint64 n = 2048;
    const double t0 = 100;  // frame 0 sounds then
    double now = t0;
    qint64 written = 0;
    int k = 0;
    while (now < t0 + seconds) {
        const double e = (now - t0) * o.speed;
        const double played = o.stallAt >= 0 && e > o.stallAt ? std::max(o.stallAt, e - o.stallFor) : e;
        while (double(written) / rate < played + o.queue) {
            const double frame = double(written) / rate;
            const double truth = t0 + (o.stallAt >= 0 && frame > o.stallAt ? frame + o.stallFor : frame) / o.speed;
            const double off = e >= o.offAt && e < o.offAt + o.offFor ? o.off : 0;
            blocks.push_back({clock.next(now, played + off + o.jitter * std::sin(double(++k) * 1.7), n), truth});
            written += n;
        }
        now += double(o.burst * n) / rate;
    }
    return blocks;
}

int jumps(const std::vector<Block> &blocks)
{
    int n = 0;
    for (size_t i = 1; i < blocks.size(); ++i)
        if (std::abs(blocks[i].host - blocks[i - 1].host - 2048.0 / rate) > 2048.0 / rate * OutputClock::slew + 1e-9)
            ++n;
    return n;
}

}  // namespace

TEST(OutputClock, BlocksFollowEachOtherWhateverTheDeviceReports)
{
    // Block after block without a gap or an overlap (the pitch holds), near when they sound.
    struct Case {
        const char *name;
        Output output;
    };
    for (const Case &c : {Case{"steady", {1, 0.1, 0.0}}, Case{"bursts and jitter", {3, 0.2, 0.012}},
                          Case{"long queue, big bursts", {6, 0.5, 0.015}}, Case{"device 0.02 % slow", {3, 0.2, 0.012, -1, 0, 0.9998}}}) {
        const std::vector<Block> blocks = play(c.output, 60);
        EXPECT_EQ(jumps(blocks), 0) << c.name;
        double worst = 0;
        for (const Block &b : blocks)
            worst = std::max(worst, std::abs(b.host - b.truth));
        // The first block takes the device's word, jitter and all; later ones never stray further.
        EXPECT_LT(worst, c.output.jitter + 0.005) << c.name;
    }
}

TEST(OutputClock, AStalledDeviceMovesTheLineOnce)
{
    const std::vector<Block> blocks = play({2, 0.2, 0.005, 3.0, 0.4}, 10);
    EXPECT_EQ(jumps(blocks), 1);
    EXPECT_NEAR(blocks.back().host, blocks.back().truth, 0.01);
}

// A device whose word is 30 ms off for a second: a clock that moves only on a stall (as the
// count-in's clicks, which must fall a beat apart) keeps its line, and still follows a stall.
TEST(OutputClock, AClockThatMovesOnlyOnAStallKeepsItsLine)
{
    Output wandering{2, 0.2, 0.005};
    wandering.offAt = 2;
    wandering.offFor = 1;
    wandering.off = 0.03;
    EXPECT_GE(jumps(play(wandering, 6)), 1);
    EXPECT_EQ(jumps(play(wandering, 6, OutputClock::stall)), 0);
    const std::vector<Block> stalled = play({2, 0.2, 0.005, 3.0, 0.4}, 10, OutputClock::stall);
    EXPECT_EQ(jumps(stalled), 1);
    EXPECT_NEAR(stalled.back().host, stalled.back().truth, 0.01);
}

TEST(InputClock, TheLeastDelayedBlockPlacesTheLine)
{
    // Frames captured from host time 50 on, 2400 a block, delivered 5…45 ms late.
    InputClock clock(rate);
    const double delays[] = {0.045, 0.030, 0.012, 0.040, 0.005, 0.020, 0.035, 0.010};
    double previousEnd = -1;
    qint64 read = 0;
    for (int k = 0; k < 200; ++k) {
        const double captured = 50 + double(read) / rate;
        const double arrived = captured + 2400.0 / rate + delays[k % 8];
        const double at = clock.captured(arrived, 0, 2400);
        if (k >= 8) {
            // Once the least delay was seen, the line is within it and continuous.
            EXPECT_NEAR(at, captured + 0.005, 1e-6) << k;
            EXPECT_DOUBLE_EQ(at, previousEnd) << k;
        }
        previousEnd = clock.end();
        read += 2400;
    }
}

TEST(InputClock, OnlyLostInputOrASlowDeviceMovesTheLine)
{
    struct Case {
        const char *name;
        double lostAfter;  // seconds of input, then half a second lost
        double heldAt;  // the block of this second arrives 0.3 s late (the next ones on time)
        double speed;  // the device's clock against the host's
        double tolerance;  // of the line at the end
        double worst;  // of the line at any block
    };
    for (const Case &c : {Case{"half a second lost", 2.0, -1, 1.0, 1e-6, 0.5},
                          Case{"one block held up", -1, 2.0, 1.0, 1e-6, 1e-6},
                          Case{"device 0.1 % slow", -1, -1, 0.999, 0.06, 0.06}}) {
        InputClock clock(rate);
        qint64 read = 0;
        double lost = 0;
        double at = 0, captured = 0, worst = 0;
        for (int k = 0; k < 1200; ++k) {
            const double t = double(read) / rate;
            if (c.lostAfter >= 0 && lost == 0 && t >= c.lostAfter)
                lost = 0.5;
            captured = 50 + t / c.speed + lost;
            const double held = c.heldAt >= 0 && t >= c.heldAt && t < c.heldAt + 0.05 ? 0.3 : 0;
            at = clock.captured(captured + 2400.0 / rate / c.speed + 0.002 + held, 0, 2400);
            if (k > 0)
                worst = std::max(worst, std::abs(at - captured - 0.002));
            read += 2400;
        }
        EXPECT_NEAR(at, captured + 0.002, c.tolerance) << c.name;
        EXPECT_LE(worst, c.worst + 1e-9) << c.name;
    }
}

// A device playing a stream from host time 100 on, asked about its position every 20 ms (its word
// off by up to 2 ms). Once `stallAt` seconds of the stream are played it stalls for `stallFor`,
// everything after playing that much later; for `standing` blocks after the stall its word still
// gives the position it stalled at. When is the frame at 1.5 s heard?
TEST(HeardFrame, TheDevicesWordAsTheFramePlaysTimesIt)
{
    struct Case {
        const char *name;
        double stallAt = -1;
        double stallFor = 0;
        int standing = 0;
        bool moves = false;  // whether the stall plays the frame late
    };
    const double frame = 1.5;
    for (const Case &c : {Case{"steady"}, Case{"a stall long before it", 0.6, 0.04, 2, true},
                          Case{"a stall just before it, the word standing after", 1.46, 0.05, 3, true},
                          Case{"a stall soon after it", 1.56, 0.3, 3, false}}) {
        HeardFrame heard(rate);
        heard.aim(qint64(frame * rate));
        const double truth = 100 + frame + (c.moves ? c.stallFor : 0);
        int k = 0;
        int standing = 0;
        bool settledEarly = false;
        for (double now = 100; now < 103; now += 0.02, ++k) {
            const double e = now - 100;
            double played = e;
            if (c.stallAt >= 0 && e > c.stallAt) {
                played = std::max(c.stallAt, e - c.stallFor);
                if (e > c.stallAt + c.stallFor && standing < c.standing) {
                    ++standing;
                    played = c.stallAt;
                }
            }
            heard.observe(now, played + 0.002 * std::sin(double(k) * 1.3));
            settledEarly = settledEarly || (heard.settled() && now < truth);
        }
        ASSERT_TRUE(heard.at()) << c.name;
        EXPECT_NEAR(*heard.at(), truth, 0.003) << c.name;
        EXPECT_TRUE(heard.settled()) << c.name;
        EXPECT_FALSE(settledEarly) << c.name << ": it stands only once the frame is played";
    }
    // A device that has not begun to play says nothing.
    HeardFrame silent(rate);
    silent.aim(rate);
    for (double now = 100; now < 102; now += 0.02)
        silent.observe(now, 0);
    EXPECT_FALSE(silent.at());
    EXPECT_FALSE(silent.settled());
}
