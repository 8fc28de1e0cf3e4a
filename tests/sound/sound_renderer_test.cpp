#include "sound/sound_chain.h"
#include "sound/sound_file.h"
#include "sound/sound_renderer.h"
#include "sound_test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <utime.h>

#include <gtest/gtest.h>

using namespace quorl;

namespace {

class SoundRenderer : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A cache folder of this test's own: ctest runs the tests as parallel processes, and a
        // shared folder emptied by one would vanish under another's write.
        qputenv("XDG_CACHE_HOME", cacheHome.path().toUtf8());
        ASSERT_TRUE(AudioRenderer::cacheFolder().startsWith(cacheHome.path()));
        AudioRenderer::shared().clearMemo();
        source = dir.filePath(QStringLiteral("src.wav"));
        AudioIO::write(test::stereoSine(2, 8000), source);
        track.path = source;
        track.sourceDuration = 2;
    }
    QTemporaryDir cacheHome;
    QTemporaryDir dir;
    QString source;
    Soundtrack track;
};

AudioOp gainOp(double db)
{
    return AudioOp(AudioOpKind::gain, true, std::nullopt, std::nullopt, {{QStringLiteral("db"), db}});
}

}  // namespace

TEST_F(SoundRenderer, KeyRules)
{
    const QList<AudioOp> ops{gainOp(-3), AudioOp(AudioOpKind::reverse)};
    const QString k = AudioRenderer::key(source, ops);
    EXPECT_EQ(k.size(), 32);
    EXPECT_EQ(k, k.toLower());
    QList<AudioOp> newIds = ops;
    newIds[0].id = QUuid::createUuid();
    newIds[0].enabled = false;  // the run's own flag is not part of the key
    EXPECT_EQ(AudioRenderer::key(source, newIds), k);
    QList<AudioOp> changed = ops;
    changed[0].params[QStringLiteral("db")] = -4;
    EXPECT_NE(AudioRenderer::key(source, changed), k);
    changed = ops;
    changed[1].start = 0.5;
    EXPECT_NE(AudioRenderer::key(source, changed), k);
    changed = ops;
    changed[1].end = 0.5;
    EXPECT_NE(AudioRenderer::key(source, changed), k);
    EXPECT_NE(AudioRenderer::key(source, {ops[1], ops[0]}), k);
    EXPECT_NE(AudioRenderer::key(dir.filePath(QStringLiteral("other.wav")), ops), k);
    EXPECT_EQ(AudioRenderer::key(dir.filePath(QStringLiteral("missing.wav")), {}).size(), 32);
    // A touched source file gets new keys.
    const QString before = AudioRenderer::key(source, {});
    utimbuf times{1000000000, 1000000000};
    ASSERT_EQ(utime(QFile::encodeName(source).constData(), &times), 0);
    EXPECT_NE(AudioRenderer::key(source, {}), before);

    // Disabled operations leave the run: all disabled means no cache file at all.
    track.ops = QList<AudioOp>{gainOp(-3)};
    const auto url = AudioRenderer::cacheURL(track);
    ASSERT_TRUE(url);
    EXPECT_TRUE(url->startsWith(AudioRenderer::cacheFolder()));
    EXPECT_TRUE(url->endsWith(QStringLiteral(".caf")));
    (*track.ops)[0].enabled = false;
    EXPECT_FALSE(AudioRenderer::cacheURL(track));
}

TEST_F(SoundRenderer, RendersOnceAndInstallsThePlaybackPath)
{
    EXPECT_EQ(AudioRenderer::shared().render(track), (AudioRenderer::Rendered{source, 2}));
    track.ops = QList<AudioOp>{gainOp(-6), AudioOp(AudioOpKind::trim, true, 0.5, 1.5)};
    const auto first = AudioRenderer::shared().render(track);
    EXPECT_EQ(first.path, *AudioRenderer::cacheURL(track));
    EXPECT_DOUBLE_EQ(first.duration, 1.0);
    EXPECT_EQ(track.playbackPath(), first.path);
    const QDateTime written = QFileInfo(first.path).lastModified();
    AudioRenderer::shared().clearMemo();
    const auto second = AudioRenderer::shared().render(track);  // from the file, nothing decoded
    EXPECT_EQ(second, first);
    EXPECT_EQ(QFileInfo(first.path).lastModified(), written);
    EXPECT_TRUE(AudioRenderer::shared().memoKeys().isEmpty());
    const PCM out = AudioIO::read(first.path);
    EXPECT_EQ(out.frameCount(), 8000);
    EXPECT_NEAR(out.peak(), 0.5f * std::pow(10.0f, -6.0f / 20), 1e-3);
    // A broken cache file counts as missing and is rendered again.
    QFile broken(first.path);
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly | QIODevice::Truncate));
    broken.write("junk");
    broken.close();
    EXPECT_DOUBLE_EQ(AudioRenderer::shared().render(track).duration, 1.0);
    EXPECT_EQ(AudioIO::read(first.path).frameCount(), 8000);
    // So does one cut short, as a crash leaves a cache file that had not reached the disk: its
    // header still promises every frame.
    ASSERT_TRUE(QFile::resize(first.path, QFileInfo(first.path).size() / 2));
    EXPECT_FALSE(AudioIO::probe(first.path));
    EXPECT_DOUBLE_EQ(AudioRenderer::shared().render(track).duration, 1.0);
    EXPECT_EQ(AudioIO::read(first.path).frameCount(), 8000);
    EXPECT_TRUE(AudioIO::probe(first.path));
}

