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
#include <cstring>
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
void runOnPrivateServer(const QString &child, const QString &which, bool keepAwake = true)
{
    if (!test::PrivatePulse::available())
        GTEST_SKIP() << "PulseAudio is not installed here";
    test::PrivatePulse pulse;
    ASSERT_TRUE(pulse.start(keepAwake));
    EXPECT_TRUE(test::runChild(child, childEnvironment(which, pulse.address())));
}

}  // namespace

TEST(AudioDevice, PlaysThroughAPrivateServerAndRecordsItBack)
{
    runOnPrivateServer(QStringLiteral("AudioDeviceChild.RoundTrip"), QStringLiteral("roundtrip"));
}

TEST(AudioDevice, CountInClicksSoundOnTheirBeats)
{
    runOnPrivateServer(QStringLiteral("AudioDeviceChild.CountIn"), QStringLiteral("countin"), false);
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

// The sink's monitor as parec hears it, mono at 48 kHz. It is a process of its own, so listening
// warms up nothing of this process's sound; and it asks for no short latency, so a sink that
// sleeps in blocks of two seconds goes on doing so, its monitor's sound arriving a block at once.
class MonitorRecording {
public:
    bool start()
    {
        file_ = dir_.filePath(QStringLiteral("monitor.raw"));
        parec_.setStandardOutputFile(file_);
        parec_.setStandardErrorFile(QProcess::nullDevice());
        parec_.start(QStringLiteral("parec"), {QStringLiteral("--raw"), QStringLiteral("--format=float32le"), QStringLiteral("--rate=48000"),
                                               QStringLiteral("--channels=1"), QStringLiteral("--device=quorl_null.monitor")});
        return parec_.waitForStarted(30000) && QTest::qWaitFor([&] { return QFileInfo(file_).size() > 0; }, 60000);
    }
    // Returns as a new block arrives after a pause, when the sink has just begun to sleep (or
    // after three blocks' time, should it not sleep).
    void awaitBlock()
    {
        QElapsedTimer quiet;
        quiet.start();
        qint64 size = QFileInfo(file_).size();
        (void)QTest::qWaitFor(
            [&] {
                const qint64 now = QFileInfo(file_).size();
                if (now == size)
                    return false;
                const bool paused = quiet.elapsed() > 500;
                size = now;
                quiet.restart();
                return paused;
            },
            6000);
    }
    QList<float> stop()
    {
        ::kill(pid_t(parec_.processId()), SIGTERM);
        if (!parec_.waitForFinished(10000))
            parec_.kill();
        parec_.waitForFinished();
        QFile f(file_);
        if (!f.open(QIODevice::ReadOnly))
            return {};
        const QByteArray bytes = f.readAll();
        QList<float> x(bytes.size() / qsizetype(sizeof(float)));
        std::memcpy(x.data(), bytes.constData(), size_t(x.size()) * sizeof(float));
        return x;
    }
    ~MonitorRecording()
    {
        if (parec_.state() != QProcess::NotRunning) {
            parec_.kill();
            parec_.waitForFinished();
        }
    }

private:
    QTemporaryDir dir_;
    QString file_;
    QProcess parec_;
};

// A tenth of a second of 600 Hz played by a process of its own; true once it has played.
bool playMarker()
{
    QTemporaryDir dir;
    const QList<float> tone = test::sine(600, 0.5, 0.1, 48000);
    const QString file = dir.filePath(QStringLiteral("marker.raw"));
    QFile f(file);
    if (!f.open(QIODevice::WriteOnly) || f.write(reinterpret_cast<const char *>(tone.constData()), tone.size() * qsizetype(sizeof(float))) < 0)
        return false;
    f.close();
    QProcess pacat;
    pacat.setStandardOutputFile(QProcess::nullDevice());
    pacat.start(QStringLiteral("pacat"), {QStringLiteral("--playback"), QStringLiteral("--raw"), QStringLiteral("--format=float32le"),
                                          QStringLiteral("--rate=48000"), QStringLiteral("--channels=1"), file});
    return pacat.waitForStarted(30000) && pacat.waitForFinished(60000) && pacat.exitCode() == 0;
}

// The frames at which sound rises above `threshold` after at least 0.1 s below it.
QList<qsizetype> onsets(const QList<float> &x, double rate, float threshold)
{
    QList<qsizetype> at;
    const qsizetype quiet = qsizetype(0.1 * rate);
    qsizetype last = -quiet;  // the last loud frame
    for (qsizetype i = 0; i < x.size(); ++i) {
        if (std::abs(x[i]) <= threshold)
            continue;
        if (i - last >= quiet)
            at.append(i);
        last = i;
    }
    return at;
}

float peakOf(const QList<float> &x, qsizetype from, qsizetype frames)
{
    float peak = 0;
    for (qsizetype i = std::max<qsizetype>(from, 0); i < std::min(x.size(), from + frames); ++i)
        peak = std::max(peak, std::abs(x[i]));
    return peak;
}

}  // namespace

