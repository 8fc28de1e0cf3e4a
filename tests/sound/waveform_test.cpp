/*
 * Checks that samples, raw or from a file, reduce to one peak per 80, scaled to at most 1, and
 * that the shared cache answers empty until its `loaded` signal arrives through the event loop.
 */
#include "sound/sound_file.h"
#include "sound/waveform.h"
#include "sound_test_support.h"
#include "../support/patience.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace quorl;

TEST(Waveform, PeaksPerTenMilliseconds)
{
    EXPECT_EQ(Waveform::peaksOf(QList<qint16>(20000, 0)).size(), 250);
    // 250 full groups take 20000 samples; the 40 left over still get a peak of their own.
    const QList<float> odd = Waveform::peaksOf(QList<qint16>(20040, 100));
    EXPECT_EQ(odd.size(), 251);
    EXPECT_FLOAT_EQ(odd.last(), 100.0f / 32767);
    QList<qint16> square(800);
    // 32768 / 32767 is just over 1, so the exact match below needs the peak capped.
    for (qsizetype i = 0; i < square.size(); ++i)
        square[i] = i % 2 ? -32768 : 32767;
    EXPECT_EQ(Waveform::peaksOf(square), QList<float>(10, 1.0f));

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("w.wav"));
    AudioIO::write(test::monoSine(2.5, 44100, 440, 0.5), path);
    const auto w = Waveform::load(path);
    ASSERT_TRUE(w);
    EXPECT_NEAR(double(w->peaks.size()), 250, 1);
    // Ten milliseconds hold 4.4 cycles of 440 Hz, so every peak catches a crest.
    EXPECT_NEAR(w->peaks[100], 0.5, 0.05);
    EXPECT_FALSE(Waveform::load(dir.filePath(QStringLiteral("none.wav"))));
}

TEST(Waveform, CacheLoadsOncePerPath)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("c.wav"));
    AudioIO::write(test::monoSine(1, 8000), path);
    WaveformCache &cache = WaveformCache::shared();
    QSignalSpy spy(&cache, &WaveformCache::loaded);
    EXPECT_FALSE(cache.waveform(path));
    EXPECT_FALSE(cache.waveform(path));  // the second asker waits for the same load
    ASSERT_TRUE(spy.wait(quorl::test::patience));
    EXPECT_EQ(spy.count(), 1);
    ASSERT_TRUE(cache.waveform(path));
    EXPECT_EQ(cache.waveform(path)->peaks.size(), 100);
    const QString missing = dir.filePath(QStringLiteral("missing.wav"));
    EXPECT_FALSE(cache.waveform(missing));
    // A failed load sends no signal, so this wait lasts its full 300 ms.
    EXPECT_FALSE(spy.wait(300));
    EXPECT_FALSE(cache.waveform(missing));
}
