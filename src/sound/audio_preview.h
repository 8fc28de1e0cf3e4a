#pragma once

// Plays the sound under the motion while the timeline plays: the top-level video layers of the
// active artboard and the soundtrack (its rendering once on disk, else its source). Each sound
// is a player — a voice of one mixer of our own on a single audio output — that the preview
// starts, stops, places and levels to follow the editor's playback clock. No audio device is an
// ordinary state: the players run on silently.

#include "model/document.h"

#include <QHash>
#include <QString>
#include <QUuid>

#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace quorl {

// The playback clock's anchor: document time `time` is reached at host time `host`.
struct PlaybackAnchor {
    double time = 0;
    double host = 0;
};

// One sound file played at a rate from an item time (seconds into the file).
class PreviewPlayer {
public:
    virtual ~PreviewPlayer() = default;
    // 0 while paused.
    virtual double rate() const = 0;
    virtual void pause() = 0;
    virtual void setVolume(float volume) = 0;
    // Whether the file is open and a start can be scheduled at a host time.
    virtual bool isReady() const = 0;
    // Seconds into the file heard now.
    virtual double currentTime() const = 0;
    // Jumps to the item time and plays at once.
    virtual void seekAndPlay(double itemTime, float rate) = 0;
    // Plays the item time exactly at host time `host` (seconds).
    virtual void playAt(double itemTime, double host, float rate) = 0;
};

class PreviewMixer;

class AudioPreview {
public:
    using PlayerFactory = std::function<std::unique_ptr<PreviewPlayer>(const QString &path)>;
    static constexpr double startLead = 0.03;
    static constexpr double driftInterval = 0.5;
    static constexpr double driftTolerance = 0.035;

    // Players from the window's mixer and the host clock, unless a test gives its own.
    explicit AudioPreview(PlayerFactory factory = {}, std::function<double()> now = {});
    ~AudioPreview();

    // Pauses every player; the next sync of a running clock starts them again in step.
    void stopAll();
    void sync(const QuorlDocument &doc, double time, bool playing, std::optional<PlaybackAnchor> clock);

    // While true the soundtrack stays silent and the video layers still sound (a take recorded
    // while playing along).
    bool suppressSoundtrack = false;

    // Whether sound reaches a device; false is shown as "No sound output device.".
    bool hasOutput() const;
    // The mixer behind the default players; null with a test's factory.
    PreviewMixer *mixer() const { return mixer_.get(); }

    // For tests.
    int stopAllCount() const { return stopAllCount_; }
    int syncCount() const { return syncCount_; }
    std::optional<PlaybackAnchor> lastClock() const { return lastClock_; }
    PreviewPlayer *layerPlayer(const QUuid &id) const;
    PreviewPlayer *soundtrackPlayer() const { return soundtrack_ ? soundtrack_->player.get() : nullptr; }
    std::optional<QString> soundtrackPath() const;

private:
    struct Soundtrack {
        QString path;
        std::unique_ptr<PreviewPlayer> player;
    };
    void syncSoundtrack(const QuorlDocument &doc, double time, std::optional<PlaybackAnchor> clock);
    void startSoundtrack(PreviewPlayer &p, const quorl::Soundtrack &s, double time, std::optional<PlaybackAnchor> clock);

    std::shared_ptr<PreviewMixer> mixer_;
    PlayerFactory factory_;
    std::function<double()> now_;
    std::map<QUuid, std::unique_ptr<PreviewPlayer>> players_;
    std::optional<Soundtrack> soundtrack_;
    double lastDriftCheck_ = 0;
    int stopAllCount_ = 0;
    int syncCount_ = 0;
    std::optional<PlaybackAnchor> lastClock_;
};

}  // namespace quorl
