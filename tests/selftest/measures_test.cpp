/*
 * Pins down the measuring helpers that turn images and sound into numbers: the dark pixel count,
 * the RMS level and the generated test signal. Inputs sit right at the thresholds, and absent
 * input must give fixed fallback values, -1 for pixels and 1 for RMS.
 */
#include "selftest/measures.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace quorl;
using namespace quorl::SelfTestMeasures;

TEST(SelfTestDarkPixels, CountsRedAtMost99WithAlphaAbove200)
{
    struct Case {
        uchar red, alpha;
        int count;
    };
    for (const Case c : {Case{99, 201, 1}, Case{100, 201, 0}, Case{99, 200, 0}, Case{0, 255, 1}, Case{255, 255, 0}}) {
        QImage image(3, 2, QImage::Format_RGBA8888_Premultiplied);
        image.fill(Qt::transparent);
        // Third pixel of the second row, four bytes each: byte 0 is red, byte 3 alpha. The other
        // five pixels have red 0 but alpha 0 too, so they add nothing to the count.
        uchar *pixel = image.scanLine(1) + 4 * 2;
        pixel[0] = c.red;
        pixel[3] = c.alpha;
        EXPECT_EQ(darkPixels(image), c.count) << int(c.red) << " " << int(c.alpha);
    }
    QImage white(40, 30, QImage::Format_RGB32);
    white.fill(Qt::white);
    EXPECT_EQ(darkPixels(white), 0);
    QImage black(40, 30, QImage::Format_RGB32);
    black.fill(Qt::black);
    EXPECT_EQ(darkPixels(black), 1200);  // any source format is counted as drawn into RGBA
    EXPECT_EQ(darkPixels(std::nullopt), -1);
}

TEST(SelfTestRms, FirstChannelOrOneWhenThereIsNothing)
{
    EXPECT_EQ(rms(PCM({{0.5f, -0.5f}, {1, 1}}, 48000)), 0.5f);
    // sqrt((9 + 16 + 0 + 0) / 4) = 2.5: silent samples count in the mean.
    EXPECT_FLOAT_EQ(rms(PCM({{3, 4, 0, 0}}, 48000)), 2.5f);
    EXPECT_EQ(rms(std::nullopt), 1);
    EXPECT_EQ(rms(PCM({}, 48000)), 1);
    EXPECT_EQ(rms(PCM({{}}, 48000)), 1);
}

TEST(SelfTestSignal, SeededNoiseThenATone)
{
    const PCM a = testSignal(7);
    ASSERT_EQ(a.channelCount(), 1);
    ASSERT_EQ(a.frameCount(), 192000);
    EXPECT_EQ(a.rate, 48000);
    EXPECT_EQ(a, testSignal(7));
    EXPECT_NE(a, testSignal(8));
    // Noise only up to and including sample 48000, then the tone of amplitude 0.5 on top.
    EXPECT_LT(a.slice(0, 48001).peak(), 0.01f);
    EXPECT_GT(a.slice(48001, 192000).peak(), 0.49f);
    EXPECT_LT(a.peak(), 0.511f);
    const double i = 48000 + 30;  // a sample just after the tone starts
    // The phase runs from sample 0, but 440 whole cycles fit in the first 48000 samples, so the
    // tone starts at zero. Sample 48030 is 0.275 of a cycle in, about 0.494; the tolerance leaves
    // room for the noise.
    EXPECT_NEAR(a.channels[0][qsizetype(i)], 0.5 * std::sin(2 * M_PI * 440 * i / 48000), 0.01);
}
