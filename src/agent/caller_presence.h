#pragma once

// Whether the client that asked for a tool call is still there. The agent server tells when the
// connection a call came on closes while the call runs; a call that would go on for long (a
// script) stops then, since nobody is left to hear its answer.

#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace quorl {

// Main thread only (the server creates it and keeps only a weak handle on its own thread).
class CallerPresence {
public:
    bool gone() const { return gone_; }
    // `leaving` runs once when the caller leaves, or at once when it already has.
    void onLeave(std::function<void()> leaving)
    {
        if (gone_)
            leaving();
        else
            leaving_.push_back(std::move(leaving));
    }
    void leave()
    {
        if (std::exchange(gone_, true))
            return;
        for (const std::function<void()> &f : std::exchange(leaving_, {}))
            f();
    }

private:
    bool gone_ = false;
    std::vector<std::function<void()>> leaving_;
};

// None for calls whose caller cannot leave (tests, the window's own calls).
using Caller = std::shared_ptr<CallerPresence>;

}  // namespace quorl
