#pragma once

// Small generated sounds shared by the sound tests.

#include "sound/pcm_buffer.h"

#include <cmath>
#include <numbers>

namespace quorl::test {

inline QList<float> sine(double freq, double amplitude, double seconds, double rate, double phase = 0)
{
    QList<float> s(qsizetype(seconds * rate));
    for (qsizetype i = 0; i < s.size(); ++i)
        s[i] = float(amplitude * std::sin(2 * std::numbers::pi * freq * double(i) / rate + phase));
    return s;
}

inline PCM stereoSine(double seconds = 1, double rate = 48000, double freq = 440, double amplitude = 0.5)
{
    return PCM({sine(freq, amplitude, seconds, rate), sine(freq * 1.5, amplitude, seconds, rate)}, rate);
}

inline PCM monoSine(double seconds = 1, double rate = 48000, double freq = 440, double amplitude = 0.5)
{
    return PCM({sine(freq, amplitude, seconds, rate)}, rate);
}

// Counts frames, so a test can tell which input frames came out where.
inline PCM ramp(qint64 frames, double rate)
{
    QList<float> s(frames);
    for (qint64 i = 0; i < frames; ++i)
        s[i] = float(i) / float(frames);
    return PCM({s}, rate);
}

}  // namespace quorl::test
