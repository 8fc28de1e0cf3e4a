#include "render/memory_guard.h"
#include "render/video_frame_provider.h"
#include "../support/patience.h"
#include "render_fixtures.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

using namespace quorl;

namespace {

QTemporaryDir &fixtureDir()
{
    static QTemporaryDir dir;
    return dir;
}

// Runs the command-line encoder once (it takes most of a second to start); `args` name
// their outputs inside the fixture folder through "@dir/".
void encode(const QStringList &args)
{
    QStringList all{"-v", "error", "-y"};
    for (const QString &a : args)
        all.append(QString(a).replace(QStringLiteral("@dir/"), fixtureDir().path() + QLatin1Char('/')));
    QProcess p;
    p.start(QStringLiteral("ffmpeg"), all);
    const bool ok = p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    ASSERT_TRUE(ok) << p.readAllStandardError().toStdString();
}

// 64 × 48 at 30 fps for 2 s: frame n shows n in binary, bit i as column i (8 px wide) white.
// Keyframes every 15 frames and B-frames, so exact answers need seeks and reordering.
void encodeNumbered()
{
    static const bool done = [] {
        encode({"-f", "lavfi", "-i",
                "color=c=black:s=64x48:r=30:d=2,format=yuv420p,"
                "geq=lum='if(bitand(N\\,pow(2\\,floor(X/8)))\\,235\\,16)':cb=128:cr=128",
                "-c:v", "libx264", "-threads", "1", "-g", "15", "-bf", "2", "-crf", "18", "-pix_fmt", "yuv420p",
                "@dir/numbered.mp4"});
        return true;
    }();
    (void)done;
}

const QString &numberedClip()
{
    encodeNumbered();
    static const QString path = fixtureDir().filePath(QStringLiteral("numbered.mp4"));
    return path;
}

// The same movie recorded turned: its display matrix turns it a quarter.
const QString &rotatedClip()
{
    static const QString path = [] {
        encode({"-i", numberedClip(), "-c", "copy", "-metadata:s:v:0", "rotate=90", "@dir/rotated.mp4"});
        return fixtureDir().filePath(QStringLiteral("rotated.mp4"));
    }();
    return path;
}

int bitsAlong(const QImage &image, QPoint start, QPoint stride)
{
    int n = 0;
    for (int i = 0; i < 8; ++i) {
        const QPoint at = start + stride * i;
        if (qRed(image.pixel(at)) > 128)
            n |= 1 << i;
    }
    return n;
}

int frameNumber(const QImage &image) { return bitsAlong(image, {4, 24}, {8, 0}); }

qint64 keyFrameNumber(qint64 key) { return std::clamp<qint64>(key / 2, 0, 59); }

VideoFrameNotifier *notifier() { return static_cast<VideoFrameNotifier *>(VideoFrameProvider::frameReadyNotifier()); }

QImage solid(int w, int h, QColor c = Qt::red)
{
    QImage image(w, h, QImage::Format_RGBA8888_Premultiplied);
    image.fill(c);
    return image;
}

}  // namespace

TEST(VideoFrameProvider, KeysAndSteps)
{
    struct KeyCase {
        double time;
        std::optional<qint64> key;
    };
    const KeyCase keys[] = {
        {0, 0}, {1, 60}, {0.125, 8}, {-0.125, -8}, {0.0625, 4},  // 7.5 and −7.5 round away from zero
        {qQNaN(), std::nullopt}, {qInf(), std::nullopt}, {1e300, std::nullopt},
    };
    for (const KeyCase &c : keys)
        EXPECT_EQ(VideoFrameProvider::keyFor(c.time), c.key) << c.time;

    struct StepCase {
        double fps, speed;
        std::optional<qint64> step;
    };
    const StepCase steps[] = {
        {30, 1, 2}, {24, 1, 3}, {60, 0.5, 1}, {25, 1, 2}, {12, 1, 5}, {30, 2, 4},
        {60, 0.25, 1}, {30, -1, 1}, {30, 0, 1},  // at least one key
        {0, 1, std::nullopt}, {-30, 1, std::nullopt}, {qQNaN(), 1, std::nullopt},
        {30, qInf(), std::nullopt}, {1e-300, 1, std::nullopt},
    };
    for (const StepCase &c : steps)
        EXPECT_EQ(VideoFrameProvider::stepFor(c.fps, c.speed), c.step) << c.fps << " " << c.speed;

    // Such values give nothing in either mode, without touching the file.
    const QString path = QStringLiteral("/nowhere/movie.mp4");
    for (bool blocking : {true, false}) {
        VideoFrameProvider p(blocking);
        EXPECT_FALSE(p.frame(path, qQNaN(), 30, 1));
        EXPECT_FALSE(p.frame(path, 1, 0, 1));
        EXPECT_FALSE(p.frame(path, 1, 30, qInf()));
        VideoFrameProviderTesting::waitForQueue(p);
        EXPECT_EQ(VideoFrameProviderTesting::decodesRun(p), 0);
    }
    EXPECT_FALSE(VideoFrameProvider::preview().blocking());
}

