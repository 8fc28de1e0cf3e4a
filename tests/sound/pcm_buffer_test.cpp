#include "sound/pcm_buffer.h"
#include "sound_test_support.h"

#include <gtest/gtest.h>

using namespace quorl;

TEST(PcmBuffer, FrameRoundsHalvesAwayFromZeroAndClamps)
{
    const PCM p = PCM::zeros(1, 10, 2);
    struct Case { double seconds; qint64 frame; };
    for (const Case c : {Case{1.25, 3}, Case{-1, 0}, Case{100, 10}, Case{0.2, 0}, Case{0.25, 1}, Case{4.75, 10}})
        EXPECT_EQ(p.frame(c.seconds), c.frame) << c.seconds;
    EXPECT_EQ(PCM().frame(3), 0);
}

TEST(PcmBuffer, SliceClampsAndNeverFails)
{
    const PCM p = test::ramp(10, 10);
    EXPECT_EQ(p.slice(2, 5).frameCount(), 3);
    EXPECT_EQ(p.slice(2, 5).channels[0][0], p.channels[0][2]);
    for (auto [from, to] : {std::pair{5, 2}, {20, 30}, {-5, 0}}) {
        const PCM s = p.slice(from, to);
        EXPECT_EQ(s.frameCount(), 0);
        EXPECT_EQ(s.rate, 10);
        EXPECT_EQ(s.channelCount(), 1);
    }
}

TEST(PcmBuffer, ChannelConversionAndPeak)
{
    const PCM mono({{0.25f, -0.75f}}, 8000);
    const PCM st = mono.withChannels(2);
    ASSERT_EQ(st.channelCount(), 2);
    EXPECT_EQ(st.channels[0], st.channels[1]);
    const PCM lr({{1.0f, 1.0f}, {0.0f, 0.0f}}, 8000);
    EXPECT_EQ(lr.withChannels(1).channels, (QList<QList<float>>{{0.5f, 0.5f}}));
    EXPECT_EQ(lr.withChannels(2), lr);
    EXPECT_FLOAT_EQ(mono.peak(), 0.75f);
    EXPECT_EQ(PCM().peak(), 0);
}

TEST(PcmBuffer, ConcatFadesTheSeamsOnlyInside)
{
    const PCM one({QList<float>(100, 1.0f)}, 1000);
    // 0.005 s at 1000 Hz: 5 seam frames.
    const PCM joined = PCM::concat({one, one}, 1000, 2, 0.005);
    ASSERT_EQ(joined.channelCount(), 2);
    ASSERT_EQ(joined.frameCount(), 200);
    const QList<float> &c = joined.channels[0];
    EXPECT_EQ(c[0], 1.0f);       // the first part's start is not faded
    EXPECT_EQ(c[99], 0.0f);      // fade out to 0 at the joint…
    EXPECT_FLOAT_EQ(c[95], 0.8f);
    EXPECT_EQ(c[100], 0.0f);     // …and back in
    EXPECT_FLOAT_EQ(c[104], 0.8f);
    EXPECT_EQ(c[199], 1.0f);
    // Parts too short for two seams are butted without fades.
    const PCM tiny({QList<float>(8, 1.0f)}, 1000);
    EXPECT_EQ(PCM::concat({tiny, tiny}, 1000, 1, 0.005).channels[0], QList<float>(16, 1.0f));
}
