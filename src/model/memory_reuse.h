#pragma once

// How the process hands freed memory back to the system.
//
// Pages the process has never used cost a fault each when first touched, and on a virtual
// machine a fault costs tens of microseconds: a minute of stereo sound (23 MB) or a large
// document (tens of MB) then spends more time faulting than working. By default the C library
// gives the top of its heap back as soon as 128 KB lie free there, and serves every block from
// a few hundred KB up with fresh pages of its own, so an operation that follows another pays for
// all its memory again. Keeping a bounded amount of freed memory makes an operation cost the
// same whatever ran before it.

#include <QtGlobal>

#include <cstddef>

namespace quorl::MemoryReuse {

// When the heap's first span is faulted in: at once, or when prefault() is called (a window
// calls it once its first frame is shown, so that the faults do not compete with the launch).
enum class Prefault { atOnce, later };

// Call once at the start of main(), before any other thread starts: blocks up to 32 MiB come
// from the heap, and up to 64 MiB of freed heap is kept for reuse instead of being given back.
// In a limited address space the threads share two heaps rather than one each.
// The heap's first 48 MiB are taken in huge pages and faulted in by a short-lived thread: a
// fresh process's first document or sound would otherwise pay a fault per 4 KiB page, which on
// a virtual machine costs more than the work itself.
void keepFreedMemory(Prefault when = Prefault::atOnce);

// Starts faulting the span in, once; later calls, and calls before keepFreedMemory(), do nothing.
// With `wait`, the span is faulted in on the calling thread before it returns (a test that
// measures the program's memory as the program has it).
void prefault(bool wait = false);

// Whether keepFreedMemory() was called, in this copy of this code.
bool keepsFreedMemory();

// For a module that links its own copy of this code: the allocator's settings belong to the
// process, so when the program has called keepFreedMemory() the module's copy is told so here,
// and reserveThreadHeap() works in the module's threads too.
void followProgram(bool keepsFreedMemory);

// Call at the start of a thread that is about to build much (a page of an import): after
// keepFreedMemory(), the thread's own heap grows once by `bytes` and takes huge pages as they are
// first touched, instead of growing and faulting a little at a time. Otherwise nothing.
void reserveThreadHeap(std::size_t bytes);

// For a thread that builds much, one small block at a time (the layers of a large page or
// document): called with a block it just made, the heap that block lies in is asked for in huge
// pages, once per heap. A thread's heap grows in reservations of 64 MiB, each a fresh mapping,
// and without this every 4 KiB page of them costs a fault of its own when first touched: on a
// virtual machine the faults of a page of a few hundred thousand layers took longer than making
// them. Nothing for the main heap (keepFreedMemory() sees to it), before keepFreedMemory(), or
// where huge pages are off.
void adviseHeapOf(const void *block);

// Gives the free pages of every thread's heap back to the system. The program keeps what it
// frees for reuse (keepFreedMemory), and what lies free between blocks still in use no heap
// gives back by itself: once a large document has been closed or replaced, most of what it took
// would stay with the process for good. Walks the heaps' free lists, holding each heap's lock a
// while: call it off the main thread, when much was let go at once.
void giveBack();

// Gives back what lies free at the top of the calling thread's own heap, which giveBack() cannot
// reach: for a thread that built something large and freed much on its way (a document read from
// its file), lest up to 64 MiB of that stay with the process for its next use.
void giveBackThisThread();

// Around the letting go of much (a document closed or replaced, until nothing holds it): in
// between, what comes free at the top of a heap goes back to the system at once instead of up to
// 64 MiB of it being kept for reuse, a heap of each thread that built the document; giveBack()
// cannot reach those tops afterwards. The ends may nest; the last gives back what lies free and
// keeps freed memory again. Nothing but the giving back before keepFreedMemory().
void beginLettingGo();
void endLettingGo();
// How many times the last end gave back what lay free, in this copy of this code (tests wait on
// it).
quint64 lettingGoEnded();

// For a fresh block of many MiB about to be filled (the text of a reply that large): its pages
// are asked for in huge ones, so that filling it faults once per 2 MiB instead of once per 4 KiB.
// A block this size is mapped anew for each use and given back after it, so without this every
// use pays all its faults again. Nothing where huge pages are off.
void adviseHugePages(void *block, std::size_t bytes);

}  // namespace quorl::MemoryReuse
