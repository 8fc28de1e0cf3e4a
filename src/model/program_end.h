#pragma once

// The program's end as the work under way sees it. Once the end has begun, work that takes long
// (exports, sound renders and encodes, pastes) stops at its next check, and what it would still
// make is dropped: the end waits for none of it, and nothing new lands in a window that is going.
// For good: nothing turns it off.

namespace quorl::ProgramEnd {

// Safe in a signal handler.
void begin();
bool begun();

}  // namespace quorl::ProgramEnd
