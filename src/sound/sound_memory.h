#pragma once

// How much sound the engine may hold at once. Sounds are decoded and processed whole, so a long
// one could need more memory than the program has: every sound decoded or made by an operation is
// held to a number of samples that fits, an operation starts only when the memory it needs is
// there, and an allocation that fails anyway ends in a MediaError rather than a crash.

#include "model/media_error.h"

#include <QString>

#include <optional>

namespace quorl::SoundMemory {

// The most samples (frames × channels) one sound may hold: a sixteenth of the memory the program
// may use (the tightest of the machine's memory, the process's address-space limit and its memory
// group's limit) in 32-bit floats, and never more than 2^29 (2 GiB).
qint64 sampleLimit();
// The limit for a machine of `usableBytes`.
qint64 sampleLimitFor(quint64 usableBytes);
// Tests set a small limit instead of decoding hours of sound; none restores the machine's.
void setSampleLimit(std::optional<qint64> samples);

// Whether a sound of `frames` × `channels` passes the limit; in floating point, as a file's
// header may claim any length.
bool fits(double frames, int channels);

// "H:MM:SS", hours unbounded.
QString clockText(double seconds);

// A decoded sound of `frames` × `channels` at `rate` from the file `name` that passes the limit:
// MediaError "<name> is too long to process: it lasts 24:00:00, and at most 8:44:16 of it fits
// in memory.".
void checkDecodedLength(const QString &name, qint64 frames, int channels, double rate);
// The error itself; without `frames` (a sound that did not say how long it is) it leaves out
// how long the sound lasts.
MediaError tooLong(const QString &name, std::optional<qint64> frames, int channels, double rate);
// The same for the result of the operation titled `title`.
void checkResultLength(const QString &title, qint64 frames, int channels, double rate);
// Its error; without `frames` (a range of a sound that did not say how long it is) it leaves out
// how long the result would last.
MediaError resultTooLong(const QString &title, std::optional<qint64> frames, int channels, double rate);

// MediaError "There isn't enough memory to <doing>." when less than `bytes` is left under the
// process's address-space limit or its memory group's limit. Without either there is nothing to
// check: the length limit keeps every operation far within the machine's memory.
void checkHeadroom(qint64 bytes, const QString &doing);

// The error for an allocation that failed while <doing>.
MediaError outOfMemory(const QString &doing);

}  // namespace quorl::SoundMemory
