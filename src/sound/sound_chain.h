#pragma once

// Applying one sound operation to PCM. The editing kinds (trim, cut, silence, insert silence,
// repeat, fades) are done here; every other kind is processed over the whole sound and, when
// the operation has a range, cross-faded back into that range only.

#include "model/soundtrack.h"
#include "pcm_buffer.h"
#include "sound_file.h"

#include <optional>

namespace quorl::AudioProcessor {

// Throws ToolError when a kind that needs a range has none; passes on kernel errors.
// Parameters are clamped to the kind's ranges first, whoever stored them.
PCM apply(const AudioOp &op, const PCM &pcm);

// Whether the operation may run on a sound of `frames` × `channels` at `rate`: throws what
// apply() would refuse it with for the length or the channels of what it makes (MediaError, or
// ToolError for a Repeat past its hours). The frames it makes, or none when that depends on
// the sound itself.
std::optional<qint64> check(const AudioOp &op, qint64 frames, int channels, double rate);
// check() along a chain, each operation on what the ones before make, up to the first whose
// length depends on the sound: a file's stated length refuses a chain before it is decoded.
void checkChain(const QList<AudioOp> &ops, qint64 frames, int channels, double rate);

// A trim of the sound the reader decodes, holding only the trimmed range while decoding: a
// sound too long to hold can still be cut down to one that fits. The same as apply() of the
// trim to the whole decoded sound, errors included. `decoded` is what the reader gave before,
// from the sound's first frame; it is cut to the range where it lies.
PCM trimWhileDecoding(const AudioOp &trim, AudioIO::Reader &reader, PCM decoded = {});

// `processed` cross-faded into `unprocessed` over frames from … to, with 10 ms ramps.
PCM blend(const PCM &unprocessed, const PCM &processed, qint64 from, qint64 to);

}  // namespace quorl::AudioProcessor
