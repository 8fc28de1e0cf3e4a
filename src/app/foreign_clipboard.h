#pragma once

// Reading what another program put on the clipboard, on X11, without holding the window: each
// read asks that program on a connection of its own, on a worker, and the window goes on
// meanwhile (a key pressed during a paste, Ctrl+Q among them, is answered at once). A read
// gives up when the paste is abandoned, or when the program that copied leaves a step of the
// transfer unanswered as long as the toolkit's own read would wait. What this program put there
// itself is read as the toolkit reads it.

namespace quorl::ForeignClipboard {

// Once, after the application exists; nothing off X11.
void install();

}  // namespace quorl::ForeignClipboard
