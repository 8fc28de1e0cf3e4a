#pragma once

// Other programs' requests for a copy made here whose bytes are still being made. On X11 the
// platform answers a request at once, from the window's thread: one that came before the bytes
// would get nothing, and waiting for them there would hold the window. Such requests are held
// instead, the window going on, and handed to the platform once the bytes of their type are
// made; as the program quits, those still held are refused, so that no program waits for an
// answer that will not come.

namespace quorl::ClipboardRequests {

// Once, after the application exists; nothing off X11.
void install();

}  // namespace quorl::ClipboardRequests
