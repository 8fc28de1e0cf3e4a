#pragma once

// Applying one sound operation to PCM. The editing kinds (trim, cut, silence, insert silence,
// repeat, fades) are done here; every other kind is processed over the whole sound and, when
// the operation has a range, cross-faded back into that range only.

#include "model/soundtrack.h"
#include "pcm_buffer.h"

namespace quorl::AudioProcessor {

// Throws ToolError when a kind that needs a range has none; passes on kernel errors.
// Parameters are clamped to the kind's ranges first, whoever stored them.
PCM apply(const AudioOp &op, const PCM &pcm);

// `processed` cross-faded into `unprocessed` over frames from … to, with 10 ms ramps.
PCM blend(const PCM &unprocessed, const PCM &processed, qint64 from, qint64 to);

}  // namespace quorl::AudioProcessor
