#include "model/tool_error.h"
#include "sound/sound_chain.h"
#include "sound_test_support.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>

#if defined(__x86_64__)
#include <xmmintrin.h>
#endif

using namespace quorl;

namespace {

AudioOp op(AudioOpKind kind, std::optional<double> start = {}, std::optional<double> end = {},
           QMap<QString, double> params = {})
{
    return AudioOp(kind, true, start, end, std::move(params));
}

bool finite(const PCM &p)
{
    for (const QList<float> &ch : p.channels)
        for (float s : ch)
            if (!std::isfinite(s))
                return false;
    return true;
}

// 2 s of stereo at 16 kHz: a tone with a quiet stretch, enough for every kernel's window.
PCM material()
{
    PCM p = test::stereoSine(2, 16000, 330, 0.4);
    for (int c = 0; c < 2; ++c)
        for (qsizetype i = 12000; i < 20000; ++i)
            p.channels[c][i] *= 0.001f;
    return p;
}

}  // namespace

// Every kind, unranged and over 0.5 … 1.5 s: channel and frame counts as the kind promises,
// finite samples, and for kinds that keep the length the frames outside the range untouched.
TEST(SoundChain, EveryKindOverWholeSoundAndRange)
{
    const PCM in = material();
    for (AudioOpKind kind : allAudioOpKinds()) {
        const AudioOpKindSpec &sp = spec(kind);
        SCOPED_TRACE(sp.title.toStdString());
        const bool stereoOut = kind == AudioOpKind::reverb;
        if (!sp.needsRange) {
            const PCM whole = AudioProcessor::apply(op(kind), in);
            EXPECT_TRUE(finite(whole));
            EXPECT_EQ(whole.channelCount(), 2);
            EXPECT_EQ(whole.rate, in.rate);
            if (!sp.changesLength) {
                EXPECT_EQ(whole.frameCount(), in.frameCount());
            }
        }
        const PCM ranged = AudioProcessor::apply(op(kind, 0.5, 1.5), in);
        EXPECT_TRUE(finite(ranged));
        EXPECT_EQ(ranged.channelCount(), 2);
        if (sp.changesLength || kind == AudioOpKind::insertSilence)
            continue;
        ASSERT_EQ(ranged.frameCount(), in.frameCount());
        for (int c = 0; c < 2; ++c) {
            EXPECT_EQ(ranged.channels[c].mid(0, 8000), in.channels[c].mid(0, 8000));
            EXPECT_EQ(ranged.channels[c].mid(24000), in.channels[c].mid(24000));
        }
        // The same for a mono sound, which only reverb and pan turn into stereo.
        const PCM mono = in.withChannels(1);
        const PCM m = AudioProcessor::apply(op(kind, 0.5, 1.5), mono);
        EXPECT_EQ(m.channelCount(), stereoOut || kind == AudioOpKind::pan ? 2 : 1);
        EXPECT_EQ(m.channels[0].mid(0, 8000), mono.channels[0].mid(0, 8000));
    }
}

TEST(SoundChain, EditLengths)
{
    const PCM ten = test::stereoSine(10, 8000);
    struct Case { AudioOp op; qint64 frames; };
    const Case cases[] = {
        {op(AudioOpKind::trim, 2, 5), 3 * 8000},
        {op(AudioOpKind::cut, 2, 5), 7 * 8000},
        {op(AudioOpKind::duplicate, 2, 3, {{QStringLiteral("times"), 3}}), 13 * 8000},
        {op(AudioOpKind::duplicate, 2, 3, {{QStringLiteral("times"), 0.5}}), 11 * 8000},  // clamped to one copy
        {op(AudioOpKind::insertSilence, {}, {}, {{QStringLiteral("at"), 2}, {QStringLiteral("duration"), 1.5}}), 92000},
        {op(AudioOpKind::trim, 8), 2 * 8000},       // only a start: to the end
        {op(AudioOpKind::trim, {}, 1), 1 * 8000},   // only an end: from 0
    };
    for (const Case &c : cases)
        EXPECT_EQ(AudioProcessor::apply(c.op, ten).frameCount(), c.frames) << c.op.summary().toStdString();
    // Trim has no fades: the slice is the input's frames exactly.
    EXPECT_EQ(AudioProcessor::apply(op(AudioOpKind::trim, 2, 5), ten), ten.slice(16000, 40000));
}

