#pragma once

// The sound of an exported movie: the rendered soundtrack at its document time with its volume
// and fades, and each audible video layer's own sound cut to the part on screen and played at
// the layer's speed, mixed in float and encoded once as AAC beside the movie's untouched video.

#include "model/document.h"
#include "sound/pcm_buffer.h"

#include <QString>

#include <functional>
#include <optional>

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
// document's end and the last source's end; nothing when no source could be placed ("no audio
// to mix": no clip with sound on screen for more than 0.01 s and no audible soundtrack).
// Throws ExportError: writerFailed with the reason when a source cannot be read or the
// soundtrack cannot be rendered, cancelled() when asked to stop.
std::optional<PCM> mix(const QList<AudibleVideoLayer> &layers, const std::optional<Soundtrack> &soundtrack, const QuorlDocument &doc,
        const Cancelled &cancelled = {});

// Writes `outputPath` as `format` ("mp4" or "mov"): the video stream of `videoPath` copied as
// it is, and the sound encoded as AAC, cut to the video's length. Throws ExportError.
void mux(const QString &videoPath, const PCM &sound, const QString &outputPath, const char *format);

}  // namespace quorl::ExportSoundMix
