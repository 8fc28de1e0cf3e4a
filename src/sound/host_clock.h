#pragma once

// The host time shared by playback, the sound preview and the companion link. The companion
// runs on the same machine and reads the same clock, so host times can be exchanged as-is.

namespace quorl::HostClock {

// Clock ticks per second: the monotonic clock counts nanoseconds.
double ticksPerSecond();
// Seconds on CLOCK_MONOTONIC (unaffected by changes of the wall clock).
double now();

} // namespace quorl::HostClock
