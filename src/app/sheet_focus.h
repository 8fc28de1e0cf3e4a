#pragma once

// The keys of a window behind its sheet go to the sheet, as the sheet's own would. On X11 the
// keyboard can still be given to the window behind (a click where no window manager passes it
// on, a tool that sets the focus); Qt passes it on to the sheet only with the time of the last
// event it saw, which the server ignores once the focus has been set since, and the keys then
// reach no window at all: Ctrl+Q did nothing there.
//
// And when a sheet that holds the keyboard goes (an import that ends, an export sheet closed, a
// question answered), the window it was over takes the keyboard back. Without a window manager,
// as offscreen, nothing gives it back: no window was active, so the window's shortcuts, Ctrl+Q
// among them, did nothing until it was clicked.

namespace quorl::SheetFocus {

// Once, after the application exists.
void install();

}  // namespace quorl::SheetFocus
