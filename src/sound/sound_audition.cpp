/*
 * Plays one sound at a time, by default from a fully decoded copy in memory. A play request ends
 * the current player and its timer, gets a new player from the factory or the built-in sink
 * player, opens the file to learn its length and starts at a position inside it. Samples passed in
 * directly are first written to the preview file and then follow the same path. A requested
 * duration is enforced by a timer rather than by the player, so the cut needs a running event
 * loop.
 */
#include "sound_audition.h"

#include "audio_devices.h"
#include "model/media_error.h"
#include "sound_file.h"
#include "sound_memory.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <cmath>

#include <sys/stat.h>
#include <unistd.h>

namespace quorl {

namespace {

// The default output, fed from the decoded file held in memory. Without an output device the
// audition goes on in silence: having no speakers is an ordinary state, not an error.
class SinkPlayer : public SoundAudition::Player {
public:
    double open(const QString &path) override
    {
        const PCM pcm = AudioIO::read(path);
        channels_ = std::max(1, pcm.channelCount());
        rate_ = pcm.rate;
        const qint64 frames = pcm.frameCount();
        try {
            // The interleaved copy stands beside the decoded channels until open() returns; a
            // minute of 48 kHz stereo takes 23,040,000 bytes here.
            data_.resize(frames * channels_ * qint64(sizeof(float)));
        } catch (const std::bad_alloc &) {
            throw SoundMemory::outOfMemory(QStringLiteral("play ") + QFileInfo(path).fileName());
        }
        float *out = reinterpret_cast<float *>(data_.data());
        for (qint64 i = 0; i < frames; ++i)
            for (int ch = 0; ch < channels_; ++ch)
                *out++ = pcm.channels.isEmpty() ? 0.0f : pcm.channels[ch][i];
        return pcm.duration();
    }
    void play(double from) override
    {
        AudioDevices::OutputFormat format;
        format.rate = int(rate_);
        format.channels = channels_;
        format.checked = false;
        sink_ = AudioDevices::openOutput(format, [&]() -> QIODevice * {
            // The buffer reads data_ in place, so data_ must not change while a sink is open.
            buffer_.setBuffer(&data_);
            buffer_.open(QIODevice::ReadOnly);
            const qint64 frame = qint64(std::llround(from * rate_));
            // Counting in whole frames keeps the channels aligned: 0.5 s at 48 kHz stereo is frame
            // 24,000, byte 192,000.
            buffer_.seek(std::min<qint64>(frame * channels_ * qint64(sizeof(float)), data_.size()));
            return &buffer_;
        });
    }
    void stop() override
    {
        // The sink goes first because it pulls from buffer_.
        sink_.reset();
        buffer_.close();
    }
    ~SinkPlayer() override { stop(); }

private:
    QByteArray data_;
    QBuffer buffer_;
    std::unique_ptr<AudioDevices::Output> sink_;
    int channels_ = 1;
    double rate_ = 48000;
};

// A folder only this user may use: made 0700 when missing, refused when it is a link, someone
// else's, or open to others.
bool privateFolder(const QString &path)
{
    QDir().mkpath(path);
    ::chmod(QFile::encodeName(path).constData(), 0700);
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return false;
    // Mode 0700 & 077 gives 0 and passes; 0750 leaves 050 and is refused. lstat() reports a link
    // itself, so a link fails S_ISDIR.
    return S_ISDIR(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & 077) == 0;
}

}  // namespace

SoundAudition &SoundAudition::shared()
{
    static SoundAudition *audition = new SoundAudition;  // lives as long as the process
    return *audition;
}

void SoundAudition::stop()
{
    if (stopTimer_) {
        stopTimer_->stop();
        // stop() may be running inside this timer's own timeout signal, so deletion waits for the
        // event loop.
        stopTimer_->deleteLater();
    }
    stopTimer_ = nullptr;
    if (player_)
        player_->stop();
    player_.reset();
}

double SoundAudition::play(const QString &path, double start, std::optional<double> duration)
{
    stop();
    std::unique_ptr<Player> player = factory_ ? factory_() : std::make_unique<SinkPlayer>();
    const double length = player->open(path);
    const double position = std::isnan(start) ? 0 : std::clamp(start, 0.0, length);
    player->play(position);
    // Stored only once open() and play() have returned: if either throws, isPlaying() stays false.
    player_ = std::move(player);
    const double remaining = length - position;
    if (!duration)
        return remaining;
    // A timer of its own per audition: stopping deletes it, so an old one cannot cut a new
    // audition short.
    auto *timer = new QTimer(this);
    timer->setSingleShot(true);
    // Rounded up, so 1.2345 s becomes 1235 ms and the sound is not cut early.
    timer->setInterval(int(std::clamp(std::ceil(*duration * 1000), 0.0, double(std::numeric_limits<int>::max()))));
    connect(timer, &QTimer::timeout, this, [this, timer] {
        if (stopTimer_ == timer)
            stop();
    });
    stopTimer_ = timer;
    timer->start();
    // From 8 s into a 10 s file with a duration of 5, this returns 2.
    return std::min(remaining, *duration);
}

double SoundAudition::play(const PCM &pcm, double start, std::optional<double> duration)
{
    // Stopped here too, so the old audition ends even if making the folder or writing the file
    // throws.
    stop();
    const QString file = previewPath();
    AudioIO::write(pcm, file);
    return play(file, start, duration);
}

QString SoundAudition::previewPath()
{
    QString base = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (base.isEmpty())
        base = QDir::tempPath();
    // The user id keeps users apart when the base is a shared temporary folder.
    const QString folder = base + QStringLiteral("/quorl-audition-") + QString::number(::getuid());
    if (!privateFolder(folder))
        throw MediaError(QStringLiteral("Couldn't make a private folder for the sound preview."));
    return folder + QStringLiteral("/quorl-preview.caf");
}

std::optional<int> SoundAudition::stopTimerInterval() const
{
    if (!stopTimer_)
        return std::nullopt;
    return stopTimer_->interval();
}

void SoundAudition::setPlayerFactory(PlayerFactory factory)
{
    stop();
    factory_ = std::move(factory);
}

}  // namespace quorl
