#pragma once

// Turns a document into a movie: every frame of its duration rendered with a blocking frame
// provider, encoded as H.264 or HEVC in MPEG-4 or as ProRes 422 in a QuickTime movie, with the
// soundtrack and the video layers' own sound mixed into one AAC track when there is any.
//
// The destination is only ever replaced whole: the movie is written to a temporary file in the
// destination's folder and renamed over it at the end, so a failed or cancelled export leaves
// whatever was there before.

#include "model/document.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace quorl {

enum class ExportCodec { h264, hevc, prores };

// "H.264", "HEVC", "ProRes 422": the names shown to the user and the codec's identity.
QString exportCodecRawValue(ExportCodec codec);
// Exactly one of the three raw values; anything else is none.
std::optional<ExportCodec> exportCodecFromRawValue(const QString &raw);
// In the order h264, hevc, prores.
QList<ExportCodec> allExportCodecs();
// "mp4" for H.264 and HEVC, "mov" for ProRes.
QString exportCodecExtension(ExportCodec codec);

// The exporter's own failure. A cancellation is a kind of its own, which callers end silently.
class ExportError : public std::exception {
public:
    enum class Kind { writerFailed, cancelled };

    static ExportError writerFailed(const QString &message) { return ExportError(Kind::writerFailed, message); }
    static ExportError cancelled() { return ExportError(Kind::cancelled, QStringLiteral("cancelled")); }

    Kind kind() const { return kind_; }
    bool isCancelled() const { return kind_ == Kind::cancelled; }
    // The short detail ("no audio to mix").
    const QString &message() const { return message_; }
    // What the user reads: "Video export failed: " followed by the detail.
    QString description() const { return QStringLiteral("Video export failed: ") + message_; }
    const char *what() const noexcept override { return what_.constData(); }

private:
    ExportError(Kind kind, const QString &message) : kind_(kind), message_(message), what_(description().toUtf8()) {}

    Kind kind_;
    QString message_;
    QByteArray what_;
};

// What an export run came to, for callers that must not see exceptions (coroutines).
struct ExportResult {
    bool ok = false;
    bool cancelled = false;
    QString error;  // the error's description when neither ok nor cancelled
};

namespace VideoExporter {

// Frame size and count of an export: the document size × scale rounded half away from zero,
// made even by dropping the lowest bit, at least 2 × 2; duration × fps rounded, at least 1.
struct Geometry {
    int width = 0;
    int height = 0;
    qint64 frameCount = 0;
};
// Throws ExportError (writerFailed) when the scale or the document give no finite frame size
// or count an encoder can take.
Geometry geometry(const QuorlDocument &doc, double scale);

// Called with 0…1 from the exporting thread; forward to the main thread yourself.
using Progress = std::function<void(double)>;

// Blocking: renders, encodes and mixes on the calling thread (a worker thread, or a headless
// run's main thread). `cancel` (may be null) is read before the first frame, after each frame
// and between the sound steps; once set the export ends with ExportError::cancelled() and
// leaves no file behind. Other failures throw ExportError (writerFailed).
void exportMovie(const QuorlDocument &doc, const QString &path, ExportCodec codec, double scale,
                 const Progress &progress = {}, const std::atomic<bool> *cancel = nullptr);

// The same on a worker thread (QtConcurrent), for coroutines on the main thread. Never throws:
// the outcome is in the result. The flag is shared so the caller may drop it at any time.
QCoro::Task<ExportResult> exportMovieAsync(QuorlDocument doc, QString path, ExportCodec codec, double scale,
                                           Progress progress = {},
                                           std::shared_ptr<std::atomic<bool>> cancel = nullptr);

}  // namespace VideoExporter

}  // namespace quorl
