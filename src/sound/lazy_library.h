#pragma once

// A library the sound kernels call only for some operations (FFTW for noise reduction, Rubber
// Band for time and pitch), loaded the first time one of its functions is called rather than
// when the program starts. As with FFmpeg (ffmpeg_lazy.h), a file names each function it calls
// through QUORL_LAZY, after including the library's header.

namespace quorl::LazyLibrary {

// The address of `name` in the library `soname`, which is loaded at the first call and kept.
// When either cannot be found the program ends with a message saying which.
void *symbol(const char *soname, const char *name);

}  // namespace quorl::LazyLibrary

// The function's address, looked up once per place that calls it.
#define QUORL_LAZY(soname, name) \
    ([]() noexcept { \
        static const auto function = reinterpret_cast<decltype(&::name)>(::quorl::LazyLibrary::symbol(soname, #name)); \
        return function; \
    }())