TEST(SoundChain, InsertSilenceAt48kHz)
{
    const PCM in({QList<float>(48000 * 4, 1.0f)}, 48000);
    const PCM out = AudioProcessor::apply(
        op(AudioOpKind::insertSilence, {}, {}, {{QStringLiteral("at"), 2}, {QStringLiteral("duration"), 1.5}}), in);
    const QList<float> &c = out.channels[0];
    ASSERT_EQ(c.size(), 48000 * 4 + 72000);
    EXPECT_EQ(c[96000 - 145], 1.0f);  // 3 ms = 144 frames of fade before the gap
    EXPECT_LT(c[96000 - 144], 1.0f);
    EXPECT_EQ(c[96000 - 1], 0.0f);
    for (qsizetype i = 96000; i < 96000 + 72000; ++i)
        ASSERT_EQ(c[i], 0.0f);
    EXPECT_EQ(c[96000 + 72000], 0.0f);  // and back in after it
    EXPECT_EQ(c[96000 + 72000 + 144], 1.0f);
}

TEST(SoundChain, RangeMessages)
{
    const PCM in = PCM::zeros(1, 100000, 8000);  // 12.5 s
    for (AudioOpKind kind : {AudioOpKind::trim, AudioOpKind::cut, AudioOpKind::silence, AudioOpKind::duplicate}) {
        for (const AudioOp &o : {op(kind), op(kind, 3, 3), op(kind, 4, 2)}) {
            try {
                AudioProcessor::apply(o, in);
                ADD_FAILURE() << "no error";
            } catch (const ToolError &e) {
                EXPECT_EQ(e.message(), spec(kind).title + QStringLiteral(" needs a range (start and end within the sound's 12.50 s)."));
            }
        }
    }
    EXPECT_EQ(spec(AudioOpKind::duplicate).title, QStringLiteral("Repeat"));
}

// A range ending before it starts selects nothing, whatever the kind.
TEST(SoundChain, ReversedRangeLeavesTheSound)
{
    const PCM in = material();
    for (AudioOpKind kind : {AudioOpKind::gain, AudioOpKind::reverse, AudioOpKind::fadeIn, AudioOpKind::speed,
                             AudioOpKind::removeSilence, AudioOpKind::reverb})
        EXPECT_EQ(AudioProcessor::apply(op(kind, 1.5, 0.5, {{QStringLiteral("db"), -12}}), in), in) << int(kind);
}

TEST(SoundChain, RangedReverseTurnsOnlyTheRange)
{
    const PCM in = test::ramp(10000, 1000);  // ramps of 10 ms at 1 kHz are 10 frames
    const PCM out = AudioProcessor::apply(op(AudioOpKind::reverse, 2, 4), in);
    EXPECT_EQ(out.channels[0].mid(0, 2000), in.channels[0].mid(0, 2000));
    EXPECT_EQ(out.channels[0].mid(4000), in.channels[0].mid(4000));
    // Past the ramps the range holds its own frames backwards, not the mirror of the whole sound.
    for (qsizetype i = 2010; i < 3990; ++i)
        ASSERT_EQ(out.channels[0][i], in.channels[0][2000 + 3999 - i]) << i;
    const PCM whole = AudioProcessor::apply(op(AudioOpKind::reverse), in);
    EXPECT_EQ(whole.channels[0].first(), in.channels[0].last());
}

TEST(SoundChain, FadesAndRangedGain)
{
    const PCM in({QList<float>(96000, 1.0f)}, 48000);
    const PCM linear = AudioProcessor::apply(op(AudioOpKind::fadeOut, {}, {}, {{QStringLiteral("curve"), 0}}), in);
    EXPECT_EQ(linear.channels[0][96000 - 48000], 1.0f);
    EXPECT_NEAR(linear.channels[0][95999], 1.0f / 48000, 1e-7);  // single-precision ramp
    EXPECT_EQ(linear.channels[0][0], 1.0f);
    const PCM cubic = AudioProcessor::apply(op(AudioOpKind::fadeIn, {}, {}, {{QStringLiteral("curve"), 2}}), in);
    EXPECT_EQ(cubic.channels[0][0], 0.0f);
    EXPECT_FLOAT_EQ(cubic.channels[0][24000], 0.125f);
    EXPECT_EQ(cubic.channels[0][48000], 1.0f);

    const PCM g = AudioProcessor::apply(op(AudioOpKind::gain, 0.5, 1.5, {{QStringLiteral("db"), -6}}), in);
    const float half = std::pow(10.0f, -6.0f / 20);
    EXPECT_EQ(g.channels[0][23999], 1.0f);
    EXPECT_GT(g.channels[0][24000], half);       // ramping in over 10 ms (480 frames)
    EXPECT_NEAR(g.channels[0][24000 + 480], half, 1e-6);
    EXPECT_NEAR(g.channels[0][60000], half, 1e-6);
    EXPECT_EQ(g.channels[0][72000], 1.0f);
}

