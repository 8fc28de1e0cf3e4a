/*
 * Reduces frames and sounds to single numbers that checks can compare with limits, and builds a
 * repeatable sound to measure.
 */
#include "measures.h"

#include <cmath>
#include <numbers>
#include <random>

namespace quorl::SelfTestMeasures {

int darkPixels(const std::optional<QImage> &image)
{
    if (!image || image->isNull())
        return -1;
    // Drawing into this format is what the count is defined on; converting does the same.
    const QImage bitmap = image->convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    if (bitmap.isNull())
        return -1;
    int count = 0;
    for (int y = 0; y < bitmap.height(); ++y) {
        const uchar *row = bitmap.constScanLine(y);
        for (int x = 0; x < bitmap.width(); ++x) {
            const uchar *pixel = row + 4 * x;
            // Bytes run red, green, blue, alpha. Green and blue are ignored, so opaque pure blue
            // counts as dark and pure red does not.
            if (pixel[0] <= 99 && pixel[3] > 200)
                ++count;
        }
    }
    return count;
}

float rms(const std::optional<PCM> &pcm)
{
    // The fallback of 1 is louder than the test signal can measure, so a missing sound is not
    // mistaken for silence.
    if (!pcm || pcm->channels.isEmpty() || pcm->channels[0].isEmpty())
        return 1;
    float sum = 0;
    for (float sample : pcm->channels[0])
        sum += sample * sample;
    return std::sqrt(sum / float(pcm->channels[0].size()));
}

PCM testSignal(quint32 seed)
{
    constexpr int rate = 48000;
    constexpr int frames = 4 * rate;
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> noise(-0.01f, 0.01f);
    QList<float> samples(frames);
    for (int i = 0; i < frames; ++i) {
        const double amplitude = i > rate ? 0.5 : 0.0;
        const float tone = float(amplitude * std::sin(2 * std::numbers::pi * 440 * i / rate));
        // One draw per sample, in order, ties each noise value to the seed and its index.
        samples[i] = noise(random) + tone;
    }
    return PCM({samples}, rate);
}

}  // namespace quorl::SelfTestMeasures
