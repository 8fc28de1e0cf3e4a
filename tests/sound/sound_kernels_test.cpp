/*
 * Feeds short synthetic sounds (sines, spikes, ramps, seeded noise) to the filters, dynamics,
 * declicker, resampler, noise reducer and time stretcher, and checks the samples that come back.
 * Several tests pair a case that must change the sound with one that must return it exactly equal,
 * such as an amount of zero or a sound too short to work on. Level checks on filtered sound leave
 * out its start, so that settling does not count. The tests share no state, and random input comes
 * from fixed seeds.
 */
#include "sound/sound_kernels.h"
#include "sound_test_support.h"

#include <random>
#include <thread>

#include <gtest/gtest.h>

using namespace quorl;

TEST(SoundKernels, BiquadDesignsClampTheirFrequency)
{
    const Biquad high = Biquad::highPass(48000, 30000, 0.707);
    // 30000 Hz lies above half the rate, so the design falls back to 0.49 of the rate: 48000 *
    // 0.49 = 23520.
    EXPECT_EQ(high, Biquad::highPass(48000, 23520, 0.707));
    EXPECT_EQ(Biquad::highPass(48000, 0, 0.707), Biquad::highPass(48000, 1, 0.707));
    const PCM in = test::stereoSine(0.1, 8000);
    // A default Biquad passes samples through bit for bit, and an empty chain accepts a sound with
    // no channels.
    EXPECT_EQ(Biquad::run({Biquad{}}, in), in);
    EXPECT_EQ(Biquad::run({}, PCM()), PCM());
    // A low-pass far below a tone takes it away; a high-pass far below leaves it.
    const PCM tone = test::monoSine(1, 48000, 5000, 0.5);
    // The slice skips the first 0.1 s, while the filter settles. At 25 times the cutoff, a
    // second-order low-pass leaves roughly 0.5 / 625 = 0.0008, well under the bound.
    EXPECT_LT(Biquad::run({Biquad::lowPass(48000, 200, 0.707)}, tone).slice(4800, 48000).peak(), 0.01f);
    EXPECT_NEAR(Biquad::run({Biquad::highPass(48000, 200, 0.707)}, tone).slice(4800, 48000).peak(), 0.5f, 0.01);
}

TEST(SoundKernels, LimiterHoldsTheCeilingAndLooksAhead)
{
    // A quiet bed under the spike makes the gain readable at each frame: output divided by 0.1.
    QList<float> s(4800, 0.1f);
    s[2400] = 1.0f;
    const PCM spike({s}, 48000);
    const PCM out = Dynamics::limit(spike, -1, 0.05);
    const float c = std::pow(10.0f, -1.0f / 20);
    EXPECT_LE(out.peak(), c);
    // The look-ahead in frames: 0.005 * 48000 = 240. The spike of 1.0 needs a gain of c, about
    // 0.891, and that gain must be reached by frame 2160.
    const qint64 L = 240;  // 5 ms
    // Full reduction from L frames before the spike, and not all at once before that.
    EXPECT_NEAR(out.channels[0][2400 - L] / 0.1f, c, 1e-5);
    EXPECT_GT(out.channels[0][2400 - L - 10] / 0.1f, c);
    EXPECT_EQ(out.channels[0][0], 0.1f);
    EXPECT_LT(out.channels[0][2410], 0.1f);  // recovering with the release
    // A peak of 0.5 stays under the ceiling of about 0.891, so the limiter must not alter a single
    // sample.
    const PCM quiet = test::monoSine(0.1, 48000, 300, 0.5);
    EXPECT_EQ(Dynamics::limit(quiet, -1, 0.05), quiet);
}