// Values stored outside the table's ranges are clamped before any kernel sees them.
TEST(SoundChain, ParametersAreClampedToTheirRanges)
{
    const PCM in = test::monoSine(1, 8000, 200, 0.1);
    const PCM loud = AudioProcessor::apply(op(AudioOpKind::gain, {}, {}, {{QStringLiteral("db"), 1000}}), in);
    EXPECT_NEAR(loud.peak(), in.peak() * std::pow(10.0f, 48.0f / 20), 1e-3);
    const PCM normal = AudioProcessor::apply(op(AudioOpKind::normalize, {}, {}, {{QStringLiteral("peak"), 12}}), in);
    EXPECT_NEAR(normal.peak(), 1.0f, 1e-5);
    const PCM speed = AudioProcessor::apply(op(AudioOpKind::speed, {}, {}, {{QStringLiteral("rate"), 100}}), in);
    EXPECT_EQ(speed.frameCount(), 2000);  // rate 4 at most
    const PCM nan = AudioProcessor::apply(op(AudioOpKind::gain, {}, {}, {{QStringLiteral("db"), std::nan("")}}), in);
    EXPECT_EQ(nan, in);  // the default, 0 dB
    EXPECT_EQ(AudioProcessor::apply(op(AudioOpKind::normalize), PCM::zeros(2, 1000, 8000)), PCM::zeros(2, 1000, 8000));
}

TEST(SoundChain, NoiseGateOpensAboveThresholdEvenWithoutHold)
{
    const PCM in = test::monoSine(0.5, 8000, 200, 0.5);  // far above the −45 dB threshold
    for (double hold : {0.0, 50.0}) {
        const PCM out = AudioProcessor::apply(op(AudioOpKind::noiseGate, {}, {}, {{QStringLiteral("hold"), hold}}), in);
        EXPECT_NEAR(out.channels[0].mid(2000).constLast(), in.channels[0].mid(2000).constLast(), 1e-3) << hold;
        EXPECT_GT(out.peak(), 0.49f) << hold;
    }
    const PCM quiet = test::monoSine(0.5, 8000, 200, 0.001);  // −60 dB: held at the floor
    EXPECT_LT(AudioProcessor::apply(op(AudioOpKind::noiseGate), quiet).peak(), 1e-5f);
}

TEST(SoundChain, LevelsAndStereo)
{
    const PCM in = material();
    const PCM mono = AudioProcessor::apply(op(AudioOpKind::mono), in);
    EXPECT_EQ(mono.channels[0], mono.channels[1]);
    EXPECT_EQ(AudioProcessor::apply(op(AudioOpKind::mono), in.withChannels(1)), in.withChannels(1));
    const PCM right = AudioProcessor::apply(op(AudioOpKind::pan, {}, {}, {{QStringLiteral("pan"), 1}}), in);
    EXPECT_EQ(right.channels[0].first(), 0.0f);
    EXPECT_EQ(right.channels[1], in.channels[1]);
    const PCM narrow = AudioProcessor::apply(op(AudioOpKind::stereoWidth, {}, {}, {{QStringLiteral("width"), 0}}), in);
    EXPECT_EQ(narrow.channels[0], narrow.channels[1]);
    const PCM norm = AudioProcessor::apply(op(AudioOpKind::normalize, {}, {}, {{QStringLiteral("peak"), -6}}), in);
    EXPECT_NEAR(norm.peak(), std::pow(10.0f, -6.0f / 20), 1e-5);
    const PCM crushed = AudioProcessor::apply(op(AudioOpKind::bitcrush, {}, {}, {{QStringLiteral("bits"), 2}, {QStringLiteral("downsample"), 4}}), in);
    for (qsizetype i = 0; i < 400; ++i) {
        EXPECT_EQ(crushed.channels[0][i], crushed.channels[0][i - i % 4]);
        EXPECT_EQ(std::fmod(crushed.channels[0][i] * 2, 1.0f), 0.0f);
    }
    const PCM echo = AudioProcessor::apply(op(AudioOpKind::echo, {}, {}, {{QStringLiteral("delay"), 100}}), PCM({QList<float>{1, 0, 0, 0, 0} + QList<float>(3000, 0.0f)}, 10000));
    EXPECT_FLOAT_EQ(echo.channels[0][1000], 0.3f);          // mix 0.3
    EXPECT_FLOAT_EQ(echo.channels[0][2000], 0.3f * 0.35f);  // then the feedback
}

