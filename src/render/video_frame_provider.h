#pragma once

// Supplies the frames of video layers. The renderer asks for a frame and draws a light grey box
// when none comes; decoding belongs to the provider.

#include <QImage>
#include <QString>

#include <optional>

namespace quorl {

class VideoFrameProvider {
public:
    virtual ~VideoFrameProvider() = default;
    // The frame of the movie at `path` nearest `time` (movie seconds), or nothing.
    virtual std::optional<QImage> frame(const QString &path, double time, double fps, double speed) = 0;
};

// Gives no frame for any file: video layers draw as their placeholder.
class NoVideoFrames : public VideoFrameProvider {
public:
    std::optional<QImage> frame(const QString &, double, double, double) override { return std::nullopt; }
};

}  // namespace quorl