TEST(VideoFrameProvider, BlockingDecodesTheFrameShownAtEachTime)
{
    QSignalSpy ready(notifier(), &VideoFrameNotifier::frameReady);
    VideoFrameProvider p(true);
    struct Case {
        double time;
        int frame;
    };
    // Mid-frame times, frame starts, the last frame and beyond the end, in an order that
    // jumps back and forth across keyframes.
    const Case cases[] = {{0.51, 15}, {1.0, 30}, {1.99, 59}, {0.0, 0}, {0.65, 19}, {2.0, 59}, {5.0, 59},
                          {1.0 / 30, 1}, {-1, 0}, {0.5, 15}, {1.5, 45}, {0.49, 14}};
    for (const Case &c : cases) {
        const std::optional<QImage> f = p.frame(numberedClip(), c.time, 30, 1);
        ASSERT_TRUE(f) << c.time;
        EXPECT_EQ(f->size(), QSize(64, 48));
        EXPECT_EQ(f->format(), QImage::Format_RGBA8888_Premultiplied);
        EXPECT_EQ(frameNumber(*f), c.frame) << c.time;
    }

    // Every key forward (playback and export), then every key in a scrambled order.
    VideoFrameProvider forward(true), scrambled(true);
    QList<qint64> order;
    for (qint64 k = 0; k <= 125; ++k)
        order.append(k);
    for (qint64 k : order) {
        const std::optional<QImage> f = forward.frame(numberedClip(), k / 60.0, 30, 1);
        ASSERT_TRUE(f) << k;
        EXPECT_EQ(frameNumber(*f), keyFrameNumber(k)) << k;
    }
    for (int i = 0; i < order.size(); ++i)
        order.swapItemsAt(i, (i * 37 + 11) % order.size());
    for (qint64 k : order) {
        const std::optional<QImage> f = scrambled.frame(numberedClip(), k / 60.0, 30, 1);
        ASSERT_TRUE(f) << k;
        EXPECT_EQ(frameNumber(*f), keyFrameNumber(k)) << k;
    }


    // Several threads at once on one provider: each file's decoder serves one at a time.
    VideoFrameProvider shared(true);
    std::atomic<int> wrong = 0;
    auto work = [&](qint64 first, qint64 stride) {
        for (qint64 k = first; k < 120; k += stride) {
            const std::optional<QImage> f = shared.frame(numberedClip(), k / 60.0, 30, 1);
            if (!f || frameNumber(*f) != keyFrameNumber(k))
                ++wrong;
        }
    };
    std::thread a(work, 0, 3), b(work, 1, 3), c(work, 2, 3);
    a.join();
    b.join();
    c.join();
    EXPECT_EQ(wrong, 0);

    QCoreApplication::processEvents();
    EXPECT_EQ(ready.count(), 0);  // blocking mode never announces
    EXPECT_EQ(VideoFrameProviderTesting::decodesRun(p), 0);
}

// A transport stream has no index and its clock starts anywhere: its demuxer seeks by searching
// the file for timestamps. Asked for the first keyframe's own time it lands on the next one, and
// asked for a time near the end it may land past the last keyframe, where nothing decodes. Still
// every time shows its own frame, however it is reached.
TEST(VideoFrameProvider, TransportStreamGivesEveryFrameAfterAJump)
{
    static const QString path = [] {
        encode({"-i", numberedClip(), "-c", "copy", "-f", "mpegts", "@dir/numbered.ts"});
        return fixtureDir().filePath(QStringLiteral("numbered.ts"));
    }();
    VideoFrameProvider p(true);
    // From the end backwards, so that every request seeks; then each time reached from the
    // other end of the clip.
    QList<qint64> keys;
    for (qint64 k = 40; k >= -2; --k)
        keys.append(k);
    for (qint64 k : {0, 1, 13, 24})
        keys << 110 << k;
    for (qint64 k : {100, 110, 119, 130})
        keys << 0 << k;
    for (qint64 k : keys) {
        const std::optional<QImage> f = p.frame(path, k / 60.0, 30, 1);
        ASSERT_TRUE(f) << k;
        EXPECT_EQ(frameNumber(*f), keyFrameNumber(k)) << k;
    }
}

