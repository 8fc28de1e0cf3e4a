/*
 * Keeps the link's state and message, signalling only when either changes, and turns play and stop
 * requests into signals after advancing the epoch.
 */
#include "orvane_link.h"

namespace quorl {

void OrvaneLink::setState(State s, const QString &message)
{
    if (s == state_ && message == message_)
        return;
    state_ = s;
    message_ = message;
    Q_EMIT stateChanged();
}

void OrvaneLink::play(double from, double atHost)
{
    ++epoch_;  // replies to earlier polls are dropped
    Q_EMIT playRequested(from, atHost);
}

void OrvaneLink::stop()
{
    ++epoch_;
    Q_EMIT stopRequested();
}

}  // namespace quorl
