#pragma once

// How the exporter and its sound mix turn an FFmpeg status into their one failure.

#include "render/video_exporter.h"

extern "C" {
#include <libavutil/error.h>
}
#include "sound/ffmpeg_lazy.h"

namespace quorl::exportav {

inline QString avText(int err)
{
    char buf[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(err, buf, sizeof buf);
    return QString::fromUtf8(buf);
}

[[noreturn]] inline void fail(const QString &message) { throw ExportError::writerFailed(message); }

// A negative status ends the export with what was being done and FFmpeg's reason.
inline void check(int err, const QString &what)
{
    if (err < 0)
        fail(QStringLiteral("%1 (%2)").arg(what, avText(err)));
}

}  // namespace quorl::exportav
