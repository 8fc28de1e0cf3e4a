#pragma once

// The signal-processing blocks behind the sound operations and the loudness measurement.
// Every kernel takes PCM and returns new PCM at the same rate; none keeps state between calls.

#include "pcm_buffer.h"

#include <QList>

#include <memory>
#include <optional>

namespace quorl {

// One second-order section, normalised so that a0 = 1.
struct Biquad {
    double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;

    // Audio EQ Cookbook designs. The frequency is clamped to 1 … 0.49 × rate; `alpha`, when
    // given, replaces sin ω ÷ (2Q) (the fixed-Q uses and the loudness weighting need that).
    static double omega(double rate, double f);
    static Biquad highPass(double rate, double f, double q, std::optional<double> alpha = {});
    static Biquad lowPass(double rate, double f, double q, std::optional<double> alpha = {});
    static Biquad bandPass(double rate, double f, double q);
    static Biquad notch(double rate, double f, double q);
    static Biquad peaking(double rate, double f, double db, double q, std::optional<double> alpha = {},
                          std::optional<double> A = {});
    static Biquad lowShelf(double rate, double f, double db, std::optional<double> alpha = {});
    static Biquad highShelf(double rate, double f, double db, std::optional<double> alpha = {},
                            std::optional<double> A = {});

    // The cascade over every channel, direct form I in double precision.
    static PCM run(const QList<Biquad> &cascade, const PCM &pcm);
    bool operator==(const Biquad &) const = default;
};

namespace Dynamics {
QList<float> linkedPeak(const PCM &pcm);
PCM applyGain(const PCM &pcm, const QList<float> &gains);
PCM deEss(const PCM &pcm, double frequency, double threshold, double maxReduction);
// Look-ahead peak limiter: ceiling in dB, release in seconds.
PCM limit(const PCM &pcm, double ceiling, double release);
}  // namespace Dynamics

namespace AudioProcessor {
PCM scaled(const PCM &pcm, double gain);
PCM declick(const PCM &pcm, float sensitivity);
// Catmull-Rom resampling by `ratio`: length and pitch both scale by 1/ratio.
PCM resample(const PCM &pcm, double ratio);
PCM saturate(const PCM &pcm, double drive, float mix);
}  // namespace AudioProcessor

// A 2048-point real FFT through FFTW. Plans are made once per process under a mutex (planning
// is slow) and executed on this object's own aligned buffers, which is thread-safe.
class RealFFT {
public:
    static constexpr int n = 2048;
    RealFFT();
    ~RealFFT();
    RealFFT(const RealFFT &) = delete;
    RealFFT &operator=(const RealFFT &) = delete;
    // Frame of n samples → n/2 + 1 bins (re, im), the textbook DFT.
    void forward(const float *in, float *re, float *im);
    // The inverse of forward: bins → n samples, scaled by 1/n.
    void inverse(const float *re, const float *im, float *out);

private:
    float *time_;
    void *spec_;
};

namespace NoiseReducer {
// 1025 bin powers of the (quietest) 2048-sample frames at a hop of 512.
QList<float> noiseProfile(const QList<float> &samples, bool quietestOnly, RealFFT &fft, const QList<float> &window);
PCM reduce(const PCM &pcm, const std::optional<PCM> &profile, double reductionDB, double sensitivity,
           double smoothing);
}  // namespace NoiseReducer

// Time and pitch through Rubber Band, and our own reverb: both take and give two channels of
// `frames` frames.
namespace UnitRenderer {
PCM timePitch(const PCM &stereo, double rate, double semitones, qint64 frames);
PCM reverb(const PCM &stereo, int preset, double mix);
}  // namespace UnitRenderer

}  // namespace quorl
