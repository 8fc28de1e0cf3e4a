/*
 * Makes the editor's playback follow the clock that a companion link reports. Each status goes to
 * followOrvane(), which asks orvaneTarget() for the matching document time and then starts, stops
 * or re-anchors local playback.
 */
#include "editor/editor_model.h"

#include <QSettings>

#include <cmath>

namespace quorl {

void EditorModel::setOrvaneLink(bool on)
{
    if (!on) {
        orvaneLink_->disconnectLink();
        return;
    }
    // The link keeps this callback, so it holds the model weakly.
    const QPointer<EditorModel> self(this);
    orvaneLink_->onStatus = [self](const OrvaneClock &clock, const std::optional<OrvaneClock> &previous) {
        if (self)
            self->followOrvane(clock, previous);
    };
    orvaneLink_->connectLink();
}

void EditorModel::restoreOrvaneLink()
{
    if (QSettings().value(QStringLiteral("OrvaneLink.on")).toBool())
        setOrvaneLink(true);
}

std::optional<double> EditorModel::orvaneTarget(const OrvaneClock &clock, double host) const
{
    const std::optional<double> t = orvaneLink_->quorlTime(host, clock);
    if (!t)
        return std::nullopt;
    const double duration = document_.duration;
    if (!(duration > 0))
        return std::nullopt;
    // Negative times pass too: followOrvane() treats them as a count-in.
    if (*t < duration)
        return t;
    if (!loopPlayback_)
        return std::nullopt;
    // With a duration of 8, a time of 19 becomes 3.
    return std::fmod(*t, duration);
}

void EditorModel::followOrvane(const OrvaneClock &clock, const std::optional<OrvaneClock> &previous)
{
    if (mode_ != WorkspaceMode::motion && !isPlaying_)
        return;
    if (!clock.playing || !clock.anchored()) {
        if (previous && previous->playing && isPlaying_)
            stopPlayback(false);
        return;
    }
    bool jumped = true;
    if (previous && previous->playing && previous->anchored()) {
        // From beat 8 at host 100 and tempo 120, host 103 should give beat 14; a reported 14.2 is
        // 0.1 s off, a jump.
        const double expected = *previous->anchorBeat + (*clock.anchorHost - *previous->anchorHost) * previous->tempo / 60;
        jumped = std::abs(expected - *clock.anchorBeat) * 60 / clock.tempo > 0.05;
    }
    const double now = clocks_.host();
    const std::optional<double> target = orvaneTarget(clock, now);
    if (!target)
        return;
    const auto anchor = [&] {
        if (*target < 0) {
            setPlayhead(0);
            // A target of -2 puts the start two seconds ahead; elapsed time is clamped to 0 until
            // then.
            playStartTime_ = 0;
            playStartHost_ = now - *target;
        } else {
            playStartTime_ = *target;
            playStartHost_ = now;
        }
        audio_->stopAll();
        tick();
    };
    if (isPlaying_) {
        const double local = playStartTime_ + std::max(0.0, clocks_.host() - playStartHost_);
        if (*target < 0) {
            if (local > 0.01 || jumped)
                anchor();
        } else if (std::abs(local - *target) > 0.03) {
            anchor();
        }
        return;
    }
    // Without a jump, playback stopped locally stays stopped; otherwise the next status would
    // restart it.
    if (!jumped)
        return;
    startPlayback();
    anchor();
}

}  // namespace quorl
