#pragma once

// The floating-point state the sound kernels run in.
//
// A recursive filter, envelope or reverb tail fed silence decays through subnormal numbers,
// and every arithmetic step on one takes the processor's slow microcode path: an operation
// then costs several times more after a silence (or after any caller that left the state so)
// than on fresh data. Flushing subnormals to zero (-760 dB, far below anything audible) keeps
// every operation's cost independent of what ran before it. The guard also sets round-to-
// nearest with every exception masked, whatever a library or caller left behind, and gives
// the caller back its own state on the way out.
//
// It also clears the upper halves of the vector registers. Whatever ran before on the thread
// may leave them in use (seen after Qt started a program, and in a fresh process): every SSE
// instruction of the kernels then waits on them next to the math library's AVX routines
// (log2f, exp2f), and the compressor ran up to fifteen times slower than on a clean state.

#include <cstdint>

#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
#include <immintrin.h>
#define QUORL_HAS_MXCSR 1
#endif

namespace quorl {

class SoundFloatState {
public:
    SoundFloatState()
    {
#ifdef QUORL_HAS_MXCSR
        saved_ = _mm_getcsr();
        _mm_setcsr(kernelState);
        static const bool avx = __builtin_cpu_supports("avx");
        if (avx)
            clearUpperHalves();
#endif
    }
    ~SoundFloatState()
    {
#ifdef QUORL_HAS_MXCSR
        _mm_setcsr(saved_);
#endif
    }
    SoundFloatState(const SoundFloatState &) = delete;
    SoundFloatState &operator=(const SoundFloatState &) = delete;

#ifdef QUORL_HAS_MXCSR
    // Flush-to-zero (bit 15) and denormals-are-zero (bit 6), every exception masked (bits
    // 7–12), round to nearest (bits 13–14 clear), no flags raised.
    static constexpr std::uint32_t kernelState = 0x8000u | 0x0040u | 0x1F80u;
#endif

private:
#ifdef QUORL_HAS_MXCSR
    __attribute__((target("avx"))) static void clearUpperHalves() { _mm256_zeroupper(); }
#endif
    std::uint32_t saved_ = 0;
};

}  // namespace quorl