// Matroska keeps times in whole milliseconds: frame 2 of a 30 fps clip, due at 66.67 ms, is
// stored at 67 ms. Played at its own rate, each frame still shows at the time it is due, and
// between frames the one before it.
TEST(VideoFrameProvider, ClipTimedInMillisecondsShowsEachFrameWhenDue)
{
    static const QString path = [] {
        encode({"-i", numberedClip(), "-c", "copy", "@dir/numbered.mkv"});
        return fixtureDir().filePath(QStringLiteral("numbered.mkv"));
    }();
    VideoFrameProvider p(true);
    for (qint64 k = 0; k <= 120; ++k) {
        const std::optional<QImage> f = p.frame(path, k / 60.0, 30, 1);
        ASSERT_TRUE(f) << k;
        EXPECT_EQ(frameNumber(*f), keyFrameNumber(k)) << k;
    }
}

TEST(VideoFrameProvider, PreviewAnswersAtOnceAndAnnouncesOnTheMainThread)
{
    QCoreApplication::processEvents();  // announcements of earlier providers
    VideoFrameProvider p(false);
    QSignalSpy ready(notifier(), &VideoFrameNotifier::frameReady);
    QList<QThread *> threads;
    QObject context;
    QObject::connect(notifier(), &VideoFrameNotifier::frameReady, &context,
                     [&] { threads.append(QThread::currentThread()); });

    EXPECT_FALSE(p.frame(numberedClip(), 0.5, 30, 1));  // nothing decoded yet
    while (ready.count() < 3)
        ASSERT_TRUE(ready.wait(quorl::test::patience));
    // Key 30 and the two document frames after it, two keys apart at 30 fps.
    EXPECT_EQ(VideoFrameProviderTesting::cachedKeys(p, numberedClip()), (QList<qint64>{30, 32, 34}));
    for (QThread *t : threads)
        EXPECT_EQ(t, QCoreApplication::instance()->thread());

    // Asked again, it is a hit and nothing more is decoded.
    const std::optional<QImage> f = p.frame(numberedClip(), 0.5, 30, 1);
    ASSERT_TRUE(f);
    EXPECT_EQ(frameNumber(*f), 15);
    VideoFrameProviderTesting::waitForQueue(p);
    EXPECT_EQ(VideoFrameProviderTesting::decodesRun(p), 3);
    // Playing on hits the next frame and keeps fetching ahead, so the frame after the fetched
    // two is ready in time too.
    const std::optional<QImage> g = p.frame(numberedClip(), 32 / 60.0, 30, 1);
    ASSERT_TRUE(g);
    EXPECT_EQ(frameNumber(*g), 16);
    VideoFrameProviderTesting::waitForQueue(p);
    EXPECT_EQ(VideoFrameProviderTesting::decodesRun(p), 4);
    EXPECT_EQ(VideoFrameProviderTesting::cachedKeys(p, numberedClip()), (QList<qint64>{30, 32, 34, 36}));

    // A miss answers with the frame shown last, whatever its time.
    const std::optional<QImage> miss = p.frame(numberedClip(), 1.0, 30, 1);
    ASSERT_TRUE(miss);
    EXPECT_EQ(frameNumber(*miss), 16);
    VideoFrameProviderTesting::waitForQueue(p);
    QCoreApplication::processEvents();
    EXPECT_EQ(frameNumber(*p.frame(numberedClip(), 1.0, 30, 1)), 30);
}

TEST(VideoFrameProvider, StaleRequestsAreDropped)
{
    VideoFrameProvider p(false);
    QCoreApplication::processEvents();
    QSignalSpy ready(notifier(), &VideoFrameNotifier::frameReady);
    VideoFrameProviderTesting::holdQueue(p, true);
    EXPECT_FALSE(p.frame(numberedClip(), 100 / 60.0, 30, 1));  // queues 100, 102, 104
    EXPECT_FALSE(p.frame(numberedClip(), 10 / 60.0, 30, 1));   // seek back: queues 10, 12, 14
    VideoFrameProviderTesting::holdQueue(p, false);
    VideoFrameProviderTesting::waitForQueue(p);
    QCoreApplication::processEvents();
    EXPECT_EQ(VideoFrameProviderTesting::decodesRun(p), 3);
    EXPECT_EQ(ready.count(), 3);
    EXPECT_EQ(VideoFrameProviderTesting::cachedKeys(p, numberedClip()), (QList<qint64>{10, 12, 14}));
    EXPECT_EQ(frameNumber(*p.frame(numberedClip(), 10 / 60.0, 30, 1)), 5);

    // Dropped keys are no longer pending: asking again decodes them.
    EXPECT_EQ(frameNumber(*p.frame(numberedClip(), 100 / 60.0, 30, 1)), 5);
    VideoFrameProviderTesting::waitForQueue(p);
    EXPECT_EQ(VideoFrameProviderTesting::cachedKeys(p, numberedClip()), (QList<qint64>{10, 12, 14, 100, 102, 104}));

    // A provider going away drops its queue and waits for the decode under way.
    for (bool hold : {true, false}) {
        auto gone = std::make_unique<VideoFrameProvider>(false);
        VideoFrameProviderTesting::holdQueue(*gone, hold);
        for (int k = 0; k < 30; k += 6)
            gone->frame(numberedClip(), k / 60.0, 30, 1);
        gone.reset();
    }
    QCoreApplication::processEvents();
}

