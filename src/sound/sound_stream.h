#pragma once

// Reading a sound file (or a movie's sound) piece by piece, as stereo float frames at one fixed
// rate, from any position: the preview plays hour-long sources without decoding them whole.
// One stream belongs to one thread at a time.

#include <QString>

#include <memory>
#include <vector>

namespace quorl {

class SoundStream {
public:
    // Throws MediaError when the file cannot be opened or has no sound.
    SoundStream(const QString &path, int rate);
    ~SoundStream();
    SoundStream(const SoundStream &) = delete;
    SoundStream &operator=(const SoundStream &) = delete;

    int rate() const;
    // Positions the stream so that the next frame read is the frame at `seconds` (0 before the
    // start). A position past the end reads nothing.
    void seek(double seconds);
    // Appends up to `frames` interleaved stereo frames to `out`; fewer (maybe none) at the end.
    // Returns how many were appended.
    qint64 read(std::vector<float> &out, qint64 frames);
    bool atEnd() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

}  // namespace quorl
