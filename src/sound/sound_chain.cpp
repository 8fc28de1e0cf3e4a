#include "sound_chain.h"

#include "float_state.h"
#include "read_ahead.h"
#include "model/tool_error.h"
#include "sound_kernels.h"
#include "sound_measurement.h"
#include "sound_memory.h"

#include <algorithm>
#include <cmath>
#include <future>
#include <limits>
#include <numbers>

namespace quorl::AudioProcessor {
namespace {

// The longest sound an operation may make.
constexpr double maxSeconds = 3 * 3600;

// A parameter as the kernels may use it: a stored value outside the table's range (a hand-
// edited file, an old document) is clamped, and a non-finite one falls back to the default.
double value(const AudioOp &op, const QString &key)
{
    const AudioParam *p = spec(op.kind).param(key);
    double v = op.value(key);
    if (!p)
        return std::isfinite(v) ? v : 0;
    if (!std::isfinite(v))
        v = p->defaultValue;
    return std::clamp(v, p->range.lower, p->range.upper);
}

double gainOf(double db)
{
    return std::pow(10.0, db / 20);
}

PCM loudnessMatched(double lin, PCM out)
{
    const double lout = Loudness::integrated(out);
    if (lin > -70 && lout > -70)
        out = scaled(out, gainOf(lin - lout));
    if (out.peak() > 0.999f)
        out = Dynamics::limit(out, -0.3, 0.05);
    return out;
}

PCM loudnessMatched(const PCM &in, PCM out)
{
    return loudnessMatched(Loudness::integrated(in), std::move(out));
}

// The input's loudness measured on another thread while `work` runs (time and pitch take
// seconds; the measurement then costs nothing), and the result matched to it.
template <class Work>
PCM loudnessMatchedAlongside(const PCM &in, Work work)
{
    std::future<double> lin = std::async(std::launch::async, [in] {
        const SoundFloatState floatState;
        return Loudness::integrated(in);
    });
    PCM out = work();
    return loudnessMatched(lin.get(), std::move(out));
}

PCM filtered(const PCM &pcm, const Biquad &b)
{
    return Biquad::run({b}, pcm);
}

PCM stereoOf(const PCM &pcm)
{
    return pcm.channelCount() == 2 ? pcm : pcm.withChannels(1).withChannels(2);
}

PCM gate(const AudioOp &op, const PCM &pcm)
{
    const double R = pcm.rate;
    const double attack = value(op, QStringLiteral("attack")) / 1000, hold = value(op, QStringLiteral("hold")) / 1000,
                 release = value(op, QStringLiteral("release")) / 1000;
    const double k = std::exp(-1 / (0.005 * R));
    const double a = attack > 0 ? std::exp(-1 / (attack * R)) : 0;
    const double r = release > 0 ? std::exp(-1 / (release * R)) : 0;
    const double T = gainOf(value(op, QStringLiteral("threshold"))), F = gainOf(value(op, QStringLiteral("floor")));
    const qint64 H = qint64(hold * R);
    const QList<float> x = Dynamics::linkedPeak(pcm);
    QList<float> gains(x.size());
    double e = 0, g = F;
    qint64 c = 0;
    for (qsizetype i = 0; i < x.size(); ++i) {
        e = x[i] > e ? x[i] : (1 - k) * x[i] + k * e;
        // A level at or above the threshold opens the gate itself, so a hold shorter than one
        // frame still lets the sound through while it is loud.
        bool open = false;
        if (e >= T) {
            c = H;
            open = true;
            if (c > 0)
                --c;
        } else if (c > 0) {
            open = true;
            --c;
        }
        if (open)
            g = g < 1 ? g * a + (1 - a) : g * r + (1 - r);
        else
            g = F > g ? g * a + F * (1 - a) : g * r + F * (1 - r);
        gains[i] = float(g);
    }
    return Dynamics::applyGain(pcm, gains);
}

PCM compress(const AudioOp &op, const PCM &pcm)
{
    const double R = pcm.rate;
    const double threshold = value(op, QStringLiteral("threshold")), ratio = value(op, QStringLiteral("ratio"));
    const double attack = value(op, QStringLiteral("attack")) / 1000, release = value(op, QStringLiteral("release")) / 1000;
    const double knee = value(op, QStringLiteral("knee")), makeup = value(op, QStringLiteral("makeup"));
    const double a = attack > 0 ? std::exp(-1 / (attack * R)) : 0;
    const double r = release > 0 ? std::exp(-1 / (release * R)) : 0;
    const double s = ratio >= 1 ? 1 / ratio - 1 : 0;
    const int C = pcm.channelCount();
    const qint64 n = pcm.frameCount();
    // Levels up to the knee's lower edge are not reduced at all, so most frames of most sounds
    // need no logarithm. Levels and gains go through base-2 float functions, several times
    // cheaper than decimal logarithms and powers and exact to far below a thousandth of a dB.
    const float quiet = float(gainOf(threshold - std::max(knee, 0.0) / 2));
    constexpr float dbPerOctave = 6.02059991f;   // 20 log10 2
    constexpr double octavesPerDb = 0.166096404744;  // log2(10) ÷ 20
    // The gain is worked out again only when the reduction has moved by a thousandth of a dB
    // (a steady or resting envelope moves by far less from one frame to the next).
    double d = 0, shown = 0;
    float gain = std::exp2(float(makeup * octavesPerDb));
    // One block at a time, level, gain and output together: the only memory the operation
    // touches is its input and its output, however long the sound.
    constexpr qint64 block = 1024;
    float level[block], gains[block];
    PCM out;
    out.rate = pcm.rate;
    for (int c = 0; c < C; ++c)
        out.channels.append(PCM::channelToOverwrite(pcm.channels[c].size()));
    // Frames of channel c in the block at `from` (channels are of one length but for damage).
    const auto within = [&](int c, qint64 from, qint64 m) {
        return std::clamp<qint64>(pcm.channels[c].size() - from, 0, m);
    };
    for (qint64 from = 0; from < n; from += block) {
        const qint64 m = std::min(block, n - from);
        std::fill(level, level + m, 0.0f);
        for (int c = 0; c < C; ++c) {
            const float *x = pcm.channels[c].constData() + from;
            for (qint64 i = 0, k = within(c, from, m); i < k; ++i) {
                if ((i & 15) == 0)
                    readAhead(x + i);
                level[i] = std::max(level[i], std::fabs(x[i]));
            }
        }
        for (qint64 i = 0; i < m; ++i) {
            double red = 0;
            if (level[i] > quiet) {
                const double over = double(dbPerOctave * std::log2(level[i])) - threshold;
                if (knee > 0 && 2 * std::fabs(over) <= knee)
                    red = (over + knee / 2) * (over + knee / 2) * s / (2 * knee);
                else if (2 * over >= -knee)
                    red = over * s;
            }
            d = red < d ? d * a + red * (1 - a) : d * r + red * (1 - r);
            if (std::fabs(d - shown) > 0.001) {
                shown = d;
                gain = std::exp2(float((makeup + d) * octavesPerDb));
            }
            gains[i] = gain;
        }
        for (int c = 0; c < C; ++c) {
            const float *x = pcm.channels[c].constData() + from;
            float *y = out.channels[c].data() + from;
            for (qint64 i = 0, k = within(c, from, m); i < k; ++i) {
                if ((i & 15) == 0)
                    writeAhead(y + i);
                y[i] = x[i] * gains[i];
            }
        }
    }
    // A channel longer than the first keeps its frames past the first's end as they are.
    for (int c = 0; c < C; ++c)
        std::copy(pcm.channels[c].cbegin() + std::min<qint64>(n, pcm.channels[c].size()), pcm.channels[c].cend(),
                  out.channels[c].begin() + std::min<qint64>(n, pcm.channels[c].size()));
    return out;
}

PCM loudness(const AudioOp &op, const PCM &input)
{
    const double target = value(op, QStringLiteral("lufs")), ceiling = value(op, QStringLiteral("ceiling"));
    double c = 0;
    PCM current = input;
    for (int pass = 0; pass < 3; ++pass) {
        const double L = Loudness::integrated(current);
        if (L <= -70 || std::fabs(L - target) <= 0.1)
            break;
        c += target - L;
        current = scaled(input, gainOf(c));  // always from the input, never a limited pass
        if (current.peak() > gainOf(ceiling))
            current = Dynamics::limit(current, ceiling, 0.08);
    }
    return current;
}

PCM removeSilence(const AudioOp &op, const PCM &pcm)
{
    const double keep = value(op, QStringLiteral("keep"));
    const QList<AudioRange> quiet = Analysis::silences(
        pcm, value(op, QStringLiteral("threshold")), std::max(value(op, QStringLiteral("min_duration")), 2 * keep + 0.02));
    if (quiet.isEmpty())
        return pcm;
    QList<PCM> parts;
    qint64 cursor = 0;
    for (const AudioRange &s : quiet) {
        const qint64 a = pcm.frame(s.lower + keep / 2), b = pcm.frame(s.upper - keep / 2);
        if (a < b) {
            parts.append(pcm.slice(cursor, a));
            cursor = b;
        }
    }
    parts.append(pcm.slice(cursor, pcm.frameCount()));
    return PCM::concat(parts, pcm.rate, pcm.channelCount(), 0.008);
}

PCM echo(const AudioOp &op, const PCM &pcm)
{
    const qint64 d = std::max<qint64>(qint64(value(op, QStringLiteral("delay")) / 1000 * pcm.rate), 1);
    const float f = float(std::min(value(op, QStringLiteral("feedback")), 0.95)), m = float(value(op, QStringLiteral("mix")));
    PCM out = pcm;
    for (QList<float> &ch : out.channels) {
        const QList<float> x = ch;
        const qsizetype n = x.size();
        std::vector<float> w(n, 0.0f);
        for (qsizetype i = d; i < n; ++i)
            w[i] = w[i - d] * f + x[i - d];
        float *y = ch.data();
        for (qsizetype i = 0; i < n; ++i)
            y[i] = x[i] + w[i] * m;
    }
    return out;
}

PCM pan(const AudioOp &op, const PCM &pcm)
{
    const float p = float(std::clamp(value(op, QStringLiteral("pan")), -1.0, 1.0));
    if (pcm.channels.isEmpty())
        return pcm;
    PCM out = pcm;
    if (pcm.channelCount() == 1) {
        // Constant power, unity at the centre.
        const float angle = (p + 1) * std::numbers::pi_v<float> * 0.25f;
        const float sq2 = std::numbers::sqrt2_v<float>;
        const float gl = std::cos(angle) * sq2, gr = std::sin(angle) * sq2;
        out.channels = {pcm.channels[0], pcm.channels[0]};
        for (float &s : out.channels[0])
            s *= gl;
        for (float &s : out.channels[1])
            s *= gr;
        return out;
    }
    if (pcm.channelCount() > 2)
        out.channels = {pcm.channels[0], pcm.channels[0]};
    const float gl = std::min(1 - p, 1.0f), gr = std::min(1 + p, 1.0f);
    for (float &s : out.channels[0])
        s *= gl;
    for (float &s : out.channels[1])
        s *= gr;
    return out;
}

PCM width(const AudioOp &op, const PCM &pcm)
{
    if (pcm.channelCount() != 2)
        return pcm;
    const float w = float(value(op, QStringLiteral("width")));
    PCM out = pcm;
    float *l = out.channels[0].data(), *r = out.channels[1].data();
    for (qsizetype i = 0; i < out.channels[0].size(); ++i) {
        const float mid = (l[i] + r[i]) * 0.5f, side = (l[i] - r[i]) * 0.5f * w;
        l[i] = mid + side;
        r[i] = mid - side;
    }
    return out;
}

PCM telephone(const PCM &pcm)
{
    const double R = pcm.rate;
    const auto a707 = [&](double f) { return std::sin(Biquad::omega(R, std::min(f, 0.49 * R))) / 1.414; };
    const Biquad hp = Biquad::highPass(R, std::min(300.0, 0.49 * R), 0.707, a707(300));
    const Biquad lp = Biquad::lowPass(R, std::min(3400.0, 0.49 * R), 0.707, a707(3400));
    const double f = std::min(1500.0, 0.49 * R);
    const Biquad pk = Biquad::peaking(R, f, 5, 1, std::sin(Biquad::omega(R, f)) * 0.5, 1.333521432163324);
    const PCM band = saturate(Biquad::run({hp, hp, lp, lp, pk}, pcm), 6, 1);
    return band.withChannels(1).withChannels(pcm.channelCount());
}

PCM bitcrush(const AudioOp &op, const PCM &pcm)
{
    const float q = std::pow(2.0f, float(std::max(value(op, QStringLiteral("bits")) - 1, 1.0)));
    const qint64 h = std::max<qint64>(qint64(value(op, QStringLiteral("downsample"))), 1);
    PCM out = pcm;
    for (QList<float> &ch : out.channels) {
        float held = 0;
        float *x = ch.data();
        for (qsizetype i = 0; i < ch.size(); ++i) {
            if (i % h == 0)
                held = std::round(x[i] * q) / q;
            x[i] = held;
        }
    }
    return out;
}

PCM reversed(const PCM &pcm, qint64 from, qint64 to)
{
    PCM out = pcm;
    for (QList<float> &ch : out.channels)
        std::reverse(ch.begin() + from, ch.begin() + to);
    return out;
}

PCM process(const AudioOp &op, const PCM &pcm, const PCM &context)
{
    const double R = pcm.rate;
    const auto v = [&](const char16_t *key) { return value(op, QString::fromUtf16(key)); };
    switch (op.kind) {
    case AudioOpKind::trim:
    case AudioOpKind::cut:
    case AudioOpKind::silence:
    case AudioOpKind::insertSilence:
    case AudioOpKind::duplicate:
    case AudioOpKind::fadeIn:
    case AudioOpKind::fadeOut:
        return pcm;
    case AudioOpKind::reverse:
        return reversed(pcm, 0, pcm.frameCount());
    case AudioOpKind::noiseReduction: {
        const double ns = v(u"noise_start"), ne = v(u"noise_end");
        std::optional<PCM> noise;
        if (ns >= 0 && ns < ne)
            noise = context.slice(context.frame(ns), context.frame(ne));
        return NoiseReducer::reduce(pcm, noise, v(u"reduction"), v(u"sensitivity"), v(u"smoothing"));
    }
    case AudioOpKind::noiseGate:
        return gate(op, pcm);
    case AudioOpKind::deEsser:
        return Dynamics::deEss(pcm, v(u"frequency"), v(u"threshold"), v(u"reduction"));
    case AudioOpKind::deHum: {
        QList<Biquad> cascade;
        const double f = v(u"frequency");
        const int harmonics = std::max(int(v(u"harmonics")), 1);
        for (int h = 1; h <= harmonics; ++h)
            if (h * f < 0.45 * R)
                cascade.append(Biquad::notch(R, h * f, v(u"q")));
        return Biquad::run(cascade, pcm);
    }
    case AudioOpKind::deClick:
        return declick(pcm, float(v(u"sensitivity")));
    case AudioOpKind::dcOffset: {
        PCM out = pcm;
        for (QList<float> &ch : out.channels) {
            double sum = 0;
            for (float s : ch)
                sum += s;
            const float mean = ch.isEmpty() ? 0.0f : float(sum / double(ch.size()));
            for (float &s : ch)
                s -= mean;
        }
        const double f = std::min(10.0, 0.49 * R);
        return filtered(out, Biquad::highPass(R, f, 0.707, std::sin(Biquad::omega(R, f)) / 1.414));
    }
    case AudioOpKind::removeSilence:
        return removeSilence(op, pcm);
    case AudioOpKind::gain:
        return scaled(pcm, gainOf(v(u"db")));
    case AudioOpKind::normalize: {
        const float p = pcm.peak();
        return p > 1e-6f ? scaled(pcm, gainOf(v(u"peak")) / p) : pcm;
    }
    case AudioOpKind::loudness:
        return loudness(op, pcm);
    case AudioOpKind::compressor:
        return compress(op, pcm);
    case AudioOpKind::limiter:
        return Dynamics::limit(pcm, v(u"ceiling"), v(u"release") / 1000);
    case AudioOpKind::highPass:
        return filtered(pcm, Biquad::highPass(R, v(u"frequency"), v(u"q")));
    case AudioOpKind::lowPass:
        return filtered(pcm, Biquad::lowPass(R, v(u"frequency"), v(u"q")));
    case AudioOpKind::bandPass:
        return filtered(pcm, Biquad::bandPass(R, v(u"frequency"), v(u"q")));
    case AudioOpKind::lowShelf:
        return filtered(pcm, Biquad::lowShelf(R, v(u"frequency"), v(u"db")));
    case AudioOpKind::highShelf:
        return filtered(pcm, Biquad::highShelf(R, v(u"frequency"), v(u"db")));
    case AudioOpKind::peakEQ:
        return filtered(pcm, Biquad::peaking(R, v(u"frequency"), v(u"db"), v(u"q")));
    case AudioOpKind::notch:
        return filtered(pcm, Biquad::notch(R, v(u"frequency"), v(u"q")));
    case AudioOpKind::speed:
        return resample(pcm, std::clamp(v(u"rate"), 0.05, 16.0));
    case AudioOpKind::timeStretch: {
        const double rate = std::clamp(v(u"rate"), 1.0 / 32, 32.0);
        return loudnessMatchedAlongside(pcm, [&] {
            return UnitRenderer::timePitch(stereoOf(pcm), rate, 0, qint64(double(pcm.frameCount()) / rate))
                .withChannels(pcm.channelCount());
        });
    }
    case AudioOpKind::pitchShift: {
        const double semitones = std::clamp(v(u"semitones"), -24.0, 24.0);
        return loudnessMatchedAlongside(pcm, [&] {
            return UnitRenderer::timePitch(stereoOf(pcm), 1, semitones, pcm.frameCount()).withChannels(pcm.channelCount());
        });
    }
    case AudioOpKind::reverb: {
        const double mix = v(u"mix");
        return UnitRenderer::reverb(stereoOf(pcm), std::clamp(int(v(u"room")), 0, 12), mix <= 0 ? 0 : std::min(mix, 1.0));
    }
    case AudioOpKind::echo:
        return echo(op, pcm);
    case AudioOpKind::mono:
        return pcm.channelCount() == 2 ? pcm.withChannels(1).withChannels(2) : pcm;
    case AudioOpKind::pan:
        return pan(op, pcm);
    case AudioOpKind::stereoWidth:
        return width(op, pcm);
    case AudioOpKind::saturation:
        return loudnessMatched(pcm, saturate(pcm, v(u"drive"), float(v(u"mix"))));
    case AudioOpKind::telephone:
        return loudnessMatched(pcm, telephone(pcm));
    case AudioOpKind::bitcrush:
        return bitcrush(op, pcm);
    }
    return pcm;
}

PCM fade(const AudioOp &op, const PCM &pcm, bool ranged, qint64 s, qint64 e)
{
    const qint64 frames = pcm.frameCount();
    const qint64 length = qint64(value(op, QStringLiteral("length")) * pcm.rate);
    const bool in = op.kind == AudioOpKind::fadeIn;
    qint64 from = s, to = e;
    if (!ranged) {
        from = in ? 0 : std::max<qint64>(frames - length, 0);
        to = in ? std::min(frames, length) : frames;
    }
    if (to <= from)
        return pcm;
    const int curve = int(value(op, QStringLiteral("curve")));
    const float n = float(std::max<qint64>(to - from, 1));
    PCM out = pcm;
    for (QList<float> &ch : out.channels) {
        float *d = ch.data();
        for (qint64 i = from; i < to; ++i) {
            const float x = float(i - from) / n;
            float p = in ? x : 1 - x;
            p = curve == 0 ? p : curve == 2 ? p * p * p : (3 - 2 * p) * p * p;
            d[i] *= p;
        }
    }
    return out;
}

}  // namespace

PCM blend(const PCM &unprocessed, const PCM &processed, qint64 from, qint64 to)
{
    const int n = std::max(unprocessed.channelCount(), processed.channelCount());
    PCM a = unprocessed.withChannels(n);
    const PCM b = processed.withChannels(n);
    const qint64 r = qint64(0.01 * a.rate);
    const qint64 g = std::max<qint64>(std::min((to - from) / 2, r), 1);
    const qint64 end = std::min({to, a.frameCount(), b.frameCount()});
    for (int c = 0; c < n; ++c) {
        float *x = a.channels[c].data();
        const float *y = b.channels[c].constData();
        for (qint64 k = std::max<qint64>(from, 0); k < end; ++k) {
            const float w = std::min(float(std::min(to - k, k - from + 1)) / float(g), 1.0f);
            x[k] = y[k] * w + x[k] * (1 - w);
        }
    }
    return a;
}

namespace {

// The frames an operation works on: its range, or the whole sound.
struct Span {
    bool ranged = false;
    qint64 s = 0, e = 0;
};

// Of a sound of `frames` frames at `rate`.
Span spanOf(const AudioOp &op, double rate, qint64 frames)
{
    // Non-finite bounds from outside count as absent.
    const std::optional<double> start = op.start && std::isfinite(*op.start) ? op.start : std::nullopt;
    const std::optional<double> end = op.end && std::isfinite(*op.end) ? op.end : std::nullopt;
    return {start || end, start ? PCM::frame(*start, rate, frames) : 0, end ? PCM::frame(*end, rate, frames) : frames};
}

Span spanOf(const AudioOp &op, const PCM &pcm)
{
    return spanOf(op, pcm.rate, pcm.channels.isEmpty() ? 0 : pcm.frameCount());
}

int copiesOf(const AudioOp &op)
{
    return std::max(int(value(op, QStringLiteral("times"))), 1);
}

ToolError needsRange(const AudioOpKindSpec &sp, qint64 frames, double rate)
{
    return ToolError(sp.title + QStringLiteral(" needs a range (start and end within the sound's ")
                     + QString::asprintf("%.2f", rate > 0 ? double(frames) / rate : 0.0) + QStringLiteral(" s)."));
}

PCM applyIn(const AudioOp &op, const PCM &pcm)
{
    const AudioOpKindSpec &sp = spec(op.kind);
    const qint64 frames = pcm.frameCount();
    const auto [ranged, s, e] = spanOf(op, pcm);
    if (sp.needsRange && (!ranged || s >= e))
        throw needsRange(sp, frames, pcm.rate);
    // A range that ends before (or where) it starts selects nothing: the sound stays as it is.
    if (ranged && s >= e && op.kind != AudioOpKind::insertSilence)
        return pcm;
    const int C = pcm.channelCount();
    constexpr double seam = 0.003;
    switch (op.kind) {
    case AudioOpKind::trim:
        return pcm.slice(s, e);
    case AudioOpKind::cut:
        return PCM::concat({pcm.slice(0, s), pcm.slice(e, frames)}, pcm.rate, C, seam);
    case AudioOpKind::silence:
        return blend(pcm, PCM::zeros(C, frames, pcm.rate), s, e);
    case AudioOpKind::insertSilence: {
        const qint64 at = pcm.frame(value(op, QStringLiteral("at")));
        const double gap = value(op, QStringLiteral("duration")) * pcm.rate;
        return PCM::concat({pcm.slice(0, at), PCM::zeros(C, gap >= 1 ? qint64(gap) : 0, pcm.rate), pcm.slice(at, frames)},
                           pcm.rate, C, seam);
    }
    case AudioOpKind::duplicate: {
        const int copies = copiesOf(op);
        QList<PCM> parts{pcm.slice(0, e)};
        for (int i = 0; i < copies; ++i)
            parts.append(pcm.slice(s, e));
        parts.append(pcm.slice(e, frames));
        return PCM::concat(parts, pcm.rate, C, seam);
    }
    case AudioOpKind::fadeIn:
    case AudioOpKind::fadeOut:
        return fade(op, pcm, ranged, s, e);
    case AudioOpKind::reverse:
        // A ranged reverse turns that range's own frames around, with the usual ramps at its edges.
        return ranged ? blend(pcm, reversed(pcm, s, e), s, e) : reversed(pcm, 0, frames);
    default:
        break;
    }
    if (sp.changesLength) {
        if (!ranged)
            return process(op, pcm, pcm);
        const PCM done = process(op, pcm.slice(s, e), pcm);
        return PCM::concat({pcm.slice(0, s), done, pcm.slice(e, frames)}, pcm.rate,
                           std::max(C, done.channelCount()), seam);
    }
    const PCM done = process(op, pcm, pcm);
    return ranged ? blend(pcm, done, s, e) : done;
}

}  // namespace

namespace {

// What an operation makes of a sound of `frames` × `channels` at `rate`: its frames (at most,
// when the length depends on the sound itself) and its channels. One that does not run (a kind
// that needs a range it lacks, a range that selects nothing) leaves the sound as it is.
struct Made {
    double frames = 0;
    int channels = 0;
    bool lengthKnown = true;
    bool runs = true;
};

Made madeBy(const AudioOp &op, qint64 frames, int channels, double rate)
{
    const AudioOpKindSpec &sp = spec(op.kind);
    const auto [ranged, s, e] = spanOf(op, rate, frames);
    const double n = double(frames), range = double(std::max<qint64>(e - s, 0));
    if ((sp.needsRange && (!ranged || s >= e)) || (ranged && s >= e && op.kind != AudioOpKind::insertSilence))
        return {n, channels, true, false};
    // Pan and reverb make stereo of a mono sound.
    const int made = channels == 1 && (op.kind == AudioOpKind::pan || op.kind == AudioOpKind::reverb) ? 2 : channels;
    switch (op.kind) {
    case AudioOpKind::trim:
        return {range, made};
    case AudioOpKind::cut:
        return {n - range, made};
    case AudioOpKind::insertSilence: {
        const double gap = std::max(value(op, QStringLiteral("duration")), 0.0) * rate;
        return {n + (gap >= 1 ? std::floor(gap) : 0), made};
    }
    case AudioOpKind::duplicate:
        return {n + copiesOf(op) * range, made};
    case AudioOpKind::speed:
        return {n - range + std::floor(range / std::clamp(value(op, QStringLiteral("rate")), 0.05, 16.0)), made};
    case AudioOpKind::timeStretch:
        return {n - range + std::floor(range / std::clamp(value(op, QStringLiteral("rate")), 1.0 / 32, 32.0)), made};
    case AudioOpKind::removeSilence:
        return {n, made, false};
    default:
        return {n, made};
    }
}

// madeBy(), refused when what it makes is too long.
Made checked(const AudioOp &op, qint64 frames, int channels, double rate)
{
    const Made made = madeBy(op, frames, channels, rate);
    if (!made.runs)
        return made;
    // Repeats multiply: a chain of them must not grow the sound without bound.
    if (op.kind == AudioOpKind::duplicate && made.frames > double(frames) && made.frames > maxSeconds * rate)
        throw ToolError(spec(op.kind).title
                        + QStringLiteral(" would make the sound longer than %1 hours.").arg(int(maxSeconds / 3600)));
    SoundMemory::checkResultLength(spec(op.kind).title, qint64(std::min(made.frames, 9e18)), made.channels, rate);
    return made;
}

}  // namespace

std::optional<qint64> check(const AudioOp &op, qint64 frames, int channels, double rate)
{
    const Made made = checked(op, frames, channels, rate);
    return made.lengthKnown ? std::optional<qint64>(qint64(made.frames)) : std::nullopt;
}

void checkChain(const QList<AudioOp> &ops, qint64 frames, int channels, double rate)
{
    for (const AudioOp &op : ops) {
        const Made made = checked(op, frames, channels, rate);
        // Past an operation whose length depends on the sound, nothing is known for sure.
        if (!made.lengthKnown)
            return;
        frames = qint64(made.frames);
        channels = made.channels;
    }
}

PCM trimWhileDecoding(const AudioOp &trim, AudioIO::Reader &reader, PCM decoded)
{
    const double rate = reader.rate();
    const int channels = reader.channels();
    const qint64 endless = std::numeric_limits<qint64>::max();
    const auto [ranged, s, e] = spanOf(trim, rate, endless);
    if (!ranged || s >= e)
        throw needsRange(spec(trim.kind), reader.statedFrames(), rate);
    try {
        // What came before is cut to the range where it lies, without a copy of the whole.
        qint64 at = decoded.frameCount();  // the frame the next piece starts at
        PCM kept = std::move(decoded);
        kept.rate = rate;
        kept.channels.resize(channels);
        for (QList<float> &ch : kept.channels) {
            ch.resize(std::min(e, at));
            ch.remove(0, std::min<qsizetype>(s, ch.size()));
            ch.squeeze();
        }
        if (e != endless && SoundMemory::fits(double(e - s), channels))
            for (QList<float> &ch : kept.channels)
                ch.reserve(e - s);
        QList<QList<float>> piece;
        while (at < e && reader.next(piece)) {
            const qint64 length = piece.value(0).size();
            const qint64 from = std::clamp(s - at, qint64(0), length), to = std::clamp(e - at, qint64(0), length);
            for (int c = 0; c < channels; ++c) {
                if (from < to)
                    kept.channels[c].append(piece[c].sliced(from, to - from));
                piece[c].clear();
            }
            at += length;
            // Stopped at once: the file may be longer than it says, or not say at all.
            if (!SoundMemory::fits(double(kept.frameCount()), channels))
                throw SoundMemory::resultTooLong(spec(trim.kind).title, std::nullopt, channels, rate);
        }
        // A range past the end of the sound selects nothing of it.
        if (kept.frameCount() == 0)
            throw needsRange(spec(trim.kind), at, rate);
        return kept;
    } catch (const std::bad_alloc &) {
        throw SoundMemory::outOfMemory(QStringLiteral("decode ") + reader.name());
    }
}

PCM apply(const AudioOp &op, const PCM &pcm)
{
    const SoundFloatState floatState;
    const QString &title = spec(op.kind).title;
    const qint64 frames = pcm.channels.isEmpty() ? 0 : pcm.frameCount();
    const int channels = pcm.channelCount();
    // Checked for what it makes, not for what it is given: a trim of a sound that is too long
    // makes one that fits, a pan of a mono sound makes two channels of it.
    const Made made = checked(op, frames, channels, pcm.rate);
    // The result, a stereo copy of a mono sound and the kernels' own buffers: a few times the
    // larger of the sound and its result, which must be there before anything is allocated.
    const double samples = std::max(made.frames * std::max(made.channels, 1), double(frames) * std::max(channels, 1));
    const QString doing = QStringLiteral("apply %1 to the sound").arg(title);
    SoundMemory::checkHeadroom(qint64(std::min(samples * double(sizeof(float)) * 5, 9e18)), doing);
    try {
        return applyIn(op, pcm);
    } catch (const std::bad_alloc &) {
        throw SoundMemory::outOfMemory(doing);
    }
}

}  // namespace quorl::AudioProcessor