TEST(SoundChain, LoudnessAndTimeKindsHitTheirTargets)
{
    const PCM in = test::stereoSine(4, 48000, 997, 0.1);
    const PCM loud = AudioProcessor::apply(op(AudioOpKind::loudness, {}, {}, {{QStringLiteral("lufs"), -14}}), in);
    EXPECT_NEAR(loud.peak(), 0.1f * std::pow(10.0f, (-14.0f - -20.0f) / 20), 0.02);
    const PCM stretched = AudioProcessor::apply(op(AudioOpKind::timeStretch, {}, {}, {{QStringLiteral("rate"), 2}}), in);
    EXPECT_EQ(stretched.frameCount(), in.frameCount() / 2);
    EXPECT_EQ(stretched.rate, in.rate);
    const PCM faster = AudioProcessor::apply(op(AudioOpKind::speed, {}, {}, {{QStringLiteral("rate"), 2}}), in);
    EXPECT_EQ(faster.frameCount(), in.frameCount() / 2);
    const PCM pitched = AudioProcessor::apply(op(AudioOpKind::pitchShift, {}, {}, {{QStringLiteral("semitones"), 12}}), in);
    EXPECT_EQ(pitched.frameCount(), in.frameCount());
    const PCM silentGap = [] {
        PCM p = test::monoSine(5, 8000, 200, 0.5);
        for (qsizetype i = 16000; i < 32000; ++i)
            p.channels[0][i] = 0;
        return p;
    }();
    // A 2 s pause keeps 0.075 s on each side; silences start and end on 10 ms block edges.
    const PCM tightened = AudioProcessor::apply(op(AudioOpKind::removeSilence), silentGap);
    EXPECT_NEAR(tightened.duration(), 3.15, 0.011);
    EXPECT_EQ(AudioProcessor::apply(op(AudioOpKind::removeSilence), test::monoSine(1, 8000)), test::monoSine(1, 8000));
}

#if defined(__x86_64__)
namespace {

// A loud second and then four seconds of digital silence: every recursive kernel's state decays
// through the subnormal range in the tail.
PCM decayingTail()
{
    PCM p = PCM::zeros(2, 5 * 8000, 8000);
    const QList<float> tone = test::sine(200, 0.9, 1, 8000);
    for (int c = 0; c < 2; ++c)
        std::copy(tone.begin(), tone.end(), p.channels[c].begin());
    return p;
}

bool hasSubnormal(const PCM &p)
{
    for (const QList<float> &ch : p.channels)
        for (float s : ch)
            if (std::fpclassify(s) == FP_SUBNORMAL)
                return true;
    return false;
}

}  // namespace

// Operations run in a floating-point state of their own: subnormals flushed (so a decaying tail
// costs no more than loud sound), round to nearest. Whatever state the caller is in, the result
// is the same, no subnormal sample comes out, and the caller gets its own state back, also when
// the operation fails.
TEST(SoundChain, OperationsRunInTheirOwnFloatingPointState)
{
    const PCM in = decayingTail();
    const unsigned callerState = (_mm_getcsr() & ~0x6000u) | 0x6000u;  // round toward zero, no flushing
    const AudioOp ops[] = {op(AudioOpKind::highPass), op(AudioOpKind::lowShelf, {}, {}, {{QStringLiteral("db"), 6}}),
                           op(AudioOpKind::compressor), op(AudioOpKind::noiseGate), op(AudioOpKind::reverb, {}, {}, {{QStringLiteral("mix"), 0.5}}),
                           op(AudioOpKind::echo, {}, {}, {{QStringLiteral("feedback"), 0.9}}), op(AudioOpKind::deHum)};
    for (const AudioOp &o : ops) {
        const PCM plain = AudioProcessor::apply(o, in);
        const unsigned saved = _mm_getcsr();
        _mm_setcsr(callerState);
        const PCM fromOddState = AudioProcessor::apply(o, in);
        const unsigned after = _mm_getcsr() & ~0x3Fu;  // the exception flags may have been raised
        _mm_setcsr(saved);
        EXPECT_EQ(after, callerState & ~0x3Fu) << qPrintable(rawValue(o.kind));
        EXPECT_EQ(fromOddState, plain) << qPrintable(rawValue(o.kind));
        EXPECT_FALSE(hasSubnormal(plain)) << qPrintable(rawValue(o.kind));
    }
    const unsigned saved = _mm_getcsr();
    _mm_setcsr(callerState);
    EXPECT_THROW(AudioProcessor::apply(op(AudioOpKind::cut), in), ToolError);  // needs a range
    const unsigned after = _mm_getcsr() & ~0x3Fu;
    _mm_setcsr(saved);
    EXPECT_EQ(after, callerState & ~0x3Fu);
}
#endif