TEST(VideoFrameProvider, CacheEvictsInStoringOrder)
{
    VideoFrameProvider p(true);
    const QString path = QStringLiteral("/nowhere/cache.mp4");
    for (qint64 k = 0; k <= 120; ++k)
        VideoFrameProviderTesting::store(p, path, k, solid(1, 1));
    QList<qint64> keys = VideoFrameProviderTesting::cachedKeys(p, path);
    ASSERT_EQ(keys.size(), 120);
    EXPECT_EQ(keys.front(), 1);  // the 121st evicted the first
    EXPECT_EQ(keys.back(), 120);
    EXPECT_EQ(VideoFrameProviderTesting::cachedBytes(p, path), 120 * 4);

    // Storing again replaces in place and corrects the bytes.
    VideoFrameProviderTesting::store(p, path, 50, solid(4, 4));
    EXPECT_EQ(VideoFrameProviderTesting::cachedKeys(p, path), keys);
    EXPECT_EQ(VideoFrameProviderTesting::cachedBytes(p, path), 119 * 4 + 64);

    // A hit does not make a frame younger: the oldest stored still goes first.
    EXPECT_TRUE(p.frame(path, 1 / 60.0, 30, 1));
    VideoFrameProviderTesting::store(p, path, 121, solid(1, 1));
    keys = VideoFrameProviderTesting::cachedKeys(p, path);
    EXPECT_EQ(keys.front(), 2);
    EXPECT_FALSE(p.frame(path, 1 / 60.0, 30, 1));  // no file to decode it from again

    // Over the byte limit, the newest frame stays alone.
    VideoFrameProviderTesting::setByteLimit(p, 100);
    VideoFrameProviderTesting::store(p, path, 500, solid(10, 10));
    EXPECT_EQ(VideoFrameProviderTesting::cachedKeys(p, path), QList<qint64>{500});
    EXPECT_EQ(VideoFrameProviderTesting::cachedBytes(p, path), 400);
    VideoFrameProviderTesting::store(p, path, 501, solid(1, 1));
    EXPECT_EQ(VideoFrameProviderTesting::cachedKeys(p, path), QList<qint64>{501});
}

// The byte limit holds for all files' frames together: the file asked for least recently gives
// up its frames first, the one being stored keeps its newest.
TEST(VideoFrameProvider, ByteLimitSpansEveryFile)
{
    VideoFrameProvider p(true);
    const QString a = QStringLiteral("/nowhere/a.mp4"), b = QStringLiteral("/nowhere/b.mp4"), c = QStringLiteral("/nowhere/c.mp4");
    VideoFrameProviderTesting::setByteLimit(p, 3 * 400);
    VideoFrameProviderTesting::store(p, a, 1, solid(10, 10));
    VideoFrameProviderTesting::store(p, b, 1, solid(10, 10));
    VideoFrameProviderTesting::store(p, a, 2, solid(10, 10));  // a is now the more recent
    EXPECT_EQ(VideoFrameProviderTesting::allCachedBytes(p), 3 * 400);
    VideoFrameProviderTesting::store(p, c, 1, solid(10, 10));
    EXPECT_TRUE(VideoFrameProviderTesting::cachedKeys(p, b).isEmpty());
    EXPECT_EQ(VideoFrameProviderTesting::cachedKeys(p, a), (QList<qint64>{1, 2}));
    VideoFrameProviderTesting::store(p, c, 2, solid(10, 10));
    EXPECT_EQ(VideoFrameProviderTesting::cachedKeys(p, a), QList<qint64>{2});
    EXPECT_EQ(VideoFrameProviderTesting::allCachedBytes(p), 3 * 400);
    // One frame bigger than the whole limit stays, alone.
    VideoFrameProviderTesting::store(p, b, 7, solid(20, 20));
    EXPECT_EQ(VideoFrameProviderTesting::allCachedBytes(p), 1600);
    EXPECT_EQ(VideoFrameProviderTesting::cachedKeys(p, b), QList<qint64>{7});
}