// Chains tried one after another each start from the source: once the memo has let the decoded
// source go, it is still not decoded again. Seen by changing the file's samples behind the
// renderer's back while its size and time stay the same.
TEST_F(SoundRenderer, ChainsTriedInTurnDecodeTheSourceOnce)
{
    AudioRenderer &r = AudioRenderer::shared();
    const auto tryGains = [&](int count) {
        for (int i = 1; i <= count; ++i) {
            track.ops = QList<AudioOp>{gainOp(-i)};
            r.processed(track);
        }
        ASSERT_FALSE(r.memoKeys().contains(AudioRenderer::key(source, {})));
    };
    const auto replaceSamples = [&](double amplitude) {
        struct stat before{};
        ASSERT_EQ(::stat(QFile::encodeName(source).constData(), &before), 0);
        AudioIO::write(test::stereoSine(2, 8000, 440, amplitude), source);
        const timespec times[2] = {before.st_atim, before.st_mtim};
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(source).constData(), times, 0), 0);
        ASSERT_EQ(QFileInfo(source).size(), before.st_size);
    };
    const auto unchangedPeak = [&] {
        track.ops = QList<AudioOp>{gainOp(0)};
        return r.processed(track).peak();
    };
    tryGains(4);
    replaceSamples(0.25);
    EXPECT_NEAR(unchangedPeak(), 0.5f, 1e-3);

    // A source too long for the memo to spare is not kept.
    r.clearMemo();
    r.setMemoSampleLimit(2 * 2 * 16000 - 4);
    tryGains(1);
    replaceSamples(0.5);
    EXPECT_NEAR(unchangedPeak(), 0.5f, 1e-3);

    // One of up to half the memo's samples is kept: a sound of several minutes, of which the
    // memo holds only three, is not decoded again for every edit once the memo is full.
    r.clearMemo();
    r.setMemoSampleLimit(100000);
    tryGains(3);
    replaceSamples(0.25);
    EXPECT_NEAR(unchangedPeak(), 0.5f, 1e-3);
    r.setMemoSampleLimit(120000000);
    r.clearMemo();
}

// A long sound's channels are mapped afresh by the allocator and given back when freed, so every
// new one costs a page fault per 4 KiB when first written, which on a virtual machine took ten
// times longer than the gain that wrote it. Once the memo lets results go, the next edits reuse
// their memory: counted in page faults, not in time.
TEST_F(SoundRenderer, GainsTriedInTurnOnALongSoundReuseTheMemoryTheMemoLetsGo)
{
    // Three minutes of mono at 48 kHz: 34.6 MB, longer than the allocator keeps for reuse.
    const double seconds = 180, rate = 48000;
    const QString longSource = dir.filePath(QStringLiteral("long.wav"));
    AudioIO::write(PCM({test::sine(220, 0.5, seconds, rate)}, rate), longSource);
    Soundtrack s;
    s.path = longSource;
    s.sourceDuration = seconds;
    AudioRenderer &r = AudioRenderer::shared();
    const auto faults = [] {
        rusage u{};
        getrusage(RUSAGE_THREAD, &u);
        return u.ru_minflt + u.ru_majflt;
    };
    const qint64 pages = qint64(seconds * rate) * qint64(sizeof(float)) / 4096;
    for (int i = 1; i <= 6; ++i) {
        s.ops = QList<AudioOp>{gainOp(-i)};
        const long before = faults();
        const PCM made = r.processed(s);
        const long taken = faults() - before;
        // The first edits fill the memo (the source and three results), which needs new memory.
        if (i >= 5) {
            EXPECT_LT(taken, pages / 16) << "gain " << -i << " dB";
        }
        // Written over memory that held other sounds: every sample is the gain's own.
        if (i == 6) {
            EXPECT_TRUE(made == AudioProcessor::apply(gainOp(-i), r.source(longSource)));
        }
    }
    r.clearMemo();
}

TEST_F(SoundRenderer, MemoLimits)
{
    AudioRenderer &r = AudioRenderer::shared();
    for (int i = 0; i < 5; ++i)
        r.remember(QString::number(i), PCM::zeros(1, 10, 8000));
    EXPECT_EQ(r.memoKeys(), (QStringList{"1", "2", "3", "4"}));
    // One sound over the sample limit stays alone until the next one is stored.
    r.setMemoSampleLimit(1000);
    r.remember(QStringLiteral("big"), PCM::zeros(1, 1250, 8000));
    EXPECT_EQ(r.memoKeys(), QStringList{QStringLiteral("big")});
    r.remember(QStringLiteral("next"), PCM::zeros(1, 10, 8000));
    EXPECT_EQ(r.memoKeys(), QStringList{QStringLiteral("next")});
    r.remember(QStringLiteral("fits"), PCM::zeros(2, 495, 8000));
    EXPECT_EQ(r.memoKeys(), (QStringList{"next", "fits"}));  // 1000 samples in all: at the limit
    r.setMemoSampleLimit(120000000);
    r.clearMemo();
}
