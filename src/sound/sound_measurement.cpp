/*
 * Measures PCM in three ways: one gated loudness figure, a list of quiet stretches, and a JSON
 * report that calls on both and adds peak, RMS, window-level, offset and clipping figures from its
 * own passes over the samples. Loudness is taken from a K-weighted copy, while the silences and
 * the report's other figures use the samples as they are. The input is only read, and nothing is
 * kept between calls. Loudness blocks, silence blocks and level windows have different lengths, so
 * their edges need not coincide.
 */
#include "sound_measurement.h"

#include "sound_kernels.h"

#include <QJsonArray>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace quorl {

QList<Biquad> Loudness::kWeighting(double R)
{
    // The BS.1770 pre-filter and RLB high-pass by their analogue prototypes, bilinear at the
    // sound's own rate: at 48 kHz these are exactly the standard's coefficients. (The cookbook
    // shelf with the same corner, gain and Q reads 0.26 dB low at 997 Hz.)
    const auto K = [R](double f) { return std::tan(std::numbers::pi * std::min(f, 0.49 * R) / R); };
    // The tangent prewarps the corner so that the bilinear transform puts it at the intended
    // frequency. Dividing by a0 below gives the a0 = 1 form that Biquad expects.
    const double Q1 = 0.7071752369554196, k1 = K(1681.974450955533);
    const double Vh = std::pow(10.0, 3.999843853973347 / 20), Vb = std::pow(Vh, 0.4996667741545416);
    const double a0 = 1 + k1 / Q1 + k1 * k1;
    const Biquad shelf{(Vh + Vb * k1 / Q1 + k1 * k1) / a0, 2 * (k1 * k1 - Vh) / a0, (Vh - Vb * k1 / Q1 + k1 * k1) / a0,
                       2 * (k1 * k1 - 1) / a0, (1 - k1 / Q1 + k1 * k1) / a0};
    const double Q2 = 0.5003270373238773, k2 = K(38.13547087602444);
    const double d0 = 1 + k2 / Q2 + k2 * k2;
    // The numerator stays 1, -2, 1 without division by d0, as the standard has it; normalising it
    // would shift every reading slightly.
    const Biquad highPass{1, -2, 1, 2 * (k2 * k2 - 1) / d0, (1 - k2 / Q2 + k2 * k2) / d0};
    return {shelf, highPass};
}

double Loudness::integrated(const PCM &pcm)
{
    const double R = pcm.rate;
    // At 48 kHz a block is 19200 frames and the hop 4800, so neighbours overlap by 75% and one
    // second gives 7 blocks. Frames after the last full block are not measured.
    const qint64 B = qint64(0.4 * R), H = qint64(0.1 * R);
    if (pcm.channels.isEmpty() || pcm.frameCount() < B || H < 1 || B < 1)
        return -70;
    const PCM k = Biquad::run(kWeighting(R), pcm);
    const qint64 frames = k.frameCount();
    QList<double> z;
    for (qint64 s = 0; s + B <= frames; s += H) {
        double sum = 0;
        for (const QList<float> &ch : k.channels) {
            double sq = 0;
            const float *d = ch.constData() + s;
            for (qint64 i = 0; i < B; ++i)
                sq += double(d[i]) * d[i];
            // Channel powers add with equal weight, so the same signal on two channels reads about
            // 3 dB higher than on one.
            sum += sq / double(B);
        }
        z.append(sum);
    }
    const auto lufs = [](double v) { return -0.691 + 10 * std::log10(v); };
    QList<double> kept;
    // Blocks at or below -70 LUFS, digital silence included, go first so that they can't pull down
    // the mean that sets the relative gate.
    for (double v : z)
        if (v > 0 && lufs(v) > -70)
            kept.append(v);
    if (kept.isEmpty())
        return -70;
    const auto mean = [](const QList<double> &v) {
        double s = 0;
        for (double x : v)
            s += x;
        return v.isEmpty() ? 0.0 : s / double(v.size());
    };
    const double m = mean(kept);
    // The gate hangs on the mean of the powers, not of the decibel values: if the kept blocks
    // average -20 LUFS, only those above -30 enter the final mean.
    const double gamma = m > 0 ? lufs(m) - 10 : -210;
    QList<double> gated;
    for (double v : kept)
        if (lufs(v) > gamma)
            gated.append(v);
    const double g = mean(gated);
    return !gated.isEmpty() && g > 0 ? lufs(g) : -200;
}