// Repeats multiply through a chain; past three hours the operation is refused instead of
// allocating what the machine may not have. The test sound is at 10 Hz so nothing big is made.
TEST(SoundChain, RepeatStopsShortOfUnboundedLength)
{
    const PCM in = PCM::zeros(1, 36000, 10);  // one hour
    const PCM twice = AudioProcessor::apply(op(AudioOpKind::duplicate, 0, 3600, {{QStringLiteral("times"), 2}}), in);
    EXPECT_EQ(twice.frameCount(), 3 * 36000);
    try {
        AudioProcessor::apply(op(AudioOpKind::duplicate, 0, 3600, {{QStringLiteral("times"), 1e15}}), in);
        ADD_FAILURE() << "no error";
    } catch (const ToolError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Repeat would make the sound longer than 3 hours."));
    }
}

// The compressor follows its rule frame by frame: the level of the louder channel in decibels,
// the static reduction with its soft knee, attack and release smoothing, and the makeup gain,
// here worked out in decibels and double precision for every frame. The kernel's base-2 maths
// and its skipping of changes below a thousandth of a decibel stay within two thousandths.
// The sound's length is no whole number of the kernel's blocks, and its second channel is the
// louder one for a while, so both sides of every block seam and both channels count.
TEST(SoundChain, CompressorFollowsItsRule)
{
    PCM in = test::stereoSine(1, 8000, 220, 0.1);
    const qint64 n = 7777;
    for (QList<float> &ch : in.channels)
        ch.resize(n);
    for (qsizetype i = 0; i < n; ++i) {
        const float burst = (i / 1500) % 2 ? 0.9f : 0.02f;
        in.channels[0][i] *= burst * 10;
        in.channels[1][i] *= (i > 3000 && i < 3600 ? 1.0f : burst) * 8;
    }
    struct Case {
        const char *what;
        QMap<QString, double> params;
    } cases[] = {
        {"defaults", {}},
        {"hard knee, heavy ratio, makeup", {{"knee", 0}, {"ratio", 20}, {"makeup", 6}}},
        {"wide knee, quick attack, slow release", {{"knee", 24}, {"attack", 0.1}, {"release", 2000}, {"threshold", -30}}},
        {"ratio 1 leaves the level", {{"ratio", 1}, {"makeup", -3}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const AudioOp o = op(AudioOpKind::compressor, {}, {}, c.params);
        const auto p = [&](const char *key) { return o.value(QString::fromLatin1(key)); };
        const double R = in.rate, a = std::exp(-1 / (p("attack") / 1000 * R)), r = std::exp(-1 / (p("release") / 1000 * R));
        const double threshold = p("threshold"), knee = p("knee"), s = 1 / p("ratio") - 1, makeup = p("makeup");
        const PCM out = AudioProcessor::apply(o, in);
        ASSERT_EQ(out.channelCount(), 2);
        ASSERT_EQ(out.frameCount(), n);
        double d = 0, worst = 0;
        for (qsizetype i = 0; i < n; ++i) {
            const double x = std::max(std::fabs(in.channels[0][i]), std::fabs(in.channels[1][i]));
            const double over = (x > 1e-10 ? 20 * std::log10(x) : -200) - threshold;
            double red = 0;
            if (2 * over < -knee)
                red = 0;
            else if (knee > 0 && 2 * std::fabs(over) <= knee)
                red = (over + knee / 2) * (over + knee / 2) * s / (2 * knee);
            else
                red = over * s;
            d = red < d ? d * a + red * (1 - a) : d * r + red * (1 - r);
            const double gain = std::pow(10.0, (makeup + d) / 20);
            for (int ch = 0; ch < 2; ++ch)
                if (std::fabs(in.channels[ch][i]) > 1e-4)
                    worst = std::max(worst, std::fabs(20 * std::log10(out.channels[ch][i] / in.channels[ch][i]) - 20 * std::log10(gain)));
        }
        EXPECT_LT(worst, 0.002) << "dB";
    }
}
