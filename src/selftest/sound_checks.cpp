// Single sound operations on a synthetic signal (no soundtrack, file or editor), then the
// editor's document through a file and back.

#include "check_run.h"
#include "measures.h"

#include "model/document.h"
#include "model/soundtrack.h"
#include "sound/sound_measurement.h"

#include <QFile>

#include <cmath>
#include <exception>

namespace quorl {

namespace {

using SelfTestMeasures::rms;

// Each operation starts from the same input, so one check's result does not depend on the ones
// before it. The run is held by reference and must outlive the bench.
struct SoundBench {
    const CheckRun &run;
    PCM input;

    // The operation on the unchanged input; nothing when it throws.
    std::optional<PCM> apply(AudioOpKind kind, QMap<QString, double> params, std::optional<std::pair<double, double>> range = {}) const
    {
        // A range gives the operation both its ends, and no range gives it neither.
        AudioOp op(kind, true, range ? std::optional(range->first) : std::nullopt,
                   range ? std::optional(range->second) : std::nullopt, std::move(params));
        try {
            return run.services.applySound(op, input);
        } catch (const std::exception &) {
            // A throwing operation fails its own check this way and the rest of the group still
            // runs.
            return std::nullopt;
        }
    }
};

// The length -1 equals no expected length, so a missing result or one without channels fails the
// comparison.
qsizetype firstChannelLength(const std::optional<PCM> &pcm)
{
    return pcm && !pcm->channels.isEmpty() ? pcm->channels[0].size() : -1;
}

}  // namespace

// The expected lengths belong to a signal of 4 s at 48000 samples a second, 192000 in all. A
// change to the test signal's length or rate changes them too.
void soundChecks(CheckRun &run)
{
    const SoundBench bench{run, SelfTestMeasures::testSignal(run.services.noiseSeed)};
    const PCM &input = bench.input;

    const std::optional<PCM> halved = bench.apply(AudioOpKind::gain, {{QStringLiteral("db"), -6}});
    // A gain of -6 dB is a factor of 10^(-6/20), about 0.501. Without a result the ratio is 0,
    // which is outside the tolerance.
    const float ratio = (halved ? halved->peak() : 0.0f) / input.peak();
    run.check(QStringLiteral("sound gain \u22126 dB halves the peak"), std::fabs(ratio - 0.501f) < 0.01f);

    // The range from 1.0 to 2.5 s is 1.5 s, and 1.5 * 48000 = 72000 samples.
    run.check(QStringLiteral("sound trim keeps the range"),
              firstChannelLength(bench.apply(AudioOpKind::trim, {}, std::pair(1.0, 2.5))) == 72000);
    // Cutting 1 s from 4 s leaves 3 s, or 144000 samples.
    run.check(QStringLiteral("sound cut removes the range"),
              firstChannelLength(bench.apply(AudioOpKind::cut, {}, std::pair(0.0, 1.0))) == 144000);
    run.check(QStringLiteral("sound speed 2\u00d7 halves the length"),
              firstChannelLength(bench.apply(AudioOpKind::speed, {{QStringLiteral("rate"), 2}})) == 96000);
    run.check(QStringLiteral("sound time stretch 2\u00d7 halves the length"),
              firstChannelLength(bench.apply(AudioOpKind::timeStretch, {{QStringLiteral("rate"), 2}})) == 96000);

    const std::optional<PCM> levelled =
        bench.apply(AudioOpKind::loudness, {{QStringLiteral("lufs"), -20}, {QStringLiteral("ceiling"), 0}});
    const double loudness = Loudness::integrated(levelled ? *levelled : input);
    run.check(QStringLiteral("sound loudness reaches its target"), std::fabs(loudness + 20) < 0.5);

    const std::optional<PCM> quieted = bench.apply(AudioOpKind::noiseReduction, {});
    // Without a result the hiss counts as 1.0, and the check could then pass only if the input's
    // own hiss were above 3.33.
    const float hissAfter = quieted ? rms(quieted->slice(0, 40000)) : 1.0f;
    const float hissBefore = rms(input.slice(0, 40000));
    run.check(QStringLiteral("sound noise reduction quiets the hiss"), hissBefore * 0.3f > hissAfter);

    const std::optional<PCM> ranged = bench.apply(AudioOpKind::gain, {{QStringLiteral("db"), -20}}, std::pair(2.0, 3.0));
    bool rest = false;
    if (ranged) {
        // The range covers samples 96000 to 144000. This window lies well inside it, away from
        // both edges, and -20 dB is a factor of 0.1.
        const float inside = ranged->slice(120000, 132000).peak() / input.slice(120000, 132000).peak();
        // Samples 60000 to 80000 end before the range begins, so their peak must be exactly equal,
        // not just close.
        rest = std::fabs(inside - 0.1f) < 0.02f && ranged->slice(60000, 80000).peak() == input.slice(60000, 80000).peak();
    }
    run.check(QStringLiteral("sound ranged gain leaves the rest"), rest);
}

// Takes the document as the earlier groups left it. The comparison covers the number of layers and
// textures, not their content.
void fileCheck(CheckRun &run)
{
    bool same = false;
    try {
        const QString path = run.filePath(QStringLiteral("selftest.quorl"));
        const QByteArray data = writeDocument(run.doc());
        QFile out(path);
        // Truncating drops what a longer file from an earlier run would leave behind the new data.
        // A short write or a failed flush leaves the result false.
        if (out.open(QIODevice::WriteOnly | QIODevice::Truncate) && out.write(data) == data.size() && out.flush()) {
            out.close();
            QFile in(path);
            if (in.open(QIODevice::ReadOnly)) {
                const QuorlDocument loaded = readDocument(in.readAll());
                same = loaded.layers().size() == run.doc().layers().size()
                    && loaded.textures().size() == run.doc().textures().size();
            }
        }
    } catch (const std::exception &) {
        same = false;
    }
    // Stands outside the try block, so a line is reported whether the round trip worked, failed or
    // threw.
    run.check(QStringLiteral("save/load roundtrip"), same);
}

}  // namespace quorl
