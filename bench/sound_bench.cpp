// Real-time factor of every sound operation on 60 s of stereo 48 kHz sound, and of a typical
// six-operation chain. The "rtf" counter is seconds of sound processed per second of work.

#include "bench_support.h"

#include "sound/sound_chain.h"

#include <cmath>
#include <numbers>

namespace {

using namespace quorl;

const PCM &minute()
{
    static const PCM pcm = [] {
        const double rate = 48000;
        QList<float> l(qsizetype(60 * rate)), r(l.size());
        for (qsizetype i = 0; i < l.size(); ++i) {
            const double t = double(i) / rate;
            // Speech-like: a tone gated on and off with a little noise floor.
            const double env = std::fmod(t, 1.5) < 1.0 ? 0.5 : 0.002;
            l[i] = float(env * std::sin(2 * std::numbers::pi * 220 * t) + 0.001 * std::sin(i * 12.9898));
            r[i] = float(env * std::sin(2 * std::numbers::pi * 330 * t) + 0.001 * std::cos(i * 78.233));
        }
        return PCM({l, r}, rate);
    }();
    return pcm;
}

void perKind(benchmark::State &state)
{
    const auto kind = static_cast<AudioOpKind>(state.range(0));
    AudioOp op(kind);
    if (spec(kind).needsRange) {
        op.start = 10;
        op.end = 20;
    }
    state.SetLabel(rawValue(kind).toStdString());
    const PCM &in = minute();
    for (auto _ : state)
        benchmark::DoNotOptimize(AudioProcessor::apply(op, in));
    state.counters["rtf"] = benchmark::Counter(60.0 * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(perKind)->DenseRange(0, int(enumCount<AudioOpKind>()) - 1)->Unit(benchmark::kMillisecond)->UseRealTime();

void chain(benchmark::State &state)
{
    const QList<AudioOp> ops{
        AudioOp(AudioOpKind::trim, true, 1.0, 59.0),
        AudioOp(AudioOpKind::highPass),
        AudioOp(AudioOpKind::noiseGate),
        AudioOp(AudioOpKind::compressor),
        AudioOp(AudioOpKind::loudness),
        AudioOp(AudioOpKind::fadeOut),
    };
    const PCM &in = minute();
    for (auto _ : state) {
        PCM p = in;
        for (const AudioOp &op : ops)
            p = AudioProcessor::apply(op, p);
        benchmark::DoNotOptimize(p);
    }
    state.counters["rtf"] = benchmark::Counter(60.0 * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(chain)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

QUORL_BENCHMARK_MAIN()
