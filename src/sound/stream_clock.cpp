/*
 * Turns a device's uneven reports of its position into steady host times for stream frames.
 * OutputClock and InputClock each extend a line by the frames counted so far, compare it with a
 * fresh estimate per block, and shift it by rules that depend on the error's size and sign.
 * HeardFrame instead gathers filtered reports around one chosen frame and takes their median.
 */
#include "stream_clock.h"

#include <algorithm>
#include <cmath>

namespace quorl {

double OutputClock::next(double now, double played, qint64 frames)
{
    // What is written but not yet played lies ahead of this block: with 48000 frames written at 48
    // kHz, 0.9 s played and `now` at 10, it sounds at 10.1.
    const double measured = now + double(written_) / rate_ - std::max(0.0, played);
    if (!anchored_) {
        anchored_ = true;
        next_ = measured;
        error_ = 0;
    } else {
        const double error = measured - next_;
        if (std::abs(error) > stall) {
            next_ = measured;
            error_ = 0;
        } else {
            // A tenth of each new error is taken in, so from zero a lone 15 ms wobble moves the
            // average by only 1.5 ms.
            error_ += 0.1 * (error - error_);
            if (std::abs(error_) > moveAt_) {
                next_ += error_;
                error_ = 0;
            } else {
                // Small errors beyond the device's own wander are slewed away, too slowly for
                // the pitch to move; within it the line is left alone.
                const double most = slew * double(std::max<qint64>(frames, 0)) / rate_;
                // Only the part beyond `wander` counts: an average of 8 ms leaves 3 ms, which a
                // 480-frame block at 48 kHz limits to 5 µs.
                const double step = std::clamp(error_ - std::clamp(error_, -wander, wander), -most, most);
                next_ += step;
                error_ -= step;
            }
        }
    }
    const double at = next_;
    next_ += double(std::max<qint64>(frames, 0)) / rate_;
    written_ += std::max<qint64>(frames, 0);
    return at;
}

void OutputClock::reset()
{
    written_ = 0;
    anchored_ = false;
    next_ = 0;
    error_ = 0;
}

void HeardFrame::observe(double now, double played)
{
    // A device that has not begun to play says nothing yet.
    if (!(played > 0))
        return;
    const std::optional<Word> previous = last_;
    // Stored even when rejected below, so after a leap the next word is compared with the new
    // position and can be taken.
    last_ = Word{now, played};
    if (previous) {
        const double elapsed = now - previous->now, moved = played - previous->played;
        if (std::abs(moved - elapsed) > 0.005 + 0.1 * std::max(elapsed, 0.0))
            return;
    }
    const double t = double(frame_) / rate_;
    if (played < t) {
        before_.push_back({now, played});
        if (before_.size() > size_t(words))
            before_.erase(before_.begin());
    } else if (played <= t + beyond && after_.size() < size_t(words)) {
        after_.push_back({now, played});
    }
}

std::optional<double> HeardFrame::median(const std::vector<Word> &words, double t)
{
    if (words.empty())
        return std::nullopt;
    std::vector<double> heard;
    // Having played 1.98 s at host time 5 puts a frame at 2 s at 5.02.
    for (const Word &w : words)
        heard.push_back(w.now + t - w.played);
    std::sort(heard.begin(), heard.end());
    const size_t n = heard.size();
    return n % 2 ? heard[n / 2] : (heard[n / 2 - 1] + heard[n / 2]) / 2;
}

std::optional<double> HeardFrame::at() const
{
    const double t = double(frame_) / rate_;
    return after_.empty() ? median(before_, t) : median(after_, t);
}

bool HeardFrame::settled() const
{
    return after_.size() >= size_t(words);
}

double InputClock::captured(double now, double queued, qint64 frames)
{
    frames = std::max<qint64>(frames, 0);
    const double estimate = now - std::max(0.0, queued) - double(frames) / rate_;
    if (!anchored_) {
        anchored_ = true;
        start_ = estimate - double(read_) / rate_;
        windowCount_ = 0;
    } else {
        // `read_` does not count this block yet, so end() is the line's own guess for its first
        // frame.
        const double error = estimate - end();
        if (error < 0) {
            // Earlier than the line: the blocks before were delayed.
            start_ += error;
            windowCount_ = 0;
            lateCount_ = 0;
        } else if (error > dropout) {
            // Much later: one block may just have been held up; several in a row mean input was
            // lost, and the line moves past the loss.
            if (++lateCount_ >= confirm) {
                start_ += error;
                windowCount_ = 0;
                lateCount_ = 0;
            }
        } else {
            lateCount_ = 0;
            // The least error decides: one prompt block in the window shows that the line still
            // holds, while a least of 0.06 s shifts it by that much.
            windowLeast_ = windowCount_ == 0 ? error : std::min(windowLeast_, error);
            if (++windowCount_ >= window) {
                if (windowLeast_ > drift)
                    start_ += windowLeast_;
                windowCount_ = 0;
            }
        }
    }
    const double at = end();
    read_ += frames;
    return at;
}

void InputClock::reset()
{
    read_ = 0;
    anchored_ = false;
    start_ = 0;
    windowLeast_ = 0;
    windowCount_ = 0;
    lateCount_ = 0;
}

}  // namespace quorl