TEST(SoundKernels, DeEsserOnlyTouchesTheHighBand)
{
    const PCM low = test::monoSine(0.5, 48000, 200, 0.5);
    const PCM out = Dynamics::deEss(low, 6000, -30, 10);
    float diff = 0;
    for (qsizetype i = 0; i < low.frameCount(); ++i)
        diff = std::max(diff, std::fabs(out.channels[0][i] - low.channels[0][i]));
    EXPECT_LT(diff, 0.01f);
    const PCM hiss = test::monoSine(0.5, 48000, 9000, 0.5);
    // With a last argument of 0 even a loud tone inside the band comes back exactly as it was.
    EXPECT_EQ(Dynamics::deEss(hiss, 6000, -30, 0), hiss);
    EXPECT_LT(Dynamics::deEss(hiss, 6000, -30, 10).slice(4800, 24000).peak(), 0.25f);
}

TEST(SoundKernels, DeclickDrawsALineOverASpike)
{
    QList<float> s(100, 0.0f);
    s[50] = 1.0f;
    // Both neighbours of the spike are 0, so the line drawn between them is exactly 0 and the
    // comparison needs no tolerance.
    const PCM out = AudioProcessor::declick(PCM({s}, 8000), 6);
    EXPECT_EQ(out.channels[0], QList<float>(100, 0.0f));
    // Eight frames are too few to judge a click by: the same spike is left in place.
    const PCM eight({QList<float>{0, 0, 0, 1, 0, 0, 0, 0}}, 8000);
    EXPECT_EQ(AudioProcessor::declick(eight, 6), eight);
}

TEST(SoundKernels, ResampleAndSaturate)
{
    const PCM r = test::ramp(100, 8000);
    // The factor is the step through the input: at 2, output frame 10 reads input frame 20; at
    // 0.5, output frame 3 reads position 1.5.
    const PCM half = AudioProcessor::resample(r, 2);
    ASSERT_EQ(half.frameCount(), 50);
    EXPECT_FLOAT_EQ(half.channels[0][10], r.channels[0][20]);
    const PCM twice = AudioProcessor::resample(r, 0.5);
    ASSERT_EQ(twice.frameCount(), 200);
    EXPECT_NEAR(twice.channels[0][3], 0.015f, 1e-6);  // halfway between frames 1 and 2 of a ramp
    const PCM tone = test::monoSine(0.1, 8000, 100, 0.5);
    // Saturation at full mix keeps the peak of its input; at a mix of 0 it returns the input
    // itself.
    EXPECT_NEAR(AudioProcessor::saturate(tone, 12, 1).peak(), tone.peak(), 1e-6);
    EXPECT_EQ(AudioProcessor::saturate(tone, 12, 0), tone);
}

TEST(SoundKernels, FftRoundTripAndNoiseReduction)
{
    RealFFT fft;
    // A real transform of 2048 samples has 2048 / 2 + 1 = 1025 distinct bins.
    std::vector<float> frame(2048), re(1025), im(1025), back(2048);
    for (int i = 0; i < 2048; ++i)
        frame[i] = std::sin(i * 0.05f) + 0.25f * std::cos(i * 1.3f);
    fft.forward(frame.data(), re.data(), im.data());
    // The inverse must do its own scaling: the result is compared with the frame without dividing
    // by 2048.
    fft.inverse(re.data(), im.data(), back.data());
    for (int i = 0; i < 2048; ++i)
        ASSERT_NEAR(back[i], frame[i], 1e-5);

    std::mt19937 gen(7);
    std::normal_distribution<float> noise(0, 0.1f);
    QList<float> white(48000);
    for (float &s : white)
        s = noise(gen);
    const PCM in({white}, 48000);
    // The noise serves as its own profile, so there is nothing in it that stands out as sound to
    // keep.
    const PCM out = NoiseReducer::reduce(in, in, 18, 1.5, 0.5);
    const PCM body = out.slice(4096, 44000), before = in.slice(4096, 44000);
    double eIn = 0, eOut = 0;
    for (qsizetype i = 0; i < body.frameCount(); ++i)
        eIn += double(before.channels[0][i]) * before.channels[0][i], eOut += double(body.channels[0][i]) * body.channels[0][i];
    // Nearly every bin at the floor gain: the energy falls by almost the full 18 dB.
    EXPECT_LT(10 * std::log10(eOut / eIn), -15);
    // The floor gain also bounds the reduction: 18 dB asked may not become much more.
    EXPECT_GT(10 * std::log10(eOut / eIn), -18.5);
    // 2048 frames, a single transform's length, are returned untouched.
    const PCM tiny = test::monoSine(2048.0 / 48000, 48000);
    EXPECT_EQ(NoiseReducer::reduce(tiny, std::nullopt, 18, 1.5, 0.5), tiny);
}

