#pragma once

// A library the sound kernels call only for some operations (FFTW for noise reduction, Rubber
// Band for time and pitch), loaded the first time one of its functions is called rather than
// when the program starts. As with FFmpeg (ffmpeg_lazy.h), a file names each function it calls
// through QUORL_LAZY, after including the library's header.
//
// A library that cannot be loaded (missing, or no address space left to map it) fails only the
// operation that called it: the lookup throws a MediaError with the system's reason, and the
// next call tries to load it again, since memory may have been freed meanwhile. Cleanup code may
// therefore call such a function only on what an earlier call of the library made.

#include <string>

namespace quorl::LazyLibrary {

// The library `soname`, loaded now unless it is already; `title` names it in the error thrown
// when it cannot be loaded ("Quorl could not load TITLE: the system's reason.").
void *open(const char *soname, const char *title);

// The address of `name` in the library, loaded as by open(). Throws MediaError when the library
// or the function cannot be found.
void *symbol(const char *soname, const char *title, const char *name);

// The error of a library that could not be loaded, and of a function it lacks.
[[noreturn]] void failToLoad(const char *title, const char *reason);
[[noreturn]] void failToFind(const char *title, const char *name);

// While `reason` is not empty, every load fails as dlopen would, with `reason` as the system's
// reason; an empty reason ends it. Libraries already loaded stay loaded. For tests only.
void failLoadsForTesting(std::string reason);

}  // namespace quorl::LazyLibrary

// The function's address, looked up once per place that calls it; a failed lookup is retried
// at the next call.
#define QUORL_LAZY(soname, title, name) \
    ([]() { \
        static const auto function = reinterpret_cast<decltype(&::name)>(::quorl::LazyLibrary::symbol(soname, title, #name)); \
        return function; \
    }())
