// Real sound through a private PulseAudio server with a null sink, and the same code with no
// server at all. Qt Multimedia connects to the sound server once per process, so each case runs
// in a child process of this suite, pointed at its server (or at none) by PULSE_SERVER.

#include "model/media_error.h"
#include "sound/audio_preview.h"
#include "sound/audio_recorder.h"
#include "sound/host_clock.h"
#include "sound/sound_file.h"
#include "sound_test_support.h"
#include "../support/patience.h"
#include "../support/private_pulse.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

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
    QProcessEnvironment env = childEnvironment(which, pulse.address());
    env.insert(QStringLiteral("QUORL_PULSE_PID"), QString::number(pulse.pid()));
    EXPECT_TRUE(test::runChild(child, env));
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

TEST(AudioDevice, ATakeBeginsWhereACountInHeldUpByAStalledOutputEnds)
{
    runOnPrivateServer(QStringLiteral("AudioDeviceChild.CountInThroughAStall"), QStringLiteral("countinstall"));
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
    ASSERT_TRUE(QTest::qWaitFor([&] { return recorder.phase().kind == AudioRecorder::PhaseKind::recording; }, test::patience));

    AudioPreview preview;
    // Plays as the editor does, ticking every 10 ms, until `done`.
    const auto play = [&](const PlaybackAnchor &clock, const std::function<bool()> &done) {
        (void)QTest::qWaitFor(
            [&] {
                preview.sync(doc, std::max(clock.time, clock.time + HostClock::now() - clock.host), true, clock);
                QTest::qWait(10);
                return done();
            },
            test::patience);
    };
    // The output keeps in step with the playhead: one that begins to play late (a loaded machine
    // may take seconds to set up a stream) skips what it missed. It is set going first, on the
    // tone from its start again and again until the take hears it, so that the tone below is
    // played whole.
    bool heard = false;
    for (QDeadlineTimer deadline(test::patience); !heard && !deadline.hasExpired();) {
        const PlaybackAnchor warm{1, HostClock::now()};
        play(warm, [&] { return (heard = recorder.level() > 0.1f) || HostClock::now() > warm.host + 1.5; });
        preview.stopAll();
    }
    ASSERT_TRUE(heard) << "the preview never reached the take";
    // The playhead's document time 0 is heard half a second from now.
    const PlaybackAnchor clock{0, HostClock::now() + 0.5};
    play(clock, [&] { return HostClock::now() > clock.host + 3.3; });
    EXPECT_TRUE(preview.hasOutput());
    preview.stopAll();
    recorder.stop();
    // The input the server still holds is read before the take is handed on.
    ASSERT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, test::patience));
    ASSERT_TRUE(result && result->ok()) << (result ? result->error.toStdString() : "no result");
    const PCM take = AudioIO::read(*result->path);
    QFile::remove(*result->path);
    ASSERT_GT(take.frameCount(), 48000);
    const QList<float> &x = take.channels[0];
    const double rate = take.rate;

    // Where the tone begins and ends in the take, against where the playhead put them, after the
    // tone that set the output going (the file's first second is silence). On a loaded machine
    // the output may stall a moment at one edge: either may be off then, but not both, as they
    // are when the take or the tone is misplaced.
    qsizetype onset = -1, end = -1;
    for (qsizetype i = std::max<qsizetype>(0, qsizetype((clock.host + 0.5 - recordStart) * rate)); i < x.size(); ++i)
        if (std::abs(x[i]) > 0.1f) {
            onset = onset < 0 ? i : onset;
            end = i + 1;
        }
    ASSERT_GE(onset, 0) << "the tone never reached the take";
    const double onsetOff = recordStart + double(onset) / rate - (clock.host + 1.0);
    const double endOff = recordStart + double(end) / rate - (clock.host + 3.0);
    std::fprintf(stderr, "round trip: onset %.1f ms, end %.1f ms from the playhead\n", onsetOff * 1000, endOff * 1000);
    EXPECT_LT(std::min(std::abs(onsetOff), std::abs(endOff)), 0.05);

    // The tone's pitch from rising zero crossings (interpolated between samples) between its
    // edges: the median period gives it. A device glitch under load (a gap, a skipped block)
    // spoils the period it falls in; blocks placed off their line, as a sink's bursts make them,
    // spoil one in every block, about one period in twenty.
    std::vector<double> periods;
    double rise = -1;
    for (qsizetype i = onset + qsizetype(0.05 * rate); i + 1 < end - qsizetype(0.05 * rate); ++i)
        if (x[i] <= 0 && x[i + 1] > 0) {
            const double at = double(i) + double(-x[i]) / double(x[i + 1] - x[i]);
            if (rise >= 0)
                periods.push_back(at - rise);
            rise = at;
        }
    ASSERT_GT(periods.size(), 200u);
    std::vector<double> sorted = periods;
    std::sort(sorted.begin(), sorted.end());
    const double period = sorted[sorted.size() / 2];
    const auto spoiled = std::count_if(periods.begin(), periods.end(), [period](double p) { return std::abs(p - period) > 0.01 * period; });
    std::fprintf(stderr, "round trip: %.2f Hz, %lld of %zu periods spoiled\n", rate / period, static_cast<long long>(spoiled), periods.size());
    EXPECT_NEAR(rate / period, 440, 0.5);
    EXPECT_LT(double(spoiled), 0.02 * double(periods.size()));
}

