#include "audio_recorder.h"

#include "host_clock.h"
#include "sound_output.h"
#include "stream_clock.h"
#include "model/media_error.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QStandardPaths>
#include <QTimer>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <limits>
#include <numbers>
#include <vector>

namespace quorl {

// ---- the take's file: 32-bit float CAF written as the input arrives ------------------------------

struct AudioRecorder::Writer {
    std::mutex m;
    QFile file;
    QString path;
    int channels = 1;
    int rate = 48000;
    double startHost = 0;
    qint64 frames = 0;
    // Frames the take keeps: set when it stops, at the frame of the stop.
    qint64 end = std::numeric_limits<qint64>::max();
    float peak = 0;
    QString error;  // the first write failure; the take stops on it
    bool open = false;
    qint64 dataSizeAt = 0;
    // Input captured before the take's first frame is known, held until it is.
    struct Held {
        double capture;
        int channels;
        std::vector<float> samples;
    };
    std::deque<Held> held;

    static QByteArray be64(qint64 v)
    {
        QByteArray b(8, 0);
        qToBigEndian(v, b.data());
        return b;
    }
    static QByteArray be32(quint32 v)
    {
        QByteArray b(4, 0);
        qToBigEndian(v, b.data());
        return b;
    }

    bool create()
    {
        file.setFileName(path);
        // A new name each time: a take never replaces another file.
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            return false;
        double r = rate;
        quint64 rbits;
        std::memcpy(&rbits, &r, 8);
        QByteArray head = "caff" + QByteArray("\x00\x01\x00\x00", 4);
        head += "desc" + be64(32) + be64(qint64(rbits)) + "lpcm" + be32(1 | 2) + be32(quint32(4 * channels)) + be32(1)
                + be32(quint32(channels)) + be32(32);
        head += "data";
        dataSizeAt = head.size();
        head += be64(-1) + be32(0);
        if (file.write(head) != head.size())
            return false;
        open = true;
        return true;
    }

    qint64 bytesPerFrame() const { return qint64(sizeof(float)) * channels; }

    // Under the lock. Keeps the first error; the take stops on it.
    bool put(const QByteArray &bytes)
    {
        if (file.write(bytes) == bytes.size())
            return true;
        error = file.errorString().isEmpty() ? QStringLiteral("the disk refused the data") : file.errorString();
        return false;
    }

    // Under the lock. Silence up to take frame `to`, where the input sent nothing.
    void padTo(qint64 to)
    {
        to = std::min(to, end);
        while (frames < to && error.isEmpty()) {
            const qint64 n = std::min<qint64>(to - frames, rate);
            if (!put(QByteArray(qsizetype(n * bytesPerFrame()), '\0')))
                return;
            frames += n;
        }
    }

    // Under the lock. Input frames captured from host time `captureHost` on, placed in the take.
    void take(const float *data, qint64 n, int inChannels, double captureHost)
    {
        // The take frame of the buffer's first frame. Buffers of a continuous input follow each
        // other: a step of a few milliseconds between them is the clock's estimate moving, not a
        // gap.
        qint64 at = std::llround((captureHost - startHost) * rate);
        if (frames > 0 && std::abs(at - frames) <= rate / 200)
            at = frames;
        // Input that arrives after a gap lands where it was captured, after silence: the take
        // stays lined up with its start even when the device began late or dropped some input.
        padTo(at);
        // What lies before the take's start, or was written already, is skipped.
        const qint64 skip = std::max<qint64>({0, -at, frames - at});
        const qint64 count = std::min(n - skip, end - frames);
        if (count <= 0 || !error.isEmpty())
            return;
        QByteArray out(qsizetype(count * bytesPerFrame()), Qt::Uninitialized);
        auto *o = reinterpret_cast<float *>(out.data());
        for (qint64 i = skip; i < skip + count; ++i)
            for (int c = 0; c < channels; ++c)
                *o++ = data[i * inChannels + std::min(c, inChannels - 1)];
        if (put(out))
            frames += count;
    }

    // Under the lock. Keeps input until the take's start is known: only its last seconds, since
    // the start is known by the end of the count-in, or shortly after.
    void hold(const float *data, qint64 n, int inChannels, double captureHost)
    {
        held.push_back({captureHost, inChannels, std::vector<float>(data, data + n * inChannels)});
        const double latest = captureHost + double(n) / rate;
        const auto ends = [this](const Held &h) { return h.capture + double(h.samples.size()) / double(h.channels) / rate; };
        while (!held.empty() && ends(held.front()) < latest - heldLongest)
            held.pop_front();
    }