// Count-ins through a sink that must be woken, heard by parec on its monitor, the first of a
// fresh process among them: every click sounds a beat after the one before at its volume, the
// first of each bar louder, and the take begins where the last beat ends. A tone played during
// the take and heard in both places ties the take's frames to what parec heard, so no clock of
// this process is trusted. The monitor hands over what the sink plays a block ahead of time (30
// ms once the count-in has woken it), and a take of the monitor, placed by when its input
// arrives, begins that much and a few ms more late: 35 to 50 ms here, as before the count-in
// waited for its output.
TEST(AudioDeviceChild, CountIn)
{
    if (!isChild("countin"))
        GTEST_SKIP() << "runs in a child process";
    QStandardPaths::setTestModeEnabled(true);
    struct Run {
        const char *what;
        AudioRecorder::Settings settings;
        double beat;
    };
    const Run runs[] = {
        {"the process's first count-in, one bar of four at 120 bpm", {1, 120, 4, 0.8, {}}, 0.5},
        {"a later one, two bars of three at 200 bpm", {2, 200, 3, 0.8, {}}, 0.3},
    };
    MonitorRecording monitor;
    ASSERT_TRUE(monitor.start());
    QList<qsizetype> markerInTake;
    for (const Run &run : runs) {
        SCOPED_TRACE(run.what);
        // The click output joins the sleeping sink at the start of a block, as late as it can.
        monitor.awaitBlock();
        AudioRecorder recorder;
        std::optional<RecordingResult> result;
        recorder.start(run.settings, [] {}, [&](const RecordingResult &r) { result = r; });
        ASSERT_TRUE(QTest::qWaitFor([&] { return recorder.phase().kind == AudioRecorder::PhaseKind::recording; }, 30000));
        QTest::qWait(300);
        ASSERT_TRUE(playMarker());
        QTest::qWait(300);
        recorder.stop();
        ASSERT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, 30000));
        ASSERT_TRUE(result->ok()) << result->error.toStdString();
        const PCM take = AudioIO::read(*result->path);
        QFile::remove(*result->path);
        ASSERT_EQ(take.rate, 48000);
        const QList<qsizetype> inTake = onsets(take.channels[0], take.rate, 0.1f);
        ASSERT_EQ(inTake.size(), 1) << "the take should hold the tone alone";
        markerInTake.append(inTake[0]);
        QTest::qWait(300);
    }
    const QList<float> heard = monitor.stop();
    const double rate = 48000;
    const QList<qsizetype> at = onsets(heard, rate, 0.1f);
    for (const qsizetype a : at)
        std::fprintf(stderr, "count-in: sound at %.4f s, peak %.3f\n", double(a) / rate, peakOf(heard, a, 1680));

    qsizetype next = 0;
    for (qsizetype r = 0; r < qsizetype(std::size(runs)); ++r) {
        const Run &run = runs[r];
        SCOPED_TRACE(run.what);
        const qint64 perBar = run.settings.beatsPerBar;
        const qint64 beats = run.settings.countInBars * perBar;
        // Every click, then the tone.
        ASSERT_GE(at.size(), next + beats + 1) << "clicks are missing";
        const qsizetype first = at[next];
        for (qint64 k = 0; k < beats; ++k) {
            SCOPED_TRACE(k + 1);
            const qsizetype onset = at[next + k];
            const double off = double(onset - first) / rate - double(k) * run.beat;
            const float volume = float(run.settings.clickVolume) * (k % perBar == 0 ? 0.9f : 0.6f);
            const float peak = peakOf(heard, onset, 1680);
            std::fprintf(stderr, "count-in: beat %lld heard %.1f ms from its time, peak %.3f of %.3f\n", static_cast<long long>(k + 1),
                         off * 1000, peak, volume);
            EXPECT_NEAR(off, 0, 0.015);
            EXPECT_NEAR(peak, volume, 0.1 * volume);
        }
        // Where the take's first frame was heard, from the tone's place in both.
        const qsizetype tone = at[next + beats];
        const double takeStart = double(tone - markerInTake[r]) / rate;
        const double countInEnd = double(first) / rate + double(beats) * run.beat;
        std::fprintf(stderr, "count-in: the take begins %.1f ms from the end of the count-in\n", (takeStart - countInEnd) * 1000);
        EXPECT_GT(takeStart - countInEnd, -0.025);
        EXPECT_LT(takeStart - countInEnd, 0.075);
        next += beats + 1;
    }
    EXPECT_EQ(at.size(), next) << "a sound where none should be";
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