QList<AudioRange> Analysis::silences(const PCM &pcm, double threshold, double minDuration)
{
    QList<AudioRange> out;
    if (pcm.channels.isEmpty())
        return out;
    const double R = pcm.rate;
    const qint64 w = std::max<qint64>(qint64(0.01 * R), 1);
    // Decibels become a linear peak, so -40 dB gives 0.01; a block whose peak equals the threshold
    // is not quiet.
    const float T = float(std::pow(10.0, threshold / 20));
    const qint64 n = pcm.frameCount();
    qint64 runStart = -1;
    // Ends the open run at the exclusive frame `end`. The reset also happens for a run too short
    // to keep, or the next quiet stretch would be joined to it.
    const auto close = [&](qint64 end) {
        if (runStart >= 0 && double(end - runStart) / R >= minDuration)
            out.append(AudioRange{double(runStart) / R, double(end) / R});
        runStart = -1;
    };
    for (qint64 u = 0; u < n; u += w) {
        const qint64 e = std::min(u + w, n);
        float m = 0;
        for (const QList<float> &ch : pcm.channels)
            for (qint64 i = u; i < e; ++i)
                m = std::max(m, std::fabs(ch[i]));
        if (m < T) {
            if (runStart < 0)
                runStart = u;
        } else {
            close(u);
        }
    }
    // A run that lasts to the end of the sound meets no louder block, so it is closed here.
    close(n);
    return out;
}

namespace {
// The value printed with `decimals` digits and read back, so it serialises with those digits.
double rounded(double v, int decimals)
{
    return QString::asprintf("%.*f", decimals, v).toDouble();
}
}  // namespace

QJsonObject Analysis::report(const PCM &pcm, double silenceThreshold, double minSilence)
{
    const double R = pcm.rate;
    const int C = pcm.channelCount();
    const qint64 F = pcm.frameCount();
    float peak = 0;
    qint64 peakAt = 0;
    qint64 clipped = 0;
    double squares = 0, means = 0;
    for (const QList<float> &ch : pcm.channels) {
        float m = 0;
        qint64 at = 0;
        double sq = 0, sum = 0;
        for (qsizetype i = 0; i < ch.size(); ++i) {
            const float a = std::fabs(ch[i]);
            if (a > m)
                m = a, at = i;
            if (a >= 0.999f)
                ++clipped;
            sq += double(ch[i]) * ch[i];
            sum += ch[i];
        }
        // On equal peaks the earlier channel wins, even if a later channel reached that value
        // sooner.
        if (m > peak)
            peak = m, peakAt = at;
        squares += sq;
        means += ch.isEmpty() ? 0 : sum / double(ch.size());
    }
    const qint64 W = std::max<qint64>(qint64(0.05 * R), 1);
    QList<double> levels;
    for (qint64 u = 0; C > 0 && u + W <= F; u += W) {
        double s = 0;
        for (const QList<float> &ch : pcm.channels) {
            double sq = 0;
            for (qint64 i = u; i < u + W; ++i)
                sq += double(ch[i]) * ch[i];
            s += sq / double(W);
        }
        const double rms = std::sqrt(s / C);
        // Windows at -120 dB or below are left out, so stretches of digital silence don't set the
        // noise floor.
        if (rms > 1e-10 && 20 * std::log10(rms) > -120)
            levels.append(20 * std::log10(rms));
    }
    std::sort(levels.begin(), levels.end());
    const double rms = std::sqrt(squares / double(std::max<qint64>(F * C, 1)));
    QJsonObject r;
    r[QStringLiteral("duration")] = rounded(R > 0 ? double(F) / R : 0, 3);
    r[QStringLiteral("sample_rate")] = R;
    r[QStringLiteral("channels")] = C;
    r[QStringLiteral("peak_db")] = rounded(peak > 1e-10 ? 20 * std::log10(peak) : -200, 1);
    r[QStringLiteral("peak_at")] = rounded(R > 0 ? double(peakAt) / R : 0, 3);
    r[QStringLiteral("rms_db")] = rounded(rms > 1e-10 ? 20 * std::log10(rms) : -200, 1);
    r[QStringLiteral("lufs")] = rounded(Loudness::integrated(pcm), 1);
    const qsizetype count = levels.size();
    // The levels are sorted, so these are the 10th and 95th percentiles: with 200 windows, entries
    // 20 and 190.
    r[QStringLiteral("noise_floor_db")] = count ? QJsonValue(rounded(levels[count / 10], 1)) : QJsonValue(-120);
    r[QStringLiteral("loud_level_db")] =
        count ? QJsonValue(rounded(levels[std::min(count * 95 / 100, count - 1)], 1)) : QJsonValue(-120);
    r[QStringLiteral("dc_offset")] = rounded(C > 0 ? means / C : 0, 5);
    r[QStringLiteral("clipped_samples")] = clipped;
    QJsonArray quiet;
    const QList<AudioRange> found = silences(pcm, silenceThreshold, minSilence);
    for (qsizetype i = 0; i < found.size() && i < 200; ++i)
        quiet.append(QJsonArray{rounded(found[i].lower, 3), rounded(found[i].upper, 3)});
    r[QStringLiteral("silences")] = quiet;
    return r;
}

}  // namespace quorl
