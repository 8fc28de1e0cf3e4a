/*
 * Filters, levels, repairs, denoises, stretches and reverberates whole sounds held as float PCM. A
 * kernel reads its input, works on a copy or on new channels and returns the result, so no sound
 * carries over from one call to the next; the FFT plans are what calls share. The coefficient
 * functions build second-order sections that Biquad::run applies in turn, and the de-esser builds
 * its detector and its band split from them. De-esser and limiter both follow one peak level
 * linked across the channels. Noise reduction goes through RealFFT in overlapping frames, while
 * stretching and pitch shifting are fed to Rubber Band block by block.
 */
#include "sound_kernels.h"

#include "lazy_library.h"
#include "read_ahead.h"

#include <fftw3.h>
#include <rubberband/rubberband-c.h>

// Both libraries are loaded at their first use: a launch needs neither.
#define QUORL_FFTW(name) QUORL_LAZY("libfftw3f.so.3", "FFTW", name)
// The defines stand after the library headers, whose own declarations would otherwise be rewritten
// too. A macro is not expanded again inside its own expansion, so each name can appear on both
// sides, and the code below calls the libraries by their usual names.
#define fftwf_alloc_complex QUORL_FFTW(fftwf_alloc_complex)
#define fftwf_alloc_real QUORL_FFTW(fftwf_alloc_real)
#define fftwf_execute_dft_c2r QUORL_FFTW(fftwf_execute_dft_c2r)
#define fftwf_execute_dft_r2c QUORL_FFTW(fftwf_execute_dft_r2c)
#define fftwf_free QUORL_FFTW(fftwf_free)
#define fftwf_plan_dft_c2r_1d QUORL_FFTW(fftwf_plan_dft_c2r_1d)
#define fftwf_plan_dft_r2c_1d QUORL_FFTW(fftwf_plan_dft_r2c_1d)
// The file name follows the major version of the header compiled against: with a major version of
// 2 it ends in ".so.2", so a library with another binary interface is not picked up.
#define QUORL_RUBBERBAND_SONAME "librubberband.so." QUORL_STRINGIFY(RUBBERBAND_API_MAJOR_VERSION)
// Two steps are needed because # takes its argument unexpanded: a single macro would yield the
// name of the version macro instead of its number.
#define QUORL_STRINGIFY(x) QUORL_STRINGIFY_(x)
#define QUORL_STRINGIFY_(x) #x
#define QUORL_RUBBERBAND(name) QUORL_LAZY(QUORL_RUBBERBAND_SONAME, "Rubber Band", name)
#define rubberband_available QUORL_RUBBERBAND(rubberband_available)
#define rubberband_delete QUORL_RUBBERBAND(rubberband_delete)
#define rubberband_get_preferred_start_pad QUORL_RUBBERBAND(rubberband_get_preferred_start_pad)
#define rubberband_get_start_delay QUORL_RUBBERBAND(rubberband_get_start_delay)
#define rubberband_new QUORL_RUBBERBAND(rubberband_new)
#define rubberband_process QUORL_RUBBERBAND(rubberband_process)
#define rubberband_retrieve QUORL_RUBBERBAND(rubberband_retrieve)
#define rubberband_set_max_process_size QUORL_RUBBERBAND(rubberband_set_max_process_size)

#include <algorithm>
#include <array>
#include <cmath>
#include <deque>
#include <memory>
#include <mutex>
#include <numbers>
#include <type_traits>

