#include "audio_preview.h"

namespace quorl {

void AudioPreview::stopAll()
{
    ++stopAllCount_;
}

void AudioPreview::sync(const QuorlDocument &, double, bool playing, std::optional<PlaybackAnchor> clock)
{
    if (!playing) {
        stopAll();
        return;
    }
    ++syncCount_;
    lastClock_ = clock;
}

}  // namespace quorl
