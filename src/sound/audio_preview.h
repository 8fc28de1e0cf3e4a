#pragma once

// Plays the video layers' sound and the rendered soundtrack under playback. For now it keeps
// only the calls the playback clock makes; the mixer that answers them comes with the sound
// engine.

#include "model/document.h"

#include <optional>

namespace quorl {

// The playback clock's anchor: document time `time` is reached at host time `host`.
struct PlaybackAnchor {
    double time = 0;
    double host = 0;
};

class AudioPreview {
public:
    // Pauses every player; the next sync of a running clock starts them again in step.
    void stopAll();
    void sync(const QuorlDocument &doc, double time, bool playing, std::optional<PlaybackAnchor> clock);

    // While true the soundtrack stays silent and the video layers still sound (a take recorded
    // while playing along).
    bool suppressSoundtrack = false;

    // Observable by tests until the players exist.
    int stopAllCount() const { return stopAllCount_; }
    int syncCount() const { return syncCount_; }
    std::optional<PlaybackAnchor> lastClock() const { return lastClock_; }

private:
    int stopAllCount_ = 0;
    int syncCount_ = 0;
    std::optional<PlaybackAnchor> lastClock_;
};

}  // namespace quorl