    // Under the lock. The take begins at host time `host`; what was held lands in it.
    void begin(double host)
    {
        startHost = host;
        for (const Held &h : held)
            take(h.samples.data(), qint64(h.samples.size()) / h.channels, h.channels, h.capture);
        held.clear();
    }

    // Under the lock. The data chunk gets its real size so every reader finds the end.
    void close()
    {
        if (!open)
            return;
        open = false;
        if (frames > end && file.resize(dataSizeAt + 12 + end * bytesPerFrame()))
            frames = end;
        if (file.seek(dataSizeAt))
            file.write(be64(4 + frames * 4 * channels));
        file.close();
    }
};

// ---- the count-in's output -----------------------------------------------------------------------

double AudioRecorder::ClickTiming::settle(double wanted)
{
    std::lock_guard lock(m_);
    if (!start_)
        start_ = std::max(wanted, earliest_);
    return *start_;
}

std::optional<double> AudioRecorder::ClickTiming::start()
{
    std::lock_guard lock(m_);
    return start_;
}

void AudioRecorder::ClickTiming::observe(qint64 lastClickFrame, double now, double played)
{
    std::lock_guard lock(m_);
    heard_.aim(lastClickFrame);
    heard_.observe(now, played);
}

AudioRecorder::ClickTiming::Heard AudioRecorder::ClickTiming::lastClick()
{
    std::lock_guard lock(m_);
    return {heard_.at(), heard_.settled()};
}

// Plays the clicks so that their first frame sounds at the count-in's start.
class AudioRecorder::ClickDevice : public PulledDevice {
public:
    ClickDevice(CountIn count, std::shared_ptr<ClickTiming> timing, std::function<double()> now)
        : count_(std::move(count)), timing_(std::move(timing)), now_(std::move(now))
    {
    }

    // Each block is read as the device takes it, so the frames asked for say what it took.
    bool open(OpenMode mode) override { return PulledDevice::open(mode | QIODevice::Unbuffered); }

protected:
    qint64 readData(char *data, qint64 maxlen) override
    {
        const qint64 frames = maxlen / 8;
        auto *out = reinterpret_cast<float *>(data);
        const double now = now_(), position = played();
        const qint64 written = written_;
        written_ += frames;
        qint64 first = steadyClick_ + (written - steadyFrame_);
        if (steadyFrame_ < 0) {
            // When this block's first frame sounds, as the device says.
            const double host = now + double(written) / 48000 - std::max(0.0, position);
            // A device asking for more than it queues has begun to play. Until then its position
            // means nothing: a sound server may leave a new stream unheard for a second while it
            // wakes the device, and clicks timed before that would be lost.
            std::optional<double> start = timing_->start();
            if (!start && written_ > queueBytes() / 8)
                start = timing_->settle(host + clickSettle);
            // Until shortly before the count-in, each block is placed where the device says it
            // sounds, as a jump in the silence is not heard: a new stream's position moves by
            // tens of ms while it starts.
            first = start ? std::llround((host - *start) * 48000) : std::numeric_limits<qint64>::min() / 2;
            if (first + frames <= -steadyFrames) {
                std::fill(out, out + 2 * frames, 0.0f);
                return frames * 8;
            }
            // A block that the device's word puts inside the first click (it jumps by tens of ms
            // while a device wakes, more so on a loaded machine) plays that click whole, a moment
            // late, rather than without its attack; the take follows the clicks as heard.
            if (first > 0 && first < CountIn::clickFrames)
                first = 0;
            // From the last blocks before the first click on, the stream is the clicks' own:
            // each block follows the one before, so that the clicks fall a beat apart and none is
            // cut, whatever the device says (its word wanders by ten ms from block to block, and
            // stands still or runs ahead right after a stall). A stall of the device plays the
            // clicks after it late; the take follows them.
            steadyClick_ = first;
            steadyFrame_ = written;
        }
        // The device says when it plays the last click's first frame; the take begins a beat
        // after that.
        timing_->observe(steadyFrame_ + (lastClick_ - steadyClick_), now, position);
        const QList<float> &c = count_.clicks.channels.isEmpty() ? empty_ : count_.clicks.channels[0];
        for (qint64 j = 0; j < frames; ++j) {
            const qint64 i = first + j;
            const float s = i >= 0 && i < c.size() ? c[i] : 0.0f;
            out[2 * j] = s;
            out[2 * j + 1] = s;
        }
        return frames * 8;
    }

private:
    static constexpr qint64 steadyFrames = 2400;  // 50 ms

