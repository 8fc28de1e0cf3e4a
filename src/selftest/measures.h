#pragma once

// What the checks measure: dark pixels of a rendered frame, the RMS of a sound, and the sound
// checks' test signal.

#include "sound/pcm_buffer.h"

#include <QImage>

#include <optional>

namespace quorl::SelfTestMeasures {

// Pixels whose red byte is at most 99 and whose alpha byte is above 200, counted on the image
// drawn into a premultiplied sRGB RGBA bitmap; −1 when that bitmap cannot be made. No image
// counts as −1 too (nothing could be drawn).
int darkPixels(const std::optional<QImage> &image);

// Root mean square of the first channel, summed in order in single precision; 1 when there is
// no buffer, no channel or no sample.
float rms(const std::optional<PCM> &pcm);

// 4 s at 48 kHz, one channel: uniform noise in [−0.01, 0.01) throughout and, from just after
// 1 s, a 440 Hz tone of amplitude 0.5. The seed makes every run measure the same signal.
PCM testSignal(quint32 seed);

}  // namespace quorl::SelfTestMeasures
