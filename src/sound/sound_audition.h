#pragma once

// The one audition of the process: a sound played on its own, apart from the motion and its
// preview, so that a person can listen to an edit. Starting an audition stops the one before,
// wherever it was started (the agent's play_sound or the sound sheet's preview). Main thread
// only.

#include "pcm_buffer.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

namespace quorl {

class SoundAudition : public QObject {
    Q_OBJECT
public:
    // What sounds: opens a file, tells its length, plays from a time, stops. Errors of opening
    // are MediaError.
    class Player {
    public:
        virtual ~Player() = default;
        // Seconds the file lasts.
        virtual double open(const QString &path) = 0;
        virtual void play(double from) = 0;
        virtual void stop() = 0;
    };
    using PlayerFactory = std::function<std::unique_ptr<Player>()>;

    static SoundAudition &shared();

    // Stops the player and its stop timer; harmless when nothing plays.
    void stop();
    // Plays the file from `start` (clamped into it; not a number counts as 0) for `duration`
    // seconds, or to its end. Returns the seconds that will be heard. The audition before is
    // stopped first, also when this one fails to open.
    double play(const QString &path, double start, std::optional<double> duration);
    // Writes the sound to the preview file, then plays that.
    double play(const PCM &pcm, double start, std::optional<double> duration);

    // The preview file: "quorl-preview.caf" in a folder of the user's own that no one else may
    // read or write (the runtime folder, else the temporary folder), created 0700 on demand.
    // Throws MediaError when no such folder can be had.
    static QString previewPath();

    bool isPlaying() const { return player_ != nullptr; }
    // Milliseconds the running stop timer was set to, or none.
    std::optional<int> stopTimerInterval() const;

    // Tests play through their own player; an empty factory restores the sound output.
    void setPlayerFactory(PlayerFactory factory);

private:
    SoundAudition() = default;

    PlayerFactory factory_;
    std::unique_ptr<Player> player_;
    QPointer<QTimer> stopTimer_;
};

}  // namespace quorl
