#pragma once

// The window's microphone recorder: an optional metronome count-in through the default output,
// then the default input written as it arrives into a new file of the recordings folder. The
// take begins exactly at the end of the count-in. It opens no device until a recording starts.

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace quorl {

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

    using BeginHandler = std::function<void()>;
    using FinishHandler = std::function<void(const RecordingResult &)>;

    explicit AudioRecorder(QObject *parent = nullptr);
    ~AudioRecorder() override;

    // Starts a run. Throws MediaError "Already recording." while one runs (which goes on), or
    // the device's failure (then the recorder is idle again). onBegin runs once when the take
    // begins; onFinish once when stop() ends the run, on the main thread.
    virtual void start(const Settings &settings, BeginHandler onBegin, FinishHandler onFinish);
    // Ends the run: the finish handler gets the file, or an error when nothing was written.
    virtual void stop();
    // Ends the run, deletes its file and calls no handler.
    virtual void cancel();

    Phase phase() const { return phase_; }
    double elapsed() const { return elapsed_; }
    float level() const { return level_; }
    QString inputName() const { return inputName_; }
    bool isRecording() const { return phase_.kind != PhaseKind::idle; }

    // <Music>/Quorl Recordings, created on demand.
    static QString folder();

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

private:
    Phase phase_;
    double elapsed_ = 0;
    float level_ = 0;
    QString inputName_;
};

}  // namespace quorl
