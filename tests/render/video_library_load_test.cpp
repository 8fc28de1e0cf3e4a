// FFmpeg, loaded at its first use, that cannot be loaded: exact frames and movie exports fail
// with the system's reason, the preview's decoder thread goes on without the frame, and the next
// call loads FFmpeg. Run in a process of its own, where FFmpeg is not loaded yet.

#include "../support/child_process.h"
#include "movie_probe.h"
#include "render_fixtures.h"

#include "render/video_exporter.h"
#include "render/video_frame_provider.h"
#include "sound/lazy_library.h"

#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

using namespace quorl;

namespace {

// What the call threw, as its catcher shows it; empty when it went through.
QString videoCallFailure(const std::function<void()> &call)
{
    try {
        call();
    } catch (const ModelError &e) {
        return e.message();
    } catch (const ExportError &e) {
        return e.message();
    }
    return {};
}

}  // namespace

TEST(VideoLibraryLoad, FramesAndMoviesFailWithTheReasonUntilFFmpegLoads)
{
    if (!test::inFreshProcess())
        return;
    QTemporaryDir dir;
    const QString clip = dir.filePath(QStringLiteral("clip.mp4"));
    // Made by the command-line tool: this process must not load FFmpeg before the test does.
    test::runTool(QStringLiteral("ffmpeg"), {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=64x48:rate=30:duration=0.5",
                                             "-c:v", "libx264", "-pix_fmt", "yuv420p", clip});
    ASSERT_TRUE(QFileInfo(clip).isFile());
    QuorlDocument doc = test::smallDoc(64, 48);
    doc.duration = 0.5;
    const QString movie = dir.filePath(QStringLiteral("out.mp4"));
    const auto exportMovie = [&] { VideoExporter::exportMovie(doc, movie, ExportCodec::h264, 1); };

    VideoFrameProvider exact(true), preview(false);
    LazyLibrary::failLoadsForTesting("libdav1d.so.6: failed to map segment from shared object");
    const QString refused = QStringLiteral("Quorl could not load FFmpeg: libdav1d.so.6: failed to map segment from shared object.");
    EXPECT_EQ(videoCallFailure([&] { exact.frame(clip, 0.2, 30, 1); }), refused);
    EXPECT_EQ(videoCallFailure(exportMovie), refused);
    EXPECT_FALSE(QFileInfo::exists(movie));
    // The preview answers at once and its decoder thread ends the decode with nothing.
    EXPECT_FALSE(preview.frame(clip, 0.2, 30, 1));
    VideoFrameProviderTesting::waitForQueue(preview);
    EXPECT_GT(VideoFrameProviderTesting::decodesRun(preview), 0);

    // Nothing remembers the failure: the next call of each loads FFmpeg.
    LazyLibrary::failLoadsForTesting({});
    const std::optional<QImage> frame = exact.frame(clip, 0.2, 30, 1);
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->size(), QSize(64, 48));
    EXPECT_FALSE(preview.frame(clip, 0.2, 30, 1));  // asks for the decode again
    VideoFrameProviderTesting::waitForQueue(preview);
    EXPECT_TRUE(preview.frame(clip, 0.2, 30, 1));
    EXPECT_EQ(videoCallFailure(exportMovie), QString());
    EXPECT_TRUE(QFileInfo(movie).size() > 0);
}
