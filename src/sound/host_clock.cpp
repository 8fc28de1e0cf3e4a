/*
 * Adds whole seconds and nanoseconds as ticks, then divides: 2 s and 500000000 ns give 2.5.
 */
#include "host_clock.h"

#include <time.h>

namespace quorl::HostClock {

double ticksPerSecond() { return 1e9; }

double now()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    const double ticks = double(ts.tv_sec) * 1e9 + double(ts.tv_nsec);
    return ticks / ticksPerSecond();
}

} // namespace quorl::HostClock
