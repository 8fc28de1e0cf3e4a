#pragma once

// The window's microphone recorder: an optional metronome count-in through the default output,
// then the default input written as it arrives into a new file of the recordings folder. The
// take begins exactly at the end of the count-in. It opens no device until a recording starts.

#include "audio_devices.h"
#include "pcm_buffer.h"
#include "stream_clock.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class QIODevice;
class QTimer;

namespace quorl {

class SoundOutput;

// How a take ended: the file, or the reason there is none.
struct RecordingResult {
    std::optional<QString> path;
    QString error;  // when there is no path
    bool ok() const { return path.has_value(); }
};

class AudioRecorder : public QObject {
    Q_OBJECT
public:
    struct Settings {
        qint64 countInBars = 1;  // 0 or less: no count-in
        double bpm = 120;
        qint64 beatsPerBar = 4;  // below 1 counts as 1
        double clickVolume = 0.7;
        std::optional<double> maxDuration;  // seconds; the take stops by itself after them
        bool operator==(const Settings &) const = default;
    };

    enum class PhaseKind { idle, preparing, countIn, recording };
    struct Phase {
        PhaseKind kind = PhaseKind::idle;
        qint64 beat = 0;  // 1-based, during the count-in
        qint64 of = 0;
        bool operator==(const Phase &) const = default;
    };

    // The count-in of some settings: its beats, their length and the clicks as one mono sound
    // at 48 kHz starting with the first beat.
    struct CountIn {
        qint64 beats = 0;
        double beatLength = 0.5;
        PCM clicks;
        static constexpr qint64 clickFrames = 1680;  // 35 ms
    };
    static CountIn countIn(const Settings &settings);
    // The count-in begins this long after the start at the earliest. It waits for the click
    // output to play (a sound server may take a second to wake a sleeping device), then begins
    // `clickSettle` later, when the output's position has settled; and after `clickLongest`
    // without the output playing, it begins all the same.
    static constexpr double setupLead = 0.25;
    static constexpr double clickSettle = 0.1;
    static constexpr double clickLongest = 4.0;
    // The take begins where the count-in ends as heard, a beat after its last click as the click
    // output played it, which the output tells once it has played that click; one that has not
    // told this long after the end is not waited for. Input that arrives meanwhile is held,
    // `heldLongest` seconds of it at most.
    static constexpr double endLongest = 0.5;
    static constexpr double heldLongest = 2.0;
    // After a stop: how long an input may stay quiet, and how long the last input is awaited.
    static constexpr double drainQuiet = 0.5;
    static constexpr double drainLongest = 3.0;

    using BeginHandler = std::function<void()>;
    using FinishHandler = std::function<void(const RecordingResult &)>;

    // `now` is the host clock unless a test gives its own.
    explicit AudioRecorder(QObject *parent = nullptr, std::function<double()> now = {});
    ~AudioRecorder() override;

    // Starts a run. Throws MediaError "Already recording." while one runs (which goes on), or
    // the device's or the file's failure (then the recorder is idle again). onBegin runs once
    // when the take begins; onFinish once when stop() ends the run, on the main thread.
    virtual void start(const Settings &settings, BeginHandler onBegin, FinishHandler onFinish);
    // Ends the run at this moment: the finish handler gets the file, or an error when nothing was
    // written. Input captured before the stop that the device still holds is read first, so the
    // handler may run a little later (never more than drainLongest).
    virtual void stop();
    // Ends the run, deletes its file and calls no handler.
    virtual void cancel();

    Phase phase() const { return phase_; }
    double elapsed() const { return elapsed_; }
    float level() const { return level_; }
    QString inputName() const { return inputName_; }
    bool isRecording() const { return phase_.kind != PhaseKind::idle; }
    // The file of the run, while one runs.
    std::optional<QString> file() const;

