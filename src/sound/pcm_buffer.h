#pragma once

// Decoded sound: de-interleaved 32-bit float samples, one list per channel (one or two channels
// of equal length), and the frame rate. A plain value; copies share storage until changed.

#include <QList>

#include <cstdint>

namespace quorl {

struct PCM {
    QList<QList<float>> channels;
    double rate = 48000;

    PCM() = default;
    PCM(QList<QList<float>> channels, double rate) : channels(std::move(channels)), rate(rate) {}
    // `count` channels of `frames` zeros.
    static PCM zeros(int count, qint64 frames, double rate);
    // A channel of `frames` samples that the caller writes every one of: zeroing them first
    // would be one more pass over as much memory. A long one is a spare given back by recycle()
    // when one fits. Throws std::bad_alloc when there is no room.
    static QList<float> channelToOverwrite(qint64 frames);
    // An empty channel with room for `frames` samples, to be appended to (a decode whose length
    // the file states); a spare when one fits. Throws std::bad_alloc when there is no room.
    static QList<float> channelToFill(qint64 frames);
    // Keeps the storage of the long channels that `pcm` alone holds as spares for the two above,
    // instead of giving it back to the system: a fresh long channel costs a page fault for every
    // 4 KiB the first time it is written, which on a virtual machine takes longer than the pass
    // that writes it. Spares are bounded (four channels, 120,000,000 samples in all); the oldest
    // go first.
    static void recycle(PCM &&pcm);
    // Lets every spare go (memory is tight, or the memo was emptied).
    static void dropSpareChannels();

    int channelCount() const { return int(channels.size()); }
    qint64 frameCount() const { return channels.isEmpty() ? 0 : channels[0].size(); }
    double duration() const { return rate > 0 ? double(frameCount()) / rate : 0; }

    // Seconds to a frame index, rounded half away from zero and clamped to 0 … frame count.
    qint64 frame(double seconds) const;
    // The same for a sound of `frames` frames at `rate` that is not (or not yet) in memory.
    static qint64 frame(double seconds, double rate, qint64 frames);
    // Frames lo ..< hi of every channel; a reversed or out-of-range pair gives an empty slice.
    PCM slice(qint64 from, qint64 to) const;
    // Largest absolute sample; 0 without channels.
    float peak() const;
    // Same count: unchanged; 2: both copies of channel 0; otherwise mono (ch0 + ch1) × 0.5.
    PCM withChannels(int n) const;
    // Parts butted end to end, each brought to `channels`, with `seam` seconds of fades at joints.
    static PCM concat(const QList<PCM> &parts, double rate, int channels, double seam);

    bool operator==(const PCM &) const = default;
};

}  // namespace quorl