namespace {

// A take of the sink's monitor (the private server's only input) and the host time of its
// first frame, recorded while `during` runs.
struct Heard {
    PCM take;
    double start = 0;
};

std::optional<Heard> listen(const std::function<void(const AudioRecorder &)> &during)
{
    AudioRecorder listener;
    std::optional<RecordingResult> result;
    const double before = HostClock::now();
    listener.start({0, 120, 4, 0.7, {}}, [] {}, [&](const RecordingResult &r) { result = r; });
    if (!QTest::qWaitFor([&] { return listener.phase().kind == AudioRecorder::PhaseKind::recording; }, test::patience)) {
        ADD_FAILURE() << "the listening take never began";
        return std::nullopt;
    }
    during(listener);
    listener.stop();
    if (!QTest::qWaitFor([&] { return result.has_value(); }, test::patience) || !result->ok()) {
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

QList<qsizetype> onsets(const QList<float> &x, double rate, float threshold);
float peakOf(const QList<float> &x, qsizetype from, qsizetype frames);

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
        test::startBesideTheServer(parec_, QStringLiteral("parec"),
                                   {QStringLiteral("--raw"), QStringLiteral("--format=float32le"), QStringLiteral("--rate=48000"),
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
    // Waits until parec has written `count` sounds as loud as a click and a fifth of a second
    // after the last of them. False when it has not within the patience.
    bool awaitSounds(qsizetype count)
    {
        return QTest::qWaitFor(
            [&] {
                const QList<float> x = samples();
                qsizetype loud = 0, last = -1;
                for (const qsizetype a : onsets(x, 48000, 0.1f))
                    if (peakOf(x, a, 1680) >= 0.24f) {
                        ++loud;
                        last = a;
                    }
                return loud >= count && x.size() - last >= 48000 / 5;
            },
            test::patience);
    }
    QList<float> stop()
    {
        ::kill(pid_t(parec_.processId()), SIGTERM);
        if (!parec_.waitForFinished(10000))
            parec_.kill();
        parec_.waitForFinished();
        return samples();
    }
    ~MonitorRecording()
    {
        if (parec_.state() != QProcess::NotRunning) {
            parec_.kill();
            parec_.waitForFinished();
        }
    }

private:
    // What parec has written so far.
    QList<float> samples() const
    {
        QFile f(file_);
        if (!f.open(QIODevice::ReadOnly))
            return {};
        const QByteArray bytes = f.readAll();
        QList<float> x(bytes.size() / qsizetype(sizeof(float)));
        std::memcpy(x.data(), bytes.constData(), size_t(x.size()) * sizeof(float));
        return x;
    }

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
    test::startBesideTheServer(pacat, QStringLiteral("pacat"),
                               {QStringLiteral("--playback"), QStringLiteral("--raw"), QStringLiteral("--format=float32le"),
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

// The clicks (and tones) of a monitor's recording. A stall of the output in the middle of a click
// plays its tail a while later, at a fraction of its volume: that is no sound of its own.
QList<qsizetype> clickOnsets(const QList<float> &heard, double rate)
{
    QList<qsizetype> at;
    for (const qsizetype a : onsets(heard, rate, 0.1f)) {
        const float peak = peakOf(heard, a, 1680);
        std::fprintf(stderr, "count-in: sound at %.4f s, peak %.3f\n", double(a) / rate, peak);
        if (peak >= 0.24f)  // half the quietest click
            at.append(a);
    }
    return at;
}

// A count-in and a take after it, a tone played by another process 0.3 s into the take;
// `meanwhile` runs once the count-in's second beat has begun. Returns the frame of the take at
// which the tone begins (-1 after a failure).
qsizetype countInThenTone(const AudioRecorder::Settings &settings, const std::function<void()> &meanwhile = {})
{
    AudioRecorder recorder;
    std::optional<RecordingResult> result;
    recorder.start(settings, [] {}, [&](const RecordingResult &r) { result = r; });
    const auto beat = [&](qint64 k) {
        return recorder.phase().kind == AudioRecorder::PhaseKind::countIn && recorder.phase().beat >= k;
    };
    if (meanwhile) {
        if (!QTest::qWaitFor([&] { return beat(2); }, test::patience)) {
            ADD_FAILURE() << "the count-in never reached its second beat";
            return -1;
        }
        meanwhile();
    }
    if (!QTest::qWaitFor([&] { return recorder.phase().kind == AudioRecorder::PhaseKind::recording; }, test::patience)) {
        ADD_FAILURE() << "the take never began";
        return -1;
    }
    QTest::qWait(300);
    if (!playMarker()) {
        ADD_FAILURE() << "the tone did not play";
        return -1;
    }
    // Stopped once the take has heard the tone: a loaded machine may hand the input over late.
    if (!QTest::qWaitFor([&] { return recorder.level() > 0.1f; }, test::patience)) {
        ADD_FAILURE() << "the take never heard the tone";
        return -1;
    }
    recorder.stop();
    if (!QTest::qWaitFor([&] { return result.has_value(); }, test::patience) || !result->ok()) {
        ADD_FAILURE() << (result ? result->error.toStdString() : "no take");
        return -1;
    }
    const PCM take = AudioIO::read(*result->path);
    QFile::remove(*result->path);
    const QList<qsizetype> inTake = onsets(take.channels[0], take.rate, 0.1f);
    if (take.rate != 48000 || inTake.size() != 1) {
        ADD_FAILURE() << "the take should hold the tone alone";
        return -1;
    }
    return inTake[0];
}

// The clicks of one count-in as parec heard them, from onset `first` of `at`: all there, each at
// its volume, the first of each bar louder, each a beat after the one before (within 5 ms sooner
// and 15 ms later). None comes sooner (hurried); a stall of the output plays the clicks after it
// later, which `stalls` of the intervals may show, and one that falls in a click may cut its
// first ms. Returns where the count-in ends as heard, a beat after its last click, in seconds
// into the recording, and by how much the longest interval was longer than a beat.
struct HeardCountIn {
    double end = 0;
    double held = 0;
};

HeardCountIn checkClicks(const QList<float> &heard, const QList<qsizetype> &at, qsizetype first, const AudioRecorder::Settings &s,
                         double beat, int stalls)
{
    const double rate = 48000;
    const qint64 perBar = s.beatsPerBar;
    const qint64 beats = s.countInBars * perBar;
    HeardCountIn out;
    if (at.size() < first + beats) {
        ADD_FAILURE() << "clicks are missing";
        return out;
    }
    int late = 0;
    for (qint64 k = 0; k < beats; ++k) {
        SCOPED_TRACE(k + 1);
        const qsizetype onset = at[first + k];
        const float volume = float(s.clickVolume) * (k % perBar == 0 ? 0.9f : 0.6f);
        const float peak = peakOf(heard, onset, 1680);
        const double after = k ? double(onset - at[first + k - 1]) / rate - beat : 0;
        std::fprintf(stderr, "count-in: beat %lld heard %.1f ms after a beat from the one before, peak %.3f of %.3f\n",
                     static_cast<long long>(k + 1), after * 1000, peak, volume);
        EXPECT_GT(after, -0.005) << "a click came early";
        const bool held = after > 0.015;
        if (held) {
            ++late;
            out.held = std::max(out.held, after);
        }
        EXPECT_LT(peak, 1.1f * volume);
        EXPECT_GT(peak, (held ? 0.5f : 0.9f) * volume);
    }
    EXPECT_LE(late, stalls) << "clicks came late more often than the output stalled";
    out.end = double(at[first + beats - 1]) / rate + beat;
    return out;
}

// Count-ins one after another, each with a take, heard by parec on the sink's monitor. Each gives
// its clicks as heard (checked as checkClicks does) and where its take's first frame was heard,
// from the tone's place in both, so that no clock of this process is trusted.
struct CountInRun {
    const char *what;
    AudioRecorder::Settings settings;
    double beat;
    // That a loaded machine may add: one busy on every core, with tests beside, was seen to stall
    // the output twice in a bar, holding up two clicks in turn.
    int stalls = 2;
    std::function<void()> meanwhile = {};
};
struct CountInHeard {
    HeardCountIn clicks;
    double takeStart = 0;
};

QList<CountInHeard> hearCountIns(const QList<CountInRun> &runs, bool sleeping)
{
    MonitorRecording monitor;
    if (!monitor.start()) {
        ADD_FAILURE() << "parec did not start";
        return {};
    }
    QList<qsizetype> markerInTake;
    for (const CountInRun &run : runs) {
        SCOPED_TRACE(run.what);
        // The click output joins the sleeping sink at the start of a block, as late as it can.
        if (sleeping)
            monitor.awaitBlock();
        markerInTake.append(countInThenTone(run.settings, run.meanwhile));
        if (markerInTake.last() < 0)
            return {};
        QTest::qWait(300);
    }
    // Every click and tone, as parec heard them: a loaded machine may write them late.
    qsizetype sounds = 0;
    for (const CountInRun &run : runs)
        sounds += run.settings.countInBars * run.settings.beatsPerBar + 1;
    if (!monitor.awaitSounds(sounds)) {
        ADD_FAILURE() << "parec never heard them all";
        return {};
    }
    const QList<float> heard = monitor.stop();
    const double rate = 48000;
    QList<qsizetype> at = clickOnsets(heard, rate);
    QList<CountInHeard> out;
    qsizetype next = 0;
    for (qsizetype r = 0; r < runs.size(); ++r) {
        const CountInRun &run = runs[r];
        SCOPED_TRACE(run.what);
        const qint64 beats = run.settings.countInBars * run.settings.beatsPerBar;
        // A stall that falls in a click has the server play part of it again when it resumes: a
        // quieter sound less than a beat after the click. A click that came early instead would
        // leave the run a click short, which the checks below show.
        for (qsizetype k = next + 1; k < std::min(at.size(), next + beats); ++k) {
            const bool tail = double(at[k] - at[k - 1]) / rate < run.beat - 0.1
                              && peakOf(heard, at[k], 1680) < peakOf(heard, at[k - 1], 1680);
            if (tail) {
                std::fprintf(stderr, "count-in: the sound at %.4f s is the tail of a click cut by a stall\n", double(at[k]) / rate);
                at.removeAt(k--);
            }
        }
        // Every click, then the tone.
        if (at.size() < next + beats + 1) {
            ADD_FAILURE() << "clicks are missing";
            return {};
        }
        const HeardCountIn clicks = checkClicks(heard, at, next, run.settings, run.beat, run.stalls);
        out.append({clicks, double(at[next + beats] - markerInTake[r]) / rate});
        std::fprintf(stderr, "count-in: the clicks were held up %.1f ms; the take begins %.1f ms from the end of the count-in as heard\n",
                     clicks.held * 1000, (out.last().takeStart - clicks.end) * 1000);
        next += beats + 1;
    }
    EXPECT_EQ(at.size(), next) << "a sound where none should be";
    return out;
}

}  // namespace

// Count-ins through a sink that must be woken, the first of a fresh process among them: every
// click sounds at its volume, the first of each bar louder, each a beat after the one before, and
// the take begins where the last beat ends. A loaded machine may stall the output once and play
// the clicks after it late; the take then begins later with them. The monitor hands over what the
// sink plays ahead of time, by the sink's latency, which the output counts in when it says what it
// played (as an average, while a sink just woken changes it) but the input, a copy of the monitor,
// does not: a take of it begins up to 50 ms either side of the end here, a beat would be 300 (the
// stalled count-ins below, through a sink kept awake in short blocks, hold the take to 15 ms).
TEST(AudioDeviceChild, CountIn)
{
    if (!isChild("countin"))
        GTEST_SKIP() << "runs in a child process";
    QStandardPaths::setTestModeEnabled(true);
    const QList<CountInHeard> heard = hearCountIns({{"the process's first count-in, one bar of four at 120 bpm", {1, 120, 4, 0.8, {}}, 0.5},
                                                    {"a later one, two bars of three at 200 bpm", {2, 200, 3, 0.8, {}}, 0.3}},
                                                   true);
    ASSERT_EQ(heard.size(), 2);
    for (const CountInHeard &h : heard) {
        EXPECT_GT(h.takeStart - h.clicks.end, -0.06);
        EXPECT_LT(h.takeStart - h.clicks.end, 0.09);
    }
}

// The sound server stopped between the second and third beat of a count-in: for 80 ms, which the
// click output's queue covers, and for 400 ms, which it does not, so that the clicks after it are
// played late. Every click sounds, and the take begins where the count-in ends as heard, within 25
// ms: the sink is kept awake in short blocks, so the monitor, the input here, hands over what it
// plays within a few ms, as a microphone would (15 ms on a quiet machine; a machine busy on every
// core that stalls the output a second time was seen 17 ms off, a beat would be 600).
TEST(AudioDeviceChild, CountInThroughAStall)
{
    if (!isChild("countinstall"))
        GTEST_SKIP() << "runs in a child process";
    QStandardPaths::setTestModeEnabled(true);
    const auto server = pid_t(qEnvironmentVariableIntValue("QUORL_PULSE_PID"));
    ASSERT_GT(server, 0);
    const auto stall = [server](int ms) {
        return [server, ms] {
            // Well after the second click, which lasts 35 ms.
            QTest::qWait(100);
            ::kill(server, SIGSTOP);
            QThread::msleep(static_cast<unsigned long>(ms));
            ::kill(server, SIGCONT);
        };
    };
    // Beats of 0.6 s: the stall begins well before the third click even when a loaded machine
    // wakes this thread late (by up to 0.15 s seen), so that it falls between clicks, as meant; one
    // that falls inside a click has the server play part of that click again when it resumes.
    const AudioRecorder::Settings settings{2, 100, 3, 0.8, {}};
    // The stall, and one more that a loaded machine may add.
    const QList<CountInHeard> heard = hearCountIns({{"a stall of 80 ms", settings, 0.6, 2, stall(80)},
                                                    {"a stall of 400 ms", settings, 0.6, 2, stall(400)}},
                                                   false);
    ASSERT_EQ(heard.size(), 2);
    for (const CountInHeard &h : heard)
        EXPECT_NEAR(h.takeStart, h.clicks.end, 0.025);
    EXPECT_GT(heard[1].clicks.held, 0.1) << "the stall did not hold the clicks up";
}

// A soundtrack heard at full volume, stopped, and started again fading in over 2 s: the new
// start is silent, nothing louder than its fade allows is heard in its first 50 ms (not the old
// level for a block), and the tone is there a second later. Started three times, as where the
// start falls in the output's block decides how much of the old level a ramp would carry. The
// full volume plays until the take has heard it: a loaded machine may take seconds to set an
// output going, and a fade-in after silence would show nothing.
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
    int loud = 0;  // full-volume plays the take heard
    const std::optional<Heard> heard = listen([&](const AudioRecorder &listener) {
        AudioPreview preview;
        // Played as the editor plays, its clock starting with the first tick, for `ms`. With
        // `heard`, played from its start again every 1.5 s (the playhead must not run past the
        // sound) until the take hears it, then for `ms` more. Returns the host time of the last
        // start's clock.
        const auto play = [&](double fadeIn, double start, qint64 ms, const std::function<bool()> &heard) {
            doc.soundtrack->fadeIn = fadeIn;
            doc.soundtrack->start = start;
            for (QDeadlineTimer deadline(test::patience);;) {
                const PlaybackAnchor clock{0, HostClock::now()};
                bool done = !heard;
                QElapsedTimer t;
                t.start();
                for (qint64 until = done ? ms : 1500; t.elapsed() < until;) {
                    preview.sync(doc, std::max(0.0, HostClock::now() - clock.host), true, clock);
                    QTest::qWait(10);
                    if (!done && (done = heard()))
                        until = t.elapsed() + ms;
                }
                preview.stopAll();
                QTest::qWait(300);
                if (done || deadline.hasExpired())
                    return clock.host;
            }
        };
        for (int k = 0; k < 3; ++k) {
            bool reached = false;
            play(0, 0, 400, [&] { return reached = listener.level() > 0.1f; });
            loud += reached ? 1 : 0;
            // A second into the file, which the voice still holds, now fading in.
            starts.append(play(2, -1, k < 2 ? 300 : 1400, {}));
        }
    });
    ASSERT_TRUE(heard);
    ASSERT_EQ(loud, 3) << "the full volume never reached the take";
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
