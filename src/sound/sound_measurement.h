#pragma once

// Measurements over PCM: integrated loudness after ITU-R BS.1770 (K-weighting, 400 ms blocks,
// absolute and relative gates), silent stretches, and the analysis report.

#include "model/audio_op_kind.h"
#include "pcm_buffer.h"
#include "sound_kernels.h"

#include <QJsonObject>
#include <QList>

namespace quorl {

namespace Loudness {
// LUFS: −70 when nothing can be measured, −200 when no block survives the relative gate.
double integrated(const PCM &pcm);
// The two K-weighting sections at a rate.
QList<Biquad> kWeighting(double rate);
}  // namespace Loudness

namespace Analysis {
// Quiet runs (every channel below `threshold` dB) on 10 ms blocks, at least `minDuration` long.
QList<AudioRange> silences(const PCM &pcm, double threshold, double minDuration);
// duration, sample_rate, channels, peak_db, peak_at, rms_db, lufs, noise_floor_db,
// loud_level_db, dc_offset, clipped_samples, silences (at most 200).
QJsonObject report(const PCM &pcm, double silenceThreshold, double minSilence);
}  // namespace Analysis

}  // namespace quorl
