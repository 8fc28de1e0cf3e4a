#pragma once

// Supplies the frames of video layers, decoded with FFmpeg and kept in a cache bounded per
// file (frames) and over all files (bytes), with a bounded set of open decoders (past which
// only those of clips shown together stay open). A blocking provider decodes exactly on the
// caller's thread (exports, renders, rasterising); a non-blocking one (the preview) never
// waits: it answers with the file's last frame (kept, within the byte limit, when its cached
// frames are evicted and its decoder closed), decodes on its own worker thread and announces
// each decode through frameReadyNotifier() on the main thread, so that views redraw.

#include <QImage>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace quorl {

// Emits frameReady() on the main thread after each background decode of any provider.
class VideoFrameNotifier : public QObject {
    Q_OBJECT
Q_SIGNALS:
    void frameReady();
};

class VideoFrameProvider {
public:
    explicit VideoFrameProvider(bool blocking);
    ~VideoFrameProvider();
    VideoFrameProvider(const VideoFrameProvider &) = delete;
    VideoFrameProvider &operator=(const VideoFrameProvider &) = delete;

    // The frame of the movie at `path` shown at `time` (movie seconds), or nothing. `fps` (the
    // document's) and `speed` (the layer's) space the frames fetched ahead in non-blocking mode.
    // A time, fps or speed that is not finite, an fps of 0 or less, or values whose keys do not
    // fit comfortably in 64 bits give nothing. Callable from any thread. A blocking provider
    // throws MediaError when FFmpeg cannot be loaded (a non-blocking one gives what it has).
    std::optional<QImage> frame(const QString &path, double time, double fps, double speed);
    // Empties every file's cache; the last frame shown stays. Callable from any thread.
    void purge();
    bool blocking() const;
    // Bytes of frames kept over all files, cached ones and those the files showed last (by
    // default a sixteenth of the memory, at most 1.5 GB). Callable from any thread.
    void setCacheByteLimit(qint64 bytes);

    static VideoFrameProvider &preview();  // the shared non-blocking one
    static QObject *frameReadyNotifier();  // a VideoFrameNotifier

    // Frames are cached under keys of 1/60 s: the time × 60, rounded half away from zero.
    static constexpr double keyRate = 60;
    static constexpr qint64 cacheLimit = 120;  // frames kept per file
    static std::optional<qint64> keyFor(double time);
    // Keys between two document frames of a clip: 60 ÷ fps × speed, rounded, at least 1.
    static std::optional<qint64> stepFor(double fps, double speed);

    struct State;

private:
    friend struct VideoFrameProviderTesting;
    std::shared_ptr<State> d_;
};

// Reaches into a provider's cache and queue, for tests only.
struct VideoFrameProviderTesting {
    static void store(VideoFrameProvider &p, const QString &path, qint64 key, const QImage &image);
    static QList<qint64> cachedKeys(VideoFrameProvider &p, const QString &path);  // oldest first
    static qint64 cachedBytes(VideoFrameProvider &p, const QString &path);
    static void setByteLimit(VideoFrameProvider &p, qint64 bytes);  // all files' frames together
    static qint64 allCachedBytes(VideoFrameProvider &p);
    // Bytes of the files' last frames that no cached frame shares.
    static qint64 lastFrameBytes(VideoFrameProvider &p);
    static void setDecoderLimit(VideoFrameProvider &p, int decoders);
    // The files of how many of the latest requests keep their decoders open past the limit (at
    // least: more when a paint asks for more clips); with 0, none does.
    static void setOnScreenAsks(VideoFrameProvider &p, qint64 asks);
    static QStringList openFiles(VideoFrameProvider &p);  // files with an open decoder
    // While held, the worker takes no queued decode.
    static void holdQueue(VideoFrameProvider &p, bool held);
    // Runs the oldest queued decode on the calling thread (the queue held); false when none is.
    static bool decodeNext(VideoFrameProvider &p);
    static void waitForQueue(VideoFrameProvider &p);  // until nothing is queued or decoding
    static int decodesRun(VideoFrameProvider &p);     // decodes done, stale ones not counted
};

}  // namespace quorl
