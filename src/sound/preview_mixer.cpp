#include "preview_mixer.h"

#include "sound_output.h"
#include "sound_stream.h"
#include "stream_clock.h"

#include <cmath>
#include <condition_variable>
#include <deque>
#include <system_error>
#include <thread>
#include <utility>

namespace quorl {

// ---- voices ------------------------------------------------------------------------------------

struct PreviewMixer::Voice {
    QString path;
    std::function<double()> now;
    std::mutex m;
    std::condition_variable wake;
    // What plays: item time anchorItem sounds at host time anchorHost, moving at `speed`.
    bool playing = false;
    double anchorHost = 0;
    double anchorItem = 0;
    double speed = 1;
    double pausedAt = 0;
    float volume = 1;
    // The gain of the last frame heard. Only a change while the voice sounds is ramped: a voice
    // that starts sounding starts at its own gain, never at the one it last played with.
    float lastVolume = 1;
    bool sounding = false;
    // Decoded stereo frames from item frame bufStart on.
    std::deque<float> buffer;
    qint64 bufStart = 0;
    bool ended = false;
    bool ready = false;
    bool failed = false;
    // Set when the buffer does not hold the new position: the decoder seeks there.
    bool reposition = true;
    qint64 wantFrom = 0;
    quint64 generation = 0;
    bool quit = false;
    std::thread decoder;

    qint64 bufFrames() const { return qint64(buffer.size() / 2); }
    double itemAt(double host) const
    {
        return host <= anchorHost ? anchorItem : anchorItem + speed * (host - anchorHost);
    }
    bool needsWork(double host) const
    {
        if (quit)
            return true;
        if (!playing || failed)
            return false;
        if (reposition)
            return true;
        const double ahead = double(bufStart + bufFrames()) / rate - itemAt(host);
        return !ended && ahead < readAhead * std::max(1.0, std::abs(speed));
    }

    // Without room for the decoder's thread (a tight address-space limit) the voice fails like
    // one whose file cannot be opened, and tries again at its next start.
    void startDecoder()
    {
        try {
            decoder = std::thread([this] { run(); });
        } catch (const std::system_error &) {
            std::lock_guard lock(m);
            failed = true;
        }
    }

