#pragma once

// What placing a movie needs to know about a file, read with FFmpeg. A plain blocking function
// so that it can run on a worker thread; it touches no document state.

#include <QSizeF>
#include <QString>

#include <optional>

namespace quorl {

struct MediaInfo {
    bool hasVideo = false;  // a video stream that is not just attached cover art
    QSizeF size{0, 0};      // the first video stream as displayed: aspect and rotation applied
    double duration = 0;    // seconds, finite and not negative
    bool hasAudio = false;
};

struct MediaProbe {
    std::optional<MediaInfo> info;
    QString error;  // a whole sentence for the user when `info` is absent
};

// Opens only local files. A file whose streams claim a size that is not finite or whose
// duration is unknown is reported as unreadable; when FFmpeg cannot be loaded, that is the error.
MediaProbe probeMedia(const QString &path);

}  // namespace quorl
