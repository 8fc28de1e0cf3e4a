#pragma once

// The keys of a window behind its sheet go to the sheet, as the sheet's own would. On X11 the
// keyboard can still be given to the window behind (a click where no window manager passes it
// on, a tool that sets the focus); Qt passes it on to the sheet only with the time of the last
// event it saw, which the server ignores once the focus has been set since, and the keys then
// reach no window at all: Ctrl+Q did nothing there.

namespace quorl::SheetFocus {

// Once, after the application exists; nothing off X11.
void install();

}  // namespace quorl::SheetFocus
