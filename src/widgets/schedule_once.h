#pragma once
// Views that follow the document refresh once per turn of the event loop, however many changes
// arrive in it, and give way to an agent at work (agent_activity.h).

#include "editor/agent_activity.h"

#include <QObject>

#include <utility>

namespace quorl {

// Queues `run` for a later turn unless one is queued already. `pending` belongs to `context`
// (which cancels the call when it goes); a refresh that runs sooner clears it, and then the
// queued call does nothing.
template <class Run>
void scheduleOnce(QObject *context, bool &pending, Run run)
{
    if (pending)
        return;
    pending = true;
    AgentActivity::whenQuiet(context, [&pending, run = std::move(run)] {
        if (pending)
            run();
    });
}

}  // namespace quorl
