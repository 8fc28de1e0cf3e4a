// Real sound through a private PulseAudio server with a null sink, and the same code with no
// server at all. Qt Multimedia connects to the sound server once per process, so each case runs
// in a child process of this suite, pointed at its server (or at none) by PULSE_SERVER.

#include "model/media_error.h"
#include "sound/audio_preview.h"
#include "sound/audio_recorder.h"
#include "sound/host_clock.h"
#include "sound/sound_file.h"
#include "sound_test_support.h"
#include "../support/private_pulse.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <cmath>

using namespace quorl;

namespace {

const char *childKey = "QUORL_AUDIO_CHILD";

QProcessEnvironment childEnvironment(const QString &which, const QString &server)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(childKey), which);
    env.insert(QStringLiteral("PULSE_SERVER"), server);
    return env;
}

bool isChild(const char *which)
{
    return qgetenv(childKey) == which;
}

}  // namespace

TEST(AudioDevice, PlaysThroughAPrivateServerAndRecordsItBack)
{
    if (!test::PrivatePulse::available())
        GTEST_SKIP() << "PulseAudio is not installed here";
    test::PrivatePulse pulse;
    ASSERT_TRUE(pulse.start());
    EXPECT_TRUE(test::runChild(QStringLiteral("AudioDeviceChild.RoundTrip"), childEnvironment(QStringLiteral("roundtrip"), pulse.address())));
}

TEST(AudioDevice, WithoutAServerPlaybackIsSilentAndRecordingRefuses)
{
    QTemporaryDir nowhere;
    EXPECT_TRUE(test::runChild(QStringLiteral("AudioDeviceChild.NoServer"),
                         childEnvironment(QStringLiteral("noserver"), QStringLiteral("unix:") + nowhere.filePath(QStringLiteral("none")))));
}

// ---- the children ----------------------------------------------------------------------------------

// A second of silence, then 440 Hz: the take must hold the tone where the playhead put it.
TEST(AudioDeviceChild, RoundTrip)
{
    if (!isChild("roundtrip"))
        GTEST_SKIP() << "runs in a child process";
    QStandardPaths::setTestModeEnabled(true);
    QTemporaryDir dir;
    PCM sound = PCM::zeros(2, 48000, 48000);
    const PCM tone = test::stereoSine(2, 48000, 440, 0.5);
    sound = PCM::concat({sound, PCM({tone.channels[0], tone.channels[0]}, 48000)}, 48000, 2, 0);
    const QString file = dir.filePath(QStringLiteral("tone.wav"));
    AudioIO::write(sound, file);

    QuorlDocument doc;
    Soundtrack s;
    s.path = file;
    s.sourceDuration = 3;
    doc.soundtrack = s;

    AudioRecorder recorder;
    std::optional<RecordingResult> result;
    const double before = HostClock::now();
    recorder.start({0, 120, 4, 0.7, {}}, [] {}, [&](const RecordingResult &r) { result = r; });
    const double recordStart = before + AudioRecorder::setupLead;
    ASSERT_TRUE(QTest::qWaitFor([&] { return recorder.phase().kind == AudioRecorder::PhaseKind::recording; }, 30000));

    AudioPreview preview;
    // The playhead's document time 0 is heard half a second from now; playback ticks every 10 ms.
    const PlaybackAnchor clock{0, HostClock::now() + 0.5};
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 3800) {
        const double time = std::max(0.0, HostClock::now() - clock.host);
        preview.sync(doc, time, true, clock);
        QTest::qWait(10);
    }
    EXPECT_TRUE(preview.hasOutput());
    preview.stopAll();
    recorder.stop();
    // The input the server still holds is read before the take is handed on.
    ASSERT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, 30000));
    ASSERT_TRUE(result && result->ok()) << (result ? result->error.toStdString() : "no result");
    const PCM take = AudioIO::read(*result->path);
    QFile::remove(*result->path);
    ASSERT_GT(take.frameCount(), 48000);
    const QList<float> &x = take.channels[0];
    const double rate = take.rate;

    qsizetype onset = -1;
    for (qsizetype i = 0; i < x.size(); ++i)
        if (std::abs(x[i]) > 0.1f) {
            onset = i;
            break;
        }
    ASSERT_GE(onset, 0) << "the tone never reached the take";
    const double heardAt = recordStart + double(onset) / rate;
    const double expected = clock.host + 1.0;
    std::fprintf(stderr, "round trip: onset %.1f ms from the playhead\n", (heardAt - expected) * 1000);
    EXPECT_NEAR(heardAt, expected, 0.05);

    // The tone's pitch from rising zero crossings (interpolated between samples) over three
    // half-second windows. A device glitch under load may break one window; blocks placed off
    // their line, as a sink's bursts make them, shift every window.
    std::vector<double> frequencies;
    for (double from : {0.2, 0.7, 1.2}) {
        std::vector<double> rises;
        const qsizetype first = onset + qsizetype(from * rate), last = first + qsizetype(0.5 * rate);
        for (qsizetype i = first; i + 1 < x.size() && i < last; ++i)
            if (x[i] <= 0 && x[i + 1] > 0)
                rises.push_back(double(i) + double(-x[i]) / double(x[i + 1] - x[i]));
        ASSERT_GT(rises.size(), 200u) << from;
        frequencies.push_back(double(rises.size() - 1) / ((rises.back() - rises.front()) / rate));
        std::fprintf(stderr, "round trip: %.2f Hz from %.1f s\n", frequencies.back(), from);
    }
    std::sort(frequencies.begin(), frequencies.end());
    EXPECT_NEAR(frequencies[1], 440, 1);
}

TEST(AudioDeviceChild, NoServer)
{
    if (!isChild("noserver"))
        GTEST_SKIP() << "runs in a child process";
    QStandardPaths::setTestModeEnabled(true);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("tone.wav"));
    AudioIO::write(test::stereoSine(1, 48000), file);
    QuorlDocument doc;
    Soundtrack s;
    s.path = file;
    s.sourceDuration = 1;
    doc.soundtrack = s;

    AudioPreview preview;
    QElapsedTimer t;
    t.start();
    preview.sync(doc, 0, true, PlaybackAnchor{0, HostClock::now()});
    EXPECT_FALSE(preview.hasOutput());
    ASSERT_NE(preview.soundtrackPlayer(), nullptr);
    EXPECT_NE(preview.soundtrackPlayer()->rate(), 0);  // the clock runs on, silently
    preview.stopAll();

    AudioRecorder recorder;
    bool finished = false;
    try {
        recorder.start({}, [] {}, [&](const RecordingResult &) { finished = true; });
        ADD_FAILURE() << "recording started without a device";
    } catch (const MediaError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("No microphone or audio input is available."));
    }
    EXPECT_FALSE(recorder.isRecording());
    EXPECT_FALSE(finished);
    // Nothing waited on the missing server.
    EXPECT_LT(t.elapsed(), 20000);
}
