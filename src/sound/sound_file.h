#pragma once

// Decoding any local sound or movie file to float PCM, and writing PCM as a sound file whose
// format follows the extension: WAV and AIFF 24-bit integer, M4A/AAC/MP4 AAC at 128 kbit/s per
// channel, anything else (CAF among them) 32-bit float CAF. Errors are MediaError.

#include "pcm_buffer.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

namespace quorl::AudioIO {

// A sound file decoded a piece at a time, converted as read() converts it: however long the
// file, only a piece is in memory. Errors are MediaError, the same as read()'s.
class Reader {
public:
    // At the file's own rate and channels (mono or stereo) unless asked otherwise.
    Reader(const QString &path, std::optional<int> rate = std::nullopt, std::optional<int> channels = std::nullopt);
    ~Reader();
    Reader(const Reader &) = delete;
    Reader &operator=(const Reader &) = delete;
    int rate() const;
    int channels() const;
    // The file's name, as errors give it.
    const QString &name() const;
    // How many frames the file says it holds at rate(); 0 when it does not say.
    qint64 statedFrames() const;
    // Appends the next piece to `into`'s channels (made up to channels() lists); false, with
    // nothing appended, once the whole file has come.
    bool next(QList<QList<float>> &into);

private:
    struct State;
    std::unique_ptr<State> d_;
};

// The first audio track, at its own rate (48000 when it reports none), mono when the track
// is mono and stereo otherwise. Runs on the caller's thread; keep it off the main thread.
// Held to what fits in memory: refused at once when the file says it is longer, and as soon as
// its decoded samples pass the limit when it says nothing or too little.
PCM read(const QString &path);
// The rest of what the reader decodes, held to the same limit.
PCM read(Reader &reader);
// The rest of what the reader decodes appended to `pcm` (made up to the reader's channels) while
// it fits in memory: true once the whole file has come, false as soon as it passes the limit,
// `pcm` then holding what came until then. The file's stated length is not looked at.
bool readWhileFits(Reader &reader, PCM &pcm);
// How many frames the rest of the reader's file decodes to, each piece let go once counted.
qint64 countRest(Reader &reader);

// The first audio track mixed to `channels` at `rate` (the waveform reads 8 kHz mono).
PCM read(const QString &path, int rate, int channels);

// Whether a written file must be on the disk before write() returns: a user's file must; a
// cache the program renders again when its file is missing or short need not wait.
enum class Durability { onDisk, remadeOnDemand };

// Replaces the file at `path`. The sound goes to a temporary file in the same folder that is
// renamed over the target only when complete, so a failed write leaves the old file.
void write(const PCM &pcm, const QString &path, Durability durability = Durability::onDisk);

// A sample as the 24-bit files hold it: clamped to −1 … 1, scaled by 2^23 and rounded half away
// from zero, at most 2^23 − 1; a sample that is not a number is silence.
int32_t pcm24(float sample);
// The same for `count` samples at once, into `out`.
void pcm24(const float *samples, qsizetype count, int32_t *out);

// Length in frames and rate of a readable sound file, or none.
struct Probe {
    qint64 frames = 0;
    double rate = 0;
};
std::optional<Probe> probe(const QString &path);

// Whether a file has a sound track and how long it lasts (seconds; NaN when it does not say).
// Throws MediaError when the file cannot be opened at all.
struct Contents {
    bool hasAudio = false;
    double duration = 0;
};
Contents inspect(const QString &path);

}  // namespace quorl::AudioIO