namespace quorl {

// ---- Biquad ----------------------------------------------------------------------------

double Biquad::omega(double rate, double f)
{
    // Keeps the angle strictly between 0 and pi, where sin(w) is positive; at or past half the
    // rate alpha would drop to zero or below and the filter would no longer decay. At 48000 Hz a
    // request for 30000 Hz becomes 23520 Hz.
    const double f0 = std::min(std::max(f, 1.0), 0.49 * rate);
    return 2 * std::numbers::pi * f0 / rate;
}

namespace {
// Dividing by a0 here lets run() leave it out of its recurrence. The order of the results is b0,
// b1, b2, a1, a2.
Biquad normalised(double b0, double b1, double b2, double a0, double a1, double a2)
{
    return Biquad{b0 / a0, b1 / a0, b2 / a0, a1 / a0, a2 / a0};
}
}  // namespace

// A given alpha sets the bandwidth directly and q is then ignored; lowPass() and peaking() treat
// it the same way. The three b terms add up to zero, so a constant offset is removed completely.
Biquad Biquad::highPass(double rate, double f, double q, std::optional<double> alpha)
{
    const double w = omega(rate, f), c = std::cos(w), a = alpha.value_or(std::sin(w) / (2 * q));
    return normalised((1 + c) / 2, -(1 + c), (1 + c) / 2, 1 + a, -2 * c, 1 - a);
}

// Both the b terms and the a terms add up to 2 - 2c, so a constant signal passes at gain 1.
// deEss() relies on this when it subtracts the low band from the input.
Biquad Biquad::lowPass(double rate, double f, double q, std::optional<double> alpha)
{
    const double w = omega(rate, f), c = std::cos(w), a = alpha.value_or(std::sin(w) / (2 * q));
    return normalised((1 - c) / 2, 1 - c, (1 - c) / 2, 1 + a, -2 * c, 1 - a);
}

// The gain at the centre frequency is exactly 1 whatever q is; a larger q only narrows the band.
Biquad Biquad::bandPass(double rate, double f, double q)
{
    const double w = omega(rate, f), c = std::cos(w), a = std::sin(w) / (2 * q);
    return normalised(a, 0, -a, 1 + a, -2 * c, 1 - a);
}

// The numerator is zero exactly at the centre frequency, while the gain at 0 Hz and at half the
// rate is 1.
Biquad Biquad::notch(double rate, double f, double q)
{
    const double w = omega(rate, f), c = std::cos(w), a = std::sin(w) / (2 * q);
    return normalised(1, -2 * c, 1, 1 + a, -2 * c, 1 - a);
}

// The exponent is db / 40, not db / 20, because A multiplies in the numerator and divides in the
// denominator, making the centre gain A squared: 6 dB gives A = 1.41 and a gain of about 2. At 0
// dB both halves are equal and the sound passes unchanged. A given gainA replaces the value from
// db.
Biquad Biquad::peaking(double rate, double f, double db, double q, std::optional<double> alpha,
                       std::optional<double> gainA)
{
    const double w = omega(rate, f), c = std::cos(w), a = alpha.value_or(std::sin(w) / (2 * q));
    const double A = gainA.value_or(std::pow(10.0, db / 40));
    return normalised(1 + a * A, -2 * c, 1 - a * A, 1 + a / A, -2 * c, 1 - a / A);
}

// The gain far below f is A squared, hence db / 40 again, and far above f it is 1. Dividing by
// 1.414 equals a q of 0.707 in the other filters.
Biquad Biquad::lowShelf(double rate, double f, double db, std::optional<double> alpha)
{
    const double w = omega(rate, f), c = std::cos(w), a = alpha.value_or(std::sin(w) / 1.414);
    const double A = std::pow(10.0, db / 40), b = 2 * std::sqrt(A) * a;
    return normalised(A * ((A + 1) - (A - 1) * c + b), 2 * A * ((A - 1) - (A + 1) * c), A * ((A + 1) - (A - 1) * c - b),
                      (A + 1) + (A - 1) * c + b, -2 * ((A - 1) + (A + 1) * c), (A + 1) + (A - 1) * c - b);
}

// Mirror image of lowShelf(): the signs of the cosine terms are swapped, so the gain of A squared
// lies above f. With gainA given, db has no effect.
Biquad Biquad::highShelf(double rate, double f, double db, std::optional<double> alpha, std::optional<double> gainA)
{
    const double w = omega(rate, f), c = std::cos(w), a = alpha.value_or(std::sin(w) / 1.414);
    const double A = gainA.value_or(std::pow(10.0, db / 40)), b = 2 * std::sqrt(A) * a;
    return normalised(A * ((A + 1) + (A - 1) * c + b), -2 * A * ((A - 1) + (A + 1) * c), A * ((A + 1) + (A - 1) * c - b),
                      (A + 1) - (A - 1) * c + b, 2 * ((A - 1) - (A + 1) * c), (A + 1) - (A - 1) * c - b);
}

// Each section runs over the whole channel in place before the next one starts, beginning from
// silence. The length stays the same, so ringing past the last frame is cut off.
PCM Biquad::run(const QList<Biquad> &cascade, const PCM &pcm)
{
    PCM out = pcm;
    for (QList<float> &ch : out.channels) {
        if (ch.isEmpty())
            continue;
        float *d = ch.data();
        const qsizetype n = ch.size();
        for (const Biquad &s : cascade) {
            // The history is kept in double although samples are stored as float: at low
            // frequencies the poles lie close to 1, and rounded feedback would build up as noise.
            double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
            for (qsizetype i = 0; i < n; ++i) {
                const double x = d[i];
                const double y = s.b0 * x + s.b1 * x1 + s.b2 * x2 - s.a1 * y1 - s.a2 * y2;
                x2 = x1, x1 = x, y2 = y1, y1 = y;
                d[i] = float(y);
            }
        }
    }
    return out;
}

// ---- Gains and dynamics ----------------------------------------------------------------

PCM AudioProcessor::scaled(const PCM &pcm, double gain)
{
    // Written straight into new channels: a copy of the input first would be a second pass
    // over as much memory.
    PCM out;
    out.rate = pcm.rate;
    const float g = float(gain);
    for (const QList<float> &ch : pcm.channels) {
        // The two loops below together write every sample of the new channel, so its initial
        // contents do not matter; a change to them must keep that so.
        QList<float> y = PCM::channelToOverwrite(ch.size());
        const float *x = ch.constData();
        float *d = y.data();
        const qsizetype n = ch.size();
        qsizetype i = 0;
        // Sixteen floats are 64 bytes, so the two hints are issued once per 64 bytes rather than
        // once per sample. The loop after this one takes the up to 15 samples left over.
        for (; i + 16 <= n; i += 16) {
            readAhead(x + i);
            writeAhead(d + i);
            for (qsizetype k = i; k < i + 16; ++k)
                d[k] = x[k] * g;
        }
        for (; i < n; ++i)
            d[i] = x[i] * g;
        out.channels.append(std::move(y));
    }
    return out;
}

// One level per frame, the largest magnitude in any channel: -0.5 on the left and 0.2 on the right
// give 0.5. A channel that ends early counts as silence from there on, and a NaN sample is passed
// over because the comparison in std::max fails.
QList<float> Dynamics::linkedPeak(const PCM &pcm)
{
    if (pcm.channels.isEmpty())
        return {};
    QList<float> level(pcm.frameCount(), 0.0f);
    float *l = level.data();
    for (const QList<float> &ch : pcm.channels) {
        const float *c = ch.constData();
        const qsizetype n = std::min(level.size(), ch.size());
        for (qsizetype i = 0; i < n; ++i)
            l[i] = std::max(l[i], std::fabs(c[i]));
    }
    return level;
}

// The same gain goes to each channel, so the stereo image does not shift when one side is louder.
// Samples beyond the end of the gains stay as they are.
PCM Dynamics::applyGain(const PCM &pcm, const QList<float> &gains)
{
    PCM out = pcm;
    for (QList<float> &ch : out.channels) {
        float *d = ch.data();
        for (qsizetype i = 0; i < ch.size() && i < gains.size(); ++i)
            d[i] *= gains[i];
    }
    return out;
}

// The threshold and maxReduction are in dB. The level above the frequency is followed over time,
// and where it passes the threshold the high band is turned down by the excess, at most by
// maxReduction, while the low band is left alone.
PCM Dynamics::deEss(const PCM &pcm, double frequency, double threshold, double maxReduction)
{
    const double R = pcm.rate;
    const double alpha = std::sin(Biquad::omega(R, frequency)) / 1.414;
    const Biquad hp = Biquad::highPass(R, frequency, 0.707, alpha);
    const QList<float> x = linkedPeak(Biquad::run({hp, hp}, pcm));
    // The band that is turned down is the input minus its low-passed self, so that the two
    // bands add back to the input exactly: subtracting the phase-shifted high-passed copy
    // instead can make a loud sibilant louder.
    const Biquad lp = Biquad::lowPass(R, frequency, 0.707, alpha);
    const PCM low = Biquad::run({lp, lp}, pcm);
    PCM side = pcm;
    for (int c = 0; c < side.channelCount(); ++c)
        for (qsizetype i = 0; i < side.channels[c].size(); ++i)
            side.channels[c][i] -= low.channels[c][i];
    // One-pole factors with time constants of 1 ms for a rising level and 60 ms for a falling one;
    // at 48000 Hz they are about 0.979 and 0.99965. The quick rise catches the start of a
    // sibilant, the slow fall keeps the gain from fluttering.
    const double up = std::exp(-1 / (0.001 * R)), down = std::exp(-1 / (0.06 * R));
    PCM out = pcm;
    double e = 0;
    for (qsizetype i = 0; i < x.size(); ++i) {
        const double u = e < x[i] ? up : down;
        e = (1 - u) * x[i] + u * e;
        // The fixed -200 stands in for the logarithm of a level at or near zero.
        double v = (e > 1e-10 ? 20 * std::log10(e) : -200) - threshold;
        // The inner max keeps the upper bound from falling below the lower one, which std::clamp
        // does not allow; a negative maxReduction thus means no reduction.
        v = std::isnan(v) ? 0 : std::clamp(v, 0.0, std::max(maxReduction, 0.0));
        // This is the gain minus one, since the scaled band is added to the full input. A level of
        // -20 dB, a threshold of -30 and a maximum of 6 give v = 6 and g1 = -0.5, which halves the
        // band.
        const float g1 = float(std::pow(10.0, -v / 20) - 1);
        if (g1 == 0)
            continue;
        for (int c = 0; c < out.channelCount(); ++c)
            out.channels[c][i] += side.channels[c][i] * g1;
    }
    return out;
}

// A look-ahead limiter that adds no delay, as the whole sound is at hand. Each frame's needed gain
// is spread to the L frames before it, smoothed on the way back up, sloped on the way down, and
// then applied. No later step raises a gain above the windowed minimum, so peaks stay within the
// ceiling.
PCM Dynamics::limit(const PCM &pcm, double ceiling, double release)
{
    const float c = float(std::pow(10.0, ceiling / 20));
    // The look-ahead is 5 ms, 240 frames at 48000 Hz. At least one frame is kept because the slope
    // below divides by L.
    const qint64 L = std::max<qint64>(qint64(0.005 * pcm.rate), 1);
    const QList<float> peak = linkedPeak(pcm);
    const qsizetype n = peak.size();
    QList<float> need(n);
    for (qsizetype i = 0; i < n; ++i)
        need[i] = peak[i] > c ? c / peak[i] : 1.0f;
    // Sliding minimum over frames i … i + L, walking backwards with a monotonic queue.
    QList<float> gain(n);
    std::deque<qsizetype> q;
    for (qsizetype i = n - 1; i >= 0; --i) {
        // Earlier entries that need no less reduction leave the queue, since frame i now covers
        // them and stays in the window longer. What remains grows from front to back, so the front
        // is the window's minimum, and it is dropped once it lies more than L frames ahead.
        while (!q.empty() && need[q.back()] >= need[i])
            q.pop_back();
        q.push_back(i);
        while (q.front() > i + L)
            q.pop_front();
        gain[i] = need[q.front()];
    }
    const double k = release > 0 ? std::exp(-1 / (release * pcm.rate)) : 0;
    double m = 1;
    for (qsizetype i = 0; i < n; ++i) {
        // A lower gain is taken at once; a higher one is approached exponentially from below. With
        // a release of zero or less, k is 0 and the gain follows directly.
        m = gain[i] < m ? gain[i] : (1 - k) * gain[i] + k * m;
        gain[i] = float(m);
    }
    const float step = 1.0f / float(L);
    // Walking backwards limits the fall to 1/L per frame: with L = 240, a drop from 1 to 0.5 is
    // spread over 120 frames. Taking the minimum can only lower a gain, so the ceiling still
    // holds.
    for (qsizetype i = n - 2; i >= 0; --i)
        gain[i] = std::min(gain[i], gain[i + 1] + step);
    PCM out = applyGain(pcm, gain);
    // Catches what float rounding in the division and multiplication may leave just above the
    // ceiling.
    for (QList<float> &ch : out.channels)
        for (float &s : ch)
            s = std::clamp(s, -c, c);
    return out;
}

// ---- Repair, resampling, colour --------------------------------------------------------

PCM AudioProcessor::declick(const PCM &pcm, float sensitivity)
{
    PCM out = pcm;
    for (QList<float> &ch : out.channels) {
        const qsizetype n = ch.size();
        // The loop below keeps four samples clear at either end so that its repair anchors stay
        // inside the channel; with eight or fewer there is nothing left to test.
        if (n <= 8)
            continue;
        const QList<float> x = ch;  // deviations come from the unrepaired channel
        std::vector<float> d(n, 0.0f);
        // The distance of a sample from the midpoint of its neighbours is small in smooth sound
        // and large at a spike: 0, 1, 0 gives 1 at the spike and 0.5 next to it when zeros
        // surround them.
        for (qsizetype j = 1; j + 1 < n; ++j)
            d[j] = std::fabs(x[j] - (x[j - 1] + x[j + 1]) * 0.5f);
        // Running totals give the mean over a window with one subtraction, however wide it is.
        // They are doubles so that small deviations are not lost in a large total.
        std::vector<double> sum(n + 1, 0.0);
        for (qsizetype j = 0; j < n; ++j)
            sum[j + 1] = sum[j] + d[j];
        float *y = ch.data();
        for (qsizetype i = 4; i < n - 4;) {
            const qsizetype lo = std::max<qsizetype>(i - 512, 0), hi = std::min<qsizetype>(i + 512, n);
            // The bar is three times the mean deviation of the up to 1024 samples around, times
            // sensitivity, so a higher value repairs fewer samples. A mean of 0.01 with
            // sensitivity 1 gives 0.03. The floor of 0.02 keeps tiny irregularities in quiet
            // passages from counting as clicks.
            const float t = float((sum[hi] - sum[lo]) / double(hi - lo)) * sensitivity * 3;
            if (d[i] > std::max(t, 0.02f)) {
                // The five samples from i - 2 to i + 2 are replaced by a straight line between i -
                // 3 and i + 3, which stay. The anchors come from y, so a repair right after
                // another starts from samples already mended.
                const qsizetype e = std::min<qsizetype>(i + 3, n - 1), a = i - 3;
                const float xa = y[a], xe = y[e];
                for (qsizetype k = i - 2; k < e; ++k) {
                    const float w = float(k - a) / float(e - a);
                    y[k] = (1 - w) * xa + w * xe;
                }
                i += 4;
            } else {
                ++i;
            }
        }
    }
    return out;
}

// The ratio is input frames per output frame: 2 turns 1000 frames into 500. The rate is kept, so
// the result plays faster and higher. A length below one frame, a negative ratio or a NaN gives an
// empty sound.
PCM AudioProcessor::resample(const PCM &pcm, double ratio)
{
    const qint64 n = pcm.frameCount();
    const double m = double(n) / ratio;
    const qint64 frames = m >= 1 ? qint64(m) : 0;
    PCM out = PCM::zeros(pcm.channelCount(), frames, pcm.rate);
    for (int c = 0; c < pcm.channelCount(); ++c) {
        const float *x = pcm.channels[c].constData();
        float *y = out.channels[c].data();
        // The cubic below reaches one frame back and two ahead; past either end the edge sample is
        // repeated.
        const auto at = [&](qint64 k) { return x[std::clamp<qint64>(k, 0, n - 1)]; };
        for (qint64 j = 0; j < frames; ++j) {
            // Computed afresh from j instead of adding the ratio each time, so rounding errors do
            // not pile up over a long sound.
            const double t = double(j) * ratio;
            const qint64 i = qint64(t);
            const float f = float(t - double(i));
            const float p0 = at(i - 1), p1 = at(i), p2 = at(i + 1), p3 = at(i + 2);
            // A Catmull-Rom cubic: it gives p1 at f = 0 and p2 at f = 1, so the curve passes
            // through the input samples, and p0 and p3 only shape the slopes.
            y[j] = p1 + f * ((p2 - p0) * 0.5f + f * ((p0 - 2.5f * p1 + 2 * p2 - 0.5f * p3) + f * ((p1 - p2) * 1.5f + (p3 - p0) * 0.5f)));
        }
    }
    return out;
}

PCM AudioProcessor::saturate(const PCM &pcm, double drive, float mix)
{
    // The drive is relative to the sound's own peak, so quiet and loud sounds are coloured alike.
    // The floor avoids a division by zero for silence.
    const float p = std::max(pcm.peak(), 0.0001f);
    const float D = float(std::pow(10.0, drive / 20));
    const float k = D / p;
    const float N = std::tanh(p * k);
    // Brings a sample at the peak back to the peak, since tanh(p * k) is N there, while quiet
    // samples come up: at 6 dB of drive they gain about 2.07 times.
    const float scale = p / N;
    PCM out = pcm;
    for (QList<float> &ch : out.channels)
        for (float &x : ch)
            x = scale * std::tanh(k * x) * mix + (1 - mix) * x;
    return out;
}

// ---- FFT and noise reduction -----------------------------------------------------------

namespace {
struct FftPlans {
    fftwf_plan forward = nullptr;
    fftwf_plan inverse = nullptr;
};

// Planning costs far more than a transform, so it happens once; FFTW's planner is not
// thread-safe, hence the mutex. Execution with the new-array calls needs no lock.
const FftPlans &plans()
{
    static std::mutex mutex;
    static FftPlans p;
    std::lock_guard lock(mutex);
    // A set forward plan marks both as made. Measuring overwrites its arrays, so it gets scratch
    // ones, which may be freed because each later execution names its own. Those must be aligned
    // like the scratch ones, which is why RealFFT allocates through FFTW too.
    if (!p.forward) {
        float *t = fftwf_alloc_real(RealFFT::n);
        fftwf_complex *s = fftwf_alloc_complex(RealFFT::n / 2 + 1);
        p.forward = fftwf_plan_dft_r2c_1d(RealFFT::n, t, s, FFTW_MEASURE);
        p.inverse = fftwf_plan_dft_c2r_1d(RealFFT::n, s, t, FFTW_MEASURE);
        fftwf_free(t);
        fftwf_free(s);
    }
    return p;
}
}  // namespace

RealFFT::RealFFT()
    : time_(fftwf_alloc_real(n)), spec_(fftwf_alloc_complex(n / 2 + 1))
{
    // Makes the plans now, so the cost of planning falls here and not in the first transform.
    plans();
}

RealFFT::~RealFFT()
{
    fftwf_free(time_);
    fftwf_free(static_cast<fftwf_complex *>(spec_));
}

// Reads n samples and writes n / 2 + 1 values to each of re and im, unscaled. The copy lets
// callers pass arrays of any alignment. The buffers belong to the object, so threads need one
// RealFFT each, though they share the plans.
void RealFFT::forward(const float *in, float *re, float *im)
{
    auto *s = static_cast<fftwf_complex *>(spec_);
    std::copy(in, in + n, time_);
    fftwf_execute_dft_r2c(plans().forward, time_, s);
    for (int k = 0; k <= n / 2; ++k)
        re[k] = s[k][0], im[k] = s[k][1];
}

void RealFFT::inverse(const float *re, const float *im, float *out)
{
    auto *s = static_cast<fftwf_complex *>(spec_);
    for (int k = 0; k <= n / 2; ++k)
        s[k][0] = re[k], s[k][1] = im[k];
    s[0][1] = 0, s[n / 2][1] = 0;  // DC and Nyquist are real
    fftwf_execute_dft_c2r(plans().inverse, s, time_);
    // FFTW does not scale its transforms, and forward followed by inverse multiplies by n; this
    // makes the round trip return its input.
    const float scale = 1.0f / n;
    for (int i = 0; i < n; ++i)
        out[i] = time_[i] * scale;
}

namespace {
constexpr int Bins = RealFFT::n / 2 + 1;
// The divisor 1.5 at the end of reduce() holds only while this is a quarter of RealFFT::n, so the
// two must change together.
constexpr int Hop = 512;

void power(const float *re, const float *im, float *E)
{
    for (int k = 0; k < Bins; ++k)
        E[k] = re[k] * re[k] + im[k] * im[k];
}
}  // namespace

// The mean power in each bin over the chosen frames, windowed as in reduce() so that the two
// compare directly. A recording of noise alone uses all its frames; otherwise the quietest ones
// stand for the noise.
QList<float> NoiseReducer::noiseProfile(const QList<float> &s, bool quietestOnly, RealFFT &fft, const QList<float> &window)
{
    const qsizetype N = s.size();
    constexpr int n = RealFFT::n;
    // Too short for one frame: a profile near zero makes reduce() take away next to nothing.
    if (N < n)
        return QList<float>(Bins, 1e-12f);
    QList<qsizetype> starts;
    for (qsizetype t = 0; t + n <= N; t += Hop)
        starts.append(t);
    if (quietestOnly) {
        QList<std::pair<double, qsizetype>> energy;
        for (qsizetype t : starts) {
            double e = 0;
            for (int i = 0; i < n; ++i)
                e += double(s[t + i]) * s[t + i];
            energy.append({e, t});
        }
        QList<std::pair<double, qsizetype>> kept;
        // Frames of digital silence say nothing about the noise and would pull the profile towards
        // zero. They count only if there is nothing else.
        for (const auto &e : energy)
            if (e.first > 1e-9)
                kept.append(e);
        if (kept.isEmpty())
            kept = energy;
        std::stable_sort(kept.begin(), kept.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
        // The quietest tenth, but at least eight frames if there are that many: 200 give 20, 30
        // give 8 and 5 give 5.
        const qsizetype keep = std::min<qsizetype>(kept.size(), std::max<qsizetype>(8, kept.size() / 10));
        starts.clear();
        for (qsizetype i = 0; i < keep; ++i)
            starts.append(kept[i].second);
    }
    std::vector<double> sums(Bins, 0.0);
    std::vector<float> frame(n), re(Bins), im(Bins), E(Bins);
    for (qsizetype t : starts) {
        for (int i = 0; i < n; ++i)
            frame[i] = s[t + i] * window[i];
        fft.forward(frame.data(), re.data(), im.data());
        power(re.data(), im.data(), E.data());
        for (int k = 0; k < Bins; ++k)
            sums[k] += E[k];
    }
    QList<float> profile(Bins);
    const double count = std::max<qsizetype>(starts.size(), 1);
    for (int k = 0; k < Bins; ++k)
        profile[k] = float(sums[k] / count);
    return profile;
}

PCM NoiseReducer::reduce(const PCM &pcm, const std::optional<PCM> &noise, double reductionDB, double sensitivity,
                         double smoothing)
{
    constexpr int n = RealFFT::n;
    if (pcm.channels.isEmpty() || pcm.frameCount() <= n)
        return pcm;
    RealFFT fft;
    QList<float> window(n);
    for (int i = 0; i < n; ++i)
        window[i] = float(0.5 - 0.5 * std::cos(2 * std::numbers::pi * i / n));
    // The lowest gain a bin may get, 0.25 for a reduction of 12 dB. Leaving some noise in place
    // masks the warbling of single bins that switch on and off.
    const float G = float(std::pow(10.0, -reductionDB / 20));
    const float U = float(std::max(sensitivity, 0.0) + 1);
    // A rising gain keeps less of its past than a falling one, so a bin opens quickly when sound
    // starts and closes more slowly.
    const float sDown = float(smoothing), sUp = float(0.3 * smoothing);
    PCM out = pcm;
    std::vector<float> frame(n), re(Bins), im(Bins), E(Bins), S(Bins), W(Bins), back(n);
    for (int c = 0; c < pcm.channelCount(); ++c) {
        // A noise sample with fewer channels lends its last one to the rest, so a mono sample
        // serves both sides of a stereo sound.
        const QList<float> P = noise && noise->channelCount() > 0
            ? noiseProfile(noise->channels[std::min(c, noise->channelCount() - 1)], false, fft, window)
            : noiseProfile(pcm.channels[c], true, fft, window);
        const qsizetype N = pcm.channels[c].size();
        // A frame of zeros on either side lets the first and last samples be covered by as many
        // overlapping frames as those in the middle, which the constant divisor needs.
        std::vector<float> padded(N + 2 * n, 0.0f), acc(N + 2 * n, 0.0f);
        std::copy(pcm.channels[c].cbegin(), pcm.channels[c].cend(), padded.begin() + n);
        std::fill(S.begin(), S.end(), 1.0f);
        std::fill(W.begin(), W.end(), 1.0f);
        for (qsizetype t = 0; t + n <= qsizetype(padded.size()); t += Hop) {
            for (int i = 0; i < n; ++i)
                frame[i] = padded[t + i] * window[i];
            fft.forward(frame.data(), re.data(), im.data());
            power(re.data(), im.data(), E.data());
            for (int k = 0; k < Bins; ++k) {
                // Power averaged with the neighbouring bins, weighted 1, 2, 1, to steady the
                // estimate; the outermost bins stand in for their missing neighbour.
                const float Q = (2 * E[k] + E[std::max(k - 1, 0)] + E[std::min(k + 1, Bins - 1)]) * 0.25f;
                // The share of the power that is not noise: Q = 4 with P * U = 1 gives 0.75. A bin
                // below the noise goes negative and is raised to G by the next line.
                float g = 1 - P[k] * U / std::max(Q, 1e-20f);
                g = std::max(g, G);
                const float coef = g > S[k] ? sUp : sDown;
                S[k] = S[k] * coef + g * (1 - coef);
                W[k] = std::max(S[k], G);
                // One real gain on both parts changes the magnitude and leaves the phase alone.
                re[k] *= W[k];
                im[k] *= W[k];
            }
            fft.inverse(re.data(), im.data(), back.data());
            for (int i = 0; i < n; ++i)
                acc[t + i] += back[i] * window[i];
        }
        float *d = out.channels[c].data();
        for (qsizetype i = 0; i < N; ++i)
            d[i] = acc[n + i] / 1.5f;  // squared Hann windows at a quarter-frame hop sum to 1.5
    }
    return out;
}

// ---- Time, pitch and space -------------------------------------------------------------

PCM UnitRenderer::timePitch(const PCM &stereo, double rate, double semitones, qint64 frames)
{
    // A rate of 2 gives a time ratio of 0.5 and so half the length, and 12 semitones double the
    // pitch; the two are independent. The result has exactly the asked number of frames, whatever
    // the stretcher delivers.
    const int C = stereo.channelCount();
    const qint64 n = stereo.frameCount();
    if (C == 0 || n == 0 || frames <= 0)
        return PCM::zeros(C, std::max<qint64>(frames, 0), stereo.rate);
    // The library's R2 engine in its streaming mode, with its default (crisp) transients, laminar
    // phase, standard window and the quick pitch resampler, the channels kept apart: the setup
    // most programs use for fixed changes. The offline mode first studies the whole sound for
    // its transients, which costs about half as much again, and its own resampling is no better
    // for a fixed shift; the finer R3 engine costs several times more. For a stretch or a
    // shift that stays the same over the whole sound none of them is audibly better.
    const std::unique_ptr<std::remove_pointer_t<RubberBandState>, void (*)(RubberBandState)> rb(
        rubberband_new(unsigned(stereo.rate), unsigned(C),
                       RubberBandOptionProcessRealTime | RubberBandOptionEngineFaster | RubberBandOptionPitchHighSpeed,
                       1.0 / rate, std::pow(2.0, semitones / 12.0)),
        [](RubberBandState state) { rubberband_delete(state); });
    constexpr qint64 block = 4096;
    rubberband_set_max_process_size(rb.get(), unsigned(block));
    PCM out = PCM::zeros(C, frames, stereo.rate);
    std::vector<float *> dst(C);
    std::vector<std::vector<float>> scratch(C, std::vector<float>(block));
    std::vector<float *> scratchp(C);
    for (int c = 0; c < C; ++c)
        scratchp[c] = scratch[c].data();
    // The stretcher's output starts late by its start delay; feeding its preferred pad of
    // silence first and dropping that many frames puts the first input frame at frame 0.
    qint64 skip = qint64(rubberband_get_start_delay(rb.get())), written = 0;
    const auto pull = [&] {
        // Asked again after each retrieval, since taking output can make more available. The
        // delayed frames go to the scratch buffers, hence the limit of one block there; the rest
        // is written straight into the result, cut to the room left.
        for (int avail = rubberband_available(rb.get()); avail > 0 && written < frames; avail = rubberband_available(rb.get())) {
            if (skip > 0) {
                const unsigned got = rubberband_retrieve(rb.get(), scratchp.data(), unsigned(std::min<qint64>({avail, block, skip})));
                skip -= qint64(got);
                continue;
            }
            for (int c = 0; c < C; ++c)
                dst[c] = out.channels[c].data() + written;
            written += qint64(rubberband_retrieve(rb.get(), dst.data(), unsigned(std::min<qint64>(avail, frames - written))));
        }
    };
    std::vector<const float *> in(C);
    std::vector<float> silence(block, 0.0f);
    for (qint64 pad = qint64(rubberband_get_preferred_start_pad(rb.get())); pad > 0; pad -= block) {
        for (int c = 0; c < C; ++c)
            in[c] = silence.data();
        rubberband_process(rb.get(), in.data(), unsigned(std::min(pad, block)), false);
        pull();
    }
    for (qint64 p = 0; p < n && written < frames; p += block) {
        for (int c = 0; c < C; ++c)
            in[c] = stereo.channels[c].constData() + p;
        // The last block is flagged as final so that the stretcher gives up what it still holds:
        // 10000 frames go in as 4096, 4096 and 1808, the third one final.
        rubberband_process(rb.get(), in.data(), unsigned(std::min(block, n - p)), p + block >= n);
        pull();
    }
    // Whatever the stretcher's own rounding leaves short of the asked length stays silent.
    pull();
    return out;
}

namespace {

// Our own reverb: a stereo Schroeder–Moorer network (eight damped feedback combs into four
// all-passes per side, the right side's delays slightly longer for width). The thirteen
// presets keep the order and character of the room menu: size sets the comb feedback, damping
// the high-frequency loss per pass, pre-delay the gap before the first reflections.
struct ReverbPreset {
    double size;      // comb feedback, 0…1
    double damping;   // 0 bright … 1 dark
    double preDelay;  // ms
    double scale;     // comb delay length factor (small rooms are short)
};

// Callers choose by position, so the order must stay, and reverb() clamps to 12, the last index.
constexpr std::array<ReverbPreset, 13> reverbPresets{{
    {0.70, 0.40, 2, 0.55},   // Small Room
    {0.78, 0.45, 5, 0.75},   // Medium Room
    {0.84, 0.45, 8, 1.00},   // Large Room
    {0.86, 0.50, 12, 1.10},  // Medium Hall
    {0.90, 0.50, 20, 1.30},  // Large Hall
    {0.88, 0.15, 0, 0.90},   // Plate: dense and bright, no gap
    {0.82, 0.35, 6, 0.85},   // Medium Chamber
    {0.87, 0.35, 10, 1.05},  // Large Chamber
    {0.95, 0.55, 30, 1.60},  // Cathedral
    {0.85, 0.30, 10, 1.05},  // Large Room 2
    {0.87, 0.60, 14, 1.10},  // Medium Hall 2
    {0.88, 0.40, 16, 1.15},  // Medium Hall 3
    {0.92, 0.45, 25, 1.40},  // Large Hall 2
}};

// Classic tunings at 44.1 kHz, scaled to the sound's rate and the preset's size.
constexpr std::array<int, 8> combTuning{1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617};
// These follow the sound's rate but not the preset's length factor, unlike the comb delays.
constexpr std::array<int, 4> allpassTuning{556, 441, 341, 225};
constexpr int stereoSpread = 23;

// Returns the wet sound alone, as long as the input, so a tail rings on only as far as the input
// has frames.
QList<float> reverbChannel(const QList<float> &x, double rate, const ReverbPreset &p, int spread)
{
    const double k = rate / 44100.0;
    const qsizetype n = x.size();
    QList<float> wet(n, 0.0f);
    const float fb = float(p.size), damp = float(p.damping);
    const qsizetype pre = qsizetype(p.preDelay / 1000 * rate);
    for (int d : combTuning) {
        // A delay of 1116 at 48000 Hz with a factor of 0.55 becomes 668 frames, and 681 with the
        // spread of the other side. At least one frame is needed, as the buffer is read before it
        // is written.
        const qsizetype len = std::max<qsizetype>(qsizetype((d + spread) * k * p.scale), 1);
        std::vector<float> buf(len, 0.0f);
        float store = 0;
        qsizetype at = 0;
        for (qsizetype i = 0; i < n; ++i) {
            const float in = i >= pre ? x[i - pre] * 0.015f : 0.0f;
            const float y = buf[at];
            // A one-pole low-pass inside the loop makes high frequencies die away sooner on each
            // pass. Its gain at 0 Hz is 1, so the feedback must stay below 1 for the tail to
            // decay.
            store = y * (1 - damp) + store * damp;
            buf[at] = in + store * fb;
            at = at + 1 == len ? 0 : at + 1;
            wet[i] += y;
        }
    }
    // The combs ran side by side on the input and were summed; the all-passes run one after
    // another on that sum, thickening the echoes.
    for (int d : allpassTuning) {
        const qsizetype len = std::max<qsizetype>(qsizetype((d + spread) * k), 1);
        std::vector<float> buf(len, 0.0f);
        qsizetype at = 0;
        for (qsizetype i = 0; i < n; ++i) {
            const float b = buf[at];
            const float y = -wet[i] + b;
            buf[at] = wet[i] + b * 0.5f;
            at = at + 1 == len ? 0 : at + 1;
            // Stored last, because the buffer line above still needs the unprocessed value.
            wet[i] = y;
        }
    }
    return wet;
}

}  // namespace

// A preset outside the table takes the nearest end. A mix of 0 leaves the dry sound, 1 the wet one
// alone.
PCM UnitRenderer::reverb(const PCM &stereo, int preset, double mix)
{
    const ReverbPreset &p = reverbPresets[std::clamp(preset, 0, 12)];
    const float m = float(std::clamp(mix, 0.0, 1.0));
    PCM out = stereo;
    for (int c = 0; c < out.channelCount(); ++c) {
        const QList<float> wet = reverbChannel(stereo.channels[c], stereo.rate, p, c == 0 ? 0 : stereoSpread);
        float *d = out.channels[c].data();
        for (qsizetype i = 0; i < wet.size(); ++i)
            d[i] = d[i] * (1 - m) + wet[i] * m * 3.0f;  // 3: brings the wet level near the dry one
    }
    return out;
}

}  // namespace quorl