// Scrubbing through more clips than the decoder limit keeps that many open, closing the least
// recently asked for; a closed one opens again when asked and still gives the exact frame.
TEST(VideoFrameProvider, OpenDecodersStayWithinTheirLimit)
{
    QStringList clips;
    for (int i = 0; i < 4; ++i) {
        clips.append(fixtureDir().filePath(QStringLiteral("copy%1.mp4").arg(i)));
        QFile::remove(clips.back());
        ASSERT_TRUE(QFile::copy(numberedClip(), clips.back()));
    }
    VideoFrameProvider p(true);
    VideoFrameProviderTesting::setDecoderLimit(p, 2);
    VideoFrameProviderTesting::setOnScreenAsks(p, 0);  // none counts as shown beside another
    VideoFrameProviderTesting::setByteLimit(p, 1);  // every lookup decodes
    const auto shows = [&](int clip, double time) {
        const std::optional<QImage> f = p.frame(clips[clip], time, 30, 1);
        return f ? frameNumber(*f) : -1;
    };
    EXPECT_EQ(shows(0, 0.5), 15);
    EXPECT_EQ(shows(1, 0.5), 15);
    EXPECT_EQ(shows(0, 0.6), 18);  // 0 is now the more recent
    EXPECT_EQ(shows(2, 1.0), 30);
    QStringList open = VideoFrameProviderTesting::openFiles(p);
    open.sort();
    EXPECT_EQ(open, (QStringList{clips[0], clips[2]}));
    EXPECT_EQ(shows(1, 1.5), 45);
    EXPECT_EQ(shows(3, 0.1), 3);
    open = VideoFrameProviderTesting::openFiles(p);
    open.sort();
    EXPECT_EQ(open, (QStringList{clips[1], clips[3]}));
}

// Copies of a clip side by side on an artboard, more than the decoders kept open for clips
// scrubbed past, the time stepped by a quarter second as a person steps the playhead. Drawn at
// once after each step and again after each decode (as the canvas is), a clip that has shown a
// frame shows one every time, its last until the new one is decoded, never the placeholder; once
// all are decoded, each shows the frame of the new time. Shown together, the clips keep their
// decoders rather than each being opened and sought again at every step, however many a paint
// asks for: 72 make the first ones of a paint older than the latest 64 requests by the next, and
// with fewer frames cached than they fetch, one closed would soon have none. Where decoders do
// close as others open (here told to, whatever is shown), still no placeholder is drawn. Once
// the ten are no longer asked for, another clip opening closes them down to the limit.
TEST(VideoFrameProvider, ManyClipsOnScreenShowTheirLastFrameUntilTheNextIsDecoded)
{
    const QSize cell(64, 48);
    const qint64 frameBytes = qint64(cell.width()) * cell.height() * 4;
    struct Case {
        const char *what;
        int clips, across;
        bool keptOpen;       // false: decoders close as others open, whatever is shown
        qint64 cachedFrames; // the byte limit in frames; 0: the default
    };
    const Case cases[] = {
        {"ten clips, decoders kept for the clips shown", 10, 5, true, 0},
        {"ten clips, decoders closed as others open", 10, 5, false, 0},
        {"72 clips, fewer frames cached than they fetch", 72, 9, true, 2 * 72},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QuorlDocument doc = quorl::test::smallDoc(c.across * cell.width(), (c.clips / c.across) * cell.height());
        for (int i = 0; i < c.clips; ++i) {
            const QString path = fixtureDir().filePath(QStringLiteral("shown%1.mp4").arg(i));
            if (!QFile::exists(path)) {
                ASSERT_TRUE(QFile::copy(numberedClip(), path));
            }
            Layer layer(LayerKind::video, QStringLiteral("Clip %1").arg(i));
            VideoContent video;
            video.path = path;
            video.naturalSize = cell;
            video.sourceDuration = 2;
            layer->video = video;
            layer->outTime = 10;
            layer->transform.position = QPointF((i % c.across + 0.5) * cell.width(), (i / c.across + 0.5) * cell.height());
            doc.layers().append(layer);
        }
        VideoFrameProvider p(false);
        if (!c.keptOpen)
            VideoFrameProviderTesting::setOnScreenAsks(p, 0);
        if (c.cachedFrames)
            VideoFrameProviderTesting::setByteLimit(p, c.cachedFrames * frameBytes);
        VideoFrameProviderTesting::holdQueue(p, true);
        QList<bool> shown(c.clips, false);
        int placeholders = 0;
        for (int step = 0; step < 8; ++step) {
            const double t = step * 0.25;
            SCOPED_TRACE(testing::Message() << "at " << t);
            bool decoding = true;
            for (int drawing = 0; decoding; ++drawing) {
                // The first drawing comes before any decode. Frames evicted for others are fetched
                // again at the next drawing: with fewer cached than the clips fetch, a step's
                // decodes never end, and only so many are drawn.
                decoding = drawing == 0 || ((!c.cachedFrames || drawing <= 6 * c.clips) && VideoFrameProviderTesting::decodeNext(p));
                const std::optional<QImage> frame = Renderer::renderFrame(doc, t, &p, 1);
                ASSERT_TRUE(frame);
                for (int i = 0; i < c.clips; ++i) {
                    const QImage drawn =
                        frame->copy(QRect(QPoint(i % c.across * cell.width(), i / c.across * cell.height()), cell));
                    // The placeholder is a light grey; a frame of this clip is black and white.
                    const QColor colour = drawn.pixelColor(1, 1);
                    const bool placeholder = colour.red() > 200 && colour.red() < 245 && colour.red() == colour.green();
                    placeholders += shown[i] && placeholder;
                    shown[i] = shown[i] || !placeholder;
                    if (!decoding && !c.cachedFrames) {
                        EXPECT_EQ(frameNumber(drawn), keyFrameNumber(*VideoFrameProvider::keyFor(t))) << "clip " << i;
                    }
                }
            }
        }
        EXPECT_EQ(placeholders, 0) << "placeholders drawn where a frame was shown before";
        EXPECT_EQ(shown, QList<bool>(c.clips, true));
        if (!c.keptOpen)
            continue;
        EXPECT_EQ(VideoFrameProviderTesting::openFiles(p).size(), c.clips);
        if (c.clips != 10)
            continue;

        // Another clip alone on screen a while (its frames played through), then a last one.
        const QString later = fixtureDir().filePath(QStringLiteral("later.mp4"));
        QFile::remove(later);
        ASSERT_TRUE(QFile::copy(numberedClip(), later));
        for (const QString &path : {numberedClip(), later}) {
            for (int key = 0; key < 120; key += 2) {
                p.frame(path, key / 60.0, 30, 1);
                while (VideoFrameProviderTesting::decodeNext(p)) {
                }
            }
        }
        EXPECT_EQ(VideoFrameProviderTesting::openFiles(p).size(), 8);
        EXPECT_TRUE(VideoFrameProviderTesting::openFiles(p).contains(later));
    }
}

