#pragma once

// One mixer of our own under the preview: every sound that plays with the motion is a voice read
// from its file by a decoder thread of its own (a few seconds ahead, never the whole file), and
// the mixer sums the voices, each placed by the host clock, into the blocks one pull-mode audio
// output asks for. Without a device the voices run on silently.

#include "audio_preview.h"

#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace quorl {

class SoundOutput;

class PreviewMixer : public std::enable_shared_from_this<PreviewMixer> {
public:
    static constexpr int rate = 48000;
    // Seconds decoded ahead of what plays.
    static constexpr double readAhead = 2.0;

    // `openOutput` false keeps the mixer off any device (benchmarks and tests call render).
    explicit PreviewMixer(std::function<double()> now, bool openOutput = true);
    ~PreviewMixer();

    // A player of the file; its voice belongs to this mixer until the player goes.
    std::unique_ptr<PreviewPlayer> player(const QString &path);

    // Writes `frames` interleaved stereo frames whose first one sounds at host time `host`.
    // Any thread; called by the audio output for every block.
    void render(float *out, qint64 frames, double host);

    // Whether an audio device takes the sound; tries again at most once a second.
    bool hasOutput() const;
    void ensureOutput();
    int voiceCount() const;
    // Frames held by all voices' read-ahead buffers (memory of a long soundtrack stays flat).
    qint64 bufferedFrames() const;
    // Voices whose file could not be opened (FFmpeg could not be loaded, say); each tries again
    // at its next start.
    int failedVoiceCount() const;

    struct Voice;

private:
    friend class MixerPlayer;
    void remove(const Voice *voice);

    std::function<double()> now_;
    bool wantsOutput_;
    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<Voice>> voices_;
    std::unique_ptr<SoundOutput> output_;
    double lastAttempt_ = -1e300;
};

}  // namespace quorl
