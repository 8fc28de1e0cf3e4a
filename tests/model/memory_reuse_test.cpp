// Memory a thread's heap let go goes back to the system when the program gives back, whichever
// thread asks and whether or not the thread that built in that heap is still there: a document
// read or imported on a worker thread is let go on the window's thread, often once the worker has
// ended. The allocator's settings belong to the process, so each case runs in a child process of
// its own; its figures are the child's resident memory, read from /proc/self/statm.

#include "model/memory_reuse.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <thread>
#include <vector>

using namespace quorl;

namespace {

constexpr std::size_t mebibyte = std::size_t(1) << 20;

std::size_t resident()
{
    std::ifstream statm("/proc/self/statm");
    std::size_t size = 0;
    std::size_t pages = 0;
    statm >> size >> pages;
    return pages * std::size_t(sysconf(_SC_PAGESIZE));
}

// 40 MiB of 4 KiB blocks, written, from a worker thread's heap (as a document's layers are made):
// less than the heap keeps free at its top for the next operation, so freeing them alone gives
// nothing back.
std::vector<void *> buildOnAWorker(bool freeThere)
{
    std::vector<void *> blocks;
    std::thread([&] {
        constexpr std::size_t block = 4096;
        for (std::size_t made = 0; made < 40 * mebibyte; made += block) {
            void *b = std::malloc(block);
            if (!b)
                break;
            static_cast<volatile char *>(b)[0] = 1;
            for (std::size_t at = 0; at < block; at += 512)
                static_cast<char *>(b)[at] = char(at);
            if (blocks.empty())
                MemoryReuse::adviseHeapOf(b);
            blocks.push_back(b);
        }
        if (freeThere) {
            for (void *b : blocks)
                std::free(b);
            blocks.clear();
        }
    }).join();
    return blocks;
}

// Exits 0 when what the worker's heap let go went back; says what it saw on the error stream.
[[noreturn]] void giveBackAfter(bool freedOnTheWorker)
{
    MemoryReuse::keepFreedMemory(MemoryReuse::Prefault::later);
    const std::size_t before = resident();
    std::vector<void *> left = buildOnAWorker(freedOnTheWorker);
    for (void *b : left)
        std::free(b);
    left = {};
    const std::size_t freed = resident();
    MemoryReuse::giveBack();
    const std::size_t given = resident();
    std::fprintf(stderr, "resident before %zu MiB, freed %zu MiB, given back %zu MiB\n", before / mebibyte,
                 freed / mebibyte, given / mebibyte);
    // The first figure shows the case holds what it should; the second is the giving back.
    const bool kept = freed >= before + 32 * mebibyte;
    const bool back = given <= before + 4 * mebibyte;
    std::_Exit(kept && back ? 0 : 1);
}

}  // namespace

TEST(MemoryReuse, WhatAWorkerThreadsHeapLetGoGoesBackWhenGivenBack)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const bool freedOnTheWorker : {true, false}) {
        SCOPED_TRACE(freedOnTheWorker ? "freed on the worker" : "freed on the main thread after the worker ended");
        EXPECT_EXIT(giveBackAfter(freedOnTheWorker), testing::ExitedWithCode(0), "");
    }
}