// Clips of one artboard shown at a time, then those of another stepped through while the first
// artboard's frames are evicted for theirs and its decoders closed for theirs: shown again, each
// of the first artboard's clips answers with the frame it showed, not with nothing (the canvas's
// grey placeholder), until its frame is decoded anew.
TEST(VideoFrameProvider, AClipShownAgainAfterItsFramesAndDecoderWentShowsItsLastFrame)
{
    constexpr int perArtboard = 4;
    QStringList a, b;
    for (int i = 0; i < 2 * perArtboard; ++i) {
        const QString path = fixtureDir().filePath(QStringLiteral("artboard%1.mp4").arg(i));
        if (!QFile::exists(path)) {
            ASSERT_TRUE(QFile::copy(numberedClip(), path));
        }
        (i < perArtboard ? a : b).append(path);
    }
    const qint64 frameBytes = 64 * 48 * 4;
    const qint64 limit = 4 * perArtboard * frameBytes;
    VideoFrameProvider p(false);
    VideoFrameProviderTesting::setByteLimit(p, limit);
    VideoFrameProviderTesting::setDecoderLimit(p, perArtboard);
    VideoFrameProviderTesting::setOnScreenAsks(p, 0);
    VideoFrameProviderTesting::holdQueue(p, true);
    const auto show = [&](const QStringList &clips, double t) {
        for (const QString &clip : clips)
            p.frame(clip, t, 30, 1);
        while (VideoFrameProviderTesting::decodeNext(p)) {
        }
    };
    show(a, 1.0);
    for (const QString &clip : a)
        EXPECT_EQ(frameNumber(*p.frame(clip, 1.0, 30, 1)), 30);
    for (int step = 1; step <= 7; ++step)
        show(b, step * 0.25);
    for (const QString &clip : a) {
        EXPECT_TRUE(VideoFrameProviderTesting::cachedKeys(p, clip).isEmpty());
        EXPECT_FALSE(VideoFrameProviderTesting::openFiles(p).contains(clip));
    }
    EXPECT_LE(VideoFrameProviderTesting::allCachedBytes(p) + VideoFrameProviderTesting::lastFrameBytes(p), limit);

    for (const QString &clip : a) {
        const std::optional<QImage> shown = p.frame(clip, 1.0, 30, 1);
        ASSERT_TRUE(shown) << clip.toStdString();
        EXPECT_EQ(frameNumber(*shown), 30);
    }
    while (VideoFrameProviderTesting::decodeNext(p)) {
    }
    for (const QString &clip : a)
        EXPECT_EQ(frameNumber(*p.frame(clip, 1.0, 30, 1)), 30);
    EXPECT_LE(VideoFrameProviderTesting::allCachedBytes(p) + VideoFrameProviderTesting::lastFrameBytes(p), limit);
}

