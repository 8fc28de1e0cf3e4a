/*
 * Checks loudness, silence detection and the JSON report against sounds whose figures can be
 * worked out by hand. Loudness is also compared with libebur128, run on the same samples, so an
 * error in the expected numbers and one in the measurement would show separately. The remaining
 * tests pin down edges: sounds too short or silent to measure, a silence that runs to the end, and
 * the limit on how many silences are listed.
 */
#include "sound/sound_measurement.h"
#include "sound_test_support.h"

#include <QJsonArray>

#include <ebur128.h>

#include <gtest/gtest.h>

using namespace quorl;

namespace {

// Integrated loudness according to libebur128. The library takes interleaved samples, so channel c
// of frame i goes to i * channels + c, and its state must be destroyed by the caller.
double reference(const PCM &p)
{
    ebur128_state *st = ebur128_init(unsigned(p.channelCount()), static_cast<unsigned long>(p.rate), EBUR128_MODE_I);
    std::vector<float> inter(size_t(p.frameCount() * p.channelCount()));
    for (qint64 i = 0; i < p.frameCount(); ++i)
        for (int c = 0; c < p.channelCount(); ++c)
            inter[size_t(i * p.channelCount() + c)] = p.channels[c][i];
    ebur128_add_frames_float(st, inter.data(), size_t(p.frameCount()));
    double l = 0;
    ebur128_loudness_global(st, &l);
    ebur128_destroy(&st);
    return l;
}

}  // namespace

TEST(SoundMeasurement, LoudnessOfSinesMatchesTheReference)
{
    struct Case { int channels; double rate; double amplitude; double expected; };
    // A full-scale sine in one channel measures -3.01; a second equal channel doubles the energy
    // and adds 3.01, giving 0. Amplitude adds 20 * log10(a): 0.1 in mono gives -3.01 - 20 =
    // -23.01.
    for (const Case c : {Case{1, 48000, 1.0, -3.01}, Case{2, 48000, 1.0, 0.0}, Case{2, 48000, 0.316228, -10.0},
                         Case{1, 44100, 0.1, -23.01}, Case{2, 96000, 0.5, -6.02}}) {
        const QList<float> s = test::sine(997, c.amplitude, 3, c.rate);
        const PCM p(QList<QList<float>>(c.channels, s), c.rate);
        const double ours = Loudness::integrated(p);
        EXPECT_NEAR(ours, c.expected, 0.05) << c.channels << " " << c.rate << " " << c.amplitude;
        EXPECT_NEAR(ours, reference(p), 0.05);
    }
    // The quiet second half falls under the relative gate.
    QList<float> s = test::sine(997, 1, 6, 48000);
    // A factor of 0.0316228 is -30 dB. Without the gate, averaging in this half would halve the
    // energy and give about -6 instead of -3.01.
    for (qsizetype i = s.size() / 2; i < s.size(); ++i)
        s[i] *= 0.0316228f;
    const PCM half({s}, 48000);
    EXPECT_NEAR(Loudness::integrated(half), reference(half), 0.1);
    EXPECT_NEAR(Loudness::integrated(half), -3.01, 0.3);
    // 0.39 s is shorter than one 400 ms gating block, so there is nothing to average and the
    // result is the floor of -70, as for silence.
    EXPECT_EQ(Loudness::integrated(test::monoSine(0.39, 48000)), -70);
    EXPECT_EQ(Loudness::integrated(PCM::zeros(2, 96000, 48000)), -70);
}

TEST(SoundMeasurement, SilencesOnBlockEdges)
{
    QList<float> s = test::sine(300, 0.5, 1, 48000) + QList<float>(48000, 0.0f) + test::sine(300, 0.5, 1, 48000);
    const PCM p({s}, 48000);
    const QList<AudioRange> one = Analysis::silences(p, -45, 0.5);
    ASSERT_EQ(one.size(), 1);
    // The edges may be off by a little over 10 ms, not exact to the sample.
    EXPECT_NEAR(one[0].lower, 1.0, 0.0101);
    EXPECT_NEAR(one[0].upper, 2.0, 0.0101);
    EXPECT_TRUE(Analysis::silences(p, -45, 1.5).isEmpty());
    // The closing silence lasts 30000 / 48000 = 0.625 s, over the minimum of 0.5. No sound follows
    // to end it, so its upper edge must be exactly the duration.
    const PCM ending({test::sine(300, 0.5, 1, 48000) + QList<float>(30000, 0.0f)}, 48000);
    const QList<AudioRange> last = Analysis::silences(ending, -45, 0.5);
    ASSERT_EQ(last.size(), 1);
    EXPECT_EQ(last[0].upper, ending.duration());
    EXPECT_TRUE(Analysis::silences(PCM(), -45, 0.5).isEmpty());
}

TEST(SoundMeasurement, Report)
{
    // A square wave that flips between 1 and -1 every 50 frames: each sample is at full scale, so
    // all 48000 count as clipped and the peak is 0 dB.
    QList<float> square(48000);
    for (qsizetype i = 0; i < square.size(); ++i)
        square[i] = (i / 50) % 2 ? -1.0f : 1.0f;
    const QJsonObject r = Analysis::report(PCM({square}, 48000), -45, 0.5);
    EXPECT_EQ(r[QStringLiteral("clipped_samples")].toInteger(), 48000);
    EXPECT_EQ(r[QStringLiteral("peak_db")].toDouble(), 0.0);
    EXPECT_EQ(r[QStringLiteral("duration")].toDouble(), 1.0);
    // Adding or removing a field of the report means changing this count.
    EXPECT_EQ(r.size(), 12);

    // Silence has no finite level in decibels, so each figure has a fixed floor that JSON can
    // hold.
    const QJsonObject z = Analysis::report(PCM::zeros(2, 48000, 48000), -45, 0.5);
    EXPECT_EQ(z[QStringLiteral("peak_db")].toDouble(), -200);
    EXPECT_EQ(z[QStringLiteral("rms_db")].toDouble(), -200);
    EXPECT_EQ(z[QStringLiteral("lufs")].toDouble(), -70);
    EXPECT_EQ(z[QStringLiteral("noise_floor_db")], QJsonValue(-120));
    EXPECT_EQ(z[QStringLiteral("loud_level_db")], QJsonValue(-120));
    EXPECT_EQ(z[QStringLiteral("silences")].toArray(), (QJsonArray{QJsonArray{0.0, 1.0}}));

    // 500 pauses of 160 / 8000 = 0.02 s each pass the minimum of 0.01 s, yet the report lists no
    // more than 200.
    QList<float> pauses;
    for (int i = 0; i < 500; ++i)
        pauses += test::sine(300, 0.5, 0.02, 8000) + QList<float>(160, 0.0f);
    const QJsonObject many = Analysis::report(PCM({pauses}, 8000), -45, 0.01);
    EXPECT_EQ(many[QStringLiteral("silences")].toArray().size(), 200);
}
