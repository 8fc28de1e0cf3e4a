#include "memory_reuse.h"

#include <malloc.h>

namespace quorl::MemoryReuse {

void keepFreedMemory()
{
    // The largest threshold the C library accepts; larger blocks are still mapped on their own
    // and go back to the system when freed.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 64 << 20);
}

}  // namespace quorl::MemoryReuse