// The FFT plans are shared: reducers on several threads at once give the serial result.
TEST(SoundKernels, NoiseReductionOnManyThreads)
{
    std::mt19937 gen(3);
    std::normal_distribution<float> noise(0, 0.1f);
    QList<float> white(20000);
    for (float &s : white)
        s = noise(gen);
    const PCM in({white}, 48000);
    const PCM serial = NoiseReducer::reduce(in, std::nullopt, 12, 1, 0.5);
    // Sized before the threads start, so each one writes its own element and the vector never
    // reallocates under them.
    std::vector<PCM> results(4);
    std::vector<std::thread> threads;
    // The index is captured by value because the loop goes on changing it while the threads run.
    for (size_t i = 0; i < results.size(); ++i)
        threads.emplace_back([&, i] { results[i] = NoiseReducer::reduce(in, std::nullopt, 12, 1, 0.5); });
    for (std::thread &t : threads)
        t.join();
    for (const PCM &r : results)
        EXPECT_EQ(r, serial);
}

TEST(SoundKernels, TimePitchKeepsTheAskedLength)
{
    const PCM in = test::stereoSine(1, 44100, 440, 0.3);
    // The frames asked for are 44100 / rate, as in 44100 / 0.5 = 88200; a pitch shift alone leaves
    // the length as it is.
    for (auto [rate, semis, frames] : {std::tuple{2.0, 0.0, 22050}, {0.5, 0.0, 88200}, {1.0, 7.0, 44100}}) {
        const PCM out = UnitRenderer::timePitch(in, rate, semis, frames);
        EXPECT_EQ(out.frameCount(), frames);
        EXPECT_EQ(out.channelCount(), 2);
        EXPECT_GT(out.slice(frames / 4, frames * 3 / 4).peak(), 0.1f);  // sound, aligned with the input
    }
}

// A tone burst starting at 1 s comes out where the stretch puts it: the stretcher's own start
// delay is taken off, not left as a lag at the head of the sound.
TEST(SoundKernels, TimePitchKeepsTheSoundInPlace)
{
    constexpr double rate = 48000;
    PCM in = PCM::zeros(2, qint64(2 * rate), rate);
    const QList<float> burst = test::sine(440, 0.5, 0.5, rate);
    for (int c = 0; c < 2; ++c)
        std::copy(burst.begin(), burst.end(), in.channels[c].begin() + qint64(rate));
    // Time in seconds of the first sample above a tenth of the burst's amplitude. Silence gives
    // -1, which fails the comparison with any expected onset here.
    const auto onset = [](const PCM &p) {
        for (qsizetype i = 0; i < p.channels[0].size(); ++i)
            if (std::fabs(p.channels[0][i]) > 0.05f)
                return double(i) / p.rate;
        return -1.0;
    };
    // The burst at 1 s moves to 1 / speed, so 0.8 puts it at 1.25 s; semitones must not move it.
    for (auto [speed, semitones, expected] : {std::tuple{2.0, 0.0, 0.5}, {0.8, 0.0, 1.25}, {1.0, 5.0, 1.0}, {1.0, -7.0, 1.0}}) {
        const PCM out = UnitRenderer::timePitch(in, speed, semitones, qint64(double(in.frameCount()) / speed));
        EXPECT_NEAR(onset(out), expected, 0.012) << speed << " " << semitones;
    }
}