// The frames files show last, once no cached frame holds them, take at most half the byte limit:
// past it the files asked for least recently give theirs up, and cached and last frames together
// stay within the limit.
TEST(VideoFrameProvider, LastFramesKeptPastTheirCacheStayWithinHalfTheByteLimit)
{
    VideoFrameProvider p(false);
    VideoFrameProviderTesting::holdQueue(p, true);  // nothing is decoded: misses give the last frame
    const qint64 frameBytes = 10 * 10 * 4;
    VideoFrameProviderTesting::setByteLimit(p, 8 * frameBytes);
    QStringList files;
    for (int i = 0; i < 6; ++i) {
        files.append(QStringLiteral("/nowhere/shown%1.mp4").arg(i));
        VideoFrameProviderTesting::store(p, files[i], 60, solid(10, 10, QColor(10 * i, 0, 0)));
        ASSERT_TRUE(p.frame(files[i], 1.0, 30, 1));  // a hit: the file's last frame
    }
    EXPECT_EQ(VideoFrameProviderTesting::lastFrameBytes(p), 0);  // all still cached
    const QString playing = QStringLiteral("/nowhere/playing.mp4");
    for (qint64 key = 0; key < 20; ++key) {
        VideoFrameProviderTesting::store(p, playing, key, solid(10, 10));
        EXPECT_LE(VideoFrameProviderTesting::allCachedBytes(p) + VideoFrameProviderTesting::lastFrameBytes(p), 8 * frameBytes);
        EXPECT_LE(VideoFrameProviderTesting::lastFrameBytes(p), 4 * frameBytes);
    }
    EXPECT_EQ(VideoFrameProviderTesting::lastFrameBytes(p), 4 * frameBytes);
    EXPECT_EQ(VideoFrameProviderTesting::cachedKeys(p, playing).size(), 4);
    for (int i = 0; i < 6; ++i) {
        EXPECT_TRUE(VideoFrameProviderTesting::cachedKeys(p, files[i]).isEmpty()) << i;
        const std::optional<QImage> shown = p.frame(files[i], 1.0, 30, 1);
        if (i < 2) {
            EXPECT_FALSE(shown) << i;
        } else {
            ASSERT_TRUE(shown) << i;
            EXPECT_EQ(shown->pixelColor(0, 0), QColor(10 * i, 0, 0)) << i;
        }
    }
}

TEST(VideoFrameProvider, PurgeEmptiesCachesButKeepsTheLastFrame)
{
    VideoFrameProvider p(false);
    VideoFrameProviderTesting::store(p, numberedClip(), 30, solid(2, 2, Qt::green));
    EXPECT_EQ(p.frame(numberedClip(), 0.5, 30, 1)->pixelColor(0, 0), QColor(Qt::green));  // hit: now last

    // The memory guard reaches every living provider.
    MemoryGuard::shared().purge();
    EXPECT_TRUE(VideoFrameProviderTesting::cachedKeys(p, numberedClip()).isEmpty());
    EXPECT_EQ(VideoFrameProviderTesting::cachedBytes(p, numberedClip()), 0);

    // The preview goes on showing its last frame while the new one decodes.
    VideoFrameProviderTesting::holdQueue(p, true);
    const std::optional<QImage> shown = p.frame(numberedClip(), 0.5, 30, 1);
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->pixelColor(0, 0), QColor(Qt::green));
    VideoFrameProviderTesting::holdQueue(p, false);
    VideoFrameProviderTesting::waitForQueue(p);
    EXPECT_EQ(frameNumber(*p.frame(numberedClip(), 0.5, 30, 1)), 15);
}