    CountIn count_;
    std::shared_ptr<ClickTiming> timing_;
    std::function<double()> now_;
    const qint64 lastClick_ = qint64(double(std::max<qint64>(count_.beats - 1, 0)) * count_.beatLength * 48000);  // in the clicks
    qint64 written_ = 0;
    // The click frame of stream frame `steadyFrame_`, once the clicks keep their own line.
    qint64 steadyClick_ = 0;
    qint64 steadyFrame_ = -1;
    QList<float> empty_;
};

std::unique_ptr<QIODevice> AudioRecorder::clickDevice(const CountIn &count, std::shared_ptr<ClickTiming> timing,
                                                      std::function<double()> now)
{
    return std::make_unique<ClickDevice>(count, std::move(timing), std::move(now));
}

// ---- the recorder ----------------------------------------------------------------------------------

AudioRecorder::AudioRecorder(QObject *parent, std::function<double()> now)
    : QObject(parent), now_(now ? std::move(now) : std::function<double()>(HostClock::now))
{
}

AudioRecorder::~AudioRecorder()
{
    if (isRecording())
        cancel();
    // A stopped take keeps what arrived; nobody is left to be told.
    endDrain(false);
}

AudioRecorder::CountIn AudioRecorder::countIn(const Settings &s)
{
    CountIn c;
    const qint64 perBar = std::max<qint64>(s.beatsPerBar, 1);
    // Bounded so that the clicks fit in memory: at most a thousand beats.
    c.beats = std::min<qint64>(std::max<qint64>(s.countInBars, 0), 1000) * perBar;
    c.beats = std::min<qint64>(c.beats, 1000);
    const double bpm = std::isfinite(s.bpm) ? s.bpm : 120;
    c.beatLength = bpm <= 20 ? 3.0 : 60.0 / std::min(bpm, 400.0);
    const qint64 n = qint64(48000 * c.beatLength * double(c.beats));
    c.clicks = PCM::zeros(1, n, 48000);
    const double volume = std::isfinite(s.clickVolume) ? std::clamp(s.clickVolume, 0.0, 1.0) : 0.7;
    float *x = c.clicks.channels[0].data();
    for (qint64 k = 0; k < c.beats; ++k) {
        const bool accent = k % perBar == 0;
        const qint64 first = qint64(double(k) * c.beatLength * 48000);
        const float g = float(volume) * (accent ? 0.9f : 0.6f);
        const double f = accent ? 1760 : 1320;
        for (qint64 j = 0; j < CountIn::clickFrames && first + j < n; ++j) {
            const double t = double(j) / 48000;
            x[first + j] = g * float(std::sin(2 * std::numbers::pi * f * t) * std::exp(-90 * t));
        }
    }
    return c;
}

QString AudioRecorder::folder()
{
    QString music = QStandardPaths::writableLocation(QStandardPaths::MusicLocation);
    if (music.isEmpty())
        music = QDir::homePath() + QStringLiteral("/Music");
    const QString path = QDir(music).filePath(QStringLiteral("Quorl Recordings"));
    QDir().mkpath(path);  // a failure shows when the file is created
    return path;
}

QString AudioRecorder::takePath(const QString &dir, const QDateTime &at)
{
    const QString base = QStringLiteral("Recording ") + at.toString(QStringLiteral("yyyy-MM-dd HH.mm.ss"));
    QString path = QDir(dir).filePath(base + QStringLiteral(".caf"));
    for (int n = 2; QFileInfo::exists(path); ++n)
        path = QDir(dir).filePath(base + QStringLiteral(" %1.caf").arg(n));
    return path;
}

std::optional<QString> AudioRecorder::file() const
{
    return writer_ ? std::optional<QString>(writer_->path) : std::nullopt;
}

void AudioRecorder::openDevices(const CountIn &count, int &rate, int &channels)
{
    AudioDevices::OpenedInput opened = AudioDevices::openInput();
    if (!opened.name.isEmpty())
        setInputName(opened.name);
    if (!opened.input)
        throw MediaError(opened.error);
    rate = opened.rate;
    channels = opened.channels;
    inputClock_ = InputClock(rate);
    lastInput_ = 0;
    input_ = std::move(opened.input);
    inputDevice_ = input_->device();
    connect(inputDevice_, &QIODevice::readyRead, this, &AudioRecorder::readInput);

    if (count.beats < 1)
        return;
    // The count-in is silent without an output; its beats still show. The output keeps a quarter
    // of a second queued: a loaded machine leaves its thread waiting for a tenth of a second and
    // more at times, and a queue that runs dry plays every click after it late. (It asks for data
    // in 20 ms periods, only while a whole period is free: with 50 ms it asked once and never
    // again.) The clicks are timed by when they sound: the count-in only begins that much later.
    clicks_ = std::make_unique<SoundOutput>(QStringLiteral("quorl.sound.clicks"));
    clicks_->open(48000, 0.25, [&count, timing = clickTiming_, now = now_] { return new ClickDevice(count, timing, now); });
}

bool AudioRecorder::clicksRunning() const
{
    return clicks_ && clicks_->running();
}

void AudioRecorder::closeClicks()
{
    clicks_.reset();
}

void AudioRecorder::closeDevices()
{
    input_.reset();
    inputDevice_ = nullptr;
    closeClicks();
}

void AudioRecorder::readInput()
{
    if (!inputDevice_ || !input_)
        return;
    // Where the take begins is looked at before any input: held input lands in it first.
    takeStartKnown();
    const QByteArray bytes = inputDevice_->readAll();
    const int channels = inputChannels_;
    const qint64 frames = bytes.size() / qint64(sizeof(float) * size_t(channels));
    if (frames <= 0)
        return;
    // The newest frame was captured at the latest now, before the ones still queued after it.
    const double queued = double(input_->bytesAvailable()) / (double(inputRate_) * sizeof(float) * channels);
    const double now = now_();
    const double capture = inputClock_.captured(now, queued, frames);
    lastInput_ = now;
    handle(reinterpret_cast<const float *>(bytes.constData()), frames, channels, capture);
}

void AudioRecorder::start(const Settings &settings, BeginHandler onBegin, FinishHandler onFinish)
{
    if (isRecording())
        throw MediaError(QStringLiteral("Already recording."));
    // The previous take's last input is not awaited any longer.
    if (draining_)
        endDrain(true);
    setPhase({PhaseKind::preparing});
    try {
        settings_ = settings;
        onBegin_ = std::move(onBegin);
        onFinish_ = std::move(onFinish);
        const CountIn count = countIn(settings);
        beats_ = count.beats;
        beatLength_ = count.beatLength;
        // Provisional until the click output plays.
        startedAt_ = now_();
        countInStart_ = startedAt_ + setupLead;
        recordStart_ = countInStart_ + beatLength_ * double(beats_);
        clickTiming_ = std::make_shared<ClickTiming>(countInStart_);
        countInKnown_ = false;
        int rate = 48000, channels = 1;
        openDevices(count, rate, channels);
        // Stopped or cancelled while the devices opened: the run ends here, before any file.
        if (phase_.kind != PhaseKind::preparing) {
            closeDevices();
            onBegin_ = nullptr;
            onFinish_ = nullptr;
            return;
        }
        inputRate_ = rate;
        inputChannels_ = channels;
        auto writer = std::make_shared<Writer>();
        writer->channels = std::min(channels, 2);
        writer->rate = rate;
        // Nothing is written before the take's start is known: input is held until then.
        writer->startHost = std::numeric_limits<double>::infinity();
        // Another program (or another Quorl) may take the free name between the look and the
        // open: the next free name then, never the other take's file.
        const QDateTime at = QDateTime::currentDateTime();
        bool created = false;
        for (int attempt = 0; attempt < 100 && !created; ++attempt) {
            writer->path = takePath(folder(), at);
            created = writer->create();
            if (created || writer->file.isOpen() || !QFileInfo::exists(writer->path))
                break;
        }
        if (!created)
            throw MediaError(QStringLiteral("Couldn't create the recording \u201c%1\u201d: %2")
                                 .arg(QFileInfo(writer->path).fileName(), writer->file.errorString()));
        writer_ = writer;
        timer_ = new QTimer(this);
        timer_->setTimerType(Qt::PreciseTimer);
        timer_->setInterval(16);
        connect(timer_, &QTimer::timeout, this, &AudioRecorder::tick);
        timer_->start();
    } catch (...) {
        teardown();
        setPhase({});
        throw;
    }
    tick();
}

void AudioRecorder::handle(const float *data, qint64 n, int channels, double captureHost)
{
    const std::shared_ptr<Writer> w = writer_;
    if (!w || n <= 0 || !data || channels <= 0)
        return;
    std::lock_guard lock(w->m);
    const int used = std::min(w->channels, channels);
    float peak = 0;
    for (qint64 i = 0; i < n; ++i)
        for (int c = 0; c < used; ++c)
            peak = std::max(peak, std::abs(data[i * channels + c]));
    w->peak = std::max(w->peak, peak);
    if (!w->open || !w->error.isEmpty())
        return;
    if (std::isfinite(w->startHost))
        w->take(data, n, channels, captureHost);
    else
        w->hold(data, n, channels, captureHost);
}

bool AudioRecorder::countInKnown()
{
    if (countInKnown_ || !clickTiming_)
        return countInKnown_;
    std::optional<double> at = clickTiming_->start();
    // Without a count-in the take begins the set-up lead after the start, however long the
    // devices took to open (the input's first frames are then silence). Without an output that
    // plays, the count-in shows its beats silently from now.
    if (!at && beats_ < 1)
        at = clickTiming_->settle(-std::numeric_limits<double>::infinity());
    if (!at && (!clicksRunning() || now_() - startedAt_ > clickLongest))
        at = clickTiming_->settle(now_());
    if (!at)
        return false;
    countInKnown_ = true;
    countInStart_ = *at;
    recordStart_ = countInStart_ + beatLength_ * double(beats_);
    return true;
}

bool AudioRecorder::takeStartKnown(bool atOnce)
{
    if (!clickTiming_)
        return countInKnown_;
    if (!countInKnown())
        return false;
    // The take begins where the count-in ends as heard, a beat after its last click: where the
    // clicks' line puts it until the output says otherwise, which it does as it plays the frames
    // around that click (later than the line when a stall of the device held the clicks up).
    // Known once the output has played past the click, or has stopped, or says nothing for a while
    // after the end; `atOnce` fixes it as it stands (a stop).
    const ClickTiming::Heard last = clickTiming_->lastClick();
    if (last.at)
        recordStart_ = *last.at + beatLength_;
    if (!atOnce && !last.settled && clicksRunning() && now_() <= recordStart_ + endLongest)
        return false;
    clickTiming_.reset();
    // The clicks play on to the end of the count-in.
    if (phase_.kind == PhaseKind::recording)
        closeClicks();
    if (writer_) {
        std::lock_guard lock(writer_->m);
        writer_->begin(recordStart_);
    }
    return true;
}

void AudioRecorder::tick()
{
    if (!isRecording())
        return;
    const double now = now_();
    QString failure;
    if (writer_) {
        std::lock_guard lock(writer_->m);
        setLevel(writer_->peak);
        writer_->peak = 0;
        failure = writer_->error;
    }
    if (!failure.isEmpty()) {
        // A take that could not be written is never handed on as saved.
        const std::shared_ptr<Writer> w = writer_;
        FinishHandler finish = onFinish_;
        teardown();
        setPhase({});
        {
            std::lock_guard lock(w->m);
            w->close();
        }
        QFile::remove(w->path);
        if (finish)
            finish({std::nullopt, QStringLiteral("The recording stopped: it couldn't be written (%1).").arg(failure)});
        return;
    }
    takeStartKnown();
    if (!countInKnown_ || recordStart_ > now) {
        if (!countInKnown_ || now < countInStart_)
            setPhase({PhaseKind::preparing});
        else
            setPhase({PhaseKind::countIn, std::min<qint64>(qint64((now - countInStart_) / beatLength_) + 1, beats_), beats_});
        return;
    }
    if (phase_.kind != PhaseKind::recording) {
        setPhase({PhaseKind::recording});
        if (!clickTiming_)
            closeClicks();
        BeginHandler begin = std::move(onBegin_);
        onBegin_ = nullptr;
        if (begin)
            begin();
        if (!isRecording())
            return;
    }
    setElapsed(now - recordStart_);
    if (settings_.maxDuration && elapsed_ >= *settings_.maxDuration)
        finishAt(recordStart_ + *settings_.maxDuration);
}

void AudioRecorder::teardown()
{
    if (timer_) {
        timer_->stop();
        delete timer_;
        timer_ = nullptr;
    }
    closeDevices();
    writer_.reset();
    clickTiming_.reset();
    countInKnown_ = false;
    onBegin_ = nullptr;
    onFinish_ = nullptr;
    setElapsed(0);
    setLevel(0);
}

void AudioRecorder::stop()
{
    finishAt(now_());
}

void AudioRecorder::finishAt(double host)
{
    if (!isRecording())
        return;
    const std::shared_ptr<Writer> w = writer_;
    FinishHandler finish = onFinish_;
    // A stop just after the take began does not wait for the output to say where it began.
    const bool begun = takeStartKnown(true) && host > recordStart_;
    if (w) {
        std::lock_guard lock(w->m);
        w->end = begun ? std::max<qint64>(0, std::llround((host - w->startHost) * w->rate)) : 0;
    }
    // The server hands input over in blocks and holds the newest back for a while: what was
    // captured before the stop is still read before the file closes.
    if (!w || !input_ || !begun) {
        teardown();
        setPhase({});
        complete(w, finish);
        return;
    }
    if (timer_) {
        timer_->stop();
        delete timer_;
        timer_ = nullptr;
    }
    closeClicks();
    onBegin_ = nullptr;
    onFinish_ = nullptr;
    drainFinish_ = std::move(finish);
    drainUntil_ = host;
    drainSince_ = now_();
    draining_ = true;
    setElapsed(0);
    setLevel(0);
    setPhase({});
    drainTimer_ = new QTimer(this);
    drainTimer_->setInterval(20);
    connect(drainTimer_, &QTimer::timeout, this, &AudioRecorder::drainStep);
    drainTimer_->start();
    drainStep();
}

void AudioRecorder::drainStep()
{
    if (!draining_)
        return;
    readInput();
    const double now = now_();
    const bool covered = inputClock_.anchored() && inputClock_.end() >= drainUntil_;
    // An input that sent something and then nothing for a while has nothing more; one that never
    // sent anything is given a little longer to start.
    const bool quiet = inputClock_.read() > 0 && now - std::max(lastInput_, drainSince_) > drainQuiet;
    if (covered || quiet || now - drainSince_ > drainLongest)
        endDrain(true);
}

void AudioRecorder::endDrain(bool notify)
{
    if (!draining_)
        return;
    draining_ = false;
    if (drainTimer_) {
        drainTimer_->stop();
        delete drainTimer_;
        drainTimer_ = nullptr;
    }
    const std::shared_ptr<Writer> w = writer_;
    FinishHandler finish = std::move(drainFinish_);
    drainFinish_ = nullptr;
    teardown();
    complete(w, notify ? finish : FinishHandler());
}

void AudioRecorder::complete(const std::shared_ptr<Writer> &w, const FinishHandler &finish)
{
    if (!w)
        return;
    qint64 frames = 0;
    QString error;
    {
        std::lock_guard lock(w->m);
        w->close();
        frames = w->frames;
        error = w->error;
    }
    if (frames > 0 && error.isEmpty()) {
        if (finish)
            finish({w->path, {}});
        return;
    }
    QFile::remove(w->path);
    if (!finish)
        return;
    if (!error.isEmpty())
        finish({std::nullopt, QStringLiteral("The recording stopped: it couldn't be written (%1).").arg(error)});
    else if (w->end > 0)
        finish({std::nullopt, QStringLiteral("Nothing was recorded: the audio input sent no sound.")});
    else
        finish({std::nullopt, QStringLiteral("Nothing was recorded (stopped during the count-in).")});
}

void AudioRecorder::cancel()
{
    if (!isRecording())
        return;
    const std::shared_ptr<Writer> w = writer_;
    teardown();
    setPhase({});
    if (!w)
        return;
    {
        std::lock_guard lock(w->m);
        w->close();
    }
    QFile::remove(w->path);
}

void AudioRecorder::setPhase(Phase p)
{
    if (p == phase_)
        return;
    phase_ = p;
    Q_EMIT phaseChanged();
}

void AudioRecorder::setElapsed(double s)
{
    if (s == elapsed_)
        return;
    elapsed_ = s;
    Q_EMIT elapsedChanged();
}

void AudioRecorder::setLevel(float l)
{
    if (l == level_)
        return;
    level_ = l;
    Q_EMIT levelChanged();
}

void AudioRecorder::setInputName(const QString &name)
{
    if (name == inputName_)
        return;
    inputName_ = name;
    Q_EMIT inputNameChanged();
}

}  // namespace quorl
