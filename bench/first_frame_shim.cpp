// Preloaded into a Qt widgets program (LD_PRELOAD), tells when its first frame was painted: the
// end of the first paint into a window's backing store (which the flush to the screen follows at
// once) writes "first-frame <seconds>" on standard error, seconds on the monotonic clock, which
// every process of the machine shares, followed by the processor time the process had used by
// then (all its threads), which a busy machine disturbs less. With QUORL_FIRST_FRAME_EXIT set, the
// process ends right there, so that a profiler or an instruction count (callgrind) covers the
// launch up to the first frame and nothing after it:
//   QUORL_FIRST_FRAME_EXIT=1 LD_PRELOAD=build/bench/libfirst_frame_shim.so
//     valgrind --tool=callgrind build/src/app/quorl --demo

// No reference to Qt's version tag: any non-Qt process started with the shim still loads.
#define QT_NO_VERSION_TAGGING
#include <QBackingStore>

#include <dlfcn.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>

#include <unistd.h>

void QBackingStore::endPaint()
{
    using EndPaint = void (*)(QBackingStore *);
    static const auto next = reinterpret_cast<EndPaint>(dlvsym(RTLD_NEXT, "_ZN13QBackingStore8endPaintEv", "Qt_6"));
    if (next)
        next(this);
    static bool told = false;
    if (told)
        return;
    told = true;
    timespec now{}, used{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &used);
    std::fprintf(stderr, "first-frame %ld.%09ld %ld.%09ld\n", long(now.tv_sec), long(now.tv_nsec), long(used.tv_sec),
                 long(used.tv_nsec));
    std::fflush(stderr);
    if (std::getenv("QUORL_FIRST_FRAME_EXIT"))
        _exit(0);
}
