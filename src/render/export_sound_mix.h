#pragma once

// The sound of an exported movie: the rendered soundtrack at its document time with its volume
// and fades, and each audible video layer's own sound cut to the part on screen and played at
// the layer's speed, mixed in float and encoded once as AAC beside the movie's untouched video.

#include "model/document.h"
#include "sound/pcm_buffer.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace quorl::ExportSoundMix {

// The mix's rate; every source is decoded to it, in stereo.
inline constexpr int mixRate = 48000;

// Where a video layer's sound goes: from document second `start`, `sourceLength` seconds of
// the clip from `sourceStart`, lasting sourceLength ÷ speed when `rescaled`.
struct ClipPlacement {
    double start = 0;
    double sourceStart = 0;
    double sourceLength = 0;
    double speed = 1;
    bool rescaled = false;
    double documentLength() const;
};
// Nothing for a layer without video content or with 0.01 s of sound or less on screen.
std::optional<ClipPlacement> placeClip(const Layer &layer, double rangeStart, double rangeEnd);

// Asked between sources; true stops the mix with ExportError::cancelled().
using Cancelled = std::function<bool()>;

// The sources placed and summed (stereo, mixRate) from document time 0 to the earlier of the
// document's end and the last source's end, read a piece at a time: each source file is
// decoded as the mix reaches it, so memory stays the same however long the sources are.
class Stream {
public:
    ~Stream();
    Stream(const Stream &) = delete;
    Stream &operator=(const Stream &) = delete;
    qint64 length() const;  // frames
    // The next `count` frames of each side; past the end, silence. Throws ExportError when a
    // source cannot be read.
    void read(float *left, float *right, qint64 count);
    // Decoded source frames held right now, over all sources.
    qint64 bufferedFrames() const;

    struct Source;

private:
    friend std::unique_ptr<Stream> open(const QList<AudibleVideoLayer> &, const std::optional<Soundtrack> &,
                                        const QuorlDocument &, const Cancelled &);
    Stream() = default;
    std::vector<std::unique_ptr<Source>> sources_;
    qint64 length_ = 0;
    qint64 position_ = 0;
};

// Nothing when no source could be placed ("no audio to mix": no clip with sound on screen for
// more than 0.01 s and no audible soundtrack). Throws ExportError: writerFailed with the reason
// when a source cannot be opened or the soundtrack cannot be rendered, cancelled() when asked
// to stop.
std::unique_ptr<Stream> open(const QList<AudibleVideoLayer> &layers, const std::optional<Soundtrack> &soundtrack,
                             const QuorlDocument &doc, const Cancelled &cancelled = {});

// The whole mix at once, for short ones.
std::optional<PCM> mix(const QList<AudibleVideoLayer> &layers, const std::optional<Soundtrack> &soundtrack, const QuorlDocument &doc,
        const Cancelled &cancelled = {});

// Writes `outputPath` as `format` ("mp4" or "mov"): the video stream of `videoPath` copied as
// it is, and the sound encoded as AAC as it is read, cut to the video's length. Throws
// ExportError.
void mux(const QString &videoPath, Stream &sound, const QString &outputPath, const char *format);

}  // namespace quorl::ExportSoundMix
