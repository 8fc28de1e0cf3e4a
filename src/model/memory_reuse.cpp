#include "memory_reuse.h"

#include "model/process_memory.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace quorl::MemoryReuse {

namespace {

// The span to fault in; taken by the first prefault().
std::atomic<void *> span{nullptr};
std::atomic<std::size_t> spanSize{0};
std::atomic<bool> keeping{false};
std::atomic<quint64> lettingGoEnds{0};
// What lies free at the top of a heap is kept up to this much, for the next operation to reuse.
constexpr int keptTop = 64 << 20;
// Nested letting go, during which the heaps keep nothing free at their tops.
std::mutex lettingGo;
int lettingGoDepth = 0;
// Counted, under that lock, each time a heap may begin to be given back below its top: the span
// is read no more once it may have been, for a read past the heap's new end would fault.
quint64 shrinks = 0;
// A small block in each thread's heap that built much, under that lock. The C library gives back
// what lies free at the top of a thread's heap only when a block of that heap is freed while the
// trim threshold is low, and malloc_trim() even gathers the heap's free blocks into that top:
// without a block of each heap to free, what a replaced document left there (tens of MiB a heap)
// stayed with the process however often it was given back.
std::vector<void *> anchors;
constexpr std::size_t mostAnchors = 256;

// Leaves a block in the calling thread's heap, once a thread, unless that heap already holds one.
void anchorThisThread()
{
    thread_local bool anchored = false;
    if (anchored || !keeping)
        return;
    anchored = true;
    void *block = std::malloc(16);
    if (!block)
        return;
    constexpr std::uintptr_t reservation = 64 << 20;
    const auto heap = reinterpret_cast<std::uintptr_t>(block) & ~(reservation - 1);
    const std::lock_guard lock(lettingGo);
    // The main heap lies below the program break; malloc_trim() gives back its top itself.
    const bool main = reinterpret_cast<std::uintptr_t>(block) < reinterpret_cast<std::uintptr_t>(sbrk(0));
    const bool held = std::any_of(anchors.begin(), anchors.end(), [heap](void *a) {
        return (reinterpret_cast<std::uintptr_t>(a) & ~(reservation - 1)) == heap;
    });
    if (main || held || anchors.size() >= mostAnchors) {
        std::free(block);
        return;
    }
    anchors.push_back(block);
}

// Has each anchored heap give back what lies free at its top beyond `keep`; under the lock.
// A block grown by realloc() stays in its own heap whatever thread asks, and shrinking it again
// frees the rest in that heap, which then trims its top to the threshold set meanwhile.
void trimAnchoredHeaps()
{
    mallopt(M_TRIM_THRESHOLD, 1 << 20);
    for (void *&anchor : anchors) {
        void *grown = std::realloc(anchor, 256 << 10);
        if (!grown)
            continue;
        if (void *shrunk = std::realloc(grown, 16))
            anchor = shrunk;
        else
            anchor = grown;
    }
    if (lettingGoDepth == 0 && keeping)
        mallopt(M_TRIM_THRESHOLD, keptTop);
}

}  // namespace

void keepFreedMemory(Prefault when)
{
    keeping = true;
    // Each thread that allocates may get a heap of its own, which reserves 64 MiB of address
    // space however little it holds. Where the address space is limited (ulimit -v), a few such
    // heaps use it up before the program holds anything, and then no thread can be made, for the
    // work or for the painting the toolkit shares out; there the threads share two heaps.
    if (ProcessMemory::addressSpaceLimit())
        mallopt(M_ARENA_MAX, 2);
    // The largest threshold the C library accepts; larger blocks are still mapped on their own
    // and go back to the system when freed.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, keptTop);

    // The heap grows once by 48 MiB, and that span is asked for in huge pages: a first touch
    // then faults once per 2 MiB instead of once per 4 KiB. Where huge pages are off, the
    // advice changes nothing.
    constexpr std::uintptr_t huge = 2 << 20;
    const auto before = reinterpret_cast<std::uintptr_t>(sbrk(0));
    mallopt(M_TOP_PAD, 48 << 20);
    void *grow = std::malloc(1 << 20);
    if (grow)
        *static_cast<volatile char *>(grow) = 0;  // kept: an unused block may be optimised away
    const auto after = reinterpret_cast<std::uintptr_t>(sbrk(0));
    std::free(grow);
    mallopt(M_TOP_PAD, 128 << 10);  // the library's default
    const std::uintptr_t page = std::uintptr_t(sysconf(_SC_PAGESIZE));
    const std::uintptr_t head = (before + page - 1) & ~(page - 1);
    const std::uintptr_t from = (before + huge - 1) & ~(huge - 1);
    if (after <= from)
        return;
    madvise(reinterpret_cast<void *>(from), after - from, MADV_HUGEPAGE);
    // Faulted in from the old end of the heap, not from the first huge page: the blocks asked
    // for next (a first document's buffer among them) come from the small pages below it.
    spanSize = after - head;
    span = reinterpret_cast<void *>(head);
    if (when == Prefault::atOnce)
        prefault();
}