    void run()
    {
        std::unique_ptr<SoundStream> stream;
        try {
            stream = std::make_unique<SoundStream>(path, rate);
        } catch (...) {
            // A file that cannot be opened plays nothing, and the preview reports nothing; the
            // next start tries again.
            std::lock_guard lock(m);
            failed = true;
            return;
        }
        {
            std::lock_guard lock(m);
            ready = true;
        }
        std::vector<float> chunk;
        for (;;) {
            std::unique_lock lock(m);
            // The wait wakes on its own now and then: what plays moves on with the clock.
            wake.wait_for(lock, std::chrono::milliseconds(50), [&] { return needsWork(now()); });
            if (quit)
                return;
            if (!needsWork(now()))
                continue;
            if (reposition) {
                reposition = false;
                buffer.clear();
                bufStart = wantFrom;
                ended = false;
                const quint64 g = ++generation;
                const qint64 from = wantFrom;
                lock.unlock();
                stream->seek(double(from) / rate);
                lock.lock();
                if (g != generation)
                    continue;
            }
            const quint64 g = generation;
            lock.unlock();
            chunk.clear();
            const qint64 got = stream->read(chunk, 4096);
            lock.lock();
            if (g != generation || reposition)
                continue;
            buffer.insert(buffer.end(), chunk.begin(), chunk.end());
            if (got == 0)
                ended = true;
        }
    }
};

class MixerPlayer : public PreviewPlayer {
public:
    MixerPlayer(std::shared_ptr<PreviewMixer> mixer, std::shared_ptr<PreviewMixer::Voice> voice)
        : mixer_(std::move(mixer)), voice_(std::move(voice))
    {
    }
    ~MixerPlayer() override
    {
        {
            std::lock_guard lock(voice_->m);
            voice_->quit = true;
        }
        voice_->wake.notify_all();
        mixer_->remove(voice_.get());
        if (voice_->decoder.joinable())
            voice_->decoder.join();
    }
    double rate() const override
    {
        std::lock_guard lock(voice_->m);
        return voice_->playing ? voice_->speed : 0;
    }
    void pause() override
    {
        std::lock_guard lock(voice_->m);
        if (voice_->playing)
            voice_->pausedAt = voice_->itemAt(voice_->now());
        voice_->playing = false;
    }
    void setVolume(float volume) override
    {
        std::lock_guard lock(voice_->m);
        voice_->volume = std::isfinite(volume) ? std::max(volume, 0.0f) : 0.0f;
    }
    bool isReady() const override
    {
        std::lock_guard lock(voice_->m);
        return voice_->ready;
    }
    double currentTime() const override
    {
        std::lock_guard lock(voice_->m);
        return voice_->playing ? voice_->itemAt(voice_->now()) : voice_->pausedAt;
    }
    void seekAndPlay(double itemTime, float rate) override { playAt(itemTime, voice_->now(), rate); }
    void playAt(double itemTime, double host, float rate) override
    {
        bool retry = false;
        {
            std::lock_guard lock(voice_->m);
            PreviewMixer::Voice &v = *voice_;
            retry = std::exchange(v.failed, false);
            v.anchorItem = std::max(0.0, itemTime);
            v.anchorHost = host;
            v.speed = std::isfinite(rate) && rate > 0 ? rate : 1;
            v.playing = true;
            v.sounding = false;  // from a new place: nothing to ramp from
            const qint64 first = qint64(std::floor(v.anchorItem * PreviewMixer::rate));
            if (first < v.bufStart || first > v.bufStart + v.bufFrames()) {
                v.reposition = true;
                v.wantFrom = first;
            }
        }
        if (retry) {
            // Its decoder has given up and ended (or never started): a new one opens the file again.
            if (voice_->decoder.joinable())
                voice_->decoder.join();
            voice_->startDecoder();
        }
        voice_->wake.notify_all();
        mixer_->ensureOutput();
    }

private:
    std::shared_ptr<PreviewMixer> mixer_;
    std::shared_ptr<PreviewMixer::Voice> voice_;
};

// ---- the audio output ----------------------------------------------------------------------------

namespace {

// The pull side: every block the sink asks for is rendered by the mixer for the host time at
// which its first frame will sound. Blocks follow each other without a gap or an overlap, so the
// sound keeps its pitch; the sink's played position only moves the line when it is off.
class MixerDevice : public PulledDevice {
public:
    MixerDevice(PreviewMixer *mixer, std::function<double()> now) : mixer_(mixer), now_(std::move(now)) {}

protected:
    qint64 readData(char *data, qint64 maxlen) override
    {
        const qint64 frames = maxlen / qint64(2 * sizeof(float));
        if (frames <= 0)
            return 0;
        mixer_->render(reinterpret_cast<float *>(data), frames, clock_.next(now_(), played(), frames));
        return frames * qint64(2 * sizeof(float));
    }

private:
    PreviewMixer *mixer_;
    std::function<double()> now_;
    OutputClock clock_{PreviewMixer::rate};
};

}  // namespace

// ---- the mixer -------------------------------------------------------------------------------------

PreviewMixer::PreviewMixer(std::function<double()> now, bool openOutput) : now_(std::move(now)), wantsOutput_(openOutput) {}

PreviewMixer::~PreviewMixer()
{
    output_.reset();
}

std::unique_ptr<PreviewPlayer> PreviewMixer::player(const QString &path)
{
    auto voice = std::make_shared<Voice>();
    voice->path = path;
    voice->now = now_;
    voice->startDecoder();
    {
        std::lock_guard lock(mutex_);
        voices_.push_back(voice);
    }
    return std::make_unique<MixerPlayer>(shared_from_this(), voice);
}

void PreviewMixer::remove(const Voice *voice)
{
    std::lock_guard lock(mutex_);
    std::erase_if(voices_, [&](const std::shared_ptr<Voice> &v) { return v.get() == voice; });
}

bool PreviewMixer::hasOutput() const
{
    return output_ && output_->running();
}

void PreviewMixer::ensureOutput()
{
    if (!wantsOutput_ || hasOutput())
        return;
    const double now = now_();
    if (now - lastAttempt_ < 1.0)
        return;
    lastAttempt_ = now;
    if (!output_)
        output_ = std::make_unique<SoundOutput>(QStringLiteral("quorl.sound.output"));
    // A short queue: what starts or moves is heard soon.
    output_->open(rate, 0.1, [this] { return new MixerDevice(this, now_); });
}

int PreviewMixer::voiceCount() const
{
    std::lock_guard lock(mutex_);
    return int(voices_.size());
}

qint64 PreviewMixer::bufferedFrames() const
{
    std::lock_guard lock(mutex_);
    qint64 n = 0;
    for (const std::shared_ptr<Voice> &v : voices_) {
        std::lock_guard voiceLock(v->m);
        n += v->bufFrames();
    }
    return n;
}

int PreviewMixer::failedVoiceCount() const
{
    std::lock_guard lock(mutex_);
    int n = 0;
    for (const std::shared_ptr<Voice> &v : voices_) {
        std::lock_guard voiceLock(v->m);
        n += v->failed ? 1 : 0;
    }
    return n;
}

void PreviewMixer::render(float *out, qint64 frames, double host)
{
    std::fill(out, out + frames * 2, 0.0f);
    std::vector<std::shared_ptr<Voice>> voices;
    {
        std::lock_guard lock(mutex_);
        voices = voices_;
    }
    const double step = 1.0 / rate;
    for (const std::shared_ptr<Voice> &voice : voices) {
        Voice &v = *voice;
        std::unique_lock lock(v.m);
        if (!v.playing || v.reposition) {
            v.lastVolume = v.volume;
            v.sounding = false;
            continue;
        }
        const qint64 held = v.bufFrames();
        const float from = v.sounding ? v.lastVolume : v.volume, to = v.volume;
        for (qint64 j = 0; j < frames; ++j) {
            const double h = host + double(j) * step;
            if (h < v.anchorHost)
                continue;
            const double f = (v.anchorItem + v.speed * (h - v.anchorHost)) * rate - double(v.bufStart);
            const qint64 i = qint64(std::floor(f));
            if (i < 0 || i + 1 >= held)
                continue;
            const float frac = float(f - double(i));
            const float g = from + (to - from) * float(j) / float(frames);
            const size_t k = size_t(i) * 2;
            out[2 * j] += g * (v.buffer[k] + (v.buffer[k + 2] - v.buffer[k]) * frac);
            out[2 * j + 1] += g * (v.buffer[k + 1] + (v.buffer[k + 3] - v.buffer[k + 1]) * frac);
            v.sounding = true;
        }
        v.lastVolume = to;
        // What has been heard is dropped, keeping a little for a small step back.
        const double heard = v.itemAt(host + double(frames) * step) * rate - double(v.bufStart) - 0.1 * rate;
        if (heard > 0) {
            const qint64 drop = std::min<qint64>(qint64(heard), held);
            v.buffer.erase(v.buffer.begin(), v.buffer.begin() + drop * 2);
            v.bufStart += drop;
        }
        lock.unlock();
        v.wake.notify_all();
    }
}

}  // namespace quorl
