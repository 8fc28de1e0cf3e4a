/*
 * Keeps one player per video layer with sound and one for the soundtrack, and brings them in line
 * with the document on each sync. A sync while playing pauses what should be silent, starts what
 * should sound and leaves running video players alone; the soundtrack also gets its volume and a
 * drift check. With a clock anchor and a ready player, starts are scheduled slightly ahead on the
 * host clock, otherwise they happen at once.
 */
#include "audio_preview.h"

#include "host_clock.h"
#include "preview_mixer.h"

#include <QSet>

#include <algorithm>

namespace quorl {

AudioPreview::AudioPreview(PlayerFactory factory, std::function<double()> now)
    : factory_(std::move(factory))
    , now_(now ? std::move(now) : std::function<double()>(HostClock::now))
{
    if (!factory_) {
        mixer_ = std::make_shared<PreviewMixer>(now_);
        // The factory holds the mixer weakly, so a copy of it does not keep the mixer alive. Once
        // the mixer is gone it returns null, which sync accepts as no player.
        std::weak_ptr<PreviewMixer> mixer = mixer_;
        factory_ = [mixer](const QString &path) -> std::unique_ptr<PreviewPlayer> {
            if (const std::shared_ptr<PreviewMixer> m = mixer.lock())
                return m->player(path);
            return nullptr;
        };
    }
}

AudioPreview::~AudioPreview()
{
    // Players first: their voices leave the mixer before it goes.
    players_.clear();
    soundtrack_.reset();
}

bool AudioPreview::hasOutput() const
{
    return mixer_ && mixer_->hasOutput();
}

PreviewPlayer *AudioPreview::layerPlayer(const QUuid &id) const
{
    const auto it = players_.find(id);
    return it == players_.end() ? nullptr : it->second.get();
}

std::optional<QString> AudioPreview::soundtrackPath() const
{
    return soundtrack_ ? std::optional<QString>(soundtrack_->path) : std::nullopt;
}

void AudioPreview::stopAll()
{
    ++stopAllCount_;
    for (auto &[id, player] : players_)
        if (player && player->rate() != 0)
            player->pause();
    if (soundtrack_ && soundtrack_->player)
        soundtrack_->player->pause();
}

void AudioPreview::sync(const QuorlDocument &doc, double time, bool playing, std::optional<PlaybackAnchor> clock)
{
    if (!playing) {
        stopAll();
        return;
    }
    ++syncCount_;
    lastClock_ = clock;
    if (doc.artboards.isEmpty())
        return;
    const QList<Layer> &layers = doc.layers();
    QSet<QUuid> ids;
    for (const Layer &l : layers)
        ids.insert(l->id);
    // Players of layers no longer in the document are paused but stay in the map, so a layer that
    // returns under the same ID finds its player again.
    for (auto &[id, player] : players_)
        if (!ids.contains(id) && player && player->rate() != 0)
            player->pause();

    for (const Layer &layer : layers) {
        if (layer->kind != LayerKind::video || !layer->video || !layer->video->hasAudio)
            continue;
        const VideoContent &video = *layer->video;
        std::unique_ptr<PreviewPlayer> &player = players_[layer->id];
        // A factory that returned null leaves an empty entry, so it is asked again on the next
        // sync.
        if (!player)
            player = factory_(video.path);
        if (!player)
            continue;
        // Both limits sit a microsecond early to absorb rounding. With in at 2 and out at 5, time
        // 1.9999995 is audible and 4.9999995 is not.
        const bool audible = layer->visible
                             && (isDesignTime(time) || (layer->inTime - 1e-6 <= time && time < layer->outTime - 1e-6));
        if (!audible) {
            if (player->rate() != 0)
                player->pause();
            continue;
        }
        if (player->rate() != 0)
            continue;
        // Keeps a start at least 1 ms before the end of the source; a duration of 0 gives 0.
        const double last = std::max(0.0, video.sourceDuration - 0.001);
        const float rate = float(video.speed);
        if (clock && player->isReady()) {
            // The start lies at least 30 ms ahead so that it can be scheduled, and the item time
            // is worked out for that moment, not for now. With time 2 anchored at host 10, now
            // 10.5, in time 1, speed 2 and source start 0, h is 10.53 and the item time 2 * (2 +
            // 0.53 - 1) = 3.06.
            const double h = std::max(clock->host, now_() + startLead);
            const double item = std::min(last, std::max(0.0, video.sourceStart + video.speed * (clock->time + (h - clock->host) - layer->inTime)));
            player->playAt(item, h, rate);
        } else {
            const double item = std::min(last, std::max(0.0, video.sourceStart + video.speed * (time - layer->inTime)));
            player->seekAndPlay(item, rate);
        }
    }
    syncSoundtrack(doc, time, clock);
}

// Follows the same two ways of starting as the video layers, but at rate 1 and without limiting
// the item time; the caller has already checked the audible range.
void AudioPreview::startSoundtrack(PreviewPlayer &p, const quorl::Soundtrack &s, double time, std::optional<PlaybackAnchor> clock)
{
    if (clock && p.isReady()) {
        const double h = std::max(clock->host, now_() + startLead);
        p.playAt(h - clock->host + clock->time - s.start, h, 1);
    } else {
        p.seekAndPlay(time - s.start, 1);
    }
}

void AudioPreview::syncSoundtrack(const QuorlDocument &doc, double time, std::optional<PlaybackAnchor> clock)
{
    if (!doc.soundtrack || suppressSoundtrack) {
        if (soundtrack_ && soundtrack_->player)
            soundtrack_->player->pause();
        return;
    }
    const quorl::Soundtrack &s = *doc.soundtrack;
    const QString path = s.playbackPath();
    // The playback path can change while playing, for example once a rendering exists. The old
    // player is paused before a new one replaces it.
    if (!soundtrack_ || soundtrack_->path != path) {
        if (soundtrack_ && soundtrack_->player)
            soundtrack_->player->pause();
        soundtrack_ = Soundtrack{path, factory_(path)};
    }
    PreviewPlayer *p = soundtrack_->player.get();
    if (!p)
        return;
    if (s.muted) {
        if (p->rate() != 0)
            p->pause();
        return;
    }
    const std::optional<AudioRange> range = s.audibleRange(doc.duration);
    if (!range || time < range->lower || time > range->upper) {
        if (p->rate() != 0)
            p->pause();
        return;
    }
    // Set on each sync so that gain changes over time are followed, and before a start so that the
    // sound begins at the right level.
    p->setVolume(float(s.gain(time, doc.duration)));
    if (p->rate() == 0) {
        startSoundtrack(*p, s, time, clock);
        return;
    }
    if (!clock)
        return;
    const double now = now_();
    // Drift is checked at most every half second, and not before the anchor's host time, when the
    // scheduled sound is not yet due.
    if (!(now - lastDriftCheck_ > driftInterval) || !(now > clock->host))
        return;
    lastDriftCheck_ = now;
    // With time 2 anchored at host 10, a soundtrack start of 0.5 and now 12, the player should be
    // at 3.5 s. If it is more than 35 ms off, it is paused and started again in step.
    const double expected = now - clock->host + clock->time - s.start;
    if (std::abs(expected - p->currentTime()) > driftTolerance) {
        p->pause();
        startSoundtrack(*p, s, time, clock);
    }
}

}  // namespace quorl