    // <Music>/Quorl Recordings, created on demand.
    static QString folder();
    // "Recording yyyy-MM-dd HH.mm.ss.caf" in the folder, with " 2", " 3"… when it exists.
    static QString takePath(const QString &folder, const QDateTime &at);

    // Runs 60 times a second while a run is active; tests call it with their own clock.
    void tick();
    // Input frames (interleaved, `channels` per frame) captured from host time `captureHost` on.
    void handle(const float *frames, qint64 count, int channels, double captureHost);

Q_SIGNALS:
    void phaseChanged();
    void elapsedChanged();
    void levelChanged();
    void inputNameChanged();

protected:
    void setPhase(Phase p);
    void setElapsed(double s);
    void setLevel(float l);
    void setInputName(const QString &name);
    // Opens the default input (rate and channels out) and, with clicks, the default output.
    // Tests replace it to record without devices. Throws MediaError.
    virtual void openDevices(const CountIn &countIn, int &rate, int &channels);
    virtual void closeDevices();
    // Whether the click output plays (false once it stopped on an error).
    virtual bool clicksRunning() const;

    // When the count-in begins and when its last click is heard, shared with the click output's
    // thread. The start is fixed once, by the output when it first plays or by the recorder when
    // it does not; the last click is timed by what the output's device says of the frames around
    // it, so that a stall that plays the later clicks late moves the take's start with them.
    class ClickTiming {
    public:
        explicit ClickTiming(double earliest) : earliest_(earliest) {}
        // The start: `wanted` (never before the earliest) unless it was fixed already.
        double settle(double wanted);
        std::optional<double> start();
        // From the output with each block, once the start is fixed: the stream frame of the last
        // click's first frame, and the device's word (by host time `now` it had played `played`
        // seconds of the stream).
        void observe(qint64 lastClickFrame, double now, double played);
        struct Heard {
            std::optional<double> at;  // as far as the output said
            bool settled = false;  // the output played past it: `at` stands
        };
        Heard lastClick();

    private:
        const double earliest_;
        std::mutex m_;
        std::optional<double> start_;
        HeardFrame heard_{48000};
    };
    // The run's, until the take's start is known (tests play the output's part with it).
    const std::shared_ptr<ClickTiming> &clickTiming() const { return clickTiming_; }
    // What the click output reads: the clicks placed by `timing` and the device's word.
    static std::unique_ptr<QIODevice> clickDevice(const CountIn &countIn, std::shared_ptr<ClickTiming> timing,
                                                  std::function<double()> now);

private:
    struct Writer;
    class ClickDevice;
    bool countInKnown();
    bool takeStartKnown(bool atOnce = false);
    void teardown();
    void closeClicks();
    void readInput();
    void finishAt(double host);
    void drainStep();
    void endDrain(bool notify);
    static void complete(const std::shared_ptr<Writer> &w, const FinishHandler &finish);

    std::function<double()> now_;
    Phase phase_;
    double elapsed_ = 0;
    float level_ = 0;
    QString inputName_;
    Settings settings_;
    double countInStart_ = 0;
    double recordStart_ = 0;
    double startedAt_ = 0;
    std::shared_ptr<ClickTiming> clickTiming_;  // none once the take's start is known
    bool countInKnown_ = false;
    qint64 beats_ = 0;
    double beatLength_ = 0.5;
    BeginHandler onBegin_;
    FinishHandler onFinish_;
    std::shared_ptr<Writer> writer_;
    QTimer *timer_ = nullptr;
    std::unique_ptr<AudioDevices::Input> input_;
    QIODevice *inputDevice_ = nullptr;
    std::unique_ptr<SoundOutput> clicks_;
    int inputRate_ = 48000;
    int inputChannels_ = 1;
    InputClock inputClock_{48000};
    double lastInput_ = 0;
    bool draining_ = false;
    double drainUntil_ = 0;
    double drainSince_ = 0;
    FinishHandler drainFinish_;
    QTimer *drainTimer_ = nullptr;
};

}  // namespace quorl