TEST(VideoFrameProvider, UnreadableFilesGiveNothing)
{
    QTemporaryDir dir;
    const QString junk = dir.filePath(QStringLiteral("junk.mp4"));
    {
        QFile f(junk);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(4096, 'x'));
    }
    const QString empty = dir.filePath(QStringLiteral("empty.mov"));
    QFile(empty).open(QIODevice::WriteOnly);
    const QString paths[] = {dir.filePath(QStringLiteral("missing.mp4")), junk, empty, dir.path(), QString()};

    VideoFrameProvider blocking(true);
    for (const QString &path : paths) {
        EXPECT_FALSE(blocking.frame(path, 0.5, 30, 1)) << path.toStdString();
        EXPECT_FALSE(blocking.frame(path, 0.5, 30, 1)) << path.toStdString();  // again, no crash
    }

    // The preview still announces each finished (failed) decode, and keeps answering none.
    QCoreApplication::processEvents();
    VideoFrameProvider preview(false);
    QSignalSpy ready(notifier(), &VideoFrameNotifier::frameReady);
    for (const QString &path : paths)
        EXPECT_FALSE(preview.frame(path, 0.5, 30, 1));
    VideoFrameProviderTesting::waitForQueue(preview);
    QCoreApplication::processEvents();
    EXPECT_EQ(ready.count(), 3 * int(std::size(paths)));
    for (const QString &path : paths)
        EXPECT_FALSE(preview.frame(path, 0.5, 30, 1));
    VideoFrameProviderTesting::waitForQueue(preview);

    // A file that appears later is read then.
    const QString late = dir.filePath(QStringLiteral("late.mp4"));
    EXPECT_FALSE(blocking.frame(late, 0.5, 30, 1));
    ASSERT_TRUE(QFile::copy(numberedClip(), late));
    const std::optional<QImage> f = blocking.frame(late, 0.5, 30, 1);
    ASSERT_TRUE(f);
    EXPECT_EQ(frameNumber(*f), 15);
}

TEST(VideoFrameProvider, RotatedMovieComesOutUpright)
{
    for (bool blocking : {true, false}) {
        VideoFrameProvider p(blocking);
        std::optional<QImage> f = p.frame(rotatedClip(), 0.1, 30, 1);
        if (!blocking) {
            VideoFrameProviderTesting::waitForQueue(p);
            f = p.frame(rotatedClip(), 0.1, 30, 1);
        }
        ASSERT_TRUE(f);
        // Turned as players show it: the first column of the picture becomes its bottom row.
        EXPECT_EQ(f->size(), QSize(48, 64));
        EXPECT_EQ(bitsAlong(*f, {24, 59}, {0, -8}), 3);
        EXPECT_EQ(qRed(f->pixel(24, 4)), 0);
    }
}

TEST(VideoFrameProvider, ColoursFollowTheMatrixAndRange)
{
    struct Case {
        const char *name;
        QSize size;
        const char *matrix;  // the encoder's conversion
        const char *range;
        QStringList tags;
    };
    const Case cases[] = {
        // 1280 wide counts as HD.
        {"hd-tagged", {1280, 64}, "bt709", "tv", {"-colorspace", "bt709", "-color_range", "tv"}},
        {"hd-untagged", {1280, 64}, "bt709", "tv", {}},
        {"sd-untagged", {64, 48}, "bt601", "tv", {}},
        {"sd-tagged-709", {64, 48}, "bt709", "tv", {"-colorspace", "bt709"}},
        {"full-range", {64, 48}, "bt601", "pc", {"-colorspace", "smpte170m", "-color_range", "pc"}},
    };
    const QColor want(200, 50, 100);
    QStringList args;
    for (const Case &c : cases) {
        const QString filter = QStringLiteral("color=c=0xC83264:s=%1x%2:r=30:d=0.04,format=rgb24,"
                                              "scale=out_color_matrix=%3:out_range=%4,format=yuv420p")
                                   .arg(c.size.width())
                                   .arg(c.size.height())
                                   .arg(QLatin1String(c.matrix), QLatin1String(c.range));
        args << "-f" << "lavfi" << "-i" << filter;
    }
    for (int i = 0; i < int(std::size(cases)); ++i)
        args << "-map" << QString::number(i) << "-c:v" << "libx264" << "-preset" << "ultrafast" << "-threads" << "1" << "-qp" << "0"
             << cases[i].tags
             << QStringLiteral("@dir/%1.mp4").arg(QLatin1String(cases[i].name));
    encode(args);
    VideoFrameProvider p(true);
    for (const Case &c : cases) {
        const QString path = fixtureDir().filePath(QStringLiteral("%1.mp4").arg(QLatin1String(c.name)));
        const std::optional<QImage> f = p.frame(path, 0, 30, 1);
        ASSERT_TRUE(f) << c.name;
        const QColor got = f->pixelColor(f->width() / 2, f->height() / 2);
        EXPECT_NEAR(got.red(), want.red(), 3) << c.name;
        EXPECT_NEAR(got.green(), want.green(), 3) << c.name;
        EXPECT_NEAR(got.blue(), want.blue(), 3) << c.name;
    }
}
