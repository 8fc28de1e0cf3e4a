#include "model/program_end.h"

#include <atomic>

namespace quorl::ProgramEnd {

namespace {

std::atomic<bool> ending{false};
// begin() is called from a signal handler.
static_assert(std::atomic<bool>::is_always_lock_free);

}  // namespace

void begin()
{
    ending.store(true);
}

bool begun()
{
    return ending.load(std::memory_order_relaxed);
}

}  // namespace quorl::ProgramEnd
