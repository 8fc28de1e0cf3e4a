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
#include <functional>
#include <optional>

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

// Runs a child case against a sound server of its own.
void runOnPrivateServer(const QString &child, const QString &which)
{
    if (!test::PrivatePulse::available())
        GTEST_SKIP() << "PulseAudio is not installed here";
    test::PrivatePulse pulse;
    ASSERT_TRUE(pulse.start());
    EXPECT_TRUE(test::runChild(child, childEnvironment(which, pulse.address())));
}

}  // namespace

TEST(AudioDevice, PlaysThroughAPrivateServerAndRecordsItBack)
{
    runOnPrivateServer(QStringLiteral("AudioDeviceChild.RoundTrip"), QStringLiteral("roundtrip"));
}

TEST(AudioDevice, CountInClicksSoundOnTheirBeats)
{
    runOnPrivateServer(QStringLiteral("AudioDeviceChild.CountIn"), QStringLiteral("countin"));
}

TEST(AudioDevice, AFadedInStartBeginsInSilence)
{
    runOnPrivateServer(QStringLiteral("AudioDeviceChild.FadeIn"), QStringLiteral("fadein"));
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

namespace {

// A take of the sink's monitor (the private server's only input) and the host time of its
// first frame, recorded while `during` runs.
struct Heard {
    PCM take;
    double start = 0;
};

std::optional<Heard> listen(const std::function<void()> &during)
{
    AudioRecorder listener;
    std::optional<RecordingResult> result;
    const double before = HostClock::now();
    listener.start({0, 120, 4, 0.7, {}}, [] {}, [&](const RecordingResult &r) { result = r; });
    if (!QTest::qWaitFor([&] { return listener.phase().kind == AudioRecorder::PhaseKind::recording; }, 30000)) {
        ADD_FAILURE() << "the listening take never began";
        return std::nullopt;
    }
    during();
    listener.stop();
    if (!QTest::qWaitFor([&] { return result.has_value(); }, 30000) || !result->ok()) {
        ADD_FAILURE() << (result ? result->error.toStdString() : "no take");
        return std::nullopt;
    }
    Heard heard{AudioIO::read(*result->path), before + AudioRecorder::setupLead};
    QFile::remove(*result->path);
    return heard;
}

double peakBetween(const Heard &h, double from, double to)
{
    const QList<float> &x = h.take.channels[0];
    const qsizetype first = std::max<qsizetype>(0, qsizetype((from - h.start) * h.take.rate));
    const qsizetype last = std::min<qsizetype>(x.size(), qsizetype((to - h.start) * h.take.rate));
    float peak = 0;
    for (qsizetype i = first; i < last; ++i)
        peak = std::max(peak, std::abs(x[i]));
    return peak;
}

}  // namespace

// Another recorder counts in while a plain take listens to the sink: every click is heard at
// its beat and at its volume, the first of the bar louder. The listening take's clock can only
// place what it hears late, never early (by about 5 ms, as the round trip shows, and by up to
// 25 ms on a busy machine), so a click may lie from 5 ms before its beat to 30 ms after it.
TEST(AudioDeviceChild, CountIn)
{
    if (!isChild("countin"))
        GTEST_SKIP() << "runs in a child process";
    QStandardPaths::setTestModeEnabled(true);
    const AudioRecorder::Settings settings{1, 150, 4, 0.8, {}};  // four beats of 0.4 s
    double countInStart = 0;
    const std::optional<Heard> heard = listen([&] {
        AudioRecorder counting;
        const double before = HostClock::now();
        counting.start(settings, [] {}, [](const RecordingResult &) {});
        countInStart = before + AudioRecorder::setupLead;
        EXPECT_TRUE(QTest::qWaitFor([&] { return counting.phase().kind == AudioRecorder::PhaseKind::recording; }, 30000));
        QTest::qWait(300);
        counting.cancel();
    });
    ASSERT_TRUE(heard);
    const QList<float> &x = heard->take.channels[0];
    const double rate = heard->take.rate;
    for (int k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        const double beat = countInStart + 0.4 * k;
        const double volume = 0.8 * (k == 0 ? 0.9 : 0.6);
        // The click's first loud frame, searched for from 100 ms before its beat.
        const qsizetype from = std::max<qsizetype>(0, qsizetype((beat - 0.1 - heard->start) * rate));
        const qsizetype to = std::min<qsizetype>(x.size(), from + qsizetype(0.2 * rate));
        qsizetype onset = -1;
        for (qsizetype i = from; i < to && onset < 0; ++i)
            if (std::abs(x[i]) > 0.25 * volume)
                onset = i;
        ASSERT_GE(onset, 0) << "no click near its beat";
        const double at = heard->start + double(onset) / rate;
        const double peak = peakBetween(*heard, at, at + 0.035);
        std::fprintf(stderr, "count-in: beat %d heard %.1f ms from its time, peak %.3f of %.3f\n", k + 1, (at - beat) * 1000,
                     peak, volume);
        EXPECT_GT(at - beat, -0.005);
        EXPECT_LT(at - beat, 0.03);
        EXPECT_NEAR(peak, volume, 0.1 * volume);
    }
}

// A soundtrack heard at full volume, stopped, and started again fading in over 2 s: the new
// start is silent, nothing louder than its fade allows is heard in its first 50 ms (not the old
// level for a block), and the tone is there a second later. Started three times, as where the
// start falls in the output's block decides how much of the old level a ramp would carry.
TEST(AudioDeviceChild, FadeIn)
{
    if (!isChild("fadein"))
        GTEST_SKIP() << "runs in a child process";
    QStandardPaths::setTestModeEnabled(true);
    QTemporaryDir dir;
    const PCM tone = test::monoSine(4, 48000, 440, 0.5);
    const QString file = dir.filePath(QStringLiteral("tone.wav"));
    AudioIO::write(PCM({tone.channels[0], tone.channels[0]}, 48000), file);
    QuorlDocument doc;
    Soundtrack s;
    s.path = file;
    s.sourceDuration = 4;
    doc.soundtrack = s;

    QList<double> starts;  // host times of the faded-in starts' clocks
    const std::optional<Heard> heard = listen([&] {
        AudioPreview preview;
        // Played as the editor plays: its clock starts with the first tick.
        const auto play = [&](double fadeIn, double start, qint64 ms) {
            doc.soundtrack->fadeIn = fadeIn;
            doc.soundtrack->start = start;
            const PlaybackAnchor clock{0, HostClock::now()};
            QElapsedTimer t;
            t.start();
            while (t.elapsed() < ms) {
                preview.sync(doc, std::max(0.0, HostClock::now() - clock.host), true, clock);
                QTest::qWait(10);
            }
            preview.stopAll();
            QTest::qWait(300);
            return clock.host;
        };
        for (int k = 0; k < 3; ++k) {
            play(0, 0, 400);
            // A second into the file, which the voice still holds, now fading in.
            starts.append(play(2, -1, k < 2 ? 300 : 1400));
        }
    });
    ASSERT_TRUE(heard);
    ASSERT_EQ(starts.size(), 3);
    // The start lead puts the first frame 30 ms after the clock's start.
    for (const double host : starts) {
        const double start = peakBetween(*heard, host - 0.1, host + 0.03 + 0.05);
        std::fprintf(stderr, "fade-in: peak %.4f in the first 50 ms\n", start);
        EXPECT_LT(start, 0.03);
    }
    const double later = peakBetween(*heard, starts.last() + 1.0, starts.last() + 1.2);
    std::fprintf(stderr, "fade-in: peak %.3f a second later\n", later);
    EXPECT_GT(later, 0.15);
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
