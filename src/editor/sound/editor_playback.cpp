#include "editor/editor_model.h"

#include <QThread>

#include <algorithm>
#include <cmath>

namespace quorl {

double EditorModel::fps() const
{
    return clampFps(document_.fps);
}

double EditorModel::snapToFrame(double t) const
{
    const double f = fps();
    return std::round(t * f) / f;  // std::round takes halves away from zero
}

double EditorModel::currentTime() const
{
    return mode_ == WorkspaceMode::motion ? playhead_ : designTime;
}

void EditorModel::setCurrentTime(double t)
{
    setPlayhead(t);
}

void EditorModel::setPlayAnchor(double time, double host)
{
    playStartTime_ = time;
    playStartHost_ = host;
}

void EditorModel::togglePlay()
{
    if (isPlaying_) {
        stopPlayback(true);
        return;
    }
    if (playhead_ >= document_.duration - 1.5 / fps())
        setPlayhead(0);
    startPlayback();
    startClock(playhead_);
}

static double maxTreatingNaNAsZero(double a, double b)
{
    if (std::isnan(a))
        a = 0;
    if (std::isnan(b))
        b = 0;
    return std::max(a, b);
}

void EditorModel::seek(double t)
{
    const double r = snapToFrame(t);
    const double last = document_.duration - 1 / fps();
    const double p = std::min(maxTreatingNaNAsZero(r, 0), maxTreatingNaNAsZero(last, 0));
    setPlayhead(p);
    followPlayhead();
    if (isPlaying_)
        startClock(p);
}

void EditorModel::step(int frames)
{
    if (isPlaying_)
        togglePlay();
    seek(playhead_ + frames / fps());
}

void EditorModel::startPlayback()
{
    if (isPlaying_)
        return;
    setPlaying(true);
    playTimer_ = new QTimer(this);
    playTimer_->setTimerType(Qt::PreciseTimer);
    // QTimer counts whole milliseconds: 1/60 s becomes 16 ms, which still ticks more than once a frame.
    playTimer_->setInterval(std::max(1, int(1000.0 / std::max(2 * fps(), 30.0))));
    connect(playTimer_, &QTimer::timeout, this, [this] {
        Q_ASSERT(QThread::currentThread() == thread());
        tick();
    });
    playTimer_->start();
}

void EditorModel::startClock(double t)
{
    const double now = clocks_.host();
    const double lead = orvaneLink_->isConnected() ? companionLead : 0;
    playStartTime_ = t;
    playStartHost_ = now + lead;
    audio_->stopAll();
    tick();
    if (orvaneLink_->isConnected())
        orvaneLink_->play(t, playStartHost_);
}

void EditorModel::stopPlayback(bool propagate)
{
    if (!isPlaying_)
        return;
    setPlaying(false);
    if (playTimer_) {
        playTimer_->stop();
        playTimer_->deleteLater();
        playTimer_ = nullptr;
    }
    audio_->stopAll();
    if (propagate && orvaneLink_->isConnected())
        orvaneLink_->stop();
}

void EditorModel::tick()
{
    if (!isPlaying_)
        return;
    const double duration = document_.duration;
    double t = playStartTime_ + std::max(clocks_.host() - playStartHost_, 0.0);
    if (t >= duration) {
        if (!loopPlayback_) {
            setPlayhead(snapToFrame(duration - 1 / fps()));
            stopPlayback(false);
            return;
        }
        playStartHost_ += duration - playStartTime_;
        playStartTime_ = 0;
        audio_->stopAll();
        t = std::max(clocks_.host() - playStartHost_, 0.0);
        // A pass longer than the document (a clock that stalled for several durations) would
        // leave t past the end; carry only the part of the last pass.
        if (duration > 0 && t >= duration) {
            const double passes = std::floor(t / duration);
            playStartHost_ += passes * duration;
            t -= passes * duration;
        }
    }
    // In the last half frame t rounds to the end itself, past the last frame: no movie shows that
    // time, and every clip that lasts the whole document is gone there.
    const double f = std::min(snapToFrame(t), std::max(snapToFrame(duration - 1 / fps()), 0.0));
    if (f != playhead_) {
        setPlayhead(f);
        followPlayhead();
    }
    audio_->sync(document_, playhead_, true, PlaybackAnchor{playStartTime_, playStartHost_});
}

void EditorModel::followPlayhead()
{
    if (!document_.isSequenced())
        return;
    const auto i = document_.sequencedIndex(playhead_);
    if (!i || *i == document_.activeIndex)
        return;
    leaveArtboard();
    select(std::nullopt, false);
    setRenamingLayer(std::nullopt);
    mutateDocument([&](QuorlDocument &d) { d.activeIndex = *i; });
}

}  // namespace quorl
