#pragma once

// How long a test waits for an event before it gives up: only a safety net against a hang, far
// longer than anything a test waits for takes on a machine with a busy loop on every core. What a
// test finds depends on the events it waits for, never on how fast the machine is.

namespace quorl::test {

inline constexpr int patience = 60000;  // ms

}  // namespace quorl::test
