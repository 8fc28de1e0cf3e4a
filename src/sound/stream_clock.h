#pragma once

// Host times of a device stream's frames. A sound server hands blocks over in bursts and holds
// some of them back, so the moment a block is written or read says little about when its frames
// sound or were captured. The stream itself is continuous: frame n lies n / rate after frame 0.
// These clocks keep that line and only move it when the device's own position says it is off by
// more than its jitter (a stall, an underrun, a lost block, a device clock drifting away).

#include <QtGlobal>

#include <optional>
#include <vector>

namespace quorl {

// Frames written to an output. Each block is placed right after the one before; the device's
// played position only corrects the line.
class OutputClock {
public:
    // Error of the line, averaged, above which the line moves to the device's position at once;
    // below it the line is slewed, by at most `slew` seconds per second (0.05 %, under a cent of
    // pitch, which nobody hears).
    static constexpr double drift = 0.02;
    static constexpr double slew = 0.0005;
    // Within this much the line is left alone: the reported position wanders by a few ms.
    static constexpr double wander = 0.005;
    // Error of a single block above which the line moves at once (the device stalled or ran
    // dry); a sound server's reported position wanders by up to about 15 ms.
    static constexpr double stall = 0.05;

    // `moveAt` replaces `drift`: a stream that must keep its own rhythm moves only on a stall.
    explicit OutputClock(int rate, double moveAt = drift) : rate_(rate), moveAt_(moveAt) {}

    // The host time at which the first of the next `frames` frames will sound. `now` is the host
    // time, `played` the seconds of this stream the device has played so far (its position).
    double next(double now, double played, qint64 frames);
    void reset();

private:
    int rate_;
    double moveAt_;
    qint64 written_ = 0;
    bool anchored_ = false;
    double next_ = 0;
    double error_ = 0;  // smoothed
};

// When one frame of an output stream is heard, from what the device says as it plays. A stall of
// the device (a sound server held up, a queue run dry) plays every frame after it later, by as
// long as it lasted: only the device's own position says by how much. Right after a stall that
// position stands still for a block or two, or leaps: a word whose position did not move with the
// time since the one before is not taken. The frame is timed by the first words given once it
// has played (a stall before it is in them, one after it is not yet); until then by the latest.
class HeardFrame {
public:
    explicit HeardFrame(int rate) : rate_(rate) {}

    // How many words time the frame, and how far they may be from it.
    static constexpr int words = 3;
    static constexpr double beyond = 0.2;

    // The stream frame to time.
    void aim(qint64 frame) { frame_ = frame; }
    // The device's word: by host time `now` it has played `played` seconds of the stream.
    void observe(double now, double played);
    // The host time at which the frame is heard, once the device has said anything.
    std::optional<double> at() const;
    // Whether the frame has played: the estimate stands.
    bool settled() const;

private:
    struct Word {
        double now;
        double played;
    };
    static std::optional<double> median(const std::vector<Word> &words, double t);
    int rate_;
    qint64 frame_ = 0;
    std::optional<Word> last_;  // the device's previous word, taken or not
    std::vector<Word> before_;  // the latest taken before the frame
    std::vector<Word> after_;  // the first taken once it played
};

// Frames read from an input. A block read now was captured at the latest `queued` + its own
// length ago; delivery only ever delays it, so the line follows the earliest such estimate.
class InputClock {
public:
    explicit InputClock(int rate) : rate_(rate) {}

    // Blocks arriving this much later than the line says, `confirm` in a row: frames were lost,
    // the line jumps.
    static constexpr double dropout = 0.2;
    static constexpr int confirm = 3;
    // Estimates staying later than the line by this much over a window: the device runs slow.
    static constexpr double drift = 0.05;
    static constexpr int window = 50;

    // The host time at which the first of `frames` frames just read was captured. `queued` is
    // the seconds of input already waiting behind them.
    double captured(double now, double queued, qint64 frames);
    // The host time of the frame after the last one read (valid once a block was read).
    double end() const { return start_ + double(read_) / rate_; }
    bool anchored() const { return anchored_; }
    qint64 read() const { return read_; }
    void reset();

private:
    int rate_;
    qint64 read_ = 0;
    bool anchored_ = false;
    double start_ = 0;  // host time of frame 0
    double windowLeast_ = 0;
    int windowCount_ = 0;
    int lateCount_ = 0;
};

}  // namespace quorl
