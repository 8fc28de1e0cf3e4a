#pragma once

// Loops that stream through a sound in memory ask for the samples they will need a little
// ahead. Where the processor does not fetch ahead on its own (seen in a virtual machine, whose
// processor stopped at every page), such a loop spent most of its time waiting on memory: the
// conversion of a minute of stereo to 24-bit samples ran at a third of its speed.

namespace quorl {

// Once per 64-byte line of samples, `at` being where the loop reads (or writes) now.
inline void readAhead(const float *at)
{
    __builtin_prefetch(at + 1024);
}

inline void writeAhead(float *at)
{
    __builtin_prefetch(at + 1024, 1);
}

}  // namespace quorl
