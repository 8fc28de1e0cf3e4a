#pragma once

// Starting Quorl when an agent's first message finds no server. The bridge may be run by a
// client that knows nothing of Quorl, so it starts the quorl installed beside it, but never a
// second one beside a Quorl of this user that reads the same settings (and so would serve the
// same port), and it leaves that Quorl running on its own after the bridge ends.

namespace quorl {

// Starts the quorl beside this program, detached (its own session, standard streams on
// /dev/null) so it outlives the bridge; returns once it has been started, not when its server is
// ready. Failures are ignored: the retries report them.
void launchQuorl();

}  // namespace quorl
