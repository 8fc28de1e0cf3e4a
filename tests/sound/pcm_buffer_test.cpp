#include "sound/pcm_buffer.h"
#include "sound_test_support.h"

#include <QFile>

#include <sys/resource.h>

#include <algorithm>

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

// A fresh long channel is written in huge pages from its first sample to its last: the allocator
// maps such a block on its own wherever it likes, and the 4 KiB pages before the first 2 MiB
// boundary and after the last faulted one at a time (hundreds of faults a channel, each costly
// on a virtual machine). Counted in page faults, not in time; where the system gives no huge
// pages there is nothing to count.
TEST(PcmBuffer, AFreshLongChannelIsWrittenInHugePagesThroughout)
{
    QFile setting(QStringLiteral("/sys/kernel/mm/transparent_hugepage/enabled"));
    if (!setting.open(QIODevice::ReadOnly) || setting.readAll().contains("[never]"))
        GTEST_SKIP() << "no huge pages on this system";
    PCM::dropSpareChannels();
    const auto faults = [] {
        rusage u{};
        getrusage(RUSAGE_THREAD, &u);
        return u.ru_minflt + u.ru_majflt;
    };
    constexpr qint64 hugePage = qint64(2) << 20;
    // Just past the length the allocator maps on its own, three minutes at 48 kHz, and a sound
    // of a 2 MiB multiple to the sample.
    for (const qint64 frames : {qint64(8400000), qint64(8640000), qint64(18) * hugePage / 4}) {
        for (const bool filled : {false, true}) {
            const long before = faults();
            QList<float> channel = filled ? PCM::channelToFill(frames) : PCM::channelToOverwrite(frames);
            if (filled) {
                const float *room = channel.constData();
                channel.resize(frames);  // as a decode appends, up to the length stated
                EXPECT_EQ(channel.constData(), room) << frames;
            }
            ASSERT_EQ(channel.size(), frames);
            std::fill(channel.begin(), channel.end(), 0.25f);
            const long taken = faults() - before;
            // A huge page for every 2 MiB, and a few for the header and the library.
            EXPECT_LT(taken, frames * 4 / hugePage + 32) << frames << (filled ? " filled" : " overwritten");
            EXPECT_EQ(std::count(channel.cbegin(), channel.cend(), 0.25f), frames);
            // The room left over grows as any list's does.
            channel.append(QList<float>(1000, 0.5f));
            EXPECT_EQ(channel.size(), frames + 1000);
            EXPECT_EQ(channel.back(), 0.5f);
            EXPECT_EQ(channel[frames - 1], 0.25f);
        }
    }
}