void prefault(bool wait)
{
    void *const start = span.exchange(nullptr);
    if (!start)
        return;
    // Faulted in on a thread of its own, so the first document or sound does not wait for fresh
    // pages. Populating never changes a byte, so the heap may be in use meanwhile. It holds the
    // address-space lock, which a starting program needs to map its libraries and plugins: a
    // huge page at a time lets it in between, instead of stalling it for the whole span.
    const auto populate = [from = reinterpret_cast<std::uintptr_t>(start), size = spanSize.load(),
                           shrunk = [] {
                               const std::lock_guard lock(lettingGo);
                               return shrinks;
                           }()] {
        constexpr std::uintptr_t huge = 2 << 20;
        const std::uintptr_t page = std::uintptr_t(sysconf(_SC_PAGESIZE));
        for (std::uintptr_t at = from; at < from + size; at = (at + huge) & ~(huge - 1)) {
            // A huge page at a time, the heap cannot shrink under the reads; once it may have,
            // the rest faults in at its first use.
            const std::lock_guard lock(lettingGo);
            if (lettingGoDepth > 0 || shrinks != shrunk)
                return;
            const std::uintptr_t end = std::min<std::uintptr_t>((at + huge) & ~(huge - 1), from + size);
            madvise(reinterpret_cast<void *>(at), end - at, MADV_POPULATE_WRITE);
            // On some virtual machines a populated page still costs its first user, in the kernel's
            // copy from a file or in the program, several times the work itself, until it has
            // been read once from the program. A read of a byte per page pays that here.
            // The load is atomic because the heap may be in use meanwhile; it changes nothing.
            for (std::uintptr_t p = at; p < end; p += page)
                (void)__atomic_load_n(reinterpret_cast<const char *>(p), __ATOMIC_RELAXED);
        }
    };
    if (wait) {
        populate();
        return;
    }
    try {
        std::thread(populate).detach();
    } catch (const std::system_error &) {
        // No room for another thread (a tight address-space limit): the pages fault in at their
        // first use instead.
    }
}

bool keepsFreedMemory() { return keeping; }

void followProgram(bool keepsFreedMemory) { keeping = keepsFreedMemory; }

void reserveThreadHeap(std::size_t bytes)
{
    // Each further thread's heap is one of the C library's 64 MiB reservations, aligned to its
    // size, of which only the part in use is writable; blocks under the 32 MiB threshold come
    // from it, and its freed top stays (the trim threshold is larger).
    constexpr std::uintptr_t reservation = 64 << 20;
    if (!keeping || bytes >= (32 << 20))
        return;
    anchorThisThread();
    void *block = std::malloc(bytes);
    if (!block)
        return;
    const auto at = reinterpret_cast<std::uintptr_t>(block);
    std::free(block);
    madvise(reinterpret_cast<void *>(at & ~(reservation - 1)), reservation, MADV_HUGEPAGE);
}

void adviseHeapOf(const void *block)
{
    constexpr std::uintptr_t reservation = 64 << 20;
    // Under the threshold above which blocks are mapped on their own, so that they come from the
    // heap.
    constexpr std::size_t piece = 30 << 20;
    if (!keeping || !block)
        return;
    const auto at = reinterpret_cast<std::uintptr_t>(block);
    // The main heap lies below the program break, far below the mappings the threads' heaps are.
    if (at < reinterpret_cast<std::uintptr_t>(sbrk(0)))
        return;
    // The last few heaps this thread saw: a thread may come back to an older one's free room.
    thread_local std::uintptr_t seen[4] = {};
    thread_local unsigned next = 0;
    const std::uintptr_t heap = at & ~(reservation - 1);
    for (const std::uintptr_t h : seen)
        if (h == heap)
            return;
    seen[next++ % 4] = heap;
    anchorThisThread();
    // A huge page is only made where its whole 2 MiB is writable when first touched, and the
    // heap is made writable a little at a time as it grows: it grows here at once by most of its
    // reservation, two blocks taken and given back, whose room stays writable (the trim
    // threshold is larger) and comes in huge pages as it is used.
    madvise(reinterpret_cast<void *>(heap), reservation, MADV_HUGEPAGE);
    void *first = std::malloc(piece);
    void *second = first ? std::malloc(piece) : nullptr;
    std::free(second);
    std::free(first);
}

void beginLettingGo()
{
    const std::lock_guard lock(lettingGo);
    ++shrinks;
    if (lettingGoDepth++ == 0 && keeping)
        mallopt(M_TRIM_THRESHOLD, 1 << 20);
}

void endLettingGo()
{
    {
        const std::lock_guard lock(lettingGo);
        if (lettingGoDepth > 0 && --lettingGoDepth > 0)
            return;
    }
    giveBack();
    {
        const std::lock_guard lock(lettingGo);
        if (lettingGoDepth == 0 && keeping)
            mallopt(M_TRIM_THRESHOLD, keptTop);
    }
    lettingGoEnds.fetch_add(1);
}

void giveBack()
{
    {
        const std::lock_guard lock(lettingGo);
        ++shrinks;
    }
    malloc_trim(0);
    const std::lock_guard lock(lettingGo);
    if (keeping)
        trimAnchoredHeaps();
}

void giveBackThisThread()
{
    anchorThisThread();
    const std::lock_guard lock(lettingGo);
    if (!keeping)
        return;
    ++shrinks;
    // Freeing a block this large has the thread's heap trim its top, down to the threshold.
    mallopt(M_TRIM_THRESHOLD, 1 << 20);
    if (void *block = std::malloc(256 << 10)) {
        *static_cast<volatile char *>(block) = 0;  // kept: an unused block may be optimised away
        std::free(block);
    }
    if (lettingGoDepth == 0)
        mallopt(M_TRIM_THRESHOLD, keptTop);
}

quint64 lettingGoEnded() { return lettingGoEnds.load(); }

void adviseHugePages(void *block, std::size_t bytes)
{
    constexpr std::uintptr_t huge = 2 << 20;
    const auto at = reinterpret_cast<std::uintptr_t>(block);
    const std::uintptr_t from = (at + huge - 1) & ~(huge - 1);
    const std::uintptr_t to = (at + bytes) & ~(huge - 1);
    if (from < to)
        madvise(reinterpret_cast<void *>(from), to - from, MADV_HUGEPAGE);
}

}  // namespace quorl::MemoryReuse
